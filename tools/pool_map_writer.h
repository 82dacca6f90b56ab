// A one-room map whose only spawn spot stands on an island in a sunken
// pool: the room's floor at z 0, the pool's floor `depth` below it and the
// pool filled with lava, slime or water up to 2 units below the room's
// floor, or left empty (a deep empty pool is a drop beside the spot). The
// island is the floor of the spot and of one place east of it (a body's
// width and a little more apart), so of the places around the spot only
// that one stands on the island. The pool fills x and y -192 .. 192 of the
// room's -256 .. 256, wider than the places the game tries around a spot
// (four rings of 34-unit steps); the island x -17 .. 51 and y -17 .. 17,
// the spot at 0 0.
// The area-awareness file holds the island's standing space alone, one
// area, enough for bots to be added there.
#pragma once

#include "tools/aas_writer.h"
#include "tools/bsp_writer.h"

namespace zaln::tools {

enum poolFill_t { POOL_EMPTY, POOL_LAVA, POOL_SLIME, POOL_WATER };

struct poolMapDesc_t {
    poolFill_t fill = POOL_LAVA;
    float depth = 16;  // of the pool's floor below the room's
};

inline constexpr float POOL_HALF = 192;
inline constexpr float POOL_ISLAND_MINS[2] = {-17, -17};
inline constexpr float POOL_ISLAND_MAXS[2] = {51, 17};
// How far below the room's floor the pool's liquid ends.
inline constexpr float POOL_LIQUID_GAP = 2;

bspLumps_t PoolMap_Build(const poolMapDesc_t &desc);
aasWorldLumps_t PoolMap_Areas(const poolMapDesc_t &desc);

}  // namespace zaln::tools
