// The window layer over the fake video driver: modes and window placement,
// the failures of start-up, the extension report tested on whole words of
// the full extension string, swap intervals, gamma ramps, and what the two
// kinds of shutdown keep.
#include <SDL.h>

#include <set>
#include <string>

#include "tests/renderer/renderer_fixture.h"

namespace zaln::test {
namespace {

using WindowTest = RendererTest;

// The pieces join into one string, so each but the last must end in a space or two names would
// fuse. Swap control is not listed: it is judged by the swap intervals the driver accepts, and is
// reported as found even with this string.
const char *const kAllExtensions =
    "GL_ARB_texture_compression GL_EXT_texture_env_add GL_ARB_multitexture GL_EXT_compiled_vertex_array "
    "GL_NV_fog_distance GL_EXT_texture_filter_anisotropic GL_ARB_framebuffer_object "
    "GL_ARB_draw_elements_base_vertex GL_ARB_shader_objects GL_ARB_vertex_buffer_object GL_ARB_vertex_program "
    "GL_ARB_vertex_shader";

// Lets a test decide what the driver claims to support. The string is set between installing the
// fake window and registering, because extensions are examined during StartRegistration.
class ExtensionTest : public RendererTest {
protected:
    // Starts with the given extension string; returns what was printed.
    std::string StartWith(const std::string &extensions) {
        InstallFakeWindow(options);
        Recorder().extensions = extensions;
        clRendererExports.StartRegistration(&config);
        return TakeOutput();
    }
};

TEST_F(WindowTest, ModesGiveTheWindowSize) {
    // Windowed modes take their size from the mode table, and -1 takes the custom size. The last
    // row asks for mode 3 in fullscreen and gets the desktop's 1280 x 1024 instead of 640 x 480.
    struct {
        const char *mode, *fullscreen;
        int width, height;
        bool desktop;
    } const cases[] = {
        {"0", "0", 320, 240, false},    {"3", "0", 640, 480, false},   {"10", "0", 2048, 1536, false},
        {"11", "0", 856, 480, false},   {"-1", "0", 1600, 1024, false}, {"3", "1", 1280, 1024, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + " fullscreen " + c.fullscreen);
        Set("r_mode", c.mode);
        Set("r_fullscreen", c.fullscreen);
        Start();
        EXPECT_EQ(FakeWindow().width, c.width);
        EXPECT_EQ(FakeWindow().height, c.height);
        EXPECT_EQ(config.vidWidth, c.width);
        EXPECT_EQ(config.vidHeight, c.height);
        EXPECT_EQ(config.isFullscreen, c.desktop ? 1 : 0);
        // In SDL 2 this flag is made of more than one bit and shares one with plain
        // SDL_WINDOW_FULLSCREEN, so the whole mask is compared rather than tested for being
        // non-zero.
        EXPECT_EQ((FakeWindow().flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP, c.desktop);
        EXPECT_TRUE(FakeWindow().flags & SDL_WINDOW_OPENGL);
        EXPECT_EQ(FakeWindow().title, "Grallow (multi-player)");
        const std::string gfx = Execute("gfxinfo");
        EXPECT_NE(gfx.find(std::string(c.desktop ? " fullscreen " : " windowed ") + "hz:60\n"), std::string::npos);
        // Closing the window makes the next case create one from its own settings. Shutdown(0)
        // would keep this one and its size.
        clRendererExports.Shutdown(1);
    }
}

TEST_F(WindowTest, CustomModeTakesItsAspect) {
    int width = 0, height = 0;
    float aspect = 0;
    Start();
    // The custom values are set after start-up, so the results below show that R_GetModeInfo reads
    // the settings when it is called.
    Set("r_customwidth", "800");
    Set("r_customheight", "400");
    Set("r_customaspect", "1.5");
    ASSERT_TRUE(R_GetModeInfo(&width, &height, &aspect, -1));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 400);
    // The aspect is taken as the setting gives it, 1.5, and not worked out from the size, which
    // would give 800 / 400 = 2.
    EXPECT_FLOAT_EQ(aspect, 1.5f);
    ASSERT_TRUE(R_GetModeInfo(&width, &height, &aspect, 11));
    // Table modes divide width by height: 856 / 480 is about 1.78.
    EXPECT_FLOAT_EQ(aspect, 856.0f / 480.0f);
    // The valid range runs from -1, the custom mode, to 11. The numbers just outside each end
    // return false.
    EXPECT_FALSE(R_GetModeInfo(&width, &height, &aspect, 12));
    EXPECT_FALSE(R_GetModeInfo(&width, &height, &aspect, -2));
}

TEST_F(WindowTest, WindowPositionIsClampedAndZeroCentres) {
    // Positions are held inside the 1280 x 1024 desktop, so 5000 becomes 1279 and 99999 becomes
    // 1023. A pair of zeros asks for centring, and -50 ends up centred as well because it is
    // clamped to 0 first.
    struct {
        const char *x, *y;
        int expectX, expectY;
    } const cases[] = {
        {"0", "0", static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED)},
        {"-50", "0", static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED)},
        {"5000", "100", 1279, 100},
        {"7", "99999", 7, 1023},
    };
    for (const auto &c : cases) {
        Set("vid_xpos", c.x);
        Set("vid_ypos", c.y);
        Start();
        EXPECT_EQ(FakeWindow().x, c.expectX) << c.x;
        EXPECT_EQ(FakeWindow().y, c.expectY) << c.y;
        clRendererExports.Shutdown(1);
    }
}

TEST_F(WindowTest, WindowIsShownClearedAndSwappedOnceAfterTheContext) {
    Start();
    const int created = FindCall("SDL_CreateWindow");
    const int context = FindCall("SDL_GL_CreateContext");
    const int shown = FindCall("SDL_ShowWindow");
    // The search begins at the show call, so a clear made earlier in start-up cannot pass for the
    // one that empties the visible window.
    const int clear = FindCall("glClear", static_cast<size_t>(shown));
    ASSERT_GE(created, 0);
    EXPECT_LT(created, context);
    // The window is shown only once it has a context, so that it can be cleared and swapped
    // straight away.
    EXPECT_LT(context, shown);
    ASSERT_GT(clear, shown);
    EXPECT_EQ(Recorder().calls[static_cast<size_t>(clear)].I(0),
              GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    EXPECT_EQ(FakeWindow().swaps, 1);
    // These are the flags the window was created with, so the hidden bit is still there after
    // SDL_ShowWindow.
    EXPECT_TRUE(FakeWindow().flags & SDL_WINDOW_HIDDEN);
    EXPECT_EQ(GLWin_GetWindowID(), 42u);
    EXPECT_NE(GLWin_GetWindow(), nullptr);
    EXPECT_FALSE(GLWin_SetFullscreenInPlace(true));
}

TEST_F(WindowTest, StartupFailuresAreFatalAndLeaveNoWindow) {
    // The rows follow start-up from loading the library to loading the GL entry points. Each setup
    // breaks one step, and the message must name that step, with SDL's own error text where the
    // message includes it.
    struct {
        const char *what;
        void (*setup)(FakeWindowOptions &);
        const char *message;
    } const cases[] = {
        {"library", [](FakeWindowOptions &o) { o.libraryFails = true; },
         "Failed to load OpenGL library: fake driver error\n"},
        {"display", [](FakeWindowOptions &o) { o.displayModeFails = true; }, "Failed to get a current dispay mode.\n"},
        {"window", [](FakeWindowOptions &o) { o.windowFails = true; },
         "Failed to create SDL window (fake driver error).\n"},
        {"context", [](FakeWindowOptions &o) { o.contextFails = true; }, "Failed to create an OpenGL context.\n"},
        {"loader", [](FakeWindowOptions &o) { o.missingEntryPoints = {"glGetString"}; }, "Failed to initialize GLAD\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh set of options for each case keeps one failure from hiding the next.
        FakeWindowOptions broken;
        c.setup(broken);
        InstallFakeWindow(broken);
        EXPECT_EQ(ExpectFatal([this] { clRendererExports.StartRegistration(&config); }), c.message);
        // A failed start must look as if none had been tried: no window pointer, id 0, no GL path
        // and no size in glConfig.
        EXPECT_EQ(GLWin_GetWindow(), nullptr);
        EXPECT_EQ(GLWin_GetWindowID(), 0u);
        EXPECT_EQ(glPath, GLPATH_NONE);
        EXPECT_EQ(glConfig.vidWidth, 0);
        // Comparing the two counts suits every row. A failure before the window exists has nothing
        // to destroy, while a context or loader failure comes after creation and must destroy the
        // window again.
        EXPECT_EQ(FakeWindow().windowsCreated, FakeWindow().windowsDestroyed);
    }
}

TEST_F(WindowTest, InvalidModesAreFatal) {
    for (const char *mode : {"12", "-2"}) {
        Set("r_mode", mode);
        InstallFakeWindow(options);
        EXPECT_EQ(ExpectFatal([this] { clRendererExports.StartRegistration(&config); }),
                  std::string("Invalid mode: ") + mode + ".\n");
        // The mode is checked before SDL is asked for a window, so there is nothing to tear down.
        EXPECT_EQ(FakeWindow().windowsCreated, 0);
    }
}

TEST_F(ExtensionTest, EachExtensionIsReportedAndEnabled) {
    const std::string out = StartWith(kAllExtensions);
    for (const char *name : {"GL_ARB_texture_compression", "GL_EXT_texture_env_add", "GL_ARB_multitexture",
                             "GL_EXT_compiled_vertex_array", "GL_NV_fog_distance", "GL_EXT_texture_filter_anisotropic",
                             "GL_ARB_framebuffer_object", "GL_ARB_draw_elements_base_vertex", "XXX_EXT_swap_control"}) {
        EXPECT_TRUE(HasLine(out, std::string("  [^2+^7] ") + name)) << name;
    }
    // Tear control needs a driver that accepts a swap interval of -1, which the default fake
    // options do not offer.
    EXPECT_TRUE(HasLine(out, "  [^1-^7] XXX_EXT_swap_control_tear"));
    EXPECT_TRUE(HasLine(out, "(Legend: [+] found; [-] not found; [*] ignored)"));
    // The number tells which kind of compression was chosen: 3 for ARB, 2 for EXT, and 0 for none
    // or ignored.
    EXPECT_EQ(config.textureCompression, 3);
    EXPECT_EQ(config.textureEnvAddAvailable, 1);
    EXPECT_EQ(config.anisotropicAvailable, 1);
    EXPECT_FLOAT_EQ(config.maxAnisotropy, 16.0f);
    EXPECT_EQ(config.NVFogAvailable, 1);
    EXPECT_EQ(config.maxActiveTextures, 2);
    EXPECT_EQ(glFeatures.multitexture, 1);
    EXPECT_EQ(glFeatures.compiledVertexArray, 1);
    EXPECT_EQ(glFeatures.framebufferObject, 1);
    EXPECT_EQ(glFeatures.framebufferKeepsSize, 1);
    EXPECT_EQ(glFeatures.baseVertex, 1);
    EXPECT_EQ(glFeatures.glslCapable, 1);
}

TEST_F(ExtensionTest, NamesCountOnlyAsWholeWords) {
    // The first name carries a suffix and the second a prefix, so a plain substring search would
    // wrongly find both GL_ARB_multitexture and GL_EXT_texture_env_add.
    const std::string out =
        StartWith("GL_ARB_multitexture_extra XGL_EXT_texture_env_add GL_S3_s3tc GL_EXT_texture_compression_s3tc");
    EXPECT_TRUE(HasLine(out, "  [^1-^7] GL_ARB_multitexture"));
    EXPECT_TRUE(HasLine(out, "  [^1-^7] GL_EXT_texture_env_add"));
    // The first kind present wins, in the order ARB, EXT, S3.
    EXPECT_TRUE(HasLine(out, "  [^2+^7] GL_EXT_texture_compression_s3tc"));
    // Once a kind is chosen, the later ones get no line at all, not even as ignored.
    EXPECT_EQ(out.find("] GL_S3_s3tc"), std::string::npos);
    EXPECT_EQ(config.textureCompression, 2);
    EXPECT_EQ(glFeatures.multitexture, 0);
    EXPECT_EQ(glFeatures.glslCapable, 0);
}

TEST_F(ExtensionTest, TheRecordKeepsACutCopyButTestsUseTheWholeString) {
    std::string extensions;
    while (extensions.size() < 5000) extensions += "GL_XYZ_padding_extension_name ";
    // The padding is 30 characters long and is repeated 167 times, so this name starts at offset
    // 5010, well past the part the record keeps.
    extensions += "GL_ARB_multitexture";
    const std::string out = StartWith(extensions);
    // The record holds 4095 characters and the closing zero. The cut may fall in the middle of a
    // name, which is harmless only because detection does not read this copy.
    EXPECT_EQ(std::strlen(config.extensionsString), 4095u);
    EXPECT_EQ(std::string(config.extensionsString), extensions.substr(0, 4095));
    EXPECT_TRUE(HasLine(out, "  [^2+^7] GL_ARB_multitexture"));
    EXPECT_EQ(glFeatures.multitexture, 1);
}

TEST_F(ExtensionTest, SettingsIgnorePresentExtensions) {
    Set("r_ext_multitexture", "0");
    Set("r_ext_compressed_textures", "0");
    Set("r_ext_NV_fog_dist", "0");
    const std::string out = StartWith(kAllExtensions);
    // The star marks an extension the driver has but a setting turned off, as opposed to the minus
    // for one it lacks.
    EXPECT_TRUE(HasLine(out, "  [^3*^7] GL_ARB_multitexture"));
    EXPECT_TRUE(HasLine(out, "  [^3*^7] GL_ARB_texture_compression"));
    EXPECT_TRUE(HasLine(out, "  [^3*^7] GL_NV_fog_distance"));
    EXPECT_EQ(glFeatures.multitexture, 0);
    EXPECT_EQ(config.textureCompression, 0);
    EXPECT_EQ(config.NVFogAvailable, 0);
    // Ignoring multitexture through its setting does not take the GLSL
    // capability away: that depends on the driver alone.
    EXPECT_EQ(glFeatures.glslCapable, 1);
    Set("r_ext_multitexture", "1");
    Set("r_ext_compressed_textures", "1");
}

TEST_F(ExtensionTest, MissingOnesAreReportedAndSwitchedOff) {
    const std::string out = StartWith("");
    // When no kind of compression is present, one line covers them all instead of one line for
    // each name.
    EXPECT_TRUE(HasLine(out, "  [^1-^7] any supported texture compression"));
    EXPECT_TRUE(HasLine(out, "  [^1-^7] GL_NV_fog_distance"));
    // The renderer itself writes 0 into the setting when the extension is missing, so code that
    // reads only the setting also sees fog distance as off.
    EXPECT_STREQ(Cvar_StringOf("r_ext_NV_fog_dist"), "0");
    EXPECT_EQ(glFeatures.framebufferObject, 0);
    EXPECT_EQ(glFeatures.glslCapable, 0);
}

TEST_F(ExtensionTest, MultitextureNeedsTwoUnits) {
    // StartWith is not used here because the unit limit has to be changed between installing the
    // fake window and registering.
    InstallFakeWindow(options);
    Recorder().extensions = kAllExtensions;
    Recorder().maxTextureUnits = 1;
    clRendererExports.StartRegistration(&config);
    EXPECT_TRUE(HasLine(TakeOutput(), "  [^1-^7] GL_ARB_multitexture/units less than 2"));
    EXPECT_EQ(glFeatures.multitexture, 0);
    // The driver's real count is still recorded when multitexture is refused, so code must look at
    // glFeatures.multitexture and not just at this number.
    EXPECT_EQ(config.maxActiveTextures, 1);
}

TEST_F(ExtensionTest, AllowExtensionsZeroEnablesNothing) {
    Set("r_allowExtensions", "0");
    const std::string out = StartWith(kAllExtensions);
    Set("r_allowExtensions", "1");
    EXPECT_TRUE(HasLine(out, "^3Ignoring OpenGL extensions"));
    // The whole extension pass is skipped, not merely reported as ignored. That is why the GLSL
    // capability is lost here too, unlike when r_ext_multitexture alone is 0.
    EXPECT_EQ(out.find("Initializing OpenGL extensions"), std::string::npos);
    EXPECT_EQ(glFeatures.multitexture, 0);
    EXPECT_EQ(glFeatures.glslCapable, 0);
    EXPECT_EQ(config.textureCompression, 0);
}

TEST_F(ExtensionTest, GlslCapabilityNeedsEveryEntryPoint) {
    // All the extension names are present and one function is not. The names alone are not enough,
    // since a missing entry point could not be called.
    options.missingEntryPoints = {"glUniformMatrix4fv"};
    StartWith(kAllExtensions);
    EXPECT_EQ(glFeatures.glslCapable, 0);
}

TEST_F(WindowTest, SwapControlAndTearControlFollowTheDriver) {
    // The driver's accepted intervals decide the features, and the setting is then fitted to them.
    // -1 without tear control becomes 1, 5 is cut to 1, and a driver that accepts no interval is
    // never asked to set one.
    struct {
        std::set<int> intervals;
        const char *setting;
        bool swap, tear;
        int applied;  // interval set at the next frame end, -2 for none
    } const cases[] = {
        {{0, 1}, "1", true, false, 1},
        {{0, 1}, "0", true, false, 0},
        {{0, 1}, "-1", true, false, 1},
        {{-1, 0, 1}, "-1", true, true, -1},
        {{-1, 0, 1}, "5", true, true, 1},
        {{}, "1", false, false, -2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        options.swapIntervals = c.intervals;
        Set("r_swapInterval", c.setting);
        Start();
        EXPECT_EQ(glFeatures.swapControl, c.swap ? 1 : 0);
        EXPECT_EQ(glFeatures.tearControl, c.tear ? 1 : 0);
        // Start-up may have tried intervals of its own, so the record is emptied to count only
        // what the frame end sets.
        Recorder().calls.clear();
        GLWin_EndFrame();
        const auto sets = CallsNamed("SDL_GL_SetSwapInterval");
        if (c.applied == -2) {
            EXPECT_TRUE(sets.empty());
        } else {
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(sets[0].I(0), c.applied);
        }
        // Applied once: the next frame end leaves the interval alone.
        Recorder().calls.clear();
        GLWin_EndFrame();
        EXPECT_EQ(CountCalls("SDL_GL_SetSwapInterval"), 0);
        EXPECT_EQ(CountCalls("SDL_GL_SwapWindow"), 1);
        clRendererExports.Shutdown(1);
    }
    Set("r_swapInterval", "1");
}

TEST_F(WindowTest, DrawingToTheFrontBufferSkipsTheSwap) {
    StartQuiet();
    // The name is matched without regard to case. It is read at the end of each frame, so changing
    // it needs no restart.
    Set("r_drawBuffer", "gl_front");
    GLWin_EndFrame();
    EXPECT_EQ(CountCalls("SDL_GL_SwapWindow"), 0);
    Set("r_drawBuffer", "GL_BACK");
    GLWin_EndFrame();
    EXPECT_EQ(CountCalls("SDL_GL_SwapWindow"), 1);
}

TEST_F(WindowTest, GammaRampsRiseAndAreSetOnlyWhereAllowed) {
    StartQuiet();
    byte red[256], green[256], blue[256];
    for (int i = 0; i < 256; i++) red[i] = green[i] = blue[i] = static_cast<byte>(i);
    // Only red gets the dip. Green keeps its own value at entry 10, which shows that each channel
    // is levelled by itself.
    red[10] = 3;  // falls below entry 9
    GLWin_SetGammaRamps(red, green, blue);
    ASSERT_EQ(FakeWindow().gammaRamps[0].size(), 256u);
    // An 8-bit value becomes 16-bit by multiplying by 257, so 255 reaches exactly 65535. Entry 10
    // in red would be 3 * 257 = 771, but it is raised to entry 9's 2313 so that the ramp never
    // falls.
    EXPECT_EQ(FakeWindow().gammaRamps[0][9], 9 * 257);
    EXPECT_EQ(FakeWindow().gammaRamps[0][10], 9 * 257);
    EXPECT_EQ(FakeWindow().gammaRamps[0][11], 11 * 257);
    EXPECT_EQ(FakeWindow().gammaRamps[1][10], 10 * 257);
    EXPECT_EQ(FakeWindow().gammaRamps[2][255], 255 * 257);

    Set("r_ignorehwgamma", "1");
    Recorder().calls.clear();
    GLWin_SetGammaRamps(red, green, blue);
    EXPECT_EQ(CountCalls("SDL_SetWindowGammaRamp"), 0);
    Set("r_ignorehwgamma", "0");

    // This changes the driver already in place. The fixture's own options are what a later Start
    // installs, so the same failure has to be set there again further down.
    FakeOptions().gammaSetFails = true;
    GLWin_SetGammaRamps(red, green, blue);
    EXPECT_TRUE(HasLine(TakeOutput(), "^3SDL gamma: fake driver error"));
    // Every map load sets the ramps again, on this window or a new one: a
    // refusal for the same reason is not said again, though the ramps are
    // still offered each time.
    Recorder().calls.clear();
    GLWin_SetGammaRamps(red, green, blue);
    EXPECT_EQ(CountCalls("SDL_SetWindowGammaRamp"), 1);
    clRendererExports.Shutdown(0);
    clRendererExports.StartRegistration(&config);
    // The window is closed here so that the next Start makes a new one; the memory of the refusal
    // has to outlast the window.
    clRendererExports.Shutdown(1);
    options.gammaSetFails = true;
    Start();
    EXPECT_GE(CountCalls("SDL_SetWindowGammaRamp"), 1);
    GLWin_SetGammaRamps(red, green, blue);
    // The output was last taken right after the first warning, so this covers every later offer,
    // including those made during both registrations.
    EXPECT_EQ(TakeOutput().find("SDL gamma"), std::string::npos);
}

TEST_F(WindowTest, WindowWithoutDoubleBufferDrawsInFrontFlushesAndSaysSoOnce) {
    options.doubleBuffered = false;
    options.visual = 0x44e;
    Start();
    std::string out = TakeOutput();
    EXPECT_TRUE(HasLine(out, "  GL double buffering: disabled"));
    const std::string warning =
        "^3WARNING: the OpenGL window got no double buffer (visual 0x44e): frames are drawn to the front buffer and "
        "flushed at their end";
    EXPECT_TRUE(HasLine(out, warning)) << out;
    EXPECT_FALSE(GLWin_HasBackBuffer());
    // Start-up's cleared screen is flushed, not swapped.
    EXPECT_EQ(FakeWindow().swaps, 0);
    // With a single buffer there is nothing to swap, and glFlush is what makes sure the drawing
    // commands are carried out.
    EXPECT_GE(CountCalls("glFlush"), 1);

    // Each frame is drawn in the front buffer and flushed at its end.
    for (int frame = 0; frame < 3; frame++) {
        // Emptied for every frame, so that a flush from start-up or from an earlier frame cannot
        // count for this one.
        Recorder().calls.clear();
        clRendererExports.BeginFrame(0);
        clRendererExports.FinishFrame(nullptr, nullptr);
        const auto buffers = CallsNamed("glDrawBuffer");
        ASSERT_EQ(buffers.size(), 1u);
        EXPECT_EQ(buffers[0].I(0), GL_FRONT);
        EXPECT_EQ(CountCalls("SDL_GL_SwapWindow"), 0);
        const int flush = FindCall("glFlush");
        ASSERT_GE(flush, 0);
        // The flush must come after the draw buffer is chosen, or this frame's drawing could still
        // be waiting when the frame ends.
        EXPECT_GT(flush, FindCall("glDrawBuffer"));
    }

    // Map loads and a video restart on the same visual say nothing more;
    // a window on another visual without one is named.
    clRendererExports.Shutdown(0);
    clRendererExports.StartRegistration(&config);
    clRendererExports.Shutdown(1);
    Start();
    out = TakeOutput();
    // The plain status line is printed at each start. Only the warning is held back.
    EXPECT_TRUE(HasLine(out, "  GL double buffering: disabled"));
    EXPECT_EQ(out.find("no double buffer"), std::string::npos) << out;
    clRendererExports.Shutdown(1);
    // The warning is remembered by visual, so a different number brings it out again even though
    // the kind of window is the same.
    options.visual = 0x44f;
    Start();
    EXPECT_NE(TakeOutput().find("no double buffer (visual 0x44f)"), std::string::npos);

    // A double-buffered window swaps and draws in the back buffer again.
    clRendererExports.Shutdown(1);
    options.doubleBuffered = true;
    Start();
    EXPECT_EQ(TakeOutput().find("no double buffer"), std::string::npos);
    EXPECT_TRUE(GLWin_HasBackBuffer());
    Recorder().calls.clear();
    clRendererExports.BeginFrame(0);
    clRendererExports.FinishFrame(nullptr, nullptr);
    ASSERT_EQ(CountCalls("glDrawBuffer"), 1);
    EXPECT_EQ(CallsNamed("glDrawBuffer")[0].I(0), GL_BACK);
    EXPECT_EQ(CountCalls("SDL_GL_SwapWindow"), 1);
}

TEST_F(WindowTest, UnreadableGammaMeansSoftwareGamma) {
    options.gammaReadable = false;
    StartQuiet();
    // When the ramp cannot be read, hardware gamma counts as unsupported from start-up on, and no
    // later call offers a ramp to SDL.
    EXPECT_EQ(config.deviceSupportsGamma, 0);
    EXPECT_TRUE(HasLine(Execute("gfxinfo"), "GAMMA: software w/ 0 overbright bits"));
    byte ramp[256] = {};
    GLWin_SetGammaRamps(ramp, ramp, ramp);
    EXPECT_EQ(CountCalls("SDL_SetWindowGammaRamp"), 0);
}

TEST_F(WindowTest, ShutdownZeroKeepsTheWindowAndOneClosesIt) {
    Start();
    // Kept to compare the pointer after the restart, which shows that it is the same window and
    // not an equal one made anew.
    SDL_Window *window = GLWin_GetWindow();
    TakeOutput();
    clRendererExports.Shutdown(0);
    EXPECT_TRUE(HasLine(TakeOutput(), "RE_Shutdown( 0 )"));
    EXPECT_EQ(tr.registered, 0);
    EXPECT_EQ(GLWin_GetWindow(), window);
    EXPECT_EQ(FakeWindow().windowsDestroyed, 0);
    // The console command goes away with the registration even though the window stays, so it
    // cannot run while the renderer is unregistered.
    EXPECT_NE(Execute("gfxinfo").find("Unknown command"), std::string::npos);

    // A new registration reuses the window and reports it alike.
    Recorder().calls.clear();
    clRendererExports.StartRegistration(&config);
    // The count is still the 1 from the first Start: registration found the kept window and
    // created none.
    EXPECT_EQ(FakeWindow().windowsCreated, 1);
    EXPECT_EQ(CountCalls("SDL_CreateWindow"), 0);
    EXPECT_EQ(GLWin_GetWindow(), window);
    // The vendor and mode lines must still be filled in, though no window was created this time to
    // supply them.
    const std::string gfx = Execute("gfxinfo");
    EXPECT_TRUE(HasLine(gfx, "GL_VENDOR: zaln recorder"));
    EXPECT_TRUE(HasLine(gfx, "MODE: 3, 640 x 480 windowed hz:60"));

    clRendererExports.Shutdown(1);
    EXPECT_TRUE(HasLine(TakeOutput(), "RE_Shutdown( 1 )"));
    EXPECT_EQ(FakeWindow().windowsDestroyed, 1);
    // Closing the window also releases the context and the GL library, once each. Nothing of the
    // GL set-up outlives Shutdown(1).
    EXPECT_EQ(CountCalls("SDL_GL_DeleteContext"), 1);
    EXPECT_EQ(CountCalls("SDL_GL_UnloadLibrary"), 1);
    EXPECT_EQ(GLWin_GetWindow(), nullptr);
    EXPECT_EQ(GLWin_GetWindowID(), 0u);
    EXPECT_EQ(glPath, GLPATH_NONE);
    EXPECT_EQ(glConfig.vidWidth, 0);
}

TEST_F(WindowTest, ShutdownDeletesTheTexturesWhileTheContextLives) {
    Start();
    // Read before the shutdown, so the expected number of deletions does not depend on what the
    // shutdown does to the count.
    const int images = tr.numImages;
    // This is the number of images that exist right after start-up. Adding or removing a built-in
    // image changes it.
    EXPECT_EQ(images, 37);
    Recorder().calls.clear();
    clRendererExports.Shutdown(1);
    EXPECT_EQ(CountCalls("glDeleteTextures"), images);
    // Texture names belong to the context, so they can be deleted only while it exists. After
    // SDL_GL_DeleteContext the calls would have nothing to act on.
    EXPECT_LT(FindCall("glDeleteTextures"), FindCall("SDL_GL_DeleteContext"));
}

}  // namespace
}  // namespace zaln::test
