// The single-player bot library over the fake engine: its set-up settings,
// route services, ladder and ledge moves, and the visibility it builds
// through the engine's potential-visibility test.
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/be_ai_move.h"
#include "tests/botlib/course_fixture.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class SpBotLib : public CourseTest {
protected:
    void LoadCourse() {
        UseCourse();
        ASSERT_EQ(Load(tools::Course_BuildAreas(tools::Course_Describe())), BLR_OK);
        RunFrames();
        handle = exports->BotMoveStateAlloc();
        ASSERT_NE(handle, 0);
    }

    using frame_t = moveFrame_t;
    frame_t Step(const float *at, const botGoal_t &goal, int flags = BMF_ON_GROUND) {
        return MoveFrame(handle, at, goal, flags);
    }
    int handle = 0;
};

// The course's ladder runs up the pit's +x wall at y = 64.
TEST_F(SpBotLib, OnTheLadderTheBotClimbsAndCorrectsItsSideDrift) {
    LoadCourse();
    const botGoal_t top = Goal(1450, 64, 24);
    const struct {
        float y;
        int sideBits;
    } rows[] = {
        {64, 0},                // on the line
        {65, 0},                // a unit off: left alone
        {67, BACT_GAME_0100},   // 3 units to the left when facing the ladder
        {61, BACT_JUMPED},      // 3 units to the right (bit 0x80)
    };
    for (const auto &row : rows) {
        const float at[3] = {1391, row.y, -144};
        const frame_t f = Step(at, top);
        EXPECT_EQ(f.result.traveltype, BTT_LADDER) << row.y;
        EXPECT_EQ(f.result.flags & BMR_MOVEMENT_VIEW, BMR_MOVEMENT_VIEW) << row.y;
        EXPECT_EQ(f.input.actionflags & (BACT_MOVE_FORWARD | BACT_GAME_0040), BACT_MOVE_FORWARD) << row.y;
        EXPECT_EQ(f.input.actionflags & (BACT_JUMPED | BACT_GAME_0100), row.sideBits) << row.y;
        EXPECT_FLOAT_EQ(f.input.speed, 0) << row.y;
        EXPECT_NEAR(f.result.idealviewangles[1], 0, 0.01f) << "facing the ladder, +x";
    }
    // Down the same ladder from its top half into the pool.
    int down = 0;
    for (int r = 1; r < aasWorld->count[AASLUMP_REACHABILITY] && !down; r++) {
        const botReachability_t &x = AAS_REACH(aasWorld)[r];
        if ((x.traveltype & 0xffffff) == BTT_LADDER && x.end[2] < x.start[2]) down = r;
    }
    ASSERT_NE(down, 0);
    const botReachability_t &reach = AAS_REACH(aasWorld)[down];
    const botGoal_t pool = Goal(reach.end[0] - 40, reach.end[1], reach.end[2]);
    const float onLadder[3] = {1391, 64, reach.start[2] - 10};
    const frame_t f = Step(onLadder, pool);
    ASSERT_EQ(f.result.traveltype, BTT_LADDER);
    EXPECT_EQ(f.input.actionflags & (BACT_MOVE_FORWARD | BACT_GAME_0040), BACT_GAME_0040);
    // The view is the reachability's direction turned round (it points
    // down) and made horizontal: this one ends a little further towards the
    // wall than it starts.
    EXPECT_NEAR(f.result.idealviewangles[1], 180, 0.01f);
}

// Two floors, the second far below: one walk-off-ledge reachability from
// the edge of the first at x = 190.
class SpLedge : public SpBotLib {
protected:
    void World(float endX) {
        tools::AasBuilder b;
        b.AddBox(Box(0, 0, 24, 200, 128, 200));
        b.AddBox(Box(200, 0, -300, 400, 128, 200));
        const float start[3] = {190, 64, 24}, end[3] = {endX, 64, -300};
        b.AddReachability(1, 2, BTT_WALK_OFF_LEDGE, start, end, 100);
        b.SetOneCluster(true);
        ASSERT_EQ(Load(b.Build(), false), BLR_OK);
        RunFrames();
        handle = exports->BotMoveStateAlloc();
    }
};

// A floor and a ladder reachability from its edge up to a ledge above.
TEST_F(SpLedge, BesideTheLadderTheBotComesSquareToItsLine) {
    tools::AasBuilder b;
    b.AddBox(Box(0, 0, 24, 200, 128, 200));
    b.AddBox(Box(200, 0, 150, 400, 128, 300));
    const float start[3] = {190, 64, 24}, end[3] = {220, 64, 150};
    b.AddReachability(1, 2, BTT_LADDER, start, end, 100);
    b.SetOneCluster(true);
    ASSERT_EQ(Load(b.Build(), false), BLR_OK);
    RunFrames();
    handle = exports->BotMoveStateAlloc();
    const botGoal_t up = Goal(300, 64, 150);
    // 20 units beside the line through the start and the point 24 before
    // it: straight across to the line, not at that point.
    const float beside[3] = {170, 84, 24};
    const frame_t f = Step(beside, up);
    ASSERT_EQ(f.result.traveltype, BTT_LADDER);
    EXPECT_NEAR(f.result.movedir[0], 0, 1e-4f);
    EXPECT_NEAR(f.result.movedir[1], -1, 1e-4f);
    EXPECT_FLOAT_EQ(f.input.speed, 400 - (300 - 6 * 20));
    EXPECT_EQ(f.result.flags & BMR_MOVEMENT_VIEW, 0);
    // Within 8 units of the line: for the reachability's end, looking at it.
    const float near[3] = {170, 69, 24};
    const frame_t g = Step(near, up);
    EXPECT_EQ(g.result.flags & BMR_MOVEMENT_VIEW, BMR_MOVEMENT_VIEW);
    EXPECT_GT(g.result.movedir[0], 0.9f);
    EXPECT_NEAR(g.result.movedir[2], 0, 1e-4f);
    EXPECT_NEAR(g.result.idealviewangles[1], std::atan2(-5.0f, 50.0f) * 180 / M_PI + 360, 0.05f);
}

// Seven rooms in a row, 100 units each, joined by cheap steps whose end
// points wander sideways: the bot looks at the end of the first step that
// saves more than 1.2 seconds on the route, several steps ahead.
TEST_F(SpLedge, TheViewLooksDownTheRouteToTheFirstStepThatSavesTime) {
    tools::AasBuilder b;
    for (int i = 0; i < 7; i++) b.AddBox(Box(100.0f * i, 0, 24, 100.0f * (i + 1), 128, 200));
    for (int i = 1; i < 7; i++) {
        const float start[3] = {100.0f * i - 2, 64, 24}, end[3] = {100.0f * i + 2, 20.0f + 15 * i, 24};
        b.AddReachability(i, i + 1, BTT_WALK, start, end, 10);
    }
    b.SetOneCluster(true);
    ASSERT_EQ(Load(b.Build(), false), BLR_OK);
    RunFrames();
    handle = exports->BotMoveStateAlloc();
    const botGoal_t goal = Goal(650, 64, 24);
    ASSERT_EQ(goal.areanum, 7);
    const float at[3] = {50, 64, 24};
    const frame_t f = Step(at, goal);
    ASSERT_EQ(f.result.traveltype, BTT_WALK);
    ASSERT_EQ(f.result.flags & BMR_ROUTE_VIEW, BMR_ROUTE_VIEW);
    // The route from the first step's end, step by step.
    const botReachability_t *reach = AAS_REACH(aasWorld);
    int t0, next;
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(2, reach[1].end, 7, Travel(), &t0, &next));
    int target = 1;
    for (int r = 1; r < 6; r++) {
        int t;
        ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(reach[r].areanum, reach[r].end, 7, Travel(), &t, &next));
        ASSERT_EQ(next, r + 1);
        if (t0 - t > 120) {
            target = r + 1;
            break;
        }
    }
    ASSERT_GE(target, 3) << "the target lies further than the step after the next";
    const float *p = reach[target].end;
    const float yaw = std::atan2(p[1] - (at[1]), p[0] - at[0]) * 180 / static_cast<float>(M_PI);
    EXPECT_NEAR(f.result.idealviewangles[1], yaw < 0 ? yaw + 360 : yaw, 0.05f) << "target step " << target;
}

TEST_F(SpLedge, SpeedsTowardsAndOverTheEdge) {
    const struct {
        const char *what;
        float endX, botX, speed;
        bool crouch;
    } rows[] = {
        {"short, 30 before the start", 200, 160, 400 - (256 - 120) * 0.5f, false},
        {"long, 64 before the start", 290, 126, 300, false},
        {"long, far before the start", 290, 10, 400, false},
        {"short, past the start", 200, 195, 200, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        World(row.endX);
        const float at[3] = {row.botX, 64, 24};
        const frame_t f = Step(at, Goal(300, 64, -300));
        EXPECT_EQ(f.result.traveltype, BTT_WALK_OFF_LEDGE);
        EXPECT_FLOAT_EQ(f.input.speed, row.speed);
        EXPECT_EQ((f.input.actionflags & BACT_CROUCH) != 0, row.crouch);
        EXPECT_EQ(f.result.blocked, 0);
    }
}

TEST_F(SpLedge, RouteQueriesOfTheSinglePlayerProgram) {
    World(290);
    const float inOne[3] = {100, 64, 25}, inTwo[3] = {300, 64, -299};
    // The route's first step leads into the avoided area.
    EXPECT_EQ(AAS_TravelTimeToGoalAreaAvoiding(1, inOne, 2, Travel(), 2), 0);
    EXPECT_GT(AAS_TravelTimeToGoalAreaAvoiding(1, inOne, 2, Travel(), 0), 0);
    EXPECT_EQ(AAS_TravelTimeToGoalAreaAvoiding(2, inTwo, 2, Travel(), 1), 1);

    // In-area times go up to the next hundredth; none is 0.
    const aasAreaSettings_t &s = AAS_SETTINGS(aasWorld)[1];
    const double factor = (s.groundsteepness * 19 + 1.0) * 0.33;
    const float from[3] = {10, 64, 25};
    const float to[3] = {static_cast<float>(10 + 7.2 / factor), 64, 25};
    EXPECT_EQ(AAS_TravelTimeInArea(1, from, to), 8);
    EXPECT_EQ(AAS_TravelTimeInArea(1, from, from), 1);

    // A start and goal in one area: the start is the point.
    float point[3] = {0, 0, 0};
    const float alsoInOne[3] = {150, 64, 25};
    ASSERT_EQ(exports->AAS_FirstRoutePointSeeingGoal(inOne, alsoInOne, Travel(), point), 1);
    EXPECT_EQ(std::vector<float>(point, point + 3), std::vector<float>(inOne, inOne + 3));
    const float nowhere[3] = {5000, 5000, 5000};
    EXPECT_EQ(exports->AAS_FirstRoutePointSeeingGoal(nowhere, alsoInOne, Travel(), point), 0);

    // A disabled area has no way out; a point with 0 enables only the areas
    // there, a point with a negative value every area.
    const float boxLo[3] = {20, 20, 30}, boxHi[3] = {30, 30, 40};
    // The blocking leaves the last world current.
    const auto block = [&](const float *lo, const float *hi, int value) {
        exports->AAS_BlockAreasInBox(lo, hi, value);
        exports->AAS_SetCurrentWorld(0);
    };
    EXPECT_EQ(exports->AAS_AreaReachability(1), 1);
    block(boxLo, boxHi, -1);
    EXPECT_EQ(exports->AAS_AreaReachability(1), 0);
    block(inTwo, inTwo, 0);
    EXPECT_EQ(exports->AAS_AreaReachability(1), 0);
    block(inTwo, inTwo, -1);
    EXPECT_EQ(exports->AAS_AreaReachability(1), 1);
    block(boxLo, boxHi, 1);
    block(inOne, inOne, 0);
    EXPECT_EQ(exports->AAS_AreaReachability(1), 1);
}

TEST_F(SpBotLib, SetupReadsTheMovementSettingsAndSizesForMoreEntities) {
    exports->BotLibSetVariable("sv_gravity", "600");
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    float step, barrier, gravity;
    BotMoveSettings(&step, &barrier, &gravity);
    EXPECT_EQ(step, 18);
    EXPECT_EQ(barrier, 32);
    EXPECT_EQ(gravity, 600);
    char text[32];
    exports->BotLibGetVariable("maxentities", text, sizeof(text));
    EXPECT_STREQ(text, "2048");
    EXPECT_EQ(blGlobals.maxEntities, 2048);
    EXPECT_EQ(aasWorld->maxEntities, 2048);
    exports->BotLibShutdown();
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    BotMoveSettings(&step, &barrier, &gravity);
    EXPECT_EQ(gravity, 800);
}

TEST_F(SpBotLib, CalculatedStepsCostAtLeastFourHundredths) {
    LoadCourse();  // the course's files hold no reachabilities: all are calculated
    int four = 0;
    for (int r = 1; r < aasWorld->count[AASLUMP_REACHABILITY]; r++) {
        const botReachability_t &x = AAS_REACH(aasWorld)[r];
        EXPECT_GE(x.traveltime, 4) << r;
        four += x.traveltime == 4;
    }
    EXPECT_GT(four, 0) << "steps cheaper than four hundredths were raised to four";
}

// The route cache written at the first load holds every routing cache: a
// later load answers every route in its first frame without computing one.
TEST_F(SpBotLib, TheWrittenRouteCacheHoldsEveryCache) {
    // Forty rooms in a row, each way open: far more caches than a frame's
    // limit allows.
    tools::AasBuilder b;
    for (int i = 0; i < 40; i++) b.AddBox(Box(100.0f * i, 0, 24, 100.0f * (i + 1), 128, 200));
    for (int i = 1; i < 40; i++) {
        const float a[3] = {100.0f * i - 2, 64, 24}, c[3] = {100.0f * i + 2, 64, 24};
        b.AddReachability(i, i + 1, BTT_WALK, a, c, 10);
        b.AddReachability(i + 1, i, BTT_WALK, c, a, 10);
    }
    b.SetOneCluster(true);
    const tools::aasWorldLumps_t course = b.Build();
    ASSERT_EQ(Load(course, false), BLR_OK);
    RunFrames();
    ASSERT_TRUE(imports.files.count("maps/test_b0.rcd"));
    const int n = aasWorld->count[AASLUMP_AREAS];
    std::vector<int> answered;
    for (int goal = 1; goal < n; goal++) {
        for (int start = 1; start < n; start++) {
            exports->BotStartFrame(time += 0.05f);
            AAS_SetCurrentWorld(0);
            int t = 0, r = 0;
            answered.push_back(AAS_AreaTravelTimeToGoalArea(start, AAS_AREAS(aasWorld)[start].center, goal,
                                                            AAS_DEFAULT_TRAVELFLAGS, &t, &r) ? t : -1);
        }
    }
    exports->BotLibShutdown();
    AAS_BSPEntitiesFree();
    for (aasWorld_t &w : aasWorlds) w = aasWorld_t{};
    aasWorld = &aasWorlds[0];
    imports.prints.clear();
    exports->BotLibSetVariable("sv_mapChecksum", "1234");
    // The files the first load wrote back, reachabilities and all.
    const std::string b0 = imports.files["maps/test_b0.aas"];
    imports.files.erase("maps/test_b1.aas");
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    ASSERT_EQ(exports->BotLoadMap("test"), BLR_OK);
    AAS_SetCurrentWorld(0);
    EXPECT_EQ(imports.files["maps/test_b0.aas"], b0);
    RunFrames();
    EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr("AAS_CreateAllRoutingCache")));
    // All in one frame: no new cache may be needed.
    std::vector<int> again;
    for (int goal = 1; goal < n; goal++) {
        for (int start = 1; start < n; start++) {
            int t = 0, r = 0;
            again.push_back(AAS_AreaTravelTimeToGoalArea(start, AAS_AREAS(aasWorld)[start].center, goal,
                                                         AAS_DEFAULT_TRAVELFLAGS, &t, &r) ? t : -1);
        }
    }
    EXPECT_EQ(again, answered);
}

// The course's areas, parted in two by a fake potential-visibility test.
class SpVisibility : public SpBotLib {
protected:
    // Asked from the library's row threads.
    static std::atomic<int> &PvsCalls() {
        static std::atomic<int> calls{0};
        return calls;
    }
    static float &Wall() {
        static float x = 1e9f;
        return x;
    }
    // Traces through the areas themselves: a box stands on their floors.
    static void AreaTrace(botTraceResult_t *r, const float *start, const float *mins, const float *maxs,
                          const float *end, int, int) {
        *r = botTraceResult_t{};
        const bool box = mins && maxs && maxs[2] > 0;
        const aasTraceResult_t t = AAS_TraceBoundingBox(start, end, box ? PRES_NORMAL : PRES_CROUCH, -1);
        r->startsolid = t.startsolid;
        r->fraction = t.fraction;
        for (int i = 0; i < 3; i++) r->endpos[i] = t.endpos[i];
        r->entityNum = t.fraction < 1 ? 1022 : 1023;
    }
    // The library copies the imports when its table is built.
    void SetUp() override {
        imports.table.Trace = AreaTrace;
        PvsCalls() = 0;
        imports.table.InPVS = [](const float *a, const float *b) {
            PvsCalls()++;
            return (a[0] < Wall()) == (b[0] < Wall()) ? 1 : 0;
        };
        SpBotLib::SetUp();
    }
    std::vector<std::vector<unsigned char>> Rows() {
        const int n = aasWorld->count[AASLUMP_AREAS];
        std::vector<std::vector<unsigned char>> rows(static_cast<size_t>(n));
        for (int i = 1; i < n; i++) {
            if (!aasWorld->areavisibility[i]) continue;
            rows[static_cast<size_t>(i)].resize(static_cast<size_t>(n));
            DecompressVis(aasWorld->areavisibility[i], aasWorld->areavisibilitySize[i], n,
                          rows[static_cast<size_t>(i)].data());
        }
        return rows;
    }
};

TEST_F(SpVisibility, EachPairIsTestedOnceAndTheRowsAgreeBothWays) {
    Wall() = 1400;
    aasRowThreads = 4;
    LoadCourse();
    EXPECT_THAT(imports.AllPrinted(), HasSubstr("AAS_CreateVisibility: compressed vis size = "));
    AAS_SetCurrentWorld(0);
    const auto rows = Rows();
    const int n = aasWorld->count[AASLUMP_AREAS];
    int flagged = 0, seen = 0, parted = 0;
    for (int i = 1; i < n; i++) {
        if (rows[static_cast<size_t>(i)].empty()) continue;
        flagged++;
        EXPECT_EQ(rows[static_cast<size_t>(i)][static_cast<size_t>(i)], 1);
        EXPECT_EQ(rows[static_cast<size_t>(i)][0], 0);
        for (int k = 1; k < n; k++) {
            if (k == i || rows[static_cast<size_t>(k)].empty()) continue;
            const unsigned char ik = rows[static_cast<size_t>(i)][static_cast<size_t>(k)];
            EXPECT_EQ(ik, rows[static_cast<size_t>(k)][static_cast<size_t>(i)]) << i << " " << k;
            seen += ik;
            const bool across = (aasWorld->areawaypoints[i][0] < 1400) != (aasWorld->areawaypoints[k][0] < 1400);
            if (across) {
                parted++;
                EXPECT_EQ(ik, 0) << i << " " << k;
            }
        }
    }
    ASSERT_GT(flagged, 4);
    EXPECT_GT(seen, 0);
    EXPECT_GT(parted, 0);

    // The same world again: world 1, traced in the same frame with the same
    // waypoints, answers every pair, so the engine is asked nothing.
    const int withMatrix = PvsCalls().load();
    EXPECT_GT(withMatrix, 0);
    PvsCalls() = 0;
    AAS_CreatePairVisibility(true);
    EXPECT_EQ(PvsCalls().load(), 0);
    EXPECT_EQ(Rows(), rows);
    // Without world 1's answers: each pair tested once; without the matrix:
    // the same rows, with twice the engine's tests.
    aasWorlds[1].visibilityTraced = 0;
    PvsCalls() = 0;
    AAS_CreatePairVisibility(true);
    EXPECT_EQ(PvsCalls().load(), flagged * (flagged - 1) / 2);
    EXPECT_EQ(Rows(), rows);
    PvsCalls() = 0;
    AAS_CreatePairVisibility(false);
    EXPECT_EQ(PvsCalls().load(), flagged * (flagged - 1));
    EXPECT_EQ(Rows(), rows);
    // No memory for the matrix: the fallback, with the same rows.
    imports.failZone = true;
    PvsCalls() = 0;
    AAS_CreatePairVisibility(true);
    imports.failZone = false;
    EXPECT_EQ(PvsCalls().load(), flagged * (flagged - 1));
    EXPECT_EQ(Rows(), rows);
    // Built on the calling thread alone: the same rows.
    aasRowThreads = 1;
    AAS_CreatePairVisibility(true);
    EXPECT_EQ(Rows(), rows);
    aasRowThreads = 0;
    Wall() = 1e9f;
}

TEST_F(SpVisibility, AWaypointInClipGetsNoRow) {
    // The downward waypoint trace starts inside monster clip for area 1.
    blImport.Trace = [](botTraceResult_t *r, const float *start, const float *mins, const float *maxs,
                        const float *end, int pass, int contents) {
        AreaTrace(r, start, mins, maxs, end, pass, contents);
        if ((contents & 0x20000) && AAS_PointAreaNum(start) == 1) r->startsolid = 1;
    };
    LoadCourse();
    AAS_SetCurrentWorld(0);
    EXPECT_EQ(aasWorld->areavisibility[1], nullptr);
    EXPECT_NE(aasWorld->areavisibility[2], nullptr);
}

TEST_F(SpVisibility, HideSearchesRunAgainInAFrameUntilOneDidAFullSearch) {
    LoadCourse();
    const float from[3] = {100, 64, 25}, enemy[3] = {900, 64, 95};
    float first[3] = {0, 0, 0}, again[3] = {0, 0, 0};
    const int fromArea = AAS_PointAreaNum(from), enemyArea = AAS_PointAreaNum(enemy);
    ASSERT_EQ(exports->AAS_HidePositionExport(from, 1, fromArea, enemy, 2, enemyArea, first), 1);
    ASSERT_LT(aasRouting.hideCounter, 3000);
    EXPECT_EQ(exports->AAS_HidePositionExport(from, 1, fromArea, enemy, 2, enemyArea, again), 1);
    EXPECT_EQ(std::vector<float>(again, again + 3), std::vector<float>(first, first + 3));
    // A search that did the full work: the next one this frame is refused,
    // unless the searcher comes as the complement of its number.
    aasRouting.hideCounter = 3000;
    EXPECT_EQ(exports->AAS_HidePositionExport(from, 1, fromArea, enemy, 2, enemyArea, again), 0);
    EXPECT_EQ(exports->AAS_HidePositionExport(from, ~1, fromArea, enemy, 2, enemyArea, again), 1);
    exports->BotStartFrame(time += 0.1f);
    AAS_SetCurrentWorld(0);
    aasRouting.hideCounter = 3000;
    EXPECT_EQ(exports->AAS_HidePositionExport(from, 1, fromArea, enemy, 2, enemyArea, again), 1) << "a new frame";
}

}  // namespace
}  // namespace zaln::test
