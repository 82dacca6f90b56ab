// Leafs, clusters, visibility and area portals, on the sample map and on
// small maps made for one case.
#include <algorithm>
#include <set>

#include "tests/common/cm_fixture.h"
#include "tools/sample_map_writer.h"

using namespace cmtest;
using namespace zaln::tools;

namespace {

class CmWorld : public CmTest {
protected:
    void SetUp() override {
        CmTest::SetUp();
        Load(SampleMap_Build(), "maps/sample.bsp");
    }
    static int AreaAt(float x, float y, float z) {
        vec3_t p = {x, y, z};
        return CM_LeafArea(CM_LeafAtPoint(p));
    }
    static int ClusterAt(float x, float y, float z) {
        vec3_t p = {x, y, z};
        return CM_LeafCluster(CM_LeafAtPoint(p));
    }
    static std::set<int> AreasOfModel(int model) {
        vec3_t mins, maxs;
        CM_ModelExtents(model, mins, maxs);
        int leafs[64];
        int n = CM_LeafsInBox(mins, maxs, leafs, 64, nullptr);
        std::set<int> areas;
        for (int i = 0; i < n; i++) {
            if (CM_LeafArea(leafs[i]) != -1) areas.insert(CM_LeafArea(leafs[i]));
        }
        return areas;
    }
};

TEST_F(CmWorld, PointsFindTheLeafOfTheirRoom) {
    struct {
        float x, y, z;
        int area;
    } cases[] = {
        {100, 100, 64, SAMPLEMAP_ROOM_A},   {700, 256, 64, SAMPLEMAP_CORRIDOR}, {1400, 400, 64, SAMPLEMAP_ROOM_B},
        {1280, 960, 64, SAMPLEMAP_ROOM_C},  {-8, 100, 64, -1},                  {700, 256, 136, -1},
        {515, 256, 64, SAMPLEMAP_ROOM_A},   {525, 256, 64, SAMPLEMAP_CORRIDOR}, {1280, 515, 64, SAMPLEMAP_ROOM_B},
        {1280, 525, 64, SAMPLEMAP_ROOM_C},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AreaAt(c.x, c.y, c.z), c.area) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(ClusterAt(c.x, c.y, c.z), c.area) << c.x << " " << c.y << " " << c.z;
    }
    // A point exactly on a split plane lies in front of it: x = 520 splits
    // room A's half of the doorway from the corridor's.
    EXPECT_EQ(AreaAt(520, 256, 64), SAMPLEMAP_CORRIDOR);
    EXPECT_EQ(AreaAt(519.99f, 256, 64), SAMPLEMAP_ROOM_A);
}

TEST_F(CmWorld, EachDoorTouchesTheTwoAreasItSeparates) {
    EXPECT_EQ(AreasOfModel(SAMPLEMAP_DOOR_A_CORRIDOR), (std::set<int>{SAMPLEMAP_ROOM_A, SAMPLEMAP_CORRIDOR}));
    EXPECT_EQ(AreasOfModel(SAMPLEMAP_DOOR_CORRIDOR_B), (std::set<int>{SAMPLEMAP_CORRIDOR, SAMPLEMAP_ROOM_B}));
    EXPECT_EQ(AreasOfModel(SAMPLEMAP_DOOR_B_C), (std::set<int>{SAMPLEMAP_ROOM_B, SAMPLEMAP_ROOM_C}));
    EXPECT_EQ(AreasOfModel(SAMPLEMAP_TRIGGER), (std::set<int>{SAMPLEMAP_ROOM_C}));
}

TEST_F(CmWorld, PortalsConnectAreasAsTheyOpenAndClose) {
    auto linked = [](int a, int b) { return CM_AreasLinked(a, b); };
    for (int a = 0; a < 4; a++) {
        for (int b = 0; b < 4; b++) EXPECT_EQ(linked(a, b), a == b ? 1 : 0);
    }
    CM_AdjustAreaPortalState(SAMPLEMAP_ROOM_A, SAMPLEMAP_CORRIDOR, 1);
    EXPECT_EQ(linked(0, 1), 1);
    EXPECT_EQ(linked(0, 2), 0);
    CM_AdjustAreaPortalState(SAMPLEMAP_CORRIDOR, SAMPLEMAP_ROOM_B, 1);
    EXPECT_EQ(linked(0, 2), 1);  // through the corridor
    EXPECT_EQ(linked(2, 3), 0);

    byte bits[MAX_MAP_AREA_BYTES] = {};
    EXPECT_EQ(CM_FillAreaBits(bits, sizeof(bits), SAMPLEMAP_ROOM_B), 1);
    EXPECT_EQ(bits[0], 0x07);

    // Reference counts: opened twice and closed once stays open.
    CM_AdjustAreaPortalState(SAMPLEMAP_ROOM_A, SAMPLEMAP_CORRIDOR, 1);
    CM_AdjustAreaPortalState(SAMPLEMAP_ROOM_A, SAMPLEMAP_CORRIDOR, 0);
    EXPECT_EQ(linked(0, 1), 1);
    CM_AdjustAreaPortalState(SAMPLEMAP_ROOM_A, SAMPLEMAP_CORRIDOR, 0);
    EXPECT_EQ(linked(0, 1), 0);
    EXPECT_EQ(linked(1, 2), 1);
    // Closing a closed portal changes nothing and is no error.
    CM_AdjustAreaPortalState(SAMPLEMAP_ROOM_A, SAMPLEMAP_CORRIDOR, 0);
    EXPECT_EQ(linked(0, 1), 0);
    // A negative area does nothing.
    CM_AdjustAreaPortalState(-1, SAMPLEMAP_ROOM_C, 1);
    EXPECT_EQ(linked(2, 3), 0);
    EXPECT_EQ(linked(-1, 0), 0);

    std::memset(bits, 0, sizeof(bits));
    CM_FillAreaBits(bits, sizeof(bits), SAMPLEMAP_ROOM_A);
    EXPECT_EQ(bits[0], 0x01);
    std::memset(bits, 0, sizeof(bits));
    CM_FillAreaBits(bits, sizeof(bits), -1);
    EXPECT_EQ(bits[0], 0xff);
    EXPECT_EQ(bits[1], 0x00);

    EXPECT_EQ(DropMessage([] { CM_AdjustAreaPortalState(0, 4, 1); }), "CM_ChangeAreaPortalState: bad area number");
    EXPECT_EQ(DropMessage([] { CM_AreasLinked(4, 0); }), "area >= cm.numAreas");
}

TEST_F(CmWorld, NoAreasVariableLinksEverything) {
    Cvar_ForceSet("cm_noAreas", "1");
    EXPECT_EQ(CM_AreasLinked(0, 3), 1);
    EXPECT_EQ(CM_AreasLinked(-1, -5), 1);
    byte bits[4] = {};
    EXPECT_EQ(CM_FillAreaBits(bits, sizeof(bits), 2), 1);
    EXPECT_EQ(bits[0], 0xff);
    EXPECT_EQ(bits[1], 0x00);
    Cvar_ForceSet("cm_noAreas", "0");
}

TEST_F(CmWorld, ClusterVisibilityRows) {
    ASSERT_EQ(CM_ClusterCount(), 4);
    ASSERT_EQ(CM_ClusterRowBytes(), 1);
    const byte expected[4] = {0x03, 0x07, 0x0e, 0x0c};
    for (int c = 0; c < 4; c++) EXPECT_EQ(CM_ClusterVisibility(c)[0], expected[c]) << c;
    // Out of range clusters get the first row.
    EXPECT_EQ(CM_ClusterVisibility(-1), CM_ClusterVisibility(0));
    EXPECT_EQ(CM_ClusterVisibility(4), CM_ClusterVisibility(0));
}

TEST_F(CmWorld, LeafsInBoxOverflowKeepsTheLastClusteredLeaf) {
    // A box across room A, the doorway and the corridor.
    vec3_t mins = {300, 150, 10}, maxs = {700, 360, 200};
    int all[256], lastAll = -1;
    int n = CM_LeafsInBox(mins, maxs, all, 256, &lastAll);
    ASSERT_GE(n, 5);
    // Every corner's leaf is among them.
    for (int corner = 0; corner < 8; corner++) {
        vec3_t p = {(corner & 1) ? maxs[0] : mins[0], (corner & 2) ? maxs[1] : mins[1], (corner & 4) ? maxs[2] : mins[2]};
        EXPECT_NE(std::find(all, all + n, CM_LeafAtPoint(p)), all + n) << corner;
    }
    int expectLast = 0;
    for (int i = 0; i < n; i++) {
        if (CM_LeafCluster(all[i]) != -1) expectLast = all[i];
    }
    EXPECT_EQ(lastAll, expectLast);

    int two[2], last = -1;
    EXPECT_EQ(CM_LeafsInBox(mins, maxs, two, 2, &last), 2);
    EXPECT_EQ(two[0], all[0]);
    EXPECT_EQ(two[1], all[1]);
    EXPECT_EQ(last, expectLast);  // seen even though dropped
}

TEST_F(CmWorld, LeafErrors) {
    EXPECT_EQ(DropMessage([] { CM_LeafCluster(-1); }), "CM_LeafCluster: bad number");
    EXPECT_EQ(DropMessage([] { CM_LeafArea(1 << 20); }), "CM_LeafArea: bad number");
}

TEST_F(CmWorld, SampleMapContentsAndDoorways) {
    // The doorways are open in the world (the doors are inline models) and
    // their portal brushes are not solid.
    traceResult_t tr = Trace({400, 256, 64}, {1200, 256, 64}, 15);
    EXPECT_EQ(tr.fraction, 1.0f);
    vec3_t portal = {520, 256, 64}, water = {1100, 100, 20}, lava = {1450, 900, 8}, clip = {420, 50, 100};
    EXPECT_EQ(CM_ContentsAtPoint(portal, 0), MAPCONTENTS_AREAPORTAL);
    EXPECT_EQ(CM_ContentsAtPoint(water, 0), MAPCONTENTS_WATER);
    EXPECT_EQ(CM_ContentsAtPoint(lava, 0), MAPCONTENTS_LAVA);
    EXPECT_EQ(CM_ContentsAtPoint(clip, 0), MAPCONTENTS_PLAYERCLIP);
    // The player clip stops only what asks for it.
    EXPECT_EQ(Trace({300, 56, 100}, {500, 56, 100}, 0, CONTENTS_SOLID).fraction, 1.0f);
    EXPECT_LT(Trace({300, 56, 100}, {500, 56, 100}, 0, MAPCONTENTS_PLAYERCLIP).fraction, 1.0f);
    // The corridor floor is icy.
    tr = Trace({700, 256, 64}, {700, 256, -64});
    EXPECT_EQ(tr.surfaceFlags, MAPSURF_SLICK);
    EXPECT_NEAR(tr.endPos[2], 0.125f, 1e-4);
    // The closed door: a box against the door model where it stands.
    vec3_t start = {400, 256, 64}, end = {700, 256, 64}, zero = {0, 0, 0}, mins = {-15, -15, -24}, maxs = {15, 15, 32};
    CM_SweepBoxTransformed(&tr, start, end, mins, maxs, SAMPLEMAP_DOOR_A_CORRIDOR, CONTENTS_SOLID, zero, zero, 0);
    EXPECT_NEAR(tr.endPos[0], 512 - 15 - 0.125f, 1e-3);
}

// A map with nine areas writes two bytes of area bits, and the caller's
// buffer size bounds what is written.
TEST_F(CmTest, AreaBitsRespectTheBufferSize) {
    bspLumps_t lumps = TestWorld().Build();
    lumps.leafs[0].area = 8;
    Load(lumps);
    ASSERT_EQ(CM_AreaCount(), 9);
    byte bits[4] = {0, 0, 0xaa, 0xaa};
    EXPECT_EQ(CM_FillAreaBits(bits, 4, -1), 2);
    EXPECT_EQ(bits[0], 0xff);
    EXPECT_EQ(bits[1], 0xff);
    EXPECT_EQ(bits[2], 0xaa);
    byte one[2] = {0, 0x55};
    EXPECT_EQ(CM_FillAreaBits(one, 1, 8), 1);
    EXPECT_EQ(one[0], 0x00);  // area 8's bit lies beyond the buffer
    EXPECT_EQ(one[1], 0x55);
    EXPECT_EQ(CM_FillAreaBits(one, 0, -1), 0);
    EXPECT_EQ(one[0], 0x00);
}

}  // namespace
