// The renderer's view of the loaded world map: surfaces, BSP nodes and
// leaves, inline models, fog volumes, light grid, visibility and entity text.
#pragma once

#include "renderer/tr_local.h"

// The shader record of the map file, kept as it lies.
struct worldShader_t {
    char shader[64];
    int32_t surfaceFlags;
    int32_t contentFlags;
};

struct worldSurface_t {
    int viewCount;           // keeps a surface from being added twice in one view
    shaderRecord_t *shader;
    int fogIndex;            // the map's fog number plus one, 0 = none
    int32_t *data;           // the surface body; its first field is the surface type
};

struct flareSurface_t {
    int32_t surfaceType;  // ST_FLARE
    vec3_t origin;
    vec3_t normal;
    vec3_t colour;
};

struct worldNode_t {
    int contents;  // -1 for a decision node
    int visFrame;
    vec3_t mins, maxs;
    worldNode_t *parent;
    // Decision nodes.
    clipPlane_t *plane;
    worldNode_t *children[2];
    // Leaves.
    int cluster;
    int area;
    worldSurface_t **firstMarkSurface;
    int numMarkSurfaces;
};

struct inlineModel_t {
    vec3_t bounds[2];
    worldSurface_t *firstSurface;
    int numSurfaces;
};

struct bspWorld_t {
    char name[MAX_QPATH];
    char baseName[MAX_QPATH];
    int dataSize;

    int numShaders;
    worldShader_t *shaders;

    int numInlineModels;
    inlineModel_t *inlineModels;

    int numPlanes;
    clipPlane_t *planes;

    int numNodes, numDecisionNodes;
    worldNode_t *nodes;

    int numSurfaces;
    worldSurface_t *surfaces;

    int numMarkSurfaces;
    worldSurface_t **markSurfaces;

    int numFogs;  // entry 0 stands for no fog
    fogVolume_t *fogs;

    vec3_t lightGridOrigin, lightGridSize, lightGridInverseSize;
    int lightGridBounds[3];
    byte *lightGridData;  // 8 bytes a cell, x fastest, or null

    int numClusters, clusterBytes;
    const byte *vis;
    byte *noVis;  // all ones, for views with no row

    char *entityString;
    const char *entityParsePoint;
};

// Facts of the loaded world kept beside the record.
struct worldGlobals_t {
    vec3_t sunDirection;
    shaderRecord_t *sunShader;
};
extern worldGlobals_t worldGlobals;

// Null until a world map has loaded completely.
extern bspWorld_t *tr_world;

// At most this many fog volumes (entry 0 included) fit the draw-surface key.
inline constexpr int MAX_WORLD_FOGS = 32;
inline constexpr int MAX_FACE_POINTS = 64;
inline constexpr int MAX_PATCH_CONTROL_POINTS = 1024;
inline constexpr int SURFACE_BLOCK_BYTES = 262144;
inline constexpr int SURFACE_FLAG_NODRAW = 0x80;

void RE_LoadWorldMap(const char *name);
void RE_AttachVisData(const byte *vis);
int RE_NextEntityToken(char *buffer, int size);
shaderRecord_t *ShaderForShaderNum(int shaderNum, int lightmapIndex);
// A map colour (R, G, B, A) shifted by the map's overbright bits against the
// display's, keeping the hue where it would saturate.
void R_ColorShiftLightingBytes(const byte in[4], byte out[4]);
// Forgets the world (at renderer start).
void R_ClearWorld();

// Appends to the list the faces and grids below the node that a mark in the
// box along the direction may cover, each once per view count.
void R_MarkFragmentsInBox(worldNode_t *node, const vec3_t mins, const vec3_t maxs, worldSurface_t **list,
                          int listSize, int *count, const vec3_t direction);
