// Bot movement: state handles, the routine of each travel type on a fixed
// state (actions, direction, speed, flags, weapon), keeping and dropping the
// reachability in use, and the headless bot running the course map.
#include <cmath>

#include "botlib/be_ai_move.h"
#include "tests/botlib/bot_simulator.h"
#include "tests/botlib/course_fixture.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;

// The course with traces that see both the areas and the movers.
class MoveTest : public CourseTest {
protected:
    void SetUp() override {
        imports.table.Trace = [](botTraceResult_t *r, const float *start, const float *mins, const float *maxs,
                                 const float *end, int pass, int) {
            *r = botTraceResult_t{};
            const bool point = !mins || (mins[0] == 0 && maxs[0] == 0);
            const int presence = !point && maxs[2] > 16 ? PRES_NORMAL : PRES_CROUCH;
            const aasTraceResult_t t = AAS_TraceBoundingBox(start, end, presence, -1);
            r->startsolid = t.startsolid;
            r->fraction = t.fraction;
            for (int i = 0; i < 3; i++) r->endpos[i] = t.endpos[i];
            r->entityNum = t.fraction < 1 ? 1022 : 1023;
            const float zero[3] = {0, 0, 0};
            BotSimulator::MoverTrace(r, start, point ? zero : mins, point ? zero : maxs, end, pass, -1);
        };
        imports.table.EntityTrace = [](botTraceResult_t *r, const float *start, const float *mins, const float *maxs,
                                       const float *end, int entity, int) {
            *r = botTraceResult_t{};
            r->fraction = 1;
            r->entityNum = 1023;
            for (int i = 0; i < 3; i++) r->endpos[i] = end[i];
            BotSimulator::MoverTrace(r, start, mins, maxs, end, -1, entity);
        };
        CourseTest::SetUp();
        BotLib_SetRandomSource([] { return 16384; });
    }
    void TearDown() override {
        BotLib_SetRandomSource(nullptr);
        CourseTest::TearDown();
    }

    void LoadCourse() {
        UseCourse();
        ASSERT_EQ(Load(tools::Course_BuildAreas(tools::Course_Describe())), BLR_OK);
        RunFrames();
    }

    // Runs the bot from a point to a goal; the frames it took, or 0. With
    // toHeight the bot has arrived once it stands at the goal's height.
    int Run(const float *from, const botGoal_t &goal, int most, BotSimulator &sim, bool toHeight = false) {
        sim.Start(from, time);
        for (int f = 1; f <= most; f++) {
            sim.Frame(goal, Travel());
            if (!sim.onGround) continue;
            if (sim.Area() == goal.areanum) return f;
            if (toHeight && std::fabs(sim.origin[2] - goal.origin[2]) < 1) return f;
        }
        return 0;
    }
};

TEST_F(MoveTest, HandlesOutOfRangeAndFreed) {
    LoadCourse();
    imports.prints.clear();
    botMoveResult_t result{};
    botGoal_t goal{};
    const int most = zaln::kBotLibMaxHandles;  // 64, or 128 in the single-player program
    for (int bad : {0, most + 1, -3}) exports->BotMoveTowardGoal(&result, bad, &goal, 0);
    EXPECT_EQ(imports.Printed(BPT_FATAL), "move state handle 0 out of range\nmove state handle " +
                                              std::to_string(most + 1) + " out of range\n"
                                              "move state handle -3 out of range\n");
    const int h = exports->BotMoveStateAlloc();
    EXPECT_EQ(h, 1);
    exports->BotMoveStateFree(h);
    imports.prints.clear();
    exports->BotMoveStateReset(h);
    EXPECT_EQ(exports->BotMoveDirection(h, goal.origin, 100, 0), 0);
    EXPECT_EQ(imports.Printed(BPT_FATAL), "invalid move state 1\ninvalid move state 1\n");
    int handles[zaln::kBotLibMaxHandles];
    for (int &k : handles) k = exports->BotMoveStateAlloc();
    EXPECT_EQ(handles[most - 1], most);
    EXPECT_EQ(exports->BotMoveStateAlloc(), 0);
    for (int k : handles) exports->BotMoveStateFree(k);
}

TEST_F(MoveTest, MoverModelNumbersOutsideTheTableAreRefused) {
    UseCourse();
    imports.entityText += "{\n\"classname\" \"func_plat\"\n\"model\" \"*-3\"\n}\n"
                          "{\n\"classname\" \"func_bobbing\"\n\"model\" \"*256\"\n}\n"
                          "{\n\"classname\" \"func_plat\"\n\"model\" \"*255\"\n}\n";
    ASSERT_EQ(Load(tools::Course_BuildAreas(tools::Course_Describe())), BLR_OK);
    const std::string printed = imports.Printed(BPT_MESSAGE);
    EXPECT_THAT(printed, HasSubstr("entity func_plat model number out of range\n"));
    EXPECT_THAT(printed, HasSubstr("entity func_bobbing model number out of range\n"));
    size_t count = 0;
    for (size_t at = printed.find("model number out of range"); at != std::string::npos;
         at = printed.find("model number out of range", at + 1)) {
        count++;
    }
    EXPECT_EQ(count, 2u) << "model 255 is in the table";
}

TEST_F(MoveTest, TimeoutsByTravelType) {
    const struct {
        int type, seconds;
    } table[] = {{BTT_WALK, 5},     {BTT_BARRIER_JUMP, 5}, {BTT_JUMP, 5},      {BTT_TELEPORT, 5},
                 {BTT_LADDER, 6},   {BTT_ROCKET_JUMP, 6},  {BTT_ELEVATOR, 10}, {BTT_JUMP_PAD, 10},
                 {BTT_FUNC_BOB, 10}, {BTT_GRAPPLE, 8},     {13, 8}};
    for (const auto &row : table) {
        botReachability_t r{};
        r.traveltype = row.type;
        EXPECT_EQ(BotReachTimeout(&r), row.seconds) << row.type;
    }
    EXPECT_THAT(imports.Printed(BPT_ERROR), HasSubstr("travel type 13 not implemented yet\n"));
}

// One reachability from area 1 to area 2 of a small world, and a bot in
// area 1: what one frame of movement does.
class RoutineTest : public MoveTest {
protected:
    using frame_t = moveFrame_t;

    void World(int type, const float *start, const float *end, bool deepSecond = false) {
        tools::AasBuilder b;
        b.AddBox(Box(0, 0, 24, 200, 128, 200));
        b.AddBox(Box(200, 0, deepSecond ? -300 : 24, 400, 128, 200));
        b.AddReachability(1, 2, type, start, end, 100);
        b.SetOneCluster(true);
        ASSERT_EQ(Load(b.Build(), false), BLR_OK);
        RunFrames();
        handle = exports->BotMoveStateAlloc();
    }

    frame_t Step(const float *origin, int flags = BMF_ON_GROUND, const float *velocity = nullptr) {
        return MoveFrame(handle, origin, Goal(300, 64, 24), flags, velocity);
    }
    int handle = 0;
};

TEST_F(RoutineTest, GapJumpRunsUpThenJumpsNearTheStart) {
    const float start[3] = {200, 64, 24}, end[3] = {300, 64, 24};
    World(BTT_JUMP, start, end, true);
    struct row_t {
        float x;
        int bits;
        float speed;
    } const rows[] = {
        {180, BACT_JUMP, 400},          // within 24 of the start (600, kept to 400 by the record)
        {172, BACT_DELAYED_JUMP, 400},  // within 32
    };
    for (const row_t &row : rows) {
        exports->BotMoveStateReset(handle);
        exports->BotAct_ResetInput(2, nullptr);  // no jump marker from the row before
        const float at[3] = {row.x, 64, 24};
        const frame_t f = Step(at);
        EXPECT_EQ(f.result.traveltype, BTT_JUMP) << row.x;
        EXPECT_EQ(f.input.actionflags & (BACT_JUMP | BACT_DELAYED_JUMP), row.bits) << row.x;
        EXPECT_EQ(f.input.speed, row.speed) << row.x;
        EXPECT_NEAR(f.input.dir[0], 1, 1e-4f);
        EXPECT_EQ(f.result.flags & BMR_ROUTE_VIEW, BMR_ROUTE_VIEW);
    }
    // In the air after the jump: on at 800 towards the end.
    const float air[3] = {230, 64, 60}, flying[3] = {300, 0, 100};
    const frame_t f = Step(air, 0, flying);
    EXPECT_EQ(f.result.traveltype, BTT_JUMP);
    EXPECT_EQ(f.input.speed, 400);  // clamped from 800
    EXPECT_NEAR(f.input.dir[0], 1, 1e-4f);
}

TEST_F(RoutineTest, RocketJumpLooksDownWithWeaponFive) {
    const float start[3] = {100, 64, 24}, end[3] = {300, 64, 24};
    World(BTT_ROCKET_JUMP, start, end);
    const float far[3] = {40, 64, 24};
    frame_t f = Step(far);
    EXPECT_EQ(f.result.weapon, 5);
    EXPECT_EQ(f.input.weapon, 5);
    EXPECT_EQ(f.result.flags & (BMR_VIEW_SET | BMR_MOVEMENT_WEAPON), BMR_VIEW_SET | BMR_MOVEMENT_WEAPON);
    EXPECT_EQ(f.input.viewangles[0], 90);
    EXPECT_EQ(f.input.actionflags & (BACT_JUMP | BACT_ATTACK), 0);
    EXPECT_EQ(f.input.speed, 300);  // 5 x 60
    const float close[3] = {97, 64, 24};
    f = Step(close);
    EXPECT_EQ(f.input.actionflags & (BACT_JUMP | BACT_ATTACK), BACT_JUMP | BACT_ATTACK);
    EXPECT_EQ(f.input.speed, 400);
}

TEST_F(RoutineTest, WalkingSlowsForGapsAndWithTheWalkFlag) {
    const float start[3] = {200, 64, 24}, end[3] = {210, 64, 24};
    World(BTT_WALK, start, end, true);
    struct row_t {
        float x;
        int flags;
        float speed;
        int walkBit;
    } const rows[] = {
        {100, BMF_ON_GROUND, 400, 0},
        {100, BMF_ON_GROUND | BMF_WALK, 200, BACT_WALK},
        {161, BMF_ON_GROUND, 120, 0},  // the floor ends 40 ahead: 40 + 2 x 40
        {161, BMF_ON_GROUND | BMF_WALK, 60, BACT_WALK},
    };
    for (const row_t &row : rows) {
        const float at[3] = {row.x, 64, 24};
        const frame_t f = Step(at, row.flags);
        EXPECT_EQ(f.result.traveltype, BTT_WALK);
        EXPECT_FLOAT_EQ(f.input.speed, row.speed) << row.x << " " << row.flags;
        EXPECT_LE(f.input.speed, (row.flags & BMF_WALK) ? 200 : 400);
        EXPECT_EQ(f.input.actionflags & BACT_WALK, row.walkBit);
    }
}

TEST_F(RoutineTest, InTheGoalAreaTheBotGoesStraightThere) {
    const float start[3] = {200, 64, 24}, end[3] = {210, 64, 24};
    World(BTT_WALK, start, end);
    const struct {
        float x, speed;
    } rows[] = {{250, 200}, {298.5f, 0}, {100, 400}};
    // The single-player probes reach area 1, whose reachability is then
    // followed at full speed: the goal's area has none of its own.
    if constexpr (zaln::kIsSinglePlayer) {
        const float at[3] = {250, 64, 24};
        const frame_t f = Step(at);
        EXPECT_FLOAT_EQ(f.input.speed, 400);
        EXPECT_EQ(f.result.traveltype, BTT_WALK);
        return;
    }
    for (const auto &row : rows) {
        const float at[3] = {row.x, 64, 24};
        if (row.x < 200) continue;  // not in the goal's area
        const frame_t f = Step(at);
        EXPECT_FLOAT_EQ(f.input.speed, row.speed) << row.x;
        EXPECT_EQ(f.result.traveltype, BTT_WALK);
    }
}

TEST_F(MoveTest, LadderClimbLiftWaitAndObstacle) {
    LoadCourse();
    BotSimulator sim(exports);
    const float bottom[3] = {1391, 64, -144};  // against the ladder
    sim.Start(bottom, time);
    botGoal_t top = Goal(1450, 64, 24);
    const botMoveResult_t climb = sim.Frame(top, Travel());
    EXPECT_EQ(climb.traveltype, BTT_LADDER);
    EXPECT_EQ(climb.flags & BMR_MOVEMENT_VIEW, BMR_MOVEMENT_VIEW);

    // At the foot of the lift while it is up: waiting.
    BotSimulator wait(exports);
    const float m[3] = {2300, 64, 24};
    wait.Start(m, time);
    wait.movers[0].offset[2] = 0;  // the lift up
    wait.movers[0].state = 2;
    wait.movers[0].waitUntil = 1e9f;
    const botGoal_t u = Goal(2650, 64, 152);
    botMoveResult_t r{};
    for (int f = 0; f < 40; f++) r = wait.Frame(u, Travel());
    EXPECT_EQ(r.traveltype, BTT_ELEVATOR);
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.flags & BMR_WAITING, BMR_WAITING);

    // A bot on a lift of a map whose files hold no lift reachabilities:
    // computed while the lift was not one, then loaded with it.
    TearDown();
    SetUp();
    UseCourse();
    const std::string real = imports.entityText;
    const std::string plat = "\"classname\" \"func_plat\"";
    imports.entityText.replace(imports.entityText.find(plat), plat.size(), "\"classname\" \"func_nothing\"");
    ASSERT_EQ(Load(tools::Course_BuildAreas(tools::Course_Describe())), BLR_OK);
    RunFrames();
    imports.entityText = real;
    ASSERT_EQ(exports->BotLoadMap("test"), BLR_OK);
    RunFrames();
    BotSimulator stuck(exports);
    const float onLift[3] = {2488, 64, 24};
    stuck.Start(onLift, time);
    ASSERT_FALSE(stuck.movers.empty());
    r = stuck.Frame(u, Travel());
    EXPECT_EQ(r.blocked, 1);
    EXPECT_EQ(r.blockentity, stuck.movers[0].entity);
    EXPECT_EQ(r.flags & BMR_ON_OBSTACLE, BMR_ON_OBSTACLE);
}

// A bot whose body the game holds where it is, or swings to and fro over
// 14 units, whatever its input says.
class HeldBot : public BotSimulator {
public:
    HeldBot(botLibExports_t *e, const float *at, bool swing) : BotSimulator(e), swing(swing) { Copy(at, held); }
    float held[3];
    bool swing;
    int frames = 0;

protected:
    void Moved() override {
        Copy(held, origin);
        origin[2] += 1;
        if (swing && (++frames & 1)) origin[0] += 14;
        Zero(velocity);
        onGround = !AAS_PointInLiquid(origin);
    }
};

TEST_F(MoveTest, AMoveThatGetsNoNearerFailsAfterItsReachabilitysTime) {
    LoadCourse();
    const struct {
        const char *name;
        float from[3], to[3];
        bool swing;
        int type;
        float seconds;
    } cases[] = {
        {"held before the step", {100, 64, 24}, {400, 64, 42}, false, BTT_BARRIER_JUMP, 5},
        {"to and fro before the step", {100, 64, 24}, {400, 64, 42}, true, BTT_BARRIER_JUMP, 5},
        {"held in the pool", {1320, 64, -170}, {1240, 64, -132}, false, BTT_WATER_JUMP, 5},
        {"held at the ladder", {1391, 64, -144}, {1450, 64, 24}, false, BTT_LADDER, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HeldBot bot(exports, c.from, c.swing);
        bot.Start(c.from, time);
        const botGoal_t goal = Goal(c.to[0], c.to[1], c.to[2]);
        std::vector<float> failures;
        const float start = bot.now;
        for (int f = 0; f < 130; f++) {
            const botMoveResult_t r = bot.Frame(goal, Travel());
            EXPECT_EQ(r.traveltype, c.type) << f;
            if (!r.failure) continue;
            failures.push_back(bot.now - start);
            // The caller re-plans, as a server game does on a failure.
            exports->BotAvoidReachReset(bot.handle);
        }
        // Failed once the time is up, and again after as long once more: the
        // caller may take another way, and one that keeps to this one is
        // given it afresh.
        ASSERT_EQ(failures.size(), 2u);
        EXPECT_GT(failures[0], c.seconds);
        EXPECT_LT(failures[0], c.seconds + 0.35f);
        EXPECT_GT(failures[1] - failures[0], c.seconds);
        EXPECT_LT(failures[1] - failures[0], c.seconds + 0.35f);
        time = bot.now;
    }
}

// A bot whose body the game holds at a point, on ground or in the air.
class PinnedBot : public BotSimulator {
public:
    using BotSimulator::BotSimulator;
    float at[3] = {};
    bool inAir = false;

protected:
    void Moved() override {
        Copy(at, origin);
        Zero(velocity);
        onGround = !inAir;
    }
};

// A move that made no progress fails on every frame until the caller
// re-plans, in the air too: a caller that took the first failure for a
// passing one still hears of it. A bot held in the air with nothing left to
// finish fails as well once it has stayed put for a walk's time.
TEST_F(MoveTest, AMoveThatMadeNoProgressFailsUntilTheCallerReplans) {
    LoadCourse();
    const float ledgeTop[3] = {900, 64, 94}, pastTheLedge[3] = {1060, 64, 70};
    const struct {
        const char *name;
        bool startOnTheLedge;  // else held in the air from the first frame
        int firstType;         // the travel type before the first failure
    } cases[] = {
        {"walked off the ledge and held in the air", true, BTT_WALK_OFF_LEDGE},
        {"held in the air with no reachability", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PinnedBot bot(exports);
        std::memcpy(bot.at, c.startOnTheLedge ? ledgeTop : pastTheLedge, sizeof(bot.at));
        bot.inAir = !c.startOnTheLedge;
        bot.Start(bot.at, time);
        bot.onGround = !bot.inAir;
        const botGoal_t goal = Goal(1100, 64, 24);
        if (c.startOnTheLedge) {
            EXPECT_EQ(bot.Frame(goal, Travel()).traveltype, BTT_WALK_OFF_LEDGE);
            std::memcpy(bot.at, pastTheLedge, sizeof(bot.at));
            bot.inAir = true;
        }
        const float start = bot.now;
        int frame = 0, firstFailure = -1;
        for (; frame < 200 && firstFailure < 0; frame++) {
            const botMoveResult_t r = bot.Frame(goal, Travel());
            if (r.failure) firstFailure = frame;
            else EXPECT_EQ(r.traveltype, c.firstType) << frame;
        }
        ASSERT_GE(firstFailure, 0);
        EXPECT_GT(bot.now - start, 5.0f);
        EXPECT_LT(bot.now - start, 5.0f + 0.35f);
        // Sixty frames later it still fails, each frame.
        for (int f = 0; f < 60; f++) EXPECT_EQ(bot.Frame(goal, Travel()).failure, 1) << f;
        // Re-planned, it is given its time again.
        exports->BotAvoidReachReset(bot.handle);
        for (int f = 0; f < 40; f++) EXPECT_EQ(bot.Frame(goal, Travel()).failure, 0) << f;
        // It stays put, so it fails again once the time is up; a move
        // towards another goal is another plan.
        bool again = false;
        for (int f = 0; f < 30 && !again; f++) again = bot.Frame(goal, Travel()).failure != 0;
        EXPECT_TRUE(again);
        EXPECT_EQ(bot.Frame(Goal(1450, 64, 24), Travel()).failure, 0);
        time = bot.now;
    }
}

TEST_F(MoveTest, TheBotRunsEachObstacleOfTheCourse) {
    LoadCourse();
    struct leg_t {
        const char *name;
        float from[3], to[3];
        int frames;
        int type;  // a travel type the leg must use
        bool toHeight = false;
    } const legs[] = {
        {"step", {100, 64, 24}, {400, 64, 42}, 60, BTT_BARRIER_JUMP},
        {"barrier", {600, 64, 54}, {900, 64, 94}, 80, BTT_BARRIER_JUMP},
        {"ledge", {900, 64, 94}, {1100, 64, 24}, 80, BTT_WALK_OFF_LEDGE},
        {"gap", {1100, 64, 24}, {1450, 64, 24}, 100, BTT_JUMP},
        {"ladder", {1391, 64, -144}, {1450, 64, 24}, 200, BTT_LADDER},
        {"jump pad", {1450, 64, 24}, {1820, 64, 184}, 120, BTT_JUMP_PAD},
        // The trigger takes the bot before its teleport routine runs; M has
        // no other way in.
        {"teleporter", {1800, 64, 184}, {2300, 64, 24}, 80, 0},
        // Up on the lift; with the movement settings of this program at 0
        // the bot stays on it at the top (it heads for the lift's centre).
        {"lift", {2300, 64, 24}, {2650, 64, 152}, 100, BTT_ELEVATOR, true},
        {"gap of 100", {3160, 64, 152}, {3450, 64, 152}, 100, BTT_JUMP},
        {"gap of 150, 32 up", {3450, 64, 152}, {3850, 64, 184}, 100, BTT_JUMP},
        {"gap of 200", {3850, 64, 184}, {4300, 64, 184}, 100, BTT_JUMP},
        {"gap of 200, 24 up", {4300, 64, 184}, {4700, 64, 208}, 100, BTT_JUMP},
        {"water jump", {1320, 64, -170}, {1240, 64, -132}, 100, BTT_WATER_JUMP},
    };
    for (const leg_t &leg : legs) {
        BotSimulator sim(exports);
        const botGoal_t goal = Goal(leg.to[0], leg.to[1], leg.to[2]);
        const int frames = Run(leg.from, goal, leg.frames, sim, leg.toHeight);
        EXPECT_GT(frames, 0) << leg.name << ": ended at " << sim.origin[0] << " " << sim.origin[1] << " "
                             << sim.origin[2] << " area " << sim.Area();
        if (leg.type) {
            EXPECT_TRUE(sim.travelTypes & (1u << leg.type)) << leg.name;
        }
        time = sim.now;
    }
}

// Twenty pairs of places over the whole course, each run from a fresh
// state: the bot arrives, or says that it cannot go on.
TEST_F(MoveTest, TwentyPairsOfPlaces) {
    LoadCourse();
    struct place_t {
        const char *name;
        float at[3];
    };
    const place_t a{"A", {100, 64, 24}}, b{"B", {400, 64, 42}}, c{"C", {650, 64, 54}}, d{"D", {900, 64, 94}},
        e{"E", {1100, 64, 24}}, pool{"pool", {1320, 64, -170}}, shelf{"shelf", {1240, 64, -132}},
        f1{"F1", {1450, 64, 24}}, f2{"F2", {1650, 64, 24}}, h{"H", {1820, 64, 184}}, m{"M", {2300, 64, 24}},
        u{"U", {2650, 64, 152}}, v{"V", {3160, 64, 152}}, w1{"W1", {3450, 64, 152}}, w2{"W2", {3850, 64, 184}},
        w3{"W3", {4300, 64, 184}}, w4{"W4", {4700, 64, 208}}, w5{"W5", {5200, 64, 208}};
    // Fifteen arrive. Of the others, two have no way (W5 is beyond the gap
    // no jump clears); from F2 the bot comes down off the jump pad onto H
    // with the speed to slide on over the teleporter; and with the movement
    // settings of this program at 0 the bot rides the lift up and the
    // bobbing platform to and fro without stepping off. The single-player
    // bot, which looks further down the route, stays on H.
    const struct {
        place_t from, to;
        bool arrives;
    } pairs[] = {
        {a, b, true},   {b, c, true},        {c, d, true},      {d, e, true},   {a, e, true},
        {e, f1, true},  {pool, shelf, true}, {shelf, f1, true}, {f1, h, true},  {f2, h, kIsSinglePlayer},
        {h, m, true},   {a, h, true},        {m, u, false},     {u, v, false},  {v, w2, true},
        {w1, w3, true}, {w3, w4, true},      {w4, v, true},     {w4, w5, false}, {w5, w4, false},
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(std::string(p.from.name) + " to " + p.to.name);
        BotSimulator sim(exports);
        const botGoal_t goal = Goal(p.to.at[0], p.to.at[1], p.to.at[2]);
        sim.Start(p.from.at, time);
        bool there = false, failed = false;
        for (int f = 0; f < 600 && !there; f++) {
            failed |= sim.Frame(goal, Travel()).failure != 0;
            there = sim.Area() == goal.areanum && sim.onGround;
        }
        EXPECT_EQ(there, p.arrives);
        if (!there) {
            EXPECT_TRUE(failed);
        }
        time = sim.now;
    }
}

}  // namespace
}  // namespace zaln::test
