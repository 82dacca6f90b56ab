// Capsule collision: an upright capsule (two spheres of one radius joined by
// a vertical cylinder) traced against the temporary capsule model, sphere by
// sphere and by its cylinder.
#include <cstring>

#include "common/cm_local.h"

// The hit distance is taken against radius + this margin.
static constexpr float CM_SPHERE_MARGIN = 1.0f;

// Square root as disc times its reciprocal square root, with two Newton
// steps on the bit estimate.
static float CM_SquareRoot(float x) {
    // y approximates 1 / sqrt(x), so x * y is the root: for x = 4, y nears 0.5 and the result
    // nears 2. x must be above zero, which both callers ensure by returning on disc <= 0.
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    bits = 0x5f3759df - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, 4);
    y = y * (1.5f - 0.5f * x * y * y);
    y = y * (1.5f - 0.5f * x * y * y);
    return x * y;
}

// dir must be the unit vector from a towards b, because the projection is not divided by its
// length. With a (0, 0, 0), b (10, 0, 0) and p (5, 3, 0) the foot is (5, 0, 0) and the result 9.
// With p (14, 3, 0) the foot lies past b, so the distance to b counts: 16 + 9 = 25.
float CM_PointSegmentDistanceSq(const vec3_t p, const vec3_t a, const vec3_t b, const vec3_t dir) {
    vec3_t v, m;
    Vec3_Subtract(p, a, v);
    Vec3_MA(a, Vec3_Dot(v, dir), dir, m);  // the foot of p on the line

    for (int j = 0; j < 3; j++) {
        // The foot beyond both ends on this axis: the nearer end is the closest point.
        if ((m[j] > a[j] && m[j] > b[j]) || (m[j] < a[j] && m[j] < b[j])) {
            vec3_t d;
            if (Math_AbsFloat(m[j] - a[j]) < Math_AbsFloat(m[j] - b[j])) {
                Vec3_Subtract(p, a, d);
            } else {
                Vec3_Subtract(p, b, d);
            }
            return Vec3_LengthSquared(d);
        }
    }
    vec3_t d;
    Vec3_Subtract(p, m, d);
    return Vec3_LengthSquared(d);
}

// The capsule of the model's bounds: centre, radius, half height and the
// two sphere centres.
struct capsuleShape_t {
    vec3_t centre;
    float radius;
    // From the centre to the tip, round cap included.
    float halfheight;
    vec3_t top, bottom;
};

// The width is read from the x axis alone. Bounds (-15, -15, -24) to (15, 15, 32) give centre z 4,
// half height 28 and radius 15, so the sphere centres lie 13 above and below the centre, at z 17
// and -9.
static void CM_ModelCapsule(clipModelHandle_t model, capsuleShape_t *c) {
    vec3_t mins, maxs;
    CM_ModelExtents(model, mins, maxs);
    for (int i = 0; i < 3; i++) c->centre[i] = (mins[i] + maxs[i]) * 0.5f;
    float halfwidth = maxs[0] - c->centre[0];
    c->halfheight = maxs[2] - c->centre[2];
    // Capping the radius at the half height keeps t from going negative, which would put top below
    // bottom; bounds wider than tall become a single sphere.
    c->radius = halfwidth > c->halfheight ? c->halfheight : halfwidth;
    float t = c->halfheight - c->radius;
    Vec3_Copy(c->centre, c->top);
    c->top[2] += t;
    Vec3_Copy(c->centre, c->bottom);
    c->bottom[2] -= t;
}

void CM_PositionTestCapsules(traceJob_t *tw, clipModelHandle_t model) {
    capsuleShape_t c;
    CM_ModelCapsule(model, &c);
    // Two spheres overlap when their centres are closer than the sum of their radii, so one
    // capsule can be tested as points against the other grown by r.
    float r = tw->sphere.radius + c.radius;
    float r2 = r * r;

    vec3_t top, bottom;
    Vec3_Add(tw->start, tw->sphere.offset, top);
    Vec3_Subtract(tw->start, tw->sphere.offset, bottom);

    vec3_t d;
    bool solid = false;
    const float *model_[2] = {c.top, c.bottom};
    const float *trace_[2] = {top, bottom};
    for (const float *m : model_) {
        for (const float *t : trace_) {
            Vec3_Subtract(m, t, d);
            if (Vec3_LengthSquared(d) < r2) solid = true;
        }
    }
    if (!solid && ((top[2] >= c.bottom[2] && top[2] <= c.top[2]) ||
                   (bottom[2] >= c.bottom[2] && bottom[2] <= c.top[2]))) {
        // Beside the cylinder: horizontal distance to the axis.
        Vec3_Subtract(top, c.centre, d);
        d[2] = 0;
        if (Vec3_LengthSquared(d) < r2) solid = true;
    }
    if (solid) {
        // Without an overlap the trace is left as it was.
        tw->trace.startSolid = tw->trace.allSolid = 1;
        tw->trace.fraction = 0;
    }
}

// Sweeps a point against a sphere whose radius already includes the moving one's. For radius 30 at
// the origin and a move from x = -100 to 100, r is 31, b -200, c 9039 and disc 3844; the root 62
// gives a distance of 69, and over the length 200 a fraction of 0.345, which stops at x = -31.
void CM_ClipTraceToSphere(traceJob_t *tw, const vec3_t origin, float radius, const vec3_t start,
                          const vec3_t end) {
    vec3_t v;
    Vec3_Subtract(start, origin, v);
    if (Vec3_LengthSquared(v) < radius * radius) {
        tw->trace.startSolid = 1;
        tw->trace.fraction = 0;
        Vec3_Subtract(end, origin, v);
        if (Vec3_LengthSquared(v) < radius * radius) tw->trace.allSolid = 1;
        return;
    }

    vec3_t dir;
    Vec3_Subtract(end, start, dir);
    float length = Vec3_Normalize(dir);
    float l1 = CM_PointSegmentDistanceSq(origin, start, end, dir);
    Vec3_Subtract(end, origin, v);
    float l2 = Vec3_LengthSquared(v);
    float reach = radius + CM_SURFACE_CLIP_EPSILON;
    // Nowhere near the sphere along the whole move.
    if (!(l1 < radius * radius || l2 <= reach * reach)) return;

    Vec3_Subtract(start, origin, v);
    float b = 2.0f * Vec3_Dot(dir, v);
    float r = radius + CM_SPHERE_MARGIN;
    float c = Vec3_LengthSquared(v) - r * r;
    float disc = b * b - 4.0f * c;
    if (disc <= 0) return;

    float sq = CM_SquareRoot(disc);
    float f = (-b - sq) * 0.5f;
    // A negative distance means the start is already within the margin, so the move stops at once.
    f = f < 0 ? 0 : f / length;
    // Only an earlier hit replaces the stored one, so the sweep's successive calls leave the
    // nearest.
    if (f < tw->trace.fraction) {
        tw->trace.fraction = f;
        vec3_t intersection;
        Vec3_Subtract(end, start, dir);
        Vec3_MA(start, f, dir, intersection);
        Vec3_Subtract(intersection, origin, dir);
        Vec3_Scale(dir, 1.0f / r, tw->trace.plane.normal);
        vec3_t world;
        Vec3_Add(tw->modelOrigin, intersection, world);
        tw->trace.plane.dist = Vec3_Dot(tw->trace.plane.normal, world);
        tw->trace.contents = CM_BOX_CONTENTS;
    }
}

// The sphere sweep's arithmetic in the horizontal plane, with height checked separately: at the
// start for solidity, and at the hit point for a hit.
void CM_ClipTraceToCylinder(traceJob_t *tw, const vec3_t origin, float radius, float halfheight,
                            const vec3_t start, const vec3_t end) {
    vec3_t start2d, end2d, org2d, v;
    Vec3_Set(start2d, start[0], start[1], 0);
    Vec3_Set(end2d, end[0], end[1], 0);
    Vec3_Set(org2d, origin[0], origin[1], 0);
    bool withinHeight = start[2] >= origin[2] - halfheight && start[2] <= origin[2] + halfheight;

    Vec3_Subtract(start2d, org2d, v);
    if (withinHeight && Vec3_LengthSquared(v) < radius * radius) {
        tw->trace.startSolid = 1;
        tw->trace.fraction = 0;
        Vec3_Subtract(end2d, org2d, v);
        if (Vec3_LengthSquared(v) < radius * radius) tw->trace.allSolid = 1;
        return;
    }

    vec3_t dir;
    Vec3_Subtract(end2d, start2d, dir);
    float length = Vec3_Normalize(dir);
    float l1 = CM_PointSegmentDistanceSq(org2d, start2d, end2d, dir);
    Vec3_Subtract(end2d, org2d, v);
    float l2 = Vec3_LengthSquared(v);
    float reach = radius + CM_SURFACE_CLIP_EPSILON;
    if (!(l1 < radius * radius || l2 <= reach * reach)) return;

    Vec3_Subtract(start, origin, v);
    v[2] = 0;
    float b = 2.0f * (v[0] * dir[0] + v[1] * dir[1]);
    float r = radius + CM_SPHERE_MARGIN;
    float c = v[0] * v[0] + v[1] * v[1] - r * r;
    float disc = b * b - 4.0f * c;
    if (disc <= 0) return;

    float sq = CM_SquareRoot(disc);
    float f = (-b - sq) * 0.5f;
    f = f < 0 ? 0 : f / length;
    if (f < tw->trace.fraction) {
        vec3_t intersection, d;
        // f is a share of the horizontal length, but it holds for the full move too, since all
        // three axes advance in proportion.
        Vec3_Subtract(end, start, d);
        Vec3_MA(start, f, d, intersection);
        // Only a hit on the cylinder's own height counts.
        if (intersection[2] >= origin[2] - halfheight && intersection[2] <= origin[2] + halfheight) {
            tw->trace.fraction = f;
            Vec3_Subtract(intersection, origin, d);
            d[2] = 0;
            Vec3_Scale(d, 1.0f / r, tw->trace.plane.normal);
            vec3_t world;
            Vec3_Add(tw->modelOrigin, intersection, world);
            tw->trace.plane.dist = Vec3_Dot(tw->trace.plane.normal, world);
            tw->trace.contents = CM_BOX_CONTENTS;
        }
    }
}

void CM_SweepCapsuleAgainstCapsule(traceJob_t *tw, clipModelHandle_t model) {
    vec3_t mins, maxs;
    CM_ModelExtents(model, mins, maxs);
    // Nothing when the move's bounds miss the model's, widened by 1.
    for (int i = 0; i < 3; i++) {
        if (tw->bounds[0][i] > maxs[i] + 1 || tw->bounds[1][i] < mins[i] - 1) return;
    }

    capsuleShape_t c;
    CM_ModelCapsule(model, &c);
    float r = tw->sphere.radius + c.radius;

    // A vertical move has no horizontal direction to solve along, and can only enter the combined
    // shape through its end spheres.
    if (tw->start[0] != tw->end[0] || tw->start[1] != tw->end[1]) {
        // The combined half distance between sphere centres: half heights of 28 and radii of 15 on
        // both sides give 56 - 30 = 26, or 13 + 13.
        float h = c.halfheight + tw->sphere.halfheight - r;
        if (h > 0) CM_ClipTraceToCylinder(tw, c.centre, r, h, tw->start, tw->end);
    }

    vec3_t s, e;
    Vec3_Subtract(tw->start, tw->sphere.offset, s);
    Vec3_Subtract(tw->end, tw->sphere.offset, e);
    // The lower moving sphere meets the model's top and the upper one its bottom; these pairs are
    // the two ends of the combined capsule.
    CM_ClipTraceToSphere(tw, c.top, r, s, e);

    Vec3_Add(tw->start, tw->sphere.offset, s);
    Vec3_Add(tw->end, tw->sphere.offset, e);
    CM_ClipTraceToSphere(tw, c.bottom, r, s, e);
}
