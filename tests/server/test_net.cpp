// The server frame's clock and time-outs, connectionless packets, the
// remote console and master heartbeats. Questions come from the loopback
// address and the replies are taken from the client side's loopback queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"

namespace {

class SvNet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::filesystem::path base = svtest::StartWithSampleMap("svnet", " +set com_hunkMegs 32 +set sv_maxclients 10");
        // A map whose lumps point past its end: loading it is a drop error.
        std::ofstream(base / "main/maps/broken.bsp", std::ios::binary) << std::string(200, 'B');
    }

    void SetUp() override {
        zaln::test::RunFrames(1);
        zaln::test::AdvanceTime(1000);
        Cvar_ForceSet("rconPassword", "");
        Cvar_ForceSet("sv_privateClients", "0");
        zaln::test::Execute("map sample");
        zaln::test::RunFrames(1);
        Replies();  // whatever the spawn sent
        zaln::test::TakeOutput();
        SV_ClearSenderLimits();
    }
    void TearDown() override {
        zaln::test::Execute("killserver");
        Cvar_ForceSet("dedicated", "1");
    }

    // Time passes between packets: the limits on answers go by the frame's
    // time.
    static void Later(int ms) {
        zaln::test::AdvanceTime(ms);
        comFrameTime += ms;
    }

    static void Ask(const std::string &text) { svtest::AskFromLoopback(text); }
    static std::vector<std::string> Replies() { return svtest::LoopbackReplies(); }

    static serverClient_t *Connect(int slot, const char *name, int ping = 50) {
        serverClient_t *client = &svs.clients[slot];
        client->state = CS_ACTIVE;
        client->netchan.peer.type = ADDR_IP;
        client->ping = ping;
        client->lastPacketTime = svs.time;
        SV_SetUserinfo(slot, (std::string("\\name\\") + name).c_str());
        return client;
    }
};

TEST_F(SvNet, GetInfoCountsThePublicSlotsInItsOrder) {
    Cvar_ForceSet("sv_privateClients", "2");
    Connect(1, "private");
    Connect(3, "third");
    Connect(5, "fifth");
    Ask("getinfo abc");
    std::vector<std::string> replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0],
              "infoResponse\n\\challenge\\abc\\protocol\\60\\hostname\\KestHost\\mapname\\sample\\clients\\2"
              "\\sv_maxclients\\8\\gametype\\5\\pure\\1\\gameskill\\3\\friendlyFire\\1\\maxlives\\0\\tourney\\0"
              "\\gamename\\rirudi\\g_antilag\\0");

    Cvar_ForceSet("sv_minPing", "50");
    Cvar_ForceSet("fs_game", "");
    Ask("getinfo");
    replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].find("\\pure\\1\\minPing\\50\\gameskill\\"), std::string::npos) << replies[0];
    Cvar_ForceSet("sv_minPing", "0");
}

TEST_F(SvNet, GetStatusListsConnectedPlayersAfterTheServerInfo) {
    Connect(0, "one", 40);
    Connect(2, "two", 999);
    svs.clients[4].state = CS_ZOMBIE;
    Ask("getstatus 77");
    std::vector<std::string> replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    const std::string &reply = replies[0];
    EXPECT_EQ(reply.rfind("statusResponse\n\\", 0), 0u);
    EXPECT_NE(reply.find("\\mapname\\sample\\"), std::string::npos);
    EXPECT_NE(reply.find("\\challenge\\77\n"), std::string::npos);
    EXPECT_EQ(reply.substr(reply.find("\\challenge\\77\n") + 14), "0 40 \"one\"\n0 999 \"two\"\n");
}

TEST_F(SvNet, ChallengesAreKeptPerAddressAndTheSinglePlayerGameAnswersNothing) {
    Ask("getchallenge");
    Ask("getchallenge");
    std::vector<std::string> replies = Replies();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].rfind("challengeResponse ", 0), 0u);
    EXPECT_EQ(replies[0], replies[1]);

    Cvar_ForceSet("g_gametype", "2");
    for (const char *question : {"getinfo", "getstatus", "getchallenge"}) Ask(question);
    EXPECT_TRUE(Replies().empty());
    Cvar_ForceSet("g_gametype", "5");

    // Unknown words and "disconnect" get no reply.
    Ask("disconnect");
    Ask("getservers 60");
    EXPECT_TRUE(Replies().empty());
}

TEST_F(SvNet, RemoteConsoleChecksThePasswordAndSendsAllOfItsOutput) {
    Ask("rcon x status");
    EXPECT_EQ(Replies(), std::vector<std::string>{"print\nNo rconpassword set on the server.\n"});
    EXPECT_NE(zaln::test::TakeOutput().find("Bad rcon from loopback:\nstatus\n"), std::string::npos);

    Cvar_ForceSet("rconPassword", "open sesame");
    Later(500);
    Ask("rcon wrong status");
    EXPECT_EQ(Replies(), std::vector<std::string>{"print\nBad rconpassword.\n"});

    // Less than 500 ms after the last one: ignored without a reply.
    Later(499);
    Ask("rcon \"open sesame\" status");
    EXPECT_TRUE(Replies().empty());

    // The command is what follows the quoted password, nothing of it left.
    Later(500);
    zaln::test::TakeOutput();
    Ask("rcon \"open sesame\" echo hello there");
    EXPECT_EQ(Replies(), std::vector<std::string>{"print\nhello there \n"});  // echo ends each word with a blank
    std::string log = zaln::test::TakeOutput();
    EXPECT_NE(log.find("Rcon from loopback:\necho\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("sesame"), std::string::npos) << log;

    // 501 characters of output in packets of at most 240: nothing lost.
    Later(500);
    Ask("rcon \"open sesame\" echo " + std::string(499, 'x'));
    std::vector<std::string> replies = Replies();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], "print\n" + std::string(240, 'x'));
    EXPECT_EQ(replies[1], "print\n" + std::string(240, 'x'));
    EXPECT_EQ(replies[2], "print\n" + std::string(19, 'x') + " \n");
}

// An IPv4 sender; its port is no part of it for the limits.
netAddress_t Sender(int lastByte, uint16_t port = 27960) {
    netAddress_t a{};
    a.type = ADDR_IP;
    a.ip[0] = 127;
    a.ip[3] = static_cast<byte>(lastByte);
    a.port = static_cast<uint16_t>((port >> 8) | (port << 8));
    return a;
}

// The sender of number i, one of 2^24 addresses 10.x.y.z.
netAddress_t NumberedSender(int i) {
    netAddress_t a = Sender(0);
    a.ip[0] = 10;
    a.ip[1] = static_cast<byte>(i >> 16);
    a.ip[2] = static_cast<byte>(i >> 8);
    a.ip[3] = static_cast<byte>(i);
    return a;
}

// Of count questions from a sender, how many may be answered.
int Allowed(const netAddress_t &from, int count, bool (*allow)(const netAddress_t *) = SV_AllowQuery) {
    int allowed = 0;
    for (int i = 0; i < count; i++) allowed += allow(&from);
    return allowed;
}

TEST_F(SvNet, QueriesAreAnsweredInABurstThenAtASteadyRateToEachSender) {
    // The defaults: 10 at once and 2 a second to one sender, 40 at once
    // and 20 a second to all.
    const netAddress_t flooder = Sender(2), otherPort = Sender(2, 40000), operatorHost = Sender(1);
    EXPECT_EQ(Allowed(flooder, 1000), 10);
    EXPECT_EQ(Allowed(otherPort, 5), 0);  // another port of the same host
    // The flood cost the others nothing.
    EXPECT_EQ(Allowed(operatorHost, 3), 3);
    Later(499);
    EXPECT_EQ(Allowed(flooder, 100), 0);
    Later(1);
    EXPECT_EQ(Allowed(flooder, 100), 1);
    // Ten seconds of a flood of 100 a second get 2 a second.
    int answered = 0;
    for (int ms = 0; ms < 10000; ms += 10) {
        Later(10);
        answered += Allowed(flooder, 1);
    }
    EXPECT_EQ(answered, 20);
    // Left alone, the sender gets its whole burst back, and no more.
    Later(60000);
    EXPECT_EQ(Allowed(flooder, 100), 10);

    // The two questions share the sender's limit; over the loopback
    // address too. Challenges do not count against it.
    for (int i = 0; i < 6; i++)
        for (const char *question : {"getinfo", "getstatus", "getchallenge"}) Ask(question);
    std::vector<std::string> replies = Replies();
    EXPECT_EQ(replies.size(), 16u);
    EXPECT_EQ(std::count_if(replies.begin(), replies.end(),
                            [](const std::string &r) { return r.rfind("challengeResponse ", 0) == 0; }),
              6);
}

int AllowedChallenges(const netAddress_t &from, int count) { return Allowed(from, count, SV_AllowChallenge); }

// Every player behind one address needs a challenge, all at once when the
// map starts: a sender gets 128 at once, then 32 a second, whatever its
// queries took, and they cost its queries and the other senders nothing.
TEST_F(SvNet, ChallengesHaveALargerAllowanceOfTheirOwn) {
    const netAddress_t house = Sender(2), housePort = Sender(2, 40000), other = Sender(3);
    EXPECT_EQ(Allowed(house, 1000), 10);
    EXPECT_EQ(AllowedChallenges(house, 100), 100);
    EXPECT_EQ(AllowedChallenges(housePort, 100), 28);  // another port of the same host
    EXPECT_EQ(Allowed(house, 1), 0);
    EXPECT_EQ(AllowedChallenges(other, 200), 128);
    EXPECT_EQ(Allowed(other, 100), 10);
    // The overall limit on queries is not spent by challenges.
    for (int i = 10; i < 40; i++) EXPECT_EQ(AllowedChallenges(Sender(i), 130), 128) << i;
    EXPECT_EQ(Allowed(Sender(41), 100), 10);

    Later(999);
    EXPECT_EQ(AllowedChallenges(house, 100), 31);
    Later(1);
    EXPECT_EQ(AllowedChallenges(house, 100), 1);
    Later(60000);
    EXPECT_EQ(AllowedChallenges(house, 1000), 128);

    Cvar_ForceSet("sv_challengeRate", "0");
    EXPECT_EQ(AllowedChallenges(house, 1000), 1000);
    Cvar_ForceSet("sv_challengeRate", "1");
    Cvar_ForceSet("sv_challengeBurst", "2");
    Later(60000);
    EXPECT_EQ(AllowedChallenges(house, 10), 2);
    for (const char *name : {"sv_challengeBurst", "sv_challengeRate"}) {
        Cvar_ForceSet(name, Cvar_Lookup(name)->resetString);
    }
}

TEST_F(SvNet, AllSendersTogetherHaveALimitOfTheirOwn) {
    Cvar_ForceSet("sv_queryTotalBurst", "5");
    Cvar_ForceSet("sv_queryTotalRate", "10");
    for (int i = 1; i <= 5; i++) EXPECT_EQ(Allowed(Sender(i), 1), 1) << i;
    EXPECT_EQ(Allowed(Sender(6), 1), 0);
    Later(100);
    EXPECT_EQ(Allowed(Sender(7), 2), 1);

    // A rate of 0 takes a limit away.
    Cvar_ForceSet("sv_queryTotalRate", "0");
    Cvar_ForceSet("sv_queryRate", "0");
    EXPECT_EQ(Allowed(Sender(8), 500), 500);
    Cvar_ForceSet("sv_queryRate", "1");
    Cvar_ForceSet("sv_queryBurst", "3");
    Later(10000);
    EXPECT_EQ(Allowed(Sender(8), 500), 3);
    for (const char *name : {"sv_queryBurst", "sv_queryRate", "sv_queryTotalBurst", "sv_queryTotalRate"}) {
        Cvar_ForceSet(name, Cvar_Lookup(name)->resetString);
    }

    // Senders one after another, each spending its whole burst: each one
    // new to the table gets it, while there is room.
    Cvar_ForceSet("sv_queryTotalRate", "0");
    for (int i = 0; i < 2000; i++) {
        Later(1);
        ASSERT_EQ(Allowed(NumberedSender(i), 11), 10) << i;
    }
    Cvar_ForceSet("sv_queryTotalRate", Cvar_Lookup("sv_queryTotalRate")->resetString);
}

// Of count connects with a wrong challenge from a sender's connection, how
// many are checked, and of those how many may be answered.
struct badConnects_t {
    int checked = 0, answered = 0;
    badConnects_t &operator+=(const badConnects_t &other) {
        checked += other.checked;
        answered += other.answered;
        return *this;
    }
};
badConnects_t BadConnects(const netAddress_t &from, int qport, int count) {
    badConnects_t result;
    for (int i = 0; i < count; i++) {
        if (!SV_MayLookAtConnect(&from) || !SV_MayCheckChallenge(&from, qport)) continue;
        result.checked++;
        result.answered += SV_CountBadChallenge(&from, qport);
    }
    return result;
}
int AllowedBadConnects(const netAddress_t &from, int qport, int count) { return BadConnects(from, qport, count).checked; }

// Connects with a wrong challenge: 4 at once and 2 a second are checked for
// a connection (address and qport), 8 and 4 for an address. Past them a
// connect is dropped, and a drop spends nothing: a guesser who keeps
// sending gets its allowance's pace and no more, and leaves the rest of
// its address's allowance to the address's other connections. A connection
// whose wrong challenge was checked in the last 10 s (a client holding a
// dead challenge) never takes its address's last answer: that one is kept
// for the address's new connections. All senders together have no level of
// their own for that, which a forger would spend for everyone: only their
// answers are kept to 32 at once and 16 a second.
TEST_F(SvNet, WrongChallengesHaveAllowancesPerConnectionAddressAndInAll) {
    const netAddress_t guesser = Sender(2), guesserElsewhere = Sender(2, 50000), other = Sender(3);
    EXPECT_EQ(AllowedBadConnects(guesser, 7, 4), 4);
    EXPECT_EQ(AllowedBadConnects(guesserElsewhere, 7, 1), 0);  // the port is no part of it
    EXPECT_EQ(AllowedBadConnects(guesser, 7, 100), 0);
    EXPECT_EQ(AllowedBadConnects(guesser, 8, 100), 3);
    EXPECT_EQ(AllowedBadConnects(guesser, 9, 100), 1);
    EXPECT_EQ(AllowedBadConnects(guesser, 10, 100), 0);
    EXPECT_FALSE(SV_MayLookAtConnect(&guesser));
    EXPECT_TRUE(SV_MayLookAtConnect(&other));
    EXPECT_EQ(AllowedBadConnects(other, 7, 100), 4);
    EXPECT_EQ(AllowedBadConnects(other, 8, 100), 3);
    EXPECT_EQ(AllowedBadConnects(other, 9, 100), 1);

    // Eight seconds of guessing at one connection and at new ones, 100 a
    // second each: the address's 4 a second, one a quarter second, and all
    // of them to the new connections, however fast it sends.
    int atOne = 0, atNew = 0;
    for (int ms = 0; ms < 8000; ms += 10) {
        Later(10);
        atOne += AllowedBadConnects(guesser, 7, 1);
        atNew += AllowedBadConnects(guesser, 1000 + ms, 1);
    }
    EXPECT_EQ(atOne, 0);
    EXPECT_EQ(atNew, 32);
    // Left alone, it has its burst back, and no more.
    Later(10000);
    EXPECT_EQ(AllowedBadConnects(guesser, 7, 100), 4);
    EXPECT_EQ(AllowedBadConnects(guesser, 8, 100) + AllowedBadConnects(guesser, 9, 100), 4);

    // Many addresses: each is checked within its own allowance; 32 answers
    // at once in all, then 16 a second.
    SV_ClearSenderLimits();
    badConnects_t all;
    for (int i = 10; i < 40; i++) all += BadConnects(Sender(i), 1, 2), all += BadConnects(Sender(i), 2, 2);
    EXPECT_EQ(all.checked, 120);
    EXPECT_EQ(all.answered, 32);
    all = {};
    for (int ms = 0; ms < 5000; ms += 10) {
        Later(10);
        all += BadConnects(Sender(40 + ms / 10 % 200), 1, 1);
    }
    EXPECT_EQ(all.checked, 500);
    EXPECT_EQ(all.answered, 80);

    // A rate of 0 lifts a limit.
    for (const char *name : {"sv_badConnectRate", "sv_badConnectTotalRate"}) Cvar_ForceSet(name, "0");
    EXPECT_EQ(AllowedBadConnects(guesser, 7, 500), 500);
    for (const char *name : {"sv_badConnectRate", "sv_badConnectTotalRate"}) {
        Cvar_ForceSet(name, Cvar_Lookup(name)->resetString);
    }
}

// Addresses that share a cell of the sender's in each row of the table, as
// a forger who knew the table's key would pick them: count of them a row.
std::vector<netAddress_t> SharingCells(const netAddress_t &sender, size_t count, int firstNumber = 0) {
    int mine[SV_SENDER_ROWS];
    SV_SenderCells(&sender, mine);
    std::vector<netAddress_t> found[SV_SENDER_ROWS];
    for (int i = firstNumber;; i++) {
        const netAddress_t a = NumberedSender(i);
        int cells[SV_SENDER_ROWS];
        SV_SenderCells(&a, cells);
        bool done = true;
        for (int row = 0; row < SV_SENDER_ROWS; row++) {
            if (cells[row] == mine[row] && found[row].size() < count) found[row].push_back(a);
            done = done && found[row].size() == count;
        }
        if (done) break;
    }
    std::vector<netAddress_t> all;
    for (const auto &row : found) all.insert(all.end(), row.begin(), row.end());
    return all;
}

// Nothing other senders do gives a guesser more than its own allowance: not
// addresses that share its cells (picked with the table's key), not a flood
// of fresh addresses eight times the table's width, not its own qports. A
// shared cell only ever owes more than the guesser's own use, never less.
TEST_F(SvNet, ACollisionOnlyTightensASendersBound) {
    const netAddress_t guesser = Sender(2);
    const std::vector<netAddress_t> sharing = SharingCells(guesser, 8);
    // Ten seconds of guessing, 100 a second at one qport and at new ones,
    // each guess after wrong connects from a dozen of the addresses that
    // share its cells. Alone it would get its burst of 8 and then 4 a
    // second: 48.
    int checked = 0;
    for (int ms = 0; ms < 10000; ms += 10) {
        Later(10);
        for (int n = 0; n < 12; n++) BadConnects(sharing[static_cast<size_t>((ms / 10 * 12 + n) % sharing.size())], n, 1);
        checked += AllowedBadConnects(guesser, ms % 20 ? 1 : 1000 + ms, 1);
    }
    EXPECT_LE(checked, 48);

    // Its allowance spent, fresh addresses send a wrong connect each, 100,000
    // a second for two seconds (more than a row has cells): each is
    // checked (its cells owe little), and the guesser, guessing on at 100 a
    // second, has not been forgotten: it gets its 4 a second.
    SV_ClearSenderLimits();
    EXPECT_EQ(AllowedBadConnects(guesser, 1, 100) + AllowedBadConnects(guesser, 2, 100) +
                  AllowedBadConnects(guesser, 3, 100),
              8);
    int fresh = 0, during = 0;
    for (int ms = 0; ms < 2000; ms++) {
        Later(1);
        for (int n = 0; n < 100; n++) fresh += AllowedBadConnects(NumberedSender(1000000 + ms * 100 + n), 1, 1);
        if (ms % 10 == 9) during += AllowedBadConnects(guesser, 1000 + ms, 1);
    }
    EXPECT_EQ(fresh, 200000);
    EXPECT_EQ(during, 8);

    // Where the forger with the key fills every one of a sender's cells, the
    // sender is held (as tightly as the forger keeps them), with its own
    // allowance untouched; one cell of its own is enough to be let through.
    SV_ClearSenderLimits();
    const auto spendAll = [](const netAddress_t &a) {
        for (int qport = 1; qport <= 3; qport++) BadConnects(a, qport, 4);
    };
    for (const netAddress_t &a : sharing) spendAll(a);
    EXPECT_EQ(AllowedBadConnects(guesser, 9, 1), 0);
    SV_ClearSenderLimits();
    for (size_t i = 8; i < sharing.size(); i++) spendAll(sharing[i]);
    EXPECT_EQ(AllowedBadConnects(guesser, 9, 100), 4);
}

// Which cells an address has is the table key's, drawn anew at each start:
// no one can work them out ahead, and what one server's cells are says
// nothing of the next one's.
TEST_F(SvNet, TheTableKeyIsDrawnAtEachStart) {
    const netAddress_t a = Sender(2);
    int before[SV_SENDER_ROWS], after[SV_SENDER_ROWS];
    SV_SenderCells(&a, before);
    SV_InitSenderLimits();
    SV_SenderCells(&a, after);
    EXPECT_FALSE(std::equal(before, before + SV_SENDER_ROWS, after));
    // The rows pick apart: the cells are not one number repeated.
    EXPECT_NE(after[0], after[1]);
}

// Senders that put a fresh source address on every datagram, 100,000 a
// second for ten seconds (a million addresses, eight times a row's width),
// each with a question, a challenge request and a wrong connect, hold no
// newcomer: a player from a new address every 100 ms is answered its
// challenge and has its connect looked at and checked. One address that
// asks for challenges at 1,000 a second meanwhile gets its own allowance
// of answers, 128 at once and 32 a second, and no more, and a guesser at
// one address stays within its own bound.
TEST_F(SvNet, AFloodOfFreshAddressesHoldsNoNewcomer) {
    Cvar_ForceSet("sv_queryTotalRate", "0");
    const netAddress_t asker = Sender(5), guesser = Sender(6);
    int players = 0, playersIn = 0, challengeAnswers = 0, guesses = 0, floodQuestions = 0, floodChecked = 0;
    int next = 0;
    for (int ms = 0; ms < 10000; ms++) {
        Later(1);
        for (int n = 0; n < 100; n++) {
            const netAddress_t forged = NumberedSender(next++);
            floodQuestions += SV_AllowQuery(&forged);
            SV_AllowChallenge(&forged);
            floodChecked += AllowedBadConnects(forged, n, 1);
        }
        if (ms < 3000) challengeAnswers += SV_AllowChallenge(&asker);
        if (ms % 10 == 0) guesses += AllowedBadConnects(guesser, ms, 1);
        if (ms % 100 == 0) {
            const netAddress_t player = NumberedSender(16000000 + players++);
            playersIn += SV_AllowChallenge(&player) && SV_MayLookAtConnect(&player) && SV_MayCheckChallenge(&player, 7);
        }
    }
    EXPECT_EQ(playersIn, players);
    EXPECT_EQ(challengeAnswers, 128 + 32 * 3 - 1);
    EXPECT_LE(guesses, 8 + 4 * 10);
    EXPECT_GE(guesses, 40);
    // The flood's own senders were bounded by what each of them sent: one
    // apiece, each answered.
    EXPECT_EQ(floodQuestions, next);
    EXPECT_EQ(floodChecked, next);
    Cvar_ForceSet("sv_queryTotalRate", Cvar_Lookup("sv_queryTotalRate")->resetString);
}

// Stale clients at one address, each sending a dead challenge every 3 s,
// faster together than the address's 4 a second: the players behind that
// address, each sending a good challenge every 3 s until it is checked, all
// get theirs checked within a minute, and what the stale ones get checked
// stays within the address's bound.
TEST_F(SvNet, StaleClientsAtAnAddressLeaveItsPlayersTheirTurn) {
    for (int stale : {0, 6, 12, 24}) {
        SCOPED_TRACE(stale);
        SV_ClearSenderLimits();
        const netAddress_t house = Sender(9);
        int staleChecked = 0, joined = 0, lastJoin = 0;
        bool in[64] = {};
        for (int ms = 0; ms < 60000 && joined < 64; ms += 5) {
            Later(5);
            for (int i = 0; i < stale; i++) {
                if ((ms + i * 3000 / std::max(stale, 1)) % 3000 != 0) continue;
                if (!SV_MayLookAtConnect(&house) || !SV_MayCheckChallenge(&house, 100 + i)) continue;
                staleChecked++;
                SV_CountBadChallenge(&house, 100 + i);
            }
            for (int p = 0; p < 64; p++) {
                if (in[p] || (ms + p * 45) % 3000 != 0) continue;
                if (SV_MayLookAtConnect(&house) && SV_MayCheckChallenge(&house, 1000 + p)) {
                    in[p] = true;  // a good challenge spends nothing
                    joined++;
                    lastJoin = ms;
                }
            }
        }
        EXPECT_EQ(joined, 64) << "the last in at " << lastJoin << " ms";
        EXPECT_LE(staleChecked, 8 + 4 * 60);
    }
}

// The connects the server takes in: packed as a client packs them, or in
// plain text with another case of the word; both fall under the
// allowances, and past them they are not even expanded.
TEST_F(SvNet, ConnectsInPlainTextAndPackedShareTheAllowances) {
    Cvar_ForceSet("developer", "1");
    const std::string request = "\"\\challenge\\12345\\qport\\9\\protocol\\60\\name\\g\"";
    auto send = [&](const netAddress_t &from, bool packed, int count) {
        zaln::test::TakeOutput();
        for (int i = 0; i < count; i++) {
            static byte buffer[NET_PACKET_BUFFER];
            const std::string text = (packed ? "connect " : "CONNECT ") + request;
            std::memset(buffer, 0xFF, 4);
            std::memcpy(buffer + 4, text.data(), text.size());
            msg_t msg;
            MSG_SetupRaw(&msg, buffer, sizeof(buffer));
            msg.length = 4 + static_cast<int>(text.size());
            if (packed) Huffman_CompressMessage(&msg, 12);
            netAddress_t sender = from;
            SV_PacketEvent(&sender, &msg);
        }
        return zaln::test::TakeOutput();
    };
    auto occurrences = [](const std::string &output, const char *text) {
        size_t n = 0;
        for (size_t at = 0; (at = output.find(text, at)) != std::string::npos; at++) n++;
        return n;
    };
    // The connection's 4 are checked; the other 6 are dropped for it and
    // spend nothing, so the address's other connections have the rest of
    // its 8. A packed connect dropped for its connection is expanded only as
    // far as its challenge and qport, and no further; once the address has
    // none left, connects are dropped before anything is done with them.
    for (bool packed : {false, true}) {
        const netAddress_t from = Sender(packed ? 61 : 60);
        std::string output = send(from, packed, 10);
        EXPECT_EQ(occurrences(output, "too many connects with a bad challenge"), 6u) << packed;
        EXPECT_EQ(occurrences(output, "SVC_DirectConnect ()"), packed ? 4u : 10u) << packed;
        EXPECT_EQ(occurrences(output, "SV packet"), packed ? 4u : 10u) << packed;
        int others = 0;
        for (int qport = 100; qport < 110; qport++) others += AllowedBadConnects(from, qport, 1);
        EXPECT_EQ(others, 4) << packed;
        output = send(from, packed, 10);
        EXPECT_EQ(occurrences(output, "too many connects with a bad challenge"), 10u) << packed;
        EXPECT_EQ(occurrences(output, "SVC_DirectConnect ()"), 0u) << packed;
        EXPECT_EQ(occurrences(output, "SV packet"), packed ? 0u : 10u) << packed;
    }
    Cvar_ForceSet("developer", "0");
}

TEST_F(SvNet, TheRemoteConsoleGateIsKeptPerSender) {
    const netAddress_t guesser = Sender(2), guesserElsewhere = Sender(2, 50000), operatorHost = Sender(1);
    int operatorAnswered = 0;
    for (int round = 0; round < 10; round++) {
        // The guesser tries 20 passwords in each 600 ms; the operator sends
        // one command.
        for (int i = 0; i < 20; i++) {
            SV_AllowRemoteCommand(i % 2 ? &guesser : &guesserElsewhere);
            Later(15);
            if (i == 10) operatorAnswered += SV_AllowRemoteCommand(&operatorHost);
        }
        Later(300);
    }
    EXPECT_EQ(operatorAnswered, 10);

    // 500 ms apart from one sender; the guesser got through at most twice a
    // second.
    Later(1000);
    EXPECT_TRUE(SV_AllowRemoteCommand(&guesser));
    Later(499);
    EXPECT_FALSE(SV_AllowRemoteCommand(&guesserElsewhere));
    Later(1);
    EXPECT_TRUE(SV_AllowRemoteCommand(&guesserElsewhere));
}

TEST_F(SvNet, AnErrorInARemoteCommandEndsTheCapture) {
    Cvar_ForceSet("rconPassword", "pw");
    Later(500);
    std::string error;
    try {
        Ask("rcon pw map broken");
    } catch (const zaln::EngineError &e) {
        error = e.what();
        Com_ClearErrorState();
    }
    EXPECT_NE(error.find("maps/broken.bsp"), std::string::npos) << error;
    // The asker got what the command printed up to the error.
    std::vector<std::string> replies = Replies();
    ASSERT_FALSE(replies.empty());
    EXPECT_NE(replies.back().find("ERROR: "), std::string::npos) << replies.back();
    // Printing afterwards goes to the console again, not to the capture of
    // a command that has ended.
    zaln::test::TakeOutput();
    Com_PrintMessage("after the command\n");
    EXPECT_EQ(zaln::test::TakeOutput(), "after the command\n");
    EXPECT_TRUE(Replies().empty());
}

TEST_F(SvNet, SequencedPacketsFromStrangersAreToldToDisconnect) {
    static byte buffer[64];
    msg_t msg;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    MSG_PutLong(&msg, 5);
    MSG_PutShort(&msg, 0x1234);
    MSG_PutLong(&msg, 0);
    netAddress_t from{};
    from.type = ADDR_LOOPBACK;
    SV_PacketEvent(&from, &msg);
    EXPECT_EQ(Replies(), std::vector<std::string>{"disconnect"});
}

// A client's channel is its own port's while that port is live. Another
// program on the client's host that sends packets with its qport from
// another port gets nothing of the client's, whatever the
// sequence (stale, within the bound, far ahead, whole or a fragment): the
// channel stays where it was, so the client's own next packet is still
// taken. Once the client's port has been quiet for the channel's span, a
// router's new port is followed by the first packet the channel takes from
// it, and nothing else moves it. Of two clients behind one address with the
// same qport, the one at the packet's own port gets it.
TEST_F(SvNet, AnotherPortOfTheClientsHostMovesItOnlyOnceItsOwnIsQuiet) {
    const netAddress_t home = svtest::LocalAddress(27001), other = svtest::LocalAddress(27002);
    serverClient_t *client = &svs.clients[3];
    // A zombie: its accepted packets keep the channel in step and are not
    // read as client messages.
    client->state = CS_ZOMBIE;
    Netchan_Open(NETSIDE_SERVER, &client->netchan, &home, 777);
    client->netchan.lastReceivedSequence = 5;
    auto send = svtest::SendSequenced;
    zaln::test::TakeOutput();
    const int fragment = static_cast<int>(0x80000000u);
    const int ahead = 5 + NETCHAN_SEQUENCE_MARGIN + 1;  // no time has passed since the last packet
    const int refused[] = {1, 5, 6, 6 | fragment, 100, 100 | fragment, 30000, 30000 | fragment, 0x10000000,
                           ahead, ahead | fragment, 0x7FFFFFFF};
    for (int sequence : refused) {
        send(other, sequence, 777);
        EXPECT_TRUE(NET_CompareAdr(&client->netchan.peer, &home)) << std::hex << sequence;
        EXPECT_EQ(client->netchan.lastReceivedSequence, 5) << std::hex << sequence;
        EXPECT_EQ(client->netchan.reassemblySequence, 0) << std::hex << sequence;
    }
    send(other, 6, 778);  // another qport: not this client's
    EXPECT_EQ(zaln::test::TakeOutput().find("translated port"), std::string::npos);

    // The client's own next packet is taken where it belongs; a second
    // later its port is still live.
    send(home, 6, 777);
    EXPECT_EQ(client->netchan.lastReceivedSequence, 6);
    Later(1000);
    send(other, 7, 777);
    EXPECT_TRUE(NET_CompareAdr(&client->netchan.peer, &home));
    EXPECT_EQ(client->netchan.lastReceivedSequence, 6);

    // Quiet for the span: the first packet from the new port that the
    // channel takes (in order, within the bound) moves the client there.
    Later(NETCHAN_PORT_QUIET_MSEC - 1000 + 1);
    const int farthest = 6 + (NETCHAN_PORT_QUIET_MSEC + 1) * NETCHAN_MAX_SEQUENCES_PER_MSEC + NETCHAN_SEQUENCE_MARGIN;
    send(other, farthest + 1, 777);
    send(other, 6, 777);
    EXPECT_TRUE(NET_CompareAdr(&client->netchan.peer, &home));
    EXPECT_EQ(zaln::test::TakeOutput().find("translated port"), std::string::npos);
    send(other, farthest, 777);
    EXPECT_TRUE(NET_CompareAdr(&client->netchan.peer, &other));
    EXPECT_EQ(client->netchan.lastReceivedSequence, farthest);
    EXPECT_NE(zaln::test::TakeOutput().find("SV_PacketEvent: fixing up a translated port\n"), std::string::npos);
    // The new port is the live one now: the old one's packets are refused.
    send(home, farthest + 1, 777);
    EXPECT_EQ(client->netchan.lastReceivedSequence, farthest);
    EXPECT_TRUE(NET_CompareAdr(&client->netchan.peer, &other));

    // Two clients behind one address with one qport: each packet goes to
    // the one at its own port, and moves neither.
    serverClient_t *twin = &svs.clients[4];
    twin->state = CS_ZOMBIE;
    Netchan_Open(NETSIDE_SERVER, &twin->netchan, &home, 777);
    Later(NETCHAN_PORT_QUIET_MSEC + 1);
    send(home, 1, 777);
    EXPECT_EQ(twin->netchan.lastReceivedSequence, 1);
    EXPECT_EQ(client->netchan.lastReceivedSequence, farthest);
    send(other, farthest + 1, 777);
    EXPECT_EQ(client->netchan.lastReceivedSequence, farthest + 1);
    EXPECT_EQ(twin->netchan.lastReceivedSequence, 1);
    EXPECT_TRUE(NET_CompareAdr(&client->netchan.peer, &other));
    EXPECT_TRUE(NET_CompareAdr(&twin->netchan.peer, &home));
    EXPECT_EQ(zaln::test::TakeOutput().find("translated port"), std::string::npos);
    client->state = CS_FREE;
    twin->state = CS_FREE;
}

TEST_F(SvNet, HeartbeatsGoToTheMastersWhenDueAndWhenTheServerStops) {
    Cvar_ForceSet("dedicated", "2");
    Cvar_ForceSet("sv_master1", "localhost");  // the loopback address, port 27950
    zaln::test::Execute("map sample");
    zaln::test::RunFrames(1, 50);
    EXPECT_EQ(Replies(), std::vector<std::string>{"heartbeat Morvane-1\n"});
    zaln::test::RunFrames(100, 50);
    EXPECT_TRUE(Replies().empty());  // the next one is due 300 s later
    svs.time += 300000;
    zaln::test::RunFrames(1, 50);
    EXPECT_EQ(Replies(), std::vector<std::string>{"heartbeat Morvane-1\n"});
    zaln::test::Execute("heartbeat");
    zaln::test::RunFrames(1, 50);
    EXPECT_EQ(Replies(), std::vector<std::string>{"heartbeat Morvane-1\n"});
    zaln::test::Execute("killserver");
    EXPECT_EQ(Replies(), std::vector<std::string>{"heartbeat KestFlatline-1\n"});
    Cvar_ForceSet("sv_master1", "");
}

TEST_F(SvNet, TheFrameRunsTheGameInFixedStepsAndTimesClientsOut) {
    struct fps_t {
        const char *fps;
        int step;
    };
    for (const fps_t &f : {fps_t{"20", 50}, fps_t{"30", 33}, fps_t{"0", 100}}) {
        Cvar_ForceSet("sv_fps", f.fps);
        int before = svs.time;
        zaln::test::RunFrames(1, 1);  // a dedicated server waits for a whole step
        sv.timeResidual = 0;
        EXPECT_EQ(svs.time, before) << f.fps;
        zaln::test::RunFrames(1, f.step);
        EXPECT_EQ(svs.time - before, f.step) << f.fps;
    }
    EXPECT_STREQ(Cvar_StringOf("sv_fps"), "10");
    Cvar_ForceSet("sv_fps", "20");

    // A client silent for sv_timeout seconds is dropped on the sixth frame
    // past the limit.
    Cvar_ForceSet("sv_timeout", "1");
    serverClient_t *client = Connect(2, "silent");
    zaln::test::RunFrames(20, 50);
    ASSERT_EQ(client->state, CS_ACTIVE);
    zaln::test::RunFrames(5, 50);
    EXPECT_EQ(client->state, CS_ACTIVE);
    EXPECT_EQ(client->timeoutCount, 5);
    zaln::test::RunFrames(1, 50);
    EXPECT_EQ(client->state, CS_FREE);
    Cvar_ForceSet("sv_timeout", "240");
}

// Between frames a dedicated server sleeps until the next frame is due (or
// a datagram comes); where the clock does not pace the game it keeps the
// short pass, and with no map it waits at most a tenth of a second.
TEST_F(SvNet, ADedicatedServerWaitsUntilItsNextFrameIsDue) {
    Cvar_ForceSet("sv_fps", "20");
    zaln::test::RunFrames(1, 50);
    const int due = 50 - sv.timeResidual;
    EXPECT_EQ(Com_DedicatedWaitMsec(), due);
    zaln::test::AdvanceTime(20);
    EXPECT_EQ(Com_DedicatedWaitMsec(), due - 20);
    zaln::test::AdvanceTime(due);
    EXPECT_EQ(Com_DedicatedWaitMsec(), 0);
    zaln::test::RunFrames(1, 0);
    EXPECT_GT(Com_DedicatedWaitMsec(), 0) << "the frame that was due has run";

    Cvar_ForceSet("sv_fps", "2");
    zaln::test::RunFrames(1, 500);
    EXPECT_EQ(Com_DedicatedWaitMsec(), 100) << "never longer than the idle wait";
    Cvar_ForceSet("sv_fps", "20");

    struct rule_t {
        const char *name, *value;
    };
    for (const rule_t &r : {rule_t{"fixedtime", "10"}, rule_t{"timescale", "2"}, rule_t{"timescale", "0"}}) {
        Cvar_ForceSet(r.name, r.value);
        EXPECT_EQ(Com_DedicatedWaitMsec(), 5) << r.name << " " << r.value;
        Cvar_ForceSet("fixedtime", "0");
        Cvar_ForceSet("timescale", "1");
    }

    Cbuf_AddText("wait\necho after the wait\n");
    EXPECT_EQ(Com_DedicatedWaitMsec(), 5) << "commands wait in the buffer";
    Cbuf_RunPending();
    Cbuf_RunPending();
    EXPECT_FALSE(Cbuf_HasPending());

    zaln::test::Execute("killserver");
    EXPECT_EQ(Com_DedicatedWaitMsec(), 100);
}

}  // namespace
