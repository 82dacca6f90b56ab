// What the server game and the engine agree on: the entry commands the
// engine sends and the numbers of the engine's system calls. The calling
// convention itself (64-bit words, dllEntry and vmMain) is common/game_abi.h.
#pragma once

#include "common/game_abi.h"

// Entry commands (the first argument of vmMain).
enum gameCommand_t {
    GAME_INIT = 0,                   // server time, random seed, restart flag
    GAME_SHUTDOWN = 1,               // restart flag
    GAME_CLIENT_CONNECT = 2,         // client, first time, bot -> 0 or the address of a refusal text
    GAME_CLIENT_BEGIN = 3,           // client
    GAME_CLIENT_USERINFO_CHANGED = 4,
    GAME_CLIENT_DISCONNECT = 5,
    GAME_CLIENT_COMMAND = 6,
    GAME_CLIENT_THINK = 7,
    GAME_RUN_FRAME = 8,              // server time
    GAME_CONSOLE_COMMAND = 9,        // -> non-zero when handled
    GAME_BOTAI_START_FRAME = 10,
    GAME_AI_VISIBLE_FROM_POS = 11,
    GAME_AI_CHECK_ATTACK_AT_POS = 12,
    GAME_CLIENT_MESSAGE = 13,
};

// The engine services the game calls (the first word of a system call).
enum gameImport_t {
    G_PRINT = 0,                 // text
    G_ERROR = 1,                 // text; does not return
    G_MILLISECONDS = 2,
    G_CVAR_REGISTER = 3,         // module cvar, name, default, flags
    G_CVAR_UPDATE = 4,
    G_CVAR_SET = 5,
    G_CVAR_VARIABLE_INTEGER_VALUE = 6,
    G_CVAR_VARIABLE_STRING_BUFFER = 7,
    G_ARGC = 8,
    G_ARGV = 9,                  // index, buffer, size
    G_FS_FOPEN_FILE = 10,
    G_FS_READ = 11,
    G_FS_WRITE = 12,
    G_FS_RENAME = 13,
    G_FS_FCLOSE_FILE = 14,
    G_SEND_CONSOLE_COMMAND = 15,
    G_LOCATE_GAME_DATA = 16,
    G_DROP_CLIENT = 17,
    G_SEND_SERVER_COMMAND = 18,
    G_SET_CONFIGSTRING = 19,
    G_GET_CONFIGSTRING = 20,
    G_GET_USERINFO = 21,
    G_SET_USERINFO = 22,
    G_GET_SERVERINFO = 23,
    G_SET_BRUSH_MODEL = 24,
    G_TRACE = 25,
    G_POINT_CONTENTS = 26,
    G_IN_PVS = 27,
    G_IN_PVS_IGNORE_PORTALS = 28,
    G_ADJUST_AREA_PORTAL_STATE = 29,
    G_AREAS_CONNECTED = 30,
    G_LINKENTITY = 31,
    G_UNLINKENTITY = 32,
    G_ENTITIES_IN_BOX = 33,
    G_ENTITY_CONTACT = 34,
    G_BOT_ALLOCATE_CLIENT = 35,
    G_BOT_FREE_CLIENT = 36,
    G_GET_USERCMD = 37,
    G_GET_ENTITY_TOKEN = 38,
    G_FS_GETFILELIST = 39,
    G_DEBUG_POLYGON_CREATE = 40,
    G_DEBUG_POLYGON_DELETE = 41,
    G_REAL_TIME = 42,
    G_SNAPVECTOR = 43,
    G_TRACECAPSULE = 44,
    G_ENTITY_CONTACTCAPSULE = 45,
    G_GET_TAG = 46,
};
