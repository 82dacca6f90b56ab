// The platform's event queue: its ring, the typed console line from the real
// console window (on an Xvfb of the test's own) and datagrams received on
// the real UDP socket from 127.0.0.1.
#include <SDL.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "common/common.h"
#include "platform/conwin_local.h"
#include "platform/platform.h"
#include "platform/sys_net.h"
#include "tests/shim/ports.h"
#include "tests/shim/shim.h"
#include "tests/shim/xserver.h"

using zaln::test::SetTime;
using zaln::test::TakeOutput;

namespace {

class SysEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The socket's first port to try; the tests send to the one it
        // opened, which net_port tells.
        ASSERT_EQ(SDLNet_Init(), 0);
        zaln::test::StartCoreInFolder("syseventscore",
                                      (" +set net_port " + std::to_string(zaln::test::FirstPortToTry())).c_str());
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    }
    void SetUp() override { Drain(); }
    static void Drain() {
        for (;;) {
            queuedEvent_t e = Sys_GetEvent();
            if (e.ptr) Z_Free(e.ptr);
            if (e.type == EVT_NONE) break;
        }
        TakeOutput();
    }
};

TEST_F(SysEvents, EmptyQueueAnswersTheCurrentTime) {
    SetTime(4242);
    queuedEvent_t e = Sys_GetEvent();
    EXPECT_EQ(e.type, EVT_NONE);
    EXPECT_EQ(e.time, 4242);
    EXPECT_EQ(e.ptr, nullptr);
    EXPECT_EQ(e.ptrLength, 0);
}

TEST_F(SysEvents, OverflowDropsTheOldestAndKeepsTheNew) {
    for (int i = 0; i < SYS_EVENT_RING_SIZE + 1; i++) {
        void *data = Z_Malloc(8);
        Sys_QueEvent(100 + i, EVT_KEY, i, 1, 8, data);
    }
    EXPECT_EQ(TakeOutput(), "Sys_QueEvent: overflow\n");
    EXPECT_EQ(Sys_PendingEventCount(), SYS_EVENT_RING_SIZE);
    for (int i = 1; i <= SYS_EVENT_RING_SIZE; i++) {
        queuedEvent_t e = Sys_GetEvent();
        ASSERT_EQ(e.value, i);
        ASSERT_EQ(e.time, 100 + i);
        Z_Free(e.ptr);
    }
    EXPECT_EQ(Sys_GetEvent().type, EVT_NONE);
}

TEST_F(SysEvents, TimeZeroIsStampedWhenQueued) {
    SetTime(1000);
    Sys_QueEvent(0, EVT_CHAR, 'a', 0, 0, nullptr);
    SetTime(2000);
    EXPECT_EQ(Sys_GetEvent().time, 1000);
}

TEST_F(SysEvents, PendingEventIsHandedOutWithoutPumping) {
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&user), 1);
    Sys_QueEvent(0, EVT_MOUSE, 3, -4, 0, nullptr);
    queuedEvent_t e = Sys_GetEvent();
    EXPECT_EQ(e.type, EVT_MOUSE);
    EXPECT_EQ(e.value2, -4);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
    Drain();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
}

// An X server for the console window, kept to the end of the process: SDL
// keeps its connection to the display as long as video runs.
zaln::test::XServer xserver;

TEST_F(SysEvents, TypedLineBecomesOneConsoleEvent) {
    ASSERT_TRUE(xserver.Start()) << "Xvfb did not start";
    // The input layer's start brought video up on no display.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    struct windowGuard_t {
        ~windowGuard_t() { ConWin_Destroy(); }
    } windowGuard;
    ConWin_Create();
    ASSERT_TRUE(ConWin_Exists()) << ConWin_CreationError();
    SDL_WarpMouseGlobal(639, 479);
    ConWin_Show(1, 0);
    // Each fetch that finds nothing pumps once, 17 ms after the one before:
    // the window draws its frame then.
    auto frames = [](int n) {
        for (int i = 0; i < n; i++) {
            zaln::test::AdvanceTime(17);
            ASSERT_EQ(Sys_GetEvent().type, EVT_NONE);
        }
    };
    for (int i = 0; i < 500 && !ImGui::IsAnyItemActive(); i++) frames(1);
    ASSERT_TRUE(ImGui::IsAnyItemActive()) << "the command line never took the focus";
    for (char c : std::string("status")) {
        SDL_Event t{};
        t.type = SDL_TEXTINPUT;
        t.text.windowID = ConWin_WindowID();
        t.text.text[0] = c;
        SDL_PushEvent(&t);
        frames(1);
    }
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.windowID = ConWin_WindowID();
    k.key.keysym.scancode = SDL_SCANCODE_RETURN;
    SDL_PushEvent(&k);
    SetTime(31337);
    queuedEvent_t e = Sys_GetEvent();  // pumps, runs the window's frame, takes the line
    ASSERT_EQ(e.type, EVT_CONSOLE);
    EXPECT_EQ(e.ptrLength, 8);
    EXPECT_EQ(e.time, 31337);
    ASSERT_NE(e.ptr, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(e.ptr), 7), std::string("status\0", 7));
    Z_Free(e.ptr);
}

// A socket of the test's own on 127.0.0.1 that sends to the program's port.
struct sender_t {
    int sock = -1;
    sockaddr_in me{}, to{};
    bool Open() {
        NET_Init();
        const int port = Cvar_IntegerOf("net_port");
        if (port <= 0) return false;
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        if (sock < 0) return false;
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(sock, reinterpret_cast<sockaddr *>(&me), sizeof(me)) != 0) return false;
        socklen_t len = sizeof(me);
        getsockname(sock, reinterpret_cast<sockaddr *>(&me), &len);
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    ssize_t Send(const void *data, size_t length) const {
        return sendto(sock, data, length, 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
    }
    ~sender_t() {
        if (sock >= 0) close(sock);
    }
};

TEST_F(SysEvents, DatagramBecomesPacketEventWithItsSender) {
    sender_t sender;
    ASSERT_TRUE(sender.Open());
    const sockaddr_in &me = sender.me;
    char datagram[100];
    for (int i = 0; i < 100; i++) datagram[i] = static_cast<char>(i);
    ASSERT_EQ(sender.Send(datagram, sizeof(datagram)), 100);

    // The sender's datagram: another program's that reaches the port is
    // passed over.
    const auto fromSender = [&me](const queuedEvent_t &e) {
        netAddress_t from;
        std::memcpy(&from, e.ptr, sizeof(from));
        return from.port == me.sin_port && from.ip[0] == 127;
    };
    queuedEvent_t e{};
    for (int tries = 0; tries < 200; tries++) {
        e = Sys_GetEvent();
        if (e.type == EVT_PACKET && fromSender(e)) break;
        if (e.type == EVT_PACKET) Z_Free(e.ptr);
        e = queuedEvent_t{};
        SDL_Delay(5);
    }
    ASSERT_EQ(e.type, EVT_PACKET);
    EXPECT_EQ(e.ptrLength, 120);
    netAddress_t from;
    std::memcpy(&from, e.ptr, sizeof(from));
    EXPECT_EQ(from.type, ADDR_IP);
    EXPECT_EQ(from.ip[0], 127);
    EXPECT_EQ(from.port, me.sin_port);  // network order, as received
    EXPECT_EQ(std::memcmp(static_cast<const byte *>(e.ptr) + 20, datagram, 100), 0);
    Z_Free(e.ptr);
}

// Datagrams that wait together are read in one fetch, which pumps SDL once:
// the next fetches hand them out of the ring, in their order of arrival.
// (Loopback datagrams are on the receiving socket when sendto returns.)
TEST_F(SysEvents, DatagramsWaitingTogetherAreReadInOneFetch) {
    sender_t sender;
    ASSERT_TRUE(sender.Open());
    for (int i = 0; i < 5; i++) {
        const char datagram[3] = {'d', static_cast<char>('0' + i), 0};
        ASSERT_EQ(sender.Send(datagram, sizeof(datagram)), 3);
    }
    // SDL's queue holds an event; a fetch that pumped would take it.
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    SetTime(5000);
    queuedEvent_t first = Sys_GetEvent();
    ASSERT_EQ(first.type, EVT_PACKET);
    EXPECT_EQ(Sys_PendingEventCount(), 4) << "the other datagrams wait on the socket";
    ASSERT_EQ(SDL_PushEvent(&user), 1);
    std::string order(static_cast<const char *>(first.ptr) + SYS_PACKET_ADDRESS_BYTES);
    Z_Free(first.ptr);
    for (int i = 1; i < 5; i++) {
        queuedEvent_t e = Sys_GetEvent();
        ASSERT_EQ(e.type, EVT_PACKET);
        EXPECT_EQ(e.time, 5000);
        order += static_cast<const char *>(e.ptr) + SYS_PACKET_ADDRESS_BYTES;
        Z_Free(e.ptr);
    }
    EXPECT_EQ(order, "d0d1d2d3d4");
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1)
        << "handing out the datagrams pumped SDL";
    Drain();
}

// A pass takes the datagrams that wait when it reads the socket; those that
// arrive while it hands them out wait for the next pass, which the empty
// event in between begins. A flood that never lets the socket empty still
// ends every pass.
TEST_F(SysEvents, DatagramsArrivingDuringAPassWaitForTheNext) {
    sender_t sender;
    ASSERT_TRUE(sender.Open());
    auto send = [&sender](char tag) {
        const char datagram[2] = {tag, 0};
        ASSERT_EQ(sender.Send(datagram, sizeof(datagram)), 2);
    };
    auto text = [](const queuedEvent_t &e) {
        std::string t(static_cast<const char *>(e.ptr) + SYS_PACKET_ADDRESS_BYTES);
        Z_Free(e.ptr);
        return t;
    };
    send('a');
    send('b');
    queuedEvent_t e = Sys_GetEvent();
    ASSERT_EQ(e.type, EVT_PACKET);
    EXPECT_EQ(text(e), "a");
    send('c');
    e = Sys_GetEvent();
    ASSERT_EQ(e.type, EVT_PACKET);
    EXPECT_EQ(text(e), "b");
    EXPECT_EQ(Sys_GetEvent().type, EVT_NONE) << "the pass read a datagram that came after it read the socket";
    e = Sys_GetEvent();
    ASSERT_EQ(e.type, EVT_PACKET);
    EXPECT_EQ(text(e), "c");
    EXPECT_EQ(Sys_GetEvent().type, EVT_NONE);
}

}  // namespace
