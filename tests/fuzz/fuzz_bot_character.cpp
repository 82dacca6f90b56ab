// Character files: the fuzzed file read at a skill chosen by the first
// byte (as the default character too, when its low bit says so), every
// characteristic read back through the accessors.
#include "tests/fuzz/bot_script_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    zaln::test::BotScriptFuzz fuzz;
    const int skill = (data[0] >> 1) % 7;
    const std::string script = fuzz.Script(data + 1, size - 1);
    fuzz.imports.files["bots/f_c.c"] = script;
    fuzz.imports.files["bots/default_c.c"] =
        data[0] & 1 ? script : zaln::tools::BotScript_Character(zaln::tools::BotScript_DefaultCharacter());
    fuzz.Start();
    if (data[0] & 0x80) fuzz.exports->BotLibSetVariable("bot_reloadcharacters", "1");
    for (int round = 0; round < 2; round++) {
        const int h = fuzz.exports->BotCharacterLoad("bots/f_c.c", skill);
        for (int i = -1; i <= 81; i++) {
            fuzz.exports->BotCharacterFloat(h, i);
            fuzz.exports->BotCharacterInt(h, i);
            fuzz.exports->BotCharacterIntClamped(h, i, -5, 5);
            fuzz.exports->BotCharacterFloatClamped(h, i, -0.5f, 0.5f);
            char text[16];
            fuzz.exports->BotCharacterString(h, i, text, sizeof(text));
        }
        fuzz.exports->BotCharacterFree(h);
    }
    fuzz.Finish();
    return 0;
}
