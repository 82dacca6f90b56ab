// Views of loaded world maps on the GL call recorder: which surfaces a view
// queues under the visibility rows, the scene's area mask, r_novis,
// r_lockpvs and views from outside every cluster; the face-plane cull and
// its margin; grids under r_nocurves and r_nocull with their counters;
// dynamic-light masks of faces, grids and brush models; the fog volume of a
// brush model, a sprite and a polygon.
#include <pthread.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "renderer/tr_world.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/bsp_writer.h"

namespace zaln::test {
namespace {

using tools::bspLumps_t;
using tools::BspBuilder;

constexpr int kRooms = 5;
constexpr float kRoomPitch = 512;  // room i starts at x = i * 512
constexpr float kRoomLength = 256;

const char *const kScript =
    "textures/test/floor\n{\n{\nmap $whiteimage\n}\n}\n"
    "textures/test/front\n{\n{\nmap $whiteimage\n}\n}\n"
    "textures/test/back\n{\ncull back\n{\nmap $whiteimage\n}\n}\n"
    "textures/test/twosided\n{\ncull none\n{\nmap $whiteimage\n}\n}\n";

// Five rooms in a row along +x with gaps between them (the gaps belong to no
// cluster). Room i is area i and cluster i, except room 4, which lies in no
// area. Each room has a floor slab whose top face is at z = 0; room 1 holds
// a flat patch and a fog volume; model 1 is a 32-unit cube.
struct rowMap_t {
    bspLumps_t lumps;
    int floorTop[kRooms];  // file surface index of each room's floor top
    int patch;
    std::vector<int> modelSurfaces;
};

rowMap_t RowOfRooms() {
    BspBuilder b;
    const int floor = b.AddShader("textures/test/floor", 0, tools::MAPCONTENTS_SOLID);
    const int fog = b.AddShader("textures/test/fog", tools::MAPSURF_NODRAW | tools::MAPSURF_NONSOLID,
                                tools::MAPCONTENTS_FOG);
    b.SetEmitFaces(true);
    for (int i = 0; i < kRooms; i++) {
        const float x0 = static_cast<float>(i) * kRoomPitch;
        b.AddBox({x0, -128, -16}, {x0 + kRoomLength, 128, 0}, floor);
        b.AddZone({x0, -128, 0}, {x0 + kRoomLength, 128, 128}, i == 4 ? -1 : i, i);
    }
    std::vector<tools::bspVec3_t> points;
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++) points.push_back({560.0f + 32 * col, -32.0f + 32 * row, 8});
    }
    b.AddPatch(floor, 3, 3, points);
    const int fogBrush = b.AddBox({600, -100, 0}, {700, 100, 100}, fog);
    const int model = b.AddModel();
    b.AddBox({0, 0, 0}, {32, 32, 32}, floor, model);
    b.SetVisibility(kRooms, {{0, 1, 4}, {0, 1, 2}, {1, 2, 3}, {2, 3}, {0, 4}});
    b.AddEntity({{"classname", "worldspawn"}});

    rowMap_t map{};
    map.lumps = b.Build();
    mapFog_t record{};
    std::strcpy(record.shader, "textures/test/fog");
    record.brushNum = fogBrush;
    record.visibleSide = 5;
    map.lumps.fogs.push_back(record);

    map.patch = -1;
    for (int i = 0; i < kRooms; i++) map.floorTop[i] = -1;
    const mapModel_t &m1 = map.lumps.models[1];
    for (int k = 0; k < static_cast<int>(map.lumps.surfaces.size()); k++) {
        const mapSurface_t &s = map.lumps.surfaces[k];
        if (k >= m1.firstSurface && k < m1.firstSurface + m1.numSurfaces) {
            map.modelSurfaces.push_back(k);
        } else if (s.surfaceType == MAPSURF_PATCH) {
            map.patch = k;
        } else if (s.normal[2] == 1 && s.bounds0[2] == 0) {
            map.floorTop[static_cast<int>(s.bounds0[0] / kRoomPitch)] = k;
        }
    }
    return map;
}

// Three walls 16 thick from x = 100 to 116, in lanes 1000 units apart along y,
// with the shaders "front", "back" and "twosided"; one cluster.
bspLumps_t ThreeWalls() {
    BspBuilder b;
    const char *names[3] = {"textures/test/front", "textures/test/back", "textures/test/twosided"};
    b.SetEmitFaces(true);
    for (int lane = 0; lane < 3; lane++) {
        const int shader = b.AddShader(names[lane], 0, tools::MAPCONTENTS_SOLID);
        const float y = 1000.0f * static_cast<float>(lane);
        b.AddBox({100, y - 64, 0}, {116, y + 64, 64}, shader);
    }
    b.AddZone({-1000, -1000, -1000}, {1000, 3000, 1000}, 0, 0);
    b.AddEntity({{"classname", "worldspawn"}});
    return b.Build();
}

class WorldDrawTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Hunk_Clear();
        ri.fileWrite("scripts/worldtest.shader", kScript, static_cast<int>(std::strlen(kScript)));
        StartQuiet();
    }
    void TearDown() override {
        for (const char *name : {"r_novis", "r_lockpvs", "r_nocull", "r_nocurves", "r_showcluster"}) Set(name, "0");
        Set("r_facePlaneCull", "1");
        Set("r_drawworld", "1");
        RendererTest::TearDown();
    }

    void Load(const bspLumps_t &lumps) {
        const std::vector<uint8_t> bytes = tools::BSP_Write(lumps);
        ri.fileWrite("maps/test.bsp", bytes.data(), static_cast<int>(bytes.size()));
        clRendererExports.LoadWorldMap("maps/test.bsp");
        ASSERT_NE(tr_world, nullptr) << TakeOutput();
        surfaceIndex.clear();
        for (int k = 0; k < tr_world->numSurfaces; k++) surfaceIndex[tr_world->surfaces[k].data] = k;
        TakeOutput();
    }

    static sceneDef_t Camera(float x, float y, float z, float yaw) {
        sceneDef_t scene{};
        scene.width = 640;
        scene.height = 480;
        scene.fovX = scene.fovY = 90;
        Vec3_Set(scene.viewOrigin, x, y, z);
        const vec3_t angles = {0, yaw, 0};
        Angles_BuildAxis(angles, scene.viewAxis);
        scene.time = 1000;
        return scene;
    }

    // Renders the scene and keeps the records of its view (file surface
    // index, or -1 for a body that is not a world surface).
    void Render(const sceneDef_t &scene) {
        backEnd.pc = frameCounters_t{};
        clRendererExports.RenderScene(&scene);
        drawn.clear();
        for (int i = trv.firstViewDrawSurf; i < trv.numDrawSurfs; i++) {
            const drawSurfaceRecord_t &record = tr.frameData->drawSurfs[i];
            const auto found = surfaceIndex.find(record.surface);
            drawn.push_back({found == surfaceIndex.end() ? -1 : found->second, R_SplitSortKeyFields(record.sort)});
        }
        clRendererExports.ResetScene();
    }
    void Render(float x, float y, float z, float yaw) { Render(Camera(x, y, z, yaw)); }

    const sortKeyFields_t *Drawn(int surface) const {
        for (const auto &d : drawn) {
            if (d.surface == surface) return &d.key;
        }
        return nullptr;
    }
    int TimesDrawn(int surface) const {
        int n = 0;
        for (const auto &d : drawn) n += d.surface == surface;
        return n;
    }
    std::set<int> RoomsDrawn(const rowMap_t &map) const {
        std::set<int> rooms;
        for (int i = 0; i < kRooms; i++) {
            if (Drawn(map.floorTop[i])) rooms.insert(i);
        }
        return rooms;
    }

    struct drawnSurface_t {
        int surface;
        sortKeyFields_t key;
    };
    std::vector<drawnSurface_t> drawn;
    std::map<const void *, int> surfaceIndex;
};

TEST_F(WorldDrawTest, VisibilityRowsAreaMaskAndNovisChooseTheRooms) {
    const rowMap_t map = RowOfRooms();
    for (int i = 0; i < kRooms; i++) ASSERT_GE(map.floorTop[i], 0);
    Load(map.lumps);
    struct Case {
        const char *what;
        float x, z, yaw;
        std::vector<int> hiddenAreas;
        bool novis;
        std::set<int> rooms;
    };
    const std::vector<Case> cases = {
        {"room 0 sees its row", 64, 64, 0, {}, false, {0, 1, 4}},
        {"room 1 sees 0 1 2, but 0 is behind", 640, 64, 0, {}, false, {1, 2}},
        {"room 1 looking back", 700, 64, 180, {}, false, {0, 1}},
        {"an area bit hides its room", 64, 64, 0, {1}, false, {0, 4}},
        {"the viewer's own area can be hidden", 64, 64, 0, {0}, false, {1, 4}},
        {"a room in no area cannot be hidden", 64, 64, 0, {0, 1, 2, 3, 4, 200}, false, {4}},
        {"r_novis shows every room", 64, 64, 0, {}, true, {0, 1, 2, 3, 4}},
        {"r_novis ignores the area mask too", 64, 64, 0, {1}, true, {0, 1, 2, 3, 4}},
        // The gap's leaf lists the floors whose edges it touches.
        {"a gap in no cluster shows every room ahead", 896, 64, 0, {}, false, {1, 2, 3, 4}},
        {"a view in no cluster (inside a floor) draws every room", -400, -4, 0, {}, false, {0, 1, 2, 3, 4}},
        {"room 3 sees 2 and 3", 1700, 64, 180, {}, false, {2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Set("r_novis", c.novis ? "1" : "0");
        sceneDef_t scene = Camera(c.x, 0, c.z, c.yaw);
        for (int area : c.hiddenAreas) scene.areaMask[area >> 3] |= static_cast<byte>(1 << (area & 7));
        Render(scene);
        EXPECT_EQ(RoomsDrawn(map), c.rooms);
        // Each surface is queued once however many leaves list it.
        for (int i = 0; i < kRooms; i++) EXPECT_LE(TimesDrawn(map.floorTop[i]), 1);
    }
}

TEST_F(WorldDrawTest, LockedMarksStayWhileTheViewMovesAndShowclusterPrintsOnChange) {
    const rowMap_t map = RowOfRooms();
    Load(map.lumps);
    Set("r_showcluster", "1");
    Render(64, 0, 64, 0);
    EXPECT_TRUE(HasLine(TakeOutput(), "cluster:0  area:0"));
    EXPECT_EQ(tr.viewCluster, 0);
    // The same cluster again: nothing new is marked or printed.
    const int visCount = trv.visCount;
    Render(100, 0, 64, 0);
    EXPECT_EQ(trv.visCount, visCount);
    EXPECT_EQ(TakeOutput(), "");

    Set("r_lockpvs", "1");
    Render(1700, 0, 64, 180);
    EXPECT_EQ(RoomsDrawn(map), (std::set<int>{0, 1}));
    EXPECT_EQ(TakeOutput(), "");
    Set("r_lockpvs", "0");
    Render(1700, 0, 64, 180);
    EXPECT_EQ(RoomsDrawn(map), (std::set<int>{2, 3}));
    EXPECT_TRUE(HasLine(TakeOutput(), "cluster:3  area:3"));

    // A changed mask marks again in the same cluster.
    sceneDef_t hidden = Camera(1700, 0, 64, 180);
    hidden.areaMask[0] = 1 << 2;
    Render(hidden);
    EXPECT_EQ(RoomsDrawn(map), (std::set<int>{3}));
    EXPECT_EQ(trv.visCount, visCount + 2);
    Render(1700, 0, 64, 180);
    EXPECT_EQ(RoomsDrawn(map), (std::set<int>{2, 3}));

    // With r_drawworld 0 nothing of the world is queued.
    Set("r_drawworld", "0");
    Render(64, 0, 64, 0);
    EXPECT_TRUE(RoomsDrawn(map).empty());
}

TEST_F(WorldDrawTest, FacesSeenFromBehindAreCulledBeyondTheMargin) {
    const bspLumps_t walls = ThreeWalls();
    Load(walls);
    // The face on the -x side of each lane's wall (plane x = 100).
    int face[3] = {-1, -1, -1};
    for (int k = 0; k < static_cast<int>(walls.surfaces.size()); k++) {
        const mapSurface_t &s = walls.surfaces[k];
        if (s.normal[0] == -1) face[static_cast<int>(s.bounds0[1] + 64) / 1000] = k;
    }
    struct Case {
        int lane;
        float x, yaw;
        bool planeCull;
        bool drawn;
    };
    const Case cases[] = {
        {0, 107, 180, true, true},    // 7 units behind a front-sided face
        {0, 109, 180, true, false},   // 9 units behind
        {0, 140, 180, false, true},   // r_facePlaneCull 0 keeps it
        {0, 60, 0, true, true},       // seen from the front
        {1, 93, 0, true, true},       // 7 units in front of a back-sided face
        {1, 91, 0, true, false},      // 9 units in front
        {1, 140, 180, true, true},    // a back-sided face seen from behind
        {2, 140, 180, true, true},    // two-sided, from behind
        {2, 60, 0, true, true},       // two-sided, from the front
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "lane " << c.lane << " at x " << c.x);
        Set("r_facePlaneCull", c.planeCull ? "1" : "0");
        Render(c.x, 1000.0f * static_cast<float>(c.lane), 32, c.yaw);
        EXPECT_EQ(Drawn(face[c.lane]) != nullptr, c.drawn);
    }
}

TEST_F(WorldDrawTest, GridsAreCulledBySphereThenBoxUnlessCurvesOrCullingAreOff) {
    const rowMap_t map = RowOfRooms();
    ASSERT_GE(map.patch, 0);
    Load(map.lumps);
    struct Case {
        const char *what;
        float x, yaw;
        bool nocurves, nocull;
        bool drawn;
        int sphereTests;  // in + clip + out
    };
    const Case cases[] = {
        {"ahead", 400, 0, false, false, true, 1},
        {"behind the viewer in the same leaf", 690, 0, false, false, false, 1},
        {"r_nocurves", 400, 0, true, false, false, 0},
        {"r_nocull draws it and counts nothing", 690, 0, true, true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Set("r_nocurves", c.nocurves ? "1" : "0");
        Set("r_nocull", c.nocull ? "1" : "0");
        Set("r_novis", "1");
        Render(c.x, 0, 64, c.yaw);
        EXPECT_EQ(Drawn(map.patch) != nullptr, c.drawn);
        const frameCounters_t &pc = backEnd.pc;
        EXPECT_EQ(pc.patchSphereIn + pc.patchSphereClip + pc.patchSphereOut, c.sphereTests);
        // A box test follows a clipped sphere only.
        EXPECT_EQ(pc.patchBoxIn + pc.patchBoxClip + pc.patchBoxOut, pc.patchSphereClip);
    }
    // Seen from afar the grid's sphere lies wholly inside the frustum.
    Set("r_nocull", "0");
    Set("r_nocurves", "0");
    Render(100, 0, 300, 0);
    EXPECT_EQ(backEnd.pc.patchSphereIn, 1);
}

TEST_F(WorldDrawTest, DynamicLightsReachOnlyTheSurfacesInTheirRadius) {
    const rowMap_t map = RowOfRooms();
    Load(map.lumps);
    Set("r_novis", "1");
    struct Case {
        const char *what;
        vec3_t origin;
        float radius;
        bool floor0, patch;  // room 0's floor, room 1's grid
    };
    const Case cases[] = {
        {"above room 0, within reach of its floor plane", {128, 0, 50}, 100, true, false},
        {"too high above the floor plane", {128, 0, 150}, 100, false, false},
        {"a face takes any light near its plane, however far along it", {-5000, 0, 20}, 30, true, false},
        {"beside the grid's box", {592, 0, 20}, 30, true, true},
        {"beyond the grid's box on x", {700, 0, 8}, 30, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clRendererExports.AddDynamicLight(c.origin, c.radius, 1, 1, 1, 0);
        Render(-400, 0, 64, 0);
        ASSERT_NE(Drawn(map.floorTop[0]), nullptr);
        ASSERT_NE(Drawn(map.patch), nullptr);
        EXPECT_EQ(Drawn(map.floorTop[0])->dlightFlag, c.floor0 ? 1 : 0);
        EXPECT_EQ(Drawn(map.patch)->dlightFlag, c.patch ? 1 : 0);
        int lit = 0;
        for (const auto &d : drawn) lit += d.key.dlightFlag;
        EXPECT_EQ(backEnd.pc.dlightSurfaces, lit);
        EXPECT_GT(backEnd.pc.dlightSurfacesCulled, 0);
    }
    // Without lights no mask is narrowed.
    Render(-400, 0, 64, 0);
    EXPECT_EQ(Drawn(map.floorTop[0])->dlightFlag, 0);
    EXPECT_EQ(backEnd.pc.dlightSurfaces + backEnd.pc.dlightSurfacesCulled, 0);
}

TEST_F(WorldDrawTest, BrushModelsTakeTheirFogLightsAndShaderInTheirOwnSpace) {
    const rowMap_t map = RowOfRooms();
    ASSERT_EQ(map.modelSurfaces.size(), 6u);
    Load(map.lumps);
    const int model = clRendererExports.RegisterModel("*1");
    ASSERT_GT(model, 0);
    const int twosided = clRendererExports.LoadShader("textures/test/twosided");
    struct Case {
        const char *what;
        vec3_t origin;
        vec3_t light;  // radius 20; z below -1000: no light
        int customShader;
        int fog;
        bool lit;
    };
    const Case cases[] = {
        {"outside the fog", {400, 0, 10}, {0, 0, -5000}, 0, 0, false},
        {"minimum corner outside, maximum corner inside", {580, 0, 10}, {0, 0, -5000}, 0, 1, false},
        {"minimum corner inside", {620, 0, 10}, {0, 0, -5000}, 0, 1, false},
        {"a light beside the moved cube", {400, 0, 10}, {440, 16, 26}, 0, 0, true},
        {"a light beside where the cube lies unmoved", {400, 0, 10}, {40, 16, 16}, 0, 0, false},
        {"a custom shader", {400, 0, 10}, {0, 0, -5000}, twosided, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        renderEntity_t e{};
        e.reType = REFTYPE_MODEL;
        e.modelHandle = model;
        e.customShader = c.customShader;
        Vec3_Copy(c.origin, e.origin);
        Axis_SetIdentity(e.axis);
        clRendererExports.AddRefEntityToScene(&e);
        if (c.light[2] > -1000) clRendererExports.AddDynamicLight(c.light, 20, 1, 1, 1, 0);
        Render(-400, 0, 64, 0);
        int seen = 0, lit = 0;
        for (int k : map.modelSurfaces) {
            const sortKeyFields_t *key = Drawn(k);
            if (!key) continue;
            seen++;
            // Faces narrow the model's mask by the light's world origin
            // against their own planes, so only some of a lit cube's are.
            lit += key->dlightFlag;
            EXPECT_EQ(key->entityNumber, 0);
            EXPECT_EQ(key->fogNumber, c.fog);
            const shaderRecord_t *shader = R_ShaderAtSortedIndex(key->sortedShader);
            EXPECT_STREQ(shader->name, c.customShader ? "textures/test/twosided" : "textures/test/floor");
        }
        // The cube's faces towards the viewer pass the plane cull.
        EXPECT_GE(seen, 1);
        EXPECT_EQ(lit > 0, c.lit);
        EXPECT_EQ(trv.scene.entities[0].dlightMask != 0, c.lit);
    }
    // A cube behind the viewer queues nothing.
    renderEntity_t e{};
    e.reType = REFTYPE_MODEL;
    e.modelHandle = model;
    Vec3_Set(e.origin, -800, 0, 10);
    Axis_SetIdentity(e.axis);
    clRendererExports.AddRefEntityToScene(&e);
    Render(-400, 0, 64, 0);
    for (int k : map.modelSurfaces) EXPECT_EQ(Drawn(k), nullptr);
}

TEST_F(WorldDrawTest, SpritesAndPolygonsFindTheFogVolumeTheyOverlap) {
    const rowMap_t map = RowOfRooms();
    Load(map.lumps);
    ASSERT_EQ(tr_world->numFogs, 2);
    const fogVolume_t &fog = tr_world->fogs[1];
    EXPECT_FLOAT_EQ(fog.bounds[0][0], 600);
    EXPECT_FLOAT_EQ(fog.bounds[1][2], 100);
    struct Case {
        vec3_t centre;
        float radius;
        int sphereFog;  // the sphere only touching the box is outside
        int boundsFog;  // the box of the sphere touching it is inside
    };
    const Case cases[] = {
        {{650, 0, 50}, 1, 1, 1},
        {{590, 0, 50}, 10, 0, 1},
        {{589, 0, 50}, 10, 0, 0},
        {{650, 0, 110}, 11, 1, 1},
        {{650, 150, 50}, 10, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre[0] << " " << c.centre[1] << " " << c.centre[2]);
        EXPECT_EQ(R_FogNumForSphere(c.centre, c.radius), c.sphereFog);
        vec3_t mins, maxs;
        for (int k = 0; k < 3; k++) mins[k] = c.centre[k] - c.radius, maxs[k] = c.centre[k] + c.radius;
        EXPECT_EQ(R_FogNumForBounds(mins, maxs), c.boundsFog);
    }
}

// A chain of decision nodes, each with a leaf beside it, and one face in the
// last leaf: a tree as deep as it has nodes.
bspLumps_t DeepChain(int depth) {
    bspLumps_t map;
    mapShader_t shader{};
    std::strcpy(shader.shader, "textures/test/floor");
    map.shaders.push_back(shader);
    map.planes.push_back({{0, 0, 1}, -1000});
    mapSurface_t face{};
    face.surfaceType = MAPSURF_PLANAR;
    face.fogNum = -1;
    face.lightmapNum = LIGHTMAP_BY_VERTEX;
    face.numVerts = 3;
    face.numIndexes = 3;
    face.normal[0] = -1;
    for (int i = 0; i < 3; i++) {
        mapDrawVert_t v{};
        v.xyz[0] = 100;
        v.xyz[1] = i == 1 ? 10.0f : 0.0f;
        v.xyz[2] = i == 2 ? 10.0f : 0.0f;
        map.drawVerts.push_back(v);
        map.drawIndexes.push_back(i);
    }
    map.surfaces.push_back(face);
    map.leafSurfaces.push_back(0);
    for (int i = 0; i < depth; i++) {
        mapNode_t node{};
        node.children[0] = i + 1 < depth ? i + 1 : -1 - depth;  // the last node's front: the leaf with the face
        node.children[1] = -1 - i;
        for (int k = 0; k < 3; k++) node.mins[k] = -2000, node.maxs[k] = 2000;
        map.nodes.push_back(node);
    }
    for (int i = 0; i <= depth; i++) {
        mapLeaf_t leaf{};
        for (int k = 0; k < 3; k++) leaf.mins[k] = -2000, leaf.maxs[k] = 2000;
        leaf.numLeafSurfaces = i == depth ? 1 : 0;
        map.leafs.push_back(leaf);
    }
    mapModel_t world{};
    for (int k = 0; k < 3; k++) world.mins[k] = -2000, world.maxs[k] = 2000;
    world.numSurfaces = 1;
    map.models.push_back(world);
    return map;
}

TEST_F(WorldDrawTest, ATreeDeeperThanTheCallStackIsWalked) {
    Load(DeepChain(12000));
    // On a thread whose stack holds far fewer frames than the tree's depth.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    using Self = std::remove_pointer_t<decltype(this)>;
    auto render = [](void *self) -> void * {
        static_cast<Self *>(self)->Render(0, 0, 0, 0);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, render, this), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_NE(Drawn(0), nullptr);
    EXPECT_EQ(backEnd.pc.leafs, 12001);
}

TEST_F(WorldDrawTest, MarkingWithoutAWorldIsADropError) {
    EXPECT_EQ(ExpectDrop([] { R_MarkVisibleLeaves(); }), "R_PointInLeaf: bad model");
    const vec3_t centre = {0, 0, 0};
    EXPECT_EQ(R_FogNumForSphere(centre, 1000), 0);
}

}  // namespace
}  // namespace zaln::test
