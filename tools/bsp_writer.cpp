// Writer of compiled map files: the lump layout and a small map compiler for
// axial geometry (see bsp_writer.h).
#include "tools/bsp_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace zaln::tools {

// ---------------------------------------------------------------------------
// Lump layout

namespace {

template <class T>
std::vector<uint8_t> BSP_RecordBytes(const std::vector<T> &records) {
    std::vector<uint8_t> bytes(records.size() * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

void BSP_PutInt(std::vector<uint8_t> &out, size_t at, int32_t v) { std::memcpy(out.data() + at, &v, 4); }

}  // namespace

std::vector<uint8_t> BSP_Write(const bspLumps_t &in) {
    std::array<std::vector<uint8_t>, MAP_LUMP_COUNT> lumps;
    lumps[MAPLUMP_ENTITIES].assign(in.entities.begin(), in.entities.end());
    lumps[MAPLUMP_ENTITIES].push_back(0);
    lumps[MAPLUMP_SHADERS] = BSP_RecordBytes(in.shaders);
    lumps[MAPLUMP_PLANES] = BSP_RecordBytes(in.planes);
    lumps[MAPLUMP_NODES] = BSP_RecordBytes(in.nodes);
    lumps[MAPLUMP_LEAFS] = BSP_RecordBytes(in.leafs);
    lumps[MAPLUMP_LEAFSURFACES] = BSP_RecordBytes(in.leafSurfaces);
    lumps[MAPLUMP_LEAFBRUSHES] = BSP_RecordBytes(in.leafBrushes);
    lumps[MAPLUMP_MODELS] = BSP_RecordBytes(in.models);
    lumps[MAPLUMP_BRUSHES] = BSP_RecordBytes(in.brushes);
    lumps[MAPLUMP_BRUSHSIDES] = BSP_RecordBytes(in.brushSides);
    lumps[MAPLUMP_DRAWVERTS] = BSP_RecordBytes(in.drawVerts);
    lumps[MAPLUMP_DRAWINDEXES] = BSP_RecordBytes(in.drawIndexes);
    lumps[MAPLUMP_FOGS] = BSP_RecordBytes(in.fogs);
    lumps[MAPLUMP_SURFACES] = BSP_RecordBytes(in.surfaces);
    lumps[MAPLUMP_LIGHTMAPS] = in.lightmaps;
    lumps[MAPLUMP_LIGHTGRID] = in.lightGrid;
    if (in.hasVisibility) {
        std::vector<uint8_t> &vis = lumps[MAPLUMP_VISIBILITY];
        vis.resize(MAP_VIS_HEADER_BYTES);
        BSP_PutInt(vis, 0, in.numClusters);
        BSP_PutInt(vis, 4, in.clusterBytes);
        vis.insert(vis.end(), in.visRows.begin(), in.visRows.end());
    }
    for (int i = 0; i < MAP_LUMP_COUNT; i++) {
        if (in.rawLumps[i]) lumps[i] = *in.rawLumps[i];
    }

    std::vector<uint8_t> out(sizeof(mapHeader_t), 0);
    std::memcpy(out.data(), in.ident, 4);
    BSP_PutInt(out, 4, in.version);
    for (int i = 0; i < MAP_LUMP_COUNT; i++) {
        while (out.size() % 4) out.push_back(0);
        BSP_PutInt(out, 8 + i * 8, static_cast<int32_t>(out.size()));
        BSP_PutInt(out, 12 + i * 8, static_cast<int32_t>(lumps[i].size()));
        out.insert(out.end(), lumps[i].begin(), lumps[i].end());
    }
    while (out.size() % 4) out.push_back(0);
    return out;
}

bool BSP_WriteFile(const std::string &path, const bspLumps_t &lumps) {
    std::vector<uint8_t> bytes = BSP_Write(lumps);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// ---------------------------------------------------------------------------
// The builder

int BspBuilder::AddShader(const std::string &name, int surfaceFlags, int contents) {
    mapShader_t s;
    std::memset(&s, 0, sizeof(s));
    std::strncpy(s.shader, name.c_str(), sizeof(s.shader) - 1);
    s.surfaceFlags = surfaceFlags;
    s.contentFlags = contents;
    shaders_.push_back(s);
    return static_cast<int>(shaders_.size()) - 1;
}

int BspBuilder::AddModel() { return numModels_++; }

int BspBuilder::AddBox(bspVec3_t mins, bspVec3_t maxs, int shader, int model) {
    return AddBrush(mins, maxs, {}, shader, model);
}

int BspBuilder::AddBrush(bspVec3_t mins, bspVec3_t maxs, const std::vector<bspPlaneDesc_t> &extraPlanes, int shader,
                         int model) {
    brushes_.push_back({mins, maxs, extraPlanes, shader, model});
    return static_cast<int>(brushes_.size()) - 1;
}

int BspBuilder::AddPatch(int shader, int width, int height, const std::vector<bspVec3_t> &points, int model) {
    patches_.push_back({shader, width, height, points, model});
    return static_cast<int>(patches_.size()) - 1;
}

void BspBuilder::AddZone(bspVec3_t mins, bspVec3_t maxs, int area, int cluster) {
    zones_.push_back({mins, maxs, area, cluster});
}

void BspBuilder::SetVisibility(int numClusters, const std::vector<std::vector<int>> &visible) {
    hasVis_ = true;
    visClusters_ = numClusters;
    visible_ = visible;
}

void BspBuilder::AddEntity(const std::vector<std::pair<std::string, std::string>> &keys) {
    entities_ += "{\n";
    for (const auto &[key, value] : keys) entities_ += "\"" + key + "\" \"" + value + "\"\n";
    entities_ += "}\n";
}

namespace {

struct box_t {
    float mins[3];
    float maxs[3];
};

box_t BSP_Box(bspVec3_t mins, bspVec3_t maxs) { return {{mins.x, mins.y, mins.z}, {maxs.x, maxs.y, maxs.z}}; }

void BSP_ClearBox(box_t &b) {
    for (int i = 0; i < 3; i++) b.mins[i] = 1e30f, b.maxs[i] = -1e30f;
}

void BSP_AddToBox(box_t &b, const box_t &o) {
    for (int i = 0; i < 3; i++) {
        b.mins[i] = std::min(b.mins[i], o.mins[i]);
        b.maxs[i] = std::max(b.maxs[i], o.maxs[i]);
    }
}

bool BSP_BoxIsEmpty(const box_t &b) { return b.mins[0] > b.maxs[0]; }

// Interiors overlap (zones).
bool BSP_Overlaps(const box_t &a, const box_t &b) {
    for (int i = 0; i < 3; i++) {
        if (a.mins[i] >= b.maxs[i] || a.maxs[i] <= b.mins[i]) return false;
    }
    return true;
}

// Closed boxes touch (brushes and surfaces, which may be flat).
bool BSP_Touches(const box_t &a, const box_t &b) {
    for (int i = 0; i < 3; i++) {
        if (a.mins[i] > b.maxs[i] || a.maxs[i] < b.mins[i]) return false;
    }
    return true;
}

}  // namespace

// The node tree of the world: each node splits its region on an axial face
// of a brush or zone that crosses it, until no face crosses; every leaf lists
// the brushes and surfaces that touch it.
struct bspTreeBuild_t {
    static constexpr int kMaxDepth = 900;

    const BspBuilder &b;
    bspLumps_t &out;
    std::vector<box_t> brushBox;      // by builder brush number
    std::vector<int> brushFileIndex;  // by builder brush number
    struct surfaceRef_t {
        box_t bounds;
        int fileIndex;
    };
    std::vector<surfaceRef_t> worldSurfaces;
    std::map<std::array<uint32_t, 4>, int> planeIndex;

    int FindPlane(float nx, float ny, float nz, float dist) {
        float v[4] = {nx, ny, nz, dist};
        std::array<uint32_t, 4> key;
        std::memcpy(key.data(), v, sizeof(v));
        auto it = planeIndex.find(key);
        if (it != planeIndex.end()) return it->second;
        mapPlane_t p = {{nx, ny, nz}, dist};
        out.planes.push_back(p);
        int index = static_cast<int>(out.planes.size()) - 1;
        planeIndex[key] = index;
        return index;
    }

    int BuildNode(const box_t &region, const std::vector<int> &brushes, const std::vector<int> &surfaces,
                  const std::vector<int> &zones, int depth) {
        // Candidate split values per axis: faces strictly inside the region.
        std::vector<float> cands[3];
        auto addFaces = [&](const box_t &box) {
            for (int a = 0; a < 3; a++) {
                for (float v : {box.mins[a], box.maxs[a]}) {
                    if (v > region.mins[a] && v < region.maxs[a]) cands[a].push_back(v);
                }
            }
        };
        // Only brushes inside the region split it; those that merely touch
        // its boundary are listed but do not refine it.
        for (int i : brushes) {
            if (BSP_Overlaps(brushBox[i], region)) addFaces(brushBox[i]);
        }
        for (int z : zones) addFaces(BSP_Box(b.zones_[z].mins, b.zones_[z].maxs));

        int axis = -1;
        float best = 0;
        for (int a = 0; a < 3; a++) {
            if (cands[a].empty()) continue;
            float extent = region.maxs[a] - region.mins[a];
            if (axis < 0 || extent > best) axis = a, best = extent;
        }
        if (axis < 0 || depth >= kMaxDepth) return MakeLeaf(region, brushes, surfaces);

        // The candidate nearest the middle keeps the tree balanced.
        float mid = (region.mins[axis] + region.maxs[axis]) * 0.5f;
        float split = cands[axis][0];
        for (float v : cands[axis]) {
            if (std::fabs(v - mid) < std::fabs(split - mid) || (std::fabs(v - mid) == std::fabs(split - mid) && v < split))
                split = v;
        }

        box_t front = region, back = region;
        front.mins[axis] = split;
        back.maxs[axis] = split;
        auto select = [&](const box_t &part, const std::vector<int> &items, auto boxOf, bool closed) {
            std::vector<int> kept;
            for (int i : items) {
                box_t bx = boxOf(i);
                if (closed ? BSP_Touches(bx, part) : BSP_Overlaps(bx, part)) kept.push_back(i);
            }
            return kept;
        };
        auto brushOf = [&](int i) { return brushBox[i]; };
        auto surfaceOf = [&](int i) { return worldSurfaces[i].bounds; };
        auto zoneOf = [&](int z) { return BSP_Box(b.zones_[z].mins, b.zones_[z].maxs); };

        float normal[3] = {0, 0, 0};
        normal[axis] = 1;
        int planeNum = FindPlane(normal[0], normal[1], normal[2], split);

        int index = static_cast<int>(out.nodes.size());
        out.nodes.push_back({});
        // Brushes and surfaces go to every leaf they touch, so that a point on
        // a brush face finds the brush whichever side of a split it lies on.
        int child0 = BuildNode(front, select(front, brushes, brushOf, true), select(front, surfaces, surfaceOf, true),
                               select(front, zones, zoneOf, false), depth + 1);
        int child1 = BuildNode(back, select(back, brushes, brushOf, true), select(back, surfaces, surfaceOf, true),
                               select(back, zones, zoneOf, false), depth + 1);
        mapNode_t &node = out.nodes[index];
        node.planeNum = planeNum;
        node.children[0] = child0;
        node.children[1] = child1;
        SetIntBounds(region, node.mins, node.maxs);
        return index;
    }

    static void SetIntBounds(const box_t &box, int32_t mins[3], int32_t maxs[3]) {
        for (int i = 0; i < 3; i++) {
            mins[i] = static_cast<int32_t>(std::floor(std::max(box.mins[i], -1e9f)));
            maxs[i] = static_cast<int32_t>(std::ceil(std::min(box.maxs[i], 1e9f)));
        }
    }

    int MakeLeaf(const box_t &region, const std::vector<int> &brushes, const std::vector<int> &surfaces) {
        mapLeaf_t leaf;
        std::memset(&leaf, 0, sizeof(leaf));
        leaf.cluster = -1;
        leaf.area = -1;
        float centre[3];
        for (int i = 0; i < 3; i++) centre[i] = (region.mins[i] + region.maxs[i]) * 0.5f;
        for (const auto &z : b.zones_) {
            box_t zb = BSP_Box(z.mins, z.maxs);
            bool inside = true;
            for (int i = 0; i < 3; i++) inside = inside && centre[i] >= zb.mins[i] && centre[i] <= zb.maxs[i];
            if (inside) {
                leaf.cluster = z.cluster;
                leaf.area = z.area;
                break;
            }
        }
        SetIntBounds(region, leaf.mins, leaf.maxs);

        std::vector<int> fileBrushes;
        for (int i : brushes) fileBrushes.push_back(brushFileIndex[i]);
        std::sort(fileBrushes.begin(), fileBrushes.end());
        leaf.firstLeafBrush = static_cast<int32_t>(out.leafBrushes.size());
        leaf.numLeafBrushes = static_cast<int32_t>(fileBrushes.size());
        out.leafBrushes.insert(out.leafBrushes.end(), fileBrushes.begin(), fileBrushes.end());

        std::vector<int> fileSurfaces;
        for (int i : surfaces) fileSurfaces.push_back(worldSurfaces[i].fileIndex);
        std::sort(fileSurfaces.begin(), fileSurfaces.end());
        leaf.firstLeafSurface = static_cast<int32_t>(out.leafSurfaces.size());
        leaf.numLeafSurfaces = static_cast<int32_t>(fileSurfaces.size());
        out.leafSurfaces.insert(out.leafSurfaces.end(), fileSurfaces.begin(), fileSurfaces.end());

        out.leafs.push_back(leaf);
        return -static_cast<int>(out.leafs.size());  // -1 - index
    }
};

bspLumps_t BspBuilder::Build() const {
    bspLumps_t out;
    bspTreeBuild_t t{*this, out, {}, {}, {}, {}};
    out.entities = entities_;
    out.shaders = shaders_;
    if (out.shaders.empty()) {
        BspBuilder tmp;
        tmp.AddShader("textures/common/solid", 0, MAPCONTENTS_SOLID);
        out.shaders = tmp.shaders_;
    }

    // Brushes: the world's, then each inline model's, in the order added.
    t.brushBox.resize(brushes_.size());
    t.brushFileIndex.assign(brushes_.size(), -1);
    std::vector<box_t> modelBounds(static_cast<size_t>(numModels_));
    for (auto &mb : modelBounds) BSP_ClearBox(mb);
    std::vector<std::pair<int, int>> brushRuns(static_cast<size_t>(numModels_), {0, 0});
    for (int m = 0; m < numModels_; m++) {
        brushRuns[m].first = static_cast<int>(out.brushes.size());
        for (size_t i = 0; i < brushes_.size(); i++) {
            const brushDesc_t &d = brushes_[i];
            if (d.model != m) continue;
            box_t box = BSP_Box(d.mins, d.maxs);
            t.brushBox[i] = box;
            t.brushFileIndex[i] = static_cast<int>(out.brushes.size());
            BSP_AddToBox(modelBounds[m], box);

            mapBrush_t brush;
            brush.firstSide = static_cast<int32_t>(out.brushSides.size());
            brush.shaderNum = d.shader;
            // The six axial sides first: -x, +x, -y, +y, -z, +z.
            for (int a = 0; a < 3; a++) {
                float n[3] = {0, 0, 0};
                n[a] = -1;
                out.brushSides.push_back({t.FindPlane(n[0], n[1], n[2], -box.mins[a]), d.shader});
                n[a] = 1;
                out.brushSides.push_back({t.FindPlane(n[0], n[1], n[2], box.maxs[a]), d.shader});
            }
            for (const bspPlaneDesc_t &p : d.extra) {
                out.brushSides.push_back({t.FindPlane(p.normal.x, p.normal.y, p.normal.z, p.dist),
                                          p.shader >= 0 ? p.shader : d.shader});
            }
            brush.numSides = static_cast<int32_t>(out.brushSides.size()) - brush.firstSide;
            out.brushes.push_back(brush);
        }
        brushRuns[m].second = static_cast<int>(out.brushes.size()) - brushRuns[m].first;
    }

    // Surfaces: the world's, then each inline model's: patches first, then
    // the brush faces.
    std::vector<std::pair<int, int>> surfaceRuns(static_cast<size_t>(numModels_), {0, 0});
    for (int m = 0; m < numModels_; m++) {
        surfaceRuns[m].first = static_cast<int>(out.surfaces.size());
        auto addSurface = [&](const mapSurface_t &s, const box_t &bounds) {
            if (m == 0) t.worldSurfaces.push_back({bounds, static_cast<int>(out.surfaces.size())});
            out.surfaces.push_back(s);
            BSP_AddToBox(modelBounds[m], bounds);
        };
        for (const patchDesc_t &p : patches_) {
            if (p.model != m) continue;
            mapSurface_t s;
            std::memset(&s, 0, sizeof(s));
            s.shaderNum = p.shader;
            s.fogNum = -1;
            s.surfaceType = MAPSURF_PATCH;
            s.firstVert = static_cast<int32_t>(out.drawVerts.size());
            s.numVerts = static_cast<int32_t>(p.points.size());
            s.lightmapNum = -1;
            s.patchWidth = p.width;
            s.patchHeight = p.height;
            box_t bounds;
            BSP_ClearBox(bounds);
            for (size_t k = 0; k < p.points.size(); k++) {
                mapDrawVert_t v;
                std::memset(&v, 0, sizeof(v));
                v.xyz[0] = p.points[k].x, v.xyz[1] = p.points[k].y, v.xyz[2] = p.points[k].z;
                if (p.width > 1) v.st[0] = static_cast<float>(k % p.width) / static_cast<float>(p.width - 1);
                if (p.width > 0 && p.height > 1) {
                    v.st[1] = static_cast<float>(k / p.width) / static_cast<float>(p.height - 1);
                }
                v.normal[2] = 1;
                v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
                out.drawVerts.push_back(v);
                box_t pt = {{v.xyz[0], v.xyz[1], v.xyz[2]}, {v.xyz[0], v.xyz[1], v.xyz[2]}};
                BSP_AddToBox(bounds, pt);
            }
            if (BSP_BoxIsEmpty(bounds)) bounds = {{0, 0, 0}, {0, 0, 0}};
            for (int i = 0; i < 3; i++) s.bounds0[i] = bounds.mins[i], s.bounds1[i] = bounds.maxs[i];
            addSurface(s, bounds);
        }
        for (size_t i = 0; emitFaces_ && i < brushes_.size(); i++) {
            const brushDesc_t &d = brushes_[i];
            if (d.model != m) continue;
            if (shaders_.size() > static_cast<size_t>(d.shader) && (shaders_[d.shader].surfaceFlags & MAPSURF_NODRAW)) {
                continue;
            }
            const box_t &box = t.brushBox[i];
            for (int a = 0; a < 3; a++) {
                for (int dir = 0; dir < 2; dir++) {
                    // The face on side a at mins (dir 0) or maxs (dir 1); its
                    // corners wound so that (c - a) x (b - a) points out.
                    int u = (a + 1) % 3, w = (a + 2) % 3;
                    float fixed = dir ? box.maxs[a] : box.mins[a];
                    float corners[4][2] = {{box.mins[u], box.mins[w]},
                                           {box.maxs[u], box.mins[w]},
                                           {box.maxs[u], box.maxs[w]},
                                           {box.mins[u], box.maxs[w]}};
                    mapSurface_t s;
                    std::memset(&s, 0, sizeof(s));
                    s.shaderNum = d.shader;
                    s.fogNum = -1;
                    s.surfaceType = MAPSURF_PLANAR;
                    s.firstVert = static_cast<int32_t>(out.drawVerts.size());
                    s.numVerts = 4;
                    s.firstIndex = static_cast<int32_t>(out.drawIndexes.size());
                    s.numIndexes = 6;
                    s.lightmapNum = -1;
                    s.normal[a] = dir ? 1.0f : -1.0f;
                    for (int k = 0; k < 4; k++) {
                        int c = dir ? 3 - k : k;
                        mapDrawVert_t v;
                        std::memset(&v, 0, sizeof(v));
                        v.xyz[a] = fixed;
                        v.xyz[u] = corners[c][0];
                        v.xyz[w] = corners[c][1];
                        v.st[0] = v.xyz[u] / 64.0f;
                        v.st[1] = v.xyz[w] / 64.0f;
                        v.normal[a] = s.normal[a];
                        v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
                        out.drawVerts.push_back(v);
                    }
                    for (int idx : {0, 1, 2, 0, 2, 3}) out.drawIndexes.push_back(idx);
                    box_t fb = box;
                    fb.mins[a] = fb.maxs[a] = fixed;
                    for (int k = 0; k < 3; k++) s.bounds0[k] = fb.mins[k], s.bounds1[k] = fb.maxs[k];
                    addSurface(s, fb);
                }
            }
        }
        surfaceRuns[m].second = static_cast<int>(out.surfaces.size()) - surfaceRuns[m].first;
    }

    // Models.
    for (int m = 0; m < numModels_; m++) {
        box_t bounds = modelBounds[m];
        if (m == 0) {
            for (const auto &z : zones_) BSP_AddToBox(bounds, BSP_Box(z.mins, z.maxs));
        }
        if (BSP_BoxIsEmpty(bounds)) bounds = {{0, 0, 0}, {0, 0, 0}};
        mapModel_t model;
        for (int i = 0; i < 3; i++) model.mins[i] = bounds.mins[i], model.maxs[i] = bounds.maxs[i];
        model.firstSurface = surfaceRuns[m].first;
        model.numSurfaces = surfaceRuns[m].second;
        model.firstBrush = brushRuns[m].first;
        model.numBrushes = brushRuns[m].second;
        out.models.push_back(model);
    }

    // The world's node tree over its bounds and a margin.
    box_t root;
    for (int i = 0; i < 3; i++) {
        root.mins[i] = out.models[0].mins[i] - 64;
        root.maxs[i] = out.models[0].maxs[i] + 64;
    }
    std::vector<int> worldBrushes, worldSurfaces, zones;
    for (size_t i = 0; i < brushes_.size(); i++) {
        if (brushes_[i].model == 0) worldBrushes.push_back(static_cast<int>(i));
    }
    for (size_t i = 0; i < t.worldSurfaces.size(); i++) worldSurfaces.push_back(static_cast<int>(i));
    for (size_t i = 0; i < zones_.size(); i++) zones.push_back(static_cast<int>(i));
    int top = t.BuildNode(root, worldBrushes, worldSurfaces, zones, 0);
    if (top < 0) {
        // A single leaf: the file still needs a root node; split at the
        // bottom of the region so everything lies in front.
        mapNode_t node;
        node.planeNum = t.FindPlane(0, 0, 1, root.mins[2]);
        node.children[0] = top;
        node.children[1] = top;
        bspTreeBuild_t::SetIntBounds(root, node.mins, node.maxs);
        out.nodes.push_back(node);
    }

    if (hasVis_) {
        out.hasVisibility = true;
        out.numClusters = visClusters_;
        out.clusterBytes = (visClusters_ + 7) / 8;
        out.visRows.assign(static_cast<size_t>(visClusters_) * out.clusterBytes, 0);
        for (int r = 0; r < visClusters_ && r < static_cast<int>(visible_.size()); r++) {
            for (int c : visible_[r]) {
                if (c >= 0 && c < visClusters_) out.visRows[r * out.clusterBytes + (c >> 3)] |= 1 << (c & 7);
            }
        }
    }
    return out;
}

}  // namespace zaln::tools
