// Shadows on the GL call recorder: which model surfaces get a shadow copy
// under each cg_shadows, the silhouette a stencil volume draws for closed
// and open meshes, its two stencil passes and their limits, the darkening
// pass, and the flattening onto the shadow plane.
#include <cmath>
#include <string>
#include <vector>

#include "renderer/tr_local.h"
#include "tests/renderer/gl_recorder.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/mds_writer.h"
#include "tools/model_writer.h"

namespace zaln::test {
namespace {

// Drives the back end directly: each test fills the tess batch by hand, runs one back-end function
// and reads the recorded GL calls or the changed positions. The fixture's own entity stands in as
// the current one, so a test sets its light and shadow plane without building a scene.
class ShadowTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        StartQuiet();
        backEnd.currentEntity = &entity;
        Axis_SetIdentity(entity.e.axis);
    }
    void TearDown() override {
        // These settings are globals that outlive the test, so whatever a case changed is put back
        // here. The current entity must go back to the world entity because the fixture's entity
        // dies with the fixture.
        Set("cg_shadows", "1");
        glConfig.stencilBits = 8;
        backEnd.viewIsMirror = 0;
        backEnd.currentEntity = &trv.worldEntity;
        RendererTest::TearDown();
    }

    // The batch holds these positions and triangles.
    static void Fill(const std::vector<std::array<float, 3>> &points, const std::vector<std::array<int, 3>> &triangles,
                     int numVertexes = 0) {
        RB_StartSurface(tr.stencilShadowShader, 0);
        for (size_t i = 0; i < points.size(); i++) Vec3_Copy(points[i].data(), tess.xyz[i]);
        // A nonzero numVertexes overrides the count without writing more positions. The triangles
        // still index only the given points, so a test can reach a size limit with unchanged
        // geometry.
        tess.numVertexes = numVertexes ? numVertexes : static_cast<int>(points.size());
        tess.numIndexes = 0;
        for (const auto &t : triangles)
            for (int i : t) tess.indexes[tess.numIndexes++] = i;
    }
    // The quads of one stencil pass (fixed-function path: one strip each).
    static int StripsPerPass() {
        int strips = 0;
        for (const GLCall &call : CallsNamed("glBegin")) strips += call.I(0) == GL_TRIANGLE_STRIP;
        // Both passes draw the same strips, so the recorded total is halved: 8 strips for a cube
        // lit from above mean 4 silhouette edges.
        return strips / 2;
    }
    void Light(float x, float y, float z) {
        Vec3_Set(entity.lightDir, x, y, z);
        Vec3_Normalize(entity.lightDir);
    }

    // A cube of 8 shared corners, every triangle wound outward.
    static std::vector<std::array<float, 3>> CubeCorners() {
        std::vector<std::array<float, 3>> corners;
        // Bit 0 of the index picks the side in x, bit 1 in y and bit 2 in z, so corner 5 is (8,
        // -8, 8). The face table relies on this numbering.
        for (int i = 0; i < 8; i++) corners.push_back({i & 1 ? 8.0f : -8.0f, i & 2 ? 8.0f : -8.0f, i & 4 ? 8.0f : -8.0f});
        return corners;
    }
    static std::vector<std::array<int, 3>> CubeTriangles() {
        // Each face's corners anticlockwise seen from outside.
        const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        std::vector<std::array<int, 3>> triangles;
        for (const auto &f : faces) {
            // Splitting from the first corner keeps the winding: {4, 5, 7, 6} gives 4-5-7 and
            // 4-7-6. The two run along the diagonal 4-7 in opposite directions, which marks it as
            // an inner edge and not part of the outline.
            triangles.push_back({f[0], f[1], f[2]});
            triangles.push_back({f[0], f[2], f[3]});
        }
        return triangles;
    }

    trRefEntity_t entity{};
};

// An edge shared by two lit triangles cancels out, and what remains is the silhouette. Lit on a
// corner, the cube has three lit faces with 12 sides; 3 edges are shared and use up 6 of those,
// leaving 6.
TEST_F(ShadowTest, VolumesDrawOnlyTheSilhouetteOfWhatTheLightSees) {
    struct Case {
        const char *what;
        bool cube;
        std::array<float, 3> light;
        int edges;
    };
    const Case cases[] = {
        {"a cube lit from above: the top's rim", true, {0, 0, 1}, 4},
        {"a cube lit on a corner: three faces' outline", true, {1, 1, 1}, 6},
        {"an open quad facing the light: its four sides", false, {0, 0, 1}, 4},
        {"an open quad facing away: nothing lit", false, {0, 0, -1}, 0},
    };
    const std::vector<std::array<float, 3>> quad = {{-8, -8, 0}, {8, -8, 0}, {8, 8, 0}, {-8, 8, 0}};
    const std::vector<std::array<int, 3>> quadTriangles = {{0, 1, 2}, {0, 2, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Light(c.light[0], c.light[1], c.light[2]);
        if (c.cube) Fill(CubeCorners(), CubeTriangles());
        else Fill(quad, quadTriangles);
        Recorder().calls.clear();
        RB_EndSurface();
        EXPECT_EQ(StripsPerPass(), c.edges);
        // The extruded copies lie 512 away from the light.
        EXPECT_NEAR(tess.xyz[tess.numVertexes][2], tess.xyz[0][2] - 512 * entity.lightDir[2], 1e-3);
    }
}

TEST_F(ShadowTest, TwoStencilPassesCountTheVolumeInAndOut) {
    Light(0, 0, 1);
    for (int mirror : {0, 1}) {
        SCOPED_TRACE(mirror);
        // A reflected view reverses the winding of triangles on screen, so front and back faces
        // trade places.
        backEnd.viewIsMirror = mirror;
        Fill(CubeCorners(), CubeTriangles());
        Recorder().calls.clear();
        RB_EndSurface();
        const std::vector<GLCall> ops = CallsNamed("glStencilOp");
        // An assertion that stops the test, because the lines below index both entries.
        ASSERT_EQ(ops.size(), 2u);
        // Argument 2 is the operation for fragments that pass the depth test. One pass adds and
        // the other subtracts, so pixels where the two balance end at their starting value and
        // shadowed ones differ.
        EXPECT_EQ(ops[0].I(2), GL_INCR);
        EXPECT_EQ(ops[1].I(2), GL_DECR);
        const std::vector<GLCall> culls = CallsNamed("glCullFace");
        ASSERT_EQ(culls.size(), 2u);
        // A mirror swaps which side each pass culls.
        EXPECT_EQ(culls[0].I(0), mirror ? GL_FRONT : GL_BACK);
        EXPECT_EQ(culls[1].I(0), mirror ? GL_BACK : GL_FRONT);
        // Colour writes are off while the volume is counted.
        const std::vector<GLCall> masks = CallsNamed("glColorMask");
        ASSERT_EQ(masks.size(), 2u);
        EXPECT_EQ(masks[0].I(0), GL_FALSE);
        EXPECT_EQ(masks[1].I(0), GL_TRUE);
        // With GL_ALWAYS, what the stencil already holds cannot stop a volume fragment from being
        // counted.
        EXPECT_EQ(CallsNamed("glStencilFunc").at(0).I(0), GL_ALWAYS);
    }
}

TEST_F(ShadowTest, LargeSurfacesAndShallowStencilsCastNothing) {
    Light(0, 0, 1);
    struct Case {
        int vertexes, stencilBits;
        bool drawn;
    };
    // The pairs sit on either side of each limit: 500 vertices is the first size refused, and 4
    // stencil bits, which count up to 15, the first depth accepted.
    const Case cases[] = {{499, 8, true}, {500, 8, false}, {8, 3, false}, {8, 4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vertexes);
        glConfig.stencilBits = c.stencilBits;
        Fill(CubeCorners(), CubeTriangles(), c.vertexes);
        Recorder().calls.clear();
        RB_EndSurface();
        EXPECT_EQ(StripsPerPass() > 0, c.drawn);
        EXPECT_EQ(CountCalls("glStencilOp") > 0, c.drawn);
    }
    // The darkening needs cg_shadows 2 and the stencil bits too.
    for (const auto &[shadows, bits, drawn] : {std::tuple{"2", 8, true}, {"2", 3, false}, {"1", 8, false}}) {
        Set("cg_shadows", shadows);
        glConfig.stencilBits = bits;
        Recorder().calls.clear();
        RB_DarkenShadowedPixels();
        EXPECT_EQ(CountCalls("glBegin") == 1, drawn) << shadows << " " << bits;
        if (!drawn) continue;
        // Only pixels whose stencil value differs from the reference are darkened, which are those
        // where the two volume passes did not cancel.
        EXPECT_EQ(CallsNamed("glStencilFunc").at(0).I(0), GL_NOTEQUAL);
        EXPECT_FLOAT_EQ(static_cast<float>(CallsNamed("glColor3f").at(0).F(0)), 0.6f);
        // As the source factor, GL_DST_COLOR multiplies the drawn colour by the pixel beneath: 0.6
        // over 0.5 contributes 0.3.
        EXPECT_EQ(CallsNamed("glBlendFunc").at(0).I(0), GL_DST_COLOR);
        // The stencil test must be the last thing switched off, or it would go on masking later
        // drawing.
        EXPECT_EQ(CallsNamed("glDisable").back().I(0), GL_STENCIL_TEST);
    }
}

TEST_F(ShadowTest, FlatteningPutsEveryVertexOnTheShadowPlane) {
    // The entity stands at height 30 over a plane at height 5.
    Axis_SetIdentity(backEnd.orientation.axis);
    // Vertices are relative to the entity, so the plane at 5 lies at 5 - 30 = -25 in their space.
    Vec3_Set(backEnd.orientation.origin, 0, 0, 30);
    entity.e.shadowPlane = 5;
    struct Case {
        std::array<float, 3> light;
        float slant;  // x moved per unit of height
    };
    // A light near the horizon is raised until it is half the ground's.
    const Case cases[] = {{{0, 0, 1}, 0}, {{1, 0, 0}, 2}, {{1, 0, 1}, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slant);
        Vec3_Set(entity.lightDir, c.light[0], c.light[1], c.light[2]);
        RB_StartSurface(tr.projectionShadowShader, 0);
        const float points[3][3] = {{0, 0, 0}, {4, 2, 10}, {-3, 1, -2}};
        for (int i = 0; i < 3; i++) Vec3_Copy(points[i], tess.xyz[i]);
        tess.numVertexes = 3;
        RB_DeformToShadowPlane();
        for (int i = 0; i < 3; i++) {
            // Height above the plane sets how far a point slides away from the light. (4, 2, 10)
            // is 35 above it, so a slant of 1 moves x to -31; y stays, as no light here leans that
            // way.
            const float height = points[i][2] + 25;
            EXPECT_NEAR(tess.xyz[i][2], -25, 1e-3);
            EXPECT_NEAR(tess.xyz[i][0], points[i][0] - c.slant * height, 1e-3);
            EXPECT_NEAR(tess.xyz[i][1], points[i][1], 1e-3);
        }
        // The batch was started but never ended, so it is emptied to leave no vertices behind.
        tess.numVertexes = 0;
    }
}

// Goes through the exported scene calls instead of the batch, to see which surfaces the front end
// queues.
class ShadowSubmissionTest : public ShadowTest {
protected:
    // The shaders of the surfaces one entity queues under cg_shadows.
    std::vector<std::string> Queued(const char *shadows, const char *model, int renderFlags) {
        Set("cg_shadows", shadows);
        renderEntity_t e{};
        e.reType = REFTYPE_MODEL;
        e.modelHandle = clRendererExports.RegisterModel(model);
        e.renderFlags = renderFlags;
        // The value-initialised entity has all-zero axes, which are no rotation at all, so both
        // sets need an identity.
        Axis_SetIdentity(e.axis);
        Axis_SetIdentity(e.torsoAxis);
        Vec3_Set(e.origin, 100, 0, 0);
        clRendererExports.AddRefEntityToScene(&e);
        sceneDef_t scene = NoWorldScene();
        // Taken before rendering, so that only surfaces this scene adds are listed.
        const int first = trv.numDrawSurfs;
        clRendererExports.RenderScene(&scene);
        std::vector<std::string> names;
        for (int i = first; i < trv.numDrawSurfs; i++) {
            int entityNum, fog, dlight;
            shaderRecord_t *shader;
            // The queue entry's shader is recovered from its packed sort key; the other parts are
            // unpacked but not used.
            R_SplitSortKey(tr.frameData->drawSurfs[i].sort, &entityNum, &shader, &fog, &dlight);
            names.push_back(shader->name);
        }
        // The names are already copied into strings, so ending the frame cannot affect the result.
        clRendererExports.FinishFrame(nullptr, nullptr);
        return names;
    }
};

TEST_F(ShadowSubmissionTest, EachSettingAddsItsShadowCopy) {
    // The sample files must be written before any case registers a model by path.
    for (const tools::SampleFile &file : tools::SampleModels_Build())
        ri.fileWrite(file.path.c_str(), file.bytes.data(), static_cast<int>(file.bytes.size()));
    const char *box = "models/sample/box.md3";
    using Names = std::vector<std::string>;
    struct Case {
        const char *shadows;
        const char *model;
        int renderFlags;
        Names expected;
    };
    const std::string self = "models/sample/box";
    // Setting 3 needs the shadow plane flag for its flattened copy while 4 does not, and the
    // skeletal model gets no copy under 2 or 4.
    const Case cases[] = {
        {"1", box, 0, {self}},
        {"2", box, 0, {"<stencil shadow>", self}},
        {"2", box, RENDERFLAG_NO_SHADOW, {self}},
        {"2", box, RENDERFLAG_DEPTH_HACK, {self}},
        {"3", box, 0, {self}},
        {"3", box, RENDERFLAG_SHADOW_PLANE, {"projectionShadow", self}},
        {"4", box, 0, {"projectionShadow", self}},
        {"2", "models/sample/skeleton.mds", 0, {"models/sample/skeleton"}},
        {"4", "models/sample/skeleton.mds", 0, {"models/sample/skeleton"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.shadows) + " " + c.model + " " + std::to_string(c.renderFlags));
        Names names = Queued(c.shadows, c.model, c.renderFlags);
        // Both lists are sorted so that queue order does not matter, while a missing or doubled
        // copy still fails.
        std::sort(names.begin(), names.end());
        Names expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

}  // namespace
}  // namespace zaln::test
