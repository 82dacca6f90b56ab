// Clusters and portals computed by the library: a doorway between two rooms
// becomes a portal, a portal three clusters meet is given up, an area with
// no way in stays outside every cluster, and the numbering routing relies
// on holds.
#include <set>

#include "tests/botlib/route_fixture.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class AasCluster : public RouteTest {
protected:
    void SetUp() override {
        RouteTest::SetUp();
        exports->BotLibSetVariable("forceclustering", "1");
    }

    const aasAreaSettings_t &S(int area) { return AAS_SETTINGS(aasWorld)[area]; }
    const aasCluster_t &C(int c) { return AAS_Lump<aasCluster_t>(aasWorld, AASLUMP_CLUSTERS)[c]; }
    const aasPortal_t &P(int p) { return AAS_Lump<aasPortal_t>(aasWorld, AASLUMP_PORTALS)[p]; }

    // Numbers inside each cluster are distinct, cover 0..numareas-1, and
    // those below numreachabilityareas are exactly the areas and portals
    // with reachabilities.
    void ExpectNumbering() {
        for (int c = 1; c < aasWorld->count[AASLUMP_CLUSTERS]; c++) {
            std::set<int> numbers;
            auto check = [&](int area, int number) {
                EXPECT_TRUE(numbers.insert(number).second) << "cluster " << c << " number " << number;
                EXPECT_EQ(number < C(c).numreachabilityareas, S(area).numreachableareas > 0) << "area " << area;
            };
            for (int a = 1; a < aasWorld->count[AASLUMP_AREAS]; a++) {
                if (S(a).cluster == c) check(a, S(a).clusterareanum);
            }
            for (int k = 0; k < C(c).numportals; k++) {
                const aasPortal_t &p = P(AAS_Lump<int32_t>(aasWorld, AASLUMP_PORTALINDEX)[C(c).firstportal + k]);
                check(p.areanum, p.clusterareanum[p.frontcluster == c ? 0 : 1]);
            }
            EXPECT_EQ(static_cast<int>(numbers.size()), C(c).numareas);
            if (!numbers.empty()) {
                EXPECT_EQ(*numbers.rbegin(), C(c).numareas - 1);
            }
        }
    }
};

// Boxes of one cross-section in a row: their shared faces match exactly.
tools::aasWorldLumps_t RoomDoorRoom() {
    tools::AasBuilder b;
    const int a = b.AddBox(Box(0, 0, 0, 128, 128, 128));
    const int door = b.AddBox(Box(128, 0, 0, 144, 128, 128));
    const int c = b.AddBox(Box(144, 0, 0, 272, 128, 128));
    b.AddBox(Box(1000, 1000, 0, 1064, 1064, 64));  // on its own, no way in or out
    Walk(b, a, door, 128, 64);
    Walk(b, door, c, 144, 64);
    return b.Build();
}

TEST_F(AasCluster, ADoorwayBetweenTwoRoomsBecomesAPortal) {
    LoadAndStart(RoomDoorRoom());
    const std::string printed = imports.Printed(BPT_MESSAGE);
    EXPECT_THAT(printed, HasSubstr("     0 forced portals\n"));
    EXPECT_THAT(printed, HasSubstr("\r     1 possible portals\n"));
    EXPECT_THAT(printed, HasSubstr("     2 portals created\n     3 clusters created\n"
                                   "cluster 1 has 2 reachability areas\ncluster 2 has 2 reachability areas\n"
                                   "     4 total reachability areas\n"));
    EXPECT_THAT(printed, HasSubstr("    48 AAS memory/CPU usage (the lower the better)\n"));  // 3 * (8 + 4 * 2)
    EXPECT_THAT(printed, HasSubstr("maps/test_b0.aas written succesfully\n"));
    EXPECT_EQ(S(1).cluster, 1);
    EXPECT_EQ(S(2).cluster, -1);
    EXPECT_EQ(S(3).cluster, 2);
    EXPECT_EQ(S(4).cluster, 0);  // the isolated box
    EXPECT_TRUE(S(2).contents & AREACONTENTS_CLUSTERPORTAL);
    EXPECT_TRUE(S(2).contents & 0x200);
    EXPECT_EQ(P(1).areanum, 2);
    EXPECT_EQ(P(1).frontcluster, 1);
    EXPECT_EQ(P(1).backcluster, 2);
    ExpectNumbering();
    // Routing runs on what was made, and the written world reads back with
    // the same clusters.
    EXPECT_GT(AAS_TravelTimeExport(1, nullptr, 3, AAS_DEFAULT_TRAVELFLAGS), 0);
    const std::string written = imports.files["maps/test_b0.aas"];
    Restart();
    exports->BotLibSetVariable("forceclustering", "0");
    imports.files["maps/test_b0.aas"] = written;
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    ASSERT_EQ(exports->BotLoadMap("test"), BLR_OK);
    Frame();
    EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr("clusters created")));
    EXPECT_EQ(S(2).cluster, -1);
    EXPECT_EQ(aasWorld->count[AASLUMP_CLUSTERS], 3);
    ExpectNumbering();
}

TEST_F(AasCluster, AWorldWithClustersIsLeftAsItIs) {
    exports->BotLibSetVariable("forceclustering", "0");
    LoadAndStart(tools::SampleMap_DescribeAreas().Build());
    EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr("portals")));
    EXPECT_EQ(aasWorld->count[AASLUMP_CLUSTERS], 5);
    EXPECT_EQ(S(5).cluster, -1);
}

TEST_F(AasCluster, APortalThreeClustersMeetIsGivenUp) {
    // A forced portal in the middle of three rooms, one on each side.
    tools::AasBuilder b;
    const int west = b.AddBox(Box(-128, 0, 0, 0, 128, 128));
    tools::aasBoxDesc_t middle = Box(0, 0, 0, 128, 128, 128);
    middle.contents = AREACONTENTS_CLUSTERPORTAL;
    const int mid = b.AddBox(middle);
    const int east = b.AddBox(Box(128, 0, 0, 256, 128, 128));
    const int north = b.AddBox(Box(0, 128, 0, 128, 256, 128));
    Walk(b, west, mid, 0, 64);
    Walk(b, mid, east, 128, 64);
    Walk(b, mid, north, 64, 128);
    LoadAndStart(b.Build());
    const std::string printed = imports.Printed(BPT_MESSAGE);
    EXPECT_THAT(printed, HasSubstr("     1 forced portals\n"));
    EXPECT_THAT(printed, HasSubstr("\r     0 removed portal areas\r     0\r     1\n"));
    EXPECT_THAT(printed, HasSubstr("     1 portals created\n     2 clusters created\n"));
    EXPECT_FALSE(S(mid).contents & AREACONTENTS_CLUSTERPORTAL);
    for (int a : {west, mid, east, north}) EXPECT_EQ(S(a).cluster, 1) << a;
    ExpectNumbering();
}

}  // namespace
}  // namespace zaln::test
