// Area visibility and the routing tables on the rooms level, through the
// import table the server builds: the rows are the server's traces between
// the waypoints, and the tables and rows of both worlds live on the hunk
// beside the worlds, built or read from the route cache file, so the zone
// holds only what the routing cache budget counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "tests/botlib/rooms_fixture.h"

namespace zaln::test {
namespace {

// Two by two rooms: 452 areas, a first load within a second.
tools::roomsWorldDesc_t SmallLevel() { return tools::roomsWorldDesc_t{2, 11, 4}; }

uint32_t TagOf(const void *block) {
    uint32_t tag = 0;
    std::memcpy(&tag, static_cast<const unsigned char *>(block) - 4, 4);
    return tag;
}

// Row i as visibility defines it, straight from the traces.
std::vector<unsigned char> TracedRow(int i, const std::vector<char> &valid) {
    const int numAreas = aasWorld->count[AASLUMP_AREAS];
    std::vector<unsigned char> row(static_cast<size_t>(numAreas), 0);
    row[static_cast<size_t>(i)] = 1;
    const float zero[3] = {0, 0, 0};
    for (int j = 1; j < numAreas; j++) {
        if (j == i || !valid[static_cast<size_t>(j)]) continue;
        botTraceResult_t trace{};
        blImport.Trace(&trace, aasWorld->areawaypoints[i], zero, zero, aasWorld->areawaypoints[j], -1, 1);
        row[static_cast<size_t>(j)] = trace.fraction >= 1;
    }
    return row;
}

// The areas with a row: those whose centre stands over the floor.
std::vector<char> AreasWithRows() {
    std::vector<char> valid(static_cast<size_t>(aasWorld->count[AASLUMP_AREAS]), 0);
    for (int a = 1; a < aasWorld->count[AASLUMP_AREAS]; a++) valid[static_cast<size_t>(a)] = aasWorld->areavisibility[a] != nullptr;
    return valid;
}

void ExpectRowsAreTraces(const std::vector<char> &valid) {
    const int numAreas = aasWorld->count[AASLUMP_AREAS];
    std::vector<unsigned char> row(static_cast<size_t>(numAreas));
    for (int i = 1; i < numAreas; i++) {
        if (!valid[static_cast<size_t>(i)]) continue;
        DecompressVis(aasWorld->areavisibility[i], aasWorld->areavisibilitySize[i], numAreas, row.data());
        ASSERT_EQ(row, TracedRow(i, valid)) << "row " << i;
    }
}

TEST(AasVisibility, RowsAreTheServersTracesBetweenWaypoints) {
    RoomsLevel level("vis", SmallLevel());
    ASSERT_TRUE(level.Load());
    for (int world = 0; world < AAS_MAX_WORLDS; world++) {
        AAS_SetCurrentWorld(world);
        SCOPED_TRACE(world);
        const int numAreas = aasWorld->count[AASLUMP_AREAS];
        ASSERT_EQ(numAreas, 453);
        // Every area stands on the floor: its waypoint is the standing box's
        // rest 24 units above it (and the clip distance), in the area.
        std::vector<char> valid(static_cast<size_t>(numAreas), 0);
        for (int a = 1; a < numAreas; a++) {
            ASSERT_NEAR(aasWorld->areawaypoints[a][2], 24.125f, 0.01f) << a;
            ASSERT_EQ(AAS_PointAreaNum(aasWorld->areawaypoints[a]), a);
            valid[static_cast<size_t>(a)] = 1;
        }
        ExpectRowsAreTraces(valid);
        int seen = 0, hidden = 0;
        std::vector<unsigned char> row(static_cast<size_t>(numAreas));
        for (int i = 1; i < numAreas; i++) {
            ASSERT_NE(aasWorld->areavisibility[i], nullptr);
            DecompressVis(aasWorld->areavisibility[i], aasWorld->areavisibilitySize[i], numAreas, row.data());
            for (int j = 1; j < numAreas; j++) (row[static_cast<size_t>(j)] ? seen : hidden)++;
        }
        // Rooms see much of themselves and little of the others.
        EXPECT_GT(seen, numAreas * 40);
        EXPECT_GT(hidden, seen);
        EXPECT_EQ(aasWorld->areavisibility[0], nullptr);
    }
}

// A second world of other areas: one without the pillars, so that its areas
// have other numbers and some stand in the map's pillars, and the same moved
// along the map, so that it shares no waypoint. The rows of both worlds are
// their own traces, whether world 0's rows were traced in the same frame or
// read from its route cache file.
TEST(AasVisibility, RowsOfASecondWorldOfOtherAreasAreItsTraces) {
    struct case_t {
        const char *what;
        const char *map;
        tools::roomsWorldDesc_t second;
        bool sharesWaypoints;
    };
    const case_t cases[] = {
        {"no pillars", "open", {2, 11, 0, 0}, true},
        {"no pillars, moved 16 along x", "moved", {2, 11, 0, 16}, false},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.what);
        RoomsLevel level(c.map, SmallLevel(), "", &c.second);
        for (const bool firstFromFile : {false, true}) {
            SCOPED_TRACE(firstFromFile ? "world 0 read from its route cache file" : "both traced");
            if (firstFromFile) level.DropRouteCache(1);
            ASSERT_TRUE(level.Load(firstFromFile));
            AAS_SetCurrentWorld(0);
            std::vector<std::array<float, 3>> first;
            for (int a = 1; a < aasWorld->count[AASLUMP_AREAS]; a++) {
                const float *p = aasWorld->areawaypoints[a];
                first.push_back({p[0], p[1], p[2]});
            }
            AAS_SetCurrentWorld(1);
            const std::vector<char> valid = AreasWithRows();
            int rows = 0, shared = 0;
            for (int a = 1; a < aasWorld->count[AASLUMP_AREAS]; a++) {
                if (!valid[static_cast<size_t>(a)]) continue;
                rows++;
                const float *p = aasWorld->areawaypoints[a];
                shared += std::find(first.begin(), first.end(), std::array<float, 3>{p[0], p[1], p[2]}) != first.end();
            }
            // The areas in the map's pillars have no row.
            EXPECT_LT(rows, aasWorld->count[AASLUMP_AREAS] - 1);
            EXPECT_GT(rows, 300);
            EXPECT_EQ(shared, c.sharesWaypoints ? rows : 0);
            ExpectRowsAreTraces(valid);
        }
    }
}

// The tables of routing and the visibility rows last as long as the world:
// both worlds take them from the hunk, whether they are built or read from
// the route cache file. The caches, which a route cache file of a big level
// holds far more of than the zone has room for, are the process heap's.
TEST(AasVisibility, RoutingTablesAndRowsOfBothWorldsAreOnTheHunk) {
    RoomsLevel level("tables", SmallLevel());
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "read from the route cache file" : "built");
        ASSERT_TRUE(level.Load(fromFile));
        for (int world = 0; world < AAS_MAX_WORLDS; world++) {
            AAS_SetCurrentWorld(world);
            SCOPED_TRACE(world);
            const aasWorld_t *w = aasWorld;
            const void *tables[] = {w->reversedreachability, w->reversedLinks, w->areatraveltimes,
                                    w->areatraveltimes[1], w->portalmaxtraveltimes, w->areaupdate, w->portalupdate,
                                    w->clusterCacheBase, w->clusterareacache, w->portalcache, w->areavisibility,
                                    w->areavisibilitySize, w->decompressedvis, w->areawaypoints,
                                    w->areavisibility[1], w->areavisibility[w->count[AASLUMP_AREAS] - 1]};
            for (const void *table : tables) {
                ASSERT_NE(table, nullptr);
                EXPECT_EQ(TagOf(table), BOTMEM_TAG_HUNK);
            }
            int caches = 0;
            for (int a = 0; a < w->count[AASLUMP_AREAS]; a++) {
                for (const aasRoutingCache_t *c = w->portalcache[a]; c; c = c->next) caches++;
            }
            EXPECT_GT(caches, 0);
        }
    }
}

// The rows built on a pool of threads are the rows built on the loading
// thread, byte for byte, in both worlds (the second takes the first one's
// answers for the waypoints they share), in empty rooms and with solid boxes
// of the server game's entities standing in a doorway and in the rooms,
// which the traces clip against (each thread with a temporary box of its
// own).
TEST(AasVisibility, RowsBuiltOnThreadsAreTheRowsBuiltOnOneThread) {
    struct case_t {
        const char *what;
        const char *map;
        std::vector<RoomsLevel::solidBox_t> boxes;
    };
    const case_t cases[] = {
        {"empty rooms", "threads", {}},
        {"boxes in a doorway and in the rooms", "crates",
         {{{800, 416, 32}, 20}, {{480, 224, 32}, 20}, {{1120, 608, 28}, 12}, {{300, 650, 40}, 24}}},
    };
    roomsRows_t empty;
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.what);
        RoomsLevel level(c.map, SmallLevel());
        level.StandBoxes(c.boxes);
        aasRowThreads = 1;
        ASSERT_TRUE(level.Load());
        const roomsRows_t serial = RowsOfBothWorlds();
        aasRowThreads = 4;
        const bool loaded = level.Load();
        aasRowThreads = 0;
        ASSERT_TRUE(loaded);
        const roomsRows_t threaded = RowsOfBothWorlds();
        for (int world = 0; world < AAS_MAX_WORLDS; world++) {
            SCOPED_TRACE(world);
            EXPECT_EQ(threaded.waypoints[world], serial.waypoints[world]);
            ASSERT_EQ(threaded.rows[world].size(), serial.rows[world].size());
            for (size_t a = 0; a < serial.rows[world].size(); a++) {
                ASSERT_EQ(threaded.rows[world][a], serial.rows[world][a]) << "row " << a;
            }
            if (c.boxes.empty()) {
                AAS_SetCurrentWorld(world);
                ExpectRowsAreTraces(AreasWithRows());
            } else {
                // The boxes hide areas from each other.
                EXPECT_NE(serial.rows[world], empty.rows[world]);
            }
        }
        if (c.boxes.empty()) empty = serial;
    }
}

// A trace of a row thread that meets an entity naming a brush model the map
// does not have raises the drop error there; it ends that thread's rows and
// comes out of the load on the loading thread, carried (the loading thread
// raises it at its recovery point): the thread itself reports nothing and
// ends nothing.
TEST(AasVisibility, AnErrorOnARowThreadComesOutOnTheLoadingThread) {
    RoomsLevel level("badmodel", SmallLevel());
    // At a corner of four cells: beside every area's waypoint trace, in the
    // way of the traces between waypoints.
    level.StandBoxes({{{448, 448, 24}, 4, 99}});
    aasRowThreads = 4;
    zaln::test::TakeOutput();
    try {
        level.Load();
        ADD_FAILURE() << "the load went through";
    } catch (const zaln::EngineError &error) {
        EXPECT_TRUE(error.carried());
        EXPECT_EQ(error.level(), ERRLVL_DROP);
        EXPECT_STREQ(error.what(), "CM_InlineModel: bad number");
    }
    aasRowThreads = 0;
    EXPECT_EQ(zaln::test::TakeOutput().find("ERROR"), std::string::npos);
    EXPECT_STRNE(Cvar_StringOf("com_errorMessage"), "CM_InlineModel: bad number");
    level.StandBoxes({});
    EXPECT_TRUE(level.Load());
}

}  // namespace
}  // namespace zaln::test
