// Reachabilities that follow ladder faces or the map's entities: ladders,
// jump pads, teleporters, lifts (func_plat), bobbing platforms
// (func_bobbing), and the goal areas worth a weapon jump.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "botlib/bl_aas_reach_local.h"

namespace {

bool Grounded(int area) { return ReachSettings(area).areaflags & AREA_GROUNDED; }
bool GroundedOrLiquid(int area) { return ReachSettings(area).areaflags & (AREA_GROUNDED | AREA_LIQUID); }

// Upright here means that the normal leans less than about 6 degrees from level (z under 0.1). The
// absolute value makes it irrelevant from which side the face is listed.
bool FaceIsVertical(int32_t facenum) { return std::fabs(ReachPlane(ReachFace(facenum).planenum).normal[2]) < 0.1f; }

// The plane of a face as the area listing it sees it.
const aasPlane_t &PlaneOnSide(int32_t listed) { return ReachPlane(ReachFace(listed).planenum ^ (listed < 0 ? 1 : 0)); }

// An integer from a float that may be huge or not a number.
int32_t Truncate(float v) {
    // Only NaN differs from itself. It has to be caught first, because it would fail both range
    // tests below and reach the cast, which is undefined for it.
    if (!(v == v)) return 0;
    // As a float this constant rounds to 2147483648, the first value too large for the cast. The
    // next smaller float is 2147483520, which fits.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Packs two numbers into one field, 16 bits each. Masking the low half keeps the sign bits of a
// negative value out of the high half: Pack16(2, -1) gives 0x0002FFFF. Bits above the lowest 16 of
// either value are lost. The shift is done unsigned so that a negative high half is well defined.
int32_t Pack16(int32_t high, int32_t low) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xffffu));
}

// A brush model is named by a mark followed by its number, so the first character is skipped:
// "*12" gives 12. A missing or empty key gives 0, as does text that has no number after the mark.
int ModelNumber(int ent) {
    char model[128];
    if (!AAS_BSPEntityValue(ent, "model", model, sizeof(model)) || !model[0]) return 0;
    return std::atoi(model + 1);
}

// Read as pairs, the two tables walk around a box: entries 0 to 3 are the middles of its sides,
// entries 4 to 7 its corners. Entry 0 is (mins x, mid y) and entry 5 is (maxs x, maxs y). The
// tables must be changed together.
const int kGrowX[8] = {0, 1, 2, 1, 0, 2, 2, 0};  // 0 mins, 1 mid, 2 maxs
const int kGrowY[8] = {1, 2, 1, 0, 2, 2, 0, 0};

float Pick(int which, const float *mins, const float *mid, const float *maxs, int axis) {
    return which == 0 ? mins[axis] : which == 1 ? mid[axis] : maxs[axis];
}

}  // namespace

// ---------------------------------------------------------------------------
// Ladders.

bool AAS_ReachLadder(int area1, int area2) {
    // Works in two stages: find the ladder faces of the two areas that share an edge, then decide
    // from their slopes which link fits. Two upright faces give a climb both ways, a second face
    // that is also ground gives a climb onto a ledge, and otherwise the foot of the first ladder
    // is linked to the floor below it.
    if (!(ReachSettings(area1).areaflags & AREA_LADDER) || !(ReachSettings(area2).areaflags & AREA_LADDER)) {
        return false;
    }
    // Both start below any real surface area, so the first pair with a shared edge is always
    // taken.
    float best1 = -9999, best2 = -9999;
    int32_t face1 = 0, face2 = 0, shared = 0;
    const aasArea_t &a1 = ReachArea(area1), &a2 = ReachArea(area2);
    for (int i = 0; i < a1.numfaces; i++) {
        const int32_t f1 = ReachFaceOfArea(area1, i);
        if (!(ReachFace(f1).faceflags & FACE_LADDER)) continue;
        for (int j = 0; j < a2.numfaces; j++) {
            const int32_t f2 = ReachFaceOfArea(area2, j);
            if (!(ReachFace(f2).faceflags & FACE_LADDER)) continue;
            const aasFace_t &face = ReachFace(f1), &other = ReachFace(f2);
            int32_t edge = 0;
            for (int k = 0; k < face.numedges && !edge; k++) {
                const int32_t e1 = ReachEdgeOfFace(face, k);
                for (int l = 0; l < other.numedges; l++) {
                    const int32_t e2 = ReachEdgeOfFace(other, l);
                    // The sign of an edge number only tells its direction, and neighbouring faces
                    // may list the same edge in opposite directions, so the magnitudes are
                    // compared.
                    if ((e1 < 0 ? -e1 : e1) == (e2 < 0 ? -e2 : e2)) {
                        // The sign as face one lists it is kept, since the vertex order further
                        // down depends on it. Zero means that no edge has been found.
                        edge = e1;
                        break;
                    }
                }
            }
            if (!edge) continue;
            const float s1 = AAS_FaceSurfaceArea(f1 < 0 ? -f1 : f1), s2 = AAS_FaceSurfaceArea(f2 < 0 ? -f2 : f2);
            // A pair replaces the best one only if both of its faces are larger. After areas of
            // 100 and 50, a pair of 200 and 40 is passed over, so the outcome can depend on the
            // order of the faces.
            if (s1 > best1 && s2 > best2) {
                best1 = s1;
                best2 = s2;
                face1 = f1;
                face2 = f2;
                shared = edge;
            }
        }
    }
    if (!shared) return false;
    const int edgeAbs = shared < 0 ? -shared : shared;
    const aasEdge_t &edge = ReachEdge(shared);
    // A negative number means the edge is walked from its second vertex to its first, so v1 and v2
    // follow the winding of face one.
    const int side = shared < 0 ? 1 : 0;
    const float *v1 = ReachVertex(edge.v[side]), *v2 = ReachVertex(edge.v[1 - side]);
    float mid[3], along[3], dir[3], w1[3], w2[3];
    for (int m = 0; m < 3; m++) mid[m] = (v1[m] + v2[m]) * 0.5f;
    VCopy(PlaneOnSide(face1).normal, w1);
    VCopy(PlaneOnSide(face2).normal, w2);
    VSub(v2, v1, along);
    // Crossing the face normal with the edge gives a direction that lies in face one and is square
    // to the edge. Stepping 32 units along it either way from the middle gives p1, used as the
    // point in area1, and p2, used as the point in area2.
    VCross(w1, along, dir);
    VNormalize(dir);
    float p1[3], p2[3];
    VMA(mid, -32, dir, p1);
    VMA(mid, 32, dir, p2);
    if (!FaceIsVertical(face1)) return false;
    // The normals may differ by about 45 degrees at most (cosine 0.7). The edge vector was not
    // normalized, so its limit of 0.7 is in units of height: the faces must meet at a nearly level
    // edge, one above the other.
    if (FaceIsVertical(face2) && VDot(w1, w2) > 0.7f && std::fabs(along[2]) < 0.7f) {
        float end[3];
        // The end point is pulled 3 units against the normal of face one, behind the ladder's
        // surface, so that moving towards it presses against the ladder.
        VMA(p2, -3, w1, end);
        // The result rests on this first link. The way back is added as an extra, and its failure
        // does not change what is returned.
        if (!AAS_AddReach(area1, area2, face1, edgeAbs, p1, end, BTT_LADDER, 10, REACH_LADDER)) return false;
        VMA(p1, -3, w1, end);
        AAS_AddReach(area2, area1, face2, edgeAbs, p2, end, BTT_LADDER, 10, REACH_LADDER);
        return true;
    }
    // The second face is ladder and ground at once, so area2 is the ledge at the top. The climb
    // ends 16 units higher and 15 units inward, over the ledge, and the way back is a walk off its
    // edge.
    if (ReachFace(face2).faceflags & FACE_GROUND) {
        float end[3];
        VCopy(p2, end);
        end[2] += 16;
        VMA(end, -15, w1, end);
        if (!AAS_AddReach(area1, area2, face1, edgeAbs, p1, end, BTT_LADDER, 10, REACH_LADDER)) return false;
        AAS_AddReach(area2, area1, face2, edgeAbs, p2, p1, BTT_WALK_OFF_LEDGE, 10, REACH_WALKOFFLEDGE);
        return true;
    }
    // The foot of the ladder: from its lowest edge down to the floor below.
    const aasFace_t &f1 = ReachFace(face1);
    // The height starts above any expected edge so that the first edge midpoint replaces it.
    // Midpoints use both vertices equally, so the sign of the edge doesn't matter here, and of two
    // equally low edges the first is kept.
    float low[3] = {0, 0, 99999};
    int lowEdge = 0;
    for (int k = 0; k < f1.numedges; k++) {
        const int32_t e = ReachEdgeOfFace(f1, k);
        const aasEdge_t &ed = ReachEdge(e);
        float m[3];
        for (int c = 0; c < 3; c++) m[c] = (ReachVertex(ed.v[0])[c] + ReachVertex(ed.v[1])[c]) * 0.5f;
        if (m[2] < low[2]) {
            VCopy(m, low);
            lowEdge = e < 0 ? -e : e;
        }
    }
    if (!lowEdge) return false;
    const float *n = ReachPlane(f1.planenum).normal;
    float start[3], down[3];
    // The box is dropped from a point 5 units off the face plane and 5 above the lowest edge, down
    // to 100 below that edge. With the edge at height 200 the trace runs from 205 to 100.
    VMA(low, 5, n, start);
    VCopy(start, down);
    start[2] += 5;
    down[2] -= 100;
    const aasTraceResult_t trace = AAS_TraceBoundingBox(start, down, PRES_NORMAL, -1);
    float landed[3];
    VCopy(trace.endpos, landed);
    // One unit up puts the point inside the area above the floor instead of on the boundary, where
    // the lookup could miss it.
    landed[2] += 1;
    const int below = AAS_PointAreaNum(landed);
    // Zero means the point lies in no area. Landing in area1 itself needs no link.
    if (!below || below == area1) return false;
    const aasArea_t &b = ReachArea(below);
    for (int i = 0; i < b.numfaces; i++) {
        const int32_t f = ReachFaceOfArea(below, i);
        if ((ReachFace(f).faceflags & FACE_LADDER) && FaceIsVertical(f)) return false;
    }
    // A link in either direction is enough to stop here, so the pair below is added together or
    // not at all.
    if (AAS_ReachExists(area1, below) || AAS_ReachExists(below, area1)) return false;
    // The way back is a jump, so the drop must be less than a jump can climb. It is measured from
    // the raised start: an edge at 40 and a landing point at 1 count as 45 - 1 = 44. The negated
    // test also refuses a height that is not a number.
    if (!(start[2] - landed[2] < AAS_MaxJumpHeight())) return false;
    if (!AAS_AddReach(area1, below, face1, lowEdge, low, landed, BTT_LADDER, 10, REACH_LADDER)) return false;
    float back[3];
    // The jump aims 5 units against the plane's normal and 10 above the lowest edge, so that it
    // ends on the ladder and not just below it.
    VMA(low, -5, n, back);
    back[2] += 10;
    AAS_AddReach(below, area1, face1, lowEdge, landed, back, BTT_JUMP, 10, REACH_JUMP);
    return true;
}

// ---------------------------------------------------------------------------
// Weapon-jump goal areas.

void AAS_FlagWeaponJumpAreas() {
    // Goal areas come from two sources: the areas from which these items can be reached, and after
    // that every jump-pad area. Class names must match exactly.
    static const char *const classes[] = {
        "item_armor_body", "item_armor_combat", "item_health_mega", "weapon_grenadelauncher",
        "weapon_rocketlauncher", "weapon_lightning", "weapon_sp5", "weapon_railgun", "weapon_bfg",
        "item_quad", "item_regen", "item_invulnerability",
    };
    int count = 0;
    const float mins[3] = {-15, -15, -15}, maxs[3] = {15, 15, 15};
    for (int ent = AAS_BSPEntityNext(0); ent; ent = AAS_BSPEntityNext(ent)) {
        char classname[128];
        if (!AAS_BSPEntityValue(ent, "classname", classname, sizeof(classname))) continue;
        bool wanted = false;
        for (const char *c : classes) wanted = wanted || !std::strcmp(classname, c);
        if (!wanted) continue;
        float origin[3];
        if (!AAS_BSPEntityVector(ent, "origin", origin)) continue;
        int spawnflags = 0;
        AAS_BSPEntityInt(ent, "spawnflags", &spawnflags);
        // Bit 1 leaves an item where the map puts it; the others are dropped to the floor before
        // the area lookup. A failed drop is only reported, and the lookup still goes ahead with
        // the origin.
        if (!(spawnflags & 1) && !AAS_DropToGround(origin, mins, maxs)) {
            blImport.Print(BPT_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1],
                           origin[2]);
        }
        float goal[3];
        // The goal point is filled in because the call asks for it, but only the area number is
        // used.
        const int area = AAS_BestReachableArea(origin, mins, maxs, goal);
        if (!area) continue;
        AAS_SETTINGS(aasWorld)[area].areaflags |= 0x2000;
        // The message is informational: the area stays marked and is counted.
        if (!Grounded(area)) blImport.Print(BPT_MESSAGE, "area not grounded\n");
        // This counts marks, not distinct areas. Two items in one area add two, and a jump-pad
        // area that also holds an item is counted again below.
        count++;
    }
    // Area 0 stands for "no area", so the walk starts at 1.
    for (int a = 1; a < ReachNumAreas(); a++) {
        if (ReachSettings(a).contents & AREACONTENTS_JUMPPAD) {
            AAS_SETTINGS(aasWorld)[a].areaflags |= 0x2000;
            count++;
        }
    }
    blImport.Print(BPT_MESSAGE, "%d weapon jump areas\n", count);
}

// ---------------------------------------------------------------------------
// Jump pads.

namespace {

// The first entity whose key equals a value, or 0.
int FindEntity(const char *key, const char *value, const char *classname = nullptr) {
    // Entities are searched in map order, so when several share a value the first one wins. Entity
    // 0 ends the walk, which is why 0 can also mean that nothing was found.
    for (int ent = AAS_BSPEntityNext(0); ent; ent = AAS_BSPEntityNext(ent)) {
        char text[128];
        if (classname) {
            if (!AAS_BSPEntityValue(ent, "classname", text, sizeof(text)) || std::strcmp(text, classname)) continue;
        }
        if (AAS_BSPEntityValue(ent, key, text, sizeof(text)) && !std::strcmp(text, value)) return ent;
    }
    return 0;
}

// The entnext chain runs through the areas touched by one box, so this asks whether the box that
// was linked touches the area.
bool Linked(const aasLink_t *links, int area) {
    for (const aasLink_t *l = links; l; l = l->entnext) {
        if (l->areanum == area) return true;
    }
    return false;
}

bool AnyLinkedReaches(const aasLink_t *links, int area) {
    for (const aasLink_t *l = links; l; l = l->entnext) {
        if (AAS_ReachExists(l->areanum, area)) return true;
    }
    return false;
}

// Reachabilities from every linked jump-pad area without one to the area;
// false when the heap ran out.
bool AddFromPads(const aasLink_t *links, int to, int up, int horizontal, const float *start, const float *end,
                 int time) {
    // The speeds travel in the slots that hold a face and an edge for other kinds of link. The
    // check for an existing link lets the caller offer the same target repeatedly, for instance
    // once per ground face, without creating duplicates.
    for (const aasLink_t *l = links; l; l = l->entnext) {
        if (!l->areanum || !(ReachSettings(l->areanum).contents & AREACONTENTS_JUMPPAD)) continue;
        if (AAS_ReachExists(l->areanum, to)) continue;
        if (!AAS_AddReach(l->areanum, to, up, horizontal, start, end, BTT_JUMP_PAD, time, REACH_JUMPPAD)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void AAS_ReachJumpPads() {
    const float zero[3] = {0, 0, 0};
    // Each trigger_push is handled in two parts. The launch is flown without steering to find
    // where it lands, and then, for pads that throw mostly upwards, other ground faces are tried
    // with steering in the air. Links leave from the jump-pad areas that the trigger's box
    // touches.
    for (int ent = AAS_BSPEntityNext(0); ent; ent = AAS_BSPEntityNext(ent)) {
        char text[128];
        if (!AAS_BSPEntityValue(ent, "classname", text, sizeof(text)) || std::strcmp(text, "trigger_push")) continue;
        const int model = ModelNumber(ent);
        float mins[3], maxs[3], origin[3], absmins[3], absmaxs[3], c[3];
        AAS_BSPModelBounds(model, zero, mins, maxs, origin);
        VAdd(mins, origin, absmins);
        VAdd(maxs, origin, absmaxs);
        blImport.Print(BPT_MESSAGE, "absmins = %f %f %f\n", absmins[0], absmins[1], absmins[2]);
        blImport.Print(BPT_MESSAGE, "absmaxs = %f %f %f\n", absmaxs[0], absmaxs[1], absmaxs[2]);
        for (int m = 0; m < 3; m++) c[m] = (absmins[m] + absmaxs[m]) / 2;
        float start[3];
        // The trace comes down from 64 units above the centre to find a place where a crouched box
        // fits. If it starts in solid, the bare centre is used instead.
        const float top[3] = {c[0], c[1], c[2] + 64};
        const aasTraceResult_t trace = AAS_TraceBoundingBox(top, c, PRES_CROUCH, -1);
        if (trace.startsolid) {
            blImport.Print(BPT_MESSAGE, "trigger_push start solid\n");
            VCopy(c, start);
        } else {
            VCopy(trace.endpos, start);
        }
        // The small lift keeps the simulated flight from starting in contact with the surface on
        // which the trace ended.
        start[2] += 0.125f;
        char target[128] = "";
        AAS_BSPEntityValue(ent, "target", target, sizeof(target));
        const int dest = FindEntity("targetname", target);
        if (!dest) {
            blImport.Print(BPT_MESSAGE, "trigger_push without target entity %s\n", target);
            continue;
        }
        float destOrigin[3];
        AAS_BSPEntityVector(dest, "origin", destOrigin);
        const float g = aasPhysics.gravity;
        const float h = destOrigin[2] - c[2];
        // A target level with or below the pad has no time to rise for.
        const float t = h > 0 ? std::sqrt(h / (0.5f * g)) : 0;
        // The negated test also refuses NaN, and the finite test catches the division by a gravity
        // of zero.
        if (!(t > 0) || !std::isfinite(t)) {
            blImport.Print(BPT_MESSAGE, "trigger_push without time\n");
            continue;
        }
        float d[3];
        VSub(destOrigin, c, d);
        const float length = VNormalize(d);
        // Upward speed is what gravity removes in t: 0.5 * 800 = 400. Sideways, the distance is
        // covered in the same time with a tenth added: 200 units in 0.5 seconds gives 200 / 0.5 *
        // 1.1 = 440. The direction is a unit vector, so multiplying by length restores the offset
        // on each axis.
        float velocity[3] = {d[0] * (length / t * 1.1f), d[1] * (length / t * 1.1f), t * g};
        // The links belong to this iteration and must be released on every way out of it,
        // including the early returns.
        aasLink_t *links = AAS_LinkClientBox(absmins, absmaxs, -1, PRES_CROUCH);
        bool onPad = false;
        for (aasLink_t *l = links; l; l = l->entnext) {
            onPad = onPad || (l->areanum && (ReachSettings(l->areanum).contents & AREACONTENTS_JUMPPAD));
        }
        if (!onPad) {
            blImport.Print(BPT_MESSAGE, "trigger_multiple not in any jump pad area\n");
            AAS_ReleaseAreaLinks(links);
            continue;
        }
        blImport.Print(BPT_MESSAGE, "found a trigger_push with velocity %f %f %f\n", velocity[0], velocity[1],
                       velocity[2]);
        // Taken before the flight below overwrites velocity, so the links carry the upward speed
        // of the launch itself.
        const int up = Truncate(velocity[2]);
        if (velocity[0] != 0 || velocity[1] != 0) {
            aasClientMove_t move{};
            int attempt = 0, endArea = 0;
            // A flight that ends still inside the pad's own areas is resumed from where it
            // stopped, with the speed it had left, up to 20 times. Leaving those areas, or ending
            // in no area, breaks the loop, so attempt below 20 together with a nonzero endArea
            // means a real landing elsewhere.
            for (; attempt < 20; attempt++) {
                AAS_PredictMovement(&move, -1, start, PRES_NORMAL, 0, velocity, zero, 0, 30, 0.1f, 0x1BD, 0, 0);
                endArea = AAS_PointAreaNum(move.endpos);
                if (!endArea || !Linked(links, endArea)) break;
                VCopy(move.endpos, start);
                VCopy(move.velocity, velocity);
            }
            if (attempt < 20 && endArea) {
                const int horizontal = Truncate(std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]));
                if (!AddFromPads(links, endArea, up, horizontal, start, move.endpos, 200)) {
                    // Once the heap is used up no further link can be stored, so the whole pass
                    // ends here and not just this pad.
                    AAS_ReleaseAreaLinks(links);
                    return;
                }
            }
        }
        // With more than 100 units of sideways speed on either axis the steering search is
        // skipped. From here on, start and velocity are the ones with which the last simulated
        // flight began.
        if (std::fabs(velocity[0]) > 100 || std::fabs(velocity[1]) > 100) {
            AAS_ReleaseAreaLinks(links);
            continue;
        }
        for (int a = 1; a < ReachNumAreas(); a++) {
            // Areas that a linked area already reaches, and the pad's own areas, are dropped
            // before the costly simulation.
            if (AnyLinkedReaches(links, a) || Linked(links, a)) continue;
            const aasArea_t &area = ReachArea(a);
            for (int i = 0; i < area.numfaces; i++) {
                const int32_t f = ReachFaceOfArea(a, i);
                if (!(ReachFace(f).faceflags & FACE_GROUND)) continue;
                float mid[3];
                AAS_FaceMidpoint(f < 0 ? -f : f, mid);
                // Only faces at or above the start are candidates.
                if (start[2] > mid[2]) continue;
                float speed;
                // The speed is the sideways one needed to come down on the face's midpoint. It
                // must stay below 150, and the negated form refuses NaN too.
                if (!AAS_JumpHorizontalSpeed(velocity[2], start, mid, &speed) || !(speed < 150)) continue;
                // Steering points level at the target and is scaled to that speed. An offset of
                // (30, 40) becomes (0.6, 0.8), and at speed 100 the command is (60, 80).
                float cmd[3] = {mid[0] - start[0], mid[1] - start[1], 0};
                VNormalize(cmd);
                cmd[0] *= speed;
                cmd[1] *= speed;
                aasClientMove_t move;
                AAS_PredictMovement(&move, -1, start, PRES_NORMAL, 0, velocity, cmd, 30, 30, 0.1f, 0x5BC, a, 0);
                // The flight counts only if it ended before the limit of 30 frames, with none of
                // the events in the first mask and at least one of those in the second.
                if (move.frames >= 30 || (move.stopevent & 0x38) || !(move.stopevent & 0x580)) continue;
                const int horizontal = Truncate(std::sqrt(cmd[0] * cmd[0] + cmd[1] * cmd[1]));
                if (!AddFromPads(links, a, up, horizontal, start, mid, 250)) {
                    AAS_ReleaseAreaLinks(links);
                    return;
                }
            }
        }
        AAS_ReleaseAreaLinks(links);
    }
}

// ---------------------------------------------------------------------------
// Teleporters.

void AAS_ReachTeleporters() {
    const float zero[3] = {0, 0, 0};
    // A teleporter is either a trigger_teleport that names its destination directly, or a
    // trigger_multiple that names a target_teleporter, which in turn names the destination. Both
    // branches leave the bounds and the destination's name in the same variables, and the rest is
    // shared.
    for (int ent = AAS_BSPEntityNext(0); ent; ent = AAS_BSPEntityNext(ent)) {
        char classname[128], model[128] = "", target[128] = "";
        if (!AAS_BSPEntityValue(ent, "classname", classname, sizeof(classname))) continue;
        float mins[3], maxs[3], origin[3];
        if (!std::strcmp(classname, "trigger_multiple")) {
            AAS_BSPEntityValue(ent, "model", model, sizeof(model));
            blImport.Print(BPT_MESSAGE, "trigger_multiple model = \"%s\"\n", model);
            AAS_BSPModelBounds(ModelNumber(ent), zero, mins, maxs, origin);
            if (!AAS_BSPEntityValue(ent, "target", target, sizeof(target))) {
                blImport.Print(BPT_ERROR, "trigger_multiple at %1.0f %1.0f %1.0f without target\n", origin[0],
                               origin[1], origin[2]);
                continue;
            }
            const int teleporter = FindEntity("targetname", target, "target_teleporter");
            // Passed over without a message, since a trigger_multiple may well set off something
            // other than a teleporter.
            if (!teleporter) continue;
            // The buffer is reused on purpose: from here on target holds the name of the
            // destination and no longer that of the teleporter.
            if (!AAS_BSPEntityValue(teleporter, "target", target, sizeof(target))) {
                blImport.Print(BPT_ERROR, "target_teleporter without target\n");
                continue;
            }
        } else if (!std::strcmp(classname, "trigger_teleport")) {
            AAS_BSPEntityValue(ent, "model", model, sizeof(model));
            blImport.Print(BPT_MESSAGE, "trigger_teleport model = \"%s\"\n", model);
            AAS_BSPModelBounds(ModelNumber(ent), zero, mins, maxs, origin);
            if (!AAS_BSPEntityValue(ent, "target", target, sizeof(target))) {
                blImport.Print(BPT_ERROR, "trigger_teleport at %1.0f %1.0f %1.0f without target\n", origin[0],
                               origin[1], origin[2]);
                continue;
            }
        } else {
            continue;
        }
        const int dest = FindEntity("targetname", target);
        if (!dest) {
            blImport.Print(BPT_ERROR, "teleporter without misc_teleporter_dest (%s)\n", target);
            continue;
        }
        float destOrigin[3];
        if (!AAS_BSPEntityVector(dest, "origin", destOrigin)) {
            blImport.Print(BPT_ERROR, "teleporter destination (%s) without origin\n", target);
            continue;
        }
        int destArea = AAS_PointAreaNum(destOrigin);
        // A destination inside a teleporter or jump-pad area is used as it stands. Any other is
        // settled on the floor first: it is raised by 24 and traced 100 down, so one at height 0
        // is searched from 24 to -76.
        if (!destArea || !(ReachSettings(destArea).contents & (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD))) {
            destOrigin[2] += 24;
            const float down[3] = {destOrigin[0], destOrigin[1], destOrigin[2] - 100};
            const aasTraceResult_t trace = AAS_TraceBoundingBox(destOrigin, down, PRES_CROUCH, -1);
            if (trace.startsolid) {
                blImport.Print(BPT_ERROR, "teleporter destination (%s) in solid\n", target);
                continue;
            }
            VCopy(trace.endpos, destOrigin);
            // The point has moved, so its area is looked up again. If the result is 0, the loop
            // below adds nothing.
            destArea = AAS_PointAreaNum(destOrigin);
        }
        float absmins[3], absmaxs[3], start[3];
        VAdd(mins, origin, absmins);
        VAdd(maxs, origin, absmaxs);
        for (int m = 0; m < 3; m++) start[m] = (absmins[m] + absmaxs[m]) / 2;
        aasLink_t *links = AAS_LinkClientBox(absmins, absmaxs, -1, PRES_CROUCH);
        if (!links) blImport.Print(BPT_MESSAGE, "trigger_multiple not in any area\n");
        for (aasLink_t *l = links; destArea && l; l = l->entnext) {
            // The trigger's box can also touch ordinary areas around it; only those marked as
            // teleporter get a link. They share the centre of the box as their start.
            if (!l->areanum || !(ReachSettings(l->areanum).contents & AREACONTENTS_TELEPORTER)) continue;
            // A failed add ends the loop with break and not with a return, so that the links are
            // still released below.
            if (!AAS_AddReach(l->areanum, destArea, 0, 0, start, destOrigin, BTT_TELEPORT, 50, REACH_TELEPORT)) break;
        }
        AAS_ReleaseAreaLinks(links);
    }
}

// ---------------------------------------------------------------------------
// Lifts.

namespace {

// A grounded or liquid area at the point or up to 60 units above it.
int GroundedAreaAbove(float *p, bool (*accept)(const float *, const void *), const void *context) {
    // The point itself is moved, and the caller relies on that: on success it holds the height
    // that was accepted. Sixteen tries in steps of 4 cover 0 to 60 units; after a failure the
    // point has been left 64 higher.
    for (int k = 0; k < 16; k++) {
        const int area = AAS_PointAreaNum(p);
        if (area && GroundedOrLiquid(area) && (!accept || accept(p, context))) return area;
        p[2] += 4;
    }
    return 0;
}

}  // namespace

void AAS_ReachElevators() {
    BotLog_Printf("AAS_Reachability_Elevator\r\n");
    const float zero[3] = {0, 0, 0};
    // For each lift, boarding places are looked for around the lowered platform and exits around
    // the raised one, and each fitting pair becomes a link. The map describes the lift in its
    // raised position, so the lowered height is found by subtracting its travel.
    for (int ent = AAS_BSPEntityNext(0); ent; ent = AAS_BSPEntityNext(ent)) {
        char text[128];
        if (!AAS_BSPEntityValue(ent, "classname", text, sizeof(text)) || std::strcmp(text, "func_plat")) continue;
        BotLog_Printf("found func plat\r\n");
        if (!AAS_BSPEntityValue(ent, "model", text, sizeof(text))) {
            blImport.Print(BPT_ERROR, "func_plat without model\n");
            continue;
        }
        const int model = std::atoi(text + 1);
        if (model <= 0) {
            blImport.Print(BPT_ERROR, "func_plat with invalid model number\n");
            continue;
        }
        float mins[3], maxs[3], unused[3], origin[3] = {0, 0, 0};
        AAS_BSPModelBounds(model, zero, mins, maxs, unused);
        // The origin comes from the entity's own key and stays zero when the key is missing.
        AAS_BSPEntityVector(ent, "origin", origin);
        float lip = 0, height = 0, speed = 0;
        AAS_BSPEntityFloat(ent, "lip", &lip);
        // Zero counts as "not set" for lip, height and speed alike. Without a height the platform
        // travels its own thickness less the lip: 128 units thick with a lip of 8 gives 120.
        if (!lip) lip = 8;
        AAS_BSPEntityFloat(ent, "height", &height);
        if (!height) height = maxs[2] - mins[2] - lip;
        AAS_BSPEntityFloat(ent, "speed", &speed);
        if (!speed) speed = 200;
        blImport.Print(BPT_MESSAGE, "pos2[2] = %1.1f pos1[2] = %1.1f\n", origin[2] - height, origin[2]);
        float mid[3];
        // The middle includes the origin, while mins and maxs stay relative to it. The probe
        // arithmetic below depends on this difference.
        for (int m = 0; m < 3; m++) mid[m] = origin[m] + (mins[m] + maxs[m]) / 2;
        // Both heights lie 2 units above the platform's surface. With a top at 128 and a travel of
        // 120 they are 10 lowered and 130 raised.
        const float platBottom = maxs[2] - height + 2, platTop = maxs[2] + 2;
        blImport.Print(BPT_MESSAGE, "platbottom[2] = %1.1f plattop[2] = %1.1f\n", platBottom, platTop);
        for (int m = 0; m < 3; m++) {
            mins[m] -= 1;
            maxs[m] += 1;
        }
        // Times from odd speeds stay within the field, 1 at the least.
        double time = static_cast<double>(height) * 100.0 / static_cast<double>(speed);
        int itime = AAS_SaturateTime(time);
        // Zero has to be replaced before the lower limit is applied, or it would turn into 1
        // instead of 50.
        if (itime == 0) itime = 50;
        if (itime < 1) itime = 1;
        if (itime > 65535) itime = 65535;
        // The first eight probes stand around the lowered platform. The ninth takes its boarding
        // area from above the centre of the raised platform, but keeps its point at the lowered
        // height.
        for (int i = 0; i < 9; i++) {
            float probe[3];
            int boarding;
            if (i < 8) {
                // Pick returns mins and maxs relative to the origin but the middle as a world
                // position, so the origin is taken off again for the middle. With origin 100 and
                // mins -33 the probe is at 67; for the middle it is 100 + 100 - 100 = 100.
                probe[0] = origin[0] + Pick(kGrowX[i], mins, mid, maxs, 0) - (kGrowX[i] == 1 ? origin[0] : 0);
                probe[1] = origin[1] + Pick(kGrowY[i], mins, mid, maxs, 1) - (kGrowY[i] == 1 ? origin[1] : 0);
                probe[2] = platBottom + 16;
                boarding = GroundedAreaAbove(probe, nullptr, nullptr);
                if (!boarding) continue;
            } else {
                const float above[3] = {mid[0], mid[1], platTop + 24};
                boarding = AAS_PointAreaNum(above);
                if (!boarding) continue;
                probe[0] = mid[0];
                probe[1] = mid[1];
                probe[2] = platBottom + 24;
            }
            float ringMins[3], ringMaxs[3];
            VCopy(mins, ringMins);
            VCopy(maxs, ringMaxs);
            // Exits are sought on rings 4, 8 and 12 units outside the platform. The first ring
            // that yields a link ends the search for this boarding place, so farther exits are
            // tried only when nearer ones fail.
            for (int n = 0; n < 3; n++) {
                for (int m = 0; m < 3; m++) {
                    ringMins[m] -= 4;
                    ringMaxs[m] += 4;
                }
                bool made = false;
                for (int j = 0; j < 8; j++) {
                    float point[3];
                    point[0] = origin[0] + Pick(kGrowX[j], ringMins, mid, ringMaxs, 0) - (kGrowX[j] == 1 ? origin[0] : 0);
                    point[1] = origin[1] + Pick(kGrowY[j], ringMins, mid, ringMaxs, 1) - (kGrowY[j] == 1 ? origin[1] : 0);
                    point[2] = platTop + 16;
                    // The search takes a plain function pointer, so its lambda can't capture
                    // anything. The start of the trace is handed over through this struct instead.
                    struct context_t {
                        float from[3];
                    } context = {{mid[0], mid[1], platTop + 32}};
                    // An exit is accepted only if a crouched box can move to it from above the
                    // raised platform without hitting anything, which rules out places behind a
                    // wall.
                    auto clear = [](const float *p, const void *c) {
                        const float to[3] = {p[0], p[1], p[2] + 1};
                        const aasTraceResult_t t =
                            AAS_TraceBoundingBox(static_cast<const context_t *>(c)->from, to, PRES_CROUCH, -1);
                        return !t.startsolid && t.fraction >= 1;
                    };
                    const int exit = GroundedAreaAbove(point, clear, &context);
                    // The search also accepts liquid, but an exit must have ground. A boarding
                    // area that already has a link to this exit is not given a second one.
                    if (!exit || exit == boarding || !Grounded(exit) || AAS_ReachExists(boarding, exit)) continue;
                    // The start is pushed away from the platform's centre, up to 24 units beyond
                    // the probe, so that the bot waits beside the lift.
                    float dir[3] = {probe[0] - mid[0], probe[1] - mid[1], probe[2] - platBottom};
                    VNormalize(dir);
                    const float start[3] = {probe[0] + 24 * dir[0], probe[1] + 24 * dir[1], probe[2]};
                    bool inside = true;
                    for (int m = 0; m < 3; m++) {
                        // Bounds are relative and start is a world position, hence the added
                        // origin. A start still within the lift's box, which is grown by 1 unit,
                        // is refused.
                        inside = inside && start[m] >= origin[m] + mins[m] && start[m] <= origin[m] + maxs[m];
                    }
                    if (inside) continue;
                    // The slots for face and edge carry the lift's model number and its travel
                    // height.
                    if (!AAS_AddReach(boarding, exit, model, Truncate(height), start, point, BTT_ELEVATOR, itime,
                                      REACH_ELEVATOR)) {
                        continue;
                    }
                    BotLog_Printf("elevator reach from %d to %d\r\n", boarding, exit);
                    made = true;
                }
                if (made) break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Bobbing platforms.

namespace {

// Finds, for each area, the place where its ground comes closest to the platform's outline, and
// keeps those a bot could step or jump across. With towards set, links run from the ground to the
// platform, otherwise from the platform to the ground. The list comes from the reach heap and the
// caller has to free it.
botReachLink_t *MoverEdges(const float (*points)[3], int count, const aasPlane_t &plane, bool towards) {
    botReachLink_t *list = nullptr;
    const float maxDist = AAS_MaxJumpDistance();
    for (int i = 1; i < ReachNumAreas(); i++) {
        const aasArea_t &area = ReachArea(i);
        float best = 999999, s1[3] = {}, s2[3] = {}, e1[3] = {}, e2[3] = {};
        int bestFace = 0;
        for (int f = 0; f < area.numfaces; f++) {
            const int32_t listed = ReachFaceOfArea(i, f);
            const aasFace_t &face = ReachFace(listed);
            if (!(face.faceflags & FACE_GROUND)) continue;
            for (int k = 0; k < face.numedges; k++) {
                const aasEdge_t &edge = ReachEdge(ReachEdgeOfFace(face, k));
                // Each outline edge runs from point p to the next, and the remainder closes the
                // loop: with four points the last edge goes from 3 back to 0.
                for (int p = 0; p < count; p++) {
                    const float dist =
                        AAS_EdgeNearestPoints(ReachVertex(edge.v[0]), ReachVertex(edge.v[1]), points[p],
                                              points[(p + 1) % count], ReachPlane(face.planenum), plane, s1, e1, s2, e2, best);
                    if (dist < best) {
                        best = dist;
                        bestFace = listed < 0 ? -listed : listed;
                    }
                }
            }
        }
        // Areas without a ground face are dropped here too, as bestFace is still 0 for them.
        if (best > 192 || !bestFace) continue;
        float start[3], end[3];
        // The nearest stretch is given by two pairs of points. Their averages put the crossing in
        // its middle and not at one end.
        for (int m = 0; m < 3; m++) {
            start[m] = (s1[m] + s2[m]) / 2;
            end[m] = (e1[m] + e2[m]) / 2;
        }
        // The points were found from ground to platform, so they change places for getting off.
        if (!towards) {
            for (int m = 0; m < 3; m++) std::swap(start[m], end[m]);
        }
        const float horizontal = std::sqrt((end[0] - start[0]) * (end[0] - start[0]) + (end[1] - start[1]) * (end[1] - start[1]));
        // The gap may not exceed the longest jump, and the end may lie at most 32 units above and
        // 128 below the start. From a start at height 100, ends from -28 to 132 pass.
        if (horizontal > maxDist || end[2] - 32 > start[2] || end[2] < start[2] - 128) continue;
        float speed;
        // Gaps of up to 32 units need no jump, so only wider ones are checked for a possible
        // speed.
        if (horizontal > 32 && !AAS_JumpHorizontalSpeed(0, start, end, &speed)) continue;
        start[2] += 1;
        end[2] += 1;
        float test[3];
        // This picks the platform's side of the crossing in both directions, because the points
        // have been swapped when leaving. Its height is then moved onto the plane of the ground
        // face, z = (dist - nx * x - ny * y) / nz, so that only the horizontal position decides
        // whether the face contains it.
        VCopy(towards ? end : start, test);
        const aasPlane_t &fp = ReachPlane(ReachFace(bestFace).planenum);
        if (fp.normal[2] != 0) test[2] = (fp.dist - fp.normal[0] * test[0] - fp.normal[1] * test[1]) / fp.normal[2];
        // Where the platform's point isn't over the ground face, a rise of more than 16 is
        // refused. Where it is, the limit of 32 from above still holds.
        if (!AAS_FaceContainsPoint(bestFace, test, 0.1f) && end[2] - 16 > start[2]) continue;
        botReachLink_t *l = AAS_ReachHeapAlloc();
        // When the heap is empty the links gathered so far are still returned, so the caller can
        // use and free them.
        if (!l) return list;
        *l = botReachLink_t{};
        l->areanum = i;
        VCopy(start, l->start);
        VCopy(end, l->end);
        l->next = list;
        list = l;
        AAS_DebugLinePermanent(start, end, towards ? 1 : 2);
    }
    return list;
}

}  // namespace

void AAS_ReachFuncBobbing() {
    const float zero[3] = {0, 0, 0};
    // Each platform is treated as a mover with two end positions. Areas near the outline at one
    // end are paired with areas near the outline at the other, and each pair becomes a ride.
    for (int ent = AAS_BSPEntityNext(0); ent; ent = AAS_BSPEntityNext(ent)) {
        char text[128];
        if (!AAS_BSPEntityValue(ent, "classname", text, sizeof(text)) || std::strcmp(text, "func_bobbing")) continue;
        float height = 0;
        AAS_BSPEntityFloat(ent, "height", &height);
        if (!height) height = 32;
        if (!AAS_BSPEntityValue(ent, "model", text, sizeof(text))) {
            blImport.Print(BPT_ERROR, "func_bobbing without model\n");
            continue;
        }
        const int model = std::atoi(text + 1);
        if (model <= 0) {
            blImport.Print(BPT_ERROR, "func_bobbing with invalid model number\n");
            continue;
        }
        int spawnflags = 0;
        AAS_BSPEntityInt(ent, "spawnflags", &spawnflags);
        float mins[3], maxs[3], origin[3], mid[3];
        AAS_BSPModelBounds(model, zero, mins, maxs, origin);
        for (int m = 0; m < 3; m++) mid[m] = (mins[m] + maxs[m]) / 2;
        // Bit 1 means travel along x, bit 2 along y, and neither means up and down. If both are
        // set, x wins.
        const int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
        float positions[2][3];
        VCopy(mid, positions[0]);
        VCopy(mid, positions[1]);
        // Height is the swing to either side of the centre: a centre at 100 and a height of 32
        // give ends at 68 and 132.
        positions[0][axis] -= height;
        positions[1][axis] += height;
        BotLog_Printf("funcbob model %d, start = {%1.1f, %1.1f, %1.1f} end = {%1.1f, %1.1f, %1.1f}\n", model,
                      positions[0][0], positions[0][1], positions[0][2], positions[1][0], positions[1][1],
                      positions[1][2]);
        float outlines[2][4][3], tops[2][3];
        aasPlane_t planes[2] = {};
        bool inArea = true;
        for (int k = 0; k < 2; k++) {
            const float *p = positions[k];
            // The outline is placed 24 units above the platform's top surface, not at the surface
            // itself.
            const float z = p[2] + (maxs[2] - mid[2]) + 24;
            // The corners are listed in order around the rectangle. MoverEdges joins neighbours
            // into edges, so another order would give it diagonals.
            const float dx[4] = {maxs[0] - mid[0], maxs[0] - mid[0], mins[0] - mid[0], mins[0] - mid[0]};
            const float dy[4] = {maxs[1] - mid[1], mins[1] - mid[1], mins[1] - mid[1], maxs[1] - mid[1]};
            for (int c = 0; c < 4; c++) {
                outlines[k][c][0] = p[0] + dx[c];
                outlines[k][c][1] = p[1] + dy[c];
                outlines[k][c][2] = z;
            }
            // With a normal of straight up, the plane's distance is simply its height.
            planes[k].normal[2] = 1;
            planes[k].dist = z;
            VCopy(p, tops[k]);
            tops[k][2] += maxs[2] - mid[2] + 24;
            inArea = inArea && AAS_PointAreaNum(tops[k]) != 0;
        }
        // If the point above the platform lies outside every area at either end, the platform is
        // skipped.
        if (!inArea) continue;
        // Sideways platforms are linked in both directions, with the second pass swapping the
        // ends. A vertical one gets a single pass, from the lower end, position 0, to the upper.
        const int passes = (spawnflags & 3) ? 2 : 1;
        for (int r = 0; r < passes; r++) {
            const int board = r, leave = 1 - r;
            botReachLink_t *boarding = MoverEdges(outlines[board], 4, planes[board], true);
            botReachLink_t *leaving = MoverEdges(outlines[leave], 4, planes[leave], false);
            for (botReachLink_t *b = boarding; b; b = b->next) {
                for (botReachLink_t *l = leaving; l; l = l->next) {
                    BotLog_Printf("funcbob reach from area %d to %d\n", b->areanum, l->areanum);
                    float dir[3] = {b->start[0] - tops[board][0], b->start[1] - tops[board][1], 0};
                    VNormalize(dir);
                    // The line runs from 1 to 16 units outwards from the boarding point, away from
                    // the platform's centre and level, to find a place to wait that is clear of
                    // the platform.
                    const float from[3] = {b->start[0] + dir[0], b->start[1] + dir[1], b->start[2] + 1};
                    const float to[3] = {b->start[0] + 16 * dir[0], b->start[1] + 16 * dir[1], b->start[2] + 1};
                    int areas[10];
                    float points[10][3];
                    const int crossed = AAS_TraceAreas(from, to, areas, points, 10);
                    if (crossed <= 0) continue;
                    float start[3];
                    // If the line enters a second area, the point of entry is the start; if it
                    // stays within one area, its far end is.
                    VCopy(crossed >= 2 ? points[1] : to, start);
                    if (!AAS_PointAreaNum(start) || !AAS_PointAreaNum(l->end)) continue;
                    // The link describes the mover in the slots for face and edge: spawnflags and
                    // model in one, both ends of the travel in the other. Flags 1 with model 5
                    // give 65541, and a ride from 68 to 132 gives 68 * 65536 + 132 = 4456580.
                    const int32_t facenum = Pack16(spawnflags, model);
                    const int32_t edgenum = Pack16(Truncate(positions[board][axis]), Truncate(positions[leave][axis]));
                    AAS_AddReach(b->areanum, l->areanum, facenum, edgenum, start, l->end, BTT_FUNC_BOB, 300,
                                 REACH_FUNCBOB);
                }
            }
            // Both lists go back to the heap before the next pass, which allocates its own from
            // it.
            AAS_ReachHeapFreeList(boarding);
            AAS_ReachHeapFreeList(leaving);
        }
    }
}
