// The shading back end on the GL call recorder: a batch of one quad drawn
// through script shaders at chosen shader times. The stage colours and
// texture coordinates, deformations, entity fades, clamped time, lightmap
// stops, dynamic lights, strip emulation, r_primitives and r_showtris.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/tr_glsl.h"
#include "tests/renderer/renderer_fixture.h"

namespace zaln::test {
namespace {

class ShadeTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Set("r_primitives", "2");
    }
    void TearDown() override {
        Set("r_primitives", "0");
        Set("r_showtris", "0");
        Set("r_lightmap", "0");
        RendererTest::TearDown();
    }

    void StartWith(const std::string &script) {
        ri.fileWrite("scripts/shade.shader", script.data(), static_cast<int>(script.size()));
        StartQuiet();
        backEnd.currentEntity = &backEnd.entity2D;
        std::memset(&entity, 0, sizeof(entity));
    }

    // Opens a batch of the shader at the shader time and scene time, with
    // the unit square as one quad: corners (s, t) = (0, 0), (1, 0), (1, 1),
    // (0, 1), normals along +z, vertex colours (10, 20, 30, 40).
    static void Quad(const char *name, float seconds) {
        backEnd.shaderTime = seconds;
        backEnd.sceneTimeMs = seconds * 1000;
        RB_StartSurface(R_LookupShader(name, LIGHTMAP_2D, 1), 0);
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int v = 0; v < 4; v++) {
            tess.xyz[v][0] = corners[v][0] * 64;
            tess.xyz[v][1] = corners[v][1] * 64;
            tess.xyz[v][2] = 0;
            tess.normal[v][0] = tess.normal[v][1] = 0;
            tess.normal[v][2] = 1;
            tess.texCoords0[v][0] = corners[v][0];
            tess.texCoords0[v][1] = corners[v][1];
            const byte colour[4] = {10, 20, 30, 40};
            std::memcpy(tess.vertexColors[v], colour, 4);
        }
        const int32_t indexes[6] = {0, 1, 3, 3, 1, 2};
        std::memcpy(tess.indexes, indexes, sizeof(indexes));
        tess.numVertexes = 4;
        tess.numIndexes = 6;
    }

    // The stage's outputs of the batch, as RB_DrawShaderStages makes them.
    static void Evaluate(int stage = 0) {
        RB_StageColors(tess.xstages[stage]);
        RB_StageTexCoords(tess.xstages[stage]);
    }

    trRefEntity_t entity{};
};

TEST_F(ShadeTest, WaveformsDriveStageColours) {
    StartWith(
        "c/sine\n{\n{\nmap *white\nrgbGen wave sin 0 1 0.25 0\n}\n}\n"
        "c/square\n{\n{\nmap *white\nrgbGen wave square 0.5 1 0 1\n}\n}\n"
        "c/alpha\n{\n{\nmap *white\nrgbGen identity\nalphaGen wave sawtooth 0 1 0 1\n}\n}\n"
        "c/const\n{\n{\nmap *white\nrgbGen const ( 0.5 0.25 1 )\nalphaGen const 0.5\n}\n}\n"
        "c/vertex\n{\n{\nmap *white\nrgbGen vertex\n}\n}\n"
        "c/oneminus\n{\n{\nmap *white\nrgbGen oneMinusVertex\nalphaGen oneMinusVertex\n}\n}\n"
        "c/portal\n{\n{\nmap *white\nalphaGen portal 0\n}\n}\n");
    ASSERT_EQ(tr.identityLight, 1.0f);
    // A phase of a quarter turn and no frequency: the table at index 256.
    Quad("c/sine", 3.7f);
    Evaluate();
    EXPECT_EQ(tess.svarsColors[0][0], static_cast<int>(tr.sinTable[256] * 255));
    EXPECT_EQ(tess.svarsColors[2][3], 255);

    // Square around one half: full for the first half turn, none after.
    struct Case {
        float seconds;
        int value;
    };
    for (const Case &c : {Case{0.1f, 255}, Case{0.45f, 255}, Case{0.55f, 0}, Case{0.9f, 0}, Case{1.2f, 255}}) {
        SCOPED_TRACE(c.seconds);
        Quad("c/square", c.seconds);
        Evaluate();
        EXPECT_EQ(tess.svarsColors[1][1], c.value);
    }
    Quad("c/alpha", 0.5f);
    Evaluate();
    EXPECT_EQ(tess.svarsColors[0][0], 255);
    EXPECT_EQ(tess.svarsColors[0][3], 127);

    Quad("c/const", 0);
    Evaluate();
    EXPECT_EQ(tess.svarsColors[3][0], 127);
    EXPECT_EQ(tess.svarsColors[3][1], 63);
    EXPECT_EQ(tess.svarsColors[3][2], 255);
    EXPECT_EQ(tess.svarsColors[3][3], 127);

    Quad("c/vertex", 0);
    Evaluate();
    EXPECT_EQ(std::memcmp(tess.svarsColors[2], tess.vertexColors[2], 4), 0);
    Quad("c/oneminus", 0);
    Evaluate();
    EXPECT_EQ(tess.svarsColors[2][0], 245);
    EXPECT_EQ(tess.svarsColors[2][3], 215);

    // A portal without a range is opaque instead of dividing by zero.
    Quad("c/portal", 0);
    Evaluate();
    EXPECT_EQ(tess.svarsColors[0][3], 255);
}

TEST_F(ShadeTest, TcModsMoveTheUnitSquare) {
    StartWith(
        "t/rotate\n{\n{\nmap *white\ntcMod rotate 90\n}\n}\n"
        "t/scroll\n{\n{\nmap *white\ntcMod scroll 0.25 -0.5\n}\n}\n"
        "t/swap\n{\n{\nmap *white\ntcMod swap\n}\n}\n"
        "t/scale\n{\n{\nmap *white\ntcMod scale 2 3\ntcMod transform 0 1 1 0 0.5 0\n}\n}\n"
        "t/vector\n{\n{\nmap *white\ntcGen vector ( 0.015625 0 0 ) ( 0 0.03125 0 )\n}\n}\n");
    // 90 degrees a second: a quarter turn about the middle after one
    // second, so corner (0, 0) samples (0, 1) and corner (1, 0) samples
    // (0, 0).
    Quad("t/rotate", 1);
    Evaluate();
    EXPECT_NEAR(tess.svarsTexcoords[0][0][0], 0, 1e-3);
    EXPECT_NEAR(tess.svarsTexcoords[0][0][1], 1, 1e-3);
    EXPECT_NEAR(tess.svarsTexcoords[0][1][0], 0, 1e-3);
    EXPECT_NEAR(tess.svarsTexcoords[0][1][1], 0, 1e-3);
    // Two seconds: a half turn (the table's step is a little over 1/1024
    // of a turn).
    Quad("t/rotate", 2);
    Evaluate();
    EXPECT_NEAR(tess.svarsTexcoords[0][0][0], 1, 4e-3);
    EXPECT_NEAR(tess.svarsTexcoords[0][0][1], 1, 4e-3);

    // Scrolling adds the fraction of speed x time only.
    Quad("t/scroll", 5);
    Evaluate();
    EXPECT_NEAR(tess.svarsTexcoords[0][2][0], 1.25f, 1e-5);
    EXPECT_NEAR(tess.svarsTexcoords[0][2][1], 1.5f, 1e-5);

    Quad("t/swap", 0);
    Evaluate();
    EXPECT_FLOAT_EQ(tess.svarsTexcoords[0][1][0], 0);
    EXPECT_FLOAT_EQ(tess.svarsTexcoords[0][1][1], 0);
    EXPECT_FLOAT_EQ(tess.svarsTexcoords[0][3][0], 1);
    EXPECT_FLOAT_EQ(tess.svarsTexcoords[0][3][1], 1);

    // Scale, then the transform that swaps s and t and moves s by a half.
    Quad("t/scale", 0);
    Evaluate();
    EXPECT_FLOAT_EQ(tess.svarsTexcoords[0][2][0], 3.5f);
    EXPECT_FLOAT_EQ(tess.svarsTexcoords[0][2][1], 2);

    Quad("t/vector", 0);
    Evaluate();
    EXPECT_FLOAT_EQ(tess.svarsTexcoords[0][2][0], 1);
    EXPECT_FLOAT_EQ(tess.svarsTexcoords[0][2][1], 2);
}

TEST_F(ShadeTest, DeformsMoveTheBatch) {
    StartWith(
        "d/rise\n{\ndeformVertexes wave 100 sin 0 1 0 -1005\n{\nmap *white\n}\n}\n"
        "d/plain\n{\ndeformVertexes wave 100 sin 0 1 0 6\n{\nmap *white\n}\n}\n"
        "d/bulge\n{\ndeformVertexes bulge 0 4 1\n{\nmap *white\n}\n}\n"
        "d/move\n{\ndeformVertexes move 0 0 8 square 1 0 0 0\n{\nmap *white\n}\n}\n");
    // A negative frequency past 999 is that frequency less 999, reversed,
    // along the entity's rise direction; the stored frequency stays.
    entity.e.entityNumber = 5;
    backEnd.currentEntity = &entity;
    const float seconds = 0.3f;
    Quad("d/plain", seconds);
    RB_ApplyDeforms();
    const float plain = tess.xyz[1][2];
    Quad("d/rise", seconds);
    RB_ApplyDeforms();
    EXPECT_FLOAT_EQ(entity.e.riseDirection[2], 1);
    const float rise = tess.xyz[1][2];
    // Only where the wave and the normal agree does the vertex move.
    ASSERT_NE(plain, 0);
    if (plain > 0) {
        EXPECT_FLOAT_EQ(rise, -plain);
    } else {
        EXPECT_FLOAT_EQ(rise, 0);
    }
    EXPECT_FLOAT_EQ(R_LookupShaderByName("d/rise")->deforms[0].wave.frequency, -1005);

    // The bulge of four vertexes with the same first coordinate is the same.
    backEnd.currentEntity = &backEnd.entity2D;
    Quad("d/bulge", 0.2f);
    for (int v = 0; v < 4; v++) tess.texCoords0[v][0] = 0.5f;
    RB_ApplyDeforms();
    for (int v = 1; v < 4; v++) EXPECT_FLOAT_EQ(tess.xyz[v][2], tess.xyz[0][2]);
    EXPECT_NE(tess.xyz[0][2], 0);

    Quad("d/move", 0);
    RB_ApplyDeforms();
    for (int v = 0; v < 4; v++) EXPECT_FLOAT_EQ(tess.xyz[v][2], 8);
}

TEST_F(ShadeTest, TextDeformsStayInsideTheirField) {
    StartWith("d/text\n{\ndeformVertexes text2\n{\nmap *white\n}\n}\n");
    // A text that fills its 32 bytes without a terminator, followed by the
    // next text: 32 characters, no more.
    std::memset(backEnd.deformTexts[2], 'a', 32);
    std::memset(backEnd.deformTexts[3], 'b', 32);
    Quad("d/text", 0);
    tess.normal[0][0] = 1;
    tess.normal[0][2] = 0;
    RB_ApplyDeforms();
    EXPECT_EQ(tess.numVertexes, 32 * 4);
    EXPECT_EQ(tess.numIndexes, 32 * 6);
    // 'a' is 0x61: column 1, row 6 of the 16 x 16 character sheet.
    EXPECT_FLOAT_EQ(tess.texCoords0[0][0], 1 / 16.0f);
    EXPECT_FLOAT_EQ(tess.texCoords0[0][1], 6 / 16.0f);
    std::memset(backEnd.deformTexts, 0, sizeof(backEnd.deformTexts));
}

TEST_F(ShadeTest, AnEntityFadesItsStagesOut) {
    StartWith("f/fade\n{\n{\nmap *white\nrgbGen identity\n}\n}\n");
    entity.e.entityNumber = 3;
    backEnd.currentEntity = &entity;
    struct Case {
        int start, end;
        float seconds;
        int draws;
        int red;
    };
    const Case cases[] = {
        {0, 0, 5, 1, 255},          // no fade
        {2000, 4000, 1, 1, 255},    // before the start
        {2000, 4000, 3, 1, 127},    // halfway: half, blended
        {2000, 4000, 4.5f, 0, -1},  // past the end
        {3000, 3000, 3, 0, -1},     // an empty fade ends at its start
        {3000, 2000, 2.5f, 1, 255}, // before the start of a reversed one
        {3000, 2000, 3.5f, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.end) + " " + std::to_string(c.seconds));
        entity.e.fadeStartTime = c.start;
        entity.e.fadeEndTime = c.end;
        Quad("f/fade", c.seconds);
        Recorder().calls.clear();
        RB_EndSurface();
        EXPECT_EQ(CountCalls("glDrawElements"), c.draws);
        if (c.red >= 0) {
            EXPECT_EQ(tess.svarsColors[0][0], c.red);
        }
        if (c.red == 127) {
            EXPECT_EQ(glState.glStateBits & 0xff, 0x65u);
        }
    }
    backEnd.currentEntity = &backEnd.entity2D;
}

TEST_F(ShadeTest, ClampTimeFreezesAnimation) {
    StartWith("a/clamp\n{\nclampTime 2\n{\nmap *white\nrgbGen wave sawtooth 0 1 0 0.25\n}\n}\n");
    Quad("a/clamp", 1);
    EXPECT_FLOAT_EQ(tess.shaderTime, 1);
    Quad("a/clamp", 7);
    EXPECT_FLOAT_EQ(tess.shaderTime, 2);
    Evaluate();
    EXPECT_EQ(tess.svarsColors[0][0], 127);
}

TEST_F(ShadeTest, PrimitivesPickTheDrawAndShowtrisAddsLines) {
    StartWith("p/plain\n{\n{\nmap *white\nblendfunc add\n}\n}\n");
    struct Case {
        const char *primitives;
        int elements, begins;
    };
    for (const Case &c : {Case{"1", 0, 1}, Case{"2", 1, 0}, Case{"3", 0, 1}, Case{"4", 0, 0}}) {
        SCOPED_TRACE(c.primitives);
        Set("r_primitives", c.primitives);
        Quad("p/plain", 0);
        Recorder().calls.clear();
        RB_EndSurface();
        EXPECT_EQ(CountCalls("glDrawElements"), c.elements);
        EXPECT_EQ(CountCalls("glBegin"), c.begins);
    }
    // The quad's two triangles share an edge in strip order: one strip of
    // four vertexes.
    Set("r_primitives", "3");
    Quad("p/plain", 0);
    Recorder().calls.clear();
    RB_EndSurface();
    EXPECT_EQ(CountCalls("glVertex3fv"), 4);
    EXPECT_EQ(CountCalls("glEnd"), 1);

    Set("r_primitives", "2");
    Set("r_showtris", "1");
    Quad("p/plain", 0);
    Recorder().calls.clear();
    RB_EndSurface();
    EXPECT_EQ(CountCalls("glDrawElements"), 2);
    const auto modes = CallsNamed("glPolygonMode");
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes[0].I(1), GL_LINE);
    EXPECT_EQ(glState.glStateBits, GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
}

TEST_F(ShadeTest, StripsRestartWhereTrianglesDoNotContinue) {
    StartQuiet();
    Recorder().calls.clear();
    // (0 1 2) (2 1 3) continue a strip; (3 2 4) continues it on the odd
    // side; (7 8 9) starts a new one.
    const int32_t indexes[12] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 7, 8, 9};
    std::vector<int> emitted;
    static std::vector<int> *sink;
    sink = &emitted;
    RB_DrawTriangleStrips(12, indexes, [](GLint i) { sink->push_back(i); });
    EXPECT_EQ(emitted, (std::vector<int>{0, 1, 2, 3, 4, 7, 8, 9}));
    EXPECT_EQ(CountCalls("glBegin"), 2);
    EXPECT_EQ(CountCalls("glEnd"), 2);
}

TEST_F(ShadeTest, LightmapModeStopsAfterTheLightmapStage) {
    StartWith(
        "l/two\n{\n{\nmap $lightmap\n}\n{\nmap *white\nblendfunc add\n}\n{\nmap *white\nblendfunc filter\n}\n}\n");
    Set("r_lightmap", "1");
    Quad("l/two", 0);
    Recorder().calls.clear();
    RB_EndSurface();
    EXPECT_EQ(CountCalls("glDrawElements"), 1);
    Set("r_lightmap", "0");
    Quad("l/two", 0);
    Recorder().calls.clear();
    RB_EndSurface();
    EXPECT_EQ(CountCalls("glDrawElements"), 3);
}

TEST_F(ShadeTest, DynamicLightsReachOnlyTheirRange) {
    StartWith("l/lit\n{\n{\nmap *white\n}\n}\n");
    dlight_t lights[2] = {};
    // Light 0 in front of the quad, light 1 farther away than its radius.
    lights[0].radius = 100;
    lights[0].colour[0] = 1;
    lights[0].transformed[0] = lights[0].transformed[1] = 32;
    lights[0].transformed[2] = 10;
    lights[1] = lights[0];
    lights[1].transformed[2] = 150;
    backEnd.dlights = lights;
    backEnd.numDlights = 2;
    for (int bits : {1, 2}) {
        SCOPED_TRACE(bits);
        Quad("l/lit", 0);
        tess.dlightBits = bits;
        Recorder().calls.clear();
        RB_EndSurface();
        // The stage, then one more draw for a light that reaches.
        EXPECT_EQ(CountCalls("glDrawElements"), bits == 1 ? 2 : 1);
    }
    backEnd.dlights = nullptr;
    backEnd.numDlights = 0;
}

}  // namespace
}  // namespace zaln::test
