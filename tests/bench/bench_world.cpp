// World benchmarks on the GL call recorder, over a generated map of 100 x 100
// floor cells (10,000 leaves, one face each, under a balanced tree; a
// cluster per 2 x 2 cells, every cluster seeing every other):
// - loading it with the renderer's world loader against only reading its
//   file through the filesystem;
// - marking the leaves of a view and walking them against the frustum,
//   queueing what is seen, against one flat pass that stamps every node and
//   reads every leaf's surfaces; items are leaves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "renderer/tr_world.h"
#include "tests/bench/bench_renderer_start.h"
#include "tools/bsp_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCells = 100;  // per side
constexpr int kLeaves = kCells * kCells;
constexpr float kCellSize = 64;
const char *const kMapName = "maps/benchworld.bsp";

// Builds the subtree over cells [x0, x1) x [y0, y1); returns its child number.
int BuildTree(zaln::tools::bspLumps_t &map, int x0, int y0, int x1, int y1, std::vector<int> &leafOfCell) {
    const auto setBounds = [&](int32_t mins[3], int32_t maxs[3]) {
        mins[0] = static_cast<int32_t>(x0 * kCellSize), mins[1] = static_cast<int32_t>(y0 * kCellSize), mins[2] = -16;
        maxs[0] = static_cast<int32_t>(x1 * kCellSize), maxs[1] = static_cast<int32_t>(y1 * kCellSize), maxs[2] = 256;
    };
    if (x1 - x0 == 1 && y1 - y0 == 1) {
        mapLeaf_t leaf{};
        // Clusters take 2 x 2 cells and are numbered row by row, 50 to a row: cell (5, 3) lands in
        // 1 * 50 + 2 = 52.
        leaf.cluster = (y0 / 2) * (kCells / 2) + x0 / 2;
        leaf.area = 0;
        setBounds(leaf.mins, leaf.maxs);
        // Read before the push below, so it is the index of the entry about to be added. That
        // entry is the cell number, which is also the surface number because CellMap adds one
        // surface per cell in the same order.
        leaf.firstLeafSurface = static_cast<int32_t>(map.leafSurfaces.size());
        leaf.numLeafSurfaces = 1;
        map.leafSurfaces.push_back(y0 * kCells + x0);
        leafOfCell[static_cast<size_t>(y0 * kCells + x0)] = static_cast<int>(map.leafs.size());
        map.leafs.push_back(leaf);
        // Leaf i is child number -1 - i, so the first leaf gives -1 and cannot be confused with
        // node 0. The size is read after the push, which supplies the extra 1.
        return -static_cast<int>(map.leafs.size());
    }
    // The longer side is halved, x on a tie: 100 x 100 splits at x = 50, then each 50 x 100 half
    // at y = 50. A side chosen here is at least 2 cells long, so the midpoint lies strictly inside
    // and neither half is empty.
    const bool alongX = x1 - x0 >= y1 - y0;
    const int split = alongX ? (x0 + x1) / 2 : (y0 + y1) / 2;
    mapPlane_t plane{};
    plane.normal[alongX ? 0 : 1] = 1;
    plane.dist = static_cast<float>(split) * kCellSize;
    map.planes.push_back(plane);
    // The node takes its place before its children, which makes the root node 0. The index is kept
    // instead of a reference because the recursion grows map.nodes and may move it.
    const int index = static_cast<int>(map.nodes.size());
    map.nodes.push_back({});
    map.nodes[index].planeNum = static_cast<int32_t>(map.planes.size()) - 1;
    // The normal points toward larger coordinates, so the front child is the half at or beyond
    // split.
    const int front = alongX ? BuildTree(map, split, y0, x1, y1, leafOfCell) : BuildTree(map, x0, split, x1, y1, leafOfCell);
    const int back = alongX ? BuildTree(map, x0, y0, split, y1, leafOfCell) : BuildTree(map, x0, y0, x1, split, leafOfCell);
    mapNode_t &node = map.nodes[index];
    node.children[0] = front;
    node.children[1] = back;
    setBounds(node.mins, node.maxs);
    return index;
}

std::vector<uint8_t> CellMap() {
    zaln::tools::bspLumps_t map;
    mapShader_t shader{};
    std::strcpy(shader.shader, "textures/bench/floor");
    shader.contentFlags = 1;
    map.shaders.push_back(shader);
    for (int cell = 0; cell < kLeaves; cell++) {
        const float x = static_cast<float>(cell % kCells) * kCellSize, y = static_cast<float>(cell / kCells) * kCellSize;
        mapSurface_t s{};
        s.surfaceType = MAPSURF_PLANAR;
        s.fogNum = -1;
        s.lightmapNum = LIGHTMAP_BY_VERTEX;
        s.firstVert = static_cast<int32_t>(map.drawVerts.size());
        s.numVerts = 4;
        s.firstIndex = static_cast<int32_t>(map.drawIndexes.size());
        s.numIndexes = 6;
        s.normal[2] = 1;
        const float corners[4][2] = {{x, y}, {x + kCellSize, y}, {x + kCellSize, y + kCellSize}, {x, y + kCellSize}};
        for (const auto &c : corners) {
            mapDrawVert_t v{};
            v.xyz[0] = c[0], v.xyz[1] = c[1];
            v.st[0] = c[0] / kCellSize, v.st[1] = c[1] / kCellSize;
            v.normal[2] = 1;
            v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
            map.drawVerts.push_back(v);
        }
        // Two triangles sharing the diagonal from corner 0 to corner 2. The numbers count from the
        // surface's firstVert, so they are the same for every cell.
        for (int i : {0, 1, 2, 0, 2, 3}) map.drawIndexes.push_back(i);
        map.surfaces.push_back(s);
    }
    std::vector<int> leafOfCell(kLeaves);
    BuildTree(map, 0, 0, kCells, kCells, leafOfCell);
    mapModel_t world{};
    world.maxs[0] = world.maxs[1] = kCells * kCellSize;
    world.mins[2] = -16, world.maxs[2] = 256;
    world.numSurfaces = kLeaves;
    map.models.push_back(world);
    map.hasVisibility = true;
    map.numClusters = (kCells / 2) * (kCells / 2);
    // Rounds up to whole bytes: 2,500 clusters take 313 bytes a row.
    map.clusterBytes = (map.numClusters + 7) / 8;
    // All bits are set, so visibility rejects nothing and it is left to the frustum to keep cells
    // out of the walk.
    map.visRows.assign(static_cast<size_t>(map.numClusters) * static_cast<size_t>(map.clusterBytes), 0xff);
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    return zaln::tools::BSP_Write(map);
}

void Setup() {
    static bool done;
    if (done) return;
    done = true;
    zaln::test::StartBenchRenderer("benchworld", 64);
    const std::vector<uint8_t> file = CellMap();
    ri.fileWrite(kMapName, file.data(), static_cast<int>(file.size()));
    zaln::test::TakeOutput();
}

// A world can be loaded once per registration: each load starts a new one.
void Reregister() {
    // The renderer is shut down before the hunk is emptied, so it is not left running on memory
    // that Hunk_Clear has released.
    clRendererExports.Shutdown(0);
    Hunk_Clear();
    glConfigRecord_t config;
    clRendererExports.StartRegistration(&config);
    zaln::test::TakeOutput();
}

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Reregister runs ahead of the first clock reading and so stays out of both times. The middle
// reading ends the load and starts the plain read, which includes freeing the buffer. Just the
// load is handed to the library as the iteration's time.
void BM_LoadWorldAgainstReadingItsFile(benchmark::State &state) {
    Setup();
    double engine = 0, reference = 0;
    for (auto _ : state) {
        Reregister();
        const auto start = Clock::now();
        clRendererExports.LoadWorldMap(kMapName);
        const auto middle = Clock::now();
        void *buffer = nullptr;
        const int length = ri.fileRead(kMapName, &buffer);
        benchmark::DoNotOptimize(buffer);
        ri.fileFree(buffer);
        const auto end = Clock::now();
        if (!tr_world || length <= 0) state.SkipWithError("the map did not load");
        engine += Seconds(start, middle);
        reference += Seconds(middle, end);
        state.SetIterationTime(Seconds(start, middle));
    }
    zaln::test::TakeOutput();
    state.counters["vs_file_read"] = reference > 0 ? engine / reference : 0;
    state.SetItemsProcessed(state.iterations() * kLeaves);
}
BENCHMARK(BM_LoadWorldAgainstReadingItsFile)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_MarkAndWalkAViewAgainstAFlatPass(benchmark::State &state) {
    Setup();
    Reregister();
    clRendererExports.LoadWorldMap(kMapName);
    if (!tr_world) {
        state.SkipWithError("the map did not load");
        return;
    }
    // From the middle of the grid along +x: the frustum takes about a
    // quarter of the cells.
    sceneDef_t scene{};
    scene.width = 640;
    scene.height = 480;
    scene.fovX = 90;
    scene.fovY = 73.74f;
    Vec3_Set(scene.viewOrigin, kCells * kCellSize / 2, kCells * kCellSize / 2, 128);
    const vec3_t angles = {20, 0, 0};
    Angles_BuildAxis(angles, scene.viewAxis);
    // One full render sets up the view; the loop below changes neither camera nor frustum and
    // repeats only the marking and walking.
    clRendererExports.RenderScene(&scene);

    bspWorld_t &world = *tr_world;
    double engine = 0, reference = 0;
    int stamp = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        tr.viewCluster = -2;  // marks again, as a view entering another cluster does
        trv.viewCount++;
        // Without this the queue would keep growing across iterations, and the count reported
        // after the loop would not be that of one pass.
        trv.numDrawSurfs = 0;
        // Marking comes first: the walk goes by what it left in the nodes.
        R_MarkVisibleLeaves();
        Bounds_Clear(trv.view.visibleBounds[0], trv.view.visibleBounds[1]);
        R_WalkWorldNodes(world.nodes, 15);
        const auto middle = Clock::now();
        // Negative stamps never meet the marking's visibility counts.
        stamp--;
        int surfaces = 0;
        for (int i = 0; i < world.numNodes; i++) {
            worldNode_t &node = world.nodes[i];
            // This overwrites the marks left by the engine's pass, which is why each iteration has
            // to mark again.
            node.visFrame = stamp;
            for (int k = 0; k < node.numMarkSurfaces; k++) surfaces += node.firstMarkSurface[k]->viewCount != stamp;
        }
        benchmark::DoNotOptimize(surfaces);
        const auto end = Clock::now();
        engine += Seconds(start, middle);
        reference += Seconds(middle, end);
        state.SetIterationTime(Seconds(start, middle));
    }
    state.counters["vs_flat_pass"] = reference > 0 ? engine / reference : 0;
    state.counters["queued"] = static_cast<double>(trv.numDrawSurfs);
    state.SetItemsProcessed(state.iterations() * kLeaves);
    // Cleared after the counter above has read it, so no queued surfaces are left for whatever
    // runs next.
    trv.numDrawSurfs = 0;
}
BENCHMARK(BM_MarkAndWalkAViewAgainstAFlatPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
