// The bot library's script reader: lexing 1 MB of script text beside one
// plain pass over the same bytes, and precompiling a macro-heavy script
// beside only lexing it. Each pair runs in the same process; their ratio is
// the cost of the lexer over reading the bytes, and of the precompiler over
// the lexer.
#include <benchmark/benchmark.h>

#include <string>

#include "botlib/bl_local.h"
#include "tests/botlib/fake_imports.h"

namespace {

zaln::test::FakeBotImports &Imports() {
    static zaln::test::FakeBotImports imports;
    static bool built = [] {
        BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
        return true;
    }();
    (void)built;
    return imports;
}

// A character-file-like text of about 1 MB.
const std::string &PlainScript() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; t.size() < (1u << 20); i++) {
            t += "skill " + std::to_string(i % 5) + " {\n  CHARACTERISTIC_NAME_" + std::to_string(i) +
                 " \"bot name " + std::to_string(i) + "\" // comment\n  weight 0." + std::to_string(i % 97) +
                 " 0x" + std::to_string(i % 7) + "f;\n}\n";
        }
        return t;
    }();
    return text;
}

// Defines with parameters used on every line, to about 256 KB.
const std::string &MacroScript() {
    static const std::string text = [] {
        std::string t = "#define W(n, v) weight_ ## n = v ;\n#define PAIR(a, b) W(a, b) W(b, a)\n"
                        "#define SCALE 3\n";
        for (int i = 0; t.size() < (1u << 18); i++) {
            t += "PAIR(" + std::to_string(i) + ", " + std::to_string(i + 1) + ") $evalint(SCALE * " +
                 std::to_string(i % 100) + ")\n";
        }
        return t;
    }();
    return text;
}

void LexAll(const std::string &text, benchmark::State &state) {
    scriptText_t *script = Script_LoadMemory(text.data(), static_cast<int>(text.size()), "bench");
    scriptToken_t token;
    long tokens = 0;
    while (Script_ReadToken(script, &token)) tokens++;
    Script_Free(script);
    benchmark::DoNotOptimize(tokens);
    state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_PlainPassOver1MB(benchmark::State &state) {
    const std::string &text = PlainScript();
    for (auto _ : state) {
        unsigned sum = 0;
        for (unsigned char c : text) sum = sum * 31 + c;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PlainPassOver1MB)->Unit(benchmark::kMillisecond);

void BM_Lex1MB(benchmark::State &state) {
    Imports();
    const std::string &text = PlainScript();
    for (auto _ : state) LexAll(text, state);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Lex1MB)->Unit(benchmark::kMillisecond);

void BM_LexMacroScript(benchmark::State &state) {
    Imports();
    const std::string &text = MacroScript();
    for (auto _ : state) LexAll(text, state);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LexMacroScript)->Unit(benchmark::kMillisecond);

void BM_PrecompileMacroScript(benchmark::State &state) {
    Imports();
    const std::string &text = MacroScript();
    for (auto _ : state) {
        pcSource_t *source = PC_OpenSourceMemory(text.data(), static_cast<int>(text.size()), "bench");
        scriptToken_t token;
        long tokens = 0;
        while (PC_ReadExpandedToken(source, &token)) tokens++;
        PC_SourceRelease(source);
        benchmark::DoNotOptimize(tokens);
        state.counters["tokens"] = static_cast<double>(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PrecompileMacroScript)->Unit(benchmark::kMillisecond);

}  // namespace
