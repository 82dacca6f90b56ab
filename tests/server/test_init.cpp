// Server start-up, map spawn, configuration strings, user info, the client
// array and the operator commands, with the sample game on the sample map
// and a fake clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"

namespace fs = std::filesystem;

namespace {

// Drives the server inside the test process with console commands and frames on a fake clock, then
// checks the globals svs, sv and gvm, the console variables, the printed text and the commands
// queued for clients. The suite starts the program once, and the console variables carry over from
// test to test, so SetUp puts back the two that tests change most and TearDown ends any running
// server. A test starts a map with StartMap, fills client slots by hand with Connect, which needs
// the client array the map created, and reads what a client would be sent with Commands.
class SvInit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = svtest::StartWithSampleMap("svinit", " +set com_hunkMegs 64 +set sv_maxclients 8");
    }

    // The resize test leaves sv_maxclients at 12 and the restart test forces gamestate through
    // several values, so both go back to their starting values here, before a map reads them. The
    // pending start-up commands have to run first, or they would mix with the first test's output.
    void SetUp() override {
        zaln::test::RunFrames(1);  // the start-up's own commands
        zaln::test::AdvanceTime(1000);
        Cvar_Set2("sv_maxclients", "8", 1);
        Cvar_ForceSet("gamestate", "-1");
    }
    // Also right after a test that has already ended its server: "killserver" without one does
    // nothing.
    void TearDown() override { zaln::test::Execute("killserver"); }

    // Starts the map and lets a frame pass, as after a typed "map".
    static std::string StartMap(const char *command = "map sample") {
        // Returns the output of the command alone; what the frame after it prints is not part of
        // the result.
        std::string out = zaln::test::Execute(command);
        zaln::test::RunFrames(1);
        return out;
    }

    // A connected client in a slot, as the connect would leave it.
    static serverClient_t *Connect(int slot, const char *name, int state = CS_ACTIVE, int addressType = ADDR_IP) {
        // The pointer goes straight into svs.clients, so it is good until the server ends or the
        // array is resized. No entity is attached here, and no packet is sent: the slot has to
        // look connected to the server code on its fields alone.
        serverClient_t *client = &svs.clients[slot];
        client->state = state;
        client->netchan.peer.type = addressType;
        SV_SetUserinfo(slot, (std::string("\\name\\") + name + "\\rate\\25000").c_str());
        client->rate = 25000;
        return client;
    }

    // The commands queued but not yet acknowledged, oldest first: with 5 acknowledged and 7 the
    // last sequence, those are 6 and 7. The mask maps a sequence to its place in a ring, which
    // works for a power-of-two size. Reading removes nothing; a test empties the list by setting
    // reliableAcknowledge to reliableSequence. An empty list has no front() or back(), so a test
    // calling those relies on something having been queued.
    static std::vector<std::string> Commands(const serverClient_t *client) {
        std::vector<std::string> texts;
        for (int s = client->reliableAcknowledge + 1; s <= client->reliableSequence; s++) {
            texts.push_back(SV_ReliableStoreGet(client, s & (MAX_RELIABLE_COMMANDS - 1)));
        }
        return texts;
    }

    // Each line is looked for after the end of the one before, and other text may stand between
    // them: "a" then "b" is found in "a x b" but not in "b a".
    static bool InOrder(const std::string &out, const std::vector<std::string> &lines) {
        size_t at = 0;
        for (const std::string &line : lines) {
            at = out.find(line, at);
            if (at == std::string::npos) return false;
            at += line.size();
        }
        return true;
    }

    static fs::path base_;
};

fs::path SvInit::base_;

TEST_F(SvInit, SpawnPublishesTheMapAndShutdownEndsIt) {
    EXPECT_EQ(zaln::test::Execute("killserver"), "");  // not running: nothing at all
    // Execute and not StartMap, whose extra frame would come before the check of svs.time below.
    std::string out = zaln::test::Execute("map sample");
    EXPECT_TRUE(InOrder(out, {"------ Server Initialization ------\n", "Server: sample\n", "Hunk_Clear: reset the hunk ok\n",
                              "mogame: started at server time 0\n", "WARNING: sv_pure set but no PK3 files loaded\n",
                              "-----------------------------------\n"}))
        << out;
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 1);
    EXPECT_EQ(sv.state, SVSTATE_GAME);
    EXPECT_STREQ(Cvar_StringOf("mapname"), "sample");
    EXPECT_STREQ(Cvar_StringOf("nextmap"), "map_restart 0");
    EXPECT_EQ(Cvar_IntegerOf("sv_serverid"), sv.serverId);
    // The two ids are equal after a spawn and part at a map_restart, which changes serverId and
    // leaves restartedServerId as it was.
    EXPECT_EQ(sv.restartedServerId, sv.serverId);
    EXPECT_EQ(svs.time, 400);  // four frames of 100 ms while the map settles
    // Sized by the client count, here 8 * 2048 = 16384; the resize test sees it follow the count
    // to 12.
    EXPECT_EQ(svs.numSnapshotEntities, 8 * 2048);
    zaln::test::RunFrames(1);

    std::vector<uint8_t> map;
    {
        std::ifstream f(base_ / "main/maps/sample.bsp", std::ios::binary);
        map.assign(std::istreambuf_iterator<char>(f), {});
    }
    // The checksum covers the whole file as it lies on disk, so the expected value is worked out
    // from the raw bytes and not from a loaded map.
    EXPECT_EQ(Cvar_IntegerOf("sv_mapChecksum"), Com_MD4Digest32(map.data(), static_cast<int>(map.size())));

    char text[BIG_INFO_STRING];
    SV_GetConfigstring(CSTR_SERVERINFO, text, sizeof(text));
    EXPECT_STREQ(Info_ValueForKey(text, "mapname"), "sample");
    EXPECT_STREQ(Info_ValueForKey(text, "sv_hostname"), "KestHost");
    SV_GetConfigstring(CSTR_SYSTEMINFO, text, sizeof(text));
    EXPECT_EQ(atoi(Info_ValueForKey(text, "sv_serverid")), sv.serverId);
    SV_GetConfigstring(CSTR_GAMEINFO, text, sizeof(text));
    EXPECT_STREQ(Info_ValueForKey(text, "gamestate"), "-1");
    SV_GetConfigstring(3, text, sizeof(text));  // set by the sample game
    EXPECT_STREQ(text, "zaln sample map");

    // A changed server-info variable reaches configuration string 0 with
    // the next frame.
    Cvar_Set2("sv_hostname", "Elsewhere", 0);
    zaln::test::RunFrames(1, 50);
    SV_GetConfigstring(CSTR_SERVERINFO, text, sizeof(text));
    EXPECT_STREQ(Info_ValueForKey(text, "sv_hostname"), "Elsewhere");
    Cvar_Set2("sv_hostname", "KestHost", 0);

    out = zaln::test::Execute("killserver");
    EXPECT_TRUE(InOrder(out, {"----- Server Shutdown -----\n", "mogame: shutdown after", "---------------------------\n"}))
        << out;
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 0);
    // The client array goes with the server, so any pointer Connect returned is dead from here on.
    EXPECT_EQ(svs.clients, nullptr);
    EXPECT_EQ(gvm, nullptr);
}

TEST_F(SvInit, ConfigurationStringsReachPrimedClientsOnceAndInPieces) {
    StartMap();
    serverClient_t *primed = Connect(0, "alpha", CS_PRIMED);
    serverClient_t *waiting = Connect(1, "beta", CS_CONNECTED);
    struct piece_t {
        int length;
        std::vector<std::pair<std::string, int>> pieces;  // word and length
    };
    // A value of up to 999 characters goes out as one "cs". A longer one is cut every 999
    // characters: "bcs0" opens it, "bcs1" carries a full middle piece and "bcs2" closes it. So
    // 1000 is 999 + 1 with no middle, and 2000 is 999 + 999 + 2.
    const piece_t cases[] = {
        {5, {{"cs", 5}}},
        {999, {{"cs", 999}}},
        {1000, {{"bcs0", 999}, {"bcs2", 1}}},
        {1999, {{"bcs0", 999}, {"bcs1", 999}, {"bcs2", 1}}},
        {2000, {{"bcs0", 999}, {"bcs1", 999}, {"bcs2", 2}}},
    };
    for (const piece_t &c : cases) {
        SCOPED_TRACE(c.length);
        // Acknowledging everything leaves just this round's commands in the list. Each round also
        // needs a value unlike the last one, which the differing lengths give, since an unchanged
        // value is not sent.
        primed->reliableAcknowledge = primed->reliableSequence;
        std::string text(c.length, 'x');
        SV_SetConfigstring(9, text.c_str());
        std::vector<std::string> sent = Commands(primed);
        ASSERT_EQ(sent.size(), c.pieces.size());
        for (size_t i = 0; i < sent.size(); i++) {
            std::string expected = c.pieces[i].first + " 9 \"" + std::string(c.pieces[i].second, 'x') + "\"\n";
            EXPECT_EQ(sent[i], expected);
        }
        // The same value again sends nothing.
        SV_SetConfigstring(9, text.c_str());
        EXPECT_EQ(Commands(primed).size(), c.pieces.size());
    }
    // Connected but not yet primed: nothing was queued for this client in any of the rounds.
    EXPECT_TRUE(Commands(waiting).empty());

    // A client whose entity asks for no updates of string 0 does not get
    // them; a client without an entity carries no flags.
    gameEntity_t *entity = SV_GentityNum(0);
    // Attached by hand, because Connect leaves the entity alone and the flag is read through it.
    primed->gentity = entity;
    entity->r.svFlags = SVF_NOCONFIGSTRING0;
    primed->reliableAcknowledge = primed->reliableSequence;
    // String 10 is set right after as the control: the list must hold it and nothing else, which
    // shows that the flag holds back string 0 and not the others.
    SV_SetConfigstring(CSTR_SERVERINFO, "\\a\\1");
    SV_SetConfigstring(10, "ten");
    EXPECT_EQ(Commands(primed), std::vector<std::string>{"cs 10 \"ten\"\n"});
    entity->r.svFlags = 0;
    primed->gentity = nullptr;
    // A new value, not the one above: that one was stored although this client was not told, so
    // setting it again would send nothing.
    SV_SetConfigstring(CSTR_SERVERINFO, "\\a\\2");
    EXPECT_EQ(Commands(primed).back(), "cs 0 \"\\a\\2\"\n");
}

TEST_F(SvInit, UserInfoIsKeptWithinItsLimitsAndNamesTheClient) {
    StartMap();
    std::string longName(40, 'n');
    // 6 + 40 + 5 + 1200 = 1251 characters, more than the 1023 that are kept. The name stands first
    // so that the cut falls in the padding, and the name's own limit of 31 is seen separately.
    std::string info = "\\name\\" + longName + "\\pad\\" + std::string(1200, 'p');
    SV_SetUserinfo(3, info.c_str());
    EXPECT_EQ(strlen(svs.clients[3].userinfo), 1023u);
    EXPECT_EQ(std::string(svs.clients[3].name), longName.substr(0, 31));
    char small[8];
    // A buffer of 8 takes 7 characters and the terminator, so the copy ends after the first letter
    // of the name.
    SV_GetUserinfo(3, small, sizeof(small));
    EXPECT_STREQ(small, "\\name\\n");
    SV_SetUserinfo(3, "");
    EXPECT_STREQ(svs.clients[3].name, "");
}

TEST_F(SvInit, ClientArrayKeepsItsRangeAndConnectedClientsAcrossResizes) {
    struct start_t {
        const char *asked;
        int got;
    };
    // Requests outside the range are moved to its nearest end, 0 to 1 and 100 to 64. The server is
    // ended before each so that no client is there to influence the size. The last entry leaves 5
    // slots, whose highest, 4, is used below.
    for (const start_t &s : {start_t{"0", 1}, start_t{"100", 64}, start_t{"5", 5}}) {
        zaln::test::Execute("killserver");
        Cvar_Set2("sv_maxclients", s.asked, 1);
        StartMap();
        EXPECT_EQ(sv_maxclients->integer, s.got) << s.asked;
    }

    // Lowering below the highest connected slot keeps that slot.
    serverClient_t *kept = Connect(4, "keeper", CS_CONNECTED);
    // A marker that is not part of the user info: finding it after the resize shows that the
    // client's record was carried over, not just its name.
    kept->challenge = 4242;
    Cvar_Set2("sv_maxclients", "2", 0);  // latched until the next spawn
    StartMap();
    // Slot 4 is in use, so at least 4 + 1 = 5 slots remain although 2 were asked for.
    EXPECT_EQ(sv_maxclients->integer, 5);
    // Read through svs.clients again, since the pointer from Connect may refer to the array before
    // the resize.
    EXPECT_STREQ(svs.clients[4].name, "keeper");
    EXPECT_EQ(svs.clients[4].challenge, 4242);
    EXPECT_EQ(svs.clients[4].state, CS_CONNECTED);

    Cvar_Set2("sv_maxclients", "12", 0);
    StartMap();
    EXPECT_EQ(sv_maxclients->integer, 12);
    EXPECT_EQ(svs.numSnapshotEntities, 12 * 2048);
    EXPECT_STREQ(svs.clients[4].name, "keeper");
    EXPECT_EQ(svs.clients[11].state, CS_FREE);
}

TEST_F(SvInit, OperatorCommandsGiveTheirUsageAndRefusals) {
    struct case_t {
        const char *line;
        const char *reply;
    };
    const case_t notRunning[] = {
        {"kick x", "Server is not running.\n"},      {"clientkick 1", "Server is not running.\n"},
        {"status", "Server is not running.\n"},      {"dumpuser x", "Server is not running.\n"},
        {"map_restart", "Server is not running.\n"}, {"say hello", "Server is not running.\n"},
        {"map nosuch", "Can't find map maps/nosuch.bsp\n"},
        {"loadgame", "You must specify a savegame to load\n"},
        {"loadgame nosuch", "Can't find savegame save/nosuch.svg\n"},
    };
    for (const case_t &c : notRunning) EXPECT_EQ(zaln::test::Execute(c.line), c.reply) << c.line;
    // Names whose file names do not fit are refused, not cut: 54 characters
    // fit "maps/%s.bsp" and "save/%s.svg" in 63, 55 do not.
    const std::string fits(54, 'n'), tooLong(55, 'n');
    const std::string refusal = " is too long: its file name would be longer than 63 characters\n";
    EXPECT_EQ(zaln::test::Execute("map " + fits), "Can't find map maps/" + fits + ".bsp\n");
    EXPECT_EQ(zaln::test::Execute("loadgame " + fits), "Can't find savegame save/" + fits + ".svg\n");
    for (const char *command : {"map ", "loadgame "})
        EXPECT_EQ(zaln::test::Execute(command + tooLong), "The name " + tooLong + refusal) << command;

    StartMap();
    Connect(1, "^1Red", CS_ACTIVE);
    // The slot numbers cover three separate refusals: "3x" is not read as 3, 70 lies beyond the 8
    // slots, and 3 is a valid slot with nobody in it.
    const case_t running[] = {
        {"kick", "Usage: kick <player name>\nkick all = kick everyone\n"},
        {"kick a b", "Usage: kick <player name>\nkick all = kick everyone\n"},
        {"kick nobody", "Player nobody is not on the server\n"},
        {"clientkick", "Usage: kicknum <client number>\n"},
        {"clientkick 3x", "Bad slot number: 3x\n"},
        {"clientkick 70", "Bad client slot: 70\n"},
        {"clientkick 3", "Client 3 is not active\n"},
        {"dumpuser", "Usage: info <userid>\n"},
        {"dumpuser nobody", "Player nobody is not on the server\n"},
        {"map nosuch", "Can't find map maps/nosuch.bsp\n"},
    };
    for (const case_t &c : running) EXPECT_EQ(zaln::test::Execute(c.line), c.reply) << c.line;
    EXPECT_EQ(sv.state, SVSTATE_GAME);  // a missing map changes nothing

    // Names match with or without their colour codes.
    std::string dump = zaln::test::Execute("dumpuser red");
    EXPECT_EQ(dump.substr(0, 18), "userinfo\n--------\n");
    EXPECT_NE(dump.find("rate"), std::string::npos);
    EXPECT_NE(dump.find("25000"), std::string::npos);
}

TEST_F(SvInit, KickStatusAndSay) {
    StartMap();
    serverClient_t *host = Connect(0, "host", CS_ACTIVE, ADDR_LOOPBACK);
    serverClient_t *player = Connect(1, "player", CS_ACTIVE);
    serverClient_t *loading = Connect(2, "loading", CS_CONNECTED);
    serverClient_t *bot = Connect(3, "bot", CS_ACTIVE, ADDR_BOT);
    // Too wide for its column on purpose: "status" shows it as 9999. The client still connecting
    // has CNCT in that place.
    player->ping = 12345;
    player->netchan.qport = 999;

    std::string status = zaln::test::Execute("status");
    EXPECT_NE(status.find("map: sample\n"), std::string::npos);
    EXPECT_NE(status.find("  1     0 9999 player          "), std::string::npos) << status;
    EXPECT_NE(status.find("  2     0 CNCT loading         "), std::string::npos) << status;
    EXPECT_NE(status.find("  999 25000\n"), std::string::npos) << status;
    EXPECT_EQ(status.substr(status.size() - 2), "\n\n");

    zaln::test::Execute("say \"hello all\"");
    EXPECT_EQ(Commands(player).back(), "chat \"console: hello all\n\"");

    // The loopback address is what makes this client the host. The refusal goes to the clients as
    // a print command, and the host's state stays as it was.
    zaln::test::Execute("kick host");
    EXPECT_EQ(host->state, CS_ACTIVE);
    EXPECT_EQ(Commands(player).back(), "print \"Cannot kick host player\n\"");

    zaln::test::Execute("kick allbots");
    EXPECT_EQ(bot->state, CS_FREE);  // a bot is freed at once
    EXPECT_EQ(player->state, CS_ACTIVE);
    EXPECT_NE(Commands(player).back().find("was kicked"), std::string::npos);

    zaln::test::Execute("kick all");
    EXPECT_EQ(host->state, CS_ACTIVE);
    EXPECT_EQ(player->state, CS_ZOMBIE);
    EXPECT_EQ(loading->state, CS_ZOMBIE);
    // The kick stamps the time of the last packet, so the zombie's wait counts from the kick and
    // not from whatever the slot held before.
    EXPECT_EQ(player->lastPacketTime, svs.time);
    EXPECT_EQ(Commands(player).back(), "disconnect \"player kicked\"");

    // A zombie is freed after sv_zombietime seconds of silence.
    zaln::test::RunFrames(60, 50);
    EXPECT_EQ(player->state, CS_FREE);
}

TEST_F(SvInit, MapRestartWaitsForItsDelayAndFollowsTheGameStates) {
    StartMap();
    std::string out = zaln::test::Execute("map_restart 5");
    // With a delay the command just sets the time of the restart and publishes it in string 5; the
    // game is not touched yet.
    EXPECT_EQ(out.find("mogame"), std::string::npos);
    char text[32];
    SV_GetConfigstring(5, text, sizeof(text));
    EXPECT_EQ(atoi(text), sv.restartTime);
    EXPECT_EQ(sv.restartTime, svs.time + 5000);
    EXPECT_EQ(zaln::test::Execute("map_restart 1"), "");  // one is already pending
    EXPECT_EQ(sv.restartTime, atoi(text));

    int restartedServerId = sv.restartedServerId;
    // 95 frames of 50 ms are 4750 ms, short of the 5000, so the restart must still be pending. The
    // 10 frames after them reach 5250 and take it past the mark. The output is emptied in between
    // so that the game's lines can come from those last frames alone.
    zaln::test::RunFrames(95, 50);
    EXPECT_NE(sv.restartTime, 0);
    zaln::test::TakeOutput();
    zaln::test::RunFrames(10, 50);
    out = zaln::test::TakeOutput();
    EXPECT_NE(out.find("mogame: shutdown for restart"), std::string::npos) << out;
    EXPECT_NE(out.find("mogame: restarted at server time"), std::string::npos) << out;
    EXPECT_EQ(sv.restartTime, 0);
    EXPECT_EQ(sv.restartedServerId, restartedServerId);
    EXPECT_NE(sv.serverId, restartedServerId);

    // Game states: (state before, second argument) -> state after, or no
    // restart. A map leaves -1; steps from it and from 0 or 2 go through.
    struct step_t {
        int before;
        const char *arguments;
        int after;  // -99: refused, the state stays
    };
    const step_t steps[] = {
        {-1, "0", 0},  {0, "0 0", 0},  {0, "0 3", 3},   {2, "0 4", 4},  {3, "", 2},   {3, "0 2", 2},
        {4, "0 3", -99}, {3, "0 3", -99}, {4, "0 2", 2}, {5, "0 4", 4}, {5, "0 3", -99}, {2, "0 5", 2},
    };
    for (const step_t &s : steps) {
        SCOPED_TRACE(std::to_string(s.before) + " / " + s.arguments);
        Cvar_ForceSet("gamestate", std::to_string(s.before).c_str());
        // A restart in the same frame as a spawn does nothing, as the end of this test shows, so a
        // frame has to pass first.
        zaln::test::RunFrames(1);
        int frames = svs.time;
        zaln::test::Execute(std::string("map_restart ") + s.arguments);
        EXPECT_EQ(Cvar_IntegerOf("gamestate"), s.after == -99 ? s.before : s.after);
        // The state alone cannot tell a refusal from a restart that ends where it began, as with 0
        // to 0 or 3 to 3. The server's time can: it moves during the command if the restart took
        // place.
        EXPECT_EQ(svs.time != frames, s.after != -99);  // a restart runs its settle frames
    }

    // The same frame as a spawn: nothing.
    zaln::test::Execute("map sample");
    EXPECT_EQ(zaln::test::Execute("map_restart"), "");
}

TEST_F(SvInit, MapRestartBringsConnectedClientsBackIntoTheGame) {
    StartMap();
    serverClient_t *player = Connect(1, "player", CS_CONNECTED);
    zaln::test::Execute("map_restart 0");
    EXPECT_EQ(player->state, CS_ACTIVE);
    EXPECT_EQ(player->gentity, SV_GentityNum(1));
    // The restart notice must be the first thing queued, ahead of anything the game sends when it
    // takes the player back in.
    EXPECT_EQ(Commands(player).front(), "map_restart\n");
    EXPECT_EQ(SV_GentityNum(1)->r.linked, 1);  // the sample game placed the player
}

TEST_F(SvInit, MapCommandsSetCheatsAndTheSinglePlayerGame) {
    StartMap("devmap sample");
    EXPECT_EQ(Cvar_IntegerOf("sv_cheats"), 1);
    StartMap("map sample");
    EXPECT_EQ(Cvar_IntegerOf("sv_cheats"), 0);
    StartMap("spmap sample");
    EXPECT_EQ(Cvar_IntegerOf("g_gametype"), 2);
    EXPECT_EQ(Cvar_IntegerOf("sv_cheats"), 0);
    // A plain "map" after "spmap" has to leave the single-player type again, so 2 becomes 0 here.
    StartMap("map sample");
    EXPECT_EQ(Cvar_IntegerOf("g_gametype"), 0);
    // The variable outlives the server; without this, later tests would run with the 0 the last
    // map left.
    Cvar_Set2("g_gametype", "5", 1);
}

TEST_F(SvInit, LoadGameReadsTheMapNameWithinTheFile) {
    fs::create_directories(base_ / "main/save");
    // The stream is a temporary, so the file is written and closed by the end of the statement,
    // before the command reads it. The map name starts after the first four bytes, and three bytes
    // do not even reach it.
    std::ofstream(base_ / "main/save/tiny.svg", std::ios::binary) << "abc";
    EXPECT_EQ(zaln::test::Execute("loadgame tiny"), "Savegame save/tiny.svg is too short to name a map\n");

    // No terminator before the end of the file: the name stops there.
    // Without a running map it goes to "spmap" with the savegame's name.
    std::ofstream(base_ / "main/save/cut.svg", std::ios::binary) << "HEADsamp";
    // Nothing is printed yet, because "spmap" is only queued; Cbuf_RunPending below runs it, and
    // the failure to find the map shows which name it was given.
    EXPECT_EQ(zaln::test::Execute("loadgame cut"), "");
    zaln::test::TakeOutput();
    Cbuf_RunPending();
    EXPECT_EQ(zaln::test::TakeOutput(), "Can't find map maps/save/cut.svg.bsp\n");

    // The running map's savegame restarts it in place and keeps a copy.
    StartMap();
    // Four leading bytes, the map name with its terminator, then the rest. The terminator is
    // appended on its own because += with a literal stops at the first zero byte. The name equals
    // the running map's, which is what selects the restart in place.
    std::string save("HEAD");
    save += "sample";
    save.push_back('\0');
    save += "rest of the game";
    std::ofstream(base_ / "main/save/here.svg", std::ios::binary) << save;
    std::string out = zaln::test::Execute("loadgame here");
    EXPECT_NE(out.find("mogame: restarted"), std::string::npos) << out;
    EXPECT_EQ(Cvar_IntegerOf("savegame_loading"), 2);
    EXPECT_TRUE(fs::exists(base_ / "main/save/current.svg"));
}

// What a drop error's clean-ups on the way out find: a command that holds
// a temporary hunk block raises the error, and its catch and its guard see
// the game as it was (the server running, its game loaded) and release the
// block in order; only then, at the frame's recovery point,
// does the server shut down.
struct unwindSeen_t {
    // -1 means the catch block was not reached, which neither a running nor a stopped server would
    // give.
    int svRunning = -1;
    bool gameLoaded = false;
    bool clientsKept = false;
    bool guardSawServer = false;
};
// Global because the command handler takes no arguments and returns nothing; the test resets it
// before the command and reads it after the frame.
unwindSeen_t unwindSeen;

void RaiseHoldingTempBlock() {
    // Declared outside the try block, so its destructor runs after the catch block has rethrown,
    // as the function is left. It therefore sees the server later than the catch does, and the
    // server must still be up then.
    struct guard_t {
        ~guard_t() { unwindSeen.guardSawServer = Cvar_IntegerOf("sv_running") == 1 && gvm != nullptr; }
    } guard;
    void *block = Hunk_AllocateTempMemory(64);
    try {
        Com_RaiseError(ERRLVL_DROP, "refused on purpose");
    } catch (...) {
        unwindSeen.svRunning = Cvar_IntegerOf("sv_running");
        unwindSeen.gameLoaded = gvm != nullptr;
        unwindSeen.clientsKept = svs.clients != nullptr;
        Hunk_FreeTempMemory(block);
        Com_PrintMessage("clean-up done\n");
        // Passed on so that the frame's recovery point gets the error and ends the server;
        // swallowing it here would leave the server running.
        throw;
    }
}

TEST_F(SvInit, ADropErrorUnwindsBeforeTheGameEnds) {
    StartMap();
    Cmd_AddCommand("raiseholdingtemp", RaiseHoldingTempBlock);
    unwindSeen = {};
    zaln::test::AdvanceTime(1000);
    zaln::test::TakeOutput();
    // Queued and run by a frame, so that the error is raised beneath the frame's own recovery
    // point.
    Cbuf_AddText("raiseholdingtemp\n");
    zaln::test::RunFrames(1);
    const std::string out = zaln::test::TakeOutput();
    Cmd_DeleteCommand("raiseholdingtemp");
    EXPECT_EQ(unwindSeen.svRunning, 1);
    EXPECT_TRUE(unwindSeen.gameLoaded);
    EXPECT_TRUE(unwindSeen.clientsKept);
    EXPECT_TRUE(unwindSeen.guardSawServer);
    // The error text is printed when the error is raised, before any unwinding, so it precedes the
    // clean-up's line; the shutdown's lines must follow both.
    EXPECT_TRUE(InOrder(out, {"ERROR: refused on purpose\n", "clean-up done\n", "----- Server Shutdown -----\n",
                              "mogame: shutdown after"}))
        << out;
    // A complaint naming this function would mean that the block was released out of order or too
    // late.
    EXPECT_EQ(out.find("Hunk_FreeTempMemory"), std::string::npos) << out;
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 0);
    EXPECT_EQ(gvm, nullptr);
    // The error is over once the frame has recovered, while its text stays readable in
    // com_errorMessage.
    EXPECT_EQ(Com_ErrorInProgress(), 0);
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "refused on purpose");
}

}  // namespace
