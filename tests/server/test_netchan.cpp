// The server's payload coding, the queue of messages that wait behind a
// fragmented one, and the send rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"

namespace {

class SvNetchan : public ::testing::Test {
protected:
    static void SetUpTestSuite() { svtest::StartWithSampleMap("svnetchan", " +set com_hunkMegs 32 +set sv_maxclients 4"); }

    void SetUp() override {
        zaln::test::RunFrames(1);
        zaln::test::AdvanceTime(1000);
        zaln::test::Execute("map sample");
        client_ = &svs.clients[1];
        client_->state = CS_ACTIVE;
        client_->challenge = 0x5A5A;
        netAddress_t peer{};
        peer.type = ADDR_LOOPBACK;
        Netchan_Open(NETSIDE_SERVER, &client_->netchan, &peer, 0);
        DrainClientSide();
    }
    void TearDown() override { zaln::test::Execute("killserver"); }

    static int DrainClientSide() {
        static byte buffer[NET_PACKET_BUFFER];
        msg_t msg;
        netAddress_t from;
        int count = 0;
        for (;;) {
            MSG_SetupRaw(&msg, buffer, sizeof(buffer));
            if (!NET_TakeLoopbackPacket(NETSIDE_CLIENT, &from, &msg)) return count;
            count++;
        }
    }

    // A message of the given length filled with a pattern (written raw, so
    // that its length is its byte count).
    static msg_t Message(std::vector<byte> &buffer, int length) {
        buffer.assign(MAX_MSGLEN, 0);
        std::vector<byte> bytes(length);
        for (int i = 0; i < length; i++) bytes[i] = static_cast<byte>(i * 7 + 1);
        msg_t msg;
        MSG_SetupRaw(&msg, buffer.data(), MAX_MSGLEN);
        MSG_PutBytes(&msg, bytes.data(), length);
        return msg;
    }

    serverClient_t *client_ = nullptr;
};

TEST_F(SvNetchan, TheKeyStreamFollowsItsTextAndUndoesItself) {
    std::vector<byte> plain(64);
    for (int i = 0; i < 64; i++) plain[i] = static_cast<byte>(i * 13);

    // An empty text keeps the key at K0 for the whole payload.
    std::vector<byte> coded = plain;
    SV_Netchan_CodeBytes(coded.data(), 4, 64, 0x3C, "");
    for (int i = 0; i < 64; i++) EXPECT_EQ(coded[i], i < 4 ? plain[i] : (plain[i] ^ 0x3C)) << i;

    // '%' and bytes of 128 and above code as '.'.
    std::vector<byte> a = plain, b = plain;
    SV_Netchan_CodeBytes(a.data(), 0, 64, 0x11, "say 100%\xC8 done");
    SV_Netchan_CodeBytes(b.data(), 0, 64, 0x11, "say 100.. done");
    EXPECT_EQ(a, b);

    // Coding twice with the same inputs gives back the bytes.
    SV_Netchan_CodeBytes(a.data(), 0, 64, 0x11, "say 100%\xC8 done");
    EXPECT_EQ(a, plain);

    // Each byte's key: k ^= c << (i & 1), the text repeating.
    std::vector<byte> c = plain;
    SV_Netchan_CodeBytes(c.data(), 2, 6, 0x01, "ab");
    byte k = 0x01;
    const char text[] = "abab";
    for (int i = 2; i < 6; i++) {
        k = static_cast<byte>(k ^ (text[i - 2] << (i & 1)));
        EXPECT_EQ(c[i], plain[i] ^ k) << i;
    }
}

TEST_F(SvNetchan, EncodingSkipsShortPayloadsAndKeysOnTheSequence) {
    std::vector<byte> buffer;
    msg_t small = Message(buffer, 3);
    std::vector<byte> before(buffer.begin(), buffer.begin() + 3);
    SV_Netchan_Encode(client_, &small);
    EXPECT_EQ(std::vector<byte>(buffer.begin(), buffer.begin() + 3), before);

    Ko_strncpyz(client_->lastClientCommandString, "userinfo x", sizeof(client_->lastClientCommandString));
    client_->netchan.nextSendSequence = 0x1234;
    msg_t msg = Message(buffer, 40);
    std::vector<byte> expected(buffer.begin(), buffer.begin() + 40);
    SV_Netchan_CodeBytes(expected.data(), 4, 40, static_cast<byte>(0x5A5A ^ 0x1234), "userinfo x");
    SV_Netchan_Encode(client_, &msg);
    EXPECT_EQ(std::vector<byte>(buffer.begin(), buffer.begin() + 40), expected);
}

TEST_F(SvNetchan, AMessageWaitsBehindAFragmentedOneAndLeavesWithItsOwnSequence) {
    std::vector<byte> big, small;
    msg_t first = Message(big, 5000);
    SV_Netchan_Transmit(client_, &first);
    ASSERT_TRUE(client_->netchan.pendingFragments);
    int sequenceOfFirst = client_->netchan.nextSendSequence;

    msg_t second = Message(small, 20);
    SV_Netchan_Transmit(client_, &second);  // queued, and the next fragment goes
    EXPECT_EQ(client_->queueLength, 1);

    int rounds = 0;
    while ((client_->netchan.pendingFragments || client_->queueHead) && rounds++ < 10) {
        SV_Netchan_TransmitNextFragment(client_);
    }
    EXPECT_EQ(client_->queueLength, 0);
    EXPECT_EQ(client_->queueHead, nullptr);
    EXPECT_EQ(client_->queueTail, nullptr);
    // Four fragments of the first message (the fourth shorter than a
    // fragment), then the second as one datagram.
    EXPECT_EQ(DrainClientSide(), 5);
    // The fragmented message took one sequence, the waiting one the next.
    EXPECT_EQ(client_->netchan.nextSendSequence, sequenceOfFirst + 2);
}

TEST_F(SvNetchan, AMessageQueuedAsTheLastFragmentLeavesGoesRightAfterIt) {
    std::vector<byte> big, small, later;
    msg_t first = Message(big, 2000);  // two fragments
    SV_Netchan_Transmit(client_, &first);
    int sequenceOfFirst = client_->netchan.nextSendSequence;
    msg_t second = Message(small, 20);
    SV_Netchan_Transmit(client_, &second);  // queued; the last fragment goes, then it
    EXPECT_EQ(client_->queueLength, 0);
    EXPECT_FALSE(client_->netchan.pendingFragments);
    msg_t third = Message(later, 20);
    SV_Netchan_Transmit(client_, &third);
    EXPECT_EQ(DrainClientSide(), 4);
    EXPECT_EQ(client_->netchan.nextSendSequence, sequenceOfFirst + 3);
}

TEST_F(SvNetchan, AWaitingMessageIsCodedWithTheCommandItAcknowledges) {
    // A gamestate sent again while a fragmented message is still going out
    // waits behind it; the client executes a command meanwhile. The message
    // names the command that was last when it was written, and the client
    // decodes it with that command's text: it must leave coded with that
    // text, not with the one that is last when it leaves.
    client_->lastClientCommand = 4;
    Ko_strncpyz(client_->lastClientCommandString, "cp 385 @ 1 2", sizeof(client_->lastClientCommandString));
    std::vector<byte> big;
    msg_t first = Message(big, 3000);
    SV_Netchan_Transmit(client_, &first);
    ASSERT_TRUE(client_->netchan.pendingFragments);
    SV_SendClientGameState(client_);
    ASSERT_EQ(client_->queueLength, 1);
    const msg_t &waiting = client_->queueHead->msg;
    const std::vector<byte> written(waiting.data, waiting.data + waiting.length);

    client_->lastClientCommand = 5;
    Ko_strncpyz(client_->lastClientCommandString, "userinfo \"\\name\\late\"", sizeof(client_->lastClientCommandString));
    DrainClientSide();
    while (client_->netchan.pendingFragments || client_->queueHead) SV_Netchan_TransmitNextFragment(client_);

    // The last fragment of the first message, then the gamestate.
    std::vector<std::vector<byte>> datagrams;
    for (;;) {
        static byte buffer[NET_PACKET_BUFFER];
        msg_t in;
        MSG_SetupRaw(&in, buffer, sizeof(buffer));
        netAddress_t from;
        if (!NET_TakeLoopbackPacket(NETSIDE_CLIENT, &from, &in)) break;
        datagrams.emplace_back(in.data, in.data + in.length);
    }
    ASSERT_EQ(datagrams.size(), 2u);
    std::vector<byte> &gamestate = datagrams.back();
    // The channel's sequence, then the payload as the client decodes it
    // (its first 4 bytes stay plain).
    ASSERT_EQ(gamestate.size(), 4 + written.size());
    const byte key = static_cast<byte>(client_->challenge ^ gamestate[0]);
    Netchan_CodePayload(gamestate.data() + 4, 4, static_cast<int>(written.size()), key, "cp 385 @ 1 2");
    EXPECT_EQ(std::vector<byte>(gamestate.begin() + 4, gamestate.end()), written);
}

TEST_F(SvNetchan, APeerThatLetsTheQueueGrowIsDropped) {
    std::vector<byte> big, small;
    // More fragments than the queue holds messages: none of them leaves.
    msg_t first = Message(big, 30000);
    SV_Netchan_Transmit(client_, &first);
    for (int i = 0; i < SV_MAX_QUEUED_MESSAGES; i++) {
        msg_t more = Message(small, 100);
        SV_Netchan_Transmit(client_, &more);
        // The peer never lets the fragments finish: sent, but not drained.
        client_->netchan.pendingFragments = 1;
    }
    EXPECT_EQ(client_->queueLength, SV_MAX_QUEUED_MESSAGES);
    EXPECT_EQ(client_->state, CS_ACTIVE);
    msg_t onePast = Message(small, 100);
    SV_Netchan_Transmit(client_, &onePast);
    EXPECT_EQ(client_->state, CS_ZOMBIE);
    EXPECT_EQ(client_->queueLength, 0);
    EXPECT_EQ(client_->queueHead, nullptr);
    EXPECT_NE(std::string(SV_ReliableStoreGet(client_, client_->reliableSequence & 255)).find("too many messages"),
              std::string::npos);
}

TEST_F(SvNetchan, TheRateSetsHowLongAMessageOccupiesTheLink) {
    struct rate_t {
        int rate;
        const char *maxRate;
        int bytes;
        int msec;
    };
    const rate_t cases[] = {
        {25000, "0", 1200, 49},
        {25000, "0", 3000, 61},  // counted as 1500 bytes
        {25000, "5000", 1200, 249},
        {25000, "500", 1200, 1248},  // a limit below 1000 is raised to 1000
        {3000, "0", 0, 16},
    };
    for (const rate_t &c : cases) {
        Cvar_ForceSet("sv_maxRate", c.maxRate);
        client_->rate = c.rate;
        EXPECT_EQ(SV_RateMsec(client_, c.bytes), c.msec) << c.rate << " " << c.maxRate << " " << c.bytes;
    }
    EXPECT_STREQ(Cvar_StringOf("sv_maxRate"), "0");
    Cvar_ForceSet("sv_maxRate", "500");
    SV_RateMsec(client_, 10);
    EXPECT_STREQ(Cvar_StringOf("sv_maxRate"), "1000");
    Cvar_ForceSet("sv_maxRate", "0");
}

}  // namespace
