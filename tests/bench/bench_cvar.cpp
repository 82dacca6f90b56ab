// Looking a name up among 1,000 console variables, by exact and by other
// case, found and missing. The reference is a std::unordered_map from the
// same names to the same records ("vs_unordered_map": how many times its
// time the engine's lookup takes); for names in other case the reference
// lowers the name first, as a case-blind map would need.
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/common.h"
#include "tests/bench/bench_reference.h"
#include "tests/shim/shim.h"

namespace {

constexpr int kCvars = 1000;
std::vector<std::string> names;
std::unordered_map<std::string, cvarEntry_t *> reference;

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
    Cvar_ForEachName([](const char *name) { reference[name] = Cvar_Lookup(name); });
    zaln::test::TakeOutput();
}

std::string Lowered(std::string name) {
    for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name;
}

// One batch: every name of the list looked up once, both ways.
template <typename Lookup, typename Reference>
void Batches(benchmark::State &state, const std::vector<std::string> &list, Lookup lookup, Reference ref) {
    zaln::bench::RunAgainstReference(
        state, "vs_unordered_map",
        [&] {
            for (const std::string &n : list) benchmark::DoNotOptimize(lookup(n));
        },
        [&] {
            for (const std::string &n : list) benchmark::DoNotOptimize(ref(n));
        });
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}

cvarEntry_t *MapFind(const std::string &name) {
    auto it = reference.find(name);
    return it == reference.end() ? nullptr : it->second;
}

void BM_LookupFound(benchmark::State &state) {
    Setup();
    Batches(state, names, [](const std::string &n) { return Cvar_Lookup(n.c_str()); }, MapFind);
}
BENCHMARK(BM_LookupFound)->UseManualTime();

void BM_LookupOtherCase(benchmark::State &state) {
    Setup();
    std::vector<std::string> upper = names;
    for (std::string &n : upper) {
        for (char &c : n) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    Batches(state, upper, [](const std::string &n) { return Cvar_Lookup(n.c_str()); },
            [](const std::string &n) { return MapFind(Lowered(n)); });
}
BENCHMARK(BM_LookupOtherCase)->UseManualTime();

void BM_LookupMissing(benchmark::State &state) {
    Setup();
    std::vector<std::string> missing;
    for (int i = 0; i < 256; i++) missing.push_back("bench_missing_" + std::to_string(i));
    Batches(state, missing, [](const std::string &n) { return Cvar_Lookup(n.c_str()); }, MapFind);
}
BENCHMARK(BM_LookupMissing)->UseManualTime();

void BM_IntegerOf(benchmark::State &state) {
    Setup();
    Batches(state, names, [](const std::string &n) { return Cvar_IntegerOf(n.c_str()); },
            [](const std::string &n) {
                cvarEntry_t *var = MapFind(n);
                return var ? var->integer : 0;
            });
}
BENCHMARK(BM_IntegerOf)->UseManualTime();

}  // namespace
