// 64 protocol peers on one server behind a relay that drops, duplicates and
// reorders a tenth of the datagrams both ways. Each
// peer joins, moves, and sends 200 reliable commands; every command must
// reach the sample game exactly once and in order, and every answer of the
// game must reach its peer the same way.
#include <fstream>
#include <map>
#include <sstream>

#include "tests/server/peer_fixture.h"

namespace {

using zaln::peer::PeerOptions;
using zaln::peer::PeerState;
using zaln::peer::ProtocolPeer;

constexpr int PEERS = 64;
constexpr int COMMANDS = 200;
constexpr int LOSS_PERCENT = 10;
// Commands a peer keeps unacknowledged at most, so that its messages stay
// within one datagram.
constexpr int WINDOW = 16;
constexpr int MAX_FRAMES = 3000;

class SvLoad : public svtest::SvPeerTest {
protected:
    static void SetUpTestSuite() {
        base = StartServer("svload", " +set com_hunkMegs 64 +set sv_floodProtect 0 +set sv_reconnectlimit 0", PEERS);
    }
    static std::filesystem::path base;
};
std::filesystem::path SvLoad::base;

struct lossyPeer_t {
    std::unique_ptr<ProtocolPeer> peer;
    int queued = 0;
};

std::string CommandWord(int peer, int n) { return "c" + std::to_string(peer) + "_" + std::to_string(n); }

TEST_F(SvLoad, SixtyFourPeersOverALossyLinkLoseNoReliableCommand) {
    // Every peer talks to the relay, which reaches the server from a socket
    // of its own for each peer.
    svtest::LossyRelay relay(ServerPort(), 20240601u);
    ASSERT_TRUE(relay.Ready());
    relay.SetImpairment(LOSS_PERCENT, LOSS_PERCENT, LOSS_PERCENT);
    std::vector<lossyPeer_t> peers(PEERS);
    for (int i = 0; i < PEERS; i++) {
        lossyPeer_t &p = peers[i];
        PeerOptions options;
        options.name = "load" + std::to_string(i);
        p.peer = std::make_unique<ProtocolPeer>(options);
        ASSERT_TRUE(p.peer->Open("127.0.0.1", relay.Port()));
    }

    auto done = [&] {
        for (const lossyPeer_t &p : peers) {
            int answers = 0;
            for (const std::string &command : p.peer->ServerCommands()) answers += command.find("unknown command c") != std::string::npos;
            if (answers < COMMANDS) return false;
        }
        return true;
    };

    int frame = 0;
    for (; frame < MAX_FRAMES && !done(); frame++) {
        for (lossyPeer_t &p : peers) {
            ProtocolPeer &peer = *p.peer;
            // Lost handshake packets are sent again, as a client does.
            if (peer.State() < PeerState::Connected) {
                if (frame % 10 == 0) {
                    if (peer.State() == PeerState::Connecting) peer.SendConnect();
                    else peer.SendChallengeRequest();
                }
                continue;
            }
            if (peer.State() == PeerState::Primed && ClientOf(peer)->state == CS_ACTIVE) {
                while (p.queued < COMMANDS && peer.ReliableSequence() - peer.ReliableAcknowledged() < WINDOW) {
                    peer.QueueCommand(CommandWord(peer.ClientNum(), ++p.queued));
                }
            }
            peer.SendMessage(3);
        }
        relay.Pump();
        zaln::test::RunFrames(1, 50);
        relay.Pump();
        for (lossyPeer_t &p : peers) p.peer->Poll(0);
    }
    ASSERT_TRUE(done()) << "after " << frame << " frames";

    for (const lossyPeer_t &p : peers) {
        EXPECT_EQ(p.peer->BadMessages(), 0);
        EXPECT_FALSE(p.peer->Disconnected());
        // The game's answers, each once and in order.
        std::vector<std::string> answers;
        for (const std::string &command : p.peer->ServerCommands()) {
            if (command.find("unknown command c") != std::string::npos) answers.push_back(command);
        }
        ASSERT_EQ(answers.size(), static_cast<size_t>(COMMANDS));
        for (int n = 0; n < COMMANDS; n++) {
            EXPECT_EQ(answers[n], "print \"unknown command " + CommandWord(p.peer->ClientNum(), n + 1) + "\n\"");
        }
        EXPECT_GT(ClientOf(*p.peer)->lastUsercmd.serverTime, 0);
    }
    EXPECT_GT(relay.dropped, 0);
    EXPECT_GT(relay.duplicated, 0);
    EXPECT_GT(relay.reordered, 0);

    // The game's own log: every command of every client once, in order.
    zaln::test::Execute("killserver");
    std::ifstream log(base / "main/mogame.log");
    std::map<int, std::vector<std::string>> seen;
    std::string line;
    while (std::getline(log, line)) {
        size_t at = line.find("ClientCommand: ");
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + 15));
        int client;
        std::string word;
        fields >> client >> word;
        seen[client].push_back(word);
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(PEERS));
    for (const auto &[client, words] : seen) {
        ASSERT_EQ(words.size(), static_cast<size_t>(COMMANDS)) << client;
        for (int n = 0; n < COMMANDS; n++) EXPECT_EQ(words[n], CommandWord(client, n + 1)) << client;
    }
}

}  // namespace
