// Weight files: the fuzzed file read, then every weight evaluated exactly
// and at random over a few inventories of the game's size (switches on
// other inventory numbers included), evolved and interbred.
#include "tests/fuzz/bot_script_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zaln::test::BotScriptFuzz fuzz;
    fuzz.imports.files["bots/f_w.c"] = fuzz.Script(data, size);
    fuzz.Start();
    weightConfig_t *config = BotWeightConfigRead("bots/f_w.c");
    if (config) {
        int inventory[MAX_INVENTORY];
        for (int fill : {0, 1, 10, 1000000}) {
            for (int i = 0; i < MAX_INVENTORY; i++) inventory[i] = fill + i;
            for (int w = 0; w < config->numweights; w++) {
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
