// Reachabilities computed from a world's areas and the map's entities, in
// slices over frames: the link heap, the pair loop with its budget, the
// store into the world's array, the area predicates and the geometry the
// rules share. The walking, swimming and jumping rules follow at the end;
// the ladder and entity rules are in bl_aas_reach_entity.cpp.
#include <cstring>
#include <utility>

#include "botlib/bl_aas_reach_local.h"

// Reachabilities start as linked lists, one per source area, and end as one flat array in the
// world. Setup builds the link heap and the list heads; AAS_ReachabilityContinue is then called
// again and again, each call trying a slice of source areas against the others. The rules test one
// pair and add their link through AAS_AddReach. A later call adds ledge and entity links, copies
// the lists into the array and frees the heap. The world's reachabilitySize is both the resume
// point and the stage, and the code works on the world aasWorld points to.
int aasReachCounters[REACH_NUM_COUNTERS];
// Alias of the current world's list heads. It is null after a heap is freed and is pointed anew on
// each slice, so it must not be relied on after aasWorld changes.
botReachLink_t **aasAreaReachLinks = nullptr;

namespace {

// The heap of each world: two worlds of a map may compute at once.
struct reachHeap_t {
    // Owns the storage; freeList and the area lists only point into it, so freeing it ends the
    // life of each link.
    botReachLink_t *block;
    botReachLink_t *freeList;
    // Number of links handed out and not returned; StoreReachabilities sizes the final array from
    // it, so allocation and freeing must both keep it exact.
    int inUse;
    botReachLink_t **areaLinks;
};
reachHeap_t reachHeaps[AAS_MAX_WORLDS];

int reachAreaLimit = 2000;
// Milliseconds a slice may run. It is compared after a whole source area is done, so a slice can
// overrun it by the cost of one area.
int reachTimeBudget = 1000;
// Progress in thousandths: 123 is shown as 12.3%.
int lastPrintedProgress = 0;
int (*reachClock)() = BotLib_Milliseconds;

// The index is the distance of aasWorld from the start of aasWorlds, so aasWorld must point into
// that array.
reachHeap_t &Heap() { return reachHeaps[aasWorld - aasWorlds]; }

// Resetting the whole record leaves block null, which AAS_ReachabilityContinue reads as having no
// heap, and the cleared alias makes AAS_ReachExists answer false instead of walking freed links.
void FreeHeap() {
    reachHeap_t &h = Heap();
    BotMem_Free(h.block);
    BotMem_Free(h.areaLinks);
    h = reachHeap_t{};
    aasAreaReachLinks = nullptr;
}

bool Liquid(int area) { return ReachSettings(area).areaflags & AREA_LIQUID; }
bool Grounded(int area) { return ReachSettings(area).areaflags & AREA_GROUNDED; }
bool NormalPresence(int area) { return ReachSettings(area).presencetype & PRES_NORMAL; }

// The boxes of two areas meet within a margin on the given axes.
bool BoxesNear(int a1, int a2, float margin, int axes) {
    const aasArea_t &x = ReachArea(a1), &y = ReachArea(a2);
    for (int i = 0; i < axes; i++) {
        // A gap of exactly the margin still counts as near: with margin 10, a minimum of 100
        // against a maximum of 90 passes. Two axes leave height out, so areas far above or below
        // each other pass too.
        if (x.mins[i] > y.maxs[i] + margin || y.mins[i] - margin > x.maxs[i]) return false;
    }
    return true;
}

}  // namespace

// Passing null puts the default clock back.
void AAS_SetReachabilityClock(int (*milliseconds)()) { reachClock = milliseconds ? milliseconds : BotLib_Milliseconds; }

// The rise v*v/(2g) at which gravity has used up the jump's speed. With a jump velocity of 270 and
// gravity 800 it is 72900/1600, about 45.6 units.
float AAS_MaxJumpHeight() { return aasPhysics.jumpvelocity * aasPhysics.jumpvelocity / (2 * aasPhysics.gravity); }

float AAS_MaxJumpDistance() {
    const float g = aasPhysics.gravity;
    // Air time is that of a 450 unit fall, from h = g*t*t/2, plus the rise time jumpvelocity/g.
    // With gravity 800, jump velocity 270 and maxvelocity 320 this is 1.06 + 0.34 seconds, which
    // doubled and multiplied by the speed gives about 895 units.
    return 2 * aasPhysics.maxvelocity * (std::sqrt(450 / (0.5f * g)) + aasPhysics.jumpvelocity / g);
}

// The impact speed squared is 2*g*height, so the result grows linearly with height: at gravity 800
// it is 0.16 per unit. The limits of 25 and 40 used by the rules are then passed above about 156
// and 250 units. The height must not be negative, as its square root is taken; the callers here
// pass absolute values.
float AAS_FallDamage(float height) {
    const float g = aasPhysics.gravity;
    const float v = g * std::sqrt(2 * height / g);
    return v * v * 0.0001f;
}

// Returns null once the free list is empty. The returned link's next still points into the free
// list, so the caller has to overwrite it before putting the link in a list, as AAS_AddReach does.
botReachLink_t *AAS_ReachHeapAlloc() {
    reachHeap_t &h = Heap();
    botReachLink_t *link = h.freeList;
    if (!link) return nullptr;
    // Reports while the last free link is being taken, one allocation before the list runs dry.
    if (!link->next) blImport.Print(BPT_FATAL, "AAS_MAX_REACHABILITYSIZE");
    h.freeList = link->next;
    h.inUse++;
    return link;
}

// The list must come from the current world's heap, since its links go to that heap's free list
// and lower that heap's count.
void AAS_ReachHeapFreeList(botReachLink_t *list) {
    reachHeap_t &h = Heap();
    for (botReachLink_t *l = list, *next; l; l = next) {
        // Read before the link is cleared, which would lose the rest of the list.
        next = l->next;
        *l = botReachLink_t{};
        l->next = h.freeList;
        h.freeList = l;
        h.inUse--;
    }
}

bool AAS_ReachExists(int from, int to) {
    if (!aasAreaReachLinks) return false;
    for (const botReachLink_t *l = aasAreaReachLinks[from]; l; l = l->next) {
        if (l->areanum == to) return true;
    }
    return false;
}

// Returns false only when no link can be had. It does not look for duplicates; callers that need
// one link per pair ask AAS_ReachExists first.
bool AAS_AddReach(int from, int to, int facenum, int edgenum, const float *start, const float *end, int type,
                  int time, int counter) {
    botReachLink_t *l = AAS_ReachHeapAlloc();
    if (!l) return false;
    l->areanum = to;
    l->facenum = facenum;
    l->edgenum = edgenum;
    VCopy(start, l->start);
    VCopy(end, l->end);
    l->traveltype = type;
    // Times beyond the field's range are kept at its ends.
    l->traveltime = static_cast<uint16_t>(time < 0 ? 0 : time > 65535 ? 65535 : time);
    // New links go to the front, so an area's list, and later its run in the stored array, holds
    // the newest link first.
    l->next = aasAreaReachLinks[from];
    aasAreaReachLinks[from] = l;
    aasReachCounters[counter]++;
    return true;
}

// Must run before the first slice. It frees what an earlier setup left in this world's heap, then
// either marks the world as finished or prepares an empty heap.
void AAS_SetupReachability() {
    aasWorld_t *w = aasWorld;
    if (!w->loaded) return;
    FreeHeap();
    if (w->count[AASLUMP_REACHABILITY] > 0 && !LibVar_ReadValue("forcereachability")) {
        // The finished value: AAS_ReachabilityContinue returns 0 at once for it. Reachabilities
        // that came with the world are thus kept unless forcereachability is set.
        w->reachabilitySize = w->count[AASLUMP_AREAS] + 2;
        return;
    }
    w->savefile = 1;
    // Starts at 1 because area 0 means no area, as in the results of AAS_PointAreaNum.
    w->reachabilitySize = 1;
    reachHeap_t &h = Heap();
    h.block = static_cast<botReachLink_t *>(
        BotMem_Cleared(static_cast<int>(sizeof(botReachLink_t)) * AAS_MAX_REACHABILITYSIZE));
    // Stops one short so the last link keeps its cleared null next, which ends the free list.
    for (int i = 0; i + 1 < AAS_MAX_REACHABILITYSIZE; i++) h.block[i].next = &h.block[i + 1];
    h.freeList = &h.block[0];
    h.inUse = 0;
    const int numAreas = w->count[AASLUMP_AREAS];
    // At least one head is asked for, so a world with no areas does not request a block of size
    // zero.
    h.areaLinks = static_cast<botReachLink_t **>(
        BotMem_Cleared(static_cast<int>(sizeof(botReachLink_t *)) * (numAreas ? numAreas : 1)));
    aasAreaReachLinks = h.areaLinks;
    AAS_FlagWeaponJumpAreas();
}

namespace {

// Lays the lists end to end in one array and gives each area its first index and its count. With
// two links from area 1 and three from area 2, their runs start at 1 and 3 and the final count is
// 6.
void StoreReachabilities() {
    aasWorld_t *w = aasWorld;
    reachHeap_t &h = Heap();
    const int numAreas = ReachNumAreas();
    BotMem_Free(w->lump[AASLUMP_REACHABILITY]);
    // Entry 0 stays unused, so inUse + 1 entries are needed; the rest of the 10 is spare.
    botReachability_t *store = static_cast<botReachability_t *>(
        BotMem_HunkCleared(static_cast<int>(sizeof(botReachability_t)) * (h.inUse + 10)));
    int count = 1;
    for (int a = 0; a < numAreas; a++) {
        aasAreaSettings_t &s = AAS_SETTINGS(w)[a];
        s.firstreachablearea = count;
        int copied = 0;
        for (const botReachLink_t *l = h.areaLinks[a]; l; l = l->next) {
            botReachability_t &r = store[count + copied];
            r.areanum = l->areanum;
            r.facenum = l->facenum;
            r.edgenum = l->edgenum;
            VCopy(l->start, r.start);
            VCopy(l->end, r.end);
            r.traveltype = l->traveltype;
            r.traveltime = l->traveltime;
            // The single-player program stores no calculated step cheaper
            // than four hundredths.
            if constexpr (zaln::kIsSinglePlayer) {
                // The same-floor links with time 1 are raised to 4 here; a time of 300 is left as
                // it is.
                if (r.traveltime < 4) r.traveltime = 4;
            }
            copied++;
        }
        s.numreachableareas = copied;
        count += copied;
    }
    w->lump[AASLUMP_REACHABILITY] = store;
    // Counts the unused entry 0 too, so it is at least 1 even without links, and a later setup of
    // the same world takes the data as present.
    w->count[AASLUMP_REACHABILITY] = count;
    // Only now may the links go, since the loop above reads them from the heap.
    FreeHeap();
}

void PrintStatistics() {
    // Indexed by the same numbers as aasReachCounters, so the labels have to stay in the order of
    // the REACH_ constants.
    static const char *const labels[REACH_NUM_COUNTERS] = {
        "swim", "equal floor", "step",     "barrier", "waterjump",  "walkoffledge", "jump",    "ladder",
        "walk", "teleport",    "funcbob",  "elevator", "grapple",   "rocketjump",   "jumppad",
    };
    for (int i = 0; i < REACH_NUM_COUNTERS; i++) {
        blImport.Print(BPT_MESSAGE, "%6d reach %s\n", aasReachCounters[i], labels[i]);
    }
}

}  // namespace

// Does one slice or one closing stage. It returns 1 whenever it did work, the storing call
// included, and 0 when no world is loaded or nothing is left. With n areas, reachabilitySize runs
// from 1 to n in the pair loop, n + 1 asks for the final stage and n + 2 means finished.
int AAS_ReachabilityContinue() {
    aasWorld_t *w = aasWorld;
    if (!w->loaded) return 0;
    const int numAreas = w->count[AASLUMP_AREAS];
    if (w->reachabilitySize >= numAreas + 2) return 0;
    if (!Heap().block) {
        // A slice without its heap (setup found no world): nothing to compute.
        w->reachabilitySize = numAreas + 2;
        return 0;
    }
    // Another world may have had its slice in between and left the alias on its own lists.
    aasAreaReachLinks = Heap().areaLinks;
    if (w->reachabilitySize == 1) {
        blImport.Print(BPT_MESSAGE, "calculating reachability...\n");
        reachAreaLimit = 2000;
        reachTimeBudget = 1000;
        lastPrintedProgress = 0;
    }
    const int started = reachClock();
    const int first = w->reachabilitySize;
    for (int i = first; i < numAreas && i < first + reachAreaLimit; i++) {
        // Advanced before the area is worked on, so each way out of the body, the breaks included,
        // leaves it at the next area to try.
        w->reachabilitySize++;
        const int contents = ReachSettings(i).contents;
        // A jump pad area gets no links from the pair rules; the ledge pass of the final stage
        // passes over it as well.
        if (contents & AREACONTENTS_JUMPPAD) continue;
        const bool special = contents & (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD);
        for (int j = 1; j < numAreas; j++) {
            if (j == i) continue;
            // A teleporter area is only tried against other teleporter or jump pad areas.
            if (special && !(ReachSettings(j).contents & (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD))) continue;
            // This test and the chain below keep a pair to one link from the loop: the first rule
            // that returns true ends it. The order is therefore a priority, with swimming and
            // level walking before steps and drops, and jumping last.
            if (AAS_ReachExists(i, j)) continue;
            if (AAS_ReachSwim(i, j)) continue;
            if (AAS_ReachEqualFloor(i, j)) continue;
            if (AAS_ReachStepBarrierWater(i, j)) continue;
            if (AAS_ReachLadder(i, j)) continue;
            AAS_ReachJump(i, j);
        }
        // Teleporter areas skip the slice checks, so the loop goes straight on to the next area.
        if (special) continue;
        if (reachClock() - started > reachTimeBudget) break;
        // Ends the slice as soon as the shown progress would grow. With 5000 areas and 10
        // thousandths printed at area 50, it stops when the size reaches 55. With 1000 areas or
        // fewer, one normal area is enough. The 64-bit product keeps large area counts from
        // overflowing.
        if (static_cast<int64_t>(w->reachabilitySize) * 1000 / numAreas > lastPrintedProgress) break;
    }
    // This call only prints and moves the stage on, so the message is out before the next call
    // starts the long final stage.
    if (w->reachabilitySize == numAreas) {
        blImport.Print(BPT_MESSAGE, "\r%6.1f%%", 100.0);
        blImport.Print(BPT_MESSAGE, "\nplease wait while storing reachability...\n");
        w->reachabilitySize++;
    } else if (w->reachabilitySize == numAreas + 1) {
        // Runs after the pair loop because the ledge rule skips targets that already have a link
        // from this area.
        for (int a = 1; a < numAreas; a++) {
            if (!(ReachSettings(a).contents & AREACONTENTS_JUMPPAD)) AAS_ReachWalkOffLedge(a);
        }
        AAS_ReachJumpPads();
        AAS_ReachTeleporters();
        AAS_ReachElevators();
        AAS_ReachFuncBobbing();
        PrintStatistics();
        // Must come after each rule that adds links: it copies the lists and then frees the heap
        // they live in.
        StoreReachabilities();
        w->reachabilitySize++;
        blImport.Print(BPT_MESSAGE, "calculating clusters...\n");
    } else {
        lastPrintedProgress = static_cast<int>(static_cast<int64_t>(w->reachabilitySize) * 1000 / numAreas);
        blImport.Print(BPT_MESSAGE, "\r%6.1f%%", static_cast<double>(static_cast<float>(lastPrintedProgress) / 10));
    }
    return 1;
}

// FreeHeap works on the current world, so aasWorld is switched to each world in turn and put back.
// The shared alias is null afterwards whichever world is current.
void AAS_ReachabilityFreeAll() {
    for (int i = 0; i < AAS_MAX_WORLDS; i++) {
        aasWorld_t *saved = aasWorld;
        aasWorld = &aasWorlds[i];
        FreeHeap();
        aasWorld = saved;
    }
}

// ---------------------------------------------------------------------------
// Area predicates (no range checks: callers pass areas of the world).

int AAS_AreaCrouchOnly(int areanum) { return !(ReachSettings(areanum).presencetype & PRES_NORMAL); }
// Gives back the masked contents bit itself, so callers should test for nonzero and not compare
// with 1. The next two functions do the same.
int AAS_AreaIsNoEntry(int areanum) { return ReachSettings(areanum).contents & AREACONTENTS_NOENTRY; }
int AAS_AreaIsNoEntryB(int areanum) { return ReachSettings(areanum).contents & AREACONTENTS_NOENTRY2; }
int AAS_AreaIsJumpPad(int areanum) { return ReachSettings(areanum).contents & AREACONTENTS_JUMPPAD; }
int AAS_AreaIsLiquid(int areanum) { return (ReachSettings(areanum).areaflags & AREA_LIQUID) ? 1 : 0; }

// Tries, in order, the area at the origin, an area at nearby points, the area on the floor below
// that point, and the areas the whole box touches. goalOrigin is written on each path except when
// no world is loaded; 0 means that nothing was found.
int AAS_BestReachableArea(const float *origin, const float *mins, const float *maxs, float *goalOrigin) {
    if (!aasWorld->loaded) {
        blImport.Print(BPT_ERROR, "AAS_BestReachableArea: aas not loaded\n");
        return 0;
    }
    float p[3];
    VCopy(origin, p);
    int area = AAS_PointAreaNum(p);
    // Searches upward and outward in steps of 4 units, to at most 16 each way. For i 1, j 2, k -1
    // and l 0 the point is 8 units back in x and 4 up. The conditions stop the four loops
    // together, so p keeps the point that hit.
    for (int i = 0; !area && i < 5; i++) {
        for (int j = 0; !area && j < 5; j++) {
            for (int k = -1; !area && k <= 1; k++) {
                for (int l = -1; !area && l <= 1; l++) {
                    p[0] = origin[0] + 4.0f * j * k;
                    p[1] = origin[1] + 4.0f * j * l;
                    p[2] = origin[2] + 4.0f * i;
                    area = AAS_PointAreaNum(p);
                }
            }
        }
    }
    if (area) {
        // Starts a quarter unit up and drops a crouching box about 50 units to find the floor
        // under the point.
        const float start[3] = {p[0], p[1], p[2] + 0.25f}, end[3] = {p[0], p[1], p[2] - 50};
        const aasTraceResult_t trace = AAS_TraceBoundingBox(start, end, PRES_CROUCH, -1);
        // With no room for the box there is no floor to read, so the slightly raised point and its
        // area are the answer.
        if (trace.startsolid) {
            VCopy(start, goalOrigin);
            return area;
        }
        VCopy(trace.endpos, goalOrigin);
        const int found = AAS_PointAreaNum(trace.endpos);
        if (found) return found;
    }
    // Reached when no nearby point had an area or the drop ended outside the areas, so the goal
    // written by the drop has to be put back to the origin.
    VCopy(origin, goalOrigin);
    float absmins[3], absmaxs[3];
    VAdd(origin, mins, absmins);
    VAdd(origin, maxs, absmaxs);
    aasLink_t *links = AAS_LinkEntity(absmins, absmaxs, -1);
    int best = 0;
    // An area one can stand or swim in is preferred; failing that, the loop below takes the first
    // linked area with a nonzero number.
    for (aasLink_t *l = links; l; l = l->entnext) {
        if (l->areanum && (ReachSettings(l->areanum).areaflags & (AREA_GROUNDED | AREA_LIQUID))) {
            best = l->areanum;
            break;
        }
    }
    for (aasLink_t *l = links; !best && l; l = l->entnext) best = l->areanum;
    // The links are borrowed from the area link store, so they are returned on this path after the
    // last read.
    AAS_ReleaseAreaLinks(links);
    return best;
}

// ---------------------------------------------------------------------------
// Geometry shared by the rules.

namespace {

// The vertex an edge of a face starts from, walked as the face lists it.
const float *EdgeStart(int32_t listed) { return ReachVertex(ReachEdge(listed).v[listed < 0 ? 1 : 0]); }
const float *EdgeEnd(int32_t listed) { return ReachVertex(ReachEdge(listed).v[listed < 0 ? 0 : 1]); }

}  // namespace

// Cuts the face into a fan of triangles from its first vertex and adds half the length of each
// cross product. The first and last edges touch that vertex and would add nothing, so four edges
// give two triangles. The lengths are unsigned, which suits convex faces.
float AAS_FaceSurfaceArea(int facenum) {
    const aasFace_t &f = ReachFace(facenum);
    if (f.numedges < 3) return 0;
    const float *s = EdgeStart(ReachEdgeOfFace(f, 0));
    float total = 0;
    for (int i = 1; i < f.numedges - 1; i++) {
        const int32_t e = ReachEdgeOfFace(f, i);
        float a[3], b[3], c[3];
        VSub(EdgeStart(e), s, a);
        VSub(EdgeEnd(e), s, b);
        VCross(a, b, c);
        total += 0.5f * VLength(c);
    }
    return total;
}

void AAS_FaceMidpoint(int facenum, float *out) {
    const aasFace_t &f = ReachFace(facenum);
    out[0] = out[1] = out[2] = 0;
    if (f.numedges <= 0) return;
    for (int i = 0; i < f.numedges; i++) {
        const aasEdge_t &e = ReachEdge(ReachEdgeOfFace(f, i));
        VAdd(out, ReachVertex(e.v[0]), out);
        VAdd(out, ReachVertex(e.v[1]), out);
    }
    // Each corner was added twice, once for each edge that meets there, so four edges make eight
    // sums and the factor is 1/8. The result is the mean of the corners, not weighted by area.
    for (int i = 0; i < 3; i++) out[i] *= 0.5f / static_cast<float>(f.numedges);
}

namespace {

// Projects v horizontally onto the line through p1-p2 (the line's x
// extent 0: the point keeps its own y), then lifts it onto the plane.
void ProjectOnto(const float *v, const float *p1, const float *p2, const aasPlane_t &plane, float *out) {
    const float dx = p2[0] - p1[0], dy = p2[1] - p1[1];
    // Also covers a line with no horizontal extent, where the division by d below would be by
    // zero.
    if (dx == 0) {
        out[0] = p1[0];
        out[1] = v[1];
    } else {
        const float d = dx * dx + dy * dy;
        // t is not limited to 0..1, so the result can lie past the segment's ends;
        // AAS_EdgeNearestPoints rejects those points.
        const float t = ((v[0] - p1[0]) * dx + (v[1] - p1[1]) * dy) / d;
        out[0] = p1[0] + t * dx;
        out[1] = p1[1] + t * dy;
    }
    // A vertical plane has no single height at a given x and y, so the point's own height is kept.
    out[2] = plane.normal[2] != 0
                 ? (plane.dist - plane.normal[0] * out[0] - plane.normal[1] * out[1]) / plane.normal[2]
                 : v[2];
}

// Keeps the two points of the three that lie farthest apart. On a line with one at 0 and two at
// 10, a fresh 15 replaces two, -4 replaces one, and 6 changes nothing.
void Widen(float *one, float *two, const float *fresh) {
    const float a = VDistance(one, fresh), b = VDistance(two, fresh), c = VDistance(one, two);
    if (a > b) {
        if (a > c) VCopy(fresh, two);
    } else if (b > c) {
        VCopy(fresh, one);
    }
}

}  // namespace

// Finds the closest spots of edge a and edge b, starts on a and ends on b. bestDist and the four
// points carry over from call to call: the caller feeds the result back in, so they describe the
// best over the edges tried so far. The two start and end pairs span a stretch of equally near
// spots.
float AAS_EdgeNearestPoints(const float *a1, const float *a2, const float *b1, const float *b2,
                            const aasPlane_t &plane1, const aasPlane_t &plane2, float *start1, float *end1,
                            float *start2, float *end2, float bestDist) {
    float p[4][3];
    ProjectOnto(a1, b1, b2, plane2, p[0]);
    ProjectOnto(a2, b1, b2, plane2, p[1]);
    ProjectOnto(b1, a1, a2, plane1, p[2]);
    ProjectOnto(b2, a1, a2, plane1, p[3]);
    const float *sources[4] = {a1, a2, b1, b2};
    const float *targetX[4] = {b1, b1, a1, a1};
    const float *targetY[4] = {b2, b2, a2, a2};
    bool found = false;
    for (int k = 0; k < 4; k++) {
        float dx[3], dy[3];
        VSub(p[k], targetX[k], dx);
        VSub(p[k], targetY[k], dy);
        // The vectors from both ends of the segment to the projected point agree in direction only
        // when the point lies outside it; at or between the ends the product is zero or less.
        if (VDot(dx, dy) > 0) continue;
        found = true;
        const float dist = VDistance(sources[k], p[k]);
        // The first two projections go from a to b and the last two from b to a, so the roles are
        // swapped to keep starts on a.
        const float *s = k < 2 ? sources[k] : p[k];
        const float *e = k < 2 ? p[k] : sources[k];
        // Within half a unit of the best counts as a tie, which stretches the kept span and leaves
        // bestDist alone. With a best of 40, a distance of 40.3 widens it and 39.2 starts a new
        // one.
        if (dist > bestDist - 0.5f && dist < bestDist + 0.5f) {
            Widen(start1, start2, s);
            Widen(end1, end2, e);
        } else if (dist < bestDist) {
            bestDist = dist;
            VCopy(s, start1);
            VCopy(s, start2);
            VCopy(e, end1);
            VCopy(e, end2);
        }
    }
    // No projection fell on the other edge, so the nearest spots are taken from the four pairs of
    // end points. Ties do not widen the span here.
    if (!found) {
        const float *pairs[4][2] = {{a1, b1}, {a1, b2}, {a2, b1}, {a2, b2}};
        for (const auto &pair : pairs) {
            const float dist = VDistance(pair[0], pair[1]);
            if (dist < bestDist) {
                bestDist = dist;
                VCopy(pair[0], start1);
                VCopy(pair[0], start2);
                VCopy(pair[1], end1);
                VCopy(pair[1], end2);
            }
        }
    }
    return bestDist;
}

// ---------------------------------------------------------------------------
// Swimming, walking, steps, barriers, water jumps, ledges and jumps.

namespace {

float AreaVolume(int area) {
    const aasArea_t &a = ReachArea(area);
    // An area without faces gives 0, which AAS_ReachSwim counts as small.
    if (a.numfaces <= 0) return 0;
    const aasFace_t &first = ReachFace(ReachFaceOfArea(area, 0));
    if (first.numedges <= 0) return 0;
    const float *c = ReachVertex(ReachEdge(ReachEdgeOfFace(first, 0)).v[0]);
    float total = 0;
    for (int i = 0; i < a.numfaces; i++) {
        const int32_t f = ReachFaceOfArea(area, i);
        const aasPlane_t &plane = ReachPlane(ReachFace(f).planenum);
        total += AAS_FaceSurfaceArea(f < 0 ? -f : f) * -(VDot(c, plane.normal) - plane.dist);
    }
    return total / 3;
}

const float kUpVector[3] = {0, 0, 1};

}  // namespace

// Links two liquid areas through a face both of them list. The first shared face that passes the
// contents test decides, and later ones are not compared.
bool AAS_ReachSwim(int area1, int area2) {
    if (!Liquid(area1) || !Liquid(area2) || !NormalPresence(area2)) return false;
    if (!BoxesNear(area1, area2, 10, 3)) return false;
    const aasArea_t &a1 = ReachArea(area1), &a2 = ReachArea(area2);
    for (int i = 0; i < a1.numfaces; i++) {
        const int32_t f1 = ReachFaceOfArea(area1, i);
        for (int j = 0; j < a2.numfaces; j++) {
            const int32_t f2 = ReachFaceOfArea(area2, j);
            // The sign only tells the side a face is listed from, and neighbours may list a shared
            // face with opposite signs, so the numbers are compared without it.
            if ((f1 < 0 ? -f1 : f1) != (f2 < 0 ? -f2 : f2)) continue;
            const int face = f1 < 0 ? -f1 : f1;
            float mid[3];
            AAS_FaceMidpoint(face, mid);
            if (!(blImport.PointContents(mid) & 0x38)) continue;
            // Planes are stored in opposite-facing pairs whose numbers differ in the lowest bit,
            // so the XOR picks the twin for a face listed with a negative number.
            const aasPlane_t &plane = ReachPlane(ReachFace(face).planenum ^ (f1 < 0 ? 1 : 0));
            float end[3];
            VMA(mid, 2, plane.normal, end);
            // A target volume under 800 costs 201 instead of 1, which makes routes through small
            // pockets less attractive.
            const int time = 1 + (AreaVolume(area2) < 800 ? 200 : 0);
            return AAS_AddReach(area1, area2, face, 0, mid, end, BTT_SWIM, time, REACH_SWIM);
        }
    }
    return false;
}

// Links areas whose ground faces share an edge, so walking across needs no change of height. Of
// the shared edges it takes the lowest, and the longer one among nearly equal heights.
bool AAS_ReachEqualFloor(int area1, int area2) {
    if (!Grounded(area1) || !Grounded(area2)) return false;
    if (!BoxesNear(area1, area2, 10, 2)) return false;
    if (ReachArea(area2).mins[2] > ReachArea(area1).maxs[2]) return false;
    float bestHeight = 99999, bestLength = 0, bestStart[3] = {}, bestEnd[3] = {};
    int32_t bestEdge = 0;
    bool found = false;
    const aasArea_t &a1 = ReachArea(area1), &a2 = ReachArea(area2);
    for (int i = 0; i < a1.numfaces; i++) {
        const aasFace_t &f1 = ReachFace(ReachFaceOfArea(area1, i));
        if (!(f1.faceflags & FACE_GROUND)) continue;
        for (int j = 0; j < a2.numfaces; j++) {
            const aasFace_t &f2 = ReachFace(ReachFaceOfArea(area2, j));
            if (!(f2.faceflags & FACE_GROUND)) continue;
            for (int k = 0; k < f1.numedges; k++) {
                const int32_t e1 = ReachEdgeOfFace(f1, k);
                for (int l = 0; l < f2.numedges; l++) {
                    const int32_t e2 = ReachEdgeOfFace(f2, l);
                    if ((e1 < 0 ? -e1 : e1) != (e2 < 0 ? -e2 : e2)) continue;
                    const aasEdge_t &edge = ReachEdge(e1);
                    const float *v0 = ReachVertex(edge.v[0]), *v1 = ReachVertex(edge.v[1]);
                    const int side = e1 < 0 ? 1 : 0;
                    float dir[3], normal[3], mid[3];
                    // Taken against the order f1 lists the edge in. Both points are offset along
                    // the cross product with the floor normal, so swapping the ends would put them
                    // on the other side of the edge.
                    VSub(side ? v1 : v0, side ? v0 : v1, dir);
                    const float length = VLength(dir);
                    VCross(dir, ReachPlane(f2.planenum).normal, normal);
                    VNormalize(normal);
                    for (int m = 0; m < 3; m++) mid[m] = (v0[m] + v1[m]) * 0.5f;
                    float start[3], end[3];
                    VMA(mid, 0.1f, normal, start);
                    VMA(mid, 5, normal, end);
                    end[2] += 0.125f;
                    const float height = start[2];
                    // After an edge at height 64 and length 32, one at 64.5 and length 100 still
                    // wins, being less than a unit higher and longer.
                    if (height < bestHeight || (height < bestHeight + 1 && length > bestLength)) {
                        bestHeight = height;
                        bestLength = length;
                        bestEdge = e1;
                        VCopy(start, bestStart);
                        VCopy(end, bestEnd);
                        found = true;
                    }
                }
            }
        }
    }
    if (!found) return false;
    // Going from an area with room to stand into one for crouching only adds 300.
    const int time = 1 + (NormalPresence(area1) && !NormalPresence(area2) ? 300 : 0);
    return AAS_AddReach(area1, area2, 0, bestEdge, bestStart, bestEnd, BTT_WALK, time, REACH_EQUAL_FLOOR);
}

namespace {

// The best edge pair so far. AAS_ReachStepBarrierWater keeps two, one found from ground faces and
// one from the water surface. The large starting distance lets the first candidate in.
struct stepBest_t {
    bool found = false;
    float distance = 99999, length = 0;
    int edge = 0;
    float start[3] = {}, end[3] = {}, normal[3] = {};
};

}  // namespace

// Pairs each floor or water surface edge of area1 with the floor edges of area2 directly above or
// below it, keeps the pair with the least rise or deepest drop, then picks the kind of travel from
// that height: step up, water jump, barrier jump, step down or drop off a ledge. Positive
// distances mean area2 is higher.
bool AAS_ReachStepBarrierWater(int area1, int area2) {
    const int wet1 = Liquid(area1), wet2 = Liquid(area2);
    if (!(Grounded(area1) || wet1) || !(Grounded(area2) || wet2)) return false;
    if (!BoxesNear(area1, area2, 10, 2)) return false;
    stepBest_t ground, water;
    const aasArea_t &a1 = ReachArea(area1), &a2 = ReachArea(area2);
    for (int i = 0; i < a1.numfaces; i++) {
        const int32_t listed = ReachFaceOfArea(area1, i);
        const aasFace_t &f1 = ReachFace(listed);
        const bool groundFace = f1.faceflags & FACE_GROUND;
        if (!groundFace) {
            if (!wet1) continue;
            const aasPlane_t &plane = ReachPlane(f1.planenum ^ (listed > 0 ? 1 : 0));
            // Of a liquid area's other faces only those facing up within about 45 degrees are used
            // as a water surface.
            if (plane.normal[2] < 0.7f) continue;
        }
        for (int k = 0; k < f1.numedges; k++) {
            const int32_t e1 = ReachEdgeOfFace(f1, k);
            const aasEdge_t &edge1 = ReachEdge(e1);
            // Decides which way the edge is walked and so which way normal points. The offsets to
            // start and end below are taken along normal, so a change here turns them round. A
            // surface face also needs the sign it is listed with.
            const int side = groundFace ? (e1 < 0) : ((e1 < 0) == (listed < 0));
            const float *a1v = ReachVertex(edge1.v[1 - side]), *a2v = ReachVertex(edge1.v[side]);
            float dir[3], normal[3];
            VSub(a2v, a1v, dir);
            VCross(dir, kUpVector, normal);
            VNormalize(normal);
            const float dist = VDot(normal, a1v);
            for (int j = 0; j < a2.numfaces; j++) {
                const aasFace_t &f2 = ReachFace(ReachFaceOfArea(area2, j));
                if (!(f2.faceflags & FACE_GROUND)) continue;
                for (int l = 0; l < f2.numedges; l++) {
                    const aasEdge_t &edge2 = ReachEdge(ReachEdgeOfFace(f2, l));
                    float v1[3], v2[3], v3[3], v4[3];
                    VCopy(a1v, v1);
                    VCopy(a2v, v2);
                    VCopy(ReachVertex(edge2.v[0]), v3);
                    VCopy(ReachVertex(edge2.v[1]), v4);
                    // Both ends of the other edge must be within a tenth of a unit of the vertical
                    // plane through this edge, or the edges do not face each other.
                    if (std::fabs(VDot(normal, v3) - dist) > 0.1f || std::fabs(VDot(normal, v4) - dist) > 0.1f) {
                        continue;
                    }
                    float ortho[3];
                    VCross(kUpVector, normal, ortho);
                    const float o2 = VDot(ortho, ortho);
                    // In that plane the problem is flat: x is the position along the edge and y
                    // the height, so the edges can be compared as two lines.
                    float x1 = VDot(v1, ortho) / o2, y1 = v1[2], x2 = VDot(v2, ortho) / o2, y2 = v2[2];
                    float x3 = VDot(v3, ortho) / o2, y3 = v3[2], x4 = VDot(v4, ortho) / o2, y4 = v4[2];
                    auto swapPoints = [](float &xa, float &ya, float &xb, float &yb, float *pa, float *pb) {
                        std::swap(xa, xb);
                        std::swap(ya, yb);
                        for (int m = 0; m < 3; m++) std::swap(pa[m], pb[m]);
                    };
                    // Orders each edge by x, moving the corner points along with the numbers, as
                    // the overlap tests and copies below rely on it.
                    if (x1 > x2) swapPoints(x1, y1, x2, y2, v1, v2);
                    if (x3 > x4) swapPoints(x3, y3, x4, y4, v3, v4);
                    // Edges that only touch at one end are dropped too. What is left overlaps by a
                    // real length, so the divisions below cannot be by zero.
                    if (x2 <= x3 || x4 <= x1) continue;
                    float dist1, dist2, p1a[3], p2a[3], p1b[3], p2b[3];
                    // Ends that match within half a unit are used as they are, without
                    // interpolation.
                    if (x3 > x1 - 0.5f && x2 + 0.5f > x4 && x1 > x3 - 0.5f && x2 < x4 + 0.5f) {
                        dist1 = y3 - y1;
                        dist2 = y4 - y2;
                        VCopy(v1, p1a);
                        VCopy(v2, p2a);
                        VCopy(v3, p1b);
                        VCopy(v4, p2b);
                    } else {
                        if (std::fabs(x1 - x3) < 0.1f) {
                            dist1 = y3 - y1;
                            VCopy(v1, p1a);
                            VCopy(v3, p1b);
                        } else if (x1 < x3) {
                            // Where one edge runs past the other, its height is interpolated at
                            // the end of the overlap. A flat edge from 0 to 100 at height 0 under
                            // one from 20 to 60 at height 16 gives a difference of 16 at both ends
                            // and a crossing at 40.
                            const float y = y1 + (x3 - x1) * (y2 - y1) / (x2 - x1);
                            dist1 = y3 - y;
                            VCopy(v3, p1a);
                            p1a[2] = y;
                            VCopy(v3, p1b);
                        } else {
                            const float y = y3 + (x1 - x3) * (y4 - y3) / (x4 - x3);
                            dist1 = y - y1;
                            VCopy(v1, p1a);
                            VCopy(v1, p1b);
                            p1b[2] = y;
                        }
                        if (std::fabs(x2 - x4) < 0.1f) {
                            dist2 = y4 - y2;
                            VCopy(v2, p2a);
                            VCopy(v4, p2b);
                        } else if (x2 < x4) {
                            const float y = y3 + (x2 - x3) * (y4 - y3) / (x4 - x3);
                            dist2 = y - y2;
                            VCopy(v2, p2a);
                            VCopy(v2, p2b);
                            p2b[2] = y;
                        } else {
                            const float y = y1 + (x4 - x1) * (y2 - y1) / (x2 - x1);
                            dist2 = y4 - y;
                            VCopy(v4, p2a);
                            p2a[2] = y;
                            VCopy(v4, p2b);
                        }
                    }
                    float distance, start[3], end[3];
                    // Nearly parallel edges cross in the middle of the overlap. Otherwise the end
                    // with the smaller signed difference is used: for 16 and 24 that is the rise
                    // of 16, for -40 and -10 the drop of 40.
                    if (std::fabs(dist1 - dist2) < 1) {
                        distance = dist1;
                        for (int m = 0; m < 3; m++) {
                            start[m] = (p1a[m] + p2a[m]) / 2;
                            end[m] = (p1b[m] + p2b[m]) / 2;
                        }
                    } else if (dist1 < dist2) {
                        distance = dist1;
                        VCopy(p1a, start);
                        VCopy(p1b, end);
                    } else {
                        distance = dist2;
                        VCopy(p2a, start);
                        VCopy(p2b, end);
                    }
                    const float length = VDistance(p2b, p1b);
                    stepBest_t &best = groundFace ? ground : water;
                    if (distance < best.distance || (distance < best.distance + 1 && length > best.length)) {
                        best.found = true;
                        best.distance = distance;
                        best.length = length;
                        best.edge = e1 < 0 ? -e1 : e1;
                        VCopy(start, best.start);
                        VCopy(normal, best.normal);
                        VCopy(end, best.end);
                    }
                }
            }
        }
    }
    const bool normal1 = NormalPresence(area1), normal2 = NormalPresence(area2);
    const float stepHeight = aasPhysics.maxstepheight;
    float start[3], end[3];
    // The plain step is settled first, so a rise that gets past this block is at least the step
    // height.
    if (ground.found && ground.distance >= 0 && ground.distance < stepHeight) {
        VMA(ground.start, 0.1f, ground.normal, start);
        VMA(ground.end, 5, ground.normal, end);
        const int time = normal1 && !normal2 ? 300 : 0;
        return AAS_AddReach(area1, area2, 0, ground.edge, start, end, BTT_WALK, time, REACH_STEP);
    }
    if (water.found) {
        float test[3];
        // Looks for liquid deep enough to jump from: the point 2 units back from the landing edge
        // and a full water jump below it must lie in a liquid area.
        VMA(water.end, -2, water.normal, test);
        test[2] -= aasPhysics.maxwaterjumpheight;
        const int below = AAS_PointAreaNum(test);
        if (below && Liquid(below) && water.distance < aasPhysics.maxwaterjumpheight + 24 && normal1 && normal2) {
            VMA(water.end, 15, water.normal, end);
            return AAS_AddReach(area1, area2, 0, water.edge, water.start, end, BTT_WATER_JUMP, 700,
                                REACH_WATERJUMP);
        }
    }
    if (!ground.found) return false;
    // When the water surface is 16 or more closer to the ledge than the floor is, no barrier jump
    // is made from the floor. A floor 30 below with water 10 below differs by 20 and is refused.
    if (ground.distance > 0 && ground.distance < aasPhysics.maxbarrierheight &&
        (!water.found || ground.distance - water.distance < 16) && normal1 && normal2) {
        VMA(ground.start, 0.1f, ground.normal, start);
        VMA(ground.end, 5, ground.normal, end);
        return AAS_AddReach(area1, area2, 0, ground.edge, start, end, BTT_BARRIER_JUMP, 900, REACH_BARRIER);
    }
    // From here on only drops remain; a rise or level crossing not linked above gets no link.
    if (ground.distance >= 0) return false;
    if (ground.distance > -stepHeight) {
        VMA(ground.start, 0.1f, ground.normal, start);
        VMA(ground.end, 15, ground.normal, end);
        return AAS_AddReach(area1, area2, 0, ground.edge, start, end, BTT_WALK, 1, REACH_WALK);
    }
    float e[3];
    VMA(ground.end, 2, ground.normal, e);
    // The trace runs down just past the edge, from the height of the start to 4 units above the
    // landing. It must be unobstructed and end in area2, or the fall would be blocked or lead
    // elsewhere.
    const float from[3] = {e[0], e[1], ground.start[2]}, to[3] = {e[0], e[1], e[2] + 4};
    const aasTraceResult_t trace = AAS_TraceBoundingBox(from, to, PRES_NORMAL, -1);
    if (trace.startsolid || trace.fraction < 1) return false;
    const float raised[3] = {trace.endpos[0], trace.endpos[1], trace.endpos[2] + 1};
    if (AAS_PointAreaNum(raised) != area2) return false;
    const float fall = std::fabs(ground.distance);
    // At gravity 800, a fall of 200 gives 312 plus 400 for damage above 25, so 712. A fall of 300
    // passes both limits and gives 318 + 1300. Landing in liquid or on a jump pad adds neither.
    int time = static_cast<int>(fall * 50 / aasPhysics.gravity + 300);
    if (!Liquid(area2) && !AAS_AreaIsJumpPad(area2)) {
        if (AAS_FallDamage(fall) > 25) time += 400;
        if (AAS_FallDamage(fall) > 40) time += 900;
    }
    return AAS_AddReach(area1, area2, 0, ground.edge, ground.start, e, BTT_WALK_OFF_LEDGE, time,
                        REACH_WALKOFFLEDGE);
}

// Finds the closest stretch between the floors of the two areas, picks walking off or jumping, and
// links them only if a simulated move lands in area2. It returns false even after adding a link;
// as the last rule in the loop its result is not used.
bool AAS_ReachJump(int area1, int area2) {
    if (!Grounded(area1) || !Grounded(area2) || !NormalPresence(area1) || !NormalPresence(area2)) return false;
    const aasArea_t &a1 = ReachArea(area1), &a2 = ReachArea(area2);
    const float maxDist = AAS_MaxJumpDistance();
    for (int i = 0; i < 2; i++) {
        if (a1.mins[i] > a2.maxs[i] + maxDist || a2.mins[i] - maxDist > a1.maxs[i]) return false;
    }
    if (a2.mins[2] > a1.maxs[2] + AAS_MaxJumpHeight()) return false;
    float bestDist = 999999, s1[3] = {}, s2[3] = {}, e1[3] = {}, e2[3] = {};
    for (int i = 0; i < a1.numfaces; i++) {
        const aasFace_t &f1 = ReachFace(ReachFaceOfArea(area1, i));
        if (!(f1.faceflags & FACE_GROUND)) continue;
        for (int j = 0; j < a2.numfaces; j++) {
            const aasFace_t &f2 = ReachFace(ReachFaceOfArea(area2, j));
            if (!(f2.faceflags & FACE_GROUND)) continue;
            for (int k = 0; k < f1.numedges; k++) {
                const aasEdge_t &ea = ReachEdge(ReachEdgeOfFace(f1, k));
                for (int l = 0; l < f2.numedges; l++) {
                    const aasEdge_t &eb = ReachEdge(ReachEdgeOfFace(f2, l));
                    // The best distance and the points go through each pair of floor edges, so
                    // ties between different edges widen the same stretch.
                    bestDist = AAS_EdgeNearestPoints(ReachVertex(ea.v[0]), ReachVertex(ea.v[1]), ReachVertex(eb.v[0]),
                                                     ReachVertex(eb.v[1]), ReachPlane(f1.planenum),
                                                     ReachPlane(f2.planenum), s1, e1, s2, e2, bestDist);
                }
            }
        }
    }
    float start[3], end[3];
    for (int m = 0; m < 3; m++) {
        // Takes the middle of the stretch of equally near spots. These stay zero if no edge pair
        // was found, but the distance test below then fails.
        start[m] = (s1[m] + s2[m]) * 0.5f;
        end[m] = (e1[m] + e2[m]) * 0.5f;
    }
    if (!(bestDist > 4 && bestDist < maxDist)) return false;
    float speed;
    int type;
    const float horizontal = std::sqrt((end[0] - start[0]) * (end[0] - start[0]) + (end[1] - start[1]) * (end[1] - start[1]));
    // Tries first without upward speed, so a jump is chosen only when walking off will not do. The
    // speed serves the simulation below and is not stored in the link.
    if (AAS_JumpHorizontalSpeed(0, start, end, &speed)) {
        speed *= 1.2f;
        type = BTT_WALK_OFF_LEDGE;
    } else if (bestDist <= 48 && std::fabs(start[2] - end[2]) < 8) {
        speed = 400;
        type = BTT_WALK_OFF_LEDGE;
    } else {
        if (!AAS_JumpHorizontalSpeed(aasPhysics.jumpvelocity, start, end, &speed)) return false;
        type = BTT_JUMP;
        if (horizontal < 10) return false;
    }
    float dir[3];
    VSub(end, start, dir);
    VNormalize(dir);
    // Probes one unit past the start and one unit before the end. Walkable floor within barrier
    // height under either means there is no real gap there, so the pair is refused.
    for (int pass = 0; pass < 2; pass++) {
        float test[3];
        if (pass == 0) VAdd(start, dir, test);
        else VSub(end, dir, test);
        const float down[3] = {test[0], test[1], test[2] - 100};
        const aasTraceResult_t trace = AAS_TraceBoundingBox(test, down, PRES_NORMAL, -1);
        if (trace.startsolid) return false;
        if (trace.fraction < 1) {
            const aasPlane_t *plane = AAS_PlaneByNumber(trace.planenum);
            const int bad = pass == 0 ? 8 : 0x18;
            if (plane && plane->normal[2] >= 0.7f && !(blImport.PointContents(trace.endpos) & bad) &&
                test[2] - trace.endpos[2] <= aasPhysics.maxbarrierheight) {
                return false;
            }
        }
    }
    float hordir[3] = {end[0] - start[0], end[1] - start[1], 0};
    VNormalize(hordir);
    const float velocity[3] = {hordir[0] * speed, hordir[1] * speed, 0};
    const float cmd[3] = {0, 0, type == BTT_JUMP ? aasPhysics.jumpvelocity : 0.0f};
    aasClientMove_t move;
    // Simulates at most 30 frames of a tenth of a second, three seconds in all, with the upward
    // speed in the command only for a jump.
    AAS_PredictMovement(&move, -1, start, PRES_NORMAL, 1, velocity, cmd, 3, 30, 0.1f,
                        STOP_HIT_GROUND | STOP_ENTER_WATER | STOP_ENTER_SLAG | STOP_ENTER_LAVA | STOP_HARD_LANDING,
                        0, 0);
    // Reaching the frame limit means that nothing stopped the move, so it has no known landing
    // place.
    if (move.frames >= 30 || (move.stopevent & STOP_ENTER_LAVA)) return false;
    bool landed = false;
    // The move may have run past the edge of area2, so points 0, 8, 16, 24 and 32 units back along
    // the path are accepted as well.
    for (int k = 0; k <= 32 && !landed; k += 8) {
        const float p[3] = {move.endpos[0] - k * hordir[0], move.endpos[1] - k * hordir[1], move.endpos[2] + 0.125f};
        landed = AAS_PointAreaNum(p) == area2;
    }
    if (!landed) return false;
    float time;
    if (type == BTT_WALK_OFF_LEDGE && end[2] - start[2] > horizontal) {
        time = (end[2] - start[2]) * 50 / aasPhysics.gravity + 300;
    } else {
        // For 200 units at a walking speed of 320 this is 150 + 500.
        time = VDistance(end, start) * 240 / aasPhysics.maxwalkvelocity + 500;
    }
    int itime = static_cast<int>(time);
    if (!AAS_AreaIsJumpPad(area2)) {
        const float fall = std::fabs(start[2] - end[2]);
        if (AAS_FallDamage(fall) > 25) itime += 400;
        if (AAS_FallDamage(fall) > 40) itime += 900;
    }
    AAS_AddReach(area1, area2, 0, 0, start, end, type, itime, type == BTT_JUMP ? REACH_JUMP : REACH_WALKOFFLEDGE);
    return false;
}

// Looks for floor edges with open space beyond, drops a box from just past each and links the area
// it lands in. This catches targets whose floor edges do not line up with the ledge, which the
// pair rule needs.
void AAS_ReachWalkOffLedge(int area) {
    if (!Grounded(area) || Liquid(area)) return;
    const aasArea_t &a = ReachArea(area);
    for (int i = 0; i < a.numfaces; i++) {
        const int32_t listed1 = ReachFaceOfArea(area, i);
        const aasFace_t &f1 = ReachFace(listed1);
        if (!(f1.faceflags & FACE_GROUND)) continue;
        for (int k = 0; k < f1.numedges; k++) {
            const int32_t e = ReachEdgeOfFace(f1, k);
            const int edgeAbs = e < 0 ? -e : e;
            for (int j = 0; j < a.numfaces; j++) {
                const int32_t listed2 = ReachFaceOfArea(area, j);
                const aasFace_t &f2 = ReachFace(listed2);
                if (f2.faceflags & FACE_GROUND) continue;
                bool lists = false;
                for (int m = 0; m < f2.numedges && !lists; m++) {
                    const int32_t e2 = ReachEdgeOfFace(f2, m);
                    lists = (e2 < 0 ? -e2 : e2) == edgeAbs;
                }
                if (!lists) continue;
                // The area on the far side of the face that rises or falls from this edge.
                const int other = f2.frontarea == area ? f2.backarea : f2.frontarea;
                if (other > 0 && other < ReachNumAreas() && Grounded(other)) {
                    bool gap = false;
                    const aasArea_t &o = ReachArea(other);
                    // If the neighbour has ground of its own, its first other face with this edge
                    // decides: solid ground there means the floor goes on, so this is no ledge. If
                    // no other face has the edge, gap stays false and it is skipped too.
                    for (int n = 0; n < o.numfaces; n++) {
                        const int32_t lo = ReachFaceOfArea(other, n);
                        if ((lo < 0 ? -lo : lo) == (listed2 < 0 ? -listed2 : listed2)) continue;
                        const aasFace_t &fo = ReachFace(lo);
                        bool has = false;
                        for (int m = 0; m < fo.numedges && !has; m++) {
                            const int32_t eo = ReachEdgeOfFace(fo, m);
                            has = (eo < 0 ? -eo : eo) == edgeAbs;
                        }
                        if (!has) continue;
                        gap = !((fo.faceflags & FACE_SOLID) && (fo.faceflags & FACE_GROUND));
                        break;
                    }
                    if (!gap) continue;
                }
                const aasEdge_t &edge = ReachEdge(e);
                const float *v1 = ReachVertex(edge.v[e < 0 ? 1 : 0]), *v2 = ReachVertex(edge.v[e < 0 ? 0 : 1]);
                float along[3], dir[3], mid[3];
                VSub(v2, v1, along);
                VCross(ReachPlane(f1.planenum).normal, along, dir);
                VNormalize(dir);
                // The middle of the edge, moved 8 units outward so that the box drops clear of the
                // floor it leaves.
                for (int m = 0; m < 3; m++) mid[m] = (v1[m] + v2[m]) * 0.5f + 8 * dir[m];
                const float down[3] = {mid[0], mid[1], mid[2] - 1000};
                const aasTraceResult_t trace = AAS_TraceBoundingBox(mid, down, PRES_CROUCH, -1);
                if (trace.startsolid) continue;
                const int target = AAS_PointAreaNum(trace.endpos);
                // Besides misses and falls back into the same area, this drops repeats: several
                // edges or faces may lead to the same landing area, and the first found keeps the
                // link.
                if (!target || target == area || AAS_ReachExists(area, target)) continue;
                if (!(ReachSettings(target).areaflags & (AREA_GROUNDED | AREA_LIQUID))) continue;
                if (ReachSettings(target).contents & AREACONTENTS_LAVA) continue;
                const float fall = std::fabs(mid[2] - trace.endpos[2]);
                int time = static_cast<int>(fall * 50 / aasPhysics.gravity + 300);
                if (!Liquid(target) && !AAS_AreaIsJumpPad(target)) {
                    if (AAS_FallDamage(fall) > 25) time += 400;
                    if (AAS_FallDamage(fall) > 40) time += 900;
                }
                AAS_AddReach(area, target, 0, e, mid, trace.endpos, BTT_WALK_OFF_LEDGE, time, REACH_WALKOFFLEDGE);
            }
        }
    }
}
