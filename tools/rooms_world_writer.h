// A big generated level for the bot library's load-time work: a square of
// rooms of 64-unit cells, one cell of wall between rooms with a doorway
// cell in the middle of each wall, and single-cell pillars inside the
// rooms. The map's brushes and the area file describe the same level: every
// free cell is one area (its box 128 units high over the floor at z = 0),
// neighbouring cells have walk reachabilities both ways, each room is a
// cluster and each doorway a portal.
#pragma once

#include "tools/aas_writer.h"
#include "tools/bsp_writer.h"

namespace zaln::tools {

struct roomsWorldDesc_t {
    int rooms = 8;        // rooms along each side
    int roomCells = 11;   // cells along each side of a room
    int pillarEvery = 4;  // a pillar at every 4th cell of a room in x and y (from 2); 0: none
    float areaShift = 0;  // the area file's boxes moved this far along x (the map stays)
    bool reversed = false;  // the area file's boxes numbered from the level's far corner
};

inline constexpr float ROOMSWORLD_CELL = 64;
inline constexpr float ROOMSWORLD_HEIGHT = 256;

bspLumps_t RoomsWorld_Map(const roomsWorldDesc_t &desc);
aasWorldLumps_t RoomsWorld_Areas(const roomsWorldDesc_t &desc);

// The map of the open level (aas_writer.h, OpenLevel_Areas): its floor, sky,
// outer walls and pillars.
bspLumps_t OpenLevel_Map(const openLevelDesc_t &desc);

}  // namespace zaln::tools
