// A mark on the GL call recorder: one 16-unit mark on a wall of the sample
// map, per surface gathered, against the walk of the world's tree that
// gathers them.
#include <benchmark/benchmark.h>

#include <vector>

#include "renderer/tr_bsp.h"
#include "tests/bench/bench_reference.h"
#include "tests/bench/bench_renderer_start.h"
#include "tools/sample_map_writer.h"

namespace {

void Setup() {
    static bool done;
    if (done) return;
    done = true;
    zaln::test::StartBenchRenderer("benchmarks");
    zaln::test::TakeOutput();
}

void BM_MarkOnTheSampleMapAgainstGathering(benchmark::State &state) {
    Setup();
    // A renderer loads its world once; the benchmark runs more than once.
    if (!tr_world) {
        const std::vector<uint8_t> map = zaln::tools::BSP_Write(zaln::tools::SampleMap_Build());
        ri.fileWrite("maps/benchmarks.bsp", map.data(), static_cast<int>(map.size()));
        RE_LoadWorldMap("maps/benchmarks.bsp");
        zaln::test::TakeOutput();
    }
    // A 16-unit mark on room A's west wall, where it meets the floor.
    const vec3_t points[4] = {{1, 248, 8}, {1, 264, 8}, {1, 264, -8}, {1, 248, -8}};
    const vec3_t projection = {-16, 0, 0};
    const vec3_t direction = {-1, 0, 0};
    const vec3_t mins = {-20, 248, -8}, maxs = {17, 264, 8};
    std::vector<float> pointBuffer(5 * 384);
    std::vector<markFragment_t> fragments(128);
    static worldSurface_t *gathered[4096];
    int count = 0;
    trv.viewCount++;
    R_MarkFragmentsInBox(&tr_world->nodes[0], mins, maxs, gathered, 4096, &count, direction);
    const int surfaces = count > 0 ? count : 1;
    zaln::bench::RunAgainstReference(
        state, "vs_gathering",
        [&] {
            benchmark::DoNotOptimize(RE_ProjectMarkFragments(0, points, projection, 384, pointBuffer.data(), 128,
                                                             fragments.data()));
        },
        [&] {
            trv.viewCount++;
            count = 0;
            R_MarkFragmentsInBox(&tr_world->nodes[0], mins, maxs, gathered, 4096, &count, direction);
            benchmark::DoNotOptimize(count);
        });
    state.counters["surfaces"] = surfaces;
    state.SetItemsProcessed(state.iterations() * surfaces);
}
BENCHMARK(BM_MarkOnTheSampleMapAgainstGathering)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
