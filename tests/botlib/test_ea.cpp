// The bots' input records through the export table: the jump marker over
// hand-outs and resets, clamped speeds, resets with and without a record,
// the client commands and client numbers out of range.
#include "tests/botlib/botlib_fixture.h"

namespace zaln::test {
namespace {

class ElementaryActionTest : public BotLibTest {
protected:
    void SetUp() override {
        BotLibTest::SetUp();
        exports->BotLibSetVariable("maxclients", "4");
        ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    }
    void TearDown() override {
        exports->BotLibShutdown();
        BotLibTest::TearDown();
    }
    botInputRecord_t Take(int client = 1, float think = 0.1f) {
        botInputRecord_t r{};
        exports->BotAct_TakeInput(client, think, &r);
        return r;
    }
};

TEST_F(ElementaryActionTest, JumpIsAskedAtMostInEverySecondRecord) {
    // Each row: the actions of one frame, then the bits of the record taken.
    struct step_t {
        const char *actions;  // j jump, d delayed jump, u move up
        int expected;
    };
    const step_t steps[] = {
        {"j", BACT_JUMP},           // first jump
        {"j", BACT_JUMPED},         // the reset marked it: this one clears
        {"j", BACT_JUMP},           // the marker went with the last reset
        {"d", BACT_JUMPED},         // a delayed jump is held back the same way
        {"d", BACT_DELAYED_JUMP},
        {"u", BACT_JUMP},           // move up always sets the bit
        {"u", BACT_JUMPED | BACT_JUMP},
        {"", BACT_JUMPED},
        {"", 0},
    };
    for (const step_t &s : steps) {
        for (const char *a = s.actions; *a; a++) {
            if (*a == 'j') exports->BotAct_Jump(1);
            if (*a == 'd') exports->BotAct_DelayedJump(1);
            if (*a == 'u') exports->BotAct_MoveUp(1);
        }
        EXPECT_EQ(Take().actionflags, s.expected) << "actions \"" << s.actions << "\"";
        exports->BotAct_ResetInput(1, nullptr);
    }
}

TEST_F(ElementaryActionTest, SettersMoveAndClampedSpeed) {
    struct {
        float speed, stored;
    } const speeds[] = {{1000, 400}, {-1000, -400}, {399.5f, 399.5f}, {-3, -3}, {0, 0}};
    const float dir[3] = {3, -4, 12};  // not normalised: stored as given
    for (const auto &s : speeds) {
        exports->BotAct_Move(2, dir, s.speed);
        const botInputRecord_t r = Take(2);
        EXPECT_FLOAT_EQ(r.speed, s.stored);
        EXPECT_EQ(r.dir[0], 3);
        EXPECT_EQ(r.dir[1], -4);
        EXPECT_EQ(r.dir[2], 12);
    }
    exports->BotAct_Attack(2);
    exports->BotAct_Crouch(2);
    exports->BotAct_Crouch2(2);
    exports->BotAct_MoveForward(2);
    exports->BotAct_SetBit2(2);
    exports->BotAct_SetBit4(2);
    exports->BotAct_SetBit40(2);
    exports->BotAct_SetBit80(2);
    exports->BotAct_SetBit100(2);
    exports->BotAct_SetBit400(2);
    exports->BotAct_SetBit800(2);
    exports->BotAct_SetBit2000(2);
    EXPECT_EQ(Take(2).actionflags, 0x2000 | 0x800 | 0x400 | 0x100 | 0x80 | 0x40 | 0x20 | 0x10 | 0x4 | 0x2 | 0x1);
}

TEST_F(ElementaryActionTest, ResetKeepsViewAndWeaponOrTakesTheGivenRecord) {
    const float angles[3] = {10, 20, 30}, dir[3] = {1, 0, 0};
    exports->BotAct_View(0, angles);
    exports->BotAct_SelectWeapon(0, 7);
    exports->BotAct_Move(0, dir, 300);
    exports->BotAct_Attack(0);
    botInputRecord_t r = Take(0, 0.25f);
    EXPECT_FLOAT_EQ(r.thinktime, 0.25f);
    exports->BotAct_ResetInput(0, nullptr);
    r = Take(0, 0);
    EXPECT_EQ(r.speed, 0);
    EXPECT_EQ(r.dir[0], 0);
    EXPECT_EQ(r.actionflags, 0);
    EXPECT_EQ(r.viewangles[1], 20);
    EXPECT_EQ(r.weapon, 7);

    botInputRecord_t init{};
    init.thinktime = 5;
    init.weapon = 3;
    init.actionflags = BACT_JUMPED | BACT_CROUCH;
    exports->BotAct_Jump(0);
    exports->BotAct_ResetInput(0, &init);
    r = Take(0, 5);
    EXPECT_EQ(r.actionflags, BACT_JUMPED | BACT_CROUCH);
    EXPECT_EQ(r.weapon, 3);
    EXPECT_EQ(r.viewangles[1], 0);
}

TEST_F(ElementaryActionTest, CommandsRunAsTheBotsClient) {
    exports->BotAct_Say(1, "hello");
    exports->BotAct_SayTeam(2, "go");
    exports->BotAct_Use(3, "medkit");
    exports->BotAct_Drop(0, "flag");
    exports->BotAct_InvUse(1, "a");
    exports->BotAct_InvDrop(1, "b");
    exports->BotAct_Command(1, "hookon");
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "say hello"}, {2, "say_team go"}, {3, "use medkit"}, {0, "drop flag"},
        {1, "invuse a"},  {1, "invdrop b"},   {1, "hookon"},
    };
    EXPECT_EQ(imports.clientCommands, expected);
}

TEST_F(ElementaryActionTest, ClientsOutsideTheCountDoNothing) {
    const float dir[3] = {1, 1, 1};
    for (int client : {-1, 4, 1 << 30}) {
        exports->BotAct_Jump(client);
        exports->BotAct_Move(client, dir, 100);
        exports->BotAct_View(client, dir);
        exports->BotAct_Say(client, "x");
        exports->BotAct_ResetInput(client, nullptr);
        botInputRecord_t r{};
        r.weapon = 99;
        exports->BotAct_TakeInput(client, 1, &r);
        EXPECT_EQ(r.weapon, 99);
    }
    EXPECT_TRUE(imports.clientCommands.empty());
    for (int c = 0; c < 4; c++) EXPECT_EQ(Take(c).actionflags, 0);
}

}  // namespace
}  // namespace zaln::test
