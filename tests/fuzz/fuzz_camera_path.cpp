// Camera files from arbitrary bytes: loading, starting and viewing the path
// over its time must be safe (a script error is a correct refusal), every
// error must leave no parse session open and no file load pending, and the
// slot must still load and play a good file afterwards.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "cameras/cam_local.h"
#include "common/common.h"
#include "tests/shim/shim.h"

namespace {

std::filesystem::path folder;

void Write(const std::filesystem::path &path, const uint8_t *data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// Loads, starts and views slot 0 over a minute of path time.
void Play(const char *name) {
    try {
        if (!Cam_LoadPath(0, name)) return;
        for (int start : {0, 5000}) {
            Cam_StartPath(0, start);
            for (int t = start; t <= start + 60000; t += 150) {
                float origin[3] = {1, 2, 3}, angles[3] = {0, 0, 0}, fov = 0;
                if (!Cam_GetPathView(0, t, origin, angles, &fov)) break;
            }
        }
    } catch (const zaln::EngineError &) {
        // A script error ends the game: a correct refusal of the file.
        zaln::test::AdvanceTime(1000);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const std::filesystem::path base = zaln::test::StartCoreInFolder("fuzzcamera", "", "// fuzzing\n");
    zaln::test::RunFrames(1);
    folder = base / "main/cameras";
    std::filesystem::create_directories(folder);
    Cmd_AddCommand("fade", [] {});
    const char good[] = "camera_fixed { pos ( 1 2 3 ) }\n}\n";
    Write(folder / "good.camera", reinterpret_cast<const uint8_t *>(good), sizeof(good) - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Write(folder / "fuzz.camera", data, size);
    Play("cameras/fuzz.camera");
    if (Com_ParseSessionDepth() != 0 || FS_PendingLoads() != 0) __builtin_trap();
    Com_ClearErrorState();
    // The slot is still good for a file that is.
    if (Cam_LoadPath(0, "cameras/good.camera") != 1) __builtin_trap();
    Cam_StartPath(0, 0);
    float origin[3] = {0, 0, 0}, angles[3] = {0, 0, 0}, fov = 0;
    if (!Cam_GetPathView(0, 100, origin, angles, &fov) || origin[2] != 3) __builtin_trap();
    zaln::test::TakeOutput();
    return 0;
}
