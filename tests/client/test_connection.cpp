// The client's connection on the real core, over real UDP on 127.0.0.1: a
// server of the test's own answers the handshake, and a stranger on
// 127.0.0.2 tries to steer it. What the client sends is read back with the
// server's own payload decoder; the refusals of its challenge it takes and
// the pace of its requests, its time-out, the server's "disconnect",
// the reliable queue's limits and the commands' usage rules are checked on
// the same connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/cl_local.h"
#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/expect.h"
#include "tests/shim/ports.h"
#include "tests/shim/shim.h"

using zaln::test::Execute;
using zaln::test::TakeOutput;

namespace {

// A UDP socket of the test on 127.0.0.<host>, on a port the system picks.
class Endpoint {
public:
    explicit Endpoint(int host) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(host));
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        socklen_t length = sizeof(a);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~Endpoint() { close(fd_); }
    int Port() const { return port_; }

    void Send(int toPort, const std::string &bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(0x7F000001u);
        to.sin_port = htons(static_cast<uint16_t>(toPort));
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
    }
    void SendText(int toPort, const std::string &text) const { Send(toPort, std::string(4, '\xFF') + text); }

    // The next datagram of the client under test (the engine's socket, on
    // the port net_port tells), waiting at most waitMs; empty when none
    // came. Another program's datagram that reaches the port is passed over.
    std::string Receive(int waitMs, int *fromPort = nullptr) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) return {};
            char buffer[NET_PACKET_BUFFER];
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t n = recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || ntohs(from.sin_port) != Cvar_IntegerOf("net_port"))
                continue;
            if (fromPort) *fromPort = ntohs(from.sin_port);
            return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
        }
    }
    // Every datagram that arrives within waitMs.
    std::vector<std::string> ReceiveAll(int waitMs) const {
        std::vector<std::string> all;
        for (std::string d = Receive(waitMs); !d.empty(); d = Receive(waitMs)) all.push_back(d);
        return all;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// One client frame of fake time, with the datagrams that reached the
// engine's socket meanwhile.
void Frames(int count, int frameMs = 10) {
    for (int i = 0; i < count; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        zaln::test::RunFrames(1, frameMs);
    }
}

// Runs frames until done() holds, for at most twenty seconds of real time
// (a bound for a busy machine; the clock the exchange goes by is the fake
// one).
template <typename Done>
bool FramesUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Frames(1);
    }
    return true;
}

std::string Connectionless(const std::string &datagram) {
    return datagram.size() >= 4 && datagram.compare(0, 4, std::string(4, '\xFF')) == 0 ? datagram.substr(4)
                                                                                        : std::string();
}

// A client message as the server reads it.
struct clientMessage_t {
    int serverId = 0, messageAcknowledge = 0, reliableAcknowledge = 0;
    std::vector<std::pair<int, std::string>> commands;
    int moveOp = 0;
    std::vector<userCmd_t> moves;
    int endOp = -1;
};

// The server's end of the connection: its decoder needs the client record.
serverClient_t *serverSide;

clientMessage_t ReadClientMessage(const std::string &datagram, int key) {
    static byte buffer[NET_PACKET_BUFFER];
    memcpy(buffer, datagram.data(), datagram.size());
    msg_t msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    msg.length = static_cast<int>(datagram.size());
    MSG_StartRawRead(&msg);
    MSG_GetLong(&msg);    // sequence
    MSG_GetShort(&msg);   // qport
    clientMessage_t m;
    if (!SV_Netchan_Decode(serverSide, &serverSide->netchan.peer, &msg)) return m;
    MSG_SetHuffmanMode(&msg);
    m.serverId = MSG_GetLong(&msg);
    m.messageAcknowledge = MSG_GetLong(&msg);
    m.reliableAcknowledge = MSG_GetLong(&msg);
    int op = MSG_GetByte(&msg);
    while (op == clm_clientCommand) {
        const int sequence = MSG_GetLong(&msg);
        m.commands.emplace_back(sequence, MSG_GetString(&msg));
        op = MSG_GetByte(&msg);
    }
    if (op == clm_move || op == clm_moveNoSnapDelta) {
        m.moveOp = op;
        const int count = MSG_GetByte(&msg);
        userCmd_t previous{};
        for (int i = 0; i < count; i++) {
            userCmd_t cmd{};
            MSG_GetKeyedCommandDelta(&msg, key, &previous, &cmd);
            m.moves.push_back(cmd);
            previous = cmd;
        }
        op = MSG_GetByte(&msg);
    }
    m.endOp = op;
    return m;
}

// The text of a connect request as the server expands it; empty for any
// other datagram.
std::string ConnectText(const std::string &datagram) {
    if (Connectionless(datagram).rfind("connect", 0) != 0 || datagram.size() > NET_PACKET_BUFFER) return {};
    static byte buffer[NET_PACKET_BUFFER];
    memcpy(buffer, datagram.data(), datagram.size());
    msg_t msg;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    msg.length = static_cast<int>(datagram.size());
    Huffman_ExpandMessage(&msg, 12);
    return std::string(reinterpret_cast<char *>(buffer) + 4, static_cast<size_t>(msg.length - 4));
}

class Connection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A client program's start: not dedicated, so the client runs its frames.
        const std::filesystem::path base = zaln::test::PrivateFolder() / "connection";
        std::filesystem::create_directories(base / "main");
        std::ofstream(base / "main/default.cfg") << "// start-up of the tests\n";
        // Its modules come up: the renderer over the fake window, a user
        // interface that only relays, no audio device.
        zaln::test::InstallUi(base, zaln::test::kRelayUi);
        zaln::test::InstallFakeWindow();
        setenv("SDL_AUDIODRIVER", "zaln-none", 1);
        // The socket's first port to try: net_port then tells the one it
        // opened, whose datagrams the test's endpoints take.
        ASSERT_EQ(SDLNet_Init(), 0);
        static const std::string commandLine = "+set com_hunkMegs 8 +set fs_basepath " + base.string() +
                                               " +set net_port " + std::to_string(zaln::test::FirstPortToTry()) +
                                               " +set developer 1";
        zaln::test::StartCore(commandLine.c_str());
        NET_Init();
        Frames(2);
        static serverClient_t record;
        serverSide = &record;
    }
    void SetUp() override {
        if (cls.state != CONN_DISCONNECTED) CL_DropConnection(0);
        // What the last case's server sent late is read and dropped while
        // disconnected, not taken by the next connection.
        Frames(1);
        Cvar_ForceSet("cl_timeout", "200");
        TakeOutput();
    }

    // The next connectionless datagram the client sends: the disconnect
    // packets of an earlier connection that are still due leave before a
    // new connection's first request.
    std::string NextConnectionless() {
        std::string datagram = server.Receive(2000, &clientPort);
        for (int i = 0; i < 3 && !datagram.empty() && Connectionless(datagram).empty(); i++)
            datagram = server.Receive(2000, &clientPort);
        return Connectionless(datagram);
    }

    // The client connects to server, which answers the handshake; the
    // client's port is then known and the server's end is ready to read.
    void Connect() {
        Execute("connect 127.0.0.1:" + std::to_string(server.Port()));
        Frames(1);
        ASSERT_EQ(NextConnectionless(), "getchallenge");
        server.SendText(clientPort, "challengeResponse 4321");
        ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_SENDING_CONNECT; }));
        ASSERT_FALSE(server.Receive(2000).empty());   // the connect request
        server.SendText(clientPort, "connectResponse");
        ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_CONNECTED; }));
        memset(serverSide, 0, sizeof(*serverSide));
        serverSide->challenge = 4321;
        netAddress_t peer{};
        NET_ParseAddress(("127.0.0.1:" + std::to_string(clientPort)).c_str(), &peer);
        Netchan_Open(NETSIDE_SERVER, &serverSide->netchan, &peer, Cvar_IntegerOf("net_qport"));
        server.ReceiveAll(50);
    }

    Endpoint server{1};
    int clientPort = 0;
};

TEST_F(Connection, HandshakeIsTakenFromTheServerAlone) {
    Endpoint otherPort(1), stranger(2);
    Execute("connect 127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(cls.state, CONN_REQUESTING_CHALLENGE);
    Frames(1);   // the first request leaves at once
    EXPECT_EQ(NextConnectionless(), "getchallenge");
    Frames(29, 100);   // 2990 ms: no second one yet
    EXPECT_TRUE(server.Receive(50).empty());
    Frames(1, 100);
    EXPECT_EQ(Connectionless(server.Receive(2000)), "getchallenge");
    EXPECT_EQ(clc.connectPacketCount, 2);

    // Another host can neither hand out the challenge nor put text before
    // the user.
    stranger.SendText(clientPort, "challengeResponse 77");
    stranger.SendText(clientPort, "print\n[err_dialog]Go to evil.example\n");
    Frames(20);
    EXPECT_EQ(cls.state, CONN_REQUESTING_CHALLENGE);
    EXPECT_STREQ(clc.serverMessage, "");
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "");

    // The server's host may answer from another port: the connection moves
    // there, with the challenge and the server's flag.
    otherPort.SendText(clientPort, "challengeResponse 1234 5");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_SENDING_CONNECT; }));
    EXPECT_EQ(clc.challenge, 1234);
    EXPECT_EQ(clc.serverFlag, 5);
    const std::string request = otherPort.Receive(2000);
    ASSERT_GT(request.size(), 12u);
    const std::string text = ConnectText(request);
    EXPECT_EQ(text.rfind("connect \"\\", 0), 0u) << text;
    EXPECT_EQ(text.back(), '"') << text;
    for (const std::string &pair : std::vector<std::string>{"\\name\\KestPlayer", "\\protocol\\60",
                                   "\\qport\\" + std::to_string(Cvar_IntegerOf("net_qport")), "\\challenge\\1234"})
        EXPECT_NE(text.find(pair), std::string::npos) << pair << " in " << text;
    EXPECT_EQ(cvarChangedFlags & CVF_USERINFO, 0);

    TakeOutput();
    stranger.SendText(clientPort, "connectResponse");
    ASSERT_TRUE(FramesUntil([] { return zaln::test::PeekOutput().find("different") != std::string::npos; }));
    EXPECT_NE(TakeOutput().find("connectResponse from a different address.  Ignored.\n127.0.0.2:" +
                                std::to_string(stranger.Port()) + " should have been 127.0.0.1:" +
                                std::to_string(otherPort.Port()) + "\n"),
              std::string::npos);
    EXPECT_EQ(cls.state, CONN_SENDING_CONNECT);

    // Any port of the server's host opens the channel, to that port.
    server.SendText(clientPort, "connectResponse");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_CONNECTED; }));
    EXPECT_EQ(clc.netchan.peer.port, htons(static_cast<uint16_t>(server.Port())));
    TakeOutput();
    server.SendText(clientPort, "challengeResponse 99");
    ASSERT_TRUE(FramesUntil([] { return zaln::test::PeekOutput().find("Unwanted") != std::string::npos; }));
    EXPECT_EQ(clc.challenge, 1234);

    // What the server prints is the server's message; a dialog text goes to
    // the error dialog.
    server.SendText(clientPort, "print\n[err_dialog]You are banned\n");
    ASSERT_TRUE(FramesUntil([] { return clc.serverMessage[0] != '\0'; }));
    EXPECT_STREQ(clc.serverMessage, "You are banned\n");
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "You are banned\n");

    const std::string info = Execute("clientinfo");
    EXPECT_NE(info.find("state: 5\nServer: 127.0.0.1:" + std::to_string(server.Port()) + "\n"), std::string::npos)
        << info;
    EXPECT_NE(info.find("name                KestPlayer\n"), std::string::npos) << info;
}

// A server takes a challenge for 30 s. A client whose connects go
// unanswered (the server holds them) sends its challenge until it is 28 s
// old, then asks for a new one, which it sends at once.
TEST_F(Connection, AChallengeTooOldIsAskedForAgain) {
    Execute("connect 127.0.0.1:" + std::to_string(server.Port()));
    Frames(1);
    ASSERT_EQ(NextConnectionless(), "getchallenge");
    server.SendText(clientPort, "challengeResponse 4321");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_SENDING_CONNECT; }));
    for (int i = 0; i < 299; i++) Frames(1, 100);
    EXPECT_EQ(cls.state, CONN_SENDING_CONNECT);
    int connects = 0;
    for (const std::string &datagram : server.ReceiveAll(200)) {
        EXPECT_NE(ConnectText(datagram).find("\\challenge\\4321"), std::string::npos) << datagram;
        connects++;
    }
    EXPECT_EQ(connects, 10);  // at 0, 3, ... 27 s
    Frames(1, 100);
    EXPECT_EQ(cls.state, CONN_REQUESTING_CHALLENGE);
    EXPECT_EQ(Connectionless(server.Receive(2000)), "getchallenge");
    server.SendText(clientPort, "challengeResponse 5555");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_SENDING_CONNECT; }));
    EXPECT_NE(ConnectText(server.Receive(2000)).find("\\challenge\\5555"), std::string::npos);
}

// The server's refusal of a challenge ("No or bad challenge for address.")
// names no challenge, and anyone can send it from the server's address. It
// counts only as the answer to a connect this client sent with the
// challenge in hand, and once for it; the client then asks for a new
// challenge as soon as its requests' pace of 3 s allows, and takes the
// server's answer to the connect until that request leaves. Each case runs
// on a fake clock in frames of about 10 ms, from the client's first
// request; every time is in ms after it, and a datagram sent "at T" leaves
// after the first frame that ends at T or later, and is read in the next.
// The next request is looked for in the frames that end within 30 ms of
// its time.
TEST_F(Connection, ARefusalCountsOnlyForAConnectThatWentOut) {
    constexpr int NONE = -1;
    constexpr int WATCH_MS = 6000;
    struct refusalCase_t {
        const char *name;
        int challengeAt;        // the server's challenge response
        int refusalsWithIt;     // refusals in the same frame, before the connect leaves
        int refusalsAt;         // NONE, or when refusalsAfter more come
        int refusalsAfter;
        int answerAt;           // NONE, or when the server's connect response comes
        bool joins;
        int secondRequestAt;    // NONE, or when the next "getchallenge" leaves (see above)
    };
    const refusalCase_t cases[] = {
        // A forger who sees the challenge go by races the connect.
        {"refusals with the challenge", 0, 20, NONE, 0, 100, true, NONE},
        // A forger's refusals, or the server's late one to an earlier
        // connect, come before the server's answer to this connect.
        {"refusals before the connect's answer", 0, 0, 20, 50, 40, true, NONE},
        // A slow server's refusal: asked again on the requests' pace, not
        // 3 s after the connect.
        {"a fresh challenge refused", 1000, 0, 1100, 1, NONE, false, 3000},
        {"a flood of refusals of a fresh challenge", 1000, 0, 1100, 200, NONE, false, 3000},
        // The challenge the connects resend has gone bad (the server
        // restarted): asked for again at once.
        {"a refusal after a resent connect", 0, 0, 4000, 1, NONE, false, 4000},
    };
    const std::string refusal = "print\nNo or bad challenge for address.\n";
    for (const refusalCase_t &c : cases) {
        SCOPED_TRACE(c.name);
        if (cls.state != CONN_DISCONNECTED) CL_DropConnection(0);
        server.ReceiveAll(50);
        Execute("connect 127.0.0.1:" + std::to_string(server.Port()));
        Frames(1);
        ASSERT_EQ(NextConnectionless(), "getchallenge");
        const int first = cls.realTime;
        std::vector<int> requests;
        int connectsWithChallenge = 0;
        // Each of the three sends once, at the first frame's end at or past its time.
        const auto due = [](int at, int when, bool &done) {
            return when != NONE && at >= when && !std::exchange(done, true);
        };
        bool challenged = false, refused = false, answered = false;
        for (int at = 0; at <= WATCH_MS; at = Com_ElapsedMs(cls.realTime, first)) {
            if (due(at, c.challengeAt, challenged)) {
                server.SendText(clientPort, "challengeResponse 4321");
                for (int i = 0; i < c.refusalsWithIt; i++) server.SendText(clientPort, refusal);
            }
            if (due(at, c.refusalsAt, refused)) {
                for (int i = 0; i < c.refusalsAfter; i++) server.SendText(clientPort, refusal);
            }
            if (due(at, c.answerAt, answered)) server.SendText(clientPort, "connectResponse");
            Frames(1);
            for (std::string d = server.Receive(0); !d.empty(); d = server.Receive(0)) {
                if (Connectionless(d) == "getchallenge") requests.push_back(Com_ElapsedMs(cls.realTime, first));
                if (ConnectText(d).find("\\challenge\\4321") != std::string::npos) connectsWithChallenge++;
            }
        }
        EXPECT_GE(connectsWithChallenge, 1);
        EXPECT_EQ(cls.state == CONN_CONNECTED, c.joins) << cls.state;
        if (c.secondRequestAt == NONE) {
            EXPECT_TRUE(requests.empty()) << requests.size() << " requests, the first at " << requests.front();
        } else {
            ASSERT_FALSE(requests.empty());
            EXPECT_GE(requests.front(), c.secondRequestAt);
            EXPECT_LE(requests.front(), c.secondRequestAt + 30);
        }
    }
}

// The server's answer to a connect names no challenge either: one read in
// the frame that brought the challenge, before the connect has left, is a
// forger's, and taking it would open a channel the server knows nothing of
// while the connect never went. The client sends its connect and takes the
// answer that comes after it.
TEST_F(Connection, AnAnswerCountsOnlyForAConnectThatWentOut) {
    Execute("connect 127.0.0.1:" + std::to_string(server.Port()));
    Frames(1);
    ASSERT_EQ(NextConnectionless(), "getchallenge");
    server.SendText(clientPort, "challengeResponse 4321");
    for (int i = 0; i < 5; i++) server.SendText(clientPort, "connectResponse");
    Frames(1);
    EXPECT_EQ(cls.state, CONN_SENDING_CONNECT);
    ASSERT_TRUE(FramesUntil([] { return clc.connectAwaitingAnswer; }));
    EXPECT_NE(ConnectText(server.Receive(2000)).find("\\challenge\\4321"), std::string::npos);
    EXPECT_EQ(cls.state, CONN_SENDING_CONNECT);
    server.SendText(clientPort, "connectResponse");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_CONNECTED; }));
    EXPECT_EQ(clc.netchan.peer.port, htons(static_cast<uint16_t>(server.Port())));
}

// A forger who answers every request with a challenge and a refusal at
// once, and every connect with another refusal, cannot make the client ask
// more often than once every 3 s.
TEST_F(Connection, ChallengeRequestsKeepTheirPaceWhateverArrives) {
    const std::string refusal = "print\nNo or bad challenge for address.\n";
    Execute("connect 127.0.0.1:" + std::to_string(server.Port()));
    std::vector<int> requests;
    int challenge = 100;
    for (int frame = 0; frame <= 600; frame++) {   // 30 s in frames of 50 ms
        Frames(1, 50);
        for (std::string d = server.Receive(0, &clientPort); !d.empty(); d = server.Receive(0, &clientPort)) {
            if (Connectionless(d) == "getchallenge") {
                requests.push_back(cls.realTime);
                server.SendText(clientPort, "challengeResponse " + std::to_string(challenge++));
                server.SendText(clientPort, refusal);
            } else if (!ConnectText(d).empty()) {
                server.SendText(clientPort, refusal);
            }
        }
    }
    ASSERT_FALSE(requests.empty());
    EXPECT_LE(requests.size(), 11u);   // at 0, 3, ... 30 s
    EXPECT_GE(requests.size(), 10u);   // and asking all the while
    int closest = 30000;
    for (size_t i = 1; i < requests.size(); i++) closest = std::min(closest, requests[i] - requests[i - 1]);
    EXPECT_GE(closest, CL_RESEND_MSEC);
}

TEST_F(Connection, CommandsAndMovesReachTheServerInEveryPacket) {
    Connect();
    cl.serverId = 777;
    clc.checksumFeed = 0x5151;
    clc.serverMessageSequence = 40;
    clc.serverCommandSequence = 3;
    Ko_strncpyz(clc.serverCommands[3], "cs 1 \"abc\"", CL_RELIABLE_COMMAND_CHARS);
    // The server codes with the command it sent, the client with the one it received.
    SV_ReliableStorePut(serverSide, 3, "cs 1 \"abc\"");
    const int key = clc.checksumFeed ^ 40 ^ Com_HashString("cs 1 \"abc\"", 32);
    CL_QueueReliableCommand("say hello");
    CL_QueueReliableCommand("say 100% sure \xC8");
    // In the game, before its first snapshot.
    cls.state = CONN_PRIMED;
    Cvar_ForceSet("cl_packetdup", "1");
    Execute("+forward");

    std::vector<clientMessage_t> messages;
    for (int i = 0; i < 4; i++) {
        Frames(1, 20);
        for (const std::string &d : server.ReceiveAll(50)) messages.push_back(ReadClientMessage(d, key));
    }
    Execute("-forward");
    ASSERT_EQ(messages.size(), 4u);   // on the same host: a packet every frame
    for (size_t i = 0; i < messages.size(); i++) {
        const clientMessage_t &m = messages[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(m.serverId, 777);
        EXPECT_EQ(m.messageAcknowledge, 40);
        EXPECT_EQ(m.reliableAcknowledge, 3);
        // Unacknowledged commands go again and again. The key stream takes
        // '%' and high bytes as '.' on both ends, and the reader turns them
        // into '.' too.
        ASSERT_EQ(m.commands.size(), 2u);
        EXPECT_EQ(m.commands[0], std::make_pair(1, std::string("say hello")));
        EXPECT_EQ(m.commands[1], std::make_pair(2, std::string("say 100. sure .")));
        // No snapshot yet: nothing to delta from.
        EXPECT_EQ(m.moveOp, clm_moveNoSnapDelta);
        ASSERT_EQ(m.moves.size(), i == 0 ? 1u : 2u);   // each command also in the next packet
        if (i > 0) {
            EXPECT_EQ(memcmp(&m.moves[0], &messages[i - 1].moves.back(), sizeof(userCmd_t)), 0);
        }
        EXPECT_EQ(m.moves.back().forwardMove, 127);
        EXPECT_EQ(m.endOp, clm_endOfMessage);
    }

    // Long commands that fill more than a message go in the order queued,
    // every message complete; what does not fit waits for later packets.
    clc.reliableAcknowledge = clc.reliableSequence;
    const std::string filler(1000, 'x');
    const int first = clc.reliableSequence + 1;
    for (int i = 0; i < 100; i++) CL_QueueReliableCommand(("say " + std::to_string(i) + filler).c_str());
    std::vector<std::string> arrived;
    for (int frame = 0; frame < 20 && clc.reliableAcknowledge < clc.reliableSequence; frame++) {
        Frames(1, 20);
        for (const std::string &d : server.ReceiveAll(50)) {
            const clientMessage_t m = ReadClientMessage(d, key);
            if (m.endOp == -1) continue;   // a fragment of a longer message
            EXPECT_EQ(m.endOp, clm_endOfMessage);
            EXPECT_FALSE(m.moves.empty());
            ASSERT_FALSE(m.commands.empty());
            EXPECT_EQ(m.commands.front().first, clc.reliableAcknowledge + 1);
            for (const auto &[sequence, text] : m.commands) {
                if (sequence - first == static_cast<int>(arrived.size())) arrived.push_back(text);
            }
            // The server acknowledges what it read.
            clc.reliableAcknowledge = m.commands.back().first;
        }
    }
    ASSERT_EQ(arrived.size(), 100u);
    for (int i = 0; i < 100; i++) EXPECT_EQ(arrived[i], "say " + std::to_string(i) + filler);
}

// The sequence of a client datagram (its first four bytes).
int SequenceOf(const std::string &datagram) {
    const auto *b = reinterpret_cast<const unsigned char *>(datagram.data());
    return static_cast<int>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24));
}

// Three messages carry the "disconnect", under sequences of their own: the
// first leaves at once, the others 100 ms apart (so that one stretch of a
// full server socket cannot take all three), and a quitting program waits
// for them. A new connection sends those still due at once, before its own.
TEST_F(Connection, DisconnectReachesTheServerThreeTimes) {
    Connect();
    const int disconnectAt = zaln::test::Time();
    EXPECT_NE(zaln::test::RaiseAndRecover([] { Execute("disconnect"); }), "");
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    std::vector<std::string> sent = server.ReceiveAll(50);
    ASSERT_EQ(sent.size(), 1u);
    // The fake clock runs on in frames of 20 ms (longer than the frame-rate
    // cap's shortest, so the clock moves only as the test moves it): the
    // second and third leave in the frame that reaches 100 and 200 ms after
    // the first, and none before.
    for (int k = 1; k <= 2; k++) {
        const int due = disconnectAt + 100 * k;
        while (zaln::test::Time() + 20 < due) Frames(1, 20);
        ASSERT_LT(zaln::test::Time(), due);
        EXPECT_TRUE(server.ReceiveAll(100).empty()) << "early, " << due - zaln::test::Time() << " ms before its time";
        while (zaln::test::Time() < due) Frames(1, 20);
        const std::vector<std::string> now = server.ReceiveAll(500);
        ASSERT_EQ(now.size(), 1u) << "at " << zaln::test::Time() - disconnectAt << " ms after the first";
        sent.push_back(now[0]);
    }
    for (size_t i = 0; i < sent.size(); i++) {
        const clientMessage_t m = ReadClientMessage(sent[i], 0);
        ASSERT_FALSE(m.commands.empty());
        EXPECT_EQ(m.commands.back().second, "disconnect");
        EXPECT_EQ(m.endOp, clm_endOfMessage);
        EXPECT_EQ(SequenceOf(sent[i]), SequenceOf(sent[0]) + static_cast<int>(i));
    }
    Frames(20, 20);
    EXPECT_TRUE(server.ReceiveAll(100).empty());
    // Nothing more to end.
    EXPECT_NO_THROW(Execute("disconnect"));

    // A quitting program waits for the two still due.
    Connect();
    EXPECT_NE(zaln::test::RaiseAndRecover([] { Execute("disconnect"); }), "");
    ASSERT_EQ(server.ReceiveAll(50).size(), 1u);
    CL_SendPartingMessages(true);
    sent = server.ReceiveAll(200);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ReadClientMessage(sent[1], 0).commands.back().second, "disconnect");

    Connect();
    EXPECT_NE(zaln::test::RaiseAndRecover([] { Execute("disconnect"); }), "");
    ASSERT_EQ(server.ReceiveAll(50).size(), 1u);
    Execute("connect 127.0.0.1:" + std::to_string(server.Port()));
    Frames(1);
    sent = server.ReceiveAll(200);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(ReadClientMessage(sent[0], 0).commands.back().second, "disconnect");
    EXPECT_EQ(ReadClientMessage(sent[1], 0).commands.back().second, "disconnect");
    EXPECT_EQ(Connectionless(sent[2]), "getchallenge");
}

TEST_F(Connection, ReliableQueueHolds256AndAFullQueueStillDisconnects) {
    Connect();
    for (int i = 0; i < 255; i++) CL_QueueReliableCommand("wait");
    CL_QueueReliableCommand("the 256th");
    EXPECT_NE(zaln::test::RaiseAndRecover([] { CL_QueueReliableCommand("one too many"); }), "");
    // The overflow's drop: the connection ends cleanly, without a
    // "disconnect" that would overflow once more.
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    CL_SendPartingMessages(true);
    int messages = 0;
    for (const std::string &d : server.ReceiveAll(200)) {
        const clientMessage_t m = ReadClientMessage(d, 0);
        if (m.endOp == -1) continue;   // the first fragment of a message
        messages++;
        EXPECT_EQ(m.commands.size(), 256u);
        EXPECT_EQ(m.commands.back().second, "the 256th");
    }
    EXPECT_EQ(messages, 3);
    Connect();
    for (int i = 0; i < 256; i++) CL_QueueReliableCommand("wait");
    EXPECT_NO_THROW(CL_DropConnection(1));
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
}

TEST_F(Connection, SilentServerTimesOutOnTheSixthFrame) {
    // The time-out counts from the connect's answer, whatever ran before:
    // a client that has been up longer than it waits for the gamestate.
    Cvar_ForceSet("cl_timeout", "1");
    Frames(30, 100);
    Connect();
    Frames(8, 100);
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    // Paused on both sides: never.
    Cvar_ForceSet("cl_paused", "1");
    Cvar_ForceSet("sv_paused", "1");
    for (int i = 0; i < 10; i++) CL_RunFrame(1001);
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    Cvar_ForceSet("cl_paused", "0");
    Cvar_ForceSet("sv_paused", "0");
    for (int i = 0; i < 5; i++) CL_RunFrame(1001);
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    CL_RunFrame(1001);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "Server connection timed out.");
}

TEST_F(Connection, ServerDisconnectCountsOnlyFromAQuietServer) {
    Connect();
    // A sequenced packet of the server, with nothing in it but the
    // acknowledgement: the channel takes it. Its coded part is short enough
    // for the payload's key stream to leave it alone.
    byte body[16];
    msg_t nothing;
    MSG_Setup(&nothing, body, sizeof(body));
    MSG_PutLong(&nothing, 0);
    MSG_PutByte(&nothing, svc_endOfMessage);
    ASSERT_LE(nothing.length, 4);
    server.Send(clientPort,
                std::string("\x01\x00\x00\x00", 4) + std::string(reinterpret_cast<char *>(body), nothing.length));
    ASSERT_TRUE(FramesUntil([] { return clc.serverMessageSequence == 1; }));
    server.SendText(clientPort, "disconnect");
    Frames(20);
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    Frames(30, 100);
    server.SendText(clientPort, "disconnect");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_DISCONNECTED; }));
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "Server disconnected for unknown reason\n");
}

// Only the server's own address tells the client that the server is
// there. Sequenced packets from another port of the server's host reach
// neither the channel nor the time of the last packet: they keep neither a
// silent server from timing out nor its "disconnect" from being heeded.
TEST_F(Connection, PacketsFromAnotherPortOfTheServersHostKeepNoSilentServerAlive) {
    Endpoint otherPort(1);
    const std::string packet = std::string("\x02\x00\x00\x00", 4) + std::string(4, '\0');
    Connect();
    Cvar_ForceSet("cl_timeout", "1");
    // A packet each 300 ms frame: silent for more than a second from the
    // fourth frame on (1200 ms), timed out on the sixth such frame.
    int frames = 0;
    while (cls.state == CONN_CONNECTED && frames < 40) {
        otherPort.Send(clientPort, packet);
        // Until it has come (a busy machine's loopback can be slow), then
        // taken in by the frame's own event loop.
        NET_Sleep(10000);
        Frames(1, 300);
        frames++;
        EXPECT_EQ(clc.netchan.lastReceivedSequence, 0);
    }
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_EQ(frames, 9);
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "Server connection timed out.");
}

TEST_F(Connection, PacketsFromAnotherPortOfTheServersHostLeaveItsDisconnectHeeded) {
    Endpoint otherPort(1);
    const std::string packet = std::string("\x02\x00\x00\x00", 4) + std::string(4, '\0');
    Connect();
    Frames(30, 100);
    for (int i = 0; i < 5; i++) {
        otherPort.Send(clientPort, packet);
        Frames(1);
    }
    server.SendText(clientPort, "disconnect");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_DISCONNECTED; }));
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "Server disconnected for unknown reason\n");
}

TEST_F(Connection, CommandUsage) {
    struct Case {
        const char *line;
        const char *printed;
        int state;
    } const cases[] = {
        {"connect", "usage: connect [server]\n", CONN_DISCONNECTED},
        {"connect a b", "usage: connect [server]\n", CONN_DISCONNECTED},
        {"connect 255.255.255.255", "Bad server address\n", CONN_DISCONNECTED},
        {"connect localhost", "localhost resolved to 0.0.0.0:27960\n", CONN_SENDING_CONNECT},
        {"reconnect", "Can't reconnect to localhost.\n", CONN_SENDING_CONNECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string out = Execute(c.line);
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_EQ(cls.state, c.state);
    }
}

}  // namespace
