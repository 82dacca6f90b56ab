// Timing the engine's way of doing some work against a plain reference doing
// the same work, in the same run: each iteration runs one batch of both, the
// engine's batch is the iteration's time, and the counter named by the
// caller is the ratio of the engine's total time to the reference's (2.0:
// twice as slow as the reference). Register the benchmark with
// UseManualTime().
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace zaln::bench {

template <typename Engine, typename Reference>
void RunAgainstReference(benchmark::State &state, const char *ratioName, Engine engine, Reference reference) {
    using Clock = std::chrono::steady_clock;
    double engineSeconds = 0, referenceSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        engine();
        const auto middle = Clock::now();
        reference();
        const auto end = Clock::now();
        const double engineBatch = std::chrono::duration<double>(middle - start).count();
        engineSeconds += engineBatch;
        referenceSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(engineBatch);
    }
    state.counters[ratioName] = referenceSeconds > 0 ? engineSeconds / referenceSeconds : 0;
}

}  // namespace zaln::bench
