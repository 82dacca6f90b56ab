// The single-player program's area visibility on a level of about 2,000
// areas through the import table the server builds (the server's traces and
// potential-visibility test): each pair of areas tested once, the result
// carried to the second row through the pair matrix, against the fallback
// that tests every ordered pair, in the same run. "matrix/fallback" is the
// ratio of their times (0.5: half the time). And the matrix's rows built on
// the library's row threads against the same on the calling thread alone
// ("threads/one").
#include <benchmark/benchmark.h>

#include "tests/bench/bench_reference.h"
#include "tests/botlib/rooms_fixture.h"

namespace {

zaln::test::RoomsLevel &Level() {
    static zaln::test::RoomsLevel level("pairvis", zaln::tools::roomsWorldDesc_t{4, 12, 4});
    return level;
}

void BM_PairMatrixAgainstFallback(benchmark::State &state) {
    if (!Level().Load()) {
        state.SkipWithError("the level did not load");
        return;
    }
    AAS_SetCurrentWorld(0);
    zaln::bench::RunAgainstReference(
        state, "matrix/fallback", [] { AAS_CreatePairVisibility(true); }, [] { AAS_CreatePairVisibility(false); });
    state.counters["areas"] = aasWorld->count[AASLUMP_AREAS] - 1;
}
BENCHMARK(BM_PairMatrixAgainstFallback)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_PairMatrixOnThreadsAgainstOneThread(benchmark::State &state) {
    if (!Level().Load()) {
        state.SkipWithError("the level did not load");
        return;
    }
    AAS_SetCurrentWorld(0);
    zaln::bench::RunAgainstReference(
        state, "threads/one",
        [] {
            aasRowThreads = 0;
            AAS_CreatePairVisibility(true);
        },
        [] {
            aasRowThreads = 1;
            AAS_CreatePairVisibility(true);
        });
    aasRowThreads = 0;
    state.counters["threads"] = AAS_RowThreadCount();
}
BENCHMARK(BM_PairMatrixOnThreadsAgainstOneThread)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
