// The single-player server's frame and queries: the pause that sets only
// the integer of sv_paused, time-outs that spare clients whose entity takes
// no server commands, the zombie message by name, the "infoResponse" keys
// and the kick reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"

namespace {

class SinglePlayerFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { base_ = svtest::StartWithSampleMap("spframe", " +set com_hunkMegs 160"); }

    void SetUp() override {
        zaln::test::RunFrames(1);
        StartMap("map sample");
    }
    void TearDown() override { zaln::test::Execute("killserver"); }

    static void StartMap(const char *command) {
        zaln::test::Execute(command);
        zaln::test::RunFrames(1);
        svtest::LoopbackReplies();
        zaln::test::TakeOutput();
    }
    static serverClient_t *Human(int slot, int type = ADDR_IP) {
        serverClient_t *client = &svs.clients[slot];
        client->state = CS_CONNECTED;
        client->netchan.peer.type = type;
        client->lastPacketTime = svs.time;
        return client;
    }
    static std::vector<std::string> Keys(const std::string &info) {
        std::vector<std::string> keys;
        size_t at = 0;
        while (at < info.size() && info[at] == '\\') {
            size_t end = info.find('\\', at + 1);
            keys.push_back(info.substr(at + 1, end - at - 1));
            at = info.find('\\', end + 1);
            if (at == std::string::npos) break;
        }
        return keys;
    }
    static std::filesystem::path base_;
};

std::filesystem::path SinglePlayerFrameTest::base_;

TEST_F(SinglePlayerFrameTest, PauseSetsOnlyTheIntegerWhileFewerThanTwoHumansPlay) {
    Human(0, ADDR_LOOPBACK);
    Human(1, ADDR_BOT);  // bots do not count
    Cvar_ForceSet("cl_paused", "1");
    int before = svs.time;
    SV_Frame(1000);
    EXPECT_EQ(com_svPaused->integer, 1);
    EXPECT_STREQ(com_svPaused->string, "0");
    EXPECT_EQ(svs.time, before);

    Human(2);
    SV_Frame(1000);
    EXPECT_EQ(com_svPaused->integer, 0);
    EXPECT_GT(svs.time, before);
    Cvar_ForceSet("cl_paused", "0");
    for (int i = 0; i < 3; i++) svs.clients[i].state = CS_FREE;
}

// Only clients whose entity takes server commands time out; a zombie is
// freed with its name in the message.
TEST_F(SinglePlayerFrameTest, TimeOutsSpareEntitiesWithoutServerCommands) {
    serverClient_t *spared = Human(0);
    spared->gentity = SV_GentityNum(0);
    spared->gentity->r.svFlags |= SVF_NOSERVERCOMMANDS;
    serverClient_t *timed = Human(1);
    timed->gentity = SV_GentityNum(1);
    timed->gentity->r.svFlags &= ~SVF_NOSERVERCOMMANDS;
    serverClient_t *noEntity = Human(2);
    noEntity->gentity = nullptr;
    serverClient_t *zombie = Human(3);
    zombie->state = CS_ZOMBIE;
    Ko_strncpyz(zombie->name, "Ghost", sizeof(zombie->name));
    Cvar_ForceSet("developer", "1");

    // All silent past sv_timeout (the zombie past sv_zombietime); a time-out
    // needs more than five frames of it.
    const int silence = 1000 * Cvar_IntegerOf("sv_timeout") + 1000;
    for (serverClient_t *client : {spared, timed, noEntity, zombie}) client->lastPacketTime = svs.time - silence;
    for (int frame = 0; frame < 8; frame++) SV_Frame(1000 / Cvar_IntegerOf("sv_fps"));
    EXPECT_NE(zaln::test::TakeOutput().find("Going from CS_ZOMBIE to CS_FREE for Ghost\n"), std::string::npos);
    Cvar_ForceSet("developer", "0");
    EXPECT_EQ(zombie->state, CS_FREE);
    EXPECT_EQ(spared->state, CS_CONNECTED);
    EXPECT_EQ(noEntity->state, CS_CONNECTED);
    EXPECT_EQ(timed->state, CS_FREE);
    EXPECT_EQ(spared->state, CS_CONNECTED);
    spared->gentity->r.svFlags &= ~SVF_NOSERVERCOMMANDS;
    spared->state = noEntity->state = CS_FREE;
}

TEST_F(SinglePlayerFrameTest, InfoResponseKeysInOrderAndNoneInTheSinglePlayerGame) {
    Cvar_ForceSet("sv_maxPing", "300");
    svtest::AskFromLoopback("getinfo abc");
    std::vector<std::string> replies = svtest::LoopbackReplies();
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].substr(0, 13), "infoResponse\n");
    const std::vector<std::string> expected = {"challenge", "protocol", "hostname", "mapname", "clients",
                                               "sv_maxclients", "gametype", "pure", "maxPing", "gameskill"};
    EXPECT_EQ(Keys(replies[0].substr(13)), expected);
    EXPECT_NE(replies[0].find("\\challenge\\abc\\protocol\\49\\"), std::string::npos) << replies[0];
    Cvar_ForceSet("sv_maxPing", "0");

    StartMap("spmap sample");
    svtest::AskFromLoopback("getinfo abc");
    svtest::AskFromLoopback("getstatus");
    EXPECT_TRUE(svtest::LoopbackReplies().empty());
}

TEST_F(SinglePlayerFrameTest, KicksGiveTheOneReason) {
    serverClient_t *client = Human(1);
    SV_SetUserinfo(1, "\\name\\Vessa\\rate\\25000");
    std::string out = zaln::test::Execute("clientkick 1");
    EXPECT_NE(out.find("Vessa^7 was kicked"), std::string::npos) << out;
    EXPECT_EQ(client->state, CS_ZOMBIE);
    client->state = CS_FREE;
}

}  // namespace

namespace {

// Remote commands: the refusals, a command run from its joined arguments,
// and no limit on how often one sender asks.
TEST_F(SinglePlayerFrameTest, RconRunsItsArgumentsWithoutRateLimit) {
    Cvar_ForceSet("rconPassword", "");
    svtest::AskFromLoopback("rcon x echo hi");
    EXPECT_EQ(svtest::LoopbackReplies(), std::vector<std::string>{"print\nNo rconpassword set.\n"});
    Cvar_ForceSet("rconPassword", "secret");
    svtest::AskFromLoopback("rcon wrong echo hi");
    EXPECT_EQ(svtest::LoopbackReplies(), std::vector<std::string>{"print\nBad rconpassword.\n"});
    for (int i = 0; i < 3; i++) {
        // Each argument is followed by one blank, the last one too.
        svtest::AskFromLoopback("rcon secret echo hi there");
        EXPECT_EQ(svtest::LoopbackReplies(), std::vector<std::string>{"print\nhi there \n"}) << i;
    }
    Cvar_ForceSet("rconPassword", "");
}

}  // namespace

namespace {

// The single-player server's own variables and defaults, and no
// multiplayer-only variables or "gameCompleteStatus".
TEST_F(SinglePlayerFrameTest, RegistersItsOwnVariables) {
    const struct {
        const char *name;
        unsigned int flags;
    } registered[] = {
        {"fraglimit", CVF_SERVERINFO},      {"g_reloading", CVF_READ_ONLY},
        {"protocol", CVF_SERVERINFO | CVF_READ_ONLY}, {"sv_hostname", CVF_SAVED | CVF_SERVERINFO},
        {"sv_allowDownload", 0},            {"sv_pure", CVF_SYSTEMINFO},
    };
    for (const auto &r : registered) {
        const cvarEntry_t *var = Cvar_Lookup(r.name);
        ASSERT_NE(var, nullptr) << r.name;
        EXPECT_EQ(var->flags & (CVF_SAVED | CVF_SERVERINFO | CVF_SYSTEMINFO | CVF_READ_ONLY), r.flags) << r.name;
    }
    EXPECT_STREQ(Cvar_StringOf("protocol"), "49");
    EXPECT_STREQ(Cvar_StringOf("sv_hostname"), "noname");
    EXPECT_EQ(Cvar_IntegerOf("sv_timeout"), 120);
    for (const char *absent : {"g_friendlyFire", "g_antilag", "gamestate", "sv_dl_maxRate", "sv_lanForceRate"}) {
        EXPECT_EQ(Cvar_Lookup(absent), nullptr) << absent;
    }
    EXPECT_EQ(zaln::test::Execute("gameCompleteStatus"), "Unknown command \"gameCompleteStatus\"\n");
}

}  // namespace

namespace {

// A map start in the single-player game drops kept bots with its reason
// (a leading blank); no map start sets a game-info string.
TEST_F(SinglePlayerFrameTest, SinglePlayerSpawnRules) {
    EXPECT_STREQ(sv.configstrings[CSTR_GAMEINFO], "");
    serverClient_t *bot = &svs.clients[3];
    bot->state = CS_ACTIVE;
    bot->netchan.peer.type = ADDR_BOT;
    SV_SetUserinfo(3, "\\name\\Tin\\rate\\25000");
    std::string out = zaln::test::Execute("spmap sample");
    EXPECT_NE(out.find("Tin^7  gametype is Single Player"), std::string::npos) << out;
    EXPECT_STREQ(sv.configstrings[CSTR_GAMEINFO], "");
    EXPECT_NE(svs.clients[3].state, CS_ACTIVE);
}

}  // namespace

namespace {

// The single-player game takes a latched client count at once and plays
// with at least 64 slots and bots on. Going from a map to the single-player
// game and back grows the client array while the server runs, keeping the
// connected client in its slot.
TEST_F(SinglePlayerFrameTest, SinglePlayerGameGrowsTheClientArrayInPlace) {
    // From a first start with the program's 8 slots.
    zaln::test::Execute("killserver");
    Cvar_ForceSet("sv_maxclients", "8");
    StartMap("map sample");
    ASSERT_EQ(svs.numClients, 8);
    Human(5);
    SV_SetUserinfo(5, "\\name\\Kept");
    Cvar_ForceSet("bot_enable", "0");

    StartMap("spmap sample");
    EXPECT_EQ(sv_maxclients->integer, 64);
    EXPECT_EQ(svs.numClients, 64);
    EXPECT_EQ(svs.numSnapshotEntities, 64 * (com_dedicated->integer ? 2048 : 256));
    EXPECT_STREQ(Cvar_StringOf("bot_enable"), "1");
    EXPECT_EQ(svs.clients[5].state, CS_CONNECTED);
    EXPECT_STREQ(svs.clients[5].name, "Kept");

    // Back to a map of another game type and again: the count stays.
    StartMap("map sample");
    EXPECT_EQ(Cvar_IntegerOf("g_gametype"), 0);
    EXPECT_EQ(svs.numClients, 64);
    StartMap("spmap sample");
    EXPECT_EQ(svs.numClients, 64);

    // A latched count of 128 or more is taken as it is, within the
    // program's 128, by the restart it brings about.
    Cvar_Set2("sv_maxclients", "300", 0);
    zaln::test::RunFrames(1);
    zaln::test::Execute("map_restart");
    EXPECT_EQ(sv_maxclients->integer, 128);
    EXPECT_EQ(svs.numClients, 128);
    EXPECT_STREQ(svs.clients[5].name, "Kept");
    svs.clients[5].state = CS_FREE;

    // A first start in the single-player game raises 8 to 64 as well.
    zaln::test::Execute("killserver");
    Cvar_ForceSet("sv_maxclients", "8");
    StartMap("spmap sample");
    EXPECT_EQ(sv_maxclients->integer, 64);
    EXPECT_EQ(svs.numClients, 64);
    zaln::test::Execute("killserver");
    Cvar_ForceSet("sv_maxclients", "8");
}

}  // namespace

namespace {

// The expected hunk use is looked up for the single-player game only (not
// for game types 5 and above), there is no sv_serverRestarting, and a
// client's packet from a new port says so by the program's own words.
TEST_F(SinglePlayerFrameTest, MapStartAndPacketDetails) {
    std::ofstream(base_ / "main/hunkusage.dat") << "maps/sample.bsp 777\n";
    Cvar_ForceSet("g_gametype", "5");
    StartMap("map sample");
    EXPECT_STREQ(Cvar_StringOf("com_expectedhunkusage"), "-1");
    StartMap("spmap sample");
    EXPECT_STREQ(Cvar_StringOf("com_expectedhunkusage"), "777");
    std::filesystem::remove(base_ / "main/hunkusage.dat");
    EXPECT_EQ(Cvar_Lookup("sv_serverRestarting"), nullptr);

    const netAddress_t home = svtest::LocalAddress(27001), other = svtest::LocalAddress(27002);
    serverClient_t *client = Human(3);
    Netchan_Open(NETSIDE_SERVER, &client->netchan, &home, 777);
    zaln::test::TakeOutput();
    // A new port is followed once the client's own has been quiet.
    comFrameTime += NETCHAN_PORT_QUIET_MSEC + 1;
    svtest::SendSequenced(other, 1, 777);
    EXPECT_TRUE(NET_CompareAdr(&client->netchan.peer, &other));
    EXPECT_NE(zaln::test::TakeOutput().find("SV_ReadPackets: fixing up a translated port\n"), std::string::npos);
    client->state = CS_FREE;
}

}  // namespace

namespace {

// "getstatus" outside the single-player game answers with the server info
// and a line per player; "getchallenge" gives one address the same
// challenge each time, hands a new address the record asked longest ago
// once all 1024 are taken, and is not answered in the single-player game.
TEST_F(SinglePlayerFrameTest, StatusAndChallengesFromALoopbackPeer) {
    Human(2)->ping = 45;
    SV_SetUserinfo(2, "\\name\\Vessa");
    svtest::AskFromLoopback("getstatus xyz");
    std::vector<std::string> replies = svtest::LoopbackReplies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].rfind("statusResponse\n", 0), 0u) << replies[0];
    EXPECT_NE(replies[0].find("\\challenge\\xyz"), std::string::npos) << replies[0];
    EXPECT_NE(replies[0].find("\\protocol\\49"), std::string::npos) << replies[0];
    EXPECT_NE(replies[0].find("\n0 45 \"Vessa\"\n"), std::string::npos) << replies[0];
    svs.clients[2].state = CS_FREE;

    for (challengeEntry_t &entry : svs.challenges) entry = challengeEntry_t{};
    svtest::AskFromLoopback("getchallenge");
    replies = svtest::LoopbackReplies();
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].rfind("challengeResponse ", 0), 0u) << replies[0];
    const int challenge = atoi(replies[0].c_str() + 18);
    EXPECT_EQ(replies[0], "challengeResponse " + std::to_string(challenge));
    EXPECT_EQ(svs.challenges[0].challenge, challenge);
    svs.time += 50;
    svtest::AskFromLoopback("getchallenge");
    EXPECT_EQ(svtest::LoopbackReplies(), std::vector<std::string>{"challengeResponse " + std::to_string(challenge)});
    EXPECT_EQ(svs.challenges[0].pingTime, svs.time);

    // Every record taken by another address: the one with the smallest
    // time (the first of two) goes to the new sender.
    for (int i = 0; i < MAX_CHALLENGES; i++) {
        svs.challenges[i].address = svtest::LocalAddress(20000 + i);
        svs.challenges[i].time = 5000 + (i == 700 || i == 900 ? -4000 : i);
    }
    svtest::AskFromLoopback("getchallenge");
    ASSERT_EQ(svtest::LoopbackReplies().size(), 1u);
    EXPECT_EQ(svs.challenges[700].address.type, ADDR_LOOPBACK);
    EXPECT_EQ(svs.challenges[700].time, svs.time);
    EXPECT_EQ(svs.challenges[700].firstTime, svs.time);
    EXPECT_EQ(svs.challenges[900].address.type, ADDR_IP);

    StartMap("spmap sample");
    svtest::AskFromLoopback("getchallenge");
    EXPECT_TRUE(svtest::LoopbackReplies().empty());
}

}  // namespace
