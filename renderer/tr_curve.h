// Curved-surface patch grids: subdivision of quadratic patches into
// gridMesh_t, and the crack stitching and level-of-detail error sharing the
// world loader runs over every grid of a map.
#pragma once

#include "renderer/tr_bsp.h"

// At most this many rows or columns in a grid.
inline constexpr int MAX_GRID_SIZE = 65;

// The grid of a width x height patch of control vertexes (odd sizes of at
// least 3, at most 1024 vertexes), on the zone.
gridMesh_t *R_BuildPatchGrid(int width, int height, const drawVertex_t *controlVertexes);
void R_ReleaseGridMesh(gridMesh_t *grid);
// A copy of the grid with one column (row) inserted before `column` (`row`):
// the averages of its neighbours, with `point` as the position of the vertex
// in `row` (`column`). The old grid is released. Null at the size limit,
// leaving the old grid as it was.
gridMesh_t *R_GridAddColumn(gridMesh_t *grid, int column, int row, const vec3_t point, float lodError);
gridMesh_t *R_GridAddRow(gridMesh_t *grid, int row, int column, const vec3_t point, float lodError);
void R_AverageDrawVerts(const drawVertex_t &a, const drawVertex_t &b, drawVertex_t *out);

// One crack fix between the grids of surfaces i and j: 1 when surface j got
// a grid with an inserted line.
int R_StitchPatchPair(worldSurface_t *surfaces, int i, int j);
// Stitches every pair of grids of one level-of-detail group until no crack
// is left; returns the number of fixes.
int R_StitchAllPatches(worldSurface_t *surfaces, int count);
// Copies the grid's errors to the coinciding edge vertexes of the grids of
// surfaces start .. count - 1 of its group.
void R_ShareGridLodErrors(worldSurface_t *surfaces, int count, int start, gridMesh_t *grid);

// The surface's grid, or null for any other body.
inline gridMesh_t *R_SurfaceGrid(const worldSurface_t &surface) {
    return surface.data && *surface.data == ST_GRID ? reinterpret_cast<gridMesh_t *>(surface.data) : nullptr;
}
