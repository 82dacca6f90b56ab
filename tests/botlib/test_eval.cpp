// The precompiler's expressions: #if, #elif, #eval, #evalfloat, $evalint
// and $evalfloat, their values, wrapping arithmetic and messages.
#include "tests/botlib/botlib_fixture.h"

namespace zaln::test {
namespace {

using BotLibEval = BotLibTest;

// Each row is a whole script, and the expected text is the tokens that come out, parted by single
// spaces. A minus sign is a token of its own, so 2 - 5 gives "- 3". In the mixed row & binds
// first, then ^, then |: 3 & 1 is 1, 1 ^ 4 is 5, and 0x10 | 5 is 21. Arithmetic wraps at 32 bits:
// 0 - 2147483647 - 2 would be -2147483649 and comes out as 2147483647. Floats are written with two
// decimals, so 1 / 3 shows as 0.33.
TEST_F(BotLibEval, ValuesInsertedIntoTheTokenStream) {
    const struct {
        std::string text;
        std::string tokens;
    } cases[] = {
        {"#eval 2 - 5", "- 3"},
        {"#eval 2 + 3 * 4", "14"},
        {"#eval (2 + 3) * 4", "20"},
        {"#eval 1 ? 5 : 6", "5"},
        {"#eval 0 ? 5 : 6", "6"},
        {"#eval 7 / 2 + 7 % 2", "4"},
        {"#eval 1 << 33", "2"},  // the shift takes the low five bits
        {"#eval -8 >> 1", "- 4"},
        {"#eval ~0", "- 1"},
        {"#eval !0 + !5", "1"},
        {"#eval 0x10 | 3 & 1 ^ 4", "21"},
        {"#eval 1 < 2 && 2 <= 2 && 3 > 2 && 3 >= 4 || 5 == 5 && 5 != 6", "1"},
        {"#define N 4\n#eval N * N", "16"},
        {"#define Q\n#eval defined(Q) + defined Q + defined(R)", "2"},
        // Two's complement wrap: nothing here may trap.
        {"#eval -2147483648 / -1", "- 2147483648"},
        {"#eval -2147483648 % -1", "0"},
        {"#eval 2147483647 + 1", "- 2147483648"},
        {"#eval 65536 * 65536", "0"},
        {"#eval 0 - 2147483647 - 2", "2147483647"},
        {"#evalfloat 1 / 4", "0.25"},
        {"#evalfloat 1 / 0.5", "2.00"},
        {"#evalfloat 2 - 3.5", "- 1.50"},
        {"#evalfloat 0 ? 1.5 : 2.5", "2.50"},
        {"$evalint(3 *\n 2)", "6"},
        {"$evalint((1 + 1) * (2))", "4"},
        {"$evalfloat(1 / 3)", "0.33"},
        {"$evalint(0 - 4) x", "- 4 x"},
        {"#if -2147483648 / -1\ntrue\n#endif", "true"},
        {"#if 0\n#eval 1 / 0\n$evalint(1 / 0)\n#endif\nz", "z"},
    };
    for (const auto &c : cases) {
        // The last row matters here too: inside #if 0 neither the directive nor the $ form may be
        // evaluated, so their divisions by zero leave only the z.
        EXPECT_EQ(Precompile(c.text), c.tokens) << c.text;
        // The right tokens are not enough: a message printed on the way also fails the row. Taking
        // the text empties the store, so a message is charged to the row that caused it.
        EXPECT_EQ(imports.TakePrinted(), "") << c.text;
    }
}

// Reads the tokens straight from the source, because their type bits and numeric values would be
// lost in the joined text that the other tests compare.
TEST_F(BotLibEval, InsertedNumbersCarryTheirValues) {
    const std::string text = "#eval 6 * 7\n$evalint(0 - 9)\n$evalfloat(2.75)";
    pcSource_t *source = PC_OpenSourceMemory(text.data(), static_cast<int>(text.size()), "mem");
    scriptToken_t t;
    ASSERT_TRUE(PC_ReadExpandedToken(source, &t));
    EXPECT_STREQ(t.string, "42");
    // Inserted integers carry the long bit as well, although no suffix was written in the script.
    EXPECT_EQ(t.subtype, NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG);
    EXPECT_EQ(t.intvalue, 42u);
    ASSERT_TRUE(PC_ReadExpandedToken(source, &t));
    // The result -9 arrives as two tokens, so a reader that wants the signed number from the text
    // has to take the sign first and the digits after it.
    EXPECT_STREQ(t.string, "-");
    EXPECT_EQ(t.subtype, P_SUB);
    ASSERT_TRUE(PC_ReadExpandedToken(source, &t));
    EXPECT_STREQ(t.string, "9");
    EXPECT_EQ(static_cast<int32_t>(t.intvalue), -9);  // the $ forms keep the signed result
    EXPECT_EQ(t.floatvalue, -9.0);
    ASSERT_TRUE(PC_ReadExpandedToken(source, &t));
    EXPECT_STREQ(t.string, "2.75");
    EXPECT_EQ(t.subtype, NUMBER_DECIMAL | NUMBER_FLOAT | NUMBER_LONG);
    EXPECT_EQ(t.floatvalue, 2.75);
    // The integer value of a float token drops the fraction: 2.75 gives 2.
    EXPECT_EQ(t.intvalue, 2u);
    EXPECT_FALSE(PC_ReadExpandedToken(source, &t));
    PC_SourceRelease(source);
}

TEST_F(BotLibEval, ErrorsAreReportedWithTheirLine) {
    std::string values = "#if 0";
    // Gives 65 operands, the leading 0 and 64 ones, joined by 64 additions. That is more than the
    // evaluator can hold, and it has to report this rather than write past its storage.
    for (int i = 0; i < 64; i++) values += " + 1";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"#if 1 / 0", "divide by zero in #if/#elif\n\n"},
        {"#if 1 % 0", "divide by zero in #if/#elif\n\n"},
        {"#evalfloat 1.5 % 2", "illigal operator % on floating point operands\n\n"},
        {"#evalfloat ~1", "illigal operator ~ on floating point operands\n\n"},
        {"#if (1", "too many ( in #if/#elif\n"},
        {"#if 1)", "too many ) in #if/#elsif\n"},
        {"#if 1 +", "trailing operator in #if/#elif\n"},
        {"#if", "no value after #if/#elif\n"},
        {"#if 1 2", "syntax error in #if/#elif\n"},
        {"#if 1 + * 2", "operator * after operator in #if/#elif\n"},
        {"#if 1 !", "! or ~ after value in #if/#elif\n"},
        {"#if - (1)", "misplaced minus sign in #if/#elif\n"},
        {"#if \"s\"", "can't evaluate \"s\"\n"},
        {"#if UNKNOWN", "can't evaluate UNKNOWN, not defined\n"},
        {"#if 1 = 2", "invalid operator = in #if/#elif\n"},
        {"#if 1 : 2", ": without ? in #if/#elif\n"},
        {"#if defined", "defined without name in #if/#elif\n"},
        {"#if defined(A", "defined without ) in #if/#elif\n"},
        {values, "out of value space\n\n"},
        {"$evalint 1", "no leading ( after $evalint/$evalfloat\n"},
        {"$evalint(", "nothing to evaluate\n"},
    };
    for (const auto &c : cases) {
        // A faulty expression puts nothing into the output, not even a partial result.
        EXPECT_EQ(Precompile(c.text), "") << c.text;
        EXPECT_EQ(imports.TakePrinted(), "file mem, line 1: " + c.message) << c.text;
    }
    // A failed condition ends the read; its message carries the line the
    // lexer has reached, past the directive's own.
    EXPECT_EQ(Precompile("#if 1 / 0\nnext\n#endif"), "");
    EXPECT_EQ(imports.TakePrinted(), "file mem, line 2: divide by zero in #if/#elif\n\n");
}

TEST_F(BotLibEval, IncrementIsReportedButTheLeftValueStands) {
    // Unlike the errors above, this one does not end the evaluation: the message is printed and 5
    // still comes out.
    EXPECT_EQ(Precompile("#eval 5 ++ 2"), "5");
    EXPECT_EQ(imports.TakePrinted(), "file mem, line 1: ++ or -- used in #if/#elif\n");
}

}  // namespace
}  // namespace zaln::test
