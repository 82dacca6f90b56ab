// What the server game and the engine agree on: the commands the engine
// sends to the module, the numbers of the system calls the module makes, and
// the layout of the module's entity and player records, which the engine
// reads and writes in place.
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

// ---------------------------------------------------------------------------
// Commands the engine sends (the first argument of vmMain). Results are
// 32-bit ints, except the refusal text of GMCMD_CLIENT_CONNECT.

enum gameModuleCommand_t {
    GMCMD_INIT = 0,                      // server time, random seed, restart flag
    GMCMD_SHUTDOWN = 1,                  // restart flag
    GMCMD_CLIENT_CONNECT = 2,            // client, first time, bot -> 0 or the address of a refusal text
    GMCMD_CLIENT_BEGIN = 3,              // client
    GMCMD_CLIENT_USERINFO_CHANGED = 4,   // client
    GMCMD_CLIENT_DISCONNECT = 5,         // client
    GMCMD_CLIENT_COMMAND = 6,            // client; the command is the current tokenised line
    GMCMD_CLIENT_THINK = 7,              // client
    GMCMD_RUN_FRAME = 8,                 // server time
    GMCMD_CONSOLE_COMMAND = 9,           // the current tokenised line -> non-zero when handled
    GMCMD_BOTAI_START_FRAME = 10,        // time
    GMCMD_AI_VISIBLE_FROM_POS = 11,
    GMCMD_AI_CHECK_ATTACK_AT_POS = 12,
    GMCMD_CLIENT_MESSAGE = 13,           // client, message data
    // The single-player program only: the client game's pass-through call,
    // an integer and two pointers handed on unchanged -> the module's result.
    GMCMD_CGAME_PASSTHROUGH = 14,
};


// ---------------------------------------------------------------------------
// System calls (word 0 of a call). Arguments follow in the order of the
// comments; "-> x" is the result.
//
// The names are the services; the numbers are the multiplayer programs'.
// The single-player program numbers them its own way (G_CallNumber below)
// and has three services more, whose names carry values no program passes.

enum gameSyscallNumber_t {
    G_PRINT = 0,                         // text
    G_ERROR = 1,                         // text; does not return
    G_MILLISECONDS = 2,                  // -> milliseconds
    G_CVAR_REGISTER = 3,                 // module cvar, name, default, flags
    G_CVAR_UPDATE = 4,                   // module cvar
    G_CVAR_SET = 5,                      // name, value
    G_CVAR_VARIABLE_INTEGER_VALUE = 6,   // name -> integer
    G_CVAR_VARIABLE_STRING_BUFFER = 7,   // name, buffer, size
    G_ARGC = 8,                          // -> token count
    G_ARGV = 9,                          // index, buffer, size
    G_FS_FOPEN_FILE = 10,                // name, handle out, mode -> length
    G_FS_READ = 11,                      // buffer, length, handle
    G_FS_WRITE = 12,                     // buffer, length, handle -> bytes written
    G_FS_RENAME = 13,                    // old name, new name
    G_FS_FCLOSE_FILE = 14,               // handle
    G_SEND_CONSOLE_COMMAND = 15,         // execution mode, text
    G_LOCATE_GAME_DATA = 16,             // entities, count, stride, players, stride
    G_DROP_CLIENT = 17,                  // client, reason
    G_SEND_SERVER_COMMAND = 18,          // client or -1, text
    G_SET_CONFIGSTRING = 19,             // index, text
    G_GET_CONFIGSTRING = 20,             // index, buffer, size
    G_GET_USERINFO = 21,                 // client, buffer, size
    G_SET_USERINFO = 22,                 // client, text
    G_GET_SERVERINFO = 23,               // buffer, size
    G_SET_BRUSH_MODEL = 24,              // entity, "*n"
    G_TRACE = 25,                        // result, start, mins, maxs, end, pass entity, content mask
    G_POINT_CONTENTS = 26,               // point, pass entity -> contents
    G_IN_PVS = 27,                       // point, point -> 1 or 0
    G_IN_PVS_IGNORE_PORTALS = 28,        // point, point -> 1 or 0
    G_ADJUST_AREA_PORTAL_STATE = 29,     // entity, open
    G_AREAS_CONNECTED = 30,              // area, area -> 1 or 0
    G_LINKENTITY = 31,                   // entity
    G_UNLINKENTITY = 32,                 // entity
    G_ENTITIES_IN_BOX = 33,              // mins, maxs, list, capacity -> count
    G_ENTITY_CONTACT = 34,               // mins, maxs, entity -> 1 or 0
    G_BOT_ALLOCATE_CLIENT = 35,          // -> client or -1
    G_BOT_FREE_CLIENT = 36,              // client
    G_GET_USERCMD = 37,                  // client, userCmd_t out
    G_GET_ENTITY_TOKEN = 38,             // buffer, size -> 0 at the end of the entity text
    G_FS_GETFILELIST = 39,               // path, extension, buffer, size -> name count
    G_DEBUG_POLYGON_CREATE = 40,         // colour, point count, points -> polygon number or 0
    G_DEBUG_POLYGON_DELETE = 41,         // polygon number
    G_REAL_TIME = 42,                    // localTime_t out or null -> the time
    G_SNAPVECTOR = 43,                   // vector
    G_TRACECAPSULE = 44,                 // as G_TRACE
    G_ENTITY_CONTACTCAPSULE = 45,        // as G_ENTITY_CONTACT
    G_GET_TAG = 46,                      // entity number, tag name, orientation out -> 0 or 1
    G_LAST_ENGINE_CALL = G_GET_TAG,

    // The bot library's services (set-up and shutdown through the engine's
    // glue, the rest straight to the library's export table).
    G_BOTLIB_SETUP = 200,
    G_BOTLIB_SHUTDOWN = 201,
    G_BOTLIB_FIRST_EXPORT_CALL = 202,    // 202-208: export slots 125-127, 132-135
    G_BOTLIB_LAST_EXPORT_CALL = 208,
    G_BOT_GET_SNAPSHOT_ENTITY = 209,     // client, index -> entity number or -1
    G_BOT_GET_CONSOLE_MESSAGE = 210,     // client, buffer, size -> 1 or 0
    G_BOT_USER_COMMAND = 211,            // client, userCmd_t
    G_BOTLIB_FIRST_TABLE_CALL = 303,     // 303-582: the export table, by the engine's map
    G_BOTLIB_LAST_TABLE_CALL = 582,

    // Single-player services.
    G_END_GAME = 1000,                   // no arguments; does not return
    G_AAS_FIRST_ROUTE_POINT_SEEING_GOAL = 1001,  // start, goal, travel flags, point out -> area or 0
    G_FS_COPY_FILE = 1002,               // source name, target name
};

// The number a module of this program passes for a service. The
// single-player program serves 2 to 46 one further on (2 is its end of the
// game), the block-areas call 323 as 324 (323 is its route query) and the
// file copy as 583.
constexpr int G_CallNumber(gameSyscallNumber_t service) {
#if defined(ZALN_FLAVOUR_SP)
    if (service == G_END_GAME) return 2;
    if (service >= G_MILLISECONDS && service <= G_LAST_ENGINE_CALL) return service + 1;
    if (service == G_AAS_FIRST_ROUTE_POINT_SEEING_GOAL) return 323;
    if (service == 323) return 324;
    if (service == G_FS_COPY_FILE) return 583;
#endif
    return service;
}

// ---------------------------------------------------------------------------
// Content bits of brushes and entities that the engine and the game both test.

enum gameContents_t {
    CONTENTS_SOLID = 0x1,
    CONTENTS_LAVA = 0x8,
    CONTENTS_SLIME = 0x10,
    CONTENTS_WATER = 0x20,
    CONTENTS_PLAYERCLIP = 0x10000,
    CONTENTS_BODY = 0x2000000,     // also what the temporary box is made of
    CONTENTS_TRIGGER = 0x40000000,
};
static_assert(CONTENTS_BODY == CM_BOX_CONTENTS);

// ---------------------------------------------------------------------------
// Server flags of an entity (gameEntityShared_t::svFlags).

enum entityServerFlags_t {
    SVF_NOCLIENT = 0x1,             // never sent to any client
    SVF_VISDUMMY = 0x4,             // when visible, its otherEntityNum is sent instead
    SVF_BOT = 0x8,                  // a bot's entity: no snapshots to its client
    SVF_NOSERVERCOMMANDS = 0x10,    // its client gets no reliable commands
    SVF_BROADCAST = 0x20,           // sent to every client regardless of visibility
    SVF_PORTAL = 0x40,              // what is visible from its origin2 is added too
    SVF_CAPSULE = 0x200,            // collides as a capsule
    SVF_VISDUMMY_MULTIPLE = 0x400,  // when visible, every entity naming it is sent
    SVF_SINGLECLIENT = 0x800,       // sent only to singleClient
    SVF_NOCONFIGSTRING0 = 0x1000,   // gets no updates of configuration string 0
    SVF_NOTSINGLECLIENT = 0x2000,   // sent to everyone except singleClient
};

// ---------------------------------------------------------------------------
// The module's entity as the engine sees it: the networked state and the
// shared part. The module's own record begins with these 684 bytes and goes
// on with fields of its own; the stride it gives with G_LOCATE_GAME_DATA
// covers the whole record. The array holds MAX_GENTITIES records whatever
// count the module gives: the engine reads the world entity's flags at
// ENTITYNUM_WORLD for a map restart.

// Entity numbers in trace results that are not entities.
inline constexpr int ENTITYNUM_WORLD = MAX_GENTITIES - 2;
inline constexpr int MAX_GAME_CLIENTS = 64;

struct gameEntityShared_t {
    netEntityState_t unused;  // a second entity state, the module's own
    int32_t linked;           // 0 = not in the world
    int32_t linkCount;        // incremented by every link
    int32_t svFlags;          // entityServerFlags_t
    int32_t singleClient;     // the client of SVF_SINGLECLIENT / SVF_NOTSINGLECLIENT
    int32_t bmodel;           // 1 for a brush model (set by G_SET_BRUSH_MODEL)
    vec3_t mins, maxs;        // bounds relative to the origin
    int32_t contents;         // content bits; 0 for no collision
    vec3_t absmin, absmax;    // world bounds, set by linking
    vec3_t currentOrigin;     // where the engine collides and indexes it
    vec3_t currentAngles;
    int32_t ownerNum;         // traces that pass this entity pass what it owns
    int32_t eventTime;        // server time of its last event
    int32_t worldflags;       // the world entity's flags for a map restart
};

struct gameEntity_t {
    netEntityState_t s;
    gameEntityShared_t r;
};

static_assert(sizeof(gameEntityShared_t) == 396);
static_assert(sizeof(gameEntity_t) == 684);
static_assert(offsetof(gameEntity_t, s) == 0);
static_assert(offsetof(gameEntity_t, r) == 288);
static_assert(offsetof(gameEntity_t, r.linked) == 576);
static_assert(offsetof(gameEntity_t, r.linkCount) == 580);
static_assert(offsetof(gameEntity_t, r.svFlags) == 584);
static_assert(offsetof(gameEntity_t, r.singleClient) == 588);
static_assert(offsetof(gameEntity_t, r.bmodel) == 592);
static_assert(offsetof(gameEntity_t, r.mins) == 596);
static_assert(offsetof(gameEntity_t, r.maxs) == 608);
static_assert(offsetof(gameEntity_t, r.contents) == 620);
static_assert(offsetof(gameEntity_t, r.absmin) == 624);
static_assert(offsetof(gameEntity_t, r.absmax) == 636);
static_assert(offsetof(gameEntity_t, r.currentOrigin) == 648);
static_assert(offsetof(gameEntity_t, r.currentAngles) == 660);
static_assert(offsetof(gameEntity_t, r.ownerNum) == 672);
static_assert(offsetof(gameEntity_t, r.eventTime) == 676);
static_assert(offsetof(gameEntity_t, r.worldflags) == 680);

// The module's player record begins with the player's networked state; the
// engine copies that part for snapshots and reads nothing else.
struct gamePlayer_t {
    netPlayerState_t ps;
};
static_assert(sizeof(gamePlayer_t) == sizeof(netPlayerState_t));
static_assert(offsetof(gamePlayer_t, ps) == 0);

// The other records that cross the boundary are fixed where they are
// defined: traceResult_t (56 bytes), moduleCvar_t (272), userCmd_t (28),
// netEntityState_t (288), netPlayerState_t (1464; 1472 in the single-player
// program).
static_assert(sizeof(traceResult_t) == 56 && sizeof(moduleCvar_t) == 272 && sizeof(userCmd_t) == 28);
