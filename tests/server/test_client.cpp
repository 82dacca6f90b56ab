// Client connections, client messages and reliable commands, with the real
// server of this process on a UDP port of 127.0.0.1 and protocol peers
// (the client side, over their own sockets) talking to it.
#include <gtest/gtest.h>

#include <SDL2/SDL_net.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/server/sv_net_fixture.h"
#include "tests/shim/shim.h"
#include "tools/peer.h"

namespace {

using zaln::peer::PeerOptions;
using zaln::peer::PeerState;
using zaln::peer::ProtocolPeer;

class SvClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(svtest::StartNetServer("svclient")); }
    void SetUp() override { svtest::StartSampleMap(); }
    void TearDown() override { zaln::test::Execute("killserver"); }

    static int ServerPort() { return Cvar_IntegerOf("net_port"); }

    std::unique_ptr<ProtocolPeer> MakePeer(PeerOptions options = {}) {
        auto peer = std::make_unique<ProtocolPeer>(std::move(options));
        EXPECT_TRUE(peer->Open("127.0.0.1", ServerPort()));
        return peer;
    }

    // Server frames of 50 ms, each with one message from every peer and
    // every datagram the server sent them read.
    static void Exchange(const std::vector<ProtocolPeer *> &peers, int frames, int moves = 3) {
        for (int i = 0; i < frames; i++) {
            for (ProtocolPeer *peer : peers) peer->SendMessage(moves);
            zaln::test::RunFrames(1, 50);
            for (ProtocolPeer *peer : peers) peer->Poll(0);
        }
    }

    // Challenge, connect and gamestate, the server running meanwhile.
    static bool Connect(ProtocolPeer *peer) {
        for (int i = 0; i < 40 && peer->State() != PeerState::Primed; i++) {
            if (peer->State() == PeerState::Disconnected) peer->SendChallengeRequest();
            else if (peer->State() == PeerState::Connected) peer->SendMessage(0);
            zaln::test::RunFrames(1, 50);
            peer->Poll(0);
        }
        return peer->State() == PeerState::Primed;
    }

    static serverClient_t *ClientOf(const ProtocolPeer &peer) { return &svs.clients[peer.ClientNum()]; }

    static bool Received(const ProtocolPeer &peer, const std::string &text) {
        for (const std::string &command : peer.ServerCommands()) {
            if (command.find(text) != std::string::npos) return true;
        }
        return false;
    }
    static std::vector<std::string> Replies(const ProtocolPeer &peer) { return peer.ConnectionlessTexts(); }
};

TEST_F(SvClient, PeerConnectsReadsTheGamestateAndEntersTheWorld) {
    PeerOptions options;
    options.name = "alice";
    auto peer = MakePeer(options);
    ASSERT_TRUE(Connect(peer.get()));

    EXPECT_EQ(peer->ClientNum(), 0);
    EXPECT_EQ(peer->ChecksumFeed(), sv.checksumFeed);
    EXPECT_EQ(peer->ServerId(), sv.serverId);
    ASSERT_TRUE(peer->Configstrings().count(CSTR_SERVERINFO));
    EXPECT_NE(peer->Configstrings().at(CSTR_SERVERINFO).find("\\mapname\\sample"), std::string::npos);
    EXPECT_NE(peer->Configstrings().at(CSTR_SYSTEMINFO).find("\\sv_serverid\\"), std::string::npos);
    int configstrings = 0, baselines = 0;
    for (const char *text : sv.configstrings) configstrings += text && text[0];
    for (const serverEntity_t &entity : sv.svEntities) baselines += entity.baseline.number != 0;
    EXPECT_EQ(static_cast<int>(peer->Configstrings().size()), configstrings);
    EXPECT_GT(baselines, 0);
    EXPECT_EQ(peer->Baselines(), baselines);

    serverClient_t *client = ClientOf(*peer);
    EXPECT_EQ(client->state, CS_PRIMED);
    EXPECT_STREQ(client->name, "alice");
    EXPECT_STREQ(Info_ValueForKey(client->userinfo, "ip"), ("127.0.0.1:" + std::to_string(peer->LocalPort())).c_str());

    // The first user command brings it into the game; the game says so to
    // everyone, and the peer receives it.
    Exchange({peer.get()}, 10);
    EXPECT_EQ(client->state, CS_ACTIVE);
    EXPECT_TRUE(Received(*peer, "alice entered the game"));
    EXPECT_EQ(peer->BadMessages(), 0);

    std::string status = zaln::test::Execute("status");
    EXPECT_NE(status.find("  0     0 "), std::string::npos) << status;
    EXPECT_NE(status.find("alice           "), std::string::npos) << status;
    EXPECT_NE(status.find("127.0.0.1:" + std::to_string(peer->LocalPort())), std::string::npos) << status;

    zaln::test::Execute("kick alice");
    Exchange({peer.get()}, 3);
    EXPECT_TRUE(Received(*peer, "disconnect \"player kicked\""));
    EXPECT_TRUE(peer->Disconnected());
    EXPECT_EQ(client->state, CS_ZOMBIE);
}

TEST_F(SvClient, ConnectsAreRefusedWithTheirReasons) {
    struct refusal_t {
        const char *what;
        int protocol;
        int challenge;  // 0: the server's
        const char *reply;
    } const cases[] = {
        {"an older protocol", 59, 0,
         "print\nERROR: Protocol Mismatch Between Client and Server.The server you are attempting to join is running "
         "an incompatible version of the game."},
        {"a newer protocol", 61, 0,
         "print\n[err_prot]ERROR: Protocol Mismatch Between Client and Server.The server you are attempting to join "
         "is running an incompatible version of the game."},
        {"a wrong challenge", PROTOCOL_VERSION, 12345, "print\nNo or bad challenge for address.\n"},
    };
    for (const refusal_t &c : cases) {
        PeerOptions options;
        options.protocol = c.protocol;
        options.challengeOverride = c.challenge;
        auto peer = MakePeer(options);
        EXPECT_FALSE(Connect(peer.get())) << c.what;
        std::vector<std::string> replies = Replies(*peer);
        EXPECT_NE(std::find(replies.begin(), replies.end(), c.reply), replies.end()) << c.what;
        EXPECT_EQ(SV_ConnectedClientCount(), 0) << c.what;
    }
}

TEST_F(SvClient, TheRightChallengeFromAnotherPortIsRefused) {
    auto first = MakePeer();
    first->SendChallengeRequest();
    zaln::test::RunFrames(1, 50);
    first->Poll(0);
    ASSERT_NE(first->Challenge(), 0);

    PeerOptions options;
    options.challengeOverride = first->Challenge();
    auto other = MakePeer(options);
    other->SendConnect();
    zaln::test::RunFrames(1, 50);
    other->Poll(0);
    EXPECT_EQ(Replies(*other), std::vector<std::string>{"print\nNo or bad challenge for address.\n"});
}

TEST_F(SvClient, PrivateSlotsAndAFullServer) {
    Cvar_ForceSet("sv_privateClients", "6");
    Cvar_ForceSet("sv_privatePassword", "");
    std::vector<std::unique_ptr<ProtocolPeer>> peers;
    for (int i = 0; i < 3; i++) {
        PeerOptions options;
        options.name = "p" + std::to_string(i);
        peers.push_back(MakePeer(options));
        ASSERT_TRUE(Connect(peers.back().get()) || i == 2) << i;
    }
    // Slots 0 to 5 are private: only 6 and 7 are open, and the third is
    // told the server is full.
    EXPECT_EQ(peers[0]->ClientNum(), 6);
    EXPECT_EQ(peers[1]->ClientNum(), 7);
    EXPECT_NE(peers[2]->State(), PeerState::Primed);
    std::vector<std::string> replies = Replies(*peers[2]);
    EXPECT_NE(std::find(replies.begin(), replies.end(), "print\nServer is full.\n"), replies.end());

    // The private password opens the private slots.
    Cvar_ForceSet("sv_privatePassword", "club");
    PeerOptions member;
    member.extraUserinfo = "\\password\\club";
    auto peer = MakePeer(member);
    ASSERT_TRUE(Connect(peer.get()));
    EXPECT_EQ(peer->ClientNum(), 0);
    Cvar_ForceSet("sv_privateClients", "0");
}

TEST_F(SvClient, UserInfoRulesAndTheAddressKeyThatCannotBeClaimed) {
    struct userinfo_t {
        const char *extra;
        int rate;
        int snapshotMsec;
        const char *handicap;
    } const cases[] = {
        {"", 5000, 50, ""},
        {"\\rate\\25000\\snaps\\0", 25000, 1000, ""},
        {"\\rate\\10\\snaps\\100\\handicap\\50", 1000, 33, "50"},
        {"\\rate\\500000\\snaps\\20\\handicap\\0", 90000, 50, "100"},
        {"\\handicap\\00050", 5000, 50, "100"},
    };
    // A dedicated server does not force the rate of local clients.
    Cvar_ForceSet("dedicated", "2");
    for (const userinfo_t &c : cases) {
        PeerOptions options;
        options.extraUserinfo = c.extra;
        auto peer = MakePeer(options);
        ASSERT_TRUE(Connect(peer.get())) << c.extra;
        const serverClient_t *client = ClientOf(*peer);
        EXPECT_EQ(client->rate, c.rate) << c.extra;
        EXPECT_EQ(client->snapshotMsec, c.snapshotMsec) << c.extra;
        EXPECT_STREQ(Info_ValueForKey(client->userinfo, "handicap"), c.handicap) << c.extra;
        zaln::test::Execute("clientkick " + std::to_string(peer->ClientNum()));
    }
    // Not dedicated, a local-network client gets 99999 whatever it asks.
    Cvar_ForceSet("dedicated", "1");
    PeerOptions local;
    local.extraUserinfo = "\\rate\\3000\\ip\\10.9.8.7";
    auto peer = MakePeer(local);
    ASSERT_TRUE(Connect(peer.get()));
    serverClient_t *client = ClientOf(*peer);
    EXPECT_EQ(client->rate, 99999);
    std::string address = "127.0.0.1:" + std::to_string(peer->LocalPort());
    EXPECT_STREQ(Info_ValueForKey(client->userinfo, "ip"), address.c_str());

    // A later user info cannot claim another address either.
    peer->QueueCommand("userinfo \"\\name\\bob\\ip\\10.9.8.7\"");
    Exchange({peer.get()}, 4);
    EXPECT_STREQ(client->name, "bob");
    EXPECT_STREQ(Info_ValueForKey(client->userinfo, "ip"), address.c_str());
}

}  // namespace
