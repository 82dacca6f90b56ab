// The key layer on the real core: key names in their five languages, the
// bind commands and the bindings written into the configuration and read
// back, where key presses go (bindings, console, user interface, client
// game, chat) and the console line's history. The rest of the client is
// replaced by a small fake of its connection state and modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "tests/shim/shim.h"

using zaln::test::Execute;
using zaln::test::TakeOutput;

// ---------------------------------------------------------------------------
// The fake client: modules that record what they get (the connection state
// is the client's own).

namespace {
int fakeDemo = 0;
bool fakeUi = false, fakeCgame = false;
int fakeUiMenu = 0, fakeUiExecAnswer = 1, fakeChatTarget = 0;
std::vector<std::string> moduleCalls;   // "ui 3 120 1", "cg 6 120 1"
}  // namespace

int CL_DemoPlaying() { return fakeDemo; }
int CL_UiLoaded() { return fakeUi; }
int CL_UiCall(int command, int a, int b) {
    moduleCalls.push_back("ui " + std::to_string(command) + " " + std::to_string(a) + " " + std::to_string(b));
    if (command == UIENTRY_GET_ACTIVE_MENU) return fakeUiMenu;
    if (command == UIENTRY_CHECK_EXEC_KEY) return fakeUiExecAnswer;
    return 0;
}
int CL_CgameLoaded() { return fakeCgame; }
int CL_CgameCall(int command, int a, int b) {
    moduleCalls.push_back("cg " + std::to_string(command) + " " + std::to_string(a) + " " + std::to_string(b));
    return command == CGENTRY_CHAT_TARGET || command == CGENTRY_CHAT_TARGET_ALT ? fakeChatTarget : 0;
}

namespace {

// The commands queued for the server since the last call, taken out of the
// client's real queue.
std::vector<std::string> TakeReliable() {
    std::vector<std::string> queued;
    for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++)
        queued.emplace_back(clc.reliableCommands[i & (CL_MAX_RELIABLE_COMMANDS - 1)]);
    clc.reliableAcknowledge = clc.reliableSequence;
    return queued;
}

std::filesystem::path base;
std::vector<std::string> ran;   // "+attack 120 1000", "say hi"

void Record() { ran.emplace_back(Cmd_JoinedArgsFrom(0)); }

void RunBuffer() {
    for (int i = 0; i < 8; i++) Cbuf_RunPending();
}

class Keys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base = zaln::test::StartCoreInFolder("keys");
        for (const char *name : {"+attack", "-attack", "+zoom", "-zoom", "cmd", "notebook", "clear", "togglemenu"})
            Cmd_AddCommand(name, Record);
        RunBuffer();
    }
    void SetUp() override {
        // What an earlier test left: its bindings (cleared first, so that
        // letting go of its held keys runs nothing), whatever held the
        // keyboard, an open chat line, a half-typed console line and the
        // fake modules' answers.
        cls.state = CONN_DISCONNECTED;
        fakeDemo = 0;
        fakeUi = fakeCgame = false;
        fakeUiMenu = 0;
        fakeUiExecAnswer = 1;
        fakeChatTarget = 0;
        Execute("unbindall");
        Key_CloseChat();
        Con_StopLimboMode_f();
        Key_SetCatchers(0);
        if (Key_GetCatchers() & CATCHER_CONSOLE) Key_ToggleCatchers(CATCHER_CONSOLE);
        Key_ReleaseAll();
        EditField_Reset(Key_ConsoleField());
        Key_ConsoleField()->widthInChars = Key_ConsoleFieldWidth();
        Cvar_Set2("cl_bypassMouseInput", "0", 1);
        Cvar_Set2("cl_language", "0", 1);
        RunBuffer();
        ran.clear();
        moduleCalls.clear();
        TakeReliable();
        TakeOutput();
    }
    static void Press(int key, int time = 0) { Key_HandleEvent(key, 1, time); }
    static void Release(int key, int time = 0) { Key_HandleEvent(key, 0, time); }
    static void Tap(int key) {
        Press(key);
        Release(key);
    }
    static void Type(const std::string &text) {
        for (char c : text) Key_HandleChar(static_cast<unsigned char>(c));
    }
    static std::vector<std::string> Ran() {
        RunBuffer();
        std::vector<std::string> out;
        out.swap(ran);
        return out;
    }
};

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Names

TEST_F(Keys, NumbersNameKeysInEveryLanguage) {
    struct Case {
        int key, translate, language;
        const char *name;
    } cases[] = {
        {59, 0, 0, "SEMICOLON"}, {59, 1, 0, ";"}, {250, 0, 0, "0xfa"}, {34, 0, 0, "0x22"},
        {'x', 0, 0, "x"}, {'!', 0, 0, "!"}, {32, 0, 0, "SPACE"}, {-1, 0, 0, "<KEY NOT FOUND>"},
        {256, 0, 0, "<OUT OF RANGE>"}, {13, 0, 2, "ENTER"}, {13, 1, 2, "EINGABETASTE"},
        {127, 1, 2, "R\xDC" "CKTASTE"}, {184, 1, 1, "MOLETTEHT."}, {162, 1, 1, "PN_PGBAS"},
        {133, 1, 3, "FRECCIAGI\xD9"}, {138, 1, 4, "MAY\xDAS"}, {128, 1, 4, "COMANDO"},
        {177, 1, 4, "INTRO(NUM)"}, {200, 1, 4, "JOY16"}, {13, 1, 9, "ENTER"}, {140, 0, 0, "DEL"},
        {232, 0, 0, "AUX16"}, {216, 0, 0, "JOY32"}, {183, 0, 0, "MWHEELDOWN"},
    };
    for (const Case &c : cases) {
        Cvar_Set2("cl_language", std::to_string(c.language).c_str(), 1);
        EXPECT_EQ(std::string(Key_NumberToName(c.key, c.translate)), c.name) << c.key << " " << c.language;
    }
}

TEST_F(Keys, NamesGiveKeyNumbers) {
    struct Case {
        const char *name;
        int key;
    } cases[] = {
        {"0x41", 65}, {"0x4z", 64}, {"0xfa", 250}, {"0xFA", 0}, {"0x4", -1}, {"0x411", -1}, {"x", 'x'},
        {"X", 'X'}, {"\xE9", 0xE9}, {"enter", 13}, {"Mouse1", 178}, {"MWHEELUP", 184}, {"aux16", 232},
        {"kp_equals", 177}, {"", -1}, {"nosuchkey", -1}, {"EINGABETASTE", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(Key_NameToNumber(c.name), c.key) << c.name;
    EXPECT_EQ(Key_NameToNumber(nullptr), -1);
}

// The configuration stores keys by name: every key's name must read back as
// the same key.
TEST_F(Keys, EveryKeyNameReadsBackAsItsKey) {
    for (int key = 0; key < MAX_KEYS; key++) EXPECT_EQ(Key_NameToNumber(Key_NumberToName(key, 0)), key) << key;
}

// ---------------------------------------------------------------------------
// Bind commands and the configuration

TEST_F(Keys, BindCommandsSetShowAndListBindings) {
    EXPECT_EQ(Execute("bind"), "bind <key> [command] : attach a command to a key\n");
    EXPECT_EQ(Execute("bind nosuchkey +attack"), "\"nosuchkey\" isn't a valid key\n");
    EXPECT_EQ(Execute("bind x"), "\"x\" is not bound\n");
    cvarChangedFlags = 0;
    EXPECT_EQ(Execute("bind x +attack"), "");
    EXPECT_TRUE(cvarChangedFlags & CVF_SAVED);
    EXPECT_EQ(Execute("bind x"), "\"x\" = \"+attack\"\n");
    EXPECT_EQ(Execute("bind MOUSE2 say   hello  there"), "");
    EXPECT_STREQ(Key_BindingOf(K_MOUSE2), "say hello there");
    EXPECT_EQ(Execute("bind SEMICOLON +zoom"), "");
    EXPECT_EQ(Execute("bindlist"), "SEMICOLON \"+zoom\"\nx \"+attack\"\nMOUSE2 \"say hello there\"\n");
    EXPECT_EQ(Key_KeyForBinding("+ATTACK"), 'x');
    EXPECT_EQ(Key_KeyForBinding("+nothing"), -1);

    EXPECT_EQ(Execute("unbind"), "unbind <key> : remove commands from a key\n");
    EXPECT_EQ(Execute("unbind nosuchkey"), "\"nosuchkey\" isn't a valid key\n");
    EXPECT_EQ(Execute("unbind x"), "");
    EXPECT_STREQ(Key_BindingOf('x'), "");
    EXPECT_EQ(Execute("bind x"), "\"x\" = \"\"\n");
    cvarChangedFlags = 0;
    EXPECT_EQ(Execute("unbindall"), "");
    EXPECT_TRUE(cvarChangedFlags & CVF_SAVED);
    EXPECT_EQ(Execute("bindlist"), "");
    EXPECT_STREQ(Key_BindingOf(K_MOUSE2), "");
    EXPECT_EQ(Key_BindingOf('q'), nullptr);
    EXPECT_STREQ(Key_BindingOf(-1), "");

    char copy[8];
    Key_AssignBinding('q', "+forward");
    Key_CopyBinding('q', copy, sizeof(copy));
    EXPECT_STREQ(copy, "+forwar");
    Key_CopyBinding('w', copy, sizeof(copy));
    EXPECT_STREQ(copy, "");
}

std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Keys, ConfigurationHoldsTheBindingsAndReadsBackToThem) {
    Execute("bind x +attack");
    Execute("bind SPACE +moveup");
    Execute("bind SEMICOLON \"say a;b\"");
    Execute("bind 0x22 +zoom");
    Execute("bind TAB \"\"");   // empty: not written
    EXPECT_EQ(Execute("writeconfig keys"), "Writing keys.cfg.\n");
    const std::string text = ReadFile(base / "main/keys.cfg");
    const std::string expected =
        "unbindall\n"
        "bind SPACE \"+moveup\"\n"
        "bind 0x22 \"+zoom\"\n"
        "bind SEMICOLON \"say a;b\"\n"
        "bind x \"+attack\"\n";
    ASSERT_NE(text.find(expected), std::string::npos) << text;

    std::vector<std::string> before;
    for (int key = 0; key < MAX_KEYS; key++) before.emplace_back(Key_BindingOf(key) ? Key_BindingOf(key) : "");
    Execute("bind q +forward");   // a binding the file does not have
    Execute("exec keys.cfg");
    RunBuffer();
    EXPECT_STREQ(Key_BindingOf('q'), "");
    for (int key = 0; key < MAX_KEYS; key++) {
        const char *now = Key_BindingOf(key);
        // The file keeps only non-empty bindings; an empty one stays empty.
        EXPECT_EQ(now ? std::string(now) : std::string(), before[key]) << key;
    }
}

// ---------------------------------------------------------------------------
// Where keys go

TEST_F(Keys, BoundButtonKeyQueuesPressAndReleaseWithKeyAndTime) {
    cls.state = CONN_ACTIVE;
    Execute("bind x +attack");
    Press('x', 1000);
    Press('x', 1030);   // a repeat runs the press again; the button ignores it
    EXPECT_EQ(Key_KeysDownCount(), 1);
    EXPECT_EQ(Key_IsPressed('x'), 1);
    Release('x', 1050);
    EXPECT_EQ(Key_KeysDownCount(), 0);
    EXPECT_EQ(Ran(), (Strings{"+attack 120 1000", "+attack 120 1030", "-attack 120 1050"}));

    // With the console open the press edits the line, but the release of a
    // button still goes out.
    Key_ToggleCatchers(CATCHER_CONSOLE);
    Press('x', 2000);
    Release('x', 2100);
    EXPECT_EQ(Ran(), (Strings{"-attack 120 2100"}));
    Key_ToggleCatchers(CATCHER_CONSOLE);

    // Commands without '+' run once, on the press.
    Execute("bind n cmd hello");
    Tap('n');
    EXPECT_EQ(Ran(), (Strings{"cmd hello"}));
}

TEST_F(Keys, UnboundAndEmptyKeys) {
    cls.state = CONN_ACTIVE;
    Execute("bind x +attack");
    Execute("unbind x");
    Tap('x');
    EXPECT_EQ(Ran(), Strings{});
    EXPECT_EQ(TakeOutput(), "");
    Tap(K_F1 + 5);   // F6
    EXPECT_EQ(TakeOutput(), "");
    Tap(K_JOY16);
    EXPECT_EQ(TakeOutput(), "JOY16 is unbound, use controls menu to set.\n");
    Tap(300);   // out of the table: ignored
    Tap(-5);
    EXPECT_EQ(TakeOutput(), "");
}

TEST_F(Keys, EscapeLeavesWhatHoldsTheKeys) {
    fakeUi = fakeCgame = true;
    Press(K_ESCAPE);   // disconnected, nothing open: the front menu
    EXPECT_EQ(moduleCalls, Strings{"ui 7 1 0"});
    moduleCalls.clear();

    cls.state = CONN_ACTIVE;
    Tap(K_ESCAPE);   // in a game: the in-game menu
    EXPECT_EQ(moduleCalls, Strings{"ui 7 2 0"});
    moduleCalls.clear();

    fakeDemo = 1;   // watching a demo: escape disconnects, which ends the frame
    EXPECT_THROW(Press(K_ESCAPE), zaln::EngineError);
    EXPECT_EQ(moduleCalls, Strings{});
    fakeDemo = 0;
    moduleCalls.clear();

    Key_SetCatchers(CATCHER_CGAME | CATCHER_UI);
    Press(K_ESCAPE);   // the client game lets go first
    EXPECT_EQ(Key_GetCatchers(), CATCHER_UI);
    EXPECT_EQ(moduleCalls, Strings{"cg 8 0 0"});
    moduleCalls.clear();
    Press(K_ESCAPE);
    EXPECT_EQ(moduleCalls, Strings{"ui 3 27 1"});
}

TEST_F(Keys, UserInterfaceTakesKeysUnlessItLetsThemThrough) {
    cls.state = CONN_ACTIVE;
    fakeUi = true;
    Execute("bind MOUSE1 +attack");
    Execute("bind n notebook");
    Key_SetCatchers(CATCHER_UI);

    fakeUiMenu = 3;
    Press(K_MOUSE1, 10);
    Release(K_MOUSE1, 20);
    EXPECT_EQ(moduleCalls, (Strings{"ui 8 0 0", "ui 3 178 1", "ui 3 178 0"}));
    EXPECT_EQ(Ran(), Strings{"-attack 178 20"});
    moduleCalls.clear();

    fakeUiMenu = UIMENU_NOTEBOOK;   // the key that opened the notebook closes it
    Press('n');
    EXPECT_EQ(moduleCalls, (Strings{"ui 8 0 0", "ui 3 27 1"}));
    moduleCalls.clear();
    fakeUiMenu = UIMENU_POPUP;   // any key closes a popup
    Press('k');
    EXPECT_EQ(moduleCalls, (Strings{"ui 8 0 0", "ui 3 27 1"}));
    moduleCalls.clear();

    // cl_bypassMouseInput 1: the first three mouse buttons fire past the menu.
    Cvar_Set2("cl_bypassMouseInput", "1", 1);
    Press(K_MOUSE1, 30);
    EXPECT_EQ(Ran(), Strings{"+attack 178 30"});
    EXPECT_EQ(moduleCalls, Strings{});
    // Other keys ask the interface; 0 lets them run.
    fakeUiExecAnswer = 0;
    Execute("bind k +zoom");
    Press('k', 40);
    EXPECT_EQ(moduleCalls, Strings{"ui 12 107 0"});
    EXPECT_EQ(Ran(), Strings{"+zoom 107 40"});
    Cvar_Set2("cl_bypassMouseInput", "0", 1);

    moduleCalls.clear();
    Key_HandleChar('a');
    EXPECT_EQ(moduleCalls, Strings{"ui 3 1121 1"});
}

TEST_F(Keys, ClientGameTakesKeysWhileItHoldsThem) {
    cls.state = CONN_ACTIVE;
    fakeCgame = true;
    Execute("bind x +attack");
    Key_SetCatchers(CATCHER_CGAME);
    Press('x', 5);
    Release('x', 6);
    EXPECT_EQ(moduleCalls, (Strings{"cg 6 120 1", "cg 6 120 0"}));
    EXPECT_EQ(Ran(), Strings{"-attack 120 6"});
}

TEST_F(Keys, DemoAndCinematicEndOnAnyKey) {
    fakeUi = true;
    cls.state = CONN_CINEMATIC;
    Cvar_Set2("nextdemo", "demo two", 1);
    Press('a');
    EXPECT_STREQ(Cvar_StringOf("nextdemo"), "");
    EXPECT_EQ(moduleCalls, Strings{"ui 7 1 0"});
    moduleCalls.clear();
    Press(K_F1);   // not a character key: no escape
    EXPECT_EQ(moduleCalls, Strings{});
}

TEST_F(Keys, WaitForFireScreenEndsOnTheFireKeyOnly) {
    cls.state = CONN_ACTIVE;
    Cvar_Get("cl_waitForFire", "0", CVF_READ_ONLY);
    Cvar_Get("g_missionStats", "0", CVF_READ_ONLY);
    Execute("bind x +attack");
    Execute("bind k +zoom");
    Cvar_ForceSet("cl_waitForFire", "1");
    Tap('k');
    EXPECT_EQ(Cvar_IntegerOf("cl_waitForFire"), 1);
    Press('x', 7);
    EXPECT_STREQ(Cvar_StringOf("g_missionStats"), "xx");
    EXPECT_EQ(Cvar_IntegerOf("cl_waitForFire"), 0);
    // The statistics screen: the fire key ends it too.
    Release('x', 8);
    Press('x', 9);
    EXPECT_STREQ(Cvar_StringOf("g_missionStats"), "0");
    EXPECT_EQ(Cvar_IntegerOf("com_expectedhunkusage"), -1);
    // No press went to a binding; the releases did.
    EXPECT_EQ(Ran(), (Strings{"-zoom 107 0", "-attack 120 8"}));
}

TEST_F(Keys, ReleaseAllLetsGoOfHeldButtons) {
    cls.state = CONN_ACTIVE;
    Execute("bind x +attack");
    Press('x', 1);
    Press('w', 2);
    Key_ReleaseAll();
    EXPECT_EQ(Key_KeysDownCount(), 0);
    EXPECT_EQ(Key_IsPressed('x'), 0);
    EXPECT_EQ(Ran(), (Strings{"+attack 120 1", "-attack 120 0"}));
}

TEST_F(Keys, CatchersKeepTheConsoleAndConsoleKeysToggleIt) {
    Key_SetCatchers(CATCHER_CONSOLE);
    Key_SetCatchers(CATCHER_UI);
    EXPECT_EQ(Key_GetCatchers(), CATCHER_CONSOLE | CATCHER_UI);
    Press('`');
    Release('`');
    EXPECT_EQ(Key_GetCatchers(), CATCHER_UI);
    Press('~');
    EXPECT_EQ(Key_GetCatchers(), CATCHER_CONSOLE | CATCHER_UI);
    Key_HandleChar('`');   // the console keys type nothing
    EXPECT_STREQ(Key_ConsoleField()->buffer, "");
}

// ---------------------------------------------------------------------------
// Console line

TEST_F(Keys, TypedLineRunsAsCommandOutsideAGameAndIsSaidInOne) {
    Type("cmd one");
    Tap(K_ENTER);
    EXPECT_EQ(TakeOutput(), "]\\cmd one\n");
    EXPECT_EQ(Ran(), Strings{"cmd one"});
    EXPECT_STREQ(Key_ConsoleField()->buffer, "");
    EXPECT_EQ(Key_ConsoleField()->widthInChars, CONSOLE_FIELD_DEFAULT_WIDTH);

    cls.state = CONN_ACTIVE;
    Key_ToggleCatchers(CATCHER_CONSOLE);
    Type("hello there");
    Tap(K_KP_ENTER);
    EXPECT_EQ(TakeOutput(), "]hello there\n");
    EXPECT_EQ(Ran(), Strings{"cmd say hello there"});
    Type("/cmd two");
    Tap(K_ENTER);
    EXPECT_EQ(Ran(), Strings{"cmd two"});

    // History: back through the lines and forward again.
    Tap(K_UPARROW);
    EXPECT_STREQ(Key_ConsoleField()->buffer, "/cmd two");
    Tap(K_UPARROW);
    EXPECT_STREQ(Key_ConsoleField()->buffer, "hello there");
    Press(K_CTRL);
    Tap('p');
    Release(K_CTRL);
    EXPECT_STREQ(Key_ConsoleField()->buffer, "\\cmd one");
    Tap(K_UPARROW);   // the oldest line stays
    EXPECT_STREQ(Key_ConsoleField()->buffer, "\\cmd one");
    Tap(K_DOWNARROW);
    EXPECT_STREQ(Key_ConsoleField()->buffer, "hello there");

    Press(K_CTRL);
    Tap('l');
    Release(K_CTRL);
    EXPECT_EQ(Ran(), Strings{"clear"});
}

TEST_F(Keys, HistoryKeepsTheLast32Lines) {
    for (int i = 0; i < 40; i++) {
        Type("cmd " + std::to_string(i));
        Tap(K_ENTER);
    }
    Ran();
    for (int i = 0; i < 40; i++) Tap(K_UPARROW);
    EXPECT_STREQ(Key_ConsoleField()->buffer, "\\cmd 8");
}

// ---------------------------------------------------------------------------
// Chat line

TEST_F(Keys, ChatLineSendsToItsTarget) {
    cls.state = CONN_ACTIVE;
    Con_MessageMode_f();
    Con_MessageMode_f();   // a second one closes it
    EXPECT_EQ(Key_GetCatchers(), 0);

    struct Case {
        void (*open)();
        int target;
        const char *sent;
    } cases[] = {
        {Con_MessageMode_f, 0, "say \"hi all\"\n"},
        {Con_MessageMode2_f, 0, "say_team \"hi all\"\n"},
        {Con_MessageMode3_f, 5, "tell 5 \"hi all\"\n"},
        {Con_MessageMode4_f, 63, "tell 63 \"hi all\"\n"},
    };
    fakeCgame = true;
    for (const Case &c : cases) {
        fakeChatTarget = c.target;
        c.open();
        ASSERT_EQ(Key_GetCatchers(), CATCHER_CHAT);
        Type("hi all");
        Tap(K_ENTER);
        EXPECT_EQ(Key_GetCatchers(), 0);
        EXPECT_EQ(TakeReliable(), Strings{c.sent});
    }
    fakeChatTarget = 64;   // no such client: the chat stays closed
    Con_MessageMode3_f();
    EXPECT_EQ(Key_GetCatchers(), 0);

    Con_StartLimboMode_f();
    Con_MessageMode_f();
    Type("in limbo");
    Tap(K_ENTER);
    EXPECT_EQ(TakeReliable(), Strings{"say_limbo \"in limbo\"\n"});
    Con_StopLimboMode_f();

    Con_MessageMode_f();
    Type("never sent");
    Tap(K_ESCAPE);
    EXPECT_EQ(Key_GetCatchers(), 0);
    EXPECT_TRUE(TakeReliable().empty());
    EXPECT_STREQ(Key_ChatField()->buffer, "");
}

}  // namespace
