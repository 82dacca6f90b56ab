// Shared start-up of the fuzz targets that run the whole client: every drop
// error stops the client's modules and brings them up again, so the client
// needs a renderer (the fake window and GL call recorder, keeping no calls)
// and a user interface (the relay test module) in its game folder, and no
// audio device.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "tests/renderer/gl_recorder.h"

namespace zaln::fuzz {

// mainFolder is the game folder of the core the fuzzer starts next.
inline void PrepareClientModules(const std::filesystem::path &mainFolder) {
    std::filesystem::create_directories(mainFolder);
    const std::filesystem::path ui = mainFolder / Sys_GetDllName("ui");
    std::filesystem::copy_file(ZALN_TEST_MODULE_DIR "/testmod_ui.so", ui,
                               std::filesystem::copy_options::overwrite_existing);
    // The user interface is unloaded at every drop; libFuzzer keeps counting
    // in its coverage counters, so the library must stay mapped.
    dlopen(ui.c_str(), RTLD_NOW | RTLD_NODELETE);
    zaln::test::InstallFakeWindow();
    zaln::test::Recorder().keepCalls = false;
    setenv("SDL_AUDIODRIVER", "zaln-none", 1);
}

}  // namespace zaln::fuzz
