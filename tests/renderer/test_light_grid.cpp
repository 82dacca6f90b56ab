// Entity lighting from the light grid on the GL call recorder: trilinear
// sampling at known points of a grid of known cells, points outside the
// grid (the near faces and the far faces, which must not read past it),
// solid cells, the cell directions, the scene without a world, the
// sample map's grid as the map writer lights it from its light entities,
// and the grid of every map the tools generate, which must fit the map.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/tr_light.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/course_map_writer.h"
#include "tools/large_map_writer.h"
#include "tools/rooms_world_writer.h"
#include "tools/sample_map_writer.h"

namespace zaln::test {
namespace {

using tools::bspLumps_t;

class LightGridTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Hunk_Clear();
        StartQuiet();
        // Grid colours as they are in the file.
        Set("r_mapOverBrightBits", std::to_string(tr.overbrightBits).c_str());
        Set("r_ambientScale", "1");
        Set("r_directedScale", "1");
    }
    void TearDown() override {
        Set("r_mapOverBrightBits", "2");
        Set("r_ambientScale", "0.5");
        Set("r_directedScale", "1");
        RendererTest::TearDown();
    }
    void Load(const bspLumps_t &map) {
        const std::vector<uint8_t> bytes = tools::BSP_Write(map);
        ri.fileWrite("maps/grid.bsp", bytes.data(), static_cast<int>(bytes.size()));
        clRendererExports.LoadWorldMap("maps/grid.bsp");
        TakeOutput();
        ASSERT_NE(tr_world, nullptr);
        ASSERT_NE(tr_world->lightGridData, nullptr);
    }
    struct sample_t {
        vec3_t ambient, directed, direction;
    };
    static sample_t Sample(float x, float y, float z) {
        sample_t s;
        const vec3_t point = {x, y, z};
        R_SampleLightGrid(point, s.ambient, s.directed, s.direction);
        return s;
    }
};

// The sample map's grid (origin 0 0 0, cells of 64 64 128, 25 x 17 x 3)
// with every cell's ambient red 8 + 8 x, green 8 + 8 y, blue 8 + 64 z,
// directed 100 from straight above.
bspLumps_t KnownGrid() {
    bspLumps_t map = tools::SampleMap_Build();
    EXPECT_EQ(map.lightGrid.size(), size_t(25 * 17 * 3 * 8));
    for (int z = 0; z < 3; z++) {
        for (int y = 0; y < 17; y++) {
            for (int x = 0; x < 25; x++) {
                uint8_t *cell = &map.lightGrid[((z * 17 + y) * 25 + x) * 8];
                cell[0] = static_cast<uint8_t>(8 + 8 * x);
                cell[1] = static_cast<uint8_t>(8 + 8 * y);
                cell[2] = static_cast<uint8_t>(8 + 64 * z);
                cell[3] = cell[4] = cell[5] = 100;
                cell[6] = cell[7] = 0;
            }
        }
    }
    return map;
}

uint8_t *Cell(bspLumps_t &map, int x, int y, int z) { return &map.lightGrid[((z * 17 + y) * 25 + x) * 8]; }

TEST_F(LightGridTest, PointsAreLitByTheEightCellsAroundThemWeightedByNearness) {
    Load(KnownGrid());
    EXPECT_FLOAT_EQ(tr_world->lightGridOrigin[0], 0);
    struct pointCase_t {
        const char *name;
        vec3_t point;
        vec3_t ambient;
    } cases[] = {
        {"on a cell", {128, 64, 0}, {24, 16, 8}},
        {"between cells", {96, 16, 32}, {20, 10, 24}},
        {"fractions on every axis", {160, 208, 224}, {28, 34, 120}},
        // Before the first cell the cell stays the first but the fraction is
        // the point's own: half of cell 0 and half of cell 1.
        {"before the near face", {-32, 0, 0}, {12, 8, 8}},
        // Past the last cell the corners beyond are the last cell again.
        {"past the far face", {1536 + 32, 1024 + 500, 256 + 64}, {200, 136, 136}},
        {"far outside", {-1e30f, 1e30f, 1e9f}, {8, 136, 136}},
    };
    for (const pointCase_t &c : cases) {
        const sample_t s = Sample(c.point[0], c.point[1], c.point[2]);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(s.ambient[k], c.ambient[k], 1e-3f) << c.name << " " << k;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(s.directed[k], 100, 1e-3f) << c.name << " " << k;
        EXPECT_NEAR(s.direction[2], 1, 1e-5f) << c.name;
    }
    // The scales apply to what was sampled.
    Set("r_ambientScale", "0.5");
    Set("r_directedScale", "2");
    const sample_t scaled = Sample(128, 64, 0);
    EXPECT_FLOAT_EQ(scaled.ambient[0], 12);
    EXPECT_FLOAT_EQ(scaled.directed[0], 200);
}

TEST_F(LightGridTest, SolidCellsAreSkippedAndTheRestWeighedUp) {
    bspLumps_t map = KnownGrid();
    // Between cells x 1 and 2 at y 0, z 0: cell 2's column is solid.
    for (int y = 0; y < 2; y++) {
        for (int z = 0; z < 2; z++) std::fill(Cell(map, 2, y, z), Cell(map, 2, y, z) + 3, 0);
    }
    // Around (704, 704, 64) every cell is solid.
    for (int x = 11; x < 13; x++) {
        for (int y = 11; y < 13; y++) {
            for (int z = 0; z < 2; z++) std::fill(Cell(map, x, y, z), Cell(map, x, y, z) + 3, 0);
        }
    }
    Load(map);
    const sample_t half = Sample(96, 0, 0);
    EXPECT_NEAR(half.ambient[0], 16, 1e-3f);  // cell 1 alone
    EXPECT_NEAR(half.directed[1], 100, 1e-3f);
    const sample_t solid = Sample(704, 704, 64);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(solid.ambient[k], 0) << k;
        EXPECT_EQ(solid.directed[k], 0) << k;
        EXPECT_EQ(solid.direction[k], 0) << k;
    }
}

TEST_F(LightGridTest, CellDirectionsAreTwoAnglesOfAQuarterTurnIn64Steps) {
    struct directionCase_t {
        uint8_t fromUp, around;
        vec3_t direction;
    } cases[] = {
        {0, 0, {0, 0, 1}}, {64, 0, {1, 0, 0}}, {64, 64, {0, 1, 0}}, {128, 0, {0, 0, -1}}, {32, 128, {-0.70710677f, 0, 0.70710677f}},
    };
    for (const directionCase_t &c : cases) {
        bspLumps_t map = KnownGrid();
        for (size_t i = 0; i < map.lightGrid.size(); i += 8) map.lightGrid[i + 6] = c.fromUp, map.lightGrid[i + 7] = c.around;
        Load(map);
        const sample_t s = Sample(300, 300, 100);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(s.direction[k], c.direction[k], 5e-3f) << int(c.fromUp) << " " << int(c.around);
        clRendererExports.Shutdown(1);
        Hunk_Clear();
        StartQuiet();
    }
}

TEST_F(LightGridTest, ModelsAreLitFromTheGridOrWithoutAWorldFromTheSun) {
    Load(KnownGrid());
    sceneState_t scene{};
    trRefEntity_t entity{};
    Vec3_Set(entity.e.origin, 128, 64, 0);
    Axis_SetIdentity(entity.e.axis);
    entity.e.entityNumber = 100;
    R_EntityLighting(&scene, &entity);
    EXPECT_NEAR(entity.ambientLight[0], 24, 1e-3f);
    EXPECT_NEAR(entity.directedLight[0], 100, 1e-3f);
    EXPECT_NEAR(entity.lightDir[2], 1, 1e-5f);
    byte packed[4];
    std::memcpy(packed, &entity.ambientLightInt, 4);
    EXPECT_EQ(packed[0], 24);
    EXPECT_EQ(packed[3], 255);

    // A scene of no world: the same light for every model, from the sun.
    scene.flags = RDF_NOWORLDMODEL;
    entity.lightingCalculated = 0;
    R_EntityLighting(&scene, &entity);
    EXPECT_FLOAT_EQ(entity.ambientLight[0], std::min(150 * tr.identityLight, float(tr.identityLightByte)));
    EXPECT_FLOAT_EQ(entity.directedLight[1], 150 * tr.identityLight);
    EXPECT_NEAR(entity.lightDir[0], 0.45f / std::sqrt(0.45f * 0.45f + 0.3f * 0.3f + 0.9f * 0.9f), 1e-5f);
}

TEST_F(LightGridTest, TheSampleMapsGridIsLitFromItsLightsAndDarkInSolid) {
    Load(tools::SampleMap_Build());
    // Under room B's light: bright, and lit from above.
    const sample_t below = Sample(1280, 256, 64);
    EXPECT_GT(below.directed[0], 20);
    EXPECT_GT(below.direction[2], 0.9f);
    // Beside it, lit from the light's side.
    const sample_t beside = Sample(1088, 256, 200);
    EXPECT_GT(beside.direction[0], 0.9f);
    // The light is bluish.
    EXPECT_GT(below.directed[2], below.directed[0]);
    // Inside room A's pillar every cell is solid.
    const int cell = ((1 * 17 + 4) * 25 + 4) * 8;  // (256, 256, 128)
    for (int k = 0; k < 3; k++) EXPECT_EQ(tr_world->lightGridData[cell + k], 0);
    // Far from every light only the ambient light is left.
    const sample_t dark = Sample(768, 1000, 0);
    EXPECT_LT(dark.directed[0], below.directed[0] / 4);
    EXPECT_GT(dark.ambient[0], 0);
}

// A grid whose cell count does not fit the world's bounds is refused with a
// warning, and the map's models are then lit as without a world.
TEST_F(LightGridTest, EveryGeneratedMapsGridFitsItsBoundsAndLightsItsModels) {
    struct mapCase_t {
        const char *name;
        bspLumps_t map;
        vec3_t underALight;  // a point in the open below one of the map's lights, or none
    } cases[] = {
        {"sample", tools::SampleMap_Build(), {1280, 256, 64}},
        {"sample with team spots", tools::SampleMap_BuildWithSpots("team_CTF_redspawn"), {1280, 256, 64}},
        {"large", tools::LargeMap_Build(2), {256, 128, 64}},
        {"course", tools::Course_BuildMap(tools::Course_Describe()), {135, 64, 40}},
        {"open level", tools::OpenLevel_Map(tools::openLevelDesc_t{}), {}},
        {"rooms", tools::RoomsWorld_Map(tools::roomsWorldDesc_t{}), {}},
    };
    for (const mapCase_t &c : cases) {
        const std::vector<uint8_t> bytes = tools::BSP_Write(c.map);
        ri.fileWrite("maps/generated.bsp", bytes.data(), static_cast<int>(bytes.size()));
        clRendererExports.LoadWorldMap("maps/generated.bsp");
        EXPECT_THAT(TakeOutput(), ::testing::Not(::testing::HasSubstr("light grid mismatch"))) << c.name;
        ASSERT_NE(tr_world, nullptr) << c.name;
        EXPECT_NE(tr_world->lightGridData, nullptr) << c.name;
        const int *n = tr_world->lightGridBounds;
        EXPECT_EQ(size_t(n[0]) * n[1] * n[2] * 8, c.map.lightGrid.size()) << c.name;
        if (c.underALight[0] != 0 && tr_world->lightGridData) {
            // Lit by the grid: the light from above, not the sun's light of
            // a model without a grid.
            sceneState_t scene{};
            trRefEntity_t entity{};
            Vec3_Copy(c.underALight, entity.e.origin);
            Axis_SetIdentity(entity.e.axis);
            entity.e.entityNumber = 100;
            R_EntityLighting(&scene, &entity);
            EXPECT_GT(entity.lightDir[2], 0.9f) << c.name;
            EXPECT_GT(entity.directedLight[0], 20) << c.name;
            EXPECT_NE(entity.directedLight[0], 150 * tr.identityLight) << c.name;
        }
        clRendererExports.Shutdown(1);
        Hunk_Clear();
        StartQuiet();
    }
}

TEST_F(LightGridTest, TheSampleMapsLightmapsAreLitFromItsLightsWithShadows) {
    const bspLumps_t map = tools::SampleMap_Build();
    const int pages = static_cast<int>(map.lightmaps.size() / MAP_LIGHTMAP_BYTES);
    ASSERT_GT(pages, 0);
    // The texel a point of an axial face falls on, from the face's vertexes
    // (lightmap coordinates are linear in the face's two axes).
    auto texel = [&](const mapSurface_t &s, float u, float w, int axisU, int axisW) {
        const mapDrawVert_t &a = map.drawVerts[s.firstVert], &c = map.drawVerts[s.firstVert + 2];
        const float fu = (u - a.xyz[axisU]) / (c.xyz[axisU] - a.xyz[axisU]);
        const float fw = (w - a.xyz[axisW]) / (c.xyz[axisW] - a.xyz[axisW]);
        const float ls = a.lightmap[0] + fu * (c.lightmap[0] - a.lightmap[0]);
        const float lt = a.lightmap[1] + fw * (c.lightmap[1] - a.lightmap[1]);
        const int x = static_cast<int>(ls * MAP_LIGHTMAP_SIZE), y = static_cast<int>(lt * MAP_LIGHTMAP_SIZE);
        return &map.lightmaps[static_cast<size_t>(s.lightmapNum) * MAP_LIGHTMAP_BYTES + (y * MAP_LIGHTMAP_SIZE + x) * 3];
    };
    const mapSurface_t *roomBFloor = nullptr, *roomAFloor = nullptr;
    for (const mapSurface_t &s : map.surfaces) {
        if (s.surfaceType != MAPSURF_PLANAR) continue;
        ASSERT_GE(s.lightmapNum, 0);
        ASSERT_LT(s.lightmapNum, pages);
        for (int k = 0; k < s.numVerts; k++) {
            for (float c : map.drawVerts[s.firstVert + k].lightmap) {
                EXPECT_GT(c, 0);
                EXPECT_LT(c, 1);
            }
        }
        // Floors at z = 0 holding a room's centre.
        const mapDrawVert_t &a = map.drawVerts[s.firstVert], &c = map.drawVerts[s.firstVert + 2];
        auto holds = [&](float x, float y) {
            return std::min(a.xyz[0], c.xyz[0]) <= x && x <= std::max(a.xyz[0], c.xyz[0]) &&
                   std::min(a.xyz[1], c.xyz[1]) <= y && y <= std::max(a.xyz[1], c.xyz[1]);
        };
        if (s.normal[2] != 1 || a.xyz[2] != 0) continue;
        if (holds(1280, 256)) roomBFloor = &s;
        if (holds(256, 256)) roomAFloor = &s;
    }
    ASSERT_TRUE(roomBFloor && roomAFloor);
    // Room B's floor: bright under its light, bluish, and dim in a corner.
    const uint8_t *under = texel(*roomBFloor, 1280, 256, 0, 1);
    const uint8_t *corner = texel(*roomBFloor, 1530, 10, 0, 1);
    EXPECT_GT(under[2], under[0]);
    EXPECT_GT(under[0], 2 * corner[0]);
    // Room A's floor: the pillar (224..288 on x and y) shades the floor
    // behind it from the light at (384, 384, 200), but not beside it.
    const uint8_t *shaded = texel(*roomAFloor, 200, 200, 0, 1);
    const uint8_t *open = texel(*roomAFloor, 200, 440, 0, 1);
    EXPECT_GT(open[0], 2 * shaded[0]);
}

}  // namespace
}  // namespace zaln::test
