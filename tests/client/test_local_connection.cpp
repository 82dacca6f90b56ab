// The client and the server of one program: a map started here connects
// the client to its own server over the loopback, with no challenge; a new
// map keeps the connection; "connect localhost" stops the running server
// first. Then the client joins a real dedicated server in another process
// through a relay that loses a tenth of the datagrams both ways. In both the
// sample client game starts on the gamestate and reads the snapshots.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "client/cl_local.h"
#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/ports.h"
#include "tests/shim/shim.h"
#include "tools/peer.h"

using zaln::test::ReadFile;

using zaln::test::Execute;
using zaln::test::FramesUntil;
using zaln::test::TakeOutput;

namespace {

namespace fs = std::filesystem;

fs::path base;

class LocalConnection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base = zaln::test::PrivateFolder() / "local";
        zaln::test::StartLocalGameCore(base);
    }
    void SetUp() override { TakeOutput(); }
};

TEST_F(LocalConnection, MapConnectsTheClientOverTheLoopback) {
    Execute("map sample");
    // The request left with the map's start, without a challenge.
    EXPECT_EQ(cls.state, CONN_SENDING_CONNECT);
    EXPECT_STREQ(cls.serverName, "localhost");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }));
    const std::string loaded = TakeOutput();
    EXPECT_NE(loaded.find("cgame: init client 0 map sample with "), std::string::npos) << loaded;
    EXPECT_EQ(clc.netchan.peer.type, ADDR_LOOPBACK);
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
    EXPECT_NE(Execute("clientinfo").find("state: 8\nServer: localhost\n"), std::string::npos);
    // The client game was started on the gamestate and reads the snapshots.
    ASSERT_TRUE(FramesUntil([] { return cl.snap.messageNum > 10; }));
    const std::string seen = TakeOutput();
    EXPECT_NE(seen.find("cgame: snapshot "), std::string::npos) << seen;
    const std::string strings = Execute("configstrings");
    EXPECT_NE(strings.find("   0: "), std::string::npos) << strings;
    EXPECT_NE(strings.find("\\mapname\\sample"), std::string::npos) << strings;
    EXPECT_NE(strings.find("   1: "), std::string::npos) << strings;
    EXPECT_EQ(cl.serverId, Cvar_IntegerOf("sv_serverid"));

    // A new map of the same server: the connection stays, back to waiting
    // for the gamestate.
    Execute("map sample");
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    EXPECT_EQ(clc.lastPacketSentTime, CL_SEND_NOW);
    ASSERT_TRUE(FramesUntil([] { return svs.clients && svs.clients[0].state == CS_CONNECTED; }));
    EXPECT_EQ(cls.state, CONN_CONNECTED);

    EXPECT_NE(Execute("reconnect").find("Can't reconnect to localhost.\n"), std::string::npos);

    // Connecting to "localhost" again stops the server that runs first.
    const std::string out = Execute("connect localhost");
    EXPECT_NE(out.find("----- Server Shutdown -----"), std::string::npos) << out;
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 0);
    EXPECT_EQ(cls.state, CONN_SENDING_CONNECT);
}

// ---------------------------------------------------------------------------
// A real server through a lossy relay

// A socket of the test on 127.0.0.1, on a port the system picks.
int OpenSocket(int *port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t length = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    *port = ntohs(a.sin_port);
    return fd;
}

// Forwards datagrams between the client and the server, dropping every
// tenth, the first among them, until told to stop.
class LossyRelay {
public:
    LossyRelay(int serverPort, int clientPort) : serverPort_(serverPort), clientPort_(clientPort) {
        fd_ = OpenSocket(&port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~LossyRelay() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int Port() const { return port_; }
    int Dropped() const { return dropped_; }
    int Forwarded() const { return forwarded_; }

private:
    void Run() {
        sockaddr_in client{};
        bool haveClient = false;
        int count = 0;
        char buffer[NET_PACKET_BUFFER];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t n = recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n <= 0) continue;
            // Only the server's and the client's datagrams: another
            // program's that reaches the relay's port is neither.
            const bool fromLoopback = from.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
            if (!fromLoopback || (ntohs(from.sin_port) != serverPort_ && ntohs(from.sin_port) != clientPort_)) continue;
            if (count++ % 10 == 0) {
                dropped_++;
                continue;
            }
            const bool fromServer = ntohs(from.sin_port) == serverPort_;
            if (!fromServer) {
                client = from;
                haveClient = true;
            }
            if (fromServer && !haveClient) continue;
            sockaddr_in to = client;
            if (!fromServer) {
                to = from;
                to.sin_port = htons(static_cast<uint16_t>(serverPort_));
            }
            sendto(fd_, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
            forwarded_++;
        }
    }

    int serverPort_, clientPort_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> dropped_{0};
    std::atomic<int> forwarded_{0};
    std::thread thread_;
};

// The dedicated server program on the sample map, its output in a file.
pid_t StartDedicatedServer(int port, const fs::path &log) {
    return zaln::test::StartBuiltProgram("zaln_ded_x86", 60,
                                         {"+set", "net_port", std::to_string(port), "+set", "fs_basepath",
                                          base.string(), "+set", "fs_homepath", (base / "server_home").string(),
                                          "+map sample"},
                                         log);
}

TEST_F(LocalConnection, JoinsADedicatedServerThroughALossyRelay) {
    // The client's socket on a port it reports (net_port), so that the relay
    // knows its datagrams from another program's.
    Cvar_ForceSetNumber("net_port", static_cast<float>(zaln::test::FirstPortToTry()));
    NET_Init();
    const int clientPort = Cvar_IntegerOf("net_port");
    const fs::path log = base / "server.log";
    const pid_t server = StartDedicatedServer(zaln::test::FirstPortToTry(), log);
    ASSERT_GT(server, 0);
    const auto started = [&] { return ReadFile(log).find("-----------------------------------\n") != std::string::npos; };
    for (int i = 0; i < 600 && !started(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(started()) << ReadFile(log);
    // The server's port as it reports it: the one asked for may have been
    // taken by another program meanwhile.
    const int serverPort = zaln::test::ReportedPort(ReadFile(log));
    ASSERT_NE(serverPort, 0) << ReadFile(log);

    {
        LossyRelay relay(serverPort, clientPort);
        Execute("connect 127.0.0.1:" + std::to_string(relay.Port()));
        // Lost handshake packets are sent again every 3 s of the client's time.
        EXPECT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }, 30, 100)) << ReadFile(log);
        EXPECT_GT(relay.Dropped(), 0);
        EXPECT_GT(relay.Forwarded(), 0);
        EXPECT_NE(clc.challenge, 0);
        EXPECT_EQ(clc.serverAddress.port, htons(static_cast<uint16_t>(relay.Port())));
    }
    zaln::test::StopProgram(server);
    EXPECT_NE(ReadFile(log).find("connecting with"), std::string::npos) << ReadFile(log);
}

// The x of the player the sample client game printed with each snapshot.
std::vector<float> PrintedPlayerX(const std::string &out) {
    std::vector<float> xs;
    size_t line = 0;
    while ((line = out.find("cgame: snapshot ", line)) != std::string::npos) {
        const size_t at = out.find(" at ", line);
        if (at != std::string::npos) xs.push_back(std::stof(out.substr(at + 4)));
        line = out.find('\n', line);
    }
    return xs;
}

// The server game moves the player the client's commands steer; the client
// game sees it move in the snapshots.
TEST_F(LocalConnection, TheClientGameSeesItsPlayerWalk) {
    Execute("map sample");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }));
    ASSERT_TRUE(FramesUntil([] { return cl.snap.messageNum > 5; }));
    TakeOutput();
    Execute("+forward");
    const int first = cl.snap.messageNum;
    ASSERT_TRUE(FramesUntil([&] { return cl.snap.messageNum > first + 20; }));
    const std::string out = TakeOutput();
    Execute("-forward");
    const std::vector<float> xs = PrintedPlayerX(out);
    ASSERT_GE(xs.size(), 20u) << out;
    // The sample map's first spawn faces +x.
    EXPECT_GT(xs.back(), xs.front() + 50) << out;
    Execute("killserver");
}

}  // namespace

// ---------------------------------------------------------------------------
// A second player beside the local one

// A protocol peer joins the server of this process over UDP while the
// process's own client plays on it through the loopback: each gets its own
// gamestate and keeps its own connection.
TEST_F(LocalConnection, APeerJoinsBesideTheLocalClient) {
    // A first port to try; the peer talks to the one the socket opened on.
    Cvar_ForceSetNumber("net_port", static_cast<float>(zaln::test::FirstPortToTry()));
    NET_Init();
    const int port = Cvar_IntegerOf("net_port");
    Execute("map sample");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }));

    zaln::peer::PeerOptions options;
    options.name = "walker";
    zaln::peer::ProtocolPeer peer(options);
    ASSERT_TRUE(peer.Open("127.0.0.1", port));
    // One client frame of the process, then one message of the peer: the
    // local client's datagrams wait in the loopback queue meanwhile.
    const auto step = [&peer](int moves) {
        zaln::test::RunFrames(1, 20);
        if (peer.State() <= zaln::peer::PeerState::Challenging) peer.SendChallengeRequest();
        else peer.SendMessage(moves);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        peer.Poll(0);
    };
    for (int i = 0; i < 200 && peer.State() != zaln::peer::PeerState::Primed; i++) step(0);
    ASSERT_EQ(peer.State(), zaln::peer::PeerState::Primed)
        << peer.Snapshots().size() << " snapshots without a gamestate";
    EXPECT_EQ(peer.ClientNum(), 1);
    EXPECT_EQ(peer.Gamestates(), 1);

    TakeOutput();
    const int localCommands = svs.clients[0].lastUsercmd.serverTime;
    for (int i = 0; i < 50; i++) step(3);
    EXPECT_EQ(svs.clients[1].state, CS_ACTIVE);
    EXPECT_EQ(peer.BadMessages(), 0);
    EXPECT_EQ(peer.Gamestates(), 1);
    // The local client's own moves still reach its own record.
    EXPECT_EQ(cls.state, CONN_ACTIVE);
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
    EXPECT_GT(svs.clients[0].lastUsercmd.serverTime, localCommands + 500);
    const std::string seen = TakeOutput();
    EXPECT_NE(seen.find("cgame: server command 2: print walker entered the game"), std::string::npos) << seen;
    Execute("killserver");
}
