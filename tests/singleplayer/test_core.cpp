// The single-player program's core on its own flavour: the end-of-game
// error, zone blocks from the heap and the memory report, the formatting
// through the large work buffer and the character tests, user-info values
// kept whole, and command lines split without a raw copy.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>

#include "client/client.h"
#include "common/common.h"
#include "common/memory_local.h"
#include "tests/shim/expect.h"
#include "tests/shim/shim.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZALN_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZALN_TEST_UNDER_ASAN)
#define ZALN_TEST_UNDER_ASAN 1
#endif

#if defined(ZALN_TEST_UNDER_ASAN)
// Under AddressSanitizer a request above 512 MB fails as the heap's would
// when exhausted: null, not a report of the sanitizer's own.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=512"; }
#endif

using zaln::test::AdvanceTime;
using zaln::test::Execute;
using zaln::test::ExpectFatal;
using zaln::test::TakeOutput;

namespace {

struct line_t {
    const char *format;
    int value = 0;
};

// The lines, each formatted with its number and ended by a newline.
std::string Lines(std::initializer_list<line_t> lines) {
    std::string text;
    for (const line_t &l : lines) {
        char buffer[128];
        snprintf(buffer, sizeof(buffer), l.format, l.value);
        text += buffer;
        text += "\n";
    }
    return text;
}

static_assert(zaln::kIsSinglePlayer, "these tests run on the single-player flavour");

class SinglePlayerCoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zaln::test::StartCoreInFolder("spcore");
        zaln::test::RunFrames(1);
    }
    void SetUp() override {
        AdvanceTime(1000);
        Com_ClearErrorState();
        Cvar_ForceSet("com_buildScript", "0");
        Cvar_ForceSet("cl_running", "0");
        TakeOutput();
    }
    // Raises an error of the level and returns the level it arrived at.
    static int RaisedLevel(int level, const char *text) {
        AdvanceTime(1000);
        try {
            Com_RaiseError(level, "%s", text);
        } catch (const zaln::EngineError &e) {
            return e.level();
        } catch (const zaln::FatalError &) {
            Com_ClearErrorState();
            return ERRLVL_FATAL;
        }
        ADD_FAILURE() << "Com_RaiseError returned";
        return -1;
    }
};

// ---------------------------------------------------------------------------
// The end-of-game error

TEST_F(SinglePlayerCoreTest, EndOfGameShutsTheServerDownWithoutBannerAndKeepsTheErrorMessage) {
    Cvar_ForceSet("com_errorMessage", "earlier");
    EXPECT_EQ(RaisedLevel(ERRLVL_ENDGAME, "the game is over"), ERRLVL_ENDGAME);
    const std::string out = TakeOutput();
    EXPECT_EQ(out.find("ERROR:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Server crashed"), std::string::npos) << out;
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "earlier");
    // A drop does set it.
    EXPECT_EQ(RaisedLevel(ERRLVL_DROP, "a real failure"), ERRLVL_DROP);
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "a real failure");
}

TEST_F(SinglePlayerCoreTest, BuildScriptMakesEveryErrorFatalButTheEndOfTheGame) {
    Cvar_ForceSet("com_buildScript", "1");
    EXPECT_EQ(RaisedLevel(ERRLVL_ENDGAME, "over"), ERRLVL_ENDGAME);
    EXPECT_EQ(RaisedLevel(ERRLVL_DROP, "broken"), ERRLVL_FATAL);
    EXPECT_EQ(RaisedLevel(ERRLVL_SERVER_DISCONNECT, "gone"), ERRLVL_FATAL);
}

// Without a running client the end of the game only stops the server: the
// error is over then too, so the next one is an error of its own and not
// one raised inside it.
TEST_F(SinglePlayerCoreTest, EndOfGameWithoutClientLeavesNoErrorInProgress) {
    ASSERT_EQ(Cvar_IntegerOf("cl_running"), 0);
    EXPECT_EQ(RaisedLevel(ERRLVL_ENDGAME, "over"), ERRLVL_ENDGAME);
    EXPECT_EQ(Com_ErrorInProgress(), 0);
    EXPECT_EQ(RaisedLevel(ERRLVL_DROP, "next"), ERRLVL_DROP);
    EXPECT_EQ(TakeOutput().find("recursive error"), std::string::npos);
    // Nothing asks the client for the end-of-game menu.
    EXPECT_EQ(CL_TakeEndgameRequest(), 0);
}

TEST_F(SinglePlayerCoreTest, UnknownLevelsAreStillFatal) {
    for (int level : {4, 6, -1}) EXPECT_EQ(RaisedLevel(level, "odd"), ERRLVL_FATAL) << level;
}

// ---------------------------------------------------------------------------
// Memory

TEST_F(SinglePlayerCoreTest, ZoneBlocksAreZeroFilledHeapBlocks) {
    for (int size : {0, 1, 100, 100000}) {
        auto *p = static_cast<unsigned char *>(Z_Malloc(size));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < size; i++) ASSERT_EQ(p[i], 0) << size << " at " << i;
        if (size) memset(p, 0x55, static_cast<size_t>(size));
        Z_Free(p);
    }
    // Every duplicate is a block of its own, the empty and one-digit
    // strings included, and each is freed like any block.
    char *a = Z_DuplicateString("");
    char *b = Z_DuplicateString("");
    char *c = Z_DuplicateString("7");
    char *d = Z_DuplicateString("7");
    EXPECT_NE(a, b);
    EXPECT_NE(c, d);
    EXPECT_STREQ(a, "");
    EXPECT_STREQ(d, "7");
    char *long_ = Z_DuplicateString("a longer text");
    EXPECT_STREQ(long_, "a longer text");
    for (char *s : {a, b, c, d, long_}) Z_Free(s);
    EXPECT_EQ(TakeOutput(), "");
}

// A heap that cannot serve a block is fatal and says how much was asked;
// the bot library's own service answers null instead.
TEST_F(SinglePlayerCoreTest, HeapExhaustionIsFatalNamingTheSize) {
    constexpr int kHuge = 1 << 30;
#if !defined(ZALN_TEST_UNDER_ASAN)
    // Room for a little more than the process holds now, not for the block.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (256u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
#endif
    const std::string message = ExpectFatal([] { Z_Malloc(kHuge); });
    void *botBlock = Z_HeapAlloc(kHuge);
#if !defined(ZALN_TEST_UNDER_ASAN)
    setrlimit(RLIMIT_AS, &saved);
#endif
    EXPECT_EQ(message, "Z_Malloc: failed on allocation of 1073741824 bytes from the heap");
    EXPECT_EQ(botBlock, nullptr);
    Z_Free(botBlock);
}

TEST_F(SinglePlayerCoreTest, MeminfoReportsTheHunkAndNoZone) {
    Hunk_Init(1 << 20);
    Hunk_Clear();
    Hunk_Alloc(100);
    void *block = Hunk_AllocateTempMemory(40);
    TakeOutput();
    const int temp = Hunk_HighEnd()->temp;
    const std::string expected = Lines({{"%8i bytes total hunk", 1 << 20}, {"%8i bytes total zone", 0}, {""},
                                       {"%8i low mark", 0}, {"%8i low permanent", 128},
                                       {"%8i low tempHighwater", 0}, {""}, {"%8i high mark", 0},
                                       {"%8i high permanent", 0}, {"%8i high temp", temp},
                                       {"%8i high tempHighwater", temp}, {""}, {"%8i total hunk in use", 128},
                                       {"%8i unused highwater", temp}, {""}});
    EXPECT_EQ(Execute("meminfo"), expected);
    // An argument lists no blocks: there are none.
    EXPECT_EQ(Execute("meminfo all"), expected);
    Hunk_FreeTempMemory(block);
}

TEST_F(SinglePlayerCoreTest, TouchMemoryOnlyTimesItself) {
    Com_TouchMemory();
    EXPECT_EQ(TakeOutput(), "Com_TouchMemory: 0 msec\n");
}

// ---------------------------------------------------------------------------
// Strings

TEST_F(SinglePlayerCoreTest, SprintfCutsToTheDestinationAndTerminates) {
    struct Case {
        int size;
        const char *text;
        const char *kept;
        const char *printed;
    } cases[] = {
        {8, "0123456789", "0123456", "Com_sprintf: overflow of 10 in 8\n"},
        {8, "0123456", "0123456", ""},
        {1, "x", "", "Com_sprintf: overflow of 1 in 1\n"},
    };
    for (const Case &c : cases) {
        char out[16];
        memset(out, '#', sizeof(out));
        Com_sprintf(out, c.size, "%s", c.text);
        EXPECT_STREQ(out, c.kept) << c.text;
        EXPECT_EQ(TakeOutput(), c.printed) << c.text;
        // Nothing is written past the destination.
        EXPECT_EQ(out[c.size], '#') << c.text;
    }
}

TEST_F(SinglePlayerCoreTest, SprintfFatalCases) {
    char out[8];
    EXPECT_EQ(ExpectFatal([&] { Com_sprintf(out, 0, "%s", "abc"); }), "Ko_strncpyz: destsize < 1");
    static std::string big(32000, 'b');
    EXPECT_EQ(ExpectFatal([&] { Com_sprintf(out, sizeof(out), "%s", big.c_str()); }),
              "Com_sprintf: overflowed bigbuffer");
    // One character less fits the work buffer and is only cut.
    big.pop_back();
    Com_sprintf(out, sizeof(out), "%s", big.c_str());
    EXPECT_STREQ(out, "bbbbbbb");
    EXPECT_EQ(TakeOutput(), "Com_sprintf: overflow of 31999 in 8\n");
}

TEST_F(SinglePlayerCoreTest, CharacterTests) {
    struct Case {
        int code, letter, digit;
    } cases[] = {{'a', 1, 0}, {'z', 1, 0}, {'A', 0, 0}, {'{', 0, 0}, {'`', 0, 0}, {'0', 0, 1},
                 {'9', 0, 1}, {'/', 0, 0}, {':', 0, 0}, {-31, 0, 0}, {225, 0, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(Ko_IsLowerAsciiLetter(c.code), c.letter) << c.code;
        EXPECT_EQ(Ko_IsAsciiDigit(c.code), c.digit) << c.code;
    }
}

// ---------------------------------------------------------------------------
// Console variables and commands

TEST_F(SinglePlayerCoreTest, UserInfoKeepsEveryCharacter) {
    const std::string accented = "J\xe9r\xf4me";
    // Quoted: unquoted, the tokenizer takes bytes of 128 and above for blanks.
    Execute("setu spname \"" + accented + "\"");
    EXPECT_EQ(Cvar_StringOf("spname"), accented);
    EXPECT_NE(std::string(Cvar_CollectInfo(CVF_USERINFO)).find("\\spname\\" + accented), std::string::npos);
    // A module registering the user's variable with the user-info flag
    // finds the value as given.
    Execute("set spother \"" + accented + "\"");
    EXPECT_EQ(Cvar_Get("spother", "plain", CVF_USERINFO)->string, accented);
    const std::string out = TakeOutput();
    EXPECT_EQ(out.find("Foreign characters"), std::string::npos) << out;
    EXPECT_EQ(out.find("instead of"), std::string::npos) << out;
}

TEST_F(SinglePlayerCoreTest, RegistryHasNoDevdllAndSavegameLoadingIsReadOnly) {
    EXPECT_EQ(Cvar_Lookup("devdll"), nullptr);
    EXPECT_EQ(Execute("cvarlist devdll").find("devdll \""), std::string::npos);
    EXPECT_EQ(Cvar_Lookup("com_zoneMegs"), nullptr);
    cvarEntry_t *loading = Cvar_Lookup("savegame_loading");
    ASSERT_NE(loading, nullptr);
    EXPECT_STREQ(loading->string, "0");
    EXPECT_EQ(Execute("set savegame_loading 1"), "savegame_loading is read only.\n");
    // The frame-rate cap takes effect at once: it is saved, not latched.
    cvarEntry_t *maxfps = Cvar_Lookup("com_maxfps");
    ASSERT_NE(maxfps, nullptr);
    EXPECT_EQ(maxfps->flags & (CVF_SAVED | CVF_LATCHED), CVF_SAVED);
    Execute("set com_maxfps 50");
    EXPECT_EQ(Com_MinimumFrameMsec(), 1);  // a dedicated start: no cap
    EXPECT_STREQ(maxfps->string, "50");
    EXPECT_STREQ(Cvar_StringOf("version"), "ZALN-SP 0.99b (1.41) Linux Jan  1 2021");
}

// A dedicated run warns of every frame over 500 ms, however long.
TEST_F(SinglePlayerCoreTest, HitchWarningHasNoUpperBound) {
    ASSERT_NE(Cvar_IntegerOf("dedicated"), 0);
    struct Case {
        int msec, adjusted;
        const char *printed;
    } cases[] = {{500, 500, ""},
                 {501, 501, "Hitch warning: 501 msec frame time\n"},
                 {6000, 5000, "Hitch warning: 6000 msec frame time\n"},
                 {600000, 5000, "Hitch warning: 600000 msec frame time\n"}};
    for (const Case &c : cases) {
        EXPECT_EQ(Com_AdjustFrameMsec(c.msec), c.adjusted) << c.msec;
        EXPECT_EQ(TakeOutput(), c.printed) << c.msec;
    }
}

// Tokens come out as the shared tokenizer makes them, also when the line
// is a token of the line split before.
TEST_F(SinglePlayerCoreTest, SplitLineTokenizesWithoutKeepingTheLine) {
    Cmd_SplitLine("say \"two words\" // comment");
    ASSERT_EQ(Cmd_ArgCount(), 2);
    EXPECT_STREQ(Cmd_ArgAt(1), "two words");
    Cmd_SplitLine("first \"echo nested line\"");
    Cmd_SplitLine(Cmd_ArgAt(1));
    ASSERT_EQ(Cmd_ArgCount(), 3);
    EXPECT_STREQ(Cmd_ArgAt(0), "echo");
    EXPECT_STREQ(Cmd_ArgAt(2), "line");
    EXPECT_STREQ(Cmd_JoinedArgsFrom(1), "nested line");
}

TEST_F(SinglePlayerCoreTest, RecommendedSettingsRestartTheVideoOnlyWhenAsked) {
    // The buffer is run by the frames; what is queued shows in what runs.
    Com_ApplyRecommendedSettings(0);
    Cbuf_AddText("echo marker\n");
    zaln::test::RunFrames(1);
    std::string out = TakeOutput();
    EXPECT_NE(out.find("couldn't exec highVidhighCPU.cfg"), std::string::npos) << out;
    EXPECT_STREQ(Cvar_StringOf("ui_glCustom"), "999");
    Com_ApplyRecommendedSettings(1);
    zaln::test::RunFrames(1);
    out = TakeOutput();
    // A dedicated start has no client: the queued line reaches the command
    // relay, which names it.
    EXPECT_NE(out.find("vid_restart"), std::string::npos) << out;
}

}  // namespace
