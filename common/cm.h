// The collision model: map loading, leafs, clusters, visibility, area
// portals, traces and contents. It also fixes the layout of the compiled map
// file (version 47) that the collision model and the renderer both read.
//
// There is one collision model per process; everything it holds lives on the
// hunk and is released with it. Main thread only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/mathlib.h"
#include "common/types.h"

static_assert(std::endian::native == std::endian::little, "the map file is read in place as little-endian");

// ---------------------------------------------------------------------------
// The map file: a 144-byte header and 17 lumps. Integers are int32 and
// floats IEEE single, all little-endian.

inline constexpr int MAP_FILE_VERSION = 47;
inline constexpr int MAP_LUMP_COUNT = 17;

enum mapLumpIndex_t {
    MAPLUMP_ENTITIES = 0,
    MAPLUMP_SHADERS = 1,
    MAPLUMP_PLANES = 2,
    MAPLUMP_NODES = 3,
    MAPLUMP_LEAFS = 4,
    MAPLUMP_LEAFSURFACES = 5,
    MAPLUMP_LEAFBRUSHES = 6,
    MAPLUMP_MODELS = 7,
    MAPLUMP_BRUSHES = 8,
    MAPLUMP_BRUSHSIDES = 9,
    MAPLUMP_DRAWVERTS = 10,
    MAPLUMP_DRAWINDEXES = 11,
    MAPLUMP_FOGS = 12,
    MAPLUMP_SURFACES = 13,
    MAPLUMP_LIGHTMAPS = 14,
    MAPLUMP_LIGHTGRID = 15,
    MAPLUMP_VISIBILITY = 16,
};

// Surface types of mapSurface_t.
enum mapSurfaceType_t {
    MAPSURF_BAD = 0,
    MAPSURF_PLANAR = 1,
    MAPSURF_PATCH = 2,
    MAPSURF_TRIANGLE_SOUP = 3,
    MAPSURF_FLARE = 4,
};

inline constexpr int MAP_LIGHTMAP_SIZE = 128;                                  // texels on a side
inline constexpr int MAP_LIGHTMAP_BYTES = MAP_LIGHTMAP_SIZE * MAP_LIGHTMAP_SIZE * 3;  // one lump 14 record
inline constexpr int MAP_LIGHTGRID_CELL_BYTES = 8;
inline constexpr int MAP_VIS_HEADER_BYTES = 8;  // cluster count, bytes per row

struct mapLump_t {
    int32_t fileOffset;
    int32_t fileLength;
};

struct mapHeader_t {
    char ident[4];  // not checked by any reader
    int32_t version;
    mapLump_t lumps[MAP_LUMP_COUNT];
};

struct mapShader_t {
    char shader[64];
    int32_t surfaceFlags;
    int32_t contentFlags;
};

struct mapPlane_t {
    float normal[3];
    float dist;
};

struct mapNode_t {
    int32_t planeNum;
    int32_t children[2];  // >= 0 a node, < 0 the leaf -1 - child; child 0 is the front
    int32_t mins[3];
    int32_t maxs[3];
};

struct mapLeaf_t {
    int32_t cluster;  // -1 none
    int32_t area;     // -1 none
    int32_t mins[3];
    int32_t maxs[3];
    int32_t firstLeafSurface;
    int32_t numLeafSurfaces;
    int32_t firstLeafBrush;
    int32_t numLeafBrushes;
};

struct mapModel_t {
    float mins[3];
    float maxs[3];
    int32_t firstSurface;
    int32_t numSurfaces;
    int32_t firstBrush;
    int32_t numBrushes;
};

// The first six sides of a brush are its axial sides -x, +x, -y, +y, -z, +z.
struct mapBrush_t {
    int32_t firstSide;
    int32_t numSides;
    int32_t shaderNum;
};

struct mapBrushSide_t {
    int32_t planeNum;
    int32_t shaderNum;
};

struct mapDrawVert_t {
    float xyz[3];
    float st[2];
    float lightmap[2];
    float normal[3];
    uint8_t color[4];
};

struct mapFog_t {
    char shader[64];
    int32_t brushNum;
    int32_t visibleSide;  // -1 none, counted from the brush's first side
};

struct mapSurface_t {
    int32_t shaderNum;
    int32_t fogNum;
    int32_t surfaceType;  // mapSurfaceType_t
    int32_t firstVert;
    int32_t numVerts;
    int32_t firstIndex;
    int32_t numIndexes;
    int32_t lightmapNum;
    int32_t unused[4];
    float flareOrigin[3];
    float bounds0[3];  // flare: colour; patch: one corner of its bounds
    float bounds1[3];  // patch: the opposite corner
    float normal[3];   // planar face or flare
    int32_t patchWidth;
    int32_t patchHeight;
};

static_assert(sizeof(mapLump_t) == 8);
static_assert(sizeof(mapHeader_t) == 144);
static_assert(offsetof(mapHeader_t, version) == 4);
static_assert(offsetof(mapHeader_t, lumps) == 8);
static_assert(sizeof(mapShader_t) == 72);
static_assert(offsetof(mapShader_t, surfaceFlags) == 64);
static_assert(offsetof(mapShader_t, contentFlags) == 68);
static_assert(sizeof(mapPlane_t) == 16);
static_assert(sizeof(mapNode_t) == 36);
static_assert(offsetof(mapNode_t, mins) == 12);
static_assert(offsetof(mapNode_t, maxs) == 24);
static_assert(sizeof(mapLeaf_t) == 48);
static_assert(offsetof(mapLeaf_t, firstLeafSurface) == 32);
static_assert(offsetof(mapLeaf_t, firstLeafBrush) == 40);
static_assert(sizeof(mapModel_t) == 40);
static_assert(offsetof(mapModel_t, firstSurface) == 24);
static_assert(offsetof(mapModel_t, firstBrush) == 32);
static_assert(sizeof(mapBrush_t) == 12);
static_assert(sizeof(mapBrushSide_t) == 8);
static_assert(sizeof(mapDrawVert_t) == 44);
static_assert(offsetof(mapDrawVert_t, normal) == 28);
static_assert(offsetof(mapDrawVert_t, color) == 40);
static_assert(sizeof(mapFog_t) == 72);
static_assert(sizeof(mapSurface_t) == 104);
static_assert(offsetof(mapSurface_t, flareOrigin) == 48);
static_assert(offsetof(mapSurface_t, bounds0) == 60);
static_assert(offsetof(mapSurface_t, bounds1) == 72);
static_assert(offsetof(mapSurface_t, normal) == 84);
static_assert(offsetof(mapSurface_t, patchWidth) == 96);
static_assert(offsetof(mapSurface_t, patchHeight) == 100);

// ---------------------------------------------------------------------------
// Limits

// Clip handles 0 .. MAX_SUBMODELS - 1; the two highest are the temporary
// capsule and box, so a map holds at most CM_MAX_INLINE_MODELS models.
inline constexpr int MAX_SUBMODELS = 512;
inline constexpr int CAPSULE_CLIP_HANDLE = 510;
inline constexpr int BOX_CLIP_HANDLE = 511;
inline constexpr int CM_MAX_INLINE_MODELS = CAPSULE_CLIP_HANDLE;

// A snapshot carries a 32-byte area mask, so a map has at most 256 areas.
inline constexpr int MAX_MAP_AREA_BYTES = 32;
inline constexpr int MAX_MAP_AREAS = MAX_MAP_AREA_BYTES * 8;

// The contents of the temporary box (until CM_SetBoxContents) and of every
// hit on the temporary capsule.
inline constexpr int CM_BOX_CONTENTS = 0x2000000;

// Leafs a start-solid test gathers at most.
inline constexpr int CM_MAX_POSITION_LEAFS = 1024;

// ---------------------------------------------------------------------------
// Shared records

// A collision model handle: 0 the world, 1 .. count - 1 the inline models,
// CAPSULE_CLIP_HANDLE and BOX_CLIP_HANDLE the temporary shapes.
typedef int clipModelHandle_t;

// The result of a trace; the game modules read it field by field.
struct traceResult_t {
    int32_t allSolid;    // the whole move lies inside solid
    int32_t startSolid;  // the start position is inside solid
    float fraction;      // part of the move completed, 1.0 = nothing hit
    vec3_t endPos;       // where the move stopped
    clipPlane_t plane;   // surface hit
    int32_t surfaceFlags;
    int32_t contents;    // contents of what was hit
    int32_t entityNum;   // filled by the server
};
static_assert(sizeof(traceResult_t) == 56);
static_assert(offsetof(traceResult_t, startSolid) == 4);
static_assert(offsetof(traceResult_t, fraction) == 8);
static_assert(offsetof(traceResult_t, endPos) == 12);
static_assert(offsetof(traceResult_t, plane) == 24);
static_assert(offsetof(traceResult_t, surfaceFlags) == 44);
static_assert(offsetof(traceResult_t, contents) == 48);
static_assert(offsetof(traceResult_t, entityNum) == 52);

// ---------------------------------------------------------------------------
// Statistics of the collision work, printed and zeroed by the frame while
// com_showtrace is set ("%4i traces  (%ib %ip) %4i points\n" with traces,
// brush tests, patch tests and point-leaf lookups in that order). 64 bits:
// a map's first bot-navigation build makes billions of brush tests without
// a frame in between.
extern int64_t cm_traces;
extern int64_t cm_brushTraces;
extern int64_t cm_patchTraces;
extern int64_t cm_pointContents;

// ---------------------------------------------------------------------------
// Loading

// Loads "name" (the full path, e.g. "maps/q.bsp") through the filesystem and
// writes the file's checksum. A client load (clientLoad 1) of the map the
// server has loaded reuses it. Every failure is a drop error.
void CM_LoadMap(const char *name, int clientLoad, int *checksum);
// The same from a file already in memory; name is used for messages and
// kept as the map's name for a server load. The buffer is not kept.
void CM_LoadMapFromBuffer(const char *name, const void *data, int length, int clientLoad, int *checksum);
// Forgets the loaded model; the next CM_LoadMap reads the file again.
void CM_ForgetMap();

// Models
clipModelHandle_t CM_InlineModel(int index);
int CM_InlineModelCount();
void CM_ModelExtents(clipModelHandle_t model, vec3_t mins, vec3_t maxs);
const char *CM_MapEntityText();
// The temporary box (511) or, with capsule non-zero, capsule (510) of those
// bounds; valid until the next call.
clipModelHandle_t CM_MakeBoxModel(const vec3_t mins, const vec3_t maxs, int capsule);
void CM_SetBoxContents(int contents);

// ---------------------------------------------------------------------------
// Leafs, clusters, visibility and areas

int CM_LeafAtPoint(const vec3_t point);
int CM_LeafAtPointFromNode(const vec3_t point, int node);
// Leafs touched by the box, at most capacity; *lastLeaf gets the last one
// reached that has a cluster (including those dropped for lack of room).
int CM_LeafsInBox(const vec3_t mins, const vec3_t maxs, int *list, int capacity, int *lastLeaf);
int CM_LeafCluster(int leaf);
int CM_LeafArea(int leaf);
int CM_ClusterCount();
int CM_ClusterRowBytes();
int CM_AreaCount();
// The visibility row of the cluster (CM_ClusterRowBytes bytes, bit c set
// when cluster c may be visible); null when no map is loaded.
const byte *CM_ClusterVisibility(int cluster);
int CM_AreasLinked(int area1, int area2);
void CM_AdjustAreaPortalState(int area1, int area2, int open);
void CM_RenumberAreaGroups();
// Sets (ORs) the bit of every area connected to area (-1: all areas) into
// buffer, writing at most bufferSize bytes; returns the bytes of the set,
// (area count + 7) / 8, never more than bufferSize.
int CM_FillAreaBits(byte *buffer, int bufferSize, int area);

// ---------------------------------------------------------------------------
// Traces and contents

// Absent mins or maxs count as (0, 0, 0).
void CM_SweepBox(traceResult_t *result, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                 clipModelHandle_t model, int contentMask, int capsule);
void CM_SweepBoxTransformed(traceResult_t *result, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, clipModelHandle_t model, int contentMask, const vec3_t origin,
                            const vec3_t angles, int capsule);
int CM_ContentsAtPoint(const vec3_t point, clipModelHandle_t model);
int CM_ContentsAtPointTransformed(const vec3_t point, clipModelHandle_t model, const vec3_t origin,
                                  const vec3_t angles);

// ---------------------------------------------------------------------------
// Debug drawing of the last patch hit: drawPolygon(colour, pointCount,
// points), colour bit 0 red, bit 1 green, bit 2 blue.
// With r_debugSurface other than 1 the drawing is handed to the bot
// library's debug polygons: the server sets this hook (null draws nothing).
void CM_DebugDrawLastPatch(void (*drawPolygon)(int color, int pointCount, float *points));
extern void (*cm_botDebugDraw)(void (*drawPolygon)(int color, int pointCount, float *points));
// Forgets the last patch hit (done at every load and by CM_ForgetMap).
void CM_ResetDebugPatch();
