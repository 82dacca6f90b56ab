// Area-awareness files from a description of free space as axis-aligned
// boxes: each box becomes one area with the faces of its six sides (open
// faces shared where two boxes meet, solid ones elsewhere, edges shared
// along partly meeting sides), and a node tree of the boxes' planes locates
// every point. Reachabilities and clusters can be added.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "botlib/botlib.h"

namespace zaln::tools {

// Sides of a box, for its ladder faces.
enum aasBoxSide_t : unsigned {
    AASSIDE_MINUS_X = 1,
    AASSIDE_PLUS_X = 2,
    AASSIDE_MINUS_Y = 4,
    AASSIDE_PLUS_Y = 8,
    AASSIDE_MINUS_Z = 16,  // the floor
};

struct aasBoxDesc_t {
    float mins[3];
    float maxs[3];
    int presencetype = PRES_NORMAL | PRES_CROUCH;
    int contents = 0;
    int areaflags = AREA_GROUNDED;
    unsigned ladderSides = 0;  // aasBoxSide_t bits
};

// The lumps of a world, in record form.
struct aasWorldLumps_t {
    std::vector<aasBBox_t> bboxes;
    std::vector<aasVertex_t> vertexes;
    std::vector<aasPlane_t> planes;
    std::vector<aasEdge_t> edges;
    std::vector<int32_t> edgeIndex;
    std::vector<aasFace_t> faces;
    std::vector<int32_t> faceIndex;
    std::vector<aasArea_t> areas;
    std::vector<aasAreaSettings_t> settings;
    std::vector<botReachability_t> reachabilities;
    std::vector<aasNode_t> nodes;
    std::vector<aasPortal_t> portals;
    std::vector<int32_t> portalIndex;
    std::vector<aasCluster_t> clusters;
};

class AasBuilder {
public:
    // Adds a box; returns its area number (boxes are numbered from 1).
    int AddBox(const aasBoxDesc_t &box);
    // A reachability from one area to another.
    void AddReachability(int fromArea, int toArea, int travelType, const float start[3], const float end[3],
                         int travelTime);
    // Walk reachabilities both ways between two areas of a grid of square
    // cells (x east, y north): for every cell whose area (area(x, y), 0
    // none) has a neighbour to the east or north, through the middle of the
    // side they share at standing height; the grid starts at x = shiftX.
    void AddGridWalks(int cellsX, int cellsY, float cell, float shiftX, const std::function<int(int, int)> &area);
    // Puts all areas into one cluster.
    void SetOneCluster(bool on) { oneCluster_ = on; }
    // A cluster of the given areas; returns its number (from 1). Areas are
    // numbered inside it as routing expects: those with reachabilities
    // first, then its portals with reachabilities, then the others.
    int AddCluster(const std::vector<int> &areas);
    // A portal area joining two clusters; returns the portal number (from 1).
    int AddPortal(int area, int frontCluster, int backCluster);
    aasWorldLumps_t Build() const;

private:
    struct reach_t {
        int from;
        botReachability_t r;
    };
    std::vector<aasBoxDesc_t> boxes_;
    std::vector<reach_t> reach_;
    bool oneCluster_ = false;
    std::vector<std::vector<int>> clusters_;
    struct portal_t {
        int area, front, back;
    };
    std::vector<portal_t> portals_;
    void BuildClusters(aasWorldLumps_t &w) const;
};

// The file's bytes: the header (scrambled) and the lumps in order.
std::vector<uint8_t> AAS_WriteFileBytes(const aasWorldLumps_t &world, int bspChecksum);
bool AAS_WriteFile(const std::string &path, const aasWorldLumps_t &world, int bspChecksum);

// A big open level in the shape of a large outdoor map: a field of 64-unit
// cells with a solid pillar here and there and sight lines across the whole
// level, split along x into a few wide strips (the clusters) by columns of
// portal cells. Most cells are a floor area of standing height with an area
// of open air above it (no reachabilities); the cells of every
// tallEvery-th row are each one tall area whose centre is too high above
// the floor to find it (so no waypoint and no visibility row), as the big
// open areas of real levels are. Neighbouring floor cells have walk
// reachabilities both ways.
//
// East of the field there may be more, as real open levels have: a side
// room of roomCells x roomCells floor cells behind a wall whose one doorway
// cell is the room's only portal (the room a cluster of its own), and a
// ledge of two cells walled off from everything (a cluster of two areas).
// With one strip, the field is one large cluster behind that one portal.
struct openLevelDesc_t {
    int cellsX = 96;
    int cellsY = 72;
    int clusters = 3;
    int pillarEvery = 12;  // a pillar at every 12th cell in x and y (from 6); 0: none
    int tallEvery = 4;     // every 4th row of cells (from the 4th) is tall; 0: none
    int roomCells = 0;     // the side room's cells along each side; 0: no room
    bool ledge = false;    // the walled-off ledge of two cells
    // The air areas above the floor in the clusters of their cells, or in
    // none, as the flood of a compiler (along reachabilities) leaves them.
    bool airInClusters = true;
    // Every noEntryEvery-th floor cell of the field (from the middle one of
    // the first run) is a no-entry area, in turn of contents 0x100, 0x400 and
    // both; 0: none.
    int noEntryEvery = 0;
    // The map: the node tree stops at this depth (0: split until no face
    // crosses a leaf), and the ground is one brush every two cells with
    // bevelled top edges (ten sides) rather than one slab, as a compiler
    // that cuts a big level coarsely writes it: a few leafs of many brushes
    // each.
    int treeDepth = 0;
    bool groundTiles = false;
};
// The areas hold where a player's origin may be (the map's floor is at 0, a
// standing origin 24 above it).
inline constexpr float OPENLEVEL_CELL = 64;
inline constexpr float OPENLEVEL_STAND = 24;       // the bottom of every floor area
inline constexpr float OPENLEVEL_FLOOR_TOP = 152;  // the top of a floor cell's area
inline constexpr float OPENLEVEL_TOP = 640;        // the top of every area; the map's sky is above
enum openLevelCell_t { OPENCELL_PILLAR, OPENCELL_FLOOR, OPENCELL_TALL, OPENCELL_PORTAL };
// Cells along x: the field's and those of the room and the ledge east of it.
int OpenLevel_Width(const openLevelDesc_t &desc);
// The cell at (x, y), 0 <= x < OpenLevel_Width and 0 <= y < cellsY; solid
// cells (the walls east of the field too) are pillars.
openLevelCell_t OpenLevel_Cell(const openLevelDesc_t &desc, int x, int y);
aasWorldLumps_t OpenLevel_Areas(const openLevelDesc_t &desc);

// The free space of the build's sample map: its rooms, doorways and
// corridor, with walk reachabilities between boxes that meet, the rooms and
// the corridor as clusters and the doorways as portals.
AasBuilder SampleMap_DescribeAreas();

}  // namespace zaln::tools
