// Entries of the families that are not built yet: reachabilities, routing
// and movement prediction of the area awareness, elementary actions and
// movement. Each gives its empty answer (0,
// no handle, nothing written) so that the table is complete and every slot
// can be called safely. The families replace these as they come.
#include "botlib/bl_aas_local.h"
#include "botlib/bl_ai_local.h"

void BotLib_FillAIExports(botLibExports_t *e) {
    e->BotAct_Say = BotLib_EmptyAnswer;
    e->BotAct_SayTeam = BotLib_EmptyAnswer;
    e->BotAct_Use = BotLib_EmptyAnswer;
    e->BotAct_Drop = BotLib_EmptyAnswer;
    e->BotAct_InvUse = BotLib_EmptyAnswer;
    e->BotAct_InvDrop = BotLib_EmptyAnswer;
    e->BotAct_SetBit800 = BotLib_EmptyAnswer;
    e->BotAct_Command = BotLib_EmptyAnswer;
    e->BotAct_SelectWeapon = BotLib_EmptyAnswer;
    e->BotAct_SetBit400 = BotLib_EmptyAnswer;
    e->BotAct_Attack = BotLib_EmptyAnswer;
    e->BotAct_SetBit2000 = BotLib_EmptyAnswer;
    e->BotAct_SetBit2 = BotLib_EmptyAnswer;
    e->BotAct_SetBit4 = BotLib_EmptyAnswer;
    e->BotAct_Jump = BotLib_EmptyAnswer;
    e->BotAct_DelayedJump = BotLib_EmptyAnswer;
    e->BotAct_Crouch = BotLib_EmptyAnswer;
    e->BotAct_MoveUp = BotLib_EmptyAnswer;
    e->BotAct_Crouch2 = BotLib_EmptyAnswer;
    e->BotAct_MoveForward = BotLib_EmptyAnswer;
    e->BotAct_SetBit40 = BotLib_EmptyAnswer;
    e->BotAct_SetBit80 = BotLib_EmptyAnswer;
    e->BotAct_SetBit100 = BotLib_EmptyAnswer;
    e->BotAct_Move = BotLib_EmptyAnswer;
    e->BotAct_View = BotLib_EmptyAnswer;
    e->BotAct_Unused46 = BotLib_EmptyAnswer;
    e->BotAct_TakeInput = BotLib_EmptyAnswer;
    e->BotAct_ResetInput = BotLib_EmptyAnswer;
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

// Reachabilities and movement physics: a world read
// from a file that holds them needs nothing more computed.
int AAS_ReachabilityContinue() { return 0; }
void AAS_SetupReachability() {}
void AAS_SetupPhysics() {}
int BotAct_Setup() { return BLR_OK; }
void BotAct_Shutdown() {}
void BotMoveStatesShutdown() {}
void BotMarkMoverModels() {}

// What the chat and the goals call of the elementary actions and the
// movement until those are built: weak, so that the real ones replace them.
#define ZALN_WEAK __attribute__((weak))
ZALN_WEAK void BotAct_Say(int client, const char *text) { blImport.ClientCommand(client, va("say %s", text)); }
ZALN_WEAK void BotAct_SayTeam(int client, const char *text) {
    blImport.ClientCommand(client, va("say_team %s", text));
}
ZALN_WEAK int BotMoveAreaUnder(const float *origin, int) { return AAS_PointAreaNum(origin); }
