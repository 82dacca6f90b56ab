// Scenes, views and tessellation on the GL call recorder: the frame lists
// and their limits, the sort key, the draw-surface sort against std::sort,
// culling against the frustum of a real view, what a scene queues, and what
// the surface handlers put into the batch for models and procedural
// entities.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "renderer/tr_local.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/model_writer.h"

namespace zaln::test {
namespace {

class SceneTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        StartQuiet();
        // A shader of its own, even where no image stands behind it.
        white = R_LookupShader("textures/sample/white", LIGHTMAP_NONE, 1)->index;
    }

    // A view from the origin along +x, 90 degrees each way, without a world.
    static sceneDef_t Scene(int x = 0, int y = 0, int w = 640, int h = 480) {
        sceneDef_t scene{};
        scene.x = x;
        scene.y = y;
        scene.width = w;
        scene.height = h;
        scene.fovX = scene.fovY = 90;
        Axis_SetIdentity(scene.viewAxis);
        scene.flags = RDF_NOWORLDMODEL;
        scene.time = 1000;
        return scene;
    }
    renderEntity_t Sprite(float x) const {
        renderEntity_t e{};
        e.reType = REFTYPE_SPRITE;
        Vec3_Set(e.origin, x, 0, 0);
        e.radius = 8;
        e.customShader = white;
        Axis_SetIdentity(e.axis);
        return e;
    }
    int white = 0;
};

TEST_F(SceneTest, SortKeysPackAndSplitEveryField) {
    struct Case {
        int shader, entity, fog, dlight;
    };
    const Case cases[] = {{0, 0, 0, 0}, {8191, 1023, 31, 3}, {1, ENTITYNUM_WORLD, 0, 1}, {4096, 512, 16, 2}};
    for (const Case &c : cases) {
        const uint32_t key = R_PackSortKey(c.shader, c.entity, c.fog, c.dlight);
        EXPECT_EQ(key & (1u << 17), 0u);
        EXPECT_EQ(key & (1u << 31), 0u);
        const sortKeyFields_t f = R_SplitSortKeyFields(key);
        EXPECT_EQ(f.sortedShader, c.shader);
        EXPECT_EQ(f.entityNumber, c.entity);
        EXPECT_EQ(f.fogNumber, c.fog);
        EXPECT_EQ(f.dlightFlag, c.dlight);
    }
    EXPECT_EQ(R_PackSortKey(8191, 1023, 31, 3), 0x7ffdffffu);
    // The shader decides the order before the entity, the entity before fog.
    EXPECT_LT(R_PackSortKey(1, 1023, 31, 3), R_PackSortKey(2, 0, 0, 0));
    EXPECT_LT(R_PackSortKey(1, 3, 31, 3), R_PackSortKey(1, 4, 0, 0));
}

TEST_F(SceneTest, TheSurfaceSortOrdersLikeStdSort) {
    std::mt19937 random(7);
    for (int count : {0, 1, 2, 8, 9, 100, 65536}) {
        SCOPED_TRACE(count);
        std::vector<drawSurfaceRecord_t> records(static_cast<size_t>(count));
        // Few distinct keys among many records: equal keys are the common case.
        for (int i = 0; i < count; i++) {
            records[static_cast<size_t>(i)].sort = count > 100 ? random() : random() % 5;
            records[static_cast<size_t>(i)].surface = &records[static_cast<size_t>(i)];
        }
        std::vector<uint32_t> expected;
        for (const auto &r : records) expected.push_back(r.sort);
        std::sort(expected.begin(), expected.end());
        R_QuickSortDrawSurfaces(records.data(), count, static_cast<int>(sizeof(drawSurfaceRecord_t)));
        std::vector<uint32_t> sorted;
        for (const auto &r : records) sorted.push_back(r.sort);
        EXPECT_EQ(sorted, expected);
    }
    // Already sorted and reversed lists, the quicksort's worst inputs.
    std::vector<drawSurfaceRecord_t> ordered(65536);
    for (int i = 0; i < 65536; i++) ordered[static_cast<size_t>(i)].sort = static_cast<uint32_t>(65536 - i);
    R_QuickSortDrawSurfaces(ordered.data(), 65536, static_cast<int>(sizeof(drawSurfaceRecord_t)));
    EXPECT_TRUE(std::is_sorted(ordered.begin(), ordered.end(),
                               [](const drawSurfaceRecord_t &a, const drawSurfaceRecord_t &b) { return a.sort < b.sort; }));
}

TEST_F(SceneTest, CullingAgainstTheViewsFrustum) {
    sceneDef_t scene = Scene();
    clRendererExports.RenderScene(&scene);
    struct Case {
        const char *what;
        vec3_t mins, maxs;
        int expected;
    };
    const Case boxes[] = {
        {"ahead, inside", {90, -5, -5}, {100, 5, 5}, CULLRESULT_INSIDE},
        {"across the left plane", {90, 80, -5}, {100, 120, 5}, CULLRESULT_CLIPPED},
        {"behind the viewer", {-100, -5, -5}, {-90, 5, 5}, CULLRESULT_OUTSIDE},
        {"wholly left, across the top and bottom", {10, 50, -1000}, {20, 60, 1000}, CULLRESULT_OUTSIDE},
    };
    for (const Case &c : boxes) {
        const vec3_t bounds[2] = {{c.mins[0], c.mins[1], c.mins[2]}, {c.maxs[0], c.maxs[1], c.maxs[2]}};
        EXPECT_EQ(R_BoxCullLocal(bounds), c.expected) << c.what;
    }
    const vec3_t ahead = {100, 0, 0}, edge = {100, 100, 0}, behind = {-50, 0, 0};
    EXPECT_EQ(R_SphereCullWorld(ahead, 10), CULLRESULT_INSIDE);
    EXPECT_EQ(R_SphereCullWorld(edge, 10), CULLRESULT_CLIPPED);
    EXPECT_EQ(R_SphereCullWorld(behind, 10), CULLRESULT_OUTSIDE);
    EXPECT_EQ(R_SphereCullLocal(behind, 10), CULLRESULT_OUTSIDE);
    Set("r_nocull", "1");
    const vec3_t far[2] = {{-100, -5, -5}, {-90, 5, 5}};
    EXPECT_EQ(R_BoxCullLocal(far), CULLRESULT_CLIPPED);
    EXPECT_EQ(R_SphereCullWorld(behind, 10), CULLRESULT_CLIPPED);
    EXPECT_EQ(R_SphereCullLocal(behind, 10), CULLRESULT_CLIPPED);
    Set("r_nocull", "0");
}

TEST_F(SceneTest, TheFrameHoldsUpTo1022EntitiesAndRefusesBadKinds) {
    renderEntity_t e = Sprite(100);
    for (int i = 0; i < 1023; i++) clRendererExports.AddRefEntityToScene(&e);
    EXPECT_EQ(trv.lists->numEntities, MAX_SCENE_ENTITIES);
    clRendererExports.FinishFrame(nullptr, nullptr);
    EXPECT_EQ(trv.lists->numEntities, 0);
    e.reType = REFTYPE_NOTHING;
    clRendererExports.AddRefEntityToScene(&e);
    EXPECT_EQ(trv.lists->numEntities, 1);
    for (int kind : {10, -1}) {
        e.reType = kind;
        EXPECT_EQ(ExpectDrop([&] { clRendererExports.AddRefEntityToScene(&e); }),
                  "RE_AddRefEntityToScene: bad reType " + std::to_string(kind));
    }
    // A kind that passes the gate but has no surfaces ends the view.
    e.reType = REFTYPE_POLY;
    clRendererExports.AddRefEntityToScene(&e);
    sceneDef_t scene = Scene();
    EXPECT_EQ(ExpectDrop([&] { clRendererExports.RenderScene(&scene); }), "R_AddEntitySurfaces: Bad reType");
}

TEST_F(SceneTest, PolygonsFillTheFramesArraysAndNoMore) {
    const int room = tr.maxPolyVerts;
    std::vector<polyVertex_t> ten(30);
    for (auto &v : ten) Vec3_Set(v.xyz, 100, 0, 0);
    clRendererExports.AddPolyToScene(white, 3, ten.data());
    ASSERT_EQ(trv.lists->numPolys, 1);
    EXPECT_EQ(trv.lists->polys[0].fogIndex, 0);
    // With all but two vertices used a triangle does not fit.
    trv.lists->numPolyVerts = room - 2;
    clRendererExports.AddPolyToScene(white, 3, ten.data());
    EXPECT_EQ(trv.lists->numPolys, 1);
    // Ten triangles with room for four: four are added.
    trv.lists->numPolyVerts = room - 12;
    clRendererExports.AddPolysToScene(white, 3, ten.data(), 10);
    EXPECT_EQ(trv.lists->numPolys, 5);
    EXPECT_EQ(trv.lists->numPolyVerts, room);
    clRendererExports.FinishFrame(nullptr, nullptr);
    EXPECT_EQ(trv.lists->numPolyVerts, 0);

    TakeOutput();
    clRendererExports.AddPolyToScene(0, 3, ten.data());
    EXPECT_EQ(TakeOutput(), "^3WARNING: RE_AddPolyToScene: NULL poly shader\n");
    clRendererExports.AddPolysToScene(0, 3, ten.data(), 2);
    EXPECT_EQ(TakeOutput(), "^3WARNING: RE_AddPolysToScene: NULL poly shader\n");
    // Polygons no batch can hold, or of no corners, are refused.
    std::vector<polyVertex_t> huge(1000);
    clRendererExports.AddPolyToScene(white, 1000, huge.data());
    clRendererExports.AddPolyToScene(white, -5, huge.data());
    EXPECT_EQ(trv.lists->numPolys, 0);
}

TEST_F(SceneTest, LightsAndCoronasHaveTheirLimits) {
    const vec3_t origin = {1, 2, 3};
    clRendererExports.AddDynamicLight(origin, 0, 1, 1, 1, 0);
    EXPECT_EQ(trv.lists->numDlights, 0);
    clRendererExports.AddDynamicLight(origin, 100, 1, 0.5f, 0, 10);
    ASSERT_EQ(trv.lists->numDlights, 1);
    // A light of a shader of its own (the default one while no script has it).
    EXPECT_NE(trv.lists->dlights[0].shader, nullptr);
    EXPECT_EQ(trv.lists->dlights[0].flags, 0);
    Set("r_dynamiclight", "0");
    clRendererExports.AddDynamicLight(origin, 100, 1, 1, 1, 4);
    EXPECT_EQ(trv.lists->numDlights, 1);
    clRendererExports.AddDynamicLight(origin, 100, 1, 1, 1, static_cast<int>(0x80000004u));
    EXPECT_EQ(trv.lists->numDlights, 2);
    Set("r_dynamiclight", "1");
    for (int i = 0; i < 40; i++) {
        clRendererExports.AddDynamicLight(origin, 10, 1, 1, 1, 0);
        clRendererExports.AddCoronaFlare(origin, 1, 1, 1, 1, i, 1);
    }
    EXPECT_EQ(trv.lists->numDlights, MAX_DLIGHTS);
    EXPECT_EQ(trv.lists->numCoronas, MAX_CORONAS);
}

TEST_F(SceneTest, ASecondSceneSeesOnlyWhatWasAddedSinceTheFirst) {
    renderEntity_t a = Sprite(100), b = Sprite(120), c = Sprite(140);
    clRendererExports.AddRefEntityToScene(&a);
    clRendererExports.AddRefEntityToScene(&b);
    const vec3_t origin = {0, 0, 0};
    clRendererExports.AddCoronaFlare(origin, 1, 1, 1, 1, 1, 1);
    sceneDef_t scene = Scene();
    clRendererExports.RenderScene(&scene);
    EXPECT_EQ(trv.numDrawSurfs, 2);
    EXPECT_EQ(trv.scene.numCoronas, 1);
    clRendererExports.AddRefEntityToScene(&c);
    clRendererExports.AddCoronaFlare(origin, 1, 1, 1, 1, 2, 1);
    clRendererExports.RenderScene(&scene);
    EXPECT_EQ(trv.numDrawSurfs, 3);
    EXPECT_EQ(trv.scene.numEntities, 1);
    EXPECT_EQ(trv.scene.numCoronas, 2);
    // Viewports count from the bottom of the window.
    EXPECT_EQ(trv.view.viewportY, 0);
    sceneDef_t corner = Scene(10, 20, 100, 50);
    clRendererExports.RenderScene(&corner);
    EXPECT_EQ(trv.view.viewportY, 480 - 70);
    // A view of no width draws nothing.
    sceneDef_t empty = Scene(0, 0, 0, 480);
    clRendererExports.AddRefEntityToScene(&a);
    const int before = trv.numDrawSurfs;
    clRendererExports.RenderScene(&empty);
    EXPECT_EQ(trv.numDrawSurfs, before);
    // A scene that needs a world cannot be drawn without one.
    sceneDef_t world = Scene();
    world.flags = 0;
    EXPECT_EQ(ExpectDrop([&] { clRendererExports.RenderScene(&world); }), "R_RenderScene: NULL worldmodel");
}

TEST_F(SceneTest, DrawSurfacesBeyondTheFramesArrayAreDropped) {
    Set("developer", "1");
    sceneDef_t scene = Scene();
    clRendererExports.RenderScene(&scene);
    TakeOutput();
    for (int i = 0; i < MAX_DRAWSURFS + 10; i++) R_QueueDrawSurface(&entitySurface, tr.defaultShader, 0, 0);
    EXPECT_EQ(trv.numDrawSurfs, MAX_DRAWSURFS + 1);
    const std::string output = TakeOutput();
    EXPECT_NE(output.find("more than 65536 draw surfaces"), std::string::npos) << output;
    // The frame's next view sorts and queues only what the array holds.
    clRendererExports.RenderScene(&scene);
    Set("developer", "0");
}

// What the handlers append, with a batch open and the given entity current.
class TessTest : public SceneTest {
protected:
    void Begin(const renderEntity_t &e) {
        entity.e = e;
        backEnd.currentEntity = &entity;
        Axis_SetIdentity(backEnd.viewOrientation.axis);
        Vec3_Clear(backEnd.viewOrientation.origin);
        RB_StartSurface(tr.defaultShader, 0);
    }
    void TearDown() override {
        tess.numIndexes = tess.numVertexes = 0;
        SceneTest::TearDown();
    }
    trRefEntity_t entity{};
};

TEST_F(TessTest, ModelFramesBlendByTheBackLerp) {
    const std::vector<uint8_t> file = tools::MD3_Encode(tools::SampleModels_Box());
    ri.fileWrite("models/box.md3", file.data(), static_cast<int>(file.size()));
    const modelRecord_t *model = R_ModelForHandle(clRendererExports.RegisterModel("models/box.md3"));
    ASSERT_EQ(model->kind, MODEL_MD3);
    auto *surface = reinterpret_cast<md3SurfaceHeader_t *>(reinterpret_cast<byte *>(model->md3[0]) +
                                                           model->md3[0]->ofsSurfaces);
    renderEntity_t e{};
    e.frame = 1;
    e.oldFrame = 0;
    e.backLerp = 0.5f;
    Begin(e);
    RB_SurfaceHandlers[ST_MD3](surface);
    ASSERT_EQ(tess.numVertexes, 24);
    EXPECT_EQ(tess.numIndexes, 36);
    for (int v = 0; v < 24; v++) {
        for (int k = 0; k < 3; k++) EXPECT_TRUE(std::fabs(std::fabs(tess.xyz[v][k]) - 12) < 1e-4f || std::fabs(tess.xyz[v][k]) < 12);
        EXPECT_NEAR(Vec3_Length(tess.normal[v]), 1, 0.02);
    }
    EXPECT_FLOAT_EQ(tess.xyz[0][0], 12);

    // The same surface named as a hand is skipped for entities without hands.
    tess.numVertexes = tess.numIndexes = 0;
    std::strcpy(surface->name, "l_hand");
    e.entityFlags = ENTITYFLAG_NO_HANDS;
    Begin(e);
    RB_SurfaceHandlers[ST_MD3](surface);
    EXPECT_EQ(tess.numVertexes, 0);
}

TEST_F(TessTest, SpritesRailsAndLightningHaveTheirShapes) {
    renderEntity_t sprite = Sprite(100);
    Begin(sprite);
    RB_SurfaceHandlers[ST_ENTITY](&entitySurface);
    ASSERT_EQ(tess.numVertexes, 4);
    // A camera-facing square 16 units wide: left is +y, up is +z here.
    EXPECT_FLOAT_EQ(tess.xyz[0][1] - tess.xyz[1][1], 16);
    EXPECT_FLOAT_EQ(tess.xyz[0][2] - tess.xyz[3][2], 16);
    EXPECT_FLOAT_EQ(tess.normal[0][0], -1);

    renderEntity_t rail{};
    rail.reType = REFTYPE_RAIL_RINGS;
    Vec3_Set(rail.oldOrigin, 0, 0, 0);
    Vec3_Set(rail.origin, 100, 0, 0);
    Set("r_railSegmentLength", "32");
    tess.numVertexes = tess.numIndexes = 0;
    Begin(rail);
    RB_SurfaceHandlers[ST_ENTITY](&entitySurface);
    EXPECT_EQ(tess.numVertexes, 8);  // 3 segments draw 2 discs
    Vec3_Set(rail.origin, 20, 0, 0);
    tess.numVertexes = tess.numIndexes = 0;
    Begin(rail);
    RB_SurfaceHandlers[ST_ENTITY](&entitySurface);
    ASSERT_EQ(tess.numVertexes, 4);  // 1 segment, its disc at the start
    EXPECT_NEAR(tess.xyz[0][0], 0, 1e-4);

    // Strips are appended to a nearly full batch after it is flushed.
    renderEntity_t bolt{};
    bolt.reType = REFTYPE_LIGHTNING;
    Vec3_Set(bolt.origin, 50, 0, 0);
    Vec3_Set(bolt.oldOrigin, 50, 0, 100);
    Begin(bolt);
    tess.numVertexes = 990;
    tess.numIndexes = 5990;
    RB_SurfaceHandlers[ST_ENTITY](&entitySurface);
    EXPECT_EQ(tess.numVertexes, 16);
    EXPECT_EQ(tess.numIndexes, 24);
    renderEntity_t core = bolt;
    core.reType = REFTYPE_RAIL_CORE;
    Begin(core);
    tess.numVertexes = 997;
    RB_SurfaceHandlers[ST_ENTITY](&entitySurface);
    EXPECT_EQ(tess.numVertexes, 4);
}

TEST_F(TessTest, PolygonsAreFans) {
    polyVertex_t verts[5] = {};
    for (int i = 0; i < 5; i++) Vec3_Set(verts[i].xyz, 100, static_cast<float>(i), 0);
    scenePoly_t poly{ST_POLYGON, white, 0, 5, verts};
    Begin(Sprite(0));
    tess.numVertexes = 3;
    RB_SurfaceHandlers[ST_POLYGON](&poly);
    EXPECT_EQ(tess.numIndexes, 9);
    const int32_t fan[9] = {3, 4, 5, 3, 5, 6, 3, 6, 7};
    for (int i = 0; i < 9; i++) EXPECT_EQ(tess.indexes[i], fan[i]);
}

// A grid of width x height vertexes whose vertex (r, c) lies at x = c,
// z = r, with inner lines of the given error.
struct gridFixture_t {
    std::vector<byte> block;
    std::vector<float> widthErrors, heightErrors;
    gridMesh_t *grid;
    gridFixture_t(int width, int height, float innerError) {
        block.resize(sizeof(gridMesh_t) + sizeof(drawVertex_t) * static_cast<size_t>(width * height));
        grid = reinterpret_cast<gridMesh_t *>(block.data());
        grid->surfaceType = ST_GRID;
        grid->width = width;
        grid->height = height;
        widthErrors.assign(static_cast<size_t>(width), innerError);
        heightErrors.assign(static_cast<size_t>(height), innerError);
        grid->widthLodError = widthErrors.data();
        grid->heightLodError = heightErrors.data();
        for (int r = 0; r < height; r++) {
            for (int c = 0; c < width; c++) Vec3_Set(grid->vertexes[r * width + c].xyz, static_cast<float>(c), 0, static_cast<float>(r));
        }
    }
};

TEST_F(TessTest, GridsKeepTheirLinesByErrorAndSplitAcrossBatches) {
    // Lines of error 0 stay at any distance; others go where the threshold
    // is below them (a negative setting makes it 0).
    Set("r_lodCurveError", "-1");
    gridFixture_t flat(5, 3, 0.0f);
    Begin(Sprite(0));
    RB_SurfaceHandlers[ST_GRID](flat.grid);
    EXPECT_EQ(tess.numVertexes, 15);
    EXPECT_EQ(tess.numIndexes, 4 * 2 * 6);
    gridFixture_t curved(5, 3, 0.5f);
    tess.numVertexes = tess.numIndexes = 0;
    RB_SurfaceHandlers[ST_GRID](curved.grid);
    EXPECT_EQ(tess.numVertexes, 4);  // the outer columns and rows only
    Set("r_lodCurveError", "250");

    // 65 x 40 vertexes do not fit one batch: the rows go in chunks, each
    // starting again with the last row of the one before.
    gridFixture_t big(65, 40, 0.0f);
    tess.numVertexes = tess.numIndexes = 0;
    const int shaders = backEnd.pc.shaders;
    RB_SurfaceHandlers[ST_GRID](big.grid);
    EXPECT_EQ(backEnd.pc.shaders - shaders, 2);  // two full chunks drawn
    // 999 / 65 = 15 rows a chunk (14 row pairs): rows 0-14, 14-28, 28-39.
    EXPECT_EQ(tess.numVertexes, 12 * 65);
    EXPECT_FLOAT_EQ(tess.xyz[0][2], 28);
    EXPECT_FLOAT_EQ(tess.xyz[tess.numVertexes - 1][2], 39);
    EXPECT_FLOAT_EQ(tess.xyz[tess.numVertexes - 1][0], 64);
}

TEST_F(SceneTest, SurfacesOfOneShaderShareABatchAcrossEntitiesOnlyWhenItMerges) {
    const std::string script = "merged\n{\n\tentityMergable\n\t{\n\t\tmap *white\n\t}\n}\n"
                               "unmerged\n{\n\t{\n\t\tmap *white\n\t}\n}\n";
    ri.fileWrite("scripts/merge.shader", script.data(), static_cast<int>(script.size()));
    clRendererExports.Shutdown(0);
    clRendererExports.StartRegistration(&config);
    white = R_LookupShader("textures/sample/white", LIGHTMAP_NONE, 1)->index;
    // Four sprites of one shader and one of another.
    for (const auto &[name, batches] : {std::pair{"merged", 2}, std::pair{"unmerged", 5}}) {
        SCOPED_TRACE(name);
        const int shader = clRendererExports.LoadShader(name);
        ASSERT_GT(shader, 0);
        EXPECT_EQ(R_GetShaderByHandle(shader)->entityMergable, std::string(name) == "merged");
        clRendererExports.BeginFrame(0);
        for (int i = 0; i < 4; i++) {
            renderEntity_t e = Sprite(100 + 10.0f * i);
            e.customShader = shader;
            clRendererExports.AddRefEntityToScene(&e);
        }
        renderEntity_t odd = Sprite(90);
        clRendererExports.AddRefEntityToScene(&odd);
        sceneDef_t scene = Scene();
        clRendererExports.RenderScene(&scene);
        backEnd.pc.shaders = 0;
        backEnd.pc.vertexes = 0;
        R_IssueCommands(0);
        EXPECT_EQ(backEnd.pc.shaders, batches);
        EXPECT_EQ(backEnd.pc.vertexes, 20);
        clRendererExports.FinishFrame(nullptr, nullptr);
    }
}

}  // namespace
}  // namespace zaln::test
