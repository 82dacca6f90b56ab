// The bot library's export slots by number and field, in table order. The
// server's system-call dispatcher forwards calls to the slots through this
// list; the asserts tie every number to its field.
#pragma once

#include <cstddef>

#include "botlib/botlib.h"

#define SV_BOTLIB_EXPORT_SLOTS(X) \
    X(0, AAS_EntityInfo) X(1, AAS_IsInitialized) X(2, AAS_PresenceTypeBoundingBox) X(3, AAS_WorldTime) \
    X(4, AAS_PointAreaNum) X(5, AAS_TraceAreas) X(6, AAS_WorldPointContents) X(7, AAS_BSPEntityNext) \
    X(8, AAS_BSPEntityValue) X(9, AAS_BSPEntityVector) X(10, AAS_BSPEntityFloat) X(11, AAS_BSPEntityInt) \
    X(12, AAS_AreaReachability) X(13, AAS_TravelTimeExport) X(14, AAS_PointInLiquid) X(15, PredictMovement) \
    X(16, AAS_Unused16) X(17, AAS_HidePositionExport) X(18, AAS_FindAttackSpot) X(19, AAS_BlockAreasInBox) \
    X(20, AAS_SetCurrentWorld) X(21, BotAct_Say) X(22, BotAct_SayTeam) X(23, BotAct_Use) X(24, BotAct_Drop) \
    X(25, BotAct_InvUse) X(26, BotAct_InvDrop) X(27, BotAct_SetBit800) X(28, BotAct_Command) \
    X(29, BotAct_SelectWeapon) X(30, BotAct_SetBit400) X(31, BotAct_Attack) X(32, BotAct_SetBit2000) \
    X(33, BotAct_SetBit2) X(34, BotAct_SetBit4) X(35, BotAct_Jump) X(36, BotAct_DelayedJump) \
    X(37, BotAct_Crouch) X(38, BotAct_MoveUp) X(39, BotAct_Crouch2) X(40, BotAct_MoveForward) \
    X(41, BotAct_SetBit40) X(42, BotAct_SetBit80) X(43, BotAct_SetBit100) X(44, BotAct_Move) \
    X(45, BotAct_View) X(46, BotAct_Unused46) X(47, BotAct_TakeInput) X(48, BotAct_ResetInput) \
    X(49, BotCharacterLoad) X(50, BotCharacterFree) X(51, BotCharacterFloat) X(52, BotCharacterFloatClamped) \
    X(53, BotCharacterInt) X(54, BotCharacterIntClamped) X(55, BotCharacterString) X(56, BotChatStateAlloc) \
    X(57, BotChatStateFree) X(58, BotConsoleMessageQueue) X(59, BotConsoleMessageRemove) \
    X(60, BotConsoleMessageNext) X(61, BotConsoleMessageCount) X(62, BotChatInitial) \
    X(63, BotChatInitialCount) X(64, BotChatReply) X(65, BotChatMessageLength) X(66, BotChatSend) \
    X(67, BotChatTakeMessage) X(68, BotStringFind) X(69, BotMatchFind) X(70, BotMatchVariable) \
    X(71, BotStringCollapseSpaces) X(72, BotSynonymsReplace) X(73, BotChatFileLoad) X(74, BotChatGenderSet) \
    X(75, BotChatNameSet) X(76, BotGoalStateReset) X(77, BotAvoidGoalsReset) X(78, BotAvoidGoalRemove) \
    X(79, BotGoalPush) X(80, BotGoalPop) X(81, BotGoalStackClear) X(82, BotAvoidGoalsDump) \
    X(83, BotGoalStackDump) X(84, BotGoalNameByNumber) X(85, BotGoalTop) X(86, BotGoalSecond) \
    X(87, BotGoalChooseLongTerm) X(88, BotGoalChooseNearby) X(89, BotGoalTouching) \
    X(90, BotGoalItemSeenMissing) X(91, BotGoalLevelItemByName) X(92, BotGoalCampSpotNext) \
    X(93, BotGoalMapLocationByName) X(94, BotAvoidGoalTimeLeft) X(95, BotLevelItemsInit) \
    X(96, BotLevelItemsUpdate) X(97, BotItemWeightsLoad) X(98, BotItemWeightsFree) \
    X(99, BotGoalFuzzyInterbreed) X(100, BotGoalFuzzySave) X(101, BotGoalFuzzyMutate) \
    X(102, BotGoalStateAlloc) X(103, BotGoalStateFree) X(104, BotMoveStateReset) X(105, BotMoveTowardGoal) \
    X(106, BotMoveDirection) X(107, BotAvoidReachReset) X(108, BotAvoidReachResetLast) \
    X(109, BotMoveAreaUnder) X(110, BotMoveViewTarget) X(111, BotMoveVisiblePosition) \
    X(112, BotMoveStateAlloc) X(113, BotMoveStateFree) X(114, BotMoveStateInit) X(115, BotAvoidReachClear) \
    X(116, BotWeaponChooseBest) X(117, BotWeaponInfoGet) X(118, BotWeaponWeightsLoad) \
    X(119, BotWeaponStateAlloc) X(120, BotWeaponStateFree) X(121, BotWeaponStateReset) \
    X(122, GeneticParentsAndChildSelection) X(123, BotLibInit) X(124, BotLibShutdown) \
    X(125, BotLibSetVariable) X(126, BotLibGetVariable) X(127, PC_DefineGlobal) X(128, PC_OpenSourceHandle) \
    X(129, PC_CloseSourceHandle) X(130, PC_HandleReadToken) X(131, PC_HandleFileAndLine) X(132, BotStartFrame) \
    X(133, BotLoadMap) X(134, BotUpdateEntity) X(135, Test)

#define SV_BOTLIB_CHECK_SLOT(index, name) \
    static_assert(offsetof(botLibExports_t, name) == (index) * sizeof(void (*)()));
SV_BOTLIB_EXPORT_SLOTS(SV_BOTLIB_CHECK_SLOT)
#undef SV_BOTLIB_CHECK_SLOT
#define SV_BOTLIB_COUNT_SLOT(index, name) +1
static_assert(0 SV_BOTLIB_EXPORT_SLOTS(SV_BOTLIB_COUNT_SLOT) == BOTLIB_EXPORT_SLOTS);
#undef SV_BOTLIB_COUNT_SLOT
