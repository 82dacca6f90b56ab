// A RoQ film drawn by the real renderer on Mesa's software OpenGL under an
// X server of its own (run by CTest through with_xvfb.sh): the frame the
// decoder shows reaches the screen through the renderer's raw pictures,
// full screen, tile by tile.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/cl_cin_local.h"
#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/shim/shim.h"
#include "tools/roq_writer.h"

namespace zaln::test {
namespace {

constexpr int SIDE = 64, TILE = 8;

// A picture of flat 8 x 8 tiles, a different colour each frame.
tools::RoqPicture Tiles(int frame) {
    static const uint8_t palette[6][3] = {{220, 30, 30}, {30, 200, 60}, {40, 60, 220},
                                          {240, 230, 80}, {250, 250, 250}, {20, 20, 20}};
    tools::RoqPicture p{SIDE, SIDE, std::vector<uint8_t>(SIDE * SIDE * 4)};
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            const uint8_t *c = palette[(x / TILE + 2 * (y / TILE) + frame) % 6];
            uint8_t *o = &p.rgba[(y * SIDE + x) * 4];
            o[0] = c[0];
            o[1] = c[1];
            o[2] = c[2];
            o[3] = 255;
        }
    }
    return p;
}

TEST(CinematicOnX, FilmFramesReachTheScreenFullSize) {
    // Mesa keeps blocks for the life of the process (see pixels_window.cpp).
    dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
    const std::filesystem::path base =
        StartCoreInFolder("cinematicpixels", " +set com_hunkMegs 8 +set r_fullscreen 0 +set r_mode 3");
    for (int i = 0; i < 8; i++) Cbuf_RunPending();
    CL_InitRendererInterface();
    glConfigRecord_t config{};
    clRendererExports.StartRegistration(&config);
    ASSERT_EQ(config.vidWidth, 640);
    ASSERT_EQ(config.vidHeight, 480);
    cinMaxTextureSize = config.maxTextureSize;

    const tools::RoqFilm film = tools::RoQ_EncodeFilm({Tiles(0), Tiles(1), Tiles(2)}, {});
    std::filesystem::create_directories(base / "main/video");
    ASSERT_TRUE(tools::RoQ_WriteFile((base / "main/video/tiles.roq").string(), film.bytes));
    const int handle = trFMV::play("tiles.roq", 0, 0, 640, 480, CIN_HOLD);
    ASSERT_GE(handle, 0);
    const int start = Time();
    CIN_AdvanceFrame(handle);
    for (int frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        SetTime(start + (frame + 1) * 34);
        CIN_AdvanceFrame(handle);
        ASSERT_EQ(cinHandles[handle].frameCount, frame + 1);
        clRendererExports.BeginFrame(0);
        CIN_DrawFrame(handle);
        // Read before the swap: the back buffer holds the frame.
        R_FlushCommands();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        int wrong = 0;
        for (int ty = 0; ty < SIDE / TILE; ty++) {
            for (int tx = 0; tx < SIDE / TILE; tx++) {
                // The centre of the tile on the 640 x 480 screen.
                const int x = tx * 640 / (SIDE / TILE) + 40, y = ty * 480 / (SIDE / TILE) + 30;
                byte pixel[4];
                glReadPixels(x, config.vidHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
                const uint8_t *want = &film.decoded[frame].rgba[((ty * TILE + 4) * SIDE + tx * TILE + 4) * 4];
                for (int k = 0; k < 3; k++) wrong += std::abs(pixel[k] - want[k]) > 2;
            }
        }
        EXPECT_EQ(wrong, 0);
        clRendererExports.FinishFrame(nullptr, nullptr);
    }
    trFMV::stop(handle);
    clRendererExports.Shutdown(1);
    TakeOutput();
}

}  // namespace
}  // namespace zaln::test
