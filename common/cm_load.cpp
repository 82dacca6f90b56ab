// Loading a compiled map's collision data, the clip handles and the
// temporary box model.
//
// A map arrives from servers by download, so nothing in it is trusted: every
// lump must lie inside the file, every count and index is checked against
// the table it refers to before it is used, and the node tree must be a tree.
// Any failure is a drop error; the half-built model is forgotten before the
// error leaves, so no query ever sees it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/cm_local.h"
#include "common/files.h"
#include "common/memory.h"

collisionMap_t cmMap;
clipBoxModel_t cmBox;

cvarEntry_t *cm_noAreas;
cvarEntry_t *cm_noCurves;
cvarEntry_t *cm_playerCurveClip;

int64_t cm_traces;
int64_t cm_brushTraces;
int64_t cm_patchTraces;
int64_t cm_pointContents;

bool cm_walkEveryLeafBrush;

// The checksum of the last file read; survives CM_ForgetMap.
static int cmLastChecksum;

// Box storage while no map is loaded, so that the temporary box can always
// be built (traces on an empty map return before they reach it).
static clipPlane_t cmFallbackBoxPlanes[CM_BOX_PLANES];
static clipBrushSide_t cmFallbackBoxSides[CM_BOX_SIDES];
static clipBrush_t cmFallbackBoxBrush;
static int cmFallbackBoxLeafBrush;

static void CM_SetupBoxModel(clipBoxModel_t *box, clipPlane_t *planes, clipBrushSide_t *sides, clipBrush_t *brush,
                             int *leafBrush, int brushIndex) {
    box->planes = planes;
    box->brush = brush;
    std::memset(&box->model, 0, sizeof(box->model));
    *leafBrush = brushIndex;
    box->model.leaf.brushes = leafBrush;
    box->model.leaf.numBrushes = 1;

    brush->numSides = CM_BOX_SIDES;
    brush->sides = sides;
    brush->contents = CM_BOX_CONTENTS;
    brush->shaderNum = 0;
    brush->checkcount = 0;
    for (int i = 0; i < CM_BOX_SIDES; i++) {
        // Side i faces +x, -x, +y, -y, +z, -z in turn.
        sides[i].plane = &planes[i * 2 + (i & 1)];
        sides[i].surfaceFlags = 0;
        sides[i].shaderNum = 0;

        clipPlane_t *p = &planes[i * 2];
        std::memset(p, 0, sizeof(*p));
        p->type = static_cast<byte>(i >> 1);
        p->normal[i >> 1] = 1.0f;
        Plane_UpdateSignbits(p);

        p = &planes[i * 2 + 1];
        std::memset(p, 0, sizeof(*p));
        p->type = static_cast<byte>(PLANE_NON_AXIAL + (i >> 1));
        p->normal[i >> 1] = -1.0f;
        Plane_UpdateSignbits(p);
    }
}

static void CM_EnsureBoxModel() {
    if (!cmBox.brush) {
        CM_SetupBoxModel(&cmBox, cmFallbackBoxPlanes, cmFallbackBoxSides, &cmFallbackBoxBrush, &cmFallbackBoxLeafBrush,
                         0);
    }
}

// ---------------------------------------------------------------------------
// Tracing threads

namespace {

// The thread that loaded the map (or cleared it, or started the program),
// and a number for each clearing, so that a tracing thread's record made for
// one map is never used with another.
std::thread::id cmMapThread = std::this_thread::get_id();
int cmMapSerial;

thread_local std::unique_ptr<cmTraceThread_t> cmThisThread;

std::mutex cmCounterLock;

}  // namespace

cmTraceThread_t::~cmTraceThread_t() {
    const std::lock_guard<std::mutex> hold(cmCounterLock);
    cm_traces += traces;
    cm_brushTraces += brushTraces;
    cm_patchTraces += patchTraces;
    cm_pointContents += pointContents;
}

cmTraceThread_t *CM_TracingThread() {
    if (std::this_thread::get_id() == cmMapThread) return nullptr;
    cmTraceThread_t *t = cmThisThread.get();
    if (!t) {
        cmThisThread = std::make_unique<cmTraceThread_t>();
        t = cmThisThread.get();
        t->mapSerial = cmMapSerial - 1;
    }
    if (t->mapSerial != cmMapSerial) {
        t->mapSerial = cmMapSerial;
        t->checkcount = 0;
        t->brushChecks.assign(static_cast<size_t>(cmMap.numBrushes) + 1, 0);
        t->patchChecks.assign(static_cast<size_t>(cmMap.numSurfaces), 0);
        CM_SetupBoxModel(&t->box, t->boxPlanes, t->boxSides, &t->boxBrush, &t->boxLeafBrush, cmMap.numBrushes);
    }
    return t;
}

clipBoxModel_t *CM_ThreadBox(cmTraceThread_t *thread) {
    if (thread) return &thread->box;
    CM_EnsureBoxModel();
    return &cmBox;
}

void CM_ClearMap() {
    cmMapThread = std::this_thread::get_id();
    cmMapSerial++;
    std::memset(&cmMap, 0, sizeof(cmMap));
    cm_traces = cm_brushTraces = cm_patchTraces = cm_pointContents = 0;
    cmBox.brush = nullptr;
    CM_EnsureBoxModel();
    CM_ResetDebugPatch();
}

void CM_ForgetMap() { CM_ClearMap(); }

// ---------------------------------------------------------------------------
// Lump access

namespace {

struct mapFile_t {
    const char *name;
    const byte *data;
    int length;
    mapLump_t lumps[MAP_LUMP_COUNT];
};

// A typed view of one lump: its record count and a copy of record i (the
// file buffer need not be aligned).
template <class T>
struct lumpView_t {
    const byte *base;
    int count;
    T at(int i) const {
        T record;
        std::memcpy(&record, base + static_cast<size_t>(i) * sizeof(T), sizeof(T));
        return record;
    }
};

template <class T>
lumpView_t<T> CM_LumpView(const mapFile_t &file, int lump, const char *funnyMessage) {
    const mapLump_t &l = file.lumps[lump];
    if (l.fileLength % static_cast<int>(sizeof(T))) Com_RaiseError(ERRLVL_DROP, "%s", funnyMessage);
    return {file.data + l.fileOffset, l.fileLength / static_cast<int>(sizeof(T))};
}

constexpr const char *kFunnyLump = "MOD_LoadBmodel: funny lump size";

// first .. first + count - 1 lies within 0 .. size - 1 (no overflow).
bool CM_RunInRange(int first, int count, int size) {
    return first >= 0 && count >= 0 && static_cast<int64_t>(first) + count <= size;
}

template <class T>
T *CM_HunkArray(int64_t count) {
    int64_t bytes = count * static_cast<int64_t>(sizeof(T));
    if (bytes > 0x7fffffff) Com_RaiseError(ERRLVL_DROP, "CM_LoadMap: map tables too large");
    return static_cast<T *>(Hunk_Alloc(static_cast<int>(bytes)));
}

int CM_PlaneType(const float normal[3]) {
    if (normal[0] == 1.0f) return PLANE_X;
    if (normal[1] == 1.0f) return PLANE_Y;
    if (normal[2] == 1.0f) return PLANE_Z;
    return PLANE_NON_AXIAL;
}

}  // namespace

// ---------------------------------------------------------------------------
// The lumps, in loading order

static void CMod_LoadShaders(const mapFile_t &file) {
    auto view = CM_LumpView<mapShader_t>(file, MAPLUMP_SHADERS, "CMod_LoadShaders: funny lump size");
    if (view.count < 1) Com_RaiseError(ERRLVL_DROP, "Map with no shaders");
    cmMap.shaders = CM_HunkArray<mapShader_t>(view.count);
    cmMap.numShaders = view.count;
    std::memcpy(cmMap.shaders, view.base, static_cast<size_t>(view.count) * sizeof(mapShader_t));
}

// The leafs' runs as the file gives them, until both lists are loaded.
struct leafRuns_t {
    int firstBrush, firstSurface;
};

static void CMod_LoadLeafs(const mapFile_t &file, std::vector<leafRuns_t> &runs) {
    auto view = CM_LumpView<mapLeaf_t>(file, MAPLUMP_LEAFS, kFunnyLump);
    if (view.count < 1) Com_RaiseError(ERRLVL_DROP, "Map with no leafs");
    cmMap.leafs = CM_HunkArray<clipLeaf_t>(view.count);
    cmMap.numLeafs = view.count;
    runs.resize(static_cast<size_t>(view.count));

    int maxCluster = -1, maxArea = -1;
    for (int i = 0; i < view.count; i++) {
        mapLeaf_t in = view.at(i);
        // A cluster or area below -1 would index the visibility rows and the
        // area tables backwards.
        // Clusters are numbered from 0 and there are never more than leafs;
        // a larger number would size the visibility rows from the file alone.
        if (in.cluster < -1 || in.cluster >= view.count) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadLeafs: bad cluster %i in leaf %i", in.cluster, i);
        }
        if (in.area < -1) Com_RaiseError(ERRLVL_DROP, "CMod_LoadLeafs: bad area %i in leaf %i", in.area, i);
        // Runs are checked against the lists once those are loaded.
        clipLeaf_t *out = &cmMap.leafs[i];
        out->cluster = in.cluster;
        out->area = in.area;
        out->numBrushes = in.numLeafBrushes;
        out->numSurfaces = in.numLeafSurfaces;
        runs[i] = {in.firstLeafBrush, in.firstLeafSurface};
        if (in.cluster > maxCluster) maxCluster = in.cluster;
        if (in.area > maxArea) maxArea = in.area;
    }
    // Snapshots carry the areas as a 32-byte mask.
    if (maxArea >= MAX_MAP_AREAS) {
        Com_RaiseError(ERRLVL_DROP, "CMod_LoadLeafs: too many areas (%lld > %i)", static_cast<long long>(maxArea) + 1,
                       MAX_MAP_AREAS);
    }
    cmMap.numClusters = maxCluster + 1;  // below the leaf count, checked above
    cmMap.numAreas = maxArea + 1;
    cmMap.areas = CM_HunkArray<clipArea_t>(cmMap.numAreas > 0 ? cmMap.numAreas : 1);
    cmMap.areaPortals =
        CM_HunkArray<int>(cmMap.numAreas > 0 ? static_cast<int64_t>(cmMap.numAreas) * cmMap.numAreas : 1);
}

static void CMod_LoadLeafBrushes(const mapFile_t &file) {
    auto view = CM_LumpView<int32_t>(file, MAPLUMP_LEAFBRUSHES, kFunnyLump);
    cmMap.leafbrushes = CM_HunkArray<int>(static_cast<int64_t>(view.count) + 1);  // + the box's entry
    cmMap.numLeafBrushes = view.count;
    std::memcpy(cmMap.leafbrushes, view.base, static_cast<size_t>(view.count) * sizeof(int));
}

static void CMod_LoadLeafSurfaces(const mapFile_t &file, int fileSurfaceCount, const std::vector<leafRuns_t> &runs) {
    auto view = CM_LumpView<int32_t>(file, MAPLUMP_LEAFSURFACES, kFunnyLump);
    cmMap.leafsurfaces = CM_HunkArray<int>(view.count > 0 ? view.count : 1);
    cmMap.numLeafSurfaces = view.count;
    std::memcpy(cmMap.leafsurfaces, view.base, static_cast<size_t>(view.count) * sizeof(int));
    for (int i = 0; i < view.count; i++) {
        if (cmMap.leafsurfaces[i] < 0 || cmMap.leafsurfaces[i] >= fileSurfaceCount) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadLeafSurfaces: bad surface number %i", cmMap.leafsurfaces[i]);
        }
    }

    // Both lists are in: turn the leafs' runs into pointers.
    for (int i = 0; i < cmMap.numLeafs; i++) {
        clipLeaf_t *leaf = &cmMap.leafs[i];
        int firstBrush = runs[i].firstBrush;
        int firstSurface = runs[i].firstSurface;
        if (!CM_RunInRange(firstBrush, leaf->numBrushes, cmMap.numLeafBrushes)) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadLeafs: bad leaf brush run in leaf %i", i);
        }
        if (!CM_RunInRange(firstSurface, leaf->numSurfaces, cmMap.numLeafSurfaces)) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadLeafs: bad leaf surface run in leaf %i", i);
        }
        leaf->brushes = cmMap.leafbrushes + firstBrush;
        leaf->surfaces = cmMap.leafsurfaces + firstSurface;
    }
}

static void CMod_LoadPlanes(const mapFile_t &file) {
    auto view = CM_LumpView<mapPlane_t>(file, MAPLUMP_PLANES, kFunnyLump);
    if (view.count < 1) Com_RaiseError(ERRLVL_DROP, "Map with no planes");
    cmMap.planes = CM_HunkArray<clipPlane_t>(static_cast<int64_t>(view.count) + CM_BOX_PLANES);
    cmMap.numPlanes = view.count;
    for (int i = 0; i < view.count; i++) {
        mapPlane_t in = view.at(i);
        clipPlane_t *out = &cmMap.planes[i];
        Vec3_Copy(in.normal, out->normal);
        out->dist = in.dist;
        out->type = static_cast<byte>(CM_PlaneType(in.normal));
        Plane_UpdateSignbits(out);
    }
}

static void CMod_LoadBrushSides(const mapFile_t &file) {
    auto view = CM_LumpView<mapBrushSide_t>(file, MAPLUMP_BRUSHSIDES, kFunnyLump);
    cmMap.brushsides = CM_HunkArray<clipBrushSide_t>(static_cast<int64_t>(view.count) + CM_BOX_SIDES);
    cmMap.numBrushSides = view.count;
    for (int i = 0; i < view.count; i++) {
        mapBrushSide_t in = view.at(i);
        if (in.planeNum < 0 || in.planeNum >= cmMap.numPlanes) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadBrushSides: bad planeNum: %i", in.planeNum);
        }
        if (in.shaderNum < 0 || in.shaderNum >= cmMap.numShaders) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadBrushSides: bad shaderNum: %i", in.shaderNum);
        }
        clipBrushSide_t *out = &cmMap.brushsides[i];
        out->plane = &cmMap.planes[in.planeNum];
        out->shaderNum = in.shaderNum;
        out->surfaceFlags = cmMap.shaders[in.shaderNum].surfaceFlags;
    }
}

static void CMod_LoadBrushes(const mapFile_t &file) {
    auto view = CM_LumpView<mapBrush_t>(file, MAPLUMP_BRUSHES, kFunnyLump);
    cmMap.brushes = CM_HunkArray<clipBrush_t>(static_cast<int64_t>(view.count) + 1);  // + the box brush
    cmMap.numBrushes = view.count;
    for (int i = 0; i < view.count; i++) {
        mapBrush_t in = view.at(i);
        if (!CM_RunInRange(in.firstSide, in.numSides, cmMap.numBrushSides)) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadBrushes: bad side range %i + %i in brush %i", in.firstSide,
                           in.numSides, i);
        }
        if (in.shaderNum < 0 || in.shaderNum >= cmMap.numShaders) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadBrushes: bad shaderNum: %i", in.shaderNum);
        }
        clipBrush_t *out = &cmMap.brushes[i];
        out->sides = cmMap.brushsides + in.firstSide;
        out->numSides = in.numSides;
        out->shaderNum = in.shaderNum;
        out->contents = cmMap.shaders[in.shaderNum].contentFlags;
        if (in.numSides >= 6) {
            // The first six sides are the axial ones: -x, +x, -y, +y, -z, +z.
            for (int j = 0; j < 3; j++) {
                out->bounds[0][j] = -out->sides[j * 2].plane->dist;
                out->bounds[1][j] = out->sides[j * 2 + 1].plane->dist;
            }
        } else {
            // Without its six axial sides a brush has no bounds to read;
            // empty bounds keep position tests from ever touching it.
            Bounds_Clear(out->bounds[0], out->bounds[1]);
        }
    }

    // The leaf brush entries can be checked now that the brushes are in.
    for (int i = 0; i < cmMap.numLeafBrushes; i++) {
        if (cmMap.leafbrushes[i] < 0 || cmMap.leafbrushes[i] >= cmMap.numBrushes) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadLeafBrushes: bad brush number %i", cmMap.leafbrushes[i]);
        }
    }
}

// ---------------------------------------------------------------------------
// Leaf indexes (see clipLeafIndex_t)

namespace {

// The box a brush's axial sides hold it in: false when a direction has no
// such side, or the box reaches past the index's range (such a brush is
// tested by every sweep that reaches its leaf).
bool CM_AxialBounds(const clipBrush_t *brush, vec3_t mins, vec3_t maxs) {
    bool low[3] = {false, false, false}, high[3] = {false, false, false};
    for (int i = 0; i < brush->numSides; i++) {
        const clipPlane_t *plane = brush->sides[i].plane;
        for (int k = 0; k < 3; k++) {
            const float n = plane->normal[k];
            if ((n != 1 && n != -1) || plane->normal[(k + 1) % 3] != 0 || plane->normal[(k + 2) % 3] != 0) continue;
            if (n == 1) {
                maxs[k] = high[k] ? std::min(maxs[k], plane->dist) : plane->dist;
                high[k] = true;
            } else {
                mins[k] = low[k] ? std::max(mins[k], -plane->dist) : -plane->dist;
                low[k] = true;
            }
        }
    }
    for (int k = 0; k < 3; k++) {
        if (!low[k] || !high[k]) return false;
        if (!(std::fabs(mins[k]) <= CM_LEAF_INDEX_RANGE) || !(std::fabs(maxs[k]) <= CM_LEAF_INDEX_RANGE)) return false;
    }
    return true;
}

struct cmBoxItem_t {
    vec3_t mins, maxs;
    int slot;  // the brush's place in its chunk
};

float CM_BoxArea(const vec3_t mins, const vec3_t maxs) {
    const float x = maxs[0] - mins[0], y = maxs[1] - mins[1], z = maxs[2] - mins[2];
    return x * y + y * z + z * x;
}

// A box that grows to hold what is put in it, with a count of what it holds.
struct cmGrowingBox_t {
    int count = 0;
    vec3_t mins = {0, 0, 0}, maxs = {0, 0, 0};
    void Add(const vec3_t addMins, const vec3_t addMaxs, int added = 1) {
        if (!added) return;
        for (int k = 0; k < 3; k++) {
            mins[k] = count ? std::min(mins[k], addMins[k]) : addMins[k];
            maxs[k] = count ? std::max(maxs[k], addMaxs[k]) : addMaxs[k];
        }
        count += added;
    }
    void Add(const cmGrowingBox_t &other) { Add(other.mins, other.maxs, other.count); }
    // Its surface weighed by what it holds.
    float Cost() const { return count ? CM_BoxArea(mins, maxs) * static_cast<float>(count) : 0; }
};

// A tree of boxes over the items, depth first from nodes[root]: each node's
// second child after the whole subtree of its first, numbered from the
// root. Each node's items are split, among 16 slices of the spread of their
// centres along each axis, where the two halves' boxes weighed by the items
// in them have the least surface (the chance that a sweep crossing the
// node enters the half), so that the flat ground apart from a pillar
// rising out of it, say, falls into boxes of its own; where that finds no
// split, and from some depth on, at the middle of the run, so that no tree
// gets deeper than a walk's stack. Each level costs time in proportion to
// its items. Returns the node's number.
int CM_BuildBoxTree(std::vector<clipBoxNode_t> &nodes, size_t root, cmBoxItem_t *items, int count, int depth = 0) {
    constexpr int kSlices = 16;
    const int at = static_cast<int>(nodes.size() - root);
    nodes.push_back({});
    cmGrowingBox_t all;
    float lo[3], hi[3];
    for (int k = 0; k < 3; k++) lo[k] = hi[k] = items[0].mins[k] + items[0].maxs[k];
    for (int i = 0; i < count; i++) {
        all.Add(items[i].mins, items[i].maxs);
        for (int k = 0; k < 3; k++) {
            const float centre = items[i].mins[k] + items[i].maxs[k];
            lo[k] = std::min(lo[k], centre);
            hi[k] = std::max(hi[k], centre);
        }
    }
    clipBoxNode_t node;
    Vec3_Copy(all.mins, node.mins);
    Vec3_Copy(all.maxs, node.maxs);
    if (count == 1) {
        node.child = -1 - items[0].slot;
        nodes[root + static_cast<size_t>(at)] = node;
        return at;
    }
    auto sliceOf = [&](const cmBoxItem_t &item, int axis) {
        const float centre = item.mins[axis] + item.maxs[axis];
        const int s = static_cast<int>((centre - lo[axis]) / (hi[axis] - lo[axis]) * kSlices);
        return std::clamp(s, 0, kSlices - 1);
    };
    int bestAxis = -1, bestSlice = 0;
    float bestCost = 0;
    for (int axis = 0; axis < 3 && depth < CM_LEAF_TREE_STACK / 2; axis++) {
        if (!(hi[axis] > lo[axis])) continue;
        cmGrowingBox_t slices[kSlices];
        for (int i = 0; i < count; i++) slices[sliceOf(items[i], axis)].Add(items[i].mins, items[i].maxs);
        // The cost of the slices above each split, then the sweep up.
        float above[kSlices] = {};
        cmGrowingBox_t box;
        for (int s = kSlices - 1; s > 0; s--) {
            box.Add(slices[s]);
            above[s] = box.Cost();
        }
        box = cmGrowingBox_t{};
        for (int s = 0; s + 1 < kSlices; s++) {
            box.Add(slices[s]);
            if (!box.count || box.count == count) continue;
            const float cost = box.Cost() + above[s + 1];
            if (bestAxis < 0 || cost < bestCost) bestAxis = axis, bestSlice = s, bestCost = cost;
        }
    }
    int split = count / 2;
    if (bestAxis >= 0) {
        split = static_cast<int>(std::stable_partition(items, items + count,
                                                       [&](const cmBoxItem_t &item) {
                                                           return sliceOf(item, bestAxis) <= bestSlice;
                                                       }) -
                                 items);
    }
    CM_BuildBoxTree(nodes, root, items, split, depth + 1);
    node.child = CM_BuildBoxTree(nodes, root, items + split, count - split, depth + 1);
    nodes[root + static_cast<size_t>(at)] = node;
    return at;
}

// Indexes every world leaf of many brushes, on the hunk with the map.
void CM_BuildLeafIndexes() {
    struct chunkBuild_t {
        int leaf, first, count;
        size_t firstNode, numNodes, firstUnbounded, numUnbounded;
    };
    std::vector<chunkBuild_t> chunks;
    std::vector<clipBoxNode_t> nodes;
    std::vector<int> unbounded;
    std::vector<cmBoxItem_t> items;
    // A compiler gives every leaf a run of its own; the runs of a damaged
    // map may overlap without end, and only as many entries as the list
    // holds are indexed (the other leafs are walked brush by brush).
    int64_t budget = cmMap.numLeafBrushes;
    for (int l = 0; l < cmMap.numLeafs; l++) {
        const clipLeaf_t &leaf = cmMap.leafs[l];
        if (leaf.numBrushes < CM_INDEXED_LEAF_BRUSHES || leaf.numBrushes > budget) continue;
        budget -= leaf.numBrushes;
        for (int first = 0; first < leaf.numBrushes; first += CM_LEAF_CHUNK_BRUSHES) {
            chunkBuild_t chunk{l, first, std::min(CM_LEAF_CHUNK_BRUSHES, leaf.numBrushes - first), nodes.size(), 0,
                               unbounded.size(), 0};
            items.clear();
            for (int slot = 0; slot < chunk.count; slot++) {
                cmBoxItem_t item;
                item.slot = slot;
                if (CM_AxialBounds(&cmMap.brushes[leaf.brushes[first + slot]], item.mins, item.maxs)) {
                    items.push_back(item);
                } else {
                    unbounded.push_back(slot);
                }
            }
            if (!items.empty()) CM_BuildBoxTree(nodes, nodes.size(), items.data(), static_cast<int>(items.size()));
            chunk.numNodes = nodes.size() - chunk.firstNode;
            chunk.numUnbounded = unbounded.size() - chunk.firstUnbounded;
            chunks.push_back(chunk);
        }
    }
    if (chunks.empty()) return;
    clipBoxNode_t *nodePool = CM_HunkArray<clipBoxNode_t>(static_cast<int64_t>(nodes.size()) + 1);
    if (!nodes.empty()) std::memcpy(nodePool, nodes.data(), nodes.size() * sizeof(clipBoxNode_t));
    int *unboundedPool = CM_HunkArray<int>(static_cast<int64_t>(unbounded.size()) + 1);
    if (!unbounded.empty()) std::memcpy(unboundedPool, unbounded.data(), unbounded.size() * sizeof(int));
    clipLeafChunk_t *chunkPool = CM_HunkArray<clipLeafChunk_t>(static_cast<int64_t>(chunks.size()));
    clipLeafIndex_t *indexPool = CM_HunkArray<clipLeafIndex_t>(static_cast<int64_t>(chunks.size()));
    clipLeafIndex_t *index = nullptr;
    for (size_t c = 0; c < chunks.size(); c++) {
        const chunkBuild_t &in = chunks[c];
        clipLeafChunk_t &out = chunkPool[c];
        out.first = in.first;
        out.count = in.count;
        out.nodes = in.numNodes ? nodePool + in.firstNode : nullptr;
        out.unbounded = unboundedPool + in.firstUnbounded;
        out.numUnbounded = static_cast<int>(in.numUnbounded);
        // A leaf's chunks follow each other.
        if (!c || in.leaf != chunks[c - 1].leaf) {
            index = indexPool++;
            index->numChunks = 0;
            index->chunks = &out;
            cmMap.leafs[in.leaf].index = index;
        }
        index->numChunks++;
    }
}

}  // namespace

static void CMod_LoadSubmodels(const mapFile_t &file, int fileSurfaceCount) {
    auto view = CM_LumpView<mapModel_t>(file, MAPLUMP_MODELS, "CMod_LoadSubmodels: funny lump size");
    if (view.count < 1) Com_RaiseError(ERRLVL_DROP, "Map with no models");
    // The two highest handles belong to the temporary capsule and box.
    if (view.count > CM_MAX_INLINE_MODELS) Com_RaiseError(ERRLVL_DROP, "MAX_SUBMODELS exceeded");
    cmMap.cmodels = CM_HunkArray<clipModel_t>(view.count);
    cmMap.numSubModels = view.count;

    for (int i = 0; i < view.count; i++) {
        mapModel_t in = view.at(i);
        clipModel_t *out = &cmMap.cmodels[i];
        for (int j = 0; j < 3; j++) {
            // Widened so that touching the model counts.
            out->mins[j] = in.mins[j] - 1.0f;
            out->maxs[j] = in.maxs[j] + 1.0f;
        }
        if (i == 0) continue;  // the world is reached through the node tree

        if (!CM_RunInRange(in.firstBrush, in.numBrushes, cmMap.numBrushes)) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadSubmodels: bad brush run in model %i", i);
        }
        if (!CM_RunInRange(in.firstSurface, in.numSurfaces, fileSurfaceCount)) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadSubmodels: bad surface run in model %i", i);
        }
        int *brushes = CM_HunkArray<int>(in.numBrushes > 0 ? in.numBrushes : 1);
        for (int j = 0; j < in.numBrushes; j++) brushes[j] = in.firstBrush + j;
        int *surfaces = CM_HunkArray<int>(in.numSurfaces > 0 ? in.numSurfaces : 1);
        for (int j = 0; j < in.numSurfaces; j++) surfaces[j] = in.firstSurface + j;
        out->leaf.brushes = brushes;
        out->leaf.numBrushes = in.numBrushes;
        out->leaf.surfaces = surfaces;
        out->leaf.numSurfaces = in.numSurfaces;
    }
}

static void CMod_LoadNodes(const mapFile_t &file) {
    auto view = CM_LumpView<mapNode_t>(file, MAPLUMP_NODES, kFunnyLump);
    if (view.count < 1) Com_RaiseError(ERRLVL_DROP, "Map has no nodes");
    cmMap.nodes = CM_HunkArray<clipNode_t>(view.count);
    cmMap.numNodes = view.count;

    // Every node but the root may be the child of one node at most, so the
    // part reachable from the root is a tree: no descent can loop or visit a
    // subtree twice.
    std::vector<char> referenced(static_cast<size_t>(view.count), 0);
    for (int i = 0; i < view.count; i++) {
        mapNode_t in = view.at(i);
        if (in.planeNum < 0 || in.planeNum >= cmMap.numPlanes) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadNodes: bad planeNum %i in node %i", in.planeNum, i);
        }
        clipNode_t *out = &cmMap.nodes[i];
        out->plane = &cmMap.planes[in.planeNum];
        for (int j = 0; j < 2; j++) {
            int child = in.children[j];
            if (child >= 0) {
                if (child == 0 || child >= view.count || referenced[child]) {
                    Com_RaiseError(ERRLVL_DROP, "CMod_LoadNodes: bad child %i in node %i", child, i);
                }
                referenced[child] = 1;
            } else if (-1 - static_cast<int64_t>(child) >= cmMap.numLeafs) {
                Com_RaiseError(ERRLVL_DROP, "CMod_LoadNodes: bad leaf child %i in node %i", child, i);
            }
            out->children[j] = child;
        }
    }

    // The sweeps recurse once per level: bound the depth.
    std::vector<std::pair<int, int>> stack;
    stack.push_back({0, 1});
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > CM_MAX_NODE_DEPTH) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadNodes: node tree deeper than %i", CM_MAX_NODE_DEPTH);
        }
        for (int child : cmMap.nodes[node].children) {
            if (child >= 0) stack.push_back({child, depth + 1});
        }
    }
}

static void CMod_LoadEntityString(const mapFile_t &file) {
    const mapLump_t &l = file.lumps[MAPLUMP_ENTITIES];
    cmMap.entityString = CM_HunkArray<char>(static_cast<int64_t>(l.fileLength) + 1);
    cmMap.numEntityChars = l.fileLength;
    std::memcpy(cmMap.entityString, file.data + l.fileOffset, static_cast<size_t>(l.fileLength));
    cmMap.entityString[l.fileLength] = 0;
}

static void CMod_LoadVisibility(const mapFile_t &file) {
    const mapLump_t &l = file.lumps[MAPLUMP_VISIBILITY];
    if (l.fileLength == 0) {
        // Without visibility data every cluster sees every other.
        cmMap.clusterBytes = (cmMap.numClusters + 31) & ~31;
        int bytes = cmMap.clusterBytes > 0 ? cmMap.clusterBytes : 32;
        cmMap.visibility = CM_HunkArray<byte>(bytes);
        std::memset(cmMap.visibility, 0xff, static_cast<size_t>(bytes));
        cmMap.vised = 0;
        return;
    }

    if (l.fileLength < MAP_VIS_HEADER_BYTES) Com_RaiseError(ERRLVL_DROP, "%s", kFunnyLump);
    int32_t head[2];
    std::memcpy(head, file.data + l.fileOffset, sizeof(head));
    int numClusters = head[0], rowBytes = head[1];
    int dataBytes = l.fileLength - MAP_VIS_HEADER_BYTES;
    // Every cluster's row must lie inside the lump and hold a bit for every
    // cluster; every leaf's cluster must have a row.
    if (numClusters < 0 || rowBytes < 0 || static_cast<int64_t>(rowBytes) * 8 < numClusters ||
        static_cast<int64_t>(numClusters) * rowBytes > dataBytes) {
        Com_RaiseError(ERRLVL_DROP, "CMod_LoadVisibility: %i clusters of %i bytes do not fit the lump", numClusters,
                       rowBytes);
    }
    for (int i = 0; i < cmMap.numLeafs; i++) {
        if (cmMap.leafs[i].cluster >= numClusters) {
            Com_RaiseError(ERRLVL_DROP, "CMod_LoadVisibility: leaf %i has cluster %i beyond the %i rows", i,
                           cmMap.leafs[i].cluster, numClusters);
        }
    }
    cmMap.vised = 1;
    cmMap.numClusters = numClusters;
    cmMap.clusterBytes = rowBytes;
    int bytes = dataBytes > rowBytes ? dataBytes : rowBytes;
    cmMap.visibility = CM_HunkArray<byte>(bytes > 0 ? bytes : 1);
    std::memcpy(cmMap.visibility, file.data + l.fileOffset + MAP_VIS_HEADER_BYTES, static_cast<size_t>(dataBytes));
}

static void CM_LoadPatchSurfaces(const mapFile_t &file) {
    auto surfaces = CM_LumpView<mapSurface_t>(file, MAPLUMP_SURFACES, kFunnyLump);
    auto verts = CM_LumpView<mapDrawVert_t>(file, MAPLUMP_DRAWVERTS, kFunnyLump);
    cmMap.numSurfaces = surfaces.count;
    cmMap.surfaces = CM_HunkArray<clipPatch_t *>(surfaces.count > 0 ? surfaces.count : 1);

    std::vector<float> points;
    for (int i = 0; i < surfaces.count; i++) {
        mapSurface_t in = surfaces.at(i);
        if (in.surfaceType != MAPSURF_PATCH) continue;

        int width = in.patchWidth, height = in.patchHeight;
        // Check the sides before multiplying them, so a huge patch cannot
        // wrap around to a small point count.
        if (width < 0 || height < 0 || width > MAX_PATCH_VERTS || height > MAX_PATCH_VERTS ||
            width * height > MAX_PATCH_VERTS) {
            Com_RaiseError(ERRLVL_DROP, "ParseMesh: MAX_PATCH_VERTS");
        }
        if (!CM_RunInRange(in.firstVert, width * height, verts.count)) {
            Com_RaiseError(ERRLVL_DROP, "ParseMesh: bad vertex run in surface %i", i);
        }
        if (in.shaderNum < 0 || in.shaderNum >= cmMap.numShaders) {
            Com_RaiseError(ERRLVL_DROP, "ParseMesh: bad shaderNum: %i", in.shaderNum);
        }

        points.resize(static_cast<size_t>(width) * height * 3);
        for (int j = 0; j < width * height; j++) {
            mapDrawVert_t v = verts.at(in.firstVert + j);
            points[j * 3 + 0] = v.xyz[0];
            points[j * 3 + 1] = v.xyz[1];
            points[j * 3 + 2] = v.xyz[2];
        }

        clipPatch_t *patch = CM_HunkArray<clipPatch_t>(1);
        patch->contents = cmMap.shaders[in.shaderNum].contentFlags;
        patch->surfaceFlags = cmMap.shaders[in.shaderNum].surfaceFlags;
        patch->pc = CM_GeneratePatchFacets(width, height, reinterpret_cast<const vec3_t *>(points.data()));
        cmMap.surfaces[i] = patch;
    }
}

// ---------------------------------------------------------------------------
// Loading

static void CM_LoadFromBuffer(const char *name, const void *data, int length, int clientLoad, int *checksum) {
    CM_ClearMap();

    cmLastChecksum = Com_MD4Digest32(data, length);
    if (checksum) *checksum = cmLastChecksum;

    mapFile_t file;
    file.name = name;
    file.data = static_cast<const byte *>(data);
    file.length = length;
    if (length < static_cast<int>(sizeof(mapHeader_t))) {
        // Shorter than its header: read what version there is for the message.
        int32_t version = 0;
        if (length >= 8) std::memcpy(&version, file.data + 4, 4);
        if (length >= 8 && version != MAP_FILE_VERSION) {
            Com_RaiseError(ERRLVL_DROP, "CM_LoadMap: %s has wrong version number (%i should be %i)", name, version,
                           MAP_FILE_VERSION);
        }
        Com_RaiseError(ERRLVL_DROP, "CM_LoadMap: %s is too short for a map header", name);
    }
    mapHeader_t header;
    std::memcpy(&header, data, sizeof(header));
    if (header.version != MAP_FILE_VERSION) {
        Com_RaiseError(ERRLVL_DROP, "CM_LoadMap: %s has wrong version number (%i should be %i)", name, header.version,
                       MAP_FILE_VERSION);
    }
    for (int i = 0; i < MAP_LUMP_COUNT; i++) {
        const mapLump_t &l = header.lumps[i];
        if (l.fileOffset < 0 || l.fileLength < 0 || static_cast<int64_t>(l.fileOffset) + l.fileLength > length) {
            Com_RaiseError(ERRLVL_DROP, "CM_LoadMap: %s has lump %i outside the file", name, i);
        }
        file.lumps[i] = l;
    }
    // Surface references are checked against the surface lump's record count
    // before that lump itself is loaded (its size is checked then).
    int fileSurfaceCount = file.lumps[MAPLUMP_SURFACES].fileLength / static_cast<int>(sizeof(mapSurface_t));

    std::vector<leafRuns_t> leafRuns;
    CMod_LoadShaders(file);
    CMod_LoadLeafs(file, leafRuns);
    CMod_LoadLeafBrushes(file);
    CMod_LoadLeafSurfaces(file, fileSurfaceCount, leafRuns);
    CMod_LoadPlanes(file);
    CMod_LoadBrushSides(file);
    CMod_LoadBrushes(file);
    CM_BuildLeafIndexes();
    CMod_LoadSubmodels(file, fileSurfaceCount);
    CMod_LoadNodes(file);
    CMod_LoadEntityString(file);
    CMod_LoadVisibility(file);
    CM_LoadPatchSurfaces(file);

    CM_SetupBoxModel(&cmBox, &cmMap.planes[cmMap.numPlanes], &cmMap.brushsides[cmMap.numBrushSides],
                     &cmMap.brushes[cmMap.numBrushes], &cmMap.leafbrushes[cmMap.numLeafBrushes], cmMap.numBrushes);

    CM_RenumberAreaGroups();

    if (!clientLoad) {
        std::strncpy(cmMap.name, name, sizeof(cmMap.name) - 1);
        cmMap.name[sizeof(cmMap.name) - 1] = 0;
    }
}

static void CM_RegisterVariables(const char *name, int clientLoad) {
    if (!name || !name[0]) Com_RaiseError(ERRLVL_DROP, "CM_LoadMap: NULL name");
    cm_noAreas = Cvar_Get("cm_noAreas", "0", CVF_CHEAT);
    cm_noCurves = Cvar_Get("cm_noCurves", "0", CVF_CHEAT);
    cm_playerCurveClip = Cvar_Get("cm_playerCurveClip", "1", CVF_SAVED | CVF_CHEAT);
    Com_PrintDevMessage("CM_LoadMap( %s, %i )\n", name, clientLoad);
}

void CM_LoadMapFromBuffer(const char *name, const void *data, int length, int clientLoad, int *checksum) {
    CM_RegisterVariables(name, clientLoad);
    if (!data || length < 0) Com_RaiseError(ERRLVL_DROP, "Couldn't load %s", name);
    try {
        CM_LoadFromBuffer(name, data, length, clientLoad, checksum);
    } catch (...) {
        CM_ClearMap();
        throw;
    }
}

void CM_LoadMap(const char *name, int clientLoad, int *checksum) {
    CM_RegisterVariables(name, clientLoad);

    if (clientLoad && !std::strcmp(name, cmMap.name)) {
        // The server in this process has loaded it already.
        if (checksum) *checksum = cmLastChecksum;
        return;
    }

    CM_ClearMap();
    void *buffer = nullptr;
    int length = FS_ReadFile(name, &buffer);
    if (!buffer || length < 0) Com_RaiseError(ERRLVL_DROP, "Couldn't load %s", name);

    // The file's temporary hunk block is released before parsing: the map's
    // own data then goes onto a hunk that holds nothing of the file.
    std::vector<byte> file(static_cast<const byte *>(buffer), static_cast<const byte *>(buffer) + length);
    FS_FreeFile(buffer);

    try {
        CM_LoadFromBuffer(name, file.data(), length, clientLoad, checksum);
    } catch (...) {
        CM_ClearMap();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Models

clipModel_t *CM_ClipHandleToModel(clipModelHandle_t handle) {
    if (handle < 0) Com_RaiseError(ERRLVL_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
    if (handle < cmMap.numSubModels) return &cmMap.cmodels[handle];
    if (handle == BOX_CLIP_HANDLE || handle == CAPSULE_CLIP_HANDLE) return &CM_ThreadBox(CM_TracingThread())->model;
    if (handle < MAX_SUBMODELS) {
        Com_RaiseError(ERRLVL_DROP, "CM_ClipHandleToModel: bad handle %i < %i < %i", cmMap.numSubModels, handle,
                       MAX_SUBMODELS);
    }
    Com_RaiseError(ERRLVL_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
}

clipModelHandle_t CM_InlineModel(int index) {
    if (index < 0 || index >= cmMap.numSubModels) Com_RaiseError(ERRLVL_DROP, "CM_InlineModel: bad number");
    return index;
}

int CM_InlineModelCount() { return cmMap.numSubModels; }

void CM_ModelExtents(clipModelHandle_t model, vec3_t mins, vec3_t maxs) {
    const clipModel_t *cmod = CM_ClipHandleToModel(model);
    Vec3_Copy(cmod->mins, mins);
    Vec3_Copy(cmod->maxs, maxs);
}

const char *CM_MapEntityText() { return cmMap.entityString ? cmMap.entityString : ""; }

clipModelHandle_t CM_MakeBoxModel(const vec3_t mins, const vec3_t maxs, int capsule) {
    clipBoxModel_t &box = *CM_ThreadBox(CM_TracingThread());
    Vec3_Copy(mins, box.model.mins);
    Vec3_Copy(maxs, box.model.maxs);
    // The single-player program traces the capsule model as this box, so its
    // planes take these bounds too.
    if (capsule && !zaln::kIsSinglePlayer) return CAPSULE_CLIP_HANDLE;

    clipPlane_t *p = box.planes;
    for (int axis = 0; axis < 3; axis++) {
        p[axis * 4 + 0].dist = maxs[axis];
        p[axis * 4 + 1].dist = -maxs[axis];
        p[axis * 4 + 2].dist = mins[axis];
        p[axis * 4 + 3].dist = -mins[axis];
    }
    Vec3_Copy(mins, box.brush->bounds[0]);
    Vec3_Copy(maxs, box.brush->bounds[1]);
    return capsule ? CAPSULE_CLIP_HANDLE : BOX_CLIP_HANDLE;
}

void CM_SetBoxContents(int contents) { CM_ThreadBox(CM_TracingThread())->brush->contents = contents; }
