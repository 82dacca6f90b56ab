// The script lexer: token forms, values, joins, escapes, limits and its
// messages.
#include <cmath>
#include <vector>

#include "tests/botlib/botlib_fixture.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;

// Reads scripts held in memory under the name "mem", which is why the expected messages start with
// "file mem". The tokens are copied into the result, so they outlive the script that is freed on
// return.
class BotLibLexer : public BotLibTest {
protected:
    // Every token of a memory script, and whether the reading ended at the
    // end of the text (rather than at an error).
    std::vector<scriptToken_t> Lex(const std::string &text, int flags = 0, bool *atEnd = nullptr) {
        scriptText_t *script = Script_LoadMemory(text.data(), static_cast<int>(text.size()), "mem");
        // The flags steer how tokens are read, so they have to be set before the first read.
        Script_SetFlags(script, flags);
        std::vector<scriptToken_t> tokens;
        scriptToken_t token;
        while (Script_ReadToken(script, &token)) tokens.push_back(token);
        // A failed read looks the same at the end of the text and at an error; this is what tells
        // them apart. It has to be asked before the script is freed.
        if (atEnd) *atEnd = Script_AtEnd(script);
        Script_Free(script);
        return tokens;
    }
};

// For names, strings and literals the subtype is the length of the text, quotes included: "aA" in
// its quotes gives 4. Number suffixes set bits but are cut from the text, so 10ul reads as "10". A
// leading 0 means octal only when the digits allow it: 0755 is 493, but 089 is decimal.
// Neighbouring strings are joined across blanks and comments, and \65 is a decimal code, which
// gives A.
TEST_F(BotLibLexer, SingleTokens) {
    const struct {
        const char *text;
        int type;
        int subtype;
        uint32_t intvalue;
        double floatvalue;
        const char *string;
    } cases[] = {
        {">>=", TOKEN_PUNCTUATION, P_RSHIFT_ASSIGN, 0, 0, ">>="},
        {"...", TOKEN_PUNCTUATION, P_PARMS, 0, 0, "..."},
        {".", TOKEN_PUNCTUATION, P_REF, 0, 0, "."},
        {"##", TOKEN_PUNCTUATION, P_PRECOMPMERGE, 0, 0, "##"},
        {"$", TOKEN_PUNCTUATION, P_DOLLAR, 0, 0, "$"},
        {".5", TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_FLOAT, 0, 0.5, ".5"},
        {"0x1F", TOKEN_NUMBER, NUMBER_HEX | NUMBER_INTEGER, 31, 31, "0x1F"},
        {"0xff", TOKEN_NUMBER, NUMBER_HEX | NUMBER_INTEGER, 255, 255, "0xff"},
        {"0b101", TOKEN_NUMBER, NUMBER_BINARY | NUMBER_INTEGER, 5, 5, "0b101"},
        {"0755", TOKEN_NUMBER, NUMBER_OCTAL | NUMBER_INTEGER, 493, 493, "0755"},
        {"089", TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_INTEGER, 89, 89, "089"},
        {"0", TOKEN_NUMBER, NUMBER_OCTAL | NUMBER_INTEGER, 0, 0, "0"},
        {"10ul", TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG | NUMBER_UNSIGNED, 10, 10, "10"},
        {"7LU", TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG | NUMBER_UNSIGNED, 7, 7, "7"},
        {"1.", TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_FLOAT, 1, 1.0, "1."},
        {"1.2.3", TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_FLOAT, 0, 1.2, "1.2.3"},
        {"2.5L", TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_FLOAT | NUMBER_LONG, 2, 2.5, "2.5"},
        {"4294967297", TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_INTEGER, 1, 1, "4294967297"},  // wraps
        {"_name_1", TOKEN_NAME, 7, 0, 0, "_name_1"},
        {"'c'", TOKEN_LITERAL, 3, 0, 0, "'c'"},
        {"\"a\\x41\"", TOKEN_STRING, 4, 0, 0, "\"aA\""},
        {"\"\\65\"", TOKEN_STRING, 3, 0, 0, "\"A\""},
        {"\"\\t\\n\\\\\\\"\"", TOKEN_STRING, 6, 0, 0, "\"\t\n\\\"\""},
        {"\"a\" /* c */ \"b\"", TOKEN_STRING, 4, 0, 0, "\"ab\""},
        {"\"a\" // c\n \"b\" \"c\"", TOKEN_STRING, 5, 0, 0, "\"abc\""},
        {"'a' 'b'", TOKEN_LITERAL, 4, 0, 0, "'ab'"},
    };
    for (const auto &c : cases) {
        bool atEnd;
        std::vector<scriptToken_t> tokens = Lex(c.text, 0, &atEnd);
        // Has to stop the test on failure, since the first token is used right after it.
        ASSERT_EQ(tokens.size(), 1u) << c.text;
        const scriptToken_t &t = tokens[0];
        EXPECT_EQ(t.type, c.type) << c.text;
        EXPECT_EQ(t.subtype, c.subtype) << c.text;
        EXPECT_STREQ(t.string, c.string) << c.text;
        // The zeros in the value columns of the other rows are fillers and are not compared.
        if (t.type == TOKEN_NUMBER) {
            EXPECT_EQ(t.intvalue, c.intvalue) << c.text;
            EXPECT_DOUBLE_EQ(t.floatvalue, c.floatvalue) << c.text;
        }
        // Shows that the single token used up the whole text and that the read did not stop at an
        // error behind it.
        EXPECT_TRUE(atEnd) << c.text;
    }
    EXPECT_EQ(imports.AllPrinted(), "");
}

// Cases where the split itself is the point. Punctuation takes the longest match, but a blank ends
// it, so ">> =" is two tokens. A float takes no u suffix, which then becomes a name of length 1.
// Strings join only with the same kind of quote. Without escapes "\n" keeps its backslash and has
// length 4, and primitive reading gives every token here the subtype 0.
TEST_F(BotLibLexer, TokenSequences) {
    const struct {
        const char *text;
        int flags;
        std::vector<std::string> strings;
        std::vector<int> subtypes;
    } cases[] = {
        {">> =", 0, {">>", "="}, {P_RSHIFT, P_ASSIGN}},
        {"a->b::c", 0, {"a", "->", "b", "::", "c"}, {1, P_POINTERREF, 1, P_CPP1, 1}},
        {"1.5u", 0, {"1.5", "u"}, {NUMBER_DECIMAL | NUMBER_FLOAT, 1}},
        {"\"a\" \"b\"", SCRIPT_NO_STRING_JOIN, {"\"a\"", "\"b\""}, {3, 3}},
        {"\"a\" 'b'", 0, {"\"a\"", "'b'"}, {3, 3}},
        {"\"\\n\"", SCRIPT_NO_ESCAPES, {"\"\\n\""}, {4}},
        {"ab;c d", SCRIPT_PRIMITIVE, {"ab", ";", "c", "d"}, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        std::vector<scriptToken_t> tokens = Lex(c.text, c.flags);
        // Must end the test on a mismatch, because the loop uses the token index on the expected
        // lists too.
        ASSERT_EQ(tokens.size(), c.strings.size()) << c.text;
        for (size_t i = 0; i < tokens.size(); i++) {
            EXPECT_EQ(tokens[i].string, c.strings[i]) << c.text << " token " << i;
            EXPECT_EQ(tokens[i].subtype, c.subtypes[i]) << c.text << " token " << i;
        }
    }
}

TEST_F(BotLibLexer, FailuresReportFileAndLineAndStopTheRead) {
    // The token buffer has 1024 characters including the terminator, so a name of 1024 is one too
    // many and 1023 still fit.
    const std::string longName(1024, 'n');
    // With its two quotes this string has 1023 characters and is refused. The longest accepted
    // one, checked at the end of the test, has 1020 between the quotes, which makes 1022.
    const std::string longString = "\"" + std::string(1021, 's') + "\"";
    // Decimal numbers stop one character earlier than names: 1023 digits fail and 1022 are read.
    const std::string longNumber(1023, '1');
    const std::string longHex = "0x" + std::string(1022, 'f');
    const struct {
        std::string text;
        size_t tokensBefore;
        const char *message;
    } cases[] = {
        {"a\n\"abc\ndef\"", 1, "file mem, line 2: newline inside string \"abc\n"},
        {"\"abc", 0, "file mem, line 1: missing trailing quote\n"},
        {"x @", 1, "file mem, line 1: can't read token\n"},
        {longName, 0, "file mem, line 1: name longer than MAX_TOKEN = 1024\n"},
        {longString, 0, "file mem, line 1: string longer than MAX_TOKEN = 1024\n"},
        {longNumber, 0, "file mem, line 1: number longer than MAX_TOKEN = 1024\n"},
        {longHex, 0, "file mem, line 1: hexadecimal number longer than MAX_TOKEN = 1024\n"},
    };
    for (const auto &c : cases) {
        // Reading ends at the first failure, so only the tokens in front of it are returned.
        EXPECT_EQ(Lex(c.text).size(), c.tokensBefore) << c.message;
        EXPECT_EQ(imports.Printed(BPT_ERROR), c.message);
        imports.prints.clear();
        // Silenced, the same failure still stops the read.
        EXPECT_EQ(Lex(c.text, SCRIPT_NO_ERRORS).size(), c.tokensBefore) << c.message;
        EXPECT_EQ(imports.AllPrinted(), "") << c.message;
    }
    // One character less than each limit still reads.
    EXPECT_EQ(Lex(std::string(1023, 'n')).size(), 1u);
    EXPECT_EQ(Lex("\"" + std::string(1020, 's') + "\"").size(), 1u);
    EXPECT_EQ(Lex(std::string(1022, '1')).size(), 1u);
    EXPECT_EQ(imports.AllPrinted(), "");
}

// The codes 256 and 99999999999999999999 are both above 255 and both become 255. The second would
// also overflow an int, so the value has to be limited while or before it is built up. Joining is
// switched off to keep the two results in separate tokens.
TEST_F(BotLibLexer, EscapeValuesSaturateAndUnknownEscapesGoOn) {
    std::vector<scriptToken_t> tokens = Lex("\"\\x100\" \"\\99999999999999999999\"", SCRIPT_NO_STRING_JOIN);
    ASSERT_EQ(tokens.size(), 2u);
    // Index 0 is the opening quote. The cast is needed because a plain char may be signed, and 255
    // would then read as -1.
    EXPECT_EQ(static_cast<unsigned char>(tokens[0].string[1]), 255);
    EXPECT_EQ(static_cast<unsigned char>(tokens[1].string[1]), 255);
    EXPECT_EQ(imports.Printed(BPT_WARNING), "file mem, line 1: too large value in escape character\n"
                                            "file mem, line 1: too large value in escape character\n");
    imports.prints.clear();
    tokens = Lex("\"\\qz\"");
    ASSERT_EQ(tokens.size(), 1u);  // reported, and the read goes on
    // The unknown escape puts a zero byte in the text and the q is kept as an ordinary character:
    // quote, zero, q, z and quote make 5.
    EXPECT_EQ(tokens[0].subtype, 5);
    // Compared with explicit lengths, because the zero byte would end a C string after the first
    // quote.
    EXPECT_EQ(std::string(tokens[0].string, 5), std::string("\"\0qz\"", 5));
    EXPECT_EQ(imports.Printed(BPT_ERROR), "file mem, line 1: unknown escape char\n");
}

// 400 nines are far beyond the range of a double, about 1.8e308, yet the value must stay finite.
// Its integer value stops at the largest 32-bit number, whereas an integer token wraps.
TEST_F(BotLibLexer, HugeFloatsSaturate) {
    std::vector<scriptToken_t> tokens = Lex(std::string(400, '9') + ".5");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_TRUE(std::isfinite(tokens[0].floatvalue));
    EXPECT_GT(tokens[0].floatvalue, 1e300);
    EXPECT_EQ(tokens[0].intvalue, 0xffffffffu);
}

// The same text is read from memory and from a file. Comments are stripped when a file is loaded,
// so the newlines inside them must still be counted or later messages would name the wrong line.
TEST_F(BotLibLexer, LinesCountAlikeInMemoryAndInAFileWhoseCommentsAreStripped) {
    const std::string text = "a /* one\n two */ b\nc // three\nd";
    std::vector<scriptToken_t> tokens = Lex(text);
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[1].line, 2);
    EXPECT_EQ(tokens[1].linescrossed, 1);
    EXPECT_EQ(tokens[2].line, 3);
    EXPECT_EQ(tokens[3].line, 4);

    imports.files["scripts/c.txt"] = text;
    scriptText_t *script = Script_LoadFile("scripts/c.txt");
    ASSERT_NE(script, nullptr);
    EXPECT_STREQ(script->name, "scripts/c.txt");
    scriptToken_t token;
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(Script_ReadToken(script, &token)) << i;
        EXPECT_STREQ(token.string, tokens[static_cast<size_t>(i)].string);
        EXPECT_EQ(token.line, tokens[static_cast<size_t>(i)].line) << token.string;
        EXPECT_EQ(token.linescrossed, tokens[static_cast<size_t>(i)].linescrossed) << token.string;
    }
    EXPECT_FALSE(Script_ReadToken(script, &token));
    EXPECT_TRUE(Script_AtEnd(script));
    Script_Free(script);
    // The file must be closed again once the script has been loaded and freed.
    EXPECT_EQ(imports.filesOpen(), 0);

    // An error after a long block comment names the file's own line; a
    // comment left open takes the rest of the file.
    imports.files["scripts/e.txt"] = "x\n/*\n\n\n*/ y\n  @\n/* open\n";
    script = Script_LoadFile("scripts/e.txt");
    ASSERT_NE(script, nullptr);
    // Reads x and y and stops at the @, which no token can start with.
    while (Script_ReadToken(script, &token)) {
    }
    EXPECT_EQ(imports.Printed(BPT_ERROR), "file scripts/e.txt, line 6: can't read token\n");
    Script_Free(script);
}

TEST_F(BotLibLexer, LoadingFilesThroughTheBaseFolderAndPathLimit) {
    EXPECT_EQ(Script_LoadFile("scripts/none.txt"), nullptr);
    EXPECT_EQ(imports.AllPrinted(), "");  // a missing file says nothing

    imports.files["base/x.txt"] = "x";
    // The folder is put in front of the names given to later loads, so "x.txt" finds "base/x.txt".
    Script_SetBaseFolder("base");
    scriptText_t *script = Script_LoadFile("x.txt");
    ASSERT_NE(script, nullptr);
    Script_Free(script);
    // The base folder belongs to the lexer and not to one script. Left set, it would change the
    // names looked up by the loads below.
    Script_SetBaseFolder("");

    // A path longer than 63 characters is not cut to another file's name.
    const std::string cut(63, 'p');
    // A file exists under exactly the first 63 characters. Cutting the 64-character name would
    // open it without a sign; the load must fail instead and warn with the full name.
    imports.files[cut] = "wrong";
    EXPECT_EQ(Script_LoadFile((cut + "q").c_str()), nullptr);
    EXPECT_THAT(imports.Printed(BPT_WARNING), HasSubstr(cut + "q"));
    EXPECT_EQ(imports.filesOpen(), 0);
}

// The wanted number bits must all be present, but others may be: 12 is a decimal integer and
// passes as an integer. It fails as hex long, and the message lists the wanted bits in words. For
// a string the subtype is not compared, so even 99 passes.
TEST_F(BotLibLexer, ExpectedTypesAndTheirMessages) {
    const struct {
        const char *text;
        int type;
        int subtype;
        int result;
        const char *message;
    } cases[] = {
        {"12", TOKEN_NUMBER, NUMBER_INTEGER, 1, ""},
        {"abc", TOKEN_NUMBER, 0, 0, "file mem, line 1: expected a number, found abc\n"},
        {"12", TOKEN_NUMBER, NUMBER_HEX | NUMBER_LONG, 0, "file mem, line 1: expected hex long, found 12\n"},
        {"1.5", TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_INTEGER, 0,
         "file mem, line 1: expected decimal integer, found 1.5\n"},
        {",", TOKEN_PUNCTUATION, P_SEMICOLON, 0, "file mem, line 1: expected ;, found ,\n"},
        {",", TOKEN_PUNCTUATION, -1, 0, "file mem, line 1: BUG: wrong punctuation subtype\n"},
        {"", TOKEN_NAME, 0, 0, "file mem, line 1: couldn't read expected token\n"},
        {"\"s\"", TOKEN_STRING, 99, 1, ""},
    };
    for (const auto &c : cases) {
        scriptText_t *script = Script_LoadMemory(c.text, static_cast<int>(std::strlen(c.text)), "mem");
        scriptToken_t token;
        EXPECT_EQ(Script_NeedTokenType(script, c.type, c.subtype, &token), c.result) << c.text;
        // Rows that succeed expect an empty text, so a needless message fails them as well.
        EXPECT_EQ(imports.TakePrinted(), c.message) << c.text;
        Script_Free(script);
    }
}

// One quote is removed at each end, independently of the other, and a quote in the middle stays. A
// lone quote is gone after the first step, so the check at the end has to cope with an empty text.
TEST_F(BotLibLexer, StripQuotes) {
    const struct {
        const char *in, *out;
    } cases[] = {{"\"abc\"", "abc"}, {"\"abc", "abc"}, {"abc\"", "abc"}, {"", ""}, {"\"", ""}, {"a\"b", "a\"b"}};
    for (const auto &c : cases) {
        // The text is changed in place, so it needs a writable copy and not the literal from the
        // table.
        char text[16];
        std::strcpy(text, c.in);
        Script_StripQuotes(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

}  // namespace
}  // namespace zaln::test
