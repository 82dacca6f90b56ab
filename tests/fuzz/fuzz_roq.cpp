// RoQ films from arbitrary bytes, played through the player as modules and
// the command play them: every advance, draw and upload must stay inside
// the decoder's buffers, and every film must give its handle back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "client/cl_cin_local.h"
#include "client/client.h"
#include "common/common.h"
#include "renderer/renderer.h"
#include "tests/shim/shim.h"

namespace {

std::filesystem::path filmPath;

void IgnoreSamples(int, int, int, int, const byte *, float, float, int) {}
void TouchPicture(int, int, int, int, int cols, int rows, const byte *data, int, int) {
    // The renderer reads the whole picture it is given (and refuses sizes
    // that are not powers of two, such as 0).
    if (cols <= 0 || rows <= 0) return;
    unsigned sum = 0;
    for (int i = 0; i < cols * rows * 4; i += 4096) sum += data[i];
    sum += data[cols * rows * 4 - 1];
    if (sum == 0xFFFFFFFFu) __builtin_trap();
}
void TouchTexture(int w, int h, int cols, int rows, const byte *data, int slot, int dirty) {
    TouchPicture(w, h, 0, 0, cols, rows, data, slot, dirty);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const std::filesystem::path base = zaln::test::StartCoreInFolder("fuzzroq", " +set com_zoneMegs 24", "// fuzzing\n");
    zaln::test::RunFrames(1);
    std::filesystem::create_directories(base / "main/video");
    filmPath = base / "main/video/fuzz.roq";
    clRendererExports.StretchRaw = TouchPicture;
    clRendererExports.UpdateCinematicTexture = TouchTexture;
    cinRawSamples = IgnoreSamples;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the play flags and the renderer's texture limit.
    const int flags = data[0] & (CIN_LOOP | CIN_HOLD | CIN_SILENT | CIN_SHADER | CIN_FULLSCREEN);
    cinMaxTextureSize = (data[0] & 0x80) ? 256 : 0;
    {
        std::ofstream out(filmPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    CL_SetConnectionState(CONN_DISCONNECTED);
    zaln::test::SetTime(1000);
    try {
        const int handle = trFMV::play("fuzz.roq", 0, 0, 640, 480, flags);
        if (handle >= 0) {
            for (int step = 0; step < 48; step++) {
                zaln::test::AdvanceTime(97);
                const int status = CIN_AdvanceFrame(handle);
                CIN_DrawFrame(handle);
                CIN_UploadFrame(handle);
                if (status == CIN_STATUS_ENDED || !cinHandles[handle].fileName[0]) break;
            }
            trFMV::stop(handle);
        }
    } catch (const zaln::EngineError &) {
        // A drop error is a correct refusal.
    }
    // Whatever the film did, no handle or file stays behind.
    CL_SetConnectionState(CONN_CINEMATIC);
    CIN_CloseAll();
    for (cinHandle_t &h : cinHandles) {
        if (h.file) FS_CloseHandle(h.file);
        h.file = 0;
        h.fileName[0] = '\0';
    }
    zaln::test::TakeOutput();
    return 0;
}
