// Pickups and triggers: entities that players touch. A pickup leaves the
// world when taken (it is unlinked, so neither traces nor snapshots find it)
// and comes back after a while; a trigger announces who entered it, at most
// once per wait.
#include <cstring>

#include "samplegame/mogame/g_local.h"

namespace {

constexpr int HEALTH_DEFAULT_AMOUNT = 25;
constexpr int HEALTH_MAX = 100;
constexpr int HEALTH_RESPAWN_MSEC = 30000;
constexpr int TRIGGER_DEFAULT_WAIT = 1000;

void Item_Respawn(gentity_t *item) { G_LinkEntity(item); }

void Touch_Health(gentity_t *item, gentity_t *player) {
    gclient_t *client = player->client;
    client->health += item->amount;
    if (client->health > HEALTH_MAX) client->health = HEALTH_MAX;
    client->ps.stats[0] = client->health;
    client->pickups++;
    G_UnlinkEntity(item);
    item->think = Item_Respawn;
    item->nextthink = level.time + item->respawnMsec;
    G_Syscall(G_SEND_SERVER_COMMAND, player->s.number, "print \"You picked up health\n\"");
    G_LogPrintf("Item: %d health\n", player->s.number);
}

void Touch_Multiple(gentity_t *trigger, gentity_t *player) {
    if (level.time < trigger->waitUntil) return;
    trigger->waitUntil = level.time + trigger->waitMsec;
    level.triggerFirings++;
    char text[MAX_STRING_CHARS];
    snprintf(text, sizeof(text), "print \"%s entered %s\n\"", player->client->name,
             trigger->message[0] ? trigger->message : "the trigger");
    G_Syscall(G_SEND_SERVER_COMMAND, -1, text);
    G_LogPrintf("Trigger %d: %d\n", trigger->s.number, player->s.number);
    // The single-player game is won at the trigger: the player reaching it
    // (not a bot) ends the game. The call does not come back.
    if constexpr (zaln::kIsSinglePlayer) {
        if (!(player->r.svFlags & SVF_BOT)) G_Syscall(G_END_GAME);
    }
}

}  // namespace

void SP_item_health(gentity_t *item) {
    if (item->amount <= 0) item->amount = HEALTH_DEFAULT_AMOUNT;
    item->respawnMsec = HEALTH_RESPAWN_MSEC;
    for (int i = 0; i < 3; i++) {
        item->r.mins[i] = -15;
        item->r.maxs[i] = 15;
    }
    item->r.contents = CONTENTS_TRIGGER;
    item->touch = Touch_Health;
    G_LinkEntity(item);
}

void SP_trigger_multiple(gentity_t *trigger) {
    if (trigger->waitMsec <= 0) trigger->waitMsec = TRIGGER_DEFAULT_WAIT;
    trigger->r.contents = CONTENTS_TRIGGER;
    trigger->r.svFlags = SVF_NOCLIENT;  // nothing to draw
    trigger->touch = Touch_Multiple;
    G_LinkEntity(trigger);
}

void G_TouchTriggers(gentity_t *player) {
    int list[MAX_GENTITIES];
    int count = G_EntitiesInBox(player->r.absmin, player->r.absmax, list, MAX_GENTITIES);
    vec3_t mins, maxs;
    for (int k = 0; k < 3; k++) {
        mins[k] = player->r.currentOrigin[k] + player->r.mins[k];
        maxs[k] = player->r.currentOrigin[k] + player->r.maxs[k];
    }
    for (int i = 0; i < count; i++) {
        gentity_t *hit = &g_entities[list[i]];
        if (!hit->touch || hit == player) continue;
        // The boxes overlap; a brush model must really be touched.
        if (hit->r.bmodel && !G_Syscall(G_ENTITY_CONTACT, mins, maxs, hit)) continue;
        hit->touch(hit, player);
    }
}
