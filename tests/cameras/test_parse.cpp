// The camera files' tokenizer and its parse sessions: tokens of every form,
// line counting, the unget flag, and the error and warning texts with the
// session's file name and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cameras/cam_fixture.h"

using zaln::test::AdvanceTime;
using zaln::test::CameraTest;
using zaln::test::TakeOutput;

namespace {

class ParseTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        Com_BeginParseSession("test.camera");
    }
    // Goes back to depth 0 however many sessions a case left open, whether it ended normally or by
    // an error.
    void TearDown() override { Com_UnwindParseSessions(0); }

    // Every token of a text, read with line breaks allowed.
    static std::vector<std::string> Tokens(const std::string &text) {
        // The tokenizer wants a cursor into writable characters, so it works on a copy that lives
        // until the last token is stored.
        std::string copy = text;
        char *cursor = copy.data();
        std::vector<std::string> out;
        for (;;) {
            const char *token = Com_ParseExt(&cursor, 1);
            // The null cursor marks the end, not an empty token, since an empty token can come
            // from a quoted string too. The last token still leaves a valid cursor; only the read
            // after it clears the cursor.
            if (!cursor) break;
            out.emplace_back(token);
        }
        return out;
    }
};

TEST_F(ParseTest, TokensOfEachForm) {
    // A minus directly before a digit belongs to the number, but a plus is always a token of its
    // own: "-5" stays whole while "+5" gives "+" and "5".
    const struct {
        const char *text;
        std::vector<std::string> tokens;
    } cases[] = {
        // A slash that opens no comment starts or continues a word.
        {"a/=b", {"a/", "=", "b"}},
        {"-x", {"-", "x"}},
        {"-5 .5 +5", {"-5", ".5", "+", "5"}},
        {"x==y", {"x", "==", "y"}},
        {"x=y", {"x", "=", "y"}},
        {"1e5 2.5E-3", {"1e5", "2.5E-3"}},
        // The character after an exponent's letter is taken whatever it is.
        {"3e x", {"3e ", "x"}},
        {"1.2.3", {"1.2.3"}},
        {"cameras/intro.camera", {"cameras/intro.camera"}},
        {"a:b\\c_d", {"a:b\\c_d"}},
        {"+= -= *= &= |= ++ -- && || <= >= != ;", {"+=", "-=", "*=", "&=", "|=", "++", "--", "&&", "||", "<=", ">=",
                                                   "!=", ";"}},
        {"( 1 2 3 )", {"(", "1", "2", "3", ")"}},
        // Comments, a comment of three characters among them.
        {"a // rest\nb /* c\nd */ e /*/ f", {"a", "b", "e", "f"}},
        // Quoted strings keep blanks; a backslash before a quote is kept and
        // the quote dropped; other backslashes stay.
        {"\"two words\" \"a\\\"b\" \"c\\d\"", {"two words", "a\\b", "c\\d"}},
        // Bytes from 128 up are blanks.
        {"a\xc3\xa9z", {"a", "z"}},
    };
    for (const auto &c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(ParseTest, AnUnterminatedStringEndsTheText) {
    std::string text = "\"open to the end";
    char *cursor = text.data();
    EXPECT_STREQ(Com_ParseExt(&cursor, 1), "open to the end");
    // The string ran into the end of the text, yet the cursor is not null: the end is told by the
    // next read.
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(Com_ParseExt(&cursor, 1), "");
    EXPECT_EQ(cursor, nullptr);
}

TEST_F(ParseTest, LongTokensKeepTheirFirst1023Characters) {
    std::string text(2000, 'w');
    text += " next";
    char *cursor = text.data();
    EXPECT_EQ(std::string(Com_ParseExt(&cursor, 1)), std::string(1023, 'w'));
    // The cut-off characters are consumed as well. Otherwise the next read would return the
    // remaining 977 as a second word.
    EXPECT_EQ(cursor, text.data() + 2000);
    EXPECT_STREQ(Com_ParseExt(&cursor, 1), "next");
    std::string quoted = "\"" + std::string(1500, 'q') + "\" after";
    cursor = quoted.data();
    EXPECT_EQ(std::string(Com_ParseExt(&cursor, 1)).size(), 1023u);
    EXPECT_STREQ(Com_ParseExt(&cursor, 1), "after");
}

TEST_F(ParseTest, ReadsWithoutLineBreaksStopAtTheLineEnd) {
    std::string text = "a\nb";
    char *cursor = text.data();
    EXPECT_STREQ(Com_ParseExt(&cursor, 0), "a");
    // The empty token tells the caller that the line is over. The line feed has been passed by
    // then, so the same call made again reads from the next line.
    EXPECT_STREQ(Com_ParseExt(&cursor, 0), "");
    EXPECT_EQ(*cursor, 'b');
    EXPECT_STREQ(Com_ParseExt(&cursor, 0), "b");
    // A line comment that ends the line ends the read too.
    std::string commented = "a // note\nb";
    cursor = commented.data();
    EXPECT_STREQ(Com_ParseOnLine(&cursor), "a");
    EXPECT_STREQ(Com_ParseOnLine(&cursor), "");
    EXPECT_STREQ(Com_ParseToken(&cursor), "b");
}

TEST_F(ParseTest, LinesAreCounted) {
    const struct {
        const char *text;
        int line;
    } cases[] = {
        {"a\nb\nc", 3},
        {"/* one\ntwo\n */ x", 3},
        {"// note\nx", 2},
        // Inside a string a line feed counts after a character of the string,
        // not straight after the opening quote or a backslash-quote pair.
        {"\"a\nb\" x", 2},
        {"\"\nb\" x", 1},
        {"\"a\\\"\nb\" x", 1},
    };
    for (const auto &c : cases) {
        Com_UnwindParseSessions(0);
        Com_BeginParseSession("lines");
        Tokens(c.text);
        EXPECT_EQ(Com_CurrentParseSession().line, c.line) << c.text;
    }
}

TEST_F(ParseTest, UngetGivesTheTokenOnceMore) {
    std::string text = "first second";
    char *cursor = text.data();
    EXPECT_STREQ(Com_ParseToken(&cursor), "first");
    Com_UngetToken();
    EXPECT_STREQ(Com_ParseToken(&cursor), "first");
    EXPECT_STREQ(Com_ParseToken(&cursor), "second");
    // Com_ParseExt itself does not look at the flag.
    std::string numbers = "7 8";
    cursor = numbers.data();
    Com_ParseToken(&cursor);
    Com_UngetToken();
    // The token given back was 7, but this call goes on from the cursor. The flag is still set
    // afterwards and is dropped when TearDown unwinds the sessions.
    EXPECT_STREQ(Com_ParseExt(&cursor, 1), "8");
}

TEST_F(ParseTest, NumbersAndVectors) {
    std::string text = "2.5 ) ( 1 -2 3.5 )";
    char *cursor = text.data();
    EXPECT_FLOAT_EQ(Com_ParseFloat(&cursor), 2.5f);
    std::string empty = "";
    char *end = empty.data();
    // The end of the text reads as 0 and raises no error, so a missing number cannot be told from
    // a written zero.
    EXPECT_EQ(Com_ParseFloat(&end), 0.0f);
    // Skips the lone ")", because the vector read next must begin with "(".
    Com_ParseToken(&cursor);
    float v[3];
    Com_Parse1DMatrix(&cursor, 3, v);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[2], 3.5f);
}

TEST_F(ParseTest, ScriptErrorsNameTheFileAndLine) {
    // Each read in a fresh session of the file; the error's text.
    auto errorOf = [](const std::string &text, void (*read)(char **)) {
        Com_UnwindParseSessions(0);
        Com_BeginParseSession("test.camera");
        std::string copy = text;
        char *cursor = copy.data();
        try {
            read(&cursor);
        } catch (const zaln::EngineError &error) {
            EXPECT_EQ(error.level(), ERRLVL_SERVER_DISCONNECT);
            // Moves the clock on after each error, so that the several raised here do not count as
            // a quick run.
            AdvanceTime(1000);
            return std::string(error.what());
        }
        return std::string("no error");
    };
    // There is a single flag, so only one token can be given back before the next read.
    EXPECT_EQ(errorOf("x", [](char **) {
                  Com_UngetToken();
                  Com_UngetToken();
              }),
              "File test.camera, line 1: UngetToken called twice");
    EXPECT_EQ(errorOf("\n\n[", [](char **c) { MatchToken(c, "}", 0); }), "File test.camera, line 3: MatchToken: [ != }");
    // At the end of the text the token is empty, which leaves nothing between the two blanks of
    // the message.
    EXPECT_EQ(errorOf("", [](char **c) { MatchToken(c, "}", 0); }), "File test.camera, line 1: MatchToken:  != }");
    EXPECT_EQ(errorOf("1 2 3 )", [](char **c) {
                  float v[3];
                  Com_Parse1DMatrix(c, 3, v);
              }),
              "File test.camera, line 1: MatchToken: 1 != (");
    EXPECT_EQ(errorOf("( 1 2\n 3 4", [](char **c) {
                  float v[3];
                  Com_Parse1DMatrix(c, 3, v);
              }),
              "File test.camera, line 2: MatchToken: 4 != )");
}

TEST_F(ParseTest, UnwindingAfterAnErrorForgetsAPendingUnget) {
    std::string text = "stale";
    char *cursor = text.data();
    Com_ParseToken(&cursor);
    Com_UngetToken();
    // The flag has to go with the sessions: if it stayed, the first read of the next file would
    // return "stale".
    Com_UnwindParseSessions(0);
    Com_BeginParseSession("next.camera");
    std::string next = "fresh";
    cursor = next.data();
    EXPECT_STREQ(Com_ParseToken(&cursor), "fresh");
}

TEST_F(ParseTest, AWarnOnlyMismatchIsPrintedAndReadingGoesOn) {
    std::string text = "] next";
    char *cursor = text.data();
    // With 1 as the last argument a mismatch only warns. The wrong token is consumed all the same,
    // so the next read gives "next".
    MatchToken(&cursor, "}", 1);
    EXPECT_EQ(TakeOutput(), "File test.camera, line 1: MatchToken: ] != }");
    EXPECT_STREQ(Com_ParseToken(&cursor), "next");
}

TEST_F(ParseTest, SessionsNestUpToFifteen) {
    // The session opened by SetUp is the first of the fifteen.
    EXPECT_EQ(Com_ParseSessionDepth(), 1);
    Com_BeginParseSession("inner");
    EXPECT_STREQ(Com_CurrentParseSession().name, "inner");
    Com_EndParseSession();
    EXPECT_STREQ(Com_CurrentParseSession().name, "test.camera");
    // Names keep 63 characters.
    Com_BeginParseSession(std::string(100, 'n').c_str());
    EXPECT_EQ(std::string(Com_CurrentParseSession().name), std::string(63, 'n'));
    // "inner" was closed again, so the long name holds depth 2 and this loop fills depths 3 to 15.
    for (int depth = 3; depth <= 15; depth++) Com_BeginParseSession("deep");
    EXPECT_EQ(Com_ParseSessionDepth(), 15);
    try {
        Com_BeginParseSession("one too many");
        ADD_FAILURE() << "a sixteenth session opened";
    } catch (const zaln::EngineError &error) {
        EXPECT_STREQ(error.what(), "Com_BeginParseSession: session overflow");
        // Overflow has another level than the script errors, and its text names no file or line.
        EXPECT_EQ(error.level(), ERRLVL_DROP);
    }
    // Closes all fifteen at once, so the next call meets depth 0, where there is no session left
    // to end.
    Com_UnwindParseSessions(0);
    AdvanceTime(1000);
    try {
        Com_EndParseSession();
        ADD_FAILURE() << "the base session closed";
    } catch (const zaln::EngineError &error) {
        EXPECT_STREQ(error.what(), "Com_EndParseSession: session underflow");
    }
}

}  // namespace
