// Area-awareness files from a description of free space as axis-aligned
// boxes: each box becomes one area with the faces of its six sides (open
// faces shared where two boxes meet, solid ones elsewhere, edges shared
// along partly meeting sides), and a node tree of the boxes' planes locates
// every point. Reachabilities and clusters can be added.
#pragma once

#include <cstdint>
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

// The free space of the build's sample map: its rooms, doorways and
// corridor, with walk reachabilities between boxes that meet, the rooms and
// the corridor as clusters and the doorways as portals.
AasBuilder SampleMap_DescribeAreas();

}  // namespace zaln::tools
