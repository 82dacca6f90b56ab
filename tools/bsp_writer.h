// Writer of compiled map files (version 47), byte for byte.
//
// Two levels:
//  - bspLumps_t holds every lump as records; BSP_Write lays them out after
//    the 144-byte header in lump order, each at a 4-byte aligned offset.
//    Tests change records (or whole lumps) here to make malformed maps.
//  - BspBuilder describes a map by its brushes, inline models, patches,
//    zones (boxes that give the leafs inside them an area and a cluster),
//    visibility and entities, and builds the node tree by splitting space on
//    the axial faces of brushes and zones, as a map compiler would for
//    axial geometry. As a compiler does, it also writes leaves that no node
//    names: leaf 0 (empty) and, after the tree's, one per inline model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/cm.h"

namespace zaln::tools {

// Content bits of the sample game's shaders.
inline constexpr int MAPCONTENTS_SOLID = 0x1;
inline constexpr int MAPCONTENTS_LAVA = 0x8;
inline constexpr int MAPCONTENTS_SLIME = 0x10;
inline constexpr int MAPCONTENTS_WATER = 0x20;
inline constexpr int MAPCONTENTS_FOG = 0x40;
inline constexpr int MAPCONTENTS_AREAPORTAL = 0x8000;
inline constexpr int MAPCONTENTS_PLAYERCLIP = 0x10000;
inline constexpr int MAPCONTENTS_MONSTERCLIP = 0x20000;
inline constexpr int MAPCONTENTS_BODY = 0x2000000;
inline constexpr int MAPCONTENTS_TRIGGER = 0x40000000;

// Surface flag bits of the sample game's shaders.
inline constexpr int MAPSURF_NODAMAGE = 0x1;
inline constexpr int MAPSURF_SLICK = 0x2;
inline constexpr int MAPSURF_SKY = 0x4;
inline constexpr int MAPSURF_LADDER = 0x8;
inline constexpr int MAPSURF_NOIMPACT = 0x10;
inline constexpr int MAPSURF_NODRAW = 0x80;
inline constexpr int MAPSURF_NONSOLID = 0x4000;

struct bspLumps_t {
    char ident[4] = {'Z', 'B', 'S', 'P'};
    int32_t version = MAP_FILE_VERSION;

    std::string entities;  // written with a terminating zero byte
    std::vector<mapShader_t> shaders;
    std::vector<mapPlane_t> planes;
    std::vector<mapNode_t> nodes;
    std::vector<mapLeaf_t> leafs;
    std::vector<int32_t> leafSurfaces;
    std::vector<int32_t> leafBrushes;
    std::vector<mapModel_t> models;
    std::vector<mapBrush_t> brushes;
    std::vector<mapBrushSide_t> brushSides;
    std::vector<mapDrawVert_t> drawVerts;
    std::vector<int32_t> drawIndexes;
    std::vector<mapFog_t> fogs;
    std::vector<mapSurface_t> surfaces;
    std::vector<uint8_t> lightmaps;
    std::vector<uint8_t> lightGrid;

    // Visibility: an empty lump unless hasVisibility.
    bool hasVisibility = false;
    int32_t numClusters = 0;
    int32_t clusterBytes = 0;
    std::vector<uint8_t> visRows;  // numClusters rows of clusterBytes

    // A lump given here is written as these bytes in place of the records.
    std::array<std::optional<std::vector<uint8_t>>, MAP_LUMP_COUNT> rawLumps;
};

// The map file of the lumps.
std::vector<uint8_t> BSP_Write(const bspLumps_t &lumps);
// Writes the file (directories must exist); false when it could not.
bool BSP_WriteFile(const std::string &path, const bspLumps_t &lumps);

struct bspVec3_t {
    float x, y, z;
};

struct bspPlaneDesc_t {
    bspVec3_t normal;
    float dist;
    int shader = -1;  // -1: the brush's shader
};

// The plane through the edge a..b that holds the direction `along`, facing
// away from the point `inside`, moved `inset` units towards it: a side of a
// brush whose cross-section along `along` has that edge (the solid just
// behind a curved surface's facets, say).
bspPlaneDesc_t BSP_PlaneThroughEdge(bspVec3_t a, bspVec3_t b, bspVec3_t along, bspVec3_t inside, float inset = 0);

class BspBuilder {
public:
    // Returns the shader index.
    int AddShader(const std::string &name, int surfaceFlags, int contents);

    // A new inline model; returns its index (1, 2, ...). Model 0 is the world.
    int AddModel();

    // An axial box brush of the model. Returns the brush's index in the file
    // (world brushes first, then each inline model's in model order).
    int AddBox(bspVec3_t mins, bspVec3_t maxs, int shader, int model = 0);
    // A wall box of the world with a doorway cut through it along axis
    // `along` (0 x, 1 y) from `from` to `to`, doorHeight high: the boxes
    // before the doorway, after it and above it.
    void AddWallWithDoor(bspVec3_t mins, bspVec3_t maxs, int along, float from, float to, float doorHeight,
                         int shader);
    // A brush of the box's six axial sides followed by further planes
    // (normal pointing out of the brush); the box must contain the brush.
    int AddBrush(bspVec3_t mins, bspVec3_t maxs, const std::vector<bspPlaneDesc_t> &extraPlanes, int shader,
                 int model = 0);
    // A quadratic patch of width × height control points, row by row.
    int AddPatch(int shader, int width, int height, const std::vector<bspVec3_t> &points, int model = 0);

    // Leafs whose centre lies inside the box get this area and cluster (the
    // first zone added that contains it wins; outside every zone -1 and -1).
    void AddZone(bspVec3_t mins, bspVec3_t maxs, int area, int cluster);

    // Visibility rows: visible[r] lists the clusters visible from cluster r.
    void SetVisibility(int numClusters, const std::vector<std::vector<int>> &visible);

    void AddEntity(const std::vector<std::pair<std::string, std::string>> &keys);

    // Planar faces for the brushes' axial sides (shader of the brush), so that
    // the renderer has something to draw. Off by default.
    void SetEmitFaces(bool emit) { emitFaces_ = emit; }

    // The world's node tree stops at this depth (0, the default: it splits
    // until no face crosses a leaf), as a compiler that cuts a big open
    // level only coarsely writes it: a few leafs, each listing the many
    // brushes that touch it.
    void SetTreeDepth(int depth) { treeDepth_ = depth; }

    // A triangle soup of the model, drawn with its vertex colours; three
    // indexes into the points a triangle.
    int AddTriangleSoup(int shader, const std::vector<bspVec3_t> &points, const std::vector<int> &indexes,
                        int model = 0);
    // A flare of the world.
    int AddFlare(int shader, bspVec3_t origin, bspVec3_t normal, bspVec3_t colour);
    // A fog volume over an axial brush (AddBox's index); its visible side is
    // -1 (none) or one of its sides, in the order -x, +x, -y, +y, -z, +z.
    // Surfaces that touch the brush's box are in the fog, but for the sky's.
    int AddFog(int shader, int brush, int visibleSide);
    // Lightmaps for the faces, vertex colours for every vertex and the light
    // grid (sized from the world model's bounds and the first entity's
    // "gridsize"), all lit from the "light" entities ("origin", "light",
    // "_color") with the shadows of solid brushes. Values are written for
    // two overbright bits, as the renderer's colour shift expects by
    // default. Off by default: vertexes are white and faces have no lightmap.
    void SetLighting(bool light) { lighting_ = light; }

    bspLumps_t Build() const;

private:
    struct brushDesc_t {
        bspVec3_t mins, maxs;
        std::vector<bspPlaneDesc_t> extra;
        int shader;
        int model;
    };
    struct patchDesc_t {
        int shader;
        int width, height;
        std::vector<bspVec3_t> points;
        int model;
    };
    struct zoneDesc_t {
        bspVec3_t mins, maxs;
        int area, cluster;
    };

    struct soupDesc_t {
        int shader;
        std::vector<bspVec3_t> points;
        std::vector<int> indexes;
        int model;
    };
    struct flareDesc_t {
        int shader;
        bspVec3_t origin, normal, colour;
    };
    struct fogDesc_t {
        int shader, brush, visibleSide;
    };
    typedef std::vector<std::pair<std::string, std::string>> entityKeys_t;

    std::vector<soupDesc_t> soups_;
    std::vector<flareDesc_t> flares_;
    std::vector<fogDesc_t> fogs_;
    std::vector<entityKeys_t> entityKeys_;
    bool lighting_ = false;

    std::vector<mapShader_t> shaders_;
    std::vector<brushDesc_t> brushes_;
    std::vector<patchDesc_t> patches_;
    std::vector<zoneDesc_t> zones_;
    std::string entities_;
    int numModels_ = 1;
    bool hasVis_ = false;
    int visClusters_ = 0;
    std::vector<std::vector<int>> visible_;
    bool emitFaces_ = false;
    int treeDepth_ = 0;

    friend struct bspTreeBuild_t;
    friend struct bspLighting_t;
};

}  // namespace zaln::tools
