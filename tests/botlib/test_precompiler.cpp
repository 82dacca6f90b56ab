// The precompiler: defines, conditional blocks, includes, directives,
// global defines and the source handles of the game modules.
#include "tests/botlib/botlib_fixture.h"
#include "tests/shim/expect.h"

#include <cstring>
#include <string>

namespace zaln::test {
namespace {

using ::testing::HasSubstr;

// One row of a table: a source text and the two results it must give. Both are compared whole, so
// a row with an empty printed text also proves that nothing was reported.
struct PrecompileCase {
    std::string text;
    std::string tokens;   // the token texts read, joined by blanks
    // Each message keeps its line feed, and messages stand in the order they were raised.
    std::string printed;  // everything printed, in order
};

class BotLibPrecompiler : public BotLibTest {
protected:
    // Precompiles each row and compares tokens first, then messages: the messages exist only after
    // Precompile has read the text, and taking them empties the record for the next row. Rows
    // reuse names such as A, F and X, so no define may outlive its row, or the next one would
    // report a redefinition.
    void RunCases(const std::vector<PrecompileCase> &cases) {
        for (const PrecompileCase &c : cases) {
            EXPECT_EQ(Precompile(c.text), c.tokens) << c.text;
            EXPECT_EQ(imports.TakePrinted(), c.printed) << c.text;
        }
    }
};

// A name met again inside its own expansion is left as it stands. With A defined as B and B as A,
// the text A becomes B, then A, and stops there, so "A B" comes out as "A B". A directly recursive
// define loses the inner name instead and warns.
TEST_F(BotLibPrecompiler, Defines) {
    // Each name fits within 1024 characters on its own, but merged they make 2000. The strings of
    // 600 below work the same way: one fits, while two joined make 1200.
    const std::string x1000(1000, 'x'), y1000(1000, 'y');
    // Messages carry the line the lexer has reached: a directive that read
    // ahead to the next line to find its end reports that line.
    const std::vector<PrecompileCase> cases = {
        {"#define A 1 + 2\nA * A", "1 + 2 * 1 + 2", ""},
        {"#define X(a) a\nX((1))", "( 1 )", ""},
        {"#define S(a) # a\nS(b c)", "\"bc\"", ""},
        {"#define D() body\nD()", "body ( )", ""},
        {"#define D (a) a\nD", "( a ) a", ""},  // a blank before '(' starts the body
        {"#define M(a,b) a ## b\nM(x,1) M(x,y)", "x1 xy", ""},
        {"#define M(a,b) a ## b\nM(\"p\",\"q\")", "\"pq\"", ""},
        {"#define M(a,b) a ## b\nM(1,x) after", "", "file mem, line 2: can't merge 1 with x\n"},
        {"#define M(a,b) a##b\nM(" + x1000 + "," + y1000 + ")", "",
         "file mem, line 2: merged token longer than MAX_TOKEN = 1024\n"},
        {"#define A B\n#define B A\nA B", "A B", ""},
        {"#define F(x) G(x)\n#define G(x) F(x)\nF(1)", "F ( 1 )", ""},
        {"#define A A 1\nA", "1", "file mem, line 1: recursive define (removed recursion)\n"},
        {"#define A 1\n#define A 2\nA", "2", "file mem, line 2: redefinition of A\n"},
        {"#define A 1\n#undef A\nA\n#undef NOTHING\nz", "A z", ""},
        {"#define L a \\\n b\nL c", "a b c", ""},
        {"#define E\nx E y", "x y", ""},
        {"#define F(a,b) a b\nF(1)", "1", "file mem, line 2: too few define parms\n"},
        {"#define F(a,b) a b\nF(,2)", "2", "file mem, line 2: too many comma's\n"},
        {"#define F(a,b) a b\nF(1,2,3) z", "", "file mem, line 2: define F has too many parms\n"},
        {"#define F(a) a\nF z", "", "file mem, line 2: define F missing parms\n"},
        {"#define F(a) a\nF(1", "", "file mem, line 2: define F incomplete\n"},
        {"#define F(a) # 1\nF(x)", "1", "file mem, line 2: stringizing operator without define parameter\n"},
        {"#define A ## b\nA", "", "file mem, line 2: define with misplaced ##\n"},
        {"#define A b ##\nA", "", "file mem, line 2: define with misplaced ##\n"},
        {"#define\nx", "", "file mem, line 2: #define without name\n"},
        {"#define 1 x", "", "file mem, line 1: expected name after #define, found 1\n"},
        {"#define F(a,a) a", "", "file mem, line 1: two the same define parameters\n"},
        {"#define F(a", "", "file mem, line 1: define parameters not terminated\n"},
        {"#define F(a;", "", "file mem, line 1: define not terminated\n"},
        {"#define F(1)", "", "file mem, line 1: invalid define parameter\n"},
        {"#define F(", "", "file mem, line 1: expected define parameter\n"},
        {"#define S \"a\"\nS \"b\" S", "\"aba\"", ""},
        {"\"" + std::string(600, 'a') + "\" \"" + std::string(600, 'b') + "\"", "",
         "file mem, line 1: string longer than MAX_TOKEN = 1024\n"},
        {"#define S \"" + std::string(600, 'a') + "\"\nS S", "", "file mem, line 2: string longer than MAX_TOKEN 1024\n\n"},
        {"#undef\nx", "", "file mem, line 2: undef without name\n"},
    };
    // Rows show which messages end the reading. After an error nothing more comes, as with "F z",
    // where even z is lost. After a warning the reading goes on: a redefined A still gives 2, and
    // a call with too few parameters still gives 1.
    RunCases(cases);
}

// An #elif goes by its own condition alone, even after a block that was read: "#if 1 a #elif 1 b"
// gives both a and b. An #else turns over the latest condition, so with "#elif 0" between them
// both a and c are read.
TEST_F(BotLibPrecompiler, ConditionalBlocks) {
    // Blocks still open at the end of a file are reported one by one, so two open blocks print the
    // same message twice. The tokens read before that stay valid.
    const std::vector<PrecompileCase> cases = {
        {"#if 1\na\n#elif 1\nb\n#endif", "a b", ""},
        {"#if 1\na\n#elif 0\nb\n#else\nc\n#endif", "a c", ""},
        {"#if 0\na\n#elif 1\nb\n#else\nc\n#endif", "b", ""},
        {"#if 0\na\n#else\nb\n#endif\nc", "b c", ""},
        {"#define X\n#ifdef X\na\n#endif\n#ifndef X\nb\n#endif\n#ifdef Y\nc\n#else\nd\n#endif", "a d", ""},
        {"#if 0\n#if 1\na\n#else\nb\n#endif\n#endif\nc", "c", ""},
        {"#if 1\na", "a", "file mem, line 2: missing #endif\n"},
        {"#if 1\n#ifdef Q\n#else\na", "a", "file mem, line 4: missing #endif\nfile mem, line 4: missing #endif\n"},
        {"a\n#endif\nb", "a", "file mem, line 2: misplaced #endif\n"},
        {"#else", "", "file mem, line 1: misplaced #else\n"},
        {"#elif 1", "", "file mem, line 1: misplaced #elif\n"},
        {"#if 1\n#else\n#else\n#endif", "", "file mem, line 3: #else after #else\n"},
        {"#if 1\n#else\n#elif 1\n#endif", "", "file mem, line 3: misplaced #elif\n"},
        {"#ifdef\n", "", "file mem, line 2: #ifdef without name\n"},
        {"#ifndef 3\n", "", "file mem, line 1: expected name after #ifndef, found 3\n"},
        // A block that is not read raises nothing: its conditions are not
        // evaluated and #error, #line do nothing there.
        {"#if 0\n#if UNDEF > 1\nx\n#elif OTHER\ny\n#endif\n#error no\n#line 4\n#endif\nok", "ok", ""},
        // Nor does its text join with what follows the block.
        {"#if 0\n\"a\"\n#endif\n\"b\"", "\"b\"", ""},
        {"#define X 3\n#if defined(X) && X > 2\nyes\n#endif", "yes", ""},
        {"#if defined(X) && X > 2\nyes\n#endif", "", "file mem, line 1: can't evaluate X, not defined\n"},
    };
    // The last two rows differ only in whether X is defined. A false defined(X) does not shield
    // the right side of &&: X is evaluated anyway and raises an error.
    RunCases(cases);
}

TEST_F(BotLibPrecompiler, OtherDirectives) {
    const std::vector<PrecompileCase> cases = {
        {"#pragma once or twice\na", "a", "file mem, line 1: #pragma directive not supported\n"},
        {"#line 5\na", "", "file mem, line 1: #line directive not supported\n"},
        {"#error boom\na", "", "file mem, line 1: #error directive: boom\n"},
        {"#frob\na", "", "file mem, line 1: unknown precompiler directive frob\n"},
        {"a #", "a", "file mem, line 1: found # without name\n"},
        {"#\ndefine", "", "file mem, line 2: found # at end of line\n"},
        {"$frob(1)", "", "file mem, line 1: unknown precompiler directive frob\n"},
        {"$", "", "file mem, line 1: found $ without name\n"},
    };
    RunCases(cases);
}

TEST_F(BotLibPrecompiler, Includes) {
    // Holds both a define and a plain token, so one row shows that the included text is read in
    // place and that its defines stay known to the including file.
    imports.files["inc/defs.h"] = "#define X 5\nfrom_defs\n";
    // The inner include is refused with a message but does not end the reading, so after_self
    // comes out once, followed by the including file's z.
    imports.files["inc/self.h"] = "#include \"inc/self.h\"\nafter_self\n";
    // The unreadable @ ends this file only: b is lost, yet the including file's c is still read.
    imports.files["inc/bad.h"] = "a @ b\n";
    // Blocks are checked at the end of each file, so the message names this file and its open
    // block does not reach into the including one.
    imports.files["inc/open.h"] = "#if 1\nopen\n";
    // Files that end inside an include's angle brackets: what follows is
    // the including file's, never more of the path.
    imports.files["inc/cut.h"] = "a\n#include <inc/cut.h";
    // Two messages result, and they name different files: the unreadable @ is reported in this
    // file, the missing bracket in mem, where the reading has returned by then.
    imports.files["inc/stop.h"] = "b\n#include <inc/stop.h @\n";
    // Longer than the 259 characters allowed. Only the length is reported, with no message about a
    // file that was not found.
    const std::string longPath(300, 'p');
    const std::vector<PrecompileCase> cases = {
        {"#include \"inc/defs.h\"\nX", "from_defs 5", ""},
        {"#include \"inc\\\\\\\\defs.h\"\nX", "from_defs 5", ""},
        {"#include <inc/defs.h>\nX", "from_defs 5", ""},
        // The token read past the missing '>' is pending, so it comes
        // before the included text.
        {"#include <inc/defs.h\nX", "X from_defs", "file mem, line 2: #include missing trailing >\n"},
        {"#include <>\nX", "", "file mem, line 1: #include without file name between < >\n"},
        {"#include \"inc/none.h\"\nX", "", "file mem, line 1: file inc/none.h not found\n"},
        {"#include\nX", "", "file mem, line 2: #include without file name\n"},
        {"#include 5", "", "file mem, line 1: #include without file name\n"},
        {"#include \"inc/self.h\"\nz", "after_self z", "file inc/self.h, line 1: inc/self.h recursively included\n"},
        {"#include \"inc/bad.h\"\nc", "a c", "file inc/bad.h, line 1: can't read token\n"},
        {"#include \"inc/open.h\"\nc", "open c", "file inc/open.h, line 3: missing #endif\n"},
        {"#include <" + longPath + ">", "", "file mem, line 1: #include path longer than 259 characters\n"},
        {"#if 0\n#include \"inc/none.h\"\n#endif\nz", "z", ""},
        {"#include \"inc/cut.h\"\nz", "a", "file mem, line 2: #include missing trailing >\n"},
        {"#include <inc/stop.h>\nz", "b",
         "file inc/stop.h, line 2: can't read token\nfile mem, line 2: #include missing trailing >\n"},
    };
    RunCases(cases);
    // Checked after all rows, those that ended in an error inside an include among them: every
    // file opened must have been closed on each way out.
    EXPECT_EQ(imports.filesOpen(), 0);
}

TEST_F(BotLibPrecompiler, SourceHandlesReadTokensForModules) {
    imports.files["ui/main.menu"] = "#include \"ui/items.h\"\n{ item ITEMS }\n";
    imports.files["ui/items.h"] = "// items\n\n#define ITEMS \"Play\" 2 2.5\nfirst\n";
    const int h = exports->PC_OpenSourceHandle("ui/main.menu");
    // Handles count from 1, because 0 is the answer for a failed open.
    ASSERT_EQ(h, 1);
    char name[MAX_SCRIPT_NAME];
    int line = -1;
    pcHandleToken_t token;

    // Reads that later steps build on are asserted: after a failed one the tokens below would all
    // be shifted.
    ASSERT_EQ(exports->PC_HandleReadToken(h, &token), 1);
    EXPECT_STREQ(token.string, "first");
    EXPECT_EQ(token.type, TOKEN_NAME);
    // While the include is read, the opened file is named with the line of
    // the file being read.
    ASSERT_EQ(exports->PC_HandleFileAndLine(h, name, &line), 1);
    EXPECT_STREQ(name, "ui/main.menu");
    EXPECT_EQ(line, 4);

    ASSERT_EQ(exports->PC_HandleReadToken(h, &token), 1);
    EXPECT_STREQ(token.string, "{");
    EXPECT_EQ(token.subtype, P_BRACEOPEN);
    ASSERT_EQ(exports->PC_HandleFileAndLine(h, name, &line), 1);
    EXPECT_EQ(line, 2);
    // Only the name and its terminator are written: the rest of the
    // caller's buffer, which may be smaller than a whole name, is untouched.
    char guarded[MAX_SCRIPT_NAME];
    std::memset(guarded, '#', sizeof(guarded));
    ASSERT_EQ(exports->PC_HandleFileAndLine(h, guarded, &line), 1);
    EXPECT_STREQ(guarded, "ui/main.menu");
    // The name has 12 characters and its terminator is the 13th, so the untouched part starts at
    // offset 13.
    EXPECT_EQ(std::string(guarded + 13, sizeof(guarded) - 13), std::string(sizeof(guarded) - 13, '#'));

    // From here on the define made in the include supplies tokens: ITEMS itself is never handed
    // out, only the string and the two numbers of its body.
    ASSERT_EQ(exports->PC_HandleReadToken(h, &token), 1);
    EXPECT_STREQ(token.string, "item");
    ASSERT_EQ(exports->PC_HandleReadToken(h, &token), 1);
    EXPECT_STREQ(token.string, "Play");  // quotes removed
    EXPECT_EQ(token.type, TOKEN_STRING);
    ASSERT_EQ(exports->PC_HandleReadToken(h, &token), 1);
    EXPECT_EQ(token.type, TOKEN_NUMBER);
    EXPECT_EQ(token.intvalue, 2);
    ASSERT_EQ(exports->PC_HandleReadToken(h, &token), 1);
    EXPECT_FLOAT_EQ(token.floatvalue, 2.5f);
    EXPECT_EQ(token.subtype, NUMBER_DECIMAL | NUMBER_FLOAT);
    ASSERT_EQ(exports->PC_HandleReadToken(h, &token), 1);
    EXPECT_STREQ(token.string, "}");
    // At the end the token is cleared as well, so a caller that ignores the result does not see
    // the last brace again.
    EXPECT_EQ(exports->PC_HandleReadToken(h, &token), 0);
    EXPECT_STREQ(token.string, "");
    EXPECT_EQ(token.type, 0);

    EXPECT_EQ(exports->PC_CloseSourceHandle(h), 1);
    EXPECT_EQ(exports->PC_CloseSourceHandle(h), 0);
    // The values just outside the range of 1 to 63, and some far from it. Each must be refused
    // with 0 by all three calls.
    for (int bad : {0, -1, 64, 1000}) {
        EXPECT_EQ(exports->PC_CloseSourceHandle(bad), 0);
        EXPECT_EQ(exports->PC_HandleReadToken(bad, &token), 0);
        EXPECT_EQ(exports->PC_HandleFileAndLine(bad, name, &line), 0);
    }
    EXPECT_EQ(exports->PC_OpenSourceHandle("ui/none.menu"), 0);
    // Bad handles and a missing file are told by the result alone; nothing is printed for them.
    EXPECT_EQ(imports.AllPrinted(), "");
}

TEST_F(BotLibPrecompiler, SixtyThreeHandlesAtMost) {
    imports.files["s.txt"] = "x";
    // Each open takes the next number although the file is the same: a handle belongs to an open
    // source, not to a file.
    for (int i = 1; i <= 63; i++) ASSERT_EQ(exports->PC_OpenSourceHandle("s.txt"), i);
    EXPECT_EQ(exports->PC_OpenSourceHandle("s.txt"), 0);
    EXPECT_EQ(exports->PC_CloseSourceHandle(17), 1);
    EXPECT_EQ(exports->PC_OpenSourceHandle("s.txt"), 17);  // the lowest free one
}

TEST_F(BotLibPrecompiler, GlobalDefinesReachSourcesOpenedAfterThem) {
    imports.files["g.txt"] = "G H(3)";
    // Opened before any global define exists but read only after all of them were made. That
    // separates the moment of opening from the moment of reading.
    const int before = exports->PC_OpenSourceHandle("g.txt");
    // The text is what would follow the word #define in a file, the name first and then the body.
    EXPECT_EQ(exports->PC_DefineGlobal("G 7"), 1);
    EXPECT_EQ(exports->PC_DefineGlobal("H(a) a a"), 1);
    EXPECT_EQ(exports->PC_DefineGlobal("G 8"), 1);  // the newest wins
    EXPECT_EQ(exports->PC_DefineGlobal(""), 0);
    EXPECT_EQ(exports->PC_DefineGlobal("1 2"), 0);
    EXPECT_EQ(exports->PC_DefineGlobal("A ## b"), 0);
    EXPECT_EQ(imports.TakePrinted(), "file *extern, line 1: #define without name\n"
                                     "file *extern, line 1: expected name after #define, found 1\n"
                                     "file *extern, line 1: define with misplaced ##\n");
    const int after = exports->PC_OpenSourceHandle("g.txt");
    auto readAll = [&](int h) {
        std::string out;
        pcHandleToken_t token;
        while (exports->PC_HandleReadToken(h, &token)) out += std::string(out.empty() ? "" : " ") + token.string;
        return out;
    };
    // Global defines are taken over when a source is opened, not when it is read, so this one
    // still sees plain names.
    EXPECT_EQ(readAll(before), "G H ( 3 )");
    // G gives 8, from the later of its two defines, and H(3) puts 3 in both places of its body.
    EXPECT_EQ(readAll(after), "8 3 3");
    EXPECT_EQ(Precompile("A"), "A");  // the failed define added nothing
    EXPECT_EQ(imports.AllPrinted(), "");
}

TEST_F(BotLibPrecompiler, RunningOutOfTokenSpaceIsFatal) {
    zaln::test::StartCore("+set dedicated 1 +set com_hunkMegs 2");
    // The engine's start hands the library the server's imports: back to the fakes.
    exports = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
    // 13 is the length of the text without its terminator: 11 characters of define, the line feed
    // and the A.
    pcSource_t *source = PC_OpenSourceMemory("#define A 1\nA", 13, "mem");
    // Set only now, so that opening the source still gets its memory and the failure falls into
    // the read that expands A.
    imports.failZone = true;
    scriptToken_t token;
    EXPECT_EQ(ExpectFatal([&] { PC_ReadExpandedToken(source, &token); }), "out of token space\n");
    imports.failZone = false;
    // The fatal error was caught above and did not free the source, so the test releases it, with
    // allocation working again.
    PC_SourceRelease(source);
}

}  // namespace
}  // namespace zaln::test
