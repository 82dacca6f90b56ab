// The "course" map: a run of obstacles for bot movement, described once as
// the free space a player's origin may take (area boxes) plus water, inline
// models and entities. The map's brushes are that space grown by the
// player's box, so the map and its area files always agree; the area files
// carry no reachabilities or clusters, which the bot library computes.
//
//   A  start            floor  0 (map)         x    0 .. 256
//   B  an 18-unit step  floor 18               x  256 .. 512
//   C  a 12-unit step   floor 30               x  512 .. 768
//   D  a 40-unit barrier floor 70              x  768 .. 1024
//   E  a ledge down     floor  0               x 1024 .. 1280
//   G  a 128-unit gap over a pit with water, a ladder up its far wall
//   F  floor 0 with a jump pad that throws the bot up onto H (floor 200)
//   H  a teleporter at its end, to M
//   M  a room with a lift (func_plat) up to U (floor 128)
//   U  a 256-unit gap crossed on a platform bobbing along x (func_bobbing)
//   V  the goal
//   beyond V, gaps of 100 (level), 150 (32 up), 200 (level), 200 (24 up)
//   and 250 (level, too wide) between floors W1 to W5
// and, in the pit's wall under E, a shelf left from the pool by a water jump.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/aas_writer.h"
#include "tools/bsp_writer.h"

namespace zaln::tools {

// Named areas of the course (area numbers of its files).
enum courseArea_t {
    COURSE_A = 1,
    COURSE_B,
    COURSE_C,
    COURSE_D,
    COURSE_E,
    COURSE_PIT_AIR,
    COURSE_WATER_1,
    COURSE_WATER_2,
    COURSE_LADDER,
    COURSE_F1,
    COURSE_JUMPPAD,
    COURSE_F2,
    COURSE_H1,
    COURSE_TELEPORTER,
    COURSE_M,
    COURSE_SHAFT,
    COURSE_U,
    COURSE_BOB_PIT,
    COURSE_V,
    COURSE_SHELF,
    COURSE_GAP_1,
    COURSE_W1,
    COURSE_GAP_2,
    COURSE_W2,
    COURSE_GAP_3,
    COURSE_W3,
    COURSE_GAP_4,
    COURSE_W4,
    COURSE_GAP_5,
    COURSE_W5,
};

// Inline models of the course.
enum courseModel_t {
    COURSE_MODEL_PLAT = 1,
    COURSE_MODEL_BOBBING = 2,
    COURSE_MODEL_PUSH = 3,
    COURSE_MODEL_TELEPORT = 4,
};

struct courseBox_t {
    bspVec3_t mins, maxs;
};

struct courseDesc_t {
    std::vector<aasBoxDesc_t> areas;  // where a standing origin may be
    std::vector<courseBox_t> water;   // map space
    std::vector<courseBox_t> models;  // inline models 1.., map space, where the map places them
    std::vector<bool> modelIsTrigger;
    std::vector<std::vector<std::pair<std::string, std::string>>> entities;
};

courseDesc_t Course_Describe();
bspLumps_t Course_BuildMap(const courseDesc_t &course);
aasWorldLumps_t Course_BuildAreas(const courseDesc_t &course);

// The player's box around its origin, standing and crouched.
inline constexpr float COURSE_BOX_SIDE = 15;
inline constexpr float COURSE_BOX_BELOW = 24;
inline constexpr float COURSE_BOX_ABOVE = 32;
inline constexpr float COURSE_BOX_ABOVE_CROUCHED = 8;

}  // namespace zaln::tools
