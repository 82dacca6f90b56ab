// The single-player renderer's larger batch: drawing one batch of 4000
// vertexes (its limit) against four batches of 1000 (the other programs'
// limit) of the same triangles, on the GL call recorder.
#include <benchmark/benchmark.h>

#include "renderer/tr_local.h"
#include "tests/bench/bench_reference.h"
#include "tests/bench/bench_renderer_start.h"

namespace {

constexpr int kVertexes = 4000;
constexpr int kSmallBatch = 1000;

void Setup() {
    static bool done;
    if (done) return;
    done = true;
    zaln::test::StartBenchRenderer("benchbatch");
    zaln::test::TakeOutput();
}

// One batch of vertexes first..first+count-1 as a strip of triangles.
void DrawBatch(int first, int count) {
    RB_StartSurface(tr.defaultShader, 0);
    for (int i = 0; i < count; i++) {
        const int v = first + i;
        tess.xyz[i][0] = static_cast<float>(v % 64);
        tess.xyz[i][1] = static_cast<float>(v / 64);
        tess.xyz[i][2] = 0;
        tess.texCoords0[i][0] = tess.xyz[i][0] / 64;
        tess.texCoords0[i][1] = tess.xyz[i][1] / 64;
    }
    int n = 0;
    for (int i = 0; i + 2 < count; i++) {
        tess.indexes[n++] = i;
        tess.indexes[n++] = i + 1;
        tess.indexes[n++] = i + 2;
    }
    tess.numVertexes = count;
    tess.numIndexes = n;
    RB_EndSurface();
}

void BM_OneLargeBatchAgainstFourSmall(benchmark::State &state) {
    Setup();
    zaln::bench::RunAgainstReference(
        state, "vs_four_batches", [] { DrawBatch(0, kVertexes - 1); },
        [] {
            for (int b = 0; b < kVertexes / kSmallBatch; b++) DrawBatch(b * kSmallBatch, kSmallBatch - 1);
        });
    state.SetItemsProcessed(state.iterations() * kVertexes);
}
BENCHMARK(BM_OneLargeBatchAgainstFourSmall);

}  // namespace
