// Renderer benchmarks on the GL call recorder (calls answered, not kept):
// queueing 100,000 2D pictures against a memcpy of the same records into the
// command list, and a stream of GL_State calls that change nothing against
// the same state set with unchecked GL calls.
#include <benchmark/benchmark.h>

#include <cstring>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/bench/bench_renderer_start.h"
#include "tests/renderer/gl_recorder.h"
#include "tests/shim/shim.h"

namespace {

constexpr int kPictures = 100000;
constexpr int kStateCalls = 100000;

void Setup() {
    static bool done;
    if (done) return;
    done = true;
    zaln::test::StartBenchRenderer("benchrenderer");
    // Only the queue is measured: the back end does not run.
    Cvar_ForceSet("r_skipBackEnd", "1");
    zaln::test::TakeOutput();
}

// A list holds about 5,000 pictures; it is issued (and emptied) when full.
void BM_Queue100000Pictures(benchmark::State &state) {
    Setup();
    const int shader = clRendererExports.LoadShader("white");
    constexpr int kPerList = (MAX_RENDER_COMMANDS - 64) / static_cast<int>(sizeof(stretchPicCommand_t));
    for (auto _ : state) {
        for (int i = 0; i < kPictures; i++) {
            if (i % kPerList == 0) R_IssueCommands(0);
            clRendererExports.QueueStretchPic(static_cast<float>(i & 511), 10, 20, 30, 0, 0, 1, 1, shader);
        }
        R_IssueCommands(0);
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_Queue100000Pictures)->Unit(benchmark::kMicrosecond);

void BM_Memcpy100000PictureRecords(benchmark::State &state) {
    Setup();
    constexpr int kPerList = (MAX_RENDER_COMMANDS - 64) / static_cast<int>(sizeof(stretchPicCommand_t));
    stretchPicCommand_t record{};
    record.commandId = RCMD_STRETCH_PIC;
    record.shader = R_GetShaderByHandle(0);
    renderCommandList_t &list = tr.frameData->commands;
    for (auto _ : state) {
        for (int i = 0; i < kPictures; i++) {
            if (i % kPerList == 0) list.used = 0;
            record.x = static_cast<float>(i & 511);
            std::memcpy(list.cmds + list.used, &record, sizeof(record));
            list.used += static_cast<int>(sizeof(record));
        }
        benchmark::DoNotOptimize(list.cmds);
        list.used = 0;
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_Memcpy100000PictureRecords)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kBlendState = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;

void BM_RedundantGLState(benchmark::State &state) {
    Setup();
    GL_State(kBlendState);
    for (auto _ : state) {
        for (int i = 0; i < kStateCalls; i++) GL_State(kBlendState);
    }
    state.SetItemsProcessed(state.iterations() * kStateCalls);
}
BENCHMARK(BM_RedundantGLState)->Unit(benchmark::kMicrosecond);

// What each of those calls would cost if it set its state without looking.
void BM_UncheckedGLState(benchmark::State &state) {
    Setup();
    for (auto _ : state) {
        for (int i = 0; i < kStateCalls; i++) {
            glDepthFunc(GL_LEQUAL);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_ALPHA_TEST);
        }
    }
    state.SetItemsProcessed(state.iterations() * kStateCalls);
}
BENCHMARK(BM_UncheckedGLState)->Unit(benchmark::kMicrosecond);

}  // namespace
