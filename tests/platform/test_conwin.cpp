// The console window, run in-process on SDL's dummy video driver (a real SDL
// window with a software renderer, no display needed) and driven with SDL
// events as a user's typing and clicking would produce them. Nobody sees a
// window there, so the window never draws of itself: these tests run its
// frames by hand, as it runs them on a display (tests/platform/
// test_conwin_x11.cpp tests when it does).
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <string>

#include "common/common.h"
#include "platform/conwin_local.h"
#include "platform/platform.h"
#include "tests/platform/conwin_events.h"
#include "tests/shim/shim.h"

using zaln::test::TakeOutput;

namespace {

class ConsoleWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        zaln::test::StartCoreInFolder("conwincore");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }

    void SetUp() override {
        ConWin_Create();
        ASSERT_TRUE(ConWin_Exists()) << ConWin_CreationError();
        ConWin_Show(1, 0);
        // The command line takes the keyboard focus within a few frames.
        Frames(5);
        ASSERT_TRUE(ImGui::IsAnyItemActive());
        TakeOutput();
    }
    void TearDown() override { ConWin_Destroy(); }

    // The window's events, then one of its frames.
    static void Pump() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) ConWin_HandleEvent(event);
        ConWin_Frame();
    }
    static void Frames(int n) {
        for (int i = 0; i < n; i++) Pump();
    }
    static void Push(SDL_Event event) { zaln::test::PushEvent(event); }

    static void TypeText(const std::string &text) {
        // One text event per character, a frame after each, as typing does.
        for (char c : text) {
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = ConWin_WindowID();
            e.text.text[0] = c;
            Push(e);
            Pump();
        }
    }
    static void TypeUtf8(const char *utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = ConWin_WindowID();
        std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
        Push(e);
        Pump();
    }
    static void Key(SDL_Scancode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = ConWin_WindowID();
        e.key.keysym.scancode = code;
        Push(e);
        Pump();
        e.type = SDL_KEYUP;
        Push(e);
        // After Enter the command line takes the focus back; give it the
        // frames a person's next key press would come after.
        Frames(4);
    }
    static void Motion(int x, int y) { zaln::test::PushMotion(x, y); }
    static void Click(int x, int y) {
        Motion(x, y);
        Pump();
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = ConWin_WindowID();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        Push(e);
        Pump();
        Frames(2);
    }
    static std::string TakeInput() {
        const char *text = ConWin_TakeInput();
        return text ? text : "<null>";
    }
    static std::vector<std::string> Log() {
        std::vector<std::string> lines;
        for (int i = 0; i < ConWin_LogLineCount(); i++) lines.emplace_back(ConWin_LogLine(i));
        return lines;
    }
};

TEST_F(ConsoleWindow, PrintedTextBecomesLogLines) {
    struct printCase_t {
        std::vector<const char *> prints;
        std::vector<std::string> lines;
    };
    const printCase_t cases[] = {
        {{"^1Error^7 done\n"}, {"Error done"}},
        {{"100^^2\n"}, {"100^2"}},
        {{"a\r\nb\rc\n\n"}, {"a", "b", "c"}},
        {{"abc^"}, {"abc"}},
        {{"x^\n"}, {"x"}},  // the character after a caret goes, a line break included
        {{"abc", "def\n"}, {"abc", "def"}},
        {{"", "\n\n"}, {}},
    };
    for (const printCase_t &c : cases) {
        ConWin_ClearLog_f();
        for (const char *text : c.prints) ConWin_Print(text);
        EXPECT_EQ(Log(), c.lines) << "first print: " << c.prints[0];
    }
}

TEST_F(ConsoleWindow, LogKeepsTheNewest4096Lines) {
    ConWin_ClearLog_f();
    for (int i = 0; i < 5000; i++) ConWin_Print(("line " + std::to_string(i) + "\n").c_str());
    ASSERT_EQ(ConWin_LogLineCount(), 4096);
    EXPECT_STREQ(ConWin_LogLine(0), "line 904");
    EXPECT_STREQ(ConWin_LogLine(4095), "line 4999");
    Frames(2);  // a full log draws (only its visible lines are laid out)
}

TEST_F(ConsoleWindow, EnteredLineIsEchoedAndTakenOnce) {
    TypeText("status");
    Key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(TakeOutput(), "]status\n");
    EXPECT_EQ(TakeInput(), "status\n");
    EXPECT_EQ(TakeInput(), "<null>");

    // Lines entered between two takes arrive together.
    TypeText("one");
    Key(SDL_SCANCODE_RETURN);
    TypeText("two");
    Key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(TakeInput(), "one\ntwo\n");
}

// A slow frame: the key went down and up before the window drew again.
TEST_F(ConsoleWindow, KeyTappedBetweenTwoFramesCounts) {
    TypeText("tap");
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = ConWin_WindowID();
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    Push(e);
    e.type = SDL_KEYUP;
    Push(e);
    Frames(3);
    EXPECT_EQ(TakeInput(), "tap\n");
}

TEST_F(ConsoleWindow, TabAndNonAsciiCharactersAreRefused) {
    TypeText("a\tb");
    TypeUtf8("\xc3\xa9");  // é
    TypeText("c");
    Key(SDL_SCANCODE_TAB);
    Key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(TakeInput(), "abc\n");
}

TEST_F(ConsoleWindow, OverlongLineStopsAt127Characters) {
    TypeText(std::string(200, 'x'));
    Key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(TakeInput(), std::string(127, 'x') + "\n");
}

TEST_F(ConsoleWindow, CopyPutsTheLogOnTheClipboard) {
    ConWin_ClearLog_f();
    ConWin_Print("a\nb\n");
    SDL_SetClipboardText("");
    Click(40, 435);
    char *text = SDL_GetClipboardText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "a\nb");
    SDL_free(text);
}

TEST_F(ConsoleWindow, ClearEmptiesTheLog) {
    ConWin_Print("something\n");
    ASSERT_GT(ConWin_LogLineCount(), 0);
    Click(120, 435);
    EXPECT_EQ(ConWin_LogLineCount(), 0);
}

TEST_F(ConsoleWindow, ClosingHidesTheWindowAndTheProgramGoesOn) {
    zaln::test::PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    Frames(2);
    EXPECT_EQ(ConWin_State(), DIMGUI_STATE_HIDDEN);
    EXPECT_TRUE(SDL_GetWindowFlags(SDL_GetWindowFromID(ConWin_WindowID())) & SDL_WINDOW_HIDDEN);
    ConWin_Show(1, 0);
    Frames(2);
    EXPECT_EQ(ConWin_State(), DIMGUI_STATE_SHOWN);
}

// On a window-less video driver nobody sees the window: whatever is printed
// or happens to it, it lays out no frame, wants none, and its error display
// does not wait for a close that cannot come. The log keeps every line for
// when it is shown.
TEST_F(ConsoleWindow, AWindowNobodySeesIsNeverDrawn) {
    EXPECT_FALSE(ConWin_OnDisplay());
    const int framesBefore = ImGui::GetFrameCount();
    ConWin_ClearLog_f();
    for (int i = 0; i < 100; i++) {
        ConWin_Print(("line " + std::to_string(i) + "\n").c_str());
        Motion(40 + i, 435);
        SDL_Event event;
        while (SDL_PollEvent(&event)) ConWin_HandleEvent(event);
        zaln::test::AdvanceTime(20);
        ConWin_Update();
        EXPECT_EQ(ConWin_MsecUntilWantedFrame(), -1);
    }
    ConWin_Show(2, 0);
    ConWin_Show(1, 0);
    ConWin_Update();
    ConWin_RunErrorLoop();  // returns at once
    EXPECT_EQ(ImGui::GetFrameCount(), framesBefore);
    ASSERT_EQ(ConWin_LogLineCount(), 100);
    EXPECT_STREQ(ConWin_LogLine(99), "line 99");
}

TEST_F(ConsoleWindow, QuitQuitsUnlessSuppressed) {
    ConWin_Show(1, 1);
    Click(500, 435);
    EXPECT_EQ(ConWin_State(), DIMGUI_STATE_SHOWN);  // still running, still shown

    ConWin_Show(1, 0);
    EXPECT_THROW(Frames(1), zaln::test::QuitCalled);  // the pressed flag stays set
}

TEST_F(ConsoleWindow, DrawnFrameShowsTheLayout) {
    ConWin_ClearLog_f();
    ConWin_Print("hello\n");
    Frames(2);
    int w, h;
    const uint32_t *pixels = DImGuiSdl_PixelBuffer(&w, &h);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, 540);
    ASSERT_EQ(h, 450);
    auto at = [&](int x, int y) { return pixels[y * w + x] & 0xffffff; };
    // The buttons are filled with the button colour, unlike the background.
    const uint32_t background = at(300, 435);
    EXPECT_NE(at(8, 428), background);    // Copy
    EXPECT_NE(at(88, 428), background);   // Clear
    EXPECT_NE(at(468, 428), background);  // Quit
    EXPECT_EQ(at(8, 428), at(468, 428));
    // The command line's frame differs from the log region's background.
    EXPECT_NE(at(300, 405), at(300, 200));
    // The first log line has bright text pixels in its first row of glyphs.
    int bright = 0;
    for (int y = 5; y < 20; y++)
        for (int x = 5; x < 60; x++) bright += (at(x, y) & 0xff) > 0xc0;
    EXPECT_GT(bright, 10);
}

TEST(ConsoleWindowWithoutDisplay, CreationFailsAndTheErrorLoopReturns) {
    ConWin_Destroy();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    ConWin_Create();
    EXPECT_FALSE(ConWin_Exists());
    EXPECT_STREQ(ConWin_CreationError(), "SDL: Failed to initialize video subsystem.");
    ConWin_RunErrorLoop();  // returns at once
    ConWin_Print("still logged\n");
    EXPECT_EQ(ConWin_LogLineCount(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
}

}  // namespace
