// The large map (see large_map_writer.h). Room (i, j) has its interior at
// x 528 i .. 528 i + 512, y 528 j .. 528 j + 512, z 0 .. 256; the walls
// between rooms are 16 thick with a doorway 128 wide and 160 high in the
// middle.
#include "tools/large_map_writer.h"

#include <string>
#include <vector>

namespace zaln::tools {

namespace {

constexpr float kRoom = 512;
constexpr float kWall = 16;
constexpr float kHeight = 256;
constexpr float kDoorHalf = 64;
constexpr float kDoorHeight = 160;
constexpr float kBacking = 1;  // how far behind its patch's facets the solid backing stands

struct largeShaders_t {
    int wall, floor, ceiling, water, lava, grate, door, ice, ramp, caulk;
};

// A wall box along axis `along` (0 x, 1 y) with the doorway at its middle.
void LargeMap_Wall(BspBuilder &b, bspVec3_t mins, bspVec3_t maxs, int along, int shader) {
    const float lo = along == 0 ? mins.x : mins.y, hi = along == 0 ? maxs.x : maxs.y;
    const float mid = (lo + hi) * 0.5f;
    b.AddWallWithDoor(mins, maxs, along, mid - kDoorHalf, mid + kDoorHalf, kDoorHeight, shader);
}

// The furniture of one room whose interior starts at (x, y): varies with
// the room's number so that neighbouring rooms differ.
void LargeMap_Furnish(BspBuilder &b, const largeShaders_t &s, float x, float y, int n) {
    // Four pillars.
    for (int k = 0; k < 4; k++) {
        const float px = x + (k & 1 ? 352 : 128), py = y + (k & 2 ? 352 : 128);
        b.AddBox({px, py, 0}, {px + 32, py + 32, kHeight}, k == n % 4 ? s.ice : s.wall);
    }
    // A stack of crates.
    const float cx = x + 64 + static_cast<float>(n % 3) * 96, cy = y + 224;
    b.AddBox({cx, cy, 0}, {cx + 64, cy + 64, 64}, s.door);
    b.AddBox({cx + 8, cy + 8, 64}, {cx + 56, cy + 56, 112}, s.floor);
    // A grate in the air, a pool and a strip of lava.
    b.AddBox({x + 200, y + 40, 120}, {x + 312, y + 152, 124}, s.grate);
    b.AddBox({x + 320, y + 200, 0}, {x + 448, y + 328, 16}, s.water);
    b.AddBox({x + 40, y + 420, 0}, {x + 200, y + 460, 4}, s.lava);
    // A curved arch over the room's middle: a 3 x 3 patch facing down (its
    // rows run towards -y), z = 180 + 120 t (1 - t) along x. Its collision
    // takes it as two flat spans, up to the top (x + 256, 210) and down
    // again; the solid above each fills it to the ceiling.
    std::vector<bspVec3_t> points;
    for (int r = 2; r >= 0; r--) {
        const float py = y + 192 + 64 * static_cast<float>(r);
        for (int c = 0; c < 3; c++) {
            const float px = x + 160 + 96 * static_cast<float>(c);
            points.push_back({px, py, c == 1 ? 240.0f : 180.0f});
        }
    }
    b.AddPatch(s.ramp, 3, 3, points);
    const bspVec3_t arch[3] = {{x + 160, y, 180}, {x + 256, y, 210}, {x + 352, y, 180}};
    for (int k = 0; k < 2; k++) {
        const bspPlaneDesc_t under =
            BSP_PlaneThroughEdge(arch[k], arch[k + 1], {0, 1, 0}, {arch[k].x, y, kHeight}, kBacking);
        b.AddBrush({arch[k].x, y + 192, 180}, {arch[k + 1].x, y + 320, kHeight}, {under}, s.caulk);
    }
    // A curved ramp against the east wall, facing up, rising to 72 units
    // along +x: its collision has two flat spans, 16 and 40 degrees steep
    // (players walk up both), from (x + 384, 0) to (x + 448, 18) and on to
    // (x + 512, 72); solid under each fills it to the floor.
    points.clear();
    for (int r = 0; r < 3; r++) {
        const float py = y + 24 + 40 * static_cast<float>(r);
        for (int c = 0; c < 3; c++) {
            points.push_back({x + 384 + 64 * static_cast<float>(c), py, c == 2 ? 72.0f : 0.0f});
        }
    }
    b.AddPatch(s.ramp, 3, 3, points);
    {
        const bspVec3_t spans[3] = {{x + 384, y, 0}, {x + 448, y, 18}, {x + 512, y, 72}};
        for (int k = 0; k < 2; k++) {
            const bspPlaneDesc_t top =
                BSP_PlaneThroughEdge(spans[k], spans[k + 1], {0, 1, 0}, {spans[k].x, y, -1}, kBacking);
            b.AddBrush({spans[k].x, y + 24, 0}, {spans[k + 1].x, y + 104, spans[k + 1].z}, {top}, s.caulk);
        }
    }
}

}  // namespace

BspBuilder LargeMap_Describe(int roomsPerSide) {
    if (roomsPerSide < 1) roomsPerSide = 1;
    BspBuilder b;
    largeShaders_t s;
    s.wall = b.AddShader("textures/sample/wall", 0, MAPCONTENTS_SOLID);
    s.floor = b.AddShader("textures/sample/floor", 0, MAPCONTENTS_SOLID);
    s.ceiling = b.AddShader("textures/sample/wall", 0, MAPCONTENTS_SOLID);
    s.water = b.AddShader("textures/sample/water", MAPSURF_NONSOLID, MAPCONTENTS_WATER);
    s.lava = b.AddShader("textures/sample/lava", MAPSURF_NONSOLID, MAPCONTENTS_LAVA);
    s.grate = b.AddShader("textures/sample/grate", 0, MAPCONTENTS_SOLID);
    s.door = b.AddShader("textures/sample/door", 0, MAPCONTENTS_SOLID);
    s.ice = b.AddShader("textures/sample/ice", MAPSURF_SLICK, MAPCONTENTS_SOLID);
    s.ramp = b.AddShader("textures/sample/ramp", 0, MAPCONTENTS_SOLID);
    // The undrawn solid behind the curved surfaces: a patch stops what
    // meets its front only, so nothing may get behind it. It stands a unit
    // behind their facets, so that what meets a patch's front meets the
    // patch first.
    s.caulk = b.AddShader("textures/common/caulk", MAPSURF_NODRAW, MAPCONTENTS_SOLID);
    b.SetEmitFaces(true);
    b.SetLighting(true);

    const float side = LARGEMAP_CELL * static_cast<float>(roomsPerSide) - kWall;
    // Floor and ceiling over the whole square, and the outer walls.
    b.AddBox({-kWall, -kWall, -kWall}, {side + kWall, side + kWall, 0}, s.floor);
    b.AddBox({-kWall, -kWall, kHeight}, {side + kWall, side + kWall, kHeight + kWall}, s.ceiling);
    b.AddBox({-kWall, 0, 0}, {0, side, kHeight}, s.wall);
    b.AddBox({side, 0, 0}, {side + kWall, side, kHeight}, s.wall);
    b.AddBox({-kWall, -kWall, 0}, {side + kWall, 0, kHeight}, s.wall);
    b.AddBox({-kWall, side, 0}, {side + kWall, side + kWall, kHeight}, s.wall);

    b.AddEntity({{"classname", "worldspawn"}, {"message", "large map"}});
    b.AddEntity({{"classname", "info_player_deathmatch"}, {"origin", "64 64 40"}});
    int n = 0;
    for (int i = 0; i < roomsPerSide; i++) {
        for (int j = 0; j < roomsPerSide; j++, n++) {
            const float x = LARGEMAP_CELL * static_cast<float>(i), y = LARGEMAP_CELL * static_cast<float>(j);
            // The walls on the room's +x and +y sides, with their doorways.
            if (i + 1 < roomsPerSide) LargeMap_Wall(b, {x + kRoom, y, 0}, {x + kRoom + kWall, y + kRoom, kHeight}, 1, s.wall);
            if (j + 1 < roomsPerSide) LargeMap_Wall(b, {x, y + kRoom, 0}, {x + kRoom, y + kRoom + kWall, kHeight}, 0, s.wall);
            // The post where four rooms meet.
            if (i + 1 < roomsPerSide && j + 1 < roomsPerSide) {
                b.AddBox({x + kRoom, y + kRoom, 0}, {x + kRoom + kWall, y + kRoom + kWall, kHeight}, s.wall);
            }
            LargeMap_Furnish(b, s, x, y, n);
            b.AddEntity({{"classname", "light"}, {"origin", std::to_string(x + 256) + " " + std::to_string(y + 128) + " 200"},
                         {"light", "400"}});
        }
    }
    b.AddZone({-kWall, -kWall, -kWall}, {side + kWall, side + kWall, kHeight + kWall}, 0, 0);
    return b;
}

bspLumps_t LargeMap_Build(int roomsPerSide) { return LargeMap_Describe(roomsPerSide).Build(); }

}  // namespace zaln::tools
