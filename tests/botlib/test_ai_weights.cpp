// Fuzzy weights: reading weight files (and their errors), exact and random
// evaluation, the cache and who owns what, evolution and interbreeding.
#include <cmath>

#include "tests/botlib/ai_fixture.h"

namespace zaln::test {
namespace {

// Checks fuzzy weights from text to number: a test puts a weight file into imports.files, reads it
// into a configuration, finds a weight by name and evaluates it against an inventory array.
// Further tests change configurations in place by evolution and interbreeding and look at the
// separators directly, following next to the following case and child into a nested switch.
// Configurations are cached by file name, so most tests read through a helper that makes up a new
// name each time. Random results are pinned by a seed or a constant draw.
class WeightTest : public BotAITest {
protected:
    // Gives each text its own file name. Under a repeated name the cache would hand back the
    // earlier configuration and the new text would go unread. Returns null when the text is
    // refused, which the error tests rely on.
    weightConfig_t *Read(const std::string &text) {
        const std::string name = "bots/w" + std::to_string(next++) + ".c";
        imports.files[name] = text;
        return BotWeightConfigRead(name.c_str());
    }
    int next = 0;
};

// A case applies to inventory values below its number, and the first that fits wins. In "steps"
// values up to 9 give 5, 10 to 19 give 8, and from 20 on the default gives 1. "negative" and
// "open" load as well, but with a warning each.
const char *kSteps =
    "weight \"steps\" { switch (1) { case 10: return 5; case 20: return 8; default: return 1; } }\n"
    "weight \"flat\" return 3;\n"
    "weight \"negative\" { return -2; }\n"
    "weight \"open\" { switch (1) { case 10: return 5; } }\n"
    "weight \"nested\" { switch (1) { case 5: { switch (2) { case 1: return 7; default: return 9; } }"
    " default: return 2; } }\n";

TEST_F(WeightTest, EvaluatesTheFirstCaseAboveTheInventoryValue) {
    weightConfig_t *c = Read(kSteps);
    ASSERT_NE(c, nullptr);
    EXPECT_THAT(imports.Printed(BPT_WARNING), testing::HasSubstr("negative value set to zero"));
    EXPECT_THAT(imports.Printed(BPT_WARNING), testing::HasSubstr("switch without default"));
    struct Case {
        const char *weight;
        int inv1, inv2;
        float expected;
    };
    // The rows sit on both sides of each limit. For "nested" with 4 and 3, 4 is below 5 and enters
    // the inner switch, where 3 is not below 1, so its default gives 9. With 5 the outer default
    // gives 2 and the second slot does not matter. "open" has no case left from 10 on and gives 0.
    const Case cases[] = {
        {"steps", 0, 0, 5},     {"steps", 9, 0, 5},    {"steps", 10, 0, 8},  {"steps", 19, 0, 8},
        {"steps", 20, 0, 1},    {"steps", 1000, 0, 1}, {"flat", 0, 0, 3},    {"flat", 5000, 0, 3},
        {"negative", 0, 0, 0},  {"open", 9, 0, 5},     {"open", 10, 0, 0},   {"open", 1000000, 0, 0},
        {"nested", 0, 0, 7},    {"nested", 4, 3, 9},   {"nested", 5, 0, 2},
    };
    for (const Case &k : cases) {
        int inventory[4] = {0, k.inv1, k.inv2, 0};
        const int index = BotWeightLookup(c, k.weight);
        // A failed lookup gives -1, so stop here before it is used as an index.
        ASSERT_GE(index, 0) << k.weight;
        EXPECT_EQ(BotWeightEvaluate(inventory, c, index), k.expected) << k.weight << " " << k.inv1 << " " << k.inv2;
    }
    // Names are matched with regard to case.
    EXPECT_EQ(BotWeightLookup(c, "Steps"), -1);
    EXPECT_EQ(BotWeightLookup(c, "missing"), -1);
}

TEST_F(WeightTest, ASwitchOutsideTheInventoryWeighsNothing) {
    // 4294967295 reads as inventory number -1.
    weightConfig_t *c = Read(
        "weight \"past\" { switch (256) { case 10: return 5; default: return 1; } }\n"
        "weight \"before\" { switch (4294967295) { case 10: return 5; default: return 1; } }\n"
        "weight \"inside\" { switch (1) { case 10: { switch (256) { default: return 7; } } default: return 1; } }\n"
        "weight \"last\" { switch (255) { case 10: return 5; default: return 1; } }\n");
    ASSERT_NE(c, nullptr);
    // The inventory with a number on each side that a read past it would see.
    std::vector<int> memory(MAX_INVENTORY + 2, 0);
    // A stray read of either neighbour would find 50, which is not below 10, and so give the
    // default of 1 instead of the expected 0.
    memory.front() = memory.back() = 50;
    const int *inventory = memory.data() + 1;
    SeedDraws(1);
    // "inside" shows that a bad switch below a good one also weighs 0: slot 1 holds 0 and leads
    // into the inner switch, whose default of 7 must not be used.
    for (const char *name : {"past", "before", "inside"}) {
        const int index = BotWeightLookup(c, name);
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(BotWeightEvaluate(inventory, c, index), 0) << name;
        EXPECT_EQ(BotWeightEvaluateRandom(inventory, c, index), 0) << name;
    }
    // 255 is the last valid number. Its slot holds 0, below 10, so the case gives 5.
    EXPECT_EQ(BotWeightEvaluate(inventory, c, BotWeightLookup(c, "last")), 5);
}

TEST_F(WeightTest, RandomEvaluationDrawsInsideTheBalance) {
    weightConfig_t *c = Read(
        "weight \"b\" { switch (1) { case 10: return balance(4, 2, 6); default: return balance(1, 0, 1); } }\n"
        "weight \"next\" { switch (1) { case 5: return 1; case 10: { switch (2) { default: return balance(4, 2, 6); } }"
        " default: return 0; } }\n");
    ASSERT_NE(c, nullptr);
    int inventory[3] = {0, 0, 0};
    // Exact evaluation takes the first number of a balance, the weight, and ignores the minimum
    // and maximum after it.
    EXPECT_EQ(BotWeightEvaluate(inventory, c, 0), 4);
    SeedDraws(3);
    // Both start outside the range 2 to 6, so the first draw replaces them.
    float low = 10, high = -10;
    for (int i = 0; i < 2000; i++) {
        const float v = BotWeightEvaluateRandom(inventory, c, 0);
        ASSERT_GE(v, 2);
        ASSERT_LE(v, 6);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // Staying inside the range is not enough: the draws must also come close to both of its ends.
    EXPECT_LT(low, 2.1f);
    EXPECT_GT(high, 5.9f);
    // The smallest draw, 0, lands exactly on the minimum and the largest, 32767, exactly on the
    // maximum.
    BotLib_SetRandomSource(FixedDraw<0>);
    EXPECT_EQ(BotWeightEvaluateRandom(inventory, c, 0), 2);
    BotLib_SetRandomSource(FixedDraw<32767>);
    EXPECT_EQ(BotWeightEvaluateRandom(inventory, c, 0), 6);
    // A deciding next case evaluates its nested switch exactly.
    inventory[1] = 7;
    // 7 is not below 5 but is below 10, so the second case decides. The draw is still fixed at its
    // largest, so a random evaluation would give 6; the 4 is the plain weight.
    EXPECT_EQ(BotWeightEvaluateRandom(inventory, c, 1), 4);
}

TEST_F(WeightTest, StructureErrorsGiveNoConfiguration) {
    struct Case {
        const char *text;
        const char *message;
    };
    // Each text breaks the grammar at one place, and the message names what was found or missing
    // there. One error loses the whole file, even if the part before it was well formed.
    const Case cases[] = {
        {"wait \"a\" return 1;", "invalid name wait"},
        {"weight a return 1;", "expected a string"},
        {"weight \"a\" give 1;", "invalid name give"},
        {"weight \"a\" return x;", "invalid return value x"},
        {"weight \"a\" return 1", "couldn't"},
        {"weight \"a\" { return 1; ", "couldn't"},
        {"weight \"a\" switch (1) { case 1: return 1; default: return 2; default: return 3; }",
         "switch already has a default"},
        {"weight \"a\" switch (1) { case 1.5: return 1; }", "integer, found 1.5"},
        {"weight \"a\" switch (1) { when 1: return 1; }", "invalid name when"},
        {"weight \"a\" switch (1) { case 1: give 1; }", "invalid name give"},
        {"weight \"a\" switch (1) { case 1 return 1; }", "expected :"},
        {"weight \"a\" switch (1) { case 1: return balance(1, 2); }", "expected ,"},
        {"weight \"a\" switch (1) { case 1: { return 1; }", "couldn't"},
    };
    for (const Case &k : cases) {
        // Cleared for each row, so that a message from the row before cannot satisfy this one.
        imports.prints.clear();
        EXPECT_EQ(Read(k.text), nullptr) << k.text;
        EXPECT_THAT(imports.Printed(BPT_ERROR), testing::HasSubstr(k.message)) << k.text;
    }
    EXPECT_EQ(BotWeightConfigRead("bots/none.c"), nullptr);
    EXPECT_THAT(imports.Printed(BPT_ERROR), testing::HasSubstr("counldn't load bots/none.c\n"));
}

TEST_F(WeightTest, LimitsOfWeightsAndNesting) {
    std::string many;
    // Weights w0 to w128 are one more than fits. The surplus one is dropped with a warning and the
    // rest stay usable, unlike the nesting limit below, which refuses the file.
    for (int i = 0; i < 129; i++) many += "weight \"w" + std::to_string(i) + "\" return " + std::to_string(i) + ";\n";
    weightConfig_t *c = Read(many);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->numweights, 128);
    EXPECT_EQ(BotWeightLookup(c, "w128"), -1);
    EXPECT_THAT(imports.Printed(BPT_WARNING), testing::HasSubstr("too many fuzzy weights"));

    // Builds switches that hold nothing but a default, one inside the other, so any inventory
    // leads to the innermost return.
    auto nested = [](int depth) {
        std::string t = "weight \"deep\" ";
        for (int i = 0; i < depth; i++) t += "switch (1) { default: ";
        t += "return 1;";
        for (int i = 0; i < depth; i++) t += " }";
        return t;
    };
    // The deepest nesting allowed must evaluate as well as load; a single level more gives null.
    c = Read(nested(MAX_WEIGHT_NESTING));
    ASSERT_NE(c, nullptr);
    int inventory[2] = {0, 0};
    EXPECT_EQ(BotWeightEvaluate(inventory, c, 0), 1);
    EXPECT_EQ(Read(nested(MAX_WEIGHT_NESTING + 1)), nullptr);
    EXPECT_THAT(imports.Printed(BPT_ERROR), testing::HasSubstr("nested deeper than"));
}

TEST_F(WeightTest, CacheSharesAndOwnsWhatItHolds) {
    imports.files["bots/c.c"] = "weight \"a\" return 1;";
    weightConfig_t *first = BotWeightConfigRead("bots/c.c");
    ASSERT_NE(first, nullptr);
    // The same pointer comes back, so callers share one configuration, and a change made through
    // one is seen by the others.
    EXPECT_EQ(BotWeightConfigRead("bots/c.c"), first);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded bots/c.c\n"));

    // Reloading reads a private copy; dropping it frees it whatever the
    // setting is by then.
    Reload(true);
    weightConfig_t *fresh = BotWeightConfigRead("bots/c.c");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, first);
    // Counted while both copies are alive: an unchanged count after a drop means that the block
    // was kept, a lower one that it was freed.
    const size_t blocks = imports.ZoneBlocks();
    // The cached one stays even when dropped while reloading is on.
    BotWeightConfigDrop(first);
    EXPECT_EQ(imports.ZoneBlocks(), blocks);
    Reload(false);
    BotWeightConfigDrop(fresh);
    EXPECT_LT(imports.ZoneBlocks(), blocks);
    int inventory[1] = {0};
    // The earlier drop of first did not end its life: it still evaluates, and the cache still
    // hands it out.
    EXPECT_EQ(BotWeightEvaluate(inventory, first, 0), 1);
    EXPECT_EQ(BotWeightConfigRead("bots/c.c"), first);
}

TEST_F(WeightTest, FullCacheRefusesTheNextFile) {
    // Each read uses a new name and so takes a slot of its own. Once all are taken the next file
    // is refused with null; no older entry makes way for it.
    for (int i = 0; i < MAX_WEIGHT_FILES; i++) ASSERT_NE(Read("weight \"a\" return 1;"), nullptr) << i;
    EXPECT_EQ(Read("weight \"a\" return 1;"), nullptr);
    EXPECT_THAT(imports.Printed(BPT_ERROR), testing::HasSubstr("weightFileList was full trying to load"));
}

TEST_F(WeightTest, EvolutionMovesBalancesWithinTheirSpread) {
    weightConfig_t *c = Read(
        "weight \"a\" switch (1) { case 5: return balance(4, 2, 6); case 9: { switch (2) {"
        " default: return balance(4, 2, 6); } } default: return 7; }");
    ASSERT_NE(c, nullptr);
    // top is case 5 and top->next is case 9, whose child is the inner default. The step after that
    // is the outer default, a plain return.
    const fuzzySeparator_t *top = c->weights[0].first;
    const fuzzySeparator_t *inner = top->next->child;
    // A full draw up moves by half the spread; a draw below 0.01 moves by
    // the whole spread and widens the range.
    BotLib_SetRandomSource(FixedDraw<32767>);
    BotWeightConfigEvolve(c);
    // The spread is 6 - 2 = 4, so half of it takes the weight from 4 to 6, just reaching the
    // maximum.
    EXPECT_EQ(top->weight, 6);
    EXPECT_EQ(top->maximum, 6);
    EXPECT_EQ(inner->weight, 6);
    BotWeightConfigEvolve(c);
    // Another 2 gives 8, past the old maximum of 6, which moves up with it. The spread is now 8 -
    // 2 = 6.
    EXPECT_EQ(top->weight, 8);
    EXPECT_EQ(top->maximum, 8);
    BotLib_SetRandomSource(FixedDraw<0>);
    BotWeightConfigEvolve(c);
    // The whole spread of 6 is taken off: 8 - 6 = 2, which is exactly the minimum. The next step
    // gives 2 - 6 = -4 and pulls the minimum down too.
    EXPECT_EQ(top->weight, 2);
    EXPECT_EQ(top->minimum, 2);
    BotWeightConfigEvolve(c);
    EXPECT_EQ(top->weight, -4);
    EXPECT_EQ(top->minimum, -4);
    // A return without a balance does not evolve, so it is still 7 after four rounds.
    EXPECT_EQ(top->next->next->weight, 7);

    // On seeded draws, every step stays within the spread it started from.
    SeedDraws(7);
    for (int i = 0; i < 500; i++) {
        // Both must be read before the step, since evolving can widen the range.
        const float before = top->weight, spread = top->maximum - top->minimum;
        BotWeightConfigEvolve(c);
        // The small margin allows for float rounding. The two checks after it hold the rule that
        // the range always contains the weight.
        ASSERT_LE(std::fabs(top->weight - before), spread + 1e-3f);
        ASSERT_LE(top->minimum, top->weight);
        ASSERT_GE(top->maximum, top->weight);
    }
}

TEST_F(WeightTest, InterbreedingAveragesTheParents) {
    weightConfig_t *a = Read("weight \"x\" switch (1) { case 1: return balance(2, 0, 4); default: return 1; }");
    weightConfig_t *b = Read("weight \"x\" switch (1) { case 1: return balance(4, 0, 8); default: return 1; }");
    weightConfig_t *child = Read("weight \"x\" switch (1) { case 1: return balance(7, 5, 9); default: return 1; }");
    ASSERT_TRUE(a && b && child);
    BotWeightConfigsInterbreed(a, b, child);
    const fuzzySeparator_t *fs = child->weights[0].first;
    // The mean of 2 and 4 is 3. The child keeps its own range of 5 to 9 and only stretches it to
    // take in the new weight, so the minimum falls to 3 and the maximum stays 9.
    EXPECT_EQ(fs->weight, 3);
    EXPECT_EQ(fs->minimum, 3);
    EXPECT_EQ(fs->maximum, 9);

    struct Case {
        const char *other;
        const char *message;
    };
    // Against the first parent, these differ in the number of weights, in case 1 having no
    // balance, and in having no second separator.
    const Case cases[] = {
        {"weight \"x\" return 1; weight \"y\" return 2;", "unequal numweights"},
        {"weight \"x\" switch (1) { case 1: return 4; default: return 1; }", "unequal balance"},
        {"weight \"x\" return balance(4, 0, 8);", "unequal next"},
    };
    for (const Case &k : cases) {
        imports.prints.clear();
        weightConfig_t *other = Read(k.other);
        ASSERT_NE(other, nullptr);
        // Drops what reading the file printed, leaving only the messages of the interbreeding.
        imports.prints.clear();
        BotWeightConfigsInterbreed(a, other, child);
        EXPECT_THAT(imports.Printed(BPT_ERROR), testing::HasSubstr(k.message));
    }
    // Here case 1 leads to a nested switch, where the other parent has a balance.
    weightConfig_t *nested = Read("weight \"x\" switch (1) { case 1: switch (2) { default: return 1; } default: return 1; }");
    imports.prints.clear();
    BotWeightConfigsInterbreed(nested, b, child);
    EXPECT_THAT(imports.Printed(BPT_ERROR), testing::HasSubstr("unequal child"));

    // A walk that fails part way keeps what it changed before the failure.
    weightConfig_t *p = Read("weight \"x\" switch (1) { case 1: return balance(10, 0, 20); case 2: return balance(1, 0, 2); default: return 1; }");
    weightConfig_t *q = Read("weight \"x\" switch (1) { case 1: return balance(20, 0, 20); case 2: return 1; default: return 1; }");
    weightConfig_t *r = Read("weight \"x\" switch (1) { case 1: return balance(0, 0, 1); case 2: return balance(1, 0, 2); default: return 1; }");
    BotWeightConfigsInterbreed(p, q, r);
    // The mean of 10 and 20 is 15, and the maximum is stretched from 1 to 15. Nothing is rolled
    // back, so after an error the child may be a mixture of old and new weights.
    EXPECT_EQ(r->weights[0].first->weight, 15);
    EXPECT_EQ(r->weights[0].first->maximum, 15);
    EXPECT_EQ(r->weights[0].first->next->weight, 1);
}

}  // namespace
}  // namespace zaln::test
