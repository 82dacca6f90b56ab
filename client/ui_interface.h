// What the user-interface module and the engine agree on: the commands the
// client sends to the module, the numbers of the system calls the module
// makes, the menus the engine asks for, and the records the engine fills for
// it.
//
// The module includes this header too. Everything here is a type or a
// constant: a module links nothing of the engine. The calling convention
// (64-bit words, dllEntry and vmMain) is common/game_abi.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cvar.h"     // moduleCvar_t
#include "common/events.h"   // localTime_t
#include "common/game_abi.h"
#include "renderer/renderer.h"  // glConfigRecord_t, fontRecord_t

// The interface version a module must answer to UIENTRY_GET_API_VERSION.
inline constexpr int UI_API_VERSION = 4;

// ---------------------------------------------------------------------------
// Commands the client sends (the first argument of vmMain).

enum uiEntry_t {
    UIENTRY_GET_API_VERSION = 0,       // -> the module's interface version
    UIENTRY_INIT = 1,                  // in-game flag
    UIENTRY_SHUTDOWN = 2,
    UIENTRY_KEY_EVENT = 3,             // key (a typed character carries UI_CHARACTER_BIT), down flag
    UIENTRY_MOUSE_EVENT = 4,           // dx, dy
    UIENTRY_REFRESH = 5,               // real time in ms
    UIENTRY_IS_FULLSCREEN = 6,         // -> non-zero when the active menu covers the screen
    UIENTRY_SET_ACTIVE_MENU = 7,       // uiMenu_t
    UIENTRY_GET_ACTIVE_MENU = 8,       // -> uiMenu_t
    UIENTRY_CONSOLE_COMMAND = 9,       // real time -> non-zero when the module took the command
    UIENTRY_DRAW_CONNECT_SCREEN = 10,  // overlay flag
    UIENTRY_CHECK_EXEC_KEY = 12,       // key -> 0 lets the key run its binding
};

// A typed character sent to the user interface carries this bit.
inline constexpr int UI_CHARACTER_BIT = 0x400;

// The menus the engine opens with UIENTRY_SET_ACTIVE_MENU.
enum uiMenu_t {
    UIMENU_CLOSED = 0,
    UIMENU_FRONT = 1,        // the main menu, while disconnected
    UIMENU_GAME_ESCAPE = 2,  // escape during a game
    UIMENU_ENDGAME = 4,      // single-player: the game has been played to its end
    UIMENU_NOTEBOOK = 7,
    UIMENU_POPUP = 8,        // a popup of any other name; any key closes it
    UIMENU_HELP = 9,
    UIMENU_HBOOK1 = 10,
    UIMENU_HBOOK2 = 11,
    UIMENU_HBOOK3 = 12,
    UIMENU_PICKTEAM = 13,
    UIMENU_PICKPLAYER = 14,
    UIMENU_QUICKMESSAGE = 15,
    UIMENU_QUICKMESSAGEALT = 16,
    UIMENU_LIMBO = 17,
    UIMENU_AUTOUPDATE = 18,
};

// The menus of the single-player program where its numbers differ from the
// ones above (0 to 2 are the same).
inline constexpr int SP_UIMENU_PREGAME = 7;    // only the first mouse button reaches it
inline constexpr int SP_UIMENU_NOTEBOOK = 9;
inline constexpr int SP_UIMENU_POPUP = 10;     // a popup of any other name; any key closes it
inline constexpr int SP_UIMENU_HBOOK1 = 12;    // to 14: "hbook1" to "hbook3"
inline constexpr int SP_UIMENU_PICKTEAM = 15;
inline constexpr int SP_UIMENU_PICKPLAYER = 16;
inline constexpr int SP_UIMENU_QUICKMESSAGE = 17;
inline constexpr int SP_UIMENU_LIMBO = 18;
inline constexpr int SP_UIMENU_BRIEFING = 19;

// ---------------------------------------------------------------------------
// System calls (word 0 of a call). Arguments follow in the order of the
// comments; "-> x" is the result, 0 where none is named. Numbers missing
// here are no system call: the engine ends the game naming them.

enum uiSysCall_t {
    UISYS_ERROR = 0,                    // text; does not return
    UISYS_PRINT = 1,                    // text
    UISYS_MILLISECONDS = 2,             // -> milliseconds
    UISYS_CVAR_SET = 3,                 // name, value
    UISYS_CVAR_VALUE = 4,               // name -> float bits
    UISYS_CVAR_STRING = 5,              // name, buffer, size
    UISYS_CVAR_SET_NUMBER = 6,          // name, float value
    UISYS_CVAR_RESTORE_DEFAULT = 7,     // name
    UISYS_CVAR_CREATE = 8,              // name, default, flags
    UISYS_CVAR_INFO_STRING = 9,         // flag bit, buffer, size
    UISYS_ARGC = 10,                    // -> token count
    UISYS_ARGV = 11,                    // index, buffer, size
    UISYS_EXECUTE_TEXT = 12,            // when, text
    UISYS_FS_OPEN = 13,                 // name, handle out, mode -> length
    UISYS_FS_READ = 14,                 // buffer, length, handle
    UISYS_FS_WRITE = 15,                // buffer, length, handle
    UISYS_FS_CLOSE = 16,                // handle
    UISYS_FS_LIST = 17,                 // directory, extension, buffer, size -> name count
    UISYS_FS_DELETE_SAVE = 18,          // name -> 1 when deleted
    UISYS_R_REGISTER_MODEL = 19,        // name -> handle
    UISYS_R_REGISTER_SKIN = 20,         // name -> handle
    UISYS_R_REGISTER_SHADER = 21,       // name -> handle (without mip-maps)
    UISYS_R_CLEAR_SCENE = 22,
    UISYS_R_ADD_ENTITY = 23,            // render entity
    UISYS_R_ADD_POLY = 24,              // shader, vertex count, vertices
    UISYS_R_ADD_POLYS = 25,             // shader, vertex count, vertices, polygon count
    UISYS_R_ADD_LIGHT = 26,             // origin, radius, r, g, b (floats), word 8 flags
    UISYS_R_ADD_CORONA = 27,            // origin, r, g, b, scale (floats), identifier, visible
    UISYS_R_RENDER_SCENE = 28,          // scene definition
    UISYS_R_SET_COLOR = 29,             // colour or null
    UISYS_R_DRAW_STRETCH_PIC = 30,      // x, y, w, h, s1, t1, s2, t2 (floats), shader
    UISYS_UPDATE_SCREEN = 31,
    UISYS_R_LERP_TAG = 32,              // orientation out, render entity, tag name, start index -> tag index or -1
    UISYS_S_REGISTER_SOUND = 34,        // name -> handle
    UISYS_S_START_LOCAL_SOUND = 35,     // sound, channel
    UISYS_KEY_NAME = 36,                // key, buffer, size
    UISYS_KEY_GET_BINDING = 37,         // key, buffer, size
    UISYS_KEY_SET_BINDING = 38,         // key, text
    UISYS_KEY_IS_DOWN = 39,             // key -> down flag
    UISYS_KEY_GET_OVERSTRIKE = 40,      // -> flag
    UISYS_KEY_SET_OVERSTRIKE = 41,      // flag
    UISYS_KEY_CLEAR_STATES = 42,
    UISYS_KEY_GET_CATCHER = 43,         // -> bits
    UISYS_KEY_SET_CATCHER = 44,         // bits (the console's bit stays)
    UISYS_GET_CLIPBOARD = 45,           // buffer, size
    UISYS_GET_GLCONFIG = 46,            // glConfigRecord_t out
    UISYS_GET_CLIENT_STATE = 47,        // uiClientStateRecord_t out
    UISYS_GET_CONFIGSTRING = 48,        // index, buffer, size -> 1 copied
    UISYS_PING_COUNT = 53,              // -> active pings
    UISYS_PING_CLEAR = 54,              // slot
    UISYS_PING_RESULT = 55,             // slot, buffer, size, ping out
    UISYS_PING_INFO = 56,               // slot, buffer, size
    UISYS_CVAR_REGISTER = 57,           // module cvar, name, default, flags
    UISYS_CVAR_UPDATE = 58,             // module cvar
    UISYS_MEMORY_REMAINING = 59,        // -> bytes
    UISYS_R_REGISTER_FONT = 62,         // font name, point size, fontRecord_t out
    UISYS_R_MODEL_BOUNDS = 63,          // model, mins out, maxs out
    UISYS_PC_ADD_GLOBAL_DEFINE = 64,    // define text
    UISYS_PC_LOAD_SOURCE = 65,          // file name -> source handle
    UISYS_PC_FREE_SOURCE = 66,          // source handle
    UISYS_PC_READ_TOKEN = 67,           // source handle, token record
    UISYS_PC_SOURCE_FILE_AND_LINE = 68, // source handle, file name buffer, line out
    UISYS_S_STOP_BACKGROUND_TRACK = 69,
    UISYS_S_START_BACKGROUND_TRACK = 70,  // intro, loop
    UISYS_REAL_TIME = 71,               // localTime_t out or null -> time
    UISYS_LAN_SERVER_COUNT = 72,        // source -> count
    UISYS_LAN_SERVER_ADDRESS = 73,      // source, index, buffer, size
    UISYS_LAN_SERVER_INFO = 74,         // source, index, buffer, size
    UISYS_LAN_MARK_VISIBLE = 75,        // source, index or -1, visible
    UISYS_LAN_UPDATE_VISIBLE_PINGS = 76,  // source
    UISYS_LAN_RESET_PINGS = 77,         // source
    UISYS_LAN_LOAD_CACHE = 78,
    UISYS_LAN_SAVE_CACHE = 79,
    UISYS_LAN_ADD_SERVER = 80,          // source, host name, address -> 1, 0 or -1
    UISYS_LAN_REMOVE_SERVER = 81,       // source, address
    UISYS_CIN_PLAY = 82,                // name, x, y, w, h, flags -> handle
    UISYS_CIN_STOP = 83,                // handle -> status
    UISYS_CIN_RUN = 84,                 // handle -> status
    UISYS_CIN_DRAW = 85,                // handle
    UISYS_CIN_SET_RECT = 86,            // handle, x, y, w, h
    UISYS_R_REMAP_SHADER = 87,          // old name, new name, time offset
    UISYS_LAN_SERVER_STATUS = 89,       // address, buffer, size -> 1 copied
    UISYS_LAN_SERVER_PING = 90,         // source, index -> ping or -1
    UISYS_LAN_SERVER_VISIBLE = 91,      // source, index -> flag
    UISYS_LAN_COMPARE_SERVERS = 92,     // source, key, descending, index 1, index 2 -> -1, 0 or 1
    UISYS_LIMBO_CHAT_LINE = 93,         // line, buffer -> 1 for lines 0..6
    UISYS_NOTHING_94 = 94,
    UISYS_CHECK_AUTO_UPDATE = 95,
    UISYS_GET_AUTO_UPDATE = 96,
    UISYS_TRANSLATE_STRING = 97,        // text, buffer (UI_TRANSLATION_BYTES)
    UISYS_OPEN_URL = 98,                // address
    UISYS_NOTHING_99 = 99,

    // Single-player services.
    UISYS_FS_SEEK = 1000,               // handle, offset, origin
    UISYS_S_FADE_STREAM = 1001,         // target volume (float), milliseconds, stream
    UISYS_S_FADE_ALL_SOUNDS = 1002,     // target volume (float), milliseconds
    UISYS_SP_NOTHING = 1003,            // answers 0
};

// The number a module of this program passes for a service. The
// single-player program serves 15 to 35 one further on (15 is its file
// seek) and 36 to 93 three further on (37 and 38 are its fades, 81 and 82
// do nothing), and has no number for the server cache, the update server,
// translation and web addresses (-1 here). The other programs have none
// for the single-player services.
constexpr int UI_CallNumber(uiSysCall_t service) {
#if defined(ZALN_FLAVOUR_SP)
    switch (service) {
    case UISYS_FS_SEEK: return 15;
    case UISYS_S_FADE_STREAM: return 37;
    case UISYS_S_FADE_ALL_SOUNDS: return 38;
    case UISYS_SP_NOTHING: return 81;
    case UISYS_LAN_LOAD_CACHE: case UISYS_LAN_SAVE_CACHE: case UISYS_NOTHING_94: case UISYS_CHECK_AUTO_UPDATE:
    case UISYS_GET_AUTO_UPDATE: case UISYS_TRANSLATE_STRING: case UISYS_OPEN_URL: case UISYS_NOTHING_99:
        return -1;
    default: break;
    }
    const int s = static_cast<int>(service);
    if (s >= UISYS_FS_WRITE && s <= UISYS_S_START_LOCAL_SOUND) return s + 1;
    if (s >= UISYS_KEY_NAME && s <= UISYS_LIMBO_CHAT_LINE) return s + 3;
    return service;
#else
    // The single-player services have no number here.
    return service >= UISYS_FS_SEEK ? -1 : service;
#endif
}

// The buffer UISYS_TRANSLATE_STRING writes into: a text of up to 4096
// bytes with the debug markers.
inline constexpr int UI_TRANSLATION_BYTES = 4112;

// ---------------------------------------------------------------------------
// Records

// Filled by UISYS_GET_CLIENT_STATE.
inline constexpr int UI_CLIENT_STATE_TEXT = 1024;
struct uiClientStateRecord_t {
    int32_t connState;        // connectionState_t
    int32_t connectPacketCount;
    int32_t clientNum;        // in the latest snapshot's player state
    char serverName[UI_CLIENT_STATE_TEXT];
    char updateInfoString[UI_CLIENT_STATE_TEXT];
    char messageString[UI_CLIENT_STATE_TEXT];  // the last "print" of the server while connecting
};
static_assert(sizeof(uiClientStateRecord_t) == 3084);
static_assert(offsetof(uiClientStateRecord_t, serverName) == 12);
static_assert(offsetof(uiClientStateRecord_t, updateInfoString) == 1036);
static_assert(offsetof(uiClientStateRecord_t, messageString) == 2060);

// A token of a script read through a source handle (UISYS_PC_READ_TOKEN).
inline constexpr int UI_SCRIPT_TOKEN_TEXT = 1024;
enum uiScriptTokenType_t {
    UI_TOKEN_STRING = 1,       // quotes removed
    UI_TOKEN_LITERAL = 2,
    UI_TOKEN_NUMBER = 3,
    UI_TOKEN_NAME = 4,
    UI_TOKEN_PUNCTUATION = 5,
};
struct uiScriptToken_t {
    int32_t type;              // uiScriptTokenType_t
    int32_t subtype;
    int32_t intvalue;
    float floatvalue;
    char string[UI_SCRIPT_TOKEN_TEXT];
};
static_assert(sizeof(uiScriptToken_t) == 1040);
static_assert(offsetof(uiScriptToken_t, string) == 16);
// The file-name buffer of UISYS_PC_SOURCE_FILE_AND_LINE holds a name of up
// to this many bytes with its end.
inline constexpr int UI_SCRIPT_FILE_NAME_CHARS = 260;
