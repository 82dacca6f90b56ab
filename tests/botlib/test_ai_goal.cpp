// Bot goals: the goal stack, touching, map locations and camp spots from
// the map's entities, items seen missing, the item weights of a goal state
// and the handle checks.
#include "tests/botlib/ai_fixture.h"
#include "tools/sample_map_writer.h"

namespace zaln::test {
namespace {

class GoalTest : public BotAITest {
protected:
    // The state is for client 2 but gets handle 1: handles are given out in order and do not
    // follow the client number.
    void SetUp() override {
        BotAITest::SetUp();
        gs = exports->BotGoalStateAlloc(2);
        ASSERT_GT(gs, 0);
    }
    // The sample map's areas as map "test", with the entity text.
    void LoadMap(const std::string &entities) {
        // Both world files hold the same areas. The entity text must be in place before the load,
        // which takes the markers from it. The load leaves the second world current, so the first
        // is selected again, and the frame at time 1 gives the tests a known clock.
        const tools::aasWorldLumps_t w = tools::SampleMap_DescribeAreas().Build();
        imports.files["maps/test_b0.aas"] = Bytes(w);
        imports.files["maps/test_b1.aas"] = Bytes(w);
        imports.entityText = entities;
        ASSERT_EQ(exports->BotLoadMap("test"), BLR_OK);
        AAS_SetCurrentWorld(0);
        exports->BotStartFrame(1);
    }
    static botGoal_t Goal(float x, float y, float z, int number = 0) {
        botGoal_t g{};
        g.origin[0] = x, g.origin[1] = y, g.origin[2] = z;
        for (int i = 0; i < 3; i++) g.mins[i] = -8, g.maxs[i] = 8;
        g.number = number;
        return g;
    }
    int gs = 0;
};

TEST_F(GoalTest, StackHoldsSevenGoals) {
    botGoal_t g{};
    EXPECT_EQ(exports->BotGoalTop(gs, &g), 0);
    exports->BotGoalPop(gs);
    EXPECT_EQ(exports->BotGoalTop(gs, &g), 0);
    // The assignment inside the call gives an object whose address can be taken. The same g serves
    // for all pushes, so the stack has to store copies.
    exports->BotGoalPush(gs, &(g = Goal(1, 0, 0, 1)));
    EXPECT_EQ(exports->BotGoalSecond(gs, &g), 0);
    // With goal 1 already there, 2 to 7 fill the stack and 8 is refused, which leaves 7 on top and
    // 6 below it.
    for (int i = 2; i <= 8; i++) exports->BotGoalPush(gs, &(g = Goal(float(i), 0, 0, i)));
    EXPECT_EQ(imports.Printed(BPT_ERROR), "goal heap overflow\n");
    ASSERT_EQ(exports->BotGoalTop(gs, &g), 1);
    EXPECT_EQ(g.number, 7);
    ASSERT_EQ(exports->BotGoalSecond(gs, &g), 1);
    EXPECT_EQ(g.number, 6);
    exports->BotGoalPop(gs);
    exports->BotGoalTop(gs, &g);
    EXPECT_EQ(g.number, 6);
    exports->BotGoalStackClear(gs);
    EXPECT_EQ(exports->BotGoalTop(gs, &g), 0);
    exports->BotGoalPush(gs, &(g = Goal(1, 0, 0, 9)));
    exports->BotGoalStateReset(gs);
    EXPECT_EQ(exports->BotGoalTop(gs, &g), 0);
}

TEST_F(GoalTest, TouchingGrowsTheGoalByThePlayerBox) {
    const botGoal_t goal = Goal(0, 0, 0);
    struct Case {
        float x, y, z;
        int touches;
    };
    // The goal reaches 8 units each way and the player's box is added to it: 8 + 15 = 23 at the
    // sides. Above the goal it is 8 + 24 = 32, as the player's feet are 24 below the origin, and
    // below it 8 + 32 = 40 because of the head. A point on the edge still touches, and so does a
    // corner.
    const Case cases[] = {{23, 0, 0, 1},  {24, 0, 0, 0},  {-23, 0, 0, 1}, {0, 23, 0, 1}, {0, -24, 0, 0},
                          {0, 0, 32, 1},  {0, 0, 33, 0},  {0, 0, -40, 1}, {0, 0, -41, 0}, {23, 23, 32, 1}};
    for (const Case &k : cases) {
        const float p[3] = {k.x, k.y, k.z};
        EXPECT_EQ(exports->BotGoalTouching(p, &goal), k.touches) << k.x << " " << k.y << " " << k.z;
    }
}

TEST_F(GoalTest, MarkersComeFromTheMapsEntities) {
    exports->BotLibSetVariable("bot_developer", "1");
    LoadMap("{ \"classname\" \"worldspawn\" }\n"
            "{ \"classname\" \"target_location\" \"message\" \"Red Base\" \"origin\" \"100 100 24\" }\n"
            "{ \"classname\" \"info_camp\" \"message\" \"first\" \"origin\" \"100 120 24\" \"range\" \"64\" }\n"
            "{ \"classname\" \"info_camp\" \"message\" \"buried\" \"origin\" \"5000 5000 5000\" }\n"
            "{ \"classname\" \"info_camp\" \"message\" \"second\" \"origin\" \"120 100 24\" }\n"
            "{ \"classname\" \"target_location\" \"message\" \"Blue Base\" \"origin\" \"120 120 24\" }\n");
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("camp spot at 5000.0 5000.0 5000.0 in solid\n"));
    // The text has three camp spots, but the one at 5000 is reported as in solid and not counted.
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("2 map locations\n2 camp spots\n"));

    // Number, flags and entity are filled beforehand to show what the lookup writes: the entity
    // number is reset to 0, while number and flags survive.
    botGoal_t g = Goal(0, 0, 0, 77);
    g.flags = 1;
    g.entitynum = 9;
    ASSERT_EQ(exports->BotGoalMapLocationByName("red base", &g), 1);
    EXPECT_EQ(g.origin[0], 100);
    EXPECT_EQ(g.areanum, exports->AAS_PointAreaNum(g.origin));
    EXPECT_GT(g.areanum, 0);
    EXPECT_EQ(g.mins[2], -8);
    EXPECT_EQ(g.maxs[0], 8);
    EXPECT_EQ(g.entitynum, 0);
    EXPECT_EQ(g.number, 77);  // the other fields are the caller's
    EXPECT_EQ(g.flags, 1);
    EXPECT_EQ(exports->BotGoalMapLocationByName("BLUE BASE", &g), 1);
    EXPECT_EQ(g.origin[0], 120);
    EXPECT_EQ(exports->BotGoalMapLocationByName("green base", &g), 0);

    // Camp spots in the reverse order of the entity text; -5 counts as 0.
    std::vector<float> xs;
    // The result is the number to pass in for the next spot, and 0 both starts and ends the walk.
    // The spot at x 120 is number 1 and the one at 100 number 2, so asking after 2 gives 0.
    for (int n = exports->BotGoalCampSpotNext(0, &g); n; n = exports->BotGoalCampSpotNext(n, &g)) xs.push_back(g.origin[0]);
    EXPECT_EQ(xs, (std::vector<float>{120, 100}));
    EXPECT_EQ(exports->BotGoalCampSpotNext(-5, &g), 1);
    EXPECT_EQ(g.origin[0], 120);
    EXPECT_EQ(exports->BotGoalCampSpotNext(2, &g), 0);

    // A new map's markers replace the old.
    LoadMap("{ \"classname\" \"worldspawn\" }\n");
    EXPECT_EQ(exports->BotGoalMapLocationByName("red base", &g), 0);
    EXPECT_EQ(exports->BotGoalCampSpotNext(0, &g), 0);
}

// A map with only its first area file, as real maps come: the load leaves
// the missing second world current, yet the markers take their areas from
// the first, without an error for each.
TEST_F(GoalTest, MarkersOfAMapWithOnlyItsFirstWorldHaveAreas) {
    imports.files["maps/test_b0.aas"] = Bytes(tools::SampleMap_DescribeAreas().Build());
    imports.entityText =
        "{ \"classname\" \"worldspawn\" }\n"
        "{ \"classname\" \"target_location\" \"message\" \"Red Base\" \"origin\" \"100 100 24\" }\n"
        "{ \"classname\" \"info_camp\" \"message\" \"first\" \"origin\" \"100 120 24\" }\n";
    ASSERT_EQ(exports->BotLoadMap("test"), BLR_OK);
    EXPECT_EQ(AAS_IsLoaded(), 0) << "the second world is current after the load";
    EXPECT_EQ(imports.Printed(BPT_ERROR), "");
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::Not(testing::HasSubstr("in solid")));

    // The area lookup used for comparison works on the current world, so the loaded one has to be
    // selected first.
    AAS_SetCurrentWorld(0);
    botGoal_t g = Goal(0, 0, 0);
    ASSERT_EQ(exports->BotGoalMapLocationByName("red base", &g), 1);
    EXPECT_GT(g.areanum, 0);
    EXPECT_EQ(g.areanum, exports->AAS_PointAreaNum(g.origin));
    ASSERT_EQ(exports->BotGoalCampSpotNext(0, &g), 1);
    EXPECT_EQ(g.origin[1], 120);
    EXPECT_GT(g.areanum, 0);
}

TEST_F(GoalTest, ItemSeenMissingAsksTheTraceAndTheEntity) {
    LoadMap("{ \"classname\" \"worldspawn\" }\n");
    botEntityUpdate_t s{};
    s.solid = 2;
    s.origin[0] = 100, s.origin[1] = 100, s.origin[2] = 24;
    ASSERT_EQ(exports->BotUpdateEntity(5, &s), BLR_OK);
    botGoal_t item = Goal(100, 100, 24);
    item.flags = 1;
    item.entitynum = 5;
    const float eye[3] = {60, 60, 40}, angles[3] = {0, 0, 0};
    // The entity was last updated at time 1. At 1.5 exactly half a second has passed, which is not
    // yet enough; at 1.6 the item counts as missing.
    exports->BotStartFrame(1.5f);
    EXPECT_EQ(exports->BotGoalItemSeenMissing(1, eye, angles, &item), 0);  // updated 0.5 s ago
    exports->BotStartFrame(1.6f);
    EXPECT_EQ(exports->BotGoalItemSeenMissing(1, eye, angles, &item), 1);
    // The goal needs both its flag and an entity number: with either one at 0 the answer is 0,
    // even though the time has passed.
    botGoal_t plain = item;
    plain.flags = 0;
    EXPECT_EQ(exports->BotGoalItemSeenMissing(1, eye, angles, &plain), 0);
    botGoal_t noEntity = item;
    noEntity.entitynum = 0;
    EXPECT_EQ(exports->BotGoalItemSeenMissing(1, eye, angles, &noEntity), 0);
    // A trace that stops halfway means the view to the item is blocked, so it cannot be seen
    // missing. The exports are built again to hand the changed table to the library.
    imports.table.Trace = [](botTraceResult_t *r, const float *, const float *, const float *, const float *, int,
                             int) {
        *r = botTraceResult_t{};
        r->fraction = 0.5f;
    };
    BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
    EXPECT_EQ(exports->BotGoalItemSeenMissing(1, eye, angles, &item), 0);
}

TEST_F(GoalTest, ItemWeightsAttachButNoItemIsEverChosen) {
    LoadMap("{ \"classname\" \"worldspawn\" }\n");
    int inventory[8] = {};
    const float origin[3] = {100, 100, 24};
    EXPECT_EQ(exports->BotItemWeightsLoad(gs, "bots/none.c"), BLR_CANNOT_LOAD_ITEMWEIGHTS);
    EXPECT_THAT(imports.Printed(BPT_FATAL), testing::HasSubstr("couldn't load weights\n"));
    imports.prints.clear();
    // The return value is the same as for the absent file, but nothing fatal is printed and the
    // weights are attached all the same, as the mutation below shows. The result alone does not
    // tell the two apart.
    EXPECT_EQ(exports->BotItemWeightsLoad(gs, "bots/sample_i.c"), BLR_CANNOT_LOAD_ITEMWEIGHTS);
    EXPECT_EQ(imports.Printed(BPT_FATAL), "");
    EXPECT_EQ(exports->BotGoalChooseLongTerm(gs, origin, inventory, 0), 0);
    const botGoal_t ltg = Goal(0, 0, 0);
    EXPECT_EQ(exports->BotGoalChooseNearby(gs, origin, inventory, 0, &ltg, 10), 0);
    botGoal_t g{};
    EXPECT_EQ(exports->BotGoalTop(gs, &g), 0);
    EXPECT_EQ(exports->BotGoalLevelItemByName(0, "item_health", &g), -1);
    char name[8] = "keep";
    exports->BotGoalNameByNumber(1, name, sizeof(name));
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(exports->BotAvoidGoalTimeLeft(gs, 1), 0);

    // Mutation and interbreeding change the shared, cached configuration.
    weightConfig_t *shared = BotWeightConfigRead("bots/sample_i.c");
    const fuzzySeparator_t *health = shared->weights[BotWeightLookup(shared, "item_health")].first;
    BotLib_SetRandomSource(FixedDraw<32767>);
    exports->BotGoalFuzzyMutate(gs, 1);
    EXPECT_EQ(health->weight, 100);
    const int other = exports->BotGoalStateAlloc(3);
    exports->BotGoalFuzzyInterbreed(gs, gs, other);  // the child has no weights: nothing happens
    EXPECT_EQ(health->weight, 100);
    exports->BotItemWeightsFree(gs);
    // The state has let go of its weights, so this mutation finds nothing to change. The cache
    // must keep the configuration alive after the free, since health still points into it.
    exports->BotGoalFuzzyMutate(gs, 1);
    EXPECT_EQ(health->weight, 100);
    exports->BotGoalStateFree(other);
}

TEST_F(GoalTest, HandlesAreChecked) {
    struct Case {
        int handle;
        std::string message, freeMessage;
    };
    // 0 and 65 lie outside the range 1 to 64; 30 is inside it but not allocated. For 30 the free
    // call words its message differently, hence the second string.
    const Case cases[] = {{0, "goal state handle 0 out of range\n", "goal state handle 0 out of range\n"},
                          {65, "goal state handle 65 out of range\n", "goal state handle 65 out of range\n"},
                          {30, "invalid goal state 30\n", "invalid goal state handle 30\n"}};
    for (const Case &k : cases) {
        imports.prints.clear();
        botGoal_t g = Goal(0, 0, 0);
        exports->BotGoalPush(k.handle, &g);
        EXPECT_EQ(exports->BotGoalTop(k.handle, &g), 0);
        EXPECT_EQ(exports->BotItemWeightsLoad(k.handle, "bots/sample_i.c"), BLR_CANNOT_LOAD_ITEMWEIGHTS);
        EXPECT_EQ(imports.Printed(BPT_FATAL), k.message + k.message + k.message);
        imports.prints.clear();
        exports->BotGoalStateFree(k.handle);
        EXPECT_EQ(imports.Printed(BPT_FATAL), k.freeMessage);
    }
    // SetUp holds handle 1, so the loop uses up the other 63 and the next call gets 0. Client 2
    // then has two states, which is allowed.
    for (int i = 2; i <= 64; i++) ASSERT_EQ(exports->BotGoalStateAlloc(i), i);
    EXPECT_EQ(exports->BotGoalStateAlloc(65), 0);
}

}  // namespace
}  // namespace zaln::test
