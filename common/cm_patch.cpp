// Curved-surface patch collision: building facets from control grids.
//
// A quadratic patch is refined until each curved span is flat to within the
// subdivision distance; each grid square then becomes one or two flat facets
// with border planes and bevels, so that a box or capsule can be clipped
// against a facet like against a thin brush. Everything is built in fixed
// tables and copied to the hunk in its exact size. This file also holds the
// small convex-polygon (winding) toolkit the facet checks use.
#include <cmath>
#include <cstring>
#include <memory>

#include "common/cm_local.h"
#include "common/memory.h"

// Shared by the column comparison, the plane search and the facet clipping. An edge's own end
// points lie within it of a plane through that edge, so they count as neither front nor back
// there.
static constexpr float CM_POINT_EPSILON = 0.1f;      // points and planes
static constexpr float CM_SUBDIVIDE_DISTANCE = 16;   // a span deviating this much is split
// The lift only supplies a third point for the plane through an edge, so it sets the accuracy of
// that plane and not its position.
static constexpr float CM_EDGE_LIFT = 4;             // edge planes are lifted along the surface normal
static constexpr float CM_NORMAL_EPSILON = 0.0001f;  // plane equality per normal component
static constexpr float CM_DIST_EPSILON = 0.02f;      // plane equality in distance
static constexpr float CM_MIN_BEVEL_LENGTH = 0.5f;   // bevel directions and normals
static constexpr float CM_SNAP_EPSILON = 0.0001f;
// A facet polygon reaching this far means a border plane is missing; the
// single-player program works with a larger base polygon and limit.
static constexpr float CM_FACET_EXTENT_LIMIT = zaln::kIsSinglePlayer ? 131072.0f : 4096.0f;
// Half the side of the square, so an unclipped polygon is 16384 units across. Even on an oblique
// plane one of its sides then spans at least 16384 / 1.733, about 9450 units, on some axis, well
// past the 4096 limit. Raise this together with the limit, or a facet with a missing border would
// pass as closed.
static constexpr float CM_BASE_WINDING_SIZE = zaln::kIsSinglePlayer ? 131072.0f : 8192.0f;
static constexpr uint32_t CM_FREED_WINDING = 0xdeaddeadu;

// ---------------------------------------------------------------------------
// Windings

clipWinding_t *Winding_New(int points) {
    // The points start directly behind the record, so its size must keep them aligned.
    static_assert(sizeof(clipWinding_t) % alignof(vec3_t) == 0);
    size_t size = sizeof(clipWinding_t) + sizeof(vec3_t) * static_cast<size_t>(points > 0 ? points : 1);
    auto *block = static_cast<byte *>(Z_Malloc(static_cast<int>(size)));
    auto *w = reinterpret_cast<clipWinding_t *>(block);
    w->numpoints = 0;
    w->p = reinterpret_cast<vec3_t *>(block + sizeof(clipWinding_t));
    return w;
}

void FreeWinding(clipWinding_t *w) {
    if (static_cast<uint32_t>(w->numpoints) == CM_FREED_WINDING) {
        Com_RaiseError(ERRLVL_FATAL, "FreeWinding: freed a freed winding");
    }
    // The mark is written before the block goes back, since the check above recognises a second
    // release by it.
    w->numpoints = static_cast<int>(CM_FREED_WINDING);
    Z_Free(w);
}

void windingHolder_t::Reset(clipWinding_t *next) {
    // Holding the same winding again must not free it. Winding_ClipToFront is handed the address
    // of w itself and replaces or clears the pointer there, so the holder keeps matching what is
    // still allocated.
    if (w && w != next) FreeWinding(w);
    w = next;
}

// Builds a huge square on the plane, centred at normal * dist, for the caller to cut down and
// free. The normal must have unit length. For normal (0, 0, 1) and dist 8 the up vector is (1, 0,
// 0), right is (0, -1, 0), and the first corner is (8192, 8192, 8) with the smaller base size.
clipWinding_t *BaseWindingForPlane(const vec3_t normal, float dist) {
    // The axis of the largest normal component.
    int axis = -1;
    float max = -1;
    for (int i = 0; i < 3; i++) {
        float v = std::fabs(normal[i]);
        if (v > max) {
            axis = i;
            max = v;
        }
    }
    // A zero normal leaves max at 0 and a NaN one leaves axis at -1; neither gives a direction to
    // build from.
    if (axis == -1 || !(max > 0)) Com_RaiseError(ERRLVL_DROP, "BaseWindingForPlane: no axis found");

    // Up starts on an axis other than the dominant one, so it cannot be parallel to the normal.
    // Taking out its part along the normal then lays it in the plane with a length above zero to
    // normalise.
    vec3_t up = {0, 0, 0};
    if (axis == 2) up[0] = 1;
    else up[2] = 1;
    float v = Vec3_Dot(up, normal);
    Vec3_MA(up, -v, normal, up);
    Vec3_Normalize(up);

    vec3_t org, right;
    Vec3_Scale(normal, dist, org);
    Vec3_Cross(up, normal, right);
    Vec3_Scale(up, CM_BASE_WINDING_SIZE, up);
    Vec3_Scale(right, CM_BASE_WINDING_SIZE, right);

    clipWinding_t *w = Winding_New(4);
    for (int i = 0; i < 3; i++) {
        w->p[0][i] = org[i] - right[i] + up[i];
        w->p[1][i] = org[i] + right[i] + up[i];
        w->p[2][i] = org[i] + right[i] - up[i];
        w->p[3][i] = org[i] - right[i] - up[i];
    }
    w->numpoints = 4;
    return w;
}

// The copy belongs to the caller and has room for exactly the points it holds.
clipWinding_t *Winding_Duplicate(const clipWinding_t *w) {
    clipWinding_t *c = Winding_New(w->numpoints);
    std::memcpy(c->p, w->p, sizeof(vec3_t) * static_cast<size_t>(w->numpoints));
    c->numpoints = w->numpoints;
    return c;
}

// A winding without points leaves the bounds in their cleared state.
void Winding_Extents(const clipWinding_t *w, vec3_t mins, vec3_t maxs) {
    Bounds_Clear(mins, maxs);
    for (int i = 0; i < w->numpoints; i++) Bounds_AddPoint(w->p[i], mins, maxs);
}

// Sorts the points into front, back and on the plane, then walks the edges, keeping front and on
// points and adding a split point where an edge crosses. It takes over the input: the old winding
// is freed whenever the result differs, so other pointers to it or its points must not be used
// after the call.
void Winding_ClipToFront(clipWinding_t **inout, const vec3_t normal, float dist, float epsilon) {
    enum { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2 };
    clipWinding_t *in = *inout;
    const int n = in->numpoints;
    // One more slot each, for the wrap to the first point.
    std::unique_ptr<float[]> dists(new float[n + 1]);
    std::unique_ptr<int[]> sides(new int[n + 1]);
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < n; i++) {
        float d = Vec3_Dot(in->p[i], normal) - dist;
        dists[i] = d;
        sides[i] = d > epsilon ? SIDE_FRONT : d < -epsilon ? SIDE_BACK : SIDE_ON;
        counts[sides[i]]++;
    }
    // The edge from the last point to the first is then handled like the others, without wrapping
    // the index for sides and dists.
    sides[n] = sides[0];
    dists[n] = dists[0];

    // A polygon that merely touches the plane, or lies entirely in it, has no front point and is
    // dropped too.
    if (!counts[SIDE_FRONT]) {
        FreeWinding(in);
        *inout = nullptr;
        return;
    }
    // Nothing is cut off, so the caller keeps the same winding and no copy is made.
    if (!counts[SIDE_BACK]) return;

    // Count the output first, so that nothing is written past the room.
    const int room = n + 4;
    // This count must follow the same conditions as the copying loop below. Both limits are
    // checked before the new winding is allocated, so an error raised here leaves just the input,
    // which the caller's holder still owns.
    int out = 0;
    for (int i = 0; i < n; i++) {
        if (sides[i] == SIDE_ON) {
            out++;
            continue;
        }
        if (sides[i] == SIDE_FRONT) out++;
        if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i]) continue;
        out++;
    }
    if (out > room) Com_RaiseError(ERRLVL_DROP, "ClipWinding: points exceeded estimate");
    if (out > MAX_POINTS_ON_WINDING) Com_RaiseError(ERRLVL_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");

    clipWinding_t *f = Winding_New(room);
    for (int i = 0; i < n; i++) {
        const float *p1 = in->p[i];
        if (sides[i] == SIDE_ON) {
            Vec3_Copy(p1, f->p[f->numpoints++]);
            continue;
        }
        if (sides[i] == SIDE_FRONT) Vec3_Copy(p1, f->p[f->numpoints++]);
        // An edge is split only when its ends lie strictly on opposite sides. If the next point is
        // on the plane, it is itself the crossing and is copied on its own turn.
        if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i]) continue;

        // The split point, exact on an axis the plane is aligned with.
        const float *p2 = in->p[(i + 1) % n];
        // The two distances have opposite signs and each exceeds epsilon in size, so the divisor
        // is not zero. Distances 3 and -1 give 3 / 4 = 0.75, three quarters of the way from p1 to
        // p2.
        float dot = dists[i] / (dists[i] - dists[i + 1]);
        float *mid = f->p[f->numpoints++];
        for (int j = 0; j < 3; j++) {
            if (normal[j] == 1) mid[j] = dist;
            else if (normal[j] == -1) mid[j] = -dist;
            else mid[j] = p1[j] + dot * (p2[j] - p1[j]);
        }
    }
    // Freed only now, because p1 and p2 point into it during the loop.
    FreeWinding(in);
    *inout = f;
}

// ---------------------------------------------------------------------------
// Generation state: the shared plane and facet tables

static patchPlane_t cmPatchPlanes[MAX_PATCH_PLANES];
static int cmNumPatchPlanes;
static patchFacet_t cmFacets[MAX_FACETS];
static int cmNumFacets;

// The square of the first mixed-sides border since the last load, drawn by
// the debug drawing.
vec3_t cmDebugBlock[4];
int cmDebugBlockSet;

// Resetting the counts is enough: the plane searches stop at the count, and a facet slot is
// cleared before it is filled.
void CM_ClearPatchTables() {
    cmNumPatchPlanes = 0;
    cmNumFacets = 0;
}

// The index is not checked, so the caller has to filter out the -1 that stands for no plane.
const patchPlane_t *CM_PatchPlaneAt(int index) { return &cmPatchPlanes[index]; }

// Bit j is set when component j is negative: (0, -0.6, -0.8) gives 2 + 4 = 6. The value has the
// same form as the index into a trace's corner offsets.
static int CM_SignbitsForNormal(const float normal[3]) {
    int bits = 0;
    for (int j = 0; j < 3; j++) {
        if (normal[j] < 0) bits |= 1 << j;
    }
    return bits;
}

// Positive in front of the plane, negative behind it; a true distance for a unit normal.
static float CM_PlaneDistance(const float plane[4], const vec3_t p) { return Vec3_Dot(p, plane) - plane[3]; }

// Compares b as it stands and then with all four values negated, since (0, 0, 1) at 8 and (0, 0,
// -1) at -8 are one plane seen from its two sides. The flipped result is written only on a match.
int CM_PlanesMatch(const float a[4], const float b[4], int *flipped) {
    auto close = [](const float x[4], const float y[4], float sign) {
        for (int i = 0; i < 3; i++) {
            // Written as a negated comparison so that a NaN component counts as different.
            if (!(std::fabs(x[i] - sign * y[i]) < CM_NORMAL_EPSILON)) return false;
        }
        return std::fabs(x[3] - sign * y[3]) < CM_DIST_EPSILON;
    };
    if (close(a, b, 1)) {
        *flipped = 0;
        return 1;
    }
    if (close(a, b, -1)) {
        *flipped = 1;
        return 1;
    }
    return 0;
}

// Appends without looking for an equal plane; sharing is left to the callers, which search first.
// The returned index stays valid until the tables are reset.
int CM_AddPatchPlane(const float plane[4]) {
    if (cmNumPatchPlanes == MAX_PATCH_PLANES) Com_RaiseError(ERRLVL_DROP, "MAX_PATCH_PLANES");
    patchPlane_t *p = &cmPatchPlanes[cmNumPatchPlanes];
    std::memcpy(p->plane, plane, sizeof(p->plane));
    p->signbits = CM_SignbitsForNormal(plane);
    return cmNumPatchPlanes++;
}

// Finds or adds the plane through three points and returns its index, or -1 when they have no
// plane. The normal is (p3 - p1) x (p2 - p1), so it points to the side from which the points run
// clockwise: (0,0,0), (64,0,0), (64,64,0) give (0, 0, -1). Reordering the points turns the plane
// round.
int CM_PatchPlaneForPoints(const vec3_t p1, const vec3_t p2, const vec3_t p3) {
    float plane[4];
    vec3_t d1, d2;
    Vec3_Subtract(p3, p1, d1);
    Vec3_Subtract(p2, p1, d2);
    Vec3_Cross(d1, d2, plane);
    // Coincident or collinear points span no area and leave a zero cross product.
    if (Vec3_Normalize(plane) == 0) return -1;
    plane[3] = Vec3_Dot(p1, plane);

    // Share a plane already in the table that all three points lie on.
    for (int i = 0; i < cmNumPatchPlanes; i++) {
        const float *q = cmPatchPlanes[i].plane;
        // A plane facing the other way is not shared, because the caller would get a surface
        // turned back to front. The first fitting entry wins, so the result can depend on the
        // order in which planes were added, and its normal may differ slightly from the one
        // computed here.
        if (Vec3_Dot(plane, q) < 0) continue;
        float d = CM_PlaneDistance(q, p1);
        if (d < -CM_POINT_EPSILON || d > CM_POINT_EPSILON) continue;
        d = CM_PlaneDistance(q, p2);
        if (d < -CM_POINT_EPSILON || d > CM_POINT_EPSILON) continue;
        d = CM_PlaneDistance(q, p3);
        if (d < -CM_POINT_EPSILON || d > CM_POINT_EPSILON) continue;
        return i;
    }
    return CM_AddPatchPlane(plane);
}

// ---------------------------------------------------------------------------
// The grid

static bool CM_PointsClose(const vec3_t a, const vec3_t b) {
    // Each axis is compared on its own, so two points count as close within a small cube and not a
    // sphere.
    for (int i = 0; i < 3; i++) {
        if (std::fabs(a[i] - b[i]) > CM_POINT_EPSILON) return false;
    }
    return true;
}

// The grid wraps when its first and last columns coincide in every row, as in a closed tube. Only
// the first axis is looked at; the other is covered by swapping the axes and calling again.
void CM_GridDetectWrap(patchGrid_t *grid) {
    grid->wrapWidth = 1;
    for (int j = 0; j < grid->height; j++) {
        if (!CM_PointsClose(grid->points[0][j], grid->points[grid->width - 1][j])) {
            grid->wrapWidth = 0;
            break;
        }
    }
}

// Whether the quadratic span a, b, c strays from its chord by the
// subdivision distance or more.
static bool CM_SpanNeedsRefining(const vec3_t a, const vec3_t b, const vec3_t c) {
    vec3_t cmid, lmid, delta;
    for (int i = 0; i < 3; i++) {
        // The curve's middle is (a + 2b + c) / 4 and the chord's is (a + c) / 2. For a = (0,0,0),
        // b = (64,64,0), c = (128,0,0) these are (64,32,0) and (64,0,0): a deviation of 32, so the
        // span is split. Its first half then has control points (0,0,0), (32,32,0), (64,32,0) and
        // deviates by 8, which is flat enough.
        cmid[i] = 0.5f * (0.5f * (a[i] + b[i]) + 0.5f * (b[i] + c[i]));
        lmid[i] = 0.5f * (a[i] + c[i]);
    }
    Vec3_Subtract(cmid, lmid, delta);
    return Vec3_Length(delta) >= CM_SUBDIVIDE_DISTANCE;
}

// Turns control columns into columns that lie on the curve. Column i is always on it, i + 1 is the
// control column of the span and i + 2 its end. This needs an odd width; both branches keep width
// - i odd, so the walk ends exactly on the last column.
void CM_GridRefineColumns(patchGrid_t *grid) {
    for (int i = 0; i < grid->width - 2;) {
        bool refine = false;
        // Columns are shared by all rows, so one row that bends too much splits the span for the
        // whole grid.
        for (int j = 0; j < grid->height && !refine; j++) {
            refine = CM_SpanNeedsRefining(grid->points[i][j], grid->points[i + 1][j], grid->points[i + 2][j]);
        }
        // A grid that cannot take two more columns keeps the span as its
        // chord, like a flat one.
        if (refine && grid->width + 2 > MAX_GRID_SIZE) refine = false;

        if (!refine) {
            // Flat enough: drop the middle column.
            for (int j = 0; j < grid->height; j++) {
                // Copying from low to high moves each column into a slot whose old content has
                // already been moved or is being dropped.
                for (int k = i + 2; k < grid->width; k++) Vec3_Copy(grid->points[k][j], grid->points[k - 1][j]);
            }
            grid->width--;
            // After the removal the span's end sits at i + 1, which becomes the start of the next
            // span.
            i++;
            continue;
        }

        // Split the span at its middle: two new control columns and the
        // curve point between them.
        for (int j = 0; j < grid->height; j++) {
            vec3_t prev, mid, next;
            for (int l = 0; l < 3; l++) {
                prev[l] = 0.5f * (grid->points[i][j][l] + grid->points[i + 1][j][l]);
                next[l] = 0.5f * (grid->points[i + 1][j][l] + grid->points[i + 2][j][l]);
                mid[l] = 0.5f * (prev[l] + next[l]);
            }
            // Runs from the far end so that no column is overwritten before it has moved. The old
            // end column i + 2 lands at i + 4; prev, mid and next were computed first because
            // their slots overwrite control points they depend on.
            for (int k = grid->width - 1; k > i + 1; k--) Vec3_Copy(grid->points[k][j], grid->points[k + 2][j]);
            Vec3_Copy(prev, grid->points[i + 1][j]);
            Vec3_Copy(mid, grid->points[i + 2][j]);
            Vec3_Copy(next, grid->points[i + 3][j]);
        }
        grid->width += 2;
        // The first half is examined next.
    }
}

// Removes columns that would make squares without area. A column goes only if it coincides in
// every row; one that collapses in some rows stays, and the facet builder deals with its
// degenerate triangles.
void CM_GridDropDuplicateColumns(patchGrid_t *grid) {
    for (int i = 0; i < grid->width - 1;) {
        bool same = true;
        for (int j = 0; j < grid->height && same; j++) same = CM_PointsClose(grid->points[i][j], grid->points[i + 1][j]);
        if (!same) {
            i++;
            continue;
        }
        for (int j = 0; j < grid->height; j++) {
            for (int k = i + 2; k < grid->width; k++) Vec3_Copy(grid->points[k][j], grid->points[k - 1][j]);
        }
        // The index stays, so the next column is compared with the same kept one and a run of
        // duplicates shrinks to its first column.
        grid->width--;
    }
}

// Transposes in place over the larger of the two sizes, so that a non-square grid is moved
// completely; slots outside the grid hold leftovers that the new sizes exclude. The wrap flags
// travel with their axes.
void CM_GridSwapAxes(patchGrid_t *grid) {
    int size = grid->width > grid->height ? grid->width : grid->height;
    for (int i = 0; i < size; i++) {
        for (int j = i + 1; j < size; j++) {
            vec3_t t;
            Vec3_Copy(grid->points[i][j], t);
            Vec3_Copy(grid->points[j][i], grid->points[i][j]);
            Vec3_Copy(t, grid->points[j][i]);
        }
    }
    int t = grid->width;
    grid->width = grid->height;
    grid->height = t;
    t = grid->wrapWidth;
    grid->wrapWidth = grid->wrapHeight;
    grid->wrapHeight = t;
}

// ---------------------------------------------------------------------------
// Facets

enum { EDGE_TOP = 0, EDGE_RIGHT = 1, EDGE_BOTTOM = 2, EDGE_LEFT = 3 };

// The plane of the edge's triangle that the edge plane is lifted along, or
// -1 (with the warning) when both triangles of the square are degenerate.
static int CM_GridPlane(const int gridPlanes[][MAX_GRID_SIZE][2], int i, int j, int tri) {
    int p = gridPlanes[i][j][tri];
    if (p != -1) return p;
    // One triangle of the square may have collapsed, for instance where two corners meet; the
    // other still gives a usable direction to lift along.
    p = gridPlanes[i][j][!tri];
    if (p != -1) return p;
    Com_PrintMessage("WARNING: CM_GridPlane unresolvable\n");
    return -1;
}

// Returns the plane that stands on one edge of the square at right angles to the surface, found
// from the two edge points and one of them lifted along the normal. The top and right edges belong
// to triangle 0, the bottom and left ones to triangle 1. An edge of no length, or a square without
// planes, gives -1.
static int CM_EdgePlaneNum(const patchGrid_t *grid, const int gridPlanes[][MAX_GRID_SIZE][2], int i, int j, int k) {
    const float *p1, *p2;
    int lift;
    vec3_t up;
    switch (k) {
    case EDGE_TOP:
        p1 = grid->points[i][j];
        p2 = grid->points[i + 1][j];
        lift = CM_GridPlane(gridPlanes, i, j, 0);
        if (lift == -1) return -1;
        Vec3_MA(p1, CM_EDGE_LIFT, cmPatchPlanes[lift].plane, up);
        return CM_PatchPlaneForPoints(p1, p2, up);
    case EDGE_RIGHT:
        p1 = grid->points[i + 1][j];
        p2 = grid->points[i + 1][j + 1];
        lift = CM_GridPlane(gridPlanes, i, j, 0);
        if (lift == -1) return -1;
        Vec3_MA(p1, CM_EDGE_LIFT, cmPatchPlanes[lift].plane, up);
        return CM_PatchPlaneForPoints(p1, p2, up);
    case EDGE_BOTTOM:
        p1 = grid->points[i + 1][j + 1];
        p2 = grid->points[i][j + 1];
        lift = CM_GridPlane(gridPlanes, i, j, 1);
        if (lift == -1) return -1;
        Vec3_MA(p2, CM_EDGE_LIFT, cmPatchPlanes[lift].plane, up);
        return CM_PatchPlaneForPoints(p1, p2, up);
    default:
        p1 = grid->points[i][j + 1];
        p2 = grid->points[i][j];
        lift = CM_GridPlane(gridPlanes, i, j, 1);
        if (lift == -1) return -1;
        Vec3_MA(p2, CM_EDGE_LIFT, cmPatchPlanes[lift].plane, up);
        return CM_PatchPlaneForPoints(p1, p2, up);
    }
}

// Records on which side of each border plane the facet lies, judged by its corners: -1 takes the
// whole square, 0 and 1 one of its triangles. For corners at x = 0 and x = 64 and a border with
// normal +x at 64, the distances are -64 and 0, so the facet is behind and the flag is 0. It must
// run before CM_FacetIsUsable, which clips by these flags.
void CM_SetBorderInward(patchFacet_t *facet, const patchGrid_t *grid, int i, int j, int which) {
    const float *points[4];
    int numPoints;
    switch (which) {
    case -1:
        points[0] = grid->points[i][j];
        points[1] = grid->points[i + 1][j];
        points[2] = grid->points[i + 1][j + 1];
        points[3] = grid->points[i][j + 1];
        numPoints = 4;
        break;
    case 0:
        points[0] = grid->points[i][j];
        points[1] = grid->points[i + 1][j];
        points[2] = grid->points[i + 1][j + 1];
        numPoints = 3;
        break;
    case 1:
        points[0] = grid->points[i + 1][j + 1];
        points[1] = grid->points[i][j + 1];
        points[2] = grid->points[i][j];
        numPoints = 3;
        break;
    default:
        Com_RaiseError(ERRLVL_FATAL, "CM_SetBorderInward: bad parameter");
    }

    for (int k = 0; k < facet->numBorders; k++) {
        int front = 0, back = 0;
        for (int l = 0; l < numPoints; l++) {
            // A border that is already -1 collects no front or back points and so stays -1 below.
            if (facet->borderPlanes[k] == -1) continue;
            float d = CM_PlaneDistance(cmPatchPlanes[facet->borderPlanes[k]].plane, points[l]);
            if (d > CM_POINT_EPSILON) front++;
            if (d < -CM_POINT_EPSILON) back++;
        }
        if (front && !back) {
            facet->borderInward[k] = 1;
        } else if (back && !front) {
            facet->borderInward[k] = 0;
        } else if (!front && !back) {
            facet->borderPlanes[k] = -1;  // a degenerate border
        } else {
            Com_PrintDevMessage("WARNING: CM_SetBorderInward: mixed plane sides\n");
            // The facet is taken to lie behind the plane; the clipping in CM_FacetIsUsable then
            // decides whether enough of it remains.
            facet->borderInward[k] = 0;
            if (!cmDebugBlockSet) {
                cmDebugBlockSet = 1;
                Vec3_Copy(grid->points[i][j], cmDebugBlock[0]);
                Vec3_Copy(grid->points[i + 1][j], cmDebugBlock[1]);
                Vec3_Copy(grid->points[i + 1][j + 1], cmDebugBlock[2]);
                Vec3_Copy(grid->points[i][j + 1], cmDebugBlock[3]);
            }
        }
    }
}

// The border's plane, reversed when the facet lies behind it: the facet is
// then in front of every plane that this returns.
static void CM_BorderPlaneFacingFacet(const patchFacet_t *facet, int k, float plane[4]) {
    std::memcpy(plane, cmPatchPlanes[facet->borderPlanes[k]].plane, sizeof(float) * 4);
    if (!facet->borderInward[k]) {
        // Negating the normal and the distance together describes the same plane from its other
        // side.
        for (int l = 0; l < 4; l++) plane[l] = -plane[l];
    }
}

// Lays the base square on the surface plane and cuts it by each border. The facet is refused if a
// plane is missing, if nothing remains, or if the rest is so large that the borders do not enclose
// it. A facet that passes has no border of -1, which CM_AddFacetBevels relies on.
int CM_FacetIsUsable(const patchFacet_t *facet) {
    if (facet->surfacePlane == -1) return 0;
    const float *surface = cmPatchPlanes[facet->surfacePlane].plane;
    windingHolder_t w{BaseWindingForPlane(surface, surface[3])};
    for (int k = 0; k < facet->numBorders && w.w; k++) {
        if (facet->borderPlanes[k] == -1) return 0;
        float plane[4];
        CM_BorderPlaneFacingFacet(facet, k, plane);
        Winding_ClipToFront(&w.w, plane, plane[3], CM_POINT_EPSILON);
    }
    if (!w.w) return 0;

    // A polygon this large means a border plane is missing.
    vec3_t mins, maxs;
    Winding_Extents(w.w, mins, maxs);
    for (int l = 0; l < 3; l++) {
        if (maxs[l] - mins[l] > CM_FACET_EXTENT_LIMIT) return 0;
        // Single player also refuses a polygon of acceptable size that lies wholly beyond the
        // limit on one axis.
        if constexpr (zaln::kIsSinglePlayer) {
            if (mins[l] >= CM_FACET_EXTENT_LIMIT || maxs[l] <= -CM_FACET_EXTENT_LIMIT) return 0;
        }
    }
    return 1;
}

// Makes a nearly axial unit vector exactly axial, so that the caller can test for 1 and -1 with
// plain equality. (0.99995, 0.01, 0) becomes (1, 0, 0); a vector near no axis is left alone.
static void CM_SnapVector(vec3_t normal) {
    for (int i = 0; i < 3; i++) {
        if (std::fabs(normal[i] - 1) < CM_SNAP_EPSILON) {
            Vec3_Clear(normal);
            normal[i] = 1;
            break;
        }
        if (std::fabs(normal[i] + 1) < CM_SNAP_EPSILON) {
            Vec3_Clear(normal);
            normal[i] = -1;
            break;
        }
    }
}

// Whether the plane matches the surface plane or a border already present.
static bool CM_BevelIsPresent(const patchFacet_t *facet, const float plane[4]) {
    int flipped;
    // A match in either direction counts, since the facet already has that plane whichever way it
    // faces.
    if (CM_PlanesMatch(plane, cmPatchPlanes[facet->surfacePlane].plane, &flipped)) return true;
    for (int k = 0; k < facet->numBorders; k++) {
        if (facet->borderPlanes[k] == -1) continue;
        if (CM_PlanesMatch(plane, cmPatchPlanes[facet->borderPlanes[k]].plane, &flipped)) return true;
    }
    return false;
}

// Appends the plane as a border. The last slot is kept for the facet's own
// plane: a full facet takes no more bevels (false).
static bool CM_AddBevelBorder(patchFacet_t *facet, const float plane[4]) {
    // Of the 26 slots, bevels may fill up to index 24, which leaves index 25 for the closing
    // entry.
    if (facet->numBorders >= MAX_FACET_BORDERS - 1) {
        Com_PrintMessage("ERROR: too many bevels\n");
        return false;
    }
    int index = -1, flipped = 0;
    for (int i = 0; i < cmNumPatchPlanes; i++) {
        if (CM_PlanesMatch(cmPatchPlanes[i].plane, plane, &flipped)) {
            index = i;
            break;
        }
    }
    if (index == -1) {
        index = CM_AddPatchPlane(plane);
        flipped = 0;
    }
    for (int k = 0; k < facet->numBorders; k++) {
        if (facet->borderPlanes[k] == index) Com_PrintMessage("WARNING: bevel plane already used\n");
    }
    facet->borderPlanes[facet->numBorders] = index;
    // The plane passed in faces away from the facet, so the facet lies behind it and the flag is
    // 0. If the table holds that plane reversed, the facet is in front of the stored one and the
    // flag is 1: a bevel (0, 0, 1) at 8 found as (0, 0, -1) at -8 gets 1.
    facet->borderInward[facet->numBorders] = flipped;
    facet->numBorders++;
    return true;
}

// Adds the planes a moving box can touch besides the surface and its borders: the sides of the
// polygon's bounding box, then planes through its slanted edges parallel to an axis. Without them
// a box would be stopped too early outside sharp corners. Call it only for a facet that
// CM_FacetIsUsable accepted, as the plane indexes are used unchecked.
void CM_AddFacetBevels(patchFacet_t *facet) {
    const float *surface = cmPatchPlanes[facet->surfacePlane].plane;
    windingHolder_t w{BaseWindingForPlane(surface, surface[3])};
    for (int k = 0; k < facet->numBorders && w.w; k++) {
        // The polygon lies in this plane, so clipping by it would find no point in front and drop
        // the whole polygon.
        if (facet->borderPlanes[k] == facet->surfacePlane) continue;
        float plane[4];
        CM_BorderPlaneFacingFacet(facet, k, plane);
        Winding_ClipToFront(&w.w, plane, plane[3], CM_POINT_EPSILON);
    }
    if (!w.w) return;  // the facet keeps its borders only

    vec3_t mins, maxs;
    Winding_Extents(w.w, mins, maxs);
    bool full = false;

    // Axial bevels.
    for (int axis = 0; axis < 3 && !full; axis++) {
        for (int dir = -1; dir <= 1 && !full; dir += 2) {
            float plane[4] = {0, 0, 0, 0};
            plane[axis] = static_cast<float>(dir);
            // The distance is measured along the normal, hence the sign change for the lower side.
            // A polygon from x = 16 to x = 64 gets (1, 0, 0) at 64 and (-1, 0, 0) at -16.
            plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
            if (CM_BevelIsPresent(facet, plane)) continue;
            full = !CM_AddBevelBorder(facet, plane);
        }
    }

    // Edge bevels.
    const clipWinding_t *poly = w.w;
    for (int j = 0; j < poly->numpoints && !full; j++) {
        int k = (j + 1) % poly->numpoints;
        vec3_t vec;
        Vec3_Subtract(poly->p[j], poly->p[k], vec);
        // Vec3_Normalize returns the length from before, so edges shorter than half a unit, whose
        // direction is unreliable, get no bevels.
        if (Vec3_Normalize(vec) < CM_MIN_BEVEL_LENGTH) continue;
        CM_SnapVector(vec);
        bool axial = false;
        for (int l = 0; l < 3; l++) axial = axial || vec[l] == -1 || vec[l] == 1;
        if (axial) continue;  // the axial bevels cover it

        for (int axis = 0; axis < 3 && !full; axis++) {
            for (int dir = -1; dir <= 1 && !full; dir += 2) {
                vec3_t unit = {0, 0, 0};
                unit[axis] = static_cast<float>(dir);
                float plane[4];
                Vec3_Cross(vec, unit, plane);
                // Both vectors have unit length, so this length is the sine of the angle between
                // edge and axis. Below 0.5 the edge runs within 30 degrees of the axis, and no
                // bevel is made for that pair.
                if (Vec3_Normalize(plane) < CM_MIN_BEVEL_LENGTH) continue;
                plane[3] = Vec3_Dot(poly->p[j], plane);

                // Every point of the polygon must lie behind the bevel.
                bool outside = false;
                for (int l = 0; l < poly->numpoints && !outside; l++) {
                    // Both directions of the axis are tried, giving the same plane facing either
                    // way; this test keeps the one that faces outward and drops planes that cut
                    // through the polygon.
                    outside = CM_PlaneDistance(plane, poly->p[l]) > CM_POINT_EPSILON;
                }
                if (outside) continue;
                if (CM_BevelIsPresent(facet, plane)) continue;
                if (!CM_AddBevelBorder(facet, plane)) {
                    full = true;
                    break;
                }

                // A bevel that would clip the polygon away is not kept.
                windingHolder_t test{Winding_Duplicate(poly)};
                float facing[4];
                CM_BorderPlaneFacingFacet(facet, facet->numBorders - 1, facing);
                Winding_ClipToFront(&test.w, facing, facing[3], CM_POINT_EPSILON);
                // This happens when the whole polygon lies within the epsilon of the bevel, as
                // with a plane almost equal to the surface. The test works on a copy because the
                // polygon is still needed for the remaining edges.
                if (!test.w) {
                    if constexpr (zaln::kIsSinglePlayer) {
                        Com_PrintDevMessage("WARNING: CM_AddFacetBevels... invalid bevel\n");
                    }
                    // Taking back the count frees the slot for the next bevel. The plane stays in
                    // the shared table, where other facets may refer to it.
                    facet->numBorders--;
                }
            }
        }
    }

    // The facet's own plane is always the last border.
    facet->borderPlanes[facet->numBorders] = facet->surfacePlane;
    // CM_AddBevelBorder stops at 25 borders, so there is room for this entry even when the facet
    // was full.
    facet->borderInward[facet->numBorders] = 1;
    facet->numBorders++;
}

// Works in two passes: first the planes of both triangles of every square, then the facets, whose
// borders are the planes of neighbouring squares. The passes cannot be merged, because a square
// reads neighbours to its right and below.
static void CM_BuildPatchFacets(const patchGrid_t *grid, patchCollision_t *pf) {
    // Static because it takes about 133 kB (129 * 129 * 2 ints). Only the squares of the present
    // grid are filled, and only those are read.
    static int gridPlanes[MAX_GRID_SIZE][MAX_GRID_SIZE][2];
    cmNumPatchPlanes = 0;
    cmNumFacets = 0;

    // The two triangle planes of every square.
    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            const float *p1 = grid->points[i][j];
            const float *p2 = grid->points[i + 1][j];
            const float *p3 = grid->points[i + 1][j + 1];
            // The square is cut along the diagonal from (i, j) to (i + 1, j + 1). Both triangles
            // run round it in the same sense, so on a flat square they face the same way and share
            // one plane index.
            gridPlanes[i][j][0] = CM_PatchPlaneForPoints(p1, p2, p3);
            p1 = grid->points[i + 1][j + 1];
            p2 = grid->points[i][j + 1];
            p3 = grid->points[i][j];
            gridPlanes[i][j][1] = CM_PatchPlaneForPoints(p1, p2, p3);
        }
    }

    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            // Each border takes the neighbouring square's plane, or an edge
            // plane where there is none or it is this square's own.
            int borders[4];
            // The neighbour's triangle is the one touching the common edge: triangle 1 across the
            // top and right, triangle 0 across the bottom and left. On a wrapped axis the
            // outermost square continues at the opposite end, where the last square has index size
            // - 2.
            borders[EDGE_TOP] = j > 0 ? gridPlanes[i][j - 1][1] : grid->wrapHeight ? gridPlanes[i][grid->height - 2][1] : -1;
            borders[EDGE_RIGHT] = i < grid->width - 2 ? gridPlanes[i + 1][j][1]
                                  : grid->wrapWidth   ? gridPlanes[0][j][1]
                                                      : -1;
            borders[EDGE_BOTTOM] = j < grid->height - 2 ? gridPlanes[i][j + 1][0]
                                   : grid->wrapHeight   ? gridPlanes[i][0][0]
                                                        : -1;
            borders[EDGE_LEFT] = i > 0 ? gridPlanes[i - 1][j][0] : grid->wrapWidth ? gridPlanes[grid->width - 2][j][0] : -1;
            const int compared[4] = {gridPlanes[i][j][0], gridPlanes[i][j][0], gridPlanes[i][j][1], gridPlanes[i][j][1]};
            for (int k = 0; k < 4; k++) {
                // A neighbour in the same plane cannot bound the facet, so a plane standing on the
                // edge replaces it. The result can still be -1 for an edge without length.
                if (borders[k] == -1 || borders[k] == compared[k]) borders[k] = CM_EdgePlaneNum(grid, gridPlanes, i, j, k);
            }

            if (cmNumFacets == MAX_FACETS) Com_RaiseError(ERRLVL_DROP, "MAX_FACETS");
            // The slot is claimed only when cmNumFacets is raised, so a refused facet is simply
            // overwritten by the next one.
            patchFacet_t *facet = &cmFacets[cmNumFacets];
            std::memset(facet, 0, sizeof(*facet));

            // Equal indexes mean that both triangles lie in one plane, and the square becomes a
            // single facet with four borders.
            if (gridPlanes[i][j][0] == gridPlanes[i][j][1]) {
                if (gridPlanes[i][j][0] == -1) continue;  // a degenerate square
                facet->surfacePlane = gridPlanes[i][j][0];
                facet->numBorders = 4;
                for (int k = 0; k < 4; k++) facet->borderPlanes[k] = borders[k];
                CM_SetBorderInward(facet, grid, i, j, -1);
                if (CM_FacetIsUsable(facet)) {
                    CM_AddFacetBevels(facet);
                    cmNumFacets++;
                }
                continue;
            }

            // Two triangles.
            facet->surfacePlane = gridPlanes[i][j][0];
            facet->numBorders = 3;
            facet->borderPlanes[0] = borders[EDGE_TOP];
            facet->borderPlanes[1] = borders[EDGE_RIGHT];
            facet->borderPlanes[2] = gridPlanes[i][j][1];
            // The other triangle has collapsed and cannot bound this one along the diagonal. If
            // (i, j) and (i, j + 1) coincide, for instance, the bottom edge is the diagonal and
            // its border serves instead. Failing that, a plane is stood on the diagonal itself.
            if (facet->borderPlanes[2] == -1) {
                facet->borderPlanes[2] = borders[EDGE_BOTTOM];
                // Without a plane of its own there is nothing to lift along; such a triangle has
                // surface plane -1 and is refused by CM_FacetIsUsable.
                if (facet->borderPlanes[2] == -1 && gridPlanes[i][j][0] != -1) {
                    vec3_t up;
                    Vec3_MA(grid->points[i + 1][j + 1], CM_EDGE_LIFT, cmPatchPlanes[gridPlanes[i][j][0]].plane, up);
                    facet->borderPlanes[2] =
                        CM_PatchPlaneForPoints(grid->points[i + 1][j + 1], grid->points[i][j], up);
                }
            }
            CM_SetBorderInward(facet, grid, i, j, 0);
            if (CM_FacetIsUsable(facet)) {
                CM_AddFacetBevels(facet);
                cmNumFacets++;
            }

            // Checked again, since the first triangle may have taken the last slot.
            if (cmNumFacets == MAX_FACETS) Com_RaiseError(ERRLVL_DROP, "MAX_FACETS");
            facet = &cmFacets[cmNumFacets];
            std::memset(facet, 0, sizeof(*facet));
            facet->surfacePlane = gridPlanes[i][j][1];
            facet->numBorders = 3;
            facet->borderPlanes[0] = borders[EDGE_BOTTOM];
            facet->borderPlanes[1] = borders[EDGE_LEFT];
            facet->borderPlanes[2] = gridPlanes[i][j][0];
            // Mirrors the first triangle: here the top edge can stand in for the diagonal, as when
            // (i + 1, j) and (i + 1, j + 1) coincide.
            if (facet->borderPlanes[2] == -1) {
                facet->borderPlanes[2] = borders[EDGE_TOP];
                if (facet->borderPlanes[2] == -1 && gridPlanes[i][j][1] != -1) {
                    vec3_t up;
                    Vec3_MA(grid->points[i][j], CM_EDGE_LIFT, cmPatchPlanes[gridPlanes[i][j][1]].plane, up);
                    facet->borderPlanes[2] =
                        CM_PatchPlaneForPoints(grid->points[i][j], grid->points[i + 1][j + 1], up);
                }
            }
            CM_SetBorderInward(facet, grid, i, j, 1);
            if (CM_FacetIsUsable(facet)) {
                CM_AddFacetBevels(facet);
                cmNumFacets++;
            }
        }
    }

    // Copy what was used to the hunk.
    pf->numPlanes = cmNumPatchPlanes;
    pf->numFacets = cmNumFacets;
    // The extra entry keeps the request above zero when a patch yields no planes or facets. Planes
    // are copied in table order, so the indexes stored in the facets stay valid.
    pf->planes = static_cast<patchPlane_t *>(Hunk_Alloc(static_cast<int>(sizeof(patchPlane_t)) * (cmNumPatchPlanes + 1)));
    pf->facets = static_cast<patchFacet_t *>(Hunk_Alloc(static_cast<int>(sizeof(patchFacet_t)) * (cmNumFacets + 1)));
    std::memcpy(pf->planes, cmPatchPlanes, sizeof(patchPlane_t) * static_cast<size_t>(cmNumPatchPlanes));
    std::memcpy(pf->facets, cmFacets, sizeof(patchFacet_t) * static_cast<size_t>(cmNumFacets));
}

// Takes width * height control points, row by row, and returns a collision record on the hunk. It
// works in static tables and a static grid, so only one patch can be built at a time.
patchCollision_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points) {
    if (width < 3 || height < 3 || !points) {
        Com_RaiseError(ERRLVL_DROP, "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
                       static_cast<const void *>(points));
    }
    // Neighbouring spans share their end points, so n spans need 2n + 1 points: 3, 5, 7 and so on.
    if (!(width & 1) || !(height & 1)) {
        Com_RaiseError(ERRLVL_DROP, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    }
    if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE) {
        Com_RaiseError(ERRLVL_DROP, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");
    }

    // The grid is 200 kB: one work record, reused for every patch.
    static patchGrid_t grid;
    grid.width = width;
    grid.height = height;
    grid.wrapWidth = 0;
    grid.wrapHeight = 0;
    for (int i = 0; i < width; i++) {
        // The source stores rows one after another, while the grid is indexed by column first:
        // with width 3, column 1 of row 2 comes from points[7].
        for (int j = 0; j < height; j++) Vec3_Copy(points[j * width + i], grid.points[i][j]);
    }

    // Refine along the first axis, then along the second.
    CM_GridDetectWrap(&grid);
    CM_GridRefineColumns(&grid);
    // Follows the refinement, because dropping control columns can leave neighbouring columns on
    // the same place.
    CM_GridDropDuplicateColumns(&grid);
    // The axes are not swapped back, and the facing of the surface depends on that: a flat patch
    // whose columns advance along +x and rows along +y gets normals towards +z, while the
    // unswapped grid would give -z.
    CM_GridSwapAxes(&grid);
    // The first axis's result now sits in wrapHeight, so this call may overwrite wrapWidth.
    CM_GridDetectWrap(&grid);
    CM_GridRefineColumns(&grid);
    CM_GridDropDuplicateColumns(&grid);

    auto *pf = static_cast<patchCollision_t *>(Hunk_Alloc(sizeof(patchCollision_t)));
    Bounds_Clear(pf->bounds[0], pf->bounds[1]);
    for (int i = 0; i < grid.width; i++) {
        // The refined points are used and not the control points, which can lie well outside the
        // curve.
        for (int j = 0; j < grid.height; j++) Bounds_AddPoint(grid.points[i][j], pf->bounds[0], pf->bounds[1]);
    }

    CM_BuildPatchFacets(&grid, pf);

    for (int i = 0; i < 3; i++) {
        // A flat patch would otherwise have bounds without thickness: one lying at z = 8 gets 7 to
        // 9.
        pf->bounds[0][i] -= 1;
        pf->bounds[1][i] += 1;
    }
    return pf;
}
