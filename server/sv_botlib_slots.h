// The bot library's export slots by number and field, in table order. The
// server's system-call dispatcher forwards calls to the slots through this
// list; the asserts tie every number to its field.
#pragma once

#include <cstddef>

#include "botlib/botlib.h"

// Shared slot n's place in this flavour's table.
#define SV_BL_SH(n) BotLib_SlotOfShared(n)
#if defined(ZALN_FLAVOUR_SP)
// This flavour has one slot of its own, at place 19, just where the shared numbers would go on
// after 18. SV_BL_SH therefore has to give shared slot 19 and those after it places that leave
// this one free; an entry that still landed on 19 would fail its offset assert.
#define SV_BOTLIB_SP_SLOTS(X) X(19, AAS_FirstRoutePointSeeingGoal)
#else
// Here the extra list expands to nothing, so slot 18 is followed directly by shared slot 19 and
// the list has 136 entries, against 137 with the extra slot.
#define SV_BOTLIB_SP_SLOTS(X)
#endif

// X is a macro taking a place and a field name, and the list puts nothing between entries, so X
// must bring its own separator: a semicolon, as in the offset check, or an operator, as in the
// count. Places 0 to 18 are the same in both flavours and are written plain; from shared number 19
// on they go through SV_BL_SH. A new slot needs an entry here with the number of its place in
// botLibExports_t, and a slot put in the middle moves the numbers of those behind it.
#define SV_BOTLIB_EXPORT_SLOTS(X) \
    X(0, AAS_EntityInfo) X(1, AAS_IsInitialized) X(2, AAS_PresenceTypeBoundingBox) X(3, AAS_WorldTime) \
    X(4, AAS_PointAreaNum) X(5, AAS_TraceAreas) X(6, AAS_WorldPointContents) X(7, AAS_BSPEntityNext) \
    X(8, AAS_BSPEntityValue) X(9, AAS_BSPEntityVector) X(10, AAS_BSPEntityFloat) X(11, AAS_BSPEntityInt) \
    X(12, AAS_AreaReachability) X(13, AAS_TravelTimeExport) X(14, AAS_PointInLiquid) X(15, PredictMovement) \
    X(16, AAS_Unused16) X(17, AAS_HidePositionExport) X(18, AAS_FindAttackSpot) SV_BOTLIB_SP_SLOTS(X) X(SV_BL_SH(19), AAS_BlockAreasInBox) \
    X(SV_BL_SH(20), AAS_SetCurrentWorld) X(SV_BL_SH(21), BotAct_Say) X(SV_BL_SH(22), BotAct_SayTeam) X(SV_BL_SH(23), BotAct_Use) X(SV_BL_SH(24), BotAct_Drop) \
    X(SV_BL_SH(25), BotAct_InvUse) X(SV_BL_SH(26), BotAct_InvDrop) X(SV_BL_SH(27), BotAct_SetBit800) X(SV_BL_SH(28), BotAct_Command) \
    X(SV_BL_SH(29), BotAct_SelectWeapon) X(SV_BL_SH(30), BotAct_SetBit400) X(SV_BL_SH(31), BotAct_Attack) X(SV_BL_SH(32), BotAct_SetBit2000) \
    X(SV_BL_SH(33), BotAct_SetBit2) X(SV_BL_SH(34), BotAct_SetBit4) X(SV_BL_SH(35), BotAct_Jump) X(SV_BL_SH(36), BotAct_DelayedJump) \
    X(SV_BL_SH(37), BotAct_Crouch) X(SV_BL_SH(38), BotAct_MoveUp) X(SV_BL_SH(39), BotAct_Crouch2) X(SV_BL_SH(40), BotAct_MoveForward) \
    X(SV_BL_SH(41), BotAct_SetBit40) X(SV_BL_SH(42), BotAct_SetBit80) X(SV_BL_SH(43), BotAct_SetBit100) X(SV_BL_SH(44), BotAct_Move) \
    X(SV_BL_SH(45), BotAct_View) X(SV_BL_SH(46), BotAct_Unused46) X(SV_BL_SH(47), BotAct_TakeInput) X(SV_BL_SH(48), BotAct_ResetInput) \
    X(SV_BL_SH(49), BotCharacterLoad) X(SV_BL_SH(50), BotCharacterFree) X(SV_BL_SH(51), BotCharacterFloat) X(SV_BL_SH(52), BotCharacterFloatClamped) \
    X(SV_BL_SH(53), BotCharacterInt) X(SV_BL_SH(54), BotCharacterIntClamped) X(SV_BL_SH(55), BotCharacterString) X(SV_BL_SH(56), BotChatStateAlloc) \
    X(SV_BL_SH(57), BotChatStateFree) X(SV_BL_SH(58), BotConsoleMessageQueue) X(SV_BL_SH(59), BotConsoleMessageRemove) \
    X(SV_BL_SH(60), BotConsoleMessageNext) X(SV_BL_SH(61), BotConsoleMessageCount) X(SV_BL_SH(62), BotChatInitial) \
    X(SV_BL_SH(63), BotChatInitialCount) X(SV_BL_SH(64), BotChatReply) X(SV_BL_SH(65), BotChatMessageLength) X(SV_BL_SH(66), BotChatSend) \
    X(SV_BL_SH(67), BotChatTakeMessage) X(SV_BL_SH(68), BotStringFind) X(SV_BL_SH(69), BotMatchFind) X(SV_BL_SH(70), BotMatchVariable) \
    X(SV_BL_SH(71), BotStringCollapseSpaces) X(SV_BL_SH(72), BotSynonymsReplace) X(SV_BL_SH(73), BotChatFileLoad) X(SV_BL_SH(74), BotChatGenderSet) \
    X(SV_BL_SH(75), BotChatNameSet) X(SV_BL_SH(76), BotGoalStateReset) X(SV_BL_SH(77), BotAvoidGoalsReset) X(SV_BL_SH(78), BotAvoidGoalRemove) \
    X(SV_BL_SH(79), BotGoalPush) X(SV_BL_SH(80), BotGoalPop) X(SV_BL_SH(81), BotGoalStackClear) X(SV_BL_SH(82), BotAvoidGoalsDump) \
    X(SV_BL_SH(83), BotGoalStackDump) X(SV_BL_SH(84), BotGoalNameByNumber) X(SV_BL_SH(85), BotGoalTop) X(SV_BL_SH(86), BotGoalSecond) \
    X(SV_BL_SH(87), BotGoalChooseLongTerm) X(SV_BL_SH(88), BotGoalChooseNearby) X(SV_BL_SH(89), BotGoalTouching) \
    X(SV_BL_SH(90), BotGoalItemSeenMissing) X(SV_BL_SH(91), BotGoalLevelItemByName) X(SV_BL_SH(92), BotGoalCampSpotNext) \
    X(SV_BL_SH(93), BotGoalMapLocationByName) X(SV_BL_SH(94), BotAvoidGoalTimeLeft) X(SV_BL_SH(95), BotLevelItemsInit) \
    X(SV_BL_SH(96), BotLevelItemsUpdate) X(SV_BL_SH(97), BotItemWeightsLoad) X(SV_BL_SH(98), BotItemWeightsFree) \
    X(SV_BL_SH(99), BotGoalFuzzyInterbreed) X(SV_BL_SH(100), BotGoalFuzzySave) X(SV_BL_SH(101), BotGoalFuzzyMutate) \
    X(SV_BL_SH(102), BotGoalStateAlloc) X(SV_BL_SH(103), BotGoalStateFree) X(SV_BL_SH(104), BotMoveStateReset) X(SV_BL_SH(105), BotMoveTowardGoal) \
    X(SV_BL_SH(106), BotMoveDirection) X(SV_BL_SH(107), BotAvoidReachReset) X(SV_BL_SH(108), BotAvoidReachResetLast) \
    X(SV_BL_SH(109), BotMoveAreaUnder) X(SV_BL_SH(110), BotMoveViewTarget) X(SV_BL_SH(111), BotMoveVisiblePosition) \
    X(SV_BL_SH(112), BotMoveStateAlloc) X(SV_BL_SH(113), BotMoveStateFree) X(SV_BL_SH(114), BotMoveStateInit) X(SV_BL_SH(115), BotAvoidReachClear) \
    X(SV_BL_SH(116), BotWeaponChooseBest) X(SV_BL_SH(117), BotWeaponInfoGet) X(SV_BL_SH(118), BotWeaponWeightsLoad) \
    X(SV_BL_SH(119), BotWeaponStateAlloc) X(SV_BL_SH(120), BotWeaponStateFree) X(SV_BL_SH(121), BotWeaponStateReset) \
    X(SV_BL_SH(122), GeneticParentsAndChildSelection) X(SV_BL_SH(123), BotLibInit) X(SV_BL_SH(124), BotLibShutdown) \
    X(SV_BL_SH(125), BotLibSetVariable) X(SV_BL_SH(126), BotLibGetVariable) X(SV_BL_SH(127), PC_DefineGlobal) X(SV_BL_SH(128), PC_OpenSourceHandle) \
    X(SV_BL_SH(129), PC_CloseSourceHandle) X(SV_BL_SH(130), PC_HandleReadToken) X(SV_BL_SH(131), PC_HandleFileAndLine) X(SV_BL_SH(132), BotStartFrame) \
    X(SV_BL_SH(133), BotLoadMap) X(SV_BL_SH(134), BotUpdateEntity) X(SV_BL_SH(135), Test)

// A field's place is its byte offset divided by the size of a function pointer: with 8-byte
// pointers AAS_PointAreaNum, slot 4, must start at byte 32. This holds only while the members
// before it are pointer-sized and have no padding between them. The index is in parentheses
// because the argument may be an expression, and it must be a compile-time constant.
#define SV_BOTLIB_CHECK_SLOT(index, name) \
    static_assert(offsetof(botLibExports_t, name) == (index) * sizeof(void (*)()));
// One expansion makes one assert per entry, so a swapped pair of names or a wrong number stops the
// build. A field missing from the end of the list would pass these asserts; the count below
// catches it, since each entry adds 1 and the sum must equal BOTLIB_EXPORT_SLOTS.
SV_BOTLIB_EXPORT_SLOTS(SV_BOTLIB_CHECK_SLOT)
#undef SV_BOTLIB_CHECK_SLOT
#define SV_BOTLIB_COUNT_SLOT(index, name) +1
static_assert(0 SV_BOTLIB_EXPORT_SLOTS(SV_BOTLIB_COUNT_SLOT) == BOTLIB_EXPORT_SLOTS);
#undef SV_BOTLIB_COUNT_SLOT
