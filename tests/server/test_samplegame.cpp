// The sample server game inside the server, on the sample map: it spawns
// and links the map's entities, a door stops traces until a player opens
// it, players walk and fall with the engine's traces, a pickup is unlinked
// when touched and a trigger announces who entered it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"
#include "tools/pool_map_writer.h"
#include "tools/sample_map_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrameMsec = 50;
constexpr int MASK_ALL_SOLID_FOR_TEST = CONTENTS_SOLID | CONTENTS_BODY;

// Each suite has a base folder of its own: the core, started by the first
// suite that runs, moves to the folder of each later one. The hunk is made
// once, when the core starts, at the size asked for then (as the program's
// is: the setting is latched), so every suite asks for the size the
// largest server of this binary needs (30 clients' snapshots), whichever
// suite runs first.
constexpr int kHunkMegs = 64;
fs::path StartInFolder(const char *folder, int clients = 4) {
    const std::string arguments = " +set com_hunkMegs " + std::to_string(kHunkMegs) +
                                  " +set sv_maxclients " + std::to_string(clients);
    zaln::test::StartOrMoveCoreToFolder(folder, arguments);
    return svtest::StartWithSampleMap(folder, arguments);
}

class SampleGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartInFolder("svsample"); }

    virtual const char *Map() const { return "sample"; }

    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        zaln::test::Execute((std::string("map ") + Map()).c_str());
        ASSERT_NE(gvm, nullptr);
        ASSERT_EQ(sv.state, SVSTATE_GAME);
        time_ = svs.time;
        zaln::test::TakeOutput();
    }
    void TearDown() override { zaln::test::Execute("killserver"); }

    // The entity of a class whose inline model is model (0: any).
    static gameEntity_t *BrushEntity(int model) {
        for (int i = 0; i < sv.numEntities; i++) {
            gameEntity_t *e = SV_GentityNum(i);
            if (e->r.bmodel && e->s.modelindex == model) return e;
        }
        return nullptr;
    }

    // A player in a slot (0 by default) that has entered the world, as the
    // server makes it.
    gamePlayer_t *EnterPlayer(int slot = 0) {
        serverClient_t *client = &svs.clients[slot];
        SV_SetUserinfo(slot, slot ? ("\\name\\tester" + std::to_string(slot)).c_str() : "\\name\\tester");
        EXPECT_EQ(VM_Call(gvm, GMCMD_CLIENT_CONNECT, slot, 1, 0), 0);
        client->state = CS_ACTIVE;
        client->gentity = SV_GentityNum(slot);
        client->gentity->s.number = slot;
        VM_Call(gvm, GMCMD_CLIENT_BEGIN, slot);
        return SV_GameClientNum(slot);
    }

    // Moves the player to a spot: the game takes its position from the
    // player state on the next move.
    static void Place(gamePlayer_t *player, float x, float y, float z) {
        Vec3_Set(player->ps.origin, x, y, z);
        Vec3_Clear(player->ps.velocity);
        Command(player->ps.clientNum, player->ps.commandTime + 1, 0, 0);
    }

    // Runs the player's moves for a time, then the game's frames for it.
    void Think(int forward, int yawDegrees, int msec) {
        for (int t = 0; t < msec;) {
            int step = msec - t < kFrameMsec ? msec - t : kFrameMsec;
            t += step;
            time_ += step;
            Command(0, time_, forward, yawDegrees);
        }
    }
    // The moves of the player in a slot, each from the time of its last.
    static void Walk(int slot, int forward, int yawDegrees, int msec) {
        for (int t = 0; t < msec; t += kFrameMsec) {
            Command(slot, SV_GameClientNum(slot)->ps.commandTime + kFrameMsec, forward, yawDegrees);
        }
    }
    static void Command(int slot, int serverTime, int forward, int yawDegrees) {
        userCmd_t cmd{};
        cmd.serverTime = serverTime;
        cmd.forwardMove = static_cast<int8_t>(forward);
        cmd.angles[1] = yawDegrees * 65536 / 360;
        SV_ClientThink(&svs.clients[slot], &cmd);
    }
    void RunFrames(int msec) {
        for (int t = 0; t < msec; t += kFrameMsec) {
            svs.time += kFrameMsec;
            VM_Call(gvm, GMCMD_RUN_FRAME, svs.time);
        }
    }

    static bool ReliableCommandContains(const char *text) {
        const serverClient_t &c = svs.clients[0];
        for (int s = c.reliableAcknowledge + 1; s <= c.reliableSequence; s++) {
            if (strstr(SV_ReliableStoreGet(&c, s & (MAX_RELIABLE_COMMANDS - 1)), text)) return true;
        }
        return false;
    }

    int time_ = 0;
};

TEST_F(SampleGame, SpawnsAndLinksTheMapEntitiesInTheirSectors) {
    // Three doors, the trigger and the pickup are linked; spawn spots and
    // lights are not.
    std::string out = zaln::test::Execute("sectorlist");
    int total = 0;
    for (size_t at = 0; (at = out.find("sector ", at)) != std::string::npos; at++) {
        int node, count;
        ASSERT_EQ(sscanf(out.c_str() + at, "sector %d: %d entities", &node, &count), 2);
        total += count;
    }
    EXPECT_EQ(total, 5);
    for (int model = 1; model <= 4; model++) {
        gameEntity_t *e = BrushEntity(model);
        ASSERT_NE(e, nullptr) << model;
        EXPECT_EQ(e->r.linked, 1);
        EXPECT_EQ(e->s.solid, 0xFFFFFF);
        // A baseline was taken of each linked entity at the end of the spawn.
        EXPECT_EQ(sv.svEntities[e->s.number].baseline.modelindex, model);
    }
    // The trigger is never sent to clients; the doorways' doors touch two areas.
    EXPECT_TRUE(BrushEntity(4)->r.svFlags & SVF_NOCLIENT);
    const serverEntity_t &door = sv.svEntities[BrushEntity(1)->s.number];
    EXPECT_NE(door.areanum2, -1);
    char message[64];
    SV_GetConfigstring(3, message, sizeof(message));
    EXPECT_STREQ(message, "zaln sample map");
}

TEST_F(SampleGame, DoorStopsATraceUntilAPlayerOpensIt) {
    gameEntity_t *door = BrushEntity(1);
    ASSERT_NE(door, nullptr);
    vec3_t from = {470, 256, 64}, to = {570, 256, 64};
    traceResult_t tr;
    SV_Trace(&tr, from, nullptr, nullptr, to, ENTITYNUM_NONE, MASK_ALL_SOLID_FOR_TEST, 0);
    EXPECT_EQ(tr.entityNum, door->s.number);
    EXPECT_NEAR(tr.endPos[0], 512, 0.2);
    EXPECT_EQ(CM_AreasLinked(0, 1), 0);

    gamePlayer_t *player = EnterPlayer();
    Place(player, 460, 256, 25);
    RunFrames(100);
    EXPECT_EQ(CM_AreasLinked(0, 1), 1);  // the portal opens as the door starts
    RunFrames(1000);
    SV_Trace(&tr, from, nullptr, nullptr, to, ENTITYNUM_NONE, MASK_ALL_SOLID_FOR_TEST, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 1);
    EXPECT_GT(door->r.currentOrigin[2], 100);

    // The player walks through; once nobody is near, it shuts again.
    Think(127, 0, 1000);
    EXPECT_GT(player->ps.origin[0], 560);
    Place(player, 128, 128, 25);
    RunFrames(4000);
    EXPECT_FLOAT_EQ(door->r.currentOrigin[2], 0);
    EXPECT_EQ(CM_AreasLinked(0, 1), 0);
    SV_Trace(&tr, from, nullptr, nullptr, to, ENTITYNUM_NONE, MASK_ALL_SOLID_FOR_TEST, 0);
    EXPECT_EQ(tr.entityNum, door->s.number);
}

TEST_F(SampleGame, PlayerFallsToTheFloorAndWalksToTheWall) {
    gamePlayer_t *player = EnterPlayer();
    EXPECT_FLOAT_EQ(player->ps.origin[0], 128);  // the first spawn spot
    EXPECT_EQ(SV_GentityNum(0)->r.linked, 1);

    Place(player, 128, 128, 200);
    Think(0, 0, 2000);
    EXPECT_NEAR(player->ps.origin[2], 24, 0.5);  // feet on the floor at z 0
    EXPECT_NE(player->ps.groundEntityNum, ENTITYNUM_NONE);

    Think(127, 0, 500);
    EXPECT_NEAR(player->ps.origin[0], 128 + 320 * 0.5, 8);
    Think(127, 0, 1000);
    EXPECT_NEAR(player->ps.origin[0], 512 - 15, 0.5);  // against room A's east wall
    EXPECT_NEAR(player->ps.origin[2], 24, 0.5);
    EXPECT_FLOAT_EQ(SV_GentityNum(0)->r.currentOrigin[0], player->ps.origin[0]);
}

TEST_F(SampleGame, PickupIsUnlinkedWhenTouchedAndATriggerAnnouncesThePlayer) {
    gameEntity_t *health = nullptr;
    for (int i = 0; i < sv.numEntities && !health; i++) {
        gameEntity_t *e = SV_GentityNum(i);
        if (e->r.linked && !e->r.bmodel && e->r.contents == CONTENTS_TRIGGER) health = e;
    }
    ASSERT_NE(health, nullptr);
    gamePlayer_t *player = EnterPlayer();
    Place(player, 200, 96, 25);
    Think(127, 0, 500);
    EXPECT_EQ(health->r.linked, 0);
    EXPECT_TRUE(ReliableCommandContains("You picked up health"));
    vec3_t mins = {300, 80, 0}, maxs = {340, 110, 40};
    int list[4];
    int count = SV_AreaEntities(mins, maxs, list, 4);
    for (int i = 0; i < count; i++) EXPECT_NE(list[i], health->s.number);

    Place(player, 1280, 832, 25);
    EXPECT_TRUE(ReliableCommandContains("tester entered the lava room"));
}

// Whether two players' boxes overlap or touch (a body is 30 units wide and
// 56 high).
bool BodiesMeet(const gamePlayer_t *a, const gamePlayer_t *b) {
    return std::fabs(a->ps.origin[0] - b->ps.origin[0]) <= 30 && std::fabs(a->ps.origin[1] - b->ps.origin[1]) <= 30 &&
           std::fabs(a->ps.origin[2] - b->ps.origin[2]) <= 56;
}

// Four players entering at once on the map's three spots: the first three
// take the spots, the fourth starts beside one rather than inside a body;
// one that enters when a spot has been left takes that spot.
TEST_F(SampleGame, PlayersEnteringAtOnceStartApartAndTakeAFreeSpot) {
    gamePlayer_t *players[4];
    for (int slot = 0; slot < 4; slot++) players[slot] = EnterPlayer(slot);
    const float spots[3][2] = {{128, 128}, {1400, 150}, {1280, 960}};
    for (int slot = 0; slot < 3; slot++) {
        EXPECT_FLOAT_EQ(players[slot]->ps.origin[0], spots[slot][0]) << slot;
        EXPECT_FLOAT_EQ(players[slot]->ps.origin[1], spots[slot][1]) << slot;
        EXPECT_FLOAT_EQ(players[slot]->ps.origin[2], 25) << slot;
    }
    for (int a = 0; a < 4; a++) {
        for (int b = a + 1; b < 4; b++) EXPECT_FALSE(BodiesMeet(players[a], players[b])) << a << " and " << b;
    }
    // Beside the first spot, on the same floor, in the same room.
    EXPECT_LT(std::hypot(players[3]->ps.origin[0] - 128, players[3]->ps.origin[1] - 128), 40);
    EXPECT_FLOAT_EQ(players[3]->ps.origin[2], 25);

    // The second player walks off its spot; the fourth enters again.
    Walk(1, 127, 180, 500);
    ASSERT_GT(std::fabs(players[1]->ps.origin[0] - 1400), 60);
    VM_Call(gvm, GMCMD_CLIENT_DISCONNECT, 3);
    players[3] = EnterPlayer(3);
    EXPECT_FLOAT_EQ(players[3]->ps.origin[0], 1400);
    EXPECT_FLOAT_EQ(players[3]->ps.origin[1], 150);
}

// Whether a player stands on the floor of its room: at rest on it, after
// a moment of standing still.
void ExpectStandsOnTheFloor(const gamePlayer_t *player, int slot) {
    EXPECT_NE(player->ps.groundEntityNum, ENTITYNUM_NONE) << slot;
    EXPECT_NEAR(player->ps.origin[2], 24, 0.5) << slot;
}

// A crowd on the sample map's three spots, more than a server's default
// four: each spot and the eight places around it (a square of 34-unit
// steps, the diagonal ones too) take a body before any spot's next ring;
// the ring beyond takes the next three. No two bodies meet, and everyone
// stands on a floor.
class CrowdGame : public SampleGame {
protected:
    static void SetUpTestSuite() { StartInFolder("svcrowd", kCrowd); }
    static constexpr int kCrowd = 30;
};

TEST_F(CrowdGame, EachSpotAndItsFirstRingHoldNineBodiesTheNextRingTakesMore) {
    gamePlayer_t *players[kCrowd];
    for (int slot = 0; slot < kCrowd; slot++) players[slot] = EnterPlayer(slot);
    const float spots[3][2] = {{128, 128}, {1400, 150}, {1280, 960}};
    int onGrid[3] = {0, 0, 0}, onSecondRing[3] = {0, 0, 0};
    for (int slot = 0; slot < kCrowd; slot++) {
        const float *origin = players[slot]->ps.origin;
        EXPECT_FLOAT_EQ(origin[2], 25) << slot;
        int near = 0;
        for (int s = 0; s < 3; s++) {
            const float dx = std::fabs(origin[0] - spots[s][0]), dy = std::fabs(origin[1] - spots[s][1]);
            const float steps = std::fmax(dx, dy) / 34;
            if (steps > 2.01f) continue;
            near++;
            // On the spot's grid, whole steps from it.
            EXPECT_NEAR(dx / 34, std::round(dx / 34), 1e-3) << slot;
            EXPECT_NEAR(dy / 34, std::round(dy / 34), 1e-3) << slot;
            (steps < 1.01f ? onGrid : onSecondRing)[s]++;
            // The first 27 fill the spots and their first rings.
            EXPECT_TRUE(slot >= 27 || steps < 1.01f) << slot;
        }
        EXPECT_EQ(near, 1) << slot << " at " << origin[0] << " " << origin[1];
    }
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(onGrid[s], 9) << s;
        EXPECT_EQ(onSecondRing[s], 1) << s;
    }
    for (int a = 0; a < kCrowd; a++) {
        for (int b = a + 1; b < kCrowd; b++) EXPECT_FALSE(BodiesMeet(players[a], players[b])) << a << " and " << b;
    }
    for (int slot = 0; slot < kCrowd; slot++) Walk(slot, 0, 0, 500);
    for (int slot = 0; slot < kCrowd; slot++) ExpectStandsOnTheFloor(players[slot], slot);
}

// A spot on a ledge: a wall at its west, a pit beyond the ledge's east
// edge, a wall across the ledge to its north with more ledge behind it and
// a pool of lava on the ledge to its south-east. Of the places around the
// spot a body fits on seven (the spot, its first ring but for the west
// wall's three, and one of the second ring's): none over the pit, none in
// the lava, none behind the wall, though there is room on the floor there.
// Only then does a body share the spot.
class LedgeGame : public SampleGame {
protected:
    static void SetUpTestSuite() {
        fs::path base = StartInFolder("svledge", 12);
        using namespace zaln::tools;
        BspBuilder b;
        const int wall = b.AddShader("textures/test/wall", 0, MAPCONTENTS_SOLID);
        const int lava = b.AddShader("textures/test/lava", MAPSURF_NONSOLID, MAPCONTENTS_LAVA);
        b.AddBox({-16, -16, -16}, {96, 272, 0}, wall);        // the ledge
        b.AddBox({96, -16, -272}, {272, 272, -256}, wall);    // the pit's floor
        b.AddBox({-16, -16, 256}, {272, 272, 272}, wall);     // ceiling
        b.AddBox({-16, -16, -256}, {0, 272, 256}, wall);      // west
        b.AddBox({256, -16, -256}, {272, 272, 256}, wall);    // east
        b.AddBox({0, -16, -256}, {256, 0, 256}, wall);        // south
        b.AddBox({0, 256, -256}, {256, 272, 256}, wall);      // north
        b.AddBox({0, 150, 0}, {96, 166, 256}, wall);          // across the ledge
        b.AddBox({70, 0, 0}, {96, 40, 16}, lava);
        b.AddZone({-16, -16, -272}, {272, 272, 272}, 0, 0);
        b.SetVisibility(1, {{0}});
        b.AddEntity({{"classname", "worldspawn"}});
        b.AddEntity({{"classname", "info_player_deathmatch"}, {"origin", "47 100 24"}, {"angle", "0"}});
        ASSERT_TRUE(BSP_WriteFile((base / "main/maps/ledge.bsp").string(), b.Build()));
    }
    const char *Map() const override { return "ledge"; }
};

TEST_F(LedgeGame, BodiesStartOnlyWhereTheLedgeHoldsThemReachedFromTheSpot) {
    constexpr int kBodies = 9;
    gamePlayer_t *players[kBodies];
    for (int slot = 0; slot < kBodies; slot++) players[slot] = EnterPlayer(slot);
    const float expected[7][2] = {{47, 100}, {81, 100}, {47, 134}, {47, 66}, {81, 134}, {81, 66}, {47, 32}};
    for (int slot = 0; slot < 7; slot++) {
        EXPECT_FLOAT_EQ(players[slot]->ps.origin[0], expected[slot][0]) << slot;
        EXPECT_FLOAT_EQ(players[slot]->ps.origin[1], expected[slot][1]) << slot;
        EXPECT_FLOAT_EQ(players[slot]->ps.origin[2], 25) << slot;
        for (int other = 0; other < slot; other++) EXPECT_FALSE(BodiesMeet(players[slot], players[other])) << slot;
    }
    // Full: the rest share the spot.
    for (int slot = 7; slot < kBodies; slot++) {
        EXPECT_FLOAT_EQ(players[slot]->ps.origin[0], 47) << slot;
        EXPECT_FLOAT_EQ(players[slot]->ps.origin[1], 100) << slot;
    }
    for (int slot = 0; slot < kBodies; slot++) Walk(slot, 0, 0, 500);
    for (int slot = 0; slot < kBodies; slot++) {
        ExpectStandsOnTheFloor(players[slot], slot);
        EXPECT_LT(players[slot]->ps.origin[1], 150) << slot;  // this side of the wall
        EXPECT_LT(players[slot]->ps.origin[0], 96) << slot;   // on the ledge
    }
}

// A spot on an island in a sunken pool (tools/pool_map_writer.h): of the
// places around the spot only the one east of it lies on the island, the
// others over the pool, whose liquid, if any, ends 2 units below the spot's
// floor, out of reach of a body put at the spot's height. Six bodies enter
// at once. Where they would come to rest in lava or slime, or over a pool
// too deep to stand in, no place beside the spot but the island's is
// offered, and the four that find none share the spot; over water or an
// empty pool they can stand in, they start around the spot and settle onto
// the pool's floor. No one is hurt.
class PoolGame : public SampleGame {
protected:
    struct pool_t {
        const char *map;
        zaln::tools::poolFill_t fill;
        float depth;
        bool placesOverThePool;  // offered
    };
    static constexpr pool_t kPools[] = {
        {"pool_lava", zaln::tools::POOL_LAVA, 16, false},
        {"pool_slime", zaln::tools::POOL_SLIME, 16, false},
        {"pool_deeplava", zaln::tools::POOL_LAVA, 40, false},
        {"pool_drop", zaln::tools::POOL_EMPTY, 64, false},
        {"pool_water", zaln::tools::POOL_WATER, 16, true},
        {"pool_dry", zaln::tools::POOL_EMPTY, 16, true},
    };
    static constexpr int kBodies = 6;

    static void SetUpTestSuite() {
        fs::path base = StartInFolder("svpool", 8);
        for (const pool_t &pool : kPools) {
            zaln::tools::poolMapDesc_t desc;
            desc.fill = pool.fill;
            desc.depth = pool.depth;
            const fs::path file = base / "main/maps" / (std::string(pool.map) + ".bsp");
            ASSERT_TRUE(zaln::tools::BSP_WriteFile(file.string(), zaln::tools::PoolMap_Build(desc)));
        }
    }
    const char *Map() const override { return kPools[0].map; }
};

TEST_F(PoolGame, NoBodyStartsWhereItWouldComeToRestInLavaSlimeOrAPit) {
    // The spot, then the first ring from the middle of its sides: east,
    // north, west, south, north-east.
    const float around[kBodies][2] = {{0, 0}, {34, 0}, {0, 34}, {-34, 0}, {0, -34}, {34, 34}};
    for (const pool_t &pool : kPools) {
        SCOPED_TRACE(pool.map);
        zaln::test::Execute("killserver");
        zaln::test::Execute(std::string("map ") + pool.map);
        ASSERT_EQ(sv.state, SVSTATE_GAME);
        gamePlayer_t *players[kBodies];
        for (int slot = 0; slot < kBodies; slot++) players[slot] = EnterPlayer(slot);
        for (int slot = 0; slot < kBodies; slot++) {
            // Off the island, over the pool, only where it is offered.
            const bool onIsland = slot < 2;
            const float *expected = onIsland || pool.placesOverThePool ? around[slot] : around[0];
            EXPECT_FLOAT_EQ(players[slot]->ps.origin[0], expected[0]) << slot;
            EXPECT_FLOAT_EQ(players[slot]->ps.origin[1], expected[1]) << slot;
            EXPECT_FLOAT_EQ(players[slot]->ps.origin[2], 25) << slot;
        }
        if (pool.placesOverThePool) {
            for (int a = 0; a < kBodies; a++) {
                for (int b = a + 1; b < kBodies; b++) EXPECT_FALSE(BodiesMeet(players[a], players[b])) << a << " and " << b;
            }
        }
        for (int slot = 0; slot < kBodies; slot++) Walk(slot, 0, 0, 1000);
        for (int slot = 0; slot < kBodies; slot++) {
            const gamePlayer_t *player = players[slot];
            EXPECT_NE(player->ps.groundEntityNum, ENTITYNUM_NONE) << slot;
            const bool overThePool = std::fabs(player->ps.origin[1]) > 17 || player->ps.origin[0] < -17;
            EXPECT_NEAR(player->ps.origin[2], overThePool ? 24 - pool.depth : 24, 0.5) << slot << " at " << player->ps.origin[0] << " " << player->ps.origin[1];
            const vec3_t feet = {player->ps.origin[0], player->ps.origin[1], player->ps.origin[2] - 23};
            EXPECT_EQ(SV_PointContents(feet, slot) & (CONTENTS_LAVA | CONTENTS_SLIME), 0) << slot;
            EXPECT_EQ(player->ps.stats[0], 100) << slot;
        }
    }
}

// Two players put at one point in room A, a third just east of them: the
// first walks east out of the second body but is held by the third, which
// it does not start in; the second walks out west; the first, clear of the
// second now, is held by it on its way back.
TEST_F(SampleGame, APlayerLeavesTheBodyItStartsInButWalksThroughNoOther) {
    gamePlayer_t *players[3];
    for (int slot = 0; slot < 3; slot++) players[slot] = EnterPlayer(slot);
    Place(players[2], 140, 160, 25);
    Place(players[1], 100, 160, 25);
    Place(players[0], 100, 160, 25);
    ASSERT_FLOAT_EQ(players[0]->ps.origin[0], 100);

    Walk(0, 127, 0, 1000);
    EXPECT_NEAR(players[0]->ps.origin[0], 140 - 30, 0.5);
    EXPECT_NEAR(players[0]->ps.origin[1], 160, 0.5);

    Walk(1, 127, 180, 300);
    EXPECT_LT(players[1]->ps.origin[0], 50);
    Walk(0, 127, 180, 1000);
    EXPECT_NEAR(players[0]->ps.origin[0], players[1]->ps.origin[0] + 30, 0.5);
    EXPECT_FLOAT_EQ(players[2]->ps.origin[0], 140);
}

// The course's movers: a lift that waits at the bottom, rises with a
// player standing on it, waits at the top and goes back down once left; a
// platform that swings along x and carries its rider.
class CourseGame : public SampleGame {
protected:
    static void SetUpTestSuite() {
        fs::path base = StartInFolder("svcourse");
        fs::copy_file(fs::path(ZALN_BINARY_DIR) / "main/maps/course.bsp", base / "main/maps/course.bsp",
                      fs::copy_options::overwrite_existing);
    }
    const char *Map() const override { return "course"; }
};

TEST_F(CourseGame, TheLiftRisesWithItsRiderAndComesBackDownWhenLeft) {
    gameEntity_t *lift = BrushEntity(1);
    ASSERT_NE(lift, nullptr);
    EXPECT_FLOAT_EQ(lift->r.currentOrigin[2], -128);  // its top at the floor of the room below
    gamePlayer_t *player = EnterPlayer();
    Place(player, 2488, 64, 25);
    RunFrames(1000);
    EXPECT_FLOAT_EQ(lift->r.currentOrigin[2], 0);
    EXPECT_NEAR(player->ps.origin[2], 24 + 128, 1);
    EXPECT_FLOAT_EQ(SV_GentityNum(0)->r.currentOrigin[2], player->ps.origin[2]);
    RunFrames(2000);
    EXPECT_FLOAT_EQ(lift->r.currentOrigin[2], 0);  // ridden, it stays up

    Place(player, 2300, 64, 25);
    RunFrames(1000);
    EXPECT_FLOAT_EQ(lift->r.currentOrigin[2], -128);
    EXPECT_NEAR(player->ps.origin[2], 24, 1);
}

TEST_F(CourseGame, TheBobbingPlatformSwingsAndCarriesItsRider) {
    gameEntity_t *bob = BrushEntity(2);
    ASSERT_NE(bob, nullptr);
    // 83 units each way along x, once every 6 seconds.
    auto expected = [] { return 83 * std::sin(static_cast<float>(svs.time) * 0.001f * 6.2831853f / 6); };
    RunFrames(1000);
    EXPECT_NEAR(bob->r.currentOrigin[0], expected(), 0.01);
    EXPECT_FLOAT_EQ(bob->r.currentOrigin[1], 0);
    EXPECT_FLOAT_EQ(bob->r.currentOrigin[2], 0);

    gamePlayer_t *player = EnterPlayer();
    time_ = svs.time;  // the player's moves go on from the frames run
    Place(player, 2904 + bob->r.currentOrigin[0], 64, 153);
    const float offset = player->ps.origin[0] - bob->r.currentOrigin[0];
    RunFrames(1500);
    EXPECT_NEAR(bob->r.currentOrigin[0], expected(), 0.01);
    EXPECT_NEAR(player->ps.origin[0] - bob->r.currentOrigin[0], offset, 0.01);
    EXPECT_NEAR(player->ps.origin[2], 153, 1);
}

// Maps made for other kinds of game: the sample map with its deathmatch
// spots given another class of player start, or taken away.
class SpawnFallbackGame : public SampleGame {
protected:
    static void SetUpTestSuite() {
        fs::path base = StartInFolder("svspawn");
        for (const auto &[map, spotClass] : {std::pair{"teamstarts", "team_CTF_bluespawn"},
                                             std::pair{"startonly", "info_player_start"},
                                             std::pair{"nostarts", "info_notnull"}}) {
            zaln::tools::bspLumps_t lumps = zaln::tools::SampleMap_BuildWithSpots(spotClass);
            ASSERT_EQ(lumps.entities.find("info_player_deathmatch"), std::string::npos);
            ASSERT_NE(lumps.entities.find(spotClass), std::string::npos);
            ASSERT_TRUE(zaln::tools::BSP_WriteFile((base / "main/maps" / (std::string(map) + ".bsp")).string(), lumps));
        }
    }
};

class TeamStartsGame : public SpawnFallbackGame {
    const char *Map() const override { return "teamstarts"; }
};
class StartOnlyGame : public SpawnFallbackGame {
    const char *Map() const override { return "startonly"; }
};
class NoStartsGame : public SpawnFallbackGame {
    const char *Map() const override { return "nostarts"; }
};

TEST_F(TeamStartsGame, PlayersStartAtTheTeamsSpots) {
    gamePlayer_t *player = EnterPlayer();
    EXPECT_FLOAT_EQ(player->ps.origin[0], 128);
    EXPECT_FLOAT_EQ(player->ps.origin[1], 128);
    EXPECT_FLOAT_EQ(player->ps.origin[2], 25);
}

TEST_F(StartOnlyGame, PlayersStartAtTheSinglePlayerStart) {
    gamePlayer_t *player = EnterPlayer();
    EXPECT_FLOAT_EQ(player->ps.origin[0], 128);
    EXPECT_FLOAT_EQ(player->ps.origin[1], 128);
}

TEST_F(NoStartsGame, AMapWithoutPlayerStartsStartsPlayersAtTheOrigin) {
    gamePlayer_t *player = EnterPlayer();
    EXPECT_EQ(SV_GentityNum(0)->r.linked, 1);
    EXPECT_FLOAT_EQ(player->ps.origin[0], 0);
    EXPECT_FLOAT_EQ(player->ps.origin[1], 0);
    EXPECT_FLOAT_EQ(player->ps.origin[2], 1);
    EXPECT_EQ(sv.state, SVSTATE_GAME);
}

}  // namespace
