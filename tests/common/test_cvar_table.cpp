// Whole-table operations on the console variables: "cvar_restart" and the
// table's exhaustion. Their own binary, since both change every cvar of the
// process.
#include <gtest/gtest.h>

#include <string>

#include "common/common.h"
#include "tests/shim/shim.h"

using zaln::test::AdvanceTime;
using zaln::test::Execute;
using zaln::test::TakeOutput;

namespace {

class CvarTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The core needs a base folder with a default.cfg of its own.
        zaln::test::StartCoreInFolder("cvartablecore");
        for (int i = 0; i < 16; i++) Cbuf_RunPending();
    }
    void SetUp() override {
        AdvanceTime(1000);
        Com_ClearErrorState();
        TakeOutput();
    }
};

int CountCvars() {
    static int count;
    count = 0;
    Cvar_ForEachName([](const char *) { count++; });
    return count;
}

TEST_F(CvarTableTest, RestartDeletesUserCreatedKeepsProtectedResetsTheRest) {
    Execute("set h2_uc created");
    moduleCvar_t mirror;
    Cvar_BindModuleCvar(&mirror, "h2_uc_mirrored", "x", 0);
    Execute("set h2_uc_mirrored_user y");
    moduleCvar_t userMirror;
    // A module naming a user-created cvar with an empty default leaves it user-created.
    Cvar_BindModuleCvar(&userMirror, "h2_uc_mirrored_user", "", 0);
    ASSERT_TRUE(Cvar_Lookup("h2_uc_mirrored_user")->flags & CVF_USER_CREATED);

    struct Kept {
        const char *name;
        unsigned int flags;
    } kept[] = {{"h2_ro", CVF_READ_ONLY}, {"h2_wp", CVF_WRITE_PROTECTED}, {"h2_keep", CVF_KEEP_ON_RESTART}};
    for (const Kept &k : kept) {
        Cvar_Get(k.name, "default", k.flags);
        Cvar_ForceSet(k.name, "changed");
    }
    Cvar_Get("h2_plain", "default", CVF_SAVED);
    Cvar_ForceSet("h2_plain", "changed");
    Cvar_Get("h2_cheat", "default", CVF_CHEAT);
    Cvar_ForceSet("h2_cheat", "changed");
    Cvar_Get("h2_latched", "default", CVF_LATCHED);
    Cvar_ForceSet("h2_latched", "changed");

    const int before = CountCvars();
    EXPECT_EQ(Execute("cvar_restart"), "");

    EXPECT_EQ(Cvar_Lookup("h2_uc"), nullptr);
    EXPECT_EQ(Cvar_Lookup("h2_uc_mirrored_user"), nullptr);
    EXPECT_EQ(CountCvars(), before - 2);
    for (const Kept &k : kept) {
        SCOPED_TRACE(k.name);
        EXPECT_STREQ(Cvar_StringOf(k.name), "changed");
    }
    EXPECT_STREQ(Cvar_StringOf("h2_plain"), "default");
    EXPECT_STREQ(Cvar_StringOf("h2_cheat"), "default");
    EXPECT_STREQ(Cvar_StringOf("h2_latched"), "default");  // forced: no latching

    // A mirror of a deleted record is left alone; one of a living record works.
    userMirror.modificationCount = -5;
    Cvar_Update(&userMirror);
    EXPECT_STREQ(userMirror.string, "y");
    Cvar_Update(&mirror);
    EXPECT_STREQ(mirror.string, "x");

    // The deleted name can be created again, in a new record; the list
    // shrank but the indexes did not.
    Execute("set h2_uc again");
    EXPECT_STREQ(Cvar_StringOf("h2_uc"), "again");
    const std::string list = Execute("cvarlist h2_uc");
    const int total = CountCvars();
    char counts[64];
    snprintf(counts, sizeof(counts), "\n%d total cvars\n%d cvar indexes\n", total, total + 2);
    EXPECT_NE(list.find(counts), std::string::npos) << list;
}

TEST_F(CvarTableTest, FullTableIsFatal) {
    // Fill every record; the next new name is refused with a fatal error,
    // while existing names still work.
    int created = 0;
    try {
        for (int i = 0; i < MAX_CVARS + 1; i++) {
            Cvar_Get(("h2_fill" + std::to_string(i)).c_str(), "1", 0);
            created++;
        }
        ADD_FAILURE() << "no error";
    } catch (const zaln::FatalError &) {
    }
    EXPECT_NE(TakeOutput().find("MAX_CVARS"), std::string::npos);
    EXPECT_LT(created, MAX_CVARS);
    Com_ClearErrorState();
    Cvar_ForceSet("h2_fill0", "still here");
    EXPECT_STREQ(Cvar_StringOf("h2_fill0"), "still here");
    AdvanceTime(1000);
    EXPECT_THROW(Execute("set h2_one_too_many 1"), zaln::FatalError);
    Com_ClearErrorState();
}

}  // namespace
