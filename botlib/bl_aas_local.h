// The area-awareness part of the bot library: the two worlds of a map, the
// file that holds a world, point and line queries over its areas, entity
// links and the map's entities.
#pragma once

#include "botlib/bl_local.h"

inline constexpr int AAS_MAX_WORLDS = 2;
inline constexpr int AAS_LINK_HEAP_SIZE = 4096;
inline constexpr int AAS_TRACE_STACK = 127;
inline constexpr int AAS_MAX_BSP_ENTITIES = 2048;
inline constexpr int ENTITYNUM_WORLD = 1022;

// One link of a box into one area.
struct aasLink_t {
    int entnum;
    int areanum;
    aasLink_t *areanext, *areaprev;
    aasLink_t *entnext, *entprev;
};

// The library's record of an entity: what the server game sees, and the
// entity's links into the areas of the world it was linked in.
struct aasEntity_t {
    aasEntityInfoRecord_t i;
    aasLink_t *areas;
    struct aasWorld_t *linkWorld;  // the world the links belong to
};

struct aasWorld_t {
    int loaded;
    int initialized;
    int savefile;
    int bspchecksum;
    float time;
    char filename[MAX_QPATH];
    char mapname[MAX_QPATH];

    // The fourteen lumps: record counts and blocks, in lump order.
    int count[AAS_NUMLUMPS];
    void *lump[AAS_NUMLUMPS];

    int reachabilitySize;  // reachability computation progress
    int frameRoutingUpdates;

    aasLink_t *linkHeap;
    int linkHeapSize;
    aasLink_t *freeLinks;
    aasLink_t **areaEntities;  // per area, the links of the entities in it

    // World 0 only: the entity records.
    int maxEntities;
    int maxClients;
    aasEntity_t *entities;
};

template <typename T>
T *AAS_Lump(const aasWorld_t *w, int lump) {
    return static_cast<T *>(w->lump[lump]);
}
#define AAS_AREAS(w) AAS_Lump<aasArea_t>(w, AASLUMP_AREAS)
#define AAS_SETTINGS(w) AAS_Lump<aasAreaSettings_t>(w, AASLUMP_AREASETTINGS)
#define AAS_NODES(w) AAS_Lump<aasNode_t>(w, AASLUMP_NODES)
#define AAS_PLANES(w) AAS_Lump<aasPlane_t>(w, AASLUMP_PLANES)
#define AAS_FACES(w) AAS_Lump<aasFace_t>(w, AASLUMP_FACES)
#define AAS_EDGES(w) AAS_Lump<aasEdge_t>(w, AASLUMP_EDGES)
#define AAS_VERTEXES(w) AAS_Lump<aasVertex_t>(w, AASLUMP_VERTEXES)
#define AAS_EDGEINDEX(w) AAS_Lump<int32_t>(w, AASLUMP_EDGEINDEX)
#define AAS_FACEINDEX(w) AAS_Lump<int32_t>(w, AASLUMP_FACEINDEX)
#define AAS_REACH(w) AAS_Lump<botReachability_t>(w, AASLUMP_REACHABILITY)

extern aasWorld_t aasWorlds[AAS_MAX_WORLDS];
extern aasWorld_t *aasWorld;  // the current world
inline aasWorld_t *AAS_EntityWorld() { return &aasWorlds[0]; }

// The file (reader checks every offset, count and index once).
int AAS_ReadWorldFile(const char *path);
int AAS_SaveWorldFile(const char *path);
void AAS_ReleaseLumps();
// 1 when the lumps of the current world are consistent.
int AAS_ValidateWorld(const aasWorld_t *w);

// Worlds.
void AAS_SetCurrentWorld(int world);
int AAS_IsInitialized();
int AAS_IsLoaded();
float AAS_WorldTime();
void AAS_OptimizeWorld();

// Sampling, traces and links.
struct aasTraceResult_t {
    int startsolid;
    float fraction;
    float endpos[3];
    int ent;
    int lastarea;
    int area;
    int planenum;
};
int AAS_PointAreaNum(const float *point);
int AAS_PresenceAtPoint(const float *point);
int AAS_AreaPresenceType(int areanum);
void AAS_PresenceTypeBoundingBox(int presencetype, float *mins, float *maxs);
const aasPlane_t *AAS_PlaneByNumber(int planenum);
int AAS_FaceContainsPoint(int facenum, const float *point, float epsilon);
int AAS_TraceAreas(const float *start, const float *end, int *areas, float (*points)[3], int maxareas);
aasTraceResult_t AAS_TraceBoundingBox(const float *start, const float *end, int presencetype, int passent);
aasLink_t *AAS_LinkEntity(const float *absmins, const float *absmaxs, int entnum);
void AAS_ReleaseAreaLinks(aasLink_t *links);
aasLink_t *AAS_LinkClientBox(const float *absmins, const float *absmaxs, int entnum, int presencetype);
int AAS_AreasInBox(const float *absmins, const float *absmaxs, int *areas, int maxareas);
void AAS_LinkHeapInit();
void AAS_LinkHeapFree();
void AAS_LinkedEntitiesInit();
void AAS_LinkedEntitiesFree();

// Entities and the map's entity text.
void AAS_EntityInfo(int entnum, aasEntityInfoRecord_t *info);
int AAS_EntityModelNum(int entnum);
int AAS_EntityModelindex(int entnum);
void AAS_EntityOrigin(int entnum, float *origin);
int AAS_EntityType(int entnum);
int AAS_EntityNextValid(int entnum);
int AAS_EntityOriginByModel(int modelindex, float *origin);
int AAS_EntityBestArea(int entnum);
int AAS_AreaHasOtherEntity(int ent1, int ent2, int areanum);
void AAS_EntitiesInvalidate();
void AAS_EntityLinksClear();
void AAS_BSPEntitiesLoad();
void AAS_BSPEntitiesFree();
int AAS_BSPEntitiesParse(const char *text, int length);
int AAS_BSPEntityNext(int ent);
int AAS_BSPEntityValue(int ent, const char *key, char *value, int size);
int AAS_BSPEntityVector(int ent, const char *key, float *v);
int AAS_BSPEntityFloat(int ent, const char *key, float *value);
int AAS_BSPEntityInt(int ent, const char *key, int *value);
int AAS_WorldPointContents(const float *point);
void AAS_BSPModelBounds(int modelnum, const float *angles, float *mins, float *maxs, float *origin);
int AAS_EntityTraceClip(int entnum, const float *start, const float *mins, const float *maxs, const float *end,
                        int contentmask, botTraceResult_t *best);
void AAS_DebugLineTemp(const float *start, const float *end, int colour);
void AAS_DebugLinePermanent(const float *start, const float *end, int colour);

// Families of later work called by the world's lifecycle.
int AAS_ReachabilityContinue();
void AAS_SetupReachability();
void AAS_InitClusters();
void AAS_RoutingSetup();
void AAS_DropAllRoutingData();
void AAS_SetupPhysics();
