// Looking a name up among 1,000 console variables, by exact and by other
// case, found and missing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/common.h"
#include "tests/shim/shim.h"

namespace {

constexpr int kCvars = 1000;
std::vector<std::string> names;

void Setup() {
    if (!names.empty()) return;
    // The core needs a base folder with a default.cfg of its own.
    zaln::test::StartCoreInFolder("benchcvarcore", "", "// start-up\n");
    static int existing;
    existing = 0;
    Cvar_ForEachName([](const char *) { existing++; });
    // Fill the table up to 1,000 variables, start-up's own among them.
    for (int i = existing; i < kCvars; i++) {
        std::string name = "bench_var_" + std::to_string(i);
        Cvar_Get(name.c_str(), "0", 0);
        names.push_back(name);
    }
    zaln::test::TakeOutput();
}

void BM_LookupFound(benchmark::State &state) {
    Setup();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cvar_Lookup(names[i].c_str()));
        if (++i == names.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupFound);

void BM_LookupOtherCase(benchmark::State &state) {
    Setup();
    std::vector<std::string> upper = names;
    for (std::string &n : upper) {
        for (char &c : n) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cvar_Lookup(upper[i].c_str()));
        if (++i == upper.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupOtherCase);

void BM_LookupMissing(benchmark::State &state) {
    Setup();
    std::vector<std::string> missing;
    for (int i = 0; i < 256; i++) missing.push_back("bench_missing_" + std::to_string(i));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cvar_Lookup(missing[i].c_str()));
        if (++i == missing.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupMissing);

void BM_IntegerOf(benchmark::State &state) {
    Setup();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cvar_IntegerOf(names[i].c_str()));
        if (++i == names.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntegerOf);

}  // namespace
