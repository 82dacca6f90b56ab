// Area visibility and the routing tables on the rooms level, through the
// import table the server builds: the rows are the server's traces between
// the waypoints, and the tables and rows of both worlds live on the hunk
// beside the worlds, built or read from the route cache file, so the zone
// holds only what the routing cache budget counts.
#include <gtest/gtest.h>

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
        int seen = 0, hidden = 0;
        std::vector<unsigned char> row(static_cast<size_t>(numAreas));
        for (int i = 1; i < numAreas; i++) {
            ASSERT_NE(aasWorld->areavisibility[i], nullptr);
            DecompressVis(aasWorld->areavisibility[i], aasWorld->areavisibilitySize[i], numAreas, row.data());
            ASSERT_EQ(row, TracedRow(i, valid)) << "row " << i;
            for (int j = 1; j < numAreas; j++) (row[static_cast<size_t>(j)] ? seen : hidden)++;
        }
        // Rooms see much of themselves and little of the others.
        EXPECT_GT(seen, numAreas * 40);
        EXPECT_GT(hidden, seen);
        EXPECT_EQ(aasWorld->areavisibility[0], nullptr);
    }
}

// The tables of routing and the visibility rows last as long as the world:
// both worlds take them from the hunk, whether they are built or read from
// the route cache file; the caches are the zone's.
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
                for (const aasRoutingCache_t *c = w->portalcache[a]; c; c = c->next, caches++) {
                    EXPECT_EQ(TagOf(c), BOTMEM_TAG_ZONE);
                }
            }
            EXPECT_GT(caches, 0);
        }
    }
}

}  // namespace
}  // namespace zaln::test
