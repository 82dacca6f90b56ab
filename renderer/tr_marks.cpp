// Decal marks: the pieces of world surface (planar faces and curved grids)
// that a square mark projected along a vector covers, as clipped polygons
// the client game draws as scene polygons. The newer mapping re-centres the
// mark on each face it hits, turns it by the caller's angle and gives each
// point its texture coordinates; the older one clips the projected prism
// against every triangle and leaves the coordinates to the caller.
#include "renderer/tr_bsp.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Size of the surface list in RE_ProjectMarkFragments. R_MarkFragmentsInBox stops adding once the
// list is full, so further surfaces take no mark.
constexpr int MAX_MARK_SURFACES = 4096;
// A convex polygon gains at most one point per clipping plane, so a triangle cut by six planes
// ends with nine at most.
constexpr int MAX_MARK_POLY_POINTS = 64;
constexpr float MARK_CLIP_EPSILON = 0.5f;
constexpr int MARK_POINT_FLOATS = 5;  // position, then s and t
constexpr int SURFACE_FLAG_NOIMPACT = 0x10;
constexpr int SURFACE_FLAG_NOMARKS = 0x20;
constexpr int CONTENTS_FOG = 0x40;

// R_ClipMarkPolygon uses these values to index its three counters, so they must stay 0, 1 and 2.
enum markSide_t { SIDE_ON = 0, SIDE_FRONT = 1, SIDE_BACK = 2 };

// What one call writes and how far it may go.
struct markOutput_t {
    // Counted in points, not floats: pointBuffer needs MARK_POINT_FLOATS floats for each of them.
    int maxPoints;
    float *pointBuffer;
    int maxFragments;
    markFragment_t *fragments;
    int numPoints;
    int numFragments;

    bool Full() const { return numFragments >= maxFragments; }
};

// Step A: the triangle clipped by every plane in turn; a piece that fits
// becomes a fragment. Returns the fragment written, or null.
markFragment_t *AddMarkTriangle(const vec3_t a, const vec3_t b, const vec3_t c, const clipPlane_t *planes,
                                int numPlanes, markOutput_t *out) {
    if (out->Full()) return nullptr;
    // Two buffers take turns as source and target, because R_ClipMarkPolygon cannot clip in place.
    vec3_t polys[2][MAX_MARK_POLY_POINTS];
    Vec3_Copy(a, polys[0][0]);
    Vec3_Copy(b, polys[0][1]);
    Vec3_Copy(c, polys[0][2]);
    int count = 3, current = 0;
    for (int i = 0; i < numPlanes; i++) {
        // The count goes in by value and comes back through the pointer, so the callee may zero
        // its result first without losing the input count.
        R_ClipMarkPolygon(count, polys[current], &count, polys[current ^ 1], planes[i].normal, planes[i].dist,
                          MARK_CLIP_EPSILON);
        current ^= 1;
        if (count == 0) return nullptr;
    }
    // A piece that does not fit is dropped whole, but the search goes on. With room for 10 points
    // and 7 used, a quad is dropped while a later triangle still fits.
    if (out->numPoints + count > out->maxPoints) return nullptr;
    markFragment_t *fragment = &out->fragments[out->numFragments++];
    fragment->firstPoint = out->numPoints;
    fragment->numPoints = count;
    // Only the position is written; the s and t floats of the point keep whatever the buffer held
    // until GiveTextureCoordinates fills them.
    for (int i = 0; i < count; i++)
        Vec3_Copy(polys[current][i], &out->pointBuffer[static_cast<ptrdiff_t>(out->numPoints + i) * MARK_POINT_FLOATS]);
    out->numPoints += count;
    return fragment;
}

// Cuts each cell of the grid into two triangles and clips those that face against the projection.
// Triangles are tested one by one, since a curved surface can turn away from the mark partway
// across.
void MarkGrid(const gridMesh_t *grid, const vec3_t direction, const clipPlane_t *planes, int numPlanes,
              markOutput_t *out) {
    const int width = grid->width;
    for (int m = 0; m + 1 < grid->height && !out->Full(); m++) {
        for (int n = 0; n + 1 < width && !out->Full(); n++) {
            const float *v00 = grid->vertexes[m * width + n].xyz, *v10 = grid->vertexes[(m + 1) * width + n].xyz;
            const float *v01 = grid->vertexes[m * width + n + 1].xyz;
            const float *v11 = grid->vertexes[(m + 1) * width + n + 1].xyz;
            // Both triangles share the v10-v01 edge and wind the same way, so the cross products
            // below give normals on the same side of the surface.
            const float *triangles[2][3] = {{v00, v10, v01}, {v01, v10, v11}};
            const float limits[2] = {-0.1f, -0.05f};
            for (int t = 0; t < 2; t++) {
                const float *const *tri = triangles[t];
                vec3_t ab, cb, normal;
                Vec3_Subtract(tri[0], tri[1], ab);
                Vec3_Subtract(tri[2], tri[1], cb);
                Vec3_Cross(ab, cb, normal);
                Vec3_Normalize(normal);
                // The dot product is negative when the triangle faces the incoming mark. The
                // limits are just below zero, so triangles seen nearly edge on are refused, the
                // first of the pair slightly sooner than the second.
                if (Vec3_Dot(normal, direction) < limits[t]) AddMarkTriangle(tri[0], tri[1], tri[2], planes, numPlanes, out);
            }
        }
    }
}

// The indexes lie in the same block as the face, indexOffset bytes from its start, so the face
// must not be copied away from them.
const int32_t *FaceIndexes(const surfaceFace_t *face) {
    return reinterpret_cast<const int32_t *>(reinterpret_cast<const byte *>(face) + face->indexOffset);
}

// Clips the face triangle by triangle. The callback, which may be null, runs straight after a
// fragment is written, while its points are the last ones in the buffer.
void MarkFaceTriangles(const surfaceFace_t *face, const clipPlane_t *planes, int numPlanes, markOutput_t *out,
                       void (*added)(markFragment_t *, markOutput_t *, const void *), const void *context) {
    const int32_t *indexes = FaceIndexes(face);
    for (int i = 0; i + 2 < face->numIndexes && !out->Full(); i += 3) {
        markFragment_t *fragment = AddMarkTriangle(face->points[indexes[i]], face->points[indexes[i + 1]],
                                                   face->points[indexes[i + 2]], planes, numPlanes, out);
        if (fragment && added) added(fragment, out, context);
    }
}

// The square of the newer mapping on one face: its centre and axes.
struct faceMark_t {
    vec3_t centre;
    vec3_t axis[3];
    // Turns an offset of -radius to radius into -0.5 to 0.5. For a radius of 8 it is 0.0625, so an
    // offset of 4 gives 0.25, and 0.75 once the 0.5 is added.
    float texScale;  // 0.5 / radius
};

void GiveTextureCoordinates(markFragment_t *fragment, markOutput_t *out, const void *context) {
    const auto *mark = static_cast<const faceMark_t *>(context);
    for (int i = 0; i < fragment->numPoints; i++) {
        float *point = &out->pointBuffer[static_cast<ptrdiff_t>(fragment->firstPoint + i) * MARK_POINT_FLOATS];
        vec3_t delta;
        Vec3_Subtract(point, mark->centre, delta);
        point[3] = Vec3_Dot(delta, mark->axis[2]) * mark->texScale + 0.5f;
        point[4] = Vec3_Dot(delta, mark->axis[1]) * mark->texScale + 0.5f;
    }
    // The negative count sets fragments that carry s and t apart from those without. It must come
    // after the loop, which needs the positive count; readers take the absolute value.
    fragment->numPoints = -fragment->numPoints;
}

// The newer mapping: false when the face is too far from the mark's centre
// (or behind it) to take it.
bool MarkFaceSquare(const surfaceFace_t *face, const vec3_t centre, const vec3_t direction, const vec3_t reference,
                    float radius, int angle, markOutput_t *out) {
    const clipPlane_t &plane = face->plane;
    // Signed distance of the mark's centre from the face's plane, positive on the side the normal
    // points to. With a radius of 8, a face 9 units away is refused.
    const float l = Vec3_Dot(plane.normal, centre) - plane.dist;
    if ((l < -0.5f && Vec3_Dot(plane.normal, direction) >= 0.01f) || std::fabs(l) > radius) return false;
    faceMark_t mark;
    Vec3_MA(centre, -l, reference, mark.centre);
    // The slide along reference need not end on the plane, so what distance remains is removed
    // along the normal. The centre then lies on the face's plane at whatever angle the projection
    // meets it.
    Vec3_MA(mark.centre, -(Vec3_Dot(plane.normal, mark.centre) - plane.dist), plane.normal, mark.centre);
    Vec3_NormalizeTo(plane.normal, mark.axis[0]);
    vec3_t perpendicular;
    Vec3_PerpendicularTo(perpendicular, mark.axis[0]);
    Vec3_RotateAroundAxis(mark.axis[1], mark.axis[0], perpendicular, static_cast<float>(angle));
    Vec3_Cross(mark.axis[0], mark.axis[1], mark.axis[2]);
    mark.texScale = 0.5f / radius;

    vec3_t corners[4];
    // The order of the corners makes edge cross normal point into the square. The first edge runs
    // along axis[2], and its plane faces along axis[1], towards the middle, which is the side
    // R_ClipMarkPolygon keeps.
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; k++) {
        Vec3_MA(mark.centre, signs[k][0] * radius, mark.axis[2], corners[k]);
        Vec3_MA(corners[k], signs[k][1] * radius, mark.axis[1], corners[k]);
    }
    clipPlane_t planes[4];
    for (int k = 0; k < 4; k++) {
        vec3_t edge;
        Vec3_Subtract(corners[(k + 1) % 4], corners[k], edge);
        Vec3_Cross(edge, plane.normal, planes[k].normal);
        Vec3_Normalize(planes[k].normal);
        planes[k].dist = Vec3_Dot(planes[k].normal, corners[k]);
    }
    MarkFaceTriangles(face, planes, 4, out, GiveTextureCoordinates, &mark);
    // True means the face took the mark's square, even if clipping left no fragment; the caller
    // changes its plane count on this result.
    return true;
}

}  // namespace

// Keeps the part of a convex polygon in front of the plane. The in and out arrays must not
// overlap, as points are written while later ones are still to be read.
void R_ClipMarkPolygon(int numIn, const vec3_t *in, int *numOut, vec3_t *out, const vec3_t normal, float dist,
                       float epsilon) {
    *numOut = 0;
    // Leaves room for the wrapped entry at index numIn below and for the points a cut adds; a
    // larger polygon comes back empty.
    if (numIn >= MAX_MARK_POLY_POINTS - 2) return;
    float dists[MAX_MARK_POLY_POINTS];
    int sides[MAX_MARK_POLY_POINTS];
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < numIn; i++) {
        const float d = Vec3_Dot(in[i], normal) - dist;
        dists[i] = d;
        sides[i] = d > epsilon ? SIDE_FRONT : d < -epsilon ? SIDE_BACK : SIDE_ON;
        counts[sides[i]]++;
    }
    // Repeats the first point's values at the end, so that the closing edge can look at i + 1 like
    // the others.
    sides[numIn] = sides[0];
    dists[numIn] = dists[0];
    // A polygon with no point clearly in front is dropped, even if it lies wholly on the plane.
    if (!counts[SIDE_FRONT]) return;
    if (!counts[SIDE_BACK]) {
        std::memcpy(out, in, sizeof(vec3_t) * static_cast<size_t>(numIn));
        *numOut = numIn;
        return;
    }
    int m = 0;
    for (int i = 0; i < numIn && m < MAX_MARK_POLY_POINTS; i++) {
        const float *p = in[i];
        if (sides[i] == SIDE_ON) {
            Vec3_Copy(p, out[m++]);
            continue;
        }
        if (sides[i] == SIDE_FRONT) {
            Vec3_Copy(p, out[m++]);
            if (m == MAX_MARK_POLY_POINTS) break;
        }
        // A neighbour on the plane is copied on its own turn, so a cut here would double it. Only
        // edges running from front to back or back to front are cut.
        if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i]) continue;
        const float *next = in[(i + 1) % numIn];
        const float denominator = dists[i] - dists[i + 1];
        // The fraction of the edge at which it meets the plane: distances 3 and -1 give 3 / 4,
        // three quarters of the way to the next point.
        const float f = denominator == 0 ? 0 : dists[i] / denominator;
        for (int k = 0; k < 3; k++) out[m][k] = p[k] + f * (next[k] - p[k]);
        m++;
    }
    *numOut = m;
}

// Walks down the tree, recursing only where the box straddles a node's plane, and appends the
// leaves' usable surfaces to the list. The caller must raise trv.viewCount first, or surfaces
// stamped earlier are taken as already listed.
void R_MarkFragmentsInBox(worldNode_t *node, const vec3_t mins, const vec3_t maxs, worldSurface_t **list,
                          int listSize, int *count, const vec3_t direction) {
    // Only the parts of the world seen lately take marks.
    while (node->visFrame >= trv.visCount - 2) {
        if (node->contents == -1) {
            const int side = Bounds_PlaneSide(mins, maxs, node->plane);
            if (side == 1) {
                node = node->children[0];
            } else if (side == 2) {
                node = node->children[1];
            } else {
                R_MarkFragmentsInBox(node->children[0], mins, maxs, list, listSize, count, direction);
                node = node->children[1];
            }
            continue;
        }
        for (int i = 0; i < node->numMarkSurfaces && *count < listSize; i++) {
            worldSurface_t *surface = node->firstMarkSurface[i];
            const shaderRecord_t *shader = surface->shader;
            bool refused = (shader->surfaceFlags & (SURFACE_FLAG_NOIMPACT | SURFACE_FLAG_NOMARKS)) ||
                           (shader->contents & CONTENTS_FOG);
            const int type = *surface->data;
            if (type == ST_FACE) {
                const auto *face = reinterpret_cast<const surfaceFace_t *>(surface->data);
                // The face's plane must pass through the box, and a face at
                // a sharp angle to the projection takes no mark.
                refused = refused || Bounds_PlaneSide(mins, maxs, &face->plane) != 3 ||
                          Vec3_Dot(face->plane.normal, direction) > -0.5f;
            } else if (type != ST_GRID) {
                refused = true;
            }
            if (refused) {
                surface->viewCount = trv.viewCount;
                continue;
            }
            // A surface can be referenced by several leaves; the stamp keeps it from being listed,
            // and so marked, twice.
            if (surface->viewCount == trv.viewCount) continue;
            surface->viewCount = trv.viewCount;
            list[(*count)++] = surface;
        }
        return;
    }
}

// Expects four corners in points and returns the number of fragments written. A negative
// maxFragments picks the older mapping with its absolute value as the limit: -128 means older, at
// most 128.
int RE_ProjectMarkFragments(int angle, const vec3_t *points, const vec3_t projection, int maxPoints,
                            float *pointBuffer, int maxFragments, markFragment_t *fragments) {
    if (!tr_world || !tr_world->nodes || !points || !projection) return 0;
    trv.viewCount++;
    const bool older = maxFragments < 0;
    // INT_MIN has no positive counterpart in an int, so negating it would overflow.
    maxFragments = older ? (maxFragments == INT_MIN ? INT_MAX : -maxFragments) : maxFragments;
    if (maxPoints < 0) maxPoints = 0;
    markOutput_t out{maxPoints, pointBuffer, maxFragments, fragments, 0, 0};
    if (!maxFragments || !pointBuffer || !fragments) return 0;

    vec3_t centre = {0, 0, 0};
    for (int i = 0; i < 4; i++) Vec3_Add(centre, points[i], centre);
    Vec3_Scale(centre, 0.25f, centre);
    vec3_t direction;
    // The mark's size comes from the length of the projection, not from the corners: a vector 16
    // long gives a radius of 8.
    const float radius = Vec3_NormalizeTo(projection, direction) / 2;
    // A mark of no size (or not a number) covers nothing.
    if (!(radius > 0) || !std::isfinite(radius)) return 0;
    const float older4 = older ? 4 * radius : 0;

    vec3_t mins, maxs;
    Bounds_Clear(mins, maxs);
    for (int i = 0; i < 4; i++) {
        vec3_t p;
        Bounds_AddPoint(points[i], mins, maxs);
        // With a projection 16 long, the newer box reaches 16 units forward and 20 back from the
        // corners; the older one reaches 33 * 16 = 528 forward and 52 back.
        Vec3_MA(points[i], 1 + older4, projection, p);
        Bounds_AddPoint(p, mins, maxs);
        Vec3_MA(points[i], -(20 + older4), direction, p);
        Bounds_AddPoint(p, mins, maxs);
    }

    clipPlane_t planes[6];
    vec3_t back;
    Vec3_Scale(projection, -1, back);
    for (int i = 0; i < 4; i++) {
        vec3_t edge;
        Vec3_Subtract(points[(i + 1) % 4], points[i], edge);
        // These planes face inwards only if the corners run clockwise as seen from where the
        // projection starts. Projecting down z, the edge from (-1,-1) to (-1,1) gives a normal
        // along +x, into the square.
        Vec3_Cross(edge, back, planes[i].normal);
        Vec3_Normalize(planes[i].normal);
        planes[i].dist = Vec3_Dot(planes[i].normal, points[i]);
    }
    const float depth = radius * (1 + (older ? 10 : 0));
    Vec3_Copy(direction, planes[4].normal);
    // This plane and the next keep a slab reaching depth units either way from points[0]. They
    // come last so that lowering numPlanes to 4 drops just this pair.
    planes[4].dist = Vec3_Dot(direction, points[0]) - depth;
    Vec3_Scale(direction, -1, planes[5].normal);
    planes[5].dist = Vec3_Dot(planes[5].normal, points[0]) - depth;
    int numPlanes = 6;

    // Static, so the large list stays off the stack; calls share it and must not overlap.
    static worldSurface_t *surfaces[MAX_MARK_SURFACES];
    int numSurfaces = 0;
    R_MarkFragmentsInBox(&tr_world->nodes[0], mins, maxs, surfaces, MAX_MARK_SURFACES, &numSurfaces, direction);

    vec3_t reference;
    Vec3_Scale(direction, older ? -1.0f : 1.0f, reference);
    for (int i = 0; i < numSurfaces && !out.Full(); i++) {
        const int type = *surfaces[i]->data;
        if (type == ST_GRID) {
            MarkGrid(reinterpret_cast<const gridMesh_t *>(surfaces[i]->data), direction, planes, numPlanes, &out);
        } else if (type == ST_FACE) {
            const auto *face = reinterpret_cast<const surfaceFace_t *>(surfaces[i]->data);
            if (older) {
                MarkFaceTriangles(face, planes, numPlanes, &out, nullptr, nullptr);
            } else if (MarkFaceSquare(face, centre, direction, reference, radius, angle, &out)) {
                // Later grids clip with the caller's four sides only.
                numPlanes = 4;
            }
        }
    }
    return out.numFragments;
}
