// Queries over the current world's areas: point location, presence, the
// player boxes, lines and boxes traced through areas, and the links of boxes
// into every area they touch. Walks use fixed stacks and the preallocated
// link heap, so no query allocates.
#include <cmath>

#include "botlib/bl_aas_local.h"

namespace {

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The result is signed: above 0 on the side the normal points to, below 0 behind it. With normal
// (0, 0, 1) and dist 64, a point at z 100 gives 36 and one at z 60 gives -4.
float PlaneDistance(const aasPlane_t &plane, const float *p) { return Dot(plane.normal, p) - plane.dist; }

float Distance(const float *a, const float *b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(Dot(d, d));
}

// One piece of the line that is still to be walked. planenum is the plane on which the piece was
// cut off at its start, 0 for the uncut line. A nodenum above 0 is a node, below 0 a negated area
// number, and 0 is space in no area.
struct traceEntry_t {
    float start[3];
    float end[3];
    int planenum;
    int nodenum;
};

// The walks start at node 1, so a tree with just record 0 has no root to start from.
bool HasNodes(const aasWorld_t *w) { return w->count[AASLUMP_NODES] > 1; }

// The walk of a line through the tree: the entry on top is walked next.
struct traceStack_t {
    traceEntry_t entries[AAS_TRACE_STACK];
    int top = 0;

    // A full stack is left as it was and false is returned. Both points are copied, so callers may
    // pass locals.
    bool Push(const float *s, const float *e, int planenum, int nodenum) {
        if (top >= AAS_TRACE_STACK) return false;
        traceEntry_t &t = entries[top++];
        for (int i = 0; i < 3; i++) t.start[i] = s[i], t.end[i] = e[i];
        t.planenum = planenum;
        t.nodenum = nodenum;
        return true;
    }

    // Splits the top entry at a node: it keeps the part on the end's side,
    // and the part on the start's side goes above it, to be walked first.
    bool Split(const aasNode_t &node, float frac, int startSide) {
        // For a line from z 0 to z 100 cut at frac 0.25, this entry becomes 25 to 100 and the
        // piece 0 to 25 lands above it. The entry is changed before Push can fail, so after a
        // false return the near piece is lost and the walk has to stop.
        traceEntry_t &t = entries[top - 1];
        float mid[3], oldStart[3];
        for (int i = 0; i < 3; i++) {
            mid[i] = t.start[i] + (t.end[i] - t.start[i]) * frac;
            oldStart[i] = t.start[i];
        }
        // The near piece still begins where the old one did and so keeps its plane; the far piece
        // begins on this node's plane.
        const int oldPlane = t.planenum;
        for (int i = 0; i < 3; i++) t.start[i] = mid[i];
        t.planenum = node.planenum;
        t.nodenum = node.children[startSide ^ 1];
        return Push(oldStart, mid, oldPlane, node.children[startSide]);
    }
};

}  // namespace

// Goes down the tree from node 1 until a child is not positive. A child of -7 ends the loop and
// returns 7; a child of 0 returns 0, which means the point is in no area.
int AAS_PointAreaNum(const float *point) {
    if (!aasWorld->loaded) {
        blImport.Print(BPT_ERROR, "AAS_PointAreaNum: aas not loaded\n");
        return 0;
    }
    if (!HasNodes(aasWorld)) return 0;
    int nodenum = 1;
    while (nodenum > 0) {
        const aasNode_t &node = AAS_NODES(aasWorld)[nodenum];
        const float d = PlaneDistance(AAS_PLANES(aasWorld)[node.planenum], point);
        // A point exactly on the plane goes to the back child, as in AAS_TraceAreas.
        // AAS_TraceBoundingBox counts it as in front.
        nodenum = d > 0 ? node.children[0] : node.children[1];
    }
    return -nodenum;
}

// Area 0 is answered with PRES_NONE without a look at the settings.
int AAS_PresenceAtPoint(const float *point) {
    if (!aasWorld->loaded) return 0;
    const int area = AAS_PointAreaNum(point);
    return area ? AAS_SETTINGS(aasWorld)[area].presencetype : PRES_NONE;
}

int AAS_AreaPresenceType(int areanum) {
    if (!aasWorld->loaded) return 0;
    if (areanum <= 0 || areanum >= aasWorld->count[AASLUMP_AREAS]) {
        blImport.Print(BPT_ERROR, "AAS_AreaPresenceType: invalid area number\n");
        return 0;
    }
    return AAS_SETTINGS(aasWorld)[areanum].presencetype;
}

// The box is relative to the player's origin. Both boxes have their feet at -24, so the normal one
// is 56 high and the crouched one 32.
void AAS_PresenceTypeBoundingBox(int presencetype, float *mins, float *maxs) {
    static const float boxMins[3] = {-15, -15, -24};
    static const float normalMaxs[3] = {15, 15, 32};
    static const float crouchMaxs[3] = {15, 15, 8};
    // Exactly one of the two types is expected; a mask with both bits set matches neither. After
    // the message the crouch box is used, so mins and maxs are filled in either way.
    if (presencetype != PRES_NORMAL && presencetype != PRES_CROUCH) {
        blImport.Print(BPT_FATAL, "AAS_PresenceTypeBoundingBox: unknown presence type\n");
        presencetype = PRES_CROUCH;
    }
    for (int i = 0; i < 3; i++) {
        mins[i] = boxMins[i];
        maxs[i] = presencetype == PRES_NORMAL ? normalMaxs[i] : crouchMaxs[i];
    }
}

// Gives null for an unloaded world or a number out of range, so callers must check. Plane 0 is a
// valid answer.
const aasPlane_t *AAS_PlaneByNumber(int planenum) {
    if (!aasWorld->loaded || planenum < 0 || planenum >= aasWorld->count[AASLUMP_PLANES]) return nullptr;
    return &AAS_PLANES(aasWorld)[planenum];
}

// Walks the face's edges and rejects the point as soon as it lies outside one of them. Distance
// from the face's plane plays no part, because the separating directions are at right angles to
// the normal.
int AAS_FaceContainsPoint(int facenum, const float *point, float epsilon) {
    if (!aasWorld->loaded || facenum < 0 || facenum >= aasWorld->count[AASLUMP_FACES]) return 0;
    const aasFace_t &face = AAS_FACES(aasWorld)[facenum];
    const aasPlane_t &plane = AAS_PLANES(aasWorld)[face.planenum];
    for (int i = 0; i < face.numedges; i++) {
        // The sign of an edge index gives the direction: a negative one is walked from v[1] to
        // v[0], so that a shared edge can serve faces on both sides.
        const int32_t e = AAS_EDGEINDEX(aasWorld)[face.firstedge + i];
        const aasEdge_t &edge = AAS_EDGES(aasWorld)[e < 0 ? -e : e];
        const float *s = AAS_VERTEXES(aasWorld)[edge.v[e < 0 ? 1 : 0]].v;
        const float *t = AAS_VERTEXES(aasWorld)[edge.v[e < 0 ? 0 : 1]].v;
        const float dir[3] = {t[0] - s[0], t[1] - s[1], t[2] - s[2]};
        // The cross product of edge and normal points into the face. With the normal up and an
        // edge running along +x it is -y, so edges run clockwise seen from the normal's side. It
        // is not scaled to length 1, so epsilon is weighed against the edge's length too.
        const float sep[3] = {dir[1] * plane.normal[2] - dir[2] * plane.normal[1],
                              dir[2] * plane.normal[0] - dir[0] * plane.normal[2],
                              dir[0] * plane.normal[1] - dir[1] * plane.normal[0]};
        const float rel[3] = {point[0] - s[0], point[1] - s[1], point[2] - s[2]};
        if (Dot(rel, sep) < -epsilon) return 0;
    }
    return 1;
}

// Lists the areas in the order the line passes them and returns their number. Repeats are not
// removed: an area reached through two leaves of the tree is listed twice. If points is given, it
// receives the place where the line enters each one.
int AAS_TraceAreas(const float *start, const float *end, int *areas, float (*points)[3], int maxareas) {
    // Cleared before the early return, so a caller that reads only the first entry finds 0 when
    // nothing was traced.
    if (maxareas > 0) areas[0] = 0;
    if (!aasWorld->loaded || !HasNodes(aasWorld)) return 0;
    traceStack_t stack;
    int numAreas = 0;
    stack.Push(start, end, 0, 1);
    while (stack.top > 0) {
        traceEntry_t &t = stack.entries[stack.top - 1];
        if (t.nodenum < 0) {
            // With maxareas 0 nothing is written, and the first area found ends the walk with an
            // answer of 0.
            if (numAreas < maxareas) {
                areas[numAreas] = -t.nodenum;
                if (points) {
                    for (int i = 0; i < 3; i++) points[numAreas][i] = t.start[i];
                }
            }
            numAreas++;
            stack.top--;
            if (numAreas >= maxareas) return maxareas;
            continue;
        }
        if (t.nodenum == 0) {
            stack.top--;
            continue;
        }
        const aasNode_t &node = AAS_NODES(aasWorld)[t.nodenum];
        const aasPlane_t &plane = AAS_PLANES(aasWorld)[node.planenum];
        const float f = PlaneDistance(plane, t.start), b = PlaneDistance(plane, t.end);
        if (f > 0 && b > 0) {
            t.nodenum = node.children[0];
        } else if (f <= 0 && b <= 0) {
            t.nodenum = node.children[1];
        } else {
            // Here one distance is above 0 and the other is not, so the divisor cannot be 0.
            // Distances of 30 and -10 give 30 / 40 = 0.75. The clamp below keeps rounding from
            // moving the cut beyond the line's ends.
            float frac = f / (f - b);
            frac = frac < 0 ? 0 : frac > 1 ? 1 : frac;
            // The start's side must be chosen by the same f > 0 test as above, or the pieces would
            // go to the wrong children. On overflow the areas found so far stay valid and are
            // counted.
            if (!stack.Split(node, frac, f > 0 ? 0 : 1)) {
                blImport.Print(BPT_ERROR, "AAS_TraceAreas: stack overflow\n");
                return numAreas;
            }
        }
    }
    return numAreas;
}

// Walks the bare line, not the box, through the tree: an area's presence type already says whether
// a player of that size can have his origin there. The box itself is used only against entities,
// and a negative passent leaves those out.
aasTraceResult_t AAS_TraceBoundingBox(const float *start, const float *end, int presencetype, int passent) {
    aasTraceResult_t trace{};
    if (!aasWorld->loaded || !HasNodes(aasWorld)) return trace;
    float mins[3], maxs[3];
    AAS_PresenceTypeBoundingBox(presencetype, mins, maxs);
    const float length = Distance(start, end);
    float dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    // A trace of no length keeps a direction of zero, which avoids a division by 0 and leaves the
    // plane unflipped below.
    if (length > 0) {
        for (float &d : dir) d /= length;
    }
    traceStack_t stack;
    stack.Push(start, end, 0, 1);
    while (stack.top > 0) {
        traceEntry_t &t = stack.entries[stack.top - 1];
        if (t.nodenum <= 0) {
            const int area = -t.nodenum;
            if (!area || !(AAS_SETTINGS(aasWorld)[area].presencetype & presencetype)) {
                // An exact comparison works because the first piece holds an unchanged copy of
                // start. Equality means the line is blocked right where it begins; any other start
                // was made by a split.
                if (t.start[0] == start[0] && t.start[1] == start[1] && t.start[2] == start[2]) {
                    trace.startsolid = 1;
                    trace.fraction = 0;
                    for (int i = 0; i < 3; i++) trace.endpos[i] = start[i];
                } else {
                    trace.startsolid = 0;
                    trace.fraction = length > 0 ? Distance(t.start, start) / length : 0;
                    // The end is pulled back 0.125 against the direction of travel, while fraction
                    // is measured to the point before that.
                    for (int i = 0; i < 3; i++) trace.endpos[i] = t.start[i] - dir[i] * 0.125f;
                }
                trace.area = area;
                trace.ent = 0;
                trace.planenum = t.planenum;
                const aasPlane_t *plane = AAS_PlaneByNumber(t.planenum);
                // Makes the reported normal face against the movement. This relies on planes being
                // stored in pairs of opposite facing, so that 12 becomes 13 and 13 becomes 12.
                if (plane && Dot(dir, plane->normal) > 0) trace.planenum ^= 1;
                return trace;
            }
            if (passent >= 0 && aasWorld->areaEntities) {
                // One result is shared by all entities linked into this area; if its fraction is
                // still 1 after the loop, nothing stopped the piece.
                botTraceResult_t best{};
                best.fraction = 1;
                int hitEnt = 0;
                for (aasLink_t *l = aasWorld->areaEntities[area]; l; l = l->areanext) {
                    if (l->entnum == passent) continue;
                    if (AAS_EntityTraceClip(l->entnum, t.start, mins, maxs, t.end, 0x10001, &best)) hitEnt = l->entnum;
                }
                if (best.fraction < 1) {
                    trace.startsolid = best.startsolid;
                    trace.ent = hitEnt;
                    for (int i = 0; i < 3; i++) trace.endpos[i] = best.endpos[i];
                    trace.area = 0;
                    trace.planenum = 0;
                    trace.fraction = best.startsolid || length <= 0 ? 0 : Distance(trace.endpos, start) / length;
                    return trace;
                }
            }
            // Near pieces are walked first, so this ends up as the last area fully passed before
            // the trace stopped or reached its end.
            trace.lastarea = area;
            stack.top--;
            continue;
        }
        const aasNode_t &node = AAS_NODES(aasWorld)[t.nodenum];
        const aasPlane_t &plane = AAS_PLANES(aasWorld)[node.planenum];
        const float f = PlaneDistance(plane, t.start), b = PlaneDistance(plane, t.end);
        if (f >= 0 && b >= 0) {
            t.nodenum = node.children[0];
        } else if (f < 0 && b < 0) {
            t.nodenum = node.children[1];
        } else {
            // The cut is moved 0.125 from the plane towards the start. Distances of 10 and -10
            // give 9.875 / 20 = 0.49375 instead of 0.5, and -10 and 10 give the same.
            float frac = f < 0 ? (f + 0.125f) / (f - b) : (f - 0.125f) / (f - b);
            // Happens when the start is closer than 0.125 to the plane. A small step rather than 0
            // keeps the far piece's start off the line's own start, which the comparison above
            // would take for a blocked start.
            if (frac < 0) frac = 0.001f;
            if (frac > 1) frac = 0.999f;
            if (!stack.Split(node, frac, f >= 0 ? 0 : 1)) {
                blImport.Print(BPT_ERROR, "AAS_TraceBoundingBox: stack overflow\n");
                return trace;
            }
        }
    }
    trace.startsolid = 0;
    trace.fraction = 1;
    for (int i = 0; i < 3; i++) trace.endpos[i] = end[i];
    trace.ent = trace.area = trace.planenum = 0;
    return trace;
}

// Allocates once per world; later calls only chain all links into the free list again. Links still
// in use are taken back without being unlinked, so area lists built earlier must not be used
// afterwards.
void AAS_LinkHeapInit() {
    aasWorld_t *w = aasWorld;
    if (!w->linkHeap) {
        w->linkHeapSize = AAS_LINK_HEAP_SIZE;
        w->linkHeap = static_cast<aasLink_t *>(BotMem_Hunk(static_cast<int>(sizeof(aasLink_t)) * w->linkHeapSize));
    }
    for (int i = 0; i < w->linkHeapSize; i++) {
        w->linkHeap[i].areaprev = i > 0 ? &w->linkHeap[i - 1] : nullptr;
        w->linkHeap[i].areanext = i + 1 < w->linkHeapSize ? &w->linkHeap[i + 1] : nullptr;
    }
    w->freeLinks = w->linkHeapSize ? &w->linkHeap[0] : nullptr;
}

void AAS_LinkHeapFree() {
    BotMem_Free(aasWorld->linkHeap);
    // AAS_LinkHeapInit allocates only while this is null, so clearing it lets a later map get a
    // new heap.
    aasWorld->linkHeap = nullptr;
    aasWorld->freeLinks = nullptr;
    aasWorld->linkHeapSize = 0;
}

// Makes one list head for each area, indexed by area number. The memory must be cleared, since a
// null head is what marks an empty list. Links in the old table are not returned to the heap here.
void AAS_LinkedEntitiesInit() {
    if (!aasWorld->loaded) return;
    BotMem_Free(aasWorld->areaEntities);
    const int numAreas = aasWorld->count[AASLUMP_AREAS];
    aasWorld->areaEntities =
        static_cast<aasLink_t **>(BotMem_HunkCleared(static_cast<int>(sizeof(aasLink_t *)) * (numAreas ? numAreas : 1)));
}

void AAS_LinkedEntitiesFree() {
    BotMem_Free(aasWorld->areaEntities);
    // Null is a state the others check for: linking then gives no links, the box trace skips
    // entities, and releasing leaves the heads alone.
    aasWorld->areaEntities = nullptr;
}

// Links the box into each area it touches. A link sits in two lists at once: the area's, through
// areaprev and areanext, and the entity's, through entprev and entnext. The head of the latter is
// returned and has to go back through AAS_ReleaseAreaLinks while the same world is current.
aasLink_t *AAS_LinkEntity(const float *absmins, const float *absmaxs, int entnum) {
    aasWorld_t *w = aasWorld;
    if (!w->loaded) {
        blImport.Print(BPT_ERROR, "AAS_LinkEntity: aas not loaded\n");
        return nullptr;
    }
    aasLink_t *links = nullptr;
    if (!HasNodes(w) || !w->areaEntities) return nullptr;
    int stack[AAS_TRACE_STACK];
    int top = 0;
    stack[top++] = 1;
    while (top > 0) {
        const int nodenum = stack[--top];
        if (nodenum < 0) {
            const int area = -nodenum;
            bool already = false;
            // Several leaves can lead to one area, which must get just one link. A link left from
            // an earlier call with the same entnum also counts, and that area is then absent from
            // the returned list.
            for (aasLink_t *l = w->areaEntities[area]; l; l = l->areanext) {
                if (l->entnum == entnum) {
                    already = true;
                    break;
                }
            }
            if (already) continue;
            aasLink_t *link = w->freeLinks;
            // The links made so far are returned as a proper list, so the caller can still release
            // them.
            if (!link) {
                blImport.Print(BPT_FATAL, "empty aas link heap\n");
                return links;
            }
            w->freeLinks = link->areanext;
            if (w->freeLinks) w->freeLinks->areaprev = nullptr;
            link->entnum = entnum;
            link->areanum = area;
            link->areaprev = nullptr;
            link->areanext = w->areaEntities[area];
            if (link->areanext) link->areanext->areaprev = link;
            w->areaEntities[area] = link;
            link->entprev = nullptr;
            link->entnext = links;
            if (links) links->entprev = link;
            links = link;
            continue;
        }
        if (nodenum == 0) continue;
        const aasNode_t &node = AAS_NODES(w)[nodenum];
        const aasPlane_t &plane = AAS_PLANES(w)[node.planenum];
        // front is the distance of the box's farthest corner along the normal, back that of its
        // nearest. For a plane at z 50 facing up, a box from 40 to 60 gives 10 and -10 and goes
        // down both sides; one from 60 to 80 gives 30 and 10 and goes only to the front.
        float front = -plane.dist, back = -plane.dist;
        for (int i = 0; i < 3; i++) {
            front += plane.normal[i] * (plane.normal[i] > 0 ? absmaxs[i] : absmins[i]);
            back += plane.normal[i] * (plane.normal[i] > 0 ? absmins[i] : absmaxs[i]);
        }
        // Room is checked for both children before either is pushed, so the fixed array is not
        // overrun.
        const int pushes = (front >= 0) + (back < 0);
        if (top + pushes > AAS_TRACE_STACK) {
            blImport.Print(BPT_ERROR, "AAS_LinkEntity: stack overflow\n");
            return links;
        }
        if (front >= 0) stack[top++] = node.children[0];
        if (back < 0) stack[top++] = node.children[1];
    }
    return links;
}

void AAS_ReleaseAreaLinks(aasLink_t *links) {
    aasWorld_t *w = aasWorld;
    for (aasLink_t *link = links, *next; link; link = next) {
        next = link->entnext;
        // A link without areaprev is the first of its area, so the area's head must be moved on
        // instead of a neighbour.
        if (link->areaprev) {
            link->areaprev->areanext = link->areanext;
        } else if (w->areaEntities) {
            w->areaEntities[link->areanum] = link->areanext;
        }
        if (link->areanext) link->areanext->areaprev = link->areaprev;
        link->areaprev = nullptr;
        // The link goes to the front of the free list, which is chained through the area pointers.
        // After the loop the caller's pointer leads to free links and must be dropped.
        link->areanext = w->freeLinks;
        if (w->freeLinks) w->freeLinks->areaprev = link;
        w->freeLinks = link;
    }
}

// Grows the box by the player's box turned around, so that it covers the origins at which a player
// would touch it. For the normal type, z from 0 to 10 becomes -32 to 34: at 34 the feet, 24 lower,
// just reach 10.
aasLink_t *AAS_LinkClientBox(const float *absmins, const float *absmaxs, int entnum, int presencetype) {
    float mins[3], maxs[3], newMins[3], newMaxs[3];
    AAS_PresenceTypeBoundingBox(presencetype, mins, maxs);
    for (int i = 0; i < 3; i++) {
        newMins[i] = absmins[i] - maxs[i];
        newMaxs[i] = absmaxs[i] - mins[i];
    }
    return AAS_LinkEntity(newMins, newMaxs, entnum);
}

// Borrows links under the number -1, copies their areas and gives them back in the same call. The
// release matters for the next query too, as leftover -1 links would hide their areas from it.
// maxareas must be at least 1, since the first area is stored before the limit is tested.
int AAS_AreasInBox(const float *absmins, const float *absmaxs, int *areas, int maxareas) {
    aasLink_t *links = AAS_LinkEntity(absmins, absmaxs, -1);
    int num = 0;
    for (aasLink_t *l = links; l; l = l->entnext) {
        areas[num] = l->areanum;
        num++;
        if (num >= maxareas) break;
    }
    AAS_ReleaseAreaLinks(links);
    return num;
}

// Water, slime or lava in the engine's contents just below the point.
int AAS_PointInLiquid(const float *point) {
    // Looking 2 units lower lets a point that close above a liquid's surface count as in it.
    const float below[3] = {point[0], point[1], point[2] - 2};
    return (blImport.PointContents(below) & 0x38) != 0;
}
