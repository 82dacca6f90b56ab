// Elementary actions: the input records of the bots and the actions that
// fill them, used by the movement and chat code and exported to the
// server game.
#pragma once

#include "botlib/bl_local.h"

void BotAct_Say(int client, const char *text);
void BotAct_SayTeam(int client, const char *text);
void BotAct_Use(int client, const char *item);
void BotAct_Drop(int client, const char *item);
void BotAct_InvUse(int client, const char *item);
void BotAct_InvDrop(int client, const char *item);
void BotAct_Command(int client, const char *text);
void BotAct_Attack(int client);
void BotAct_SetBit2(int client);
void BotAct_SetBit4(int client);
void BotAct_MoveUp(int client);
void BotAct_Crouch(int client);
void BotAct_MoveForward(int client);
void BotAct_SetBit40(int client);
void BotAct_SetBit80(int client);
void BotAct_SetBit100(int client);
void BotAct_SetBit400(int client);
void BotAct_SetBit800(int client);
void BotAct_Walk(int client);
void BotAct_SetBit2000(int client);
void BotAct_Jump(int client);
void BotAct_DelayedJump(int client);
void BotAct_Move(int client, const float *dir, float speed);
void BotAct_View(int client, const float *angles);
void BotAct_SelectWeapon(int client, int weapon);
void BotAct_TakeInput(int client, float thinktime, botInputRecord_t *out);
void BotAct_ResetInput(int client, const botInputRecord_t *init);
void BotAct_FillExports(botLibExports_t *exports);
