// The renderer on Mesa's software OpenGL under an X server of its own (run
// by CTest through with_xvfb.sh): the real game window survives a shutdown
// that keeps it and a new registration, and goes with one that closes it;
// extensions are found in the driver's whole extension string, past the
// record's cut copy; a frame of 2D pictures reads back as drawn.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/shim/shim.h"

namespace zaln::test {
namespace {

class WindowOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Mesa keeps blocks for the life of the process, which the leak
        // checker reports once the GL library is unloaded at a shutdown:
        // the test holds the library loaded.
        dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
        StartCoreInFolder("rendererpixels", " +set com_hunkMegs 8 +set r_fullscreen 0 +set r_mode 3");
        for (int i = 0; i < 8; i++) Cbuf_RunPending();
        CL_InitRendererInterface();
    }
    void TearDown() override {
        if (GLWin_GetWindow()) clRendererExports.Shutdown(1);
        TakeOutput();
    }
    glConfigRecord_t config{};
};

TEST_F(WindowOnX, ShutdownZeroKeepsTheWindowAndOneClosesIt) {
    clRendererExports.StartRegistration(&config);
    const uint32_t id = GLWin_GetWindowID();
    ASSERT_NE(id, 0u);
    SDL_Window *window = SDL_GetWindowFromID(id);
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Grallow (multi-player)");
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    clRendererExports.Shutdown(0);
    EXPECT_EQ(SDL_GetWindowFromID(id), window);
    clRendererExports.StartRegistration(&config);
    EXPECT_EQ(GLWin_GetWindowID(), id);
    EXPECT_EQ(config.vidWidth, 640);

    clRendererExports.Shutdown(1);
    EXPECT_EQ(GLWin_GetWindowID(), 0u);
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
}

TEST_F(WindowOnX, ExtensionsAreFoundPastTheRecordsCutCopy) {
    clRendererExports.StartRegistration(&config);
    const std::string all = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    ASSERT_GT(all.size(), 4095u) << "the driver's extension string is too short to show the cut";
    EXPECT_EQ(std::strlen(config.extensionsString), 4095u);
    // The words that start after the cut.
    std::istringstream words(all.substr(all.find(' ', 4095)));
    std::string word;
    int checked = 0;
    while (words >> word) {
        EXPECT_TRUE(GLWin_HasExtension(word.c_str())) << word;
        checked++;
    }
    EXPECT_GT(checked, 0);
    // A prefix of a real name is not an extension.
    EXPECT_FALSE(GLWin_HasExtension("GL_ARB_multi"));
}

TEST_F(WindowOnX, APictureAndARawPictureReadBackAsDrawn) {
    const std::string script = "white\n{\n{\nmap *white\nblendfunc blend\nrgbGen vertex\n}\n}\n";
    FS_WriteFile("scripts/white.shader", script.data(), static_cast<int>(script.size()));
    clRendererExports.StartRegistration(&config);
    const int white = clRendererExports.LoadShader("white");
    ASSERT_NE(white, 0);
    std::vector<byte> raw(16 * 16 * 4, 0);
    for (size_t i = 0; i < raw.size(); i += 4) raw[i + 1] = raw[i + 3] = 255;  // opaque green
    const float red[4] = {1, 0, 0, 1};
    clRendererExports.BeginFrame(0);
    clRendererExports.SetDrawColor(red);
    clRendererExports.QueueStretchPic(10, 10, 50, 30, 0, 0, 1, 1, white);
    clRendererExports.StretchRaw(100, 100, 64, 64, 16, 16, raw.data(), 0, 1);
    // Read before the swap: the back buffer holds the frame.
    R_FlushCommands();
    byte pixel[4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    auto at = [&](int x, int y) {
        glReadPixels(x, config.vidHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return std::to_string(pixel[0]) + " " + std::to_string(pixel[1]) + " " + std::to_string(pixel[2]);
    };
    EXPECT_EQ(at(30, 20), "255 0 0");
    EXPECT_EQ(at(9, 20), "0 0 0");
    EXPECT_EQ(at(130, 130), "0 255 0");
    EXPECT_EQ(at(99, 130), "0 0 0");
    clRendererExports.FinishFrame(nullptr, nullptr);
}

}  // namespace
}  // namespace zaln::test
