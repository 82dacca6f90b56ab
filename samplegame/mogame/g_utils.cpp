// Entity slots, the engine's collision services as the game uses them, and
// the game log.
#include <cstring>

#include "samplegame/mogame/g_local.h"

namespace {

// The engine must know how far the entity array reaches: tell it whenever
// the used part grows.
void G_LocateGameData() {
    G_Syscall(G_LOCATE_GAME_DATA, g_entities, level.numEntities, static_cast<int>(sizeof(gentity_t)), g_clients,
              static_cast<int>(sizeof(gclient_t)));
}

}  // namespace

// Takes the lowest free slot between the client slots and the world's, neither of which is ever
// handed out here. The slot is wiped first, so callers start from zeros apart from the number, the
// in-use mark and the owner.
gentity_t *G_Spawn() {
    for (int i = MAX_CLIENTS; i < ENTITYNUM_WORLD; i++) {
        gentity_t *ent = &g_entities[i];
        if (ent->inuse) continue;
        std::memset(ent, 0, sizeof(*ent));
        ent->s.number = i;
        ent->inuse = 1;
        ent->r.ownerNum = ENTITYNUM_NONE;
        // numEntities is one past the highest slot used: taking slot 70 while it is 70 makes it
        // 71. Reusing a lower slot changes nothing, so the engine isn't told.
        if (i >= level.numEntities) {
            level.numEntities = i + 1;
            G_LocateGameData();
        }
        return ent;
    }
    G_Error("G_Spawn: no free entities");
}

void G_FreeEntity(gentity_t *ent) {
    // Unlinked first, while the entity's data is still whole; the wipe below also clears inuse,
    // which frees the slot.
    G_UnlinkEntity(ent);
    int number = ent->s.number;
    std::memset(ent, 0, sizeof(*ent));
    // The number survives the wipe because G_Find continues from it, even from an entity just
    // freed.
    ent->s.number = number;
}

// Pass null to start, then the previous result to get the next match; null means there are no
// more.
gentity_t *G_Find(const gentity_t *from, const char *classname) {
    int start = from ? from->s.number + 1 : 0;
    for (int i = start; i < level.numEntities; i++) {
        gentity_t *ent = &g_entities[i];
        if (ent->inuse && ent->classname && !strcmp(ent->classname, classname)) return ent;
    }
    return nullptr;
}

void G_LinkEntity(gentity_t *ent) { G_Syscall(G_LINKENTITY, ent); }
void G_UnlinkEntity(gentity_t *ent) { G_Syscall(G_UNLINKENTITY, ent); }

void G_SetOrigin(gentity_t *ent, const vec3_t origin) {
    for (int i = 0; i < 3; i++) {
        ent->s.origin[i] = origin[i];
        ent->s.pos.trBase[i] = origin[i];
        ent->r.currentOrigin[i] = origin[i];
    }
}

int G_EntitiesInBox(const vec3_t mins, const vec3_t maxs, int *list, int capacity) {
    return static_cast<int>(G_Syscall(G_ENTITIES_IN_BOX, mins, maxs, list, capacity));
}

void G_Trace(traceResult_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
             int passEntity, int contentMask) {
    G_Syscall(G_TRACE, trace, start, mins, maxs, end, passEntity, contentMask);
}

void G_LogPrintf(const char *format, ...) {
    if (!level.logFile) return;
    char text[1024];
    int stamp = (level.time - level.startTime) / 1000;
    // 125 seconds into the level gives "  2:05 ". The message follows the prefix in the same
    // buffer, and text beyond 1023 characters in all is cut off.
    int prefix = snprintf(text, sizeof(text), "%3i:%02i ", stamp / 60, stamp % 60);
    va_list args;
    va_start(args, format);
    vsnprintf(text + prefix, sizeof(text) - prefix, format, args);
    va_end(args);
    G_Syscall(G_FS_WRITE, text, static_cast<int>(strlen(text)), level.logFile);
}
