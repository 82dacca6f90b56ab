// Chat files: the fuzzed file loaded as chat "c", then initial chats of a
// few short type names built with variables and sent; the first byte picks
// reloading and the developer check.
#include "tests/fuzz/bot_script_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    zaln::test::BotScriptFuzz fuzz;
    fuzz.imports.files["bots/f_t.c"] = fuzz.Script(data + 1, size - 1);
    fuzz.Start();
    if (data[0] & 1) fuzz.exports->BotLibSetVariable("bot_reloadcharacters", "1");
    if (data[0] & 2) fuzz.exports->BotLibSetVariable("bot_developer", "1");
    const int state = fuzz.exports->BotChatStateAlloc();
    if (fuzz.exports->BotChatFileLoad(state, "bots/f_t.c", "c") == BLR_OK) {
        const char *variables[8] = {"Bob", nullptr, "a much longer variable than the others", "~~", "", "x", "y", "z"};
        for (float time = 0; time < 50; time += 7) {
            fuzz.exports->BotStartFrame(time);
            for (const char *type : {"t", "a", "b", "c", "game_enter"}) {
                if (fuzz.exports->BotChatInitialCount(state, type) <= 0) continue;
                fuzz.exports->BotChatInitial(state, type, 0, variables[0], variables[1], variables[2], variables[3],
                                             variables[4], variables[5], variables[6], variables[7]);
                if (fuzz.exports->BotChatMessageLength(state) > 149) __builtin_trap();
                fuzz.exports->BotChatSend(state, 1, static_cast<int>(time) & 1);
            }
        }
    }
    fuzz.exports->BotChatStateFree(state);
    fuzz.Finish();
    return 0;
}
