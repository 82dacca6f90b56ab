// The course map (see course_map_writer.h).
#include "tools/course_map_writer.h"

#include <algorithm>
#include <cstdio>

namespace zaln::tools {

namespace {

std::string Vec(float x, float y, float z) {
    char text[96];
    std::snprintf(text, sizeof(text), "%g %g %g", x, y, z);
    return text;
}

// Area boxes are in origin space: a map box shrunk by the player's box.
aasBoxDesc_t Area(float x0, float x1, float floorZ, float topZ, int flags = AREA_GROUNDED, int contents = 0) {
    aasBoxDesc_t d;
    d.mins[0] = x0, d.mins[1] = COURSE_BOX_SIDE, d.mins[2] = floorZ + COURSE_BOX_BELOW;
    d.maxs[0] = x1, d.maxs[1] = 128 - COURSE_BOX_SIDE, d.maxs[2] = topZ - COURSE_BOX_ABOVE;
    d.areaflags = flags;
    d.contents = contents;
    return d;
}

}  // namespace

courseDesc_t Course_Describe() {
    courseDesc_t c;
    auto add = [&](const aasBoxDesc_t &box) { c.areas.push_back(box); };
    // Areas meet where their origins meet: a floor's brink lies 15 units
    // inside the area of the higher floor, so neighbouring areas share x.
    add(Area(15, 256, 0, 232));    // A
    add(Area(256, 512, 18, 232));  // B
    add(Area(512, 768, 30, 232));  // C
    add(Area(768, 1024, 70, 232));  // D
    add(Area(1024, 1295, 0, 400));  // E
    // The pit: air above a pool of two areas, the ladder up its far wall.
    aasBoxDesc_t air = Area(1295, 1363, 0, 400, 0);
    aasBoxDesc_t water1 = Area(1295, 1344, -200, 0, AREA_LIQUID, AREACONTENTS_WATER);
    aasBoxDesc_t water2 = Area(1344, 1393, -200, 0, AREA_LIQUID | AREA_LADDER, AREACONTENTS_WATER);
    aasBoxDesc_t ladder = Area(1363, 1393, 0, 400, AREA_LADDER);
    water1.maxs[2] = water2.maxs[2] = air.mins[2] = ladder.mins[2] = -144;
    water2.ladderSides = ladder.ladderSides = AASSIDE_PLUS_X;
    add(air);
    add(water1);
    add(water2);
    add(ladder);
    // F, whose floor the ladder reaches, with the jump pad in its middle.
    aasBoxDesc_t f1 = Area(1393, 1521, 0, 400, AREA_GROUNDED | AREA_LADDER);
    f1.ladderSides = AASSIDE_MINUS_Z;
    add(f1);
    add(Area(1521, 1585, 0, 400, AREA_GROUNDED, AREACONTENTS_JUMPPAD));
    add(Area(1585, 1761, 0, 400));  // F2, under H's brink
    // H, up where the jump pad throws, with the teleporter at its end (a
    // teleporter between two rooms would make a doorway of it).
    add(Area(1761, 1889, 160, 400));
    add(Area(1889, 1953, 160, 400, AREA_GROUNDED, AREACONTENTS_TELEPORTER));
    // M, reached by the teleporter, and the lift's shaft beside it.
    add(Area(2200, 2456, 0, 232));
    add(Area(2456, 2520, 0, 400));
    // U at the lift's top, the gap the bobbing platform crosses, V beyond.
    add(Area(2520, 2776, 128, 400));
    aasBoxDesc_t gap = Area(2776, 3032, -200, 400, 0);
    add(gap);
    add(Area(3032, 3288, 128, 400));
    // A shelf in the pit's wall under E, 12 units above the pool's top: out
    // of the water only by a water jump.
    aasBoxDesc_t shelf = Area(1200, 1295, -156, -40);
    add(shelf);
    // Beyond V, gaps over deep pits from brink to brink (the pits' areas are
    // 30 narrower): 100 level, 150 to a floor 32 higher, 200 level, 200 to a
    // floor 24 higher, and 250 level, which no jump clears.
    const struct {
        float gap, floor;
    } gaps[] = {{100, 128}, {150, 160}, {200, 160}, {200, 184}, {250, 184}};
    float x = 3288;
    for (const auto &g : gaps) {
        const float pit = g.gap - 2 * COURSE_BOX_SIDE;
        add(Area(x, x + pit, -200, 400, 0));
        add(Area(x + pit, x + pit + 256, g.floor, 400));
        x += pit + 256;
    }

    c.water.push_back({{1280, 0, -200}, {1408, 128, -145}});

    // The lift, at its top: its upper face flush with U's floor.
    c.models.push_back({{2441, 0, 120}, {2535, 128, 128}});
    c.modelIsTrigger.push_back(false);
    // The bobbing platform at rest in the middle of its run.
    c.models.push_back({{2844, 0, 120}, {2964, 128, 128}});  // runs 2761..3047
    c.modelIsTrigger.push_back(false);
    // The jump pad's trigger and the teleporter's trigger.
    c.models.push_back({{1521, 0, 0}, {1585, 128, 16}});
    c.modelIsTrigger.push_back(true);
    c.models.push_back({{1889, 0, 160}, {1953, 128, 176}});
    c.modelIsTrigger.push_back(true);

    c.entities = {
        {{"classname", "worldspawn"}, {"message", "zaln bot course"}},
        {{"classname", "info_player_deathmatch"}, {"origin", Vec(100, 64, 24)}, {"angle", "0"}},
        {{"classname", "func_plat"}, {"model", "*1"}, {"height", "128"}},
        {{"classname", "func_bobbing"}, {"model", "*2"}, {"height", "83"}, {"spawnflags", "1"}, {"speed", "6"}},
        {{"classname", "trigger_push"}, {"model", "*3"}, {"target", "padtarget"}},
        {{"classname", "target_position"}, {"targetname", "padtarget"}, {"origin", Vec(1700, 64, 280)}},
        {{"classname", "trigger_teleport"}, {"model", "*4"}, {"target", "teledest"}},
        {{"classname", "misc_teleporter_dest"}, {"targetname", "teledest"}, {"origin", Vec(2250, 64, 24)},
         {"angle", "0"}},
        // Markers for the bots: named places and camp spots, one of them
        // inside the solid below the start.
        {{"classname", "target_location"}, {"message", "Start Line"}, {"origin", Vec(100, 64, 40)}},
        {{"classname", "target_location"}, {"message", "The Goal"}, {"origin", Vec(3160, 64, 170)}},
        {{"classname", "info_camp"}, {"message", "by the step"}, {"origin", Vec(200, 64, 40)}, {"range", "64"},
         {"weight", "1"}, {"wait", "5"}, {"random", "2"}},
        {{"classname", "info_camp"}, {"message", "in the floor"}, {"origin", Vec(100, 64, -300)}},
    };
    // A light over every floor, as a level's designer places them: the map
    // is lit as a compiler lights one (lightmaps, vertex colours and the
    // light grid over its bounds).
    for (const aasBoxDesc_t &a : c.areas) {
        if (!(a.areaflags & AREA_GROUNDED) || a.maxs[0] - a.mins[0] < 128) continue;
        const float floor = a.mins[2] - COURSE_BOX_BELOW, top = a.maxs[2] + COURSE_BOX_ABOVE;
        c.entities.push_back({{"classname", "light"},
                              {"origin", Vec((a.mins[0] + a.maxs[0]) / 2, 64, std::min(floor + 160, top - 16))},
                              {"light", "500"}});
    }
    return c;
}

bspLumps_t Course_BuildMap(const courseDesc_t &course) {
    BspBuilder b;
    const int wall = b.AddShader("textures/sample/wall", 0, MAPCONTENTS_SOLID);
    const int water = b.AddShader("textures/sample/water", MAPSURF_NONSOLID, MAPCONTENTS_WATER);
    const int mover = b.AddShader("textures/sample/door", 0, MAPCONTENTS_SOLID);
    const int trigger = b.AddShader("textures/common/trigger", MAPSURF_NODRAW, MAPCONTENTS_TRIGGER);
    b.SetEmitFaces(true);
    b.SetLighting(true);

    // The free space: every area grown by the player's box.
    std::vector<courseBox_t> open;
    for (const aasBoxDesc_t &a : course.areas) {
        const float above = (a.presencetype & PRES_NORMAL) ? COURSE_BOX_ABOVE : COURSE_BOX_ABOVE_CROUCHED;
        open.push_back({{a.mins[0] - COURSE_BOX_SIDE, a.mins[1] - COURSE_BOX_SIDE, a.mins[2] - COURSE_BOX_BELOW},
                        {a.maxs[0] + COURSE_BOX_SIDE, a.maxs[1] + COURSE_BOX_SIDE, a.maxs[2] + above}});
    }
    courseBox_t bounds = open.front();
    for (const courseBox_t &o : open) {
        bounds.mins = {std::min(bounds.mins.x, o.mins.x), std::min(bounds.mins.y, o.mins.y), std::min(bounds.mins.z, o.mins.z)};
        bounds.maxs = {std::max(bounds.maxs.x, o.maxs.x), std::max(bounds.maxs.y, o.maxs.y), std::max(bounds.maxs.z, o.maxs.z)};
    }
    bounds.mins = {bounds.mins.x - 16, bounds.mins.y - 16, bounds.mins.z - 16};
    bounds.maxs = {bounds.maxs.x + 16, bounds.maxs.y + 16, bounds.maxs.z + 16};
    // Solid is the rest of the bounds: cells of a grid over every box edge,
    // merged greedily into boxes.
    std::vector<float> axes[3];
    auto push = [&](const courseBox_t &o) {
        axes[0].push_back(o.mins.x), axes[0].push_back(o.maxs.x);
        axes[1].push_back(o.mins.y), axes[1].push_back(o.maxs.y);
        axes[2].push_back(o.mins.z), axes[2].push_back(o.maxs.z);
    };
    push(bounds);
    for (const courseBox_t &o : open) push(o);
    for (auto &a : axes) {
        std::sort(a.begin(), a.end());
        a.erase(std::unique(a.begin(), a.end()), a.end());
    }
    const size_t nx = axes[0].size() - 1, ny = axes[1].size() - 1, nz = axes[2].size() - 1;
    std::vector<char> solid(nx * ny * nz), used(nx * ny * nz, 0);
    auto at = [&](size_t i, size_t j, size_t k) { return (k * ny + j) * nx + i; };
    for (size_t k = 0; k < nz; k++) {
        for (size_t j = 0; j < ny; j++) {
            for (size_t i = 0; i < nx; i++) {
                const float cx = (axes[0][i] + axes[0][i + 1]) / 2, cy = (axes[1][j] + axes[1][j + 1]) / 2,
                            cz = (axes[2][k] + axes[2][k + 1]) / 2;
                bool free = false;
                for (const courseBox_t &o : open) {
                    free = free || (cx > o.mins.x && cx < o.maxs.x && cy > o.mins.y && cy < o.maxs.y && cz > o.mins.z &&
                                    cz < o.maxs.z);
                }
                solid[at(i, j, k)] = !free;
            }
        }
    }
    auto take = [&](size_t i, size_t j, size_t k) { return solid[at(i, j, k)] && !used[at(i, j, k)]; };
    for (size_t k = 0; k < nz; k++) {
        for (size_t j = 0; j < ny; j++) {
            for (size_t i = 0; i < nx; i++) {
                if (!take(i, j, k)) continue;
                size_t i1 = i;
                while (i1 + 1 < nx && take(i1 + 1, j, k)) i1++;
                size_t j1 = j;
                for (bool grow = true; grow && j1 + 1 < ny;) {
                    for (size_t x = i; x <= i1 && grow; x++) grow = take(x, j1 + 1, k);
                    if (grow) j1++;
                }
                size_t k1 = k;
                for (bool grow = true; grow && k1 + 1 < nz;) {
                    for (size_t y = j; y <= j1 && grow; y++) {
                        for (size_t x = i; x <= i1 && grow; x++) grow = take(x, y, k1 + 1);
                    }
                    if (grow) k1++;
                }
                for (size_t z = k; z <= k1; z++) {
                    for (size_t y = j; y <= j1; y++) {
                        for (size_t x = i; x <= i1; x++) used[at(x, y, z)] = 1;
                    }
                }
                b.AddBox({axes[0][i], axes[1][j], axes[2][k]}, {axes[0][i1 + 1], axes[1][j1 + 1], axes[2][k1 + 1]}, wall);
            }
        }
    }
    for (const courseBox_t &w : course.water) b.AddBox(w.mins, w.maxs, water);
    for (size_t m = 0; m < course.models.size(); m++) {
        const int model = b.AddModel();
        b.AddBox(course.models[m].mins, course.models[m].maxs, course.modelIsTrigger[m] ? trigger : mover, model);
    }
    b.AddZone(bounds.mins, bounds.maxs, 0, 0);
    for (const auto &e : course.entities) b.AddEntity(e);
    return b.Build();
}

aasWorldLumps_t Course_BuildAreas(const courseDesc_t &course) {
    AasBuilder b;
    for (const aasBoxDesc_t &a : course.areas) b.AddBox(a);
    return b.Build();
}

}  // namespace zaln::tools
