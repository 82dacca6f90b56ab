// Start-up, the frame's recovery point, error escalation, print capture and
// the frame-time rules, on the real core with the test shim's clock.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/common.h"
#include "tests/shim/shim.h"

using zaln::test::AdvanceTime;
using zaln::test::Execute;
using zaln::test::RunFrames;
using zaln::test::TakeOutput;

namespace {

int raiseLevel = ERRLVL_DROP;
void RaiseCommand() { Com_RaiseError(raiseLevel, "raised on purpose"); }

// The error of another thread, taken over by the main thread as the bot
// library's row threads hand theirs over.
std::string outputOfTheThread;
bool carriedFromTheThread = false;
void RaiseOnThreadCommand() {
    std::exception_ptr error;
    std::thread([&error] {
        try {
            Com_RaiseError(ERRLVL_DROP, "raised on a thread");
        } catch (const zaln::EngineError &e) {
            carriedFromTheThread = e.carried();
            error = std::current_exception();
        }
    }).join();
    outputOfTheThread = TakeOutput();
    std::rethrow_exception(error);
}

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zaln::test::StartCoreInFolder("enginecore", " +set developer 1", "// start-up of the engine tests\n");
        Cmd_AddCommand("raise", RaiseCommand);
        Cmd_AddCommand("raiseonthread", RaiseOnThreadCommand);
        RunFrames(1);
    }
    void SetUp() override {
        // Let any earlier run of errors age out of the quick-succession window.
        AdvanceTime(1000);
        Com_ClearErrorState();
        TakeOutput();
    }
};

TEST_F(EngineTest, StartupPrintsVersionAndCompletion) {
    // The start-up output was taken by the first test's SetUp; the variables
    // it registered tell the same story.
    EXPECT_EQ(comFullyInitialised, 1);
    std::string version = Cvar_StringOf("version");
    EXPECT_EQ(version.rfind("ZALN-MP 0.99b (1.41b) ", 0), 0u) << version;
    EXPECT_NE(version.find("Jan  1 2021"), std::string::npos);
    EXPECT_EQ(Cvar_IntegerOf("dedicated"), 1);
    // A dedicated start forces viewlog on.
    EXPECT_EQ(Cvar_IntegerOf("viewlog"), 1);
    // The hunk below the dedicated minimum of 1 MB is not refused: 2 is kept.
    EXPECT_EQ(Cvar_IntegerOf("com_hunkMegs"), 2);
}

TEST_F(EngineTest, DropErrorReturnsToFrameAndEngineKeepsRunning) {
    raiseLevel = ERRLVL_DROP;
    Cbuf_AddText("raise\necho after\n");
    RunFrames(1);
    std::string out = TakeOutput();
    EXPECT_NE(out.find("********************\nERROR: raised on purpose\n********************\n"), std::string::npos)
        << out;
    EXPECT_EQ(std::string(Cvar_StringOf("com_errorMessage")), "raised on purpose");
    // The rest of the frame was abandoned; the buffer runs on next frame.
    RunFrames(1);
    EXPECT_NE(TakeOutput().find("after"), std::string::npos);
    EXPECT_EQ(Com_ErrorInProgress(), 0);
}

// The other thread unwinds with its error and touches nothing; the frame's
// recovery point raises it on the main thread with the message, banner and
// end of the game of the main thread's own errors.
TEST_F(EngineTest, AnErrorOfAnotherThreadIsRaisedAtTheRecoveryPoint) {
    Cvar_ForceSet("com_errorMessage", "");
    Cbuf_AddText("raiseonthread\necho after\n");
    RunFrames(1);
    EXPECT_TRUE(carriedFromTheThread);
    EXPECT_EQ(outputOfTheThread.find("ERROR"), std::string::npos) << outputOfTheThread;
    const std::string out = TakeOutput();
    EXPECT_NE(out.find("********************\nERROR: raised on a thread\n********************\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("after"), std::string::npos);
    EXPECT_EQ(std::string(Cvar_StringOf("com_errorMessage")), "raised on a thread");
    RunFrames(1);
    EXPECT_NE(TakeOutput().find("after"), std::string::npos);
}

TEST_F(EngineTest, ErrorLevelsAffectMessageAndBanner) {
    struct Case {
        int level;
        bool banner;
        bool setsMessage;
    } cases[] = {
        {ERRLVL_DROP, true, true},
        {ERRLVL_SERVER_DISCONNECT, false, true},
        {ERRLVL_DISCONNECT, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        AdvanceTime(1000);
        Cvar_ForceSet("com_errorMessage", "before");
        TakeOutput();
        raiseLevel = c.level;
        EXPECT_THROW(Cmd_ExecuteLine("raise"), zaln::EngineError);
        std::string out = TakeOutput();
        EXPECT_EQ(out.find("ERROR: raised on purpose") != std::string::npos, c.banner) << out;
        EXPECT_EQ(std::string(Cvar_StringOf("com_errorMessage")), c.setsMessage ? "raised on purpose" : "before");
    }
}

TEST_F(EngineTest, FifthQuickErrorIsFatal) {
    // From wherever the clock stands, and across its wrap after about 24.8
    // days of run time.
    for (int start : {zaln::test::Time(), INT_MAX - 120}) {
        SCOPED_TRACE(start);
        zaln::test::SetTime(start);
        Com_ClearErrorState();
        raiseLevel = ERRLVL_DROP;
        for (int i = 0; i < 4; i++) {
            AdvanceTime(50);
            EXPECT_THROW(Cmd_ExecuteLine("raise"), zaln::EngineError) << i;
        }
        AdvanceTime(50);
        EXPECT_THROW(Cmd_ExecuteLine("raise"), zaln::FatalError);
    }
}

// The window is under 100 ms: 99 ms apart is a quick run, 100 ms is not.
TEST_F(EngineTest, QuickRunWindowEndsAt100Ms) {
    for (const auto &[gap, fatal] : {std::pair{99, true}, std::pair{100, false}}) {
        SCOPED_TRACE(gap);
        AdvanceTime(1000);
        Com_ClearErrorState();
        raiseLevel = ERRLVL_DROP;
        for (int i = 0; i < 4; i++) {
            AdvanceTime(gap);
            EXPECT_THROW(Cmd_ExecuteLine("raise"), zaln::EngineError) << i;
        }
        AdvanceTime(gap);
        if (fatal) {
            EXPECT_THROW(Cmd_ExecuteLine("raise"), zaln::FatalError);
        } else {
            EXPECT_THROW(Cmd_ExecuteLine("raise"), zaln::EngineError);
        }
    }
}

TEST_F(EngineTest, SlowErrorsAreNotEscalated) {
    raiseLevel = ERRLVL_DROP;
    for (int i = 0; i < 8; i++) {
        AdvanceTime(150);
        EXPECT_THROW(Cmd_ExecuteLine("raise"), zaln::EngineError) << i;
    }
}

TEST_F(EngineTest, BuildScriptMakesEveryErrorFatal) {
    raiseLevel = ERRLVL_DROP;
    Cvar_ForceSet("com_buildScript", "1");
    EXPECT_THROW(Cmd_ExecuteLine("raise"), zaln::FatalError);
    Cvar_ForceSet("com_buildScript", "0");
}

TEST_F(EngineTest, UnknownLevelIsFatal) {
    raiseLevel = 7;
    EXPECT_THROW(Cmd_ExecuteLine("raise"), zaln::FatalError);
}

TEST_F(EngineTest, ErrorCommandRaisesDropWithArgumentAndFatalWithout) {
    EXPECT_THROW(Cmd_ExecuteLine("error x"), zaln::EngineError);
    EXPECT_NE(TakeOutput().find("ERROR: Testing drop error"), std::string::npos);
    AdvanceTime(1000);
    EXPECT_THROW(Cmd_ExecuteLine("error"), zaln::FatalError);
    EXPECT_NE(TakeOutput().find("Testing fatal error"), std::string::npos);
}

std::vector<std::string> flushed;
void RecordFlush(char *buffer) { flushed.emplace_back(buffer); }

TEST_F(EngineTest, CaptureFlushesWhenFullAndKeepsOtherSinksQuiet) {
    char buffer[100];
    flushed.clear();
    Com_StartPrintCapture(buffer, sizeof(buffer), RecordFlush);
    std::string a(60, 'a'), b(60, 'b');
    Com_PrintMessage("%s", a.c_str());
    Com_PrintMessage("%s", b.c_str());
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(flushed[0], a);
    EXPECT_EQ(std::string(buffer), b);
    Com_StopPrintCapture();
    ASSERT_EQ(flushed.size(), 2u);
    EXPECT_EQ(flushed[1], b);
    EXPECT_EQ(TakeOutput(), "");
    // Capture off again: printing reaches the platform sink.
    Com_PrintMessage("visible\n");
    EXPECT_EQ(TakeOutput(), "visible\n");
}

TEST_F(EngineTest, LongMessagesAreCutTo4095Characters) {
    std::string longText(5000, 'x');
    Com_PrintMessage("%s", longText.c_str());
    EXPECT_EQ(TakeOutput().size(), 4095u);
}

TEST_F(EngineTest, DeveloperMessagesOnlyWithDeveloper) {
    Cvar_ForceSet("developer", "0");
    TakeOutput();  // the set itself reports through the developer channel
    Com_PrintDevMessage("hidden\n");
    EXPECT_EQ(TakeOutput(), "");
    Cvar_ForceSet("developer", "1");
    TakeOutput();
    Com_PrintDevMessage("shown %d\n", 5);
    EXPECT_EQ(TakeOutput(), "shown 5\n");
}

TEST_F(EngineTest, DedicatedFrameTimeWarnsAboutHitchesAndClamps) {
    struct Case {
        int fixedtime;
        const char *expected;
    } cases[] = {
        {400, nullptr},
        {800, "Hitch warning: 800 msec frame time\n"},
        {6000, "Hitch warning: 6000 msec frame time\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixedtime);
        Cvar_ForceSetNumber("fixedtime", static_cast<float>(c.fixedtime));
        TakeOutput();
        RunFrames(1);
        std::string out = TakeOutput();
        if (c.expected)
            EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("Hitch"), std::string::npos) << out;
    }
    Cvar_ForceSet("fixedtime", "0");
}

TEST_F(EngineTest, RealClockFramesAreMeasuredByEventTime) {
    // A frame 800 ms after the previous one, on a dedicated server.
    RunFrames(1);
    TakeOutput();
    AdvanceTime(799);
    RunFrames(1);
    EXPECT_NE(TakeOutput().find("Hitch warning: 800 msec frame time"), std::string::npos);
}

// Sets the variables the frame rules read for one case and puts the
// dedicated server's values back afterwards.
class FrameRules {
public:
    FrameRules(int dedicated, int svRunning, int fixedtime, const char *timescale, int maxfps, int timedemo) {
        Cvar_ForceSetNumber("dedicated", static_cast<float>(dedicated));
        Cvar_ForceSetNumber("sv_running", static_cast<float>(svRunning));
        Cvar_ForceSetNumber("fixedtime", static_cast<float>(fixedtime));
        Cvar_ForceSet("timescale", timescale);
        Cvar_ForceSetNumber("com_maxfps", static_cast<float>(maxfps));
        Cvar_ForceSetNumber("timedemo", static_cast<float>(timedemo));
    }
    ~FrameRules() {
        Cvar_ForceSet("dedicated", "1");
        com_dedicated->modified = 0;
        Cvar_ForceSet("sv_running", "0");
        Cvar_ForceSet("fixedtime", "0");
        Cvar_ForceSet("timescale", "1");
        Cvar_ForceSet("com_maxfps", "85");
        Cvar_ForceSet("timedemo", "0");
    }
};

TEST_F(EngineTest, FrameLengthFollowsFixedtimeTimescaleAndTheClamps) {
    struct Case {
        int dedicated, svRunning, fixedtime;
        const char *timescale;
        int measured, expected;
    } cases[] = {
        {0, 0, 16, "1", 3, 16},        // fixedtime whatever the clock does
        {0, 0, 16, "0.5", 40, 16},     // ... and whatever the scale
        {0, 0, 0, "0.5", 17, 8},       // scaled, truncated
        {0, 0, 0, "0", 17, 0},         // a pause: frames of no length
        {0, 0, 0, "0.01", 17, 1},      // at least 1 ms while time runs
        {0, 0, 0, "1", 0, 1},
        {0, 0, 0, "1e12", 17, 5000},   // a huge scale stays in range
        {0, 0, 0, "-2", 17, 1},
        {0, 1, 0, "1", 300, 200},      // a listen server's client
        {0, 1, 0, "1", 200, 200},
        {0, 0, 0, "1", 300, 300},      // a remote server's client
        {0, 0, 0, "1", 6000, 5000},
        {1, 0, 0, "1", 800, 800},      // dedicated: warned, not clamped
        {1, 0, 0, "1", 6000, 5000},
        {1, 1, 0, "1", 300, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "dedicated " << c.dedicated << " sv_running " << c.svRunning
                                        << " fixedtime " << c.fixedtime << " timescale " << c.timescale
                                        << " measured " << c.measured);
        FrameRules rules(c.dedicated, c.svRunning, c.fixedtime, c.timescale, 85, 0);
        EXPECT_EQ(Com_AdjustFrameMsec(c.measured), c.expected);
    }
    TakeOutput();
}

TEST_F(EngineTest, MinimumFrameFollowsTheFrameRateCap) {
    struct Case {
        int dedicated, maxfps, timedemo, expected;
    } cases[] = {
        {0, 85, 0, 11}, {0, 1000, 0, 1}, {0, 1001, 0, 1}, {0, 5000, 0, 1}, {0, 0, 0, 1}, {0, -5, 0, 1},
        {0, 85, 1, 1},  {1, 85, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "dedicated " << c.dedicated << " com_maxfps " << c.maxfps
                                        << " timedemo " << c.timedemo);
        FrameRules rules(c.dedicated, 0, 0, "1", c.maxfps, c.timedemo);
        EXPECT_EQ(Com_MinimumFrameMsec(), c.expected);
    }
}

TEST_F(EngineTest, TimescaleZeroPausesTheRunningFrame) {
    RunFrames(1);
    Cvar_ForceSet("timescale", "0");
    TakeOutput();
    AdvanceTime(799);
    RunFrames(1);
    Cvar_ForceSet("timescale", "1");
    EXPECT_EQ(TakeOutput().find("Hitch warning"), std::string::npos);
}

TEST_F(EngineTest, WriteconfigNeedsExactlyOneArgument) {
    EXPECT_EQ(Execute("writeconfig"), "Usage: writeconfig <filename>\n");
    EXPECT_EQ(Execute("writeconfig a b"), "Usage: writeconfig <filename>\n");
}

// A name that fits only without the ".cfg" it needs is refused, not cut to
// a file without it: 59 characters take the extension in 63, 60 do not.
TEST_F(EngineTest, WriteconfigAndExecRefuseNamesTooLongForTheirFiles) {
    const std::string fits(59, 'w'), tooLong(60, 'w');
    EXPECT_EQ(Execute("writeconfig " + fits).rfind("Writing " + fits + ".cfg.\n", 0), 0u);
    const char *refusal = " is too long: its file name would be longer than 63 characters\n";
    EXPECT_EQ(Execute("writeconfig " + tooLong), "The name " + tooLong + refusal);
    EXPECT_EQ(Execute("exec " + tooLong), "The name " + tooLong + refusal);
    EXPECT_EQ(Execute("exec " + fits), "execing " + fits + "\n") << "the file writeconfig wrote";
}

}  // namespace
