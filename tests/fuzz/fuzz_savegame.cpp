// Savegame files as the server reads them, with the sample map running on
// the sample game: "loadgame" of the file (a reload into the running map, or
// the map command it appends), in the single-player program also a map
// command naming the savegame and a "map_restart" while a savegame loads.
// The single-player sample game then reads the working copy's body. The
// first byte of an input chooses the command, the rest is the file.
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "tests/fuzz/fuzz_sv_common.h"

namespace {

std::filesystem::path saveFolder;

void StartServer() {
    Cvar_ForceSet("savegame_loading", "0");
    Cvar_ForceSet("g_reloading", "0");
    zaln::fuzz::StartSampleMap();
    zaln::test::RunFrames(1);
}

void Write(const std::filesystem::path &path, const uint8_t *data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The single-player game has at least 64 client slots, each with its
    // snapshot entities on the hunk.
    saveFolder = zaln::fuzz::StartSampleServerCore("fuzzsave", " +set com_hunkMegs 128") / "main/save";
    std::filesystem::create_directories(saveFolder);
    StartServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // A new frame, so that a restart is not taken for a second one in the
    // frame of the last.
    zaln::test::AdvanceTime(100);
    comFrameTime = Com_TimeAfter(comFrameTime, 100);
    if (!gvm) StartServer();
    const int choice = data[0] % (zaln::kIsSinglePlayer ? 3 : 1);
    Write(saveFolder / "fuzz.svg", data + 1, size - 1);
    zaln::fuzz::RunRefusable(
        [&] {
            if (choice == 0) {
                zaln::test::Execute("loadgame fuzz");
            } else if (choice == 1) {
                zaln::test::Execute("spmap fuzz.svg");
            } else {
                Write(saveFolder / "current.svg", data + 1, size - 1);
                Cvar_ForceSet("savegame_loading", "2");
                zaln::test::Execute("map_restart");
            }
            // The map command "loadgame" appends for another map.
            Cbuf_RunPending();
        },
        StartServer);
    Cvar_ForceSet("savegame_loading", "0");
    Cvar_ForceSet("g_reloading", "0");
    return 0;
}
