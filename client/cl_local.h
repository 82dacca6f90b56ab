// What only the client's own files share: the key layer's tables and line
// editing, and the services of the rest of the client that the key layer
// calls (connection state, module bridges, console, screen).
#pragma once

#include "client/client.h"

// ---------------------------------------------------------------------------
// Key names (cl_keynames.cpp)

struct keyName_t {
    const char *name;   // null ends a table
    int keynum;
};

// Values of cl_language that choose a table of displayed key names.
enum keyLanguage_t {
    KEY_LANGUAGE_ENGLISH = 0,
    KEY_LANGUAGE_FRENCH = 1,
    KEY_LANGUAGE_GERMAN = 2,
    KEY_LANGUAGE_ITALIAN = 3,
    KEY_LANGUAGE_SPANISH = 4,
};

// The name of a key in a language's table (any unknown language counts as
// English), or null for a key without a row.
const char *Key_TableName(int language, int key);
// The key an English name stands for, ignoring case, or -1.
int Key_TableNumber(const char *name);

// ---------------------------------------------------------------------------
// Line editing (cl_field.cpp)

inline constexpr int EDIT_LINE_CHARS = MAX_EDIT_LINE - 1;   // characters a field holds

// A typed character: printable ones are inserted or overstruck, a few
// control characters edit (Ctrl-V paste, Ctrl-C clear, backspace, Ctrl-A
// home, Ctrl-E end).
void Field_TypeChar(editField_t *field, int ch);
// An editing key: arrows, home and end, delete, insert.
void Field_EditKey(editField_t *field, int key);
// Types the clipboard's text into the field.
void Field_PasteClipboard(editField_t *field);
// TAB on the console line: completes the first word from the names of the
// commands and console variables.
void Field_CompleteCommand(editField_t *field);

// ---------------------------------------------------------------------------
// Key layer (cl_keys.cpp)

inline constexpr int CONSOLE_HISTORY_LINES = 32;
inline constexpr int CONSOLE_FIELD_DEFAULT_WIDTH = 78;   // until the renderer gives the video width
inline constexpr int CHAT_FIELD_WIDTH = 30;
inline constexpr int TEAM_CHAT_FIELD_WIDTH = 25;

// The console line and its width in characters.
editField_t *Key_ConsoleField();
int Key_ConsoleFieldWidth();
void Key_SetConsoleFieldWidth(int width);
// Flips key-catcher bits, the console's own included.
void Key_ToggleCatchers(int bits);
// The chat line and whom it talks to.
editField_t *Key_ChatField();
void Key_OpenChat(int target, int team, int width);
void Key_CloseChat();
void Key_SetLimboMode(int on);
// The chat commands "messagemode" (everybody), "messagemode2" (the team),
// "messagemode3" and "messagemode4" (a client the client game names), and
// "startLimboMode" / "stopLimboMode"; the console registers them.
void Con_MessageMode_f();
void Con_MessageMode2_f();
void Con_MessageMode3_f();
void Con_MessageMode4_f();
void Con_StartLimboMode_f();
void Con_StopLimboMode_f();

// ---------------------------------------------------------------------------
// Module entry commands and menus the key layer sends.

enum uiEntryCommand_t {
    UIENTRY_KEY_EVENT = 3,
    UIENTRY_MOUSE_EVENT = 4,
    UIENTRY_SET_ACTIVE_MENU = 7,
    UIENTRY_GET_ACTIVE_MENU = 8,
    UIENTRY_CHECK_EXEC_KEY = 12,
};
enum uiMenu_t {
    UIMENU_CLOSED = 0,
    UIMENU_FRONT = 1,
    UIMENU_GAME_ESCAPE = 2,
    UIMENU_NOTEBOOK = 7,
    UIMENU_POPUP = 8,
    UIMENU_HELP = 9,
};
enum cgameEntryCommand_t {
    CGENTRY_CHAT_TARGET = 4,
    CGENTRY_CHAT_TARGET_ALT = 5,
    CGENTRY_KEY_EVENT = 6,
    CGENTRY_MOUSE_EVENT = 7,
    CGENTRY_EVENT_MODE = 8,
    CGENTRY_CHECK_CENTERVIEW = 10,
};
// A typed character sent to the user interface carries this bit.
inline constexpr int UI_CHARACTER_BIT = 0x400;

// ---------------------------------------------------------------------------
// Services of the rest of the client (placeholders in cl_placeholder.cpp
// until the connection, the module bridges, the console and the screen are
// built).

int CL_DemoPlaying();
int CL_UiLoaded();
int CL_UiCall(int command, int arg0, int arg1);
int CL_CgameLoaded();
int CL_CgameCall(int command, int arg0, int arg1);
void CL_QueueReliableCommand(const char *text);
void CL_Disconnect_f();
void Con_ToggleConsole_f();
void Con_PageUp();
void Con_PageDown();
void Con_Top();
void Con_Bottom();
void SCR_UpdateScreen();
void SCR_AddGraphValue(float value);
// The real time of this client frame in ms.
int CL_RealFrameMsec();
// The client's server time, for the user commands.
int CL_ServerTime();
// An element of the PS_PERSISTANT array, and a delta angle (16-bit units),
// of the latest snapshot's player state.
int CL_SnapshotPersistant(int index);
int CL_SnapshotDeltaAngle(int axis);

// ---------------------------------------------------------------------------
// User commands from input (cl_input.cpp)

// The "+name"/"-name" button commands, "centerview" and "help".
void IN_RegisterCommands();
// The input variables and button commands (the client placeholder's start-up).
void CL_InitInput();
void IN_ClearButtons();
void IN_RecenterView_f();
// Starts a command frame: the input time span since the previous one
// (comFrameTime's advance, at most 200 ms).
unsigned IN_UpdateFrameMsec();
// One user command from the buttons, mouse and joystick since the last.
userCmd_t IN_BuildUserCmd();
// The view angles (pitch, yaw, roll, degrees) the commands carry.
float *IN_ViewAngles();
// Client-game call 70: the module's values for every user command and its
// mouse-sensitivity factor.
void CL_SetUserCmdValues(int a1, int a2, float sensitivityScale, int a4, int a5);
