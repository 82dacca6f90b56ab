// Light flares on the GL call recorder with the sample map loaded: the pool,
// coronas fading in and out over the scene clock at r_flareFade, records
// kept over one missed frame and freed after two, which lights r_flares
// draws, points that add nothing, the pool's limit, a portal view's records
// of its own, and the glow quad drawn in window coordinates.
#include <string>
#include <vector>

#include "renderer/tr_bsp.h"
#include "renderer/tr_flares.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/bsp_writer.h"
#include "tools/sample_map_writer.h"

namespace zaln::test {
namespace {

constexpr int CORONA_ID = 7;

class FlareTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Hunk_Clear();
        StartQuiet();
        Set("r_flares", "1");
        Set("r_flareFade", "5");
        Set("r_speeds", "0");
        const std::vector<uint8_t> bytes = tools::BSP_Write(tools::SampleMap_Build());
        ri.fileWrite("maps/flares.bsp", bytes.data(), static_cast<int>(bytes.size()));
        clRendererExports.LoadWorldMap("maps/flares.bsp");
        ASSERT_NE(tr_world, nullptr);
        TakeOutput();
    }
    void TearDown() override {
        Set("r_flares", "1");
        Set("r_speeds", "0");
        RendererTest::TearDown();
    }

    // One frame; a corona 100 units ahead unless `add` is false.
    static void Frame(int time, int visible, bool add = true, float x = 100, float y = 0) {
        clRendererExports.BeginFrame(0);
        if (add) {
            const vec3_t origin = {x, y, 0};
            clRendererExports.AddCoronaFlare(origin, 1, 0.5f, 0.25f, 1, CORONA_ID, visible);
        }
        sceneDef_t scene = ForwardSceneWithoutWorld(time);
        clRendererExports.RenderScene(&scene);
        clRendererExports.FinishFrame(nullptr, nullptr);
    }
    static int ActiveCount() {
        int n = 0;
        for (const flareRecord_t *f = flarePool.active; f; f = f->next) n++;
        return n;
    }
    static const flareRecord_t *Corona() {
        for (const flareRecord_t *f = flarePool.active; f; f = f->next)
            if (f->identifier == CORONA_ID) return f;
        return nullptr;
    }
    static float Intensity() { return Corona() ? Corona()->drawIntensity : -1; }
};

TEST_F(FlareTest, TheResetPoolIsFreeWithTheLastRecordFirst) {
    EXPECT_EQ(flarePool.active, nullptr);
    ASSERT_EQ(flarePool.free, &flarePool.records[MAX_FLARE_RECORDS - 1]);
    int n = 0;
    for (const flareRecord_t *f = flarePool.free; f; f = f->next, n++)
        EXPECT_EQ(f, &flarePool.records[MAX_FLARE_RECORDS - 1 - n]);
    EXPECT_EQ(n, MAX_FLARE_RECORDS);
}

TEST_F(FlareTest, ACoronaFadesInAndOutOver200msAtTheDefaultRate) {
    Frame(1000, 1);
    // A new record starts hidden with its fade clock 2 s back, then fades in.
    EXPECT_FLOAT_EQ(Intensity(), 0.005f);
    Frame(1100, 1);
    EXPECT_NEAR(Intensity(), 0.505f, 1e-5);
    Frame(1199, 1);
    EXPECT_FLOAT_EQ(Intensity(), 1);
    Frame(1300, 0);
    EXPECT_NEAR(Intensity(), 0.995f, 1e-5);
    Frame(1400, 0);
    EXPECT_NEAR(Intensity(), 0.495f, 1e-5);
    Frame(1499, 0);
    // Faded out: back in the free list.
    EXPECT_EQ(Corona(), nullptr);
    EXPECT_EQ(ActiveCount(), 0);

    // Added hidden as a new record it is released in the same view.
    Frame(2000, 0);
    EXPECT_EQ(Corona(), nullptr);

    // A faster rate fades faster.
    Set("r_flareFade", "10");
    Frame(3000, 1);
    Frame(3050, 1);
    EXPECT_NEAR(Intensity(), 0.51f, 1e-5);
}

TEST_F(FlareTest, AMissedFrameRestartsTheFadeAndTwoFreeTheRecord) {
    Frame(1000, 1);
    Frame(1300, 1);
    ASSERT_FLOAT_EQ(Intensity(), 1);
    const flareRecord_t *record = Corona();
    Frame(1350, 1, false);
    // Kept (stale by one frame only) and still drawn where it was.
    EXPECT_EQ(Corona(), record);
    EXPECT_FLOAT_EQ(Intensity(), 1);
    Frame(1400, 1);
    EXPECT_EQ(Corona(), record);
    EXPECT_FLOAT_EQ(Intensity(), 0.005f);
    Frame(1450, 1, false);
    Frame(1500, 1, false);
    EXPECT_EQ(Corona(), nullptr);
    EXPECT_EQ(ActiveCount(), 0);
}

TEST_F(FlareTest, Speeds6CountsAddsTestsAndRenders) {
    Set("r_speeds", "6");
    Frame(1000, 1);
    TakeOutput();
    Frame(1100, 1);
    EXPECT_TRUE(HasLine(TakeOutput(), "flare adds:1 tests:1 renders:1"));
    // The glow is a window-space quad centred on the light's pixel.
    Recorder().calls.clear();
    Frame(1150, 1);
    const std::vector<GLCall> ortho = CallsNamed("glOrtho");
    ASSERT_EQ(ortho.size(), 1u);
    EXPECT_DOUBLE_EQ(ortho[0].F(1), 640);
    EXPECT_DOUBLE_EQ(ortho[0].F(3), 480);
    const flareRecord_t *flare = Corona();
    ASSERT_NE(flare, nullptr);
    EXPECT_EQ(flare->windowX, 320);
    EXPECT_EQ(flare->windowY, 240);
    EXPECT_FLOAT_EQ(flare->eyeZ, -100);
    // The batch still holds the quad: 640 x (40 / 640 + 8 / 100) = 91.2.
    EXPECT_EQ(tess.shader, tr.flareShader);
    EXPECT_NEAR(tess.xyz[0][0], 320 - 91.2f, 1e-3);
    EXPECT_NEAR(tess.xyz[2][1], 240 + 91.2f, 1e-3);
    EXPECT_EQ(tess.vertexColors[0][0], static_cast<byte>(static_cast<int>(tr.identityLight * 255)));
    EXPECT_EQ(tess.vertexColors[0][3], static_cast<byte>(static_cast<int>(0.755f * 255)));
}

TEST_F(FlareTest, FlaresSettingPicksLightsAndCoronas) {
    struct Case {
        const char *setting;
        int adds;
    };
    const Case cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
    Set("r_speeds", "6");
    for (const Case &c : cases) {
        Set("r_flares", c.setting);
        R_ResetFlarePool();
        // The counts are printed as the next frame starts its back end.
        for (int frame = 0; frame < 2; frame++) {
            clRendererExports.BeginFrame(0);
            const vec3_t ahead = {100, 0, 0}, left = {100, 20, 0};
            clRendererExports.AddCoronaFlare(ahead, 1, 1, 1, 1, CORONA_ID, 1);
            clRendererExports.AddDynamicLight(left, 50, 1, 1, 1, 0);
            clRendererExports.AddDynamicLight(left, 50, 1, 1, 1, 0);
            sceneDef_t scene = ForwardSceneWithoutWorld(1000 + 100 * frame);
            TakeOutput();
            clRendererExports.RenderScene(&scene);
            clRendererExports.FinishFrame(nullptr, nullptr);
        }
        const std::string expected = "flare adds:" + std::to_string(c.adds) + " tests:" + std::to_string(c.adds);
        EXPECT_NE(TakeOutput().find(expected), std::string::npos) << c.setting;
    }
}

TEST_F(FlareTest, PointsBehindTheViewerOrOffTheViewportAddNothing) {
    Frame(1000, 1, true, -100, 0);   // behind
    EXPECT_EQ(ActiveCount(), 0);
    Frame(1100, 1, true, 100, 150);  // 56 degrees to the left, outside 45
    EXPECT_EQ(ActiveCount(), 0);
    Frame(1200, 1, true, 100, 90);   // inside
    EXPECT_EQ(ActiveCount(), 1);
}

// The pool's limit and portal records, on the back end's view directly.
TEST_F(FlareTest, The129thFlareAndAPortalViewsOwnRecords) {
    backEndView = backEndView_t{};
    viewParams_t &view = backEndView.view;
    view.viewportWidth = 640;
    view.viewportHeight = 480;
    view.frameNumber = 10;
    view.sceneNumber = 1;
    view.projection[0] = view.projection[5] = 1;
    view.projection[10] = -1;
    view.projection[11] = -1;
    view.projection[14] = -2;
    Axis_SetIdentity(backEnd.orientation.axis);
    for (int i = 0; i < 16; i++) backEnd.orientation.modelMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    const vec3_t point = {0, 0, -50};  // straight ahead in eye space
    const vec3_t white = {1, 1, 1};
    for (int i = 0; i < MAX_FLARE_RECORDS + 1; i++) RB_QueueFlare(nullptr, 0, point, white, 1, nullptr, i, 1);
    EXPECT_EQ(ActiveCount(), MAX_FLARE_RECORDS);
    EXPECT_EQ(flarePool.free, nullptr);
    bool has128 = false;
    for (const flareRecord_t *f = flarePool.active; f; f = f->next) has128 = has128 || f->identifier == 128;
    EXPECT_FALSE(has128);
    // Queued again, every identifier finds its record.
    for (int i = 0; i < MAX_FLARE_RECORDS; i++) RB_QueueFlare(nullptr, 0, point, white, 1, nullptr, i, 1);
    EXPECT_EQ(ActiveCount(), MAX_FLARE_RECORDS);

    R_ResetFlarePool();
    RB_QueueFlare(nullptr, 0, point, white, 1, nullptr, 3, 1);
    view.throughPortal = 1;
    RB_QueueFlare(nullptr, 0, point, white, 1, nullptr, 3, 1);
    view.sceneNumber = 2;
    RB_QueueFlare(nullptr, 0, point, white, 1, nullptr, 3, 1);
    EXPECT_EQ(ActiveCount(), 3);
    // A normal dims the colour by its facing: 60 degrees off is half.
    R_ResetFlarePool();
    const float normal[3] = {0, 0.8660254f, 0.5f};
    RB_QueueFlare(nullptr, 0, point, white, 1, normal, 1, 1);
    ASSERT_NE(flarePool.active, nullptr);
    EXPECT_NEAR(flarePool.active->colour[0], 0.5f, 1e-5);
}

}  // namespace
}  // namespace zaln::test
