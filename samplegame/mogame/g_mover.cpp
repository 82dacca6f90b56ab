// Doors: brush models that slide open when a player comes near and close
// again once nobody is in the way. A closed door shuts the area portal in
// its doorway, so what lies behind it is not sent to clients; the portal
// opens as soon as the door starts to move. Lifts and bobbing platforms
// carry the players standing on them.
#include <cmath>

#include "samplegame/mogame/g_local.h"

namespace {

constexpr float DOOR_LIP = 8;            // what stays of the door in the doorway when open
constexpr float DOOR_REACH = 48;         // how near a player opens it
constexpr float DOOR_DEFAULT_SPEED = 200;
constexpr int DOOR_DEFAULT_WAIT = 2000;  // ms open before it closes
constexpr float PLAT_DEFAULT_LIP = 8;     // what of a lift's height it does not travel
constexpr float PLAT_DEFAULT_SPEED = 200;
constexpr int PLAT_DEFAULT_WAIT = 1000;  // ms at the top before it goes down
constexpr float BOB_DEFAULT_HEIGHT = 32;
constexpr float BOB_DEFAULT_PERIOD = 4;  // seconds
constexpr int BOB_ALONG_X = 1;           // spawnflags: the axis it swings along
constexpr int BOB_ALONG_Y = 2;
// The entity type of movers that carry players: the bot library finds
// lifts and bobbing platforms by it.
constexpr int ET_MOVER = 4;

bool Door_PlayerNear(const gentity_t *door) {
    vec3_t mins, maxs;
    for (int i = 0; i < 3; i++) {
        mins[i] = door->r.absmin[i] - DOOR_REACH;
        maxs[i] = door->r.absmax[i] + DOOR_REACH;
    }
    int list[MAX_GENTITIES];
    int count = G_EntitiesInBox(mins, maxs, list, MAX_GENTITIES);
    for (int i = 0; i < count; i++) {
        if (g_entities[list[i]].client && g_entities[list[i]].inuse) return true;
    }
    return false;
}

// A player standing where the door would close.
bool Door_Blocked(const gentity_t *door) {
    int list[MAX_GENTITIES];
    int count = G_EntitiesInBox(door->r.absmin, door->r.absmax, list, MAX_GENTITIES);
    for (int i = 0; i < count; i++) {
        const gentity_t *other = &g_entities[list[i]];
        if (!other->client || !other->inuse) continue;
        vec3_t mins, maxs;
        for (int k = 0; k < 3; k++) {
            mins[k] = other->r.currentOrigin[k] + other->r.mins[k];
            maxs[k] = other->r.currentOrigin[k] + other->r.maxs[k];
        }
        if (G_Syscall(G_ENTITY_CONTACT, mins, maxs, door)) return true;
    }
    return false;
}

// A player stands on a mover when its feet are at the mover's top (within
// what a frame's ground test allows) and its box overlaps the top.
constexpr float RIDER_BELOW_TOP = 2;
constexpr float RIDER_ABOVE_TOP = 4;

bool Mover_Carries(const gentity_t *mover, const gentity_t *player) {
    if (!player->inuse || !player->client || !player->r.linked) return false;
    for (int i = 0; i < 2; i++) {
        if (player->r.currentOrigin[i] + player->r.maxs[i] <= mover->r.currentOrigin[i] + mover->r.mins[i]) return false;
        if (player->r.currentOrigin[i] + player->r.mins[i] >= mover->r.currentOrigin[i] + mover->r.maxs[i]) return false;
    }
    const float feet = player->r.currentOrigin[2] + player->r.mins[2];
    const float top = mover->r.currentOrigin[2] + mover->r.maxs[2];
    return feet >= top - RIDER_BELOW_TOP && feet <= top + RIDER_ABOVE_TOP;
}

bool Mover_Ridden(const gentity_t *mover) {
    for (int i = 0; i < MAX_CLIENTS; i++) {
        if (Mover_Carries(mover, &g_entities[i])) return true;
    }
    return false;
}

// Puts a mover at a position; with carry, the players standing on it move
// with it.
void Mover_Place(gentity_t *mover, const vec3_t origin, bool carry) {
    bool riding[MAX_CLIENTS] = {};
    for (int i = 0; carry && i < MAX_CLIENTS; i++) riding[i] = Mover_Carries(mover, &g_entities[i]);
    vec3_t delta;
    for (int i = 0; i < 3; i++) delta[i] = origin[i] - mover->r.currentOrigin[i];
    G_SetOrigin(mover, origin);
    G_LinkEntity(mover);
    for (int n = 0; n < MAX_CLIENTS; n++) {
        if (!riding[n]) continue;
        gentity_t *player = &g_entities[n];
        vec3_t moved;
        for (int i = 0; i < 3; i++) {
            moved[i] = player->r.currentOrigin[i] + delta[i];
            player->client->ps.origin[i] = moved[i];
        }
        G_SetOrigin(player, moved);
        G_LinkEntity(player);
    }
}

// Moves a mover toward a position at its speed; true once it is there.
bool Mover_MoveToward(gentity_t *door, const vec3_t target, float seconds, bool carry) {
    float step = door->speed * seconds;
    vec3_t delta;
    float distance = 0;
    for (int i = 0; i < 3; i++) {
        delta[i] = target[i] - door->r.currentOrigin[i];
        distance += delta[i] * delta[i];
    }
    distance = std::sqrt(distance);
    vec3_t next;
    bool arrived = distance <= step;
    for (int i = 0; i < 3; i++) next[i] = arrived ? target[i] : door->r.currentOrigin[i] + delta[i] * (step / distance);
    Mover_Place(door, next, carry);
    return arrived;
}

bool Door_MoveToward(gentity_t *door, const vec3_t target, float seconds) {
    return Mover_MoveToward(door, target, seconds, false);
}

// A lift waits at the bottom (pos2), rises to the top (pos1, where the map
// places it) while a player stands on it, waits there and goes back down
// once nobody is on it.
void Plat_Think(gentity_t *plat) {
    float seconds = (level.time - level.previousTime) * 0.001f;
    switch (plat->moverState) {
    case MOVER_CLOSED:
        if (Mover_Ridden(plat)) plat->moverState = MOVER_OPENING;
        break;
    case MOVER_OPENING:
        if (Mover_MoveToward(plat, plat->pos1, seconds, true)) {
            plat->moverState = MOVER_OPEN;
            plat->waitUntil = level.time + plat->waitMsec;
        }
        break;
    case MOVER_OPEN:
        if (level.time >= plat->waitUntil && !Mover_Ridden(plat)) plat->moverState = MOVER_CLOSING;
        break;
    case MOVER_CLOSING:
        if (Mover_MoveToward(plat, plat->pos2, seconds, true)) plat->moverState = MOVER_CLOSED;
        break;
    }
    plat->nextthink = level.time + 1;
}

// A bobbing platform swings about where the map places it, "height" units
// each way along its axis, once every "speed" seconds.
void Bobbing_Think(gentity_t *bob) {
    constexpr float TWO_PI = 6.2831853f;
    const float phase = std::sin(static_cast<float>(level.time) * 0.001f * TWO_PI / bob->speed);
    vec3_t next;
    for (int i = 0; i < 3; i++) next[i] = bob->pos1[i] + bob->pos2[i] * phase * bob->height;
    Mover_Place(bob, next, true);
    bob->nextthink = level.time + 1;
}

void Door_Think(gentity_t *door) {
    float seconds = (level.time - level.previousTime) * 0.001f;
    switch (door->moverState) {
    case MOVER_CLOSED:
        if (Door_PlayerNear(door)) {
            door->moverState = MOVER_OPENING;
            G_Syscall(G_ADJUST_AREA_PORTAL_STATE, door, 1);
            G_LogPrintf("Door %d opens\n", door->s.number);
        }
        break;
    case MOVER_OPENING:
        if (Door_MoveToward(door, door->pos2, seconds)) {
            door->moverState = MOVER_OPEN;
            door->waitUntil = level.time + door->waitMsec;
        }
        break;
    case MOVER_OPEN:
        if (level.time >= door->waitUntil && !Door_PlayerNear(door)) door->moverState = MOVER_CLOSING;
        break;
    case MOVER_CLOSING:
        if (Door_Blocked(door)) {
            door->moverState = MOVER_OPENING;
            break;
        }
        if (Door_MoveToward(door, door->pos1, seconds)) {
            door->moverState = MOVER_CLOSED;
            G_Syscall(G_ADJUST_AREA_PORTAL_STATE, door, 0);
            G_LogPrintf("Door %d closes\n", door->s.number);
        }
        break;
    }
    door->nextthink = level.time + 1;
}

}  // namespace

void SP_func_door(gentity_t *door) {
    door->r.contents = CONTENTS_SOLID;
    if (door->speed <= 0) door->speed = DOOR_DEFAULT_SPEED;
    if (door->waitMsec <= 0) door->waitMsec = DOOR_DEFAULT_WAIT;

    // The direction it opens in: straight up or down, or along its yaw.
    vec3_t dir = {0, 0, 0};
    if (door->spawnAngle == -1) {
        dir[2] = 1;
    } else if (door->spawnAngle == -2) {
        dir[2] = -1;
    } else {
        float yaw = door->spawnAngle * 0.017453292f;
        dir[0] = std::cos(yaw);
        dir[1] = std::sin(yaw);
    }
    float travel = 0;
    for (int i = 0; i < 3; i++) travel += std::fabs(dir[i] * (door->r.maxs[i] - door->r.mins[i]));
    // What stays of a door in its doorway is its edge in the frame; one
    // that sinks into the floor goes all the way, or its edge would be a
    // step across the doorway.
    if (door->spawnAngle != -2) travel -= DOOR_LIP;
    for (int i = 0; i < 3; i++) {
        door->pos1[i] = door->r.currentOrigin[i];
        door->pos2[i] = door->pos1[i] + dir[i] * travel;
    }
    door->moverState = MOVER_CLOSED;
    door->think = Door_Think;
    door->nextthink = level.time + 1;
    G_LinkEntity(door);
}

void SP_func_plat(gentity_t *plat) {
    plat->r.contents = CONTENTS_SOLID;
    plat->s.eType = ET_MOVER;
    if (plat->speed <= 0) plat->speed = PLAT_DEFAULT_SPEED;
    if (plat->waitMsec <= 0) plat->waitMsec = PLAT_DEFAULT_WAIT;
    if (plat->lip <= 0) plat->lip = PLAT_DEFAULT_LIP;
    float travel = plat->height > 0 ? plat->height : plat->r.maxs[2] - plat->r.mins[2] - plat->lip;
    if (travel < 0) travel = 0;
    for (int i = 0; i < 3; i++) {
        plat->pos1[i] = plat->r.currentOrigin[i];
        plat->pos2[i] = plat->pos1[i];
    }
    plat->pos2[2] -= travel;
    plat->moverState = MOVER_CLOSED;
    G_SetOrigin(plat, plat->pos2);
    plat->think = Plat_Think;
    plat->nextthink = level.time + 1;
    G_LinkEntity(plat);
}

void SP_func_bobbing(gentity_t *bob) {
    bob->r.contents = CONTENTS_SOLID;
    bob->s.eType = ET_MOVER;
    if (bob->height <= 0) bob->height = BOB_DEFAULT_HEIGHT;
    if (bob->speed <= 0) bob->speed = BOB_DEFAULT_PERIOD;
    for (int i = 0; i < 3; i++) {
        bob->pos1[i] = bob->r.currentOrigin[i];
        bob->pos2[i] = 0;  // the axis
    }
    bob->pos2[(bob->spawnflags & BOB_ALONG_X) ? 0 : (bob->spawnflags & BOB_ALONG_Y) ? 1 : 2] = 1;
    bob->think = Bobbing_Think;
    bob->nextthink = level.time + 1;
    G_LinkEntity(bob);
}
