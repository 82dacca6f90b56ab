// The first load of a big open level, built for both programs: 96 x 72
// cells of 64 units, 12,000 areas in each of its two worlds (the same
// areas), 6,800 of them routing areas in three strips (the clusters), 5,500
// with a visibility row, sight lines across the whole level, and the
// entities of a real level standing on it (crates that stop traces,
// triggers and items that do not); through the import table the server
// builds, with the engine's default zone and hunk, the visibility rows and
// every routing cache built from nothing and the route cache file written.
// Printed: its real and processor seconds against the goal of 20 real and
// 60 processor seconds on 8 cores ("real/goal", "cpu/goal" below 1: within
// it), and world 0's visibility built again alone (every pair traced).
//
// The same for a level in the shape of a real open level whose compiler cut
// it coarsely: one cluster of 6,865 areas behind one portal, and a map of
// 129 leafs over 3,951 brushes (94 a leaf). Its load is also put against
// the bare traces of the straightforward visibility of both worlds (every
// pair of rows once in the single-player program, every ordered pair in the
// multiplayer one), on one thread, timed on every 64th row and scaled up:
// "cpu/walked traces" with every brush of every leaf they cross tested, as
// traces did before leafs had indexes (below 1: the whole load costs less
// processor time than those traces alone did), "cpu/traces" with the
// leafs' indexes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "common/cm_local.h"
#include "tests/bench/bench_reference.h"
#include "tests/botlib/rooms_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalRealSeconds = 20;
constexpr double kGoalProcessorSeconds = 60;

double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A level of the description with the entities of a real level standing on
// it: crates on one cell in 40, triggers and items on one in 16.
zaln::test::RoomsLevel *MakeLevel(const char *name, const zaln::tools::openLevelDesc_t &desc) {
    const zaln::tools::aasWorldLumps_t areas = zaln::tools::OpenLevel_Areas(desc);
    auto *l = new zaln::test::RoomsLevel(name, zaln::tools::OpenLevel_Map(desc), areas, areas);
    std::vector<zaln::test::RoomsLevel::solidBox_t> boxes;
    for (int y = 1; y < desc.cellsY; y += 4) {
        for (int x = 1 + y % 8; x < desc.cellsX; x += 4) {
            if (zaln::tools::OpenLevel_Cell(desc, x, y) == zaln::tools::OPENCELL_PILLAR) continue;
            const bool crate = (x + y) % 10 == 0;
            const float c[3] = {(x + 0.5f) * zaln::tools::OPENLEVEL_CELL, (y + 0.5f) * zaln::tools::OPENLEVEL_CELL,
                                crate ? 16.0f : 24.0f};
            boxes.push_back({{c[0], c[1], c[2]}, crate ? 16.0f : 20.0f, 0, crate ? CONTENTS_SOLID : CONTENTS_TRIGGER});
        }
    }
    l->StandBoxes(boxes);
    return l;
}

zaln::test::RoomsLevel &Level() {
    static zaln::test::RoomsLevel *level = MakeLevel("open", zaln::tools::openLevelDesc_t{});
    return *level;
}

// The shape of a real open level whose compiler made a shallow tree: one
// field of 6,864 routing areas in one cluster, a side room behind its one
// portal and a walled-off ledge; a map of 129 leafs (127 nodes) over 7,600
// ground tiles of ten sides and the walls.
zaln::tools::openLevelDesc_t ShallowLevelDesc() {
    zaln::tools::openLevelDesc_t desc;
    desc.clusters = 1;
    desc.roomCells = 7;
    desc.ledge = true;
    desc.airInClusters = false;
    desc.treeDepth = 7;
    desc.groundTiles = true;
    return desc;
}

zaln::test::RoomsLevel &ShallowLevel() {
    static zaln::test::RoomsLevel *level = MakeLevel("shallow", ShallowLevelDesc());
    return *level;
}

int RowsOfWorld0() {
    AAS_SetCurrentWorld(0);
    int rows = 0;
    for (int a = 0; a < aasWorld->count[AASLUMP_AREAS]; a++) rows += aasWorld->areavisibility[a] != nullptr;
    return rows;
}

void FirstLoad(benchmark::State &state, zaln::test::RoomsLevel &level) {
    double real = 0, processor = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu = ProcessorSeconds();
        if (!level.Load()) state.SkipWithError("the level did not load");
        processor = ProcessorSeconds() - cpu;
        real = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(real);
    }
    AAS_SetCurrentWorld(0);
    int routing = 0;
    for (int a = 1; a < aasWorld->count[AASLUMP_AREAS]; a++) routing += AAS_SETTINGS(aasWorld)[a].numreachableareas > 0;
    state.counters["areas"] = aasWorld->count[AASLUMP_AREAS] - 1;
    state.counters["routing areas"] = routing;
    state.counters["rows"] = RowsOfWorld0();
    state.counters["clusters"] = aasWorld->count[AASLUMP_CLUSTERS] - 1;
    state.counters["real s"] = real;
    state.counters["cpu s"] = processor;
    state.counters["real/goal"] = real / kGoalRealSeconds;
    state.counters["cpu/goal"] = processor / kGoalProcessorSeconds;
}

void BM_FirstLoadOfTheOpenLevel(benchmark::State &state) { FirstLoad(state, Level()); }
BENCHMARK(BM_FirstLoadOfTheOpenLevel)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The processor seconds of the straightforward visibility's bare traces of
// both worlds, from every 64th row.
double TracesOfVisibility(bool walkEveryBrush) {
    constexpr int kSampleEvery = 64;
    const double start = zaln::bench::ThreadCpuSeconds();
    const float zero[3] = {0, 0, 0};
    cm_walkEveryLeafBrush = walkEveryBrush;
    for (int world = 0; world < AAS_MAX_WORLDS; world++) {
        AAS_SetCurrentWorld(world);
        std::vector<int> rows;
        for (int a = 1; a < aasWorld->count[AASLUMP_AREAS]; a++) {
            if (aasWorld->areavisibility[a]) rows.push_back(a);
        }
        for (size_t n = 0; n < rows.size(); n += kSampleEvery) {
            // The single-player program traces each pair once, from the
            // lower-numbered area.
            for (size_t m = zaln::kIsSinglePlayer ? n + 1 : 0; m < rows.size(); m++) {
                if (m == n) continue;
                botTraceResult_t trace{};
                blImport.Trace(&trace, aasWorld->areawaypoints[rows[n]], zero, zero, aasWorld->areawaypoints[rows[m]], -1, 1);
                benchmark::DoNotOptimize(trace.fraction);
            }
        }
    }
    cm_walkEveryLeafBrush = false;
    AAS_SetCurrentWorld(0);
    return (zaln::bench::ThreadCpuSeconds() - start) * kSampleEvery;
}

void BM_FirstLoadOfTheShallowLevel(benchmark::State &state) {
    FirstLoad(state, ShallowLevel());
    const double processor = state.counters["cpu s"];
    const double walked = TracesOfVisibility(true), indexed = TracesOfVisibility(false);
    state.counters["walked traces cpu s"] = walked;
    state.counters["cpu/walked traces"] = processor / walked;
    state.counters["cpu/traces"] = processor / indexed;
}
BENCHMARK(BM_FirstLoadOfTheShallowLevel)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_VisibilityOfOneWorld(benchmark::State &state) {
    if (!Level().Load(true)) {
        state.SkipWithError("the level did not load");
        return;
    }
    AAS_SetCurrentWorld(0);
    aasWorlds[1].visibilityTraced = 0;  // every pair of world 0 traced
    double processor = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu = ProcessorSeconds();
        AAS_CreateVisibility();
        processor = ProcessorSeconds() - cpu;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double rows = RowsOfWorld0();
    state.counters["rows"] = rows;
    state.counters["cpu s"] = processor;
    state.counters["us per trace"] = processor * 1e6 / (zaln::kIsSinglePlayer ? rows * (rows - 1) / 2 : rows * (rows - 1));
    state.counters["threads"] = AAS_RowThreadCount();
}
BENCHMARK(BM_VisibilityOfOneWorld)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
