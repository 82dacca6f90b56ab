// The GLSL program on Mesa's software OpenGL under an X server of its own:
// each texture environment and alpha test gives the pixels the fixed-function
// path gives, and unknown values show as the red and green tints.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/client.h"
#include "renderer/tr_glsl.h"
#include "tests/shim/shim.h"

namespace zaln::test {
namespace {

using rgb_t = std::array<int, 3>;

class GlslOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Mesa keeps blocks for the life of the process (see pixels_window).
        dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
        StartCoreInFolder("rendererglsl", " +set com_hunkMegs 8 +set r_fullscreen 0 +set r_mode 3");
        for (int i = 0; i < 8; i++) Cbuf_RunPending();
        CL_InitRendererInterface();
    }
    void TearDown() override {
        if (GLWin_GetWindow()) clRendererExports.Shutdown(1);
        TakeOutput();
    }

    void StartOnPath(int path) {
        Cvar_ForceSet("r_allowExtensions", path == GLPATH_GLSL ? "1" : "0");
        // The test texture stays as it is: no lossy compressed format.
        Cvar_ForceSet("r_ext_compressed_textures", "0");
        clRendererExports.StartRegistration(&config);
        ASSERT_EQ(glPath, path);
        // A texel of (200, 100, 50) at alpha 128.
        std::vector<byte> texels(8 * 8 * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            texels[i] = 200;
            texels[i + 1] = 100;
            texels[i + 2] = 50;
            texels[i + 3] = 128;
        }
        texture = R_CreateImage("glsltest", texels.data(), 8, 8, 0, 0, GL_REPEAT);
        clRendererExports.BeginFrame(0);
        R_FlushCommands();
        RB_Enter2D();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // A quad of vertex colour (100, 150, 200, 255) with the test texture at
    // x..x+20, y..y+20, drawn the way the current path draws.
    void Quad(int x, int y) {
        GL_Bind(texture);
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        if (glPath == GLPATH_GLSL) {
            for (int k = 0; k < 4; k++) {
                streamArrays.xyz[k][0] = x + 20 * corners[k][0];
                streamArrays.xyz[k][1] = y + 20 * corners[k][1];
                streamArrays.xyz[k][2] = 0;
                streamArrays.xyz[k][3] = 1;
                streamArrays.texCoords[k][0] = corners[k][0];
                streamArrays.texCoords[k][1] = corners[k][1];
                const byte colour[4] = {100, 150, 200, 255};
                std::memcpy(streamArrays.colours[k], colour, 4);
            }
            RB_DrawStreamed(GL_TRIANGLE_STRIP, 4, true, true);
            return;
        }
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4ub(100, 150, 200, 255);
        glBegin(GL_TRIANGLE_STRIP);
        for (const auto &corner : corners) {
            glTexCoord2f(corner[0], corner[1]);
            glVertex2f(x + 20 * corner[0], y + 20 * corner[1]);
        }
        glEnd();
    }

    rgb_t Pixel(int x, int y) {
        byte pixel[4];
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, config.vidHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return {pixel[0], pixel[1], pixel[2]};
    }

    // Every environment and alpha test, one quad each; the centre pixels.
    std::vector<rgb_t> DrawAll() {
        std::vector<rgb_t> pixels;
        const int envs[4] = {GL_MODULATE, GL_REPLACE, GL_DECAL, GL_ADD};
        for (int i = 0; i < 4; i++) {
            GL_State(GLS_DEPTHTEST_DISABLE);
            GL_TexEnv(envs[i]);
            Quad(10 + 30 * i, 10);
            builds.push_back(oglUniforms.inUse);
            pixels.push_back(Pixel(20 + 30 * i, 20));
        }
        GL_TexEnv(GL_MODULATE);
        const uint32_t tests[3] = {GLS_ATEST_GT_0, GLS_ATEST_LT_80, GLS_ATEST_GE_80};
        for (int i = 0; i < 3; i++) {
            GL_State(GLS_DEPTHTEST_DISABLE | tests[i]);
            Quad(10 + 30 * i, 50);
            builds.push_back(oglUniforms.inUse);
            pixels.push_back(Pixel(20 + 30 * i, 60));
        }
        GL_State(GLS_DEPTHTEST_DISABLE);
        return pixels;
    }

    glConfigRecord_t config{};
    textureImage_t *texture = nullptr;
    std::vector<GLuint> builds;  // the GL program of each quad of DrawAll
};

TEST_F(GlslOnX, EveryEnvironmentAndAlphaTestMatchesTheFixedFunctionPath) {
    StartOnPath(GLPATH_FIXED);
    const std::vector<rgb_t> fixed = DrawAll();
    clRendererExports.Shutdown(1);
    StartOnPath(GLPATH_GLSL);
    builds.clear();
    const std::vector<rgb_t> glsl = DrawAll();
    ASSERT_EQ(fixed.size(), glsl.size());
    // Each case drew with a build of its own in which the environment and
    // the alpha function are constants: the uniforms that choose them are
    // gone from it.
    std::vector<GLuint> distinct = builds;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(std::count(builds.begin(), builds.end(), oglLiveProgram->program()), 0);
    ASSERT_NE(oglUniforms.committed, nullptr);
    using P = zaln::OglTessProgram;
    for (P::Location chooser : {P::U_TEX_ENV0, P::U_USE_ALPHA_TEST, P::U_ALPHA_TEST_FUNC, P::U_USE_FOG}) {
        EXPECT_NE(oglLiveProgram->location(chooser), -1);
        EXPECT_EQ(oglUniforms.committed->locations[chooser], -1);
    }
    for (size_t i = 0; i < fixed.size(); i++) {
        for (int c = 0; c < 3; c++) EXPECT_NEAR(glsl[i][c], fixed[i][c], 2) << "case " << i << " channel " << c;
    }
    // What the two paths agree on is what the environments mean.
    EXPECT_NEAR(fixed[0][0], 100 * 200 / 255, 2);  // modulate
    EXPECT_NEAR(fixed[1][1], 100, 2);              // replace
    EXPECT_NEAR(fixed[3][2], 250, 2);              // add
    EXPECT_EQ(fixed[5], (rgb_t{0, 0, 0}));         // alpha 0.5 is not below 0.5: discarded
    EXPECT_NE(fixed[6], (rgb_t{0, 0, 0}));         // but is at least 0.5
    Cvar_ForceSet("r_allowExtensions", "1");
}

// Anisotropic filtering is off unless asked for: at the device's maximum
// (16 on Mesa's llvmpipe) every minified texel of a large view costs many,
// which made frames of big maps take many times as long on the path that
// has the extension.
TEST_F(GlslOnX, TexturesAreNotAnisotropicUnlessAsked) {
    for (int path : {GLPATH_FIXED, GLPATH_GLSL}) {
        SCOPED_TRACE(path);
        StartOnPath(path);
        std::vector<byte> texels(64 * 64 * 4, 200);
        textureImage_t *mipmapped = R_CreateImage("anisotest", texels.data(), 64, 64, 1, 1, GL_REPEAT);
        GL_Bind(mipmapped);
        GLfloat anisotropy = 0;
        if (glConfig.anisotropicAvailable) {
            glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
            EXPECT_EQ(anisotropy, 1.0f);
            // Asked for, it applies to the images there are.
            Cvar_ForceSet("r_textureAnisotropy", "4");
            clRendererExports.BeginFrame(0);
            R_FlushCommands();
            GL_Bind(tr.whiteImage);
            GL_Bind(mipmapped);
            glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
            EXPECT_EQ(anisotropy, 4.0f);
            Cvar_ForceSet("r_textureAnisotropy", "0");
        }
        // The GLSL start has the extension on Mesa.
        if (path == GLPATH_GLSL) {
            EXPECT_TRUE(glConfig.anisotropicAvailable);
        }
        clRendererExports.Shutdown(1);
    }
    Cvar_ForceSet("r_allowExtensions", "1");
}

// r_speeds' "dc" is each frame's own count of written pixels over the
// window's: a picture over a quarter of it reads 0.25 frame after frame.
TEST_F(GlslOnX, OverdrawIsCountedAfreshEachFrame) {
    for (int path : {GLPATH_FIXED, GLPATH_GLSL}) {
        SCOPED_TRACE(path);
        StartOnPath(path);
        R_FlushCommands();
        clRendererExports.FinishFrame(nullptr, nullptr);
        Cvar_ForceSet("r_measureOverdraw", "1");
        Cvar_ForceSet("r_speeds", "1");
        const int white = clRendererExports.LoadShaderWithoutMips("*white");
        std::vector<std::string> lines;
        for (int frame = 0; frame < 4; frame++) {
            TakeOutput();
            clRendererExports.BeginFrame(0);
            clRendererExports.QueueStretchPic(0, 0, 320, 240, 0, 0, 1, 1, white);
            clRendererExports.FinishFrame(nullptr, nullptr);
            lines.push_back(TakeOutput());
        }
        Cvar_ForceSet("r_speeds", "0");
        Cvar_ForceSet("r_measureOverdraw", "0");
        // Each line tells of the frame before it.
        for (int frame = 2; frame < 4; frame++) {
            EXPECT_NE(lines[static_cast<size_t>(frame)].find(" 0.25 dc\n"), std::string::npos) << lines[static_cast<size_t>(frame)];
        }
        clRendererExports.Shutdown(1);
    }
    Cvar_ForceSet("r_allowExtensions", "1");
}

TEST_F(GlslOnX, UnknownValuesShowTheirTints) {
    StartOnPath(GLPATH_GLSL);
    GL_State(GLS_DEPTHTEST_DISABLE);
    texture = tr.whiteImage;
    oglUniforms.setTexEnv(0, 0x1234);
    oglUniforms.commit();
    Quad(10, 10);
    const rgb_t red = Pixel(20, 20);
    EXPECT_NEAR(red[0], 50, 2);  // (100, 150, 200) x (0.5, 0, 0)
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
    oglUniforms.setTexEnv(0, GL_MODULATE);
    oglUniforms.setAlphaTest(true, GL_NEVER, 0);
    oglUniforms.commit();
    Quad(40, 10);
    const rgb_t green = Pixel(50, 20);
    EXPECT_EQ(green[0], 0);
    EXPECT_NEAR(green[1], 75, 2);  // (100, 150, 200) x (0, 0.5, 0)
    EXPECT_EQ(green[2], 0);
    oglUniforms.setAlphaTest(false, GL_ALWAYS, 0);
    oglUniforms.commit();
}

}  // namespace
}  // namespace zaln::test
