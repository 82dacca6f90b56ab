// Weapon states and the genetic selection of parents and a child.
#include <set>

#include "tests/botlib/ai_fixture.h"

namespace zaln::test {
namespace {

// Checks weapon state handles from allocation to free, and the choice of two parents and a child
// from bot rankings. Both are reached through the exports table, and results are read from return
// codes, output variables and the text gathered in imports.prints, which is cleared where an
// earlier message would spoil an exact match. The selection depends on random draws, so its tests
// fix them by seed or by constant where the outcome matters.
class WeaponTest : public BotAITest {};

TEST_F(WeaponTest, WeightsLoadButNoWeaponExists) {
    const int ws = exports->BotWeaponStateAlloc();
    ASSERT_EQ(ws, 1);
    EXPECT_EQ(exports->BotWeaponWeightsLoad(ws, "bots/sample_w.c"), BLR_CANNOT_LOAD_WEAPONCONFIG);
    int inventory[8] = {0, 0, 0, 1, 20};
    EXPECT_EQ(exports->BotWeaponChooseBest(ws, inventory), 0);
    imports.prints.clear();
    // The 42 is a marker: a refused query must leave info as it was.
    botWeaponInfo_t info{};
    info.number = 42;
    exports->BotWeaponInfoGet(ws, 1, &info);
    EXPECT_EQ(imports.Printed(BPT_ERROR), "weapon number out of range\n");
    EXPECT_EQ(info.number, 42);
    imports.prints.clear();
    EXPECT_EQ(exports->BotWeaponWeightsLoad(ws, "bots/none_w.c"), BLR_CANNOT_LOAD_WEAPONWEIGHTS);
    EXPECT_THAT(imports.Printed(BPT_FATAL), testing::HasSubstr("couldn't load weapon config bots/none_w.c\n"));
    exports->BotWeaponStateReset(ws);
    exports->BotWeaponStateFree(ws);

    // The sample weights themselves evaluate as written.
    weightConfig_t *w = BotWeightConfigRead("bots/sample_w.c");
    const int gun = BotWeightLookup(w, "Gun");
    EXPECT_EQ(BotWeightEvaluate(inventory, w, gun), 60);
    // Only slot 4 changes here, from 20 to 5, and the weight drops from 60 to 20. Emptying slot 3
    // then takes it to 0 whatever slot 4 holds.
    inventory[4] = 5;
    EXPECT_EQ(BotWeightEvaluate(inventory, w, gun), 20);
    inventory[3] = 0;
    EXPECT_EQ(BotWeightEvaluate(inventory, w, gun), 0);

    // 0 and 65 lie just outside the handles 1 to 64, while 9 is in range but not allocated, so the
    // two kinds give different messages.
    for (int h : {0, 65, 9}) {
        imports.prints.clear();
        EXPECT_EQ(exports->BotWeaponWeightsLoad(h, "bots/sample_w.c"), BLR_CANNOT_LOAD_WEAPONWEIGHTS);
        EXPECT_EQ(exports->BotWeaponChooseBest(h, inventory), 0);
        exports->BotWeaponStateFree(h);
        const std::string message =
            h == 9 ? "invalid move state 9\n" : "move state handle " + std::to_string(h) + " out of range\n";
        // The load, the choice and the free each report the bad handle once, hence three copies.
        EXPECT_EQ(imports.Printed(BPT_FATAL), message + message + message);
    }
    // Starting at 1 again shows that the handle freed above is reused. With all 64 taken, the next
    // request gives 0.
    for (int i = 1; i <= 64; i++) ASSERT_EQ(exports->BotWeaponStateAlloc(), i);
    EXPECT_EQ(exports->BotWeaponStateAlloc(), 0);
}

TEST_F(WeaponTest, SelectionNeverPicksABotThatTakesNoPart) {
    // A negative ranking takes bot 3 out of the selection.
    float ranks[5] = {1, 1, 1, -1, 1};
    std::set<int> children;
    for (int run = 0; run < 500; run++) {
        SeedDraws(static_cast<unsigned>(run));
        int p1 = -1, p2 = -1, child = -1;
        ASSERT_EQ(exports->GeneticParentsAndChildSelection(5, ranks, &p1, &p2, &child), 1);
        // Equal picks would collapse in the set, so a size of 3 proves that parents and child are
        // distinct.
        const std::set<int> picked{p1, p2, child};
        ASSERT_EQ(picked.size(), 3u) << run;
        ASSERT_EQ(picked.count(3), 0u) << run;
        for (int i : picked) ASSERT_TRUE(i >= 0 && i < 5);
        children.insert(child);
    }
    EXPECT_EQ(children, (std::set<int>{0, 1, 2, 4}));
    EXPECT_EQ(ranks[3], -1);  // the caller's rankings are left alone
    EXPECT_EQ(ranks[0], 1);
}

TEST_F(WeaponTest, ZeroRankingsFallBackToTheStartWalk) {
    // Only bot 0 has a share of the wheel, so it becomes the first parent. The rankings left then
    // sum to 0, and the second parent comes from the walk, which must be able to reach 1, 2 and 3.
    float ranks[4] = {5, 0, 0, 0};
    std::set<int> seconds;
    for (int run = 0; run < 200; run++) {
        SeedDraws(static_cast<unsigned>(run) * 7 + 1);
        int p1, p2, child;
        ASSERT_EQ(exports->GeneticParentsAndChildSelection(4, ranks, &p1, &p2, &child), 1);
        EXPECT_EQ(p1, 0);
        EXPECT_TRUE(p2 >= 1 && p2 <= 3);
        EXPECT_TRUE(child >= 1 && child <= 3 && child != p2);
        seconds.insert(p2);
    }
    EXPECT_EQ(seconds.size(), 3u);
    // A wheel draw of exactly 0 still picks through the start walk from 0.
    BotLib_SetRandomSource(FixedDraw<0>);
    int p1, p2, child;
    exports->GeneticParentsAndChildSelection(4, ranks, &p1, &p2, &child);
    EXPECT_EQ(p1, 0);
    // The walk passes over bots already taken: from 0 it goes on to 1, and for the child on to 2.
    EXPECT_EQ(p2, 1);
    EXPECT_EQ(child, 2);
}

TEST_F(WeaponTest, TooFewOrTooManyBots) {
    float ranks[300];
    for (float &r : ranks) r = 1;
    int p1 = 7, p2 = 7, child = 7;
    // Three bots less this one leave two, too few for two parents and a child.
    ranks[2] = -1;
    EXPECT_EQ(exports->GeneticParentsAndChildSelection(3, ranks, &p1, &p2, &child), 0);
    EXPECT_EQ(imports.Printed(BPT_WARNING), "GeneticParentsAndChildSelection: too few valid bots\n");
    EXPECT_EQ(p1 + p2 + child, 0);
    imports.prints.clear();
    // Set to non-zero again, so that the sum of 0 below shows that a refusal clears all three
    // outputs.
    p1 = p2 = child = 7;
    EXPECT_EQ(exports->GeneticParentsAndChildSelection(257, ranks, &p1, &p2, &child), 0);
    EXPECT_EQ(imports.Printed(BPT_WARNING), "GeneticParentsAndChildSelection: too many bots\n");
    EXPECT_EQ(p1 + p2 + child, 0);
    EXPECT_EQ(exports->GeneticParentsAndChildSelection(256, ranks, &p1, &p2, &child), 1);
}

}  // namespace
}  // namespace zaln::test
