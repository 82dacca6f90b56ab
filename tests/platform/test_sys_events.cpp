// The platform's event queue: its ring, the typed console line from the real
// console window (SDL's dummy video driver) and a datagram received on the
// real UDP socket from 127.0.0.1.
#include <SDL.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "common/common.h"
#include "platform/conwin_local.h"
#include "platform/platform.h"
#include "platform/sys_net.h"
#include "tests/shim/shim.h"

using zaln::test::SetTime;
using zaln::test::TakeOutput;

namespace {

class SysEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zaln::test::StartCoreInFolder("syseventscore", " +set net_port 29870");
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

TEST_F(SysEvents, TypedLineBecomesOneConsoleEvent) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ConWin_Create();
    ASSERT_TRUE(ConWin_Exists()) << ConWin_CreationError();
    ConWin_Show(1, 0);
    auto frames = [](int n) {
        for (int i = 0; i < n; i++) ASSERT_EQ(Sys_GetEvent().type, EVT_NONE);
    };
    frames(6);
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
    ConWin_Destroy();
}

TEST_F(SysEvents, DatagramBecomesPacketEventWithItsSender) {
    NET_Init();
    const int port = Cvar_IntegerOf("net_port");
    ASSERT_GT(port, 0);
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&me), sizeof(me)), 0);
    socklen_t len = sizeof(me);
    getsockname(sock, reinterpret_cast<sockaddr *>(&me), &len);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char datagram[100];
    for (int i = 0; i < 100; i++) datagram[i] = static_cast<char>(i);
    ASSERT_EQ(sendto(sock, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 100);

    queuedEvent_t e{};
    for (int tries = 0; tries < 200 && e.type != EVT_PACKET; tries++) {
        e = Sys_GetEvent();
        if (e.type != EVT_PACKET) SDL_Delay(5);
    }
    close(sock);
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

}  // namespace
