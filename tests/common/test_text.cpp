// Bounded copies and formatting, comparisons, paths, colour codes, info
// strings, the script tokenizer and wildcard matching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/common.h"
#include "tests/shim/expect.h"
#include "tests/shim/shim.h"

using zaln::test::AdvanceTime;
using zaln::test::ExpectDrop;
using zaln::test::ExpectFatal;
using zaln::test::TakeOutput;

namespace {

// The core is started once and shared by every test here, so engine state such as the position in
// the va() ring carries over from one test to the next. What SetUp resets is the clock distance,
// the error state and the captured output.
class TextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartCore("+set dedicated 1 +set com_hunkMegs 2"); }
    void SetUp() override {
        // Errors raised in quick succession turn fatal, so the clock moves on before each test.
        // Without it an expected drop error could arrive as a fatal one.
        AdvanceTime(1000);
        Com_ClearErrorState();
        // Throws away what earlier tests printed, since the tests compare the captured output as a
        // whole.
        TakeOutput();
    }
};

// ---------------------------------------------------------------------------
// Copying and formatting

TEST_F(TextTest, StrncpyzTruncatesZeroFillsAndTerminates) {
    char buffer[8];
    // The filler tells bytes the call wrote from bytes it left alone; a zeroed buffer would hide
    // both a missing terminator and a write past the size.
    memset(buffer, 'x', sizeof(buffer));
    // Size 4 counts the terminator, so three characters are kept.
    Ko_strncpyz(buffer, "abcdef", 4);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'x');  // nothing written past size

    memset(buffer, 'x', sizeof(buffer));
    Ko_strncpyz(buffer, "ab", sizeof(buffer));
    EXPECT_STREQ(buffer, "ab");
    // The whole rest of the destination is zeroed, here indexes 2 to 7, not just the one byte
    // after the text.
    for (int i = 2; i < 8; i++) EXPECT_EQ(buffer[i], '\0') << i;

    EXPECT_EQ(ExpectFatal([&] { Ko_strncpyz(buffer, nullptr, 4); }), "Ko_strncpyz: NULL src");
    // With size 0 there is no room even for the terminator, so it is an error rather than a silent
    // no-op.
    EXPECT_EQ(ExpectFatal([&] { Ko_strncpyz(buffer, "a", 0); }), "Ko_strncpyz: destsize < 1");
}

TEST_F(TextTest, StrcatAppendsWithinSizeAndRefusesOverflowedDestination) {
    char buffer[8] = "abc";
    // The size is that of the whole buffer, not the space left: 3 characters are there, 4 more
    // fit, and the eighth byte is the terminator.
    Ko_strcat(buffer, sizeof(buffer), "defghij");
    EXPECT_STREQ(buffer, "abcdefg");

    char full[4] = {'a', 'b', 'c', 'd'};  // no terminator within its size
    EXPECT_EQ(ExpectFatal([&] { Ko_strcat(full, sizeof(full), "x"); }), "Ko_strcat: already overflowed");
}

TEST_F(TextTest, SprintfKeepsWhatFitsAndReportsOverflow) {
    char buffer[8];
    // On overflow the result is the number of characters kept, 7, not the 10 that snprintf would
    // report. The full length appears only in the printed message.
    EXPECT_EQ(Com_sprintf(buffer, sizeof(buffer), "%s", "0123456789"), 7);
    EXPECT_STREQ(buffer, "0123456");
    // Taking the output also empties it, which lets the check after the fitting call prove that it
    // printed nothing.
    EXPECT_EQ(TakeOutput(), "Com_sprintf: overflow of 10 in 8\n");

    EXPECT_EQ(Com_sprintf(buffer, sizeof(buffer), "%d-%d", 1, 2), 3);
    EXPECT_STREQ(buffer, "1-2");
    EXPECT_EQ(TakeOutput(), "");
}

TEST_F(TextTest, VaResultsSurviveUntilTheRingWrapsOverThem) {
    const char *a = va("%d", 1);
    const char *b = va("%s", "two");
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "two");

    // Results of 1000 characters: the ring holds 31 of them; the 30 most
    // recent ones are always intact, however often the ring wraps.
    std::vector<std::string> expected;
    // The raw pointers are kept next to copies of the texts, so a result overwritten too early
    // shows up as a difference between the two.
    std::vector<const char *> results;
    bool wrapped = false;
    for (int i = 0; i < 100; i++) {
        std::string text(1000, static_cast<char>('A' + i % 26));
        // 100 + i always has three digits, so the length stays 1000. The number makes each text
        // unique: the fill letter repeats after 26 calls, and with 30 results alive calls 0 and 26
        // would otherwise look the same.
        text.replace(0, 3, std::to_string(100 + i));
        const char *r = va("%s", text.c_str());
        // Results are handed out at rising addresses, so an address below the previous one means
        // the ring started over.
        if (!results.empty() && r < results.back()) wrapped = true;
        expected.push_back(text);
        results.push_back(r);
        // Checks the last 30 results after every call; with 35 results k runs from 5 to 34. The
        // size test comes first because size() is unsigned and subtracting 30 from less would wrap
        // round to a huge index.
        for (size_t k = results.size() > 30 ? results.size() - 30 : 0; k < results.size(); k++) {
            ASSERT_EQ(expected[k], results[k]) << "result " << k << " after call " << i;
        }
    }
    EXPECT_TRUE(wrapped);

    // 32000 characters need 32001 bytes with the terminator and are refused; 31999 fill 32000
    // bytes exactly and pass. The refusal is a drop error, not a fatal one.
    std::string huge(32000, 'z');
    EXPECT_EQ(ExpectDrop([&] { va("%s", huge.c_str()); }), "Attempted to overrun string in call to va()\n");
    std::string largest(31999, 'y');
    EXPECT_EQ(std::string(va("%s", largest.c_str())), largest);
}

// ---------------------------------------------------------------------------
// Comparison and case

TEST_F(TextTest, CaseInsensitiveComparisons) {
    struct Case {
        const char *a;
        const char *b;
        int result;
    };
    // Results are exactly -1, 0 or 1. A null on either side gives -1, so swapping the arguments
    // does not flip the sign there, and the function gives no usable sort order for null strings.
    const Case cases[] = {
        {"abc", "ABC", 0}, {"abc", "abd", -1}, {"b", "A", 1},  {"ab", "abc", -1}, {"abc", "ab", 1},
        {nullptr, "a", -1}, {"a", nullptr, -1},
        // Compared in upper case: '[' (0x5b) sorts after 'A' (0x41).
        {"[", "a", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ko_strcmpnocase(c.a, c.b), c.result) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
    }
    EXPECT_EQ(Ko_strncmpnocase("abcX", "ABCy", 3), 0);
    // The count of 3 above stops before the differing character; with 4, 'X' is compared with 'Y'
    // and sorts before it.
    EXPECT_EQ(Ko_strncmpnocase("abcX", "ABCy", 4), -1);
    EXPECT_EQ(Ko_strncmpcase("abc", "abd", 2), 0);
    // Case counts here: 'a' (0x61) is above 'A' (0x41), so the sign flips when the arguments are
    // swapped.
    EXPECT_EQ(Ko_strncmpcase("abc", "ABC", 3), 1);
    EXPECT_EQ(Ko_strncmpcase("ABC", "abc", 3), -1);
    // Equal strings give 0, as in a comparison, so the result must not be used as a true/false
    // answer.
    EXPECT_EQ(Ko_strequalnocase("Hello", "hELLO"), 0);
    EXPECT_EQ(Ko_strequalnocase("Hello", "help"), -1);
}

TEST_F(TextTest, LowerCaseAndLastCharacter) {
    char text[] = "MiXeD_1\xC4Z";
    // The text is folded in place and the same pointer comes back, so the argument has to be
    // writable.
    EXPECT_EQ(Ko_strtolower(text), text);
    EXPECT_STREQ(text, "mixed_1\xC4z");  // only ASCII letters fold

    char path[] = "a/b/c";
    EXPECT_EQ(Ko_strlastchr(path, '/'), path + 3);
    EXPECT_EQ(Ko_strlastchr(path, 'x'), nullptr);
    // The terminator can be searched for too, as with strrchr, and gives the end of the string.
    EXPECT_EQ(Ko_strlastchr(path, '\0'), path + 5);
}

// ---------------------------------------------------------------------------
// Paths

TEST_F(TextTest, PathHelpers) {
    EXPECT_STREQ(Com_SkipDirectory("maps/sub/arena.bsp"), "arena.bsp");
    EXPECT_STREQ(Com_SkipDirectory("arena.bsp"), "arena.bsp");

    char out[64];
    // The name is cut at its first dot, not its last, so ".b.c" goes as a whole.
    Com_DropExtension("models/a.b.c", out);
    EXPECT_STREQ(out, "models/a");
    // Size 3 leaves two characters and the terminator, so the cut falls inside the name before the
    // dot is reached.
    Com_DropExtensionBounded("name.ext", out, 3);
    EXPECT_STREQ(out, "na");
    out[0] = 'x';
    Com_DropExtensionBounded("name.ext", out, 1);
    EXPECT_STREQ(out, "");
}

TEST_F(TextTest, EnsureExtensionLooksOnlyAtTheLastComponent) {
    struct Case {
        const char *path;
        const char *result;
    };
    // An extension already present is kept even when it differs from the one asked for, as with
    // "dir/game.x". A dot in a folder name does not count, so "conf.d/game" still gets one.
    const Case cases[] = {
        {"autoexec", "autoexec.cfg"},
        {"game.cfg", "game.cfg"},
        {"conf.d/game", "conf.d/game.cfg"},
        {"dir/game.x", "dir/game.x"},
        {".hidden", ".hidden.cfg"},  // a leading '.' is not an extension
        {"", ".cfg"},
    };
    for (const Case &c : cases) {
        char path[MAX_QPATH];
        Ko_strncpyz(path, c.path, sizeof(path));
        Com_EnsureExtension(path, sizeof(path), ".cfg");
        EXPECT_STREQ(path, c.result) << c.path;
    }
    // A long name keeps its first 63 characters before the extension.
    char big[128];
    std::string longName(100, 'n');
    Ko_strncpyz(big, longName.c_str(), sizeof(big));
    // The buffer of 128 would hold all 104 characters, so the cut to 63 comes from a fixed limit
    // inside the function and not from the size passed in.
    Com_EnsureExtension(big, sizeof(big), ".cfg");
    EXPECT_EQ(std::string(big), std::string(63, 'n') + ".cfg");
}

// ---------------------------------------------------------------------------
// Colour codes

TEST_F(TextTest, ColourCodesAreStrippedAndNotCounted) {
    // A '^' followed by another '^' is not a code. The first of the pair therefore stays as text,
    // and the second starts the code "^2".
    char a[] = "^1word^^2";
    EXPECT_STREQ(Ko_StripColorCodes(a), "word^");
    // The literal is split because a hex escape would swallow the following 'c' or 'd' as another
    // digit. Tab, 0x7f and 0xC4 are dropped along with the codes, while a '^' at the very end
    // stays.
    char b[] = "a\tb\x7f" "c\xC4" "d^";
    EXPECT_STREQ(Ko_StripColorCodes(b), "abcd^");

    // A letter after '^' makes a code as well as a digit does: "^c" adds nothing to the length.
    EXPECT_EQ(Ko_VisibleLength("^1ab^^c"), 3);  // a, b and the '^' before "^c"
    EXPECT_EQ(Ko_VisibleLength("plain"), 5);
    EXPECT_EQ(Ko_VisibleLength("end^"), 4);
    EXPECT_EQ(Ko_VisibleLength(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Info strings

TEST_F(TextTest, InfoSetAndGet) {
    char info[MAX_INFO_STRING] = "";
    Info_SetValueForKey(info, "name", "player");
    Info_SetValueForKey(info, "rate", "25000");
    EXPECT_STREQ(info, "\\name\\player\\rate\\25000");
    EXPECT_STREQ(Info_ValueForKey(info, "NAME"), "player");
    // A missing key and null arguments all give an empty string, not null, so the result can be
    // used without a null check.
    EXPECT_STREQ(Info_ValueForKey(info, "missing"), "");
    EXPECT_STREQ(Info_ValueForKey(nullptr, "name"), "");
    EXPECT_STREQ(Info_ValueForKey(info, nullptr), "");

    // Two results can be used together.
    const char *v1 = Info_ValueForKey(info, "name");
    const char *v2 = Info_ValueForKey(info, "rate");
    EXPECT_STREQ(v1, "player");
    EXPECT_STREQ(v2, "25000");

    // A changed key is removed and appended again.
    Info_SetValueForKey(info, "name", "other");
    EXPECT_STREQ(info, "\\rate\\25000\\name\\other");
    // An empty or missing value removes the key.
    Info_SetValueForKey(info, "rate", "");
    EXPECT_STREQ(info, "\\name\\other");
    Info_SetValueForKey(info, "name", nullptr);
    EXPECT_STREQ(info, "");
    EXPECT_EQ(TakeOutput(), "");
}

// Setting a key removes the old pair and then appends the new one. The characters have to be
// tested before the removal, or a refused value would also cost the old one.
TEST_F(TextTest, InfoRefusesForbiddenCharactersBeforeRemoving) {
    struct Case {
        const char *key;
        const char *value;
        const char *message;
    };
    const Case cases[] = {
        {"a", "x;y", "Can't use keys or values with a semicolon\n"},
        {"a;", "x", "Can't use keys or values with a semicolon\n"},
        {"a", "x\\y", "Can't use keys or values with a \\\n"},
        {"a", "say \"hi\"", "Can't use keys or values with a \"\n"},
        // Backslash is tested first, whichever part holds it.
        {"a\"", "x\\y", "Can't use keys or values with a \\\n"},
    };
    // The small and the big form must agree in effect and in message, so each case runs through
    // both on a fresh string.
    for (const Case &c : cases) {
        char info[MAX_INFO_STRING] = "\\a\\1";
        Info_SetValueForKey(info, c.key, c.value);
        EXPECT_STREQ(info, "\\a\\1") << c.key << " = " << c.value;
        EXPECT_EQ(TakeOutput(), c.message);
        char big[BIG_INFO_STRING] = "\\a\\1";
        Info_SetValueForKey_Big(big, c.key, c.value);
        EXPECT_STREQ(big, "\\a\\1");
        EXPECT_EQ(TakeOutput(), c.message);
    }
}

TEST_F(TextTest, InfoLengthLimits) {
    // The pair would reach 1024 characters: refused, the old pair stays removed.
    char info[MAX_INFO_STRING];
    // The filler is 3 + 1000 = 1003 characters and "\k\old" adds 6. Once that pair is removed, the
    // new one of 33 would make 1036, too long. Unlike a forbidden character, a length refusal
    // comes after the removal, so the key is lost.
    std::string filler = "\\f\\" + std::string(1000, 'v');
    Ko_strncpyz(info, (filler + "\\k\\old").c_str(), sizeof(info));
    Info_SetValueForKey(info, "k", std::string(30, 'n').c_str());
    EXPECT_EQ(std::string(info), filler);
    EXPECT_EQ(TakeOutput(), "Info string length exceeded\n");

    // Exactly 1023 characters fits.
    char fits[MAX_INFO_STRING] = "";
    // "\k\" and 1020 characters make 1023, which with the terminator fills the 1024 bytes.
    Info_SetValueForKey(fits, "k", std::string(1020, 'x').c_str());
    EXPECT_EQ(strlen(fits), 1023u);
    EXPECT_EQ(TakeOutput(), "");

    // The big form holds what the small one refuses.
    char big[BIG_INFO_STRING];
    Ko_strncpyz(big, filler.c_str(), sizeof(big));
    // 1003 + 3003 = 4006 characters are accepted; the 5003 of the next pair would make 9009 and
    // are refused. The single message checked below shows that the first call was silent.
    Info_SetValueForKey_Big(big, "k", std::string(3000, 'b').c_str());
    EXPECT_EQ(std::string(Info_ValueForKey(big, "k")), std::string(3000, 'b'));
    Info_SetValueForKey_Big(big, "j", std::string(5000, 'c').c_str());
    EXPECT_EQ(TakeOutput(), "BIG Info string length exceeded\n");
    EXPECT_STREQ(Info_ValueForKey(big, "j"), "");

    // Oversized strings are drop errors.
    std::string oversize = "\\k\\" + std::string(MAX_INFO_STRING, 'o');
    // The 16 spare bytes hold the longest test string: three characters of "\k\", BIG_INFO_STRING
    // characters of value and the terminator.
    char *over = new char[BIG_INFO_STRING + 16];
    Ko_strncpyz(over, oversize.c_str(), BIG_INFO_STRING + 16);
    EXPECT_EQ(ExpectDrop([&] { Info_SetValueForKey(over, "a", "b"); }), "Info_SetValueForKey: oversize infostring");
    std::string bigOversize = "\\k\\" + std::string(BIG_INFO_STRING, 'o');
    Ko_strncpyz(over, bigOversize.c_str(), BIG_INFO_STRING + 16);
    // The big form reports under the name of the small one, so the message alone does not tell
    // which was called.
    EXPECT_EQ(ExpectDrop([&] { Info_SetValueForKey_Big(over, "a", "b"); }), "Info_SetValueForKey: oversize infostring");
    // The lookup serves both kinds of string, so its limit is the big size; above it read a value
    // of 3000 characters.
    EXPECT_EQ(ExpectDrop([&] { Info_ValueForKey(over, "k"); }), "Info_ValueForKey: oversize infostring");
    EXPECT_EQ(ExpectDrop([&] { Info_RemoveKey_Big(over, "k"); }), "Info_RemoveKey_Big: oversize infostring");
    delete[] over;
}

// Lookup ignores case, as "NAME" finding "name" shows above, but removal needs the exact spelling.
// A key that can be read may thus fail to be removed.
TEST_F(TextTest, InfoRemoveIsCaseSensitive) {
    char info[BIG_INFO_STRING] = "\\Name\\x\\b\\2";
    Info_RemoveKey_Big(info, "name");
    EXPECT_STREQ(info, "\\Name\\x\\b\\2");
    // A key holding a backslash could never match one key, as the backslash separates the parts;
    // the string is left as it was.
    Info_RemoveKey_Big(info, "N\\ame");
    EXPECT_STREQ(info, "\\Name\\x\\b\\2");
    Info_RemoveKey_Big(info, "Name");
    EXPECT_STREQ(info, "\\b\\2");
    Info_RemoveKey_Big(info, "b");
    EXPECT_STREQ(info, "");
    // A key that is a prefix of another is not that key.
    char prefix[BIG_INFO_STRING] = "\\ab\\1\\a\\2";
    // The whole key is compared, so the search passes over "ab" and removes the later "a".
    Info_RemoveKey_Big(prefix, "a");
    EXPECT_STREQ(prefix, "\\ab\\1");
}

TEST_F(TextTest, InfoNextKeyValueWalksThePairs) {
    // The two backslashes after "bb" enclose an empty value, which must still count as one, or "c"
    // would be read as the value of "bb".
    const char *cursor = "\\a\\1\\bb\\\\c\\3";
    char key[64];
    char value[64];
    std::vector<std::pair<std::string, std::string>> pairs;
    // Each call moves the cursor past one pair, and the loop ends when it stands on the
    // terminator.
    while (*cursor) {
        Info_NextKeyValue(&cursor, key, value);
        pairs.emplace_back(key, value);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {{"a", "1"}, {"bb", ""}, {"c", "3"}};
    EXPECT_EQ(pairs, expected);

    const char *truncated = "\\key";
    Info_NextKeyValue(&truncated, key, value);
    EXPECT_STREQ(key, "key");
    // The value is cleared when the text ends after a key; otherwise the "3" of the last pair
    // would still be there.
    EXPECT_STREQ(value, "");
    EXPECT_EQ(*truncated, '\0');
}

TEST_F(TextTest, InfoDumpPadsKeysAndFlagsAMissingValue) {
    // Keys are padded to 20 columns: "name" gets 16 spaces. The long key has 24 characters, so it
    // gets no padding and its value follows with no gap.
    Info_Dump("\\name\\bob\\averyveryverylongkeyname\\v\\x");
    EXPECT_EQ(TakeOutput(),
              "name                bob\n"
              "averyveryverylongkeynamev\n"
              "x                   MISSING VALUE\n");
}

// ---------------------------------------------------------------------------
// Tokenizer

std::vector<std::string> ReadAll(const char *text, int allowLineBreaks = 1) {
    std::vector<std::string> tokens;
    const char *cursor = text;
    // The guard ends the loop if the tokenizer ever stops advancing, so such an error fails the
    // test instead of hanging it.
    for (int guard = 0; cursor && guard < 1000; guard++) {
        const char *token = Com_ReadToken(&cursor, allowLineBreaks);
        // The end of the text is known by the null cursor, not by an empty token. A quoted "" also
        // reads as empty but leaves the cursor set, and so it is kept.
        if (!cursor) break;
        tokens.emplace_back(token);
    }
    return tokens;
}

TEST_F(TextTest, TokenizerReadsWordsQuotesAndSkipsComments) {
    struct Case {
        const char *text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"  foo \"bar baz\" qux", {"foo", "bar baz", "qux"}},
        {"a // comment\n b /* x \n y */ c", {"a", "b", "c"}},
        {"a /*unclosed", {"a"}},
        {"a/*b c//d", {"a/*b", "c//d"}},  // comments start only between tokens
        {"{\n\tmap textures/x.tga\n}", {"{", "map", "textures/x.tga", "}"}},
        {"a\xC4" "b", {"a", "b"}},  // bytes above 127 separate tokens
        {"\"\" x", {"", "x"}},
        {"", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(ReadAll(c.text), c.tokens) << c.text;
}

TEST_F(TextTest, TokenizerStopsAtLineEndsWhenAsked) {
    const char *cursor = "a b\n c";
    EXPECT_STREQ(Com_ReadToken(&cursor, 0), "a");
    EXPECT_STREQ(Com_ReadToken(&cursor, 0), "b");
    // With line breaks off, a read that meets a line end returns an empty token and moves past it.
    // The cursor that is still set tells this from the end of the text.
    EXPECT_STREQ(Com_ReadToken(&cursor, 0), "");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(*cursor, 'c');  // left on the next token
    EXPECT_STREQ(Com_ReadToken(&cursor, 0), "c");

    // A line comment ends the line too.
    const char *comment = "a // trailing\nb";
    EXPECT_STREQ(Com_ReadToken(&comment, 0), "a");
    // The comment is skipped up to its line end, which then gives the empty token, so "b" is not
    // taken for part of the first line.
    EXPECT_STREQ(Com_ReadToken(&comment, 0), "");
    EXPECT_STREQ(Com_ReadToken(&comment, 0), "b");
}

TEST_F(TextTest, TokenizerLimitsAndEnds) {
    // An unclosed quote ends at the text's end; the next read ends the text.
    const char *cursor = "\"abc";
    // The end comes in two steps: this read stops on the terminator with the cursor still set, and
    // only the next one, finding nothing, makes it null.
    EXPECT_STREQ(Com_ReadToken(&cursor, 1), "abc");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(*cursor, '\0');
    EXPECT_STREQ(Com_ReadToken(&cursor, 1), "");
    EXPECT_EQ(cursor, nullptr);
    EXPECT_STREQ(Com_ReadToken(&cursor, 1), "");  // a null cursor stays null

    // A token holds up to 1023 characters. A longer plain word is not cut but comes back empty.
    std::string word1023(1023, 'w');
    std::string word1024(1024, 'w');
    std::string text = word1023 + " " + word1024 + " next";
    cursor = text.c_str();
    EXPECT_EQ(std::string(Com_ReadNextToken(&cursor)), word1023);
    EXPECT_STREQ(Com_ReadNextToken(&cursor), "");  // too long: empty, but consumed
    EXPECT_STREQ(Com_ReadNextToken(&cursor), "next");

    std::string quoted = "\"" + std::string(2000, 'q') + "\" after";
    cursor = quoted.c_str();
    // Quoted text is cut at 1023 characters, unlike a plain word. The other 977 are still consumed
    // up to the closing quote, so reading goes on behind it.
    EXPECT_EQ(std::string(Com_ReadNextToken(&cursor)), std::string(1023, 'q'));
    EXPECT_STREQ(Com_ReadNextToken(&cursor), "after");
}

TEST_F(TextTest, SkipBlockSkipLineAndStripComments) {
    const char *cursor = "{ a { b } c } next";
    // Braces are counted token by token: the depth goes 1, 2, 1, 0, and the skip stops behind the
    // brace that brings it to 0.
    Com_SkipBlock(&cursor);
    EXPECT_STREQ(Com_ReadNextToken(&cursor), "next");

    cursor = "word rest";
    // When the first token is no opening brace, just that token is consumed.
    Com_SkipBlock(&cursor);
    EXPECT_STREQ(Com_ReadNextToken(&cursor), "rest");

    cursor = "{ a { unterminated";
    Com_SkipBlock(&cursor);
    // A block that never closes is read to the end of the text, which leaves the cursor null;
    // callers have to allow for that.
    EXPECT_EQ(cursor, nullptr);

    cursor = "abc\ndef";
    Com_SkipLine(&cursor);
    EXPECT_STREQ(cursor, "def");
    // A last line without a line end stops on the terminator and keeps the cursor set, unlike an
    // unclosed block.
    Com_SkipLine(&cursor);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(*cursor, '\0');

    struct Case {
        const char *text;
        const char *stripped;
        const char *keepingLines;  // line ends inside block comments kept
    };
    // Quotes give no protection, so "//" inside them starts a comment. In the last case the block
    // comment holds two line ends; keeping them leaves "b" on the third line, where it was, and
    // the line end inside the unclosed comment is kept as well.
    const Case cases[] = {
        {"a//x\nb/*y*/c", "a\nbc", "a\nbc"},
        {"/*/x", "x", "x"},  // slash, star, slash is a whole comment
        {"a/* open", "a", "a"},
        {"\"//not special\"", "\"", "\""},
        {"plain", "plain", "plain"},
        {"a/*\n\n*/b\n/* x\n", "ab\n", "a\n\nb\n\n"},
    };
    for (const Case &c : cases) {
        std::string text = c.text;
        // The text is stripped in place and gets shorter, but the std::string keeps its old size.
        // That is why the check goes through c_str() and the returned length.
        int length = Com_StripComments(text.data());
        EXPECT_STREQ(text.c_str(), c.stripped) << c.text;
        EXPECT_EQ(length, static_cast<int>(strlen(c.stripped)));
        // The first call changed the text, so the second needs a fresh copy.
        text = c.text;
        length = Com_StripCommentsKeepingLines(text.data());
        EXPECT_STREQ(text.c_str(), c.keepingLines) << c.text;
        EXPECT_EQ(length, static_cast<int>(strlen(c.keepingLines)));
    }
    EXPECT_EQ(Com_StripComments(nullptr), 0);
    EXPECT_EQ(Com_StripCommentsKeepingLines(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Wildcards, hash, edit field

TEST_F(TextTest, WildcardMatching) {
    struct Case {
        const char *filter;
        const char *name;
        int caseSensitive;
        int result;
    };
    // A filter that is used up counts as a match whatever is left of the name: "cl" and "*run"
    // both match "cl_running", and an empty filter matches everything. The reverse fails: "abc"
    // does not match "ab". '?' and a set each need one character, so neither matches an empty
    // name.
    const Case cases[] = {
        {"cl", "cl_running", 1, 1},
        {"*run", "cl_running", 1, 1},
        {"[a-c]x", "bx", 1, 1},
        {"[a-c]x", "dx", 1, 0},
        {"CL*", "cl_running", 0, 1},
        {"CL*", "cl_running", 1, 0},
        {"*RUN", "cl_running", 0, 1},
        {"c?_", "cl_x", 1, 1},
        {"?", "", 1, 0},
        {"*xyz", "cl", 1, 0},
        {"a*c*e", "abcde", 1, 1},
        {"a*c*e", "abde", 1, 0},
        {"[abc]", "c", 1, 1},
        {"[abc]", "", 1, 0},
        {"[[a]x", "ax", 1, 1},
        {"[a-]", "-", 1, 1},  // '-' before the closing ']' is a member
        {"x[", "x", 1, 0},
        {"", "anything", 1, 1},
        {"abc", "ab", 1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Com_WildcardMatch(c.filter, c.name, c.caseSensitive), c.result)
            << c.filter << " ~ " << c.name << " cs=" << c.caseSensitive;
    }
    // The path form treats '\' and ':' in the filter as equal to '/' in the name.
    EXPECT_EQ(Com_WildcardMatchPath("maps\\*.bsp", "maps/arena.bsp", 0), 1);
    EXPECT_EQ(Com_WildcardMatchPath("c:dir/*", "c/dir/file", 1), 1);
}

TEST_F(TextTest, HashString) {
    EXPECT_EQ(Com_HashString("", 10), 0);
    // 'a' * 119 = 11543; 11543 ^ (11543 >> 10) = 11548.
    EXPECT_EQ(Com_HashString("a", 10), 11548);
    // Characters are signed: 0xff is -1; -119 ^ -1 ^ -1 = -119.
    EXPECT_EQ(Com_HashString("\xff", 10), -119);
    // The second argument limits how many characters are hashed and is not the shift of 10. "ab"
    // cut to one character equals "a", which ends before its limit of 5.
    EXPECT_EQ(Com_HashString("ab", 1), Com_HashString("a", 5));
    // Each position has its own weight; with one weight for all, swapped letters would give the
    // same sum.
    EXPECT_NE(Com_HashString("ab", 2), Com_HashString("ba", 2));
}

TEST_F(TextTest, EditFieldResetKeepsWidth) {
    editField_t field;
    field.cursor = 5;
    field.scroll = 2;
    field.widthInChars = 40;
    memset(field.buffer, 'x', sizeof(field.buffer));
    EditField_Reset(&field);
    EXPECT_EQ(field.cursor, 0);
    EXPECT_EQ(field.scroll, 0);
    // The width survives the reset, so a caller can set it once and clear the field as often as
    // needed.
    EXPECT_EQ(field.widthInChars, 40);
    // Looks at each byte, because a string comparison would pass with just the first one cleared.
    for (char c : field.buffer) EXPECT_EQ(c, '\0');
}

}  // namespace
