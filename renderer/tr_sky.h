// The sky: the visible parts of a sky shader's cube, found by projecting the
// sky surfaces onto the six sides of a cube around the viewer, drawn as an
// outer box, cloud layers and an inner box at the far end of the depth
// range; and the sun with its flare.
#pragma once

#include "renderer/tr_local.h"

inline constexpr int SKY_SUBDIVISIONS = 8;
inline constexpr int SKY_GRID = SKY_SUBDIVISIONS + 1;
inline constexpr int SKY_MAX_CLIP_POINTS = 64;

struct skyState_t {
    // Per side, the smallest and largest s ([0]) and t ([1]) the visible sky
    // reaches.
    float mins[2][6];
    float maxs[2][6];
    // The side being built, indexed by t then s (grid coordinate + 4).
    float points[SKY_GRID][SKY_GRID][3];
    float texCoords[SKY_GRID][SKY_GRID][2];
    float texCoordMin, texCoordMax;
    float cloudTexCoords[6][SKY_GRID][SKY_GRID][2];
};
extern skyState_t sky;

void ClipSkyPolygon(int count, vec3_t points[], int stage);
void R_ProjectSkyPolygon(int count, vec3_t points[]);
void R_MakeSkyVertex(float s, float t, int side, float *texCoord, float *position);
void R_ResetSkyBounds();
void RB_DrawOuterSkyBox(const shaderRecord_t *shader);
void RB_DrawInnerSkyBox(const shaderRecord_t *shader);
void RB_BuildCloudBox(tessBuffer_t *input);
void FillCloudySkySide(const int mins[2], const int maxs[2], bool addIndexes);
void RB_DrawSunQuad();
void R_TranslateMatrix(float out[16], const float matrix[16], const vec3_t v);
