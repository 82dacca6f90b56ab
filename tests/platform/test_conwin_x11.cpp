// The console window on a real display (an Xvfb of the test's own, SDL's x11
// video driver), pumped as the platform pumps it: when it draws. It draws
// only what someone can see, only when something in it changed or its
// command line still takes the focus, and never more often than a display
// shows pictures (one frame per 17 ms of the engine's clock, which the tests
// drive). A hidden or minimised window keeps every printed line for the
// frame that shows it.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "common/common.h"
#include "platform/conwin_local.h"
#include "platform/platform.h"
#include "tests/platform/conwin_events.h"
#include "tests/shim/shim.h"
#include "tests/shim/xserver.h"

namespace {

constexpr int kFrameMsec = 17;

zaln::test::XServer xserver;

class ConsoleWindowOnDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(xserver.Start()) << "Xvfb did not start";
        setenv("SDL_VIDEODRIVER", "x11", 1);
        zaln::test::StartCoreInFolder("conwinx11");
    }

    void SetUp() override {
        ConWin_Create();
        ASSERT_TRUE(ConWin_Exists()) << ConWin_CreationError();
        ASSERT_TRUE(ConWin_OnDisplay());
        // The pointer stays off the window, so that the display's own
        // pointer events never move the GUI's mouse from where a test puts
        // it.
        SDL_WarpMouseGlobal(639, 479);
        ConWin_Show(1, 0);
        for (int i = 0; i < 500 && !ImGui::IsAnyItemActive(); i++) Pump();
        ASSERT_TRUE(ImGui::IsAnyItemActive()) << "the command line never took the focus";
        Settle();
        zaln::test::TakeOutput();
    }
    void TearDown() override { ConWin_Destroy(); }

    // One pass of the event pump as the platform runs it, msec of the
    // engine's clock after the one before.
    static void Pump(int msec = kFrameMsec) {
        zaln::test::AdvanceTime(msec);
        SDL_Event event;
        while (SDL_PollEvent(&event)) ConWin_HandleEvent(event);
        ConWin_Update();
    }
    // Pumps until the window has drawn nothing for 40 passes, a few
    // milliseconds of real time apart: the display's own events of the
    // window's mapping come when they come.
    static void Settle() {
        int quiet = 0;
        for (int i = 0; i < 2000 && quiet < 40; i++) {
            const int before = ImGui::GetFrameCount();
            Pump();
            SDL_Delay(3);
            quiet = ImGui::GetFrameCount() == before ? quiet + 1 : 0;
        }
        ASSERT_EQ(quiet, 40) << "the window never stopped drawing";
    }
    // Bright text pixels in a band of rows of the log view.
    static int LitPixels(int y0, int y1) {
        int w, h;
        const uint32_t *pixels = DImGuiSdl_PixelBuffer(&w, &h);
        if (!pixels) return -1;
        int lit = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 5; x < 400; x++) lit += (pixels[y * w + x] & 0xff) > 0xc0;
        return lit;
    }
};

TEST_F(ConsoleWindowOnDisplay, RedrawsOnlyWhenSomethingChanged) {
    const int settled = ImGui::GetFrameCount();
    for (int i = 0; i < 50; i++) Pump();
    EXPECT_EQ(ImGui::GetFrameCount(), settled);
    EXPECT_EQ(ConWin_MsecUntilWantedFrame(), -1);

    ConWin_Print("new text\n");
    EXPECT_EQ(ConWin_MsecUntilWantedFrame(), 0);
    for (int i = 0; i < 10; i++) Pump();
    const int afterPrint = ImGui::GetFrameCount();
    EXPECT_GT(afterPrint, settled);
    EXPECT_LT(afterPrint, settled + 10);

    zaln::test::PushMotion(40, 435);
    for (int i = 0; i < 10; i++) Pump();
    EXPECT_GT(ImGui::GetFrameCount(), afterPrint);
}

// A server printing a line every millisecond, its loop passing as often:
// the window draws one frame per 17 ms, and the log holds every line.
TEST_F(ConsoleWindowOnDisplay, DrawsAtMostOneFrameADisplayRefresh) {
    ConWin_ClearLog_f();
    const int before = ImGui::GetFrameCount();
    for (int ms = 0; ms < 20 * kFrameMsec; ms++) {
        ConWin_Print(("line " + std::to_string(ms) + "\n").c_str());
        Pump(1);
        const int wanted = ConWin_MsecUntilWantedFrame();
        EXPECT_GT(wanted, 0) << "a frame was wanted and not drawn at " << ms;
        EXPECT_LE(wanted, kFrameMsec);
    }
    EXPECT_EQ(ImGui::GetFrameCount() - before, 20);
    ASSERT_EQ(ConWin_LogLineCount(), 20 * kFrameMsec);
    EXPECT_STREQ(ConWin_LogLine(20 * kFrameMsec - 1), "line 339");
}

// Nobody sees a hidden or a minimised window: it draws nothing, and what is
// printed meanwhile shows once it is shown again, the view at the newest
// lines.
TEST_F(ConsoleWindowOnDisplay, HiddenAndMinimisedWindowsAreNotDrawnAndKeepTheirLog) {
    ConWin_ClearLog_f();
    for (int i = 0; i < 5; i++) Pump();
    EXPECT_EQ(LitPixels(5, 390), 0) << "the empty log shows text";

    ConWin_Show(0, 0);
    Pump();
    int before = ImGui::GetFrameCount();
    for (int i = 0; i < 50; i++) {
        ConWin_Print(("hidden " + std::to_string(i) + "\n").c_str());
        Pump();
        EXPECT_EQ(ConWin_MsecUntilWantedFrame(), -1);
    }
    EXPECT_EQ(ImGui::GetFrameCount(), before) << "a hidden window was drawn";

    ConWin_Show(1, 0);
    Settle();
    EXPECT_GT(ImGui::GetFrameCount(), before) << "the window did not draw once shown again";
    EXPECT_GT(LitPixels(360, 390), 10) << "the view does not reach the lines printed while hidden";

    // Minimised, as a window manager's minimise reports it.
    zaln::test::PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    Pump();
    ASSERT_EQ(ConWin_State(), DIMGUI_STATE_MINIMISED);
    before = ImGui::GetFrameCount();
    for (int i = 50; i < 100; i++) {
        ConWin_Print(("hidden " + std::to_string(i) + "\n").c_str());
        Pump();
        EXPECT_EQ(ConWin_MsecUntilWantedFrame(), -1);
    }
    EXPECT_EQ(ImGui::GetFrameCount(), before) << "a minimised window was drawn";

    zaln::test::PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    for (int i = 0; i < 10; i++) Pump();
    ASSERT_EQ(ConWin_State(), DIMGUI_STATE_SHOWN);
    EXPECT_GT(ImGui::GetFrameCount(), before);
    ASSERT_EQ(ConWin_LogLineCount(), 100);
    EXPECT_STREQ(ConWin_LogLine(99), "hidden 99");
    EXPECT_GT(LitPixels(360, 390), 10);
}

// The error display's own loop draws whenever something changed: the
// window's close button, and Quit while quitting is suppressed, end it.
TEST_F(ConsoleWindowOnDisplay, ZErrorDisplayEndsOnCloseAndOnSuppressedQuit) {
    ConWin_SetErrorText("");
    EXPECT_STREQ(ConWin_ErrorText(), "Generic failure.");
    ConWin_SetErrorText("Something broke");
    ConWin_Show(1, 1);
    zaln::test::PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    ConWin_RunErrorLoop();  // returns once the close is seen
    EXPECT_EQ(ConWin_State(), DIMGUI_STATE_HIDDEN);

    // A click is a motion, a press and a later release of the button.
    ConWin_Show(1, 1);
    for (int i = 0; i < 5; i++) Pump();
    zaln::test::PushMotion(500, 435);
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.windowID = ConWin_WindowID();
    b.button.button = SDL_BUTTON_LEFT;
    zaln::test::PushEvent(b);
    ConWin_RunErrorLoop();
    EXPECT_TRUE(ConWin_Exists());
}

}  // namespace
