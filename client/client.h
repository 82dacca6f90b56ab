// The client's public interface.
#pragma once

#include "common/common.h"

struct netAddress_t;
struct msg_t;

void CL_InitClient();
void CL_Shutdown();
void CL_RunFrame(int msec);
void CL_DropConnection(int showMainMenu);
void CL_ResetModulesAndHunk();
void CL_BringUpModules();
// Module and cinematic shutdown used by Hunk_Clear.
void CL_ShutdownCgameModule();
void CL_ShutdownUiModule();
void CIN_CloseAll();
// The orientation of a tag of an entity's model, asked by the server game
// of the same program; 0 when the client game has no answer.
int CL_CgameGetTag(int entityNum, const char *tagName, void *orientation);
void CL_ReceivePacket(const netAddress_t *from, msg_t *msg);
void CL_JoystickEvent(int axis, int value, int time);
void IN_RouteMouseEvent(int dx, int dy, int time);

// The in-game console's print sink.
void Con_PrintSink(const char *text);

// Key bindings.
void Key_RegisterBindCommands();
void Key_SaveBindings(int handle);
void Key_HandleEvent(int key, int down, int time);
void Key_HandleChar(int character);
