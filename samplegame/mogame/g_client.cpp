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

// Whether a player's box at point meets no solid and no body but the
// player's own (entering, which may be linked where it last stood).
bool G_PlayerFitsAt(const float *point, int entering) {
    traceResult_t trace;
    G_Trace(&trace, point, PLAYER_MINS, PLAYER_MAXS, point, entering, MASK_PLAYERSOLID);
    return !trace.startSolid;
}

// Where a player stands on a spot: just above it, clear of the floor.
void G_StandOnSpot(const gentity_t *spot, float *point) {
    for (int k = 0; k < 3; k++) point[k] = spot->r.currentOrigin[k];
    point[2] += SPAWN_LIFT;
}

// The contents at a player's feet, where the floor's liquids reach it.
int G_FeetContents(const float *origin, int passEntity) {
    vec3_t feet = {origin[0], origin[1], origin[2] + PLAYER_MINS[2] + 1};
    return static_cast<int>(G_Syscall(G_POINT_CONTENTS, feet, passEntity));
}

// Places beside a spot lie on a square grid around it, a body's width and a
// little more apart, so that a body on each place is clear of the bodies on
// its neighbours and on the spot (places at one distance in eight
// directions are not: the diagonal ones are closer than a body's width
// along both axes). Ring k is the square k steps out, of 8k places; the
// rings are tried outwards, and a spot's surroundings are full only when
// none of its places within BESIDE_RINGS fits. Four rings hold 80 bodies
// around a spot on open floor, more than a server has clients.
constexpr float BESIDE_STEP = PLAYER_MAXS[0] - PLAYER_MINS[0] + 4;
constexpr int BESIDE_RINGS = 4;
constexpr int MAX_RING_PLACES = 8 * BESIDE_RINGS;
constexpr int MASK_PLAYER_WALLS = MASK_PLAYERSOLID & ~CONTENTS_BODY;
// How far below a body's box a place beside a spot must have floor: a body
// put there settles onto it; one with no floor so near would fall into a pit.
constexpr float PLACE_FLOOR_DEPTH = 24;
// What a body must not start in, nor settle into: a pool's liquid may lie
// below the spot's floor, out of reach of the body where it is put.
constexpr int CONTENTS_HARMFUL = CONTENTS_LAVA | CONTENTS_SLIME;

// The places of ring `ring`, in steps from the spot: those nearest the axes
// first, the corners last, so that a ring fills from the middle of its sides.
int G_RingPlaces(int ring, int (*places)[2]) {
    int count = 0;
    for (int along = 0; along <= ring; along++) {
        const int sides = along == 0 || along == ring ? 1 : 2;  // (ring, along) and its mirror
        for (int quarter = 0; quarter < 4; quarter++) {
            for (int side = 0; side < sides; side++) {
                int x = ring, y = side ? -along : along;
                for (int turn = 0; turn < quarter; turn++) {
                    const int t = x;
                    x = -y;
                    y = t;
                }
                places[count][0] = x;
                places[count][1] = y;
                count++;
            }
        }
    }
    return count;
}

// Whether a body can start at a place beside a spot: reached from the spot
// without crossing a wall or a door, over a floor it can stand on, out of
// lava and slime both where it is put and where it comes to rest on that
// floor, and clear of every solid and every other body.
bool G_PlaceBesideFits(const float *onSpot, const float *place, int entering) {
    traceResult_t path;
    G_Trace(&path, onSpot, PLAYER_MINS, PLAYER_MAXS, place, entering, MASK_PLAYER_WALLS);
    if (path.startSolid || path.fraction < 1) return false;
    const vec3_t below = {place[0], place[1], place[2] - PLACE_FLOOR_DEPTH};
    traceResult_t ground;
    G_Trace(&ground, place, PLAYER_MINS, PLAYER_MAXS, below, entering, MASK_PLAYER_WALLS);
    if (ground.startSolid || ground.fraction == 1 || ground.plane.normal[2] < MIN_WALK_NORMAL) return false;
    if (G_FeetContents(place, entering) & CONTENTS_HARMFUL) return false;
    if (G_FeetContents(ground.endPos, entering) & CONTENTS_HARMFUL) return false;
    return G_PlayerFitsAt(place, entering);
}

// The first place of a spot's ring that fits, in point.
bool G_FreePlaceBeside(const float *onSpot, int ring, int entering, float *point) {
    int places[MAX_RING_PLACES][2];
    const int count = G_RingPlaces(ring, places);
    for (int p = 0; p < count; p++) {
        const vec3_t beside = {onSpot[0] + static_cast<float>(places[p][0]) * BESIDE_STEP,
                               onSpot[1] + static_cast<float>(places[p][1]) * BESIDE_STEP, onSpot[2]};
        if (!G_PlaceBesideFits(onSpot, beside, entering)) continue;
        for (int k = 0; k < 3; k++) point[k] = beside[k];
        return true;
    }
    return false;
}

// Where an entering player starts, among the spots of the first
// class the map has: the next spot in turn that no one stands on; when
// every spot is taken, the nearest free place beside one, each spot's
// first ring in the same turn before any spot's second, so that players
// entering at once (bots kept across a map change) neither start as one
// body nor crowd one spot while another has room; only where none fits,
// the spot in turn itself, which G_PlayerTrace lets the players walk apart
// from. A map without any spot
// starts players at the world's origin. A join never fails here.
spawnSpot_t G_SelectSpawnPoint(int entering) {
    spawnSpot_t chosen{};
    chosen.origin[2] = SPAWN_LIFT;
    for (const char *classname : SPAWN_CLASSES) {
        const gentity_t *spots[MAX_ENTITIES];
        int count = 0;
        for (const gentity_t *s = G_Find(nullptr, classname); s; s = G_Find(s, classname)) spots[count++] = s;
        if (!count) continue;
        const int first = level.spawnPoints++ % count;
        const gentity_t *spot = nullptr;
        for (int tries = 0; tries < count && !spot; tries++) {
            const gentity_t *s = spots[(first + tries) % count];
            G_StandOnSpot(s, chosen.origin);
            if (G_PlayerFitsAt(chosen.origin, entering)) spot = s;
        }
        for (int ring = 1; ring <= BESIDE_RINGS && !spot; ring++) {
            for (int tries = 0; tries < count && !spot; tries++) {
                const gentity_t *s = spots[(first + tries) % count];
                vec3_t onSpot;
                G_StandOnSpot(s, onSpot);
                if (G_FreePlaceBeside(onSpot, ring, entering, chosen.origin)) spot = s;
            }
        }
        if (!spot) {
            spot = spots[first];
            G_StandOnSpot(spot, chosen.origin);
        }
        chosen.angle = spot->spawnAngle;
        return chosen;
    }
    return chosen;
}

void G_PlacePlayer(gentity_t *ent) {
    gclient_t *client = ent->client;
    int clientNum = ent->s.number;
    const spawnSpot_t spot = G_SelectSpawnPoint(clientNum);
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
    client->ps.viewangles[1] = spot.angle;
    ent->r.contents = CONTENTS_BODY;
    ent->s.eType = ET_PLAYER;
    ent->r.ownerNum = ENTITYNUM_NONE;
    G_SetOrigin(ent, client->ps.origin);
    G_LinkEntity(ent);
}

// The bodies a player's box at start is inside, by the collision model's
// own test (which counts touching as inside), but the player's own.
int G_BodiesAround(const float *start, int passEntity, int *bodies, int capacity) {
    vec3_t mins, maxs;
    for (int k = 0; k < 3; k++) {
        mins[k] = start[k] + PLAYER_MINS[k];
        maxs[k] = start[k] + PLAYER_MAXS[k];
    }
    int near[MAX_ENTITIES];
    const int nearCount = G_EntitiesInBox(mins, maxs, near, MAX_ENTITIES);
    int count = 0;
    for (int i = 0; i < nearCount && count < capacity; i++) {
        const gentity_t *other = &g_entities[near[i]];
        if (near[i] == passEntity || !(other->r.contents & CONTENTS_BODY)) continue;
        if (G_Syscall(G_ENTITY_CONTACT, mins, maxs, other)) bodies[count++] = near[i];
    }
    return count;
}

// Takes the bodies listed out of every trace while it lives, and puts
// their contents back however it ends (an error unwinds through here).
struct bodiesSetAside_t {
    bodiesSetAside_t(const int *bodies, int count) : bodies_(bodies), count_(count) {
        for (int i = 0; i < count_; i++) {
            gentity_t *body = &g_entities[bodies_[i]];
            contents_[i] = body->r.contents;
            body->r.contents &= ~CONTENTS_BODY;
        }
    }
    ~bodiesSetAside_t() {
        for (int i = 0; i < count_; i++) g_entities[bodies_[i]].r.contents = contents_[i];
    }
    bodiesSetAside_t(const bodiesSetAside_t &) = delete;
    bodiesSetAside_t &operator=(const bodiesSetAside_t &) = delete;

    const int *bodies_;
    int count_;
    int contents_[MAX_CLIENTS];
};

// A player's box swept from start to end. Players can start inside one
// another (more enter at once than a map has room for, or one is put where
// another stands): the bodies the start is inside do not hold the sweep, so
// both can walk apart, and each holds it again once the player is clear of
// it. Every other body holds it as ever.
void G_PlayerTrace(traceResult_t *trace, const float *start, const float *end, int passEntity) {
    int inside[MAX_CLIENTS];
    const int count = G_BodiesAround(start, passEntity, inside, MAX_CLIENTS);
    const bodiesSetAside_t aside(inside, count);
    G_Trace(trace, start, PLAYER_MINS, PLAYER_MAXS, end, passEntity, MASK_PLAYERSOLID);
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
    if (!(G_FeetContents(client->ps.origin, ent->s.number) & CONTENTS_LAVA)) return;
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
        // A userinfo too full to take the name is left as it is: cut short,
        // it would end in a piece of the name or of its key.
        char fixed[MAX_INFO_STRING];
        const int length = snprintf(fixed, sizeof(fixed), "%s\\name\\%s", userinfo, client->name);
        if (length < static_cast<int>(sizeof(fixed))) G_Syscall(G_SET_USERINFO, clientNum, fixed);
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
    // The command is cut to leave room for the quote that closes the text.
    char text[MAX_STRING_CHARS];
    snprintf(text, sizeof(text), "print \"unknown command %.*s\n\"", MAX_STRING_CHARS - 32, cmd);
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
