// User commands from input on the real core: button commands as bound keys
// run them (key number and event time), the share of a frame a key was
// held, movement with run and walk, leaning, mouse and joystick turning
// with the sensitivity rules, and the pitch limits. The connection's state
// (frame time, snapshot) is a small fake, and so is the client game: it
// records what it is sent and answers whether the view may be recentred.
// Built for both client programs: the single-player one names the weapon
// button of bit 0x40 "+wbutton6", has no cl_bypassMouseInput, recentres
// without asking the client game and takes a 16-bit third module value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/cl_demo_local.h"
#include "client/cl_modules_local.h"
#include "tests/client/client_fixture.h"

using zaln::test::Execute;
using zaln::test::TakeOutput;

namespace {
bool fakeCgame = false;
int fakeCenterviewAnswer = 1;
std::vector<std::string> cgameCalls;   // "7 30 0"
}  // namespace

int CL_CgameLoaded() { return fakeCgame; }
int CL_CgameCall(int command, int a, int b) {
    cgameCalls.push_back(std::to_string(command) + " " + std::to_string(a) + " " + std::to_string(b));
    return command == CGENTRY_CHECK_CENTERVIEW ? fakeCenterviewAnswer : 0;
}
// The user interface and the demo state are the client's own.
int CL_UiLoaded() { return uivm ? 1 : 0; }
int CL_UiCall(int command, int a, int b) { return uivm ? static_cast<int>(VM_Call(uivm, command, a, b)) : 0; }
int CL_DemoPlaying() { return demo.playing; }

namespace {

constexpr uint8_t ATTACK = 0x01, BUTTON1 = 0x02, WALK = 0x10, ACTIVATE = 0x40, ANY_KEY = 0x80;
// The weapon button of bit 0x40, and the other program's name for it.
constexpr const char *kBit6Weapon = zaln::kIsSinglePlayer ? "wbutton6" : "dropweapon";
constexpr const char *kOtherBit6Weapon = zaln::kIsSinglePlayer ? "dropweapon" : "wbutton6";

// No catcher at all: the multiplayer program's Key_SetCatchers keeps an open
// console's bit.
void ClearCatchers() {
    Key_SetCatchers(0);
    if (Key_GetCatchers() & CATCHER_CONSOLE) Key_ToggleCatchers(CATCHER_CONSOLE);
}

std::vector<std::string> commandNames;
bool CommandExists(const std::string &name) {
    commandNames.clear();
    Cmd_ForEachCommandName([](const char *n) { commandNames.emplace_back(n); });
    for (const std::string &n : commandNames)
        if (n == name) return true;
    return false;
}

// Client-game call 73 (70 in the multiplayer numbering) through the real
// dispatcher, as the module makes it: the single-player call has four
// values, the other five.
void SetModuleValues(int a1, int a2, float scale, int a4, int a5 = 0) {
    vmWord_t args[VM_SYSCALL_WORDS] = {static_cast<vmWord_t>(CG_CallNumber(CG_SET_USER_CMD_VALUE)),
                                          VM_ToWord(a1), VM_ToWord(a2), VM_ToWord(scale), VM_ToWord(a4),
                                          zaln::kIsSinglePlayer ? 0 : VM_ToWord(a5)};
    EXPECT_EQ(CL_DispatchCgameCall(args), 0);
}

int AngleUnits(float degrees) { return static_cast<int>(degrees * 65536.0f / 360.0f) & 0xFFFF; }

class Input : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The whole client, so that a drop error ends its connection: its
        // modules come back up over the fake window, with a user interface
        // that only relays, and no audio device.
        setenv("SDL_AUDIODRIVER", "zaln-none", 1);
        zaln::test::InstallUi(zaln::test::StartCoreInFolder("input", " +set com_hunkMegs 8"), zaln::test::kRelayUi);
        zaln::test::InstallFakeWindow();
        CL_InitClient();
    }
    static void TearDownTestSuite() { CL_Shutdown(); }
    void SetUp() override {
        // The client's frame and its last snapshot, as a connection leaves them.
        cls.realFrameTime = 50;
        cl.serverTime = 0;
        cl.snap.ps.persistant[12] = 0;
        cl.snap.ps.delta_angles[ANGLE_PITCH] = 0;
        comFrameTime = 1000;
        IN_UpdateFrameMsec();
        CL_SetUserCmdValues(0, 0, 1.0f, 0, 0);
        for (int i = 0; i < 3; i++) IN_ViewAngles()[i] = 0.0f;
        ClearCatchers();
        fakeCgame = false;
        fakeCenterviewAnswer = 1;
        cgameCalls.clear();
        TakeOutput();
    }
    // Runs a client frame ms later and builds its command.
    static userCmd_t Frame(int ms = 50) {
        comFrameTime += ms;
        IN_UpdateFrameMsec();
        return IN_BuildUserCmd();
    }
    static void Run(const std::string &line) { Execute(line); }
};

TEST_F(Input, ButtonHeldByTwoKeysUntilBothAreUp) {
    Run("+attack 120 1001");
    Run("+attack 120 1002");   // the same key again: a repeat
    Run("+attack 121 1003");
    EXPECT_EQ(Execute("+attack 122 1004"), "Three keys down for a button!\n");
    Run("-attack 120 1010");
    EXPECT_TRUE(Frame().buttons & ATTACK);
    Run("-attack 122 1011");   // never counted: changes nothing
    EXPECT_TRUE(Frame().buttons & ATTACK);
    Run("-attack 121 1020");
    EXPECT_FALSE(Frame().buttons & ATTACK);
}

TEST_F(Input, TapsAndShareOfTheFrameHeld) {
    // A tap between two frames still sets its bit once.
    Run("+attack 120 1010");
    Run("-attack 120 1020");
    EXPECT_TRUE(Frame().buttons & ATTACK);
    EXPECT_FALSE(Frame().buttons & ATTACK);

    // Movement follows the share of the frame: 10 of 50 ms is 0.2.
    comFrameTime = 2000;
    IN_UpdateFrameMsec();
    Run("+forward 119 2010");
    Run("-forward 119 2020");
    EXPECT_EQ(Frame().forwardMove, 25);   // 127 x 0.2
    Run("+forward 119 2080");             // 20 ms before the frame at 2100
    EXPECT_EQ(Frame().forwardMove, 50);   // 127 x 0.4
    EXPECT_EQ(Frame().forwardMove, 127);  // held for the whole frame
    Run("-forward 119 2170");             // released 20 ms into it
    EXPECT_EQ(Frame().forwardMove, 50);
    EXPECT_EQ(Frame().forwardMove, 0);

    // Typed at the console (no key, no time): full speed until "-forward".
    Run("+back");
    EXPECT_EQ(Frame().forwardMove, -127);
    EXPECT_EQ(Frame().forwardMove, -127);
    Run("-back");
    EXPECT_EQ(Frame().forwardMove, 0);
}

TEST_F(Input, RunWalkAndLeaning) {
    ASSERT_EQ(Cvar_IntegerOf("cl_run"), 1);
    Run("+forward");
    Run("+button4");
    userCmd_t cmd = Frame();
    EXPECT_EQ(cmd.forwardMove, 127);
    EXPECT_FALSE(cmd.buttons & WALK);   // running: the walk button has no say
    Run("+speed");
    cmd = Frame();
    EXPECT_EQ(cmd.forwardMove, 64);
    EXPECT_TRUE(cmd.buttons & WALK);
    Run("-speed");
    Run("-button4");
    Run("-forward");

    Run("+activate");
    Run("+moveright");
    cmd = Frame();
    EXPECT_TRUE(cmd.buttons & ACTIVATE);
    EXPECT_EQ(cmd.weaponButtons, 0x20);   // lean right
    EXPECT_EQ(cmd.rightMove, 0);
    Run("-moveright");
    Run("+moveleft");
    EXPECT_EQ(Frame().weaponButtons, 0x10);
    Run("-activate");
    cmd = Frame();
    EXPECT_EQ(cmd.rightMove, -127);
    EXPECT_EQ(cmd.weaponButtons, 0);
    Run("-moveleft");

    // Strafe turns the turn keys into side steps; the kick counts only when
    // held for a whole frame.
    Run("+strafe");
    Run("+right");
    Run("+kick 107 " + std::to_string(comFrameTime + 25));   // half of the next frame
    cmd = Frame();
    EXPECT_EQ(cmd.rightMove, 127);
    EXPECT_EQ(cmd.angles[ANGLE_YAW], 0);
    EXPECT_EQ(cmd.heldButtonValue, 0);
    EXPECT_EQ(Frame().heldButtonValue, 1);
    Run("-kick 107 0");
    Run("-right");
    Run("-strafe");

    // While the player is held still no move is sent.
    cl.snap.ps.persistant[12] = 1;
    Run("+forward");
    EXPECT_EQ(Frame().forwardMove, 0);
    cl.snap.ps.persistant[12] = 0;
    EXPECT_EQ(Frame().forwardMove, 127);
}

TEST_F(Input, WeaponAndCatcherBits) {
    for (const char *button : {"attack2", "zoom", "quickgren", "reload", "leanleft", "leanright", kBit6Weapon})
        Run(std::string("+") + button);
    for (const char *button : {"button1", "useitem", "salute", "sprint", "wbutton7"}) Run(std::string("+") + button);
    userCmd_t cmd = Frame();
    EXPECT_EQ(cmd.weaponButtons, 0x7F);
    EXPECT_EQ(cmd.buttons, 0x02 | 0x04 | 0x08 | 0x20);
    IN_ClearButtons();

    // Bit 0x40 of the weapon buttons while its button is held; the other
    // program's name for it is no command here.
    EXPECT_TRUE(CommandExists(std::string("+") + kBit6Weapon));
    EXPECT_TRUE(CommandExists(std::string("-") + kBit6Weapon));
    EXPECT_FALSE(CommandExists(std::string("+") + kOtherBit6Weapon));
    Run(std::string("+") + kBit6Weapon + " 50 0");
    EXPECT_EQ(Frame().weaponButtons, 0x40);
    EXPECT_EQ(Frame().weaponButtons, 0x40);
    Run(std::string("-") + kBit6Weapon + " 50 0");
    EXPECT_EQ(Frame().weaponButtons, 0);

    // A catcher holding the keys shows as bit 0x02, a key held without one
    // as 0x80. cl_bypassMouseInput lets held keys past the catchers; the
    // single-player program has no such setting.
    struct catcherCase_t {
        int catchers;
        const char *bypass;
        bool keyHeld;
        uint8_t mp, sp;   // the buttons of the command
    };
    const catcherCase_t cases[] = {
        {CATCHER_UI, "0", false, BUTTON1, BUTTON1},       {CATCHER_UI, "0", true, BUTTON1, BUTTON1},
        {CATCHER_CGAME, "0", true, BUTTON1, BUTTON1},     {CATCHER_CONSOLE | CATCHER_CHAT, "0", false, BUTTON1, BUTTON1},
        {0, "0", true, ANY_KEY, ANY_KEY},                 {0, "0", false, 0, 0},
        {CATCHER_UI, "1", true, ANY_KEY, BUTTON1},        {CATCHER_CONSOLE, "1", false, 0, BUTTON1},
        {0, "1", true, ANY_KEY, ANY_KEY},                 {CATCHER_UI, "2", false, 0, BUTTON1},
    };
    for (const catcherCase_t &c : cases) {
        Cvar_Set2("cl_bypassMouseInput", c.bypass, 1);
        if (c.keyHeld) Key_HandleEvent(K_F1, 1, 0);
        Key_SetCatchers(c.catchers);
        EXPECT_EQ(Frame().buttons, zaln::kIsSinglePlayer ? c.sp : c.mp)
            << "catchers " << c.catchers << " bypass " << c.bypass << " key " << c.keyHeld;
        ClearCatchers();
        if (c.keyHeld) Key_HandleEvent(K_F1, 0, 0);
    }
    Cvar_Set2("cl_bypassMouseInput", "0", 1);
    EXPECT_EQ(Frame().buttons, 0);
}

TEST_F(Input, MouseTurnsByTheSensitivityRules) {
    // yaw -= m_yaw x dx x sensitivity x the module's scale.
    IN_RouteMouseEvent(30, 0, 0);
    IN_RouteMouseEvent(10, -20, 0);
    userCmd_t cmd = Frame();
    const float yaw = -0.022f * 40 * 5;
    const float pitch = 0.022f * -20 * 5;
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_YAW], yaw, 1e-4);
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_PITCH], pitch, 1e-4);
    EXPECT_EQ(cmd.angles[ANGLE_YAW], AngleUnits(yaw));
    EXPECT_EQ(cmd.angles[ANGLE_PITCH], AngleUnits(pitch));

    CL_SetUserCmdValues(0, 0, 0.5f, 0, 0);
    Cvar_Set2("cl_mouseAccel", "1", 0);
    IN_RouteMouseEvent(30, 40, 0);   // 50 units in 50 ms: rate 1
    Frame();
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_YAW], yaw - 0.022f * 30 * (5 + 1) * 0.5f, 1e-4);
    Cvar_Set2("cl_mouseAccel", "0", 0);

    // Without free look the vertical motion moves forward and back.
    Cvar_Set2("cl_freelook", "0", 0);
    CL_SetUserCmdValues(0, 0, 1.0f, 0, 0);
    IN_RouteMouseEvent(0, -40, 0);
    EXPECT_EQ(Frame().forwardMove, 50);   // -0.25 x -40 x 5
    Run("+mlook");
    IN_RouteMouseEvent(0, 10, 0);
    const float before = IN_ViewAngles()[ANGLE_PITCH];
    EXPECT_EQ(Frame().forwardMove, 0);
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_PITCH], before + 0.022f * 10 * 5, 1e-4);
    cl.snap.ps.delta_angles[ANGLE_PITCH] = 2048;   // "-mlook" without free look recentres the view
    Run("-mlook");
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_PITCH], -11.25f, 1e-4);
    Cvar_Set2("cl_freelook", "1", 0);

    // m_filter averages this frame's motion with the last.
    Cvar_Set2("m_filter", "1", 0);
    const float yaw0 = IN_ViewAngles()[ANGLE_YAW];
    IN_RouteMouseEvent(20, 0, 0);
    Frame();
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_YAW], yaw0 - 0.022f * 10 * 5, 1e-4);
    Cvar_Set2("m_filter", "0", 0);

}

// Mouse motion goes to the user interface while it holds the keys, else to
// the client game while it does, and turns the view only without either.
// cl_bypassMouseInput 1 lets it past the user interface to the view, except
// in the single-player program.
TEST_F(Input, MouseMotionGoesWhereTheKeysGo) {
    fakeCgame = true;
    struct routeCase_t {
        int catchers;
        const char *bypass;
        bool mpTurns, spTurns;
        bool toCgame;
    };
    const routeCase_t cases[] = {
        {CATCHER_UI, "0", false, false, false},   {CATCHER_UI | CATCHER_CGAME, "0", false, false, false},
        {CATCHER_CGAME, "0", false, false, true}, {CATCHER_CGAME, "1", false, false, true},
        {CATCHER_UI, "1", true, false, false},    {CATCHER_UI | CATCHER_CGAME, "1", false, false, true},
        {CATCHER_CONSOLE, "0", true, true, false}, {0, "0", true, true, false},
    };
    for (const routeCase_t &c : cases) {
        SCOPED_TRACE(std::string("catchers ") + std::to_string(c.catchers) + " bypass " + c.bypass);
        Cvar_Set2("cl_bypassMouseInput", c.bypass, 1);
        Key_SetCatchers(c.catchers);
        cgameCalls.clear();
        const float yaw = IN_ViewAngles()[ANGLE_YAW];
        IN_RouteMouseEvent(100, 0, 0);
        Frame();
        const bool turns = zaln::kIsSinglePlayer ? c.spTurns : c.mpTurns;
        EXPECT_EQ(IN_ViewAngles()[ANGLE_YAW] != yaw, turns);
        const bool toCgame = c.toCgame && !(zaln::kIsSinglePlayer && (c.catchers & CATCHER_UI));
        EXPECT_EQ(cgameCalls, toCgame ? std::vector<std::string>{std::to_string(CGENTRY_MOUSE_EVENT) + " 100 0"}
                                      : std::vector<std::string>{});
        ClearCatchers();
    }
    Cvar_Set2("cl_bypassMouseInput", "0", 1);
}

// "centerview" and "-mlook" without free look turn the pitch back to the
// snapshot's delta angle. The multiplayer program asks the client game
// first and recentres only when it agrees; the single-player one never asks.
TEST_F(Input, RecentringAsksTheClientGameOnlyInMultiplayer) {
    cl.snap.ps.delta_angles[ANGLE_PITCH] = -4096;   // -22.5 degrees
    IN_ViewAngles()[ANGLE_PITCH] = 10.0f;
    fakeCgame = true;
    fakeCenterviewAnswer = 0;
    Run("centerview");
    if constexpr (zaln::kIsSinglePlayer) {
        EXPECT_FLOAT_EQ(IN_ViewAngles()[ANGLE_PITCH], 22.5f);
        EXPECT_TRUE(cgameCalls.empty());
    } else {
        EXPECT_FLOAT_EQ(IN_ViewAngles()[ANGLE_PITCH], 10.0f);
        EXPECT_EQ(cgameCalls, std::vector<std::string>{std::to_string(CGENTRY_CHECK_CENTERVIEW) + " 0 0"});
    }
    IN_ViewAngles()[ANGLE_PITCH] = 10.0f;
    Cvar_Set2("cl_freelook", "0", 0);
    Run("+mlook");
    Run("-mlook");
    EXPECT_FLOAT_EQ(IN_ViewAngles()[ANGLE_PITCH], zaln::kIsSinglePlayer ? 22.5f : 10.0f);
    Cvar_Set2("cl_freelook", "1", 0);

    // A client game that agrees, or none: both programs recentre.
    fakeCenterviewAnswer = 1;
    IN_ViewAngles()[ANGLE_PITCH] = 10.0f;
    Run("centerview");
    EXPECT_FLOAT_EQ(IN_ViewAngles()[ANGLE_PITCH], 22.5f);
    fakeCgame = false;
    IN_ViewAngles()[ANGLE_PITCH] = 10.0f;
    Run("centerview");
    EXPECT_FLOAT_EQ(IN_ViewAngles()[ANGLE_PITCH], 22.5f);
    IN_ViewAngles()[ANGLE_PITCH] = 0.0f;
    cl.snap.ps.delta_angles[ANGLE_PITCH] = 0;

    // The single-player program's notebook takes the place of the help menu.
    EXPECT_EQ(CommandExists("help"), !zaln::kIsSinglePlayer);
}

TEST_F(Input, KeysAndJoystickTurnAndPitchIsLimited) {
    // Turn keys: 140 degrees a second at a 50 ms real frame.
    Run("+right");
    Frame();
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_YAW], -7.0f, 1e-4);
    Run("-right");
    Run("+speed");   // x cl_anglespeedkey
    Run("+left");
    Frame();
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_YAW], -7.0f + 10.5f, 1e-4);
    Run("-left");
    Run("-speed");

    const float yaw = IN_ViewAngles()[ANGLE_YAW];
    CL_JoystickEvent(0, 1, 0);
    CL_JoystickEvent(1, 20, 0);
    CL_JoystickEvent(2, -300, 0);
    userCmd_t cmd = Frame();
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_YAW], yaw + 7.0f, 1e-4);
    EXPECT_EQ(cmd.forwardMove, 20);
    EXPECT_EQ(cmd.upMove, -128);
    CL_JoystickEvent(2, INT32_MAX, 0);   // values from a journal can be anything
    EXPECT_EQ(Frame().upMove, 127);
    CL_JoystickEvent(0, 0, 0);
    CL_JoystickEvent(1, 0, 0);
    CL_JoystickEvent(2, 0, 0);
    // A bad axis is a drop: the connection ends, and its input state with it.
    EXPECT_NE(zaln::test::ErrorOf([] { CL_JoystickEvent(6, 0, 0); }), "");
    EXPECT_EQ(IN_ViewAngles()[ANGLE_YAW], 0.0f);
    EXPECT_THROW(CL_JoystickEvent(-1, 0, 0), zaln::EngineError);
    CL_SetUserCmdValues(0, 0, 1.0f, 0, 0);

    // More than 90 degrees of pitch in one command is cut to 90.
    const float pitch = IN_ViewAngles()[ANGLE_PITCH];
    IN_RouteMouseEvent(0, 5000, 0);
    cmd = Frame();
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_PITCH], pitch + 90.0f, 1e-4);
    EXPECT_EQ(cmd.angles[ANGLE_PITCH], AngleUnits(pitch + 90.0f));
    IN_RouteMouseEvent(0, -5000, 0);
    Frame();
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_PITCH], pitch, 1e-4);

    // The weapon's recoil is added once.
    Cvar_ForceSet("cg_recoilPitch", "5");
    Frame();
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_PITCH], pitch + 5.0f, 1e-4);
    Frame();
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_PITCH], pitch + 5.0f, 1e-4);
}

// The client game's values go into every command built after its call: the
// first two as bytes; the single-player program's third as 16 bits, the
// other program's third and fourth as bytes. The sensitivity scale of the
// same call multiplies the mouse.
TEST_F(Input, ModuleValuesAndServerTimeReachTheCommand) {
    SetModuleValues(0x101, 0x207, 0.5f, zaln::kIsSinglePlayer ? 0x1012C : 200, 9);
    cl.serverTime = 123456;
    userCmd_t cmd = Frame();
    EXPECT_EQ(cmd.moduleValue1, 1);
    EXPECT_EQ(cmd.moduleValue2, 7);
#if defined(ZALN_FLAVOUR_SP)
    EXPECT_EQ(cmd.moduleValue3, 300);   // the low 16 bits, not the low 8 (44)
#else
    EXPECT_EQ(static_cast<uint8_t>(cmd.moduleValue3), 200);
    EXPECT_EQ(cmd.moduleValue4, 9);
#endif
    EXPECT_EQ(cmd.serverTime, 123456);
    // And in the next one, unchanged.
    const userCmd_t next = Frame();
    EXPECT_EQ(next.moduleValue1, cmd.moduleValue1);
    EXPECT_EQ(next.moduleValue2, cmd.moduleValue2);
    EXPECT_EQ(next.moduleValue3, cmd.moduleValue3);
    const float yaw = IN_ViewAngles()[ANGLE_YAW];
    IN_RouteMouseEvent(10, 0, 0);
    Frame();
    EXPECT_NEAR(IN_ViewAngles()[ANGLE_YAW], yaw - 0.022f * 10 * 5 * 0.5f, 1e-4);
    // The input time span is at most 200 ms.
    comFrameTime += 5000;
    EXPECT_EQ(IN_UpdateFrameMsec(), 200u);
}

}  // namespace

namespace {

// A message longer than a fragment leaves in one go: every fragment of it
// is sent before the call returns. The multiplayer program warns about it
// under cl_showSend; the single-player program sends its long messages
// this way by design and says nothing.
TEST_F(Input, EveryFragmentOfALongMessageLeavesAtOnce) {
    netAddress_t server{};
    ASSERT_TRUE(NET_ParseAddress("localhost", &server));
    Netchan_Open(NETSIDE_CLIENT, &clc.netchan, &server, 0);
    static byte buffer[NET_PACKET_BUFFER];
    msg_t msg;
    netAddress_t from{};
    for (MSG_SetupRaw(&msg, buffer, sizeof(buffer)); NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg);) {
    }
    // Letters in no order, so that the coding cannot shrink them much.
    uint32_t seed = 12345;
    for (int c = 0; c < 3; c++) {
        std::string text = "say ";
        for (int i = 0; i < 1000; i++) {
            seed = seed * 1103515245u + 12345u;
            text += static_cast<char>('a' + (seed >> 16) % 26);
        }
        CL_QueueReliableCommand(text.c_str());
    }
    Cvar_Set2("cl_showSend", "1", 0);
    TakeOutput();
    CL_TransmitUserCmds();
    Cvar_Set2("cl_showSend", "0", 0);
    const std::string shown = TakeOutput();
    EXPECT_EQ(clc.netchan.pendingFragments, 0);
    EXPECT_EQ(clc.netchan.nextSendSequence, 2);   // one message
    int fragments = 0, total = 0;
    for (MSG_SetupRaw(&msg, buffer, sizeof(buffer)); NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg);) {
        fragments++;
        total += msg.length;
    }
    EXPECT_GE(fragments, 2) << total;
    const bool warned = shown.find("WARNING: unsent fragments (not supposed to happen!)\n") != std::string::npos;
    EXPECT_EQ(warned, !zaln::kIsSinglePlayer) << shown;
    clc.reliableAcknowledge = clc.reliableSequence;
    clc.netchan = netChannel_t{};
}

}  // namespace
