// The bot library's part of the game. When bots are enabled the game sets
// the engine's bot library up as a map starts and loads the map's
// navigation; each bot frame it hands the library the time and every entity
// in the world, so routes and movement see the doors and lifts where they
// are. The game's bots themselves are not built: the library is here for
// the tools that drive a bot through the game's world.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "samplegame/mogame/g_local.h"

namespace {

// The library's calls past the engine's own (the engine maps them onto the
// library's entry points).
constexpr gameSyscallNumber_t BOTLIB_SET_VARIABLE = static_cast<gameSyscallNumber_t>(202);
constexpr gameSyscallNumber_t BOTLIB_GET_VARIABLE = static_cast<gameSyscallNumber_t>(203);
constexpr gameSyscallNumber_t BOTLIB_START_FRAME = static_cast<gameSyscallNumber_t>(205);
constexpr gameSyscallNumber_t BOTLIB_LOAD_MAP = static_cast<gameSyscallNumber_t>(206);
constexpr gameSyscallNumber_t BOTLIB_UPDATE_ENTITY = static_cast<gameSyscallNumber_t>(207);
constexpr gameSyscallNumber_t AAS_INITIALIZED = static_cast<gameSyscallNumber_t>(304);
constexpr gameSyscallNumber_t AAS_SET_CURRENT_WORLD = static_cast<gameSyscallNumber_t>(307);
// Frames given to the library to finish a map's navigation while it loads.
constexpr int MAX_NAVIGATION_FRAMES = 1000;

// An entity as the library takes it; the layout is the library's.
struct botEntityState_t {
    int32_t type;
    int32_t flags;
    float origin[3];
    float angles[3];
    float oldorigin[3];
    float mins[3];
    float maxs[3];
    int32_t groundent;
    int32_t solid;  // 2 a box, 3 a brush model
    int32_t modelindex;
    int32_t modelindex2;
    int32_t frame;
    int32_t reserved;
    int32_t gamewords[5];
};
static_assert(sizeof(botEntityState_t) == 112);

constexpr int BOT_SOLID_BOX = 2;
constexpr int BOT_SOLID_BRUSH_MODEL = 3;

bool botLibLoaded;

// Every way of travel but the invalid one.
constexpr int BOT_TRAVEL_FLAGS = 0x7ffffffe;
// Legs of a route looked back along for the first point the bot sees.
constexpr int MAX_ROUTE_LEGS = 16;

// The centre of the map's first trigger, or false without one.
[[maybe_unused]] bool G_BotTriggerCentre(float *centre) {
    for (int i = MAX_CLIENTS; i < level.numEntities; i++) {
        const gentity_t *ent = &g_entities[i];
        if (!ent->inuse || !ent->classname || std::strcmp(ent->classname, "trigger_multiple")) continue;
        for (int k = 0; k < 3; k++) centre[k] = (ent->r.absmin[k] + ent->r.absmax[k]) * 0.5f;
        return true;
    }
    return false;
}

// Where a bot at origin walks towards to reach goal: the library gives the
// first point of the route that sees the goal; the first point of the route
// to that which sees it, and so on back, is the one the bot itself sees.
// False when there is no route.
bool G_BotWaypoint(const float *origin, const float *goal, float *waypoint) {
    float target[3] = {goal[0], goal[1], goal[2]};
    for (int leg = 0; leg < MAX_ROUTE_LEGS; leg++) {
        float point[3] = {0, 0, 0};
        if (!G_Syscall(G_AAS_FIRST_ROUTE_POINT_SEEING_GOAL, origin, target, BOT_TRAVEL_FLAGS, point)) {
            if (!leg) return false;
            break;
        }
        const float dx = point[0] - origin[0], dy = point[1] - origin[1], dz = point[2] - origin[2];
        if (dx * dx + dy * dy + dz * dz < 1) break;  // the bot sees the target
        for (int k = 0; k < 3; k++) target[k] = point[k];
    }
    for (int k = 0; k < 3; k++) waypoint[k] = target[k];
    return true;
}

// One walking bot's command for this frame: full speed towards its
// waypoint, or standing when it has no route.
[[maybe_unused]] void G_BotWalk(int clientNum, int time, const float *goal) {
    gentity_t *ent = &g_entities[clientNum];
    gclient_t *client = &g_clients[clientNum];
    if (!ent->inuse || client->connected != CON_CONNECTED) return;
    userCmd_t cmd{};
    cmd.serverTime = time;
    float waypoint[3];
    if (G_BotWaypoint(ent->r.currentOrigin, goal, waypoint)) {
        const float yaw = std::atan2(waypoint[1] - ent->r.currentOrigin[1], waypoint[0] - ent->r.currentOrigin[0]);
        const int angle = static_cast<int>(std::lround(yaw * (65536 / (2 * 3.14159265358979)))) & 0xFFFF;
        cmd.angles[1] = (angle - client->ps.delta_angles[1]) & 0xFFFF;
        cmd.forwardMove = 127;
    }
    G_Syscall(G_BOT_USER_COMMAND, clientNum, &cmd);
}

// The world the game's entities and queries use: the first of the map's
// two that is ready (a map may have only its first world's file). The
// library's frame leaves its last world current.
void G_BotSelectWorld() {
    for (int world = 0; world < 2; world++) {
        G_Syscall(AAS_SET_CURRENT_WORLD, world);
        if (G_Syscall(AAS_INITIALIZED)) return;
    }
}

void G_BotLibVariable(const char *name, const char *value) { G_Syscall(BOTLIB_SET_VARIABLE, name, value); }

void G_BotLibVariableFromCvar(const char *name, const char *cvar) {
    char value[MAX_STRING_CHARS] = "";
    G_Syscall(G_CVAR_VARIABLE_STRING_BUFFER, cvar, value, static_cast<int>(sizeof(value)));
    G_BotLibVariable(name, value);
}

}  // namespace

void G_BotLibSetup(int restart) {
    botLibLoaded = false;
    if (!G_Syscall(G_CVAR_VARIABLE_INTEGER_VALUE, "bot_enable")) return;
    // A restarted map keeps the library and the navigation it loaded: the
    // hunk, where the navigation lives, is closed by then.
    if (restart) {
        char entities[16] = "";
        G_Syscall(BOTLIB_GET_VARIABLE, "maxentities", entities, static_cast<int>(sizeof(entities)));
        if (entities[0]) {
            G_BotSelectWorld();
            botLibLoaded = G_Syscall(AAS_INITIALIZED) != 0;
        }
        return;
    }
    G_BotLibVariableFromCvar("sv_mapChecksum", "sv_mapChecksum");
    G_BotLibVariableFromCvar("maxclients", "sv_maxclients");
    if (G_Syscall(G_BOTLIB_SETUP) != 0) {
        G_Printf("mogame: the bot library did not start\n");
        return;
    }
    // An engine without bots answers the set-up without starting the
    // library; only a started library has made its entity count.
    char entities[16] = "";
    G_Syscall(BOTLIB_GET_VARIABLE, "maxentities", entities, static_cast<int>(sizeof(entities)));
    if (!entities[0]) return;
    char map[MAX_QPATH] = "";
    G_Syscall(G_CVAR_VARIABLE_STRING_BUFFER, "mapname", map, static_cast<int>(sizeof(map)));
    if (G_Syscall(BOTLIB_LOAD_MAP, map) != 0) {
        G_Printf("mogame: no bot navigation for %s\n", map);
        G_Syscall(G_BOTLIB_SHUTDOWN);
        return;
    }
    // A map without precomputed navigation has it computed in slices over
    // the library's frames. The library keeps it in the hunk, which the
    // engine closes once the map has loaded, so it is finished here.
    const float now = static_cast<float>(level.time) * 0.001f;
    for (int i = 0; i < MAX_NAVIGATION_FRAMES && !G_Syscall(AAS_INITIALIZED); i++) G_Syscall(BOTLIB_START_FRAME, now);
    botLibLoaded = true;
}

void G_BotLibShutdown(int restart) {
    if (botLibLoaded && !restart) G_Syscall(G_BOTLIB_SHUTDOWN);
    botLibLoaded = false;
}

void G_BotStartFrame(int time) {
    if (!botLibLoaded) return;
    G_Syscall(BOTLIB_START_FRAME, static_cast<float>(time) * 0.001f);
    G_BotSelectWorld();
    for (int i = 0; i < level.numEntities; i++) {
        const gentity_t *ent = &g_entities[i];
        if (!ent->inuse || !ent->r.linked) continue;
        botEntityState_t state{};
        state.type = ent->s.eType;
        state.flags = ent->s.eFlags;
        for (int k = 0; k < 3; k++) {
            state.origin[k] = ent->r.currentOrigin[k];
            state.oldorigin[k] = ent->r.currentOrigin[k];
            state.angles[k] = ent->r.currentAngles[k];
            state.mins[k] = ent->r.mins[k];
            state.maxs[k] = ent->r.maxs[k];
        }
        state.groundent = ent->s.groundEntityNum;
        state.solid = ent->r.bmodel ? BOT_SOLID_BRUSH_MODEL : BOT_SOLID_BOX;
        state.modelindex = ent->s.modelindex;
        state.modelindex2 = ent->s.modelindex2;
        state.frame = ent->s.frame;
        G_Syscall(BOTLIB_UPDATE_ENTITY, i, &state);
    }
    // The walking bots move after the library has seen the world.
    if constexpr (zaln::kIsSinglePlayer) {
        float goal[3];
        if (!G_BotTriggerCentre(goal)) return;
        for (int i = 0; i < MAX_CLIENTS; i++) {
            if (g_clients[i].isBot) G_BotWalk(i, time, goal);
        }
    }
}

void G_BotAddWalker() {
    if (!botLibLoaded) {
        G_Printf("addbot: no bot navigation on this map\n");
        return;
    }
    const int clientNum = static_cast<int>(G_Syscall(G_BOT_ALLOCATE_CLIENT));
    if (clientNum < 0 || clientNum >= MAX_CLIENTS) {
        G_Printf("addbot: no free client slot\n");
        return;
    }
    char userinfo[MAX_INFO_STRING];
    snprintf(userinfo, sizeof(userinfo), "\\name\\bot%d", clientNum);
    G_Syscall(G_SET_USERINFO, clientNum, userinfo);
    if (const char *refusal = ClientConnect(clientNum, 1, 1)) {
        G_Printf("addbot: %s\n", refusal);
        G_Syscall(G_BOT_FREE_CLIENT, clientNum);
        return;
    }
    ClientBegin(clientNum);
}

void G_BotReadConsoleMessages() {
    // A bot has no channel: reading what the server sends it is what keeps
    // its slot from timing out. This game's bots act on none of it.
    char message[MAX_STRING_CHARS];
    for (int i = 0; i < MAX_CLIENTS; i++) {
        if (!g_clients[i].isBot || g_clients[i].connected == CON_DISCONNECTED) continue;
        while (G_Syscall(G_BOT_GET_CONSOLE_MESSAGE, i, message, static_cast<int>(sizeof(message)))) {
        }
    }
}
