// What the client game and the engine agree on: the commands the engine
// sends to the module, the numbers of the system calls it makes, and the
// records the engine copies into module memory.
//
// The module includes this header too. Everything here is a type or a
// constant: a module links nothing of the engine. The calling convention
// (64-bit words, dllEntry and vmMain) is common/game_abi.h.
#pragma once

#include <cstddef>

#include "common/cm.h"     // traceResult_t
#include "common/cvar.h"   // moduleCvar_t
#include "common/events.h" // localTime_t
#include "common/game_abi.h"
#include "common/msg.h"    // netEntityState_t, netPlayerState_t, userCmd_t
#include "common/protocol.h"  // CSTR_SERVERINFO

// ---------------------------------------------------------------------------
// Commands the engine sends (the first argument of vmMain).

enum cgameEntry_t {
    CGENTRY_INIT = 0,                // server message sequence, last server command handed out, own client
    CGENTRY_SHUTDOWN = 1,
    CGENTRY_CONSOLE_COMMAND = 2,     // the current tokenised line -> non-zero when handled
    CGENTRY_DRAW_FRAME = 3,          // client server time, stereo frame, demo playback
    CGENTRY_CHAT_TARGET = 4,         // -> a client number, 0..63 valid
    CGENTRY_CHAT_TARGET_ALT = 5,     // -> a client number, 0..63 valid
    CGENTRY_KEY_EVENT = 6,           // key, down
    CGENTRY_MOUSE_EVENT = 7,         // dx, dy
    CGENTRY_EVENT_MODE = 8,          // mode
    CGENTRY_GET_TAG = 9,             // entity, tag name, orientation out -> non-zero when filled
    CGENTRY_CHECK_CENTERVIEW = 10,   // -> non-zero when the view may be recentred
};

// ---------------------------------------------------------------------------
// System calls (word 0 of a call). "-> x" is the result.
//
// The names are the services; the numbers are the multiplayer programs'.
// The single-player program numbers them its own way (CG_CallNumber below)
// and has seven services more, whose names carry values no program passes.

enum cgameSysCall_t {
    CG_PRINT = 0,                    // text
    CG_ERROR = 1,                    // text; does not return
    CG_MILLISECONDS = 2,             // -> milliseconds
    CG_CVAR_REGISTER = 3,            // module cvar, name, default, flags
    CG_CVAR_UPDATE = 4,              // module cvar
    CG_CVAR_SET = 5,                 // name, value
    CG_CVAR_VARIABLE_STRING_BUFFER = 6,  // name, buffer, size
    CG_ARGC = 7,                     // -> token count
    CG_ARGV = 8,                     // index, buffer, size
    CG_ARGS = 9,                     // buffer, size
    CG_FS_FOPEN_FILE = 10,           // name, handle out, mode -> length
    CG_FS_READ = 11,                 // buffer, length, handle
    CG_FS_WRITE = 12,                // buffer, length, handle -> bytes written
    CG_FS_FCLOSE_FILE = 13,          // handle
    CG_SEND_CONSOLE_COMMAND = 14,    // text
    CG_ADD_COMMAND = 15,             // name
    CG_SEND_CLIENT_COMMAND = 16,     // text
    CG_UPDATE_SCREEN = 17,
    CG_CM_LOAD_MAP = 18,             // map path
    CG_CM_NUM_INLINE_MODELS = 19,    // -> count
    CG_CM_INLINE_MODEL = 20,         // index -> clip handle
    CG_CM_TEMP_BOX_MODEL = 22,       // mins, maxs -> handle
    CG_CM_POINT_CONTENTS = 23,       // point, clip handle -> contents
    CG_CM_TRANSFORMED_POINT_CONTENTS = 24,  // point, clip handle, origin, angles -> contents
    CG_CM_BOX_TRACE = 25,            // result, start, end, mins, maxs, clip handle, mask
    CG_CM_TRANSFORMED_BOX_TRACE = 26,   // as 25, then origin, angles
    CG_CM_CAPSULE_TRACE = 27,        // as 25
    CG_CM_TRANSFORMED_CAPSULE_TRACE = 28,  // as 26
    CG_CM_TEMP_CAPSULE_MODEL = 29,   // mins, maxs -> handle
    CG_CM_MARK_FRAGMENTS = 30,
    CG_S_START_SOUND = 31,           // origin, entity, channel, sound
    CG_S_START_SOUND_EX = 32,        // as 31, then flags
    CG_S_START_LOCAL_SOUND = 33,     // sound, channel
    CG_S_CLEAR_LOOPING_SOUNDS = 34,
    CG_S_ADD_LOOPING_SOUND = 35,     // entity, origin, velocity, range, sound, volume
    CG_S_UPDATE_ENTITY_POSITION = 36,  // entity, origin
    CG_S_GET_VOICE_AMPLITUDE = 37,   // entity
    CG_S_RESPATIALIZE = 38,          // entity, origin, axis, flag
    CG_S_REGISTER_SOUND = 39,        // name -> sound
    CG_S_START_BACKGROUND_TRACK = 40,  // intro, loop
    CG_S_START_STREAMING_SOUND = 41, // intro, loop, entity, channel, attenuation
    CG_R_LOAD_WORLD_MAP = 42,        // name
    CG_R_REGISTER_MODEL = 43,        // name -> model
    CG_R_REGISTER_SKIN = 44,         // name -> skin
    CG_R_REGISTER_SHADER = 45,       // name -> shader
    CG_R_GET_SKIN_MODEL = 46,        // skin, key, buffer -> found
    CG_R_GET_SHADER_FROM_MODEL = 47, // model, surface, unused -> shader
    CG_R_REGISTER_FONT = 48,         // font name, point size, font record -> shader of the name
    CG_R_CLEAR_SCENE = 49,
    CG_R_ADD_REFENTITY_TO_SCENE = 50,  // render entity
    CG_GET_ENTITY_TOKEN = 51,        // buffer, size -> 0 at the end
    CG_R_ADD_POLY_TO_SCENE = 52,     // shader, vertex count, vertices
    CG_R_ADD_POLYS_TO_SCENE = 53,    // shader, vertex count, vertices, polygon count
    CG_R_ADD_LIGHT_TO_SCENE = 54,    // origin, radius, r, g, b, flags
    CG_R_ADD_CORONA_TO_SCENE = 55,   // origin, r, g, b, scale, identifier, visible
    CG_R_SET_FOG = 56,
    CG_R_RENDER_SCENE = 57,          // scene definition
    CG_R_SET_COLOR = 58,             // colour or null
    CG_R_DRAW_STRETCH_PIC = 59,      // x, y, w, h, s1, t1, s2, t2, shader
    CG_R_DRAW_STRETCH_PIC_GRADIENT = 60,  // as 59, then gradient colour, kind
    CG_R_MODEL_BOUNDS = 61,          // model, mins out, maxs out
    CG_R_LERP_TAG = 62,              // orientation out, render entity, tag, start -> index or -1
    CG_GET_GLCONFIG = 63,            // buffer
    CG_GET_GAMESTATE = 64,           // buffer
    CG_GET_CURRENT_SNAPSHOT_NUMBER = 65,  // number out, server time out
    CG_GET_SNAPSHOT = 66,            // number, snapshot -> 1 copied
    CG_GET_SERVER_COMMAND = 67,      // number -> 1 when the module should act on it
    CG_GET_CURRENT_CMD_NUMBER = 68,  // -> number
    CG_GET_USER_CMD = 69,            // number, command -> 1 copied
    CG_SET_USER_CMD_VALUE = 70,      // a1, a2, sensitivity scale, a4, a5
    CG_SET_CLIENT_LERP_ORIGIN = 71,  // x, y, z
    CG_R_REGISTER_SHADER_NOMIP = 72, // name -> shader
    CG_MEMORY_REMAINING = 73,        // -> bytes
    CG_KEY_ISDOWN = 74,              // key -> down
    CG_KEY_GETCATCHER = 75,          // -> bits
    CG_KEY_SETCATCHER = 76,          // bits
    CG_KEY_GETKEY = 77,              // binding -> key or -1
    CG_PC_ADD_GLOBAL_DEFINE = 78,
    CG_PC_LOAD_SOURCE = 79,
    CG_PC_FREE_SOURCE = 80,
    CG_PC_READ_TOKEN = 81,
    CG_PC_SOURCE_FILE_AND_LINE = 82,
    CG_S_STOP_BACKGROUND_TRACK = 83,
    CG_REAL_TIME = 84,               // calendar record or null -> time
    CG_SNAPVECTOR = 85,              // vector
    CG_REMOVE_COMMAND = 86,          // name
    CG_SEND_MOVESPEEDS_TO_GAME = 88, // client, text
    CG_CIN_PLAY_CINEMATIC = 89,      // name, x, y, w, h, flags -> handle
    CG_CIN_STOP_CINEMATIC = 90,      // handle -> status
    CG_CIN_RUN_CINEMATIC = 91,       // handle -> status
    CG_CIN_DRAW_CINEMATIC = 92,      // handle
    CG_CIN_SET_EXTENTS = 93,         // handle, x, y, w, h
    CG_R_REMAP_SHADER = 94,          // old name, new name, time offset text
    CG_S_ADD_REAL_LOOPING_SOUND = 95,  // as 35
    CG_S_STOP_STREAMING_SOUND = 96,
    CG_LOADCAMERA = 97,              // slot, name -> loaded
    CG_STARTCAMERA = 98,             // slot, time
    CG_GETCAMERAINFO = 99,           // slot, time, origin out, angles out, fov out -> 1 while running
    CG_TESTPRINTINT = 109,           // text, integer
    CG_TESTPRINTFLOAT = 110,         // text, float
    CG_INGAME_POPUP = 112,           // menu name
    CG_INGAME_CLOSEPOPUP = 113,      // menu name
    CG_LIMBOCHAT = 114,              // text
    CG_R_DRAWROTATEDPIC = 115,       // x, y, w, h, s1, t1, s2, t2, shader, angle
    CG_KEY_GETBINDINGBUF = 116,      // key, buffer, size
    CG_KEY_SETBINDING = 117,         // key, command
    CG_KEY_KEYNUMTOSTRINGBUF = 118,  // key, buffer, size
    CG_TRANSLATE_STRING = 119,       // text, buffer

    // Single-player services.
    CG_S_FADE_STREAM = 1000,         // target volume (float), milliseconds, stream
    CG_S_FADE_ALL_SOUNDS = 1001,     // target volume (float), milliseconds
    CG_R_NOOP = 1002,                // integer, pointer, pointer; does nothing
    CG_S_STOP_ENTITY_STREAMS = 1003, // entity
    CG_STOPCAMERA = 1004,            // camera number
    CG_UI_ESCAPE = 1005,             // an Escape press to the user interface
    CG_GAME_PASSTHROUGH = 1006,      // integer, pointer, pointer -> the server game's answer
};
inline constexpr int CG_SYSCALL_LIMIT = 120;   // numbers from here on are refused

// The number a module of this program passes for a service. The
// single-player program serves 41 to 53 two further on (41 and 42 are its
// fades), 54 to 69 three further on (56 does nothing), 70 as 73 (its four
// user-command values), 72 to 86 two further on, 88 to 94 one further on,
// 97 to 99 at 98, 99 and 101 (97 stops an entity's streams, 100 a camera),
// 109 to 114 ten further on, and has no number for the services it lacks
// (-1 here). The other programs have none for the single-player services.
constexpr int CG_CallNumber(cgameSysCall_t service) {
#if defined(ZALN_FLAVOUR_SP)
    switch (service) {
    case CG_S_FADE_STREAM: return 41;
    case CG_S_FADE_ALL_SOUNDS: return 42;
    case CG_R_NOOP: return 56;
    case CG_SET_USER_CMD_VALUE: return 73;
    case CG_S_STOP_ENTITY_STREAMS: return 97;
    case CG_STOPCAMERA: return 100;
    case CG_GETCAMERAINFO: return 101;
    case CG_UI_ESCAPE: return 123;
    case CG_GAME_PASSTHROUGH: return 125;
    case CG_SET_CLIENT_LERP_ORIGIN: case CG_S_ADD_REAL_LOOPING_SOUND: case CG_INGAME_CLOSEPOPUP:
    case CG_R_DRAWROTATEDPIC: case CG_KEY_GETBINDINGBUF: case CG_KEY_SETBINDING: case CG_KEY_KEYNUMTOSTRINGBUF:
    case CG_TRANSLATE_STRING:
        return -1;
    default: break;
    }
    const int s = static_cast<int>(service);
    if (s >= CG_S_START_STREAMING_SOUND && s <= CG_R_ADD_POLYS_TO_SCENE) return s + 2;
    if (s >= CG_R_ADD_LIGHT_TO_SCENE && s <= CG_GET_USER_CMD) return s + 3;
    if (s >= CG_R_REGISTER_SHADER_NOMIP && s <= CG_REMOVE_COMMAND) return s + 2;
    if (s >= CG_SEND_MOVESPEEDS_TO_GAME && s <= CG_R_REMAP_SHADER) return s + 1;
    if (s == CG_LOADCAMERA || s == CG_STARTCAMERA) return s + 1;
    if (s >= CG_TESTPRINTINT && s <= CG_LIMBOCHAT) return s + 10;
    return service;
#else
    // The single-player services have no number here.
    return service >= CG_S_FADE_STREAM ? -1 : service;
#endif
}

// ---------------------------------------------------------------------------
// Records copied into module memory.

inline constexpr int MAX_CONFIGSTRINGS_CLIENT = 2048;
inline constexpr int MAX_GAMESTATE_CHARS = 16000;
inline constexpr int CGAME_SNAPSHOT_ENTITIES = 256;
inline constexpr int CGAME_AREAMASK_BYTES = 32;

// The configuration strings: offset 0 names the empty string.
struct gameStateStore_t {
    int32_t stringOffsets[MAX_CONFIGSTRINGS_CLIENT];
    char stringData[MAX_GAMESTATE_CHARS];
    int32_t dataCount;   // characters used; starts at 1
};
static_assert(sizeof(gameStateStore_t) == 24196);
static_assert(offsetof(gameStateStore_t, stringData) == 8192);
static_assert(offsetof(gameStateStore_t, dataCount) == 24192);

struct cgameSnapshot_t {
    int32_t snapFlags;
    int32_t ping;
    int32_t serverTime;
    uint8_t areamask[CGAME_AREAMASK_BYTES];
    netPlayerState_t ps;
    int32_t numEntities;
    netEntityState_t entities[CGAME_SNAPSHOT_ENTITIES];
    int32_t unused;           // the engine does not write it
    int32_t serverCommandSequence;   // the last server command arrived with the snapshot
};
// The single-player player state is 8 bytes longer, and so is everything
// after it.
inline constexpr int CGAME_SNAPSHOT_PS_GROWTH = int(sizeof(netPlayerState_t)) - 1464;
static_assert(CGAME_SNAPSHOT_PS_GROWTH == (zaln::kIsSinglePlayer ? 8 : 0));
static_assert(sizeof(cgameSnapshot_t) == 75248 + CGAME_SNAPSHOT_PS_GROWTH);
static_assert(offsetof(cgameSnapshot_t, areamask) == 12);
static_assert(offsetof(cgameSnapshot_t, ps) == 44);
static_assert(offsetof(cgameSnapshot_t, numEntities) == 1508 + CGAME_SNAPSHOT_PS_GROWTH);
static_assert(offsetof(cgameSnapshot_t, entities) == 1512 + CGAME_SNAPSHOT_PS_GROWTH);
static_assert(offsetof(cgameSnapshot_t, unused) == 75240 + CGAME_SNAPSHOT_PS_GROWTH);
static_assert(offsetof(cgameSnapshot_t, serverCommandSequence) == 75244 + CGAME_SNAPSHOT_PS_GROWTH);

// Snapshot flag: the server has not yet taken the client's first move.
inline constexpr int SNAPFLAG_NOT_ACTIVE = 2;
