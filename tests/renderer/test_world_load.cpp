// Loading world maps written by the project's own map writer on the GL call
// recorder: what each lump becomes (surfaces of every kind, fog volumes,
// lightmaps, light grid, visibility, inline models, entity text), the colour
// shift, and the broken files that must be refused with a drop error and no
// world left behind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "renderer/tr_bsp.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/image_writers.h"
#include "tools/sample_map_writer.h"

namespace zaln::test {
namespace {

using tools::bspLumps_t;

// The sample map (faces, patches, triangle soups, a flare, a fog volume,
// lightmaps and a light grid) with values the tests can check: the soups in
// fog 0 with known colours, the flare's fields, the fog on brush 0, a single
// lightmap block and a light grid of 100s.
bspLumps_t FullMap() {
    // SampleMap_Build supplies a valid map, and everything below only overwrites fields in place,
    // so counts, ranges and the node tree stay as built. Callers get their own copy and may break
    // it freely.
    bspLumps_t map = tools::SampleMap_Build();
    for (mapSurface_t &s : map.surfaces) {
        if (s.surfaceType == MAPSURF_TRIANGLE_SOUP) {
            // Fog numbers move up by one when loaded, since volume 0 means no fog. The file's 0
            // therefore becomes fogIndex 1, and the flare's -1 below becomes 0.
            s.fogNum = 0;
            for (int i = 0; i < s.numVerts; i++) {
                uint8_t *c = map.drawVerts[s.firstVert + i].color;
                // The largest colour, 120, doubles to 240 and still fits in a byte, so these
                // values test the plain shift without the scaling that applies above 255. Alpha is
                // 7 so that a shifted alpha would show up as 14.
                c[0] = 40, c[1] = 80, c[2] = 120, c[3] = 7;
            }
        } else if (s.surfaceType == MAPSURF_FLARE) {
            s.fogNum = -1;
            // A flare has no points of its own. The loader takes its position from flareOrigin,
            // its colour from bounds0 and its direction from normal, and the flare case of the
            // load test reads back one component of each.
            s.flareOrigin[0] = 1, s.flareOrigin[1] = 2, s.flareOrigin[2] = 3;
            s.bounds0[0] = 0.5f, s.bounds0[1] = 0.25f, s.bounds0[2] = 1;
            s.normal[0] = 0, s.normal[1] = 0, s.normal[2] = 1;
        }
    }
    // This is EXPECT rather than ASSERT because a fatal gtest assertion returns without a value
    // and so cannot be used in a function that returns one.
    EXPECT_EQ(map.fogs.size(), 1u);
    std::strcpy(map.fogs[0].shader, "textures/fog");
    // Brush 0 must be an axial box whose first six sides come in the order -x, +x, -y, +y, -z, +z,
    // because the fog bounds are read from those sides by position. Side 5 is therefore the top.
    map.fogs[0].brushNum = 0;
    map.fogs[0].visibleSide = 5;

    // The size is exactly one block. The tests count on this: one block gives two images, so
    // lightmap numbers 0 and 1 exist and 2 is the first that does not.
    map.lightmaps.assign(MAP_LIGHTMAP_BYTES, 0);
    for (int i = 0; i < MAP_LIGHTMAP_BYTES; i++) map.lightmaps[i] = static_cast<uint8_t>(i % 251);
    // Equal bytes make the shift easy to see: colour bytes become 200 while direction bytes must
    // stay 100. The array keeps its length, so it still matches the grid size worked out from the
    // world's bounds.
    std::fill(map.lightGrid.begin(), map.lightGrid.end(), 100);
    return map;
}

// Fixture for tests that build lumps in memory, write them to a file, load that file and compare
// tr_world with the lumps. SetUp gives every test an empty hunk and a freshly started renderer. A
// renderer takes only one world, so a test that loads several must call Restart between them.
class WorldLoadTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Hunk_Clear();
        // The renderer has to be started before the next step, which reads tr.overbrightBits.
        // Setting the map's bits one above the display's gives a left shift of 1 whatever the
        // display's value is.
        StartQuiet();
        // Map colours are doubled.
        Set("r_mapOverBrightBits", std::to_string(tr.overbrightBits + 1).c_str());
    }
    void TearDown() override {
        // The variables are put back to fixed values, because a setting left behind would change
        // the colours or lightmaps seen by later tests.
        Set("r_mapOverBrightBits", "2");
        Set("r_lightmap", "0");
        RendererTest::TearDown();
    }
    // Restarts the renderer, so that a world can be loaded again.
    void Restart() {
        // Shutdown comes before Hunk_Clear, so the renderer is no longer running when the memory
        // is emptied. The last two steps match SetUp, but r_mapOverBrightBits is not set again
        // here.
        clRendererExports.Shutdown(1);
        Hunk_Clear();
        StartQuiet();
    }
    // Lumps are turned into file bytes first, so every test goes through the real file layout.
    // WriteBytes is used directly when the bytes themselves must be damaged.
    static void Write(const std::string &name, const bspLumps_t &map) { WriteBytes(name, tools::BSP_Write(map)); }
    static void WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes) {
        ri.fileWrite(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    }
    // Returns what was printed during the load, for tests that look for a warning or a summary
    // line. Loads that should fail go through ExpectDrop instead, which returns the error text.
    static std::string Load(const std::string &name) {
        clRendererExports.LoadWorldMap(name.c_str());
        return TakeOutput();
    }
};

// Loads one map holding every kind of lump and checks the world against the lumps it was written
// from, so most expected values are computed from the input and not written out by hand.
TEST_F(WorldLoadTest, EveryLumpBecomesItsPartOfTheWorld) {
    const bspLumps_t map = FullMap();
    Write("maps/full.bsp", map);
    const std::string out = Load("maps/full.bsp");
    ASSERT_NE(tr_world, nullptr);
    const bspWorld_t &w = *tr_world;

    // Patches are counted by their type in the file, so those with a no-draw shader count as
    // meshes too, even though they get an ST_SKIP body further down.
    int faces = 0, meshes = 0, soups = 0;
    for (const mapSurface_t &s : map.surfaces) {
        faces += s.surfaceType == MAPSURF_PLANAR, meshes += s.surfaceType == MAPSURF_PATCH;
        soups += s.surfaceType == MAPSURF_TRIANGLE_SOUP;
    }
    // Without at least one surface of each kind, the matching case of the switch below would never
    // run and the test would pass without checking it.
    ASSERT_GT(faces, 0);
    ASSERT_GT(meshes, 0);
    ASSERT_GT(soups, 0);
    EXPECT_TRUE(HasLine(out, "...loaded " + std::to_string(faces) + " faces, " + std::to_string(meshes) + " meshes, " +
                                 std::to_string(soups) + " trisurfs, 1 flares"))
        << out;
    EXPECT_STREQ(w.name, "maps/full.bsp");
    // The base name is the path without its directory and extension: "maps/full.bsp" gives "full".
    EXPECT_STREQ(w.baseName, "full");
    EXPECT_STREQ(tr.worldBaseName, "full");
    EXPECT_GT(w.dataSize, 0);

    ASSERT_EQ(w.numSurfaces, static_cast<int>(map.surfaces.size()));
    for (int i = 0; i < w.numSurfaces; i++) {
        const mapSurface_t &in = map.surfaces[i];
        // Every surface body starts with its type as an int, and data points at that int. The type
        // has to be checked before data is cast to the full struct.
        const int type = *w.surfaces[i].data;
        ASSERT_NE(w.surfaces[i].shader, nullptr);
        switch (in.surfaceType) {
            case MAPSURF_PLANAR: {
                ASSERT_EQ(type, ST_FACE);
                const auto *face = reinterpret_cast<const surfaceFace_t *>(w.surfaces[i].data);
                EXPECT_EQ(face->numPoints, in.numVerts);
                EXPECT_EQ(face->numIndexes, in.numIndexes);
                // The plane passes through the first point along the face's normal.
                const mapDrawVert_t &v = map.drawVerts[in.firstVert];
                // The distance is the dot product of the first point and the normal. A point (5,
                // 9, 64) with normal (0, 0, 1) gives 64.
                EXPECT_FLOAT_EQ(face->plane.dist, v.xyz[0] * in.normal[0] + v.xyz[1] * in.normal[1] + v.xyz[2] * in.normal[2]);
                // The indexes lie in the same block as the face, indexOffset bytes from its start,
                // so the offset must be added to a byte pointer. They count from the face's first
                // vertex and are copied unchanged from the file.
                const auto *indexes = reinterpret_cast<const int32_t *>(reinterpret_cast<const byte *>(face) + face->indexOffset);
                for (int k = 0; k < face->numIndexes; k++) EXPECT_EQ(indexes[k], map.drawIndexes[in.firstIndex + k]);
                break;
            }
            case MAPSURF_PATCH: {
                // A patch with a no-draw shader is kept as a skipped surface, so surface numbers
                // still match the file. Its body is no grid, which is why the case ends before the
                // cast.
                const bool noDraw = map.shaders[in.shaderNum].surfaceFlags & tools::MAPSURF_NODRAW;
                ASSERT_EQ(type, noDraw ? ST_SKIP : ST_GRID);
                if (noDraw) break;
                const auto *grid = reinterpret_cast<const gridMesh_t *>(w.surfaces[i].data);
                // The grid's final size depends on how the curve was subdivided, so only the least
                // that still forms one quad is required.
                EXPECT_GE(grid->width, 2);
                EXPECT_GE(grid->height, 2);
                // The level-of-detail origin is the midpoint of the two bounds stored in the file,
                // not one worked out from the grid's points.
                EXPECT_FLOAT_EQ(grid->lodOrigin[0], 0.5f * (in.bounds0[0] + in.bounds1[0]));
                break;
            }
            case MAPSURF_TRIANGLE_SOUP: {
                ASSERT_EQ(type, ST_TRIANGLES);
                EXPECT_EQ(w.surfaces[i].fogIndex, 1);
                const auto *soup = reinterpret_cast<const triangleSoup_t *>(w.surfaces[i].data);
                ASSERT_EQ(soup->numVertexes, in.numVerts);
                float top = -1e9f;
                // The upper bound on z must be the highest vertex. The search starts far below any
                // map coordinate, so the first vertex always replaces the start value.
                for (int k = 0; k < in.numVerts; k++) top = std::max(top, map.drawVerts[in.firstVert + k].xyz[2]);
                EXPECT_FLOAT_EQ(soup->bounds[1][2], top);
                // Doubled, alpha as it was.
                EXPECT_EQ(soup->vertexes[0].colour[0], 80);
                EXPECT_EQ(soup->vertexes[0].colour[2], 240);
                EXPECT_EQ(soup->vertexes[0].colour[3], 7);
                break;
            }
            case MAPSURF_FLARE: {
                ASSERT_EQ(type, ST_FLARE);
                EXPECT_EQ(w.surfaces[i].fogIndex, 0);
                const auto *flare = reinterpret_cast<const flareSurface_t *>(w.surfaces[i].data);
                EXPECT_FLOAT_EQ(flare->origin[2], 3);
                EXPECT_FLOAT_EQ(flare->colour[1], 0.25f);
                EXPECT_FLOAT_EQ(flare->normal[2], 1);
                break;
            }
        }
    }

    // The fog volume is brush 0's box, its visible side the +z plane turned.
    ASSERT_EQ(w.numFogs, 2);
    // Volume 0 is the entry for no fog, so the map's single fog is number 1 and numFogs is 2.
    const fogVolume_t *fog = R_FogVolume(1);
    ASSERT_NE(fog, nullptr);
    const mapBrush_t &brush = map.brushes[0];
    for (int j = 0; j < 3; j++) {
        // Even sides face the negative way, so the minimum is the plane distance negated. A box
        // starting at x = 600 has the plane (-1, 0, 0) with distance -600, which gives 600. Odd
        // sides face the positive way and give the maximum directly.
        EXPECT_FLOAT_EQ(fog->bounds[0][j], -map.planes[map.brushSides[brush.firstSide + 2 * j].planeNum].dist);
        EXPECT_FLOAT_EQ(fog->bounds[1][j], map.planes[map.brushSides[brush.firstSide + 2 * j + 1].planeNum].dist);
    }
    EXPECT_EQ(fog->hasSurface, 1);
    // The stored plane is the top side with normal and distance both negated, so a top at z = 100
    // is kept as -100.
    EXPECT_FLOAT_EQ(fog->surface[3], -map.planes[map.brushSides[brush.firstSide + 5].planeNum].dist);
    // The map has volumes 0 and 1 only. A number past the last gives null rather than reading
    // beyond the array.
    EXPECT_EQ(R_FogVolume(2), nullptr);

    // One lightmap block gives two images.
    EXPECT_EQ(tr.numLightmaps, 2);
    ASSERT_NE(tr.lightmaps, nullptr);
    EXPECT_NE(tr.lightmaps[0], nullptr);
    EXPECT_NE(tr.lightmaps[1], nullptr);
    EXPECT_STREQ(tr.lightmaps[1]->name, "*lightmap1");

    // The light grid is kept and colour shifted.
    ASSERT_NE(w.lightGridData, nullptr);
    // A grid point takes 8 bytes: three of ambient colour, three of directed colour and two of
    // direction. Byte 0 is a colour and doubles from 100 to 200; byte 6 is the first direction
    // byte.
    EXPECT_EQ(w.lightGridData[0], 200);
    EXPECT_EQ(w.lightGridData[6], 100);  // direction bytes are not colours
    // The product is taken in 64 bits so that the check itself cannot overflow. The grid needs 8
    // bytes for each point in its bounds.
    EXPECT_EQ(int64_t(w.lightGridBounds[0]) * w.lightGridBounds[1] * w.lightGridBounds[2] * 8,
              static_cast<int64_t>(map.lightGrid.size()));

    // Nodes, leaves and clusters.
    EXPECT_EQ(w.numDecisionNodes, static_cast<int>(map.nodes.size()));
    // Decision nodes and leaves share one array, nodes first, so leaf i is nodes[numDecisionNodes
    // + i].
    EXPECT_EQ(w.numNodes, static_cast<int>(map.nodes.size() + map.leafs.size()));
    EXPECT_EQ(w.nodes[0].parent, nullptr);
    // A contents value of -1 marks a decision node, as opposed to a leaf.
    EXPECT_EQ(w.nodes[0].contents, -1);
    // Node 0 is the root and has no parent. Leaves are left out of this loop because some may have
    // none, which the next test covers.
    for (int i = 1; i < w.numDecisionNodes; i++) EXPECT_NE(w.nodes[i].parent, nullptr);
    EXPECT_EQ(w.numClusters, map.numClusters);

    // Inline models are registered under "*N".
    ASSERT_EQ(w.numInlineModels, static_cast<int>(map.models.size()));
    // Model 0 is the world itself, so "*1" is the first inline model. RegisterModel gives a handle
    // above 0 when it succeeds, and the handle must lead to the world's own entry, not a copy.
    const int door = clRendererExports.RegisterModel("*1");
    ASSERT_GT(door, 0);
    EXPECT_EQ(R_ModelForHandle(door)->kind, MODEL_BRUSH);
    EXPECT_EQ(R_ModelForHandle(door)->brushModel, &w.inlineModels[1]);

    // A second load before the renderer restarts is refused.
    EXPECT_EQ(ExpectDrop([] { clRendererExports.LoadWorldMap("maps/full.bsp"); }),
              "ERROR: attempted to redundantly load world map\n");
}

// Map compilers write leaves that no node names: the first one, and one per
// inline model after the tree's. The map loads; those leaves keep no parent,
// every other node has its one.
TEST_F(WorldLoadTest, LeavesNoNodeNamesLoadWithoutAParent) {
    // This uses the sample map as built, because the point is its unnamed leaves.
    const bspLumps_t map = tools::SampleMap_Build();
    // Counts how many nodes name each leaf. A negative child c means leaf -1 - c, so -1 is leaf 0
    // and -5 is leaf 4.
    std::vector<int> named(map.leafs.size(), 0);
    for (const mapNode_t &node : map.nodes)
        for (int child : node.children)
            if (child < 0) named[static_cast<size_t>(-1 - child)]++;
    ASSERT_GT(map.models.size(), 1u);
    // These two checks make sure the sample really has unnamed leaves at both ends. Without them
    // the test could pass on a map where every leaf is named.
    ASSERT_EQ(named.front(), 0);
    ASSERT_EQ(named.back(), 0);
    Write("maps/compiled.bsp", map);
    Load("maps/compiled.bsp");
    ASSERT_NE(tr_world, nullptr);
    const bspWorld_t &w = *tr_world;
    ASSERT_EQ(w.numNodes - w.numDecisionNodes, static_cast<int>(map.leafs.size()));
    for (size_t i = 0; i < map.leafs.size(); i++) {
        const worldNode_t &leaf = w.nodes[w.numDecisionNodes + static_cast<int>(i)];
        // A leaf must have a parent exactly when one node names it. The node array holds the
        // leaves after the decision nodes, hence the offset.
        EXPECT_EQ(leaf.parent != nullptr, named[i] == 1) << "leaf " << i;
    }
}

TEST_F(WorldLoadTest, EntityTokensAreWalkedAndStartAgainAfterTheLast) {
    bspLumps_t map = FullMap();
    // The new text replaces the sample's entities. Its cell size is half the default 64 64 128 on
    // each axis, so the same bounds need more points than the lump holds.
    map.entities = "{\n\"classname\" \"worldspawn\"\n\"gridsize\" \"32 32 64\"\n}\n";
    // The grid no longer matches the new size: a warning and no grid.
    Write("maps/ents.bsp", map);
    const std::string out = Load("maps/ents.bsp");
    ASSERT_NE(tr_world, nullptr);
    EXPECT_TRUE(out.find("WARNING: light grid mismatch\n") != std::string::npos) << out;
    EXPECT_EQ(tr_world->lightGridData, nullptr);
    EXPECT_FLOAT_EQ(tr_world->lightGridSize[2], 64);

    const std::vector<std::string> expected = {"{", "classname", "worldspawn", "gridsize", "32 32 64", "}"};
    // The second pass shows that the call which returns 0 also moves the reader back to the start.
    // If it did not, the first token of this pass would already fail.
    for (int pass = 0; pass < 2; pass++) {
        char token[64];
        for (const std::string &e : expected) {
            ASSERT_EQ(clRendererExports.NextEntityToken(token, sizeof(token)), 1);
            EXPECT_EQ(token, e);
        }
        EXPECT_EQ(clRendererExports.NextEntityToken(token, sizeof(token)), 0);
    }
}

TEST_F(WorldLoadTest, UnsoundGridSizesKeepTheDefault) {
    // Covers zero, negative, not-a-number, infinite and missing components. One bad component must
    // reject all three, or the z checked below could come from the text.
    for (const char *value : {"0 0 0", "-64 64 128", "nan 64 128", "inf 64 128", "64 64"}) {
        bspLumps_t map = FullMap();
        map.entities = std::string("{\n\"gridsize\" \"") + value + "\"\n}\n";
        Write("maps/grid.bsp", map);
        Load("maps/grid.bsp");
        ASSERT_NE(tr_world, nullptr) << value;
        EXPECT_FLOAT_EQ(tr_world->lightGridSize[0], 64) << value;
        EXPECT_FLOAT_EQ(tr_world->lightGridSize[2], 128) << value;
        // The lump was sized for the default cells, so a grid that is still there also shows that
        // the default was used for the size check.
        EXPECT_NE(tr_world->lightGridData, nullptr) << value;
        // The loop loads a new world for each value, and a second load without a restart is
        // refused.
        Restart();
    }
}

TEST_F(WorldLoadTest, AFaceOfTooManyPointsKeepsSixtyFourAndDropsTrianglesOfTheRest) {
    bspLumps_t map = FullMap();
    // Fields not set here stay 0, so the face names shader 0, yet it is expected to end up with
    // the default shader.
    mapSurface_t face{};
    face.surfaceType = MAPSURF_PLANAR;
    face.fogNum = 40;  // no such fog: none
    face.firstVert = static_cast<int32_t>(map.drawVerts.size());
    // Six points above the limit of 64, so a few triangles must be dropped while most stay.
    face.numVerts = 70;
    face.firstIndex = static_cast<int32_t>(map.drawIndexes.size());
    face.normal[2] = 1;
    for (int i = 0; i < 70; i++) {
        mapDrawVert_t v{};
        // The points lie on a circle of radius 100, 0.09 radians apart. The last one is at 69 *
        // 0.09 = 6.21, just short of a full turn, so no point repeats.
        v.xyz[0] = std::cos(static_cast<float>(i) * 0.09f) * 100;
        v.xyz[1] = std::sin(static_cast<float>(i) * 0.09f) * 100;
        map.drawVerts.push_back(v);
    }
    // A fan around point 0: i runs from 1 to 68, giving 68 triangles and 204 indexes.
    for (int i = 1; i + 1 < 70; i++) {
        for (int index : {0, i, i + 1}) map.drawIndexes.push_back(index);
    }
    face.numIndexes = static_cast<int32_t>(map.drawIndexes.size()) - face.firstIndex;
    // The face is added last, so it is found again as the world's last surface.
    map.surfaces.push_back(face);
    Write("maps/face.bsp", map);
    const std::string out = Load("maps/face.bsp");
    ASSERT_NE(tr_world, nullptr);
    // The warning gives the count from the file, not the reduced one.
    EXPECT_TRUE(out.find("WARNING: MAX_FACE_POINTS exceeded: 70\n") != std::string::npos) << out;
    const worldSurface_t &surf = tr_world->surfaces[tr_world->numSurfaces - 1];
    EXPECT_EQ(surf.shader, tr.defaultShader);
    EXPECT_EQ(surf.fogIndex, 0);
    const auto *body = reinterpret_cast<const surfaceFace_t *>(surf.data);
    EXPECT_EQ(body->numPoints, 64);
    // Triangles (0, i, i + 1) for i = 1 .. 62 keep all their points.
    EXPECT_EQ(body->numIndexes, 62 * 3);
    const auto *indexes = reinterpret_cast<const int32_t *>(reinterpret_cast<const byte *>(body) + body->indexOffset);
    // Triangle 63 would use point 64 and is the first to go. An index of 64 or more would read
    // past the 64 points kept.
    for (int k = 0; k < body->numIndexes; k++) EXPECT_LT(indexes[k], 64);
}

TEST_F(WorldLoadTest, ABodyLargerThanASurfaceBlockGetsItsOwnAndTheNextIsNotLaidOverIt) {
    bspLumps_t map = FullMap();
    // The large soup comes first so that the 3-vertex one is laid out right after it, which is
    // where a wrong block position would make them overlap.
    for (int vertexes : {7000, 3}) {
        mapSurface_t soup{};
        soup.surfaceType = MAPSURF_TRIANGLE_SOUP;
        soup.fogNum = -1;
        soup.firstVert = static_cast<int32_t>(map.drawVerts.size());
        soup.numVerts = vertexes;
        soup.firstIndex = static_cast<int32_t>(map.drawIndexes.size());
        soup.numIndexes = 3;
        for (int i = 0; i < vertexes; i++) {
            mapDrawVert_t v{};
            // x is the vertex's own number and y the size of its soup, so a vertex overwritten by
            // the other soup shows up in one of the checks below.
            v.xyz[0] = static_cast<float>(i);
            v.xyz[1] = static_cast<float>(vertexes);
            map.drawVerts.push_back(v);
        }
        // The last index names the soup's last vertex: 6999 for the large one and 2 for the small
        // one. A body cut short would lose it.
        for (int index : {0, 1, vertexes - 1}) map.drawIndexes.push_back(index);
        map.surfaces.push_back(soup);
    }
    Write("maps/big.bsp", map);
    Load("maps/big.bsp");
    ASSERT_NE(tr_world, nullptr);
    const auto *big = reinterpret_cast<const triangleSoup_t *>(tr_world->surfaces[tr_world->numSurfaces - 2].data);
    const auto *small = reinterpret_cast<const triangleSoup_t *>(tr_world->surfaces[tr_world->numSurfaces - 1].data);
    ASSERT_EQ(big->numVertexes, 7000);
    // ASSERT stops at the first wrong vertex instead of reporting thousands.
    for (int i = 0; i < 7000; i++) ASSERT_EQ(big->vertexes[i].xyz[0], static_cast<float>(i)) << i;
    EXPECT_EQ(big->indexes[2], 6999);
    EXPECT_EQ(small->vertexes[2].xyz[1], 3);
    const auto *bigStart = reinterpret_cast<const byte *>(big);
    const auto *smallStart = reinterpret_cast<const byte *>(small);
    const auto bigEnd = reinterpret_cast<const byte *>(big->indexes + big->numIndexes);
    // The small soup must start at or after the end of the large one's indexes, or its header must
    // end before the large one starts. Which of the two holds depends on the allocator, so both
    // are allowed.
    EXPECT_TRUE(smallStart >= bigEnd || smallStart + sizeof(triangleSoup_t) <= bigStart);
}

TEST_F(WorldLoadTest, ColoursShiftByTheMapsBitsAgainstTheDisplaysKeepingTheHue) {
    struct shiftCase_t {
        // The shift is mapBits minus displayBits: 2 - 1 doubles and 0 - 1 halves, so 101 becomes
        // 50. When a shifted colour passes 255, all three are scaled by 255 over the largest: 200
        // becomes 200 * 255 / 400 = 127, with the fraction dropped. Alpha is copied.
        int mapBits, displayBits;
        byte in[4], out[4];
    } cases[] = {
        {2, 1, {10, 20, 30, 40}, {20, 40, 60, 40}},
        {2, 0, {100, 50, 25, 1}, {255, 127, 63, 1}},  // 400 200 100 scaled to 255
        {0, 1, {101, 50, 3, 9}, {50, 25, 1, 9}},      // a negative shift shifts right
        {1, 1, {255, 0, 7, 0}, {255, 0, 7, 0}},
    };
    for (const shiftCase_t &c : cases) {
        Set("r_mapOverBrightBits", std::to_string(c.mapBits).c_str());
        // The display's bits are written straight into tr, because this test calls the shift
        // function alone and loads no map.
        tr.overbrightBits = c.displayBits;
        byte out[4];
        R_ColorShiftLightingBytes(c.in, out);
        for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], c.out[i]) << c.mapBits << " " << c.displayBits << " " << i;
    }
}

TEST_F(WorldLoadTest, IntensityViewPrintsTheBrightestLightmapValue) {
    // The mode has to be set before the load, since the brightest value is found and printed while
    // the lightmaps are being read.
    Set("r_lightmap", "2");
    bspLumps_t map = FullMap();
    // With everything else black, the first texel alone decides the result. Its weighted sum is
    // above 255, so the line also shows that intensity stops at 1 and prints 255, not 275.
    std::fill(map.lightmaps.begin(), map.lightmaps.end(), 0);
    map.lightmaps[0] = 255, map.lightmaps[1] = 255, map.lightmaps[2] = 255;  // weighted sum 275: intensity 1
    Write("maps/lm.bsp", map);
    EXPECT_TRUE(HasLine(Load("maps/lm.bsp"), "Brightest lightmap value: 255"));
}

TEST_F(WorldLoadTest, LightmapNumbersChooseTheLightmapOrVertexLighting) {
    // A 4 by 4 image with 4 bytes per texel. It gives the floor shader a texture file to find; its
    // content does not matter.
    const uint8_t texels[4 * 4 * 4] = {};
    const std::vector<uint8_t> image = tools::TGA_Encode(4, 4, texels);
    ri.fileWrite("textures/sample/floor.tga", image.data(), static_cast<int>(image.size()));
    bspLumps_t map = FullMap();
    const int floor = 1;
    // The shader number is fixed by hand, so its name is checked in case the sample map's order
    // changes.
    ASSERT_STREQ(map.shaders[floor].shader, "textures/sample/floor");
    std::vector<int> faces;
    for (int i = 0; i < static_cast<int>(map.surfaces.size()); i++)
        if (map.surfaces[i].surfaceType == MAPSURF_PLANAR && map.surfaces[i].shaderNum == floor) faces.push_back(i);
    // Three faces are needed, one for each lightmap number tried below.
    ASSERT_GE(faces.size(), 3u);
    // The first lightmap, one beyond the lightmaps, one below every kind.
    const int numbers[3] = {0, 2, -9}, expected[3] = {0, LIGHTMAP_BY_VERTEX, LIGHTMAP_BY_VERTEX};
    // All floor faces first get lightmap 0, then the first three get the numbers under test, so no
    // other number from the sample remains on this shader.
    for (int face : faces) map.surfaces[face].lightmapNum = 0;
    for (int k = 0; k < 3; k++) map.surfaces[faces[k]].lightmapNum = numbers[k];
    Write("maps/lmnum.bsp", map);
    Load("maps/lmnum.bsp");
    ASSERT_NE(tr_world, nullptr);
    for (int k = 0; k < 3; k++) {
        const shaderRecord_t *shader = tr_world->surfaces[faces[k]].shader;
        EXPECT_EQ(shader->lightmapIndex, expected[k]) << numbers[k];
        if (expected[k] == 0) {
            // With a real lightmap, the first stage draws that lightmap's image, so the number has
            // reached the stage and not just the shader's field.
            EXPECT_EQ(shader->stages[0]->textures[0].images[0], tr.lightmaps[0]);
        }
    }
}

// A broken map and the drop error it must give.
struct brokenCase_t {
    const char *name;
    // Edits a freshly built FullMap in place, so each case starts from a sound map with one thing
    // wrong.
    std::function<void(bspLumps_t &)> breakIt;
    const char *error;  // the start of the message
};

TEST_F(WorldLoadTest, BrokenMapsAreRefusedWithNoWorldLeft) {
    // Returns a reference into the map, so that a case can change the surface directly. It throws
    // when the type is absent, because a case that changed nothing would otherwise be misread as a
    // loader failure.
    auto firstOf = [](bspLumps_t &m, int type) -> mapSurface_t & {
        for (mapSurface_t &s : m.surfaces)
            if (s.surfaceType == type) return s;
        throw std::logic_error("no surface of that type");
    };
    // Lump sizes 73, 17 and 13 are one byte more than one shader, plane and brush record. A first
    // leaf surface of 0x7fffffff plus 2 overflows 32 bits, so a range check that simply adds could
    // be fooled. Patches of 33 and 67 are odd, so they fail on size and not on parity. Nine
    // clusters need (9 + 7) / 8 = 2 bytes a row, but that case gives 1.
    const std::vector<brokenCase_t> cases = {
        {"version", [](bspLumps_t &m) { m.version = 46; }, "RE_LoadWorldMap: maps/broken.bsp has wrong version number (46 should be 47)"},
        {"shader lump size", [](bspLumps_t &m) { m.rawLumps[MAPLUMP_SHADERS] = std::vector<uint8_t>(73); }, "LoadMap: funny lump size in maps/broken.bsp"},
        {"plane lump size", [](bspLumps_t &m) { m.rawLumps[MAPLUMP_PLANES] = std::vector<uint8_t>(17); }, "LoadMap: funny lump size"},
        {"node plane", [](bspLumps_t &m) { m.nodes[0].planeNum = static_cast<int>(m.planes.size()); }, "LoadMap: node plane out of range"},
        {"node child", [](bspLumps_t &m) { m.nodes[0].children[0] = static_cast<int>(m.nodes.size()); }, "LoadMap: node child out of range"},
        {"leaf child", [](bspLumps_t &m) { m.nodes[0].children[1] = -1 - static_cast<int>(m.leafs.size()); }, "LoadMap: node child out of range"},
        {"node loop", [](bspLumps_t &m) { m.nodes.back().children[0] = 0; }, "LoadMap: node tree is not a tree"},
        {"shared child", [](bspLumps_t &m) { m.nodes[0].children[1] = m.nodes[0].children[0]; }, "LoadMap: node tree is not a tree"},
        {"detached loop", [](bspLumps_t &m) {
             // Two nodes naming each other and two fresh leaves: each has
             // one parent, but the root reaches neither.
             const int n = static_cast<int>(m.nodes.size()), l = static_cast<int>(m.leafs.size());
             // With n = 10 and l = 11, the new nodes are 10 and 11 and the new leaves 11 and 12.
             // Node 10 names node 11 and leaf 11 (-12); node 11 names node 10 and leaf 12 (-13).
             // No child is out of range or shared, so only the check for reaching the root can
             // refuse the map.
             m.leafs.push_back(m.leafs[0]), m.leafs.push_back(m.leafs[0]);
             mapNode_t a = m.nodes[0], b = m.nodes[0];
             a.children[0] = n + 1, a.children[1] = -1 - l;
             b.children[0] = n, b.children[1] = -2 - l;
             m.nodes.push_back(a), m.nodes.push_back(b);
         }, "LoadMap: node without a parent"},
        {"unreached node", [](bspLumps_t &m) {
             // The new node ends up with leaf 0 and a fresh leaf as children, each named once.
             // Nothing is wrong with it except that no node names it.
             mapNode_t a = m.nodes[0];
             a.children[0] = a.children[1] = -1;  // leaf 0, which no node names
             const int l = static_cast<int>(m.leafs.size());
             m.leafs.push_back(m.leafs[0]);
             a.children[1] = -1 - l;
             m.nodes.push_back(a);
         }, "LoadMap: node without a parent"},
        {"no nodes", [](bspLumps_t &m) { m.nodes.clear(), m.leafs.clear(); }, "LoadMap: no nodes"},
        {"leaf area", [](bspLumps_t &m) { m.leafs[0].area = 256; }, "LoadMap: leaf area out of range"},
        {"leaf cluster", [](bspLumps_t &m) { m.leafs[0].cluster = -2; }, "LoadMap: leaf cluster out of range"},
        {"leaf surfaces", [](bspLumps_t &m) { m.leafs[0].numLeafSurfaces = static_cast<int>(m.leafSurfaces.size()) + 1; }, "LoadMap: leaf surfaces out of range"},
        {"leaf surfaces wrap", [](bspLumps_t &m) { m.leafs[0].firstLeafSurface = 0x7fffffff, m.leafs[0].numLeafSurfaces = 2; }, "LoadMap: leaf surfaces out of range"},
        {"mark surface", [](bspLumps_t &m) { m.leafSurfaces.push_back(static_cast<int>(m.surfaces.size())); }, "LoadMap: mark surface out of range"},
        {"negative mark surface", [](bspLumps_t &m) { m.leafSurfaces.push_back(-1); }, "LoadMap: mark surface out of range"},
        {"surface type", [](bspLumps_t &m) { m.surfaces[0].surfaceType = 5; }, "Bad surfaceType"},
        {"shader number", [](bspLumps_t &m) { m.surfaces[0].shaderNum = static_cast<int>(m.shaders.size()); }, "ShaderForShaderNum: bad num"},
        {"face vertexes", [&](bspLumps_t &m) { firstOf(m, MAPSURF_PLANAR).firstVert = static_cast<int>(m.drawVerts.size()) - 2; }, "LoadMap: surface vertexes out of range"},
        {"face indexes", [&](bspLumps_t &m) { firstOf(m, MAPSURF_PLANAR).firstIndex = -3; }, "LoadMap: surface indexes out of range"},
        {"face index value", [&](bspLumps_t &m) { m.drawIndexes[firstOf(m, MAPSURF_PLANAR).firstIndex] = 4; }, "LoadMap: bad index in planar face"},
        {"face partial triangle", [&](bspLumps_t &m) { firstOf(m, MAPSURF_PLANAR).numIndexes = 5; }, "LoadMap: surface indexes not whole triangles"},
        {"soup index value", [&](bspLumps_t &m) { const auto &soup = firstOf(m, MAPSURF_TRIANGLE_SOUP); m.drawIndexes[soup.firstIndex] = soup.numVerts; }, "Bad index in triangle surface"},
        {"soup vertexes", [&](bspLumps_t &m) { firstOf(m, MAPSURF_TRIANGLE_SOUP).numVerts = 1 << 30; }, "LoadMap: surface vertexes out of range"},
        {"patch even", [&](bspLumps_t &m) { firstOf(m, MAPSURF_PATCH).patchWidth = 4; }, "LoadMap: bad patch size"},
        {"patch too small", [&](bspLumps_t &m) { firstOf(m, MAPSURF_PATCH).patchHeight = 1; }, "LoadMap: bad patch size"},
        {"patch too large", [&](bspLumps_t &m) { auto &p = firstOf(m, MAPSURF_PATCH); p.patchWidth = 33, p.patchHeight = 33; }, "LoadMap: bad patch size"},
        {"patch too wide", [&](bspLumps_t &m) { auto &p = firstOf(m, MAPSURF_PATCH); p.patchWidth = 67, p.patchHeight = 3; }, "LoadMap: bad patch size"},
        {"patch vertex count", [&](bspLumps_t &m) { firstOf(m, MAPSURF_PATCH).numVerts -= 1; }, "LoadMap: patch vertexes out of range"},
        {"patch vertexes", [&](bspLumps_t &m) { firstOf(m, MAPSURF_PATCH).firstVert = static_cast<int>(m.drawVerts.size()); }, "LoadMap: patch vertexes out of range"},
        {"fog brush", [](bspLumps_t &m) { m.fogs[0].brushNum = static_cast<int>(m.brushes.size()); }, "fog brushNumber out of range"},
        {"fog negative brush", [](bspLumps_t &m) { m.fogs[0].brushNum = -1; }, "fog brushNumber out of range"},
        {"fog sides", [](bspLumps_t &m) { m.brushes[0].firstSide = static_cast<int>(m.brushSides.size()) - 5; }, "fog brush sideNumber out of range"},
        {"fog sides wrap", [](bspLumps_t &m) { m.brushes[0].firstSide = -1; }, "fog brush sideNumber out of range"},
        {"fog side plane", [](bspLumps_t &m) { m.brushSides[m.brushes[0].firstSide].planeNum = -1; }, "LoadMap: fog brush side plane out of range"},
        {"fog visible side", [](bspLumps_t &m) { m.fogs[0].visibleSide = 6; }, "LoadMap: fog visible side out of range"},
        {"brush lump size", [](bspLumps_t &m) { m.rawLumps[MAPLUMP_BRUSHES] = std::vector<uint8_t>(13); }, "LoadMap: funny lump size"},
        {"model surfaces", [](bspLumps_t &m) { m.models[1].numSurfaces = static_cast<int>(m.surfaces.size()); }, "LoadMap: model surfaces out of range"},
        {"no world model", [](bspLumps_t &m) { m.models.clear(); }, "LoadMap: no world model"},
        {"vis too short", [](bspLumps_t &m) { m.rawLumps[MAPLUMP_VISIBILITY] = std::vector<uint8_t>(4); }, "LoadMap: visibility too short"},
        {"vis rows", [](bspLumps_t &m) { m.hasVisibility = true, m.clusterBytes = 1 << 20; }, "LoadMap: visibility size out of range"},
        {"vis clusters", [](bspLumps_t &m) { m.hasVisibility = true, m.numClusters = 1, m.clusterBytes = 1, m.visRows = {1}; }, "LoadMap: visibility size out of range"},
        {"vis row bits", [](bspLumps_t &m) { m.hasVisibility = true, m.numClusters = 9, m.clusterBytes = 1, m.visRows.assign(9, 0xff); }, "LoadMap: visibility size out of range"},
    };
    for (const brokenCase_t &c : cases) {
        bspLumps_t map = FullMap();
        c.breakIt(map);
        Write("maps/broken.bsp", map);
        const std::string error = ExpectDrop([] { clRendererExports.LoadWorldMap("maps/broken.bsp"); });
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with c.error. The rest may hold a file name or numbers.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
        EXPECT_EQ(tr_world, nullptr) << c.name;
        // A refused load may have run part of the way, so the renderer is started afresh before
        // the next case.
        Restart();
    }
}

TEST_F(WorldLoadTest, ShortOrMissingFilesAreRefused) {
    EXPECT_EQ(ExpectDrop([] { clRendererExports.LoadWorldMap("maps/none.bsp"); }),
              "RE_LoadWorldMap: maps/none.bsp not found");
    Restart();
    // One sound file serves both cuts below, so the missing bytes are the only thing wrong with
    // each.
    const std::vector<uint8_t> full = tools::BSP_Write(FullMap());
    // 100 bytes end inside the header's table of lumps, so the loader must compare the file's size
    // with the header before it reads any entry.
    WriteBytes("maps/short.bsp", std::vector<uint8_t>(full.begin(), full.begin() + 100));
    EXPECT_EQ(ExpectDrop([] { clRendererExports.LoadWorldMap("maps/short.bsp"); }),
              "LoadMap: file shorter than its header in maps/short.bsp");
    Restart();
    // The last lump cut short by the file's end.
    WriteBytes("maps/cut.bsp", std::vector<uint8_t>(full.begin(), full.end() - 4));
    const std::string error = ExpectDrop([] { clRendererExports.LoadWorldMap("maps/cut.bsp"); });
    // Which lump lies last in the file depends on the writer, so only the start of the message is
    // compared.
    EXPECT_EQ(error.rfind("LoadMap: lump ", 0), 0u) << error;
    EXPECT_EQ(tr_world, nullptr);
}

TEST_F(WorldLoadTest, AttachedVisibilityIsUsedOnceAndAMapWithoutOptionalLumpsLoads) {
    bspLumps_t map = FullMap();
    map.hasVisibility = true;
    map.numClusters = std::max(map.numClusters, 1);
    // One bit per cluster, rounded up to whole bytes: 8 clusters take 1 byte and 9 take 2. A
    // shorter row would be refused.
    map.clusterBytes = (map.numClusters + 7) / 8;
    // The file's rows are 0x55 and the attached data starts with 0xaa, so the first byte tells
    // which source is in use.
    map.visRows.assign(static_cast<size_t>(map.numClusters * map.clusterBytes), 0x55);
    Write("maps/vis.bsp", map);
    // The world keeps this pointer and does not copy the data, so the array is static and outlives
    // the world.
    static const byte attached[64] = {0xaa};
    // The data must be attached before the load that is to use it.
    clRendererExports.AttachVisData(attached);
    Load("maps/vis.bsp");
    ASSERT_NE(tr_world, nullptr);
    EXPECT_EQ(tr_world->vis, attached);
    // The row size still comes from the file, even when the rows themselves are attached.
    EXPECT_EQ(tr_world->clusterBytes, map.clusterBytes);
    Restart();
    // The attachment was forgotten: the next level reads its own rows.
    Load("maps/vis.bsp");
    ASSERT_NE(tr_world, nullptr);
    ASSERT_NE(tr_world->vis, nullptr);
    EXPECT_NE(tr_world->vis, attached);
    EXPECT_EQ(tr_world->vis[0], 0x55);
    Restart();

    map.fogs.clear();
    map.brushes.clear();  // not looked at without fogs
    map.brushSides.clear();
    map.lightmaps.clear();
    map.lightGrid.clear();
    map.hasVisibility = false;
    // With the fogs gone, no surface may go on naming fog 0.
    for (mapSurface_t &s : map.surfaces) s.fogNum = -1;
    Write("maps/bare.bsp", map);
    Load("maps/bare.bsp");
    ASSERT_NE(tr_world, nullptr);
    // Only entry 0, which stands for no fog, is left.
    EXPECT_EQ(tr_world->numFogs, 1);
    EXPECT_EQ(tr.numLightmaps, 0);
    EXPECT_EQ(tr_world->vis, nullptr);
    // Without visibility data vis stays null, and noVis provides a row of set bits in which every
    // cluster counts as visible.
    EXPECT_EQ(tr_world->noVis[0], 0xff);
    EXPECT_EQ(tr_world->lightGridData, nullptr);
}

}  // namespace
}  // namespace zaln::test
