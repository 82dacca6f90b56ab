// The single-player program's server takes its local client: "connect" as
// plain connectionless text at protocol 49 (any other protocol is told the
// server's), and sequenced payloads that are not scrambled. The sample map
// runs on the single-player build of the sample server game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"

namespace {

class SinglePlayerServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { svtest::StartWithSampleMap("spserver", " +set com_hunkMegs 32"); }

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
    ASSERT_EQ(SV_Netchan_Decode(client, &incoming), 1);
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

}  // namespace
