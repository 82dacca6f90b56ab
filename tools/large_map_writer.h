// A map of the size of a game's: a square of rooms joined by open doorways,
// each room with pillars, crates, a grate, a pool and a strip of lava, a
// curved arch overhead and a curved ramp up a wall (each patch backed by
// undrawn solid), so that a view sees thousands of surfaces of the sample
// shaders (two-stage lightmapped walls, blended and deformed water, waving
// lava, alpha-tested grates, animated doors). For renderer benchmarks and
// tests that need many surfaces and batches, and for random traces.
#pragma once

#include "tools/bsp_writer.h"

namespace zaln::tools {

// Rooms along each side of the square (at least 1).
BspBuilder LargeMap_Describe(int roomsPerSide);
bspLumps_t LargeMap_Build(int roomsPerSide);

// Size of one room's cell, walls included, on x and y; rooms start at 0.
inline constexpr float LARGEMAP_CELL = 528;

}  // namespace zaln::tools
