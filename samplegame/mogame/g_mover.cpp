// Doors: brush models that slide open when a player comes near and close
// again once nobody is in the way. A closed door shuts the area portal in
// its doorway, so what lies behind it is not sent to clients; the portal
// opens as soon as the door starts to move.
#include <cmath>

#include "samplegame/mogame/g_local.h"

namespace {

constexpr float DOOR_LIP = 8;            // what stays of the door in the doorway when open
constexpr float DOOR_REACH = 48;         // how near a player opens it
constexpr float DOOR_DEFAULT_SPEED = 200;
constexpr int DOOR_DEFAULT_WAIT = 2000;  // ms open before it closes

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

// Moves the door toward a position; true once it is there.
bool Door_MoveToward(gentity_t *door, const vec3_t target, float seconds) {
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
    G_SetOrigin(door, next);
    G_LinkEntity(door);
    return arrived;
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
    travel -= DOOR_LIP;
    for (int i = 0; i < 3; i++) {
        door->pos1[i] = door->r.currentOrigin[i];
        door->pos2[i] = door->pos1[i] + dir[i] * travel;
    }
    door->moverState = MOVER_CLOSED;
    door->think = Door_Think;
    door->nextthink = level.time + 1;
    G_LinkEntity(door);
}
