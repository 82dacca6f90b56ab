// The first load of a big level, 8 x 8 rooms of 7,280 areas in each of its
// two worlds (the same areas, as the sample maps' two files are), through the
// import table the server builds, with the engine's default zone and hunk:
// the area visibility and the routing caches built from nothing, against the
// straightforward visibility's bare traces (one trace through the import for
// every ordered pair of areas of each world, timed on every 16th row and
// scaled up). "load/traces" below 1: the whole load costs less than those
// traces alone. The load that reads the route cache file the first one
// wrote, against the first load. And world 0's visibility built again on the
// library's row threads against the same on the calling thread alone,
// every pair traced ("threads/one" 0.25: four times as fast), whose rows
// must be the same.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "tests/bench/bench_reference.h"
#include "tests/botlib/rooms_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSampleEvery = 16;

zaln::test::RoomsLevel &Level() {
    static zaln::test::RoomsLevel level("bench", zaln::tools::roomsWorldDesc_t{8, 11, 4});
    return level;
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double firstLoadSeconds = 0;  // of the latest first load

// The bare traces of both worlds' visibility, from every 16th row.
double TracesOfVisibility() {
    const auto start = Clock::now();
    const float zero[3] = {0, 0, 0};
    for (int world = 0; world < AAS_MAX_WORLDS; world++) {
        AAS_SetCurrentWorld(world);
        const int numAreas = aasWorld->count[AASLUMP_AREAS];
        for (int i = 1; i < numAreas; i += kSampleEvery) {
            for (int j = 1; j < numAreas; j++) {
                if (j == i) continue;
                botTraceResult_t trace{};
                blImport.Trace(&trace, aasWorld->areawaypoints[i], zero, zero, aasWorld->areawaypoints[j], -1, 1);
                benchmark::DoNotOptimize(trace.fraction);
            }
        }
    }
    AAS_SetCurrentWorld(0);
    return Seconds(start) * kSampleEvery;
}

void BM_FirstLoadOfTheRooms(benchmark::State &state) {
    double load = 0, traces = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!Level().Load()) state.SkipWithError("the level did not load");
        const double seconds = Seconds(start);
        load += seconds;
        firstLoadSeconds = seconds;
        state.SetIterationTime(seconds);
        traces += TracesOfVisibility();
    }
    state.counters["areas"] = aasWorld->count[AASLUMP_AREAS] - 1;
    state.counters["load/traces"] = traces > 0 ? load / traces : 0;
}
BENCHMARK(BM_FirstLoadOfTheRooms)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_LoadReadingTheRouteCache(benchmark::State &state) {
    if (!firstLoadSeconds) {
        const auto first = Clock::now();
        if (!Level().Load()) state.SkipWithError("the level did not load");
        firstLoadSeconds = Seconds(first);
    }
    double reading = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!Level().Load(true)) state.SkipWithError("the level did not load");
        const double seconds = Seconds(start);
        reading += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["read/first"] = reading / static_cast<double>(state.iterations()) / firstLoadSeconds;
}
BENCHMARK(BM_LoadReadingTheRouteCache)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_VisibilityOnThreadsAgainstOneThread(benchmark::State &state) {
    if (!Level().Load()) {
        state.SkipWithError("the level did not load");
        return;
    }
    AAS_SetCurrentWorld(0);
    // World 1's rows are not taken over: every pair of world 0 is traced.
    aasWorlds[1].visibilityTraced = 0;
    std::vector<std::vector<unsigned char>> threaded, alone;
    zaln::bench::RunAgainstReference(
        state, "threads/one",
        [&] {
            aasRowThreads = 0;
            AAS_CreateVisibility();
            threaded = zaln::test::RowsOfBothWorlds().rows[0];
        },
        [&] {
            aasRowThreads = 1;
            AAS_CreateVisibility();
            alone = zaln::test::RowsOfBothWorlds().rows[0];
        });
    aasRowThreads = 0;
    if (threaded != alone) state.SkipWithError("the rows built on threads differ from those built on one");
    state.counters["threads"] = AAS_RowThreadCount();
    state.counters["areas"] = aasWorld->count[AASLUMP_AREAS] - 1;
}
BENCHMARK(BM_VisibilityOnThreadsAgainstOneThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
