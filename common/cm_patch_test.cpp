// Curved-surface patch collision: position tests and sweeps against the
// facets of a patch, and the debug drawing of the last patch hit.
//
// A facet behaves like a thin brush made of its surface plane and its border
// planes. Each test computes every plane of the patch once into a fixed
// table on the stack and then walks the facets.
#include <cmath>
#include <cstring>

#include "common/cm_local.h"

static constexpr float CM_NO_CROSSING = 99999;  // a plane the ray does not cross
static const vec3_t cmDebugBoxHalf = {15, 15, 28};

void (*cm_botDebugDraw)(void (*drawPolygon)(int color, int pointCount, float *points));

static const patchCollision_t *cmDebugPatch;
static const patchFacet_t *cmDebugFacet;
static cvarEntry_t *r_debugSurfaceUpdate;
static cvarEntry_t *r_debugSurface;
static cvarEntry_t *cm_debugSize;

void CM_ResetDebugPatch() {
    cmDebugPatch = nullptr;
    cmDebugFacet = nullptr;
    cmDebugBlockSet = 0;
}

// Only the map-loading thread's hits are drawn: another thread's traces
// write nothing that thread reads.
static void CM_NoteDebugHit(const traceJob_t *tw, const patchCollision_t *pc, const patchFacet_t *facet) {
    if (tw->thread) return;
    if (!r_debugSurfaceUpdate) r_debugSurfaceUpdate = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
    if (r_debugSurfaceUpdate->integer) {
        cmDebugPatch = pc;
        cmDebugFacet = facet;
    }
}

// ---------------------------------------------------------------------------
// Position test

// The single-player position test: facet by facet, the surface plane and
// then every border moved out by the box's reach or the capsule's radius,
// the box or the capsule's nearer sphere centre tested against each. A point
// is never inside, and there is no test of the bounds first.
[[maybe_unused]] static int CM_PositionTestPatchFacets(const traceJob_t *tw, const patchCollision_t *pc) {
    if (tw->size[0][0] == 0 && tw->size[0][1] == 0 && tw->size[0][2] == 0) return 0;
    // The test point and the moved distance of one plane.
    auto behind = [tw](const float normal[3], float dist, bool border, int signbits) {
        vec3_t p;
        float d = dist;
        if (tw->sphere.use) {
            d += tw->sphere.radius;
            if (Vec3_Dot(normal, tw->sphere.offset) > 0) {
                Vec3_Subtract(tw->start, tw->sphere.offset, p);
            } else {
                Vec3_Add(tw->start, tw->sphere.offset, p);
            }
        } else {
            const float reach = Vec3_Dot(tw->offsets[signbits], normal);
            d = border ? float(double(d) + std::fabs(double(reach))) : d - reach;
            Vec3_Copy(tw->start, p);
        }
        return Vec3_Dot(normal, p) - d <= 0;
    };
    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        const patchPlane_t *surface = &pc->planes[facet->surfacePlane];
        if (!behind(surface->plane, surface->plane[3], false, surface->signbits)) continue;
        int j;
        for (j = 0; j < facet->numBorders; j++) {
            const patchPlane_t *border = &pc->planes[facet->borderPlanes[j]];
            float normal[3] = {border->plane[0], border->plane[1], border->plane[2]};
            float dist = border->plane[3];
            if (facet->borderInward[j]) {
                Vec3_NegateInPlace(normal);
                dist = -dist;
            }
            if (!behind(normal, dist, true, border->signbits)) break;
        }
        if (j == facet->numBorders) return 1;
    }
    return 0;
}

int CM_PositionTestPatch(traceJob_t *tw, const patchCollision_t *pc) {
    if constexpr (zaln::kIsSinglePlayer) return CM_PositionTestPatchFacets(tw, pc);
    for (int i = 0; i < 3; i++) {
        if (tw->bounds[0][i] > pc->bounds[1][i] || tw->bounds[1][i] < pc->bounds[0][i]) return 0;
    }

    // Side of every plane: 0 behind, 1 in front, 2 within the shape's reach.
    // A capsule reaches along a normal as far as its sphere centre furthest
    // that way plus its radius, as its sweeps take it: tested as its box, a
    // capsule that a sweep left resting beside a slanted facet would be
    // found in it by the box's corners.
    int sides[MAX_PATCH_PLANES];
    for (int i = 0; i < pc->numPlanes; i++) {
        const patchPlane_t *p = &pc->planes[i];
        float offset = tw->sphere.use ? std::fabs(Vec3_Dot(tw->sphere.offset, p->plane)) + tw->sphere.radius
                                      : std::fabs(Vec3_Dot(tw->offsets[p->signbits], p->plane));
        float d = Vec3_Dot(tw->start, p->plane) - p->plane[3];
        sides[i] = d < -offset ? 0 : d <= offset ? 2 : 1;
    }

    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        if (sides[facet->surfacePlane] != 2) continue;
        int j;
        for (j = 0; j < facet->numBorders; j++) {
            int side = sides[facet->borderPlanes[j]];
            if (side != 2 && side != facet->borderInward[j]) break;
        }
        if (j == facet->numBorders) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Sweeps

// The plane test of a facet sweep. False when the move stays in front of the
// plane (the facet is missed); *hit when the move enters it later than any
// plane so far.
static bool CM_CheckFacetPlane(const float plane[4], const vec3_t start, const vec3_t end, float *enterFrac,
                               float *leaveFrac, bool *hit) {
    *hit = false;
    float d1 = Vec3_Dot(start, plane) - plane[3];
    float d2 = Vec3_Dot(end, plane) - plane[3];

    if (d1 > 0 && (d2 >= CM_SURFACE_CLIP_EPSILON || d2 >= d1)) return false;
    if (d1 <= 0 && d2 <= 0) return true;

    if (d1 > d2) {
        float f = (d1 - CM_SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f < 0) f = 0;
        if (f > *enterFrac) {
            *enterFrac = f;
            *hit = true;
        }
    } else {
        float f = (d1 + CM_SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f > 1) f = 1;
        if (f < *leaveFrac) *leaveFrac = f;
    }
    return true;
}

// The points a capsule tests a plane from: its sphere centre furthest behind.
static void CM_CapsulePoints(const traceJob_t *tw, const float plane[4], vec3_t start, vec3_t end) {
    if (Vec3_Dot(plane, tw->sphere.offset) > 0) {
        Vec3_Subtract(tw->start, tw->sphere.offset, start);
        Vec3_Subtract(tw->end, tw->sphere.offset, end);
    } else {
        Vec3_Add(tw->start, tw->sphere.offset, start);
        Vec3_Add(tw->end, tw->sphere.offset, end);
    }
}

static void CM_ClipRayToPatch(traceJob_t *tw, const patchCollision_t *pc) {
    int front[MAX_PATCH_PLANES];
    float crossing[MAX_PATCH_PLANES];
    for (int i = 0; i < pc->numPlanes; i++) {
        const patchPlane_t *p = &pc->planes[i];
        float offset = Vec3_Dot(tw->offsets[p->signbits], p->plane);
        float d1 = Vec3_Dot(tw->start, p->plane) - p->plane[3] + offset;
        float d2 = Vec3_Dot(tw->end, p->plane) - p->plane[3] + offset;
        front[i] = d1 > 0;
        if (d1 == d2) {
            crossing[i] = CM_NO_CROSSING;
        } else {
            crossing[i] = d1 / (d1 - d2);
            if (crossing[i] <= 0) crossing[i] = CM_NO_CROSSING;
        }
    }

    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        int s = facet->surfacePlane;
        if (!front[s]) continue;
        float tf = crossing[s];
        if (tf < 0 || tf > tw->trace.fraction) continue;

        int j;
        for (j = 0; j < facet->numBorders; j++) {
            int k = facet->borderPlanes[j];
            if (front[k] == facet->borderInward[j]) {
                if (crossing[k] < tf) break;
            } else {
                if (crossing[k] > tf) break;
            }
        }
        if (j != facet->numBorders) continue;

        CM_NoteDebugHit(tw, pc, facet);
        const patchPlane_t *p = &pc->planes[s];
        float offset = Vec3_Dot(tw->offsets[p->signbits], p->plane);
        float d1 = Vec3_Dot(tw->start, p->plane) - p->plane[3] + offset;
        float d2 = Vec3_Dot(tw->end, p->plane) - p->plane[3] + offset;
        float f = (d1 - CM_SURFACE_CLIP_EPSILON) / (d1 - d2);
        tw->trace.fraction = f < 0 ? 0 : f;
        Vec3_Copy(p->plane, tw->trace.plane.normal);
        tw->trace.plane.dist = p->plane[3];
    }
}

void CM_ClipTraceToPatch(traceJob_t *tw, const patchCollision_t *pc) {
    if (tw->isPoint) {
        CM_ClipRayToPatch(tw, pc);
        return;
    }

    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        float enterFrac = -1, leaveFrac = 1;
        int hitnum = -1;
        float plane[4], bestplane[4] = {0, 0, 0, 0};
        vec3_t start, end;
        bool hit;

        // The facet's own plane.
        const patchPlane_t *sp = &pc->planes[facet->surfacePlane];
        std::memcpy(plane, sp->plane, sizeof(plane));
        if (tw->sphere.use) {
            plane[3] += tw->sphere.radius;
            CM_CapsulePoints(tw, plane, start, end);
        } else {
            plane[3] -= Vec3_Dot(tw->offsets[sp->signbits], plane);
            Vec3_Copy(tw->start, start);
            Vec3_Copy(tw->end, end);
        }
        if (!CM_CheckFacetPlane(plane, start, end, &enterFrac, &leaveFrac, &hit)) continue;
        if (hit) std::memcpy(bestplane, plane, sizeof(plane));

        // Its borders, each facing away from the facet.
        int j;
        for (j = 0; j < facet->numBorders; j++) {
            const patchPlane_t *bp = &pc->planes[facet->borderPlanes[j]];
            std::memcpy(plane, bp->plane, sizeof(plane));
            if (facet->borderInward[j]) {
                for (int l = 0; l < 4; l++) plane[l] = -plane[l];
            }
            if (tw->sphere.use) {
                plane[3] += tw->sphere.radius;
                CM_CapsulePoints(tw, plane, start, end);
            } else {
                plane[3] += std::fabs(Vec3_Dot(tw->offsets[bp->signbits], plane));
                Vec3_Copy(tw->start, start);
                Vec3_Copy(tw->end, end);
            }
            if (!CM_CheckFacetPlane(plane, start, end, &enterFrac, &leaveFrac, &hit)) break;
            if (hit) {
                hitnum = j;
                std::memcpy(bestplane, plane, sizeof(plane));
            }
        }
        if (j < facet->numBorders) continue;
        // Entering through the facet's own plane from behind is no hit.
        if (hitnum == facet->numBorders - 1) continue;

        if (enterFrac < leaveFrac && enterFrac >= 0 && enterFrac < tw->trace.fraction) {
            CM_NoteDebugHit(tw, pc, facet);
            tw->trace.fraction = enterFrac;
            Vec3_Copy(bestplane, tw->trace.plane.normal);
            tw->trace.plane.dist = bestplane[3];
        }
    }
}

// ---------------------------------------------------------------------------
// Debug drawing

void CM_DebugDrawLastPatch(void (*drawPolygon)(int color, int pointCount, float *points)) {
    if (!r_debugSurface) r_debugSurface = Cvar_Get("r_debugSurface", "0", 0);
    if (!cm_debugSize) cm_debugSize = Cvar_Get("cm_debugSize", "2", 0);

    if (r_debugSurface->integer != 1) {
        // The bot library draws its own debug polygons through the same function.
        if (cm_botDebugDraw) cm_botDebugDraw(drawPolygon);
        return;
    }
    if (!cmDebugPatch) return;

    const patchCollision_t *pc = cmDebugPatch;
    const float size = cm_debugSize->value;
    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        for (int k = 0; k < facet->numBorders + 1; k++) {
            int planenum = k < facet->numBorders ? facet->borderPlanes[k] : facet->surfacePlane;
            int inward = k < facet->numBorders ? facet->borderInward[k] : 0;
            float plane[4];
            std::memcpy(plane, pc->planes[planenum].plane, sizeof(plane));
            if (inward) {
                for (int l = 0; l < 4; l++) plane[l] = -plane[l];
            }
            // Pushed out by the debug box's reach along the normal.
            vec3_t v;
            for (int l = 0; l < 3; l++) v[l] = plane[l] > 0 ? cmDebugBoxHalf[l] : -cmDebugBoxHalf[l];
            plane[3] += std::fabs(Vec3_Dot(v, plane)) + size;

            windingHolder_t w{BaseWindingForPlane(plane, plane[3])};
            for (int j = 0; j < facet->numBorders + 1 && w.w; j++) {
                if (j == k) continue;
                int other = j < facet->numBorders ? facet->borderPlanes[j] : facet->surfacePlane;
                int otherInward = j < facet->numBorders ? facet->borderInward[j] : 0;
                float clip[4];
                std::memcpy(clip, pc->planes[other].plane, sizeof(clip));
                if (!otherInward) {
                    for (int l = 0; l < 4; l++) clip[l] = -clip[l];
                }
                for (int l = 0; l < 3; l++) v[l] = clip[l] > 0 ? cmDebugBoxHalf[l] : -cmDebugBoxHalf[l];
                clip[3] -= size + std::fabs(Vec3_Dot(v, clip));
                Winding_ClipToFront(&w.w, clip, clip[3], 0.1f);
            }
            if (w.w) {
                drawPolygon(facet == cmDebugFacet ? 4 : 1, w.w->numpoints, &w.w->p[0][0]);
            } else {
                Com_PrintMessage("winding chopped away by border planes\n");
            }
        }
    }

    // The first square with mixed border sides.
    vec3_t block[3];
    Vec3_Copy(cmDebugBlock[0], block[0]);
    Vec3_Copy(cmDebugBlock[1], block[1]);
    Vec3_Copy(cmDebugBlock[2], block[2]);
    drawPolygon(2, 3, &block[0][0]);
    Vec3_Copy(cmDebugBlock[2], block[0]);
    Vec3_Copy(cmDebugBlock[3], block[1]);
    Vec3_Copy(cmDebugBlock[0], block[2]);
    drawPolygon(2, 3, &block[0][0]);
}
