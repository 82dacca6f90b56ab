// Entries of the family that is not built yet, bot movement. Each gives its
// empty answer (0, no handle, nothing written) so that the table is complete
// and every slot can be called safely.
#include "botlib/bl_aas_local.h"
#include "botlib/bl_ai_local.h"

void BotLib_FillAIExports(botLibExports_t *e) {
    e->BotMoveStateReset = BotLib_EmptyAnswer;
    e->BotMoveTowardGoal = BotLib_EmptyAnswer;
    e->BotMoveDirection = BotLib_EmptyAnswer;
    e->BotAvoidReachReset = BotLib_EmptyAnswer;
    e->BotAvoidReachResetLast = BotLib_EmptyAnswer;
    e->BotMoveAreaUnder = BotLib_EmptyAnswer;
    e->BotMoveViewTarget = BotLib_EmptyAnswer;
    e->BotMoveVisiblePosition = BotLib_EmptyAnswer;
    e->BotMoveStateAlloc = BotLib_EmptyAnswer;
    e->BotMoveStateFree = BotLib_EmptyAnswer;
    e->BotMoveStateInit = BotLib_EmptyAnswer;
    e->BotAvoidReachClear = BotLib_EmptyAnswer;
    BotAI_FillExports(e);
}

void BotMoveStatesShutdown() {}
void BotMarkMoverModels() {}

// What the goals call of the movement until it is built: weak, so that the
// real one replaces it.
#define ZALN_WEAK __attribute__((weak))
ZALN_WEAK int BotMoveAreaUnder(const float *origin, int) { return AAS_PointAreaNum(origin); }
