// Writer of compiled map files: the lump layout and a small map compiler for
// axial geometry (see bsp_writer.h).
#include "tools/bsp_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace zaln::tools {

// ---------------------------------------------------------------------------
// Lump layout

namespace {

// Copies the records byte for byte, so the in-memory layout of T is the layout in the file. T must
// hold plain data without pointers, and numbers come out in the byte order of the machine that
// runs this.
template <class T>
std::vector<uint8_t> BSP_RecordBytes(const std::vector<T> &records) {
    std::vector<uint8_t> bytes(records.size() * sizeof(T));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

// Overwrites four bytes in place in host byte order. The buffer must already reach at + 4, because
// nothing here grows it.
void BSP_PutInt(std::vector<uint8_t> &out, size_t at, int32_t v) { std::memcpy(out.data() + at, &v, 4); }

}  // namespace

// Gathers the lumps as byte vectors first, then lays them out behind the header, filling in the
// directory as the position of each lump becomes known.
std::vector<uint8_t> BSP_Write(const bspLumps_t &in) {
    std::array<std::vector<uint8_t>, MAP_LUMP_COUNT> lumps;
    lumps[MAPLUMP_ENTITIES].assign(in.entities.begin(), in.entities.end());
    // The entity text ends in a zero byte that counts in the lump length, so a map without
    // entities still has a lump of one byte.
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
    // Without visibility the lump keeps length zero and has no header either.
    if (in.hasVisibility) {
        std::vector<uint8_t> &vis = lumps[MAPLUMP_VISIBILITY];
        // The two counts go into the header bytes and the rows follow directly after it.
        vis.resize(MAP_VIS_HEADER_BYTES);
        BSP_PutInt(vis, 0, in.numClusters);
        BSP_PutInt(vis, 4, in.clusterBytes);
        vis.insert(vis.end(), in.visRows.begin(), in.visRows.end());
    }
    for (int i = 0; i < MAP_LUMP_COUNT; i++) {
        // Raw lumps are applied last, so a raw lump that is set replaces whatever was built above,
        // even when its own content is empty.
        if (in.rawLumps[i]) lumps[i] = *in.rawLumps[i];
    }

    // The header is reserved as zeros and patched in place later, since the offsets are not known
    // until the lumps are appended.
    std::vector<uint8_t> out(sizeof(mapHeader_t), 0);
    std::memcpy(out.data(), in.ident, 4);
    BSP_PutInt(out, 4, in.version);
    for (int i = 0; i < MAP_LUMP_COUNT; i++) {
        while (out.size() % 4) out.push_back(0);
        // Directory entries are 8 bytes each and start at byte 8: lump 2 has its offset at byte 24
        // and its length at byte 28. The offset is taken after padding to a multiple of four.
        BSP_PutInt(out, 8 + i * 8, static_cast<int32_t>(out.size()));
        // The length leaves out the padding. A lump of 5 bytes is recorded as 5, while the next
        // one starts 8 bytes after its start.
        BSP_PutInt(out, 12 + i * 8, static_cast<int32_t>(lumps[i].size()));
        out.insert(out.end(), lumps[i].begin(), lumps[i].end());
    }
    while (out.size() % 4) out.push_back(0);
    return out;
}

// Returns false when the file can't be opened, is written short or fails to close. In the last two
// cases a partial file may stay on disk.
bool BSP_WriteFile(const std::string &path, const bspLumps_t &lumps) {
    std::vector<uint8_t> bytes = BSP_Write(lumps);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may reach the disk as late as the close, so its result counts too. The call
    // stands left of the && so that the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// ---------------------------------------------------------------------------
// The builder

int BspBuilder::AddShader(const std::string &name, int surfaceFlags, int contents) {
    mapShader_t s;
    // Clearing the whole record gives the unused tail of the name fixed zero bytes.
    std::memset(&s, 0, sizeof(s));
    // A name that is too long is cut. The last byte is left out of the copy and keeps its zero
    // from the memset, so the name ends in a zero byte; the fog records copy it whole and rely on
    // that.
    std::strncpy(s.shader, name.c_str(), sizeof(s.shader) - 1);
    s.surfaceFlags = surfaceFlags;
    s.contentFlags = contents;
    shaders_.push_back(s);
    // The returned number is what the other Add methods take as their shader.
    return static_cast<int>(shaders_.size()) - 1;
}

// Returns the old count as the new model's number. Model 0 is the world, and Build passes over
// brushes, patches and soups whose model number is not below the count.
int BspBuilder::AddModel() { return numModels_++; }

// A box is a brush without extra planes, and the result is its builder brush number.
int BspBuilder::AddBox(bspVec3_t mins, bspVec3_t maxs, int shader, int model) {
    return AddBrush(mins, maxs, {}, shader, model);
}

// Builds the wall as three boxes around the opening. `along` is 0 for a wall running in x and
// otherwise means y; `from` and `to` are world coordinates, while doorHeight counts from the
// wall's bottom. A wall with x 0 to 256 and z 0 to 128, a doorway from 96 to 160 and height 112
// gives x 0 to 96, x 160 to 256, and x 96 to 160 with z 112 to 128.
void BspBuilder::AddWallWithDoor(bspVec3_t mins, bspVec3_t maxs, int along, float from, float to, float doorHeight,
                                 int shader) {
    bspVec3_t lo = mins, hi = maxs;
    (along == 0 ? hi.x : hi.y) = from;
    AddBox(lo, hi, shader);  // before the doorway

    lo = mins, hi = maxs;
    (along == 0 ? lo.x : lo.y) = to;
    AddBox(lo, hi, shader);  // after it

    lo = mins, hi = maxs;
    (along == 0 ? lo.x : lo.y) = from;
    (along == 0 ? hi.x : hi.y) = to;
    lo.z = mins.z + doorHeight;
    AddBox(lo, hi, shader);  // above it
}

// The box gives the six axial sides and the extra planes cut it further. The returned number
// follows the order of adding; the number in the file can differ, because Build groups brushes by
// model.
int BspBuilder::AddBrush(bspVec3_t mins, bspVec3_t maxs, const std::vector<bspPlaneDesc_t> &extraPlanes, int shader,
                         int model) {
    brushes_.push_back({mins, maxs, extraPlanes, shader, model});
    return static_cast<int>(brushes_.size()) - 1;
}

// Points run row by row, `width` to a row, and there must be width * height of them: the patch
// normals read the whole grid without looking at the number of points.
int BspBuilder::AddPatch(int shader, int width, int height, const std::vector<bspVec3_t> &points, int model) {
    patches_.push_back({shader, width, height, points, model});
    return static_cast<int>(patches_.size()) - 1;
}

// The order of adding matters where zones overlap, since a leaf takes the first zone that holds
// its centre.
void BspBuilder::AddZone(bspVec3_t mins, bspVec3_t maxs, int area, int cluster) {
    zones_.push_back({mins, maxs, area, cluster});
}

// visible[r] lists the clusters seen from cluster r. A second call replaces the first, and Build
// does the packing into bits.
void BspBuilder::SetVisibility(int numClusters, const std::vector<std::vector<int>> &visible) {
    hasVis_ = true;
    visClusters_ = numClusters;
    visible_ = visible;
}

// Indexes count from the soup's own first point, three to a triangle.
int BspBuilder::AddTriangleSoup(int shader, const std::vector<bspVec3_t> &points, const std::vector<int> &indexes,
                                int model) {
    soups_.push_back({shader, points, indexes, model});
    return static_cast<int>(soups_.size()) - 1;
}

// Flares carry no model number, and Build puts them among the world's surfaces.
int BspBuilder::AddFlare(int shader, bspVec3_t origin, bspVec3_t normal, bspVec3_t colour) {
    flares_.push_back({shader, origin, normal, colour});
    return static_cast<int>(flares_.size()) - 1;
}

// `brush` is the builder's number, which Build translates to the file's. Build looks up the brush
// and shader with at(), so a number out of range throws there and not here.
int BspBuilder::AddFog(int shader, int brush, int visibleSide) {
    fogs_.push_back({shader, brush, visibleSide});
    return static_cast<int>(fogs_.size()) - 1;
}

// The keys are kept twice: as text for the entity lump and as pairs for the lighting. The first
// entity added is also the one asked for the light grid's cell size.
void BspBuilder::AddEntity(const std::vector<std::pair<std::string, std::string>> &keys) {
    entityKeys_.push_back(keys);
    entities_ += "{\n";
    // A pair such as classname and light becomes the line "classname" "light", both parts in
    // quotes.
    for (const auto &[key, value] : keys) entities_ += "\"" + key + "\" \"" + value + "\"\n";
    entities_ += "}\n";
}

namespace {

// Bounds as arrays, so that loops can run over the axes by number. A box with mins above maxs is
// empty.
struct box_t {
    float mins[3];
    float maxs[3];
};

box_t BSP_Box(bspVec3_t mins, bspVec3_t maxs) { return {{mins.x, mins.y, mins.z}, {maxs.x, maxs.y, maxs.z}}; }

void BSP_ClearBox(box_t &b) {
    // Inside out on all axes, so the first box added replaces both ends, and adding a cleared box
    // to another changes nothing.
    for (int i = 0; i < 3; i++) b.mins[i] = 1e30f, b.maxs[i] = -1e30f;
}

void BSP_AddToBox(box_t &b, const box_t &o) {
    for (int i = 0; i < 3; i++) {
        b.mins[i] = std::min(b.mins[i], o.mins[i]);
        b.maxs[i] = std::max(b.maxs[i], o.maxs[i]);
    }
}

// One axis is enough: clearing empties all three together, and adding a box fills all three
// together.
bool BSP_BoxIsEmpty(const box_t &b) { return b.mins[0] > b.maxs[0]; }

// Interiors overlap (zones).
bool BSP_Overlaps(const box_t &a, const box_t &b) {
    for (int i = 0; i < 3; i++) {
        // Equal ends count as apart: 0 to 64 and 64 to 128 share a face but no interior, so they
        // do not overlap.
        if (a.mins[i] >= b.maxs[i] || a.maxs[i] <= b.mins[i]) return false;
    }
    return true;
}

// Closed boxes touch (brushes and surfaces, which may be flat).
bool BSP_Touches(const box_t &a, const box_t &b) {
    for (int i = 0; i < 3; i++) {
        // Strict comparisons, so 0 to 64 and 64 to 128 do touch, and a flat face lying on a
        // region's boundary is found from both sides.
        if (a.mins[i] > b.maxs[i] || a.maxs[i] < b.mins[i]) return false;
    }
    return true;
}

// Bounds of each patch's level-of-detail group: patches of one model that
// share a control point, directly or through others.
template <class Patch>
std::vector<box_t> BSP_PatchGroupBounds(const std::vector<Patch> &patches) {
    // Works as a union-find: patches start as groups of their own, touching pairs are joined, and
    // bounds gather at the root of each group before they are handed back to its members.
    const size_t n = patches.size();
    std::vector<size_t> group(n);
    for (size_t i = 0; i < n; i++) group[i] = i;
    // Follows the links until an entry points to itself, which marks the root.
    auto root = [&](size_t i) {
        while (group[i] != i) i = group[i];
        return i;
    };
    auto touch = [](const Patch &a, const Patch &b) {
        for (const bspVec3_t &p : a.points) {
            for (const bspVec3_t &q : b.points) {
                // Coordinates must be exactly equal. Points that differ in the last bit do not
                // join their patches.
                if (p.x == q.x && p.y == q.y && p.z == q.z) return true;
            }
        }
        return false;
    };
    for (size_t i = 0; i < n; i++) {
        for (size_t j = i + 1; j < n; j++) {
            // Links root to root and not j to i, so that whole groups merge. When both are in one
            // group already, the root is linked to itself and nothing changes.
            if (patches[i].model == patches[j].model && touch(patches[i], patches[j])) group[root(j)] = root(i);
        }
    }
    std::vector<box_t> bounds(n);
    for (box_t &b : bounds) BSP_ClearBox(b);
    for (size_t i = 0; i < n; i++) {
        // Only the entry of the root grows; the entries of other members stay cleared.
        for (const bspVec3_t &p : patches[i].points) BSP_AddToBox(bounds[root(i)], BSP_Box(p, p));
    }
    std::vector<box_t> out(n);
    // The result has the numbering of the patches. A patch without points comes back with an empty
    // box, which the caller must handle.
    for (size_t i = 0; i < n; i++) out[i] = bounds[root(i)];
    return out;
}

// A surface record of no fog whose vertexes and indexes start at the ends
// of the lumps.
mapSurface_t BSP_NewSurface(const bspLumps_t &out, int shader, int type, int numVerts, int numIndexes, int lightmapNum) {
    // Call this before appending the surface's vertexes and indexes, because it takes the current
    // lump sizes as their start.
    mapSurface_t s;
    std::memset(&s, 0, sizeof(s));
    s.shaderNum = shader;
    s.fogNum = -1;
    s.surfaceType = type;
    s.firstVert = static_cast<int32_t>(out.drawVerts.size());
    s.numVerts = numVerts;
    // Surfaces without indexes, such as patches and flares, get 0 here rather than a position in
    // the lump.
    s.firstIndex = numIndexes ? static_cast<int32_t>(out.drawIndexes.size()) : 0;
    s.numIndexes = numIndexes;
    s.lightmapNum = lightmapNum;
    return s;
}

bspVec3_t BSP_Sub(bspVec3_t a, bspVec3_t b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
bspVec3_t BSP_Cross(bspVec3_t a, bspVec3_t b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bspVec3_t BSP_Unit(bspVec3_t v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector without length has no direction. Returning +z keeps the result a unit vector and
    // avoids dividing by zero.
    if (length == 0) return {0, 0, 1};
    return {v.x / length, v.y / length, v.z / length};
}

// Each vertex's normal: the sum of the normals of the triangles that use it.
std::vector<bspVec3_t> BSP_SoupNormals(const std::vector<bspVec3_t> &points, const std::vector<int> &indexes) {
    std::vector<bspVec3_t> sum(points.size(), {0, 0, 0});
    // Stepping in whole triangles drops one or two indexes left over at the end.
    for (size_t i = 0; i + 2 < indexes.size(); i += 3) {
        const int a = indexes[i], b = indexes[i + 1], c = indexes[i + 2];
        const int n = static_cast<int>(points.size());
        // A triangle that names a point outside the list adds nothing to the normals, since using
        // it would read and write past the vectors.
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
        // (c - a) x (b - a) is the winding of the brush faces too. Each normal is made unit length
        // before it is added, so small and large triangles count the same.
        const bspVec3_t normal = BSP_Unit(BSP_Cross(BSP_Sub(points[c], points[a]), BSP_Sub(points[b], points[a])));
        for (int k : {a, b, c}) sum[k] = {sum[k].x + normal.x, sum[k].y + normal.y, sum[k].z + normal.z};
    }
    // A point that no triangle uses has a zero sum and gets +z.
    for (bspVec3_t &v : sum) v = BSP_Unit(v);
    return sum;
}

}  // namespace

bspPlaneDesc_t BSP_PlaneThroughEdge(bspVec3_t a, bspVec3_t b, bspVec3_t along, bspVec3_t inside, float inset) {
    // Perpendicular to both the edge and `along`, but with either sign until the next test.
    bspVec3_t n = BSP_Unit(BSP_Cross(BSP_Sub(b, a), along));
    const bspVec3_t toInside = BSP_Sub(inside, a);
    // Turns the normal away from `inside`, because a brush keeps the points with n . p <= dist.
    if (n.x * toInside.x + n.y * toInside.y + n.z * toInside.z > 0) n = {-n.x, -n.y, -n.z};
    // The inset moves the plane towards `inside`. For an edge from (0,0,0) to (0,64,0), `along` +z
    // and `inside` at x 32, the normal is flipped to -x; an inset of 2 gives dist -2, which keeps
    // x >= 2.
    return {n, n.x * a.x + n.y * a.y + n.z * a.z - inset};
}

// Lighting from the light entities: lightmap pages for the faces, vertex
// colours, and the light grid. A point is lit by a light of value L at
// distance d < L by (L - d) times the cosine to the surface, unless a solid
// brush lies between them.
struct bspLighting_t {
    static constexpr float kTexel = 16;    // world units a lightmap texel
    static constexpr float kAmbient = 32;  // light everywhere, before the shift
    // Stored bytes are a quarter of the light: the ambient 32 alone is stored as 8, and sums from
    // 1018 upwards reach 255.
    static constexpr float kShift = 4;     // two overbright bits

    const BspBuilder &b;
    // Written in place: lightmap pages, the grid, the surfaces' lightmap numbers and the vertexes'
    // lightmap coordinates, colours and patch normals.
    bspLumps_t &out;
    // Indexed by builder brush number, like b.brushes_.
    const std::vector<box_t> &brushBox;

    struct light_t {
        float origin[3];
        // Both the brightness and the reach in world units.
        float value;
        float colour[3];
        // The solids that can shade a point this light reaches: a point
        // lies nearer than `value` to the light, so the segment between
        // them stays inside the cube of that half-width around the light.
        std::vector<box_t> casters;
    };
    std::vector<light_t> lights;
    std::vector<box_t> solids;

    void Run() {
        // The order matters: the casters need lights and solids complete, and the passes after
        // them read both. The surfaces, vertexes and models must already be in `out`.
        for (const BspBuilder::entityKeys_t &keys : b.entityKeys_) AddLight(keys);
        // Shadows are cast by the boxes of the solid brushes that are drawn:
        // an undrawn one stands behind a curved surface, whose box would
        // shade that surface itself.
        for (size_t i = 0; i < b.brushes_.size(); i++) {
            const int shader = b.brushes_[i].shader;
            // Brushes whose shader number is not in the builder's own list cast no shadow, and the
            // range check keeps the lookups after it in bounds.
            if (shader >= 0 && static_cast<size_t>(shader) < b.shaders_.size() &&
                (b.shaders_[shader].contentFlags & MAPCONTENTS_SOLID) &&
                !(b.shaders_[shader].surfaceFlags & MAPSURF_NODRAW)) {
                solids.push_back(brushBox[i]);
            }
        }
        for (light_t &light : lights) {
            for (const box_t &box : solids) {
                // Box against cube, axis by axis. A light at x 0 with value 300 leaves out a box
                // from x 300 to 320, because 300 < 300 fails.
                bool near = true;
                for (int i = 0; i < 3 && near; i++)
                    near = box.mins[i] < light.origin[i] + light.value && box.maxs[i] > light.origin[i] - light.value;
                if (near) light.casters.push_back(box);
            }
        }
        LightFaces();
        LightVertexes();
        LightGrid();
    }

    // Finds the first pair whose key matches without regard to case, or returns null. The pointer
    // is into `keys` and lasts as long as they do.
    static const std::string *Key(const BspBuilder::entityKeys_t &keys, const char *name) {
        for (const auto &[key, value] : keys) {
            // The lengths are compared first, so std::equal cannot run past the end of `name`.
            if (key.size() == std::strlen(name) && std::equal(key.begin(), key.end(), name, [](char a, char c) {
                    // tolower is undefined for negative values, which a plain char can hold, hence
                    // the casts.
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(c));
                })) {
                return &value;
            }
        }
        return nullptr;
    }

    void AddLight(const BspBuilder::entityKeys_t &keys) {
        const std::string *classname = Key(keys, "classname");
        const std::string *origin = Key(keys, "origin");
        // The key name may be in any case, but its value must be exactly "light".
        if (!classname || *classname != "light" || !origin) return;
        // Defaults for absent keys: value 300 and white. The caster list stays empty until Run
        // fills it.
        light_t light{{0, 0, 0}, 300, {1, 1, 1}, {}};
        // An origin that does not give three numbers drops the light.
        if (std::sscanf(origin->c_str(), "%f %f %f", &light.origin[0], &light.origin[1], &light.origin[2]) != 3) return;
        // Text that is not a number reads as 0, and the light is then dropped by the test at the
        // end.
        if (const std::string *value = Key(keys, "light")) light.value = std::strtof(value->c_str(), nullptr);
        if (const std::string *colour = Key(keys, "_color")) {
            float c[3];
            if (std::sscanf(colour->c_str(), "%f %f %f", &c[0], &c[1], &c[2]) == 3) {
                // Scaled so that the largest part is 1, which leaves the brightness to `value`: "2
                // 1 1" becomes 1, 0.5, 0.5. If no part is above zero, the light stays white.
                const float largest = std::max(c[0], std::max(c[1], c[2]));
                if (largest > 0) {
                    for (int i = 0; i < 3; i++) light.colour[i] = c[i] / largest;
                }
            }
        }
        if (light.value > 0) lights.push_back(light);
    }

    // Whether the segment passes through the inside of a solid brush.
    static bool Occluded(const std::vector<box_t> &casters, const float a[3], const float bEnd[3]) {
        for (const box_t &box : casters) {
            // t0 to t1 is the part of the segment still inside the box, from a at 0 to bEnd at 1.
            // Each axis narrows it; if something is left after all three, the box blocks the
            // light.
            float t0 = 0, t1 = 1;
            bool hit = true;
            for (int i = 0; i < 3 && hit; i++) {
                // The box is taken in by 0.01 on each side, so a segment that merely slides along
                // a face is not blocked by it.
                const float lo = box.mins[i] + 0.01f, hi = box.maxs[i] - 0.01f;
                const float d = bEnd[i] - a[i];
                // A segment that does not move along this axis lies between the two faces for its
                // whole length or not at all. Dividing by d here would give useless values.
                if (std::fabs(d) < 1e-6f) {
                    hit = a[i] > lo && a[i] < hi;
                    continue;
                }
                float ta = (lo - a[i]) / d, tb = (hi - a[i]) / d;
                // When the segment runs towards lower coordinates it meets the upper face first,
                // so the two are swapped to keep entry before exit.
                if (ta > tb) std::swap(ta, tb);
                t0 = std::max(t0, ta);
                t1 = std::min(t1, tb);
                // From x 0 to x 100 a box from 40 to 60 leaves about 0.4 to 0.6. Once entry is no
                // longer before exit, the segment misses and the loop ends.
                hit = t0 < t1;
            }
            if (hit) return true;
        }
        return false;
    }

    // Light reaching the point (with the surface's normal, or none for the
    // grid), and the sum of the directions it comes from, weighted.
    void LightAt(const float p[3], const float *normal, bool twoSided, float rgb[3], float direction[3]) const {
        for (int i = 0; i < 3; i++) rgb[i] = 0, direction[i] = 0;
        for (const light_t &light : lights) {
            float v[3];
            for (int i = 0; i < 3; i++) v[i] = light.origin[i] - p[i];
            const float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // The light fades to nothing at a distance equal to its value. A point exactly at the
            // light has no direction and would divide by zero.
            if (d >= light.value || d == 0) continue;
            for (float &c : v) c /= d;
            // A light of 300 at distance 100 gives 200 head on, and 100 where the cosine is 0.5.
            float intensity = light.value - d;
            if (normal) {
                float cosine = v[0] * normal[0] + v[1] * normal[1] + v[2] * normal[2];
                // A surface seen from both sides is lit from either, so the sign of the cosine is
                // dropped.
                if (twoSided) cosine = std::fabs(cosine);
                if (cosine <= 0) continue;
                intensity *= cosine;
            }
            // Comes after the distance and angle tests, which drop a light without walking through
            // its casters.
            if (Occluded(light.casters, p, light.origin)) continue;
            // The directions are weighted by intensity, so the sum leans towards the strongest
            // light. The grid needs it; the surface colours ignore it.
            for (int i = 0; i < 3; i++) rgb[i] += intensity * light.colour[i], direction[i] += intensity * v[i];
        }
    }

    static uint8_t Stored(float light) {
        // Adding a half turns the truncation of the cast into rounding to nearest. Light of 232
        // gives 58.5 and is stored as 58.
        const float v = light / kShift + 0.5f;
        // Clamped before the cast, since converting a float outside the range of the byte is
        // undefined.
        return static_cast<uint8_t>(v >= 255 ? 255 : v <= 0 ? 0 : v);
    }

    // The colour of a surface point, lifted off the surface along its normal.
    // A two-sided surface takes the brighter of its sides.
    void SurfaceColour(const float xyz[3], const float normal[3], bool twoSided, uint8_t out[3]) const {
        float best[3] = {0, 0, 0};
        // The first pass is the side the normal points to. The second, behind the surface, is for
        // two-sided surfaces.
        for (float side : {1.0f, -1.0f}) {
            if (side < 0 && !twoSided) break;
            float p[3], rgb[3], direction[3];
            // One unit off the surface, so that the segment to the light starts outside the brush
            // whose face is being lit.
            for (int i = 0; i < 3; i++) p[i] = xyz[i] + side * normal[i];
            LightAt(p, normal, twoSided, rgb, direction);
            // The larger value is taken for each colour channel separately, so red may come from
            // one side and blue from the other.
            for (int i = 0; i < 3; i++) best[i] = std::max(best[i], rgb[i]);
        }
        // Ambient is added once, after the choice of side.
        for (int i = 0; i < 3; i++) out[i] = Stored(kAmbient + best[i]);
    }

    // Shelves of texel rectangles on 128 x 128 pages.
    struct packer_t {
        // Page -1 means that no page exists yet. x and y are the next free corner, and shelf is
        // the height of the tallest rectangle in the current row.
        int page = -1, x = 0, y = 0, shelf = 0;
    } pack;

    // Returns the page and the rectangle's corner on it. Neither w nor h may exceed the page size,
    // as a fresh page is taken without checking again.
    int Place(int w, int h, int *px, int *py) {
        // No room left in the row: the next row starts under the tallest rectangle. After one of
        // 100 x 20, one of 40 x 10 goes to x 0, y 20.
        if (pack.page < 0 || pack.x + w > MAP_LIGHTMAP_SIZE) {
            pack.x = 0;
            pack.y += pack.shelf;
            pack.shelf = 0;
        }
        // A new page is opened when the rectangle would run past the bottom. Space left on earlier
        // pages is not used again.
        if (pack.page < 0 || pack.y + h > MAP_LIGHTMAP_SIZE) {
            pack.page++;
            pack.x = pack.y = pack.shelf = 0;
            // Growing the vector may move its storage, so pointers into the pages must be taken
            // after this call.
            out.lightmaps.resize(static_cast<size_t>(pack.page + 1) * MAP_LIGHTMAP_BYTES, 0);
        }
        *px = pack.x, *py = pack.y;
        pack.x += w;
        pack.shelf = std::max(pack.shelf, h);
        return pack.page;
    }

    void LightFaces() {
        for (mapSurface_t &s : out.surfaces) {
            if (s.surfaceType != MAPSURF_PLANAR || s.numVerts <= 0) continue;
            int axis = 0;
            // Finds the axis the face looks along. The other two, u and w, span its lightmap.
            for (int i = 1; i < 3; i++)
                if (std::fabs(s.normal[i]) > std::fabs(s.normal[axis])) axis = i;
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            mapDrawVert_t *verts = &out.drawVerts[static_cast<size_t>(s.firstVert)];
            float mins[3] = {1e30f, 1e30f, 1e30f}, maxs[3] = {-1e30f, -1e30f, -1e30f};
            for (int k = 0; k < s.numVerts; k++) {
                for (int i = 0; i < 3; i++) mins[i] = std::min(mins[i], verts[k].xyz[i]), maxs[i] = std::max(maxs[i], verts[k].xyz[i]);
            }
            float step[3] = {kTexel, kTexel, kTexel};
            int texels[3];
            for (int i : {u, w}) {
                // Texels stand on both edges, hence the + 1: a face 64 wide has 5 texels, at 0,
                // 16, 32, 48 and 64.
                texels[i] = static_cast<int>(std::ceil((maxs[i] - mins[i]) / kTexel)) + 1;
                // A face too large for a page gets wider steps instead of more texels. At 4064
                // units it would need 255, so it takes 128 with a step of 4064 / 127 = 32.
                if (texels[i] > MAP_LIGHTMAP_SIZE) texels[i] = MAP_LIGHTMAP_SIZE, step[i] = (maxs[i] - mins[i]) / (MAP_LIGHTMAP_SIZE - 1);
            }
            int px, py;
            s.lightmapNum = Place(texels[u], texels[w], &px, &py);
            // Taken after Place, which may have moved the lightmap storage.
            uint8_t *page = out.lightmaps.data() + static_cast<size_t>(s.lightmapNum) * MAP_LIGHTMAP_BYTES;
            for (int tw = 0; tw < texels[w]; tw++) {
                for (int tu = 0; tu < texels[u]; tu++) {
                    float p[3];
                    // One vertex gives the depth for the whole face, which holds because the
                    // planar surfaces from Build are axial.
                    p[axis] = verts[0].xyz[axis];
                    // The last step can pass the edge, so it is held at the face: 60 units need 5
                    // texels, and the fifth lies at 60 and not 64.
                    p[u] = std::min(mins[u] + static_cast<float>(tu) * step[u], maxs[u]);
                    p[w] = std::min(mins[w] + static_cast<float>(tw) * step[w], maxs[w]);
                    // Three bytes a texel, in rows of the full page width. Planar faces are lit
                    // from their front alone.
                    SurfaceColour(p, s.normal, false, page + ((py + tw) * MAP_LIGHTMAP_SIZE + px + tu) * 3);
                }
            }
            for (int k = 0; k < s.numVerts; k++) {
                // The half puts the coordinate at the centre of a texel. With px 0 and a face 64
                // wide, the edges map to 0.5 and 4.5 texels, divided by the page size.
                verts[k].lightmap[0] = (static_cast<float>(px) + 0.5f + (verts[k].xyz[u] - mins[u]) / step[u]) / MAP_LIGHTMAP_SIZE;
                verts[k].lightmap[1] = (static_cast<float>(py) + 0.5f + (verts[k].xyz[w] - mins[w]) / step[w]) / MAP_LIGHTMAP_SIZE;
            }
        }
    }

    void LightVertexes() {
        for (mapSurface_t &s : out.surfaces) {
            // Flares have no vertexes, so there is nothing to colour.
            if (s.surfaceType == MAPSURF_FLARE) continue;
            mapDrawVert_t *verts = &out.drawVerts[static_cast<size_t>(s.firstVert)];
            if (s.surfaceType == MAPSURF_PATCH) {
                s.lightmapNum = -3;  // lit by its vertexes
                // Must come before the loop below, which lights the vertexes by these normals and
                // replaces the +z that Build wrote.
                PatchNormals(verts, s.patchWidth, s.patchHeight);
            }
            for (int k = 0; k < s.numVerts; k++) {
                // Patches and soups are lit from both sides, planar faces from one.
                SurfaceColour(verts[k].xyz, verts[k].normal, s.surfaceType != MAPSURF_PLANAR, verts[k].color);
                verts[k].color[3] = 255;
            }
        }
    }

    // Normals of the control points from their neighbours along both directions.
    static void PatchNormals(mapDrawVert_t *verts, int width, int height) {
        auto at = [&](int r, int c) {
            const float *p = verts[r * width + c].xyz;
            return bspVec3_t{p[0], p[1], p[2]};
        };
        for (int r = 0; r < height; r++) {
            for (int c = 0; c < width; c++) {
                // The difference between the neighbours on both sides. At the border the point
                // itself stands in for the missing one, so the slope is taken from one side.
                const bspVec3_t du = BSP_Sub(at(r, std::min(c + 1, width - 1)), at(r, std::max(c - 1, 0)));
                const bspVec3_t dv = BSP_Sub(at(std::min(r + 1, height - 1), c), at(std::max(r - 1, 0), c));
                // Rows running in +x and columns in +y give +z. Where neighbours coincide the
                // product is zero and BSP_Unit gives +z as well.
                const bspVec3_t n = BSP_Unit(BSP_Cross(du, dv));
                float *normal = verts[r * width + c].normal;
                normal[0] = n.x, normal[1] = n.y, normal[2] = n.z;
            }
        }
    }

    void LightGrid() {
        float size[3] = {64, 64, 128};
        // The cell size comes from the first entity. It is used when all three numbers are there
        // and above zero; otherwise the defaults stay.
        if (!b.entityKeys_.empty()) {
            if (const std::string *value = Key(b.entityKeys_[0], "gridsize")) {
                float g[3];
                if (std::sscanf(value->c_str(), "%f %f %f", &g[0], &g[1], &g[2]) == 3 && g[0] > 0 && g[1] > 0 && g[2] > 0) {
                    for (int i = 0; i < 3; i++) size[i] = g[i];
                }
            }
        }
        // Placed and counted from the world model's bounds exactly as the
        // renderer does it when it loads the map: a grid of any other count
        // is refused there.
        float origin[3];
        int cells[3];
        for (int i = 0; i < 3; i++) {
            const double cellSize = size[i];
            // Grid points lie on multiples of the cell size inside the bounds. From -100 to 200
            // with cells of 64, the first is -64 and the last 192, which makes 5 points.
            const double first = cellSize * std::ceil(out.models[0].mins[i] / cellSize);
            const double top = cellSize * std::floor(out.models[0].maxs[i] / cellSize);
            origin[i] = static_cast<float>(first);
            // Bounds from 10 to 50 hold no multiple of 64: first is 64 and top 0, so the count is
            // 0 and the whole grid is empty.
            cells[i] = std::max(0, static_cast<int>(std::floor((top - first) / cellSize)) + 1);
        }
        const size_t numCells = static_cast<size_t>(cells[0]) * cells[1] * cells[2];
        auto pointOf = [&](int i, int k) { return origin[i] + static_cast<float>(k) * size[i]; };
        // The cells whose points lie inside a solid brush, marked brush by
        // brush over the cells its box covers.
        std::vector<char> solidCell(numCells, 0);
        for (const box_t &box : solids) {
            int from[3], to[3];
            for (int i = 0; i < 3; i++) {
                // Rounded outwards as a first guess; the loops below then move the ends until the
                // points lie strictly inside. For a box from 0 to 128 with origin -64 and size 64,
                // the guess 1 to 3 shrinks to cell 2, the point at 64.
                from[i] = std::max(0, static_cast<int>(std::floor((box.mins[i] - origin[i]) / size[i])));
                to[i] = std::min(cells[i] - 1, static_cast<int>(std::ceil((box.maxs[i] - origin[i]) / size[i])));
                while (from[i] <= to[i] && !(pointOf(i, from[i]) > box.mins[i])) from[i]++;
                while (to[i] >= from[i] && !(pointOf(i, to[i]) < box.maxs[i])) to[i]--;
            }
            for (int z = from[2]; z <= to[2]; z++) {
                for (int y = from[1]; y <= to[1]; y++) {
                    // x runs fastest, then y, then z. The writing loop below walks the cells in
                    // the same order.
                    for (int x = from[0]; x <= to[0]; x++) solidCell[(static_cast<size_t>(z) * cells[1] + y) * cells[0] + x] = 1;
                }
            }
        }
        out.lightGrid.assign(numCells * MAP_LIGHTGRID_CELL_BYTES, 0);
        uint8_t *cell = out.lightGrid.data();
        const char *solid = solidCell.data();
        for (int z = 0; z < cells[2]; z++) {
            for (int y = 0; y < cells[1]; y++) {
                // The cell pointer moves in the loop header, so a skipped solid cell is stepped
                // over too.
                for (int x = 0; x < cells[0]; x++, cell += MAP_LIGHTGRID_CELL_BYTES) {
                    if (*solid++) continue;  // all zero: solid
                    const float p[3] = {pointOf(0, x), pointOf(1, y), pointOf(2, z)};
                    float rgb[3], direction[3];
                    // Without a normal there is no cosine, so light counts by distance and shadow
                    // alone.
                    LightAt(p, nullptr, false, rgb, direction);
                    for (int i = 0; i < 3; i++) {
                        // Bytes 0 to 2 are the ambient part with a quarter of the light, bytes 3
                        // to 5 the full directed light. A sum of 400 gives (32 + 100) / 4 = 33 and
                        // 100.
                        cell[i] = Stored(kAmbient + 0.25f * rgb[i]);
                        cell[3 + i] = Stored(rgb[i]);
                    }
                    // Angles in 256 steps a turn: from +z, and around it from +x.
                    const float length =
                        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
                    // With no direction, because no light arrives or opposite ones cancel out,
                    // both angle bytes stay zero.
                    if (length > 0) {
                        const float turn = 256.0f / (2 * static_cast<float>(M_PI));
                        // Rounding can push the quotient just past 1, where acos returns no
                        // number.
                        const float fromUp = std::acos(std::max(-1.0f, std::min(1.0f, direction[2] / length)));
                        const float around = std::atan2(direction[1], direction[0]);
                        cell[6] = static_cast<uint8_t>(static_cast<int>(std::lround(fromUp * turn)) & 255);
                        // The mask wraps negative angles into a byte: a quarter turn back is -64
                        // and is stored as 192.
                        cell[7] = static_cast<uint8_t>(static_cast<int>(std::lround(around * turn)) & 255);
                    }
                }
            }
        }
    }
};

// The node tree of the world: each node splits its region on an axial face
// of a brush or zone that crosses it, until no face crosses; every leaf lists
// the brushes and surfaces that touch it.
struct bspTreeBuild_t {
    // Bounds the recursion. A region at this depth becomes a leaf, whatever faces still cross it.
    static constexpr int kMaxDepth = 900;

    const BspBuilder &b;
    bspLumps_t &out;
    std::vector<box_t> brushBox;      // by builder brush number
    std::vector<int> brushFileIndex;  // by builder brush number
    struct surfaceRef_t {
        box_t bounds;
        int fileIndex;
    };
    // World surfaces with their own bounds. The tree's surface lists hold positions in this
    // vector, which MakeLeaf turns into file indexes.
    std::vector<surfaceRef_t> worldSurfaces;
    // Keyed by the bits of the four floats, so planes are shared when they are identical to the
    // bit; 0 and -0 count as different.
    std::map<std::array<uint32_t, 4>, int> planeIndex;

    // Returns the number of an existing equal plane or appends a new one. Brush sides and tree
    // nodes both come through here and so share planes.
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

    // Returns a node index from 0 up, or a negative leaf reference from MakeLeaf. The lists hold
    // builder brush numbers, positions in worldSurfaces and builder zone numbers, already narrowed
    // to this region.
    int BuildNode(const box_t &region, const std::vector<int> &brushes, const std::vector<int> &surfaces,
                  const std::vector<int> &zones, int depth) {
        // Candidate split values per axis: faces strictly inside the region.
        std::vector<float> cands[3];
        auto addFaces = [&](const box_t &box) {
            for (int a = 0; a < 3; a++) {
                for (float v : {box.mins[a], box.maxs[a]}) {
                    // Strictly inside, so a face used for a split lies on the boundary of both
                    // halves and cannot be chosen again. This is what ends the recursion.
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
            // Of the axes that have a candidate the longest is split, and on equal length the
            // lowest axis.
            if (axis < 0 || extent > best) axis = a, best = extent;
        }
        // A tree depth of zero or less means no limit beyond kMaxDepth.
        const int maxDepth = b.treeDepth_ > 0 ? std::min(b.treeDepth_, kMaxDepth) : kMaxDepth;
        if (axis < 0 || depth >= maxDepth) return MakeLeaf(region, brushes, surfaces);

        // The candidate nearest the middle keeps the tree balanced.
        float mid = (region.mins[axis] + region.maxs[axis]) * 0.5f;
        float split = cands[axis][0];
        // On equal distance the lower value wins, whatever the order of the brushes: in a region
        // from 0 to 256, faces at 64 and 192 give 64.
        for (float v : cands[axis]) {
            if (std::fabs(v - mid) < std::fabs(split - mid) || (std::fabs(v - mid) == std::fabs(split - mid) && v < split))
                split = v;
        }

        // Front is the side above the split, where the plane's normal points, and becomes child 0.
        box_t front = region, back = region;
        front.mins[axis] = split;
        back.maxs[axis] = split;
        // With `closed` set, an item that merely touches the part is kept. Zones use the open
        // test, so one that ends at the split goes to one side.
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

        // The node takes its place before its children are built, which puts the root at index 0
        // and parents ahead of children.
        int index = static_cast<int>(out.nodes.size());
        out.nodes.push_back({});
        // Brushes and surfaces go to every leaf they touch, so that a point on
        // a brush face finds the brush whichever side of a split it lies on.
        int child0 = BuildNode(front, select(front, brushes, brushOf, true), select(front, surfaces, surfaceOf, true),
                               select(front, zones, zoneOf, false), depth + 1);
        int child1 = BuildNode(back, select(back, brushes, brushOf, true), select(back, surfaces, surfaceOf, true),
                               select(back, zones, zoneOf, false), depth + 1);
        // Fetched by index after both calls, because they append to the node vector and could
        // leave an earlier reference dangling.
        mapNode_t &node = out.nodes[index];
        node.planeNum = planeNum;
        node.children[0] = child0;
        node.children[1] = child1;
        SetIntBounds(region, node.mins, node.maxs);
        return index;
    }

    static void SetIntBounds(const box_t &box, int32_t mins[3], int32_t maxs[3]) {
        for (int i = 0; i < 3; i++) {
            // Held to a thousand million before the cast, since a float beyond the int range is
            // undefined there. Rounding goes outwards: -0.5 to 10.2 becomes -1 to 11.
            mins[i] = static_cast<int32_t>(std::floor(std::max(box.mins[i], -1e9f)));
            maxs[i] = static_cast<int32_t>(std::ceil(std::min(box.maxs[i], 1e9f)));
        }
    }

    int MakeLeaf(const box_t &region, const std::vector<int> &brushes, const std::vector<int> &surfaces) {
        mapLeaf_t leaf;
        std::memset(&leaf, 0, sizeof(leaf));
        // Outside all zones the leaf keeps cluster and area -1.
        leaf.cluster = -1;
        leaf.area = -1;
        float centre[3];
        // The centre stands for the whole leaf. Zone faces are split planes, so unless the depth
        // limit stopped the splitting, no zone covers a leaf in part.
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
        // From builder numbers to file numbers, which differ when models were filled out of order.
        for (int i : brushes) fileBrushes.push_back(brushFileIndex[i]);
        std::sort(fileBrushes.begin(), fileBrushes.end());
        // The start is the list's size before this leaf's entries are appended.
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
        // Taken after the push, so the size is index + 1: leaf 0 gives -1 and leaf 3 gives -4. The
        // sign tells leaves from nodes.
        return -static_cast<int>(out.leafs.size());  // -1 - index
    }
};

bspLumps_t BspBuilder::Build() const {
    bspLumps_t out;
    // Holds references to the builder and to `out`, so planes and leaves go directly into the
    // result.
    bspTreeBuild_t t{*this, out, {}, {}, {}, {}};
    out.entities = entities_;
    out.shaders = shaders_;
    // Without shaders of its own the map gets one solid shader, so that shader number 0 still
    // names a record. The builder itself stays unchanged.
    if (out.shaders.empty()) {
        BspBuilder tmp;
        tmp.AddShader("textures/common/solid", 0, MAPCONTENTS_SOLID);
        out.shaders = tmp.shaders_;
    }

    // Brushes: the world's, then each inline model's, in the order added.
    t.brushBox.resize(brushes_.size());
    // -1 stays for brushes whose model number is outside the count and which are not written.
    t.brushFileIndex.assign(brushes_.size(), -1);
    std::vector<box_t> modelBounds(static_cast<size_t>(numModels_));
    for (auto &mb : modelBounds) BSP_ClearBox(mb);
    std::vector<std::pair<int, int>> brushRuns(static_cast<size_t>(numModels_), {0, 0});
    // Models on the outside, brushes inside, because a model record names its brushes as one run
    // of first index and count.
    for (int m = 0; m < numModels_; m++) {
        brushRuns[m].first = static_cast<int>(out.brushes.size());
        for (size_t i = 0; i < brushes_.size(); i++) {
            const brushDesc_t &d = brushes_[i];
            if (d.model != m) continue;
            box_t box = BSP_Box(d.mins, d.maxs);
            t.brushBox[i] = box;
            t.brushFileIndex[i] = static_cast<int>(out.brushes.size());
            // The full box counts, even where extra planes cut parts of it away.
            BSP_AddToBox(modelBounds[m], box);

            mapBrush_t brush;
            brush.firstSide = static_cast<int32_t>(out.brushSides.size());
            brush.shaderNum = d.shader;
            // The six axial sides first: -x, +x, -y, +y, -z, +z.
            for (int a = 0; a < 3; a++) {
                float n[3] = {0, 0, 0};
                n[a] = -1;
                // Points inside satisfy n . p <= dist, so the lower side has a negated distance:
                // mins of -64 gives normal -1 and dist 64.
                out.brushSides.push_back({t.FindPlane(n[0], n[1], n[2], -box.mins[a]), d.shader});
                n[a] = 1;
                out.brushSides.push_back({t.FindPlane(n[0], n[1], n[2], box.maxs[a]), d.shader});
            }
            for (const bspPlaneDesc_t &p : d.extra) {
                // A plane with a negative shader takes the shader of its brush.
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
    // Runs parallel to out.surfaces and keeps the real bounds for the fog test. The bounds in the
    // records can't serve, as they hold group bounds for patches and a colour for flares.
    std::vector<box_t> surfaceBounds;
    const std::vector<box_t> patchGroups = BSP_PatchGroupBounds(patches_);
    for (int m = 0; m < numModels_; m++) {
        surfaceRuns[m].first = static_cast<int>(out.surfaces.size());
        // All surfaces go through here so that the lists stay in step. The file index is the size
        // before the push, so the world list has to be filled first.
        auto addSurface = [&](const mapSurface_t &s, const box_t &bounds) {
            if (m == 0) t.worldSurfaces.push_back({bounds, static_cast<int>(out.surfaces.size())});
            out.surfaces.push_back(s);
            surfaceBounds.push_back(bounds);
            BSP_AddToBox(modelBounds[m], bounds);
        };
        for (size_t patchIndex = 0; patchIndex < patches_.size(); patchIndex++) {
            const patchDesc_t &p = patches_[patchIndex];
            if (p.model != m) continue;
            mapSurface_t s =
                BSP_NewSurface(out, p.shader, MAPSURF_PATCH, static_cast<int32_t>(p.points.size()), 0, -1);
            s.patchWidth = p.width;
            s.patchHeight = p.height;
            box_t bounds;
            BSP_ClearBox(bounds);
            for (size_t k = 0; k < p.points.size(); k++) {
                mapDrawVert_t v;
                std::memset(&v, 0, sizeof(v));
                v.xyz[0] = p.points[k].x, v.xyz[1] = p.points[k].y, v.xyz[2] = p.points[k].z;
                // Texture coordinates run from 0 to 1 across the patch, so a width of 3 gives 0,
                // 0.5 and 1. One column would divide by zero and keeps 0.
                if (p.width > 1) v.st[0] = static_cast<float>(k % p.width) / static_cast<float>(p.width - 1);
                if (p.width > 0 && p.height > 1) {
                    v.st[1] = static_cast<float>(k / p.width) / static_cast<float>(p.height - 1);
                }
                // Replaced by the lighting pass when lighting is on.
                v.normal[2] = 1;
                v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
                out.drawVerts.push_back(v);
                box_t pt = {{v.xyz[0], v.xyz[1], v.xyz[2]}, {v.xyz[0], v.xyz[1], v.xyz[2]}};
                BSP_AddToBox(bounds, pt);
            }
            // Without points the bounds collapse to the world origin, as an inside-out box would
            // touch no region of the tree.
            if (BSP_BoxIsEmpty(bounds)) bounds = {{0, 0, 0}, {0, 0, 0}};
            // The level of detail of a patch is its group's: patches that
            // touch change detail together, so they stay stitched.
            box_t group = patchGroups[patchIndex];
            if (BSP_BoxIsEmpty(group)) group = bounds;
            // The record carries the group's bounds, while the tree and the fog use the patch's
            // own bounds passed below.
            for (int i = 0; i < 3; i++) s.bounds0[i] = group.mins[i], s.bounds1[i] = group.maxs[i];
            addSurface(s, bounds);
        }
        for (size_t i = 0; emitFaces_ && i < brushes_.size(); i++) {
            const brushDesc_t &d = brushes_[i];
            if (d.model != m) continue;
            // The size is compared first, so a number outside the list, negative ones included, is
            // not looked up and its faces are drawn.
            if (shaders_.size() > static_cast<size_t>(d.shader) && (shaders_[d.shader].surfaceFlags & MAPSURF_NODRAW)) {
                continue;
            }
            const box_t &box = t.brushBox[i];
            for (int a = 0; a < 3; a++) {
                for (int dir = 0; dir < 2; dir++) {
                    // The face on side a at mins (dir 0) or maxs (dir 1); its
                    // corners wound so that (c - a) x (b - a) points out.
                    int u = (a + 1) % 3, w = (a + 2) % 3;
                    // `fixed` is the coordinate all four corners share. The corners go around the
                    // box in the other two axes.
                    float fixed = dir ? box.maxs[a] : box.mins[a];
                    float corners[4][2] = {{box.mins[u], box.mins[w]},
                                           {box.maxs[u], box.mins[w]},
                                           {box.maxs[u], box.maxs[w]},
                                           {box.mins[u], box.maxs[w]}};
                    mapSurface_t s = BSP_NewSurface(out, d.shader, MAPSURF_PLANAR, 4, 6, -1);
                    s.normal[a] = dir ? 1.0f : -1.0f;
                    for (int k = 0; k < 4; k++) {
                        // The upper side takes the corners in reverse. In the order listed, (c -
                        // a) x (b - a) points to -a, which is right for the lower side alone.
                        int c = dir ? 3 - k : k;
                        mapDrawVert_t v;
                        std::memset(&v, 0, sizeof(v));
                        v.xyz[a] = fixed;
                        v.xyz[u] = corners[c][0];
                        v.xyz[w] = corners[c][1];
                        // The texture repeats every 64 world units and lines up between
                        // neighbouring faces, since the coordinates come from world positions.
                        v.st[0] = v.xyz[u] / 64.0f;
                        v.st[1] = v.xyz[w] / 64.0f;
                        v.normal[a] = s.normal[a];
                        v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
                        out.drawVerts.push_back(v);
                    }
                    // Indexes count from the surface's first vertex, so all faces have the same
                    // six: the quad cut along the diagonal from 0 to 2.
                    for (int idx : {0, 1, 2, 0, 2, 3}) out.drawIndexes.push_back(idx);
                    box_t fb = box;
                    // Flat along its axis, which is why surfaces are sorted into the tree by the
                    // closed test.
                    fb.mins[a] = fb.maxs[a] = fixed;
                    for (int k = 0; k < 3; k++) s.bounds0[k] = fb.mins[k], s.bounds1[k] = fb.maxs[k];
                    addSurface(s, fb);
                }
            }
        }
        for (const soupDesc_t &soup : soups_) {
            if (soup.model != m) continue;
            // Lit by its vertexes.
            mapSurface_t s = BSP_NewSurface(out, soup.shader, MAPSURF_TRIANGLE_SOUP, static_cast<int32_t>(soup.points.size()),
                                            static_cast<int32_t>(soup.indexes.size()), -3);
            box_t bounds;
            BSP_ClearBox(bounds);
            std::vector<bspVec3_t> normals = BSP_SoupNormals(soup.points, soup.indexes);
            for (size_t k = 0; k < soup.points.size(); k++) {
                mapDrawVert_t v;
                std::memset(&v, 0, sizeof(v));
                v.xyz[0] = soup.points[k].x, v.xyz[1] = soup.points[k].y, v.xyz[2] = soup.points[k].z;
                // z enters both coordinates, so the texture also changes along vertical triangles.
                v.st[0] = (v.xyz[0] + v.xyz[2]) / 64.0f;
                v.st[1] = (v.xyz[1] + v.xyz[2]) / 64.0f;
                v.normal[0] = normals[k].x, v.normal[1] = normals[k].y, v.normal[2] = normals[k].z;
                v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
                out.drawVerts.push_back(v);
                box_t pt = {{v.xyz[0], v.xyz[1], v.xyz[2]}, {v.xyz[0], v.xyz[1], v.xyz[2]}};
                BSP_AddToBox(bounds, pt);
            }
            // Copied unchanged, because they already count from the soup's first point, which is
            // the surface's first vertex.
            out.drawIndexes.insert(out.drawIndexes.end(), soup.indexes.begin(), soup.indexes.end());
            if (BSP_BoxIsEmpty(bounds)) bounds = {{0, 0, 0}, {0, 0, 0}};
            addSurface(s, bounds);
        }
        // Flares are added in the round for model 0, so they belong to the world.
        for (size_t i = 0; m == 0 && i < flares_.size(); i++) {
            const flareDesc_t &f = flares_[i];
            mapSurface_t s = BSP_NewSurface(out, f.shader, MAPSURF_FLARE, 0, 0, -1);
            s.firstVert = 0;
            s.flareOrigin[0] = f.origin.x, s.flareOrigin[1] = f.origin.y, s.flareOrigin[2] = f.origin.z;
            // In a flare these three fields carry the colour instead of a lower bound.
            s.bounds0[0] = f.colour.x, s.bounds0[1] = f.colour.y, s.bounds0[2] = f.colour.z;
            s.normal[0] = f.normal.x, s.normal[1] = f.normal.y, s.normal[2] = f.normal.z;
            // A box of a single point is enough for the tree, and it also widens the world's
            // bounds to take in the flare.
            addSurface(s, BSP_Box(f.origin, f.origin));
        }
        surfaceRuns[m].second = static_cast<int>(out.surfaces.size()) - surfaceRuns[m].first;
    }

    // Fog volumes, and the surfaces each one covers.
    for (size_t f = 0; f < fogs_.size(); f++) {
        const fogDesc_t &fog = fogs_[f];
        mapFog_t record;
        std::memset(&record, 0, sizeof(record));
        // Both names are 64 bytes, the shader's ending in a zero byte.
        std::memcpy(record.shader, shaders_.at(static_cast<size_t>(fog.shader)).shader, sizeof(record.shader));
        record.brushNum = t.brushFileIndex.at(static_cast<size_t>(fog.brush));
        record.visibleSide = fog.visibleSide;
        out.fogs.push_back(record);
        for (size_t i = 0; i < out.surfaces.size(); i++) {
            // The sky lies beyond every fog volume: fogging it would fog the
            // sky box by its size, which only the view's far clip gives.
            const int shader = out.surfaces[i].shaderNum;
            if (shader >= 0 && static_cast<size_t>(shader) < shaders_.size() &&
                (shaders_[shader].surfaceFlags & MAPSURF_SKY)) {
                continue;
            }
            // Touching is enough, and the first volume to claim a surface keeps it, so where
            // volumes meet the order of adding decides.
            if (out.surfaces[i].fogNum < 0 && BSP_Touches(surfaceBounds[i], t.brushBox[fog.brush])) {
                out.surfaces[i].fogNum = static_cast<int32_t>(f);
            }
        }
    }

    // Models.
    for (int m = 0; m < numModels_; m++) {
        box_t bounds = modelBounds[m];
        if (m == 0) {
            // Zones widen the world so that the tree and the light grid, both derived from these
            // bounds, reach over them.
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
        // The margin puts the outermost faces strictly inside the root, where they can be split
        // planes: a world from 0 to 512 gets a root from -64 to 576.
        root.mins[i] = out.models[0].mins[i] - 64;
        root.maxs[i] = out.models[0].maxs[i] + 64;
    }
    std::vector<int> worldBrushes, worldSurfaces, zones;
    for (size_t i = 0; i < brushes_.size(); i++) {
        if (brushes_[i].model == 0) worldBrushes.push_back(static_cast<int>(i));
    }
    // These are positions in t.worldSurfaces, not file indexes.
    for (size_t i = 0; i < t.worldSurfaces.size(); i++) worldSurfaces.push_back(static_cast<int>(i));
    for (size_t i = 0; i < zones_.size(); i++) zones.push_back(static_cast<int>(i));
    // As a map compiler writes it, leaf 0 is an empty leaf that no node
    // names, and so is one leaf per inline model after the world's, which
    // lists the model's brushes and surfaces.
    auto addUnnamedLeaf = [&out](int firstBrush, int numBrushes, int firstSurface, int numSurfaces) {
        // The entries are consecutive file numbers, which works because brushes and surfaces were
        // written in one run per model. Two zero counts give the empty leaf.
        mapLeaf_t leaf;
        std::memset(&leaf, 0, sizeof(leaf));
        leaf.cluster = -1;
        leaf.area = -1;
        leaf.firstLeafBrush = static_cast<int32_t>(out.leafBrushes.size());
        leaf.numLeafBrushes = numBrushes;
        for (int i = 0; i < numBrushes; i++) out.leafBrushes.push_back(firstBrush + i);
        leaf.firstLeafSurface = static_cast<int32_t>(out.leafSurfaces.size());
        leaf.numLeafSurfaces = numSurfaces;
        for (int i = 0; i < numSurfaces; i++) out.leafSurfaces.push_back(firstSurface + i);
        out.leafs.push_back(leaf);
        return -static_cast<int>(out.leafs.size());  // -1 - index
    };
    // Must run before the tree is built, or the first leaf of the tree would become leaf 0.
    addUnnamedLeaf(0, 0, 0, 0);
    int top = t.BuildNode(root, worldBrushes, worldSurfaces, zones, 0);
    // A negative result is a leaf, so no node was written yet.
    if (top < 0) {
        // A single leaf: the file still needs a root node; split at the
        // bottom of the region so everything lies in front, and an empty
        // leaf behind.
        mapNode_t node;
        node.planeNum = t.FindPlane(0, 0, 1, root.mins[2]);
        node.children[0] = top;
        // Comes right after the tree's only leaf and before those of the inline models.
        node.children[1] = addUnnamedLeaf(0, 0, 0, 0);
        bspTreeBuild_t::SetIntBounds(root, node.mins, node.maxs);
        out.nodes.push_back(node);
    }
    for (int m = 1; m < numModels_; m++) {
        addUnnamedLeaf(brushRuns[m].first, brushRuns[m].second, surfaceRuns[m].first, surfaceRuns[m].second);
    }

    if (lighting_) {
        // Runs this late because it reads the finished surfaces, vertexes and the world model's
        // bounds, and fills their lighting in place.
        bspLighting_t lighting{*this, out, t.brushBox, {}, {}, {}};
        lighting.Run();
    }

    if (hasVis_) {
        out.hasVisibility = true;
        out.numClusters = visClusters_;
        // One bit a cluster, rounded up to whole bytes: 9 clusters take 2 bytes a row.
        out.clusterBytes = (visClusters_ + 7) / 8;
        out.visRows.assign(static_cast<size_t>(visClusters_) * out.clusterBytes, 0);
        // Clusters without a list keep a row of zeros, and lists beyond the count are ignored.
        for (int r = 0; r < visClusters_ && r < static_cast<int>(visible_.size()); r++) {
            for (int c : visible_[r]) {
                // Cluster 10 is bit 2 of byte 1 in the row. Bits are set just as listed: a cluster
                // sees itself, or is seen in return, where the lists say so.
                if (c >= 0 && c < visClusters_) out.visRows[r * out.clusterBytes + (c >> 3)] |= 1 << (c & 7);
            }
        }
    }
    return out;
}

}  // namespace zaln::tools
