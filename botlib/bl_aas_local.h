// The area-awareness part of the bot library: the two worlds of a map, the
// file that holds a world, point and line queries over its areas, entity
// links and the map's entities.
#pragma once

#include <functional>
#include <vector>

#include "botlib/bl_local.h"

inline constexpr int AAS_MAX_WORLDS = 2;
inline constexpr int AAS_LINK_HEAP_SIZE = 4096;
inline constexpr int AAS_TRACE_STACK = 127;
inline constexpr int AAS_MAX_BSP_ENTITIES = 2048;
inline constexpr int AAS_ENTITYNUM_WORLD = 1022;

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

struct aasRoutingCache_t;
struct aasRoutingUpdate_t;
struct aasCacheAges_t;
// A reachability ending in an area, kept per destination for the
// relaxations that run from a goal backwards.
struct aasReversedLink_t {
    int linknum;  // the reachability
    int areanum;  // its source area
    aasReversedLink_t *next;
};
struct aasReversedReach_t {
    int numlinks;
    aasReversedLink_t *first;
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

    // Routing tables, built at routing setup (bl_aas_route.cpp).
    int routingReady;
    int travelflagfortype[32];
    aasRoutingUpdate_t *areaupdate;    // one per area
    aasRoutingUpdate_t *portalupdate;  // one per portal, plus one
    aasReversedReach_t *reversedreachability;
    aasReversedLink_t *reversedLinks;
    // Per area, rows of uint16 times: row l (the area's l-th reachability)
    // holds one entry per incoming link, in list order.
    uint16_t **areatraveltimes;
    uint16_t *portalmaxtraveltimes;
    int *clusterCacheBase;                // per cluster, its first list head
    aasRoutingCache_t **clusterareacache;  // per (cluster, cluster area)
    aasRoutingCache_t **portalcache;       // per goal area
    // The caches in the order the budget drops them (bl_aas_route.cpp).
    aasCacheAges_t *cacheAges;
    unsigned char **areavisibility;        // compressed rows, per area
    int *areavisibilitySize;
    unsigned char *decompressedvis;
    int decompressedvisarea;
    float (*areawaypoints)[3];
    // Set when the rows were traced (not read from the route cache file),
    // with the library frame (aasWorldFrames) they were traced in.
    int visibilityTraced;
    int visibilityTracedFrame;
    // Single-player rows: every pair was traced once, from the lower-numbered
    // area to the higher.
    int visibilityPaired;
    // The hide and attack searches: their own queue entries, since the
    // route queries they make use the routing ones meanwhile.
    aasRoutingUpdate_t *searchupdate;
    uint16_t *searchTimes;
    unsigned char *searchStates;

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
extern int aasWorldFrames;    // AAS_WorldFrame calls so far
inline aasWorld_t *AAS_EntityWorld() { return &aasWorlds[0]; }

// The file (reader checks every offset, count and index once). A file that
// is not there is reported as a fatal-kind message, unless the caller takes
// its absence as normal (a map's world files, which the world loader
// reports itself): then nothing is printed for it.
int AAS_ReadWorldFile(const char *path, bool absenceIsNormal = false);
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

// Routing (bl_aas_route.cpp) and its cache file (bl_aas_routecache.cpp).
inline constexpr int TRAVELFLAG_INVALID = 0x1;
inline constexpr int TRAVELFLAG_AIR = 0x80000;
inline constexpr int TRAVELFLAG_WATER = 0x100000;
inline constexpr int TRAVELFLAG_SLAG = 0x200000;
inline constexpr int TRAVELFLAG_LAVA = 0x400000;
inline constexpr int TRAVELFLAG_NOENTRY = 0x800000;
inline constexpr int TRAVELFLAG_NOENTRY2 = 0x2000000;
inline constexpr int AAS_DEFAULT_TRAVELFLAGS = 0x1380FBE;
inline constexpr int AREA_ROUTECACHED = 0x400;
inline constexpr int AAS_MAX_FRAME_ROUTING_UPDATES = 100;

struct aasRoutingCache_t {
    int size;  // as counted against the budget
    float time;
    int cluster;
    int areanum;
    float origin[3];
    float starttraveltime;
    int travelflags;
    aasRoutingCache_t *prev, *next;
    // Its place among the caches the budget may drop (none: ageList -1):
    // the time it is filed under, its list and when it was linked.
    int ageList;
    int agePortal;
    float ageTime;
    int64_t ageSeq;
    int numentries;
    unsigned char *reachabilities;  // numentries bytes
    uint16_t *traveltimes;          // numentries + 2
};

// Library-wide routing counters.
struct aasRoutingStats_t {
    int64_t totalCacheSize;
    int64_t budget;
    // Set while the routing set-up makes every cache for the route cache
    // file: nothing is dropped for the budget until the file is written, so
    // that the file holds every cache (and none is made twice).
    int keepAllCaches;
    int areaCacheUpdates;
    int portalCacheUpdates;
    int hideSearched;
    float lastHideTime;
    int hideCounter;  // the single-player hide search's work count
    int attackSearched;
    float lastAttackTime;
};
extern aasRoutingStats_t aasRouting;

int AAS_TravelTypeFlag(int type);
int AAS_AreaTravelFlags(int areanum);
int AAS_TravelTimeInArea(int areanum, const float *start, const float *end);
int AAS_ClusterAreaIndex(int cluster, int areanum);
aasRoutingCache_t *AAS_AllocRoutingCache(int numentries, int size);
void AAS_FreeRoutingCache(aasRoutingCache_t *cache);
// Puts a cache at the head of a list of the current world.
void AAS_LinkRoutingCache(aasRoutingCache_t **list, aasRoutingCache_t *cache);
// Sets the time of a cache's last use.
void AAS_SetRoutingCacheTime(aasRoutingCache_t *cache, float time);
// The list of area caches of (cluster, cluster area number), or none.
aasRoutingCache_t **AAS_AreaCacheList(int cluster, int clusterareanum);
aasRoutingCache_t *AAS_ClusterAreaCache(int cluster, int goalarea, int travelflags, int force);
int AAS_AreaTravelTimeToGoalArea(int areanum, const float *origin, int goalareanum, int travelflags, int *traveltime,
                                 int *reachnum);
// The travel time of the route, or 0 when there is none or its first step
// leads into the avoided area (0: none avoided). Single-player movement only.
int AAS_TravelTimeToGoalAreaAvoiding(int areanum, const float *origin, int goalareanum, int travelflags,
                                     int avoidareanum);
// The first point of the route from start towards goal whose area sees the
// goal's area: 1 with the point written, else 0. Single-player export.
int AAS_FirstRoutePointSeeingGoal(const float *start, const float *goal, int travelflags, float *point);
int AAS_TravelTimeExport(int areanum, const float *origin, int goalareanum, int travelflags);
int AAS_EnableRoutingArea(int areanum, int enable);
void AAS_BlockAreasInBox(const float *mins, const float *maxs, int block);
int AAS_DropOldestCache();
void AAS_DropClusterCaches(int cluster);
void AAS_DropPortalCaches();
void AAS_DropAllRoutingCaches();
void AAS_CreateVisibility();
// Run-length pairs (value, count) of a row over numareas bytes.
int AAS_CompressVis(const unsigned char *vis, int numareas, unsigned char *out);
void DecompressVis(const unsigned char *row, int rowLength, int numareas, unsigned char *out);
int AAS_AreaVisibleFrom(int srcarea, int destarea);
// The threads that build visibility rows: 0 (the default) takes one per
// processor, at most AAS_MAX_ROW_THREADS; 1 builds them on the calling
// thread. The rows do not depend on it.
inline constexpr int AAS_MAX_ROW_THREADS = 8;
extern int aasRowThreads;
int AAS_RowThreadCount();
// Runs work(worker, index) for every index 0 .. count - 1 on the row threads
// (worker 0 .. threads - 1 names the thread, for scratch space of its own)
// while the calling thread waits; the work may trace through the import
// table and nothing else of the engine's. An error raised on a thread comes
// out of this call, the one of the lowest index when there are several.
void AAS_RunRowsOnThreads(int count, int threads, const std::function<void(int worker, int index)> &work);
// The other world whose visibility rows were traced in this library
// frame, if any, with for every valid area (valid[a] non-zero) of the
// current world the area of that world with the same waypoint (0: none),
// whose row holds the answers of the same traces.
const aasWorld_t *AAS_TwinAreas(const unsigned char *valid, std::vector<int> &twin);
// The single-player visibility builder: the engine's potential-visibility
// test before each trace, each pair of areas tested once through a bit
// matrix (or every ordered pair directly when the matrix is not used or
// cannot be had).
void AAS_CreatePairVisibility(bool usePairMatrix);
int AAS_PointsInPVS(const float *a, const float *b);
int AAS_FindHidePosition(int srcnum, const float *origin, int areanum, int enemynum, const float *enemyorigin,
                         int enemyareanum, int travelflags);
int AAS_HidePositionExport(const float *origin, int srcnum, int areanum, const float *enemyorigin, int enemynum,
                           int enemyareanum, float *hidepos);
int AAS_FindAttackSpot(int srcnum, int rangenum, int enemynum, float range, int travelflags, float *spot);
int AAS_AreaReachability(int areanum);
int AAS_NextAreaReachability(int areanum, int reachnum);
int AAS_PointInLiquid(const float *point);
int AAS_ReachabilityForModel(int num, int modelnum);
void AAS_CopyReachability(int num, botReachability_t *out);
// A float time turned into an int without undefined conversions: NaN and
// values past the int range saturate.
int AAS_SaturateTime(double t);

uint16_t BotCrc16(const unsigned char *data, int length);
int AAS_LoadRouteCache();
void AAS_SaveRouteCache();

// Families of later work called by the world's lifecycle.
int AAS_ReachabilityContinue();
void AAS_SetupReachability();
void AAS_InitClusters();
void AAS_RoutingSetup();
void AAS_DropAllRoutingData();

// Movement prediction and the physics settings it runs on (bl_aas_move.cpp).
struct aasPhysicsSettings_t {
    float friction, stopspeed, gravity, waterfriction, watergravity;
    float maxvelocity, maxwalkvelocity, maxcrouchvelocity, maxswimvelocity;
    float walkaccel, airaccel, swimaccel;
    float maxstepheight, maxsteepness, maxwaterjumpheight, maxbarrierheight, jumpvelocity;
};
extern aasPhysicsSettings_t aasPhysics;
void AAS_InitPhysics();
int AAS_PredictMovement(aasClientMove_t *move, int entnum, const float *origin, int presencetype, int onground,
                        const float *velocity, const float *cmdmove, int cmdframes, int maxframes, float frametime,
                        int stopevent, int stopareanum, int visualize);
int AAS_StandsOnGround(const float *origin, int presencetype, int passent);
int AAS_DropToGround(float *origin, const float *mins, const float *maxs);
int AAS_JumpHorizontalSpeed(float zvel, const float *start, const float *end, float *speed);
void AAS_JumpRunStart(const botReachability_t *reach, float *runstart);
int AAS_TouchingLadder(const float *origin, int areanum);
void BotLib_FillMoveExports(botLibExports_t *exports);

// Reachability computation (bl_aas_reach.cpp and its rules).
int AAS_AreaCrouchOnly(int areanum);
int AAS_AreaIsNoEntry(int areanum);
int AAS_AreaIsNoEntryB(int areanum);
int AAS_AreaIsJumpPad(int areanum);
int AAS_AreaIsLiquid(int areanum);
int AAS_BestReachableArea(const float *origin, const float *mins, const float *maxs, float *goalOrigin);
void AAS_ReachabilityFreeAll();
// The clock the slices measure their budget with; tests set their own.
void AAS_SetReachabilityClock(int (*milliseconds)());
