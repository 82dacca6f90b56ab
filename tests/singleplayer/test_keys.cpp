// The single-player program's key handling, with every key event put into
// the platform's event queue and taken out by the core's event loop: the
// camera interrupt (Enter, Escape and Space while the client game flies
// camera 0, every other press swallowed), the user interface's menus by the
// program's numbers (the pre-game menu takes only the first mouse button,
// any key closes a popup, the notebook key closes the notebook), Escape's
// way through the catchers, the missing fire-key screens and mouse bypass,
// and the "notebook" command. The modules and demo playback are fakes that
// record what they get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cl_local.h"
#include "platform/sys_events.h"
#include "tests/shim/shim.h"

using zaln::test::Execute;

namespace {
int fakeDemo = 0;
int fakeUiMenu = 0;
std::vector<std::string> moduleCalls;   // "ui 3 120 1", "cg 6 120 1"

int Note(const char *module, int command, int a, int b) {
    moduleCalls.push_back(std::string(module) + " " + std::to_string(command) + " " + std::to_string(a) + " " +
                          std::to_string(b));
    return 0;
}
}  // namespace

// Both modules loaded; the user interface answers its active menu.
int CL_DemoPlaying() { return fakeDemo; }
int CL_UiLoaded() { return 1; }
int CL_UiCall(int command, int a, int b) {
    Note("ui", command, a, b);
    return command == UIENTRY_GET_ACTIVE_MENU ? fakeUiMenu : 0;
}
int CL_CgameLoaded() { return 1; }
int CL_CgameCall(int command, int a, int b) { return Note("cg", command, a, b); }

namespace {

using Strings = std::vector<std::string>;

std::vector<std::string> ran;   // "+rec 32 700", "mark"

void Record() { ran.emplace_back(Cmd_JoinedArgsFrom(0)); }

void RunBuffer() {
    for (int i = 0; i < 8; i++) Cbuf_RunPending();
}

const std::string GET_MENU = "ui " + std::to_string(UIENTRY_GET_ACTIVE_MENU) + " 0 0";

std::string UiKey(int key, int down) {
    return "ui " + std::to_string(UIENTRY_KEY_EVENT) + " " + std::to_string(key) + " " + std::to_string(down);
}

std::string UiMenu(int menu) { return "ui " + std::to_string(UIENTRY_SET_ACTIVE_MENU) + " " + std::to_string(menu) + " 0"; }

// One key event, as the platform queues it.
struct keyEvent_t {
    int key;
    int down;
};

class SinglePlayerKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zaln::test::StartCoreInFolder("spkeys");
        for (const char *name : {"+rec", "-rec", "mark"}) Cmd_AddCommand(name, Record);
        // The input commands, "notebook" among them.
        IN_RegisterCommands();
        RunBuffer();
        Execute("bind SPACE +rec");
        Execute("bind ENTER +rec");
        Execute("bind x +rec");
        Execute("bind F1 mark");
        Execute("bind n notebook");
        Execute("bind MOUSE1 +rec");
    }
    void SetUp() override {
        RunBuffer();
        ran.clear();
        moduleCalls.clear();
        TakeReliable();
        cls.state = CONN_ACTIVE;
        cl.cameraRunning = 0;
        fakeDemo = 0;
        fakeUiMenu = 0;
        Key_SetCatchers(0);
        zaln::test::TakeOutput();
    }
    void TearDown() override { Settle(); }

    // Lets every held key go and forgets what that ran and called.
    static void Settle() {
        Key_ReleaseAll();
        RunBuffer();
        Ran();
        Calls();
    }

    // The events through the platform's queue and the core's event loop,
    // then the command buffer.
    static void Send(const std::vector<keyEvent_t> &events, int time = 700) {
        for (const keyEvent_t &e : events) Sys_QueEvent(time, EVT_KEY, e.key, e.down, 0, nullptr);
        Com_EventLoop();
        RunBuffer();
    }
    static void Type(const std::string &text) {
        for (char c : text) Sys_QueEvent(700, EVT_CHAR, static_cast<unsigned char>(c), 0, 0, nullptr);
        Com_EventLoop();
    }
    static Strings TakeReliable() {
        Strings queued;
        for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++)
            queued.emplace_back(clc.reliableCommands[i & (CL_MAX_RELIABLE_COMMANDS - 1)]);
        clc.reliableAcknowledge = clc.reliableSequence;
        return queued;
    }
    static Strings Ran() {
        Strings out;
        out.swap(ran);
        return out;
    }
    static Strings Calls() {
        Strings out;
        out.swap(moduleCalls);
        return out;
    }
};

// ---------------------------------------------------------------------------
// The camera interrupt

TEST_F(SinglePlayerKeys, KeysWhileTheCameraFlies) {
    struct Case {
        const char *what;
        int catchers;
        std::vector<keyEvent_t> events;
        Strings reliable, ran, calls;
    } cases[] = {
        // A press of Space asks for the end of the camera and runs nothing;
        // its release lets the button go.
        {"space", 0, {{K_SPACE, 1}}, {"cameraInterrupt"}, {}, {}},
        {"space released", 0, {{K_SPACE, 0}}, {}, {"-rec 32 700"}, {}},
        {"enter", 0, {{K_ENTER, 1}, {K_ENTER, 0}}, {"cameraInterrupt"}, {"-rec 13 700"}, {}},
        // Escape neither opens the in-game menu nor reaches a module.
        {"escape", 0, {{K_ESCAPE, 1}, {K_ESCAPE, 0}}, {"cameraInterrupt"}, {}, {}},
        // Two presses, two requests.
        {"space twice", 0, {{K_SPACE, 1}, {K_SPACE, 0}, {K_SPACE, 1}}, {"cameraInterrupt", "cameraInterrupt"},
         {"-rec 32 700"}, {}},
        // Any other press does nothing at all.
        {"F1", 0, {{K_F1, 1}, {K_F1, 0}}, {}, {}, {}},
        {"x pressed", 0, {{'x', 1}}, {}, {}, {}},
        {"mouse", 0, {{K_MOUSE1, 1}}, {}, {}, {}},
        // Whatever the client game holds, the keys are the camera's.
        {"client game's keys", CATCHER_CGAME, {{K_SPACE, 1}, {'x', 1}}, {"cameraInterrupt"}, {}, {}},
        // The menus keep their keys.
        {"menu", CATCHER_UI, {{K_SPACE, 1}}, {}, {}, {GET_MENU, UiKey(K_SPACE, 1)}},
        {"menu escape", CATCHER_UI, {{K_ESCAPE, 1}}, {}, {}, {GET_MENU, UiKey(K_ESCAPE, 1)}},
        // Over the console Escape does nothing, pressed or released.
        {"console escape", CATCHER_CONSOLE | CATCHER_UI, {{K_ESCAPE, 1}, {K_ESCAPE, 0}}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        cl.cameraRunning = 1;
        Key_SetCatchers(c.catchers);
        Send(c.events);
        EXPECT_EQ(TakeReliable(), c.reliable) << c.what;
        EXPECT_EQ(Ran(), c.ran) << c.what;
        EXPECT_EQ(Calls(), c.calls) << c.what;
        EXPECT_EQ(Key_GetCatchers(), c.catchers) << c.what;
        Settle();
    }
}

// Over the open console the other keys edit the line as ever: Enter runs
// it rather than asking for the end of the camera.
TEST_F(SinglePlayerKeys, TheConsoleLineWorksWhileTheCameraFlies) {
    cl.cameraRunning = 1;
    Key_SetCatchers(CATCHER_CONSOLE);
    Type("\\markx\b");
    Send({{K_ENTER, 1}, {K_ENTER, 0}});
    EXPECT_EQ(TakeReliable(), Strings{});
    EXPECT_EQ(Ran(), (Strings{"mark", "-rec 13 700"}));
    EXPECT_EQ(Key_GetCatchers(), CATCHER_CONSOLE);
    // Once the camera is over Space runs its binding again.
    Key_SetCatchers(0);
    cl.cameraRunning = 0;
    Send({{K_SPACE, 1}, {K_SPACE, 0}});
    EXPECT_EQ(TakeReliable(), Strings{});
    EXPECT_EQ(Ran(), (Strings{"+rec 32 700", "-rec 32 700"}));
}

// ---------------------------------------------------------------------------
// Menus and Escape

TEST_F(SinglePlayerKeys, TheMenusByThisProgramsNumbers) {
    struct Case {
        int menu;
        std::vector<keyEvent_t> events;
        Strings calls;
    } cases[] = {
        // The pre-game menu: neither Escape nor a letter, only MOUSE1.
        {SP_UIMENU_PREGAME, {{K_ESCAPE, 1}}, {GET_MENU}},
        {SP_UIMENU_PREGAME, {{'a', 1}}, {GET_MENU}},
        {SP_UIMENU_PREGAME, {{K_MOUSE1, 1}}, {GET_MENU, UiKey(K_MOUSE1, 1)}},
        {SP_UIMENU_PREGAME, {{'a', 0}}, {GET_MENU, UiKey('a', 0)}},
        // A popup: any key closes it as Escape.
        {SP_UIMENU_POPUP, {{'a', 1}}, {GET_MENU, UiKey(K_ESCAPE, 1)}},
        {SP_UIMENU_POPUP, {{K_MOUSE1, 1}}, {GET_MENU, UiKey(K_ESCAPE, 1)}},
        // The notebook: the key bound to "notebook" closes it, others reach it.
        {SP_UIMENU_NOTEBOOK, {{'n', 1}}, {GET_MENU, UiKey(K_ESCAPE, 1)}},
        {SP_UIMENU_NOTEBOOK, {{'m', 1}}, {GET_MENU, UiKey('m', 1)}},
        // The multiplayer programs' popup number is a menu like any other here.
        {UIMENU_POPUP, {{'a', 1}}, {GET_MENU, UiKey('a', 1)}},
        {UIMENU_POPUP, {{'n', 1}}, {GET_MENU, UiKey('n', 1)}},
        {UIMENU_GAME_ESCAPE, {{K_ESCAPE, 1}, {K_ESCAPE, 0}},
         {GET_MENU, UiKey(K_ESCAPE, 1), GET_MENU, UiKey(K_ESCAPE, 0)}},
    };
    for (const Case &c : cases) {
        fakeUiMenu = c.menu;
        Key_SetCatchers(CATCHER_UI);
        Send(c.events);
        EXPECT_EQ(Calls(), c.calls) << "menu " << c.menu << " key " << c.events[0].key;
        EXPECT_EQ(Ran(), Strings{}) << "menu " << c.menu;
        Settle();
    }
}

// No bypass of the menus for the mouse: the variable means nothing here.
TEST_F(SinglePlayerKeys, MenusKeepTheMouseWhateverTheBypassVariable) {
    Cvar_ForceSet("cl_bypassMouseInput", "1");
    fakeUiMenu = UIMENU_GAME_ESCAPE;
    Key_SetCatchers(CATCHER_UI);
    Send({{K_MOUSE1, 1}});
    EXPECT_EQ(Calls(), (Strings{GET_MENU, UiKey(K_MOUSE1, 1)}));
    EXPECT_EQ(Ran(), Strings{});
    Cvar_ForceSet("cl_bypassMouseInput", "0");
}

TEST_F(SinglePlayerKeys, EscapeThroughTheCatchers) {
    const std::string toCgame = "cg " + std::to_string(CGENTRY_EVENT_MODE) + " 0 0";
    struct Case {
        int catchers, state, demo;
        Strings calls;
        int catchersAfter;
    } cases[] = {
        {CATCHER_CHAT | CATCHER_CGAME, CONN_ACTIVE, 0, {}, CATCHER_CGAME},
        {CATCHER_CGAME, CONN_ACTIVE, 0, {toCgame}, 0},
        {0, CONN_ACTIVE, 0, {UiMenu(UIMENU_GAME_ESCAPE)}, 0},
        {0, CONN_DISCONNECTED, 0, {UiMenu(UIMENU_FRONT)}, 0},
    };
    for (const Case &c : cases) {
        cls.state = c.state;
        fakeDemo = c.demo;
        Key_SetCatchers(c.catchers);
        Send({{K_ESCAPE, 1}});
        EXPECT_EQ(Calls(), c.calls) << c.catchers << " in " << c.state;
        EXPECT_EQ(Key_GetCatchers(), c.catchersAfter) << c.catchers << " in " << c.state;
        Settle();
    }
}

// The fire-key screens of the multiplayer programs do not hold keys here.
TEST_F(SinglePlayerKeys, NoScreenWaitsForTheFireKey) {
    Cvar_ForceSet("cl_waitForFire", "1");
    Cvar_ForceSet("g_missionStats", "xx");
    Send({{'x', 1}, {'x', 0}});
    EXPECT_EQ(Ran(), (Strings{"+rec 120 700", "-rec 120 700"}));
    EXPECT_STREQ(Cvar_StringOf("cl_waitForFire"), "1");
    EXPECT_STREQ(Cvar_StringOf("g_missionStats"), "xx");
    Cvar_ForceSet("cl_waitForFire", "0");
    Cvar_ForceSet("g_missionStats", "0");
}

// ---------------------------------------------------------------------------
// The notebook

TEST_F(SinglePlayerKeys, TheNotebookOpensInAGameOnly) {
    struct Case {
        int state, demo;
        Strings calls;
    } cases[] = {
        {CONN_ACTIVE, 0, {UiMenu(SP_UIMENU_NOTEBOOK)}},
        {CONN_LOADING, 0, {}},
        {CONN_PRIMED, 0, {}},
        {CONN_DISCONNECTED, 0, {}},
        {CONN_ACTIVE, 1, {}},
    };
    for (const Case &c : cases) {
        Cvar_ForceSet("cg_youGotMail", "1");
        cls.state = c.state;
        fakeDemo = c.demo;
        Execute("notebook");
        EXPECT_EQ(Calls(), c.calls) << c.state << " demo " << c.demo;
        EXPECT_STREQ(Cvar_StringOf("cg_youGotMail"), c.calls.empty() ? "1" : "0") << c.state;
    }
    // Its key opens it in a game, and closes it again once it is open.
    cls.state = CONN_ACTIVE;
    fakeDemo = 0;
    Send({{'n', 1}, {'n', 0}});
    EXPECT_EQ(Calls(), Strings{UiMenu(SP_UIMENU_NOTEBOOK)});
    fakeUiMenu = SP_UIMENU_NOTEBOOK;
    Key_SetCatchers(CATCHER_UI);
    Send({{'n', 1}});
    EXPECT_EQ(Calls(), (Strings{GET_MENU, UiKey(K_ESCAPE, 1)}));
    // There is no "help" command (outside a game nothing is forwarded).
    cls.state = CONN_DISCONNECTED;
    EXPECT_EQ(Execute("help"), "Unknown command \"help\"\n");
}

}  // namespace
