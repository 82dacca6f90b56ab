// Reachabilities computed by the library: the rules on worlds of two areas,
// ladders, jump pads, teleporters and movers on the course map and its
// variants, the slices on a fake clock, the store, and movement prediction.
#include <cstring>

#include "botlib/bl_aas_reach_local.h"
#include "tests/botlib/course_fixture.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using CourseReach = CourseTest;

int EveryTravelType() {
    int flags = 0;
    for (int t = BTT_WALK; t <= BTT_FUNC_BOB; t++) flags |= AAS_TravelTypeFlag(t);
    return (flags & ~TRAVELFLAG_INVALID) | TRAVELFLAG_AIR | TRAVELFLAG_WATER;
}

// The reachabilities of the current world from one area to another.
std::vector<botReachability_t> ReachFromTo(int from, int to) {
    std::vector<botReachability_t> out;
    const aasAreaSettings_t &s = AAS_SETTINGS(aasWorld)[from];
    for (int r = s.firstreachablearea; r < s.firstreachablearea + s.numreachableareas; r++) {
        if (to < 0 || AAS_REACH(aasWorld)[r].areanum == to) out.push_back(AAS_REACH(aasWorld)[r]);
    }
    return out;
}

std::vector<botReachability_t> ReachOfType(int type) {
    std::vector<botReachability_t> out;
    for (int r = 1; r < aasWorld->count[AASLUMP_REACHABILITY]; r++) {
        if (AAS_REACH(aasWorld)[r].traveltype == type) out.push_back(AAS_REACH(aasWorld)[r]);
    }
    return out;
}

// Loads a world, computes it to the end and returns what was printed.
class ReachWorld : public CourseTest {
protected:
    std::string Compute(const tools::aasWorldLumps_t &w) {
        EXPECT_EQ(Load(w, false), BLR_OK);
        imports.prints.clear();
        RunFrames();
        return imports.Printed(BPT_MESSAGE);
    }
};

// Two areas side by side along x, the second raised, lowered, filled or
// made crouch-only.
TEST_F(ReachWorld, TwoAreasByTheDestinationsHeightLiquidAndPresence) {
    struct case_t {
        const char *name;
        float floor1, floor2;
        int flags2, presence2;
        int type;  // 0: no reachability from 1 to 2
        int time;
        const char *counter;
        float endOffset;  // how far into area 2 the end lies
    };
    const case_t cases[] = {
        {"equal floor", 24, 24, AREA_GROUNDED, PRES_NORMAL | PRES_CROUCH, BTT_WALK, 1, "equal floor", 5},
        {"step of 8", 24, 32, AREA_GROUNDED, PRES_NORMAL | PRES_CROUCH, BTT_WALK, 0, "step", 5},
        {"barrier of 30", 24, 54, AREA_GROUNDED, PRES_NORMAL | PRES_CROUCH, BTT_BARRIER_JUMP, 900, "barrier", 5},
        {"nothing at +50", 24, 74, AREA_GROUNDED, PRES_NORMAL | PRES_CROUCH, 0, 0, nullptr, 0},
        {"step down 10", 34, 24, AREA_GROUNDED, PRES_NORMAL | PRES_CROUCH, BTT_WALK, 1, "walk", 15},
        {"drop of 200", 224, 24, AREA_GROUNDED, PRES_NORMAL | PRES_CROUCH, BTT_WALK_OFF_LEDGE, 712, "walkoffledge", 2},
        {"drop of 300", 324, 24, AREA_GROUNDED, PRES_NORMAL | PRES_CROUCH, BTT_WALK_OFF_LEDGE, 1618, "walkoffledge", 2},
        {"drop of 300 into water", 324, 24, AREA_GROUNDED | AREA_LIQUID, PRES_NORMAL | PRES_CROUCH,
         BTT_WALK_OFF_LEDGE, 318, "walkoffledge", 2},
        {"crouch-only, level", 24, 24, AREA_GROUNDED, PRES_CROUCH, BTT_WALK, 301, "equal floor", 5},
        {"crouch-only, step of 8", 24, 32, AREA_GROUNDED, PRES_CROUCH, BTT_WALK, 300, "step", 5},
        {"crouch-only, barrier of 30", 24, 54, AREA_GROUNDED, PRES_CROUCH, 0, 0, nullptr, 0},
    };
    static const char *const labels[15] = {"swim",     "equal floor", "step",    "barrier", "waterjump",
                                           "walkoffledge", "jump",    "ladder",  "walk",    "teleport",
                                           "funcbob",  "elevator",    "grapple", "rocketjump", "jumppad"};
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        tools::AasBuilder b;
        b.AddBox(Box(0, 0, c.floor1, 200, 200, c.floor1 + 200));
        tools::aasBoxDesc_t two = Box(200, 0, c.floor2, 400, 200, std::max(c.floor1, c.floor2) + 200, c.presence2);
        two.areaflags = c.flags2;
        if (c.flags2 & AREA_LIQUID) liquids.push_back({{{200, 0, 0}, {400, 200, c.floor2 + 100}}, 0x20});
        b.AddBox(two);
        int before[REACH_NUM_COUNTERS];
        std::memcpy(before, aasReachCounters, sizeof(before));
        Compute(b.Build());
        liquids.clear();
        const std::vector<botReachability_t> r = ReachFromTo(1, 2);
        if (!c.type) {
            EXPECT_TRUE(r.empty());
        } else {
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].traveltype, c.type);
            EXPECT_EQ(r[0].traveltime, c.time);
            EXPECT_EQ(r[0].facenum, 0);
            EXPECT_NEAR(r[0].start[0], c.type == BTT_WALK_OFF_LEDGE ? 200 : 200.1f, 0.01f);
            EXPECT_NEAR(r[0].end[0], 200 + c.endOffset, 0.01f);
            // Edges are named by the source area's face: signed for equal
            // floors, positive for steps and barriers.
            EXPECT_NE(r[0].edgenum, 0);
            if (std::strcmp(c.counter, "equal floor")) {
                EXPECT_GT(r[0].edgenum, 0);
            }
            int k = 0;
            while (std::strcmp(labels[k], c.counter)) k++;
            EXPECT_GE(aasReachCounters[k] - before[k], 1);
        }
        TearDown();
        SetUp();
    }
}

// Two floors across a pit, the far one lower, level or higher: every gap
// that the jump's arc clears (within the horizontal speed cap, with the
// jump's upward speed) is crossed, as a jump or, where falling alone gets
// there, a walk off the ledge; the others are not.
TEST_F(ReachWorld, EveryGapTheArcClearsIsCrossed) {
    int jumps = 0, ledges = 0, refused = 0;
    for (float raise : {-96.0f, -48.0f, 0.0f, 16.0f, 32.0f, 40.0f}) {
        for (float gap = 100; gap <= 300; gap += 10) {
            SCOPED_TRACE(testing::Message() << "gap " << gap << " raised " << raise);
            tools::AasBuilder b;
            b.AddBox(Box(0, 0, 24, 256, 128, 300));
            tools::aasBoxDesc_t pit = Box(256, 0, -300, 256 + gap, 128, 300);
            pit.areaflags = 0;
            b.AddBox(pit);
            b.AddBox(Box(256 + gap, 0, 24 + raise, 512 + gap, 128, 300));
            Compute(b.Build());
            const float start[3] = {256, 64, 24}, end[3] = {256 + gap, 64, 24 + raise};
            float speed = 0;
            const bool clears = AAS_JumpHorizontalSpeed(aasPhysics.jumpvelocity, start, end, &speed) != 0;
            const bool falls = AAS_JumpHorizontalSpeed(0, start, end, &speed) != 0;
            const std::vector<botReachability_t> r = ReachFromTo(1, 3);
            if (clears) {
                EXPECT_EQ(r.size(), 1u);
                if (r.size() == 1) {
                    EXPECT_EQ(r[0].traveltype, falls ? BTT_WALK_OFF_LEDGE : BTT_JUMP);
                    EXPECT_NEAR(r[0].start[0], 256, 0.01f);
                    EXPECT_NEAR(r[0].end[0], 256 + gap, 0.01f);
                    (falls ? ledges : jumps)++;
                }
            } else {
                EXPECT_TRUE(r.empty());
                refused++;
            }
            TearDown();
            SetUp();
        }
    }
    EXPECT_GT(jumps, 40);
    EXPECT_GT(ledges, 5);
    EXPECT_GT(refused, 40);
}

TEST_F(ReachWorld, SwimBetweenLiquidAreasCostsMoreIntoASmallOne) {
    for (float size : {64.0f, 9.0f}) {
        tools::AasBuilder b;
        tools::aasBoxDesc_t one = Box(0, 0, 0, 64, 64, 64), two = Box(64, 0, 0, 64 + size, size, size);
        one.areaflags = two.areaflags = AREA_LIQUID;
        b.AddBox(one);
        b.AddBox(two);
        liquids = {{{{0, 0, 0}, {200, 200, 100}}, 0x20}};
        Compute(b.Build());
        const std::vector<botReachability_t> r = ReachFromTo(1, 2);
        ASSERT_EQ(r.size(), 1u) << size;
        EXPECT_EQ(r[0].traveltype, BTT_SWIM);
        EXPECT_EQ(r[0].traveltime, size == 64 ? 1 : 201);
        EXPECT_GT(r[0].facenum, 0);
        EXPECT_EQ(r[0].start[0], 64);
        EXPECT_EQ(std::fabs(r[0].end[0] - 64), 2);  // 2 units off the face, along its plane
        TearDown();
        SetUp();
    }
    // Without liquid at the shared face's middle there is no swimming.
    liquids.clear();
    tools::AasBuilder b;
    tools::aasBoxDesc_t one = Box(0, 0, 0, 64, 64, 64), two = Box(64, 0, 0, 128, 64, 64);
    one.areaflags = two.areaflags = AREA_LIQUID;
    b.AddBox(one);
    b.AddBox(two);
    Compute(b.Build());
    EXPECT_TRUE(ReachFromTo(1, 2).empty());
}

TEST_F(CourseReach, FirstLoadComputesAndWritesTheNextLoadOnlyReadsAndRoutesAlike) {
    UseCourse();
    ASSERT_EQ(Load(tools::Course_BuildAreas(tools::Course_Describe())), BLR_OK);
    imports.prints.clear();
    RunFrames();
    const std::string first = imports.Printed(BPT_MESSAGE);
    const std::vector<std::string> inOrder = {
        "calculating reachability...\n", "100.0%", "\nplease wait while storing reachability...\n",
        "reach swim\n", "reach jumppad\n", "calculating clusters...\n", "portals created\n", "clusters created\n",
        "maps/test_b0.aas written succesfully\n", "route cache written to maps/test_b0.rcd\n",
        "AAS initialized.\n"};
    size_t at = 0;
    for (const std::string &s : inOrder) {
        const size_t found = first.find(s, at);
        ASSERT_NE(found, std::string::npos) << s;
        at = found + s.size();
    }
    // Every rule the course holds made something.
    for (const char *rule : {"swim", "equal floor", "step", "barrier", "walkoffledge", "jump", "ladder", "walk",
                             "teleport", "funcbob", "elevator", "jumppad"}) {
        EXPECT_THAT(first, Not(HasSubstr(std::string("     0 reach ") + rule + "\n"))) << rule;
    }
    EXPECT_THAT(first, HasSubstr("     0 reach grapple\n"));
    EXPECT_THAT(first, HasSubstr("     0 reach rocketjump\n"));
    const int count = aasWorld->count[AASLUMP_REACHABILITY];
    const float origin[3] = {100, 64, 24};
    const int route = AAS_TravelTimeExport(tools::COURSE_A, origin, tools::COURSE_V, EveryTravelType());
    EXPECT_GT(route, 0);

    // The written files load as they are.
    const std::string written = imports.files["maps/test_b0.aas"];
    exports->BotLibShutdown();
    AAS_BSPEntitiesFree();
    for (aasWorld_t &w : aasWorlds) w = aasWorld_t{};
    exports->BotLibSetVariable("sv_mapChecksum", "1234");
    imports.prints.clear();
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    ASSERT_EQ(exports->BotLoadMap("test"), BLR_OK);
    EXPECT_EQ(RunFrames(), 1);
    const std::string second = imports.Printed(BPT_MESSAGE);
    EXPECT_THAT(second, Not(HasSubstr("calculating")));
    EXPECT_THAT(second, Not(HasSubstr("written succesfully")));
    EXPECT_THAT(second, HasSubstr("AAS initialized.\n"));
    EXPECT_EQ(aasWorld->count[AASLUMP_REACHABILITY], count);
    EXPECT_EQ(AAS_TravelTimeExport(tools::COURSE_A, origin, tools::COURSE_V, EveryTravelType()),
              route);
    EXPECT_EQ(imports.files["maps/test_b0.aas"], written);
}

TEST_F(CourseReach, EachObstacleOfTheCourse) {
    UseCourse();
    ASSERT_EQ(Load(tools::Course_BuildAreas(tools::Course_Describe())), BLR_OK);
    RunFrames();
    using namespace tools;
    struct expect_t {
        int from, to, type, time;
    };
    const expect_t expected[] = {
        {COURSE_A, COURSE_B, BTT_BARRIER_JUMP, 900},       // the 18-unit step is too high to walk
        {COURSE_B, COURSE_A, BTT_WALK_OFF_LEDGE, 301},
        {COURSE_B, COURSE_C, BTT_WALK, 0},                  // a step of 12
        {COURSE_C, COURSE_B, BTT_WALK, 1},
        {COURSE_C, COURSE_D, BTT_BARRIER_JUMP, 900},
        {COURSE_D, COURSE_E, BTT_WALK_OFF_LEDGE, 304},
        {COURSE_E, COURSE_F1, BTT_JUMP, 578},               // over the gap
        {COURSE_E, COURSE_WATER_1, BTT_WALK_OFF_LEDGE, 312},  // into the water: no damage
        {COURSE_WATER_1, COURSE_WATER_2, BTT_SWIM, 201},
        {COURSE_WATER_2, COURSE_LADDER, BTT_LADDER, 10},
        {COURSE_LADDER, COURSE_WATER_2, BTT_LADDER, 10},
        {COURSE_LADDER, COURSE_F1, BTT_LADDER, 10},          // up onto the floor at the top
        {COURSE_F1, COURSE_LADDER, BTT_WALK_OFF_LEDGE, 10},
        {COURSE_JUMPPAD, COURSE_H1, BTT_JUMP_PAD, 200},     // pushed hard sideways: the landing only
        {COURSE_H1, COURSE_F2, BTT_WALK_OFF_LEDGE, 710},
        {COURSE_TELEPORTER, COURSE_M, BTT_TELEPORT, 50},
        {COURSE_M, COURSE_U, BTT_ELEVATOR, 64},             // 128 up at the default 200
        {COURSE_SHAFT, COURSE_U, BTT_ELEVATOR, 64},
        {COURSE_U, COURSE_V, BTT_FUNC_BOB, 300},
        {COURSE_V, COURSE_U, BTT_FUNC_BOB, 300},
        {COURSE_WATER_1, COURSE_SHELF, BTT_WATER_JUMP, 700},  // 12 above the pool's top
        {COURSE_SHELF, COURSE_WATER_1, BTT_WALK_OFF_LEDGE, 302},
        {COURSE_V, COURSE_W1, BTT_JUMP, 556},   // 100, level
        {COURSE_W1, COURSE_W2, BTT_JUMP, 599},  // 150, 32 up
        {COURSE_W2, COURSE_W3, BTT_JUMP, 636},  // 200, level
        {COURSE_W3, COURSE_W4, BTT_JUMP, 637},  // 200, 24 up
        {COURSE_W4, COURSE_W3, BTT_JUMP, 637},
    };
    for (const expect_t &e : expected) {
        const std::vector<botReachability_t> r = ReachFromTo(e.from, e.to);
        ASSERT_EQ(r.size(), 1u) << e.from << " -> " << e.to;
        EXPECT_EQ(r[0].traveltype, e.type) << e.from << " -> " << e.to;
        EXPECT_EQ(r[0].traveltime, e.time) << e.from << " -> " << e.to;
    }
    // The 250-unit gap is too wide for any jump.
    EXPECT_TRUE(ReachFromTo(COURSE_W4, COURSE_W5).empty());
    EXPECT_TRUE(ReachFromTo(COURSE_W5, -1).empty());
    // Only the jump pad and nothing else leaves its area; no pair rule
    // reaches out of it.
    EXPECT_EQ(ReachFromTo(COURSE_JUMPPAD, -1).size(), 1u);
    EXPECT_EQ(ReachFromTo(COURSE_TELEPORTER, -1).size(), 1u);
    // Ladders name their face and edge.
    const botReachability_t up = ReachFromTo(COURSE_LADDER, COURSE_F1)[0];
    EXPECT_NE(up.facenum, 0);
    EXPECT_GT(up.edgenum, 0);
    EXPECT_GT(up.end[0], 1393);  // onto the floor beyond the ladder
    EXPECT_GT(up.end[2], 24);
    // The jump pad: launch speeds; the teleporter: the destination dropped to the floor.
    const botReachability_t pad = ReachFromTo(COURSE_JUMPPAD, COURSE_H1)[0];
    EXPECT_EQ(pad.facenum, 659);
    EXPECT_GT(pad.edgenum, 100);
    const botReachability_t tele = ReachFromTo(COURSE_TELEPORTER, COURSE_M)[0];
    EXPECT_EQ(tele.end[0], 2250);
    EXPECT_NEAR(tele.end[2], 24, 0.5f);
    // The lift: model, height; the bobbing platform: flags and model, and
    // its two positions along x.
    const botReachability_t lift = ReachFromTo(COURSE_M, COURSE_U)[0];
    EXPECT_EQ(lift.facenum, COURSE_MODEL_PLAT);
    EXPECT_EQ(lift.edgenum, 128);
    const botReachability_t bob = ReachFromTo(COURSE_U, COURSE_V)[0];
    EXPECT_EQ(bob.facenum, 65536 + COURSE_MODEL_BOBBING);
    EXPECT_EQ(bob.edgenum >> 16, 2821);
    EXPECT_EQ(bob.edgenum & 0xffff, 2987);
    // The store: record 0 unused, areas' records consecutive, the entity
    // passes' newest first in their area.
    EXPECT_EQ(AAS_SETTINGS(aasWorld)[1].firstreachablearea, 1);
    int next = 1;
    for (int a = 0; a < aasWorld->count[AASLUMP_AREAS]; a++) {
        EXPECT_EQ(AAS_SETTINGS(aasWorld)[a].firstreachablearea, next);
        next += AAS_SETTINGS(aasWorld)[a].numreachableareas;
    }
    EXPECT_EQ(next, aasWorld->count[AASLUMP_REACHABILITY]);
    EXPECT_EQ(ReachFromTo(COURSE_F1, -1)[0].areanum, COURSE_WATER_2);  // the ledge pass came last
}

// The course with one entity's keys changed.
std::string CourseEntitiesWith(const std::string &from, const std::string &to) {
    std::string text = tools::Course_BuildMap(tools::Course_Describe()).entities;
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST_F(CourseReach, MoverAndPadVariants) {
    struct variant_t {
        const char *name, *from, *to, *printed;
    };
    const variant_t variants[] = {
        // A lift without height or lip moves its thickness less 8: 0 here.
        {"plat defaults", "\"model\" \"*1\"\n\"height\" \"128\"", "\"model\" \"*1\"", "pos2[2] = 0.0 pos1[2] = 0.0\n"},
        {"pad target below", "\"origin\" \"1700 64 280\"", "\"origin\" \"1700 64 -20\"", "trigger_push without time\n"},
        {"pad target level", "\"origin\" \"1700 64 280\"", "\"origin\" \"1700 64 8\"", "trigger_push without time\n"},
        {"pad without target", "\"target\" \"padtarget\"", "\"target\" \"nowhere\"",
         "trigger_push without target entity nowhere\n"},
        {"teleporter without target", "\"target\" \"teledest\"", "\"nothing\" \"x\"",
         "trigger_teleport at 0 0 0 without target\n"},
        {"teleporter to nowhere", "\"target\" \"teledest\"", "\"target\" \"gone\"",
         "teleporter without misc_teleporter_dest (gone)\n"},
        {"plat without model", "\"model\" \"*1\"", "\"nomodel\" \"*1\"", "func_plat without model\n"},
        {"bobbing with model 0", "\"model\" \"*2\"", "\"model\" \"*0\"", "func_bobbing with invalid model number\n"},
    };
    for (const variant_t &v : variants) {
        SCOPED_TRACE(v.name);
        UseCourse();
        imports.entityText = CourseEntitiesWith(v.from, v.to);
        ASSERT_EQ(Load(tools::Course_BuildAreas(tools::Course_Describe()), false), BLR_OK);
        imports.prints.clear();
        RunFrames();
        EXPECT_THAT(imports.AllPrinted(), HasSubstr(v.printed));
        TearDown();
        SetUp();
    }
}

TEST_F(CourseReach, OddLiftSpeedsGiveTimesInRange) {
    for (const char *speed : {"-5", "0.0001", "1e30"}) {
        UseCourse();
        imports.entityText = CourseEntitiesWith("\"height\" \"128\"", std::string("\"height\" \"128\"\n\"speed\" \"") + speed + "\"");
        ASSERT_EQ(Load(tools::Course_BuildAreas(tools::Course_Describe()), false), BLR_OK);
        RunFrames();
        const std::vector<botReachability_t> lifts = ReachOfType(BTT_ELEVATOR);
        ASSERT_FALSE(lifts.empty()) << speed;
        for (const botReachability_t &r : lifts) {
            EXPECT_GE(r.traveltime, 1) << speed;
            EXPECT_EQ(r.traveltime, std::strcmp(speed, "-5") == 0 ? 1 : std::strcmp(speed, "1e30") == 0 ? 50 : 65535)
                << speed;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(CourseReach, VerticalBobbingGoesOneWayOnly) {
    UseCourse();
    imports.entityText = CourseEntitiesWith("\"spawnflags\" \"1\"", "\"spawnflags\" \"0\"");
    ASSERT_EQ(Load(tools::Course_BuildAreas(tools::Course_Describe()), false), BLR_OK);
    RunFrames();
    const std::vector<botReachability_t> bobs = ReachOfType(BTT_FUNC_BOB);
    ASSERT_FALSE(bobs.empty());
    for (const botReachability_t &r : bobs) {
        EXPECT_EQ(r.facenum, tools::COURSE_MODEL_BOBBING);
        EXPECT_EQ(r.edgenum >> 16, 124 - 83);        // boarding low
        EXPECT_EQ(r.edgenum & 0xffff, 124 + 83);      // leaving high
    }
}

TEST_F(ReachWorld, JumpPadsStraightUpSteerInTheAir) {
    // A pad beside a raised floor; the pad throws straight up.
    tools::AasBuilder b;
    tools::aasBoxDesc_t pad = Box(0, 0, 24, 64, 128, 600);
    pad.contents = AREACONTENTS_JUMPPAD;
    b.AddBox(pad);
    b.AddBox(Box(64, 0, 24, 128, 128, 600));
    b.AddBox(Box(128, 0, 124, 192, 128, 600));
    models = {{{0, 0, 0}, {64, 128, 16}}};
    imports.entityText =
        "{\n\"classname\" \"trigger_push\"\n\"model\" \"*1\"\n\"target\" \"up\"\n}\n"
        "{\n\"classname\" \"target_position\"\n\"targetname\" \"up\"\n\"origin\" \"32 64 300\"\n}\n";
    Compute(b.Build());
    const std::vector<botReachability_t> pads = ReachOfType(BTT_JUMP_PAD);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0].areanum, 3);
    EXPECT_EQ(pads[0].traveltime, 250);
    EXPECT_LT(pads[0].edgenum, 150);  // the steering speed
    EXPECT_EQ(pads[0].facenum, 683);  // the launch speed
}

TEST_F(ReachWorld, SlicesStopAtTheBudgetOrAtEachTenthOfAPercent) {
    // 2100 areas in a row: a tenth of a percent is 2.1 areas.
    tools::AasBuilder b;
    for (int i = 0; i < 2100; i++) b.AddBox(Box(i * 64.0f, 0, 24, i * 64.0f + 64, 64, 128));
    static int clock = 0;
    static int step = 0;
    AAS_SetReachabilityClock([] { return clock += step; });
    ASSERT_EQ(Load(b.Build(), false), BLR_OK);
    aasWorld_t *w = &aasWorlds[0];
    step = 0;
    exports->BotStartFrame(1);
    EXPECT_EQ(w->reachabilitySize, 3);  // areas 1 and 2: the progress passed 1 tenth
    exports->BotStartFrame(1.1f);
    EXPECT_EQ(w->reachabilitySize, 5);  // areas 3 and 4: 2 tenths
    step = 1001;  // every area takes more than the budget
    exports->BotStartFrame(1.2f);
    EXPECT_EQ(w->reachabilitySize, 6);
    exports->BotStartFrame(1.3f);
    EXPECT_EQ(w->reachabilitySize, 7);
    AAS_SetReachabilityClock(nullptr);
}

TEST_F(ReachWorld, AWorldWithReachabilitiesComputesNothingUnlessForced) {
    const tools::aasWorldLumps_t w = tools::SampleMap_DescribeAreas().Build();
    Compute(w);
    EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr("calculating reachability")));
    TearDown();
    SetUp();
    exports->BotLibSetVariable("forcereachability", "1");
    Compute(w);
    EXPECT_THAT(imports.AllPrinted(), HasSubstr("calculating reachability"));
    // Computed walls between the sample's boxes: walking both ways.
    EXPECT_FALSE(ReachFromTo(1, 3).empty());
}

// ---------------------------------------------------------------------------
// Movement prediction.

class Prediction : public CourseTest {
protected:
    void SetUp() override {
        CourseTest::SetUp();
        UseCourse();
        ASSERT_EQ(Load(tools::Course_BuildAreas(tools::Course_Describe()), false), BLR_OK);
    }
    aasClientMove_t Predict(const float *origin, const float *velocity, const float *cmd, int cmdframes,
                            int maxframes, float frametime, int stop, int onground = 1, int stoparea = 0) {
        aasClientMove_t move;
        last = exports->PredictMovement(&move, -1, origin, PRES_NORMAL, onground, velocity, cmd, cmdframes, maxframes,
                                        frametime, stop, stoparea, 0);
        return move;
    }
    int last = 0;
};

TEST_F(Prediction, FramesStillnessAndGround) {
    const float origin[3] = {100, 64, 24}, zero[3] = {0, 0, 0};
    aasClientMove_t m = Predict(origin, zero, zero, 0, 0, 0.1f, 0);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(m.endpos[2], 24.25f);
    EXPECT_EQ(m.frames, 0);
    const float moving[3] = {5, 6, 7};
    m = Predict(origin, moving, zero, 0, 0, 0.1f, 0);
    EXPECT_EQ(m.velocity[1], 6);

    m = Predict(origin, zero, zero, 0, 10, 0.1f, 0);
    EXPECT_EQ(m.stopevent, 0);
    EXPECT_EQ(m.frames, 10);
    EXPECT_FLOAT_EQ(m.time, 1.0f);
    EXPECT_NEAR(m.endpos[0], 100, 0.01f);
    EXPECT_NEAR(m.endpos[2], 24.25f, 0.3f);

    // Frame time 0 is 0.1.
    const aasClientMove_t zeroTime = Predict(origin, zero, zero, 0, 10, 0, 0);
    EXPECT_FLOAT_EQ(zeroTime.time, 1.0f);

    const float high[3] = {100, 64, 150};
    m = Predict(high, zero, zero, 0, 10, 0.1f, STOP_LEAVE_GROUND, 0);
    EXPECT_EQ(m.stopevent, STOP_LEAVE_GROUND);
    EXPECT_EQ(m.frames, 0);
    m = Predict(high, zero, zero, 0, 50, 0.1f, STOP_HIT_GROUND, 0);
    EXPECT_EQ(m.stopevent, STOP_HIT_GROUND);
    EXPECT_NEAR(m.endpos[2], 24, 10);  // within the ground test's reach
}

TEST_F(Prediction, StepsOfEighteenAreClimbedNineteenAreNot) {
    // The course's 18-unit step from A to B.
    const float origin[3] = {230, 64, 24}, zero[3] = {0, 0, 0}, cmd[3] = {400, 0, 0};
    aasClientMove_t m = Predict(origin, zero, cmd, 3, 3, 0.1f, 0);
    EXPECT_EQ(AAS_PointAreaNum(m.endpos), tools::COURSE_B);
    EXPECT_NEAR(m.endpos[2], 42, 0.5f);
    // A 19-unit step: a world of two boxes.
    TearDown();
    CourseTest::SetUp();
    tools::AasBuilder b;
    b.AddBox(Box(0, 0, 24, 256, 128, 200));
    b.AddBox(Box(256, 0, 43, 512, 128, 200));
    ASSERT_EQ(Load(b.Build(), false), BLR_OK);
    m = Predict(origin, zero, cmd, 3, 3, 0.1f, 0);
    EXPECT_EQ(AAS_PointAreaNum(m.endpos), 1);
    EXPECT_NEAR(m.endpos[0], 256, 0.5f);
}

TEST_F(Prediction, JumpsLiquidsAndAreaEvents) {
    const float zero[3] = {0, 0, 0}, jump[3] = {0, 0, 400};
    const float floor[3] = {100, 64, 24};
    aasClientMove_t m = Predict(floor, zero, jump, 1, 5, 0.1f, 0);
    EXPECT_GT(m.endpos[2], 60);  // up in the air
    // In the water a jump command does not jump.
    const float pool[3] = {1320, 64, -170};
    m = Predict(pool, zero, jump, 1, 1, 0.1f, 0, 0);
    EXPECT_LT(m.velocity[2], 100);  // swimming up, not a jump's 270
    // Falling into the pool from E's ledge stops on entering the water.
    const float ledge[3] = {1290, 64, 24}, forward[3] = {300, 0, 0};
    m = Predict(ledge, forward, zero, 0, 50, 0.1f, STOP_ENTER_WATER, 0);
    EXPECT_EQ(m.stopevent, STOP_ENTER_WATER);
    EXPECT_EQ(m.endcontents, 0x20);
    // Walking onto the jump pad, and into an area.
    const float f1[3] = {1450, 64, 24}, walk[3] = {400, 0, 0};
    m = Predict(f1, zero, walk, 30, 30, 0.1f, STOP_JUMP_PAD);
    EXPECT_EQ(m.stopevent, STOP_JUMP_PAD);
    m = Predict(f1, zero, walk, 30, 30, 0.1f, STOP_ENTER_AREA, 1, tools::COURSE_F2);
    EXPECT_EQ(m.stopevent, STOP_ENTER_AREA);
    EXPECT_NEAR(m.endpos[0], 1585, 0.5f);
    // Walking towards the gap stops at its brink with the gap event.
    const float e[3] = {1200, 64, 24};
    m = Predict(e, zero, walk, 30, 30, 0.1f, STOP_GAP);
    EXPECT_EQ(m.stopevent, STOP_GAP);
    EXPECT_LE(m.endpos[0], 1296);
}

TEST_F(Prediction, ABodyStuckInSolidGivesUpAfterTwentyTraces) {
    const float solid[3] = {100, 500, 24}, zero[3] = {0, 0, 0}, along[3] = {0, 50, 0};
    Predict(solid, along, zero, 0, 5, 0.1f, 0, 0);
    EXPECT_EQ(last, 0);
}

}  // namespace
}  // namespace zaln::test
