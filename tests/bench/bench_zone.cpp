// Zone allocate/free pairs and a churn of live blocks, against the C
// library's malloc/free doing the same work. Built for the single-player
// program too (bench_zone_sp), whose zone blocks are heap blocks: there it
// measures what its heap path costs over plain calloc/free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "common/common.h"

namespace {

constexpr int BENCH_ZONE_BYTES = 64 << 20;
constexpr int CHURN_LIVE_BLOCKS = 1024;

void EnsureZones() {
    static bool ready = false;
    if (ready) return;
    if constexpr (zaln::kLimits.hasTaggedMainZone) {
        Z_InitSmallZone(SMALL_ZONE_BYTES);
        Z_InitMainZone(BENCH_ZONE_BYTES);
    }
    ready = true;
}

void BM_ZoneMallocFree(benchmark::State &state) {
    EnsureZones();
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        void *p = Z_Malloc(size);
        benchmark::DoNotOptimize(p);
        Z_Free(p);
    }
}

void BM_ZoneTagMallocFree(benchmark::State &state) {
    EnsureZones();
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        void *p;
        if constexpr (zaln::kLimits.hasTaggedMainZone) p = Z_TagMalloc(size, MEMTAG_RENDERER);  // not zero-filled
        else p = Z_HeapAlloc(size);  // the single-player program's uncleared block
        benchmark::DoNotOptimize(p);
        Z_Free(p);
    }
}

void BM_LibcMallocFree(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = std::calloc(size, 1);  // zero-filled like Z_Malloc
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// Random frees and re-allocations among many live blocks of mixed sizes:
// the first-fit search and the merging of neighbours at work.
template <bool UseZone>
void Churn(benchmark::State &state) {
    EnsureZones();
    std::vector<void *> live(CHURN_LIVE_BLOCKS, nullptr);
    int seed = 12345;
    auto nextSize = [&seed] { return 16 + static_cast<int>(Math_RandomFromSeed(&seed) * 2000.0f); };
    for (void *&p : live) p = UseZone ? Z_Malloc(nextSize()) : std::calloc(static_cast<size_t>(nextSize()), 1);
    for (auto _ : state) {
        const int slot = static_cast<int>(Math_RandomFromSeed(&seed) * CHURN_LIVE_BLOCKS);
        if (UseZone) {
            Z_Free(live[slot]);
            live[slot] = Z_Malloc(nextSize());
        } else {
            std::free(live[slot]);
            live[slot] = std::calloc(static_cast<size_t>(nextSize()), 1);
        }
        benchmark::DoNotOptimize(live[slot]);
    }
    for (void *p : live) {
        if (UseZone) {
            Z_Free(p);
        } else {
            std::free(p);
        }
    }
}

void BM_ZoneChurn(benchmark::State &state) { Churn<true>(state); }
void BM_LibcChurn(benchmark::State &state) { Churn<false>(state); }

void BM_ZoneDuplicateString(benchmark::State &state) {
    EnsureZones();
    for (auto _ : state) {
        char *s = Z_DuplicateString("sv_hostname");
        benchmark::DoNotOptimize(s);
        Z_Free(s);
    }
}

}  // namespace

BENCHMARK(BM_ZoneMallocFree)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_ZoneTagMallocFree)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_LibcMallocFree)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_ZoneChurn);
BENCHMARK(BM_LibcChurn);
BENCHMARK(BM_ZoneDuplicateString);
