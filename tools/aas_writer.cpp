// Area-awareness files from boxes (see aas_writer.h).
#include "tools/aas_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

namespace zaln::tools {

namespace {

// An axis-aligned part of space that the node tree still has to divide. Node compares its bounds
// strictly, so a box that just touches a region does not count as overlapping it.
struct region_t {
    float mins[3];
    float maxs[3];
};

// Fills the lumps of a world owned by the caller, sharing planes, vertexes, edges and open faces
// through maps keyed on exact values. The edge, face and node lumps must already hold their unused
// record 0, since a sign on an index or a child of 0 carries meaning. SideFaces has to run for all
// areas before EmitEdges, which needs every corner to be known.
class WorldBuilder {
public:
    explicit WorldBuilder(aasWorldLumps_t &w) : w_(w) {}

    // Plane pair for "axis coordinate = dist": the even plane faces +axis,
    // its odd twin faces -axis.
    int AxisPlane(int axis, float dist) {
        // The key compares floats exactly, so two boxes share a plane just when their coordinates
        // are identical. For axis 0 and dist 224 the pair is (1,0,0) at 224 and (-1,0,0) at -224.
        auto key = std::make_pair(axis, dist);
        auto it = planes_.find(key);
        if (it != planes_.end()) return it->second;
        aasPlane_t p{};
        p.normal[axis] = 1;
        p.dist = dist;
        p.type = axis;
        aasPlane_t q{};
        q.normal[axis] = -1;
        q.dist = -dist;
        q.type = axis;
        const int n = static_cast<int>(w_.planes.size());
        // Both planes go in together and nothing else adds planes, so n stays even and n + 1 is
        // the twin. NewFace relies on this to turn a face round.
        w_.planes.push_back(p);
        w_.planes.push_back(q);
        planes_[key] = n;
        return n;
    }

    // Returns the index of a corner, adding it on first use. There is no tolerance: corners a
    // fraction apart become two vertexes, and the faces there would not share edges.
    int Vertex(const std::array<float, 3> &v) {
        auto it = vertexes_.find(v);
        if (it != vertexes_.end()) return it->second;
        const int n = static_cast<int>(w_.vertexes.size());
        w_.vertexes.push_back({{v[0], v[1], v[2]}});
        vertexes_[v] = n;
        return n;
    }

    // The signed edge from vertex a to vertex b.
    int32_t Edge(int a, int b) {
        // The key is the unordered pair, so both directions find one record.
        auto key = std::minmax(a, b);
        auto it = edges_.find(key);
        int n;
        if (it != edges_.end()) {
            n = it->second;
        } else {
            n = static_cast<int>(w_.edges.size());
            w_.edges.push_back({{a, b}});
            edges_[key] = n;
        }
        // The record keeps the direction in which it was first asked for. If Edge(3, 7) creates
        // edge 5, it returns 5, and a later Edge(7, 3) returns -5. Index 0 could not carry a sign,
        // which is why Build reserves it.
        return w_.edges[static_cast<size_t>(n)].v[0] == a ? n : -n;
    }

    // The faces of an area on one side of its box: where another box meets
    // that side, the part they share is one open face of both (made by the
    // first of the two, listed negatively by the other); the rest of the
    // side is cut into solid rectangles. A face's plane faces into its
    // front area and its corners run clockwise seen from that side.
    void SideFaces(const std::vector<aasBoxDesc_t> &boxes, int area, int axis, int positive,
                   std::vector<int32_t> &listed) {
        const aasBoxDesc_t &box = boxes[static_cast<size_t>(area - 1)];
        const float dist = positive ? box.maxs[axis] : box.mins[axis];
        // Taking the other two axes in cyclic order keeps (u, v, axis) right-handed, which the
        // corner order in NewFace depends on. For axis 0 they are y and z, for axis 1 z and x.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        struct rect_t {
            float u0, u1, v0, v1;
        };
        std::vector<rect_t> shared;
        for (size_t b = 0; b < boxes.size(); b++) {
            if (static_cast<int>(b) == area - 1) continue;
            const aasBoxDesc_t &o = boxes[b];
            // A neighbour must have its opposite side at exactly this coordinate. A gap of any
            // size between two boxes makes both sides solid.
            if ((positive ? o.mins[axis] : o.maxs[axis]) != dist) continue;
            const rect_t r = {std::max(box.mins[u], o.mins[u]), std::min(box.maxs[u], o.maxs[u]),
                              std::max(box.mins[v], o.mins[v]), std::min(box.maxs[v], o.maxs[v])};
            // Boxes that meet just along an edge or at a corner have no width in common here and
            // get no open face.
            if (r.u0 >= r.u1 || r.v0 >= r.v1) continue;
            shared.push_back(r);
            // The shared rectangle comes from max and min, so it is the same whichever of the two
            // boxes is being handled, and the second one finds the first one's face. In the sample
            // map, area 1 makes the face at x = 224 as its front, and area 3 later becomes its
            // back area and lists it negatively.
            auto key = std::make_tuple(axis, dist, r.u0, r.u1, r.v0, r.v1);
            auto it = faces_.find(key);
            if (it != faces_.end()) {
                w_.faces[static_cast<size_t>(it->second)].backarea = area;
                listed.push_back(-it->second);
            } else {
                const int n = NewFace(axis, dist, positive, r.u0, r.u1, r.v0, r.v1, area, 0);
                faces_[key] = n;
                listed.push_back(n);
            }
        }
        // What no other box covers, as rectangles of a grid over the cuts.
        std::vector<float> us = {box.mins[u], box.maxs[u]}, vs = {box.mins[v], box.maxs[v]};
        for (const rect_t &r : shared) {
            us.push_back(r.u0), us.push_back(r.u1);
            vs.push_back(r.v0), vs.push_back(r.v1);
        }
        // Sorting and removing duplicates leaves cells of positive size. Since the edges of the
        // shared rectangles are themselves cuts, each cell is either wholly covered or wholly
        // free, so testing its middle is enough.
        std::sort(us.begin(), us.end());
        us.erase(std::unique(us.begin(), us.end()), us.end());
        std::sort(vs.begin(), vs.end());
        vs.erase(std::unique(vs.begin(), vs.end()), vs.end());
        auto covered = [&](size_t i, size_t j) {
            const float cu = (us[i] + us[i + 1]) / 2, cv = (vs[j] + vs[j + 1]) / 2;
            for (const rect_t &r : shared) {
                if (cu > r.u0 && cu < r.u1 && cv > r.v0 && cv < r.v1) return true;
            }
            return false;
        };
        int flags = FACE_SOLID;
        // The floor is the minus side on axis 2, and it counts as ground just for a grounded box.
        if (axis == 2 && !positive && (box.areaflags & AREA_GROUNDED)) flags |= FACE_GROUND;
        // The top side has no bit of its own; with 0 here the test below can never mark it as a
        // ladder.
        const unsigned side = axis == 0 ? unsigned(positive ? AASSIDE_PLUS_X : AASSIDE_MINUS_X)
                              : axis == 1 ? unsigned(positive ? AASSIDE_PLUS_Y : AASSIDE_MINUS_Y)
                                          : (positive ? 0u : unsigned(AASSIDE_MINUS_Z));
        if (box.ladderSides & side) flags |= FACE_LADDER;
        // Runs of uncovered cells per row, grown upwards while the next row
        // has the same run.
        std::map<std::pair<size_t, size_t>, size_t> open;  // run -> first row
        // The loop goes one row past the last cell row. That row has no runs, so whatever is still
        // open gets closed there.
        for (size_t j = 0; j <= vs.size() - 1; j++) {
            std::set<std::pair<size_t, size_t>> runs;
            if (j + 1 < vs.size()) {
                // Take a side with cuts 0, 192, 320, 512 across and 23.875, 96, 224 up, whose
                // middle bottom cell is a doorway. Row 0 gives the runs {0,1} and {2,3}, row 1
                // gives {0,3}. At j = 1 the first two close as faces up to 96, and at j = 2 the
                // third closes as one face 512 wide, making three solid rectangles.
                for (size_t i = 0; i + 1 < us.size();) {
                    if (covered(i, j)) {
                        i++;
                        continue;
                    }
                    size_t k = i;
                    while (k + 1 < us.size() && !covered(k, j)) k++;
                    // A run holds cut indices, not cells: it reaches from us[i] to us[k].
                    runs.insert({i, k});
                    i = k;
                }
            }
            // Runs that do not continue are closed before new ones are opened, so a run still in
            // the map afterwards began in an earlier row and keeps that row as its start.
            for (auto it = open.begin(); it != open.end();) {
                if (runs.count(it->first)) {
                    ++it;
                    continue;
                }
                // Solid faces of areas without floor or ladder face out of
                // the area (their front is the solid), so that the plane
                // distances of the area's faces measure its volume; the faces
                // of floors and ladders face into their area.
                const bool outward = !(box.areaflags & (AREA_GROUNDED | AREA_LADDER));
                const int n = NewFace(axis, dist, outward ? !positive : positive, us[it->first.first],
                                      us[it->first.second], vs[it->second], vs[j], outward ? 0 : area, flags);
                // An outward face has the solid, area 0, in front, so the area goes in as the back
                // area and the face is listed negatively, as with the second owner of an open
                // face.
                if (outward) w_.faces[static_cast<size_t>(n)].backarea = area;
                listed.push_back(outward ? -n : n);
                // Erasing returns the next run, which keeps the loop's iterator valid.
                it = open.erase(it);
            }
            for (const auto &r : runs) {
                if (!open.count(r)) open[r] = j;
            }
        }
    }

    // Adds one rectangular face and returns its index. A nonzero positive gives a plane facing
    // -axis, as needed when the front area lies below dist; zero gives one facing +axis. The edges
    // are left to EmitEdges.
    int NewFace(int axis, float dist, int positive, float u0, float u1, float v0, float v1, int front, int flags) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        aasFace_t f{};
        const int plane = AxisPlane(axis, dist);
        // The plane faces into the front area: -axis for the box's + side.
        f.planenum = positive ? plane + 1 : plane;
        f.frontarea = front;
        f.backarea = 0;
        f.faceflags = flags;
        std::array<std::array<float, 3>, 4> c;
        const float cu[4] = {u0, u1, u1, u0};
        const float cv[4] = {v0, v0, v1, v1};
        for (int i = 0; i < 4; i++) {
            c[static_cast<size_t>(i)][static_cast<size_t>(axis)] = dist;
            c[static_cast<size_t>(i)][static_cast<size_t>(u)] = cu[i];
            c[static_cast<size_t>(i)][static_cast<size_t>(v)] = cv[i];
        }
        // (u, v, axis) is right-handed: this order is counter-clockwise seen
        // from +axis, so clockwise seen from -axis.
        if (!positive) std::reverse(c.begin(), c.end());
        const int n = static_cast<int>(w_.faces.size());
        w_.faces.push_back(f);
        // Faces and corners grow together, so that corners_[n] belongs to face n; its first, empty
        // entry matches the reserved face 0.
        corners_.push_back(c);
        for (const auto &p : c) {
            // Each corner is entered on the three axis-parallel lines through it, so that
            // EmitEdges can find the corners lying along a side.
            for (int k = 0; k < 3; k++) lines_[LineKey(k, p)].insert(p[static_cast<size_t>(k)]);
        }
        return n;
    }

    // The edges of every face, with the corners of other faces that lie on
    // a side put in as vertexes, so that faces meeting along part of a side
    // share edges.
    void EmitEdges() {
        // Works in a second step because a face made late can put a corner on the side of an early
        // one. Edges emitted sooner would miss it, and neighbouring faces would not meet in the
        // same edges.
        for (size_t n = 1; n < w_.faces.size(); n++) {
            aasFace_t &f = w_.faces[n];
            const auto &c = corners_[n];
            f.firstedge = static_cast<int32_t>(w_.edgeIndex.size());
            std::vector<std::array<float, 3>> ring;
            for (int i = 0; i < 4; i++) {
                const auto &a = c[static_cast<size_t>(i)], &b = c[static_cast<size_t>((i + 1) % 4)];
                ring.push_back(a);
                // The two ends of a side differ in exactly one coordinate, and k ends on that
                // axis. A rectangle without width or height would have no such axis, so NewFace
                // must not be given one.
                int k = 0;
                while (a[static_cast<size_t>(k)] == b[static_cast<size_t>(k)]) k++;
                const std::set<float> &on = lines_[LineKey(k, a)];
                const float lo = std::min(a[static_cast<size_t>(k)], b[static_cast<size_t>(k)]);
                const float hi = std::max(a[static_cast<size_t>(k)], b[static_cast<size_t>(k)]);
                // Takes the corners strictly between the two ends. A side from 0 to 512 with
                // others' corners at 192 and 320 becomes the three edges 0-192, 192-320 and
                // 320-512.
                std::vector<float> between(on.upper_bound(lo), on.lower_bound(hi));
                // The set is in rising order, so a side running downwards needs the points turned
                // round to keep the ring in order.
                if (a[static_cast<size_t>(k)] > b[static_cast<size_t>(k)]) std::reverse(between.begin(), between.end());
                for (float t : between) {
                    std::array<float, 3> p = a;
                    p[static_cast<size_t>(k)] = t;
                    ring.push_back(p);
                }
            }
            for (size_t i = 0; i < ring.size(); i++) {
                const int a = Vertex(ring[i]), b = Vertex(ring[(i + 1) % ring.size()]);
                w_.edgeIndex.push_back(Edge(a, b));
            }
            f.numedges = static_cast<int32_t>(ring.size());
        }
    }

    // Names the line along axis k through p by the two coordinates that stay fixed on it; for k =
    // 0 these are y and z.
    static std::tuple<int, float, float> LineKey(int k, const std::array<float, 3> &p) {
        return {k, p[static_cast<size_t>((k + 1) % 3)], p[static_cast<size_t>((k + 2) % 3)]};
    }

    // The node tree over the boxes: splits on a box plane strictly inside
    // the region until each region lies in one box or in none.
    int32_t Node(const std::vector<aasBoxDesc_t> &boxes, const region_t &region, const std::vector<int> &inside) {
        std::vector<int> here;
        for (int a : inside) {
            const aasBoxDesc_t &b = boxes[static_cast<size_t>(a - 1)];
            bool overlaps = true;
            for (int i = 0; i < 3; i++) overlaps = overlaps && b.mins[i] < region.maxs[i] && b.maxs[i] > region.mins[i];
            if (overlaps) here.push_back(a);
        }
        // A child of 0 stands for space in no area, a negative one for an area, and a positive one
        // for another node.
        if (here.empty()) return 0;
        // The candidate planes on the axis with most of them; the median.
        int bestAxis = -1;
        std::vector<float> best;
        for (int axis = 0; axis < 3; axis++) {
            std::vector<float> coords;
            for (int a : here) {
                const aasBoxDesc_t &b = boxes[static_cast<size_t>(a - 1)];
                for (float c : {b.mins[axis], b.maxs[axis]}) {
                    // Planes on the region's own border would leave one half empty and the other
                    // unchanged, and the recursion would not end. Strictly inside, each split uses
                    // up at least one plane.
                    if (c > region.mins[axis] && c < region.maxs[axis]) coords.push_back(c);
                }
            }
            std::sort(coords.begin(), coords.end());
            coords.erase(std::unique(coords.begin(), coords.end()), coords.end());
            // With equal counts the lower axis wins, so the same boxes give the same tree.
            if (coords.size() > best.size()) {
                best = coords;
                bestAxis = axis;
            }
        }
        // No box side cuts the region, yet a box overlaps it, so that box contains it whole. Where
        // boxes overlap each other, the first one in the list is taken.
        if (bestAxis < 0) return -here.front();  // the region lies in this box
        // The median keeps the tree shallow. The sample map has ten distinct x coordinates, more
        // than on y or z, so its root splits at index 5, which is x = 1008.
        const float split = best[best.size() / 2];
        const int n = static_cast<int>(w_.nodes.size());
        // The node is placed before its children so that the root gets the lowest index. Its
        // children are filled in by index afterwards, since the recursion adds nodes and may move
        // the vector's storage.
        w_.nodes.push_back({AxisPlane(bestAxis, split), {0, 0}});
        region_t front = region, back = region;
        // The even plane faces +axis, so the front child is the half above the split.
        front.mins[bestAxis] = split;
        back.maxs[bestAxis] = split;
        const int32_t frontChild = Node(boxes, front, here);
        const int32_t backChild = Node(boxes, back, here);
        w_.nodes[static_cast<size_t>(n)].children[0] = frontChild;
        w_.nodes[static_cast<size_t>(n)].children[1] = backChild;
        return n;
    }

private:
    aasWorldLumps_t &w_;
    std::map<std::pair<int, float>, int> planes_;
    std::map<std::array<float, 3>, int> vertexes_;
    std::map<std::pair<int, int>, int> edges_;
    std::map<std::tuple<int, float, float, float, float, float>, int> faces_;
    std::vector<std::array<std::array<float, 3>, 4>> corners_ = {{}};  // per face; face 0 unused
    std::map<std::tuple<int, float, float>, std::set<float>> lines_;  // corners along each axis line
};

// Copies the records as they lie in memory, so T must be a plain struct with the file's own
// layout. An empty vector may have a null data pointer, hence the check before memcpy.
template <typename T>
void Append(std::vector<uint8_t> &out, const std::vector<T> &records) {
    const size_t at = out.size();
    out.resize(at + records.size() * sizeof(T));
    if (!records.empty()) std::memcpy(out.data() + at, records.data(), records.size() * sizeof(T));
}

}  // namespace

// Area numbers start at 1 and follow the order of the calls. The number returned is what
// reachabilities, clusters and portals refer to.
int AasBuilder::AddBox(const aasBoxDesc_t &box) {
    boxes_.push_back(box);
    return static_cast<int>(boxes_.size());
}

// Links are kept in call order with their starting area beside them, because the record itself
// names just the target. Build later sorts them under their areas. The travel time is cut to 16
// bits.
void AasBuilder::AddReachability(int fromArea, int toArea, int travelType, const float start[3], const float end[3],
                                 int travelTime) {
    botReachability_t r{};
    r.areanum = toArea;
    r.traveltype = travelType;
    r.traveltime = static_cast<uint16_t>(travelTime);
    for (int i = 0; i < 3; i++) r.start[i] = start[i], r.end[i] = end[i];
    reach_.push_back({fromArea, r});
}

// Links neighbouring cells of a grid in both directions, through the middle of the side they
// share. The callback returns a cell's area number, or 0 for a cell without one, which gets no
// links.
void AasBuilder::AddGridWalks(int cellsX, int cellsY, float cell, float shiftX,
                              const std::function<int(int, int)> &area) {
    auto walk = [&](int from, int to, float px, float py) {
        const float point[3] = {px, py, 24};
        AddReachability(from, to, 2, point, point, 1);
        AddReachability(to, from, 2, point, point, 1);
    };
    for (int y = 0; y < cellsY; y++) {
        for (int x = 0; x < cellsX; x++) {
            const int here = area(x, y);
            if (!here) continue;
            // Looking just to the east and the north meets each pair of neighbours once. With a
            // cell of 64 and no shift, cell (2, 1) and its eastern neighbour are linked at x =
            // 192, y = 96.
            if (x + 1 < cellsX && area(x + 1, y)) walk(here, area(x + 1, y), (x + 1) * cell + shiftX, (y + 0.5f) * cell);
            if (y + 1 < cellsY && area(x, y + 1)) walk(here, area(x, y + 1), (x + 0.5f) * cell + shiftX, (y + 1) * cell);
        }
    }
}

// Cluster numbers start at 1. An area used as a portal must not be listed here: numbering it as a
// member would overwrite the negative portal number in its settings.
int AasBuilder::AddCluster(const std::vector<int> &areas) {
    clusters_.push_back(areas);
    return static_cast<int>(clusters_.size());
}

int AasBuilder::AddPortal(int area, int frontCluster, int backCluster) {
    portals_.push_back({area, frontCluster, backCluster});
    return static_cast<int>(portals_.size());
}

// Needs the settings of all areas with their reachability counts, and a reserved record 0 in the
// portal and cluster lumps, so that portal p + 1 and cluster c + 1 land at their own index.
void AasBuilder::BuildClusters(aasWorldLumps_t &w) const {
    for (size_t p = 0; p < portals_.size(); p++) {
        const portal_t &portal = portals_[p];
        aasAreaSettings_t &s = w.settings[static_cast<size_t>(portal.area)];
        // A negative cluster marks the area as a portal and gives the portal's number.
        s.cluster = -static_cast<int>(p + 1);
        s.contents |= AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL;
        w.portals.push_back({portal.area, portal.front, portal.back, {0, 0}});
    }
    for (size_t c = 0; c < clusters_.size(); c++) {
        const int cluster = static_cast<int>(c + 1);
        aasCluster_t record{};
        record.firstportal = static_cast<int32_t>(w.portalIndex.size());
        std::vector<int> mine;
        for (size_t p = 0; p < portals_.size(); p++) {
            if (portals_[p].front == cluster || portals_[p].back == cluster) {
                w.portalIndex.push_back(static_cast<int32_t>(p + 1));
                mine.push_back(static_cast<int>(p + 1));
            }
        }
        record.numportals = static_cast<int32_t>(mine.size());
        std::vector<int> areas = clusters_[c];
        std::sort(areas.begin(), areas.end());
        auto hasReach = [&](int area) { return w.settings[static_cast<size_t>(area)].numreachableareas > 0; };
        auto numberArea = [&](int area) {
            w.settings[static_cast<size_t>(area)].cluster = cluster;
            w.settings[static_cast<size_t>(area)].clusterareanum = record.numareas++;
        };
        auto numberPortal = [&](int p) {
            aasPortal_t &portal = w.portals[static_cast<size_t>(p)];
            // A portal is counted in both clusters it joins and keeps a separate number for each:
            // entry 0 for the front one, entry 1 for the back one.
            portal.clusterareanum[portal.frontcluster == cluster ? 0 : 1] = record.numareas++;
        };
        // The first pass numbers what has reachabilities, areas before portals, and the second the
        // rest, so numbers below numreachabilityareas belong to areas that lead somewhere. In the
        // sample map, areas 1 to 4 become 0 to 3 of cluster 1 and its doorway becomes 4, so both
        // counts are 5.
        for (int pass = 0; pass < 2; pass++) {
            const bool withReach = pass == 0;
            for (int a : areas) {
                if (hasReach(a) == withReach) numberArea(a);
            }
            for (int p : mine) {
                if (hasReach(w.portals[static_cast<size_t>(p)].areanum) == withReach) numberPortal(p);
            }
            if (withReach) record.numreachabilityareas = record.numareas;
        }
        w.clusters.push_back(record);
    }
}

// Turns the description into lumps without changing the builder. The order matters: reserved
// records first, then areas with their faces, then edges, clusters and the tree.
aasWorldLumps_t AasBuilder::Build() const {
    aasWorldLumps_t w;
    WorldBuilder b(w);
    // Record 0 of these lumps is never used.
    w.edges.push_back({{0, 0}});
    w.faces.push_back({});
    w.areas.push_back({});
    w.settings.push_back({});
    w.nodes.push_back({});
    w.portals.push_back({});
    w.clusters.push_back({});
    // Reachability 0 is never used either: an area's first reachability
    // is at 1 or later, and 0 means none.
    if (!reach_.empty()) w.reachabilities.push_back({});
    // Both boxes reach 24 below the origin; crouching lowers just the top, from 32 to 8.
    w.bboxes.push_back({PRES_NORMAL, 0, {-15, -15, -24}, {15, 15, 32}});
    w.bboxes.push_back({PRES_CROUCH, 0, {-15, -15, -24}, {15, 15, 8}});

    const int numAreas = static_cast<int>(boxes_.size());
    for (int a = 1; a <= numAreas; a++) {
        const aasBoxDesc_t &box = boxes_[static_cast<size_t>(a - 1)];
        aasArea_t area{};
        area.areanum = a;
        area.firstface = static_cast<int32_t>(w.faceIndex.size());
        std::vector<int32_t> listed;
        // Areas are handled in number order, so the lower-numbered area of a shared face creates
        // it and is its front area.
        for (int axis = 0; axis < 3; axis++) {
            for (int positive = 0; positive < 2; positive++) b.SideFaces(boxes_, a, axis, positive, listed);
        }
        w.faceIndex.insert(w.faceIndex.end(), listed.begin(), listed.end());
        area.numfaces = static_cast<int32_t>(listed.size());
        for (int i = 0; i < 3; i++) {
            area.mins[i] = box.mins[i];
            area.maxs[i] = box.maxs[i];
            area.center[i] = (box.mins[i] + box.maxs[i]) / 2;
        }
        w.areas.push_back(area);
        aasAreaSettings_t s{};
        s.contents = box.contents;
        s.areaflags = box.areaflags;
        s.presencetype = box.presencetype;
        // The links of an area must lie side by side, because the settings store a start and a
        // count. Searching the whole list for each area gathers them in the order they were added.
        s.firstreachablearea = static_cast<int32_t>(w.reachabilities.size());
        for (const reach_t &r : reach_) {
            if (r.from == a) w.reachabilities.push_back(r.r);
        }
        s.numreachableareas = static_cast<int32_t>(w.reachabilities.size()) - s.firstreachablearea;
        if (oneCluster_) {
            s.cluster = 1;
            // Numbers within a cluster start at 0 while areas start at 1.
            s.clusterareanum = a - 1;
        }
        w.settings.push_back(s);
    }
    b.EmitEdges();
    // Here all areas count as having reachabilities, whether or not links were added for them.
    if (oneCluster_) w.clusters.push_back({numAreas, numAreas, 0, 0});
    BuildClusters(w);

    std::vector<int> all;
    for (int a = 1; a <= numAreas; a++) all.push_back(a);
    // Parts of a box outside this range would get no place in the tree.
    const region_t everywhere = {{-65536, -65536, -65536}, {65536, 65536, 65536}};
    // Node 1 is the root; a world of one box still gets one node.
    const int32_t root = b.Node(boxes_, everywhere, all);
    // Without boxes, or with one that fills the whole range, Node returns a leaf and no node 1
    // exists. The node added here splits at the far edge of the range, so positions below it go to
    // the back child, which is that leaf.
    if (root <= 0) w.nodes.push_back({b.AxisPlane(0, 65536), {0, root}});
    return w;
}

std::vector<uint8_t> AAS_WriteFileBytes(const aasWorldLumps_t &world, int bspChecksum) {
    // Room for the header is left at the start, since the lump offsets in it are known after the
    // lumps have been appended.
    std::vector<uint8_t> out(sizeof(aasHeader_t));
    aasHeader_t header{};
    header.ident = AAS_IDENT;
    header.version = AAS_VERSION;
    header.bspchecksum = bspChecksum;
    // The offset is taken before the records go in, and the length is the growth in bytes, not a
    // count of records. An empty lump gets a valid offset and length 0.
    auto lump = [&](int n, auto &records) {
        header.lumps[n].fileofs = static_cast<int32_t>(out.size());
        Append(out, records);
        header.lumps[n].filelen = static_cast<int32_t>(out.size()) - header.lumps[n].fileofs;
    };
    lump(AASLUMP_BBOXES, world.bboxes);
    lump(AASLUMP_VERTEXES, world.vertexes);
    lump(AASLUMP_PLANES, world.planes);
    lump(AASLUMP_EDGES, world.edges);
    lump(AASLUMP_EDGEINDEX, world.edgeIndex);
    lump(AASLUMP_FACES, world.faces);
    lump(AASLUMP_FACEINDEX, world.faceIndex);
    lump(AASLUMP_AREAS, world.areas);
    lump(AASLUMP_AREASETTINGS, world.settings);
    lump(AASLUMP_REACHABILITY, world.reachabilities);
    lump(AASLUMP_NODES, world.nodes);
    lump(AASLUMP_PORTALS, world.portals);
    lump(AASLUMP_PORTALINDEX, world.portalIndex);
    lump(AASLUMP_CLUSTERS, world.clusters);
    // Scrambling comes after the last field is set and before the copy; a field written later
    // would go into the file unscrambled.
    AAS_ScrambleHeader(reinterpret_cast<unsigned char *>(&header));
    std::memcpy(out.data(), &header, sizeof(header));
    return out;
}

// If the path cannot be opened, the stream is already in a failed state, the write does nothing
// and the result is false.
bool AAS_WriteFile(const std::string &path, const aasWorldLumps_t &world, int bspChecksum) {
    const std::vector<uint8_t> bytes = AAS_WriteFileBytes(world, bspChecksum);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

AasBuilder SampleMap_DescribeAreas() {
    AasBuilder b;
    // The boxes are the map's spaces given by their floor and ceiling; an
    // area holds the origins a standing player may take there: from 24
    // above the floor (less an eighth, so that an origin standing exactly
    // on the floor lies inside its area rather than on the floor's plane)
    // to 32 below the ceiling.
    auto box = [&](float x0, float y0, float z0, float x1, float y1, float z1) {
        aasBoxDesc_t d;
        d.mins[0] = x0, d.mins[1] = y0, d.mins[2] = z0 + 23.875f;
        d.maxs[0] = x1, d.maxs[1] = y1, d.maxs[2] = z1 - 32;
        return b.AddBox(d);
    };
    // Room A around its pillar (224..288 in x and y).
    const int west = box(0, 0, 0, 224, 512, 256);
    const int east = box(288, 0, 0, 512, 512, 256);
    const int south = box(224, 0, 0, 288, 224, 256);
    const int north = box(224, 288, 0, 288, 512, 256);
    // Doorway, corridor, doorway.
    const int doorA = box(512, 192, 0, 528, 320, 128);
    const int corridor = box(528, 192, 0, 1008, 320, 128);
    const int doorB = box(1008, 192, 0, 1024, 320, 128);
    // Room B, the doorway north, room C.
    const int roomB = box(1024, 0, 0, 1536, 512, 256);
    const int doorC = box(1216, 512, 0, 1344, 528, 128);
    const int roomC = box(1024, 528, 0, 1536, 1040, 256);
    // Walking both ways through the middle of each face two boxes share,
    // at standing height above the floor.
    auto walk = [&](int from, int to, float x, float y) {
        // A height of 24 lies an eighth above the bottom of the boxes at 23.875, so the point is
        // inside the areas' height range. West and south share y from 0 to 224 at x = 224, which
        // gives the middle (224, 112).
        const float at[3] = {x, y, 24};
        b.AddReachability(from, to, 2, at, at, 1);
        b.AddReachability(to, from, 2, at, at, 1);
    };
    walk(west, south, 224, 112);
    walk(west, north, 224, 400);
    walk(south, east, 288, 112);
    walk(north, east, 288, 400);
    walk(east, doorA, 512, 256);
    walk(doorA, corridor, 528, 256);
    walk(corridor, doorB, 1008, 256);
    walk(doorB, roomB, 1024, 256);
    walk(roomB, doorC, 1280, 512);
    walk(doorC, roomC, 1280, 528);
    // The three doorways are left out of the clusters because they become the portals between
    // them.
    const int clusterA = b.AddCluster({west, east, south, north});
    const int clusterCorridor = b.AddCluster({corridor});
    const int clusterB = b.AddCluster({roomB});
    const int clusterC = b.AddCluster({roomC});
    b.AddPortal(doorA, clusterA, clusterCorridor);
    b.AddPortal(doorB, clusterCorridor, clusterB);
    b.AddPortal(doorC, clusterB, clusterC);
    return b;
}

namespace {

// Where a cell of the open level lies.
enum openRegion_t { OPENREGION_SOLID, OPENREGION_FIELD, OPENREGION_ROOM, OPENREGION_LEDGE };

// The first column past the room (the ledge's wall), and the room's doorway
// row.
int OpenLevel_LedgeWall(const openLevelDesc_t &desc) { return desc.cellsX + (desc.roomCells > 0 ? 1 + desc.roomCells : 0); }
// The middle row of the room, held to the level's last row: 6 room cells give row 3, but row 1 in
// a level of 2 rows.
int OpenLevel_DoorRow(const openLevelDesc_t &desc) { return std::min(desc.roomCells / 2, desc.cellsY - 1); }

// The columns run from west to east as field, wall, room, wall and ledge. With 32 field columns
// and 6 room cells, the wall is column 32, the room 33 to 38, the second wall 39 and the ledge 40.
// The doorway counts as solid here; OpenLevel_Cell picks it out.
openRegion_t OpenLevel_Region(const openLevelDesc_t &desc, int x, int y) {
    if (x < desc.cellsX) return OPENREGION_FIELD;
    if (desc.roomCells > 0 && x > desc.cellsX && x < OpenLevel_LedgeWall(desc)) {
        return y < desc.roomCells ? OPENREGION_ROOM : OPENREGION_SOLID;
    }
    if (desc.ledge && x == OpenLevel_LedgeWall(desc) + 1 && y < 2) return OPENREGION_LEDGE;
    return OPENREGION_SOLID;
}

}  // namespace

// The ledge adds its wall and its own column: 39 becomes 41 in a level of 32 field columns and 6
// room cells. Without a ledge the grid ends with the room or the field.
int OpenLevel_Width(const openLevelDesc_t &desc) { return OpenLevel_LedgeWall(desc) + (desc.ledge ? 2 : 0); }

openLevelCell_t OpenLevel_Cell(const openLevelDesc_t &desc, int x, int y) {
    switch (OpenLevel_Region(desc, x, y)) {
    case OPENREGION_FIELD:
        break;
    case OPENREGION_ROOM:
    case OPENREGION_LEDGE:
        return OPENCELL_FLOOR;
    case OPENREGION_SOLID:
        // The room's wall has its doorway.
        return desc.roomCells > 0 && x == desc.cellsX && y == OpenLevel_DoorRow(desc) ? OPENCELL_PORTAL
                                                                                       : OPENCELL_PILLAR;
    }
    // Needs between 1 and cellsX clusters, or the division here or the remainder below would be by
    // zero.
    const int strip = desc.cellsX / desc.clusters;
    // Portal columns come before pillars and tall rows, so no pillar makes a hole in them. Of 10
    // columns in 3 clusters, each strip is 3 wide and columns 3 and 6 are portals; column 9 is
    // left over and stays in the last strip.
    if (x > 0 && x % strip == 0 && x / strip < desc.clusters) return OPENCELL_PORTAL;
    // Pillars stand in the middle of each square of pillarEvery cells: with 4, where x and y both
    // leave 2. They take precedence over tall rows.
    if (desc.pillarEvery > 0 && x % desc.pillarEvery == desc.pillarEvery / 2 &&
        y % desc.pillarEvery == desc.pillarEvery / 2) {
        return OPENCELL_PILLAR;
    }
    if (desc.tallEvery > 0 && y % desc.tallEvery == desc.tallEvery - 1) return OPENCELL_TALL;
    return OPENCELL_FLOOR;
}

aasWorldLumps_t OpenLevel_Areas(const openLevelDesc_t &desc) {
    AasBuilder b;
    const int width = OpenLevel_Width(desc);
    const int strip = desc.cellsX / desc.clusters;
    // Holds the area number of each cell's floor, row by row. A pillar keeps 0, which AddGridWalks
    // takes as no area.
    std::vector<int> floor(static_cast<size_t>(width * desc.cellsY), 0);
    auto at = [&](int x, int y) -> int & { return floor[static_cast<size_t>(y * width + x)]; };
    auto cellBox = [&](int x, int y, float z0, float z1) {
        aasBoxDesc_t box;
        box.mins[0] = x * OPENLEVEL_CELL, box.mins[1] = y * OPENLEVEL_CELL, box.mins[2] = z0;
        box.maxs[0] = box.mins[0] + OPENLEVEL_CELL, box.maxs[1] = box.mins[1] + OPENLEVEL_CELL, box.maxs[2] = z1;
        return box;
    };
    // The field's floor areas come first, then those east of it (as a
    // compiler numbers the areas of a level's parts one part after another).
    int fieldFloors = 0;
    for (int y = 0; y < desc.cellsY; y++) {
        for (int x = 0; x < width; x++) {
            const openLevelCell_t kind = OpenLevel_Cell(desc, x, y);
            if (kind == OPENCELL_PILLAR || x >= desc.cellsX) continue;
            // A tall cell's box reaches the top of the level and gets no air area; the others stop
            // at the floor layer and have one added above them later.
            aasBoxDesc_t box = cellBox(x, y, OPENLEVEL_STAND, kind == OPENCELL_TALL ? OPENLEVEL_TOP : OPENLEVEL_FLOOR_TOP);
            if (kind == OPENCELL_FLOOR) {
                const int k = fieldFloors++;
                // Counts plain floor cells, not portals or tall ones. With a step of 10, floors 5,
                // 15 and 25 get the first, the second and both flags, and floor 35 starts over.
                if (desc.noEntryEvery > 0 && k % desc.noEntryEvery == desc.noEntryEvery / 2) {
                    static constexpr int kNoEntry[3] = {AREACONTENTS_NOENTRY, AREACONTENTS_NOENTRY2,
                                                        AREACONTENTS_NOENTRY | AREACONTENTS_NOENTRY2};
                    box.contents = kNoEntry[(k / desc.noEntryEvery) % 3];
                }
            }
            at(x, y) = b.AddBox(box);
        }
    }
    for (int y = 0; y < desc.cellsY; y++) {
        for (int x = desc.cellsX; x < width; x++) {
            const openLevelCell_t kind = OpenLevel_Cell(desc, x, y);
            if (kind == OPENCELL_PILLAR) continue;
            at(x, y) = b.AddBox(cellBox(x, y, OPENLEVEL_STAND, OPENLEVEL_FLOOR_TOP));
        }
    }
    // The clusters' areas: the strips', the room's and the ledge's cells,
    // then the air above them.
    std::vector<std::vector<int>> clusters(static_cast<size_t>(desc.clusters) + 2);
    // Columns left over by the division join the last strip: with strips of 3 and 3 clusters,
    // column 9 would give 3 and is held to 2.
    auto stripOf = [&](int x) { return std::min(x / strip, desc.clusters - 1); };
    auto clusterOf = [&](int x, int y) {
        switch (OpenLevel_Region(desc, x, y)) {
        case OPENREGION_ROOM:
            return desc.clusters;
        case OPENREGION_LEDGE:
            return desc.clusters + 1;
        default:
            // The wall's doorway also ends up here, so the air above it goes to the field's last
            // strip.
            return stripOf(x);
        }
    };
    for (int y = 0; y < desc.cellsY; y++) {
        for (int x = 0; x < width; x++) {
            const openLevelCell_t kind = OpenLevel_Cell(desc, x, y);
            // Portal cells are passed over, because AddPortal places them between two clusters.
            if (kind == OPENCELL_FLOOR || kind == OPENCELL_TALL) clusters[static_cast<size_t>(clusterOf(x, y))].push_back(at(x, y));
        }
    }
    for (int y = 0; y < desc.cellsY; y++) {
        for (int x = 0; x < width; x++) {
            const openLevelCell_t kind = OpenLevel_Cell(desc, x, y);
            if (kind != OPENCELL_FLOOR && kind != OPENCELL_PORTAL) continue;
            const int air = b.AddBox(cellBox(x, y, OPENLEVEL_FLOOR_TOP, OPENLEVEL_TOP));
            // Air areas get no links from AddGridWalks, which sees floor areas alone, so
            // BuildClusters numbers them after the areas that have reachabilities. Left out of the
            // clusters, they keep cluster 0.
            if (desc.airInClusters) clusters[static_cast<size_t>(clusterOf(x, y))].push_back(air);
        }
    }
    b.AddGridWalks(width, desc.cellsY, OPENLEVEL_CELL, 0, [&](int x, int y) { return at(x, y); });
    for (const std::vector<int> &areas : clusters) {
        // Skipping an empty list moves later clusters down by one. The portals below assume strip
        // s is cluster s + 1 and the room comes right after the strips, so each strip must have an
        // area. A missing room moves just the ledge, which no portal refers to.
        if (!areas.empty()) b.AddCluster(areas);
    }
    // A portal cell of the field joins the strip to its west (front) and the
    // one it begins (back); the room's doorway joins the field's last strip
    // and the room.
    for (int x = 0; x < desc.cellsX; x++) {
        for (int y = 0; y < desc.cellsY; y++) {
            // Strips count from 0 and clusters from 1, so the strip to the west has the number
            // stripOf(x). With strips of 8, column 8 is in strip 1 and joins cluster 1 to cluster
            // 2.
            if (OpenLevel_Cell(desc, x, y) == OPENCELL_PORTAL) b.AddPortal(at(x, y), stripOf(x), stripOf(x) + 1);
        }
    }
    if (desc.roomCells > 0) b.AddPortal(at(desc.cellsX, OpenLevel_DoorRow(desc)), desc.clusters, desc.clusters + 1);
    return b.Build();
}

}  // namespace zaln::tools
