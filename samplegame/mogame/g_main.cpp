// The sample server game: the module's two exports, its start and shutdown,
// and the frame that runs the entities' rules.
#include <cstdlib>
#include <cstring>

#include "samplegame/mogame/g_local.h"

#if defined(_WIN32)
// C linkage keeps the two exported names, dllEntry and vmMain, unmangled, so they can be looked up
// by plain name in the loaded library.
#define GAME_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the exports reachable even when the rest of the module is built with
// hidden symbols.
#define GAME_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Null until dllEntry stores the engine's function. G_Syscall calls through it directly, so
// dllEntry has to run before vmMain.
vmSystemCall_t gameSyscall;

gameLevel_t level;
gentity_t g_entities[MAX_ENTITIES];
gclient_t g_clients[MAX_CLIENTS];
moduleCvar_t g_gravity, g_speed, g_log, g_maxclients;

namespace {

// Bytes, terminator included: vsnprintf cuts longer messages to 1023 characters.
constexpr int kPrintBuffer = 1024;

// One row drives both registration and the refresh in each frame, so a new variable needs its
// mirror and a row here.
struct cvarTable_t {
    moduleCvar_t *mirror;
    const char *name;
    const char *defaultValue;
    unsigned int flags;
};

const cvarTable_t gameCvars[] = {
    {&g_gravity, "g_gravity", "800", 0},
    {&g_speed, "g_speed", "320", 0},
    {&g_log, "g_log", "mogame.log", CVF_SAVED},
    {&g_maxclients, "sv_maxclients", "20", CVF_SERVERINFO | CVF_LATCHED},
};

void G_RegisterCvars() {
    for (const cvarTable_t &cv : gameCvars) G_Syscall(G_CVAR_REGISTER, cv.mirror, cv.name, cv.defaultValue, cv.flags);
}

void G_UpdateCvars() {
    for (const cvarTable_t &cv : gameCvars) G_Syscall(G_CVAR_UPDATE, cv.mirror);
}

// Needs g_log registered first, since its mirror supplies the name. An empty name leaves the
// handle at 0, which shutdown takes as no file to close.
void G_OpenLog() {
    level.logFile = 0;
    if (!g_log.string[0]) return;
    G_Syscall(G_FS_FOPEN_FILE, g_log.string, &level.logFile, static_cast<int>(FS_MODE_APPEND));
}

void G_InitGame(int levelTime, int randomSeed, int restart) {
    // All-zero has to be a valid start for these records: no think function, nextthink 0 for
    // nothing due, CON_DISCONNECTED for players. The log handle lives in level too, so this comes
    // before G_OpenLog.
    std::memset(&level, 0, sizeof(level));
    std::memset(g_entities, 0, sizeof(g_entities));
    std::memset(g_clients, 0, sizeof(g_clients));
    level.startTime = levelTime;
    // Set before anything spawns, because spawn functions schedule their first think at level.time
    // + 1. The first frame also copies it to previousTime, so movers step by the time since init.
    level.time = levelTime;
    level.previousTime = levelTime;
    level.randomSeed = randomSeed;

    G_Printf("------- mogame initialisation -------\n");
    G_Printf("mogame: %s at server time %d\n", restart ? "restarted" : "started", levelTime);
    G_RegisterCvars();
    G_OpenLog();

    char serverinfo[MAX_INFO_STRING] = "";
    G_Syscall(G_GET_SERVERINFO, serverinfo, static_cast<int>(sizeof(serverinfo)));
    localTime_t now{};
    G_Syscall(G_REAL_TIME, &now);
    G_LogPrintf("InitGame %04d-%02d-%02d %02d:%02d:%02d: %s\n", now.year + 1900, now.month + 1, now.monthDay,
                now.hours, now.minutes, now.seconds, serverinfo);

    // The world entity; the players' slots stay free until they connect.
    gentity_t *world = &g_entities[ENTITYNUM_WORLD];
    world->s.number = ENTITYNUM_WORLD;
    world->inuse = 1;
    world->classname = "worldspawn";
    for (int i = 0; i < MAX_ENTITIES; i++) g_entities[i].s.number = i;
    // Player slots keep this pointer even while free, so a set client does not mean a player is
    // there; callers test inuse as well.
    for (int i = 0; i < MAX_CLIENTS; i++) g_entities[i].client = &g_clients[i];
    level.numEntities = MAX_CLIENTS;

    // The record sizes are passed because gentity_t and gclient_t run on past the part the engine
    // shares; it needs them to step from one record to the next.
    G_Syscall(G_LOCATE_GAME_DATA, g_entities, level.numEntities, static_cast<int>(sizeof(gentity_t)), g_clients,
              static_cast<int>(sizeof(gclient_t)));

    int started = static_cast<int>(G_Syscall(G_MILLISECONDS));
    G_SpawnEntitiesFromText();
    int spawned = 0;
    for (int i = MAX_CLIENTS; i < level.numEntities; i++) spawned += g_entities[i].inuse;
    G_Printf("mogame: %d entities spawned in %d ms\n", spawned,
             static_cast<int>(G_Syscall(G_MILLISECONDS)) - started);
    G_BotLibSetup(restart);
#if defined(ZALN_FLAVOUR_SP)
    // Before the restore, which clears the savegame's mark.
    G_ChooseOpeningFlight(restart);
    // Has to follow the spawning: saved states are written only onto entities already in use.
    G_RestoreSavegame();
#endif
}

void G_ShutdownGame(int restart) {
    G_Printf("mogame: shutdown%s after %d frames\n", restart ? " for restart" : "", level.frames);
    G_LogPrintf("ShutdownGame after %d frames\n", level.frames);
    G_BotLibShutdown(restart);
    if (level.logFile) G_Syscall(G_FS_FCLOSE_FILE, level.logFile);
    level.logFile = 0;
}

void G_RunThink(gentity_t *ent) {
    if (!ent->think || !ent->nextthink || ent->nextthink > level.time) return;
    // Cleared before the call so that the think function can set a new time. Item_Respawn sets
    // none and runs once; Door_Think asks for level.time + 1 and so runs again next frame.
    ent->nextthink = 0;
    ent->think(ent);
}

void G_RunFrame(int levelTime) {
    // Movers take their step from time - previousTime: going from 1000 to 1050 gives 0.05 s, which
    // moves a door of speed 200 by 10 units.
    level.previousTime = level.time;
    level.time = levelTime;
    level.frames++;
    G_UpdateCvars();
    G_BotReadConsoleMessages();
    // The count is read again on each pass, so an entity spawned by a think function in a higher
    // slot is reached in this same frame if the count grew to cover it.
    for (int i = 0; i < level.numEntities; i++) {
        gentity_t *ent = &g_entities[i];
        if (ent->inuse) G_RunThink(ent);
    }
}

// Commands typed at the server console that the engine does not know.
int G_ConsoleCommand() {
    char cmd[MAX_TOKEN_CHARS] = "";
    G_Syscall(G_ARGV, 0, cmd, static_cast<int>(sizeof(cmd)));
    if (!strcmp(cmd, "entitylist")) {
        for (int i = 0; i < level.numEntities; i++) {
            const gentity_t *ent = &g_entities[i];
            if (!ent->inuse) continue;
            G_Printf("%4d: %-20s %s\n", i, ent->classname, ent->r.linked ? "linked" : "unlinked");
        }
        return 1;
    }
    if constexpr (zaln::kIsSinglePlayer) {
        if (!strcmp(cmd, "addbot")) {
            G_BotAddWalker();
            return 1;
        }
    }
#if defined(ZALN_FLAVOUR_SP)
    if (G_SavegameCommand(cmd)) return 1;
#endif
    return 0;
}

}  // namespace

void G_Printf(const char *format, ...) {
    char text[kPrintBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    G_Syscall(G_PRINT, text);
}

// Declared [[noreturn]], so callers carry on as if control never comes back; returning from here
// would be undefined behaviour.
void G_Error(const char *format, ...) {
    char text[kPrintBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    G_Syscall(G_ERROR, text);
    // The engine's error call never returns; should it ever, stop here
    // rather than run on in a broken state.
    std::abort();
}

GAME_EXPORT void dllEntry(vmSystemCall_t systemCalls) { gameSyscall = systemCalls; }

// The bot library's hide and attack searches ask whether a point sees
// another; walls decide, entities do not.
static int G_VisibleFromPos(const float *src, int srcNum, const float *dest) {
    static const vec3_t zero = {0, 0, 0};
    // A missing point counts as not visible.
    if (!src || !dest) return 0;
    traceResult_t trace;
    // The zero-sized box makes this a plain line, and srcNum is passed so that the trace skips the
    // one who looks.
    G_Trace(&trace, src, zero, zero, dest, srcNum, CONTENTS_SOLID);
    // The fraction is the part of the way covered: 1 means the line reached dest, 0.5 that
    // something stopped it halfway.
    return trace.fraction >= 1;
}

static int G_AttackFromPos(int srcNum, int enemyNum, const float *point) {
    // The range is tested before the array is indexed; a free slot can't be attacked.
    if (enemyNum < 0 || enemyNum >= MAX_ENTITIES || !g_entities[enemyNum].inuse) return 0;
    return G_VisibleFromPos(point, srcNum, g_entities[enemyNum].r.currentOrigin);
}

// What a word holds depends on the command: an integer for most, a pointer for the two AI queries.
// The unnamed words only fill out the signature.
GAME_EXPORT vmWord_t vmMain(int command, vmWord_t a0, vmWord_t a1, vmWord_t a2, vmWord_t, vmWord_t, vmWord_t,
                            vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t,
                            vmWord_t, vmWord_t) {
    switch (command) {
    case GMCMD_INIT:
        G_InitGame(static_cast<int>(a0), static_cast<int>(a1), static_cast<int>(a2));
        return 0;
    case GMCMD_SHUTDOWN:
        G_ShutdownGame(static_cast<int>(a0));
        return 0;
    case GMCMD_CLIENT_CONNECT:
        return VM_ToWord(ClientConnect(static_cast<int>(a0), static_cast<int>(a1), static_cast<int>(a2)));
    case GMCMD_CLIENT_BEGIN:
        ClientBegin(static_cast<int>(a0));
        return 0;
    case GMCMD_CLIENT_USERINFO_CHANGED:
        ClientUserinfoChanged(static_cast<int>(a0));
        return 0;
    case GMCMD_CLIENT_DISCONNECT:
        ClientDisconnect(static_cast<int>(a0));
        return 0;
    case GMCMD_CLIENT_COMMAND:
        ClientCommand(static_cast<int>(a0));
        return 0;
    case GMCMD_CLIENT_THINK:
        ClientThink(static_cast<int>(a0));
        return 0;
    case GMCMD_RUN_FRAME:
        G_RunFrame(static_cast<int>(a0));
        return 0;
    case GMCMD_CONSOLE_COMMAND:
        return G_ConsoleCommand();
    case GMCMD_BOTAI_START_FRAME:
        G_BotStartFrame(static_cast<int>(a0));
        return 0;
    case GMCMD_AI_VISIBLE_FROM_POS:
        // These words are turned straight into pointers; a detour through int would cut off the
        // upper half on a 64-bit build.
        return G_VisibleFromPos(reinterpret_cast<const float *>(a0), static_cast<int>(a1),
                                reinterpret_cast<const float *>(a2));
    case GMCMD_AI_CHECK_ATTACK_AT_POS:
        return G_AttackFromPos(static_cast<int>(a0), static_cast<int>(a1), reinterpret_cast<const float *>(a2));
    default:
        // An unknown command gets the same 0 as one with nothing to report, so the caller can't
        // tell them apart.
        return 0;
    }
}
