// The build's sample map: three rooms and a corridor joined by doors (area
// portals), with solid and non-solid brushes of several contents, inline
// models for the doors and a trigger, a curved ramp and a bulge of two
// stitched patches (each backed by undrawn solid), a fog bank, a triangle
// soup and a flare, a sky over one room, a mirror and a portal with its
// camera, lit from its light entities (lightmaps, vertex colours and the
// light grid).
#pragma once

#include <string>

#include "tools/bsp_writer.h"

namespace zaln::tools {

// Areas (and clusters, one per area) of the sample map.
enum sampleMapArea_t {
    SAMPLEMAP_ROOM_A = 0,
    SAMPLEMAP_CORRIDOR = 1,
    SAMPLEMAP_ROOM_B = 2,
    SAMPLEMAP_ROOM_C = 3,
};

// Inline models of the sample map.
enum sampleMapModel_t {
    SAMPLEMAP_DOOR_A_CORRIDOR = 1,
    SAMPLEMAP_DOOR_CORRIDOR_B = 2,
    SAMPLEMAP_DOOR_B_C = 3,
    SAMPLEMAP_TRIGGER = 4,
};

BspBuilder SampleMap_Describe();
bspLumps_t SampleMap_Build();
// The sample map with its three player spots of another class than
// "info_player_deathmatch", as in maps made for other kinds of game (a
// class that the game does not know, such as "info_notnull", leaves the map
// without any).
bspLumps_t SampleMap_BuildWithSpots(const std::string &spotClass);

}  // namespace zaln::tools
