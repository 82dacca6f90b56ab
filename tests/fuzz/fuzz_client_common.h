// Shared start-up of the fuzz targets that run the whole client: every drop
// error stops the client's modules and brings them up again, so the client
// needs a renderer (the fake window and GL call recorder, keeping no calls)
// and a user interface (the relay test module) in its game folder, and no
// audio device.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "client/client.h"
#include "platform/platform.h"
#include "tests/renderer/gl_recorder.h"
#include "tests/shim/shim.h"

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

// A base folder below the private folder holding the sample client game and
// map of the build folder and the client's modules, the core started on it
// (dedicated, as the shim starts it) and the client brought up by hand.
inline void StartClientGameFuzzCore(const char *folder, const char *buildFolder) {
    namespace fs = std::filesystem;
    const fs::path main = zaln::test::PrivateFolder() / folder / "main";
    fs::create_directories(main / "maps");
    fs::copy_file(fs::path(buildFolder) / "main" / Sys_GetDllName("cgame"), main / Sys_GetDllName("cgame"),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(buildFolder) / "main/maps/sample.bsp", main / "maps/sample.bsp",
                  fs::copy_options::overwrite_existing);
    // The client game is unloaded at every drop too.
    dlopen((main / Sys_GetDllName("cgame")).c_str(), RTLD_NOW | RTLD_NODELETE);
    PrepareClientModules(main);
    zaln::test::StartCoreInFolder(folder, " +set com_hunkMegs 16");
    zaln::test::RunFrames(1);
    CL_InitClient();
}

}  // namespace zaln::fuzz
