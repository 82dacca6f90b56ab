// Entries of the families that are not built yet: reachabilities, routing
// and movement prediction of the area awareness, elementary actions, characters, chat, goals,
// movement, weapons and genetic selection. Each gives its empty answer (0,
// no handle, nothing written) so that the table is complete and every slot
// can be called safely. The families replace these as they come.
#include "botlib/bl_aas_local.h"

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
    e->BotCharacterLoad = BotLib_EmptyAnswer;
    e->BotCharacterFree = BotLib_EmptyAnswer;
    e->BotCharacterFloat = BotLib_EmptyAnswer;
    e->BotCharacterFloatClamped = BotLib_EmptyAnswer;
    e->BotCharacterInt = BotLib_EmptyAnswer;
    e->BotCharacterIntClamped = BotLib_EmptyAnswer;
    e->BotCharacterString = BotLib_EmptyAnswer;
    e->BotChatStateAlloc = BotLib_EmptyAnswer;
    e->BotChatStateFree = BotLib_EmptyAnswer;
    e->BotConsoleMessageQueue = BotLib_EmptyAnswer;
    e->BotConsoleMessageRemove = BotLib_EmptyAnswer;
    e->BotConsoleMessageNext = BotLib_EmptyAnswer;
    e->BotConsoleMessageCount = BotLib_EmptyAnswer;
    e->BotChatInitial = BotLib_EmptyAnswer;
    e->BotChatInitialCount = BotLib_EmptyAnswer;
    e->BotChatReply = BotLib_EmptyAnswer;
    e->BotChatMessageLength = BotLib_EmptyAnswer;
    e->BotChatSend = BotLib_EmptyAnswer;
    e->BotChatTakeMessage = BotLib_EmptyAnswer;
    e->BotStringFind = BotLib_EmptyAnswer;
    e->BotMatchFind = BotLib_EmptyAnswer;
    e->BotMatchVariable = BotLib_EmptyAnswer;
    e->BotStringCollapseSpaces = BotLib_EmptyAnswer;
    e->BotSynonymsReplace = BotLib_EmptyAnswer;
    e->BotChatFileLoad = BotLib_EmptyAnswer;
    e->BotChatGenderSet = BotLib_EmptyAnswer;
    e->BotChatNameSet = BotLib_EmptyAnswer;
    e->BotGoalStateReset = BotLib_EmptyAnswer;
    e->BotAvoidGoalsReset = BotLib_EmptyAnswer;
    e->BotAvoidGoalRemove = BotLib_EmptyAnswer;
    e->BotGoalPush = BotLib_EmptyAnswer;
    e->BotGoalPop = BotLib_EmptyAnswer;
    e->BotGoalStackClear = BotLib_EmptyAnswer;
    e->BotAvoidGoalsDump = BotLib_EmptyAnswer;
    e->BotGoalStackDump = BotLib_EmptyAnswer;
    e->BotGoalNameByNumber = BotLib_EmptyAnswer;
    e->BotGoalTop = BotLib_EmptyAnswer;
    e->BotGoalSecond = BotLib_EmptyAnswer;
    e->BotGoalChooseLongTerm = BotLib_EmptyAnswer;
    e->BotGoalChooseNearby = BotLib_EmptyAnswer;
    e->BotGoalTouching = BotLib_EmptyAnswer;
    e->BotGoalItemSeenMissing = BotLib_EmptyAnswer;
    e->BotGoalLevelItemByName = BotLib_EmptyAnswer;
    e->BotGoalCampSpotNext = BotLib_EmptyAnswer;
    e->BotGoalMapLocationByName = BotLib_EmptyAnswer;
    e->BotAvoidGoalTimeLeft = BotLib_EmptyAnswer;
    e->BotLevelItemsInit = BotLib_EmptyAnswer;
    e->BotLevelItemsUpdate = BotLib_EmptyAnswer;
    e->BotItemWeightsLoad = BotLib_EmptyAnswer;
    e->BotItemWeightsFree = BotLib_EmptyAnswer;
    e->BotGoalFuzzyInterbreed = BotLib_EmptyAnswer;
    e->BotGoalFuzzySave = BotLib_EmptyAnswer;
    e->BotGoalFuzzyMutate = BotLib_EmptyAnswer;
    e->BotGoalStateAlloc = BotLib_EmptyAnswer;
    e->BotGoalStateFree = BotLib_EmptyAnswer;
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
    e->BotWeaponChooseBest = BotLib_EmptyAnswer;
    e->BotWeaponInfoGet = BotLib_EmptyAnswer;
    e->BotWeaponWeightsLoad = BotLib_EmptyAnswer;
    e->BotWeaponStateAlloc = BotLib_EmptyAnswer;
    e->BotWeaponStateFree = BotLib_EmptyAnswer;
    e->BotWeaponStateReset = BotLib_EmptyAnswer;
    e->GeneticParentsAndChildSelection = BotLib_EmptyAnswer;
}

// Reachabilities and movement physics: a world read
// from a file that holds them needs nothing more computed.
int AAS_ReachabilityContinue() { return 0; }
void AAS_SetupReachability() {}
void AAS_SetupPhysics() {}
int BotAct_Setup() { return BLR_OK; }
void BotAct_Shutdown() {}
void BotLib_ShutdownAI() {}
void BotLib_LoadMapAI() {}
