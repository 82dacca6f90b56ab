// The AI families in the library's lifecycle: their export slots, what a
// map load builds and the order in which shutdown releases them.
#include <cstring>

#include "botlib/bl_ai_local.h"

// Passes one export table to the AI families in turn so that each fills its own slots, forwards
// map load and shutdown to them, and gives the script readers a string copy, which the caller must
// free, and a brace skipper.
void BotCharacter_FillExports(botLibExports_t *e);
void BotChat_FillExports(botLibExports_t *e);
void BotGoal_FillExports(botLibExports_t *e);
void BotWeapon_FillExports(botLibExports_t *e);

void BotAI_FillExports(botLibExports_t *e) {
    BotCharacter_FillExports(e);
    BotChat_FillExports(e);
    BotGoal_FillExports(e);
    BotWeapon_FillExports(e);
}

void BotLib_LoadMapAI() {
    BotLevelItemsInit();
    BotMarkMoverModels();
}

void BotLib_ShutdownAI() {
    BotChatShutdown();
    BotMoveStatesShutdown();
    BotGoalShutdown();
    BotWeaponShutdown();
    BotWeightsShutdown();
    BotCharacterShutdown();
}

char *BotAI_CopyString(const char *text) {
    const size_t length = std::strlen(text);
    char *copy = static_cast<char *>(BotMem_Alloc(static_cast<int>(length + 1)));
    std::memcpy(copy, text, length + 1);
    return copy;
}

bool BotAI_SkipBraces(pcSource_t *source) {
    scriptToken_t token;
    // Depth starts at 1 for the brace already read: "a { b } }" goes 1, 2, 1, 0 and stops on the
    // last brace.
    for (int depth = 1; depth > 0;) {
        if (!PC_ReadExpandedToken(source, &token)) return false;
        if (!std::strcmp(token.string, "{")) depth++;
        else if (!std::strcmp(token.string, "}")) depth--;
    }
    return true;
}
