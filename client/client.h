// The client's public interface.
#pragma once

#include "common/common.h"
#include "client/keycodes.h"
#include "renderer/renderer.h"

struct netAddress_t;
struct msg_t;

void CL_InitClient();
void CL_Shutdown();
void CL_RunFrame(int msec);
void CL_DropConnection(int showMainMenu);
// A local server is about to spawn a map: the client gets ready for it and
// stops its modules and sounds.
void CL_PrepareForMapLoad();
void CL_StopModules();
void CL_ResetModulesAndHunk();
// Single-player program only: the end of the game asks the next client
// frame for the end-of-game menu; the frame takes the request (1 once,
// then 0 until it is asked again).
void CL_RequestEndgameMenu();
int CL_TakeEndgameRequest();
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

// A text translated into the language of cl_language, with each backslash
// followed by 'n' made a newline; the result lives in a static buffer.
const char *CL_TranslateMessage(const char *text);

// The in-game console's print sink.
void Con_PrintSink(const char *text);

// Key events, bindings and the key names.
void Key_RegisterBindCommands();
// Writes "unbindall" and one "bind" line per bound key to the configuration.
void Key_SaveBindings(int handle);
void Key_HandleEvent(int key, int down, int time);
void Key_HandleChar(int character);
// The name of a key; translate chooses the displayed names of cl_language.
// The result lives in a static buffer.
const char *Key_NumberToName(int key, int translate);
// The key a name stands for (a character, "0x" and two hexadecimal digits,
// or an English key name), or -1.
int Key_NameToNumber(const char *name);
// The binding of a key: "" for -1, null for a key never bound.
const char *Key_BindingOf(int key);
void Key_CopyBinding(int key, char *buffer, int size);
void Key_CopyKeyName(int key, char *buffer, int size);
// The lowest key bound to text (ignoring case), or -1.
int Key_KeyForBinding(const char *text);
// Binds a key and marks the configuration for writing.
void Key_AssignBinding(int key, const char *text);
int Key_IsPressed(int key);
// Keys held down now.
int Key_KeysDownCount();
int Key_OverstrikeMode();
void Key_SetOverstrike(int flag);
int Key_GetCatchers();
// Sets the key catchers; the console's bit stays set when it was set.
void Key_SetCatchers(int bits);
// Releases every key that is down, running the release of its binding.
void Key_ReleaseAll();

// The client's connection state, compared as numbers (the order matters).
enum connectionState_t {
    CONN_DISCONNECTED = 1,
    CONN_REQUESTING_CHALLENGE = 3,
    CONN_SENDING_CONNECT = 4,
    CONN_CONNECTED = 5,
    CONN_LOADING = 6,
    CONN_PRIMED = 7,
    CONN_ACTIVE = 8,
    CONN_CINEMATIC = 9,
};
int CL_ConnectionState();

// The renderer as the client bound it: every slot empty until
// CL_InitRendererInterface has run.
extern rendererExports_t clRendererExports;
// Hands the renderer the engine's services and keeps its exports; a renderer
// that refuses the interface version is fatal.
void CL_InitRendererInterface();
// The engine clock in milliseconds times the time scale.
int CL_TimescaledMsec();
