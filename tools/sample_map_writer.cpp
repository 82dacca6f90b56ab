// The sample map (see sample_map_writer.h).
//
// Plan (z up, floors at z = 0, walls 16 thick):
//
//   y 1040 +-----------+
//          |  room C   |            room A   x 0..512,     y 0..512
//   y  528 +---door----+            corridor x 528..1008,  y 192..320, 128 high
//   y  512 +-----------+            room B   x 1024..1536, y 0..512
//  room A  |= corridor=|  room B    room C   x 1024..1536, y 528..1040
//          +-----------+
//
// Each doorway holds a door (an inline model) and a thin area-portal brush
// on the line between the two areas it joins.
#include "tools/sample_map_writer.h"

#include <string>
#include <vector>

namespace zaln::tools {

namespace {

constexpr float kWall = 16;
constexpr float kRoomHeight = 256;
constexpr float kDoorHeight = 128;
constexpr float kBacking = 1;  // how far behind its patch's facets the solid backing stands

struct shaders_t {
    int wall, floor, water, lava, slime, clip, areaportal, door, trigger, slick, ramp, fog, flare, sky, mirror, portal,
        caulk;
};

// Floor, ceiling (of the shader `ceiling`) and the walls of a room whose
// interior is mins .. maxs; a wall given in `skip` (0 -x, 1 +x, 2 -y, 3 +y)
// is left to the caller.
void SampleMap_Room(BspBuilder &b, const shaders_t &s, bspVec3_t mins, bspVec3_t maxs, unsigned skip, int ceiling) {
    b.AddBox({mins.x - kWall, mins.y - kWall, mins.z - kWall}, {maxs.x + kWall, maxs.y + kWall, mins.z}, s.floor);
    b.AddBox({mins.x - kWall, mins.y - kWall, maxs.z}, {maxs.x + kWall, maxs.y + kWall, maxs.z + kWall}, ceiling);
    if (!(skip & 1)) b.AddBox({mins.x - kWall, mins.y, mins.z}, {mins.x, maxs.y, maxs.z}, s.wall);
    if (!(skip & 2)) b.AddBox({maxs.x, mins.y, mins.z}, {maxs.x + kWall, maxs.y, maxs.z}, s.wall);
    if (!(skip & 4)) b.AddBox({mins.x - kWall, mins.y - kWall, mins.z}, {maxs.x + kWall, mins.y, maxs.z}, s.wall);
    if (!(skip & 8)) b.AddBox({mins.x - kWall, maxs.y, mins.z}, {maxs.x + kWall, maxs.y + kWall, maxs.z}, s.wall);
}

std::string SampleMap_Vec(float x, float y, float z) {
    char text[96];
    std::snprintf(text, sizeof(text), "%g %g %g", x, y, z);
    return text;
}

}  // namespace

BspBuilder SampleMap_Describe() {
    BspBuilder b;
    shaders_t s;
    s.wall = b.AddShader("textures/sample/wall", 0, MAPCONTENTS_SOLID);
    s.floor = b.AddShader("textures/sample/floor", 0, MAPCONTENTS_SOLID);
    s.water = b.AddShader("textures/sample/water", MAPSURF_NONSOLID, MAPCONTENTS_WATER);
    s.lava = b.AddShader("textures/sample/lava", MAPSURF_NONSOLID, MAPCONTENTS_LAVA);
    s.slime = b.AddShader("textures/sample/slime", MAPSURF_NONSOLID, MAPCONTENTS_SLIME);
    s.clip = b.AddShader("textures/common/clip", MAPSURF_NODRAW, MAPCONTENTS_PLAYERCLIP);
    s.areaportal = b.AddShader("textures/common/areaportal", MAPSURF_NODRAW | MAPSURF_NONSOLID, MAPCONTENTS_AREAPORTAL);
    s.door = b.AddShader("textures/sample/door", 0, MAPCONTENTS_SOLID);
    s.trigger = b.AddShader("textures/common/trigger", MAPSURF_NODRAW, MAPCONTENTS_TRIGGER);
    s.slick = b.AddShader("textures/sample/ice", MAPSURF_SLICK, MAPCONTENTS_SOLID);
    s.ramp = b.AddShader("textures/sample/ramp", 0, MAPCONTENTS_SOLID);
    s.fog = b.AddShader("textures/sample/fog", MAPSURF_NONSOLID, MAPCONTENTS_FOG);
    s.flare = b.AddShader("textures/sample/flare", MAPSURF_NONSOLID, 0);
    s.sky = b.AddShader("textures/sample/sky", MAPSURF_SKY | MAPSURF_NOIMPACT, MAPCONTENTS_SOLID);
    s.mirror = b.AddShader("textures/sample/mirror", MAPSURF_NONSOLID, 0);
    s.portal = b.AddShader("textures/sample/portal", MAPSURF_NONSOLID, 0);
    // The undrawn solid behind the curved surfaces, as a map has it: a
    // patch stops what meets its front only, so nothing may get behind it.
    // It stands a unit behind their facets (no box fits between), so that
    // what meets a patch's front meets the patch first.
    s.caulk = b.AddShader("textures/common/caulk", MAPSURF_NODRAW, MAPCONTENTS_SOLID);
    b.SetEmitFaces(true);
    b.SetLighting(true);

    // Room A with its east wall cut for the corridor.
    SampleMap_Room(b, s, {0, 0, 0}, {512, 512, kRoomHeight}, 2, s.wall);
    b.AddWallWithDoor({512, 0, 0}, {512 + kWall, 512, kRoomHeight}, 1, 192, 320, kDoorHeight, s.wall);

    // Room B: west wall cut for the corridor, north wall cut for room C.
    SampleMap_Room(b, s, {1024, 0, 0}, {1536, 512, kRoomHeight}, 1 | 8, s.wall);
    b.AddWallWithDoor({1024 - kWall, 0, 0}, {1024, 512, kRoomHeight}, 1, 192, 320, kDoorHeight, s.wall);
    b.AddWallWithDoor({1024 - kWall, 512, 0}, {1536 + kWall, 512 + kWall, kRoomHeight}, 0, 1216, 1344, kDoorHeight,
                      s.wall);

    // Room C, open to the sky; its south wall is room B's north wall.
    SampleMap_Room(b, s, {1024, 528, 0}, {1536, 1040, kRoomHeight}, 4, s.sky);

    // The corridor: an icy floor, ceiling and side walls between the doorways.
    b.AddBox({512 + kWall, 192 - kWall, -kWall}, {1024 - kWall, 320 + kWall, 0}, s.slick);
    b.AddBox({512 + kWall, 192 - kWall, kDoorHeight}, {1024 - kWall, 320 + kWall, kDoorHeight + kWall}, s.wall);
    b.AddBox({512 + kWall, 192 - kWall, 0}, {1024 - kWall, 192, kDoorHeight}, s.wall);
    b.AddBox({512 + kWall, 320, 0}, {1024 - kWall, 320 + kWall, kDoorHeight}, s.wall);

    // Room A: a pillar, a wedge ramp (one sloped side), a player-clip column.
    b.AddBox({224, 224, 0}, {288, 288, kRoomHeight}, s.wall);
    // Slope rising 1 in 2 along +x from (64, *, 0) to (192, *, 64).
    b.AddBrush({64, 320, 0}, {192, 448, 64}, {{{-0.4472136f, 0, 0.8944272f}, -28.621670f}}, s.ramp);
    b.AddBox({400, 32, 0}, {448, 80, kRoomHeight}, s.clip);

    // Room B: a water pool; room C: a lava pit, a slime tank and a fog bank.
    b.AddBox({1088, 64, 0}, {1280, 256, 48}, s.water);
    b.AddBox({1408, 880, 0}, {1504, 976, 16}, s.lava);
    b.AddBox({1056, 880, 0}, {1120, 976, 32}, s.slime);
    const int fogBank = b.AddBox({1056, 560, 128}, {1504, 720, kRoomHeight}, s.fog);
    b.AddFog(s.fog, fogBank, 4);  // seen from below

    // Room B: a curved ramp rising along +x from the floor to 64 units,
    // z = 64 ((x - 1300) / 192)^2, for y 300 .. 460, facing up, up to 34
    // degrees steep. Its collision splits it into two flat spans, from
    // (1300, 0) to (1396, 16) and on to (1492, 64), 9 and 27 degrees steep;
    // solid under each fills it to the floor.
    std::vector<bspVec3_t> ramp;
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++) ramp.push_back({1300.0f + 96 * col, 300.0f + 80 * row, col == 2 ? 64.0f : 0.0f});
    }
    b.AddPatch(s.ramp, 3, 3, ramp);
    {
        const bspVec3_t span[3] = {{1300, 300, 0}, {1396, 300, 16}, {1492, 300, 64}};
        for (int k = 0; k < 2; k++) {
            const bspPlaneDesc_t top =
                BSP_PlaneThroughEdge(span[k], span[k + 1], {0, 1, 0}, {span[k].x, 300, -1}, kBacking);
            b.AddBrush({span[k].x, 300, 0}, {span[k + 1].x, 460, span[k + 1].z}, {top}, s.caulk);
        }
    }

    // Room C: a bulge of the east wall made of two patches that share an
    // edge, bowed 3 units, which has 3 control points on one side and 5 on
    // the other; the renderer stitches the coarser one to the finer. Its
    // rows run down from the top, so that it faces the room. Its collision
    // takes each curve as two flat spans in plan, and the solid behind them
    // fills the bulge to the wall.
    {
        const float bow[5] = {0, 3, 3, 3, 0};  // of the shared edge, at the 5 heights
        std::vector<bspVec3_t> south, north;
        for (int row = 2; row >= 0; row--) {
            const float z = 128.0f * static_cast<float>(row), x = 1488 - 2 * bow[2 * row];
            for (bspVec3_t p : {bspVec3_t{1536, 736, z}, bspVec3_t{x, 736, z}, bspVec3_t{x, 784, z}}) south.push_back(p);
        }
        for (int row = 4; row >= 0; row--) {
            const float z = 64.0f * static_cast<float>(row), x = 1488 - bow[row];
            for (bspVec3_t p : {bspVec3_t{x, 784, z}, bspVec3_t{x, 832, z}, bspVec3_t{1536, 832, z}}) north.push_back(p);
        }
        b.AddPatch(s.ramp, 3, 3, south);
        b.AddPatch(s.ramp, 3, 5, north);

        // The spans' ends: each curve's ends and its middle, (p0 + 2 p1 + p2) / 4.
        const bspVec3_t spans[5] = {{1536, 736, 0}, {1500, 748, 0}, {1488, 784, 0}, {1500, 820, 0}, {1536, 832, 0}};
        std::vector<bspPlaneDesc_t> sides;
        for (int k = 0; k < 4; k++) {
            sides.push_back(BSP_PlaneThroughEdge(spans[k], spans[k + 1], {0, 0, 1}, {1530, 784, 0}, kBacking));
        }
        b.AddBrush({1488, 736, 0}, {1536, 832, kRoomHeight}, sides, s.caulk);
    }

    // Room B: a small pyramid (a triangle soup) on the floor; room C: a
    // flare on the north wall.
    b.AddTriangleSoup(s.ramp, {{1450, 40, 0}, {1482, 40, 0}, {1482, 72, 0}, {1450, 72, 0}, {1466, 56, 48}},
                      {0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0});
    b.AddFlare(s.flare, {1280, 1032, 160}, {0, -1, 0}, {1, 0.8f, 0.5f});

    // Room A: a mirror on the east wall; room C: on its west wall a portal
    // showing the room from its north-east corner. Each a unit before its
    // wall, so the wall behind never covers it, and nothing a player or a
    // bot bumps into: quads of their own (triangle soups), not brushes.
    b.AddTriangleSoup(s.mirror, {{511, 32, 32}, {511, 160, 32}, {511, 160, 192}, {511, 32, 192}}, {0, 1, 2, 0, 2, 3});
    b.AddTriangleSoup(s.portal, {{1025, 864, 32}, {1025, 736, 32}, {1025, 736, 160}, {1025, 864, 160}},
                      {0, 1, 2, 0, 2, 3});

    // Area portals on the line between each doorway's two areas.
    b.AddBox({519, 192, 0}, {521, 320, kDoorHeight}, s.areaportal);
    b.AddBox({1015, 192, 0}, {1017, 320, kDoorHeight}, s.areaportal);
    b.AddBox({1216, 519, 0}, {1344, 521, kDoorHeight}, s.areaportal);

    // The doors and a trigger in room C, as inline models.
    int door1 = b.AddModel();
    b.AddBox({512, 192, 0}, {512 + kWall, 320, kDoorHeight}, s.door, door1);
    int door2 = b.AddModel();
    b.AddBox({1024 - kWall, 192, 0}, {1024, 320, kDoorHeight}, s.door, door2);
    int door3 = b.AddModel();
    b.AddBox({1216, 512, 0}, {1344, 512 + kWall, kDoorHeight}, s.door, door3);
    int trigger = b.AddModel();
    b.AddBox({1216, 768, 0}, {1344, 896, 96}, s.trigger, trigger);

    // Zones: each room and the corridor, with each doorway split at its portal.
    b.AddZone({0, 0, 0}, {512, 512, kRoomHeight}, SAMPLEMAP_ROOM_A, SAMPLEMAP_ROOM_A);
    b.AddZone({512, 192, 0}, {520, 320, kDoorHeight}, SAMPLEMAP_ROOM_A, SAMPLEMAP_ROOM_A);
    b.AddZone({520, 192, 0}, {1016, 320, kDoorHeight}, SAMPLEMAP_CORRIDOR, SAMPLEMAP_CORRIDOR);
    b.AddZone({1016, 192, 0}, {1024, 320, kDoorHeight}, SAMPLEMAP_ROOM_B, SAMPLEMAP_ROOM_B);
    b.AddZone({1024, 0, 0}, {1536, 512, kRoomHeight}, SAMPLEMAP_ROOM_B, SAMPLEMAP_ROOM_B);
    b.AddZone({1216, 512, 0}, {1344, 520, kDoorHeight}, SAMPLEMAP_ROOM_B, SAMPLEMAP_ROOM_B);
    b.AddZone({1216, 520, 0}, {1344, 528, kDoorHeight}, SAMPLEMAP_ROOM_C, SAMPLEMAP_ROOM_C);
    b.AddZone({1024, 528, 0}, {1536, 1040, kRoomHeight}, SAMPLEMAP_ROOM_C, SAMPLEMAP_ROOM_C);

    // Each room sees itself and its neighbours through the doorways.
    b.SetVisibility(4, {{0, 1}, {0, 1, 2}, {1, 2, 3}, {2, 3}});

    b.AddEntity({{"classname", "worldspawn"}, {"message", "zaln sample map"}, {"gridsize", "64 64 128"}});
    b.AddEntity({{"classname", "info_player_deathmatch"}, {"origin", SampleMap_Vec(128, 128, 24)}, {"angle", "0"}});
    b.AddEntity({{"classname", "info_player_deathmatch"}, {"origin", SampleMap_Vec(1400, 150, 24)}, {"angle", "180"}});
    b.AddEntity({{"classname", "info_player_deathmatch"}, {"origin", SampleMap_Vec(1280, 960, 24)}, {"angle", "270"}});
    b.AddEntity({{"classname", "func_door"}, {"model", std::string("*").append(std::to_string(door1))}, {"angle", "-1"}});
    b.AddEntity({{"classname", "func_door"}, {"model", std::string("*").append(std::to_string(door2))}, {"angle", "-1"}});
    b.AddEntity({{"classname", "func_door"}, {"model", std::string("*").append(std::to_string(door3))}, {"angle", "-2"}});
    b.AddEntity({{"classname", "trigger_multiple"}, {"model", std::string("*").append(std::to_string(trigger))},
                 {"message", "the lava room"}});
    b.AddEntity({{"classname", "item_health"}, {"origin", SampleMap_Vec(320, 96, 16)}, {"count", "25"}});
    b.AddEntity({{"classname", "light"}, {"origin", SampleMap_Vec(384, 384, 200)}, {"light", "500"}, {"_color", "1 0.9 0.75"}});
    b.AddEntity({{"classname", "light"}, {"origin", SampleMap_Vec(1280, 256, 200)}, {"light", "500"}, {"_color", "0.75 0.9 1"}});
    b.AddEntity({{"classname", "light"}, {"origin", SampleMap_Vec(1280, 784, 200)}, {"light", "500"}});
    // Where the client game finds the mirror, the portal and its camera
    // (a surface without a target is a mirror), and the coronas of two lamps:
    // one over the corridor's doorway, one on the west wall.
    b.AddEntity({{"classname", "misc_portal_surface"}, {"origin", SampleMap_Vec(511, 96, 112)}});
    b.AddEntity({{"classname", "misc_portal_surface"}, {"origin", SampleMap_Vec(1025, 800, 96)}, {"target", "roomcam"}});
    b.AddEntity({{"classname", "misc_portal_camera"}, {"origin", SampleMap_Vec(1500, 1000, 200)}, {"angles", "25 -135 0"},
                 {"targetname", "roomcam"}});
    b.AddEntity({{"classname", "corona"}, {"origin", SampleMap_Vec(496, 256, 176)}, {"scale", "0.25"},
                 {"_color", "1 0.9 0.6"}});
    b.AddEntity({{"classname", "corona"}, {"origin", SampleMap_Vec(16, 100, 150)}, {"scale", "0.25"},
                 {"_color", "0.6 0.8 1"}});
    return b;
}

// Built once: the lighting takes a while, and many tests start from the map.
bspLumps_t SampleMap_Build() {
    static const bspLumps_t built = SampleMap_Describe().Build();
    return built;
}

bspLumps_t SampleMap_BuildWithSpots(const std::string &spotClass) {
    bspLumps_t lumps = SampleMap_Build();
    const std::string deathmatch = "\"info_player_deathmatch\"";
    const std::string other = "\"" + spotClass + "\"";
    std::string &text = lumps.entities;
    for (size_t at = 0; (at = text.find(deathmatch, at)) != std::string::npos; at += other.size()) {
        text.replace(at, deathmatch.size(), other);
    }
    return lumps;
}

}  // namespace zaln::tools
