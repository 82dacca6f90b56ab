// User commands from input on the real core: button commands as bound keys
// run them (key number and event time), the share of a frame a key was
// held, movement with run and walk, leaning, mouse and joystick turning
// with the sensitivity rules, and the pitch limits. The connection's state
// (frame time, snapshot) is a small fake.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/client/client_fixture.h"

using zaln::test::Execute;
using zaln::test::TakeOutput;

namespace {

constexpr uint8_t ATTACK = 0x01, BUTTON1 = 0x02, WALK = 0x10, ACTIVATE = 0x40, ANY_KEY = 0x80;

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
    for (const char *button : {"attack2", "zoom", "quickgren", "reload", "leanleft", "leanright", "dropweapon"})
        Run(std::string("+") + button);
    for (const char *button : {"button1", "useitem", "salute", "sprint", "wbutton7"}) Run(std::string("+") + button);
    userCmd_t cmd = Frame();
    EXPECT_EQ(cmd.weaponButtons, 0x7F);
    EXPECT_EQ(cmd.buttons, 0x02 | 0x04 | 0x08 | 0x20);

    // A catcher holding the keys shows as button 1; a key held as 0x80.
    IN_ClearButtons();
    Key_SetCatchers(CATCHER_UI);
    EXPECT_EQ(Frame().buttons, BUTTON1);
    Key_SetCatchers(0);
    Key_HandleEvent(K_F1, 1, 0);
    EXPECT_EQ(Frame().buttons, ANY_KEY);
    Key_HandleEvent(K_F1, 0, 0);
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

    // The user interface takes the motion while it holds the keys.
    Key_SetCatchers(CATCHER_UI);
    const float yaw1 = IN_ViewAngles()[ANGLE_YAW];
    IN_RouteMouseEvent(100, 0, 0);
    Frame();
    EXPECT_EQ(IN_ViewAngles()[ANGLE_YAW], yaw1);
    Key_SetCatchers(0);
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
    EXPECT_THROW(CL_JoystickEvent(6, 0, 0), zaln::EngineError);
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

TEST_F(Input, ModuleValuesAndServerTimeReachTheCommand) {
    CL_SetUserCmdValues(0x101, 7, 1.0f, 200, 9);
    cl.serverTime = 123456;
    const userCmd_t cmd = Frame();
    EXPECT_EQ(cmd.moduleValue1, 1);
    EXPECT_EQ(cmd.moduleValue2, 7);
    EXPECT_EQ(static_cast<uint8_t>(cmd.moduleValue3), 200);
    EXPECT_EQ(cmd.moduleValue4, 9);
    EXPECT_EQ(cmd.serverTime, 123456);
    // The input time span is at most 200 ms.
    comFrameTime += 5000;
    EXPECT_EQ(IN_UpdateFrameMsec(), 200u);
}

}  // namespace
