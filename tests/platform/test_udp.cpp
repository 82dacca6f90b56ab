// UDP networking on 127.0.0.1: the port search, receiving into a bounded
// message, the LAN rules, and a client and a server net channel of this
// process talking through a relay of the test's own that drops, duplicates
// and reorders datagrams.
#include <gtest/gtest.h>

#include <SDL2/SDL_net.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/common.h"
#include "platform/platform.h"
#include "tests/common/net_core_fixture.h"
#include "tests/shim/ports.h"
#include "tests/shim/shim.h"

namespace {

using Clock = std::chrono::steady_clock;

// The first port the engine tries: one this test holds itself (the system
// picks it), so the engine must move on.
int basePort;
int BasePort() { return basePort; }

// n consecutive ports bound by the test, from some start on (or from a port
// the system picks, for start 0).
std::vector<UDPsocket> HoldPorts(int from, int n, int *first) {
    if (from == 0) {
        UDPsocket s = SDLNet_UDP_Open(0);
        if (!s) return {};
        if (n == 1) {
            *first = zaln::test::PortOf(s);
            return {s};
        }
        from = zaln::test::PortOf(s);
        SDLNet_UDP_Close(s);
    }
    for (int start = from; start < 65000; start += 16) {
        std::vector<UDPsocket> held;
        for (int p = start; p < start + n; p++) {
            UDPsocket s = SDLNet_UDP_Open(Uint16(p));
            if (!s) break;
            held.push_back(s);
        }
        if (int(held.size()) == n) {
            *first = start;
            return held;
        }
        for (UDPsocket s : held) SDLNet_UDP_Close(s);
    }
    return {};
}

std::string startupOutput;

netAddress_t LocalAddress(int port) {
    netAddress_t a{};
    a.type = ADDR_IP;
    a.ip[0] = 127;
    a.ip[3] = 1;
    byte *p = reinterpret_cast<byte *>(&a.port);
    p[0] = byte(port >> 8);
    p[1] = byte(port);
    return a;
}

IPaddress SdlAddress(int port) { return zaln::test::LoopbackAddress(port); }

int SocketPort(UDPsocket socket) { return zaln::test::PortOf(socket); }

class UdpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool started;
        if (started) return;
        started = true;
        ASSERT_EQ(SDLNet_Init(), 0);
        // The test keeps holding this port, so the engine must move on.
        std::vector<UDPsocket> held = HoldPorts(0, 1, &basePort);
        ASSERT_EQ(held.size(), 1u);
        zaln::test::StartNetCore("udp", "+set net_port " + std::to_string(BasePort()));
        zaln::test::TakeOutput();
        NET_Init();
        startupOutput = zaln::test::TakeOutput();
        SDLNet_UDP_Close(held[0]);
    }
    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        zaln::test::TakeOutput();
    }
    static int EnginePort() { return Cvar_IntegerOf("net_port"); }
};

TEST_F(UdpTest, BusyPortMovesToTheNextOne) {
    const int p = BasePort();
    EXPECT_NE(startupOutput.find("SDL_net initialized.\n"), std::string::npos) << startupOutput;
    std::string expected = "Opening IP socket: localhost:" + std::to_string(p) + "\nWARNING: UDP_OpenSocket: socket: ";
    EXPECT_NE(startupOutput.find(expected), std::string::npos) << startupOutput;
    // Normally the next port; another process may hold that one too.
    EXPECT_GT(EnginePort(), p);
    EXPECT_LT(EnginePort(), p + NET_PORT_TRIES);
    EXPECT_NE(startupOutput.find("Opening IP socket: localhost:" + std::to_string(EnginePort()) + "\nHostname: "),
              std::string::npos)
        << startupOutput;
    EXPECT_NE(startupOutput.find("IP: 127.0.0.1\n"), std::string::npos) << startupOutput;
    EXPECT_STREQ(Cvar_StringOf("net_port"), std::to_string(EnginePort()).c_str());
    // What the tests read of a started program's output: the port it
    // opened, from the socket's report and, before that is out, from the
    // port tried last.
    EXPECT_EQ(zaln::test::ReportedPort(startupOutput), EnginePort()) << startupOutput;
    EXPECT_EQ(zaln::test::ReportedPort(startupOutput.substr(0, startupOutput.find("UDP port "))), EnginePort());
}

// What the system reports of a socket of this process bound to the port:
// its receive buffer in the terms of a request (Linux reports twice what it
// took), or -1 when no datagram socket of this process holds the port.
long ReceiveBufferOfPort(int port) {
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        int type = 0;
        socklen_t length = sizeof(type);
        sockaddr_in bound{};
        socklen_t boundLength = sizeof(bound);
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM) continue;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLength) != 0 || bound.sin_family != AF_INET ||
            ntohs(bound.sin_port) != port) {
            continue;
        }
        int size = 0;
        length = sizeof(size);
        if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0) return -1;
        return size / 2;
    }
    return -1;
}

long SystemSetting(const char *path) {
    long value = 0;
    if (FILE *f = fopen(path, "r")) {
        if (fscanf(f, "%ld", &value) != 1) value = 0;
        fclose(f);
    }
    return value;
}

// Whether this process may take a receive buffer past the system's cap.
bool MayPassReceiveLimit() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> CAP_NET_ADMIN) & 1;
    }
    return false;
}

constexpr long kAskedBuffer = 8L * 1024 * 1024;

// The receive buffer the engine's socket reports, and the line it printed
// about it: the figure the system holds, whatever the port.
void ExpectReportedBuffer(const std::string &out, int port, long expected) {
    EXPECT_NE(out.find("UDP port " + std::to_string(port) + ": receive buffer of " + std::to_string(expected) +
                       " bytes\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(ReceiveBufferOfPort(port), expected) << out;
}

// The socket asks for a receive buffer far above the system's default
// (where a flood of datagrams overflows in milliseconds): a process allowed
// to pass the system's cap (CAP_NET_ADMIN) gets all of it, any other what
// net.core.rmem_max allows, and then a warning says how to allow more. The
// same on the port asked for and on one the system picks (net_port 0),
// where net_port then holds the port picked and the socket takes
// datagrams there.
TEST_F(UdpTest, TheSocketGetsALargeReceiveBufferOnAnyPort) {
    const long cap = SystemSetting("/proc/sys/net/core/rmem_max");
    ASSERT_GT(cap, 0);
    ASSERT_GT(kAskedBuffer, SystemSetting("/proc/sys/net/core/rmem_default"));
    const long expected = MayPassReceiveLimit() ? kAskedBuffer : std::min(cap, kAskedBuffer);
    const std::string warning = "WARNING: the system granted a UDP receive buffer of " + std::to_string(expected) +
                                " bytes, not the 8388608 asked; raise net.core.rmem_max to 8388608 or more to allow "
                                "them\n";

    ExpectReportedBuffer(startupOutput, EnginePort(), expected);
    EXPECT_EQ(startupOutput.find(warning) != std::string::npos, expected < kAskedBuffer) << startupOutput;

    const int previous = EnginePort();
    Cvar_SetChecked("net_port", "0");
    NET_Config(false);
    NET_Config(true);
    std::string out = zaln::test::TakeOutput();
    const int picked = EnginePort();
    EXPECT_NE(out.find("Opening IP socket: localhost:0\nHostname: "), std::string::npos) << out;
    EXPECT_NE(picked, 0) << out;
    EXPECT_STREQ(Cvar_StringOf("net_port"), std::to_string(picked).c_str());
    ExpectReportedBuffer(out, picked, expected);
    // The tests read the port picked from the socket's report; until that
    // is out, port 0 is no port.
    EXPECT_EQ(zaln::test::ReportedPort(out), picked) << out;
    EXPECT_EQ(zaln::test::ReportedPort(out.substr(0, out.find("UDP port "))), 0) << out;
    EXPECT_EQ(out.find(warning) != std::string::npos, expected < kAskedBuffer) << out;

    // The socket on the picked port takes datagrams.
    UDPsocket sender = SDLNet_UDP_Open(0);
    ASSERT_NE(sender, nullptr);
    Uint8 data[3] = {7, 8, 9};
    UDPpacket packet{};
    packet.channel = -1;
    packet.data = data;
    packet.len = packet.maxlen = sizeof(data);
    packet.address = SdlAddress(picked);
    ASSERT_EQ(SDLNet_UDP_Send(sender, -1, &packet), 1);
    const netAddress_t senderAddress = LocalAddress(SocketPort(sender));
    byte buffer[64];
    msg_t msg;
    netAddress_t from;
    bool got = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(20); !got && Clock::now() < deadline;) {
        MSG_Setup(&msg, buffer, sizeof(buffer));
        if (!NET_GetPacket(&from, &msg)) {
            NET_Sleep(100);  // until a datagram is there, or a while
        } else if (NET_CompareAdr(&from, &senderAddress)) {
            got = true;
        }
    }
    SDLNet_UDP_Close(sender);
    ASSERT_TRUE(got) << "nothing arrived on the picked port";
    EXPECT_EQ(msg.length, 3);
    EXPECT_EQ(buffer[2], 9);

    Cvar_SetChecked("net_port", std::to_string(previous).c_str());
    NET_Config(false);
    NET_Config(true);
}

// Where the system grants less than asked, the warning names both figures
// and the setting that allows the request; a process allowed to pass the
// cap does so only when it may, and then has no warning to give. The
// request here is a little above what net.core.rmem_max allows.
TEST_F(UdpTest, AReceiveBufferCutByTheSystemIsAWarning) {
    const long cap = SystemSetting("/proc/sys/net/core/rmem_max");
    ASSERT_GT(cap, 0);
    ASSERT_LT(cap, 1L << 30) << "this system grants any receive buffer; nothing to cut";
    const int asked = int(cap + 65536);
    const std::string cut = "WARNING: the system granted a UDP receive buffer of " + std::to_string(cap) +
                            " bytes, not the " + std::to_string(asked) + " asked; raise net.core.rmem_max to " +
                            std::to_string(asked) + " or more to allow them\n";
    const int previous = EnginePort();
    auto reopen = [](int bytes, bool mayPassLimit) {
        NET_SetReceiveBufferRequest(bytes, mayPassLimit);
        NET_Config(false);
        NET_Config(true);
        return zaln::test::TakeOutput();
    };

    std::string out = reopen(asked, false);
    ExpectReportedBuffer(out, EnginePort(), cap);
    EXPECT_NE(out.find(cut), std::string::npos) << out;
    // The warning comes once, after the socket's report.
    EXPECT_EQ(out.find("WARNING: the system granted"), out.rfind("WARNING: the system granted")) << out;
    EXPECT_LT(out.find("UDP port "), out.find(cut)) << out;

    out = reopen(asked, true);
    if (MayPassReceiveLimit()) {
        ExpectReportedBuffer(out, EnginePort(), asked);
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    } else {
        ExpectReportedBuffer(out, EnginePort(), cap);
        EXPECT_NE(out.find(cut), std::string::npos) << out;
    }

    // A request within the cap is granted whole, quietly.
    out = reopen(int(cap / 2), false);
    ExpectReportedBuffer(out, EnginePort(), cap / 2);
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;

    Cvar_SetChecked("net_port", std::to_string(previous).c_str());
    reopen(0, true);
}

TEST_F(UdpTest, NameResolution) {
    netAddress_t a;
    memset(&a, 0x77, sizeof(a));
    ASSERT_TRUE(Sys_StringToAdr("127.0.0.1", &a));
    netAddress_t expected = LocalAddress(0);
    EXPECT_EQ(memcmp(&a, &expected, sizeof(a)), 0);
    ASSERT_TRUE(Sys_StringToAdr("localhost", &a));
    EXPECT_EQ(memcmp(&a, &expected, sizeof(a)), 0);
}

TEST_F(UdpTest, LanRules) {
    const byte none[1][4] = {};
    Sys_SetLocalAddresses(none, 0);
    netAddress_t loop{};
    loop.type = ADDR_LOOPBACK;
    EXPECT_TRUE(Sys_IsLANAddress(&loop));
    netAddress_t home = LocalAddress(1);
    EXPECT_TRUE(Sys_IsLANAddress(&home));
    netAddress_t other = LocalAddress(1);
    other.ip[3] = 2;
    EXPECT_FALSE(Sys_IsLANAddress(&other));  // 127.0.0.2 needs a local 127 address

    struct {
        byte local[4];
        byte address[4];
        bool lan;
    } cases[] = {
        {{192, 168, 1, 5}, {192, 168, 7, 9}, true},
        {{192, 168, 1, 5}, {192, 169, 1, 5}, false},
        {{192, 168, 1, 5}, {192, 168, 1, 200}, true},
        {{172, 20, 0, 3}, {172, 31, 9, 9}, true},
        {{172, 20, 0, 3}, {172, 32, 0, 1}, false},
        {{172, 20, 0, 3}, {172, 20, 77, 1}, true},
        {{10, 0, 0, 2}, {10, 200, 1, 1}, true},
        {{10, 0, 0, 2}, {11, 0, 0, 2}, false},
        {{127, 0, 0, 1}, {127, 0, 0, 2}, true},
        {{200, 1, 2, 3}, {200, 1, 2, 99}, true},
        {{200, 1, 2, 3}, {200, 1, 3, 3}, false},
    };
    for (const auto &c : cases) {
        Sys_SetLocalAddresses(&c.local, 1);
        netAddress_t a = LocalAddress(27960);
        memcpy(a.ip, c.address, 4);
        EXPECT_EQ(Sys_IsLANAddress(&a), c.lan) << NET_AddressToText(&a);
        a.type = ADDR_IPX;
        EXPECT_FALSE(Sys_IsLANAddress(&a));
    }

    const byte two[2][4] = {{10, 1, 2, 3}, {192, 168, 0, 4}};
    Sys_SetLocalAddresses(two, 2);
    Sys_ShowIP();
    Sys_ShowIP();
    EXPECT_EQ(zaln::test::TakeOutput(), "IP: 10.1.2.3\nIP: 192.168.0.4\nIP: 10.1.2.3\nIP: 192.168.0.4\n");
}

TEST_F(UdpTest, ReceivesIntoTheMessagesOwnCapacity) {
    UDPsocket sender = SDLNet_UDP_Open(0);
    ASSERT_NE(sender, nullptr);
    const int senderPort = SocketPort(sender);
    auto send = [&](int length) {
        std::vector<Uint8> data(size_t(length), 0xAB);
        UDPpacket packet{};
        packet.channel = -1;
        packet.data = data.data();
        packet.len = length;
        packet.maxlen = length;
        packet.address = SdlAddress(EnginePort());
        ASSERT_EQ(SDLNet_UDP_Send(sender, -1, &packet), 1);
    };
    const netAddress_t expectedFrom = LocalAddress(senderPort);
    const std::string refusedFromOthers = "Oversize packet from ";
    const std::string refusedFromSender = refusedFromOthers + NET_AddressToText(&expectedFrom) + "\n";
    auto receive = [&](msg_t *msg, netAddress_t *from) {
        // A bound for a busy machine: a datagram on the loopback is there at
        // once unless the test is kept off the processor. Only the sender's
        // datagrams count: another program's that reach the port (and the
        // engine's refusal of one) are passed over.
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            std::string before = zaln::test::PeekOutput();
            if (NET_GetPacket(from, msg)) {
                if (NET_CompareAdr(from, &expectedFrom)) return true;
                continue;
            }
            std::string now = zaln::test::PeekOutput();
            if (now != before) {
                if (now.size() >= refusedFromSender.size() &&
                    now.compare(now.size() - refusedFromSender.size(), std::string::npos, refusedFromSender) == 0)
                    return false;
                if (now.size() > before.size() && now.compare(before.size(), refusedFromOthers.size(), refusedFromOthers) == 0) {
                    zaln::test::TakeOutput();
                    continue;
                }
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "nothing arrived";
        return false;
    };

    // The buffer is exactly its capacity long, so the sanitizer sees any byte
    // written past it.
    const int capacity = 100;
    std::unique_ptr<byte[]> buffer(new byte[capacity]);
    msg_t msg;
    MSG_Setup(&msg, buffer.get(), capacity);
    netAddress_t from;

    send(capacity - 1);
    ASSERT_TRUE(receive(&msg, &from));
    EXPECT_EQ(msg.length, capacity - 1);
    EXPECT_EQ(msg.readOffset, 0);
    EXPECT_TRUE(NET_CompareAdr(&from, &expectedFrom));
    EXPECT_EQ(buffer[capacity - 2], 0xAB);

    // A datagram that fills the buffer may have been cut: it is refused.
    for (int length : {capacity, capacity + 1, 5000}) {
        zaln::test::TakeOutput();
        send(length);
        EXPECT_FALSE(receive(&msg, &from));
        EXPECT_EQ(zaln::test::TakeOutput(), "Oversize packet from 127.0.0.1:" + std::to_string(senderPort) + "\n");
    }
    SDLNet_UDP_Close(sender);
}

// The dedicated server's wait: a quiet socket wakes it at its first
// datagram; once datagrams came, the socket is looked at again a
// millisecond later whatever arrives, so a busy server reads a
// millisecond's datagrams in one pass; with nothing received since, the
// wait is quiet again and lasts its whole time.
TEST_F(UdpTest, AQuietSocketWakesAtItsDatagramABusyOneAMillisecondLater) {
    msg_t msg;
    byte buffer[64];
    MSG_Setup(&msg, buffer, sizeof(buffer));
    netAddress_t from;
    UDPsocket sender = SDLNet_UDP_Open(0);
    ASSERT_NE(sender, nullptr);
    const netAddress_t senderAddress = LocalAddress(SocketPort(sender));
    // A datagram of another program (one still sending to a port that has
    // since changed hands) ends a wait as well; a wait it cut short is
    // measured again.
    Clock::duration quietWait{};
    bool ours = false;
    for (int attempt = 0; attempt < 5 && !ours; attempt++) {
        while (NET_GetPacket(&from, &msg)) {
        }
        NET_Sleep(1);  // whatever came before is forgotten
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Uint8 data[4] = {1, 2, 3, 4};
            UDPpacket packet{};
            packet.channel = -1;
            packet.data = data;
            packet.len = packet.maxlen = sizeof(data);
            packet.address = SdlAddress(EnginePort());
            SDLNet_UDP_Send(sender, -1, &packet);
        });
        auto start = Clock::now();
        NET_Sleep(20000);
        quietWait = Clock::now() - start;
        late.join();
        ASSERT_TRUE(NET_GetPacket(&from, &msg));
        ours = NET_CompareAdr(&from, &senderAddress);
    }
    SDLNet_UDP_Close(sender);
    ASSERT_TRUE(ours) << "every wait was ended by other programs' datagrams";
    EXPECT_GE(quietWait, std::chrono::milliseconds(90)) << "the wait ended before the datagram";
    EXPECT_LT(quietWait, std::chrono::seconds(10)) << "the datagram did not end the wait";

    auto start = Clock::now();
    NET_Sleep(20000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "a busy socket was waited on";

    start = Clock::now();
    NET_Sleep(300);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300)) << "a quiet wait was cut short";
}

TEST_F(UdpTest, IpxBroadcastsAndSocketlessSendsAreQuiet) {
    netAddress_t ipxBroadcast{};
    ipxBroadcast.type = ADDR_BROADCAST_IPX;
    byte data[4] = {1, 2, 3, 4};
    Sys_SendPacket(4, data, &ipxBroadcast);
    EXPECT_EQ(zaln::test::TakeOutput(), "");

    // net_noudp 1 closes the socket on the next restart; sends are then quiet.
    Cvar_SetChecked("net_noudp", "1");
    NET_Restart_f();
    zaln::test::TakeOutput();
    netAddress_t somewhere = LocalAddress(EnginePort());
    Sys_SendPacket(4, data, &somewhere);
    EXPECT_EQ(zaln::test::TakeOutput(), "");
    std::vector<byte> buffer(NET_PACKET_BUFFER);
    msg_t msg;
    MSG_Setup(&msg, buffer.data(), NET_PACKET_BUFFER);
    netAddress_t from;
    EXPECT_FALSE(NET_GetPacket(&from, &msg));

    Cvar_SetChecked("net_noudp", "0");
    NET_Config(true);
    EXPECT_NE(zaln::test::TakeOutput().find("Opening IP socket"), std::string::npos);
}

TEST_F(UdpTest, TenBusyPortsLeaveNoSocket) {
    int first = 0;
    std::vector<UDPsocket> held = HoldPorts(BasePort() + 1000, NET_PORT_TRIES, &first);
    ASSERT_EQ(int(held.size()), NET_PORT_TRIES);
    const int previous = EnginePort();
    Cvar_SetChecked("net_port", std::to_string(first).c_str());
    NET_Config(false);
    NET_Config(true);
    std::string out = zaln::test::TakeOutput();
    int warnings = 0;
    for (size_t at = out.find("WARNING: UDP_OpenSocket"); at != std::string::npos;
         at = out.find("WARNING: UDP_OpenSocket", at + 1)) {
        warnings++;
    }
    EXPECT_EQ(warnings, NET_PORT_TRIES) << out;
    EXPECT_NE(out.find("Opening IP socket: localhost:" + std::to_string(first + 9) + "\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 35), "WARNING: Couldn't allocate IP port\n");

    for (UDPsocket s : held) SDLNet_UDP_Close(s);
    Cvar_SetChecked("net_port", std::to_string(previous).c_str());
    NET_Config(false);
    NET_Config(true);
    EXPECT_EQ(EnginePort(), previous);
}

// ---------------------------------------------------------------------------
// Two channels through a lossy relay

// Forwards datagrams between the engine's socket and two ports of its own:
// what the engine sends to port A comes back from port B and the other way
// round. It drops, duplicates and reorders by a fixed pseudo-random
// sequence.
class Relay {
public:
    Relay(int enginePort, uint32_t seed) : seed_(seed) {
        a_ = SDLNet_UDP_Open(0);
        b_ = SDLNet_UDP_Open(0);
        engine_ = SdlAddress(enginePort);
        buffer_.resize(2048);
    }
    ~Relay() {
        if (a_) SDLNet_UDP_Close(a_);
        if (b_) SDLNet_UDP_Close(b_);
    }
    bool Ready() const { return a_ && b_; }
    int PortA() const { return SocketPort(a_); }
    int PortB() const { return SocketPort(b_); }
    void SetImpairment(int dropPercent, int duplicatePercent, int reorderPercent) {
        drop_ = dropPercent;
        duplicate_ = duplicatePercent;
        reorder_ = reorderPercent;
    }

    // Moves what waits on both ports; returns the datagrams handled.
    int Pump() {
        int moved = Forward(a_, b_) + Forward(b_, a_);
        if (moved == 0 && held_.socket) {
            Send(held_.socket, held_.data);
            held_.socket = nullptr;
            moved++;
        }
        return moved;
    }
    int dropped = 0, duplicated = 0, reordered = 0;

private:
    struct held_t {
        UDPsocket socket = nullptr;
        std::vector<Uint8> data;
    };

    uint32_t Next() {
        seed_ = seed_ * 1664525u + 1013904223u;
        return (seed_ >> 8) % 100;
    }
    void Send(UDPsocket socket, const std::vector<Uint8> &data) {
        UDPpacket packet{};
        packet.channel = -1;
        packet.data = const_cast<Uint8 *>(data.data());
        packet.len = int(data.size());
        packet.maxlen = int(data.size());
        packet.address = engine_;
        SDLNet_UDP_Send(socket, -1, &packet);
    }
    int Forward(UDPsocket in, UDPsocket out) {
        int moved = 0;
        UDPpacket packet{};
        packet.data = buffer_.data();
        packet.maxlen = int(buffer_.size());
        while (SDLNet_UDP_Recv(in, &packet) == 1) {
            // Only the engine's datagrams are the link's; another program's
            // that reach the relay's port are not passed on.
            if (!zaln::test::SameSender(packet.address, engine_)) continue;
            moved++;
            std::vector<Uint8> data(packet.data, packet.data + packet.len);
            if (Next() < uint32_t(drop_)) {
                dropped++;
                continue;
            }
            if (!held_.socket && Next() < uint32_t(reorder_)) {
                held_.socket = out;
                held_.data = data;
                reordered++;
                continue;
            }
            Send(out, data);
            if (Next() < uint32_t(duplicate_)) {
                Send(out, data);
                duplicated++;
            }
            if (held_.socket) {
                Send(held_.socket, held_.data);
                held_.socket = nullptr;
            }
        }
        return moved;
    }

    UDPsocket a_ = nullptr, b_ = nullptr;
    IPaddress engine_;
    std::vector<Uint8> buffer_;
    held_t held_;
    uint32_t seed_;
    int drop_ = 0, duplicate_ = 0, reorder_ = 0;
};

class UdpChannelTest : public UdpTest {
protected:
    void SetUp() override {
        UdpTest::SetUp();
        relay_ = std::make_unique<Relay>(EnginePort(), 20240601u);
        ASSERT_TRUE(relay_->Ready());
        relayA_ = LocalAddress(relay_->PortA());
        relayB_ = LocalAddress(relay_->PortB());
        client_ = std::make_unique<netChannel_t>();
        server_ = std::make_unique<netChannel_t>();
        // The client's peer is the relay's port A: what it sends there comes
        // back from port B to the server, whose peer is port B.
        Netchan_Open(NETSIDE_CLIENT, client_.get(), &relayA_, 0);
        Netchan_Open(NETSIDE_SERVER, server_.get(), &relayB_, Cvar_IntegerOf("net_qport"));
        buffer_.assign(NET_PACKET_BUFFER, 0);
    }
    void TearDown() override { Cvar_ForceSet("showdrop", "0"); }

    // Pumps relay and engine until both are idle; completed messages go to
    // the receivers' lists.
    void PumpUntilIdle() {
        int idleRounds = 0;
        while (idleRounds < 3) {
            int moved = relay_->Pump();
            msg_t msg;
            MSG_Setup(&msg, buffer_.data(), NET_PACKET_BUFFER);
            netAddress_t from;
            while (NET_GetPacket(&from, &msg)) {
                // Only what the relay sends belongs to the channels: from
                // port A the server's datagram forwarded to the client, from
                // port B the client's forwarded to the server. Another
                // program's datagram that reaches the engine's port is none
                // of them.
                const bool toClient = NET_CompareAdr(&from, &relayA_);
                if (!toClient && !NET_CompareAdr(&from, &relayB_)) {
                    strays_++;
                    MSG_Setup(&msg, buffer_.data(), NET_PACKET_BUFFER);
                    continue;
                }
                moved++;
                netChannel_t *channel = toClient ? client_.get() : server_.get();
                if (Netchan_Receive(channel, &msg)) {
                    auto &list = channel == server_.get() ? atServer_ : atClient_;
                    list.emplace_back(msg.data + msg.readOffset, msg.data + msg.length);
                    int sequence = msg.data[0] | (msg.data[1] << 8) | (msg.data[2] << 16) | (msg.data[3] << 24);
                    auto &last = channel == server_.get() ? lastAtServer_ : lastAtClient_;
                    EXPECT_GT(sequence, last) << "a sequence delivered twice or backwards";
                    last = sequence;
                }
                MSG_Setup(&msg, buffer_.data(), NET_PACKET_BUFFER);
            }
            if (moved == 0) {
                idleRounds++;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            } else {
                idleRounds = 0;
            }
        }
    }

    // Sends the message until the receiver has it, as the payload layer's
    // acknowledgements would; returns the attempts it took.
    int Deliver(netChannel_t *from, const std::vector<byte> &message, Clock::time_point deadline) {
        auto &list = from == client_.get() ? atServer_ : atClient_;
        for (int attempt = 1;; attempt++) {
            list.clear();
            Netchan_Transmit(from, int(message.size()), message.data());
            PumpUntilIdle();
            while (from->pendingFragments) {
                Netchan_SendNextFragment(from);
                PumpUntilIdle();
            }
            for (const auto &m : list) {
                EXPECT_EQ(m, message) << "a message arrived changed, size " << message.size();
            }
            if (!list.empty()) return attempt;
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "message of " << message.size() << " bytes never arrived";
                return attempt;
            }
        }
    }

    std::unique_ptr<Relay> relay_;
    netAddress_t relayA_, relayB_;
    std::unique_ptr<netChannel_t> client_, server_;
    std::vector<byte> buffer_;
    std::vector<std::vector<byte>> atServer_, atClient_;
    int lastAtServer_ = 0, lastAtClient_ = 0;
    int strays_ = 0;  // datagrams from others, passed over
};

std::vector<byte> Pattern(int size, uint32_t salt) {
    std::vector<byte> data(static_cast<size_t>(size));
    for (byte &b : data) {
        salt = salt * 1103515245u + 12345u;
        b = byte(salt >> 23);
    }
    return data;
}

TEST_F(UdpChannelTest, CleanLinkCarriesEveryFragmentBoundary) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::vector<int> sizes = {1, 2, 3, 4, 100, 1299, 1300, 1301, 2599, 2600, 2601, 3900, 16384,
                              MAX_MSGLEN - 4, MAX_MSGLEN - 3, MAX_MSGLEN - 1, MAX_MSGLEN};
    for (int size : sizes) {
        EXPECT_EQ(Deliver(client_.get(), Pattern(size, uint32_t(size)), deadline), 1) << size;
        EXPECT_EQ(Deliver(server_.get(), Pattern(size, uint32_t(size) + 7), deadline), 1) << size;
    }
    EXPECT_EQ(client_->nextSendSequence, int(sizes.size()) + 1);
    EXPECT_EQ(server_->lastReceivedSequence, int(sizes.size()));
    EXPECT_EQ(server_->droppedCount, 0);
}

// Another run's program on the same machine sends to the ports this test
// holds (13-byte datagrams starting 0xAA, as a client's sequenced packets
// look): the channels still carry only what the relay passes between them.
TEST_F(UdpChannelTest, OtherProgramsDatagramsAreNotTheLinks) {
    UDPsocket stranger = SDLNet_UDP_Open(0);
    ASSERT_NE(stranger, nullptr);
    const auto spray = [&](int rounds) {
        for (int i = 0; i < rounds; i++) {
            for (int port : {EnginePort(), relay_->PortA(), relay_->PortB()}) {
                // A sequence that starts 0xAA and grows, a qport and a few
                // bytes: what the channel would take for its next message.
                Uint8 data[13];
                std::memset(data, 0xAA, sizeof(data));
                data[1] = Uint8(i);
                data[2] = data[3] = 0;
                UDPpacket packet{};
                packet.channel = -1;
                packet.data = data;
                packet.len = packet.maxlen = sizeof(data);
                packet.address = SdlAddress(port);
                SDLNet_UDP_Send(stranger, -1, &packet);
            }
        }
    };
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (int size : {16384, MAX_MSGLEN - 4, 100}) {
        spray(8);
        EXPECT_EQ(Deliver(client_.get(), Pattern(size, uint32_t(size)), deadline), 1) << size;
        spray(8);
        EXPECT_EQ(Deliver(server_.get(), Pattern(size, uint32_t(size) + 7), deadline), 1) << size;
    }
    SDLNet_UDP_Close(stranger);
    EXPECT_GT(strays_, 0) << "no stray datagram reached the engine";
    EXPECT_EQ(server_->droppedCount, 0);
    EXPECT_EQ(client_->droppedCount, 0);
}

TEST_F(UdpChannelTest, LossyLinkDeliversIntactMessagesOnly) {
    Cvar_ForceSet("showdrop", "1");
    relay_->SetImpairment(4, 5, 5);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    uint32_t seed = 77;
    int retries = 0;
    for (int i = 0; i < 120; i++) {
        seed = seed * 1664525u + 1013904223u;
        int size = i < 8 ? 1 + i * 1299 / 7 : 1 + int((seed >> 8) % MAX_MSGLEN) / (i % 3 == 0 ? 1 : 8);
        retries += Deliver(i % 2 ? client_.get() : server_.get(), Pattern(size, seed), deadline) - 1;
        if (HasFailure()) break;
    }
    EXPECT_GT(relay_->dropped, 0);
    EXPECT_GT(relay_->duplicated, 0);
    EXPECT_GT(relay_->reordered, 0);
    EXPECT_GT(retries, 0);
    std::string log = zaln::test::TakeOutput();
    const std::string fromA = std::string(NET_AddressToText(&relayA_)) + ":";
    const std::string fromB = std::string(NET_AddressToText(&relayB_)) + ":";
    // Each side reports against its own peer's address.
    EXPECT_NE(log.find(fromB + "Dropped "), std::string::npos);
    EXPECT_NE(log.find(fromA + "Dropped "), std::string::npos);
    EXPECT_NE(log.find("Out of order packet"), std::string::npos);
    EXPECT_NE(log.find("Dropped a message fragment\n"), std::string::npos);
}

// Last: a fatal error takes the core down.
class UdpFatalTest : public UdpTest {};

TEST_F(UdpFatalTest, SendingToAnAddressWithoutUdpFormIsFatal) {
    netAddress_t loop{};
    loop.type = ADDR_LOOPBACK;
    byte data[1] = {0};
    EXPECT_THROW(Sys_SendPacket(1, data, &loop), zaln::FatalError);
    EXPECT_NE(zaln::test::TakeOutput().find("Sys_SendPacket: bad address type"), std::string::npos);
}

}  // namespace
