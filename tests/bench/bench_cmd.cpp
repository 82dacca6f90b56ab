// Executing command lines: 100,000 lines through the command buffer, and the
// same lines executed directly, against a registry of a few hundred commands.
// The reference is tokenizing the same lines only: "vs_tokenizing" is how
// many times that the whole execution costs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/common.h"
#include "tests/bench/bench_reference.h"
#include "tests/shim/shim.h"

namespace {

int calls;
void CountingCommand() { calls = calls + Cmd_ArgCount(); }

constexpr int kLines = 100000;
constexpr int kCommands = 300;

void Setup() {
    static bool done;
    if (done) return;
    done = true;
    // The core needs a base folder with a default.cfg of its own.
    zaln::test::StartCoreInFolder("benchcmdcore", "", "// start-up\n");
    for (int i = 0; i < kCommands; i++) Cmd_AddCommand(va("bench_cmd%d", i), CountingCommand);
    zaln::test::TakeOutput();
}

// A mix of commands spread over the registry, with quoted arguments.
std::vector<std::string> MakeLines() {
    std::vector<std::string> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; i++) {
        lines.push_back("bench_cmd" + std::to_string((i * 37) % kCommands) + " arg1 \"quoted arg\" " +
                        std::to_string(i));
    }
    return lines;
}

void TokenizeOnly(const std::vector<std::string> &lines) {
    for (const std::string &line : lines) Cmd_SplitLine(line.c_str());
    benchmark::DoNotOptimize(Cmd_ArgCount());
}

void BM_ExecuteLines(benchmark::State &state) {
    Setup();
    const std::vector<std::string> lines = MakeLines();
    zaln::bench::RunAgainstReference(
        state, "vs_tokenizing",
        [&] {
            for (const std::string &line : lines) Cmd_ExecuteLine(line.c_str());
            benchmark::DoNotOptimize(calls);
        },
        [&] { TokenizeOnly(lines); });
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ExecuteLines)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_BufferedLines(benchmark::State &state) {
    Setup();
    const std::vector<std::string> lines = MakeLines();
    // Queued in batches that fit the buffer, as scripts and bindings arrive.
    zaln::bench::RunAgainstReference(
        state, "vs_tokenizing",
        [&] {
            std::string batch;
            for (const std::string &line : lines) {
                if (batch.size() + line.size() + 1 >= static_cast<size_t>(CBUF_MAX_SIZE)) {
                    Cbuf_AddText(batch.c_str());
                    Cbuf_RunPending();
                    batch.clear();
                }
                batch += line;
                batch += ';';
            }
            Cbuf_AddText(batch.c_str());
            Cbuf_RunPending();
        },
        [&] { TokenizeOnly(lines); });
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BufferedLines)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SplitLine(benchmark::State &state) {
    Setup();
    const std::vector<std::string> lines = MakeLines();
    for (auto _ : state) TokenizeOnly(lines);
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_SplitLine)->Unit(benchmark::kMillisecond);

}  // namespace
