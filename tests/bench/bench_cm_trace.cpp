// Box traces per second through a generated map of 10,000 brushes, with the
// brush tests and brush sides each trace examines, and the same traces
// against walking every brush of every leaf they cross ("index/walk", 0.5:
// twice as fast); on the map as a fine tree cuts it and as a coarse one
// does (a tree of six levels: 64 leafs of about 160 brushes each).
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "common/cm_local.h"
#include "common/common.h"
#include "tests/bench/bench_reference.h"
#include "tests/shim/shim.h"
#include "tools/bsp_writer.h"

namespace {

using zaln::tools::BspBuilder;

// 25 x 20 x 20 cubes of 32 units on a 64-unit lattice, a few with a sloped
// side, so that every trace crosses many leafs.
constexpr int kX = 25, kY = 20, kZ = 20;

void Bench_LoadMap(int treeDepth) {
    static int loaded = -1;
    if (loaded == treeDepth) return;
    zaln::test::StartCore("+set dedicated 1");
    CM_ForgetMap();
    Hunk_Clear();
    BspBuilder b;
    int solid = b.AddShader("textures/bench/solid", 0, zaln::tools::MAPCONTENTS_SOLID);
    for (int x = 0; x < kX; x++) {
        for (int y = 0; y < kY; y++) {
            for (int z = 0; z < kZ; z++) {
                zaln::tools::bspVec3_t mins = {x * 64.0f, y * 64.0f, z * 64.0f};
                zaln::tools::bspVec3_t maxs = {mins.x + 32, mins.y + 32, mins.z + 32};
                if ((x + y + z) % 7 == 0) {
                    const float s = 0.70710678f;
                    b.AddBrush(mins, maxs, {{{s, 0, s}, s * (maxs.x + mins.z)}}, solid);
                } else {
                    b.AddBox(mins, maxs, solid);
                }
            }
        }
    }
    b.AddZone({-64, -64, -64}, {kX * 64.0f, kY * 64.0f, kZ * 64.0f}, 0, 0);
    b.SetTreeDepth(treeDepth);
    std::vector<uint8_t> bytes = zaln::tools::BSP_Write(b.Build());
    int checksum;
    CM_LoadMapFromBuffer("maps/bench.bsp", bytes.data(), static_cast<int>(bytes.size()), 0, &checksum);
    loaded = treeDepth;
}

// Traces of the given length between points of the lattice's gaps, on the
// map cut to the given depth (0: as finely as its faces allow).
void BM_BoxTrace(benchmark::State &state) {
    Bench_LoadMap(static_cast<int>(state.range(2)));
    const float length = static_cast<float>(state.range(0));
    const float half = static_cast<float>(state.range(1));
    vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
    constexpr int kBatch = 2000;
    std::vector<std::array<float, 6>> segments(kBatch);
    int seed = 12345;
    for (auto &s : segments) {
        for (int i = 0; i < 3; i++) {
            s[i] = 48 + 64 * static_cast<int>(Math_RandomFromSeed(&seed) * (kY - 2));
            s[3 + i] = s[i] + (Math_RandomFromSeed(&seed) * 2 - 1) * length;
        }
    }
    int64_t traces = 0, brushTests = 0;
    auto batch = [&](bool walk) {
        cm_walkEveryLeafBrush = walk;
        const int64_t before = cm_brushTraces;
        for (const auto &s : segments) {
            traceResult_t tr;
            CM_SweepBox(&tr, &s[0], &s[3], half ? mins : nullptr, half ? maxs : nullptr, 0,
                        zaln::tools::MAPCONTENTS_SOLID, 0);
            benchmark::DoNotOptimize(tr.fraction);
        }
        if (!walk) brushTests += cm_brushTraces - before, traces += kBatch;
        cm_walkEveryLeafBrush = false;
    };
    zaln::bench::RunAgainstReference(state, "index/walk", [&] { batch(false); }, [&] { batch(true); });
    int indexed = 0;
    for (int l = 0; l < cmMap.numLeafs; l++) indexed += cmMap.leafs[l].index != nullptr;
    state.counters["leafs"] = cmMap.numLeafs;
    state.counters["indexed leafs"] = indexed;
    state.counters["traces/s"] = benchmark::Counter(static_cast<double>(traces), benchmark::Counter::kIsRate);
    state.counters["brushes/trace"] = static_cast<double>(brushTests) / static_cast<double>(traces ? traces : 1);
    // Six axial sides, a seventh on the sloped brushes (one in seven).
    state.counters["sides/trace"] = state.counters["brushes/trace"] * (6.0 + 1.0 / 7.0);
    cm_traces = cm_brushTraces = cm_patchTraces = cm_pointContents = 0;
}

BENCHMARK(BM_BoxTrace)
    ->Args({64, 0, 0})->Args({64, 15, 0})->Args({256, 15, 0})->Args({1024, 15, 0})->Args({1024, 0, 0})
    ->Args({64, 15, 6})->Args({1024, 15, 6})->Args({1024, 0, 6})
    ->UseManualTime();

}  // namespace
