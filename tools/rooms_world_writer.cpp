// The rooms level (see rooms_world_writer.h).
#include "tools/rooms_world_writer.h"

#include <algorithm>
#include <vector>

namespace zaln::tools {

namespace {

// Builds two test levels from code: the brushes and the areas of a square of rooms, and the
// brushes of an open field. For the rooms, roomsGrid_t classes a cell as free, solid or door from
// its coordinates alone, and both the map and the area builder ask it, so the two outputs agree.
// The map side merges solid cells into brushes; the area side gives each other cell a box, then
// makes walks, clusters and portals from the stored area numbers. The open level asks
// OpenLevel_Cell instead.
enum cellKind_t { CELL_FREE, CELL_SOLID, CELL_DOOR };

struct roomsGrid_t {
    const roomsWorldDesc_t &d;
    int side;  // cells along each side of the level

    // Neighbouring rooms share a wall, so a room adds its cells plus one wall line, and one last
    // line closes the level: 8 rooms of 11 cells give 8 * 12 + 1 = 97. The description is held by
    // reference and must outlive the grid.
    explicit roomsGrid_t(const roomsWorldDesc_t &desc) : d(desc), side(desc.rooms * (desc.roomCells + 1) + 1) {}

    int Stride() const { return d.roomCells + 1; }
    bool WallLine(int c) const { return c % Stride() == 0; }
    int Local(int c) const { return c % Stride() - 1; }  // place inside its room
    // A wall line counts to the room after it: with a stride of 12, cell 12 gives room 1. The last
    // line gives desc.rooms, one past the last room, but holds only solid cells.
    int Room(int c) const { return c / Stride(); }

    cellKind_t Kind(int x, int y) const {
        const bool wx = WallLine(x), wy = WallLine(y);
        if (wx && wy) return CELL_SOLID;
        const int middle = d.roomCells / 2;
        if (wx) {
            // The outermost lines get no doors, which keeps the level closed and means a door has
            // a room on both sides.
            const bool inner = x > 0 && x < side - 1;
            return inner && Local(y) == middle ? CELL_DOOR : CELL_SOLID;
        }
        if (wy) {
            const bool inner = y > 0 && y < side - 1;
            return inner && Local(x) == middle ? CELL_DOOR : CELL_SOLID;
        }
        const int lx = Local(x), ly = Local(y);
        // The middle row and column stay free, so no pillar blocks the way between doorways. With
        // 11 cells and a pillar every 4th, the local places 2, 6 and 10 match and the middle is 5.
        // Testing pillarEvery first also keeps the modulo from dividing by zero.
        if (d.pillarEvery > 0 && lx != middle && ly != middle && lx >= 2 && ly >= 2 &&
            (lx - 2) % d.pillarEvery == 0 && (ly - 2) % d.pillarEvery == 0) {
            return CELL_SOLID;
        }
        return CELL_FREE;
    }
};

}  // namespace

bspLumps_t RoomsWorld_Map(const roomsWorldDesc_t &desc) {
    const roomsGrid_t g(desc);
    const float size = static_cast<float>(g.side) * ROOMSWORLD_CELL;
    BspBuilder b;
    // Lit as a compiler lights a map: with nothing drawn and no lights, that
    // is a light grid over the bounds, dark in the solid.
    b.SetLighting(true);
    const int solid = b.AddShader("textures/rooms/wall", 0, MAPCONTENTS_SOLID);
    b.AddBox({0, 0, -16}, {size, size, 0}, solid);
    b.AddBox({0, 0, ROOMSWORLD_HEIGHT}, {size, size, ROOMSWORLD_HEIGHT + 16}, solid);
    // The solid cells of each row, one brush a run.
    for (int y = 0; y < g.side; y++) {
        for (int x = 0; x < g.side;) {
            if (g.Kind(x, y) != CELL_SOLID) {
                x++;
                continue;
            }
            // The cell at x is known to be solid, so end moves at least one cell and the outer
            // loop always advances. Row 0 becomes one brush of all 97 cells, from 0 to 6208.
            int end = x;
            while (end < g.side && g.Kind(end, y) == CELL_SOLID) end++;
            b.AddBox({x * ROOMSWORLD_CELL, y * ROOMSWORLD_CELL, 0},
                     {end * ROOMSWORLD_CELL, (y + 1) * ROOMSWORLD_CELL, ROOMSWORLD_HEIGHT}, solid);
            x = end;
        }
    }
    b.AddZone({-64, -64, -64}, {size + 64, size + 64, ROOMSWORLD_HEIGHT + 64}, 0, 0);
    b.AddEntity({{"classname", "worldspawn"}});
    return b.Build();
}

aasWorldLumps_t RoomsWorld_Areas(const roomsWorldDesc_t &desc) {
    const roomsGrid_t g(desc);
    AasBuilder b;
    // Area number by cell, row by row; solid cells keep 0.
    std::vector<int> area(static_cast<size_t>(g.side * g.side), 0);
    auto at = [&](int x, int y) -> int & { return area[static_cast<size_t>(y * g.side + x)]; };
    for (int n = 0; n < g.side * g.side; n++) {
        // Reversed, cell 0 comes last and the far corner first. Only the numbering changes, since
        // the results are stored by cell.
        const int cell = desc.reversed ? g.side * g.side - 1 - n : n;
        const int x = cell % g.side, y = cell / g.side;
        if (g.Kind(x, y) == CELL_SOLID) continue;
        aasBoxDesc_t box;
        box.mins[0] = x * ROOMSWORLD_CELL + desc.areaShift, box.mins[1] = y * ROOMSWORLD_CELL, box.mins[2] = 0;
        box.maxs[0] = box.mins[0] + ROOMSWORLD_CELL, box.maxs[1] = box.mins[1] + ROOMSWORLD_CELL;
        box.maxs[2] = 128;
        at(x, y) = b.AddBox(box);
    }
    // Needs the finished table, and gets the same shift as the boxes above.
    b.AddGridWalks(g.side, g.side, ROOMSWORLD_CELL, desc.areaShift, [&](int x, int y) { return at(x, y); });
    // A cluster a room (numbered row by row from 1), a portal a doorway.
    std::vector<std::vector<int>> rooms(static_cast<size_t>(desc.rooms * desc.rooms));
    for (int y = 0; y < g.side; y++) {
        for (int x = 0; x < g.side; x++) {
            // Door cells are left out here; they become portals below.
            if (g.Kind(x, y) == CELL_FREE) rooms[static_cast<size_t>(g.Room(y) * desc.rooms + g.Room(x))].push_back(at(x, y));
        }
    }
    for (const std::vector<int> &r : rooms) b.AddCluster(r);
    for (int y = 0; y < g.side; y++) {
        for (int x = 0; x < g.side; x++) {
            if (g.Kind(x, y) != CELL_DOOR) continue;
            const bool wallAlongY = g.WallLine(x);  // a wall between rooms to the west and east
            const int rx = g.Room(x), ry = g.Room(y);
            // Room() already gives the room behind the wall, so only the front one steps back, by
            // one column or one row. In the default level the door at (12, 6) joins rooms 0 and 1,
            // the door at (6, 12) rooms 0 and 8. The + 1 below turns these indexes into cluster
            // numbers, which relies on the clusters having been added in the same row order.
            const int front = wallAlongY ? ry * desc.rooms + rx - 1 : (ry - 1) * desc.rooms + rx;
            const int back = ry * desc.rooms + rx;
            b.AddPortal(at(x, y), front + 1, back + 1);
        }
    }
    return b.Build();
}

bspLumps_t OpenLevel_Map(const openLevelDesc_t &desc) {
    const int width = OpenLevel_Width(desc);
    const float sx = static_cast<float>(width) * OPENLEVEL_CELL, sy = static_cast<float>(desc.cellsY) * OPENLEVEL_CELL;
    const float top = OPENLEVEL_TOP + 64;
    BspBuilder b;
    b.SetTreeDepth(desc.treeDepth);
    b.SetLighting(true);  // as the rooms' map
    const int solid = b.AddShader("textures/open/rock", 0, MAPCONTENTS_SOLID);
    if (desc.groundTiles) {
        // A tile of ground under every two cells along x, its top edges
        // bevelled by planes that touch them (as a compiler adds for box
        // traces).
        const float s = 0.70710678f;
        // Each bevel plane passes through a top edge and cuts nothing off: at x = x0, z = 0 the
        // first gives -s * x0, exactly its distance. With an odd width std::min narrows the last
        // tile to one cell.
        for (int y = 0; y < desc.cellsY; y++) {
            for (int x = 0; x < width; x += 2) {
                const float x0 = x * OPENLEVEL_CELL, y0 = y * OPENLEVEL_CELL;
                const float x1 = std::min(x + 2, width) * OPENLEVEL_CELL, y1 = y0 + OPENLEVEL_CELL;
                b.AddBrush({x0, y0, -16}, {x1, y1, 0},
                           {{{-s, 0, s}, s * -x0}, {{s, 0, s}, s * x1}, {{0, -s, s}, s * -y0}, {{0, s, s}, s * y1}},
                           solid);
            }
        }
        // The tiles end at the field's edge, so four strips carry the floor on under the outer
        // walls. The first two take the corners, so the strips don't overlap.
        b.AddBox({-16, -16, -16}, {0, sy + 16, 0}, solid);
        b.AddBox({sx, -16, -16}, {sx + 16, sy + 16, 0}, solid);
        b.AddBox({0, -16, -16}, {sx, 0, 0}, solid);
        b.AddBox({0, sy, -16}, {sx, sy + 16, 0}, solid);
    } else {
        b.AddBox({-16, -16, -16}, {sx + 16, sy + 16, 0}, solid);
    }
    b.AddBox({-16, -16, top}, {sx + 16, sy + 16, top + 16}, solid);
    b.AddBox({-16, -16, 0}, {0, sy + 16, top}, solid);
    b.AddBox({sx, -16, 0}, {sx + 16, sy + 16, top}, solid);
    b.AddBox({0, -16, 0}, {sx, 0, top}, solid);
    b.AddBox({0, sy, 0}, {sx, sy + 16, top}, solid);
    // Pillars, and the walls east of the field: the solid cells of each
    // row, one brush a run.
    for (int y = 0; y < desc.cellsY; y++) {
        for (int x = 0; x < width;) {
            if (OpenLevel_Cell(desc, x, y) != OPENCELL_PILLAR) {
                x++;
                continue;
            }
            int end = x + 1;
            while (end < width && OpenLevel_Cell(desc, end, y) == OPENCELL_PILLAR) end++;
            b.AddBox({x * OPENLEVEL_CELL, y * OPENLEVEL_CELL, 0}, {end * OPENLEVEL_CELL, (y + 1) * OPENLEVEL_CELL, top},
                     solid);
            x = end;
        }
    }
    b.AddZone({-64, -64, -64}, {sx + 64, sy + 64, top + 64}, 0, 0);
    b.AddEntity({{"classname", "worldspawn"}});
    return b.Build();
}

}  // namespace zaln::tools
