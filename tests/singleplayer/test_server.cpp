// The single-player program's server takes its local client: "connect" as
// plain connectionless text at protocol 49 (any other protocol is told the
// server's), and sequenced payloads that are not scrambled. The sample map
// runs on the single-player build of the sample server game.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"

namespace {

class SinglePlayerServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { svtest::StartWithSampleMap("spserver", " +set com_hunkMegs 160"); }

    void SetUp() override {
        zaln::test::RunFrames(1);
        zaln::test::AdvanceTime(1000);
        zaln::test::Execute("map sample");
        zaln::test::RunFrames(1);
        Replies();
        zaln::test::TakeOutput();
    }
    void TearDown() override { zaln::test::Execute("killserver"); }

    static netAddress_t Loopback() {
        netAddress_t address{};
        address.type = ADDR_LOOPBACK;
        return address;
    }

    // A connectionless text from the loopback client, as that client sends
    // it: plain, not compressed.
    static void Ask(const std::string &text) { svtest::AskFromLoopback(text); }
    static std::vector<std::string> Replies() { return svtest::LoopbackReplies(); }

    static std::string ConnectText(int protocol) {
        return "connect \"\\name\\Kest\\protocol\\" + std::to_string(protocol) + "\\qport\\7\\challenge\\0\"";
    }
};

TEST_F(SinglePlayerServerTest, OtherProtocolsAreToldTheServersOne) {
    Cvar_ForceSet("developer", "1");
    for (int protocol : {60, 48, 0}) {
        Ask(ConnectText(protocol));
        const std::vector<std::string> replies = Replies();
        ASSERT_EQ(replies.size(), 1u) << protocol;
        EXPECT_EQ(replies[0], "print\nServer uses protocol version 49.\n") << protocol;
        EXPECT_NE(zaln::test::TakeOutput().find("    rejected connect from version " + std::to_string(protocol) + "\n"),
                  std::string::npos);
    }
    Cvar_ForceSet("developer", "0");
    EXPECT_EQ(svs.clients[0].state, CS_FREE);
}

// The client at protocol 49 is taken; what the server then sends it over
// the net channel reads as written: the reliable acknowledgement and the
// gamestate's operation bytes in the clear.
TEST_F(SinglePlayerServerTest, LocalClientAtProtocol49IsTakenAndPayloadsAreNotScrambled) {
    Ask(ConnectText(49));
    std::vector<std::string> replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].substr(0, 15), "connectResponse");
    serverClient_t *client = &svs.clients[0];
    ASSERT_EQ(client->state, CS_CONNECTED);

    // A message to the client keeps every byte as written.
    static byte out[MAX_MSGLEN];
    msg_t msg;
    MSG_SetupRaw(&msg, out, sizeof(out));
    for (int i = 0; i < 40; i++) MSG_PutByte(&msg, i * 7 + 1);
    const std::vector<byte> written(out, out + msg.length);
    SV_Netchan_Transmit(client, &msg);
    EXPECT_EQ(std::vector<byte>(out, out + written.size()), written);

    // And what the client sends over its channel reaches the server as the
    // client wrote it.
    netChannel_t clientChannel{};
    const netAddress_t server = Loopback();
    Netchan_Open(NETSIDE_CLIENT, &clientChannel, &server, 7);
    std::vector<byte> payload(40);
    for (int i = 0; i < 40; i++) payload[i] = static_cast<byte>(i * 13 + 5);
    Netchan_Transmit(&clientChannel, static_cast<int>(payload.size()), payload.data());
    static byte in[MAX_MSGLEN];
    msg_t incoming;
    MSG_SetupRaw(&incoming, in, sizeof(in));
    netAddress_t from;
    ASSERT_TRUE(NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &incoming));
    MSG_StartRawRead(&incoming);
    ASSERT_EQ(SV_Netchan_Decode(client, &client->netchan.peer, &incoming), 1);
    ASSERT_EQ(incoming.length - incoming.readOffset, static_cast<int>(payload.size()));
    EXPECT_EQ(std::vector<byte>(in + incoming.readOffset, in + incoming.length), payload);
}

// The server game's calls reach the engine through the single-player
// numbering: the unassigned numbers around its runs are bad traps, 3 is the
// clock, and the pass-through goes to the module or, without one, answers 0.
TEST_F(SinglePlayerServerTest, GameCallsUseTheSinglePlayerNumbering) {
    ASSERT_NE(gvm, nullptr);
    for (vmWord_t number : {48, 199, 212, 302, 325, 399, 428, 499, 574, 578, 584, 600, -1}) {
        zaln::test::AdvanceTime(200);
        EXPECT_EQ(svtest::DispatchDropError({number}), "Bad game system trap: " + std::to_string(static_cast<int>(number)));
    }
    std::vector<vmWord_t> words(VM_SYSCALL_WORDS);
    words[0] = 3;
    EXPECT_EQ(SV_GameSyscallDispatch(words.data()), Sys_Milliseconds());
    zaln::test::Execute("killserver");
    EXPECT_EQ(SV_GameModulePassThrough(5, nullptr, nullptr), 0);
}

// Call 2 ends the game: the error of the end of the game shuts the server
// down with "endgame".
TEST_F(SinglePlayerServerTest, EndOfTheGameShutsTheServerDown) {
    ASSERT_NE(gvm, nullptr);
    std::vector<vmWord_t> words(VM_SYSCALL_WORDS);
    words[0] = 2;
    int level = -1;
    try {
        SV_GameSyscallDispatch(words.data());
    } catch (const zaln::EngineError &e) {
        level = e.level();
        EXPECT_STREQ(e.what(), "endgame");
        Com_RecoverFromError(e);
    }
    EXPECT_EQ(level, ERRLVL_ENDGAME);
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 0);
    EXPECT_EQ(gvm, nullptr);
}

// The module's init may set a client's entity reference; the engine clears
// them after the init.
TEST_F(SinglePlayerServerTest, InitClearsTheClientsEntityReferencesAfterTheModule) {
    ASSERT_NE(gvm, nullptr);
    svs.clients[0].gentity = SV_GentityNum(0);
    zaln::test::Execute("map_restart 0");
    zaln::test::RunFrames(1);
    for (int i = 0; i < sv_maxclients->integer; i++) EXPECT_EQ(svs.clients[i].gentity, nullptr) << i;
}

// The local client's store of reliable commands: made at connect, kept
// while the dropped client is a zombie so that "disconnect" still goes out,
// released when the slot is free again.
TEST_F(SinglePlayerServerTest, StoreLivesFromConnectUntilTheZombieIsFreed) {
    Ask(ConnectText(49));
    Replies();
    serverClient_t *client = &svs.clients[0];
    ASSERT_EQ(client->state, CS_CONNECTED);
    EXPECT_EQ(client->reliableCommands.capacity, 256 * 384);
    SV_DropClient(client, "was kicked");
    ASSERT_EQ(client->state, CS_ZOMBIE);
    EXPECT_EQ(std::string(SV_ReliableStoreGet(client, client->reliableSequence & 255)), "disconnect");
    // Its next message still carries it.
    static byte out[MAX_MSGLEN];
    msg_t msg;
    MSG_SetupRaw(&msg, out, sizeof(out));
    SV_WriteReliableCommands(client, &msg);
    EXPECT_NE(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(msg.length)).find("disconnect"),
              std::string::npos);
    zaln::test::AdvanceTime(3000);
    zaln::test::RunFrames(2);
    EXPECT_EQ(client->state, CS_FREE);
    EXPECT_EQ(client->reliableCommands.capacity, 0);
}

// Unacknowledged commands the store cannot hold drop the client as an
// overflow does, naming the pending commands.
TEST_F(SinglePlayerServerTest, CommandsTheStoreCannotHoldDropTheClient) {
    Ask(ConnectText(49));
    Replies();
    serverClient_t *client = &svs.clients[0];
    ASSERT_EQ(client->state, CS_CONNECTED);
    zaln::test::TakeOutput();
    const std::string text(383, 'q');
    for (int i = 0; i < 256 && client->state == CS_CONNECTED; i++) SV_AddReliableCommand(client, text.c_str());
    EXPECT_EQ(client->state, CS_ZOMBIE);
    // The one that found no room, then the drop's "disconnect".
    EXPECT_EQ(client->reliableSequence - client->reliableAcknowledge, 256 + 1);
    const std::string output = zaln::test::TakeOutput();
    EXPECT_NE(output.find("===== pending server commands =====\n"), std::string::npos);
    EXPECT_NE(output.find("cmd   256: " + text), std::string::npos);
}

// The local client's rates, snapshots and commands under the single-player
// rules.
class SinglePlayerClientTest : public SinglePlayerServerTest {
protected:
    void SetUp() override {
        SinglePlayerServerTest::SetUp();
        Ask(ConnectText(49));
        Replies();
        client_ = &svs.clients[0];
        ASSERT_EQ(client_->state, CS_CONNECTED);
    }
    serverClient_t *client_ = nullptr;
};

TEST_F(SinglePlayerClientTest, RatesFollowTheUserinfoAndTheLocalNetwork) {
    // The loopback client is on the local network.
    EXPECT_EQ(client_->rate, 99999);
    EXPECT_STREQ(Info_ValueForKey(client_->userinfo, "ip"), "localhost");
    // A client elsewhere goes by its "rate" key.
    netAddress_t far{};
    far.type = ADDR_IP;
    far.ip[0] = 8, far.ip[1] = 8, far.ip[2] = 4, far.ip[3] = 4;
    client_->netchan.peer = far;
    struct rateCase_t {
        const char *userinfo;
        int rate;
    };
    for (const rateCase_t &c : {rateCase_t{"\\name\\far", 3000}, rateCase_t{"\\name\\far\\rate\\500", 1000},
                                rateCase_t{"\\name\\far\\rate\\100000", 90000}, rateCase_t{"\\name\\far\\rate\\25000", 25000}}) {
        Ko_strncpyz(client_->userinfo, c.userinfo, sizeof(client_->userinfo));
        SV_UserinfoChanged(client_);
        EXPECT_EQ(client_->rate, c.rate) << c.userinfo;
        // The key is not added back by the single-player server.
        EXPECT_STREQ(Info_ValueForKey(client_->userinfo, "ip"), "") << c.userinfo;
    }
}

// A message of 2000 bytes at rate 3000 and 20 snaps waits (1500 + 48) x
// 1000 / 3000 = 516 ms; sv_maxRate 500 is raised to 1000; a LAN client's
// next message is due at once.
TEST_F(SinglePlayerClientTest, SendRateDelaysOnlyClientsOutsideTheLocalNetwork) {
    netAddress_t far{};
    far.type = ADDR_IP;
    far.ip[0] = 8, far.ip[1] = 8, far.ip[2] = 4, far.ip[3] = 4;
    client_->netchan.peer = far;
    client_->rate = 3000;
    client_->snapshotMsec = 50;
    client_->state = CS_ACTIVE;
    Cvar_ForceSet("sv_maxRate", "0");
    EXPECT_EQ(SV_RateMsec(client_, 2000), 516);
    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    for (int i = 0; i < 2000; i++) MSG_PutByte(&msg, i & 0x7f);
    SV_SendMessageToClient(&msg, client_);
    EXPECT_EQ(client_->nextSnapshotTime, svs.time + 516);
    EXPECT_EQ(client_->rateDelayed, 1);

    Cvar_ForceSet("sv_maxRate", "500");
    EXPECT_EQ(SV_RateMsec(client_, 100), (100 + 48) * 1000 / 1000);
    EXPECT_EQ(Cvar_IntegerOf("sv_maxRate"), 1000);
    Cvar_ForceSet("sv_maxRate", "0");

    netAddress_t lan{};
    lan.type = ADDR_IP;
    lan.ip[0] = 127, lan.ip[1] = 0, lan.ip[2] = 0, lan.ip[3] = 1;  // over IP, not the loopback queues
    client_->netchan.peer = lan;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    MSG_PutByte(&msg, 1);
    SV_SendMessageToClient(&msg, client_);
    EXPECT_EQ(client_->nextSnapshotTime, svs.time - 1);
}

// A client whose entity carries flag 0x10 is sent nothing at all.
TEST_F(SinglePlayerClientTest, ClientWithoutServerCommandsIsSentNothing) {
    client_->state = CS_ACTIVE;
    client_->gentity = SV_GentityNum(0);
    client_->gentity->r.svFlags |= SVF_NOSERVERCOMMANDS;
    const int sequence = client_->netchan.nextSendSequence;
    SV_SendReliableCommand(nullptr, "print \"to everyone\n\"");
    client_->nextSnapshotTime = -1;
    SV_SendClientSnapshot(client_);
    EXPECT_EQ(client_->netchan.nextSendSequence, sequence);
    SV_DropClient(client_, "left");
    EXPECT_EQ(std::string(SV_ReliableStoreGet(client_, client_->reliableSequence & 255)).find("disconnect"),
              std::string::npos);
    client_->gentity->r.svFlags &= ~SVF_NOSERVERCOMMANDS;
}

// Configuration strings skip a client whose entity takes no server
// commands in every game type (the map here is not the single-player game);
// reliable commands are not cut at 1022 characters, and a broadcast print's
// console copy keeps the markers the program does not use.
TEST_F(SinglePlayerClientTest, SendingRulesOfTheSinglePlayerServer) {
    ASSERT_NE(Cvar_IntegerOf("g_gametype"), GT_SINGLE_PLAYER);
    client_->state = CS_ACTIVE;
    client_->gentity = SV_GentityNum(0);
    client_->gentity->r.svFlags |= SVF_NOSERVERCOMMANDS;
    int sequence = client_->reliableSequence;
    SV_SetConfigstring(20, "flagged");
    EXPECT_EQ(client_->reliableSequence, sequence);
    client_->gentity->r.svFlags &= ~SVF_NOSERVERCOMMANDS;
    SV_SetConfigstring(20, "heard");
    ASSERT_EQ(client_->reliableSequence, sequence + 1);
    EXPECT_STREQ(SV_ReliableStoreGet(client_, client_->reliableSequence & 255), "cs 20 \"heard\"\n");

    const std::string longText(3000, 'w');
    SV_SendReliableCommand(client_, "print \"%s\"", longText.c_str());
    ASSERT_EQ(client_->reliableSequence, sequence + 2);
    EXPECT_EQ(std::string(SV_ReliableStoreGet(client_, client_->reliableSequence & 255)),
              "print \"" + longText + "\"");

    const int dedicated = com_dedicated->integer;
    com_dedicated->integer = 1;
    zaln::test::TakeOutput();
    SV_SendReliableCommand(nullptr, "print \"[lof]Kest^7 [lon]left\n\"");
    EXPECT_EQ(zaln::test::TakeOutput(), "broadcast: print \"[lof]Kest^7 [lon]left\\n\"\n");
    com_dedicated->integer = dedicated;
}

// Client commands from an active client without a local client running are
// let through once a second, whatever they say.
TEST_F(SinglePlayerClientTest, ClientCommandsAreLetThroughOnceASecond) {
    client_->state = CS_ACTIVE;
    const int clRunning = com_clRunning->integer;
    Cvar_ForceSet("cl_running", "0");
    Cvar_ForceSet("sv_floodProtect", "1");
    Cvar_ForceSet("developer", "1");
    struct floodCase_t {
        int after;
        const char *text;
        bool ignored;
    };
    int sequence = client_->lastClientCommand;
    for (const floodCase_t &c : {floodCase_t{0, "score", false}, floodCase_t{500, "score", true},
                                 floodCase_t{1000, "team red", false}, floodCase_t{1000, "say hi", false}}) {
        zaln::test::AdvanceTime(c.after);
        svs.time += c.after;
        static byte buffer[MAX_MSGLEN];
        msg_t msg;
        MSG_SetupRaw(&msg, buffer, sizeof(buffer));
        MSG_PutLong(&msg, ++sequence);
        MSG_WriteString(&msg, c.text);
        MSG_StartRawRead(&msg);
        zaln::test::TakeOutput();
        ASSERT_EQ(SV_HandleClientCommand(client_, &msg), 1);
        const std::string output = zaln::test::TakeOutput();
        EXPECT_EQ(output.find("client text ignored for Kest\n") != std::string::npos, c.ignored) << c.text << output;
    }
    Cvar_ForceSet("developer", "0");
    Cvar_ForceSet("cl_running", clRunning ? "1" : "0");
}

// A client in the game that acknowledges nothing, its store filled to
// within a few bytes, is sent a command that does not fit: it is dropped
// once. The notice of its drop goes to everyone and does not drop it
// again: one list of the pending commands, one step into CS_ZOMBIE, and the
// server game hears of the disconnect once. The client is told: its
// unacknowledged texts are given up, so the notice and its "disconnect"
// are kept, and the zombie's next message carries them whole.
TEST_F(SinglePlayerClientTest, AnOverflowingClientInTheGameIsDroppedOnce) {
    const std::filesystem::path gameLog = zaln::test::PrivateFolder() / "spserver/main/mogame.log";
    const auto disconnectsLogged = [&] {
        std::ifstream in(gameLog);
        std::string line;
        int count = 0;
        while (std::getline(in, line)) count += line.find("ClientDisconnect: 0") != std::string::npos;
        return count;
    };
    const auto count = [](const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    };
    for (int slack : {10, 60}) {
        static const userCmd_t still{};
        SV_SendClientGameState(client_);
        SV_ClientEnterWorld(client_, &still);
        ASSERT_EQ(client_->state, CS_ACTIVE);
        const int before = disconnectsLogged();
        // Texts of up to 1000 characters until `slack` bytes are left of the
        // room ahead, with none acknowledged.
        const reliableCommandStore_t &store = client_->reliableCommands;
        for (;;) {
            const int room = store.capacity - 1 - static_cast<int>(store.writePosition - store.block);
            if (room <= slack) break;
            const int length = std::min(1000, room - slack - 1);
            SV_AddReliableCommand(client_, std::string(static_cast<size_t>(std::max(length, 0)), 'f').c_str());
        }
        ASSERT_EQ(store.capacity - 1 - static_cast<int>(store.writePosition - store.block), slack);
        ASSERT_LT(client_->reliableSequence - client_->reliableAcknowledge, 200);
        ASSERT_EQ(client_->state, CS_ACTIVE);

        Cvar_ForceSet("developer", "1");
        zaln::test::TakeOutput();
        SV_SendReliableCommand(client_, "%s", std::string(1000, 'x').c_str());
        const std::string output = zaln::test::TakeOutput();
        Cvar_ForceSet("developer", "0");
        EXPECT_EQ(client_->state, CS_ZOMBIE) << slack;
        EXPECT_EQ(count(output, "===== pending server commands =====\n"), 1) << slack;
        EXPECT_EQ(count(output, "Going to CS_ZOMBIE for "), 1) << slack;
        const int last = client_->reliableSequence;
        EXPECT_EQ(std::string(SV_ReliableStoreGet(client_, last)), "disconnect") << slack;
        EXPECT_EQ(std::string(SV_ReliableStoreGet(client_, last - 1)), "print \"Kest^7 Server command overflow\n\"")
            << slack;
        static byte out[MAX_MSGLEN];
        msg_t msg;
        MSG_SetupRaw(&msg, out, sizeof(out));
        SV_WriteReliableCommands(client_, &msg);
        EXPECT_FALSE(msg.overflowed) << slack;
        const std::string written(reinterpret_cast<char *>(out), static_cast<size_t>(msg.length));
        EXPECT_NE(written.find("Server command overflow"), std::string::npos) << slack;
        EXPECT_NE(written.find("disconnect"), std::string::npos) << slack;
        // And what the server sends the zombie is that message.
        zaln::test::TakeOutput();
        SV_SendClientSnapshot(client_);
        EXPECT_EQ(zaln::test::TakeOutput().find("msg overflowed"), std::string::npos) << slack;
        zaln::test::Execute("map sample");  // the game's log is written out
        EXPECT_EQ(disconnectsLogged() - before, 1) << slack;

        // The next round's client, once the zombie's slot is free.
        zaln::test::AdvanceTime(3000);
        zaln::test::RunFrames(2);
        Replies();
        Ask(ConnectText(49));
        Replies();
        ASSERT_EQ(client_->state, CS_CONNECTED);
    }
}

TEST_F(SinglePlayerServerTest, ClientArrayHoldsAtMost128) {
    // Latched until the next map, which grows the array.
    Cvar_Set2("sv_maxclients", "200", 0);
    zaln::test::Execute("map sample");
    zaln::test::RunFrames(1);
    EXPECT_EQ(sv_maxclients->integer, 128);
    // The new slots have stores, so bots given them read their messages.
    EXPECT_EQ(svs.clients[100].reliableCommands.capacity, sv_gametype->integer == GT_SINGLE_PLAYER ? 0 : 256 * 384);
    Cvar_Set2("sv_maxclients", "8", 0);
    zaln::test::Execute("map sample");
    zaln::test::RunFrames(1);
    EXPECT_EQ(sv_maxclients->integer, 8);
}

// A trace that passes entity 5 goes through entities of type 32 whose
// otherEntityNum is 6, and is stopped by one that names another entity.
TEST_F(SinglePlayerServerTest, TracesPassEntitiesAttachedToThePassEntity) {
    static gameEntity_t entities[MAX_GENTITIES];
    static gamePlayer_t players[MAX_GAME_CLIENTS];
    for (int i = 0; i < MAX_GENTITIES; i++) {
        entities[i] = gameEntity_t{};
        entities[i].s.number = i;
        entities[i].r.ownerNum = ENTITYNUM_NONE;
    }
    sv.gentities = reinterpret_cast<byte *>(entities);
    sv.gentitySize = sizeof(gameEntity_t);
    sv.numEntities = MAX_GENTITIES;
    sv.gameClients = reinterpret_cast<byte *>(players);
    sv.gameClientSize = sizeof(gamePlayer_t);
    gameEntity_t *box = &entities[20];
    Vec3_Set(box->r.currentOrigin, 0, 0, 64);
    Vec3_Set(box->r.mins, -16, -16, -16);
    Vec3_Set(box->r.maxs, 16, 16, 16);
    box->r.contents = CONTENTS_BODY;
    box->s.eType = SV_ATTACHED_ENTITY_TYPE;
    box->s.otherEntityNum = 6;
    SV_LinkEntity(box);
    const vec3_t start = {-100, 0, 64}, end = {100, 0, 64}, zero = {0, 0, 0};
    traceResult_t trace;
    SV_Trace(&trace, start, zero, zero, end, 5, CONTENTS_BODY, 0);
    EXPECT_NE(trace.entityNum, 20);
    SV_Trace(&trace, start, zero, zero, end, 4, CONTENTS_BODY, 0);
    EXPECT_EQ(trace.entityNum, 20);
    SV_UnlinkEntity(box);
    zaln::test::Execute("killserver");
}

// The sample game ends the single-player game when the player walks into
// the map's trigger: the server shuts down with "endgame".
TEST_F(SinglePlayerClientTest, PlayerReachingTheTriggerEndsTheGame) {
    static const userCmd_t still{};
    SV_SendClientGameState(client_);
    SV_ClientEnterWorld(client_, &still);
    ASSERT_EQ(client_->state, CS_ACTIVE);
    gamePlayer_t *player = SV_GameClientNum(0);
    // Just outside room C's trigger (x 1216 to 1344, y 768 to 896), facing it.
    Vec3_Set(player->ps.origin, 1280, 940, 25);  // standing, as spawned
    player->ps.delta_angles[1] = 0;  // the command's view is the player's
    int level = -1;
    std::string reason;
    userCmd_t cmd{};
    cmd.forwardMove = 127;
    cmd.angles[1] = static_cast<int>(270.0f * 65536 / 360) & 0xFFFF;  // towards -y
    try {
        for (int frame = 1; frame <= 40 && level < 0; frame++) {
            cmd.serverTime = svs.time + frame * 50;
            SV_ClientThink(client_, &cmd);
        }
    } catch (const zaln::EngineError &e) {
        level = e.level();
        reason = e.what();
        Com_RecoverFromError(e);
    }
    EXPECT_EQ(level, ERRLVL_ENDGAME);
    EXPECT_EQ(reason, "endgame");
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 0);
}

// A bot takes the store its slot was given: outside the single-player game
// type it reads its console messages from it, in that game type it has none.
TEST_F(SinglePlayerServerTest, BotsReadConsoleMessagesFromTheirSlotsStore) {
    const int bot = SV_BotAllocateClient();
    ASSERT_GE(bot, 1);
    serverClient_t *client = &svs.clients[bot];
    SV_SendReliableCommand(client, "print \"follow me\"");
    char text[64] = "";
    const bool stored = sv_gametype->integer != GT_SINGLE_PLAYER;
    EXPECT_EQ(SV_BotGetConsoleMessage(bot, text, sizeof(text)), stored ? 1 : 0);
    EXPECT_STREQ(text, stored ? "print \"follow me\"" : "");
    EXPECT_EQ(SV_BotGetConsoleMessage(bot, text, sizeof(text)), 0);
    SV_BotFreeClient(bot);
}

}  // namespace
