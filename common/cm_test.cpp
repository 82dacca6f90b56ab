// Leafs, clusters, visibility and area portals: locating points and boxes
// in the node tree, the cluster rows, and the groups of areas joined through
// open portals.
#include <cstring>

#include "common/cm_local.h"

// ---------------------------------------------------------------------------
// Point and box location

int CM_LeafAtPointFromNode(const vec3_t point, int num) {
    // A negative child number stands for a leaf, so the descent ends at the first one: -1 is leaf
    // 0 and -5 is leaf 4.
    while (num >= 0) {
        const clipNode_t *node = &cmMap.nodes[num];
        const clipPlane_t *plane = node->plane;
        float d;
        // For an axial plane the type doubles as the index of the coordinate, so one subtraction
        // replaces the dot product.
        if (plane->type < PLANE_NON_AXIAL) {
            d = point[plane->type] - plane->dist;
        } else {
            d = Vec3_Dot(plane->normal, point) - plane->dist;
        }
        // A point exactly on the plane goes to the front child.
        num = node->children[d >= 0 ? 0 : 1];
    }
    if (cmTraceThread_t *t = CM_TracingThread()) {
        t->pointContents++;
    } else {
        cm_pointContents++;
    }
    return -1 - num;
}

int CM_LeafAtPoint(const vec3_t point) {
    // Without nodes there is nothing to descend, so leaf 0 is the answer.
    if (!cmMap.numNodes) return 0;
    return CM_LeafAtPointFromNode(point, 0);
}

// Stores one leaf for CM_LeafsInBox_r, which calls it through storeLeafs with the still encoded
// negative number. A full list sets overflowed and drops the leaf, so count never passes maxcount.
void CM_CollectLeaf(leafCollector_t *ll, int nodenum) {
    int leafNum = -1 - nodenum;
    // The last leaf with a cluster is noted even when the list is full.
    if (cmMap.leafs[leafNum].cluster != -1) ll->lastLeaf = leafNum;
    if (ll->count >= ll->maxcount) {
        ll->overflowed = 1;
        return;
    }
    ll->list[ll->count++] = leafNum;
}

// Recurses only where the box straddles a plane: the front child by a call, the back child by
// continuing the loop. Leafs are therefore stored front side first.
void CM_LeafsInBox_r(leafCollector_t *ll, int nodenum) {
    while (nodenum >= 0) {
        const clipNode_t *node = &cmMap.nodes[nodenum];
        int s = Bounds_PlaneSide(ll->bounds[0], ll->bounds[1], node->plane);
        if (s == 1) {
            nodenum = node->children[0];
        } else if (s == 2) {
            nodenum = node->children[1];
        } else {
            CM_LeafsInBox_r(ll, node->children[0]);
            nodenum = node->children[1];
        }
    }
    ll->storeLeafs(ll, nodenum);
}

int CM_LeafsInBox(const vec3_t mins, const vec3_t maxs, int *list, int capacity, int *lastLeaf) {
    if (cmTraceThread_t *t = CM_TracingThread()) {
        t->checkcount++;
    } else {
        cmMap.checkcount++;
    }
    leafCollector_t ll;
    ll.count = 0;
    ll.maxcount = capacity;
    ll.overflowed = 0;
    ll.list = list;
    Vec3_Copy(mins, ll.bounds[0]);
    Vec3_Copy(maxs, ll.bounds[1]);
    // Leaf 0 is also what the caller gets when no leaf met has a cluster.
    ll.lastLeaf = 0;
    ll.storeLeafs = CM_CollectLeaf;
    if (cmMap.numNodes) CM_LeafsInBox_r(&ll, 0);
    if (lastLeaf) *lastLeaf = ll.lastLeaf;
    return ll.count;
}

int CM_LeafCluster(int leaf) {
    if (leaf < 0 || leaf >= cmMap.numLeafs) Com_RaiseError(ERRLVL_DROP, "CM_LeafCluster: bad number");
    return cmMap.leafs[leaf].cluster;
}

int CM_LeafArea(int leaf) {
    if (leaf < 0 || leaf >= cmMap.numLeafs) Com_RaiseError(ERRLVL_DROP, "CM_LeafArea: bad number");
    return cmMap.leafs[leaf].area;
}

int CM_ClusterCount() { return cmMap.numClusters; }
int CM_ClusterRowBytes() { return cmMap.clusterBytes; }
int CM_AreaCount() { return cmMap.numAreas; }

// ---------------------------------------------------------------------------
// Visibility

const byte *CM_ClusterVisibility(int cluster) {
    if (!cmMap.visibility) return nullptr;
    // A cluster out of range, or a map without vis data, gets the start of the table instead of a
    // row of its own.
    if (cluster < 0 || cluster >= cmMap.numClusters || !cmMap.vised) return cmMap.visibility;
    return cmMap.visibility + static_cast<size_t>(cluster) * cmMap.clusterBytes;
}

// ---------------------------------------------------------------------------
// Area portals

void CM_FloodArea_r(int areaNum, int floodnum) {
    clipArea_t *area = &cmMap.areas[areaNum];
    // An area stamped in this pass has been reached already. The same group number is just a loop
    // in the graph; a different one means the portal counts are not symmetric, since a group is
    // flooded completely before the next begins.
    if (area->floodvalid == cmMap.floodvalid) {
        if (area->floodnum == floodnum) return;
        Com_RaiseError(ERRLVL_DROP, "FloodArea_r: reflooded");
    }
    area->floodnum = floodnum;
    area->floodvalid = cmMap.floodvalid;
    const int *con = cmMap.areaPortals + static_cast<size_t>(areaNum) * cmMap.numAreas;
    for (int i = 0; i < cmMap.numAreas; i++) {
        if (con[i] > 0) CM_FloodArea_r(i, floodnum);
    }
}

void CM_RenumberAreaGroups() {
    // Advancing the stamp makes every area unvisited at once, with no clearing pass. With areas 0
    // and 1 joined and 2 apart, 0 and 1 get group 1 and 2 gets group 2.
    cmMap.floodvalid++;
    int floodnum = 0;
    for (int i = 0; i < cmMap.numAreas; i++) {
        if (cmMap.areas[i].floodvalid == cmMap.floodvalid) continue;
        floodnum++;
        CM_FloodArea_r(i, floodnum);
    }
}

void CM_AdjustAreaPortalState(int area1, int area2, int open) {
    if (area1 < 0 || area2 < 0) return;
    if (area1 >= cmMap.numAreas || area2 >= cmMap.numAreas) {
        Com_RaiseError(ERRLVL_DROP, "CM_ChangeAreaPortalState: bad area number");
    }
    int *count12 = &cmMap.areaPortals[area1 * cmMap.numAreas + area2];
    int *count21 = &cmMap.areaPortals[area2 * cmMap.numAreas + area1];
    // The entries count open portals, so with two open between the same areas, closing one leaves
    // 1 and the areas stay joined. Closing at zero changes nothing.
    if (open) {
        (*count12)++;
        (*count21)++;
    } else if (*count21) {
        (*count12)--;
        (*count21)--;
        if (*count21 < 0) Com_RaiseError(ERRLVL_DROP, "CM_AdjustAreaPortalState: negative reference count");
    }
    // The group numbers must follow every change, because CM_AreasLinked and CM_FillAreaBits
    // compare them without looking at the counts.
    CM_RenumberAreaGroups();
}

int CM_AreasLinked(int area1, int area2) {
    if (cm_noAreas && cm_noAreas->integer) return 1;
    if (area1 < 0 || area2 < 0) return 0;
    if (area1 >= cmMap.numAreas || area2 >= cmMap.numAreas) Com_RaiseError(ERRLVL_DROP, "area >= cm.numAreas");
    return cmMap.areas[area1].floodnum == cmMap.areas[area2].floodnum ? 1 : 0;
}

int CM_FillAreaBits(byte *buffer, int bufferSize, int area) {
    // One bit per area, rounded up to whole bytes: 9 areas take 2. A smaller buffer cuts off the
    // highest areas.
    int bytes = (cmMap.numAreas + 7) >> 3;
    if (bytes > bufferSize) bytes = bufferSize > 0 ? bufferSize : 0;

    if ((cm_noAreas && cm_noAreas->integer) || area == -1) {
        std::memset(buffer, 0xff, static_cast<size_t>(bytes));
        return bytes;
    }
    if (area < 0 || area >= cmMap.numAreas) Com_RaiseError(ERRLVL_DROP, "CM_FillAreaBits: bad area %i", area);

    int floodnum = cmMap.areas[area].floodnum;
    for (int i = 0; i < cmMap.numAreas && (i >> 3) < bytes; i++) {
        // Bits are only added here, so whatever the buffer already held stays set. Area 10 is bit
        // 2 of byte 1.
        if (cmMap.areas[i].floodnum == floodnum) buffer[i >> 3] |= static_cast<byte>(1 << (i & 7));
    }
    return bytes;
}
