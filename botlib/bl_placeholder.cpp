// Entries of the families that are not built yet: area awareness (beyond
// what the lifecycle needs), elementary actions, characters, chat, goals,
// movement, weapons and genetic selection. Each gives its empty answer (0,
// no handle, nothing written) so that the table is complete and every slot
// can be called safely. The families replace these as they come.
#include <type_traits>

#include "botlib/bl_local.h"

namespace {

template <typename R, typename... A>
R EmptyAnswer(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace

void BotLib_FillAASExports(botLibExports_t *e) {
    e->AAS_EntityInfo = EmptyAnswer;
    e->AAS_IsInitialized = EmptyAnswer;
    e->AAS_PresenceTypeBoundingBox = EmptyAnswer;
    e->AAS_WorldTime = EmptyAnswer;
    e->AAS_PointAreaNum = EmptyAnswer;
    e->AAS_TraceAreas = EmptyAnswer;
    e->AAS_WorldPointContents = EmptyAnswer;
    e->AAS_BSPEntityNext = EmptyAnswer;
    e->AAS_BSPEntityValue = EmptyAnswer;
    e->AAS_BSPEntityVector = EmptyAnswer;
    e->AAS_BSPEntityFloat = EmptyAnswer;
    e->AAS_BSPEntityInt = EmptyAnswer;
    e->AAS_AreaReachability = EmptyAnswer;
    e->AAS_TravelTimeExport = EmptyAnswer;
    e->AAS_PointInLiquid = EmptyAnswer;
    e->PredictMovement = EmptyAnswer;
    e->AAS_Unused16 = EmptyAnswer;
    e->AAS_HidePositionExport = EmptyAnswer;
    e->AAS_FindAttackSpot = EmptyAnswer;
    e->AAS_BlockAreasInBox = EmptyAnswer;
    e->AAS_SetCurrentWorld = EmptyAnswer;
}

void BotLib_FillAIExports(botLibExports_t *e) {
    e->BotAct_Say = EmptyAnswer;
    e->BotAct_SayTeam = EmptyAnswer;
    e->BotAct_Use = EmptyAnswer;
    e->BotAct_Drop = EmptyAnswer;
    e->BotAct_InvUse = EmptyAnswer;
    e->BotAct_InvDrop = EmptyAnswer;
    e->BotAct_SetBit800 = EmptyAnswer;
    e->BotAct_Command = EmptyAnswer;
    e->BotAct_SelectWeapon = EmptyAnswer;
    e->BotAct_SetBit400 = EmptyAnswer;
    e->BotAct_Attack = EmptyAnswer;
    e->BotAct_SetBit2000 = EmptyAnswer;
    e->BotAct_SetBit2 = EmptyAnswer;
    e->BotAct_SetBit4 = EmptyAnswer;
    e->BotAct_Jump = EmptyAnswer;
    e->BotAct_DelayedJump = EmptyAnswer;
    e->BotAct_Crouch = EmptyAnswer;
    e->BotAct_MoveUp = EmptyAnswer;
    e->BotAct_Crouch2 = EmptyAnswer;
    e->BotAct_MoveForward = EmptyAnswer;
    e->BotAct_SetBit40 = EmptyAnswer;
    e->BotAct_SetBit80 = EmptyAnswer;
    e->BotAct_SetBit100 = EmptyAnswer;
    e->BotAct_Move = EmptyAnswer;
    e->BotAct_View = EmptyAnswer;
    e->BotAct_Unused46 = EmptyAnswer;
    e->BotAct_TakeInput = EmptyAnswer;
    e->BotAct_ResetInput = EmptyAnswer;
    e->BotCharacterLoad = EmptyAnswer;
    e->BotCharacterFree = EmptyAnswer;
    e->BotCharacterFloat = EmptyAnswer;
    e->BotCharacterFloatClamped = EmptyAnswer;
    e->BotCharacterInt = EmptyAnswer;
    e->BotCharacterIntClamped = EmptyAnswer;
    e->BotCharacterString = EmptyAnswer;
    e->BotChatStateAlloc = EmptyAnswer;
    e->BotChatStateFree = EmptyAnswer;
    e->BotConsoleMessageQueue = EmptyAnswer;
    e->BotConsoleMessageRemove = EmptyAnswer;
    e->BotConsoleMessageNext = EmptyAnswer;
    e->BotConsoleMessageCount = EmptyAnswer;
    e->BotChatInitial = EmptyAnswer;
    e->BotChatInitialCount = EmptyAnswer;
    e->BotChatReply = EmptyAnswer;
    e->BotChatMessageLength = EmptyAnswer;
    e->BotChatSend = EmptyAnswer;
    e->BotChatTakeMessage = EmptyAnswer;
    e->BotStringFind = EmptyAnswer;
    e->BotMatchFind = EmptyAnswer;
    e->BotMatchVariable = EmptyAnswer;
    e->BotStringCollapseSpaces = EmptyAnswer;
    e->BotSynonymsReplace = EmptyAnswer;
    e->BotChatFileLoad = EmptyAnswer;
    e->BotChatGenderSet = EmptyAnswer;
    e->BotChatNameSet = EmptyAnswer;
    e->BotGoalStateReset = EmptyAnswer;
    e->BotAvoidGoalsReset = EmptyAnswer;
    e->BotAvoidGoalRemove = EmptyAnswer;
    e->BotGoalPush = EmptyAnswer;
    e->BotGoalPop = EmptyAnswer;
    e->BotGoalStackClear = EmptyAnswer;
    e->BotAvoidGoalsDump = EmptyAnswer;
    e->BotGoalStackDump = EmptyAnswer;
    e->BotGoalNameByNumber = EmptyAnswer;
    e->BotGoalTop = EmptyAnswer;
    e->BotGoalSecond = EmptyAnswer;
    e->BotGoalChooseLongTerm = EmptyAnswer;
    e->BotGoalChooseNearby = EmptyAnswer;
    e->BotGoalTouching = EmptyAnswer;
    e->BotGoalItemSeenMissing = EmptyAnswer;
    e->BotGoalLevelItemByName = EmptyAnswer;
    e->BotGoalCampSpotNext = EmptyAnswer;
    e->BotGoalMapLocationByName = EmptyAnswer;
    e->BotAvoidGoalTimeLeft = EmptyAnswer;
    e->BotLevelItemsInit = EmptyAnswer;
    e->BotLevelItemsUpdate = EmptyAnswer;
    e->BotItemWeightsLoad = EmptyAnswer;
    e->BotItemWeightsFree = EmptyAnswer;
    e->BotGoalFuzzyInterbreed = EmptyAnswer;
    e->BotGoalFuzzySave = EmptyAnswer;
    e->BotGoalFuzzyMutate = EmptyAnswer;
    e->BotGoalStateAlloc = EmptyAnswer;
    e->BotGoalStateFree = EmptyAnswer;
    e->BotMoveStateReset = EmptyAnswer;
    e->BotMoveTowardGoal = EmptyAnswer;
    e->BotMoveDirection = EmptyAnswer;
    e->BotAvoidReachReset = EmptyAnswer;
    e->BotAvoidReachResetLast = EmptyAnswer;
    e->BotMoveAreaUnder = EmptyAnswer;
    e->BotMoveViewTarget = EmptyAnswer;
    e->BotMoveVisiblePosition = EmptyAnswer;
    e->BotMoveStateAlloc = EmptyAnswer;
    e->BotMoveStateFree = EmptyAnswer;
    e->BotMoveStateInit = EmptyAnswer;
    e->BotAvoidReachClear = EmptyAnswer;
    e->BotWeaponChooseBest = EmptyAnswer;
    e->BotWeaponInfoGet = EmptyAnswer;
    e->BotWeaponWeightsLoad = EmptyAnswer;
    e->BotWeaponStateAlloc = EmptyAnswer;
    e->BotWeaponStateFree = EmptyAnswer;
    e->BotWeaponStateReset = EmptyAnswer;
    e->GeneticParentsAndChildSelection = EmptyAnswer;
}

int AAS_LibSetup() { return BLR_OK; }
void AAS_LibShutdown() {}
int AAS_LoadMapWorlds(const char *) { return BLR_OK; }
int AAS_WorldFrame(float) { return BLR_OK; }
int AAS_UpdateEntity(int, const botEntityUpdate_t *) { return BLR_OK; }
int BotAct_Setup() { return BLR_OK; }
void BotAct_Shutdown() {}
void BotLib_ShutdownAI() {}
void BotLib_LoadMapAI() {}
