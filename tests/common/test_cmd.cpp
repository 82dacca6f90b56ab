// The command buffer, the command-line tokenizer and the command registry,
// on the real core started by the test shim.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/common.h"
#include "tests/shim/shim.h"

using zaln::test::AdvanceTime;
using zaln::test::Execute;
using zaln::test::TakeOutput;

namespace {

// The core needs a base folder with a default.cfg of its own.
std::filesystem::path baseFolder;
void StartWithBaseFolder() { baseFolder = zaln::test::StartCoreInFolder("cmdcore"); }

// Lines seen by the recording command, as their raw text.
std::vector<std::string> recorded;
void RecordCommand() { recorded.emplace_back(Cmd_RawLine()); }

int firstCalls, secondCalls;
void FirstHandler() { firstCalls++; }
void SecondHandler() { secondCalls++; }

std::vector<std::string> Tokens() {
    std::vector<std::string> out;
    for (int i = 0; i < Cmd_ArgCount(); i++) out.emplace_back(Cmd_ArgAt(i));
    return out;
}

std::vector<std::string> Split(const std::string &text) {
    Cmd_SplitLine(text.c_str());
    return Tokens();
}

// Runs the buffer until it is empty (a pending wait is used up on the way).
void Drain() {
    for (int i = 0; i < 64; i++) Cbuf_RunPending();
}

class CmdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        StartWithBaseFolder();
        Cmd_AddCommand("h2_record", RecordCommand);
        Drain();
    }
    void SetUp() override {
        AdvanceTime(1000);
        Com_ClearErrorState();
        Drain();
        recorded.clear();
        TakeOutput();
    }
    void TearDown() override { Drain(); }
};

// ---------------------------------------------------------------------------
// Tokenizer

TEST_F(CmdTest, SplitLineTable) {
    struct Case {
        const char *text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"", {}},
        {"   \t  ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"echo word // the rest", {"echo", "word"}},
        {"echo word//glued", {"echo", "word"}},
        {"/* block */ word", {"word"}},
        {"/*/ word", {"word"}},                 // slash, star, slash closes
        {"a /* never closed", {"a"}},
        {"a/*x*/b", {"a", "b"}},
        {"a\"b c\"d", {"a", "b c", "d"}},        // a quote starts a new token
        {"\"\" x", {"", "x"}},                   // an empty quoted token counts
        {"\"a;b//c/*d\"", {"a;b//c/*d"}},
        {"x \"unterminated text", {"x", "unterminated text"}},
        {"a/b http://host", {"a/b", "http:"}},
        {"a\tb\x01" "c\x7f", {"a", "b", "c\x7f"}},  // controls split, DEL does not
        {"caf\xc3\xa9s bar", {"caf", "s", "bar"}},  // bytes 128-255 are blanks
        {"set name \"two words\"", {"set", "name", "two words"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Split(c.text), c.tokens);
        EXPECT_EQ(std::string(Cmd_RawLine()), c.text);
    }
}

TEST_F(CmdTest, SplitLineLimitsAndMissingText) {
    std::string many;
    for (int i = 0; i < 300; i++) {
        many += 't';
        many += std::to_string(i);
        many += ' ';
    }
    Cmd_SplitLine(many.c_str());
    ASSERT_EQ(Cmd_ArgCount(), CMD_MAX_TOKENS);
    EXPECT_STREQ(Cmd_ArgAt(255), "t255");
    EXPECT_STREQ(Cmd_ArgAt(256), "");

    // The raw copy keeps 8191 characters; a token running to the end is cut there.
    std::string huge(9000, 'x');
    Cmd_SplitLine(huge.c_str());
    EXPECT_EQ(strlen(Cmd_RawLine()), 8191u);
    ASSERT_EQ(Cmd_ArgCount(), 1);
    EXPECT_EQ(strlen(Cmd_ArgAt(0)), 8191u);

    Cmd_SplitLine(nullptr);
    EXPECT_EQ(Cmd_ArgCount(), 0);
    EXPECT_STREQ(Cmd_ArgAt(0), "");

    // Re-splitting the raw line itself keeps it.
    Cmd_SplitLine("one two");
    Cmd_SplitLine(Cmd_RawLine());
    EXPECT_EQ(Tokens(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(CmdTest, ArgAccessorsRefuseBadIndicesAndStayBounded) {
    Cmd_SplitLine("cmd alpha  beta gamma");
    EXPECT_STREQ(Cmd_ArgAt(-1), "");
    EXPECT_STREQ(Cmd_ArgAt(-2147483647 - 1), "");
    EXPECT_STREQ(Cmd_ArgAt(4), "");
    EXPECT_STREQ(Cmd_JoinedArgs(), "alpha beta gamma");
    EXPECT_STREQ(Cmd_JoinedArgsFrom(2), "beta gamma");
    EXPECT_STREQ(Cmd_JoinedArgsFrom(-5), "cmd alpha beta gamma");
    EXPECT_STREQ(Cmd_JoinedArgsFrom(9), "");

    char small[4] = {'z', 'z', 'z', 'z'};
    Cmd_ArgAtToBuffer(1, small, sizeof(small));
    EXPECT_STREQ(small, "alp");
    Cmd_ArgAtToBuffer(-1, small, sizeof(small));
    EXPECT_STREQ(small, "");
    char untouched = 'q';
    Cmd_ArgAtToBuffer(1, &untouched, 0);  // no room at all: nothing written
    EXPECT_EQ(untouched, 'q');
    char joined[6];
    Cmd_JoinedArgsToBuffer(joined, sizeof(joined));
    EXPECT_STREQ(joined, "alpha");

    Cmd_SplitLine("single");
    EXPECT_STREQ(Cmd_JoinedArgs(), "");

    // Joined arguments keep at most 1023 characters.
    std::string line = "cmd";
    for (int i = 0; i < 10; i++) line += " " + std::string(200, static_cast<char>('a' + i));
    Cmd_SplitLine(line.c_str());
    EXPECT_EQ(strlen(Cmd_JoinedArgs()), 1023u);
    EXPECT_EQ(std::string(Cmd_JoinedArgs()), line.substr(4, 1023));
}

// ---------------------------------------------------------------------------
// Buffer

TEST_F(CmdTest, BufferSplitsAtNewlinesReturnsAndUnquotedSemicolons) {
    Cbuf_AddText("h2_record \"a;b\";h2_record c\rh2_record d\nh2_record \"e\" ; h2_record f");
    Cbuf_RunPending();
    EXPECT_EQ(recorded,
              (std::vector<std::string>{"h2_record \"a;b\"", "h2_record c", "h2_record d", "h2_record \"e\" ",
                                        " h2_record f"}));
    Cbuf_AddText("echo \"x;y\";echo z\n");
    Cbuf_RunPending();
    EXPECT_EQ(TakeOutput(), "x;y \nz \n");
}

TEST_F(CmdTest, LongBufferLineRunsAsTwoCutLines) {
    // 2000 characters without separators: 1023, one dropped, then 976.
    std::string line = "h2_record " + std::string(1013, 'x');  // 1023
    line += '#';                                                  // the dropped one
    line += "h2_record " + std::string(966, 'y');                 // 976
    ASSERT_EQ(line.size(), 2000u);
    Cbuf_AddText(line.c_str());
    Cbuf_RunPending();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0], line.substr(0, 1023));
    EXPECT_EQ(recorded[1], line.substr(1024));
}

TEST_F(CmdTest, WaitDelaysTheRestOfTheBuffer) {
    struct Case {
        const char *wait;
        int runsBefore;  // buffer runs that skip before the next line runs
    } cases[] = {{"wait 3", 3}, {"wait", 1}, {"wait -4", 0}, {"wait 0", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wait);
        recorded.clear();
        Cbuf_AddText(c.wait);
        Cbuf_AddText("\nh2_record later\n");
        Cbuf_RunPending();  // runs the wait itself, and skips once if it counts
        int runs = c.runsBefore > 0 ? 1 : 0;
        while (recorded.empty() && runs < 10) {
            Cbuf_RunPending();
            if (recorded.empty()) runs++;
        }
        EXPECT_EQ(runs, c.runsBefore);
        EXPECT_EQ(recorded, std::vector<std::string>{"h2_record later"});
    }
}

TEST_F(CmdTest, WaitInsideInsertedTextDelaysWhatFollowedIt) {
    Cvar_ForceSet("h2_script", "h2_record one;wait;h2_record two");
    Cbuf_AddText("vstr h2_script\nh2_record three\n");
    Cbuf_RunPending();
    EXPECT_EQ(recorded, std::vector<std::string>{"h2_record one"});
    Cbuf_RunPending();
    EXPECT_EQ(recorded, (std::vector<std::string>{"h2_record one", "h2_record two", "h2_record three"}));
}

TEST_F(CmdTest, OverflowDropsTheNewTextWholeAndKeepsTheQueued) {
    Cbuf_AddText("h2_record kept\n");
    const int used = static_cast<int>(strlen("h2_record kept\n"));
    // Reaching the full size is refused; one byte less fits.
    std::string fill(CBUF_MAX_SIZE - used, '\n');
    Cbuf_AddText(fill.c_str());
    EXPECT_EQ(TakeOutput(), "Cbuf_AddText: overflow\n");
    fill.pop_back();
    Cbuf_AddText(fill.c_str());
    EXPECT_EQ(TakeOutput(), "");
    Cbuf_InsertText("x");  // one byte left, the text needs two with its newline
    EXPECT_EQ(TakeOutput(), "Cbuf_InsertText overflowed\n");
    Drain();
    EXPECT_EQ(recorded, std::vector<std::string>{"h2_record kept"});

    // Insertion exactly filling the buffer is allowed.
    std::string insert(CBUF_MAX_SIZE - 1, ' ');
    Cbuf_InsertText(insert.c_str());
    EXPECT_EQ(TakeOutput(), "");
    Drain();
}

TEST_F(CmdTest, ExecuteTextModes) {
    Cbuf_AddText("h2_record queued\n");
    Cbuf_ExecuteText(EXEC_WHEN_NOW, "h2_record now;not a separator here");
    EXPECT_EQ(recorded, std::vector<std::string>{"h2_record now;not a separator here"});
    Cbuf_ExecuteText(EXEC_WHEN_INSERT, "h2_record inserted");
    Cbuf_ExecuteText(EXEC_WHEN_APPEND, "h2_record appended\n");
    Cbuf_ExecuteText(EXEC_WHEN_NOW, "");  // an empty text runs the buffer
    EXPECT_EQ(recorded, (std::vector<std::string>{"h2_record now;not a separator here", "h2_record inserted",
                                                  "h2_record queued", "h2_record appended"}));
    recorded.clear();
    Cbuf_AddText("h2_record viaNull\n");
    Cbuf_ExecuteText(EXEC_WHEN_NOW, nullptr);
    EXPECT_EQ(recorded, std::vector<std::string>{"h2_record viaNull"});

}

// ---------------------------------------------------------------------------
// Registry and executor

TEST_F(CmdTest, AddCommandKeepsTheFirstHandler) {
    Cmd_AddCommand("h2_dup", FirstHandler);
    Cmd_AddCommand("h2_dup", SecondHandler);
    EXPECT_EQ(TakeOutput(), "Cmd_AddCommand: h2_dup already defined\n");
    Cmd_AddCommand("h2_dup", nullptr);  // a marker for an existing name: silent
    EXPECT_EQ(TakeOutput(), "");
    firstCalls = secondCalls = 0;
    Execute("H2_DUP");  // found ignoring case
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);

    // The registry check is case-sensitive; so is deletion.
    Cmd_AddCommand("H2_Dup", SecondHandler);
    EXPECT_EQ(TakeOutput(), "");
    Cmd_DeleteCommand("h2_dup");
    Execute("h2_dup");
    EXPECT_EQ(secondCalls, 1);
    Cmd_DeleteCommand("H2_Dup");
    Cmd_DeleteCommand("H2_Dup");  // absent: nothing
    EXPECT_EQ(Execute("h2_dup"), "Unknown command \"h2_dup\"\n");

    // "quit" is registered by start-up; a second registration is refused.
    Cmd_AddCommand("quit", FirstHandler);
    EXPECT_EQ(TakeOutput(), "Cmd_AddCommand: quit already defined\n");
}

TEST_F(CmdTest, ExecutedCommandMovesToTheHead) {
    Cmd_AddCommand("h2_front", FirstHandler);
    Cmd_AddCommand("h2_other", SecondHandler);
    std::vector<std::string> names;
    static std::vector<std::string> *sink;
    sink = &names;
    auto collect = [](const char *name) { sink->emplace_back(name); };
    Execute("h2_front");
    Cmd_ForEachCommandName(collect);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "h2_front");
    EXPECT_EQ(names[1], "h2_other");
    Cmd_DeleteCommand("h2_front");
    Cmd_DeleteCommand("h2_other");
}

TEST_F(CmdTest, MarkerCommandFallsThroughToCvarThenServer) {
    Cmd_AddCommand("h2_marker", nullptr);
    EXPECT_EQ(Execute("h2_marker 5"), "Unknown command \"h2_marker\"\n");
    Cvar_Get("h2_marker", "1", 0);
    Execute("h2_marker 5");
    EXPECT_EQ(Cvar_IntegerOf("h2_marker"), 5);
    // A key release nobody handles is dropped silently.
    EXPECT_EQ(Execute("-h2_nothing"), "");
    Cmd_DeleteCommand("h2_marker");
}

TEST_F(CmdTest, BuiltInCommandsTable) {
    Cvar_ForceSet("h2_vstr", "echo from vstr");
    struct Case {
        const char *line;
        const char *output;
    } cases[] = {
        {"echo word // a comment", "word \n"},
        {"/* skipped */ echo word", "word \n"},
        {"echo  a \"b c\"  d", "a b c d \n"},
        {"echo", "\n"},
        {"vstr", "vstr <variablename> : execute a variable command\n"},
        {"vstr a b", "vstr <variablename> : execute a variable command\n"},
        {"exec", "exec <filename> : execute a script file\n"},
        {"exec a b", "exec <filename> : execute a script file\n"},
        {"exec h2_missing", "couldn't exec h2_missing\n"},
        {"cmdlist h2_rec*", "h2_record\n1 commands\n"},
        {"cmdlist H2_RECORD", "h2_record\n1 commands\n"},
        {"cmdlist h2_nomatch*", "0 commands\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Execute(c.line), c.output);
    }
    // vstr inserts the value; it runs at the next buffer run.
    EXPECT_EQ(Execute("vstr h2_vstr"), "");
    Cbuf_RunPending();
    EXPECT_EQ(TakeOutput(), "from vstr \n");
    // An unknown variable gives an empty line.
    Execute("vstr h2_never_set");
    Cbuf_RunPending();
    EXPECT_EQ(TakeOutput(), "");
}

TEST_F(CmdTest, CmdlistWithoutFilterListsEveryCommand) {
    int count = 0;
    static int *counter;
    counter = &count;
    Cmd_ForEachCommandName([](const char *) { (*counter)++; });
    const std::string out = Execute("cmdlist");
    EXPECT_NE(out.find("\nh2_record\n"), std::string::npos);
    EXPECT_NE(out.find("\nset\n"), std::string::npos);
    EXPECT_NE(out.find(std::to_string(count) + " commands\n"), std::string::npos);
    // The startup commands are all there.
    for (const char *name : {"cmdlist", "exec", "vstr", "echo", "wait", "toggle", "seta", "cvar_restart"}) {
        EXPECT_NE(out.find(std::string(name) + "\n"), std::string::npos) << name;
    }
}

void WriteScript(const char *name, const std::string &text) {
    std::ofstream(baseFolder / "main" / name, std::ios::binary) << text;
}

TEST_F(CmdTest, ExecReadsScriptsAndRunsThemFirst) {
    WriteScript("autoexec.cfg", "h2_record auto\n");
    WriteScript("h2_plain.txt", "h2_record \"as given\"\n");
    WriteScript("h2_script.cfg", "h2_record one;wait\r\nh2_record two\n// h2_record comment\n");
    struct Case {
        const char *line;
        const char *output;
        std::vector<std::string> first;  // what the first buffer run executes
    } cases[] = {
        {"exec autoexec", "execing autoexec\n", {"h2_record auto"}},
        {"exec h2_plain.txt", "execing h2_plain.txt\n", {"h2_record \"as given\""}},
        {"exec h2_plain", "couldn't exec h2_plain\n", {}},  // h2_plain.cfg does not exist
        {"exec h2_script", "execing h2_script\n", {"h2_record one"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        recorded.clear();
        TakeOutput();
        Cbuf_AddText(c.line);
        Cbuf_AddText("\nh2_record after\n");
        Cbuf_RunPending();
        EXPECT_EQ(TakeOutput().substr(0, strlen(c.output)), c.output);
        std::vector<std::string> expected = c.first;
        if (expected.size() != 1 || expected[0] != "h2_record one") expected.emplace_back("h2_record after");
        EXPECT_EQ(recorded, expected);
        Drain();
    }
    // The wait inside the script delayed what followed the exec line.
    EXPECT_EQ(recorded, (std::vector<std::string>{"h2_record one", "h2_record two", "h2_record after"}));
}

// The archived configuration written by the real filesystem reads back as
// it was saved, and nothing in a value runs as a command.
TEST_F(CmdTest, SavedConfigurationRoundTripsThroughExec) {
    Cmd_AddCommand("h2_canary", FirstHandler);
    firstCalls = 0;
    const char *values[] = {"plain", "a;b // c", "q\"; h2_canary; \"", "nl\nh2_canary", "  sp  "};
    const char *readBack[] = {"plain", "a;b // c", "q'; h2_canary; '", "nl h2_canary", "  sp  "};
    for (int i = 0; i < 5; i++) {
        const std::string name = "h2_rt" + std::to_string(i);
        Cvar_Get(name.c_str(), "", CVF_SAVED);
        Cvar_ForceSet(name.c_str(), values[i]);
    }
    const fsHandle_t file = FS_FOpenFileWrite("h2_saved.cfg");
    ASSERT_NE(file, 0);
    Cvar_WriteSaved(file);
    FS_CloseHandle(file);
    for (int i = 0; i < 5; i++) Cvar_ForceSet(("h2_rt" + std::to_string(i)).c_str(), "lost");
    Execute("exec h2_saved.cfg");
    Drain();
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(Cvar_StringOf(("h2_rt" + std::to_string(i)).c_str()), readBack[i]);
    }
    EXPECT_EQ(firstCalls, 0);
    Cmd_DeleteCommand("h2_canary");
}

TEST_F(CmdTest, VstrRunsBeforeTheLinesThatFollowed) {
    Cvar_ForceSet("h2_seq", "h2_record one; h2_record two");
    Cbuf_AddText("vstr h2_seq\nh2_record three\n");
    Cbuf_RunPending();
    EXPECT_EQ(recorded, (std::vector<std::string>{"h2_record one", " h2_record two", "h2_record three"}));
}

// Kept last: a fatal error shuts the client and server halves down.
TEST_F(CmdTest, UnknownExecuteModeIsFatal) {
    for (int mode : {3, -1}) {
        SCOPED_TRACE(mode);
        EXPECT_THROW(Cbuf_ExecuteText(mode, "h2_record"), zaln::FatalError);
        EXPECT_NE(TakeOutput().find("Cbuf_ExecuteText: bad exec_when"), std::string::npos);
        Com_ClearErrorState();
    }
    EXPECT_TRUE(recorded.empty());
}

}  // namespace
