// Point location, line and box traces through areas, and entity links.
#include <cmath>

#include "tests/botlib/aas_fixture.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;

// Each test loads a world, or leaves it unloaded on purpose, then puts queries to it and compares
// the answers with coordinates worked out by hand. Most tests share the ten-area sample map; the
// crouch and deep-tree tests build worlds of their own. Entity links are state that outlives a
// call: they stay in the world's per-area lists until released, so the order of link, trace and
// release matters within a test. Messages gather in the imports object in the order printed, so a
// later exact match also covers the calls before it.
class AasSample : public AasTest {
protected:
    // ASSERT_EQ returns from the function it stands in, so this helper must return void; a failed
    // load ends the helper, not the test that called it.
    void LoadSample() { ASSERT_EQ(Load(tools::SampleMap_DescribeAreas().Build()), BLR_OK); }
};

// Sample map areas, as the writer numbers its boxes.
enum { A_WEST = 1, A_EAST, A_SOUTH, A_NORTH, DOOR_A, CORRIDOR, DOOR_B, ROOM_B, DOOR_C, ROOM_C };

TEST_F(AasSample, PointsFindTheirArea) {
    LoadSample();
    const struct {
        float p[3];
        int area;
    } cases[] = {
        {{100, 100, 64}, A_WEST},  {{400, 100, 64}, A_EAST},  {{256, 100, 64}, A_SOUTH},
        {{256, 400, 64}, A_NORTH}, {{256, 256, 64}, 0},       // inside the pillar
        {{520, 256, 64}, DOOR_A},  {{700, 256, 64}, CORRIDOR}, {{700, 256, 200}, 0},  // above the corridor
        {{1300, 300, 30}, ROOM_B}, {{1280, 520, 64}, DOOR_C},  {{1280, 800, 64}, ROOM_C},
        {{-50, 100, 64}, 0},       {{224, 100, 64}, A_WEST},  // on a plane: the back side
        {{224.01f, 100, 64}, A_SOUTH},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exports->AAS_PointAreaNum(c.p), c.area) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
    // Cases 4 (in the pillar) and 0 (in the west area) are taken by position, so new rows belong
    // at the end of the table.
    EXPECT_EQ(AAS_PresenceAtPoint(cases[4].p), PRES_NONE);
    EXPECT_EQ(AAS_PresenceAtPoint(cases[0].p), PRES_NORMAL | PRES_CROUCH);
    EXPECT_EQ(AAS_AreaPresenceType(0), 0);
    // An exact match: the points above that lie in no area gave 0 without printing an error.
    EXPECT_EQ(imports.Printed(BPT_ERROR), "AAS_AreaPresenceType: invalid area number\n");
}

TEST_F(AasSample, QueriesOfAWorldNotLoaded) {
    const float p[3] = {0, 0, 0};
    // Filled with 9 so that a 0 in the first slot can only have been written by the call.
    int areas[4] = {9, 9, 9, 9};
    EXPECT_EQ(exports->AAS_PointAreaNum(p), 0);
    EXPECT_EQ(exports->AAS_TraceAreas(p, p, areas, nullptr, 4), 0);
    EXPECT_EQ(areas[0], 0);
    EXPECT_EQ(AAS_LinkEntity(p, p, 1), nullptr);
    EXPECT_EQ(imports.Printed(BPT_ERROR), "AAS_PointAreaNum: aas not loaded\nAAS_LinkEntity: aas not loaded\n");
}

TEST_F(AasSample, ALineAlongTheCorridorListsItsAreasInOrder) {
    LoadSample();
    const float start[3] = {100, 200, 64}, end[3] = {1100, 200, 64};
    int areas[16];
    float points[16][3];
    const int n = exports->AAS_TraceAreas(start, end, areas, points, 16);
    const std::vector<int> expected = {A_WEST, A_SOUTH, A_EAST, DOOR_A, CORRIDOR, DOOR_B, ROOM_B};
    // Fatal, because the loop below uses n to index the seven entry points.
    ASSERT_EQ(std::vector<int>(areas, areas + n), expected);
    // Each area is entered where the line crosses its boundary.
    const float entries[] = {100, 224, 288, 512, 528, 1008, 1024};
    for (int i = 0; i < n; i++) EXPECT_NEAR(points[i][0], entries[i], 0.01f) << i;
    // A limit stops the list; a point to itself is its own area.
    EXPECT_EQ(exports->AAS_TraceAreas(start, end, areas, nullptr, 3), 3);
    EXPECT_EQ(areas[2], A_EAST);
    EXPECT_EQ(exports->AAS_TraceAreas(start, start, areas, nullptr, 16), 1);
    EXPECT_EQ(areas[0], A_WEST);
}

TEST_F(AasSample, ABoxTracedIntoAWallStopsShortWithThePlaneFacingTheStart) {
    LoadSample();
    const float start[3] = {100, 100, 64}, end[3] = {-100, 100, 64};
    const aasTraceResult_t t = AAS_TraceBoundingBox(start, end, PRES_NORMAL, -1);
    EXPECT_EQ(t.startsolid, 0);
    EXPECT_EQ(t.area, 0);
    EXPECT_EQ(t.lastarea, A_WEST);
    // The split keeps 0.125 from the plane and the end moves back another
    // 0.125 along the way.
    EXPECT_NEAR(t.fraction, (100 - 0.125f) / 200, 1e-5f);
    // The fraction, 0.499375 of 200 units, leads to x = 0.125. The second 0.125 is added to the
    // end position alone, which gives 0.25, so the two fields do not describe exactly the same
    // point.
    EXPECT_NEAR(t.endpos[0], 0.25f, 1e-4f);
    const aasPlane_t *plane = AAS_PlaneByNumber(t.planenum);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->normal[0], 1);
    EXPECT_EQ(plane->dist, 0);
    // Traced the other way through the same wall, the twin plane is given.
    const float inside[3] = {400, 100, 64}, beyond[3] = {600, 100, 64};
    const aasTraceResult_t back = AAS_TraceBoundingBox(inside, beyond, PRES_NORMAL, -1);
    EXPECT_EQ(back.area, 0);
    EXPECT_EQ(AAS_PlaneByNumber(back.planenum)->normal[0], -1);
    // Free all the way.
    const float far[3] = {1100, 200, 64};
    const float corridorStart[3] = {100, 200, 64};
    const aasTraceResult_t free = AAS_TraceBoundingBox(corridorStart, far, PRES_NORMAL, -1);
    EXPECT_EQ(free.fraction, 1);
    EXPECT_EQ(free.endpos[0], 1100);
}

TEST_F(AasSample, CrouchOnlyAreasStopStandingBoxes) {
    tools::AasBuilder b;
    b.AddBox(Box(0, 0, 0, 100, 100, 100));
    b.AddBox(Box(100, 0, 0, 200, 100, 40, PRES_CROUCH));
    ASSERT_EQ(Load(b.Build()), BLR_OK);
    const float start[3] = {50, 50, 20}, end[3] = {150, 50, 20};
    const aasTraceResult_t standing = AAS_TraceBoundingBox(start, end, PRES_NORMAL, -1);
    // A box stopped by an area it may not enter gets that area's number, where one stopped by
    // solid gets 0. The boundary at x = 100 is halfway from 50 to 150, so stopping short of it
    // leaves the fraction under 0.5.
    EXPECT_EQ(standing.area, 2);
    EXPECT_LT(standing.fraction, 0.5f);
    const aasTraceResult_t crouching = AAS_TraceBoundingBox(start, end, PRES_CROUCH, -1);
    EXPECT_EQ(crouching.fraction, 1);
    const aasTraceResult_t fromInside = AAS_TraceBoundingBox(end, start, PRES_NORMAL, -1);
    EXPECT_EQ(fromInside.startsolid, 1);
    EXPECT_EQ(fromInside.fraction, 0);
    EXPECT_EQ(fromInside.endpos[0], 150);
}

TEST_F(AasSample, EntitiesInTheWayAreHitUnlessPassedOrIgnored) {
    LoadSample();
    const float mins[3] = {690, 240, 0}, maxs[3] = {710, 260, 50};
    // The link puts entity 7 in the corridor's list, where the trace finds it; the hit itself
    // comes from the two import fields set below. Halfway from 600 to 800 gives the expected 700.
    aasLink_t *links = AAS_LinkEntity(mins, maxs, 7);
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->areanum, CORRIDOR);
    imports.traceHitEntity = 7;
    imports.traceHitFraction = 0.5f;
    const float start[3] = {600, 256, 30}, end[3] = {800, 256, 30};
    aasTraceResult_t t = AAS_TraceBoundingBox(start, end, PRES_NORMAL, 0);
    EXPECT_EQ(t.ent, 7);
    EXPECT_EQ(t.area, 0);
    EXPECT_NEAR(t.endpos[0], 700, 0.01f);
    EXPECT_NEAR(t.fraction, 0.5f, 1e-4f);
    EXPECT_EQ(AAS_TraceBoundingBox(start, end, PRES_NORMAL, 7).fraction, 1);   // passed
    EXPECT_EQ(AAS_TraceBoundingBox(start, end, PRES_NORMAL, -1).fraction, 1);  // entities ignored
    AAS_ReleaseAreaLinks(links);
    EXPECT_EQ(aasWorld->areaEntities[CORRIDOR], nullptr);
}

TEST_F(AasSample, LinksAreMadeOncePerAreaAndTheHeapRunsOut) {
    LoadSample();
    // A box across the doorway touches room A's east part, the doorway and
    // the corridor.
    const float mins[3] = {500, 250, 30}, maxs[3] = {540, 260, 40};
    aasLink_t *first = AAS_LinkEntity(mins, maxs, 3);
    int count = 0;
    for (aasLink_t *l = first; l; l = l->entnext) count++;
    EXPECT_EQ(count, 3);
    // Null has two meanings here: nothing new to link, as in this call, or no links left, as
    // further down.
    EXPECT_EQ(AAS_LinkEntity(mins, maxs, 3), nullptr);  // already in all of them
    int areas[8];
    const int n = AAS_AreasInBox(mins, maxs, areas, 8);
    // Sorted because the test does not depend on the order in which the areas are found.
    std::vector<int> found(areas, areas + n);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<int>{A_EAST, DOOR_A, CORRIDOR}));
    EXPECT_EQ(AAS_AreasInBox(mins, maxs, areas, 0), 1);  // the first is written even so

    // A box over every area, for 4096 / 10 entities and more.
    const float allMins[3] = {-10, -10, -10}, allMaxs[3] = {1600, 1100, 300};
    imports.prints.clear();
    // Every call needs a new number, since an entity already linked everywhere takes no links. At
    // ten links a box the heap lasts about 409 entities, so the bound of 1000 merely ends a loop
    // that never sees the message.
    int entity = 100;
    while (imports.Printed(BPT_FATAL).empty() && entity < 1000) AAS_LinkEntity(allMins, allMaxs, entity++);
    EXPECT_EQ(imports.Printed(BPT_FATAL), "empty aas link heap\n");
    EXPECT_EQ(AAS_LinkEntity(allMins, allMaxs, entity), nullptr);
    EXPECT_EQ(imports.Printed(BPT_FATAL), "empty aas link heap\nempty aas link heap\n");
    // Released links can be taken again.
    AAS_ReleaseAreaLinks(first);
    // The three links just released are as many as this box needs, and entity 4 is not yet linked
    // anywhere.
    EXPECT_NE(AAS_LinkEntity(mins, maxs, 4), nullptr);
}

TEST_F(AasSample, PlayerBoxes) {
    float mins[3], maxs[3];
    exports->AAS_PresenceTypeBoundingBox(PRES_NORMAL, mins, maxs);
    EXPECT_EQ(maxs[2], 32);
    EXPECT_EQ(mins[2], -24);
    exports->AAS_PresenceTypeBoundingBox(1, mins, maxs);
    // An unknown type still gets a box, besides the message.
    EXPECT_EQ(maxs[2], 8);
    EXPECT_EQ(imports.Printed(BPT_FATAL), "AAS_PresenceTypeBoundingBox: unknown presence type\n");
}

TEST_F(AasSample, TreesDeeperThanTheWalkStacks) {
    // 300 areas along x, located by a chain of 299 nodes.
    tools::AasBuilder b;
    for (int i = 0; i < 300; i++) b.AddBox(Box(float(i), 0, 0, float(i + 1), 10, 10));
    tools::aasWorldLumps_t world = b.Build();
    // Node 0 stays in place so that the node pushed for step i gets index i, which the child
    // numbers below rely on.
    world.nodes.resize(1);
    for (int i = 1; i < 300; i++) {
        int plane = -1;
        // Planes come in pairs of opposite normals, so a step of two looks at the first of each
        // pair.
        for (size_t p = 0; p < world.planes.size(); p += 2) {
            if (world.planes[p].normal[0] == 1 && world.planes[p].dist == float(i)) plane = static_cast<int>(p);
        }
        ASSERT_GE(plane, 0);
        // A positive child is a node, a negative one an area. Node i splits at x = i: behind it
        // lies area i, in front the next node, or area 300 at the last. For x = 250.5, nodes 1 to
        // 250 lead to the front and node 251 to the back, area 251.
        world.nodes.push_back({plane, {i + 1 < 300 ? i + 1 : -300, -i}});
    }
    ASSERT_EQ(Load(world), BLR_OK);
    const float p[3] = {250.5f, 5, 5};
    EXPECT_EQ(exports->AAS_PointAreaNum(p), 251);
    const float start[3] = {0.5f, 5, 5}, end[3] = {299.5f, 5, 5};
    int areas[400];
    ASSERT_EQ(exports->AAS_TraceAreas(start, end, areas, nullptr, 400), 300);
    for (int i = 0; i < 300; i++) ASSERT_EQ(areas[i], i + 1);
    EXPECT_EQ(AAS_TraceBoundingBox(start, end, PRES_NORMAL, -1).fraction, 1);
    const float mins[3] = {0.5f, 1, 1}, maxs[3] = {299.5f, 2, 2};
    EXPECT_EQ(AAS_AreasInBox(mins, maxs, areas, 400), 300);
    EXPECT_EQ(imports.Printed(BPT_ERROR), "");
}

}  // namespace
}  // namespace zaln::test
