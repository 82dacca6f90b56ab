// Timing the engine's way of doing some work against a plain reference doing
// the same work, in the same run: each iteration runs one batch of both, the
// engine's batch is the iteration's time, and the counter named by the
// caller is the ratio of the engine's total time to the reference's (2.0:
// twice as slow as the reference). Register the benchmark with
// UseManualTime().
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace zaln::bench {

// The processor time this thread has used, in seconds: the cost of some work
// apart from the time other programs on a busy machine take from it.
inline double ThreadCpuSeconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#else
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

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
