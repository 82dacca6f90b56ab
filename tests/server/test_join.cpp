// 64 players behind one address (a house, a LAN party, one router's
// translated address) join the dedicated server program at once, with its
// default limits, through a relay that drops, duplicates and reorders a
// tenth of the datagrams both ways: the server refuses none of the
// challenge requests they send, each of them gets in, and every reliable command each
// sends reaches the game and its answer comes back. A flood of status
// questions from another address meanwhile gets no more than its own
// allowance.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/sv_fixture.h"
#include "tests/server/sv_net_fixture.h"
#include "tests/shim/ports.h"
#include "tests/shim/programs.h"
#include "tests/shim/shim.h"
#include "tools/peer.h"

namespace {

namespace fs = std::filesystem;
using zaln::peer::PeerOptions;
using zaln::peer::PeerState;
using zaln::peer::ProtocolPeer;
using zaln::test::ReadFile;

constexpr int PEERS = 64;
constexpr int COMMANDS = 4;
constexpr int LOSS_PERCENT = 10;
// A peer asks again when no answer came, as a client does.
constexpr uint32_t RESEND_MS = 500;
constexpr uint32_t MESSAGE_MS = 33;
// The server lets an active client's commands through 800 ms apart by its
// own clock, which falls behind when it is starved of time: a peer sends
// its next command once the server's snapshots are a second later than the
// one that came with the acknowledgement of its last.
constexpr int COMMAND_GAP_MS = 1000;
// Only a hang takes this long; the times that matter are measured and
// printed.
constexpr uint32_t GIVE_UP_MS = 120000;

// What a status flood asks and what it may get: the server's defaults for
// one sender, 10 at once and 2 a second.
constexpr int FLOOD_QUESTIONS = 300;
constexpr int QUERY_BURST = 10;
constexpr int QUERY_RATE = 2;

// With the allowance that challenges had before (10 at once, then 2 a
// second, shared with the status questions), the 64th challenge came 27 s
// of the server's time after the first at the soonest; the last player in
// then came that much after the first. Any spread well short of it shows the
// larger allowance. The aim is the whole join within 10 s.
constexpr int OLD_ALLOWANCE_SPREAD_MS = (PEERS - 10) * 1000 / 2;
constexpr int SPREAD_LIMIT_MS = 20000;
// The server's challenge allowance per address at once (sv_challengeBurst).
constexpr int CHALLENGE_BURST = 128;
static_assert(SPREAD_LIMIT_MS < OLD_ALLOWANCE_SPREAD_MS);

class SvJoin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = svtest::StartWithSampleMap("svjoin", " +set com_hunkMegs 16");
        ASSERT_EQ(SDLNet_Init(), 0);
    }
    static fs::path base_;
};
fs::path SvJoin::base_;

// The dedicated server program on the sample map with room for every
// player, its output in a file; its developer messages name every
// connectionless packet it reads and every question it does not answer.
pid_t StartDedicatedServer(const fs::path &base, int port, const fs::path &log) {
    return zaln::test::StartBuiltProgram("zaln_ded_x86", 300,
                                         {"+set", "net_port", std::to_string(port), "+set", "fs_basepath",
                                          base.string(), "+set", "fs_homepath", (base / "home").string(), "+set",
                                          "sv_maxclients", std::to_string(PEERS), "+set", "sv_master1", "",
                                          "+set", "developer", "1", "+map sample"},
                                         log);
}

// "getstatus" FLOOD_QUESTIONS times at once from 127.0.0.2, then the
// replies until none came for a while. The time from the first question to
// the last reply bounds the time the server had to earn answers in.
struct statusFlood_t {
    int replies = 0;
    double seconds = 0;
    bool opened = false;

    void Run(int serverPort) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(0x7F000002);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
            if (fd >= 0) close(fd);
            return;
        }
        opened = true;
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(0x7F000001);
        server.sin_port = htons(static_cast<uint16_t>(serverPort));
        const std::string question = std::string(4, '\xFF') + "getstatus";
        const auto started = std::chrono::steady_clock::now();
        auto last = started;
        for (int i = 0; i < FLOOD_QUESTIONS; i++) {
            sendto(fd, question.data(), question.size(), 0, reinterpret_cast<sockaddr *>(&server), sizeof(server));
        }
        const std::string answer = std::string(4, '\xFF') + "statusResponse";
        std::vector<char> buffer(65536);
        pollfd waiting{fd, POLLIN, 0};
        // A reply that is due comes within a frame or two of the server's;
        // three quiet seconds mean none is.
        while (poll(&waiting, 1, 3000) > 0) {
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &size);
            if (!zaln::test::SameSender(from, server)) continue;  // another program's datagram
            if (n >= static_cast<ssize_t>(answer.size()) && !std::memcmp(buffer.data(), answer.data(), answer.size())) {
                replies++;
                last = std::chrono::steady_clock::now();
            }
        }
        seconds = std::chrono::duration<double>(last - started).count();
        close(fd);
    }
};

struct joiningPeer_t {
    std::unique_ptr<ProtocolPeer> peer;
    uint32_t lastTry = 0, lastMessage = 0;
    uint32_t joinedAt = 0;   // ticks of the first snapshot, 0 before
    int firstServerTime = 0; // the server's time in it
    int queued = 0;          // commands of ours queued so far
    // The server's time when everything queued was seen acknowledged, -1
    // while it is not.
    int allAckedAt = -1;
};

std::string CommandWord(int client, int n) { return "j" + std::to_string(client) + "_" + std::to_string(n); }

int Occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

bool HeardEntering(const ProtocolPeer &peer, const std::string &name) {
    const std::string news = "print \"" + name + " entered the game\n\"";
    const std::vector<std::string> &commands = peer.ServerCommands();
    return std::find(commands.begin(), commands.end(), news) != commands.end();
}

int GameAnswers(const ProtocolPeer &peer) {
    int answers = 0;
    for (const std::string &command : peer.ServerCommands()) answers += command.find("unknown command j") != std::string::npos;
    return answers;
}

TEST_F(SvJoin, SixtyFourPlayersBehindOneAddressJoinWithTheDefaultLimits) {
    const fs::path log = base_ / "server.log";
    const pid_t server = StartDedicatedServer(base_, zaln::test::FirstPortToTry(), log);
    ASSERT_GT(server, 0);
    const auto stopServer = [&] { zaln::test::StopProgram(server); };
    const auto started = [&] { return ReadFile(log).find("\n-----------------------------------\n") != std::string::npos; };
    for (int i = 0; i < 1200 && !started(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!started()) {
        stopServer();
        FAIL() << "the server did not start the map:\n" << ReadFile(log);
    }
    // The port the server opened, as it reports it: the one asked for may
    // have been taken by another program meanwhile.
    const int serverPort = zaln::test::ReportedPort(ReadFile(log));
    if (!serverPort) {
        stopServer();
        FAIL() << "the server reports no socket:\n" << ReadFile(log);
    }

    svtest::LossyRelay relay(serverPort, 20261224u);
    ASSERT_TRUE(relay.Ready());
    relay.SetImpairment(LOSS_PERCENT, LOSS_PERCENT, LOSS_PERCENT);
    std::vector<joiningPeer_t> peers(PEERS);
    for (int i = 0; i < PEERS; i++) {
        PeerOptions options;
        options.name = "house" + std::to_string(i);
        peers[i].peer = std::make_unique<ProtocolPeer>(options);
        ASSERT_TRUE(peers[i].peer->Open("127.0.0.1", relay.Port()));
    }

    const auto done = [&] {
        for (const joiningPeer_t &p : peers) {
            if (!p.joinedAt || GameAnswers(*p.peer) < COMMANDS) return false;
        }
        return true;
    };
    statusFlood_t flood;
    std::thread floodThread;
    const uint32_t begin = SDL_GetTicks();
    while (!done() && SDL_GetTicks() - begin < GIVE_UP_MS) {
        const uint32_t now = SDL_GetTicks();
        int joined = 0;
        for (joiningPeer_t &p : peers) {
            ProtocolPeer &peer = *p.peer;
            joined += p.joinedAt != 0;
            if (peer.State() < PeerState::Connected) {
                if (!p.lastTry || now - p.lastTry >= RESEND_MS) {
                    p.lastTry = now;
                    if (peer.State() == PeerState::Connecting) peer.SendConnect();
                    else peer.SendChallengeRequest();
                }
                continue;
            }
            // In the game: the server told everyone so. A snapshot came
            // with that news; snapshots can come before, to a peer that has
            // been sent its gamestate but has not read it.
            if (!p.joinedAt && peer.State() == PeerState::Primed && !peer.Snapshots().empty() &&
                HeardEntering(peer, "house" + std::to_string(&p - &peers[0]))) {
                p.joinedAt = now;
                p.firstServerTime = peer.Snapshots().back().serverTime;
            }
            // Our commands one at a time, each a second of the server's
            // time after the last command (the pure check's answer among
            // them) was acknowledged.
            if (!p.joinedAt || peer.ReliableAcknowledged() != peer.ReliableSequence()) {
                p.allAckedAt = -1;
            } else {
                const int serverTime = peer.Snapshots().back().serverTime;
                if (p.allAckedAt < 0) p.allAckedAt = serverTime;
                if (p.queued < COMMANDS && serverTime - p.allAckedAt >= COMMAND_GAP_MS) {
                    peer.QueueCommand(CommandWord(peer.ClientNum(), ++p.queued));
                    p.allAckedAt = -1;
                }
            }
            if (now - p.lastMessage >= MESSAGE_MS) {
                p.lastMessage = now;
                peer.SendMessage(3);
            }
        }
        // The flood from another address once everyone is in.
        if (joined == PEERS && !floodThread.joinable()) floodThread = std::thread([&] { flood.Run(serverPort); });
        relay.Pump();
        for (joiningPeer_t &p : peers) p.peer->Poll(0);
        SDL_Delay(1);
    }
    if (floodThread.joinable()) floodThread.join();
    // The last answers and held datagrams.
    for (int i = 0; i < 50; i++) {
        relay.Pump();
        SDL_Delay(2);
    }
    stopServer();

    int joined = 0;
    uint32_t lastJoin = 0;
    int firstServerTime = INT32_MAX, lastServerTime = INT32_MIN;
    for (const joiningPeer_t &p : peers) {
        if (!p.joinedAt) continue;
        joined++;
        lastJoin = std::max(lastJoin, p.joinedAt - begin);
        firstServerTime = std::min(firstServerTime, p.firstServerTime);
        lastServerTime = std::max(lastServerTime, p.firstServerTime);
    }
    ASSERT_EQ(joined, PEERS) << ReadFile(log);
    const int spread = lastServerTime - firstServerTime;
    std::printf("%d players behind one address joined in %u ms from the first challenge request (the aim: 10000); "
                "%d ms of the server's time from the first in to the last\n",
                PEERS, lastJoin, spread);
    // The server read every player's challenge request and refused none of
    // the first CHALLENGE_BURST it read: the burst holds every player behind
    // one address. (A busy machine's server answers late, so the players ask
    // again meanwhile, and it may then refuse repeats past its rate; its
    // socket may overflow too: the relay counts what it sent and got back.)
    const std::string serverLog = ReadFile(log);
    const std::string request = " : getchallenge\n", refusal = "dropped one from 127.0.0.1:";
    const int read = Occurrences(serverLog, request), refused = Occurrences(serverLog, refusal);
    std::printf("challenge requests: %d sent to the server, %d read by it, %d refused, %d answers from it\n",
                relay.SentToServer("getchallenge"), read, refused, relay.ReceivedFromServer("challengeResponse"));
    EXPECT_GE(read, PEERS);
    size_t burstEnd = 0;
    for (int n = 0; n < CHALLENGE_BURST && burstEnd != std::string::npos; n++)
        burstEnd = serverLog.find(request, burstEnd ? burstEnd + 1 : 0);
    EXPECT_EQ(Occurrences(serverLog.substr(0, burstEnd), refusal), 0) << "a refusal within the burst";
    EXPECT_LT(spread, SPREAD_LIMIT_MS);
    EXPECT_GT(relay.dropped, 0);
    EXPECT_GT(relay.duplicated, 0);
    EXPECT_GT(relay.reordered, 0);

    // Every command once and in order, the game's answers too.
    for (const joiningPeer_t &p : peers) {
        const ProtocolPeer &peer = *p.peer;
        EXPECT_EQ(peer.BadMessages(), 0);
        EXPECT_FALSE(peer.Disconnected());
        std::vector<std::string> answers;
        for (const std::string &command : peer.ServerCommands()) {
            if (command.find("unknown command j") != std::string::npos) answers.push_back(command);
        }
        ASSERT_EQ(answers.size(), static_cast<size_t>(COMMANDS)) << peer.ClientNum();
        for (int n = 0; n < COMMANDS; n++) {
            EXPECT_EQ(answers[n], "print \"unknown command " + CommandWord(peer.ClientNum(), n + 1) + "\n\"");
        }
    }
    std::ifstream gameLog(base_ / "home/main/mogame.log");
    ASSERT_TRUE(gameLog) << "no game log";
    std::map<int, std::vector<std::string>> seen;
    std::string line;
    while (std::getline(gameLog, line)) {
        const size_t at = line.find("ClientCommand: ");
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + 15));
        int client;
        std::string word;
        fields >> client >> word;
        if (word.rfind("j", 0) == 0) seen[client].push_back(word);
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(PEERS));
    for (const auto &[client, words] : seen) {
        ASSERT_EQ(words.size(), static_cast<size_t>(COMMANDS)) << client;
        for (int n = 0; n < COMMANDS; n++) EXPECT_EQ(words[n], CommandWord(client, n + 1)) << client;
    }

    // The status flood got its burst and no more than its rate beyond it
    // in the time it took, counted generously.
    ASSERT_TRUE(flood.opened) << "cannot send from 127.0.0.2";
    std::printf("status flood: %d questions, %d replies in %.2f s\n", FLOOD_QUESTIONS, flood.replies, flood.seconds);
    EXPECT_GE(flood.replies, QUERY_BURST);
    EXPECT_LE(flood.replies, QUERY_BURST + QUERY_RATE * static_cast<int>(std::ceil(flood.seconds)));
}

}  // namespace
