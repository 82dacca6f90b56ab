// Patch grids on the GL call recorder: subdivision against r_subdivisions,
// flat lines dropped, grids turned wider than tall, seam normals, and on
// maps from the project's map writer the stitching of neighbouring patches
// (the sample map's two patches with 3 and 5 vertexes along their shared
// edge), level-of-detail error sharing, and no grid left on the zone.
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "renderer/tr_curve.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/sample_map_writer.h"

namespace zaln::test {
namespace {

using tools::bspLumps_t;

// Zone blocks the renderer holds, counted through its imports.
int zoneBlocks;
void *(*realZoneAlloc)(int);
void (*realZoneFree)(void *);
void *CountedZoneAlloc(int size) {
    zoneBlocks++;
    return realZoneAlloc(size);
}
void CountedZoneFree(void *block) {
    zoneBlocks--;
    realZoneFree(block);
}

class PatchGridTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Hunk_Clear();
        StartQuiet();
        realZoneAlloc = ri.zoneAlloc;
        realZoneFree = ri.zoneFree;
        ri.zoneAlloc = CountedZoneAlloc;
        ri.zoneFree = CountedZoneFree;
        zoneBlocks = 0;
    }
    void TearDown() override {
        ri.zoneAlloc = realZoneAlloc;
        ri.zoneFree = realZoneFree;
        Set("r_subdivisions", "4");
        RendererTest::TearDown();
    }
    void Restart() {
        ri.zoneAlloc = realZoneAlloc;
        ri.zoneFree = realZoneFree;
        clRendererExports.Shutdown(1);
        Hunk_Clear();
        StartQuiet();
        ri.zoneAlloc = CountedZoneAlloc;
        ri.zoneFree = CountedZoneFree;
    }
    // A grid of the control points (row after row), released by the test.
    gridMesh_t *Build(int width, int height, const std::function<void(int column, int row, vec3_t out)> &at) {
        std::vector<drawVertex_t> points(static_cast<size_t>(width * height));
        for (int r = 0; r < height; r++) {
            for (int c = 0; c < width; c++) {
                drawVertex_t &v = points[r * width + c];
                at(c, r, v.xyz);
                v.st[0] = static_cast<float>(c), v.st[1] = static_cast<float>(r);
                v.colour[0] = v.colour[1] = v.colour[2] = v.colour[3] = 200;
            }
        }
        return R_BuildPatchGrid(width, height, points.data());
    }
    // Zone blocks a load of the map leaves behind, on a fresh renderer.
    int ZoneBlocksAfterLoading(const bspLumps_t &map) {
        Restart();
        zoneBlocks = 0;
        Write(map);
        try {
            clRendererExports.LoadWorldMap("maps/patches.bsp");
        } catch (const EngineError &) {
            Com_ClearErrorState();
        }
        TakeOutput();
        return zoneBlocks;
    }
    // The same map with its patches never drawn: no grids are built.
    static bspLumps_t WithoutGrids(bspLumps_t map) {
        for (const mapSurface_t &s : map.surfaces) {
            if (s.surfaceType == MAPSURF_PATCH) map.shaders[s.shaderNum].surfaceFlags |= tools::MAPSURF_NODRAW;
        }
        return map;
    }
    static void Write(const bspLumps_t &map) {
        const std::vector<uint8_t> bytes = tools::BSP_Write(map);
        ri.fileWrite("maps/patches.bsp", bytes.data(), static_cast<int>(bytes.size()));
    }
    static std::string Load(const bspLumps_t &map) {
        Write(map);
        clRendererExports.LoadWorldMap("maps/patches.bsp");
        return TakeOutput();
    }
};

// A row bowed by `bow` across x, `step` apart (its curve stays within
// bow / 2 of the chord: y = 2 bow t (1 - t)), straight along z.
void BowedRow(float bow, float step, int column, int row, vec3_t out) {
    Vec3_Set(out, step * static_cast<float>(column), column == 1 ? bow : 0, 64.0f * static_cast<float>(row));
}

TEST_F(PatchGridTest, SubdivisionSplitsOnlyWhereTheCurveStraysMoreThanAllowed) {
    struct subdivisionCase_t {
        const char *subdivisions;
        float bow, step;
        int width;           // the rows are straight: always 2 high
        float middleError;   // of column 1 when the grid is not split, else 0
    } cases[] = {
        {"4", 0, 64, 2, 0},             // flat both ways: 2 x 2
        {"4", 6, 64, 3, 1.0f / 3},      // 3 from the chord, within 4
        {"1", 6, 64, 5, 0},             // split once: spans of 0.75
        {"0.5", 6, 64, 9, 0},           // twice: 0.1875
        {"1", 20000, 100000, 65, 0},    // until the grid is full
    };
    for (const subdivisionCase_t &c : cases) {
        Set("r_subdivisions", c.subdivisions);
        gridMesh_t *grid =
            Build(3, 3, [&](int column, int row, vec3_t out) { BowedRow(c.bow, c.step, column, row, out); });
        const std::string label = std::string(c.subdivisions) + " " + std::to_string(c.bow);
        EXPECT_EQ(grid->width, c.width) << label;
        EXPECT_EQ(grid->height, 2) << label;
        if (c.middleError != 0) {
            EXPECT_FLOAT_EQ(grid->widthLodError[1], c.middleError) << label;
        }
        // Every vertex lies on the curve, the ends included.
        for (int i = 0; i < grid->width * grid->height; i++) {
            const float t = grid->vertexes[i].xyz[0] / (2 * c.step);
            EXPECT_NEAR(grid->vertexes[i].xyz[1], 2 * c.bow * t * (1 - t), c.bow * 1e-5f + 1e-4f) << label;
            EXPECT_NEAR(grid->vertexes[i].st[0], 2 * t, 1e-4f) << label;
        }
        EXPECT_FLOAT_EQ(grid->vertexes[grid->width - 1].xyz[0], 2 * c.step) << label;
        // Columns of the patch's own control points have no error.
        EXPECT_EQ(grid->widthLodError[0], 0) << label;
        EXPECT_EQ(grid->widthLodError[grid->width - 1], 0) << label;
        R_ReleaseGridMesh(grid);
    }
    EXPECT_EQ(zoneBlocks, 0);
}

TEST_F(PatchGridTest, AGridTallerThanWideIsTurnedWithItsRowsReversed) {
    // 3 x 9, bowed by 4 both ways (2 from each chord): nothing is split.
    gridMesh_t *grid = Build(3, 9, [](int column, int row, vec3_t out) {
        Vec3_Set(out, 32.0f * static_cast<float>(column), 16.0f * static_cast<float>(row),
                 (column == 1 ? 4.0f : 0.0f) + (row % 2 ? 4.0f : 0.0f));
    });
    ASSERT_EQ(grid->width, 9);
    ASSERT_EQ(grid->height, 3);
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 9; i++) {
            const drawVertex_t &v = grid->vertexes[j * 9 + i];
            EXPECT_FLOAT_EQ(v.xyz[0], 32.0f * static_cast<float>(j)) << j << " " << i;
            EXPECT_FLOAT_EQ(v.xyz[1], 16.0f * static_cast<float>(8 - i)) << j << " " << i;
        }
    }
    // Row errors became column errors, reversed; column errors row errors.
    for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(grid->widthLodError[i], i % 2 ? 0.5f : 0) << i;
    EXPECT_FLOAT_EQ(grid->heightLodError[1], 0.5f);
    R_ReleaseGridMesh(grid);
}

TEST_F(PatchGridTest, NormalsFaceTheSameSideAndMeetAcrossASeam) {
    // A flat patch across x (columns) and y (rows): normals along +z.
    gridMesh_t *flat = Build(3, 3, [](int column, int row, vec3_t out) {
        Vec3_Set(out, 10.0f * static_cast<float>(column), 10.0f * static_cast<float>(row), 5);
    });
    for (int i = 0; i < flat->width * flat->height; i++) {
        EXPECT_FLOAT_EQ(flat->vertexes[i].normal[2], 1) << i;
    }
    R_ReleaseGridMesh(flat);

    // A closed ring of four segments around the z axis, straight along z:
    // its first and last columns meet, so the seam's normals see both
    // sides and point straight out, like every other vertex at an end of a
    // segment.
    const float ring[9][2] = {{64, 0}, {64, 64}, {0, 64}, {-64, 64}, {-64, 0}, {-64, -64}, {0, -64}, {64, -64}, {64, 0}};
    gridMesh_t *tube = Build(9, 3, [&](int column, int row, vec3_t out) {
        Vec3_Set(out, ring[column][0], ring[column][1], 32.0f * static_cast<float>(row));
    });
    ASSERT_GT(tube->width, 9);
    for (int j = 0; j < tube->height; j++) {
        const drawVertex_t &first = tube->vertexes[j * tube->width];
        const drawVertex_t &last = tube->vertexes[j * tube->width + tube->width - 1];
        EXPECT_NEAR(std::fabs(first.normal[0]), 1, 1e-4f) << j;
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(first.normal[k], last.normal[k]) << j << " " << k;
    }
    R_ReleaseGridMesh(tube);
    EXPECT_EQ(zoneBlocks, 0);
}

// The sample map's two patches of room C that share the edge at y = 784.
struct bulge_t {
    const gridMesh_t *south = nullptr, *north = nullptr;
};
bulge_t FindBulge() {
    bulge_t out;
    for (int i = 0; i < tr_world->numSurfaces; i++) {
        const gridMesh_t *grid = R_SurfaceGrid(tr_world->surfaces[i]);
        if (!grid || grid->meshBounds[0][0] < 1400) continue;
        (grid->meshBounds[0][1] < 780 ? out.south : out.north) = grid;
    }
    return out;
}

// Heights (z) of the grid's vertexes on the shared edge.
std::vector<float> EdgeHeights(const gridMesh_t *grid) {
    std::vector<float> heights;
    for (int i = 0; i < grid->width * grid->height; i++) {
        if (std::fabs(grid->vertexes[i].xyz[1] - 784) < 0.01f) heights.push_back(grid->vertexes[i].xyz[2]);
    }
    return heights;
}

TEST_F(PatchGridTest, NeighbouringPatchesOfOneGroupAreStitchedUntilNoCrackIsLeft) {
    struct stitchCase_t {
        const char *name;
        const char *subdivisions;
        std::function<void(bspLumps_t &)> change;
        int fixes;
        size_t southEdge, northEdge;  // vertexes along the shared edge
    } cases[] = {
        // 3 along the edge against 5: two rows go into the coarser patch.
        {"sample map", "4", [](bspLumps_t &) {}, 2, 5, 5},
        // Split finer, both have 5 along the edge: nothing to stitch.
        {"finer", "1", [](bspLumps_t &) {}, 0, 5, 5},
        // Patches of two groups change detail apart: left as they are.
        {"two groups", "4",
         [](bspLumps_t &m) {
             for (mapSurface_t &s : m.surfaces) {
                 if (s.surfaceType == MAPSURF_PATCH && s.patchHeight == 5) s.bounds1[2] += 1;
             }
         },
         0, 3, 5},
    };
    for (const stitchCase_t &c : cases) {
        Set("r_subdivisions", c.subdivisions);
        bspLumps_t map = tools::SampleMap_Build();
        c.change(map);
        const std::string out = Load(map);
        ASSERT_NE(tr_world, nullptr) << c.name;
        EXPECT_TRUE(HasLine(out, "stitched " + std::to_string(c.fixes) + " LoD cracks")) << c.name << "\n" << out;
        const bulge_t bulge = FindBulge();
        ASSERT_TRUE(bulge.south && bulge.north) << c.name;
        const std::vector<float> south = EdgeHeights(bulge.south), north = EdgeHeights(bulge.north);
        EXPECT_EQ(south.size(), c.southEdge) << c.name;
        EXPECT_EQ(north.size(), c.northEdge) << c.name;
        if (c.southEdge == c.northEdge) {
            // No crack: every vertex of either edge is one of the other's.
            for (float z : south) {
                bool found = false;
                for (float w : north) found = found || std::fabs(z - w) <= 0.1f;
                EXPECT_TRUE(found) << c.name << " " << z;
            }
        }
        Restart();
    }
}

TEST_F(PatchGridTest, GridsLeaveTheZoneWhenTheMapLoadsAndWhenItIsRefused) {
    bspLumps_t map = tools::SampleMap_Build();
    EXPECT_EQ(ZoneBlocksAfterLoading(map), ZoneBlocksAfterLoading(WithoutGrids(map)));
    ASSERT_NE(tr_world, nullptr);
    // A broken surface after every patch was built.
    map.surfaces.back().surfaceType = 9;
    EXPECT_EQ(ZoneBlocksAfterLoading(map), ZoneBlocksAfterLoading(WithoutGrids(map)));
    EXPECT_EQ(tr_world, nullptr);
}

TEST_F(PatchGridTest, LevelOfDetailErrorsAreSharedAlongCoincidingEdges) {
    // Two patches meeting along x = 0: the west one bends more away from the
    // edge than along it, so its row errors differ from the east one's.
    gridMesh_t *west = Build(3, 3, [](int column, int row, vec3_t out) {
        Vec3_Set(out, -64.0f + 32.0f * static_cast<float>(column), 32.0f * static_cast<float>(row),
                 (row == 1 ? 2.0f : 0.0f) + (row == 1 && column < 2 ? 4.0f : 0.0f));
    });
    gridMesh_t *east = Build(3, 3, [](int column, int row, vec3_t out) {
        Vec3_Set(out, 32.0f * static_cast<float>(column), 32.0f * static_cast<float>(row),
                 (row == 1 ? 2.0f : 0.0f) + (column == 1 ? 1.0f : 0.0f));
    });
    ASSERT_EQ(west->height, 3);
    ASSERT_EQ(east->height, 3);
    ASSERT_NE(west->heightLodError[1], east->heightLodError[1]);
    for (gridMesh_t *g : {west, east}) {
        Vec3_Set(g->lodOrigin, 0, 32, 0);
        g->lodRadius = 80;
    }
    worldSurface_t surfaces[2] = {};
    surfaces[0].data = &west->surfaceType;
    surfaces[1].data = &east->surfaceType;
    west->lodFixed = 2;
    R_ShareGridLodErrors(surfaces, 2, 1, west);
    EXPECT_EQ(east->lodFixed, 2);
    EXPECT_FLOAT_EQ(east->heightLodError[1], west->heightLodError[1]);

    // Another group is left alone.
    const float before = west->heightLodError[1];
    east->heightLodError[1] = 7;
    east->lodFixed = 0;
    east->lodRadius = 81;
    R_ShareGridLodErrors(surfaces, 2, 1, west);
    EXPECT_FLOAT_EQ(east->heightLodError[1], 7);
    EXPECT_FLOAT_EQ(west->heightLodError[1], before);
    R_ReleaseGridMesh(west);
    R_ReleaseGridMesh(east);
}

TEST_F(PatchGridTest, LinesAreInsertedWithTheGivenPointUpToTheSizeLimit) {
    gridMesh_t *grid = Build(3, 3, [](int column, int row, vec3_t out) { BowedRow(6, 64, column, row, out); });
    ASSERT_EQ(grid->width, 3);
    Vec3_Set(grid->lodOrigin, 1, 2, 3);
    const vec3_t point = {32, 100, 0};
    grid = R_GridAddColumn(grid, 1, 0, point, 0.25f);
    ASSERT_EQ(grid->width, 4);
    EXPECT_FLOAT_EQ(grid->vertexes[1].xyz[1], 100);                 // row 0 takes the point
    EXPECT_FLOAT_EQ(grid->vertexes[4 + 1].xyz[0], grid->vertexes[4].xyz[0] / 2 + grid->vertexes[4 + 2].xyz[0] / 2);
    EXPECT_FLOAT_EQ(grid->widthLodError[1], 0.25f);
    EXPECT_FLOAT_EQ(grid->lodOrigin[2], 3);
    grid = R_GridAddRow(grid, 1, 3, point, 0.5f);
    ASSERT_EQ(grid->height, 3);
    EXPECT_FLOAT_EQ(grid->vertexes[4 + 3].xyz[0], 32);
    EXPECT_FLOAT_EQ(grid->heightLodError[1], 0.5f);
    while (grid->width < MAX_GRID_SIZE) grid = R_GridAddColumn(grid, 1, 0, point, 0);
    EXPECT_EQ(R_GridAddColumn(grid, 1, 0, point, 0), nullptr);
    EXPECT_EQ(grid->width, MAX_GRID_SIZE);
    R_ReleaseGridMesh(grid);
    EXPECT_EQ(zoneBlocks, 0);
}

}  // namespace
}  // namespace zaln::test
