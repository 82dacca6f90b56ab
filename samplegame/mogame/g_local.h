// The sample server game's own declarations.
//
// A small game of our own: it spawns the map's entities from the entity
// text, keeps its entity and player arrays in the layout the engine reads
// in place, and runs a few rules on the engine's collision services: players
// walk and fall, doors open their area portals, pickups vanish when taken
// and come back, triggers announce who entered them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "samplegame/mogame/g_public.h"

// ---------------------------------------------------------------------------
// System calls

// The engine's system-call function, set once by dllEntry.
extern vmSystemCall_t gameSyscall;

// One system call with up to fifteen arguments; the unused words are 0.
template <typename... Args>
inline vmWord_t G_Syscall(gameSyscallNumber_t number, Args... args) {
    static_assert(sizeof...(Args) <= VM_SYSCALL_ARGS, "a system call takes at most fifteen arguments");
    vmWord_t w[VM_SYSCALL_ARGS] = {VM_ToWord(args)...};
    return gameSyscall(G_CallNumber(number), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11],
                       w[12], w[13], w[14]);
}

// The game's own printing: formatted here, printed by the engine's console.
void G_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void G_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Records

inline constexpr int MAX_CLIENTS = MAX_GAME_CLIENTS;
// Entity numbers 0 .. MAX_CLIENTS - 1 are the players'; the world entity
// is ENTITYNUM_WORLD.
inline constexpr int MAX_ENTITIES = MAX_GENTITIES;

// What players collide with.
inline constexpr int MASK_PLAYERSOLID = CONTENTS_SOLID | CONTENTS_PLAYERCLIP | CONTENTS_BODY;

enum moverState_t { MOVER_CLOSED, MOVER_OPENING, MOVER_OPEN, MOVER_CLOSING };

struct gentity_t;
struct gclient_t;

typedef void (*thinkFunc_t)(gentity_t *self);
typedef void (*touchFunc_t)(gentity_t *self, gentity_t *other);

// The game's entity. The engine reads and writes the first two members in
// place (gameEntity_t); the rest is the game's own.
struct gentity_t {
    netEntityState_t s;
    gameEntityShared_t r;

    int inuse;
    const char *classname;
    gclient_t *client;  // players only

    float spawnAngle;  // the map's "angle": a spot's facing, a door's direction (-1 up, -2 down)

    int nextthink;  // level time; 0 = none
    thinkFunc_t think;
    touchFunc_t touch;

    // Doors.
    int moverState;
    vec3_t pos1, pos2;  // closed and open positions
    float speed;        // units per second; a bobbing platform's period in seconds
    int waitMsec;       // how long an open door stays open
    float height;       // how far a lift or bobbing platform travels
    float lip;          // what of a lift's own height it does not travel
    int spawnflags;

    // Pickups and triggers.
    int amount;       // health a pickup gives
    int respawnMsec;  // a pickup's time away
    int waitUntil;    // a trigger's next firing
    char message[64];
};
static_assert(offsetof(gentity_t, s) == offsetof(gameEntity_t, s));
static_assert(offsetof(gentity_t, r) == offsetof(gameEntity_t, r));
static_assert(offsetof(gentity_t, inuse) >= sizeof(gameEntity_t));

enum clientConnection_t { CON_DISCONNECTED, CON_CONNECTING, CON_CONNECTED };

// The game's player record: the networked state first, as the engine copies
// it for snapshots.
struct gclient_t {
    netPlayerState_t ps;

    int connected;  // clientConnection_t
    char name[32];
    int health;
    int pickups;
    int groundEntity;  // ENTITYNUM_NONE while in the air
    int lastButtons;   // the buttons of the last command, for the log
    int lastCommandTime;  // and its time
    int isBot;         // a bot's client: connected as one, it has no channel
};
static_assert(offsetof(gclient_t, ps) == offsetof(gamePlayer_t, ps));

struct gameLevel_t {
    int startTime;  // server time of the last init
    int time;       // server time of the last frame
    int previousTime;
    int frames;     // frames run since the last init
    int randomSeed;
    int numEntities;  // entities in use: 1 + the highest slot used
    int spawnPoints;  // spawn points handed out so far
    int triggerFirings;
    fsHandle_t logFile;
};

extern gameLevel_t level;
extern gentity_t g_entities[MAX_ENTITIES];
extern gclient_t g_clients[MAX_CLIENTS];

// The game's console variables.
extern moduleCvar_t g_gravity, g_speed, g_log, g_maxclients;

// ---------------------------------------------------------------------------
// Functions

// g_utils.cpp
gentity_t *G_Spawn();
void G_FreeEntity(gentity_t *ent);
gentity_t *G_Find(const gentity_t *from, const char *classname);
void G_LinkEntity(gentity_t *ent);
void G_UnlinkEntity(gentity_t *ent);
void G_SetOrigin(gentity_t *ent, const vec3_t origin);
int G_EntitiesInBox(const vec3_t mins, const vec3_t maxs, int *list, int capacity);
void G_Trace(traceResult_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
             int passEntity, int contentMask);
void G_LogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// g_spawn.cpp
void G_SpawnEntitiesFromText();

// g_mover.cpp
void SP_func_door(gentity_t *ent);
void SP_func_plat(gentity_t *ent);
void SP_func_bobbing(gentity_t *ent);

// g_items.cpp
void SP_item_health(gentity_t *ent);
void SP_trigger_multiple(gentity_t *ent);
void G_TouchTriggers(gentity_t *player);

// g_client.cpp
const char *ClientConnect(int clientNum, int firstTime, int isBot);
void ClientBegin(int clientNum);
void ClientUserinfoChanged(int clientNum);
void ClientDisconnect(int clientNum);
void ClientThink(int clientNum);
void ClientCommand(int clientNum);
void G_MovePlayer(gentity_t *ent, const userCmd_t *cmd);
// g_bot.cpp
// A restart (map_restart) keeps the library the map started.
void G_BotLibSetup(int restart);
void G_BotLibShutdown(int restart);
void G_BotStartFrame(int time);
// Every bot reads the server commands sent to it, each game frame.
void G_BotReadConsoleMessages();
// The single-player game's "addbot": a bot that walks to the map's trigger.
void G_BotAddWalker();

// Savegames of the single-player build (g_savegame.cpp): its console
// commands, the restore at init and a returning player's saved state.
bool G_SavegameCommand(const char *command);
void G_RestoreSavegame();
void G_RestoreSavedPlayer(gentity_t *ent);

// The single-player build's opening camera (g_camera.cpp): chosen at init
// by how the map started, flown by the first player to enter, and stopped
// by that player's "cameraInterrupt" (true when the command was that).
void G_ChooseOpeningFlight(int restart);
void G_StartOpeningFlight(int clientNum);
bool G_CameraCommand(int clientNum, const char *command);
