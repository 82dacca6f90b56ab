// Internals of the collision model, shared by its files only.
#pragma once

#include <vector>

#include "common/cm.h"
#include "common/cvar.h"

// ---------------------------------------------------------------------------
// Constants

inline constexpr float CM_SURFACE_CLIP_EPSILON = 0.125f;  // traces stop this far short of a surface
inline constexpr float CM_NONAXIAL_ALLOWANCE = 2048.0f;   // box reach at non-axial node planes
inline constexpr int CM_BOX_PLANES = 12;
inline constexpr int CM_BOX_SIDES = 6;
inline constexpr int CM_MAX_NAME = 64;
// Deepest node tree the loader accepts; the sweeps recurse once per level.
inline constexpr int CM_MAX_NODE_DEPTH = 1024;

// Patch building
inline constexpr int MAX_GRID_SIZE = 129;
inline constexpr int MAX_PATCH_VERTS = 1024;
inline constexpr int MAX_PATCH_PLANES = 2048;
inline constexpr int MAX_FACETS = 1024;
inline constexpr int MAX_FACET_BORDERS = 26;  // border planes of a facet, its own plane included
inline constexpr int MAX_POINTS_ON_WINDING = 64;

// ---------------------------------------------------------------------------
// Records of the loaded model

struct clipBrushSide_t {
    clipPlane_t *plane;
    int surfaceFlags;
    int shaderNum;
};

struct clipNode_t {
    clipPlane_t *plane;
    int children[2];  // >= 0 a node, < 0 the leaf -1 - child
};

struct clipLeafIndex_t;

// A leaf's runs point into the leaf brush and leaf surface lists (the
// inline models and the box have runs of their own).
struct clipLeaf_t {
    int cluster;
    int area;
    const int *brushes;  // indexes into the brushes
    int numBrushes;
    const int *surfaces;  // indexes into the surfaces
    int numSurfaces;
    const clipLeafIndex_t *index;  // a world leaf of many brushes: where they lie; else null
};

// Where the brushes of a world leaf of many brushes lie (a compiler that
// cuts a big level only coarsely leaves a hundred brushes in a leaf), so
// that a sweep through it tests only the brushes it comes near: the run of
// the leaf's brushes in chunks, each a tree of boxes over the bounds that
// the brushes' axial sides give them. A sweep that passes no brush's
// bounds, grown by its own reach and a margin, cannot touch the brush, so
// the brushes it skips would have changed nothing; the others it tests in
// the leaf's own order, exactly as a walk over the whole run would.
// A leaf with fewer brushes is walked brush by brush: in a fine tree a sweep
// meets most brushes of a leaf already tested in a leaf before, which the
// walk passes over at once.
inline constexpr int CM_INDEXED_LEAF_BRUSHES = 32;
inline constexpr int CM_LEAF_CHUNK_BRUSHES = 1024;  // brushes of one chunk, one bit each on the stack
inline constexpr int CM_LEAF_TREE_STACK = 64;       // deeper than a balanced tree of a chunk gets
// Bounds and sweeps beyond this many units from the origin are left to the
// walk over the whole run: there the margin below would be within a float's
// rounding.
inline constexpr float CM_LEAF_INDEX_RANGE = 262144.0f;
inline constexpr float CM_LEAF_INDEX_MARGIN = 1.0f;  // past the surface clip distance and rounding

struct clipBoxNode_t {
    vec3_t mins, maxs;
    int child;  // >= 0: the second child (the first follows this node); < 0: the brush -1 - child of the chunk
};

struct clipLeafChunk_t {
    int first;  // the chunk's place in the leaf's run
    int count;
    const clipBoxNode_t *nodes;  // the root first; null when no brush of the chunk has bounds
    const int *unbounded;        // brushes of the chunk without bounds (tested whatever the sweep)
    int numUnbounded;
};

struct clipLeafIndex_t {
    int numChunks;
    const clipLeafChunk_t *chunks;
};

// Test hook: when set, sweeps walk every leaf brush by brush, as if no leaf
// had an index (the results are the same).
extern bool cm_walkEveryLeafBrush;

struct clipModel_t {
    vec3_t mins, maxs;
    clipLeaf_t leaf;  // the model's own brushes and surfaces; empty for the world
};

struct clipBrush_t {
    int shaderNum;
    int contents;
    vec3_t bounds[2];
    int numSides;
    clipBrushSide_t *sides;
    int checkcount;  // the trace that last examined it
};

struct clipArea_t {
    int floodnum;    // group of connected areas
    int floodvalid;  // stamp of the last regrouping that reached it
};

struct patchPlane_t {
    float plane[4];  // normal and distance
    int signbits;
};

struct patchFacet_t {
    int surfacePlane;
    int numBorders;
    int borderPlanes[MAX_FACET_BORDERS];
    int borderInward[MAX_FACET_BORDERS];  // 1: the facet lies in front of that border plane
};

struct patchCollision_t {
    vec3_t bounds[2];
    int numPlanes;
    patchPlane_t *planes;
    int numFacets;
    patchFacet_t *facets;
};

struct clipPatch_t {
    int checkcount;
    int surfaceFlags;
    int contents;
    patchCollision_t *pc;
};

struct collisionMap_t {
    char name[CM_MAX_NAME];

    int numShaders;
    mapShader_t *shaders;

    int numBrushSides;
    clipBrushSide_t *brushsides;  // + CM_BOX_SIDES for the box

    int numPlanes;
    clipPlane_t *planes;  // + CM_BOX_PLANES for the box

    int numNodes;
    clipNode_t *nodes;

    int numLeafs;
    clipLeaf_t *leafs;

    int numLeafBrushes;  // the file's entries
    int *leafbrushes;    // + 1 entry for the box

    int numLeafSurfaces;
    int *leafsurfaces;

    int numSubModels;
    clipModel_t *cmodels;

    int numBrushes;
    clipBrush_t *brushes;  // + 1 for the box

    int numClusters;
    int clusterBytes;
    byte *visibility;
    int vised;

    int numEntityChars;
    char *entityString;

    int numAreas;
    clipArea_t *areas;
    int *areaPortals;  // numAreas * numAreas reference counts

    int numSurfaces;
    clipPatch_t **surfaces;  // null for every surface that is not a patch

    int floodvalid;
    int checkcount;
};

// The box model and its storage: slots of the map's tables once a map is
// loaded, small static tables before.
struct clipBoxModel_t {
    clipModel_t model;
    clipPlane_t *planes;
    clipBrush_t *brush;
};

// ---------------------------------------------------------------------------
// The trace work record

struct traceSphere_t {
    int use;
    float radius;
    float halfheight;
    vec3_t offset;  // the sphere centres lie at the trace point +/- offset
};

struct cmTraceThread_t;

struct traceJob_t {
    vec3_t start;
    vec3_t end;
    vec3_t size[2];     // half sizes about the centre: mins, maxs
    vec3_t offsets[8];  // offsets[signbits] = the corner furthest behind a plane
    vec3_t extents;     // size[1], or 0 for a point
    vec3_t bounds[2];   // the box swept from start to end
    vec3_t modelOrigin;
    int contents;
    int isPoint;
    traceResult_t trace;
    traceSphere_t sphere;
    cmTraceThread_t *thread;  // the tracing thread's own state; null on the thread that loaded the map
    // For the leaf indexes (world sweeps only), set at the first indexed
    // leaf: whether they may be used, the reach of the swept shape past its
    // centre grown by the margin, the inverse of the move on each axis and
    // the axes it hardly moves along.
    int leafIndexPrepared;
    int useLeafIndex;
    vec3_t cullReach;
    vec3_t cullInverse;
    int cullStill[3];
};

// ---------------------------------------------------------------------------
// Traces on other threads
//
// The thread that loads the map traces with the map's own check counters,
// statistics counters and temporary box. Any other thread may trace while
// that thread waits for it (the bot library builds its area visibility on a
// pool of threads): it gets a record of its own on its first trace, so that
// no two threads write the same memory. Its counters join the map's when the
// thread ends.
struct cmTraceThread_t {
    int mapSerial;  // the map load it was made for
    int checkcount;
    std::vector<int> brushChecks;  // per brush of the map, the box's slot included
    std::vector<int> patchChecks;  // per surface of the map
    clipBoxModel_t box;
    clipPlane_t boxPlanes[CM_BOX_PLANES];
    clipBrushSide_t boxSides[CM_BOX_SIDES];
    clipBrush_t boxBrush;
    int boxLeafBrush;
    int64_t traces, brushTraces, patchTraces, pointContents;
    ~cmTraceThread_t();
};

// The calling thread's record, made or renewed for the loaded map; null on
// the thread that loaded the map.
cmTraceThread_t *CM_TracingThread();
// The temporary box of the calling thread.
clipBoxModel_t *CM_ThreadBox(cmTraceThread_t *thread);

// ---------------------------------------------------------------------------
// Shared state

extern collisionMap_t cmMap;
extern clipBoxModel_t cmBox;
extern cvarEntry_t *cm_noAreas;
extern cvarEntry_t *cm_noCurves;
extern cvarEntry_t *cm_playerCurveClip;

// cm_load.cpp
clipModel_t *CM_ClipHandleToModel(clipModelHandle_t handle);
void CM_ClearMap();

// cm_test.cpp
struct leafCollector_t;
typedef void (*leafStore_t)(leafCollector_t *collector, int nodenum);
struct leafCollector_t {
    int count;
    int maxcount;
    int overflowed;
    int *list;
    vec3_t bounds[2];
    int lastLeaf;
    leafStore_t storeLeafs;
};
void CM_LeafsInBox_r(leafCollector_t *collector, int nodenum);
void CM_CollectLeaf(leafCollector_t *collector, int nodenum);
void CM_FloodArea_r(int areaNum, int floodnum);

// cm_trace.cpp
void CM_RunTrace(traceResult_t *result, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                 clipModelHandle_t model, const vec3_t origin, int contentMask, int capsule,
                 const traceSphere_t *sphere);
void CM_PositionTestLeaf(traceJob_t *tw, const clipLeaf_t *leaf);
void CM_ClipTraceToLeaf(traceJob_t *tw, const clipLeaf_t *leaf);

// cm_capsule.cpp
void CM_PositionTestCapsules(traceJob_t *tw, clipModelHandle_t model);
void CM_SweepCapsuleAgainstCapsule(traceJob_t *tw, clipModelHandle_t model);
void CM_ClipTraceToSphere(traceJob_t *tw, const vec3_t origin, float radius, const vec3_t start, const vec3_t end);
void CM_ClipTraceToCylinder(traceJob_t *tw, const vec3_t origin, float radius, float halfheight,
                            const vec3_t start, const vec3_t end);
float CM_PointSegmentDistanceSq(const vec3_t point, const vec3_t segStart, const vec3_t segEnd, const vec3_t dir);

// cm_patch.cpp: building
struct patchGrid_t {
    int width;   // columns, the first index
    int height;  // rows, the second index
    int wrapWidth;
    int wrapHeight;
    vec3_t points[MAX_GRID_SIZE][MAX_GRID_SIZE];  // [column][row]
};

// A convex polygon: its point count, then the points, in one zone block.
struct clipWinding_t {
    int numpoints;
    vec3_t *p;  // the points, stored right after this record
};

// Frees the winding it holds when it goes out of scope (also when an error
// unwinds through the caller).
struct windingHolder_t {
    clipWinding_t *w;
    ~windingHolder_t() { Reset(nullptr); }
    void Reset(clipWinding_t *next);
};

patchCollision_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points);
int CM_PatchPlaneForPoints(const vec3_t p1, const vec3_t p2, const vec3_t p3);
// The generation's shared plane table (the facet steps below work on it).
void CM_ClearPatchTables();
int CM_AddPatchPlane(const float plane[4]);
const patchPlane_t *CM_PatchPlaneAt(int index);
int CM_PlanesMatch(const float a[4], const float b[4], int *flipped);
void CM_GridDetectWrap(patchGrid_t *grid);
void CM_GridRefineColumns(patchGrid_t *grid);
void CM_GridDropDuplicateColumns(patchGrid_t *grid);
void CM_GridSwapAxes(patchGrid_t *grid);
void CM_SetBorderInward(patchFacet_t *facet, const patchGrid_t *grid, int i, int j, int which);
int CM_FacetIsUsable(const patchFacet_t *facet);
void CM_AddFacetBevels(patchFacet_t *facet);

clipWinding_t *Winding_New(int points);
clipWinding_t *BaseWindingForPlane(const vec3_t normal, float dist);
// Keeps the part in front of the plane; *w becomes null when nothing is left.
void Winding_ClipToFront(clipWinding_t **w, const vec3_t normal, float dist, float epsilon);
clipWinding_t *Winding_Duplicate(const clipWinding_t *w);
void FreeWinding(clipWinding_t *w);
void Winding_Extents(const clipWinding_t *w, vec3_t mins, vec3_t maxs);

// The first square with mixed border sides since the last load.
extern vec3_t cmDebugBlock[4];
extern int cmDebugBlockSet;

// cm_patch_test.cpp
int CM_PositionTestPatch(traceJob_t *tw, const patchCollision_t *pc);
void CM_ClipTraceToPatch(traceJob_t *tw, const patchCollision_t *pc);
