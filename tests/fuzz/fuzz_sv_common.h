// Shared harness of the server's fuzz targets: the core in a folder of its
// own with the sample map and the sample game, the map started afresh, and
// drop errors taken as refusals.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/shim/shim.h"

namespace zaln::fuzz {

// The core in the folder with the sample map and game, four client slots
// and the further " +set ..." arguments; its first frame is run. Returns the
// base folder.
inline std::filesystem::path StartSampleServerCore(const char *folder, const std::string &arguments = "") {
    namespace fs = std::filesystem;
    const fs::path base =
        zaln::test::StartCoreInFolder(folder, " +set com_hunkMegs 16 +set sv_maxclients 4" + arguments);
    fs::create_directories(base / "main/maps");
    fs::copy_file(fs::path(ZALN_BINARY_DIR) / "main/maps/sample.bsp", base / "main/maps/sample.bsp",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(ZALN_BINARY_DIR) / "main" / Sys_GetDllName("mogame"),
                  base / "main" / Sys_GetDllName("mogame"), fs::copy_options::overwrite_existing);
    // The server game is unloaded when the server stops (a drop, or the end
    // of the single-player game at the sample map's trigger); libFuzzer
    // keeps counting in its coverage counters, so the library must stay
    // mapped.
    dlopen((base / "main" / Sys_GetDllName("mogame")).c_str(), RTLD_NOW | RTLD_NODELETE);
    zaln::test::RunFrames(1);
    return base;
}

// The sample map started afresh, well after any earlier run of errors.
inline void StartSampleMap() {
    zaln::test::AdvanceTime(1000);
    zaln::test::Execute("map sample");
}

// Runs one step of the server. A drop error is a refusal, after which
// restart() starts the map again; what was printed is dropped.
template <typename Step, typename Restart>
void RunRefusable(Step step, Restart restart) {
    try {
        step();
    } catch (const zaln::EngineError &) {
        Com_ClearErrorState();
        restart();
    }
    zaln::test::TakeOutput();
}

}  // namespace zaln::fuzz
