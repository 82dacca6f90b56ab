// The sky on the GL call recorder: which cube side a sky polygon widens and
// by how much, clipping at the side planes, the quarter-cell grids of the
// boxes and their edge texture coordinates, the cloud layers and their
// vertex limit, the box size, the cloud texture coordinates against the
// cloud sphere, when the sky is drawn at all, and the sun with its flare.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "renderer/tr_bsp.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_sky.h"
#include "tests/renderer/renderer_fixture.h"

namespace zaln::test {
namespace {

class SkyTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        StartQuiet();
        fogVars = fogVariables_t{};
        backEndView = backEndView_t{};
        backEndView.view.farClip = 1750;  // boxes of size 1000
        Axis_SetIdentity(backEndView.view.orientation.axis);
        backEnd.sceneFlags = 0;
        backEnd.skySceneSeen = 0;
        Set("r_fastsky", "0");
        Set("r_drawSun", "1");
    }
    void TearDown() override {
        fogVars = fogVariables_t{};
        worldGlobals.sunShader = nullptr;
        Set("r_fastsky", "0");
        Set("r_drawSun", "1");
        RendererTest::TearDown();
    }

    static void Project(std::vector<std::array<float, 3>> polygon) {
        vec3_t points[64];
        for (size_t i = 0; i < polygon.size(); i++) Vec3_Copy(polygon[i].data(), points[i]);
        ClipSkyPolygon(static_cast<int>(polygon.size()), points, 0);
    }
    static bool SideTouched(int k) { return sky.mins[0][k] <= sky.maxs[0][k]; }
    static void ShowWholeCube() {
        for (int k = 0; k < 6; k++) {
            sky.mins[0][k] = sky.mins[1][k] = -1;
            sky.maxs[0][k] = sky.maxs[1][k] = 1;
        }
    }
    // A sky shader over the white image's stage, with both boxes white.
    shaderRecord_t SkyShader(float cloudHeight = 512) {
        shaderRecord_t shader = *R_LookupShader("textures/sample/white", LIGHTMAP_NONE, 1);
        shader.isSky = 1;
        shader.cloudHeight = cloudHeight;
        for (int i = 0; i < 6; i++) shader.outerBox[i] = shader.innerBox[i] = tr.whiteImage;
        shader.stageIterator = RB_IterateSkyStage;
        shader.remappedShader = nullptr;
        return shader;
    }
};

TEST_F(SkyTest, APolygonWidensTheSideItFacesAndNoOther) {
    struct Case {
        std::array<float, 3> a, b, c;
        int side;
    };
    const Case cases[] = {
        {{100, -10, 0}, {100, 10, 0}, {100, 0, 20}, 0},
        {{-100, -10, 0}, {-100, 10, 0}, {-100, 0, 20}, 1},
        {{-10, 100, 0}, {10, 100, 0}, {0, 100, 20}, 2},
        {{-10, -100, 0}, {10, -100, 0}, {0, -100, 20}, 3},
        {{-10, 0, 100}, {10, 0, 100}, {0, 20, 100}, 4},
        {{-10, 0, -100}, {10, 0, -100}, {0, 20, -100}, 5},
    };
    for (const Case &c : cases) {
        R_ResetSkyBounds();
        Project({c.a, c.b, c.c});
        for (int k = 0; k < 6; k++) EXPECT_EQ(SideTouched(k), k == c.side) << "side " << k << " of " << c.side;
    }
    // Straight ahead along +x: s runs along -y, t along z, both over x.
    R_ResetSkyBounds();
    Project({{100, -10, 0}, {100, 10, 0}, {100, 0, 20}});
    EXPECT_FLOAT_EQ(sky.mins[0][0], -0.1f);
    EXPECT_FLOAT_EQ(sky.maxs[0][0], 0.1f);
    EXPECT_FLOAT_EQ(sky.mins[1][0], 0);
    EXPECT_FLOAT_EQ(sky.maxs[1][0], 0.2f);
}

TEST_F(SkyTest, OnlyAPolygonCrossingASidePlaneBySomeMarginIsSplit) {
    // The plane between +x and +y: within 0.1 of it a point counts as on it.
    R_ResetSkyBounds();
    Project({{100, 0, 0}, {100, 100.05f, 0}, {100, 50, 10}});
    EXPECT_TRUE(SideTouched(0));
    EXPECT_FALSE(SideTouched(2));
    EXPECT_NEAR(sky.mins[0][0], -1.0005f, 1e-5);
    R_ResetSkyBounds();
    Project({{100, 0, 0}, {100, 101, 0}, {100, 50, 10}});
    EXPECT_TRUE(SideTouched(0));
    EXPECT_TRUE(SideTouched(2));
    EXPECT_NEAR(sky.mins[0][0], -1, 1e-5);

    std::vector<std::array<float, 3>> many;
    for (int i = 0; i < 63; i++) many.push_back({100, std::cos(i * 0.1f), std::sin(i * 0.1f)});
    EXPECT_EQ(ExpectDrop([&] { Project(many); }), "ClipSkyPolygon: MAX_CLIP_VERTS");
}

TEST_F(SkyTest, BoxesDrawTheVisibleQuarterCellsOfEachSide) {
    shaderRecord_t shader = SkyShader();
    ShowWholeCube();
    Recorder().calls.clear();
    RB_DrawOuterSkyBox(&shader);
    // A whole side is 8 x 8 cells: 8 strips of 9 pairs.
    EXPECT_EQ(CountCalls("glBegin"), 6 * 8);
    EXPECT_EQ(CountCalls("glVertex3fv"), 6 * 8 * 18);
    // The grid of the last side drawn (straight down), corner to corner.
    EXPECT_FLOAT_EQ(sky.points[0][0][2], -1000);
    EXPECT_FLOAT_EQ(std::fabs(sky.points[0][0][0]), 1000);
    EXPECT_FLOAT_EQ(sky.texCoords[0][0][0], 0);
    EXPECT_FLOAT_EQ(sky.texCoords[0][0][1], 1);
    EXPECT_FLOAT_EQ(sky.texCoords[8][8][0], 1);
    EXPECT_FLOAT_EQ(sky.texCoords[8][8][1], 0);
    EXPECT_FLOAT_EQ(sky.texCoords[4][4][0], 0.5f);

    // The inner box takes the cloud layers' range: the edges stay inside.
    tess.shader = &shader;
    RB_BuildCloudBox(&tess);
    ShowWholeCube();
    RB_DrawInnerSkyBox(&shader);
    EXPECT_FLOAT_EQ(sky.texCoords[0][0][0], 1.0f / 256);
    EXPECT_FLOAT_EQ(sky.texCoords[0][0][1], 255.0f / 256);
    EXPECT_FLOAT_EQ(sky.texCoords[8][8][0], 255.0f / 256);
    tess.numVertexes = tess.numIndexes = 0;

    // Bounds are widened to quarters: 0.1 .. 0.3 by 0 .. 0.2 is 1 x 2 cells.
    R_ResetSkyBounds();
    sky.mins[0][0] = 0.1f, sky.maxs[0][0] = 0.3f;
    sky.mins[1][0] = 0.0f, sky.maxs[1][0] = 0.2f;
    Recorder().calls.clear();
    RB_DrawOuterSkyBox(&shader);
    EXPECT_EQ(CountCalls("glBegin"), 1);
    EXPECT_EQ(CountCalls("glVertex3fv"), 6);
    // Side 0 is the +x side at the box's distance.
    EXPECT_FLOAT_EQ(sky.points[4][4][0], 1000);
    EXPECT_FLOAT_EQ(sky.points[4][6][1], -500);
    EXPECT_FLOAT_EQ(sky.points[5][4][2], 250);
}

TEST_F(SkyTest, CloudLayersCopyTheirVertexesPerStageUpToTheBatchLimit) {
    shaderStage_t stages[3] = {};
    shaderRecord_t shader = SkyShader();
    for (int i = 0; i < 3; i++) shader.stages[i] = nullptr;
    tess.shader = &shader;

    shader.stages[0] = &stages[0];
    shader.stages[1] = &stages[1];
    ShowWholeCube();
    RB_BuildCloudBox(&tess);
    // Five sides (none below the viewer) of 81 points, once per stage; the
    // indexes of the first stage only.
    EXPECT_EQ(tess.numVertexes, 2 * 5 * 81);
    EXPECT_EQ(tess.numIndexes, 5 * 64 * 6);
    EXPECT_FLOAT_EQ(tess.texCoords0[0][0], sky.cloudTexCoords[0][0][0][0]);

    shader.stages[2] = &stages[2];
    ShowWholeCube();
    EXPECT_EQ(ExpectDrop([&] { RB_BuildCloudBox(&tess); }), "tess.maxShaderVerts(1000) hit in FillCloudySkySide()\n");

    // Without a cloud height there are no layers.
    shader.cloudHeight = 0;
    RB_BuildCloudBox(&tess);
    EXPECT_EQ(tess.numVertexes, 0);
    tess.numIndexes = 0;
}

TEST_F(SkyTest, TheBoxSizeComesFromTheSkyFogOrTheFarClip) {
    struct Case {
        int skyFogEnd;  // 0: no sky fog
        float farClip;
        float size;
    };
    const Case cases[] = {{0, 1750, 1000}, {300, 1750, 300}, {0, 7, 2 * r_znear->value}, {0, 3500, 2000}};
    for (const Case &c : cases) {
        fogVars = fogVariables_t{};
        if (c.skyFogEnd) RE_ConfigureFog(FOGVAR_SKY, 0, c.skyFogEnd, 1, 1, 1, 0.5f);
        backEndView.view.farClip = c.farClip;
        float position[3];
        R_MakeSkyVertex(0, 0, 4, nullptr, position);
        EXPECT_FLOAT_EQ(position[2], c.size) << c.farClip << " " << c.skyFogEnd;
    }
}

TEST_F(SkyTest, CloudCoordinatesPointAtTheCloudSphere) {
    constexpr float R = 4096, h = 512;
    R_BuildSkyTexCoords(h);
    EXPECT_FLOAT_EQ(backEndView.view.farClip, 1024);
    // Straight up both coordinates are a right angle.
    EXPECT_NEAR(sky.cloudTexCoords[4][4][4][0], M_PI / 2, 1e-5);
    EXPECT_NEAR(sky.cloudTexCoords[4][4][4][1], M_PI / 2, 1e-5);
    for (int k : {0, 2, 4}) {
        for (int t : {0, 4, 8}) {
            for (int s : {0, 3, 8}) {
                vec3_t v;
                R_MakeSkyVertex((s - 4) / 4.0f, (t - 4) / 4.0f, k, nullptr, v);
                // Where the ray along v meets the sphere of radius R + h
                // whose centre lies R below the viewer.
                const double len2 = Vec3_LengthSquared(v);
                const double p = (-R * v[2] + std::sqrt(R * R * v[2] * v[2] + len2 * ((R + h) * (R + h) - R * R))) / len2;
                double e[3] = {p * v[0], p * v[1], p * v[2] + R};
                const double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
                EXPECT_NEAR(length, R + h, 0.5);
                EXPECT_NEAR(std::cos(sky.cloudTexCoords[k][t][s][0]), e[0] / length, 1e-4) << k << t << s;
                EXPECT_NEAR(std::cos(sky.cloudTexCoords[k][t][s][1]), e[1] / length, 1e-4) << k << t << s;
            }
        }
    }
}

TEST_F(SkyTest, TranslatingAMatrixMultipliesByATranslationOnTheRight) {
    float m[16], translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -5, 7, 1}, expected[16], out[16];
    for (int i = 0; i < 16; i++) m[i] = static_cast<float>(i * i % 7) - 2.5f;
    R_MultiplyMatrix4(translation, m, expected);
    const vec3_t v = {3, -5, 7};
    R_TranslateMatrix(out, m, v);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

TEST_F(SkyTest, TheSkyIsDrawnUnlessFastSkyASkySceneOrTheFogForbidIt) {
    R_BuildSkyTexCoords(512);
    backEndView.view.farClip = 1750;
    shaderRecord_t shader = SkyShader();
    struct Case {
        const char *what;
        const char *fastsky;
        int sceneFlags, skySceneSeen;
        bool fogWithoutSky;
        bool drawn;
    };
    const Case cases[] = {
        {"plain", "0", 0, 0, false, true},
        {"fast sky", "1", 0, 0, false, false},
        {"after a sky scene", "0", 0, 1, false, false},
        {"the sky scene itself", "0", RDF_SKYSCENE, 1, false, true},
        {"a distance fog in use", "0", 0, 0, true, false},
        {"a fog switched to but not yet current", "0", 0, 0, false, true},
    };
    for (const Case &c : cases) {
        fogVars = fogVariables_t{};
        RE_ConfigureFog(FOGVAR_MAP, 0, 3000, 1, 1, 1, 3000);
        RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_MAP, 0, 0, 0, 0, 0);
        if (c.fogWithoutSky) fogVars.records[FOGVAR_CURRENT] = fogVars.records[FOGVAR_MAP];
        Set("r_fastsky", c.fastsky);
        backEnd.sceneFlags = c.sceneFlags;
        backEnd.skySceneSeen = c.skySceneSeen;
        backEndView.skyRenderedThisView = 0;
        Recorder().calls.clear();
        RB_StartSurface(&shader, 0);
        const vec3_t corners[3] = {{100, -10, -10}, {100, 10, -10}, {100, 0, 10}};
        for (int i = 0; i < 3; i++) {
            Vec3_Copy(corners[i], tess.xyz[i]);
            tess.indexes[i] = i;
        }
        tess.numVertexes = tess.numIndexes = 3;
        RB_EndSurface();
        EXPECT_EQ(backEndView.skyRenderedThisView, c.drawn ? 1 : 0) << c.what;
        const std::vector<GLCall> ranges = CallsNamed("glDepthRange");
        if (!c.drawn) {
            EXPECT_TRUE(ranges.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(ranges.size(), 2u) << c.what;
        EXPECT_DOUBLE_EQ(ranges[0].F(0), 1);
        EXPECT_DOUBLE_EQ(ranges[1].F(1), 1);
        EXPECT_DOUBLE_EQ(ranges[1].F(0), 0);
        // The side straight ahead of both boxes, and its cloud layer.
        EXPECT_GT(CountCalls("glBegin"), 0) << c.what;
        bool blended = false;
        for (const GLCall &call : CallsNamed("glEnable")) blended = blended || call.I(0) == GL_BLEND;
        EXPECT_TRUE(blended) << c.what;
        EXPECT_EQ(backEnd.sceneFlags & RDF_DRAWINGSKY, 0);
    }
}

TEST_F(SkyTest, TheSunFollowsTheSkyAndAddsItsFlareAtDrawSun2) {
    shaderRecord_t *sun = R_LookupShader("textures/sample/white", LIGHTMAP_NONE, 1);
    worldGlobals.sunShader = sun;
    Vec3_Set(worldGlobals.sunDirection, 0, 0.6f, 0.8f);
    backEndView.view.farClip = 1750;
    struct Case {
        const char *drawSun;
        int skyDrawn;
        int quads;
        shaderRecord_t *last;
    };
    const Case cases[] = {{"1", 1, 1, sun}, {"2", 1, 2, tr.sunflareShader}, {"0", 1, 0, nullptr},
                          {"1", 0, 0, nullptr}};
    for (const Case &c : cases) {
        Set("r_drawSun", c.drawSun);
        backEndView.skyRenderedThisView = c.skyDrawn;
        tess.shader = nullptr;
        Recorder().calls.clear();
        RB_DrawSunQuad();
        EXPECT_EQ(CountCalls("glPushMatrix"), c.quads ? 1 : 0) << c.drawSun;
        EXPECT_EQ(tess.shader, c.last) << c.drawSun;
        if (c.quads == 1) {
            // A quad 1000 units along the sun's direction, 200 to each side.
            vec3_t centre = {0, 0, 0};
            for (int i = 0; i < 4; i++) Vec3_MA(centre, 0.25f, tess.xyz[i], centre);
            EXPECT_NEAR(centre[1], 600, 1e-2);
            EXPECT_NEAR(centre[2], 800, 1e-2);
            vec3_t edge;
            Vec3_Subtract(tess.xyz[0], centre, edge);
            EXPECT_NEAR(Vec3_Length(edge), 200 * std::sqrt(2.0f), 1e-2);
        }
    }
}

}  // namespace
}  // namespace zaln::test
