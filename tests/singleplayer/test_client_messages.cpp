// The single-player client's reading of its server's messages, sent into
// the client's loopback connection as its server sends them: the
// trace lines with the message's size, the one text for every unknown
// operation, the snapshot notices everyone sees, no entity count, download
// blocks read whole before an unasked one is refused, and the recording
// notice near the top of the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "client/cl_demo_local.h"
#include "client/cl_local.h"
#include "client/cl_modules_local.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/shim.h"

namespace fs = std::filesystem;
using zaln::test::ErrorOf;
using zaln::test::Execute;
using zaln::test::FramesUntil;
using zaln::test::TakeOutput;

namespace {

fs::path base;

// The server's end of the loopback connection: what it sends goes into the
// client's loopback queue, which the client reads as it reads a local
// server's packets.
netChannel_t serverChannel;

// A server message under construction, sent through the server's end of
// the channel as message number `sequence` and read by the client's event
// loop.
class ServerMessage {
public:
    ServerMessage() : buffer_(MAX_MSGLEN) {
        MSG_Setup(&msg_, buffer_.data(), static_cast<int>(buffer_.size()));
        MSG_PutLong(&msg_, clc.reliableSequence);   // the acknowledgement
    }
    msg_t *get() { return &msg_; }
    // The datagram's size, with the channel's header of 4 bytes.
    int datagramLength() const { return msg_.length + 4; }

    void End() { MSG_PutByte(&msg_, svc_endOfMessage); }
    void Send(int sequence) {
        serverChannel.nextSendSequence = sequence;
        Netchan_Transmit(&serverChannel, msg_.length, buffer_.data());
        Com_EventLoop();
    }

private:
    std::vector<byte> buffer_;
    msg_t msg_;
};

void PutServerCommand(msg_t *msg, int sequence, const char *text) {
    MSG_PutByte(msg, svc_serverCommand);
    MSG_PutLong(msg, sequence);
    MSG_WriteString(msg, text);
}

// A snapshot of no entities, delta-coded against message number
// `sequence - delta` (0: a whole one).
void PutSnapshot(msg_t *msg, int serverTime, int delta) {
    MSG_PutByte(msg, svc_snapshot);
    MSG_PutLong(msg, serverTime);
    MSG_PutByte(msg, delta);
    MSG_PutByte(msg, 0);
    MSG_PutByte(msg, 0);
    netPlayerState_t ps{};
    ps.commandTime = serverTime;
    MSG_PutPlayerDelta(msg, nullptr, &ps);
    MSG_WriteBits(msg, MAX_GENTITIES - 1, GENTITYNUM_BITS);
}

void PutDownload(msg_t *msg, int block, int size, int chunk) {
    MSG_PutByte(msg, svc_download);
    MSG_PutShort(msg, block);
    if (block == 0) MSG_PutLong(msg, size);
    MSG_PutShort(msg, chunk);
    for (int i = 0; i < chunk; i++) MSG_PutByte(msg, 0x5A);
}

class SpClientMessages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base = zaln::test::PrivateFolder() / "spmessages";
        zaln::test::StartLocalGameCore(base);
    }
    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        Com_ClearErrorState();
        Connect();
        Cvar_ForceSet("cl_shownet", "0");
        Cvar_ForceSet("developer", "0");
        TakeOutput();
    }
    // A connection that has just opened, before its gamestate, with both
    // ends of its channel.
    static void Connect() {
        CL_DropConnection(0);
        zaln::test::OpenLoopbackConnection(CONN_CONNECTED);
        netAddress_t client{};
        client.type = ADDR_LOOPBACK;
        Netchan_Open(NETSIDE_SERVER, &serverChannel, &client, clc.netchan.qport);
    }
    void TearDown() override { CL_DropConnection(0); }
};

TEST_F(SpClientMessages, TraceLinesCarryTheMessageSize) {
    ServerMessage m;
    MSG_PutByte(m.get(), svc_nop);
    PutServerCommand(m.get(), 1, "print hello");
    PutSnapshot(m.get(), 500, 0);
    m.End();
    const int size = m.datagramLength();
    Cvar_ForceSet("cl_shownet", "2");
    m.Send(1);
    const std::string out = TakeOutput();
    // Each line: the read position (of the coded stream) less one, the
    // size, the operation.
    auto shown = [&](const std::string &what) {
        return std::regex_search(out, std::regex("(^|\n) *[0-9]+ +" + std::to_string(size) + ":" + what + "\n"));
    };
    EXPECT_EQ(out.find("------------------\n"), 0u) << out;
    for (const char *what : {"svc_nop", "svc_serverCommand", "svc_snapshot", "playerstate", "packet entities",
                             "END OF MESSAGE"})
        EXPECT_TRUE(shown(what)) << what << "\n" << out;
    EXPECT_STREQ(clc.serverCommands[1], "print hello");

    // An operation without a name is shown as such before the message ends.
    ServerMessage bad;
    MSG_PutByte(bad.get(), 9);
    EXPECT_EQ(ErrorOf([&] { bad.Send(2); }), "CL_ParseServerMessage: Illegible server message\n");
    EXPECT_TRUE(std::regex_search(TakeOutput(), std::regex("(^|\n) *[0-9]+:BAD CMD 9\n")));
}

TEST_F(SpClientMessages, EveryUnknownOperationIsIllegible) {
    for (int op : {int(svc_configstring), int(svc_baseline), 9, 200, 255}) {
        Connect();   // each ends the connection
        ServerMessage m;
        MSG_PutByte(m.get(), op);
        EXPECT_EQ(ErrorOf([&] { m.Send(1); }), "CL_ParseServerMessage: Illegible server message\n") << op;
        EXPECT_EQ(cls.state, CONN_DISCONNECTED) << op;
    }
}

// The two notices of a base that is gone are everyone's, not only the
// developers'; the entity count of a packet is never printed.
TEST_F(SpClientMessages, StaleBasesAreTold) {
    ServerMessage first;
    PutSnapshot(first.get(), 100, 0);
    first.End();
    first.Send(33);   // ring slot 1 holds message 33
    ASSERT_EQ(cl.snap.messageNum, 33);

    ServerMessage old;
    PutSnapshot(old.get(), 200, 39);   // message 40 against message 1, overwritten
    old.End();
    old.Send(40);
    EXPECT_NE(TakeOutput().find("Delta frame too old.\n"), std::string::npos);
    EXPECT_EQ(cl.snap.messageNum, 33);

    cl.parseEntitiesNum += CL_PACKET_ENTITIES;   // the base's entities are overwritten
    ServerMessage far;
    PutSnapshot(far.get(), 300, 8);   // message 41 against 33
    far.End();
    far.Send(41);
    EXPECT_NE(TakeOutput().find("Delta parseEntitiesNum too old.\n"), std::string::npos);
    EXPECT_EQ(cl.snap.messageNum, 33);

    // A user who sets the multiplayer program's variable sees nothing more.
    Cvar_ForceSet("cl_shownuments", "1");
    ServerMessage whole;
    PutSnapshot(whole.get(), 400, 0);
    whole.End();
    whole.Send(42);
    EXPECT_EQ(cl.snap.messageNum, 42);
    EXPECT_EQ(TakeOutput().find("Entities in packet"), std::string::npos);
}

// A download block nobody asked for is read whole, so the server command
// after it still arrives; a block out of turn is dropped silently; a chunk
// size outside 0..32768 ends the connection.
TEST_F(SpClientMessages, UnaskedDownloadBlocksAreReadWhole) {
    const int sequence = clc.reliableSequence;
    ServerMessage m;
    PutDownload(m.get(), 0, 1000, 40);
    PutServerCommand(m.get(), 1, "print after the block");
    m.End();
    m.Send(1);
    EXPECT_NE(TakeOutput().find("Server sending download, but no download was requested\n"), std::string::npos);
    EXPECT_EQ(zaln::test::CommandsSince(sequence), (std::vector<std::string>{"stopdl"}));
    EXPECT_STREQ(clc.serverCommands[1], "print after the block");

    Cvar_ForceSet("developer", "1");
    ServerMessage later;
    PutDownload(later.get(), 3, 0, 10);
    PutServerCommand(later.get(), 2, "print after block 3");
    later.End();
    later.Send(2);
    const std::string out = TakeOutput();
    EXPECT_NE(out.find("CL_ParseDownload: Expected block 0, got 3\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("no download was requested"), std::string::npos) << out;
    EXPECT_EQ(zaln::test::CommandsSince(sequence).size(), 1u);
    EXPECT_STREQ(clc.serverCommands[2], "print after block 3");

    ServerMessage huge;
    MSG_PutByte(huge.get(), svc_download);
    MSG_PutShort(huge.get(), 1);
    MSG_PutShort(huge.get(), 40000);
    EXPECT_EQ(ErrorOf([&] { huge.Send(3); }), "CL_ParseDownload: Invalid size -25536 for download chunk.");
}

// The recording notice is centred near the top of the 640 x 480 screen:
// its shadow, two units down and right, then its text at y 20.
TEST_F(SpClientMessages, RecordingNoticeIsCentredNearTheTop) {
    CL_DropConnection(0);
    Execute("map sample");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }));
    Cvar_ForceSet("g_synchronousClients", "1");
    // "RECORDING " and ": 0k" around a name of 26 characters: 40 in all.
    Execute("record abcdefghijklmnopqrstuvwxyz");
    ASSERT_TRUE(CL_DemoRecording());

    struct glyph_t {
        float x, y, w, h;
    };
    static std::vector<glyph_t> glyphs;
    glyphs.clear();
    const auto original = clRendererExports.QueueStretchPic;
    clRendererExports.QueueStretchPic = [](float x, float y, float w, float h, float, float, float, float, int) {
        glyphs.push_back({x, y, w, h});
    };
    SCR_UpdateScreen();
    clRendererExports.QueueStretchPic = original;
    Execute("stoprecord");

    const glConfigRecord_t *config = CL_GlConfig();
    const float sx = config->vidWidth / 640.0f, sy = config->vidHeight / 480.0f;
    float textLeft = 1e9f, shadowLeft = 1e9f;
    int text = 0, shadow = 0;
    for (const glyph_t &g : glyphs) {
        if (g.h != 8 * sy) continue;
        if (g.y == 20 * sy) {
            text++;
            textLeft = std::min(textLeft, g.x);
        } else if (g.y == 22 * sy) {
            shadow++;
            shadowLeft = std::min(shadowLeft, g.x);
        }
    }
    // Blanks draw nothing: 38 glyphs of each.
    EXPECT_EQ(text, 38);
    EXPECT_EQ(shadow, 38);
    EXPECT_EQ(textLeft, 160 * sx);
    EXPECT_EQ(shadowLeft, 162 * sx);
}

}  // namespace
