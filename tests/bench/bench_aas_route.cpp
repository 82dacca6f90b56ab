// Routing on worlds of rooms of 8 x 8 areas (one cluster a room) joined by
// doorways that are their portals: four rooms in a row, and three by three
// rooms with loops below and dead ends on top, whose portals face either way.
// Route queries with warm caches beside the same queries with every cache
// dropped before each; cold queries timed against a plain Dijkstra search
// over the same reachabilities, with how often the two disagree on whether
// there is a route; and a map load that reads the route cache file beside
// one that rebuilds it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "botlib/bl_aas_local.h"
#include "tests/bench/bench_reference.h"
#include "tests/botlib/door_rooms.h"
#include "tests/botlib/fake_imports.h"
#include "tests/botlib/plain_routes.h"
#include "tools/aas_writer.h"

namespace {

std::string WorldBytes(int roomsX, int roomsY, bool alternate) {
    const std::vector<uint8_t> bytes =
        zaln::tools::AAS_WriteFileBytes(zaln::test::DoorRooms(roomsX, roomsY, 8, alternate), 0);
    return std::string(bytes.begin(), bytes.end());
}

constexpr const char *kMaps[] = {"bench", "benchgrid"};

// The library is one per process: every benchmark shares this host and its
// fake engine.
struct Host {
    zaln::test::FakeBotImports imports;
    botLibExports_t *exports = nullptr;
    float time = 1;
    std::string map;
    Host() {
        exports = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
        imports.files["maps/bench_b0.aas"] = WorldBytes(4, 1, false);
        imports.files["maps/benchgrid_b0.aas"] = WorldBytes(3, 3, true);
        Load(kMaps[0]);
    }
    void Load(const std::string &name) {
        if (AAS_IsLoaded()) exports->BotLibShutdown();
        exports->BotLibInit();
        exports->BotLoadMap(name.c_str());
        exports->BotStartFrame(time += 0.05f);
        AAS_SetCurrentWorld(0);
        map = name;
    }
    void Use(const std::string &name) {
        if (map != name) Load(name);
    }
};

Host &Loaded(const char *map = kMaps[0]) {
    static Host host;
    host.Use(map);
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

// A cold route as a bot gets it: a frame makes new area caches only until
// about a hundred updates have been made, so a route across rooms is asked
// again in the next frames until it is found or a frame makes no cache.
int RouteOverFrames(int start, const float *origin, int goal) {
    for (;;) {
        aasWorld->frameRoutingUpdates = 0;
        const int made = aasRouting.areaCacheUpdates + aasRouting.portalCacheUpdates;
        const int time = AAS_TravelTimeExport(start, origin, goal, AAS_DEFAULT_TRAVELFLAGS);
        if (time || aasRouting.areaCacheUpdates + aasRouting.portalCacheUpdates == made) return time;
    }
}

// Batches of cold routes between random areas (every cache dropped before
// each) against the plain search for the same pairs: the ratio of their
// times, and the pairs where they disagree. The library takes the plain
// search's route or a longer one (it counts time spent in the goal area and
// the most a doorway can take to cross; from a doorway it counts from where
// the first reachability starts); it never misses a route the plain search
// finds, nor finds one it does not.
void BM_ColdRoutesAgainstDijkstra(benchmark::State &state) {
    Loaded(kMaps[state.range(0)]);
    const int numAreas = aasWorld->count[AASLUMP_AREAS];
    constexpr int kBatch = 64;
    zaln::test::PlainRoutes plain;
    int seed = 11;
    struct pair_t {
        int start, goal, time;
    };
    std::vector<pair_t> batch(kBatch);
    int64_t pairs = 0, missed = 0, invented = 0, shorter = 0;
    zaln::bench::RunAgainstReference(
        state, "dijkstra_ratio",
        [&] {
            for (pair_t &p : batch) {
                p.start = 1 + static_cast<int>(Random(&seed) * (numAreas - 1));
                do {
                    p.goal = 1 + static_cast<int>(Random(&seed) * (numAreas - 1));
                } while (p.goal == p.start);
                DropCaches();
                p.time = RouteOverFrames(p.start, AAS_AREAS(aasWorld)[p.start].center, p.goal);
            }
        },
        [&] {
            for (const pair_t &p : batch) {
                const bool doorway = AAS_SETTINGS(aasWorld)[p.start].cluster < 0;
                const int64_t t = plain.Time(p.start, doorway ? nullptr : AAS_AREAS(aasWorld)[p.start].center, p.goal,
                                             AAS_DEFAULT_TRAVELFLAGS);
                pairs++;
                missed += t && !p.time;
                invented += !t && p.time;
                shorter += t && p.time && p.time < t;
            }
        });
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["unreachable_but_dijkstra_reaches"] = static_cast<double>(missed);
    state.counters["routed_where_dijkstra_finds_none"] = static_cast<double>(invented);
    state.counters["shorter_than_dijkstra"] = static_cast<double>(shorter);
}
BENCHMARK(BM_ColdRoutesAgainstDijkstra)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LoadReadingTheRouteCache(benchmark::State &state) {
    Host &host = Loaded();  // its first load wrote the file
    for (auto _ : state) host.Load(kMaps[0]);
}
BENCHMARK(BM_LoadReadingTheRouteCache)->Unit(benchmark::kMillisecond);

void BM_LoadRebuildingTheRouteCache(benchmark::State &state) {
    Host &host = Loaded();
    for (auto _ : state) {
        host.imports.files.erase("maps/bench_b0.rcd");
        host.Load(kMaps[0]);
    }
}
BENCHMARK(BM_LoadRebuildingTheRouteCache)->Unit(benchmark::kMillisecond);

}  // namespace
