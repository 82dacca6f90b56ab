// Client connections, client messages and reliable commands, with protocol
// peers connected to the server of this process over UDP.
#include <algorithm>

#include "common/fs_local.h"
#include "tests/server/peer_fixture.h"

namespace {

using zaln::peer::PeerOptions;
using zaln::peer::PeerState;
using zaln::peer::ProtocolPeer;

class SvClient : public svtest::SvPeerTest {
protected:
    static void SetUpTestSuite() { StartServer("svclient", ""); }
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

// The ping of the connect's "Client %i connecting with %i challenge ping"
// line in the output, -1 without one.
int ChallengePing(const std::string &output) {
    const size_t at = output.find(" connecting with ");
    return at == std::string::npos ? -1 : atoi(output.c_str() + at + 17);
}

// A challenge is checked, not kept: however many senders ask for one
// between a player's request and its connect, from new addresses and ports
// each time, the player's still lets it in, and its ping runs from its
// request. It is good for 30 s.
TEST_F(SvClient, AChallengeOutlivesAFloodOfRequestsAndLastsThirtySeconds) {
    auto peer = MakePeer();
    peer->SendChallengeRequest();
    zaln::test::RunFrames(1, 50);
    // The answer waits four frames before the peer reads it and connects.
    zaln::test::RunFrames(4, 50);
    peer->Poll(0);
    ASSERT_EQ(peer->State(), PeerState::Connecting);
    // Five times as many requests as a table of challenges holds.
    for (int i = 0; i < 5 * MAX_CHALLENGES; i++) {
        netAddress_t other{};
        other.type = ADDR_IP;
        other.ip[0] = 127;
        other.ip[1] = 3;
        other.ip[2] = static_cast<byte>(i / 250);
        other.ip[3] = static_cast<byte>(i % 250 + 1);
        other.port = static_cast<uint16_t>(20000 + i);
        SVC_GetChallenge(&other);
    }
    zaln::test::TakeOutput();
    ASSERT_TRUE(Connect(peer.get())) << ::testing::PrintToString(Replies(*peer));
    // Read in the fifth frame after the request's.
    const int ping = ChallengePing(zaln::test::TakeOutput());
    EXPECT_GE(ping, 250 - CHALLENGE_TICK_MS / 2);
    EXPECT_LE(ping, 250 + CHALLENGE_TICK_MS / 2);

    // Connects 29 s and 31 s after the request.
    for (int age : {29000, 31000}) {
        auto late = MakePeer();
        late->SendChallengeRequest();
        zaln::test::RunFrames(1, 50);
        svs.time += age - 50;
        late->Poll(0);
        ASSERT_EQ(late->State(), PeerState::Connecting);
        zaln::test::TakeOutput();
        const bool in = Connect(late.get());
        EXPECT_EQ(in, age < CHALLENGE_LIFETIME_MS) << age;
        if (in) {
            EXPECT_GE(ChallengePing(zaln::test::TakeOutput()), age - CHALLENGE_TICK_MS / 2);
        } else {
            EXPECT_EQ(Replies(*late).back(), "print\nNo or bad challenge for address.\n");
        }
    }
}

// What a connect's challenge must be: issued to its address and port, and
// not older than its lifetime. Two requests in one tick get the same one.
TEST_F(SvClient, AChallengeIsGoodForItsAddressPortAndLifetimeOnly) {
    const netAddress_t from = svtest::LocalAddress(27001), otherPort = svtest::LocalAddress(27002);
    netAddress_t otherHost = from;
    otherHost.ip[3] = 2;
    const int issued = 100000;
    const int challenge = SV_IssueChallenge(&from, issued);
    EXPECT_GT(challenge, 0);
    EXPECT_EQ(SV_IssueChallenge(&from, issued + CHALLENGE_TICK_MS - 1 - issued % CHALLENGE_TICK_MS), challenge);
    EXPECT_NE(SV_IssueChallenge(&otherPort, issued), challenge);
    struct check_t {
        const netAddress_t *address;
        int challenge;
        int now;
        bool good;
    } const checks[] = {
        {&from, challenge, issued, true},
        {&from, challenge, issued + CHALLENGE_LIFETIME_MS - CHALLENGE_TICK_MS, true},
        {&from, challenge, issued + CHALLENGE_LIFETIME_MS + CHALLENGE_TICK_MS, false},
        // The same low bits, a whole turn of them later.
        {&from, challenge, issued + (1 << CHALLENGE_TIME_BITS) * CHALLENGE_TICK_MS, false},
        {&from, challenge, issued - CHALLENGE_TICK_MS, false},  // not issued yet
        {&otherPort, challenge, issued, false},
        {&otherHost, challenge, issued, false},
        {&from, challenge ^ (1 << 20), issued, false},
        {&from, challenge ^ 1, issued, false},
        {&from, -challenge, issued, false},
    };
    for (const check_t &c : checks) {
        int issuedAt = -1;
        EXPECT_EQ(SV_ChallengeIssuedTo(c.address, c.challenge, c.now, &issuedAt), c.good)
            << (c.now - issued) << " ms, " << c.challenge;
        if (c.good) {
            EXPECT_LE(std::abs(issuedAt - issued), CHALLENGE_TICK_MS);
        }
    }
}

// Every tick of a challenge's lifetime has one good challenge for an
// address and port, so 469 are good at any moment among 2^31 positive
// numbers: a blind guesser needs about 4.58 million connects for a hit, more
// than a day at the allowance for wrong challenges from all senders.
TEST_F(SvClient, AnAddressHasOneGoodChallengeATickOfItsLifetime) {
    const netAddress_t from = svtest::LocalAddress(27003);
    const int now = 5000000 + 17;
    const int nowTick = now / CHALLENGE_TICK_MS;
    int good = 0, issuedAt;
    for (int tick = nowTick - 1200; tick <= nowTick + 100; tick++) {
        good += SV_ChallengeIssuedTo(&from, SV_IssueChallenge(&from, tick * CHALLENGE_TICK_MS), now, &issuedAt);
    }
    EXPECT_EQ(good, CHALLENGE_LIFETIME_MS / CHALLENGE_TICK_MS + 1);
    EXPECT_EQ(good, 469);

    // Every hash beside the time bits of a live tick and of one past the
    // lifetime: only the issued one is good, and none for the old tick.
    const int timeMask = (1 << CHALLENGE_TIME_BITS) - 1;
    for (int age : {0, 300, CHALLENGE_LIFETIME_MS / CHALLENGE_TICK_MS + 1}) {
        const int timeBits = (nowTick - age) & timeMask;
        int found = 0;
        for (int hash = 0; hash < (1 << (31 - CHALLENGE_TIME_BITS)); hash++) {
            found += SV_ChallengeIssuedTo(&from, (hash << CHALLENGE_TIME_BITS) | timeBits, now, &issuedAt);
        }
        EXPECT_EQ(found, age * CHALLENGE_TICK_MS <= CHALLENGE_LIFETIME_MS ? 1 : 0) << age;
    }

    // One address guesses at its allowance for wrong challenges: 13 days;
    // one connection of it (a "reconnect" in a player's name) at half of it.
    const double guesses = 2147483648.0 / good;
    EXPECT_GT(guesses, 4.5e6);
    const int addressRate = Cvar_IntegerOf("sv_badConnectRate");
    ASSERT_GT(addressRate, 0);
    EXPECT_GT(guesses / addressRate, 10 * 86400.0) << guesses / addressRate << " s";
}

// Connects with a wrong challenge are answered within allowances: one
// connection (address and qport) 4 at once, its address 8; past them the
// server does not check a challenge there at all, not even a good one (a
// checked connect could be a hit). Neither good challenges nor drops spend
// any of it: players of the same address join beside a guesser at one
// connection, and the next guesser there still gets the rest of the
// address's allowance, less the last answer, which a connection refused in
// the last seconds leaves to the address's new ones.
TEST_F(SvClient, WrongChallengesHaveAnAllowanceThatGoodOnesNeverSpend) {
    SV_ClearSenderLimits();
    const std::string bad = "print\nNo or bad challenge for address.\n";
    // The server runs 1 ms frames: the allowances earn nothing back meanwhile.
    auto answered = [&](int qport) {
        PeerOptions options;
        options.qport = qport;
        options.challengeOverride = 12345;
        auto guesser = MakePeer(options);
        for (int i = 0; i < 20; i++) guesser->SendConnect();
        zaln::test::RunFrames(3, 1);
        guesser->Poll(0);
        std::vector<std::string> replies = Replies(*guesser);
        return std::count(replies.begin(), replies.end(), bad);
    };
    auto join = [](ProtocolPeer *player) {
        for (int frame = 0; frame < 40 && player->State() != PeerState::Primed; frame++) {
            if (player->State() == PeerState::Disconnected) player->SendChallengeRequest();
            else if (player->State() == PeerState::Connected) player->SendMessage(0);
            zaln::test::RunFrames(1, 1);
            player->Poll(0);
        }
        return player->State() == PeerState::Primed;
    };
    // Four of the guesser's twenty are checked; the sixteen dropped past its
    // connection's allowance spend nothing of the address's.
    EXPECT_EQ(answered(1111), 4);
    EXPECT_EQ(answered(1111), 0);
    // A player on that connection (the guesser had its address and qport)
    // is held while its allowance is spent, however good its challenge; the
    // address's other players are not.
    PeerOptions onSpent;
    onSpent.qport = 1111;
    auto held = MakePeer(onSpent);
    EXPECT_FALSE(join(held.get()));
    EXPECT_EQ(held->State(), PeerState::Connecting);
    std::vector<std::unique_ptr<ProtocolPeer>> players;
    players.push_back(MakePeer());
    EXPECT_TRUE(join(players.back().get()));
    EXPECT_EQ(SV_ConnectedClientCount(), 1);

    // The address earns 4 a second back, a connection 2; good challenges
    // then get in and spend none of it.
    zaln::test::RunFrames(1, 1000);
    for (int i = 0; i < 2; i++) players.push_back(MakePeer());
    for (auto &player : players) {
        if (player->State() == PeerState::Connecting) player->SendConnect();
        EXPECT_TRUE(join(player.get()));
    }
    held->SendConnect();
    EXPECT_TRUE(join(held.get()));
    EXPECT_EQ(SV_ConnectedClientCount(), 4);
    // What the address earned is whole for the next guesser at a new
    // connection: 4 checked (its connection's burst); a third connection
    // gets the address's next 3, and a fourth its last.
    EXPECT_EQ(answered(2222), 4);
    EXPECT_EQ(answered(3333), 3);
    EXPECT_EQ(answered(4444), 1);
    EXPECT_EQ(answered(5555), 0);
    SV_ClearSenderLimits();
}

// Wrong challenges from a thousand other addresses spend every answer that
// all senders together may have, and hold nobody: a player joins at once,
// and a guesser at the player's address is still checked (and held) by the
// allowance of that address alone.
TEST_F(SvClient, WrongChallengesFromManyAddressesHoldNoGoodOne) {
    SV_ClearSenderLimits();
    // Each of them sends its own allowance: every one is checked. The
    // addresses only name senders to the limits, nothing is sent to them;
    // the allowances go by the host, so they carry no port.
    auto forge = [](int round) {
        int answered = 0;
        for (int i = 0; i < 1000; i++) {
            netAddress_t forged{};
            forged.type = ADDR_IP;
            forged.ip[0] = 10;
            forged.ip[1] = static_cast<byte>(i >> 8);
            forged.ip[2] = static_cast<byte>(i);
            forged.ip[3] = static_cast<byte>(round);
            for (int n = 0; n < 4; n++) {
                EXPECT_TRUE(SV_MayLookAtConnect(&forged) && SV_MayCheckChallenge(&forged, n)) << i;
                answered += SV_CountBadChallenge(&forged, n);
            }
        }
        return answered;
    };
    EXPECT_EQ(forge(1), Cvar_IntegerOf("sv_badConnectTotalBurst"));
    auto player = MakePeer();
    ASSERT_TRUE(Connect(player.get()));
    EXPECT_EQ(SV_ConnectedClientCount(), 1);
    // What the join's frames earned back is spent again.
    EXPECT_LT(forge(2), Cvar_IntegerOf("sv_badConnectTotalBurst"));

    // A guesser at the player's own address: its wrong challenges are
    // checked while the address has some left, and no longer answered.
    PeerOptions options;
    options.challengeOverride = 12345;
    auto guesser = MakePeer(options);
    zaln::test::TakeOutput();
    for (int i = 0; i < 20; i++) guesser->SendConnect();
    zaln::test::RunFrames(3, 1);
    guesser->Poll(0);
    EXPECT_TRUE(Replies(*guesser).empty());
    EXPECT_EQ(SV_ConnectedClientCount(), 1);
    EXPECT_NE(zaln::test::TakeOutput().find("too many connects with a bad challenge"), std::string::npos);
    SV_ClearSenderLimits();
}

// Sends a peer's challenge request and then its connect, leaving the
// connect's answer unread: the peer's link is cut from then on (nothing it
// sends or is sent is seen) until it polls again, when the answer waiting
// on its socket makes it answer at once. The server cannot tell it from a
// connect forged for an address whose sender cannot receive there.
void SendConnectAndFallSilent(ProtocolPeer *peer) {
    peer->SendChallengeRequest();
    for (int i = 0; i < 20 && peer->State() != PeerState::Connecting; i++) {
        zaln::test::RunFrames(1, 50);
        peer->Poll(0);
    }
    ASSERT_EQ(peer->State(), PeerState::Connecting);
    zaln::test::RunFrames(1, 50);
}

// The server's frames for a while (of 50 ms each), the peers that are in
// keeping their connections going.
void RunFor(const std::vector<ProtocolPeer *> &heard, int msec) {
    for (int i = 0; i < msec / 50; i++) {
        for (ProtocolPeer *peer : heard) peer->SendMessage();
        zaln::test::RunFrames(1, 50);
        for (ProtocolPeer *peer : heard) peer->Poll(0);
    }
}

// A connect whose answer is never followed by a packet on its channel
// keeps its slot while no one else needs it: a player whose link drops
// for 25 s right after its connect gets in once its packets flow again.
// One that never comes back is ended by the time-out.
TEST_F(SvClient, AConnectNotYetAnsweredKeepsItsSlotUntilTheTimeOut) {
    Cvar_ForceSet("sv_timeout", "30");
    auto heard = MakePeer(), returning = MakePeer(), gone = MakePeer();
    ASSERT_TRUE(Connect(heard.get()));
    SendConnectAndFallSilent(returning.get());
    SendConnectAndFallSilent(gone.get());
    ASSERT_EQ(SV_ConnectedClientCount(), 3);
    std::vector<serverClient_t *> silent;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state == CS_CONNECTED) silent.push_back(&svs.clients[i]);
    }
    ASSERT_EQ(silent.size(), 2u);
    zaln::test::TakeOutput();

    RunFor({heard.get()}, 25000);
    EXPECT_EQ(silent[0]->state, CS_CONNECTED);
    EXPECT_EQ(silent[1]->state, CS_CONNECTED);
    EXPECT_EQ(zaln::test::TakeOutput().find("never answered"), std::string::npos);

    // The link comes back: the answer is read, the peer answers and gets
    // its gamestate in the slot it was given.
    ASSERT_TRUE(Connect(returning.get()));
    EXPECT_EQ(ClientOf(*returning)->state, CS_PRIMED);
    EXPECT_TRUE(ClientOf(*returning) == silent[0] || ClientOf(*returning) == silent[1]);
    serverClient_t *goneClient = ClientOf(*returning) == silent[0] ? silent[1] : silent[0];

    // The other stays silent: the time-out ends it on the sixth frame past
    // its 30 s, and only it.
    RunFor({heard.get(), returning.get()}, 3000);
    EXPECT_EQ(goneClient->state, CS_CONNECTED);
    RunFor({heard.get(), returning.get()}, 4000);
    EXPECT_EQ(goneClient->state, CS_FREE);
    EXPECT_NE(zaln::test::TakeOutput().find("timed out"), std::string::npos);
    EXPECT_EQ(ClientOf(*heard)->state, CS_ACTIVE);
    EXPECT_EQ(ClientOf(*returning)->state, CS_ACTIVE);
    EXPECT_EQ(SV_ConnectedClientCount(), 2);
    Cvar_ForceSet("sv_timeout", "240");
}

// A client sends its connect again every 3 s until an answer comes, and
// opens its channel on the first answer it reads, once. A busy server can
// read the repeat after its reconnect limit, before the client has read the
// first answer: the slot and its channel stay as they are, so that the
// channel's first packet gets the gamestate at once, in the sequence the
// client follows. Opened anew, the server's channel would count from 1
// again while the client's went on from the first answer's: the client
// would drop what came until the counts met, and ask for its gamestate
// again and again meanwhile.
TEST_F(SvClient, AConnectRepeatedBeforeItsAnswerWasReadKeepsTheChannel) {
    auto peer = MakePeer();
    SendConnectAndFallSilent(peer.get());
    // The server goes on (sending the slot what it sends a connecting
    // client) past the reconnect limit; then the repeat comes.
    zaln::test::RunFrames(Cvar_IntegerOf("sv_reconnectlimit") * 20 + 10, 50);
    zaln::test::TakeOutput();
    peer->SendConnect();
    zaln::test::RunFrames(1, 50);
    const std::string repeat = zaln::test::TakeOutput();
    EXPECT_EQ(repeat.find(":reconnect"), std::string::npos) << repeat;

    // Now the client reads: the first answer opens its channel, the second
    // finds it open.
    ASSERT_TRUE(Connect(peer.get()));
    std::vector<std::string> replies = Replies(*peer);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "connectResponse"), 2);
    const std::string out = zaln::test::TakeOutput();
    size_t resends = 0;
    for (size_t at = out.find("dropped gamestate, resending"); at != std::string::npos;
         at = out.find("dropped gamestate, resending", at + 1))
        resends++;
    EXPECT_EQ(resends, 1u) << out;
    EXPECT_EQ(peer->Gamestates(), 1);
    EXPECT_GT(peer->MessagesReceived(), 1);

    Exchange({peer.get()}, 10);
    EXPECT_EQ(ClientOf(*peer)->state, CS_ACTIVE);
    EXPECT_EQ(peer->BadMessages(), 0);
}

// A newcomer that finds no free slot takes the slot of the connect left
// unanswered longest, once that one is past 20 s; before that it is told
// the server is full, and a client that was heard is never taken.
TEST_F(SvClient, ANewcomerTakesTheSlotOfTheConnectUnansweredLongest) {
    // Slots 5, 6 and 7 are open.
    Cvar_ForceSet("sv_privateClients", "5");
    Cvar_ForceSet("sv_privatePassword", "");
    auto heard = MakePeer(), first = MakePeer(), second = MakePeer();
    ASSERT_TRUE(Connect(heard.get()));
    EXPECT_EQ(heard->ClientNum(), 5);
    SendConnectAndFallSilent(first.get());
    RunFor({heard.get()}, 5000);
    SendConnectAndFallSilent(second.get());
    ASSERT_EQ(svs.clients[6].state, CS_CONNECTED);
    ASSERT_EQ(svs.clients[7].state, CS_CONNECTED);
    const int firstPort = svs.clients[6].netchan.peer.port, secondPort = svs.clients[7].netchan.peer.port;

    // 10 s after the first connect (5 s after the second): full.
    RunFor({heard.get()}, 5000);
    auto early = MakePeer();
    EXPECT_FALSE(Connect(early.get()));
    std::vector<std::string> replies = Replies(*early);
    EXPECT_NE(std::find(replies.begin(), replies.end(), "print\nServer is full.\n"), replies.end());

    // 21 s after the first: its slot goes to a newcomer; the second is not
    // yet past its 20 s, so the next newcomer is refused.
    RunFor({heard.get()}, 9000);
    zaln::test::TakeOutput();
    auto taker = MakePeer();
    ASSERT_TRUE(Connect(taker.get()));
    EXPECT_EQ(taker->ClientNum(), 6);
    EXPECT_NE(zaln::test::TakeOutput().find("never answered its connect"), std::string::npos);
    auto refused = MakePeer();
    EXPECT_FALSE(Connect(refused.get()));
    EXPECT_EQ(svs.clients[7].state, CS_CONNECTED);
    EXPECT_EQ(svs.clients[7].netchan.peer.port, secondPort);

    // Once it is past 20 s too, the second's slot goes.
    RunFor({heard.get(), taker.get()}, 4000);
    auto next = MakePeer();
    ASSERT_TRUE(Connect(next.get()));
    EXPECT_EQ(next->ClientNum(), 7);
    EXPECT_EQ(ClientOf(*heard)->state, CS_ACTIVE);
    EXPECT_EQ(heard->ClientNum(), 5);

    // The first's link coming back now finds no connection of its own: it
    // is told so, and takes nothing.
    first->Poll(0);
    for (int i = 0; i < 10 && !first->Disconnected(); i++) {
        zaln::test::RunFrames(1, 50);
        first->Poll(0);
    }
    EXPECT_TRUE(first->Disconnected());
    EXPECT_NE(svs.clients[6].netchan.peer.port, firstPort);
    Cvar_ForceSet("sv_privateClients", "0");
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

namespace {

// A peer connected and in the game.
class SvClientActive : public SvClient {
protected:
    void SetUp() override {
        SvClient::SetUp();
        PeerOptions options;
        options.name = "carol";
        peer = MakePeer(options);
        ASSERT_TRUE(Connect(peer.get()));
        Exchange({peer.get()}, 2);
        client = ClientOf(*peer);
        ASSERT_EQ(client->state, CS_ACTIVE);
        // Past the flood gate that the pure answer set.
        Exchange({peer.get()}, 20);
        zaln::test::TakeOutput();
    }
    // The game's answer to a command it does not know.
    int Answers(const std::string &word) const {
        std::string answer = "print \"unknown command " + word + "\n\"";
        return static_cast<int>(std::count(peer->ServerCommands().begin(), peer->ServerCommands().end(), answer));
    }
    std::unique_ptr<ProtocolPeer> peer;
    serverClient_t *client = nullptr;
};

TEST_F(SvClientActive, CommandsRunOnceInOrderBehindTheFloodGate) {
    Cvar_ForceSet("sv_floodProtect", "1");
    // Every message repeats the commands not yet acknowledged; each runs once.
    peer->QueueCommand("first");
    Exchange({peer.get()}, 4);
    EXPECT_EQ(Answers("first"), 1);
    EXPECT_EQ(peer->ReliableAcknowledged(), peer->ReliableSequence());

    // Soon after: refused, yet acknowledged, and the gate moves on.
    peer->QueueCommand("second");
    int sentAt = svs.time;
    Exchange({peer.get()}, 4);
    EXPECT_EQ(Answers("second"), 0);
    EXPECT_EQ(peer->ReliableAcknowledged(), peer->ReliableSequence());
    EXPECT_EQ(client->nextReliableTime, sentAt + 800);

    // Team, spawn-point and score commands are never held back.
    peer->QueueCommand("team red");
    peer->QueueCommand("score");
    Exchange({peer.get()}, 2);
    EXPECT_EQ(Answers("team"), 1);
    EXPECT_EQ(Answers("score"), 1);

    Exchange({peer.get()}, 16);
    peer->QueueCommand("third");
    Exchange({peer.get()}, 2);
    EXPECT_EQ(Answers("third"), 1);

    // Without the gate everything runs.
    Cvar_ForceSet("sv_floodProtect", "0");
    for (const char *word : {"w1", "w2", "w3"}) peer->QueueCommand(word);
    Exchange({peer.get()}, 3);
    for (const char *word : {"w1", "w2", "w3"}) EXPECT_EQ(Answers(word), 1) << word;
    std::vector<std::string> order;
    for (const std::string &command : peer->ServerCommands()) {
        if (command.find("unknown command w") != std::string::npos) order.push_back(command.substr(23, 2));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"w1", "w2", "w3"}));
}

TEST_F(SvClientActive, LostCommandsDropTheClient) {
    peer->QueueCommand("kept");
    peer->SkipCommands(2);
    peer->QueueCommand("after the gap");
    Exchange({peer.get()}, 3);
    EXPECT_EQ(Answers("kept"), 1);
    EXPECT_NE(zaln::test::TakeOutput().find("Client carol lost 4 clientCommands\n"), std::string::npos);
    EXPECT_EQ(client->state, CS_ZOMBIE);
    EXPECT_TRUE(Received(*peer, "disconnect \"Lost reliable commands\""));
}

TEST_F(SvClientActive, ReliableCommandLengthAndTheRingLimit) {
    int before = client->reliableSequence;
    SV_SendReliableCommand(client, "%s", std::string(1023, 'x').c_str());
    EXPECT_EQ(client->reliableSequence, before);
    SV_SendReliableCommand(client, "%s", std::string(1022, 'y').c_str());
    EXPECT_EQ(client->reliableSequence, before + 1);

    // Nothing acknowledged from here on: 256 waiting are held, the 257th
    // drops the client.
    client->reliableAcknowledge = client->reliableSequence;
    for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) SV_AddReliableCommand(client, "held");
    EXPECT_EQ(client->state, CS_ACTIVE);
    SV_AddReliableCommand(client, "one too many");
    EXPECT_EQ(client->state, CS_ZOMBIE);
    std::string output = zaln::test::TakeOutput();
    EXPECT_NE(output.find("===== pending server commands =====\n"), std::string::npos);
    EXPECT_NE(output.find(": one too many\n"), std::string::npos);
}

// A client in the game that acknowledges nothing overflows on a notice to
// everyone: it is dropped once, though the notice of its own drop goes to
// it as well (the 258th, which the ring holds): one list of the pending
// commands, one step into CS_ZOMBIE, one disconnect for the game.
TEST_F(SvClientActive, AnOverflowingClientIsDroppedOnce) {
    client->reliableAcknowledge = client->reliableSequence;
    for (int i = 1; i < MAX_RELIABLE_COMMANDS; i++) SV_AddReliableCommand(client, "held");
    const std::string notice(1000, 'n');
    SV_SendReliableCommand(nullptr, "print \"%s\"", notice.c_str());
    ASSERT_EQ(client->state, CS_ACTIVE);
    zaln::test::TakeOutput();
    SV_SendReliableCommand(nullptr, "print \"%s\"", notice.c_str());
    const std::string output = zaln::test::TakeOutput();
    EXPECT_EQ(client->state, CS_ZOMBIE);
    const auto count = [&](const std::string &what) {
        int n = 0;
        for (size_t at = output.find(what); at != std::string::npos; at = output.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("===== pending server commands =====\n"), 1);
    EXPECT_EQ(count("Going to CS_ZOMBIE for "), 1);
    EXPECT_EQ(count("Server command overflow"), 1);  // the console's copy of the notice
    EXPECT_EQ(std::string(SV_ReliableStoreGet(client, client->reliableSequence)),
              "disconnect \"Server command overflow\"");
}

TEST_F(SvClientActive, MovesReachTheGameAndBadCountsAreRefused) {
    int before = client->lastUsercmd.serverTime;
    Exchange({peer.get()}, 3);
    EXPECT_GT(client->lastUsercmd.serverTime, before);
    // The peer's clock may have moved on to the snapshot received since.
    EXPECT_LE(client->lastUsercmd.serverTime, peer->commandTime);

    // A command stamped no later than the last one the game ran is old.
    peer->commandTime = 1;
    int last = client->lastUsercmd.serverTime;
    Exchange({peer.get()}, 1);
    EXPECT_EQ(client->lastUsercmd.serverTime, last);

    peer->commandTime = last + 1000;
    Exchange({peer.get()}, 40, 1);
    zaln::test::TakeOutput();
    peer->SendMessage(33);
    zaln::test::RunFrames(1, 50);
    EXPECT_NE(zaln::test::TakeOutput().find("cmdCount > MAX_PACKET_USERCMDS\n"), std::string::npos);
}

TEST_F(SvClientActive, DisconnectTimeOutAndZombieTime) {
    peer->QueueCommand("disconnect");
    Exchange({peer.get()}, 2);
    EXPECT_EQ(client->state, CS_ZOMBIE);
    EXPECT_TRUE(Received(*peer, "disconnect \"disconnected\""));
    EXPECT_TRUE(Received(*peer, "carol^7 [lon]disconnected"));
    // A zombie that stays silent is freed after sv_zombietime seconds.
    zaln::test::RunFrames(41, 50);
    EXPECT_EQ(client->state, CS_FREE);

    // A client that stops sending is dropped on the sixth frame past the limit.
    Cvar_ForceSet("sv_timeout", "1");
    peer->Reset();
    Cvar_ForceSet("sv_reconnectlimit", "0");
    ASSERT_TRUE(Connect(peer.get())) << zaln::test::TakeOutput();
    Exchange({peer.get()}, 2);
    serverClient_t *again = ClientOf(*peer);
    ASSERT_EQ(again->state, CS_ACTIVE);
    // The frame of the last packet is the first of the silence.
    zaln::test::RunFrames(20 + 4, 50);
    EXPECT_EQ(again->state, CS_ACTIVE);
    zaln::test::RunFrames(1, 50);
    EXPECT_EQ(again->state, CS_FREE);
    Cvar_ForceSet("sv_timeout", "240");
    Cvar_ForceSet("sv_reconnectlimit", "3");
}

TEST_F(SvClientActive, AReconnectTooSoonIsIgnoredAndALaterOneTakesTheSameSlot) {
    int slot = peer->ClientNum();
    peer->Reset();
    zaln::test::TakeOutput();
    EXPECT_FALSE(Connect(peer.get()));  // 2 s of challenges and connects: no reply to the connects
    EXPECT_NE(zaln::test::TakeOutput().find(":reconnect rejected : too soon\n"), std::string::npos);
    std::vector<std::string> replies = Replies(*peer);
    EXPECT_TRUE(std::all_of(replies.begin(), replies.end(),
                            [](const std::string &r) { return r.rfind("challengeResponse", 0) == 0; }));

    zaln::test::RunFrames(20, 50);
    peer->Reset();
    ASSERT_TRUE(Connect(peer.get()));
    EXPECT_EQ(peer->ClientNum(), slot);
    EXPECT_NE(zaln::test::TakeOutput().find(":reconnect\n"), std::string::npos);
}

// A player who quits before it has seen a map restart or a new map names
// the server identifier it had. What such a packet says is not done, but its
// "disconnect" is: the slot is free at once, not after the time-out.
TEST_F(SvClientActive, ADisconnectFromBeforeAMapChangeStillLeaves) {
    for (const char *change : {"map_restart 0", "map sample"}) {
        SCOPED_TRACE(change);
        const int oldServerId = peer->ServerId();
        zaln::test::Execute(change);
        ASSERT_NE(sv.serverId, oldServerId);
        // The peer has not read what the change sent: its messages name the
        // old identifier. A command of the old game is not run (after a new
        // map the server sends the gamestate again).
        peer->QueueCommand("userinfo \"\\name\\renamed\"");
        peer->SendMessage(0);
        zaln::test::RunFrames(1, 50);
        EXPECT_STREQ(client->name, "carol");
        EXPECT_NE(client->state, CS_ZOMBIE);
        peer->QueueCommand("disconnect");
        peer->SendMessage(0);
        zaln::test::RunFrames(1, 50);
        EXPECT_EQ(client->state, CS_ZOMBIE);
        peer->Poll(0);
        EXPECT_TRUE(Received(*peer, "disconnect \"disconnected\""));
        // Back in for the next change.
        zaln::test::RunFrames(60, 50);
        ASSERT_EQ(client->state, CS_FREE);
        peer->Reset();
        ASSERT_TRUE(Connect(peer.get()));
        Exchange({peer.get()}, 25);
        client = ClientOf(*peer);
        ASSERT_EQ(client->state, CS_ACTIVE);
    }
}

TEST_F(SvClientActive, AMapChangeSendsANewGamestate) {
    zaln::test::Execute("map sample");
    EXPECT_EQ(client->state, CS_CONNECTED);
    Exchange({peer.get()}, 6);
    EXPECT_EQ(peer->Gamestates(), 2);
    EXPECT_EQ(peer->ServerId(), sv.serverId);
    EXPECT_EQ(client->state, CS_ACTIVE);
}

TEST_F(SvClientActive, AGamestateTooLargeForAMessageDropsTheClient) {
    // Configuration strings that add up to more than a message holds.
    std::string big(1000, 'c');
    for (int i = 0; i < 40; i++) SV_SetConfigstring(100 + i, big.c_str());
    PeerOptions options;
    options.name = "dave";
    auto late = MakePeer(options);
    EXPECT_FALSE(Connect(late.get()));
    EXPECT_NE(zaln::test::TakeOutput().find("WARNING: gamestate for dave does not fit a message\n"), std::string::npos);
    EXPECT_TRUE(Received(*late, "disconnect \"gamestate too large for a message\""));
    EXPECT_EQ(late->Gamestates(), 0);
}

}  // namespace


namespace {

// The zone lines of "meminfo" and the file handles open.
std::string ZoneUse() {
    std::string report = zaln::test::Execute("meminfo");
    size_t at = report.find("zone blocks\n");
    size_t from = report.rfind('\n', at) + 1;
    size_t small = report.find("bytes in small Zone memory\n");
    return report.substr(from, at - from) + " / " + report.substr(report.rfind('\n', small) + 1, small - report.rfind('\n', small) - 1);
}

int OpenFileHandles() {
    int open = 0;
    for (const openFile_t &handle : fsState.handles) open += handle.plain || handle.archive;
    return open;
}

TEST_F(SvClient, AThousandConnectsAndDropsLeaveNoMemoryOrFileBehind) {
    Cvar_ForceSet("sv_reconnectlimit", "0");
    // A gamestate of several fragments, so that messages wait behind it.
    for (int i = 0; i < 4; i++) SV_SetConfigstring(200 + i, std::string(1500, 'f').c_str());
    PeerOptions options;
    options.name = "cycler";
    auto peer = MakePeer(options);
    ASSERT_TRUE(Connect(peer.get()));
    std::string before = ZoneUse();
    int handles = OpenFileHandles();

    for (int i = 0; i < 1000; i++) {
        serverClient_t *client = ClientOf(*peer);
        // Two messages wait behind a gamestate still going out in fragments.
        SV_SendClientGameState(client);
        ASSERT_TRUE(client->netchan.pendingFragments);
        SV_SendClientSnapshot(client);
        SV_SendClientSnapshot(client);
        ASSERT_EQ(client->queueLength, 2);
        // Leave by reconnecting over the record, by disconnecting and
        // timing out as a zombie, or by being kicked.
        if (i % 3 == 1) {
            peer->QueueCommand("disconnect");
            peer->SendMessage(0);
            zaln::test::RunFrames(45, 50);
            ASSERT_EQ(client->state, CS_FREE) << i;
        } else if (i % 3 == 2) {
            zaln::test::Execute("clientkick " + std::to_string(peer->ClientNum()));
            zaln::test::RunFrames(45, 50);
            ASSERT_EQ(client->state, CS_FREE) << i;
        }
        peer->Reset();
        ASSERT_TRUE(Connect(peer.get())) << i;
    }
    EXPECT_EQ(ZoneUse(), before);
    EXPECT_EQ(OpenFileHandles(), handles);
}

}  // namespace
