// Players: connecting, entering the map at a spawn spot, and moving with the
// engine's traces. Movement is deliberately simple: run on the ground, jump,
// fall under gravity, slide along what is hit. Lava hurts; a player whose
// health runs out starts again at a spawn spot.
#include <cmath>
#include <cstring>

#include "samplegame/mogame/g_local.h"

namespace {

constexpr float PLAYER_MINS[3] = {-15, -15, -24};
constexpr float PLAYER_MAXS[3] = {15, 15, 32};
constexpr float JUMP_VELOCITY = 270;
constexpr float MIN_WALK_NORMAL = 0.7f;  // steeper surfaces are walls
constexpr float GROUND_PROBE = 0.25f;
constexpr int MAX_CLIP_PLANES = 4;
constexpr int MAX_MOVE_MSEC = 200;
constexpr int START_HEALTH = 100;
constexpr float LAVA_DAMAGE_PER_SECOND = 30;
// Spots stand on the floor; a player placed exactly there would start
// touching it, which the collision model counts as inside.
constexpr float SPAWN_LIFT = 1;
// The entity type clients draw as a player.
constexpr int ET_PLAYER = 1;

// The value of a key of an info string ("\key\value\key\value").
void G_InfoValue(const char *info, const char *key, char *out, int size) {
    out[0] = '\0';
    size_t keyLength = strlen(key);
    const char *p = info;
    while (*p == '\\') {
        const char *k = p + 1;
        const char *kEnd = strchr(k, '\\');
        if (!kEnd) return;
        const char *v = kEnd + 1;
        const char *vEnd = strchr(v, '\\');
        if (!vEnd) vEnd = v + strlen(v);
        if (static_cast<size_t>(kEnd - k) == keyLength && !strncmp(k, key, keyLength)) {
            int length = static_cast<int>(vEnd - v);
            if (length > size - 1) length = size - 1;
            memcpy(out, v, length);
            out[length] = '\0';
            return;
        }
        p = vEnd;
    }
}

gentity_t *G_PlayerEntity(int clientNum) { return &g_entities[clientNum]; }

// Where players start, by the classes of a map's spots, most wanted first:
// the deathmatch spots; maps made for other kinds of game have only the
// single-player start, the teams' starts or the intermission's view.
const char *const SPAWN_CLASSES[] = {
    "info_player_deathmatch", "info_player_start",   "team_CTF_redspawn",        "team_CTF_bluespawn",
    "team_CTF_redplayer",     "team_CTF_blueplayer", "info_player_intermission",
};

struct spawnSpot_t {
    vec3_t origin;
    float angle;
};

bool G_SpotOccupied(const gentity_t *spot) {
    vec3_t mins, maxs;
    for (int k = 0; k < 3; k++) {
        mins[k] = spot->r.currentOrigin[k] + PLAYER_MINS[k];
        maxs[k] = spot->r.currentOrigin[k] + PLAYER_MAXS[k];
    }
    int list[MAX_CLIENTS];
    int count = G_EntitiesInBox(mins, maxs, list, MAX_CLIENTS);
    for (int i = 0; i < count; i++) {
        if (g_entities[list[i]].client) return true;
    }
    return false;
}

// The next spot in turn of the first class the map has that no player
// stands on (the first in turn when all are taken); a map without any
// spot starts players at the world's origin. A join never fails here.
spawnSpot_t G_SelectSpawnPoint() {
    spawnSpot_t chosen{};
    for (const char *classname : SPAWN_CLASSES) {
        int spots = 0;
        for (const gentity_t *s = G_Find(nullptr, classname); s; s = G_Find(s, classname)) spots++;
        if (!spots) continue;
        const gentity_t *spot = nullptr;
        for (int tries = 0; tries < spots && !spot; tries++) {
            int wanted = level.spawnPoints++ % spots;
            const gentity_t *s = G_Find(nullptr, classname);
            for (int i = 0; i < wanted; i++) s = G_Find(s, classname);
            if (!G_SpotOccupied(s)) spot = s;
        }
        if (!spot) spot = G_Find(nullptr, classname);
        for (int k = 0; k < 3; k++) chosen.origin[k] = spot->r.currentOrigin[k];
        chosen.angle = spot->spawnAngle;
        return chosen;
    }
    return chosen;
}

void G_PlacePlayer(gentity_t *ent) {
    gclient_t *client = ent->client;
    const spawnSpot_t spot = G_SelectSpawnPoint();
    int clientNum = ent->s.number;
    std::memset(&client->ps, 0, sizeof(client->ps));
    client->ps.clientNum = clientNum;
    client->ps.commandTime = level.time;
    client->health = START_HEALTH;
    client->ps.stats[0] = START_HEALTH;
    client->groundEntity = ENTITYNUM_NONE;
    for (int i = 0; i < 3; i++) {
        client->ps.origin[i] = spot.origin[i];
        client->ps.mins[i] = PLAYER_MINS[i];
        client->ps.maxs[i] = PLAYER_MAXS[i];
        ent->r.mins[i] = PLAYER_MINS[i];
        ent->r.maxs[i] = PLAYER_MAXS[i];
    }
    client->ps.origin[2] += SPAWN_LIFT;
    client->ps.viewangles[1] = spot.angle;
    ent->r.contents = CONTENTS_BODY;
    ent->s.eType = ET_PLAYER;
    ent->r.ownerNum = ENTITYNUM_NONE;
    G_SetOrigin(ent, client->ps.origin);
    G_LinkEntity(ent);
}

// A player's box swept from start to end. A map has fewer spots than
// players, so players can start inside one another (bots kept across a map
// change all enter at once): a player that starts inside another's body
// only is not held by bodies until it has left it, so both can walk away.
void G_PlayerTrace(traceResult_t *trace, const float *start, const float *end, int passEntity) {
    G_Trace(trace, start, PLAYER_MINS, PLAYER_MAXS, end, passEntity, MASK_PLAYERSOLID);
    if (!trace->startSolid) return;
    traceResult_t apart;
    G_Trace(&apart, start, PLAYER_MINS, PLAYER_MAXS, end, passEntity, MASK_PLAYERSOLID & ~CONTENTS_BODY);
    if (!apart.startSolid) *trace = apart;
}

// Removes the part of the velocity that goes into the plane.
void G_ClipVelocity(float *velocity, const float *normal) {
    float into = velocity[0] * normal[0] + velocity[1] * normal[1] + velocity[2] * normal[2];
    float push = into < 0 ? into * 1.001f : into / 1.001f;
    for (int i = 0; i < 3; i++) velocity[i] -= normal[i] * push;
}

void G_SlideMove(gentity_t *ent, float seconds) {
    gclient_t *client = ent->client;
    float *origin = client->ps.origin;
    float *velocity = client->ps.velocity;
    for (int bump = 0; bump < MAX_CLIP_PLANES && seconds > 0; bump++) {
        vec3_t end;
        for (int i = 0; i < 3; i++) end[i] = origin[i] + velocity[i] * seconds;
        traceResult_t trace;
        G_PlayerTrace(&trace, origin, end, ent->s.number);
        if (trace.allSolid) {
            // Stuck: stay put rather than move through what holds it.
            velocity[0] = velocity[1] = velocity[2] = 0;
            return;
        }
        for (int i = 0; i < 3; i++) origin[i] = trace.endPos[i];
        if (trace.fraction == 1) return;
        G_ClipVelocity(velocity, trace.plane.normal);
        seconds *= 1 - trace.fraction;
    }
}

void G_GroundCheck(gentity_t *ent) {
    gclient_t *client = ent->client;
    vec3_t below = {client->ps.origin[0], client->ps.origin[1], client->ps.origin[2] - GROUND_PROBE};
    traceResult_t trace;
    G_PlayerTrace(&trace, client->ps.origin, below, ent->s.number);
    bool onGround = trace.fraction < 1 && trace.plane.normal[2] >= MIN_WALK_NORMAL;
    client->groundEntity = onGround ? trace.entityNum : ENTITYNUM_NONE;
    client->ps.groundEntityNum = client->groundEntity;
}

void G_WorldEffects(gentity_t *ent, float seconds) {
    gclient_t *client = ent->client;
    vec3_t feet = {client->ps.origin[0], client->ps.origin[1], client->ps.origin[2] + PLAYER_MINS[2] + 1};
    int contents = static_cast<int>(G_Syscall(G_POINT_CONTENTS, feet, ent->s.number));
    if (!(contents & CONTENTS_LAVA)) return;
    client->health -= static_cast<int>(std::ceil(LAVA_DAMAGE_PER_SECOND * seconds));
    client->ps.stats[0] = client->health;
    if (client->health > 0) return;
    G_Syscall(G_SEND_SERVER_COMMAND, -1, "print \"A player burned\n\"");
    G_LogPrintf("Kill: %d lava\n", ent->s.number);
    G_PlacePlayer(ent);
}

}  // namespace

const char *ClientConnect(int clientNum, int firstTime, int isBot) {
    if (clientNum < 0 || clientNum >= MAX_CLIENTS) return "mogame: no room for this client";
    gclient_t *client = &g_clients[clientNum];
    std::memset(client, 0, sizeof(*client));
    client->connected = CON_CONNECTING;
    // A bot the server keeps across a map change connects to the new map
    // here too: the bot has to be told apart from its first connection on.
    client->isBot = isBot ? 1 : 0;
    ClientUserinfoChanged(clientNum);
    if (firstTime) G_LogPrintf("ClientConnect: %d %s%s\n", clientNum, client->name, isBot ? " (bot)" : "");
    return nullptr;
}

void ClientUserinfoChanged(int clientNum) {
    gclient_t *client = &g_clients[clientNum];
    char userinfo[MAX_INFO_STRING] = "";
    G_Syscall(G_GET_USERINFO, clientNum, userinfo, static_cast<int>(sizeof(userinfo)));
    G_InfoValue(userinfo, "name", client->name, sizeof(client->name));
    if (!client->name[0]) {
        // A player without a name gets one, and the engine hears of it.
        snprintf(client->name, sizeof(client->name), "player%d", clientNum);
        char fixed[MAX_INFO_STRING];
        snprintf(fixed, sizeof(fixed), "%s\\name\\%s", userinfo, client->name);
        G_Syscall(G_SET_USERINFO, clientNum, fixed);
    }
}

void ClientBegin(int clientNum) {
    gentity_t *ent = G_PlayerEntity(clientNum);
    gclient_t *client = &g_clients[clientNum];
    ent->inuse = 1;
    ent->classname = "player";
    ent->client = client;
    client->connected = CON_CONNECTED;
    // The engine sends a bot's entity no snapshots; the single-player game's
    // bots walk to the map's trigger (g_bot.cpp).
    if (client->isBot) ent->r.svFlags |= SVF_BOT;
    G_PlacePlayer(ent);
#if defined(ZALN_FLAVOUR_SP)
    G_RestoreSavedPlayer(ent);
#endif
    char text[MAX_STRING_CHARS];
    snprintf(text, sizeof(text), "print \"%s entered the game\n\"", client->name);
    G_Syscall(G_SEND_SERVER_COMMAND, -1, text);
    G_LogPrintf("ClientBegin: %d\n", clientNum);
#if defined(ZALN_FLAVOUR_SP)
    G_StartOpeningFlight(clientNum);
#endif
}

void ClientDisconnect(int clientNum) {
    gentity_t *ent = G_PlayerEntity(clientNum);
    G_LogPrintf("ClientDisconnect: %d\n", clientNum);
    G_UnlinkEntity(ent);
    ent->inuse = 0;
    ent->classname = nullptr;
    g_clients[clientNum].connected = CON_DISCONNECTED;
    g_clients[clientNum].isBot = 0;
}

void ClientCommand(int clientNum) {
    char cmd[MAX_TOKEN_CHARS] = "";
    G_Syscall(G_ARGV, 0, cmd, static_cast<int>(sizeof(cmd)));
    G_LogPrintf("ClientCommand: %d %s\n", clientNum, cmd);
#if defined(ZALN_FLAVOUR_SP)
    if (G_CameraCommand(clientNum, cmd)) return;
#endif
    char text[MAX_STRING_CHARS];
    snprintf(text, sizeof(text), "print \"unknown command %s\n\"", cmd);
    G_Syscall(G_SEND_SERVER_COMMAND, clientNum, text);
}

void ClientThink(int clientNum) {
    gentity_t *ent = G_PlayerEntity(clientNum);
    if (!ent->inuse || g_clients[clientNum].connected != CON_CONNECTED) return;
    userCmd_t cmd{};
    G_Syscall(G_GET_USERCMD, clientNum, &cmd);
    // Button changes are printed with the command's time and view, so a
    // test sees how long a button was held and where the player looked;
    // the change came after the time of the command before (a client held
    // up between its frames makes that long before).
    if (cmd.buttons != ent->client->lastButtons) {
        ent->client->lastButtons = cmd.buttons;
        G_Printf("mogame: client %d buttons %d time %d view %d %d after %d\n", clientNum, cmd.buttons,
                 cmd.serverTime, cmd.angles[0] & 0xFFFF, cmd.angles[1] & 0xFFFF, ent->client->lastCommandTime);
    }
    ent->client->lastCommandTime = cmd.serverTime;
    G_MovePlayer(ent, &cmd);
    G_TouchTriggers(ent);
}

void G_MovePlayer(gentity_t *ent, const userCmd_t *cmd) {
    gclient_t *client = ent->client;
    // Wide: the command's time is the client's to choose.
    long long elapsed = static_cast<long long>(cmd->serverTime) - client->ps.commandTime;
    if (elapsed < 1) return;
    int msec = elapsed > MAX_MOVE_MSEC ? MAX_MOVE_MSEC : static_cast<int>(elapsed);
    client->ps.commandTime = cmd->serverTime;
    float seconds = msec * 0.001f;

    for (int i = 0; i < 3; i++) {
        client->ps.viewangles[i] = static_cast<float>((cmd->angles[i] + client->ps.delta_angles[i]) & 0xFFFF) * (360.0f / 65536);
    }
    float yaw = client->ps.viewangles[1] * 0.017453292f;
    float forward[2] = {std::cos(yaw), std::sin(yaw)};
    float right[2] = {std::sin(yaw), -std::cos(yaw)};
    float scale = g_speed.value / 127.0f;
    float wish[2];
    for (int i = 0; i < 2; i++) wish[i] = (forward[i] * cmd->forwardMove + right[i] * cmd->rightMove) * scale;

    G_GroundCheck(ent);
    float *velocity = client->ps.velocity;
    if (client->groundEntity != ENTITYNUM_NONE) {
        velocity[0] = wish[0];
        velocity[1] = wish[1];
        if (velocity[2] < 0) velocity[2] = 0;
        if (cmd->upMove > 0) velocity[2] = JUMP_VELOCITY;
    } else {
        velocity[2] -= g_gravity.value * seconds;
    }
    G_Syscall(G_SNAPVECTOR, velocity);
    G_SlideMove(ent, seconds);
    G_GroundCheck(ent);
    if (client->groundEntity != ENTITYNUM_NONE && velocity[2] < 0) velocity[2] = 0;

    G_SetOrigin(ent, client->ps.origin);
    G_LinkEntity(ent);
    G_WorldEffects(ent, seconds);
}
