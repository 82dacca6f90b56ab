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

}  // namespace
}  // namespace zaln::test
