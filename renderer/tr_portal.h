// Portals and mirrors: a surface of a portal shader shows a second view,
// rendered before the view that holds it, from a mirrored eye or from a
// camera the client game places with a portal entity.
#pragma once

#include "renderer/tr_local.h"

// Portal entities farther than this from a surface's plane belong to another.
inline constexpr float PORTAL_ENTITY_RANGE = 64;

int R_RenderPortalView(const drawSurfaceRecord_t *record, int entityNumber);
int R_PortalSurfaceOffscreen(const drawSurfaceRecord_t *record);
int R_ComputePortalFrames(const drawSurfaceRecord_t *record, int entityNumber, orientationRecord_t *surface,
                          orientationRecord_t *camera, vec3_t pvsPoint, int *mirrored);
void R_SurfacePlane(const void *surfaceBody, clipPlane_t *plane);
void R_PortalTransformVector(const vec3_t vector, const orientationRecord_t &surface,
                             const orientationRecord_t &camera, vec3_t out);
