// Spawning the map's entities from the entity text: each "{ key value ... }"
// block becomes one entity of its class, or nothing for classes the game
// leaves to other programs (lights belong to the map compiler).
#include <cstdlib>
#include <cstring>

#include "samplegame/mogame/g_local.h"

namespace {

// Turns the map's entity text into live entities, one block at a time. The entry point at the end
// loops: a block is parsed into key and value pairs, then its classname picks a row in a table,
// and a matching row gets an entity whose fields are filled before the class's own spawn function
// runs. The world is handled apart and takes no new slot. One block buffer serves the whole map,
// so whatever must outlive a block has to be copied out of it.
constexpr int MAX_SPAWN_PAIRS = 32;
// The game's own configuration string: the map's message.
constexpr int GCS_MESSAGE = 3;

struct spawnPair_t {
    char key[MAX_TOKEN_CHARS];
    char value[MAX_TOKEN_CHARS];
};

struct spawnBlock_t {
    spawnPair_t pairs[MAX_SPAWN_PAIRS];
    int count;
};

// The first pair with the key wins if a key is repeated. The result may point into the block, so
// it holds only until the next block is parsed.
const char *G_SpawnValue(const spawnBlock_t &block, const char *key, const char *fallback) {
    for (int i = 0; i < block.count; i++) {
        if (!strcmp(block.pairs[i].key, key)) return block.pairs[i].value;
    }
    return fallback;
}

void G_ParseVector(const char *text, vec3_t out) {
    out[0] = out[1] = out[2] = 0;
    // Numbers that can't be read keep the zeros set above: "8 16" gives 8, 16, 0.
    sscanf(text, "%f %f %f", &out[0], &out[1], &out[2]);
}

void SP_worldspawn(gentity_t *, const spawnBlock_t &block) {
    G_Syscall(G_SET_CONFIGSTRING, GCS_MESSAGE, G_SpawnValue(block, "message", ""));
}

// Reads the next block; false at the end of the text.
bool G_ParseSpawnBlock(spawnBlock_t *block) {
    char token[MAX_TOKEN_CHARS];
    block->count = 0;
    // The text may end only here, between blocks; an end inside a block is an error.
    if (!G_Syscall(G_GET_ENTITY_TOKEN, token, static_cast<int>(sizeof(token)))) return false;
    if (strcmp(token, "{")) G_Error("G_ParseSpawnBlock: found %s when expecting {", token);
    for (;;) {
        char key[MAX_TOKEN_CHARS];
        if (!G_Syscall(G_GET_ENTITY_TOKEN, key, static_cast<int>(sizeof(key)))) G_Error("G_ParseSpawnBlock: EOF without closing brace");
        if (!strcmp(key, "}")) return true;
        char value[MAX_TOKEN_CHARS];
        if (!G_Syscall(G_GET_ENTITY_TOKEN, value, static_cast<int>(sizeof(value)))) G_Error("G_ParseSpawnBlock: EOF without closing brace");
        if (!strcmp(value, "}")) G_Error("G_ParseSpawnBlock: closing brace without data");
        // Checked before the pair is stored, so 32 pairs fit and a 33rd stops with an error.
        if (block->count == MAX_SPAWN_PAIRS) G_Error("G_ParseSpawnBlock: too many keys");
        spawnPair_t *pair = &block->pairs[block->count++];
        snprintf(pair->key, sizeof(pair->key), "%s", key);
        snprintf(pair->value, sizeof(pair->value), "%s", value);
    }
}

void G_SpawnFromBlock(const spawnBlock_t &block) {
    const char *classname = G_SpawnValue(block, "classname", "");
    if (!strcmp(classname, "worldspawn")) {
        SP_worldspawn(&g_entities[ENTITYNUM_WORLD], block);
        return;
    }

    struct spawnClass_t {
        const char *name;
        void (*spawn)(gentity_t *);
    };
    static const spawnClass_t classes[] = {
        // Kept as spots where players start, never linked.
        {"info_player_deathmatch", nullptr},
        {"info_player_start", nullptr},
        {"team_CTF_redspawn", nullptr},
        {"team_CTF_bluespawn", nullptr},
        {"team_CTF_redplayer", nullptr},
        {"team_CTF_blueplayer", nullptr},
        {"info_player_intermission", nullptr},
        {"func_door", SP_func_door},
        {"func_plat", SP_func_plat},
        {"func_bobbing", SP_func_bobbing},
        {"trigger_multiple", SP_trigger_multiple},
        {"item_health", SP_item_health},
    };
    const spawnClass_t *kind = nullptr;
    for (const spawnClass_t &c : classes) {
        if (!strcmp(c.name, classname)) kind = &c;
    }
    // An unknown class returns before G_Spawn, so it uses up no entity slot.
    if (!kind) return;  // lights and the like are the map compiler's

    gentity_t *ent = G_Spawn();
    // Points at the table's literal, not at the block's text, which the next block overwrites.
    ent->classname = kind->name;
    vec3_t origin;
    G_ParseVector(G_SpawnValue(block, "origin", "0 0 0"), origin);
    G_SetOrigin(ent, origin);
    ent->spawnAngle = static_cast<float>(atof(G_SpawnValue(block, "angle", "0")));
    ent->speed = static_cast<float>(atof(G_SpawnValue(block, "speed", "0")));
    // The key is in seconds, the field in milliseconds: "0.5" becomes 500.
    ent->waitMsec = static_cast<int>(atof(G_SpawnValue(block, "wait", "0")) * 1000);
    ent->amount = atoi(G_SpawnValue(block, "count", "0"));
    ent->height = static_cast<float>(atof(G_SpawnValue(block, "height", "0")));
    ent->lip = static_cast<float>(atof(G_SpawnValue(block, "lip", "0")));
    ent->spawnflags = atoi(G_SpawnValue(block, "spawnflags", "0"));
    snprintf(ent->message, sizeof(ent->message), "%s", G_SpawnValue(block, "message", ""));
    const char *model = G_SpawnValue(block, "model", "");
    if (model[0]) G_Syscall(G_SET_BRUSH_MODEL, ent, model);
    // Comes last so that the spawn function finds the fields and the model already set. Classes
    // with a null function stay as plain entities that G_Find can reach by classname.
    if (kind->spawn) kind->spawn(ent);
}

}  // namespace

void G_SpawnEntitiesFromText() {
    static spawnBlock_t block;
    while (G_ParseSpawnBlock(&block)) G_SpawnFromBlock(block);
}
