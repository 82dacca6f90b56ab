// Bot movement: movement states, the movement dispatcher and the routines
// of every travel type, exported to the server game.
#pragma once

#include "botlib/bl_local.h"

int BotMoveStateAlloc();
void BotMoveStateFree(int handle);
void BotMoveStateReset(int handle);
void BotMoveStateInit(int handle, const botMoveInit_t *init);
void BotAvoidReachReset(int handle);
void BotAvoidReachResetLast(int handle);
void BotAvoidReachClear(int handle);
void BotMoveTowardGoal(botMoveResult_t *result, int handle, const botGoal_t *goal, int travelflags);
int BotMoveDirection(int handle, const float *dir, float speed, int movetype);
int BotMoveViewTarget(int handle, const botGoal_t *goal, int travelflags, float lookahead, float *target);
int BotMoveVisiblePosition(const float *origin, int areanum, const botGoal_t *goal, int travelflags, float *target);
int BotMoveAreaUnder(const float *origin, int passEntity);
int BotNearbyReachArea(const float *origin);
int BotPickReachability(const float *origin, int areanum, int entitynum, int lastgoalareanum, int lastareanum,
                        const int *avoid, const botGoal_t *goal, int travelflags, int movetravelflags);
int BotReachTimeout(const botReachability_t *reach);
// Frees every state (library shutdown); marks the map's movers (map load).
void BotMoveStatesShutdown();
void BotMarkMoverModels();
// The single-player set-up step: marks the movers of the entity text held
// now and reads the step height, barrier height and gravity ("sv_step",
// "sv_maxbarrier", "sv_gravity"). Returns 0.
int BotSetupMoveAISettings();
// The movement settings in use.
void BotMoveSettings(float *stepHeight, float *barrierHeight, float *gravity);
void BotMove_FillExports(botLibExports_t *exports);
