// SDL input from a real X server: each test starts its own Xvfb, opens a
// game window on it and drives it with zaln_xdrive (real key, pointer and
// button events through XTEST), then checks the engine events that the
// keyboard and mouse inputs queue, and the user commands the client builds
// from them (the client counts as in a game).
#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/cl_modules_local.h"
#include "common/common.h"
#include "platform/in_local.h"
#include "platform/platform.h"
#include "tests/shim/shim.h"
#include "tests/shim/xserver.h"

namespace {

constexpr const char *kTitle = "zaln input test";

zaln::test::XServer xserver;
SDL_Window *gameWindow;
SDL_Window *GameWindow() { return gameWindow; }

int Drive(const std::string &arguments) {
    const std::string command = std::string(ZALN_BINARY_DIR) + "/zaln_xdrive " + arguments;
    return std::system(command.c_str());
}

struct Ev {
    int type, value, value2, time;
};

// Pumps SDL until no engine event came for a while (X events reach SDL
// through the server's socket, not at once).
std::vector<Ev> Collect(int quietMs = 300) {
    std::vector<Ev> out;
    int quiet = 0;
    while (quiet < quietMs) {
        queuedEvent_t e = Sys_GetEvent();
        if (e.ptr) Z_Free(e.ptr);
        if (e.type == EVT_NONE) {
            SDL_Delay(10);
            quiet += 10;
            IN_Frame();
            continue;
        }
        quiet = 0;
        out.push_back({e.type, e.value, e.value2, e.time});
    }
    return out;
}

std::vector<std::pair<int, int>> KeysOf(const std::vector<Ev> &events) {
    std::vector<std::pair<int, int>> keys;
    for (const Ev &e : events)
        if (e.type == EVT_KEY) keys.emplace_back(e.value, e.value2);
    return keys;
}

std::string CharsOf(const std::vector<Ev> &events) {
    std::string chars;
    for (const Ev &e : events)
        if (e.type == EVT_CHAR) chars += static_cast<char>(e.value);
    return chars;
}

using Keys = std::vector<std::pair<int, int>>;

class InputX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(xserver.Start()) << "Xvfb did not start";
        setenv("SDL_VIDEODRIVER", "x11", 1);
        zaln::test::StartCoreInFolder("inputx11");
        // The client's variables and button commands, without the rest of
        // the client (no renderer or user interface comes up).
        CL_RegisterVariables();
        IN_RegisterCommands();
        // In a game, at 20 frames a second.
        cls.state = CONN_ACTIVE;
        cls.realFrameTime = 50;
        ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the input start did not bring up video";
        gameWindow = SDL_CreateWindow(kTitle, 0, 0, 320, 240, SDL_WINDOW_SHOWN);
        ASSERT_NE(gameWindow, nullptr) << SDL_GetError();
        IN_GameWindowSource = GameWindow;
        ASSERT_EQ(Drive(std::string("wait '") + kTitle + "' 10 > /dev/null"), 0);
        ASSERT_EQ(Drive(std::string("focus '") + kTitle + "'"), 0);
        for (int i = 0; i < 300 && !(SDL_GetWindowFlags(gameWindow) & SDL_WINDOW_INPUT_FOCUS); i++) {
            Collect(10);
        }
        ASSERT_TRUE(SDL_GetWindowFlags(gameWindow) & SDL_WINDOW_INPUT_FOCUS) << "the game window has no focus";
        Collect();
        ASSERT_TRUE(SDL_GetRelativeMouseMode()) << "the mouse was not captured";
    }
    void SetUp() override { zaln::test::TakeOutput(); }
    static std::string Title() { return std::string("'") + kTitle + "'"; }
};

TEST_F(InputX11, KeyPressesBecomeKeysAndCharacters) {
    ASSERT_EQ(Drive("type " + Title() + " 'a!'"), 0);
    ASSERT_EQ(Drive("key " + Title() + " Delete"), 0);   // nothing
    ASSERT_EQ(Drive("key " + Title() + " KP_Enter"), 0);
    const std::vector<Ev> events = Collect();
    EXPECT_EQ(KeysOf(events), (Keys{{'a', 1}, {'a', 0}, {K_SHIFT, 1}, {'1', 1}, {'1', 0}, {K_SHIFT, 0},
                                    {K_KP_ENTER, 1}, {K_KP_ENTER, 0}}));
    EXPECT_EQ(CharsOf(events), "a!");

    // Held Ctrl: the key, no character.
    ASSERT_EQ(Drive("keydown " + Title() + " Control_L"), 0);
    ASSERT_EQ(Drive("key " + Title() + " a"), 0);
    ASSERT_EQ(Drive("keyup " + Title() + " Control_L"), 0);
    const std::vector<Ev> ctrl = Collect();
    EXPECT_EQ(KeysOf(ctrl), (Keys{{K_CTRL, 1}, {'a', 1}, {'a', 0}, {K_CTRL, 0}}));
    EXPECT_EQ(CharsOf(ctrl), "");
}

TEST_F(InputX11, CapturedMouseMovesAndClicks) {
    ASSERT_EQ(Drive("move " + Title() + " 17 -9"), 0);
    ASSERT_EQ(Drive("move " + Title() + " -4 3"), 0);
    std::vector<Ev> events = Collect();
    int dx = 0, dy = 0;
    for (const Ev &e : events) {
        ASSERT_EQ(e.type, EVT_MOUSE);
        dx += e.value;
        dy += e.value2;
    }
    EXPECT_EQ(dx, 13);
    EXPECT_EQ(dy, -6);

    // X buttons 1 2 3 are left, middle, right; 4 and 5 the wheel; 8 and 9
    // the extra buttons.
    for (const char *button : {"1", "3", "2", "8", "9"}) {
        ASSERT_EQ(Drive("button " + Title() + " " + button + " down"), 0);
        ASSERT_EQ(Drive("button " + Title() + " " + button + " up"), 0);
    }
    EXPECT_EQ(KeysOf(Collect()), (Keys{{K_MOUSE1, 1}, {K_MOUSE1, 0}, {K_MOUSE2, 1}, {K_MOUSE2, 0}, {K_MOUSE3, 1},
                                       {K_MOUSE3, 0}, {K_MOUSE4, 1}, {K_MOUSE4, 0}, {K_MOUSE5, 1}, {K_MOUSE5, 0}}));

    ASSERT_EQ(Drive("button " + Title() + " 4 down"), 0);
    ASSERT_EQ(Drive("button " + Title() + " 4 up"), 0);
    ASSERT_EQ(Drive("button " + Title() + " 5 down"), 0);
    ASSERT_EQ(Drive("button " + Title() + " 5 up"), 0);
    events = Collect();
    EXPECT_EQ(KeysOf(events), (Keys{{K_MWHEELUP, 1}, {K_MWHEELUP, 0}, {K_MWHEELDOWN, 1}, {K_MWHEELDOWN, 0}}));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].time, events[1].time);
}

// A release that never arrives (the window lost the pointer mid-click) must
// not turn the next press into a release.
TEST_F(InputX11, MouseButtonsFollowTheirOwnPressAndRelease) {
    auto push = [](Uint32 type) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(gameWindow);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    };
    push(SDL_MOUSEBUTTONDOWN);
    push(SDL_MOUSEBUTTONDOWN);
    push(SDL_MOUSEBUTTONUP);
    push(SDL_MOUSEBUTTONUP);
    EXPECT_EQ(KeysOf(Collect()), (Keys{{K_MOUSE1, 1}, {K_MOUSE1, 1}, {K_MOUSE1, 0}, {K_MOUSE1, 0}}));
}

TEST_F(InputX11, OpenConsoleFreesTheMouse) {
    Key_HandleEvent('`', 1, 0);   // the console key opens the console
    ASSERT_TRUE(Key_GetCatchers() & CATCHER_CONSOLE);
    IN_Frame();
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    ASSERT_EQ(Drive("move " + Title() + " 20 20"), 0);
    ASSERT_EQ(Drive("button " + Title() + " 1 down"), 0);
    ASSERT_EQ(Drive("button " + Title() + " 1 up"), 0);
    EXPECT_TRUE(Collect().empty());

    Key_HandleEvent('`', 1, 0);
    IN_Frame();
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
}

// The engine's own loop: events to the key layer and the mouse routing,
// bound commands run, the mouse capture kept up.
void RunEventLoop(int ms = 300) {
    for (int waited = 0; waited < ms; waited += 10) {
        Com_EventLoop();
        Cbuf_RunPending();
        IN_Frame();
        SDL_Delay(10);
    }
}

userCmd_t NextCommand() {
    comFrameTime += 50;
    IN_UpdateFrameMsec();
    return IN_BuildUserCmd();
}

TEST_F(InputX11, HeldKeyFiresAndMouseTurnsTheView) {
    zaln::test::Execute("bind x +attack");
    CL_SetUserCmdValues(0, 0, 1.0f, 0, 0);
    RunEventLoop();
    NextCommand();

    ASSERT_EQ(Drive("keydown " + Title() + " x"), 0);
    RunEventLoop();
    for (int frame = 0; frame < 3; frame++) EXPECT_TRUE(NextCommand().buttons & 0x01) << frame;
    ASSERT_EQ(Drive("keyup " + Title() + " x"), 0);
    RunEventLoop();
    EXPECT_FALSE(NextCommand().buttons & 0x01);

    // 40 pixels right at sensitivity 5: yaw turns by 0.022 x 40 x 5 degrees.
    ASSERT_EQ(Drive("move " + Title() + " 40 0"), 0);
    RunEventLoop();
    const userCmd_t cmd = NextCommand();
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_YAW], -4.4f, 1e-4);
    EXPECT_EQ(cmd.angles[ANGLE_YAW], static_cast<int>(-4.4f * 65536.0f / 360.0f) & 0xFFFF);
    EXPECT_EQ(cmd.angles[ANGLE_PITCH], 0);
}

// Runs the engine's loop until the game window's focus is as wanted.
bool WaitForFocus(bool wanted) {
    for (int i = 0; i < 100; i++) {
        if (((SDL_GetWindowFlags(gameWindow) & SDL_WINDOW_INPUT_FOCUS) != 0) == wanted) {
            RunEventLoop(100);
            return true;
        }
        RunEventLoop(50);
    }
    return false;
}

// A button held when the capture ends is let go then: its real release
// comes while the mouse is free and never reaches the game, and the
// button's command would stay on until the next click.
TEST_F(InputX11, HeldButtonsAreReleasedWhenTheCaptureEnds) {
    zaln::test::Execute("bind MOUSE1 +attack");
    zaln::test::Execute("bind MOUSE2 +zoom");
    CL_SetUserCmdValues(0, 0, 1.0f, 0, 0);
    RunEventLoop();
    NextCommand();
    constexpr int kAttack = 0x01;

    // Pressed in the game; the focus goes to another window, where the
    // button is let go.
    SDL_Window *other = SDL_CreateWindow("zaln focus window", 330, 0, 200, 200, SDL_WINDOW_SHOWN);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    ASSERT_EQ(Drive("wait 'zaln focus window' 10 > /dev/null"), 0);
    ASSERT_EQ(Drive("focus " + Title()), 0);
    ASSERT_TRUE(WaitForFocus(true));
    ASSERT_TRUE(SDL_GetRelativeMouseMode());
    ASSERT_EQ(Drive("button " + Title() + " 1 down"), 0);
    RunEventLoop();
    EXPECT_TRUE(NextCommand().buttons & kAttack);
    ASSERT_EQ(Drive("focus 'zaln focus window'"), 0);
    ASSERT_TRUE(WaitForFocus(false));
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    EXPECT_FALSE(NextCommand().buttons & kAttack) << "the attack stays on after the focus left";
    ASSERT_EQ(Drive("button 'zaln focus window' 1 up"), 0);
    RunEventLoop();
    EXPECT_FALSE(NextCommand().buttons & kAttack);

    // Back in the game a click is a click.
    ASSERT_EQ(Drive("focus " + Title()), 0);
    ASSERT_TRUE(WaitForFocus(true));
    ASSERT_EQ(Drive("button " + Title() + " 1 down"), 0);
    RunEventLoop();
    EXPECT_TRUE(NextCommand().buttons & kAttack);
    ASSERT_EQ(Drive("button " + Title() + " 1 up"), 0);
    RunEventLoop();
    EXPECT_FALSE(NextCommand().buttons & kAttack);
    SDL_DestroyWindow(other);

    // Two buttons held while the console opens: each is released once when
    // the console takes the mouse; their own releases add nothing.
    ASSERT_TRUE(WaitForFocus(true));
    ASSERT_EQ(Drive("button " + Title() + " 1 down"), 0);
    ASSERT_EQ(Drive("button " + Title() + " 3 down"), 0);
    EXPECT_EQ(KeysOf(Collect()), (Keys{{K_MOUSE1, 1}, {K_MOUSE2, 1}}));
    Key_HandleEvent('`', 1, 0);
    ASSERT_TRUE(Key_GetCatchers() & CATCHER_CONSOLE);
    EXPECT_EQ(KeysOf(Collect()), (Keys{{K_MOUSE1, 0}, {K_MOUSE2, 0}}));
    ASSERT_EQ(Drive("button " + Title() + " 1 up"), 0);
    ASSERT_EQ(Drive("button " + Title() + " 3 up"), 0);
    EXPECT_TRUE(Collect().empty());
    Key_HandleEvent('`', 1, 0);
    IN_Frame();
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
    zaln::test::Execute("unbind MOUSE1");
    zaln::test::Execute("unbind MOUSE2");
}

TEST_F(InputX11, AnotherWindowsInputIsNotTheGames) {
    SDL_Window *other = SDL_CreateWindow("zaln other window", 330, 0, 200, 200, SDL_WINDOW_SHOWN);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    ASSERT_EQ(Drive("wait 'zaln other window' 10 > /dev/null"), 0);
    ASSERT_EQ(Drive("type 'zaln other window' b"), 0);
    for (const Ev &e : Collect())
        if (e.type != EVT_MOUSE) ADD_FAILURE() << "event " << e.type << " " << e.value << " " << e.value2;
    // Without the focus the game lets the mouse go, and the other window's
    // clicks are its own.
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    ASSERT_EQ(Drive("click 'zaln other window' 10 10"), 0);
    ASSERT_EQ(Drive("move 'zaln other window' 5 5"), 0);
    for (const Ev &e : Collect()) ADD_FAILURE() << "event " << e.type << " " << e.value << " " << e.value2;
    SDL_DestroyWindow(other);
}

}  // namespace
