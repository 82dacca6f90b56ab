// 64 bots taking their characters, chats and weights: from the caches (the
// normal case, every bot after the first shares what was read) against
// bot_reloadcharacters 1, which reads every file again for every bot and
// frees it when the bot goes. The ratio is the caches' time to the reads'.
#include <benchmark/benchmark.h>

#include "botlib/bl_ai_local.h"
#include "tests/bench/bench_reference.h"
#include "tests/botlib/fake_imports.h"
#include "tools/bot_script_writer.h"

namespace {

constexpr int kBots = 64;

botLibExports_t *Library(zaln::test::FakeBotImports &imports) {
    using namespace zaln::tools;
    imports.files["bots/names.h"] = BotScript_NamesHeader();
    imports.files["bots/default_c.c"] = BotScript_Character(BotScript_DefaultCharacter());
    imports.files["bots/sample_c.c"] = BotScript_Character(BotScript_SampleCharacter());
    imports.files["bots/sample_t.c"] = BotScript_Chat(BotScript_SampleChat());
    imports.files["bots/sample_i.c"] = BotScript_SampleItemWeights();
    imports.files["bots/sample_w.c"] = BotScript_SampleWeaponWeights();
    botLibExports_t *e = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
    e->BotLibInit();
    return e;
}

// Every bot loads its character (skill 2, a blend), chat and weights, then
// all bots go.
void SixtyFourBots(botLibExports_t *e) {
    int characters[kBots], chats[kBots], goals[kBots], weapons[kBots];
    for (int i = 0; i < kBots; i++) {
        characters[i] = e->BotCharacterLoad("bots/sample_c.c", 2);
        chats[i] = e->BotChatStateAlloc();
        e->BotChatFileLoad(chats[i], "bots/sample_t.c", "sample");
        goals[i] = e->BotGoalStateAlloc(i);
        e->BotItemWeightsLoad(goals[i], "bots/sample_i.c");
        weapons[i] = e->BotWeaponStateAlloc();
        e->BotWeaponWeightsLoad(weapons[i], "bots/sample_w.c");
    }
    for (int i = 0; i < kBots; i++) {
        e->BotCharacterFree(characters[i]);
        e->BotChatStateFree(chats[i]);
        e->BotGoalStateFree(goals[i]);
        e->BotWeaponStateFree(weapons[i]);
    }
}

void BM_BotsFromCachesAgainstReloading(benchmark::State &state) {
    zaln::test::FakeBotImports imports;
    botLibExports_t *e = Library(imports);
    SixtyFourBots(e);  // the caches are filled once
    imports.prints.reserve(1 << 16);
    zaln::bench::RunAgainstReference(
        state, "cached/reloaded",
        [&] {
            e->BotLibSetVariable("bot_reloadcharacters", "0");
            SixtyFourBots(e);
            imports.prints.clear();
        },
        [&] {
            e->BotLibSetVariable("bot_reloadcharacters", "1");
            SixtyFourBots(e);
            imports.prints.clear();
        });
    e->BotLibShutdown();
}
BENCHMARK(BM_BotsFromCachesAgainstReloading)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
