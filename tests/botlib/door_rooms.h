// Worlds of square rooms joined by doorways, for routing tests and
// benchmarks: each room a cluster of cells x cells boxes of 64 units with
// walk reachabilities both ways between neighbours, each doorway a box of 16
// units between two rooms and the portal joining their clusters.
#pragma once

#include <vector>

#include "tools/aas_writer.h"

namespace zaln::test {

// Rooms laid out roomsX by roomsY, areas and reachabilities made room by
// room. A doorway joins every two neighbours in a column, and in every row
// but the top one: with more than one row, the top row's rooms are dead ends
// joined only to the room below, and the rows beneath make loops. A
// doorway's portal has the west (or south) room as its front or, with
// alternate, every second doorway the east (or north) one, so that routes
// meet portals from both of their sides.
inline tools::aasWorldLumps_t DoorRooms(int roomsX, int roomsY, int cells, bool alternate) {
    constexpr float kCell = 64, kDoor = 16;
    const float roomWidth = static_cast<float>(cells) * kCell + kDoor;
    tools::AasBuilder b;
    auto box = [&](float x0, float y0, float x1, float y1) {
        tools::aasBoxDesc_t d;
        d.mins[0] = x0, d.mins[1] = y0, d.mins[2] = 0;
        d.maxs[0] = x1, d.maxs[1] = y1, d.maxs[2] = 128;
        return b.AddBox(d);
    };
    auto walk = [&](int from, int to, float x, float y) {
        const float at[3] = {x, y, 24};
        b.AddReachability(from, to, 2, at, at, 1);
        b.AddReachability(to, from, 2, at, at, 1);
    };
    const int rooms = roomsX * roomsY, mid = cells / 2;
    std::vector<int> clusters, westDoor(static_cast<size_t>(rooms), 0), southDoor(static_cast<size_t>(rooms), 0);
    struct door_t {
        int area, near, far;
    };
    std::vector<door_t> doors;
    for (int r = 0; r < rooms; r++) {
        const int rx = r % roomsX, ry = r / roomsX;
        const float x0 = static_cast<float>(rx) * roomWidth, y0 = static_cast<float>(ry) * roomWidth;
        std::vector<int> areas;
        auto cell = [&](int x, int y) { return areas[static_cast<size_t>(y * cells + x)]; };
        for (int y = 0; y < cells; y++) {
            for (int x = 0; x < cells; x++) {
                areas.push_back(box(x0 + static_cast<float>(x) * kCell, y0 + static_cast<float>(y) * kCell,
                                    x0 + static_cast<float>(x + 1) * kCell, y0 + static_cast<float>(y + 1) * kCell));
            }
        }
        for (int y = 0; y < cells; y++) {
            for (int x = 0; x < cells; x++) {
                if (x + 1 < cells) {
                    walk(cell(x, y), cell(x + 1, y), x0 + static_cast<float>(x + 1) * kCell,
                         y0 + (static_cast<float>(y) + 0.5f) * kCell);
                }
                if (y + 1 < cells) {
                    walk(cell(x, y), cell(x, y + 1), x0 + (static_cast<float>(x) + 0.5f) * kCell,
                         y0 + static_cast<float>(y + 1) * kCell);
                }
            }
        }
        const float across = y0 + (static_cast<float>(mid) + 0.5f) * kCell;
        const float along = x0 + (static_cast<float>(mid) + 0.5f) * kCell;
        if (westDoor[static_cast<size_t>(r)]) walk(westDoor[static_cast<size_t>(r)], cell(0, mid), x0, across);
        if (southDoor[static_cast<size_t>(r)]) walk(southDoor[static_cast<size_t>(r)], cell(mid, 0), along, y0);
        clusters.push_back(b.AddCluster(areas));
        if (rx + 1 < roomsX && (roomsY == 1 || ry + 1 < roomsY)) {
            const float dx = x0 + static_cast<float>(cells) * kCell;
            const int door =
                box(dx, y0 + static_cast<float>(mid) * kCell, dx + kDoor, y0 + static_cast<float>(mid + 1) * kCell);
            walk(cell(cells - 1, mid), door, dx, across);
            westDoor[static_cast<size_t>(r + 1)] = door;
            doors.push_back({door, r, r + 1});
        }
        if (ry + 1 < roomsY) {
            const float dy = y0 + static_cast<float>(cells) * kCell;
            const int door =
                box(x0 + static_cast<float>(mid) * kCell, dy, x0 + static_cast<float>(mid + 1) * kCell, dy + kDoor);
            walk(cell(mid, cells - 1), door, along, dy);
            southDoor[static_cast<size_t>(r + roomsX)] = door;
            doors.push_back({door, r, r + roomsX});
        }
    }
    for (size_t k = 0; k < doors.size(); k++) {
        const int near = clusters[static_cast<size_t>(doors[k].near)];
        const int far = clusters[static_cast<size_t>(doors[k].far)];
        if (alternate && k % 2) b.AddPortal(doors[k].area, far, near);
        else b.AddPortal(doors[k].area, near, far);
    }
    return b.Build();
}

}  // namespace zaln::test
