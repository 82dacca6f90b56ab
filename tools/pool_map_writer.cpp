// The island-in-a-pool map (see pool_map_writer.h).
#include "tools/pool_map_writer.h"

namespace zaln::tools {

namespace {

constexpr float ROOM_HALF = 256;
constexpr float WALL = 16;
constexpr float CEILING = 256;

}  // namespace

bspLumps_t PoolMap_Build(const poolMapDesc_t &desc) {
    BspBuilder b;
    const int wall = b.AddShader("textures/test/wall", 0, MAPCONTENTS_SOLID);
    const float bottom = -desc.depth;
    const float R = ROOM_HALF, P = POOL_HALF;
    // The pool's floor under the whole room, the room's floor around the
    // pool, the island, the walls and the ceiling.
    b.AddBox({-R - WALL, -R - WALL, bottom - WALL}, {R + WALL, R + WALL, bottom}, wall);
    b.AddBox({-R, -R, bottom}, {R, -P, 0}, wall);
    b.AddBox({-R, P, bottom}, {R, R, 0}, wall);
    b.AddBox({-R, -P, bottom}, {-P, P, 0}, wall);
    b.AddBox({P, -P, bottom}, {R, P, 0}, wall);
    const float *im = POOL_ISLAND_MINS, *iM = POOL_ISLAND_MAXS;
    b.AddBox({im[0], im[1], bottom}, {iM[0], iM[1], 0}, wall);
    b.AddBox({-R - WALL, -R - WALL, CEILING}, {R + WALL, R + WALL, CEILING + WALL}, wall);
    b.AddBox({-R - WALL, -R - WALL, bottom}, {-R, R + WALL, CEILING}, wall);
    b.AddBox({R, -R - WALL, bottom}, {R + WALL, R + WALL, CEILING}, wall);
    b.AddBox({-R, -R - WALL, bottom}, {R, -R, CEILING}, wall);
    b.AddBox({-R, R, bottom}, {R, R + WALL, CEILING}, wall);
    if (desc.fill != POOL_EMPTY) {
        const int contents = desc.fill == POOL_LAVA    ? MAPCONTENTS_LAVA
                             : desc.fill == POOL_SLIME ? MAPCONTENTS_SLIME
                                                       : MAPCONTENTS_WATER;
        const char *name = desc.fill == POOL_LAVA    ? "textures/test/lava"
                           : desc.fill == POOL_SLIME ? "textures/test/slime"
                                                     : "textures/test/water";
        const int liquid = b.AddShader(name, MAPSURF_NONSOLID, contents);
        const float top = -POOL_LIQUID_GAP;
        // The pool around the island, in four boxes that leave it out.
        b.AddBox({-P, -P, bottom}, {P, im[1], top}, liquid);
        b.AddBox({-P, iM[1], bottom}, {P, P, top}, liquid);
        b.AddBox({-P, im[1], bottom}, {im[0], iM[1], top}, liquid);
        b.AddBox({iM[0], im[1], bottom}, {P, iM[1], top}, liquid);
    }
    b.AddZone({-R - WALL, -R - WALL, bottom - WALL}, {R + WALL, R + WALL, CEILING + WALL}, 0, 0);
    b.SetVisibility(1, {{0}});
    b.AddEntity({{"classname", "worldspawn"}, {"message", "zaln island pool"}});
    b.AddEntity({{"classname", "info_player_deathmatch"}, {"origin", "0 0 24"}, {"angle", "0"}});
    b.AddEntity({{"classname", "light"}, {"origin", "0 0 160"}, {"light", "500"}});
    return b.Build();
}

aasWorldLumps_t PoolMap_Areas(const poolMapDesc_t &) {
    // Where a standing body's origin may be on the island: its floor shrunk
    // by the body's 15-unit half-width, from 24 over the floor to 32 below
    // the ceiling.
    AasBuilder b;
    aasBoxDesc_t island;
    for (int k = 0; k < 2; k++) {
        island.mins[k] = POOL_ISLAND_MINS[k] + 15;
        island.maxs[k] = POOL_ISLAND_MAXS[k] - 15;
    }
    island.mins[2] = 24;
    island.maxs[2] = CEILING - 32;
    b.AddBox(island);
    b.SetOneCluster(true);
    return b.Build();
}

}  // namespace zaln::tools
