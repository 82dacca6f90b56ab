// The global fog on the GL call recorder: what RE_ConfigureFog stores, the
// switch and the transition between two fogs over the scene clock, the far
// clip a distance fog ends, the GL fog state on both paths, and the colour
// clear a view takes from the fog in use.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/tr_fog.h"
#include "renderer/tr_glsl.h"
#include "tests/renderer/renderer_fixture.h"

namespace zaln::test {
namespace {

// The tests write fog records with RE_ConfigureFog, ask for a transition with FOGCMD_SWITCH, and
// then read the result from a computed far clip, the recorded GL calls or the GLSL uniforms. The
// fog table, the scene clock, the view state and the settings are globals shared by the renderer
// and the tests, so the fixture resets the table around each test. A switch changes the target
// record first; the current record follows when a view's far clip is computed, so the order is
// configure, switch, move the clock, compute.
class FogTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        StartQuiet();
        // The table outlives renderer restarts; every test starts from none.
        fogVars = fogVariables_t{};
        // Switches take their start time from this clock, so a fixed value makes the expected
        // times exact: a 250 ms switch from here finishes at 10250.
        trv.scene.time = 10000;
        trv.scene.flags = 0;
        Set("r_speeds", "0");
        // A nonzero r_zfar replaces the end of the GL fog, so it has to be 0 for the records' own
        // distances to show.
        Set("r_zfar", "0");
        Set("r_kestfog", "1");
        Set("r_uifullscreen", "0");
    }
    void TearDown() override {
        fogVars = fogVariables_t{};
        // One test sets this global by hand. Left at 1, it would change whether later views clear
        // their colour.
        trv.skySceneSeen = 0;
        RendererTest::TearDown();
    }

    static const fogSettings_t &Fog(int variable) { return fogVars.records[variable]; }

    // The far clip of a world view whose visible leaves reach `depth` ahead.
    static float FarClip(float depth) {
        // Without RDF_NOWORLDMODEL the far clip is taken from the visible bounds and the fog in
        // use.
        trv.scene.flags = 0;
        viewParams_t &view = trv.view;
        view = viewParams_t{};
        view.fovX = view.fovY = 90;
        Axis_SetIdentity(view.orientation.axis);
        Vec3_Set(view.visibleBounds[0], 0, 0, 0);
        // The bounds shrink to a segment from the viewer along +x, so without fog the far clip
        // equals the depth: 5000 in, 5000 out.
        Vec3_Set(view.visibleBounds[1], depth, 0, 0);
        // This call also moves the fog transition on to the scene time. Several tests call FarClip
        // just for that and ignore its result.
        R_ComputeFarClip();
        return view.farClip;
    }
};

TEST_F(FogTest, ConfigureStoresDistanceAndDensityFogs) {
    struct Case {
        int first, second;
        float density;
        int mode;
        float storedDensity;
        int drawSky, clearScreen;
    };
    // The density argument picks the kind: above 1 it means a distance fog, stored with density 1,
    // and otherwise a density fog that keeps its value. So 1.0 gives GL_EXP and 1.1 gives
    // GL_LINEAR. The row 100, 0 shows that one nonzero distance is enough to register.
    const Case cases[] = {
        {0, 3000, 3000, GL_LINEAR, 1, 0, 1},
        {0, 5, 0.0002f, GL_EXP, 0.0002f, 1, 0},
        {100, 0, 1.0f, GL_EXP, 1.0f, 1, 0},  // density 1 is still a density fog
        {10, 20, 1.1f, GL_LINEAR, 1, 0, 1},
    };
    for (const Case &c : cases) {
        RE_ConfigureFog(FOGVAR_MAP, c.first, c.second, 0.25f, 0.5f, 0.75f, c.density);
        const fogSettings_t &fog = Fog(FOGVAR_MAP);
        EXPECT_EQ(fog.registered, 1);
        EXPECT_EQ(fog.mode, c.mode) << c.density;
        EXPECT_FLOAT_EQ(fog.density, c.storedDensity);
        EXPECT_EQ(fog.drawSky, c.drawSky);
        EXPECT_EQ(fog.clearScreen, c.clearScreen);
        EXPECT_FLOAT_EQ(fog.start, static_cast<float>(c.first));
        EXPECT_FLOAT_EQ(fog.end, static_cast<float>(c.second));
        EXPECT_EQ(fog.hint, GL_DONT_CARE);
        EXPECT_FLOAT_EQ(fog.colour[0], 0.25f);
        EXPECT_FLOAT_EQ(fog.colour[2], 0.75f);
        EXPECT_FLOAT_EQ(fog.colour[3], 1.0f);
    }
    // Both values 0 unregister the record and keep the rest of it.
    RE_ConfigureFog(FOGVAR_MAP, 0, 0, 1, 1, 1, 0.5f);
    EXPECT_EQ(Fog(FOGVAR_MAP).registered, 0);
    // 20 and 0.25 are left from the last case. The call passed end 0 and red 1, so either of those
    // here would mean the record had been overwritten.
    EXPECT_FLOAT_EQ(Fog(FOGVAR_MAP).end, 20);
    EXPECT_FLOAT_EQ(Fog(FOGVAR_MAP).colour[0], 0.25f);
    // Variables outside the table touch nothing.
    const fogVariables_t before = fogVars;
    RE_ConfigureFog(11, 0, 100, 1, 1, 1, 2);
    RE_ConfigureFog(-1, 0, 100, 1, 1, 1, 2);
    // Comparing the whole table catches a stray write into any record, not just the map's.
    EXPECT_EQ(std::memcmp(&before, &fogVars, sizeof(fogVars)), 0);
}

TEST_F(FogTest, ASwitchNeedsARegisteredTargetInsideTheTable) {
    // For a switch the second argument is the target variable and the third the duration in
    // milliseconds. FOGVAR_3 is not registered yet, so the request is dropped.
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_3, 100, 0, 0, 0, 0);
    EXPECT_EQ(fogVars.lastSwitched, 0);
    EXPECT_EQ(Fog(FOGVAR_TARGET).registered, 0);
    for (int target : {11, 1000, -1}) {
        RE_ConfigureFog(FOGCMD_SWITCH, target, 100, 0, 0, 0, 0);
        EXPECT_EQ(fogVars.lastSwitched, 0) << target;
        EXPECT_EQ(Fog(FOGVAR_TARGET).registered, 0) << target;
    }
    RE_ConfigureFog(FOGVAR_MAP, 0, 2000, 1, 0, 0, 2000);
    RE_ConfigureFog(FOGVAR_3, 0, 1000, 0, 1, 0, 2000);
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_3, 250, 0, 0, 0, 0);
    EXPECT_EQ(fogVars.lastSwitched, FOGVAR_3);
    // No current fog yet: the transition starts from the map's.
    EXPECT_FLOAT_EQ(Fog(FOGVAR_PREVIOUS).end, 2000);
    // The target holds FOGVAR_3's values, while the times below come from the clock: 10000 + 250 =
    // 10250.
    EXPECT_FLOAT_EQ(Fog(FOGVAR_TARGET).end, 1000);
    EXPECT_EQ(Fog(FOGVAR_TARGET).startTime, 10000);
    EXPECT_EQ(Fog(FOGVAR_TARGET).finishTime, 10250);
}

TEST_F(FogTest, ADistanceFogEndsTheViewAndSaysSoWithSpeeds5) {
    EXPECT_FLOAT_EQ(FarClip(5000), 5000);
    Set("r_speeds", "5");
    TakeOutput();
    FarClip(5000);
    EXPECT_TRUE(HasLine(TakeOutput(), "no fog - calc zFar: 5000.0"));

    RE_ConfigureFog(FOGVAR_MAP, 0, 3000, 0.5f, 0.5f, 0.5f, 3000);
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_MAP, 20, 0, 0, 0, 0);
    // The 20 ms switch is over after 21 ms, so the map's fog applies in full and the far clip is
    // the smaller of 5000 and 3000.
    trv.scene.time += 21;
    EXPECT_FLOAT_EQ(FarClip(5000), 3000);
    EXPECT_TRUE(HasLine(TakeOutput(), "farclip fog - den: 1.0  calc zFar: 3000.0  fog zfar: 3000.0"));
    // The projection is built with the shortened far plane.
    const float n = r_znear->value, f = 3000;
    EXPECT_NEAR(trv.view.projection[10], -(f + n) / (f - n), 1e-6);
    EXPECT_NEAR(trv.view.projection[14], -2 * f * n / (f - n), 1e-3);
    // A view shorter than the fog keeps its own far clip.
    EXPECT_FLOAT_EQ(FarClip(1000), 1000);
    TakeOutput();

    // A density fog never shortens the view.
    RE_ConfigureFog(FOGVAR_6, 0, 5, 0.5f, 0.5f, 0.5f, 0.0002f);
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_6, 0, 0, 0, 0, 0);
    // The clock has not moved since the switch. Going from a distance to a density fog does not
    // fade, so the new fog already counts here.
    EXPECT_FLOAT_EQ(FarClip(5000), 5000);
    // The record's end of 5 is printed but not applied; the view still reaches 5000.
    EXPECT_TRUE(HasLine(TakeOutput(), "density fog - den: 0.0002  calc zFar: 5000.0  fog zFar: 5.0"));

    // r_kestfog 0 keeps GL fog off but the far clip is still the fog's.
    Set("r_speeds", "0");
    Set("r_kestfog", "0");
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_MAP, 0, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(FarClip(5000), 3000);
}

TEST_F(FogTest, DistanceFogsFadeOverTheSwitchAndKindsChangeAtOnce) {
    RE_ConfigureFog(FOGVAR_MAP, 100, 1000, 0, 0, 0, 2);
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_MAP, 0, 0, 0, 0, 0);
    // One millisecond takes the clock past the finish of the zero-length switch, so the first fog
    // is fully current before the fade under test begins.
    trv.scene.time += 1;
    FarClip(5000);
    EXPECT_FLOAT_EQ(Fog(FOGVAR_CURRENT).end, 1000);

    RE_ConfigureFog(FOGVAR_3, 300, 3000, 1, 0.5f, 0, 2);
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_3, 1000, 0, 0, 0, 0);
    trv.scene.time += 500;
    FarClip(5000);
    // This is a reference into the table, so the later checks see what each FarClip call has just
    // written.
    const fogSettings_t &current = Fog(FOGVAR_CURRENT);
    // Halfway through the 1000 ms each value is the mean of both fogs: start (100 + 300) / 2 =
    // 200, end (1000 + 3000) / 2 = 2000, red 0.5 and green 0.25.
    EXPECT_FLOAT_EQ(current.start, 200);
    EXPECT_FLOAT_EQ(current.end, 2000);
    EXPECT_FLOAT_EQ(current.colour[0], 0.5f);
    EXPECT_FLOAT_EQ(current.colour[1], 0.25f);
    EXPECT_FLOAT_EQ(trv.view.farClip, 2000);
    trv.scene.time += 500;
    FarClip(5000);
    EXPECT_FLOAT_EQ(current.end, 3000);
    // A scene clock that goes back holds the start of the fade.
    trv.scene.time -= 2000;
    FarClip(5000);
    EXPECT_FLOAT_EQ(current.end, 1000);
    trv.scene.time += 3000;
    FarClip(5000);
    EXPECT_FLOAT_EQ(current.end, 3000);

    // Density to distance and back: the new fog is current at the next view.
    RE_ConfigureFog(FOGVAR_6, 0, 5, 0, 0, 1, 0.001f);
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_6, 1000, 0, 0, 0, 0);
    FarClip(5000);
    EXPECT_EQ(current.mode, GL_EXP);
    EXPECT_FLOAT_EQ(current.colour[2], 1);
    EXPECT_EQ(current.drawSky, 1);
    // A finish time of 0 shows that the transition was ended at once, although 1000 ms were asked
    // for.
    EXPECT_EQ(Fog(FOGVAR_TARGET).finishTime, 0);
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_3, 1000, 0, 0, 0, 0);
    FarClip(5000);
    EXPECT_EQ(current.mode, GL_LINEAR);
    EXPECT_FLOAT_EQ(current.end, 3000);
}

TEST_F(FogTest, GLFogFollowsTheRecordOnTheFixedFunctionPath) {
    clRendererExports.Shutdown(1);
    // The fixture's own start had no extension and so switched this setting off; it must be on
    // again before the restart.
    Set("r_ext_NV_fog_dist", "1");
    InstallFakeWindow(options);
    // The extension string has to be in place before registration starts the renderer. Start()
    // would install the window itself, so the steps are written out here.
    Recorder().extensions = "GL_NV_fog_distance";
    clRendererExports.StartRegistration(&config);
    ASSERT_EQ(glPath, GLPATH_FIXED);
    ASSERT_TRUE(glConfig.NVFogAvailable);
    Recorder().calls.clear();
    RE_ConfigureFog(FOGVAR_MAP, 50, 3000, 0.5f, 0.25f, 0.125f, 3000);
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_MAP, 0, 0, 0, 0, 0);
    backEnd.sceneFlags = 0;
    R_ApplyGLFog(FOGVAR_MAP);
    EXPECT_EQ(fogVars.glFogOn, 1);
    ASSERT_EQ(CountCalls("glEnable"), 1);
    EXPECT_EQ(CallsNamed("glEnable")[0].I(0), GL_FOG);
    // Returns the value of the first recorded glFogf for that parameter, or -1 if there was none,
    // so a missing call fails the check. The recorder must be cleared before a new value is looked
    // up.
    auto fogf = [](int which) {
        for (const GLCall &call : CallsNamed("glFogf"))
            if (call.I(0) == which) return call.F(1);
        return -1.0;
    };
    EXPECT_DOUBLE_EQ(fogf(GL_FOG_START), 50);
    EXPECT_DOUBLE_EQ(fogf(GL_FOG_END), 3000);
    // The density is the stored 1, not the 3000 that was passed to mark a distance fog.
    EXPECT_DOUBLE_EQ(fogf(GL_FOG_DENSITY), 1);
    ASSERT_EQ(CountCalls("glClearColor"), 1);
    EXPECT_DOUBLE_EQ(CallsNamed("glClearColor")[0].F(1), 0.25);
    bool mode = false, distance = false;
    for (const GLCall &call : CallsNamed("glFogi")) {
        if (call.I(0) == GL_FOG_MODE) mode = call.I(1) == GL_LINEAR;
        if (call.I(0) == GL_FOG_DISTANCE_MODE_NV) distance = call.I(1) == glConfig.NVFogMode;
    }
    EXPECT_TRUE(mode);
    EXPECT_TRUE(distance);

    // Enabling twice is one GL call; r_zfar overrides the record's end.
    Recorder().calls.clear();
    Set("r_zfar", "1234");
    R_ApplyGLFog(FOGVAR_MAP);
    // Fog was already on, so no second glEnable is sent, yet the parameters are sent again.
    EXPECT_EQ(CountCalls("glEnable"), 0);
    EXPECT_DOUBLE_EQ(fogf(GL_FOG_END), 1234);

    // An unregistered record or r_kestfog 0 turns fog off, once.
    Recorder().calls.clear();
    // FOGVAR_SKY was not configured in this test, so applying it turns fog off. The R_DisableGLFog
    // after it finds fog off already and adds no second glDisable.
    R_ApplyGLFog(FOGVAR_SKY);
    R_DisableGLFog();
    ASSERT_EQ(CountCalls("glDisable"), 1);
    EXPECT_EQ(CallsNamed("glDisable")[0].I(0), GL_FOG);
    Set("r_kestfog", "0");
    Recorder().calls.clear();
    R_ApplyGLFog(FOGVAR_MAP);
    R_EnableGLFog();
    EXPECT_EQ(CountCalls("glEnable"), 0);
    EXPECT_EQ(fogVars.glFogOn, 0);

    // A sky scene fogs only with a sky scene fog; the full-screen ui never.
    Set("r_kestfog", "1");
    backEnd.sceneFlags = RDF_SKYSCENE;
    R_EnableGLFog();
    EXPECT_EQ(fogVars.glFogOn, 0);
    RE_ConfigureFog(FOGVAR_SKY_SCENE, 0, 500, 1, 1, 1, 2);
    R_EnableGLFog();
    EXPECT_EQ(fogVars.glFogOn, 1);
    Set("r_uifullscreen", "1");
    // The previous step left the flag at 1. Clearing it by hand makes a 0 afterwards prove that
    // R_EnableGLFog refused.
    fogVars.glFogOn = 0;
    R_EnableGLFog();
    EXPECT_EQ(fogVars.glFogOn, 0);
    Set("r_uifullscreen", "0");
    backEnd.sceneFlags = 0;
}

TEST_F(FogTest, TheGlslPathCarriesTheFogInItsUniforms) {
    clRendererExports.Shutdown(1);
    InstallFakeWindow(options);
    // These extensions, with glslBuilds set below, lead start-up to the GLSL path; the assertion
    // on glPath stops the test if it went elsewhere.
    Recorder().extensions = "GL_ARB_multitexture GL_ARB_shader_objects GL_ARB_vertex_buffer_object "
                            "GL_ARB_vertex_program GL_ARB_vertex_shader";
    Recorder().glslBuilds = true;
    clRendererExports.StartRegistration(&config);
    ASSERT_EQ(glPath, GLPATH_GLSL);
    Recorder().calls.clear();
    RE_ConfigureFog(FOGVAR_MAP, 0, 5, 0.5f, 0.5f, 0.5f, 0.002f);
    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_MAP, 0, 0, 0, 0, 0);
    backEnd.sceneFlags = 0;
    R_ApplyGLFog(FOGVAR_MAP);
    EXPECT_TRUE(oglUniforms.useFog.value);
    EXPECT_EQ(oglUniforms.fogMode.value, GL_EXP);
    EXPECT_FLOAT_EQ(oglUniforms.fogDensity.value, 0.002f);
    EXPECT_EQ(oglUniforms.fogDistanceMode.value, glConfig.NVFogMode);
    EXPECT_FALSE(oglUniforms.useFog.dirty);
    // Counts cannot be negative, so a sum of 0 means that none of the three calls was made.
    EXPECT_EQ(CountCalls("glFogi") + CountCalls("glFogf") + CountCalls("glEnable"), 0);
    R_DisableGLFog();
    EXPECT_FALSE(oglUniforms.useFog.value);
    EXPECT_EQ(fogVars.glFogOn, 0);
}

TEST_F(FogTest, AViewClearsToTheColourOfTheFogInUse) {
    struct Case {
        const char *what;
        int sceneFlags, skySceneSeen, fastsky, skybox;
        bool registerCurrent, registerSkyScene;
        bool colourCleared;
        float red;  // of the last clear colour, -1 for none set
    };
    // The current fog is a distance fog of red 0.25 (it clears), the sky
    // scene's a density fog of red 0.75 (it does not).
    const Case cases[] = {
        {"no world, no sky scene yet", RDF_NOWORLDMODEL, 0, 0, 1, true, false, false, -1},
        {"fast sky without fog", 0, 0, 1, 1, false, false, true, 0.05f},
        {"fast sky with fog", 0, 0, 1, 1, true, false, true, 0.25f},
        {"distance fog clears", 0, 0, 0, 1, true, false, true, 0.25f},
        {"after a sky scene, sky box on", 0, 1, 0, 1, true, false, false, 0.25f},
        {"after a sky scene, sky box off", 0, 1, 0, 0, true, false, true, 0.25f},
        {"after a sky scene, fog rule", RDF_FOGCLEAR, 1, 0, 1, true, false, true, 0.25f},
        {"sky scene with its fog", RDF_SKYSCENE, 1, 0, 1, true, true, false, 0.75f},
        {"sky scene, fast sky", RDF_SKYSCENE, 1, 1, 1, true, true, true, 0.75f},
        {"sky scene without world or fog", RDF_SKYSCENE | RDF_NOWORLDMODEL, 1, 0, 1, false, false, true, 0.5f},
        {"sky scene without world, current fog", RDF_SKYSCENE | RDF_NOWORLDMODEL, 1, 0, 1, true, false, true,
         0.25f},
    };
    for (const Case &c : cases) {
        // Each row starts from an empty table, or a fog registered by an earlier row would still
        // be in use.
        fogVars = fogVariables_t{};
        if (c.registerCurrent) {
            RE_ConfigureFog(FOGVAR_MAP, 0, 3000, 0.25f, 0, 0, 3000);
            RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_MAP, 0, 0, 0, 0, 0);
            // The current record is filled by hand because no far clip is computed here to carry
            // the switch out.
            fogVars.records[FOGVAR_CURRENT] = fogVars.records[FOGVAR_MAP];
        }
        // A density of 0.001 makes this a density fog, which does not ask for a colour clear.
        if (c.registerSkyScene) RE_ConfigureFog(FOGVAR_SKY_SCENE, 0, 5, 0.75f, 0, 0, 0.001f);
        Set("r_fastsky", c.fastsky ? "1" : "0");
        Set("cg_skybox", c.skybox ? "1" : "0");
        trv.skySceneSeen = c.skySceneSeen;
        backEndView.scene = sceneState_t{};
        backEndView.scene.flags = c.sceneFlags;
        backEndView.view = viewParams_t{};
        backEndView.view.viewportWidth = 640;
        backEndView.view.viewportHeight = 480;
        Recorder().calls.clear();
        RB_BeginView();
        // Exactly one glClear is expected even when the colour is kept; the colour bit in its mask
        // tells the cases apart.
        ASSERT_EQ(CountCalls("glClear"), 1) << c.what;
        const bool cleared = (CallsNamed("glClear")[0].I(0) & GL_COLOR_BUFFER_BIT) != 0;
        EXPECT_EQ(cleared, c.colourCleared) << c.what;
        const std::vector<GLCall> colours = CallsNamed("glClearColor");
        if (c.red < 0) {
            EXPECT_TRUE(colours.empty()) << c.what;
        } else {
            ASSERT_FALSE(colours.empty()) << c.what;
            // The clear colour can be set without the colour being cleared, as after a sky scene
            // with the sky box on, so the two are checked separately. The last colour set is the
            // one that counts.
            EXPECT_NEAR(colours.back().F(0), c.red, 1e-6) << c.what;
        }
    }
    // TearDown resets the fog table and skySceneSeen but not these two settings, so they are put
    // back here.
    Set("r_fastsky", "0");
    Set("cg_skybox", "1");
}

}  // namespace
}  // namespace zaln::test
