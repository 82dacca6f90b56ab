// The two area-awareness worlds of a map: which one is current, loading
// both for a map, the frame step that completes a world, setup and
// shutdown, and the optimiser run before a world is written.
#include <cstdint>
#include <vector>

#include "botlib/bl_aas_local.h"

aasWorld_t aasWorlds[AAS_MAX_WORLDS];
// The queries work on the world this points to, so it has to be set before them.
// AAS_LoadMapWorlds, given a map name, and AAS_WorldFrame both leave it at the last world.
aasWorld_t *aasWorld = &aasWorlds[0];

void AAS_SetCurrentWorld(int world) {
    // As unsigned, a negative index becomes a huge number, so one comparison rejects both ends.
    // The current world then stays as it was.
    if (static_cast<unsigned>(world) >= static_cast<unsigned>(AAS_MAX_WORLDS)) {
        blImport.Print(BPT_FATAL, "AAS_SetCurrentWorld: index out of range\n");
        return;
    }
    aasWorld = &aasWorlds[world];
}

// Turns 1 later than loaded does: a world can be loaded for many frames before AAS_WorldFrame has
// finished it.
int AAS_IsInitialized() { return aasWorld->initialized; }
int AAS_IsLoaded() { return aasWorld->loaded; }
float AAS_WorldTime() { return aasWorld->time; }

// Sizes the entity table from the library variables. An earlier table is freed first, so setup can
// be run again.
int AAS_LibSetup() {
    aasWorld = &aasWorlds[0];
    aasWorld_t *w = AAS_EntityWorld();
    w->maxClients = static_cast<int>(LibVar_ValueOrDefault("maxclients", "128"));
    w->maxEntities = static_cast<int>(LibVar_ValueOrDefault("maxentities", "1024"));
    if (w->maxEntities < 0) w->maxEntities = 0;
    BotMem_Free(w->entities);
    // Room for at least one entity is requested, so the size is not 0 when maxentities is 0.
    w->entities = static_cast<aasEntity_t *>(
        BotMem_HunkCleared(static_cast<int>(sizeof(aasEntity_t)) * (w->maxEntities ? w->maxEntities : 1)));
    AAS_EntitiesInvalidate();
    return BLR_OK;
}

// The freeing functions take no world and work on the current one, so aasWorld is moved through
// the array. Each world is reset only after its blocks are freed, because the reset wipes the
// pointers to them.
void AAS_LibShutdown() {
    for (int i = 0; i < AAS_MAX_WORLDS; i++) {
        aasWorld = &aasWorlds[i];
        AAS_BSPEntitiesFree();
        AAS_DropAllRoutingData();
        AAS_LinkedEntitiesFree();
        AAS_LinkHeapFree();
        AAS_ReachabilityFreeAll();
        AAS_ReleaseLumps();
        if (i == 0) BotMem_Free(aasWorld->entities);
        *aasWorld = aasWorld_t{};
    }
    aasWorld = &aasWorlds[0];
    blImport.Print(BPT_MESSAGE, "AAS shutdown.\n");
}

// Succeeds if at least one world loads; otherwise the last error is returned. An empty map name is
// no error and leaves the worlds untouched.
int AAS_LoadMapWorlds(const char *mapName) {
    if (!mapName || !*mapName) return BLR_OK;
    int loadedAny = 0, lastError = BLR_OK, absent = 0;
    bool toldTooLong = false;
    for (int i = 0; i < AAS_MAX_WORLDS; i++) {
        AAS_SetCurrentWorld(i);
        // For the map "arena", world 0 gets the name "arena_b0" and the path "maps/arena_b0.aas".
        // snprintf returns the length it needed, so a result of the buffer's size or more means
        // the text was cut.
        char name[MAX_QPATH], path[MAX_QPATH];
        // Names that do not fit are not loaded rather than cut to another.
        // The map's name is at fault, not a world's, so it is told once.
        if (std::snprintf(name, sizeof(name), "%s_b%d", mapName, i) >= static_cast<int>(sizeof(name)) ||
            std::snprintf(path, sizeof(path), "maps/%s.aas", name) >= static_cast<int>(sizeof(path))) {
            if (!toldTooLong) blImport.Print(BPT_ERROR, "map name %s is too long\n", mapName);
            toldTooLong = true;
            aasWorld->loaded = 0;
            lastError = BLR_CANNOT_OPEN_AAS;
            continue;
        }
        // Makes AAS_WorldFrame complete this world again. The old routing data is dropped before
        // the read, as it belongs to the areas about to be replaced.
        aasWorld->initialized = 0;
        AAS_DropAllRoutingData();
        Ko_strncpyz(aasWorld->mapname, name, sizeof(aasWorld->mapname));
        AAS_EntityLinksClear();
        AAS_BSPEntitiesLoad();
        // Real maps have only their first world's file, and a map may have
        // none: an absent file is no failure, and only a map without any is
        // told, below. A file that is there and does not read is reported
        // by the reader.
        const int error = AAS_ReadWorldFile(path, true);
        if (error != BLR_OK) {
            aasWorld->loaded = 0;
            lastError = error;
            // Counts just the files that could not be opened, so a damaged file or an overlong
            // name keeps the warning below from being given.
            if (error == BLR_CANNOT_OPEN_AAS) absent++;
            continue;
        }
        loadedAny = 1;
        blImport.Print(BPT_MESSAGE, "loaded %s\n", path);
        Ko_strncpyz(aasWorld->filename, path, sizeof(aasWorld->filename));
        AAS_InitPhysics();
        // The heap's rebuild takes all links back, so the table of area lists has to be renewed
        // with it. That table is sized by the area count and skipped for an unloaded world, which
        // is why this follows the read.
        AAS_LinkHeapInit();
        AAS_LinkedEntitiesInit();
        AAS_SetupReachability();
    }
    if (absent == AAS_MAX_WORLDS)
        blImport.Print(BPT_WARNING, "no area file for map %s: maps/%s_b0.aas not found\n", mapName, mapName);
    return loadedAny ? BLR_OK : lastError;
}

// Goes up once per call of AAS_WorldFrame, not once per world.
int aasWorldFrames;

// Gives each world the time and moves unfinished ones towards completion. The steps after the
// reachability work run once per load, in the frame in which that work reports nothing left.
int AAS_WorldFrame(float time) {
    aasWorldFrames++;
    for (int i = 0; i < AAS_MAX_WORLDS; i++) {
        AAS_SetCurrentWorld(i);
        aasWorld->time = time;
        AAS_EntitiesInvalidate();
        // AAS_ReachabilityContinue is tested last, so it runs only for loaded worlds that are not
        // complete. Nonzero means there is more to do, which spreads the work over frames.
        if (aasWorld->loaded && !aasWorld->initialized && !AAS_ReachabilityContinue()) {
            AAS_InitClusters();
            if (aasWorld->savefile || LibVar_ReadValue("forcewrite")) {
                // The default of "1" means the world is written as it is; the optimiser runs only
                // when nooptimize is set to 0.
                if (!LibVar_ValueOrDefault("nooptimize", "1")) AAS_OptimizeWorld();
                if (AAS_SaveWorldFile(aasWorld->filename)) {
                    blImport.Print(BPT_MESSAGE, "%s written succesfully\n", aasWorld->filename);
                } else {
                    blImport.Print(BPT_ERROR, "couldn't write %s\n", aasWorld->filename);
                }
            }
            // Comes after the optimiser, which replaces lump blocks and renumbers faces and edges,
            // so routing is set up on the final data. A failed write does not stop the world from
            // being completed.
            AAS_RoutingSetup();
            aasWorld->initialized = 1;
            blImport.Print(BPT_MESSAGE, "AAS initialized.\n");
        }
        // The count starts from 0 in each frame, for unloaded worlds as well.
        aasWorld->frameRoutingUpdates = 0;
    }
    return BLR_OK;
}

// Keeps only the ladder faces with the edges and vertexes they use. A remap
// entry of -1 means "not copied yet", so record 0 is copied once like any
// other.
void AAS_OptimizeWorld() {
    // Works in three steps: copy what the areas' ladder faces need into new blocks, renumber the
    // reachabilities through the remaps, then swap the blocks in. The old lumps must stay intact
    // until the last step, because the copying reads from them.
    aasWorld_t *w = aasWorld;
    const int numVertexes = w->count[AASLUMP_VERTEXES], numEdges = w->count[AASLUMP_EDGES],
              numEdgeIndex = w->count[AASLUMP_EDGEINDEX], numFaces = w->count[AASLUMP_FACES],
              numFaceIndex = w->count[AASLUMP_FACEINDEX], numAreas = w->count[AASLUMP_AREAS];
    auto alloc = [](int count, int size) { return BotMem_HunkCleared((count ? count : 1) * size); };
    aasVertex_t *vertexes = static_cast<aasVertex_t *>(alloc(numVertexes, sizeof(aasVertex_t)));
    // One slot more than the old count, because new edges are numbered from 1 and old record 0 may
    // be copied too. The faces get the same extra slot.
    aasEdge_t *edges = static_cast<aasEdge_t *>(alloc(numEdges + 1, sizeof(aasEdge_t)));
    int32_t *edgeIndex = static_cast<int32_t *>(alloc(numEdgeIndex, sizeof(int32_t)));
    aasFace_t *faces = static_cast<aasFace_t *>(alloc(numFaces + 1, sizeof(aasFace_t)));
    int32_t *faceIndex = static_cast<int32_t *>(alloc(numFaceIndex, sizeof(int32_t)));
    aasArea_t *areas = static_cast<aasArea_t *>(alloc(numAreas, sizeof(aasArea_t)));
    std::vector<int> vertexRemap(static_cast<size_t>(numVertexes), -1), edgeRemap(static_cast<size_t>(numEdges), -1),
        faceRemap(static_cast<size_t>(numFaces), -1);
    // Edge and face numbers carry a direction in their sign, which 0 cannot do, so new ones start
    // at 1 and record 0 stays blank. Vertex numbers are not negated and start at 0.
    int newVertexes = 0, newEdges = 1, newEdgeIndex = 0, newFaces = 1, newFaceIndex = 0;

    auto copyEdge = [&](int e) {
        // An edge shared by two faces is copied for the first and looked up for the second. Its
        // vertexes are shared between edges in the same way.
        if (edgeRemap[static_cast<size_t>(e)] < 0) {
            aasEdge_t &out = edges[newEdges];
            for (int k = 0; k < 2; k++) {
                const int v = AAS_EDGES(w)[e].v[k];
                if (vertexRemap[static_cast<size_t>(v)] < 0) {
                    vertexes[newVertexes] = AAS_VERTEXES(w)[v];
                    vertexRemap[static_cast<size_t>(v)] = newVertexes++;
                }
                out.v[k] = vertexRemap[static_cast<size_t>(v)];
            }
            edgeRemap[static_cast<size_t>(e)] = newEdges++;
        }
        return edgeRemap[static_cast<size_t>(e)];
    };
    auto copyFace = [&](int f) {
        if (faceRemap[static_cast<size_t>(f)] < 0) {
            aasFace_t &out = faces[newFaces];
            out = AAS_FACES(w)[f];
            out.firstedge = newEdgeIndex;
            for (int k = 0; k < out.numedges; k++) {
                // Reads firstedge from the old face, since the one in out already points into the
                // new index. The sign is carried over: if edge 12 becomes 3, an entry of -12 is
                // stored as -3.
                const int32_t e = AAS_EDGEINDEX(w)[AAS_FACES(w)[f].firstedge + k];
                const int copied = copyEdge(e < 0 ? -e : e);
                edgeIndex[newEdgeIndex++] = e < 0 ? -copied : copied;
            }
            faceRemap[static_cast<size_t>(f)] = newFaces++;
        }
        return faceRemap[static_cast<size_t>(f)];
    };

    // Areas keep their numbers, as other data refers to them; only their face ranges shrink. Area
    // 0 is not copied and stays cleared.
    for (int a = 1; a < numAreas; a++) {
        areas[a] = AAS_AREAS(w)[a];
        areas[a].firstface = newFaceIndex;
        areas[a].numfaces = 0;
        for (int k = 0; k < AAS_AREAS(w)[a].numfaces; k++) {
            const int32_t f = AAS_FACEINDEX(w)[AAS_AREAS(w)[a].firstface + k];
            const int face = f < 0 ? -f : f;
            if (!(AAS_FACES(w)[face].faceflags & FACE_LADDER)) continue;
            // A ladder face between two areas is stored once, but each area gets its own index
            // entry with its own sign.
            const int copied = copyFace(face);
            faceIndex[newFaceIndex++] = f < 0 ? -copied : copied;
            areas[a].numfaces++;
        }
    }
    // Reachabilities name faces and edges, except those of elevators, jump
    // pads and bobbing platforms, which keep other values there.
    for (int r = 0; r < w->count[AASLUMP_REACHABILITY]; r++) {
        botReachability_t &reach = AAS_REACH(w)[r];
        // Only the low 24 bits are compared, so anything set above them does not hide the travel
        // type.
        const int travel = reach.traveltype & 0xffffff;
        if (travel == 11 || travel == 18 || travel == 19) continue;
        // The file's numbers are not checked here: the most negative one has
        // no positive twin and names nothing.
        auto magnitude = [](int32_t v) { return v == INT32_MIN ? INT32_MAX : v < 0 ? -v : v; };
        const int face = magnitude(reach.facenum);
        const int edge = magnitude(reach.edgenum);
        // This relies on the remaps filled by the area loop. A face that was not kept, or a number
        // beyond the lump, becomes 0; if face 40 was kept as 2, a facenum of -40 becomes -2.
        const int newFace = face < numFaces && faceRemap[static_cast<size_t>(face)] >= 0 ? faceRemap[static_cast<size_t>(face)] : 0;
        const int newEdge = edge < numEdges && edgeRemap[static_cast<size_t>(edge)] >= 0 ? edgeRemap[static_cast<size_t>(edge)] : 0;
        reach.facenum = reach.facenum < 0 ? -newFace : newFace;
        reach.edgenum = reach.edgenum < 0 ? -newEdge : newEdge;
    }
    // The three arrays run in parallel: entry k of each belongs to the same lump, so a change in
    // one needs the same change in the others.
    const int lumps[] = {AASLUMP_VERTEXES, AASLUMP_EDGES, AASLUMP_EDGEINDEX, AASLUMP_FACES, AASLUMP_FACEINDEX, AASLUMP_AREAS};
    void *blocks[] = {vertexes, edges, edgeIndex, faces, faceIndex, areas};
    const int counts[] = {newVertexes, newEdges, newEdgeIndex, newFaces, newFaceIndex, numAreas};
    for (int k = 0; k < 6; k++) {
        BotMem_Free(w->lump[lumps[k]]);
        w->lump[lumps[k]] = blocks[k];
        w->count[lumps[k]] = counts[k];
    }
    blImport.Print(BPT_MESSAGE, "AAS data optimized.\n");
}

// Fills the table through which the functions are called from outside. Those that work on the
// current world answer for the one last chosen with AAS_SetCurrentWorld, which is therefore
// exported as well.
void BotLib_FillAASExports(botLibExports_t *e) {
    e->AAS_EntityInfo = AAS_EntityInfo;
    e->AAS_IsInitialized = AAS_IsInitialized;
    e->AAS_PresenceTypeBoundingBox = AAS_PresenceTypeBoundingBox;
    e->AAS_WorldTime = AAS_WorldTime;
    e->AAS_PointAreaNum = AAS_PointAreaNum;
    e->AAS_TraceAreas = AAS_TraceAreas;
    e->AAS_WorldPointContents = AAS_WorldPointContents;
    e->AAS_BSPEntityNext = AAS_BSPEntityNext;
    e->AAS_BSPEntityValue = AAS_BSPEntityValue;
    e->AAS_BSPEntityVector = AAS_BSPEntityVector;
    e->AAS_BSPEntityFloat = AAS_BSPEntityFloat;
    e->AAS_BSPEntityInt = AAS_BSPEntityInt;
    e->AAS_AreaReachability = AAS_AreaReachability;
    e->AAS_TravelTimeExport = AAS_TravelTimeExport;
    e->AAS_PointInLiquid = AAS_PointInLiquid;
    BotLib_FillMoveExports(e);
    // This slot has no query of its own but is still given a function, so the pointer in it is
    // valid to call.
    e->AAS_Unused16 = BotLib_EmptyAnswer;
    e->AAS_HidePositionExport = AAS_HidePositionExport;
    e->AAS_FindAttackSpot = AAS_FindAttackSpot;
#if defined(ZALN_FLAVOUR_SP)
    e->AAS_FirstRoutePointSeeingGoal = AAS_FirstRoutePointSeeingGoal;
#endif
    e->AAS_BlockAreasInBox = AAS_BlockAreasInBox;
    e->AAS_SetCurrentWorld = AAS_SetCurrentWorld;
}
