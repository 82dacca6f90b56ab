// Weight files: the fuzzed file read, then every weight evaluated exactly
// and at random over a few inventories (when its switches test inventory
// numbers that the test's inventory holds), evolved and interbred.
#include "tests/fuzz/bot_script_fuzz.h"

namespace {

constexpr int kInventory = 256;

bool IndexesFit(const fuzzySeparator_t *fs) {
    for (; fs; fs = fs->next) {
        if (fs->index < 0 || fs->index >= kInventory || !IndexesFit(fs->child)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zaln::test::BotScriptFuzz fuzz;
    fuzz.imports.files["bots/f_w.c"] = fuzz.Script(data, size);
    fuzz.Start();
    weightConfig_t *config = BotWeightConfigRead("bots/f_w.c");
    if (config) {
        int inventory[kInventory];
        for (int fill : {0, 1, 10, 1000000}) {
            for (int i = 0; i < kInventory; i++) inventory[i] = fill + i;
            for (int w = 0; w < config->numweights; w++) {
                if (!IndexesFit(config->weights[w].first)) continue;
                BotWeightEvaluate(inventory, config, w);
                BotWeightEvaluateRandom(inventory, config, w);
            }
        }
        BotWeightConfigEvolve(config);
        BotWeightConfigsInterbreed(config, config, config);
        if (BotWeightLookup(config, config->numweights ? config->weights[0].name : "") < 0 && config->numweights) {
            __builtin_trap();
        }
    }
    fuzz.Finish();
    return 0;
}
