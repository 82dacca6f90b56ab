// The console's text ring on the real core: what printing stores (colours,
// word wrap, the ring's wrap-around, notify lines), the view while scrolled
// back, "clear" and "condump", the console's opening, closing and slide,
// and the chat commands. Built for both client programs: the single-player
// one has no "[skipnotify]" marker and no con_restricted, and accepts chat
// targets up to 127. The client game is a fake that names the chat target.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/cl_console_local.h"
#include "client/cl_demo_local.h"
#include "client/cl_modules_local.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/shim.h"

using zaln::test::Execute;
using zaln::test::TakeOutput;

namespace {
bool fakeCgame = false;
int fakeChatTarget = 0;
}  // namespace

int CL_CgameLoaded() { return fakeCgame; }
int CL_CgameCall(int command, int, int) {
    return command == CGENTRY_CHAT_TARGET || command == CGENTRY_CHAT_TARGET_ALT ? fakeChatTarget : 0;
}
// The user interface and the demo state are the client's own.
int CL_UiLoaded() { return uivm ? 1 : 0; }
int CL_UiCall(int command, int a, int b) { return uivm ? static_cast<int>(VM_Call(uivm, command, a, b)) : 0; }
int CL_DemoPlaying() { return demo.playing; }

namespace {

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        // The client brings its modules up: the renderer over the fake
        // window, a user interface that only relays, no audio device.
        zaln::test::InstallUi(zaln::test::PrivateFolder(), zaln::test::kRelayUi);
        zaln::test::InstallFakeWindow();
        setenv("SDL_AUDIODRIVER", "zaln-none", 1);
        zaln::test::StartCore("+set com_hunkMegs 16 +set net_port 0");
        zaln::test::RunFrames(2);
        Execute("clear");
        Com_PrintMessage("\n");
        TakeOutput();
    }
};

// The characters of a line of the ring, trailing blanks removed.
std::string LineText(int line) {
    const uint16_t *cells = Con_LineCells(line);
    std::string text;
    for (int x = 0; x < CON_LINE_WIDTH; x++) text += static_cast<char>(cells[x] & 0xFF);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}
int CellColour(int line, int column) { return Con_LineCells(line)[column] >> 8; }

void ClearCatchers() { Key_ToggleCatchers(Key_GetCatchers()); }

// The lines above the one being written, oldest first.
std::string LastLines(int count) {
    std::string text;
    for (int i = count; i >= 1; i--) text += LineText(Con_CurrentLine() - i) + "|";
    return text;
}

std::string ReadHomeFile(const char *name) {
    void *buffer = nullptr;
    const int length = FS_ReadFile(name, &buffer);
    if (length < 0 || !buffer) return "<missing>";
    std::string text(static_cast<const char *>(buffer), length);
    FS_FreeFile(buffer);
    return text;
}

TEST_F(Console, ColourCodesSelectTheCellColourAndTakeNoRoom) {
    // A caret before a caret is text, and the second caret then starts a
    // code with the character after it ('x' & 7 is black); a caret at the
    // end of a print is text.
    Com_PrintMessage("^1abc^7d ^^x^^");
    Com_PrintMessage("\n");
    const int line = Con_CurrentLine() - 1;
    EXPECT_EQ(LineText(line), "abcd ^^^");
    for (int x = 0; x < 3; x++) EXPECT_EQ(CellColour(line, x), 1) << x;
    EXPECT_EQ(CellColour(line, 3), 7);
    EXPECT_EQ(CellColour(line, 5), 7);
    EXPECT_EQ(CellColour(line, 6), 0);
    // Even a line feed is taken as a colour code's character.
    Com_PrintMessage("a^\nb\n");
    EXPECT_EQ(LineText(Con_CurrentLine() - 1), "ab");
    // Every print starts in white.
    Com_PrintMessage("^2green");
    Com_PrintMessage("white\n");
    EXPECT_EQ(CellColour(Con_CurrentLine() - 1, 0), 2);
    EXPECT_EQ(CellColour(Con_CurrentLine() - 1, 5), 7);
}

TEST_F(Console, WordsWrapWholeUnlessAsLongAsALine) {
    const std::string seventy(70, 'a'), ten(10, 'b'), line(CON_LINE_WIDTH, 'c');
    Com_PrintMessage("%s %s\n", seventy.c_str(), ten.c_str());
    EXPECT_EQ(LastLines(2), seventy + "|" + ten + "|");

    // A word as wide as a line fills one whole line, unbroken, and what
    // follows goes on at the next.
    Com_PrintMessage("%s", line.c_str());
    EXPECT_EQ(Con_Column(), 0);
    EXPECT_EQ(LineText(Con_CurrentLine() - 1), line);
    // A word that ends exactly at the end of the line stays on it.
    const std::string rest(CON_LINE_WIDTH - 5, 'd');
    Com_PrintMessage("abcd %s", rest.c_str());
    EXPECT_EQ(LineText(Con_CurrentLine() - 1), "abcd " + rest);
    EXPECT_EQ(Con_Column(), 0);
}

TEST_F(Console, TheRingKeepsTheNewestLinesAndDumpsThemWithoutBlanks) {
    const int first = Con_CurrentLine();
    for (int i = 0; i <= CON_TOTAL_LINES; i++) Com_PrintMessage("line %d   \n", i);
    // The 841st line took the cells of the first.
    EXPECT_EQ(Con_LineCells(first), Con_LineCells(first + CON_TOTAL_LINES));
    EXPECT_EQ(LineText(first + CON_TOTAL_LINES - 1), "line 839");
    EXPECT_EQ(LineText(first + CON_TOTAL_LINES), "line 840");

    EXPECT_EQ(Execute("condump ring.txt"), "Dumped console text to ring.txt.\n");
    const std::string dumped = ReadHomeFile("ring.txt");
    // The dump holds the ring's 840 lines: the report of the dump itself
    // (printed first) and the empty line after it leave room for lines 3 to
    // 840.
    EXPECT_EQ(dumped.substr(0, 15), "line 3\nline 4\nl");
    EXPECT_EQ(dumped.substr(dumped.size() - 44), "\nline 840\nDumped console text to ring.txt.\n\n");
    EXPECT_EQ(std::count(dumped.begin(), dumped.end(), '\n'), CON_TOTAL_LINES);
    EXPECT_EQ(dumped.find("   "), std::string::npos);
}

TEST_F(Console, CondumpSkipsLeadingBlankLinesAndReportsErrors) {
    Com_PrintMessage("one\n\ntwo  \nthree\n");
    EXPECT_EQ(Execute("condump dump.txt"), "Dumped console text to dump.txt.\n");
    EXPECT_EQ(ReadHomeFile("dump.txt"), "one\n\ntwo\nthree\nDumped console text to dump.txt.\n\n");

    EXPECT_EQ(Execute("condump"), "usage: condump <filename>\n");
    EXPECT_EQ(Execute("condump a b"), "usage: condump <filename>\n");
    // A name the filesystem refuses to create.
    const std::string refused = Execute("condump ../escape.txt");
    EXPECT_EQ(refused.rfind("Dumped console text to ../escape.txt.\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("ERROR: couldn't open.\n"), std::string::npos) << refused;
}

TEST_F(Console, TheViewFollowsNewTextOnlyAtTheBottom) {
    for (int i = 0; i < 20; i++) Com_PrintMessage("filler %d\n", i);
    EXPECT_EQ(Con_DisplayLine(), Con_CurrentLine());
    Con_PageUp();
    const int scrolled = Con_DisplayLine();
    EXPECT_EQ(scrolled, Con_CurrentLine() - 2);
    Com_PrintMessage("more\nand more\n");
    EXPECT_EQ(Con_DisplayLine(), scrolled);
    Con_PageDown();
    Con_PageDown();
    EXPECT_EQ(Con_DisplayLine(), Con_CurrentLine());
    Com_PrintMessage("follows\n");
    EXPECT_EQ(Con_DisplayLine(), Con_CurrentLine());

    // Scrolling back stops at the oldest line the ring holds; the top is
    // the first line ever written until the ring has wrapped, then the
    // oldest line it holds.
    for (int i = 0; i < CON_TOTAL_LINES; i++) Con_PageUp();
    EXPECT_EQ(Con_DisplayLine(), Con_CurrentLine() - (CON_TOTAL_LINES - 1));
    if (Con_CurrentLine() - CON_TOTAL_LINES < CON_TOTAL_LINES) {
        Con_Top();
        EXPECT_EQ(Con_DisplayLine(), CON_TOTAL_LINES);
    }
    for (int i = 0; i < CON_TOTAL_LINES; i++) Com_PrintMessage("wrap %d\n", i);
    Con_Top();
    EXPECT_EQ(Con_DisplayLine(), Con_CurrentLine() - (CON_TOTAL_LINES - 1));
    Con_Bottom();
    EXPECT_EQ(Con_DisplayLine(), Con_CurrentLine());
}

TEST_F(Console, NotifyTimesMarkFinishedLinesUnlessSkipped) {
    zaln::test::RunFrames(1, 250);
    const int now = cls.realTime;
    ASSERT_GT(now, 0);
    Com_PrintMessage("shown\n");
    EXPECT_EQ(Con_NotifyTime(Con_CurrentLine() - 1), now);
    // The single-player program has no marker: the text is shown as it is,
    // in the notify area too.
    Com_PrintMessage("[skipnotify]hidden\n");
    EXPECT_EQ(LineText(Con_CurrentLine() - 1), zaln::kIsSinglePlayer ? "[skipnotify]hidden" : "hidden");
    EXPECT_EQ(Con_NotifyTime(Con_CurrentLine() - 1), zaln::kIsSinglePlayer ? now : 0);
    // A skipped text that wraps leaves none of its lines on the notify area.
    Com_PrintMessage("[skipnotify]%s %s\n", std::string(70, 'a').c_str(), std::string(20, 'b').c_str());
    EXPECT_EQ(Con_NotifyTime(Con_CurrentLine() - 2), zaln::kIsSinglePlayer ? now : 0);
    EXPECT_EQ(Con_NotifyTime(Con_CurrentLine() - 1), zaln::kIsSinglePlayer ? now : 0);
    // The marker counts only at the very start of a print.
    Com_PrintMessage("x[skipnotify]\n");
    EXPECT_EQ(LineText(Con_CurrentLine() - 1), "x[skipnotify]");
    EXPECT_EQ(Con_NotifyTime(Con_CurrentLine() - 1), now);
    Con_ResetNotifyTimes();
    EXPECT_EQ(Con_NotifyTime(Con_CurrentLine() - 1), 0);
    // Nothing is stored while cl_noprint is set.
    Cvar_ForceSet("cl_noprint", "1");
    Com_PrintMessage("silent\n");
    Cvar_ForceSet("cl_noprint", "0");
    EXPECT_EQ(LineText(Con_CurrentLine() - 1), "x[skipnotify]");
}

TEST_F(Console, ToggleOpensAndClosesAndTheSlideFollows) {
    // Opening over the disconnected screen; closing it there starts the
    // attract loop instead.
    ASSERT_EQ(cls.state, CONN_DISCONNECTED);
    ClearCatchers();
    Execute("toggleconsole");
    EXPECT_EQ(Key_GetCatchers(), CATCHER_CONSOLE);
    Key_ConsoleField()->buffer[0] = 'q';
    Execute("toggleconsole");
    EXPECT_EQ(Key_GetCatchers(), 0);
    Cbuf_RunPending();
    EXPECT_NE(TakeOutput().find("d1"), std::string::npos) << "the loop's alias was run";

    // In a game the same toggle closes it, emptying the line; the panel
    // slides at scr_conspeed screens a second.
    cls.state = CONN_ACTIVE;
    cls.frameTime = 100;
    Execute("toggleconsole");
    EXPECT_EQ(Key_GetCatchers(), CATCHER_CONSOLE);
    Con_AnimateSlide();
    EXPECT_FLOAT_EQ(Con_DisplayFraction(), 0.3f);
    Con_AnimateSlide();
    EXPECT_FLOAT_EQ(Con_DisplayFraction(), 0.5f) << "stops at the open fraction";
    Key_ConsoleField()->buffer[0] = 'q';
    Execute("toggleconsole");
    EXPECT_EQ(Key_GetCatchers(), 0);
    EXPECT_EQ(Key_ConsoleField()->buffer[0], 0);
    Con_AnimateSlide();
    EXPECT_FLOAT_EQ(Con_DisplayFraction(), 0.2f);

    // Closing at once leaves no slide.
    Execute("toggleconsole");
    Con_AnimateSlide();
    Con_CloseImmediately();
    EXPECT_EQ(Key_GetCatchers(), 0);
    EXPECT_FLOAT_EQ(Con_DisplayFraction(), 0.0f);
    cls.state = CONN_DISCONNECTED;
}

TEST_F(Console, RestrictedConsoleNeedsControlAndShift) {
    // The single-player program has no such setting: set by hand it changes
    // nothing.
    EXPECT_EQ(Cvar_Lookup("con_restricted") == nullptr, zaln::kIsSinglePlayer);
    Cvar_ForceSet("con_restricted", "1");
    cls.state = CONN_ACTIVE;
    ClearCatchers();
    Execute("toggleconsole");
    if constexpr (zaln::kIsSinglePlayer) {
        EXPECT_EQ(Key_GetCatchers(), CATCHER_CONSOLE);
        ClearCatchers();
        cls.state = CONN_DISCONNECTED;
        return;
    }
    EXPECT_EQ(Key_GetCatchers(), 0);
    Key_HandleEvent(K_CTRL, 1, 0);
    Execute("toggleconsole");
    EXPECT_EQ(Key_GetCatchers(), 0) << "control alone";
    Key_HandleEvent(K_SHIFT, 1, 0);
    Execute("toggleconsole");
    EXPECT_EQ(Key_GetCatchers(), CATCHER_CONSOLE);
    Key_HandleEvent(K_CTRL, 0, 0);
    Key_HandleEvent(K_SHIFT, 0, 0);
    cls.state = CONN_DISCONNECTED;
}

TEST_F(Console, ChatCommandsAreRegistered) {
    cls.state = CONN_ACTIVE;
    ClearCatchers();
    Execute("messagemode2");
    EXPECT_EQ(Key_GetCatchers(), CATCHER_CHAT);
    EXPECT_EQ(Key_ChatField()->widthInChars, TEAM_CHAT_FIELD_WIDTH);
    for (const char *name : {"messagemode", "messagemode3", "messagemode4", "startLimboMode", "stopLimboMode"})
        EXPECT_EQ(Execute(name).find("Unknown command"), std::string::npos) << name;
    cls.state = CONN_DISCONNECTED;
}

// The client numbers a client game may name as the target of "messagemode3"
// and "messagemode4": 0 to 63, in the single-player program 0 to 127.
TEST_F(Console, ChatTargetsFromTheClientGame) {
    cls.state = CONN_ACTIVE;
    fakeCgame = true;
    struct targetCase_t {
        int target;
        bool mpOpens, spOpens;
    };
    const targetCase_t cases[] = {{0, true, true},    {63, true, true},    {64, false, true}, {100, false, true},
                                  {127, false, true}, {128, false, false}, {-1, false, false}};
    for (const char *command : {"messagemode3", "messagemode4"}) {
        for (const targetCase_t &c : cases) {
            ClearCatchers();
            fakeChatTarget = c.target;
            Execute(command);
            EXPECT_EQ(Key_GetCatchers() == CATCHER_CHAT, zaln::kIsSinglePlayer ? c.spOpens : c.mpOpens)
                << command << " target " << c.target;
        }
    }
    ClearCatchers();
    fakeCgame = false;
    cls.state = CONN_DISCONNECTED;
}

// What the console registers: con_notifytime's default is the program's.
TEST_F(Console, NotifyTimeDefault) {
    const cvarEntry_t *notifyTime = Cvar_Lookup("con_notifytime");
    ASSERT_NE(notifyTime, nullptr);
    EXPECT_STREQ(notifyTime->resetString, zaln::kIsSinglePlayer ? "3" : "7");
    const cvarEntry_t *debug = Cvar_Lookup("con_debug");
    ASSERT_NE(debug, nullptr);
    EXPECT_TRUE(debug->flags & CVF_SAVED);
}

}  // namespace
