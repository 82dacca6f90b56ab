// Renderer start-up through its tables: the interface version, the export
// slots, R_Init's report and record, the settings with their defaults,
// clamps and forced values, the waveform tables, the texture-size probe,
// GL error checks, gfxinfo and modelist.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "renderer/tr_bsp.h"
#include "tests/renderer/renderer_fixture.h"

namespace zaln::test {
namespace {

using StartupTest = RendererTest;

// Tries one version below and one above the accepted one; both must give a null table and a
// printed line naming the version asked for. The imports are a copy of ri, so the calls hand over
// the callbacks already in use.
TEST_F(StartupTest, OnlyInterfaceVersion8IsAccepted) {
    rendererImports_t imports = ri;
    for (int version : {7, 9}) {
        EXPECT_EQ(RE_GetInterface(version, &imports), nullptr);
        EXPECT_TRUE(HasLine(TakeOutput(), "Mismatched REF_API_VERSION: expected 8, got " + std::to_string(version)));
    }
    const rendererExports_t *exports = RE_GetInterface(REF_API_VERSION, &imports);
    ASSERT_NE(exports, nullptr);
    // Reads the export structure as a plain array of pointers, which works only while each member
    // is one pointer wide and nothing else is added to it.
    void *const *slots = reinterpret_cast<void *const *>(exports);
    for (int slot = 0; slot < RENDERER_EXPORT_SLOTS; slot++) {
        // Slot 14 is the one gap in the table. It must stay null, because filling or removing it
        // would change what callers find in the slots around it.
        if (slot == 14) EXPECT_EQ(slots[slot], nullptr) << "slot 14";
        else EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
    }
}

TEST_F(StartupTest, ExportTableHoldsEveryOperationInItsSlot) {
    // The order is the contract here. The test above would still pass if two functions changed
    // places; this list catches that. The nullptr stands at index 14, counted from 0.
    ExpectExportSlots({
        ExportAddress(RE_Shutdown), ExportAddress(RE_StartRegistration), ExportAddress(RE_RegisterModel),
        ExportAddress(RE_RegisterSkin), ExportAddress(RE_LoadShader), ExportAddress(RE_LoadShaderWithoutMips),
        ExportAddress(RE_RegisterFont), ExportAddress(RE_LoadWorldMap), ExportAddress(RE_QuerySkinModel),
        ExportAddress(RE_ModelSurfaceShader), ExportAddress(RE_AttachVisData), ExportAddress(RE_FinishRegistration),
        ExportAddress(RE_ResetScene), ExportAddress(RE_AddRefEntityToScene), nullptr,
        ExportAddress(RE_AddPolyToScene), ExportAddress(RE_AddPolysToScene), ExportAddress(RE_AddDynamicLight),
        ExportAddress(RE_AddCoronaFlare), ExportAddress(RE_ConfigureFog), ExportAddress(R_RenderScene),
        ExportAddress(RE_SetDrawColor), ExportAddress(RE_QueueStretchPic), ExportAddress(RE_QueueRotatedPic),
        ExportAddress(RE_QueueGradientPic), ExportAddress(Draw_StretchRaw), ExportAddress(RE_UpdateCinematicTexture),
        ExportAddress(RE_BeginFrame), ExportAddress(RE_FinishFrame), ExportAddress(RE_ProjectMarkFragments),
        ExportAddress(RE_InterpolateTag), ExportAddress(RE_GetModelBounds), ExportAddress(R_RemapShader),
        ExportAddress(RE_NextEntityToken)});
}

TEST_F(StartupTest, RegistrationStartsTheRendererAndCopiesItsRecord) {
    Start();
    const std::string out = TakeOutput();
    for (const char *line : {"----- R_Init -----", "Initializing OpenGL subsystem", "  setting mode: 3",
                             "  GL double buffering: enabled", "  GL depth size: 24", "  GL stereo mode: disabled",
                             "GL_VENDOR: zaln recorder", "MODE: 3, 640 x 480 windowed hz:60",
                             "----- finished R_Init -----"}) {
        EXPECT_TRUE(HasLine(out, line)) << line;
    }
    EXPECT_EQ(tr.registered, 1);
    EXPECT_EQ(glPath, GLPATH_FIXED);
    EXPECT_EQ(config.vidWidth, 640);
    EXPECT_EQ(config.vidHeight, 480);
    EXPECT_FLOAT_EQ(config.windowAspect, 640.0f / 480.0f);
    EXPECT_EQ(config.displayFrequency, 60);
    EXPECT_EQ(config.colorBits, 32);
    EXPECT_EQ(config.depthBits, 24);
    EXPECT_EQ(config.stencilBits, 8);
    EXPECT_STREQ(config.rendererString, "recorded GL");
    // Compares the caller's copy with the renderer's own record byte by byte, which also covers
    // the fields not checked by name above.
    EXPECT_EQ(std::memcmp(&config, &glConfig, sizeof(config)), 0);
    // Start-up writes the name of the running renderer into this setting, replacing its default
    // text.
    EXPECT_STREQ(Cvar_StringOf("r_lastValidRenderer"), "recorded GL");
}

TEST_F(StartupTest, SettingsAreRegisteredInOneTableWithTheRepeatedPair) {
    Start();
    // The replacement callback below must convert to a plain function pointer, so it cannot
    // capture anything; the list and the real function are static for it to reach them. The list
    // is cleared because a static outlives one run of the test.
    static std::vector<std::string> names;
    names.clear();
    static cvarEntry_t *(*real)(const char *, const char *, unsigned int);
    real = ri.cvarRegister;
    // Notes each name and passes the call on, so the settings are still truly registered and the
    // renderer gets valid entries back.
    ri.cvarRegister = [](const char *name, const char *value, unsigned int flags) {
        names.push_back(name);
        return real(name, value, flags);
    };
    // Start has already registered the commands, so they are taken out before registration runs a
    // second time. The imagelist command is deleted by a call of its own.
    Cmd_DeleteCommand("imagelist");
    R_RemoveCommands();
    R_RegisterCvarsAndCommands();
    // Puts the real callback back before the checks, so that later registrations are no longer
    // recorded.
    ri.cvarRegister = real;

    // 132 calls give 130 different names, so two calls repeat an earlier name. The normal mode
    // setting, at 9 and again at 11, accounts for one of them. The positions are checked too,
    // since the order of registration is part of what is fixed.
    EXPECT_EQ(names.size(), 132u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 130u);
    EXPECT_EQ(names.front(), "r_glDriver");
    EXPECT_EQ(names.back(), "r_dbg_use_glsl_shader_files");
    EXPECT_EQ(names[9], "r_ati_truform_normalmode");
    EXPECT_EQ(names[11], "r_ati_truform_normalmode");
    EXPECT_EQ(names[12], "r_ati_truform_pointmode");
}

TEST_F(StartupTest, SettingsHaveTheirDefaultsAndFlags) {
    Start();
    struct {
        const char *name, *value;
        unsigned int flags;
    } const cases[] = {
        {"r_glDriver", "opengl32", CVF_SAVED | CVF_LATCHED},
        {"r_customheight", "1024", CVF_SAVED | CVF_LATCHED},
        {"r_customwidth", "1600", CVF_SAVED | CVF_LATCHED},
        {"r_lowMemTextureThreshold", "15.0", CVF_SAVED | CVF_LATCHED},
        {"r_oldMode", "", CVF_SAVED},
        {"r_gamma", "1.3", CVF_SAVED},
        {"r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", CVF_SAVED},
        {"r_trisColor", "1.0 1.0 1.0 1.0", CVF_SAVED},
        {"r_intensity", "1", CVF_LATCHED},
        {"r_singleShader", "0", CVF_CHEAT | CVF_LATCHED},
        {"r_znear", "4", CVF_CHEAT},
        {"r_offsetunits", "-2", CVF_CHEAT},
        {"r_drawBuffer", "GL_BACK", CVF_CHEAT},
        {"r_dbg_use_glsl_shader_files", "0", CVF_SAVED | CVF_CHEAT},
        {"r_showImages", "0", CVF_TEMPORARY},
        {"r_mapFogColor", "0", CVF_READ_ONLY},
        {"cg_skybox", "1", 0},
        {"r_maxpolys", "4096", 0},
        {"r_maxpolyverts", "8192", 0},
        {"r_allowSoftwareGL", "0", 0},
        {"r_lastValidRenderer", "(uninitialized)", CVF_SAVED},
        {"vid_xpos", "0", 0},
    };
    // Only these five flags are compared; other bits an entry may carry do not count.
    const unsigned int mask = CVF_SAVED | CVF_LATCHED | CVF_CHEAT | CVF_TEMPORARY | CVF_READ_ONLY;
    for (const auto &c : cases) {
        const cvarEntry_t *var = Cvar_Lookup(c.name);
        ASSERT_NE(var, nullptr) << c.name;
        // Checks the reset string and not the current value, because start-up may have changed the
        // latter: r_lastValidRenderer already holds the running renderer's name here, while its
        // default is still "(uninitialized)".
        EXPECT_STREQ(var->resetString, c.value) << c.name;
        EXPECT_EQ(var->flags & mask, c.flags) << c.name;
    }
    // Each command is really executed; a reply without "Unknown command" shows that it was
    // registered.
    for (const char *command : {"imagelist", "shaderlist", "skinlist", "modellist", "modelist", "screenshot",
                                "screenshotJPEG", "gfxinfo", "taginfo", "cropimages", "r_reload_programs"}) {
        EXPECT_EQ(Execute(command).find("Unknown command"), std::string::npos) << command;
    }
}

TEST_F(StartupTest, SixSettingsAreClampedOrForcedAtEveryStart) {
    // The after column shows how a value was changed: a clamped one is rewritten with six
    // decimals, a fraction is cut to an integer, and an accepted one keeps its text. The integer
    // check runs before the range check, so r_znear at 0.5 first becomes 0, then falls below the
    // minimum and ends at 0.001, with two warnings. r_flareFade is forced to 5 without any
    // warning.
    struct {
        const char *name, *set, *after;
        std::vector<const char *> warnings;
    } const cases[] = {
        {"r_picmip", "9", "3.000000", {"WARNING: cvar 'r_picmip' out of range (9.000000 > 3.000000)"}},
        {"r_picmip", "2.5", "2", {"WARNING: cvar 'r_picmip' must be integral (2.500000)"}},
        {"r_picmip2", "-1", "0.000000", {"WARNING: cvar 'r_picmip2' out of range (-1.000000 < 0.000000)"}},
        {"r_overBrightBits", "2", "1.000000", {"WARNING: cvar 'r_overBrightBits' out of range (2.000000 > 1.000000)"}},
        {"r_mapOverBrightBits", "3", "3", {}},
        {"r_intensity", "1.25", "1.25", {}},
        {"r_intensity", "2", "1.500000", {"WARNING: cvar 'r_intensity' out of range (2.000000 > 1.500000)"}},
        {"r_znear",
         "0.5",
         "0.001000",
         {"WARNING: cvar 'r_znear' must be integral (0.500000)",
          "WARNING: cvar 'r_znear' out of range (0.000000 < 0.001000)"}},
        {"r_flareFade", "2", "5", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.set);
        // The value has to be set before Start, since the clamping happens during start-up.
        Set(c.name, c.set);
        Start();
        const std::string out = TakeOutput();
        EXPECT_STREQ(Cvar_StringOf(c.name), c.after);
        for (const char *warning : c.warnings) EXPECT_TRUE(HasLine(out, std::string("^3") + warning)) << warning;
        // A silent case must print no line that names the setting, whether the value was accepted
        // or forced.
        if (c.warnings.empty()) {
            EXPECT_EQ(out.find(std::string("cvar '") + c.name + "'"), std::string::npos);
        }
        // Shuts the renderer down so that the next case goes through a full start again.
        clRendererExports.Shutdown(1);
    }
}

TEST_F(StartupTest, WaveformTables) {
    Start();
    // One period spans 1024 entries. The triangle rises to 1 at entry 256, is back at 0.5 at 384
    // and runs below zero in the second half, giving -0.5 at 640.
    EXPECT_FLOAT_EQ(tr.triangleTable[128], 0.5f);
    EXPECT_FLOAT_EQ(tr.triangleTable[384], 0.5f);
    EXPECT_FLOAT_EQ(tr.triangleTable[640], -0.5f);
    EXPECT_FLOAT_EQ(tr.triangleTable[256], 1.0f);
    EXPECT_FLOAT_EQ(tr.sinTable[0], 0.0f);
    // The sine table divides the circle by 1023, not 1024, so its last entry has come full turn
    // and is 0 again. The quarter entry is 1023 / 4 = 255 in integers, just short of the peak,
    // hence the computed value instead of 1.
    EXPECT_NEAR(tr.sinTable[1023], 0.0f, 1e-6);
    EXPECT_NEAR(tr.sinTable[1023 / 4], std::sin(255 * 2 * M_PI / 1023), 1e-6);
    // The square wave changes sign between entries 511 and 512. The sawtooth is index / 1024, so
    // 512 gives 0.5, and the inverse is one minus that, so 256 gives 0.75.
    EXPECT_FLOAT_EQ(tr.squareTable[511], 1.0f);
    EXPECT_FLOAT_EQ(tr.squareTable[512], -1.0f);
    EXPECT_FLOAT_EQ(tr.sawToothTable[512], 0.5f);
    EXPECT_FLOAT_EQ(tr.inverseSawToothTable[256], 0.75f);
}

TEST_F(StartupTest, PolygonLimitsAreRaisedToTheirFloors) {
    // 100 is below the floor and is raised to 4096; 9000 is above its own and stays as set.
    Set("r_maxpolys", "100");
    Set("r_maxpolyverts", "9000");
    Start();
    EXPECT_EQ(tr.maxPolys, 4096);
    EXPECT_EQ(tr.maxPolyVerts, 9000);
}

TEST_F(StartupTest, TextureSizeProbeHalvesUntilAcceptedAndStopsAtZero) {
    struct {
        // The probe starts at the reported maximum: 8192 with acceptance up to 1024 goes through
        // 4096 and 2048 before 1024 is taken. If no size is accepted the halving ends at 0, and a
        // maximum of zero or less also gives 0.
        int max, accepts, expected;
    } const cases[] = {{2048, 2048, 2048}, {8192, 1024, 1024}, {4096, 0, 0}, {0, 0, 0}, {-5, 100, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.max);
        InstallFakeWindow(options);
        // The limits must be in place before StartRegistration, which runs the probe and stores
        // its result in the configuration.
        Recorder().maxTextureSize = c.max;
        Recorder().proxyAcceptsUpTo = c.accepts;
        clRendererExports.StartRegistration(&config);
        EXPECT_EQ(config.maxTextureSize, c.expected);
        clRendererExports.Shutdown(1);
    }
}

TEST_F(StartupTest, PendingGLErrorAfterStartIsPrinted) {
    InstallFakeWindow(options);
    // An error that only the last check of start-up sees (the uploads of
    // the built-in images check for errors too).
    Recorder().errorSource = [] { return tr.defaultShader ? 0x502u : 0u; };
    clRendererExports.StartRegistration(&config);
    // The source would go on reporting the error for as long as the default shader exists, so it
    // is removed once start-up is over. The pending error is only printed; it does not stop the
    // start.
    Recorder().errorSource = nullptr;
    EXPECT_TRUE(HasLine(TakeOutput(), "glGetError() = 0x502"));
}

// With r_ignoreGLErrors at 0 a pending error is fatal, and the message carries its name. A code
// without a name is printed in decimal, so 0x506 appears as 1286.
TEST_F(StartupTest, CheckErrorsNamesTheErrorOnlyWhenNotIgnored) {
    StartQuiet();
    struct {
        unsigned int code;
        const char *message;
    } const cases[] = {
        {0x500, "GL_CheckErrors: GL_INVALID_ENUM"},      {0x501, "GL_CheckErrors: GL_INVALID_VALUE"},
        {0x502, "GL_CheckErrors: GL_INVALID_OPERATION"}, {0x503, "GL_CheckErrors: GL_STACK_OVERFLOW"},
        {0x504, "GL_CheckErrors: GL_STACK_UNDERFLOW"},   {0x505, "GL_CheckErrors: GL_OUT_OF_MEMORY"},
        {0x506, "GL_CheckErrors: 1286"},
    };
    Set("r_ignoreGLErrors", "0");
    for (const auto &c : cases) {
        Recorder().pendingErrors = {c.code};
        EXPECT_EQ(ExpectFatal([] { GL_CheckErrors(); }), c.message);
    }
    Set("r_ignoreGLErrors", "1");
    // With errors ignored this call must return normally. The queue is then emptied by hand, so
    // that the last call, with checking on again, meets no error and must return as well.
    Recorder().pendingErrors = {0x500};
    GL_CheckErrors();
    Recorder().pendingErrors.clear();
    Set("r_ignoreGLErrors", "0");
    GL_CheckErrors();
}

TEST_F(StartupTest, GfxinfoPrintsPrimitivesAndExtensionWords) {
    StartQuiet();
    // The two blanks between the words are deliberate: the listing must not print an empty line
    // for the gap, and GL_MAX must follow directly after the last word.
    Recorder().extensions = "GL_EXT_compiled_vertex_array  GL_ARB_multitexture";
    std::string out = Execute("gfxinfo");
    EXPECT_NE(out.find("GL_EXTENSIONS:\n  GL_EXT_compiled_vertex_array\n  GL_ARB_multitexture\nGL_MAX"),
              std::string::npos);
    EXPECT_NE(out.find("\nCPU: "), std::string::npos);
    EXPECT_TRUE(HasLine(out, "GAMMA: hardware w/ 0 overbright bits"));
    Recorder().extensions.clear();
    EXPECT_NE(Execute("gfxinfo").find("GL_EXTENSIONS:\n  none\n"), std::string::npos);

    // Setting 0 lets the renderer choose: glDrawElements with compiled arrays, glArrayElement
    // without them. The values 1 to 3 fix the path whatever the feature says, and -1 reports none.
    // An unknown value such as 7 prints no path and no line end, so the texture mode follows on
    // the same line.
    struct {
        const char *primitives;
        int compiledArrays;
        const char *line;
    } const cases[] = {
        {"0", 1, "rendering primitives: single glDrawElements\n"},
        {"0", 0, "rendering primitives: multiple glArrayElement\n"},
        {"1", 1, "rendering primitives: multiple glArrayElement\n"},
        {"2", 0, "rendering primitives: single glDrawElements\n"},
        {"3", 0, "rendering primitives: multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n"},
        {"-1", 1, "rendering primitives: none\n"},
        {"7", 1, "rendering primitives: texturemode: "},
    };
    for (const auto &c : cases) {
        Set("r_primitives", c.primitives);
        // The feature flag is changed directly, without a restart, because gfxinfo reads it when
        // the command runs.
        glFeatures.compiledVertexArray = c.compiledArrays;
        EXPECT_NE(Execute("gfxinfo").find(c.line), std::string::npos) << c.primitives;
    }
    Set("r_primitives", "0");
    Set("r_finish", "1");
    EXPECT_TRUE(HasLine(Execute("gfxinfo"), "Forcing glFinish"));
    Set("r_finish", "0");
}

TEST_F(StartupTest, ModelistPrintsTheModeTable) {
    StartQuiet();
    const std::string out = Execute("modelist");
    // The 18 characters are the leading empty line and the whole first mode line with its line
    // end. Mode numbers are padded to two columns.
    EXPECT_EQ(out.substr(0, 18), "\nMode  0: 320x240\n");
    EXPECT_NE(out.find("Mode  9: 1600x1200\nMode 10: 2048x1536\nMode 11: 856x480 (wide)\n\n"), std::string::npos);
    // Twelve modes, 0 to 11, take one line end each; the empty lines before and after the table
    // bring the count to 14.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 14);
}

}  // namespace
}  // namespace zaln::test
