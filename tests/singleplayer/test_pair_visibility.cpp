// The single-player program's area visibility on the rooms level through the
// import table its server builds (the server's potential-visibility test
// and traces): the rows built on a pool of threads are the rows built on the
// loading thread, with the pair matrix and without it, with solid boxes of
// the server game's entities standing in the rooms.
#include <gtest/gtest.h>

#include <vector>

#include "tests/botlib/rooms_fixture.h"

namespace zaln::test {
namespace {

TEST(SpPairVisibility, RowsBuiltOnThreadsAreTheRowsBuiltOnOneThread) {
    RoomsLevel level("sppairs", tools::roomsWorldDesc_t{2, 11, 4});
    level.StandBoxes({{{800, 416, 32}, 20}, {{480, 224, 32}, 20}, {{1120, 608, 28}, 12}});
    aasRowThreads = 1;
    ASSERT_TRUE(level.Load());
    const roomsRows_t serial = RowsOfBothWorlds();
    int rows = 0;
    for (const auto &row : serial.rows[0]) rows += !row.empty();
    ASSERT_GT(rows, 300);
    aasRowThreads = 4;
    ASSERT_TRUE(level.Load());
    const roomsRows_t threaded = RowsOfBothWorlds();
    for (int world = 0; world < AAS_MAX_WORLDS; world++) {
        SCOPED_TRACE(world);
        EXPECT_EQ(threaded.waypoints[world], serial.waypoints[world]);
        EXPECT_EQ(threaded.rows[world], serial.rows[world]);
    }
    // Every ordered pair traced, without the matrix (a trace and its reverse
    // need not agree, so these rows are rows of their own), on threads and
    // on one.
    AAS_SetCurrentWorld(0);
    aasRowThreads = 1;
    AAS_CreatePairVisibility(false);
    const auto everyPair = RowsOfBothWorlds().rows[0];
    aasRowThreads = 4;
    AAS_CreatePairVisibility(false);
    EXPECT_EQ(RowsOfBothWorlds().rows[0], everyPair);
    aasRowThreads = 0;
}

// The second world of a map often holds the first's areas: its pairs of
// waypoints that the first traced in the same frame, from the same end,
// take the first's answers. Its rows must be those it traces alone, whether
// its areas come in the same order, another (no pillars: other numbers) or
// the reverse one (every pair of twins traced from the other end there).
TEST(SpPairVisibility, ASecondWorldOfTheSameWaypointsHasTheRowsItTracesAlone) {
    const struct {
        const char *what;
        const char *map;
        tools::roomsWorldDesc_t second;
    } cases[] = {
        {"the same areas", "spsame", {2, 11, 4}},
        {"no pillars", "spopen", {2, 11, 0}},
        {"numbered from the far corner", "spreversed", {2, 11, 4, 0, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RoomsLevel level(c.map, tools::roomsWorldDesc_t{2, 11, 4}, "", &c.second);
        level.StandBoxes({{{800, 416, 32}, 20}, {{480, 224, 32}, 20}});
        ASSERT_TRUE(level.Load());
        const roomsRows_t first = RowsOfBothWorlds();
        AAS_SetCurrentWorld(1);
        aasWorlds[0].visibilityTraced = 0;
        AAS_CreatePairVisibility(true);
        const roomsRows_t alone = RowsOfBothWorlds();
        int rows = 0;
        for (const auto &row : alone.rows[1]) rows += !row.empty();
        EXPECT_GT(rows, 300);
        EXPECT_EQ(first.rows[1], alone.rows[1]);
    }
}

}  // namespace
}  // namespace zaln::test
