// Routing on a world of four rooms of 8 x 8 areas joined by doorways (one
// cluster a room, the doorways portals): route queries with warm caches
// beside the same queries with every cache dropped before each; and a map
// load that reads the route cache file beside one that rebuilds it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "botlib/bl_aas_local.h"
#include "tests/botlib/fake_imports.h"
#include "tools/aas_writer.h"

namespace {

constexpr int kRooms = 4;
constexpr int kGrid = 8;
constexpr float kCell = 64;
constexpr float kDoor = 16;

std::string WorldBytes() {
    zaln::tools::AasBuilder b;
    auto box = [&](float x0, float y0, float x1, float y1) {
        zaln::tools::aasBoxDesc_t d;
        d.mins[0] = x0, d.mins[1] = y0, d.mins[2] = 0;
        d.maxs[0] = x1, d.maxs[1] = y1, d.maxs[2] = 128;
        return b.AddBox(d);
    };
    auto walk = [&](int from, int to, float x, float y) {
        const float at[3] = {x, y, 24};
        b.AddReachability(from, to, 2, at, at, 1);
        b.AddReachability(to, from, 2, at, at, 1);
    };
    const float roomWidth = kGrid * kCell + kDoor;
    std::vector<int> clusters, doors;
    int lastDoor = 0;
    for (int r = 0; r < kRooms; r++) {
        const float x0 = r * roomWidth;
        int cell[kGrid][kGrid];
        std::vector<int> areas;
        for (int y = 0; y < kGrid; y++) {
            for (int x = 0; x < kGrid; x++) {
                cell[y][x] = box(x0 + x * kCell, y * kCell, x0 + (x + 1) * kCell, (y + 1) * kCell);
                areas.push_back(cell[y][x]);
            }
        }
        for (int y = 0; y < kGrid; y++) {
            for (int x = 0; x < kGrid; x++) {
                if (x + 1 < kGrid) walk(cell[y][x], cell[y][x + 1], x0 + (x + 1) * kCell, (y + 0.5f) * kCell);
                if (y + 1 < kGrid) walk(cell[y][x], cell[y + 1][x], x0 + (x + 0.5f) * kCell, (y + 1) * kCell);
            }
        }
        if (lastDoor) walk(lastDoor, cell[kGrid / 2][0], x0, (kGrid / 2 + 0.5f) * kCell);
        clusters.push_back(b.AddCluster(areas));
        if (r + 1 < kRooms) {
            const float dx = x0 + kGrid * kCell;
            lastDoor = box(dx, (kGrid / 2) * kCell, dx + kDoor, (kGrid / 2 + 1) * kCell);
            walk(cell[kGrid / 2][kGrid - 1], lastDoor, dx, (kGrid / 2 + 0.5f) * kCell);
            doors.push_back(lastDoor);
        }
    }
    for (size_t r = 0; r + 1 < clusters.size(); r++) b.AddPortal(doors[r], clusters[r], clusters[r + 1]);
    const std::vector<uint8_t> bytes = zaln::tools::AAS_WriteFileBytes(b.Build(), 0);
    return std::string(bytes.begin(), bytes.end());
}

// The library is one per process: every benchmark shares this host and its
// fake engine.
struct Host {
    zaln::test::FakeBotImports imports;
    botLibExports_t *exports = nullptr;
    float time = 1;
    Host() {
        exports = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
        imports.files["maps/bench_b0.aas"] = WorldBytes();
        Load();
    }
    void Load() {
        if (AAS_IsLoaded()) exports->BotLibShutdown();
        exports->BotLibInit();
        exports->BotLoadMap("bench");
        exports->BotStartFrame(time += 0.05f);
        AAS_SetCurrentWorld(0);
    }
};

Host &Loaded() {
    static Host host;
    return host;
}

float Random(int *seed) {
    *seed = static_cast<int>(static_cast<unsigned>(*seed) * 1103515245u + 12345u);
    return static_cast<float>((static_cast<unsigned>(*seed) >> 8) & 0xffff) / 65536.0f;
}

void DropCaches() {
    for (int c = 1; c < aasWorld->count[AASLUMP_CLUSTERS]; c++) AAS_DropClusterCaches(c);
    AAS_DropPortalCaches();
    aasWorld->frameRoutingUpdates = 0;
}

void Routes(benchmark::State &state, bool drop) {
    Loaded();
    const int numAreas = aasWorld->count[AASLUMP_AREAS];
    int seed = 7;
    for (auto _ : state) {
        const int start = 1 + static_cast<int>(Random(&seed) * (numAreas - 1));
        const int goal = 1 + static_cast<int>(Random(&seed) * (numAreas - 1));
        if (drop) DropCaches();
        aasWorld->frameRoutingUpdates = 0;
        benchmark::DoNotOptimize(
            AAS_TravelTimeExport(start, AAS_AREAS(aasWorld)[start].center, goal, AAS_DEFAULT_TRAVELFLAGS));
    }
}

void BM_RouteWithWarmCaches(benchmark::State &state) { Routes(state, false); }
BENCHMARK(BM_RouteWithWarmCaches);

void BM_RouteWithCachesDroppedFirst(benchmark::State &state) { Routes(state, true); }
BENCHMARK(BM_RouteWithCachesDroppedFirst)->Unit(benchmark::kMicrosecond);

void BM_LoadReadingTheRouteCache(benchmark::State &state) {
    Host &host = Loaded();  // its first load wrote the file
    for (auto _ : state) host.Load();
}
BENCHMARK(BM_LoadReadingTheRouteCache)->Unit(benchmark::kMillisecond);

void BM_LoadRebuildingTheRouteCache(benchmark::State &state) {
    Host &host = Loaded();
    for (auto _ : state) {
        host.imports.files.erase("maps/bench_b0.rcd");
        host.Load();
    }
}
BENCHMARK(BM_LoadRebuildingTheRouteCache)->Unit(benchmark::kMillisecond);

}  // namespace
