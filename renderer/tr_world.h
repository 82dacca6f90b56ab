// Walking the loaded world for a view: which leaves the view's cluster and
// the scene's area mask leave potentially visible, the frustum walk over
// them, and the culling and queueing of world and brush-model surfaces.
#pragma once

#include "renderer/tr_bsp.h"

// Every view's world surfaces (nothing without a world in the scene).
void R_CollectWorldSurfaces();
// Stamps the nodes and leaves potentially visible from the view's PVS point.
void R_MarkVisibleLeaves();
// The leaf holding the point; a drop error without a loaded world.
worldNode_t *R_PointInLeaf(const vec3_t point);
void R_WalkWorldNodes(worldNode_t *node, int planeBits);
// Culls one surface of the world or of a brush model and queues it once per view.
void R_CollectWorldSurface(worldSurface_t *surface, shaderRecord_t *shader, int dlightBits);
// The lights of the mask that reach the body, stored in the body.
int R_FaceDlightMask(surfaceFace_t *face, int dlightBits);
int R_GridDlightMask(gridMesh_t *grid, int dlightBits);
// The surfaces of a brush-model entity (the current entity).
void R_CollectBrushModelSurfaces(trRefEntity_t *entity);
int R_BrushModelDlightMask(const inlineModel_t *model);
