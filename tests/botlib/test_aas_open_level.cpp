// The first load of an open level (small ones of the benchmark levels'
// shapes, with crates and triggers standing on them) through the import
// table the server builds: its visibility rows and routing caches, byte for
// byte in the route cache files it writes, are those of the straightforward
// algorithm on one thread: the rows traced again on the calling thread, each
// world alone, through every brush of every leaf, and every cache made by
// asking a route for every pair of routing areas.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "common/cm_local.h"
#include "tests/botlib/all_pairs.h"
#include "tests/botlib/rooms_fixture.h"

namespace zaln::test {
namespace {

std::string FileBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first load of the level against the straightforward algorithm: the
// rows traced again on the calling thread, each world alone, every leaf's
// brushes each tested by every trace that reaches the leaf, and every cache
// made by asking a route for every pair of routing areas.
void ExpectFirstLoadIsTheStraightforwardAlgorithm(const char *name, const tools::openLevelDesc_t &desc) {
    const tools::aasWorldLumps_t areas = tools::OpenLevel_Areas(desc);
    RoomsLevel level(name, tools::OpenLevel_Map(desc), areas, areas);
    std::vector<RoomsLevel::solidBox_t> boxes;
    for (int k = 0; k < 40; k++) {
        const int x = (k * 7) % desc.cellsX, y = (k * 5) % desc.cellsY;
        if (tools::OpenLevel_Cell(desc, x, y) == tools::OPENCELL_PILLAR) continue;
        const float c[3] = {(x + 0.5f) * tools::OPENLEVEL_CELL, (y + 0.5f) * tools::OPENLEVEL_CELL, 16};
        boxes.push_back({{c[0], c[1], c[2]}, k % 3 ? 20.0f : 12.0f, 0, k % 3 ? CONTENTS_TRIGGER : CONTENTS_SOLID});
    }
    level.StandBoxes(boxes);
    ASSERT_TRUE(level.Load());
    const std::string prefix = std::string(name) + "_b";
    // Written with the caches the set-up made.
    std::string written[AAS_MAX_WORLDS];
    for (int w = 0; w < AAS_MAX_WORLDS; w++) {
        written[w] = FileBytes(level.Base() / "main/maps" / (prefix + std::to_string(w) + ".rcd"));
        ASSERT_GT(written[w].size(), 36u);
    }
    const roomsRows_t built = RowsOfBothWorlds();
    int rows = 0, caches = 0;
    for (int w = 0; w < AAS_MAX_WORLDS; w++) {
        AAS_SetCurrentWorld(w);
        SCOPED_TRACE(w);
        // The rows again, on the calling thread, every pair of this world
        // traced (none taken over from the other world), through every brush
        // of every leaf.
        aasRowThreads = 1;
        aasWorlds[1 - w].visibilityTraced = 0;
        cm_walkEveryLeafBrush = true;
        AAS_CreateVisibility();
        cm_walkEveryLeafBrush = false;
        aasRowThreads = 0;
        const roomsRows_t again = RowsOfBothWorlds();
        AAS_SetCurrentWorld(w);
        ASSERT_EQ(again.rows[w], built.rows[w]);
        for (const auto &row : built.rows[w]) rows += !row.empty();
        // Every cache dropped and made again by asking every pair, then
        // written: the same file.
        DropEveryCache();
        AskEveryPair();
        std::filesystem::remove(level.Base() / "main/maps" / (prefix + std::to_string(w) + ".rcd"));
        AAS_SaveRouteCache();
        const std::string asked = FileBytes(level.Base() / "main/maps" / (prefix + std::to_string(w) + ".rcd"));
        EXPECT_TRUE(asked == written[w]) << asked.size() << " bytes against " << written[w].size();
        int32_t counts[2];
        std::memcpy(counts, written[w].data() + 28, 8);
        caches += counts[0] + counts[1];
    }
    // A level of a few hundred routing areas and rows, and caches of both
    // kinds.
    EXPECT_GT(rows, 2 * 250);
    EXPECT_GT(caches, 2 * 300);
}

TEST(AasOpenLevel, FirstLoadIsTheStraightforwardAlgorithmOnOneThread) {
    ExpectFirstLoadIsTheStraightforwardAlgorithm("openlevel", tools::openLevelDesc_t{30, 16, 3, 6, 4});
}

// The shape of a real open level whose compiler cut it coarsely: one large
// cluster behind one portal (a room beyond it, a walled-off ledge), no-entry
// areas of both kinds, on a map of 16 leafs of ground tiles.
TEST(AasOpenLevel, FirstLoadOfOneClusterOnAShallowTreeIsTheStraightforwardAlgorithm) {
    tools::openLevelDesc_t desc{30, 16, 1, 6, 4};
    desc.roomCells = 3;
    desc.ledge = true;
    desc.airInClusters = false;
    desc.noEntryEvery = 23;
    desc.treeDepth = 4;
    desc.groundTiles = true;
    ExpectFirstLoadIsTheStraightforwardAlgorithm("shallowlevel", desc);
    ASSERT_EQ(cmMap.numLeafs, 17);
    int indexed = 0;
    for (int l = 0; l < cmMap.numLeafs; l++) indexed += cmMap.leafs[l].index != nullptr;
    EXPECT_EQ(indexed, 16);
    AAS_SetCurrentWorld(0);
    EXPECT_EQ(aasWorld->count[AASLUMP_CLUSTERS], 4);
    EXPECT_EQ(aasWorld->count[AASLUMP_PORTALS], 2);
}

}  // namespace
}  // namespace zaln::test
