// Clusters and portals: narrow passages between two regions become portal
// areas, the other areas are flooded along reachabilities into clusters, and
// the areas of each cluster are numbered the way routing indexes them. The
// floods keep their own stacks so a large world cannot exhaust the call
// stack; they visit areas in the order a recursive flood would.
#include <cstdlib>
#include <vector>

#include "botlib/bl_aas_local.h"

namespace {

// Divides the areas of the current world into clusters that meet at portal areas. AAS_InitClusters
// marks portal candidates by their faces, then makes attempts in which MakePortals lists the
// marked areas, BuildClusters floods and numbers clusters, and CheckPortalSides tests the result.
// A portal that would join a third cluster or lacks a side loses its mark and fails the attempt,
// and the next attempt starts afresh without it. The steps share the lumps and counts of aasWorld,
// where portal and cluster 0 stay unused so that 0 can mean none. An area's cluster field is a
// cluster number, a negated portal number or 0.
constexpr int AAS_MAX_PORTALS = 65536;
constexpr int AAS_MAX_PORTALINDEXSIZE = 65536;
constexpr int AAS_MAX_CLUSTERS = 65536;
constexpr int MAX_PORTALAREAS = 1024;
constexpr int AREACONTENTS_VIEWPORTAL = 0x200;

aasAreaSettings_t &Settings(int area) { return AAS_SETTINGS(aasWorld)[area]; }
int NumAreas() { return aasWorld->count[AASLUMP_AREAS]; }
aasPortal_t *Portals() { return AAS_Lump<aasPortal_t>(aasWorld, AASLUMP_PORTALS); }
int32_t *PortalIndex() { return AAS_Lump<int32_t>(aasWorld, AASLUMP_PORTALINDEX); }
aasCluster_t *Clusters() { return AAS_Lump<aasCluster_t>(aasWorld, AASLUMP_CLUSTERS); }
bool IsPortal(int area) { return (Settings(area).contents & AREACONTENTS_CLUSTERPORTAL) != 0; }
// Index entries are signed, and the sign is dropped because only the face number is wanted here.
int FaceAt(int area, int k) { return std::abs(AAS_FACEINDEX(aasWorld)[AAS_AREAS(aasWorld)[area].firstface + k]); }
// The area has to be one of the face's two sides; for any other area the front one comes back.
int OtherSide(const aasFace_t &f, int area) { return f.frontarea == area ? f.backarea : f.frontarea; }

int IndexIn(const std::vector<int> &list, int area) {
    for (size_t i = 0; i < list.size(); i++) {
        if (list[i] == area) return static_cast<int>(i);
    }
    return -1;
}

// The area and, through its open faces, every neighbour that fits fewer
// presence types, depth first. False when the list would pass its limit.
bool CollectLesserPresenceAreas(int start, std::vector<int> &areas) {
    struct frame_t {
        int area, face;
    };
    std::vector<frame_t> stack;
    areas.push_back(start);
    stack.push_back({start, 0});
    while (!stack.empty()) {
        // This reference points into the stack, so it must not be used after the push at the end
        // of the loop, which may move the frames.
        frame_t &top = stack.back();
        const aasArea_t &a = AAS_AREAS(aasWorld)[top.area];
        if (top.face >= a.numfaces) {
            stack.pop_back();
            continue;
        }
        // The face cursor moves on before a neighbour is pushed, so the scan resumes at the
        // following face once that neighbour is finished.
        const aasFace_t &f = AAS_FACES(aasWorld)[FaceAt(top.area, top.face++)];
        if (f.faceflags & FACE_SOLID) continue;
        const int other = OtherSide(f, top.area);
        if (other <= 0) continue;
        const int mine = Settings(top.area).presencetype, theirs = Settings(other).presencetype;
        // The neighbour must lack a type this area has and add none of its own. With 6 here, 2 is
        // taken (6 & ~2 is 4, 2 & ~6 is 0), while 6 lacks nothing and 1 adds a type, so both are
        // skipped.
        if (!(mine & ~theirs) || (theirs & ~mine) || IndexIn(areas, other) >= 0) continue;
        if (static_cast<int>(areas.size()) >= MAX_PORTALAREAS) {
            blImport.Print(BPT_FATAL, "MAX_PORTALAREAS");
            return false;
        }
        areas.push_back(other);
        stack.push_back({other, 0});
    }
    return true;
}

// Every area of the list reachable from the first through open faces
// shared within the list.
bool Connected(const std::vector<int> &areas) {
    // An empty list counts as connected, so a side whose faces have no area behind them does not
    // spoil a candidate.
    if (areas.empty()) return true;
    // Marks and stack hold positions in the list, not area numbers.
    std::vector<char> marks(areas.size(), 0);
    std::vector<int> stack = {0};
    marks[0] = 1;
    while (!stack.empty()) {
        const int index = stack.back();
        stack.pop_back();
        const int area = areas[static_cast<size_t>(index)];
        const aasArea_t &a = AAS_AREAS(aasWorld)[area];
        for (int k = 0; k < a.numfaces; k++) {
            const aasFace_t &f = AAS_FACES(aasWorld)[FaceAt(area, k)];
            if (f.faceflags & FACE_SOLID) continue;
            // A face with nothing behind it gives area 0, which the callers keep out of their
            // lists, so it comes back as -1.
            const int j = IndexIn(areas, OtherSide(f, area));
            if (j >= 0 && !marks[static_cast<size_t>(j)]) {
                // Marking at the push rather than at the pop keeps an area from being stacked
                // twice.
                marks[static_cast<size_t>(j)] = 1;
                stack.push_back(j);
            }
        }
    }
    for (char m : marks) {
        if (!m) return false;
    }
    return true;
}

// Tests whether the area, grown by its lesser neighbours, forms a passage: its open outer faces
// lie in exactly two planes, each member touches both, the areas beyond each plane hang together,
// and the two sets of faces share no edge. Returns the number of areas marked, or 0 with nothing
// changed.
int FindPortalCandidates(int areanum) {
    if (IsPortal(areanum) || !(Settings(areanum).areaflags & AREA_GROUNDED)) return 0;
    std::vector<int> areas;
    if (!CollectLesserPresenceAreas(areanum, areas)) return 0;
    std::vector<int> frontFaces, backFaces, frontAreas, backAreas;
    std::vector<int> frontCount(areas.size(), 0), backCount(areas.size(), 0);
    int frontPlane = -1, backPlane = -1;
    for (size_t i = 0; i < areas.size(); i++) {
        const aasArea_t &a = AAS_AREAS(aasWorld)[areas[i]];
        for (int k = 0; k < a.numfaces; k++) {
            const int facenum = FaceAt(areas[i], k);
            const aasFace_t &f = AAS_FACES(aasWorld)[facenum];
            if (f.faceflags & FACE_SOLID) continue;
            // A face between two members lies inside the group and says nothing about its outline.
            if ((f.frontarea != areas[i] && IndexIn(areas, f.frontarea) >= 0) ||
                (f.backarea != areas[i] && IndexIn(areas, f.backarea) >= 0)) {
                continue;
            }
            const int other = OtherSide(f, areas[i]);
            // A group that borders an area already marked is refused, so a new candidate is not
            // placed directly against an existing portal.
            if (other > 0 && IsPortal(other)) return 0;
            // Planes are stored in pairs of opposite facing, so clearing the lowest bit makes 6
            // and 7 the same plane.
            const int plane = f.planenum & ~1;
            std::vector<int> *faces, *sideAreas;
            // Front and back are just the order of discovery: the first plane met becomes the
            // front, the next different one the back, and a third ends the test.
            if (frontPlane < 0 || plane == frontPlane) {
                frontPlane = plane;
                faces = &frontFaces, sideAreas = &frontAreas;
                frontCount[i]++;
            } else if (backPlane < 0 || plane == backPlane) {
                backPlane = plane;
                faces = &backFaces, sideAreas = &backAreas;
                backCount[i]++;
            } else {
                return 0;
            }
            // Lists past their limit make no candidate.
            if (static_cast<int>(faces->size()) >= MAX_PORTALAREAS) return 0;
            faces->push_back(facenum);
            // One neighbour can lie behind several faces but must be listed once, since Connected
            // keeps its marks by list position.
            if (other > 0 && IndexIn(*sideAreas, other) < 0) {
                if (static_cast<int>(sideAreas->size()) >= MAX_PORTALAREAS) return 0;
                sideAreas->push_back(other);
            }
        }
    }
    for (size_t i = 0; i < areas.size(); i++) {
        // A member that touches just one of the planes does not span the passage, and the whole
        // group is refused.
        if (!frontCount[i] || !backCount[i]) return 0;
    }
    if (!Connected(frontAreas) || !Connected(backAreas)) return 0;
    for (int ff : frontFaces) {
        const aasFace_t &f = AAS_FACES(aasWorld)[ff];
        for (int e = 0; e < f.numedges; e++) {
            // Edge entries are signed too, so absolute values are compared; two faces may use one
            // edge in opposite directions.
            const int edge = std::abs(AAS_EDGEINDEX(aasWorld)[f.firstedge + e]);
            for (int bf : backFaces) {
                const aasFace_t &b = AAS_FACES(aasWorld)[bf];
                for (int k = 0; k < b.numedges; k++) {
                    if (std::abs(AAS_EDGEINDEX(aasWorld)[b.firstedge + k]) == edge) return 0;
                }
            }
        }
    }
    // Marks are set after the last test so that a refused group leaves no trace. A later failed
    // attempt takes back the cluster bit and leaves the route bit.
    for (int area : areas) {
        Settings(area).contents |= AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL;
        BotLog_Printf("possible portal: %d\r\n", area);
    }
    return static_cast<int>(areas.size());
}

void MakePortals() {
    for (int a = 1; a < NumAreas(); a++) {
        if (!IsPortal(a)) continue;
        // A reference to the world's own count, which the caller has set to 1, so the first record
        // written is number 1.
        int &count = aasWorld->count[AASLUMP_PORTALS];
        if (count >= AAS_MAX_PORTALS) {
            blImport.Print(BPT_FATAL, "AAS_MAX_PORTALS");
            return;
        }
        aasPortal_t &p = Portals()[count];
        // The lump is reused by each attempt, so clusters noted in this slot by an earlier one
        // have to be wiped.
        p = aasPortal_t{};
        p.areanum = a;
        BotLog_Printf("portal %d: area %d\r\n", count, a);
        count++;
    }
}

// Adds a portal area to cluster c; false when it already joins two others.
bool JoinPortal(int area, int c) {
    int portal = 0;
    for (int p = 1; p < aasWorld->count[AASLUMP_PORTALS]; p++) {
        if (Portals()[p].areanum == area) {
            portal = p;
            break;
        }
    }
    if (!portal) {
        blImport.Print(BPT_FATAL, "no portal of area %d", area);
        // A marked area without a record is reported but does not stop the flood, as false would
        // end the whole attempt.
        return true;
    }
    aasPortal_t &p = Portals()[portal];
    // Several areas of one cluster may lead to the same portal; returning here keeps it from being
    // indexed twice.
    if (p.frontcluster == c || p.backcluster == c) return true;
    if (!p.frontcluster) {
        p.frontcluster = c;
    } else if (!p.backcluster) {
        p.backcluster = c;
    } else {
        // Without the mark the next attempt floods through this area like any other, so the
        // clusters it kept apart can merge.
        Settings(area).contents &= ~AREACONTENTS_CLUSTERPORTAL;
        BotLog_Printf("portal using area %d is seperating more than two clusters\r\n", area);
        return false;
    }
    int &indexSize = aasWorld->count[AASLUMP_PORTALINDEX];
    if (indexSize < AAS_MAX_PORTALINDEXSIZE) {
        aasCluster_t &cluster = Clusters()[c];
        // Negative values keep portals apart from cluster members: portal 5 is stored as -5. The
        // second cluster to join writes the same value again.
        Settings(area).cluster = -portal;
        // A cluster's entries must lie side by side. They do because firstportal was the index
        // size when the cluster began and one cluster is flooded at a time, so this slot is the
        // first free one.
        PortalIndex()[cluster.firstportal + cluster.numportals] = portal;
        indexSize++;
        cluster.numportals++;
    } else {
        blImport.Print(BPT_FATAL, "AAS_MAX_PORTALINDEXSIZE");
    }
    return true;
}

// Floods cluster c from an area along reachabilities, depth first.
bool FloodClusterAreas(int start, int c) {
    struct frame_t {
        int area, reach;
    };
    std::vector<frame_t> stack;
    // Enters an area: false on failure, pushes it when it joins the cluster.
    auto enter = [&](int area) {
        if (area <= 0 || area >= NumAreas()) {
            blImport.Print(BPT_FATAL, "AAS_FloodClusterAreas_r: areanum out of range");
            return false;
        }
        aasAreaSettings_t &s = Settings(area);
        // Portal areas hold 0 or a negative number and pass on to the next test. Meeting this
        // cluster again just ends the branch, while meeting another means the two are not
        // separated by a portal.
        if (s.cluster > 0) {
            if (s.cluster == c) return true;
            blImport.Print(BPT_FATAL, "cluster %d touched cluster %d at area %d\r\n", c, s.cluster, area);
            return false;
        }
        // A portal joins the cluster but is not pushed, so the flood does not go beyond it.
        if (IsPortal(area)) return JoinPortal(area, c);
        s.cluster = c;
        // This number is provisional; OrderClusterAreas starts the count again once the cluster is
        // complete.
        s.clusterareanum = Clusters()[c].numareas++;
        stack.push_back({area, 0});
        return true;
    };
    if (!enter(start)) return false;
    while (!stack.empty()) {
        frame_t &top = stack.back();
        const aasAreaSettings_t &s = Settings(top.area);
        if (top.reach >= s.numreachableareas) {
            stack.pop_back();
            continue;
        }
        // The cursor advances before enter is called, because enter may push a frame and leave top
        // dangling.
        const int dest = AAS_REACH(aasWorld)[s.firstreachablearea + top.reach++].areanum;
        if (dest && !enter(dest)) return false;
    }
    return true;
}

// Reachabilities run one way, so the flood misses areas that lead into the cluster but are not led
// to. This scan finds them and floods from them into the same cluster.
bool FloodClusterAreasByReach(int c) {
    for (int a = 1; a < NumAreas(); a++) {
        const aasAreaSettings_t &s = Settings(a);
        if (s.cluster || IsPortal(a)) continue;
        bool touches = false;
        for (int k = 0; k < s.numreachableareas && !touches; k++) {
            const int dest = AAS_REACH(aasWorld)[s.firstreachablearea + k].areanum;
            // No comparison with c is needed: earlier clusters ended with this same scan finding
            // nothing, so an unassigned area that touches a cluster touches c.
            touches = dest > 0 && !IsPortal(dest) && Settings(dest).cluster;
        }
        if (!touches) continue;
        if (!FloodClusterAreas(a, c)) return false;
        // A lower-numbered area may lead to one just added. The loop's increment makes this 1, and
        // the restarts end because each follows at least one new assignment.
        a = 0;  // start the scan again
    }
    return true;
}

// Numbers areas with reachabilities before those without, so the first numreachabilityareas
// numbers are the ones that lead somewhere. Two such areas, one such portal and one area without
// give 0, 1, 2 and 3, with numareas 4 and numreachabilityareas 3.
void OrderClusterAreas(int c) {
    aasCluster_t &cluster = Clusters()[c];
    cluster.numareas = 0;
    cluster.numreachabilityareas = 0;
    for (int pass = 0; pass < 2; pass++) {
        const bool withReach = pass == 0;
        for (int a = 1; a < NumAreas(); a++) {
            aasAreaSettings_t &s = Settings(a);
            if (s.cluster != c || (s.numreachableareas > 0) != withReach) continue;
            s.clusterareanum = cluster.numareas++;
            if (withReach) cluster.numreachabilityareas++;
        }
        for (int k = 0; k < cluster.numportals; k++) {
            aasPortal_t &p = Portals()[PortalIndex()[cluster.firstportal + k]];
            if ((Settings(p.areanum).numreachableareas > 0) != withReach) continue;
            // A portal has a number in both of its clusters, kept in slot 0 for the front cluster
            // and slot 1 for the back.
            p.clusterareanum[p.frontcluster == c ? 0 : 1] = cluster.numareas++;
            if (withReach) cluster.numreachabilityareas++;
        }
    }
}

bool BuildClusters() {
    for (int a = 1; a < NumAreas(); a++) Settings(a).cluster = 0;
    for (int a = 1; a < NumAreas(); a++) {
        const aasAreaSettings_t &s = Settings(a);
        // An area that leads nowhere does not start a cluster. It may still be flooded as a
        // destination; otherwise it stays 0.
        if (s.cluster || !s.numreachableareas || IsPortal(a)) continue;
        // The count is also the number of the cluster under construction and rises only when that
        // is complete. After a failure, areas of the unfinished cluster therefore hold exactly
        // this value.
        int &count = aasWorld->count[AASLUMP_CLUSTERS];
        if (count >= AAS_MAX_CLUSTERS) {
            blImport.Print(BPT_FATAL, "AAS_MAX_CLUSTERS");
            return false;
        }
        aasCluster_t &cluster = Clusters()[count];
        cluster = aasCluster_t{};
        cluster.firstportal = aasWorld->count[AASLUMP_PORTALINDEX];
        if (!FloodClusterAreas(a, count) || !FloodClusterAreasByReach(count)) return false;
        OrderClusterAreas(count);
        count++;
    }
    return true;
}

// Needs a finished BuildClusters, which fills in the sides. It stops at the first incomplete
// portal, so one area is unmarked before the division is tried again.
bool CheckPortalSides() {
    for (int p = 1; p < aasWorld->count[AASLUMP_PORTALS]; p++) {
        const aasPortal_t &portal = Portals()[p];
        if (!portal.frontcluster || !portal.backcluster) {
            Settings(portal.areanum).contents &= ~AREACONTENTS_CLUSTERPORTAL;
            BotLog_Printf(portal.frontcluster ? "portal area %d has no back cluster\r\n"
                                              : "portal area %d has no front cluster\r\n",
                          portal.areanum);
            return false;
        }
    }
    return true;
}

// Replaces a lump with room for the given number of records. Pointers into the old lump become
// invalid, and the count starts at 0 for the caller to set.
void *NewLump(int lump, int records) {
    BotMem_Free(aasWorld->lump[lump]);
    aasWorld->lump[lump] = BotMem_HunkCleared(records * AAS_LUMP_RECORD_SIZE[lump]);
    aasWorld->count[lump] = 0;
    return aasWorld->lump[lump];
}

int PortalAreaCount() {
    int n = 0;
    for (int a = 1; a < NumAreas(); a++) n += IsPortal(a);
    return n;
}

}  // namespace

void AAS_InitClusters() {
    aasWorld_t *w = aasWorld;
    if (!w->loaded) return;
    // A count of 1 is just the unused record 0, so an existing division means more than 1. It is
    // kept unless one of the two variables forces a new one.
    if (w->count[AASLUMP_CLUSTERS] > 1 && !LibVar_ReadValue("forceclustering") &&
        !LibVar_ReadValue("forcereachability")) {
        return;
    }
    blImport.Print(BPT_MESSAGE, "%6d forced portals\n", PortalAreaCount());
    for (int a = 1; a < NumAreas(); a++) Settings(a).cluster = 0;
    int candidates = 0;
    for (int a = 1; a < NumAreas(); a++) candidates += FindPortalCandidates(a);
    blImport.Print(BPT_MESSAGE, "\r%6d possible portals\n", candidates);
    for (int a = 1; a < NumAreas(); a++) {
        // Set before the attempts begin, so an area that later loses its cluster portal bit still
        // keeps this one.
        if (IsPortal(a)) Settings(a).contents |= AREACONTENTS_VIEWPORTAL;
    }
    // The lumps are made at their full limits because the attempts add records without ever
    // growing them.
    NewLump(AASLUMP_PORTALS, AAS_MAX_PORTALS);
    NewLump(AASLUMP_PORTALINDEX, AAS_MAX_PORTALINDEXSIZE);
    NewLump(AASLUMP_CLUSTERS, AAS_MAX_CLUSTERS);
    blImport.Print(BPT_MESSAGE, "\r%6d removed portal areas", 0);
    // Each failed attempt normally takes the portal bit from one area; one
    // that takes none would fail alike for ever, so the attempts are
    // bounded by the portal areas there are.
    const int maxAttempts = PortalAreaCount() + 1;
    bool built = false;
    for (int k = 0; k < maxAttempts && !built; k++) {
        blImport.Print(BPT_MESSAGE, "\r%6d", k);
        // Resetting the counts discards the previous attempt; the portal index alone starts at 0,
        // as its entries are reached by offset.
        w->count[AASLUMP_PORTALS] = 1;
        w->count[AASLUMP_PORTALINDEX] = 0;
        w->count[AASLUMP_CLUSTERS] = 1;
        MakePortals();
        built = BuildClusters() && CheckPortalSides();
    }
    blImport.Print(BPT_MESSAGE, "\n");
    if (!built) {
        blImport.Print(BPT_ERROR, "AAS_InitClusters: no division into clusters after %d attempts\n", maxAttempts);
        // Areas of the cluster the last attempt left unfinished belong to
        // none.
        for (int a = 1; a < NumAreas(); a++) {
            // Negated portal numbers lie below the count and are kept, as are the finished
            // clusters.
            if (Settings(a).cluster >= w->count[AASLUMP_CLUSTERS]) Settings(a).cluster = 0;
        }
    }
    w->savefile = 1;
    const int numClusters = w->count[AASLUMP_CLUSTERS];
    blImport.Print(BPT_MESSAGE, "%6d portals created\n", w->count[AASLUMP_PORTALS]);
    blImport.Print(BPT_MESSAGE, "%6d clusters created\n", numClusters);
    int64_t R = 0, S = 0;
    for (int c = 0; c < numClusters; c++) {
        // Squares are summed in 64 bits because large clusters could exceed an int.
        const int64_t r = Clusters()[c].numreachabilityareas;
        if (c > 0) blImport.Print(BPT_MESSAGE, "cluster %d has %d reachability areas\n", c, static_cast<int>(r));
        R += r;
        S += r * r;
    }
    blImport.Print(BPT_MESSAGE, "%6i total reachability areas\n", static_cast<int>(R));
    // Clusters of 100 and 50 with a portal count of 3 give 3 * (12500 + 150 * 3) = 38850.
    // Undivided, the 150 areas alone would give 3 * 22500 = 67500, so an even split scores lower.
    blImport.Print(BPT_MESSAGE, "%6i AAS memory/CPU usage (the lower the better)\n",
                   static_cast<int>(3 * (S + R * w->count[AASLUMP_PORTALS])));
}
