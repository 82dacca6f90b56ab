// The library's entity records (kept in world 0 whatever world is current),
// the map's entity text as key/value lists, the engine's traces and content
// queries, and the pool of debug lines.
#include "botlib/bl_aas_local.h"

namespace {

// Holds what the library knows of entities, both moving ones and those written in the map, and
// passes traces and debug lines to the engine. AAS_UpdateEntity copies a state into the entity's
// record and, when its place or shape changed, links it into the areas of the current world, where
// the area queries find it. The map's entity text is read twice, first to measure and then to
// store, and the AAS_BSPEntity functions search the stored pairs. Area links belong to the world
// they were made in, so a record remembers that world beside its links.
struct bspEpair_t {
    char *key;
    char *value;
    bspEpair_t *next;
};

// The lists own no memory: pairs and their strings lie together in block, so freeing it ends them
// all at once.
struct bspEntities_t {
    int loaded;
    int numEntities;  // entity numbers run from 1; 0 is never used
    bspEpair_t *epairs[AAS_MAX_BSP_ENTITIES];
    void *block;
};
bspEntities_t bspEntities;

constexpr int kMaxDebugLines = 1024;
// A handle of 0 marks a slot whose line has not been created yet.
int debugLines[kMaxDebugLines];
int debugLineShown[kMaxDebugLines];
int numDebugLines;

// Passing no caller name makes a bad number quiet, for callers that treat it as an ordinary case.
// A missing record array counts as out of range too.
aasEntity_t *EntityRecord(int entnum, const char *caller) {
    aasWorld_t *w = AAS_EntityWorld();
    if (entnum < 0 || entnum >= w->maxEntities || !w->entities) {
        if (caller) blImport.Print(BPT_FATAL, "%s: entnum %d out of range\n", caller, entnum);
        return nullptr;
    }
    return &w->entities[entnum];
}

// The comparison is exact, so even the smallest change counts as movement and leads to relinking.
bool SameVector(const float *a, const float *b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

void CopyVector(float *to, const float *from) {
    for (int i = 0; i < 3; i++) to[i] = from[i];
}

// One pass over the entity text. Without a block it only counts the room
// the pairs need; with one it stores them. Returns the number of entity
// slots used (1 + entities), or 0 after a syntax error.
int ParseEntities(scriptText_t *script, char *block, size_t *room) {
    scriptToken_t token;
    int numEntities = 1;
    size_t used = 0;
    while (Script_ReadToken(script, &token)) {
        if (std::strcmp(token.string, "{")) {
            Script_ReportError(script, "invalid %s\n", token.string);
            return 0;
        }
        if (numEntities >= AAS_MAX_BSP_ENTITIES) {
            // Entities past the limit are dropped and the earlier ones kept. The message belongs
            // to the measuring pass, so it appears once.
            if (!block) blImport.Print(BPT_MESSAGE, "too many entities in BSP file\n");
            break;
        }
        for (;;) {
            if (!Script_ReadToken(script, &token)) {
                Script_ReportError(script, "missing }\n");
                return 0;
            }
            if (!std::strcmp(token.string, "}")) break;
            if (token.type != TOKEN_STRING) {
                Script_ReportError(script, "invalid %s\n", token.string);
                return 0;
            }
            // The value needs a token of its own because the key in the first one is still to be
            // measured and copied.
            scriptToken_t value;
            if (!Script_NeedTokenType(script, TOKEN_STRING, 0, &value)) return 0;
            // Quotes go before the lengths are taken, so both passes count the bare text and its
            // terminator.
            Script_StripQuotes(token.string);
            Script_StripQuotes(value.string);
            const size_t keyLength = std::strlen(token.string) + 1, valueLength = std::strlen(value.string) + 1;
            if (block) {
                // One allocation step holds the pair, then the key, then the value; the layout has
                // to match the size added to used below.
                bspEpair_t *pair = reinterpret_cast<bspEpair_t *>(block + used);
                pair->key = block + used + sizeof(bspEpair_t);
                pair->value = pair->key + keyLength;
                std::memcpy(pair->key, token.string, keyLength);
                std::memcpy(pair->value, value.string, valueLength);
                // A later pair goes in front, so a lookup finds the last.
                pair->next = bspEntities.epairs[numEntities];
                bspEntities.epairs[numEntities] = pair;
            }
            // Rounds up so that the next pair starts aligned. With 8-byte pointers, "origin" and
            // "0 0 0" need 24 + 7 + 6 = 37 bytes and take 40. Both passes use this sum, which is
            // why the measured room fits.
            used += (sizeof(bspEpair_t) + keyLength + valueLength + alignof(bspEpair_t) - 1) & ~(alignof(bspEpair_t) - 1);
        }
        numEntities++;
    }
    *room = used;
    return numEntities;
}

// The result points into the shared block and is valid until the entities are freed or parsed
// again.
const char *EntityValue(int ent, const char *key) {
    if (ent <= 0 || ent >= bspEntities.numEntities) return nullptr;
    for (const bspEpair_t *p = bspEntities.epairs[ent]; p; p = p->next) {
        if (!std::strcmp(p->key, key)) return p->value;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entity records.

int AAS_UpdateEntity(int entnum, const botEntityUpdate_t *state) {
    aasWorld_t *w = AAS_EntityWorld();
    if (!w->loaded) {
        blImport.Print(BPT_MESSAGE, "AAS_UpdateEntity: not loaded\n");
        return BLR_NO_AAS;
    }
    aasEntity_t *ent = EntityRecord(entnum, nullptr);
    if (!ent) return BLR_INVALID_ENTITY;
    aasEntityInfoRecord_t &i = ent->i;
    // The record lives in the entity world, but the time and the area links below come from the
    // current world.
    const float now = aasWorld->time;
    // Has to come before updatetime is overwritten, or the interval would be 0.
    i.updateinterval = now - i.updatetime;
    i.type = state->type;
    i.flags = state->flags;
    i.updatetime = now;
    // Saves the previous origin while it is still in the record; the new one is copied in further
    // down.
    CopyVector(i.lastorigin, i.origin);
    CopyVector(i.oldorigin, state->oldorigin);
    i.groundent = state->groundent;
    i.solid = state->solid;
    i.modelindex = state->modelindex;
    i.modelindex2 = state->modelindex2;
    i.frame = state->frame;
    for (int k = 0; k < 5; k++) i.gamewords[k] = state->gamewords[k];
    i.number = entnum;
    i.valid = 1;

    bool relink = false;
    // With solid 3 the bounds are asked of the model for its angles, and with 2 they come from the
    // state. Other values keep the old bounds, and a moved origin alone causes relinking.
    if (i.solid == 3) {
        if (!SameVector(state->angles, i.angles)) {
            CopyVector(i.angles, state->angles);
            relink = true;
        }
        AAS_BSPModelBounds(i.modelindex, i.angles, i.mins, i.maxs, nullptr);
    } else if (i.solid == 2) {
        if (!SameVector(state->mins, i.mins) || !SameVector(state->maxs, i.maxs)) {
            CopyVector(i.mins, state->mins);
            CopyVector(i.maxs, state->maxs);
            relink = true;
        }
    }
    if (!SameVector(state->origin, i.origin)) {
        CopyVector(i.origin, state->origin);
        relink = true;
    }
    // An entity that has not changed keeps its links, which saves the work below; the world entity
    // is not linked at all.
    if (!relink || entnum == AAS_ENTITYNUM_WORLD) return BLR_OK;
    // Links go back to the world they were made in, which need not be the
    // current one.
    if (ent->areas && ent->linkWorld) {
        // AAS_ReleaseAreaLinks is given no world, so the current one is swapped for the call and
        // must be restored before the new links are made.
        aasWorld_t *current = aasWorld;
        aasWorld = ent->linkWorld;
        AAS_ReleaseAreaLinks(ent->areas);
        aasWorld = current;
    }
    float absmins[3], absmaxs[3];
    for (int k = 0; k < 3; k++) {
        // Bounds are relative to the origin: an origin of 100 with mins -15 and maxs 15 covers 85
        // to 115.
        absmins[k] = i.origin[k] + i.mins[k];
        absmaxs[k] = i.origin[k] + i.maxs[k];
    }
    ent->areas = aasWorld->loaded ? AAS_LinkClientBox(absmins, absmaxs, entnum, PRES_NORMAL) : nullptr;
    // Set only together with links, so AAS_EntityBestArea can tell from it whether the area
    // numbers belong to the current world.
    ent->linkWorld = ent->areas ? aasWorld : nullptr;
    return BLR_OK;
}

void AAS_EntityInfo(int entnum, aasEntityInfoRecord_t *info) {
    if (!AAS_EntityWorld()->initialized) {
        blImport.Print(BPT_FATAL, "AAS_EntityInfo: (*defaultaasworld) not initialized\n");
        // On failure the caller gets a zeroed record, whose valid field is 0, rather than whatever
        // was in its buffer.
        std::memset(info, 0, sizeof(*info));
        return;
    }
    const aasEntity_t *ent = EntityRecord(entnum, "AAS_EntityInfo");
    if (!ent) {
        std::memset(info, 0, sizeof(*info));
        return;
    }
    *info = ent->i;
}

int AAS_EntityModelNum(int entnum) {
    if (!AAS_EntityWorld()->initialized) return 0;
    const aasEntity_t *ent = EntityRecord(entnum, "AAS_EntityModelNum");
    return ent ? ent->i.modelindex : 0;
}

int AAS_EntityModelindex(int entnum) {
    // Unlike AAS_EntityModelNum this does not test for an initialized world first, so an early
    // call prints the range message.
    const aasEntity_t *ent = EntityRecord(entnum, "AAS_EntityModelindex");
    return ent ? ent->i.modelindex : 0;
}

void AAS_EntityOrigin(int entnum, float *origin) {
    const aasEntity_t *ent = EntityRecord(entnum, "AAS_EntityOrigin");
    const float zero[3] = {0, 0, 0};
    // An unknown entity gives 0 0 0, which looks the same as an entity standing there.
    CopyVector(origin, ent ? ent->i.origin : zero);
}

int AAS_EntityType(int entnum) {
    if (!AAS_EntityWorld()->initialized) return 0;
    const aasEntity_t *ent = EntityRecord(entnum, "AAS_EntityType");
    return ent ? ent->i.type : 0;
}

int AAS_EntityNextValid(int entnum) {
    aasWorld_t *w = AAS_EntityWorld();
    if (!w->loaded || !w->entities) return 0;
    // A negative number starts the walk at entity 0, any other just after itself. The result 0
    // also means that no further entity was found.
    for (int i = entnum < 0 ? 0 : entnum + 1; i < w->maxEntities; i++) {
        if (w->entities[i].i.valid) return i;
    }
    return 0;
}

int AAS_EntityOriginByModel(int modelindex, float *origin) {
    aasWorld_t *w = AAS_EntityWorld();
    for (int i = 0; w->entities && i < w->maxEntities; i++) {
        // The first match wins, valid or not; without one, origin is left untouched.
        if (w->entities[i].i.type == 4 && w->entities[i].i.modelindex == modelindex) {
            CopyVector(origin, w->entities[i].i.origin);
            return 1;
        }
    }
    return 0;
}

int AAS_EntityBestArea(int entnum) {
    const aasEntity_t *ent = EntityRecord(entnum, nullptr);
    // Area numbers mean nothing in another world, so links made elsewhere count as no area.
    if (!ent || ent->linkWorld != aasWorld) return 0;
    int first = 0;
    for (const aasLink_t *l = ent->areas; l; l = l->entnext) {
        // A box can touch several areas; the first that is grounded or liquid is preferred, and
        // the first on the list is the fallback.
        if (AAS_SETTINGS(aasWorld)[l->areanum].areaflags & (AREA_GROUNDED | AREA_LIQUID)) return l->areanum;
        if (!first) first = l->areanum;
    }
    return first;
}

int AAS_AreaHasOtherEntity(int ent1, int ent2, int areanum) {
    if (!aasWorld->areaEntities || areanum <= 0 || areanum >= aasWorld->count[AASLUMP_AREAS]) return 0;
    for (const aasLink_t *l = aasWorld->areaEntities[areanum]; l; l = l->areanext) {
        // The two given entities are ignored, so the answer concerns a valid, solid third one.
        if (l->entnum == ent1 || l->entnum == ent2) continue;
        const aasEntity_t *ent = EntityRecord(l->entnum, nullptr);
        if (ent && ent->i.valid && ent->i.solid) return 1;
    }
    return 0;
}

void AAS_EntitiesInvalidate() {
    aasWorld_t *w = AAS_EntityWorld();
    for (int i = 0; w->entities && i < w->maxEntities; i++) {
        // Origin, bounds and links stay, so the next AAS_UpdateEntity can still detect movement
        // and sets valid again.
        w->entities[i].i.valid = 0;
        w->entities[i].i.number = i;
    }
}

void AAS_EntityLinksClear() {
    aasWorld_t *w = AAS_EntityWorld();
    for (int i = 0; w->entities && i < w->maxEntities; i++) {
        // Just drops the pointers; the links are not handed back to AAS_ReleaseAreaLinks.
        w->entities[i].areas = nullptr;
        w->entities[i].linkWorld = nullptr;
    }
}

// ---------------------------------------------------------------------------
// The map's entities.

int AAS_BSPEntitiesParse(const char *text, int length) {
    // The old entities go first, so after a failed parse there are none rather than those of an
    // earlier map.
    AAS_BSPEntitiesFree();
    scriptText_t *script = Script_LoadMemory(text, length, "entdata");
    if (!script) return 0;
    Script_SetFlags(script, SCRIPT_NO_STRING_JOIN | SCRIPT_NO_ESCAPES);
    size_t room = 0;
    const int count = ParseEntities(script, nullptr, &room);
    Script_Free(script);
    // Zero means a syntax error. Empty text gives 1 and still loads, with no entities in it.
    if (!count) return 0;
    bspEntities.block = BotMem_HunkCleared(static_cast<int>(room ? room : 1));
    script = Script_LoadMemory(text, length, "entdata");
    // The string flags must match the first pass, or the tokens could differ from those measured.
    // Errors are silenced because the first pass has already had its chance to report them.
    Script_SetFlags(script, SCRIPT_NO_STRING_JOIN | SCRIPT_NO_ESCAPES | SCRIPT_NO_ERRORS);
    size_t stored = 0;
    ParseEntities(script, static_cast<char *>(bspEntities.block), &stored);
    Script_Free(script);
    bspEntities.numEntities = count;
    bspEntities.loaded = 1;
    return 1;
}

void AAS_BSPEntitiesLoad() {
    const char *text = blImport.EntityText ? blImport.EntityText() : nullptr;
    if (!text) {
        AAS_BSPEntitiesFree();
        return;
    }
    const size_t length = std::strlen(text);
    // The length is passed as an int, so an enormous text is cut before the conversion.
    AAS_BSPEntitiesParse(text, static_cast<int>(length > INT32_MAX / 2 ? INT32_MAX / 2 : length));
}

void AAS_BSPEntitiesFree() {
    BotMem_Free(bspEntities.block);
    // With numEntities back at 0 lookups fail, and the cleared block pointer keeps a second call
    // from freeing it again.
    bspEntities = bspEntities_t{};
}

int AAS_BSPEntityNext(int ent) {
    const int next = ent + 1;
    // Start from 0 and pass each result back in: with three entities, numEntities is 4 and the
    // walk gives 1, 2, 3 and then 0.
    return next >= 1 && next < bspEntities.numEntities ? next : 0;
}

int AAS_BSPEntityValue(int ent, const char *key, char *value, int size) {
    // Without room for the terminator nothing is written.
    if (!value || size < 1) return 0;
    // Emptied before the lookup so that a failed call does not leave old text in the buffer.
    value[0] = '\0';
    if (ent <= 0 || ent >= bspEntities.numEntities) {
        blImport.Print(BPT_MESSAGE, "bsp entity out of range\n");
        return 0;
    }
    const char *found = EntityValue(ent, key);
    if (!found) return 0;
    Ko_strncpyz(value, found, size);
    return 1;
}

int AAS_BSPEntityVector(int ent, const char *key, float *v) {
    v[0] = v[1] = v[2] = 0;
    char text[MAX_TOKEN];
    if (!AAS_BSPEntityValue(ent, key, text, sizeof(text))) return 0;
    double d[3] = {0, 0, 0};
    // Numbers missing from the text keep their 0, so "1 2" gives 1 2 0. The return value tells
    // that the key exists, not that three numbers were read.
    std::sscanf(text, "%lf %lf %lf", &d[0], &d[1], &d[2]);
    for (int i = 0; i < 3; i++) v[i] = static_cast<float>(d[i]);
    return 1;
}

int AAS_BSPEntityFloat(int ent, const char *key, float *value) {
    char text[128];
    *value = 0;
    // Text that is no number also reads as 0, so the return value is what separates a missing key
    // from a zero.
    if (!AAS_BSPEntityValue(ent, key, text, sizeof(text))) return 0;
    *value = static_cast<float>(std::atof(text));
    return 1;
}

int AAS_BSPEntityInt(int ent, const char *key, int *value) {
    char text[128];
    *value = 0;
    if (!AAS_BSPEntityValue(ent, key, text, sizeof(text))) return 0;
    *value = std::atoi(text);
    return 1;
}

// ---------------------------------------------------------------------------
// The engine's world.

int AAS_WorldPointContents(const float *point) { return blImport.PointContents(point); }

void AAS_BSPModelBounds(int modelnum, const float *angles, float *mins, float *maxs, float *origin) {
    blImport.ModelBounds(modelnum, angles, mins, maxs, origin);
}

int AAS_EntityTraceClip(int entnum, const float *start, const float *mins, const float *maxs, const float *end,
                        int contentmask, botTraceResult_t *best) {
    botTraceResult_t trace{};
    blImport.EntityTrace(&trace, start, mins, maxs, end, entnum, contentmask);
    // The caller sets best->fraction beforehand and calls this for one entity after another,
    // keeping the nearest hit. From 0.5, a hit at 0.7 is ignored and one at 0.3 replaces it; a tie
    // keeps the earlier.
    if (trace.fraction < best->fraction) {
        *best = trace;
        return 1;
    }
    return 0;
}

// Lines are created on demand, and the first slot not shown is used. Once all 1024 are shown, a
// further line is silently not drawn.
void AAS_DebugLineTemp(const float *start, const float *end, int colour) {
    for (int i = 0; i < kMaxDebugLines; i++) {
        if (!debugLines[i]) {
            debugLines[i] = blImport.DebugLineCreate();
            debugLineShown[i] = 0;
            numDebugLines++;
        }
        if (!debugLineShown[i]) {
            blImport.DebugLineShow(debugLines[i], start, end, colour);
            debugLineShown[i] = 1;
            return;
        }
    }
}

void AAS_DebugLinePermanent(const float *start, const float *end, int colour) {
    // The handle is not stored in the pool, so AAS_DebugLineTemp cannot reuse this line for
    // another.
    const int line = blImport.DebugLineCreate();
    blImport.DebugLineShow(line, start, end, colour);
}
