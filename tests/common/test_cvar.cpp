// Console variables: registration, the protections of set, the console
// commands, info strings, module mirrors and the saved-configuration lines,
// on the real core started by the test shim.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/cvar_local.h"
#include "tests/shim/shim.h"

using zaln::test::AdvanceTime;
using zaln::test::Execute;
using zaln::test::TakeOutput;

namespace {

// The core needs a base folder with a default.cfg of its own: a script
// setting what the command line sets too (the command line wins).
void StartWithBaseFolder() {
    // The boot script and the command line give h2_boot different values, so the value left after
    // start-up shows which one won. h2_script_only is set by the script alone and proves that the
    // script ran.
    zaln::test::StartCoreInFolder("cvarcore", " +set h2_boot fromcmdline",
                                  "// start-up of the tests\n"
                                  "seta h2_boot fromscript\n"
                                  "set h2_script_only yes\n");
}

// Counts runs of h2_canary, the command hidden inside hostile names and values further down. SetUp
// zeroes it, so a nonzero count means that text from the current test was executed.
int canaryCalls;
void CanaryCommand() { canaryCalls++; }

std::string StringOf(const char *name) { return Cvar_StringOf(name); }

// Counts through Cvar_ForEachName, whose callback here is a lambda without captures. The counter
// is therefore static, and it must be zeroed on entry or a second call would add to the first
// total.
int CountCvars() {
    static int count;
    count = 0;
    Cvar_ForEachName([](const char *) { count++; });
    return count;
}

// One run is not enough when the buffer holds a wait, because the lines behind it stay queued for
// a later run. The fixed 16 passes bound the loop whatever is queued.
void Drain() {
    for (int i = 0; i < 16; i++) Cbuf_RunPending();
}

// The core is started once for the whole suite, and cvars registered by one test are still there
// in the next. Tests therefore work on names of their own with the h2_ prefix, while SetUp puts
// back the shared state: cheats, developer mode, the canary count and the collected output.
class CvarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        StartWithBaseFolder();
        Cmd_AddCommand("h2_canary", CanaryCommand);
        // Uses up what start-up left in the command buffer, so that it cannot run in the middle of
        // the first test.
        Drain();
    }
    void SetUp() override {
        AdvanceTime(1000);
        Com_ClearErrorState();
        Drain();
        // sv_cheats is read only, so a plain set would be refused; the forced set gets past that.
        // Cheats start out allowed, and a test of cheat protection has to turn them off itself.
        Cvar_ForceSet("sv_cheats", "1");
        // In developer mode a second registration with another default prints a warning, which
        // would upset the tests that compare the output exactly.
        Cvar_ForceSet("developer", "0");
        canaryCalls = 0;
        // Comes last so that output from the steps above is thrown away and each test begins with
        // an empty record.
        TakeOutput();
    }
};

TEST_F(CvarTest, StartupRegistersCheatsAndCommands) {
    const cvarEntry_t *cheats = Cvar_Lookup("SV_CHEATS");  // names ignore case
    ASSERT_NE(cheats, nullptr);
    // Masks the two bits under test, so other flags on sv_cheats would not fail the check.
    EXPECT_EQ(cheats->flags & (CVF_READ_ONLY | CVF_SYSTEMINFO), CVF_READ_ONLY | CVF_SYSTEMINFO);
    EXPECT_STREQ(cheats->resetString, "1");
    const cvarEntry_t *devdll = Cvar_Lookup("devdll");
    ASSERT_NE(devdll, nullptr);
    EXPECT_STREQ(devdll->string, "1");
    EXPECT_TRUE(devdll->flags & CVF_READ_ONLY);
    EXPECT_EQ(Execute("sv_cheats 0"), "sv_cheats is read only.\n");
}

TEST_F(CvarTest, CommandLineSetOverridesTheScripts) {
    const cvarEntry_t *boot = Cvar_Lookup("h2_boot");
    ASSERT_NE(boot, nullptr);
    EXPECT_STREQ(boot->string, "fromcmdline");
    // Made by the script's "seta", then forced by the start-up "set".
    EXPECT_EQ(boot->flags & (CVF_SAVED | CVF_USER_CREATED), CVF_SAVED | CVF_USER_CREATED);
    // Without this check the test could pass with a script that was not run at all, since h2_boot
    // would hold the command-line value anyway.
    EXPECT_STREQ(Cvar_StringOf("h2_script_only"), "yes");
}

TEST_F(CvarTest, NewCvarReadingsAndUnknownNames) {
    // The number is read up to the first character that does not belong to it: "12.75xyz" gives
    // 12.75 as value and 12 as integer, while the string keeps the whole text.
    const cvarEntry_t *var = Cvar_Get("h2_new", "12.75xyz", CVF_TEMPORARY);
    EXPECT_STREQ(var->string, "12.75xyz");
    EXPECT_STREQ(var->resetString, "12.75xyz");
    EXPECT_EQ(var->latchedString, nullptr);
    EXPECT_FLOAT_EQ(var->value, 12.75f);
    EXPECT_EQ(var->integer, 12);
    EXPECT_EQ(var->modified, 1);
    EXPECT_EQ(var->modificationCount, 1);
    EXPECT_EQ(var->flags, CVF_TEMPORARY);
    // The same record comes back for a name in other case, and the empty default does not count as
    // a new value.
    EXPECT_EQ(Cvar_Get("H2_NEW", "", 0), var);

    EXPECT_EQ(Cvar_IntegerOf("h2_unknown"), 0);
    EXPECT_EQ(Cvar_ValueOf("h2_unknown"), 0.0f);
    EXPECT_STREQ(Cvar_StringOf("h2_unknown"), "");
    EXPECT_EQ(Cvar_Lookup(nullptr), nullptr);
    // Filled beforehand so that the empty result below proves the buffer was written for an
    // unknown name, not left alone.
    char buffer[8] = "junk";
    Cvar_StringOfToBuffer("h2_unknown", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
    // Four bytes hold three characters and the terminator, so "12.75xyz" is cut to "12.".
    Cvar_StringOfToBuffer("h2_new", buffer, 4);
    EXPECT_STREQ(buffer, "12.");
    char untouched = 'q';
    Cvar_StringOfToBuffer("h2_new", &untouched, 0);
    EXPECT_EQ(untouched, 'q');
    // Resetting a cvar that does not exist creates nothing.
    EXPECT_EQ(Cvar_Set2("h2_never", nullptr, 0), nullptr);
    EXPECT_EQ(Cvar_Lookup("h2_never"), nullptr);
}

TEST_F(CvarTest, InvalidNamesBecomeBadname) {
    // Each of these names is replaced by BADNAME, so all three registrations end up on a cvar of
    // that name and the name asked for is not created.
    for (const char *name : {"h2;semi", "h2\"quote", "h2\\slash"}) {
        SCOPED_TRACE(name);
        const cvarEntry_t *var = Cvar_Get(name, "1", 0);
        EXPECT_EQ(TakeOutput(), std::string("invalid cvar name string: ") + name + "\n");
        EXPECT_STREQ(var->name, "BADNAME");
        EXPECT_EQ(Cvar_Lookup(name), nullptr);
    }
    // The quotes keep the semicolon inside one token, so the bad name reaches the set command
    // whole. Its value then lands in BADNAME.
    Execute("set \"h2;x\" 5");
    EXPECT_EQ(Cvar_IntegerOf("BADNAME"), 5);
}

// Each row registers a fresh cvar with value "old" and the given flags, then tries to set "new".
// With force 0 the first protection that applies refuses the set and prints its message; with
// force 1 the value goes in silently.
TEST_F(CvarTest, ProtectionsTable) {
    struct Case {
        unsigned int flags;
        int force;
        const char *expectValue;
        const char *message;  // %s is the name
    } cases[] = {
        {CVF_READ_ONLY, 0, "old", "%s is read only.\n"},
        {CVF_READ_ONLY, 1, "new", ""},
        {CVF_WRITE_PROTECTED, 0, "old", "%s is write protected.\n"},
        {CVF_WRITE_PROTECTED, 1, "new", ""},
        {CVF_CHEAT, 0, "old", "%s is cheat protected.\n"},
        {CVF_CHEAT, 1, "new", ""},
        {CVF_LATCHED, 0, "old", "%s will be changed upon restarting.\n"},
        {CVF_LATCHED, 1, "new", ""},
        // Checked in the order read only, write protected, cheat.
        {CVF_READ_ONLY | CVF_WRITE_PROTECTED | CVF_CHEAT, 0, "old", "%s is read only.\n"},
        {CVF_WRITE_PROTECTED | CVF_CHEAT | CVF_LATCHED, 0, "old", "%s is write protected.\n"},
        {CVF_CHEAT | CVF_LATCHED, 0, "old", "%s is cheat protected.\n"},
        {CVF_SAVED | CVF_USERINFO, 0, "new", ""},
    };
    // SetUp allows cheats, and with them allowed the rows expecting a cheat refusal would take the
    // new value.
    Cvar_ForceSet("sv_cheats", "0");
    int i = 0;
    for (const Case &c : cases) {
        // The names follow the row order, h2_prot0 for the first row. The check after the loop
        // relies on this: h2_prot4 is the unforced cheat row, which still holds "old" at that
        // point. A row inserted above it shifts the number.
        const std::string name = "h2_prot" + std::to_string(i++);
        SCOPED_TRACE(name);
        const cvarEntry_t *var = Cvar_Get(name.c_str(), "old", c.flags);
        TakeOutput();
        // Cleared after the registration, so that the bits checked below come from the set alone.
        cvarChangedFlags = 0;
        Cvar_Set2(name.c_str(), "new", c.force);
        EXPECT_STREQ(var->string, c.expectValue);
        char message[128];
        snprintf(message, sizeof(message), c.message, name.c_str());
        EXPECT_EQ(TakeOutput(), message);
        // A refused attempt is still a change request for the flag owners.
        EXPECT_EQ(static_cast<unsigned int>(cvarChangedFlags) & c.flags, c.flags);
        // Setting the value it already has changes nothing and says nothing.
        cvarChangedFlags = 0;
        // Uses the string in effect, not "new": a refused row still has "old", and a forced row
        // has "new" by now.
        Cvar_Set2(name.c_str(), var->string, 0);
        EXPECT_EQ(cvarChangedFlags, 0);
        EXPECT_EQ(TakeOutput(), "");
    }
    // With cheats allowed an ordinary set goes through.
    Cvar_ForceSet("sv_cheats", "1");
    Execute("set h2_prot4 allowed");
    EXPECT_EQ(StringOf("h2_prot4"), "allowed");
}

// Traces one latched cvar. Setting 2 leaves the string at 1 and stores 2 as pending, and setting 3
// replaces the pending value. The next Cvar_Get moves 3 into the string and clears the pending
// value.
TEST_F(CvarTest, LatchedValueWaitsForTheNextRegistration) {
    cvarEntry_t *var = Cvar_Get("h2_latch", "1", CVF_LATCHED);
    const int count = var->modificationCount;
    EXPECT_EQ(Execute("set h2_latch 2"), "h2_latch will be changed upon restarting.\n");
    EXPECT_EQ(Execute("set h2_latch 2"), "");  // once per new value
    EXPECT_STREQ(var->string, "1");
    EXPECT_STREQ(var->latchedString, "2");
    // Storing a pending value counts as a modification although the string stays the same. The
    // repeated set of 2 adds nothing, hence one step and not two.
    EXPECT_EQ(var->modificationCount, count + 1);
    EXPECT_EQ(Execute("h2_latch 3"), "h2_latch will be changed upon restarting.\n");
    EXPECT_EQ(Execute("h2_latch"), "\"h2_latch\" is:\"1^7\" default:\"1^7\"\nlatched: \"3\"\n");
    // Cleared by hand so that the check after the registration shows that taking over the pending
    // value marks the cvar as modified again.
    var->modified = 0;
    EXPECT_EQ(Cvar_Get("h2_latch", "1", 0), var);
    EXPECT_STREQ(var->string, "3");
    EXPECT_EQ(var->latchedString, nullptr);
    EXPECT_EQ(var->integer, 3);
    EXPECT_EQ(var->modified, 1);
    // A forced set drops a pending value, also when it forces the value in
    // effect: the next registration keeps that value.
    Execute("set h2_latch 4");
    // The first forced 5 differs from the string in effect, which is 3. The second one equals it,
    // so an early return for an equal value would leave the pending 6 behind, and the next
    // registration would bring it in.
    Cvar_ForceSet("h2_latch", "5");
    EXPECT_EQ(var->latchedString, nullptr);
    EXPECT_STREQ(var->string, "5");
    Execute("set h2_latch 6");
    Cvar_ForceSet("h2_latch", "5");
    EXPECT_EQ(var->latchedString, nullptr);
    Cvar_Get("h2_latch", "1", 0);
    EXPECT_STREQ(var->string, "5");
    // 5 is already in effect and nothing is pending, so there is no restart message.
    EXPECT_EQ(Execute("set h2_latch 5"), "");
}

TEST_F(CvarTest, UserCreatedThenRegisteredByCode) {
    Execute("set h2_user hello");
    cvarEntry_t *var = Cvar_Lookup("h2_user");
    ASSERT_NE(var, nullptr);
    EXPECT_TRUE(var->flags & CVF_USER_CREATED);
    // A cvar made from the console has no default from code yet, so its first value serves as the
    // reset string until a registration supplies one.
    EXPECT_STREQ(var->resetString, "hello");
    cvarChangedFlags = 0;
    // The registration keeps the user's value but takes over the default and the flags, and drops
    // the user-created mark. It also reports the new flags in cvarChangedFlags, which is why that
    // was zeroed just before.
    EXPECT_EQ(Cvar_Get("h2_user", "dflt", CVF_SAVED | CVF_SERVERINFO), var);
    EXPECT_STREQ(var->string, "hello");
    EXPECT_STREQ(var->resetString, "dflt");
    EXPECT_FALSE(var->flags & CVF_USER_CREATED);
    EXPECT_EQ(var->flags, CVF_SAVED | CVF_SERVERINFO);
    EXPECT_EQ(cvarChangedFlags, static_cast<int>(CVF_SAVED | CVF_SERVERINFO));
    // A forced set of an unknown name makes an ordinary cvar.
    Cvar_ForceSet("h2_forced", "x");
    EXPECT_EQ(Cvar_Lookup("h2_forced")->flags, 0u);
}

TEST_F(CvarTest, SecondRegistrationWarnsInDeveloperMode) {
    Cvar_Get("h2_twice", "a", 0);
    Cvar_Get("h2_twice", "b", 0);
    EXPECT_EQ(TakeOutput(), "");
    Cvar_ForceSet("developer", "1");
    TakeOutput();
    cvarEntry_t *var = Cvar_Get("h2_twice", "c", CVF_SAVED);
    // The warning compares with the first default "a"; the "b" passed in between left no trace.
    // The new default is not taken, but the new flag is added.
    EXPECT_EQ(TakeOutput(), "Warning: cvar \"h2_twice\" given initial values: \"a\" and \"c\"\n");
    EXPECT_STREQ(var->resetString, "a");
    EXPECT_TRUE(var->flags & CVF_SAVED);
    Cvar_Get("h2_twice", "", 0);  // an empty default is no second opinion
    EXPECT_EQ(TakeOutput(), "");
    // An empty default is filled by the next registration.
    Cvar_Get("h2_empty", "", 0);
    EXPECT_STREQ(Cvar_Get("h2_empty", "filled", 0)->resetString, "filled");
    EXPECT_EQ(TakeOutput(), "");
}

TEST_F(CvarTest, UserInfoKeepsOnlyAscii) {
    Cvar_Get("h2_ui", "x", CVF_USERINFO);
    TakeOutput();
    // The sample mixes a two-byte character with a single-byte one. Bytes above 127 are dropped
    // one by one without a substitute, so three bytes vanish and "Jos Mller" is left.
    Cvar_SetChecked("h2_ui", "Jos\xc3\xa9 M\xfcller");
    EXPECT_EQ(StringOf("h2_ui"), "Jos Mller");
    EXPECT_EQ(TakeOutput(),
              "Foreign characters are not allowed in userinfo variables.\n"
              "Using Jos Mller instead of Jos\xc3\xa9 M\xfcller\n");
    // Registration with the user-info bit filters a value already there.
    Cvar_ForceSet("h2_ui2", "\xe9t\xe9");
    Cvar_Get("h2_ui2", "d", CVF_USERINFO);
    EXPECT_EQ(StringOf("h2_ui2"), "t");
    // The filter keeps at most 255 characters.
    const std::string longText = std::string(300, 'a') + "\xff";
    // The cap also applies to plain text: 300 letters come back as 255.
    EXPECT_EQ(strlen(Com_KeepAsciiOnly(longText.c_str())), 255u);
    EXPECT_STREQ(Com_KeepAsciiOnly("\x80\xfe" "ok"), "ok");
}

// The value is cut to a whole number before it is compared with zero. So 0.5 and -0.9 count as 0
// and become 1, while 2 becomes 0. 1e30 is more than an int holds but must still count as nonzero,
// and "word" reads as 0.
TEST_F(CvarTest, ToggleTable) {
    struct Case {
        const char *start;
        const char *result;
    } cases[] = {{"0", "1"}, {"0.5", "1"}, {"-0.9", "1"}, {"2", "0"}, {"1", "0"}, {"1e30", "0"}, {"word", "1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        Cvar_ForceSet("h2_toggle", c.start);
        EXPECT_EQ(Execute("toggle h2_toggle"), "");
        EXPECT_EQ(StringOf("h2_toggle"), c.result);
    }
    // An unknown variable reads as 0, so toggling it creates it with 1.
    Execute("toggle h2_toggle_new");
    EXPECT_EQ(StringOf("h2_toggle_new"), "1");
    EXPECT_TRUE(Cvar_Lookup("h2_toggle_new")->flags & CVF_USER_CREATED);
    EXPECT_EQ(Execute("toggle"), "usage: toggle <variable>\n");
    EXPECT_EQ(Execute("toggle a b"), "usage: toggle <variable>\n");
}

// Each argument costs its length plus one blank, and the running total must stay below 254. With
// three arguments of 100 the totals are 101, 202 and 303, so the third is left out, and the short
// x after it as well although it would fit.
TEST_F(CvarTest, SetJoinsArgumentsBelowTheLimit) {
    const std::string a252(252, 'a'), b253(253, 'b'), c100(100, 'c');
    struct Case {
        std::string line;
        std::string value;
    } cases[] = {
        {"set h2_join one", "one"},
        {"set h2_join a  b \"c d\"", "a b c d"},
        {"set h2_join \"\"", ""},
        {"set h2_join " + a252, a252},  // 252 + its blank = 253, below 254
        {"set h2_join " + b253, ""},    // 254: left out
        {"set h2_join " + c100 + " " + c100 + " " + c100 + " x", c100 + " " + c100},
        {"set h2_join x " + b253 + " y", "x"},  // the first misfit ends the join
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        // A known value before each row shows that an empty result was really set, not left over.
        Cvar_ForceSet("h2_join", "before");
        Execute(c.line);
        EXPECT_EQ(StringOf("h2_join"), c.value);
    }
    EXPECT_EQ(Execute("set"), "usage: set <variable> <value>\n");
    EXPECT_EQ(Execute("set h2_join"), "usage: set <variable> <value>\n");
}

TEST_F(CvarTest, FlaggedSetCommandsTable) {
    struct Case {
        const char *command;
        unsigned int flag;
    } cases[] = {{"sets", CVF_SERVERINFO}, {"setu", CVF_USERINFO}, {"seta", CVF_SAVED}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const std::string name = std::string("h2_") + c.command;
        // Cleared before the command, so the zero expected below covers both the creation and the
        // added flag.
        cvarChangedFlags = 0;
        EXPECT_EQ(Execute(std::string(c.command) + " " + name + " value"), "");
        const cvarEntry_t *var = Cvar_Lookup(name.c_str());
        ASSERT_NE(var, nullptr);
        EXPECT_STREQ(var->string, "value");
        EXPECT_EQ(var->flags, CVF_USER_CREATED | c.flag);
        // Creating it and adding the flag is no change: no write-back request.
        EXPECT_EQ(cvarChangedFlags, 0);
        const std::string usage = std::string("usage: ") + c.command + " <variable> <value>\n";
        EXPECT_EQ(Execute(std::string(c.command) + " " + name), usage);
        // Unlike set, these commands do not join their arguments: more than one value token gives
        // the usage text and leaves the cvar alone. A value with blanks has to be quoted.
        EXPECT_EQ(Execute(std::string(c.command) + " " + name + " a b"), usage);
        EXPECT_STREQ(var->string, "value");
    }
    // A refused set still adds the flag to the cvar that exists.
    Cvar_Get("h2_seta_ro", "x", CVF_READ_ONLY);
    Execute("seta h2_seta_ro y");
    EXPECT_TRUE(Cvar_Lookup("h2_seta_ro")->flags & CVF_SAVED);
    // A user-created saved cvar is written with the next write-back.
    char line[MAX_STRING_CHARS];
    // Relies on h2_seta, which the last row of the table above created with the value "value".
    ASSERT_GT(Cvar_FormatSavedLine(Cvar_Lookup("h2_seta"), line, sizeof(line)), 0);
    EXPECT_STREQ(line, "seta h2_seta \"value\"\n");
}

TEST_F(CvarTest, ResetRestoresTheDefault) {
    Cvar_Get("h2_reset", "dflt", 0);
    Execute("set h2_reset changed");
    EXPECT_EQ(Execute("reset h2_reset"), "");
    EXPECT_EQ(StringOf("h2_reset"), "dflt");
    EXPECT_EQ(Execute("reset"), "usage: reset <variable>\n");
    // Resetting passes no value, and for an unknown name that must not create a cvar.
    Execute("reset h2_reset_missing");
    EXPECT_EQ(Cvar_Lookup("h2_reset_missing"), nullptr);
}

TEST_F(CvarTest, ConsoleAccessShowsAndSets) {
    Cvar_Get("h2_ca", "d", 0);
    Cvar_ForceSet("h2_ca", "v");
    EXPECT_EQ(Execute("h2_ca"), "\"h2_ca\" is:\"v^7\" default:\"d^7\"\n");
    EXPECT_EQ(Execute("H2_CA 7 8"), "");  // only the first value token is used
    EXPECT_EQ(StringOf("h2_ca"), "7");
}

// The flag letters stand in fixed columns in the order S U R I A L C, with a blank for a flag that
// is not set. h2_list_c has four flags, none of which has a column, so its row starts with blanks
// alone. The rows come newest first, the reverse of the registrations.
TEST_F(CvarTest, CvarlistColumnsAndCounts) {
    Cvar_Get("h2_list_a", "va", CVF_SERVERINFO | CVF_SAVED | CVF_CHEAT);
    Cvar_Get("h2_list_b", "vb", CVF_USERINFO | CVF_READ_ONLY | CVF_WRITE_PROTECTED | CVF_LATCHED);
    Cvar_Get("h2_list_c", "vc", CVF_SYSTEMINFO | CVF_TEMPORARY | CVF_GAMEINFO | CVF_KEEP_ON_RESTART);
    // Both totals cover all cvars, not just the rows that pass the filter, so they are counted
    // here after the three registrations.
    const int total = CountCvars();
    const std::string counts = "\n" + std::to_string(total) + " total cvars\n" + std::to_string(total) + " cvar indexes\n";
    EXPECT_EQ(Execute("cvarlist H2_LIST_*"),
              "        h2_list_c \"vc\"\n"
              " URI L  h2_list_b \"vb\"\n"
              "S   A C h2_list_a \"va\"\n" +
                  counts);
    const std::string all = Execute("cvarlist");
    EXPECT_NE(all.find("  R     sv_cheats \"1\"\n"), std::string::npos);
    EXPECT_EQ(all.substr(all.size() - counts.size()), counts);
}

TEST_F(CvarTest, InfoStringsGatherFlaggedCvars) {
    Cvar_Get("h2_si", "sval", CVF_SERVERINFO);
    Cvar_Get("h2_gi", "gval", CVF_GAMEINFO);
    const std::string server = Cvar_CollectInfo(CVF_SERVERINFO);
    EXPECT_STREQ(Info_ValueForKey(server.c_str(), "h2_si"), "sval");
    EXPECT_STREQ(Info_ValueForKey(server.c_str(), "h2_gi"), "");
    EXPECT_NE(server.find("\\version\\"), std::string::npos);
    const std::string game = Cvar_CollectInfo(CVF_GAMEINFO);
    EXPECT_STREQ(Info_ValueForKey(game.c_str(), "h2_gi"), "gval");
    // Newest first: the later registration leads.
    Cvar_Get("h2_si2", "second", CVF_SERVERINFO);
    const std::string again = Cvar_CollectInfo(CVF_SERVERINFO);
    // The backslashes around the names matter: a bare "h2_si" would also be found inside "h2_si2"
    // and the order could not be told.
    EXPECT_LT(again.find("\\h2_si2\\"), again.find("\\h2_si\\"));
    char small[8];
    Cvar_CollectInfoToBuffer(CVF_SERVERINFO, small, sizeof(small));
    EXPECT_EQ(std::string(small), again.substr(0, 7));
    const std::string system = Cvar_CollectBigInfo(CVF_SYSTEMINFO);
    EXPECT_STREQ(Info_ValueForKey(system.c_str(), "sv_cheats"), "1");
}

TEST_F(CvarTest, ModuleMirrorsAndTheirHandleChecks) {
    moduleCvar_t mirror;
    // Fills the mirror with a pattern so that a field the binding failed to write would not match
    // by chance.
    memset(&mirror, 0x5a, sizeof(mirror));
    Cvar_BindModuleCvar(&mirror, "h2_mirror", "12.5", CVF_TEMPORARY);
    const cvarEntry_t *var = Cvar_Lookup("h2_mirror");
    // The mirror keeps the count of the value it last copied. Cvar_Update compares it with the
    // cvar's own count to decide whether to copy again.
    EXPECT_EQ(mirror.modificationCount, var->modificationCount);
    EXPECT_STREQ(mirror.string, "12.5");
    EXPECT_FLOAT_EQ(mirror.value, 12.5f);
    EXPECT_EQ(mirror.integer, 12);
    const int handle = mirror.handle;
    EXPECT_GE(handle, 0);

    Cvar_ForceSet("h2_mirror", "7");
    Cvar_Update(&mirror);
    EXPECT_STREQ(mirror.string, "7");
    EXPECT_EQ(mirror.integer, 7);
    // Unchanged since the last refresh: the mirror is left as it is.
    mirror.integer = 99;
    // A copy made here would bring back 7, so the 99 surviving shows that an equal count skips the
    // refresh.
    Cvar_Update(&mirror);
    EXPECT_EQ(mirror.integer, 99);

    // The newest record is the last index: one past it is out of range, and
    // negative handles are refused rather than used.
    Cvar_BindModuleCvar(nullptr, "h2_mirror_last", "0", 0);
    moduleCvar_t probe;
    // The call before it registered the cvar without a mirror; this one binds the same name to get
    // the handle of the newest record.
    Cvar_BindModuleCvar(&probe, "h2_mirror_last", "0", 0);
    for (int bad : {probe.handle + 1, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(bad);
        AdvanceTime(1000);
        Com_ClearErrorState();
        moduleCvar_t m = probe;
        m.handle = bad;
        // A count that does not match keeps the update from ending early as unchanged, so the
        // handle check has to do the refusing.
        m.modificationCount = -1;
        try {
            Cvar_Update(&m);
            // Reached only when Cvar_Update returns without throwing, which would mean that the
            // bad handle was accepted.
            ADD_FAILURE() << "no error";
        } catch (const zaln::EngineError &e) {
            EXPECT_EQ(e.level(), ERRLVL_DROP);
            EXPECT_STREQ(e.what(), "Cvar_Update: handle out of range");
        }
    }

    // 255 characters fit the mirror, 256 do not.
    AdvanceTime(1000);
    Cvar_ForceSet("h2_mirror", std::string(255, 'm').c_str());
    Cvar_Update(&mirror);
    EXPECT_EQ(strlen(mirror.string), 255u);
    const std::string tooLong(256, 'n');
    Cvar_ForceSet("h2_mirror", tooLong.c_str());
    try {
        Cvar_Update(&mirror);
        ADD_FAILURE() << "no error";
    } catch (const zaln::EngineError &e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cvar_Update: src " + tooLong + " length 256 exceeds MAX_CVAR_VALUE_STRING");
    }
    // The refused value did not overwrite the mirror: it still holds the 255 characters copied
    // before.
    EXPECT_EQ(strlen(mirror.string), 255u);
    EXPECT_EQ(mirror.handle, handle);
}

// Whole numbers that fit an int are written without decimals, the rest with six. The next float
// above 2147483520 is 2147483648, one more than the largest int, so the range check has to come
// before the conversion. The digits of 1e20f are the exact value of the nearest float.
TEST_F(CvarTest, ForceSetNumberTable) {
    struct Case {
        float number;
        const char *text;
    } cases[] = {
        {3.0f, "3"},
        {-2.0f, "-2"},
        {0.0f, "0"},
        {2.5f, "2.500000"},
        {2147483520.0f, "2147483520"},              // largest integral float in int range
        {3e9f, "3000000000.000000"},                // integral, but no int holds it
        {-3e9f, "-3000000000.000000"},
        {1e20f, "100000002004087734272.000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Cvar_ForceSetNumber("h2_number", c.number);
        EXPECT_EQ(StringOf("h2_number"), c.text);
    }
}

TEST_F(CvarTest, CheatsRefusedUntilAllowedAndResetByServer) {
    cvarEntry_t *var = Cvar_Get("h2_cheat", "0", CVF_CHEAT);
    Cvar_ForceSet("sv_cheats", "0");
    EXPECT_EQ(Execute("set h2_cheat 5"), "h2_cheat is cheat protected.\n");
    EXPECT_STREQ(var->string, "0");
    Cvar_ForceSet("h2_cheat", "5");
    EXPECT_STREQ(var->string, "5");
    // The reset has to get past the protection that refused the plain set above, as cheats are
    // still off.
    Cvar_ResetCheats();
    EXPECT_STREQ(var->string, "0");
}

TEST_F(CvarTest, LongNamesHashWithoutOverflow) {
    std::string name(8000, 'q');
    name[0] = 'h';
    Cvar_Get(name.c_str(), "long", 0);
    std::string upper = name;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF. The lookup succeeds only if the hash of the long name ignores case as the
    // comparison does.
    for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_STREQ(Cvar_StringOf(upper.c_str()), "long");
}

// ---------------------------------------------------------------------------
// The saved configuration reads back as what was saved, and nothing else.

TEST_F(CvarTest, SavedLinesReadBackAsOneValue) {
    const std::string longPlain(2000, 'v');
    // The quote sits at position 1000, far behind the 252 characters that are kept, so only the
    // leading w's return. The last row of the table puts the quote at position 250 instead: it and
    // the semicolon just fit, and the cut falls behind them.
    const std::string longEvil = std::string(1000, 'w') + "\"; h2_canary; \"" + std::string(100, 'z');
    struct Case {
        std::string value;
        std::string readBack;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"two words", "two words"},
        {"a;b", "a;b"},
        {"x // not a comment /* nor this */", "x // not a comment /* nor this */"},
        {"  padded  ", "  padded  "},
        {"\\path\\to", "\\path\\to"},
        {"caf\xc3\xa9\ttab", "caf\xc3\xa9\ttab"},
        // A double quote would end the token and run the rest as commands.
        {"evil\"; h2_canary; \"", "evil'; h2_canary; '"},
        {"\"", "'"},
        // A line break would end the buffered line.
        {"line\nh2_canary", "line h2_canary"},
        {"cr\rh2_canary", "cr h2_canary"},
        // Longer than "seta" takes back (252 characters): cut to what it
        // takes, the line staying whole.
        {longPlain, longPlain.substr(0, 252)},
        {longPlain.substr(0, 252), longPlain.substr(0, 252)},
        {longEvil, std::string(252, 'w')},
        {std::string(250, 'e') + "\"; h2_canary", std::string(250, 'e') + "';"},
    };
    cvarEntry_t *var = Cvar_Get("h2_saved", "d", CVF_SAVED);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.substr(0, 30));
        Cvar_ForceSet("h2_saved", c.value.c_str());
        char line[MAX_STRING_CHARS];
        const int length = Cvar_FormatSavedLine(var, line, sizeof(line));
        // A length of 0 means that no line was written, and the substring taken below needs at
        // least two characters.
        ASSERT_GT(length, 0);
        ASSERT_EQ(static_cast<size_t>(length), strlen(line));
        EXPECT_LE(length, MAX_STRING_CHARS - 1);
        EXPECT_EQ(std::string(line).substr(length - 2), "\"\n");
        // The first line break must be the final character; an earlier one would make the buffer
        // see two commands.
        EXPECT_EQ(strchr(line, '\n'), line + length - 1);

        // The tokenizer sees exactly one value.
        Cmd_SplitLine(line);
        EXPECT_EQ(Cmd_ArgCount(), 3);
        EXPECT_STREQ(Cmd_ArgAt(0), "seta");
        EXPECT_STREQ(Cmd_ArgAt(1), "h2_saved");
        EXPECT_EQ(std::string(Cmd_ArgAt(2)), c.readBack);

        // And so does the command buffer that runs a configuration file.
        Cvar_ForceSet("h2_saved", "overwritten");
        Cbuf_AddText(line);
        Drain();
        EXPECT_EQ(StringOf("h2_saved"), c.readBack);
        EXPECT_EQ(canaryCalls, 0);
    }
    // Ordinary values keep the plain format byte for byte.
    Cvar_ForceSet("h2_saved", "1");
    char line[MAX_STRING_CHARS];
    Cvar_FormatSavedLine(var, line, sizeof(line));
    EXPECT_STREQ(line, "seta h2_saved \"1\"\n");
}

TEST_F(CvarTest, SavedLineUsesThePendingValueAndQuotesOddNames) {
    char line[MAX_STRING_CHARS];
    Cvar_Get("h2_saved_latch", "1", CVF_SAVED | CVF_LATCHED);
    Execute("set h2_saved_latch 2");
    // The string in effect is still 1 here. Saving the pending 2 keeps the user's change, which
    // would otherwise be lost when the configuration is read back.
    Cvar_FormatSavedLine(Cvar_Lookup("h2_saved_latch"), line, sizeof(line));
    EXPECT_STREQ(line, "seta h2_saved_latch \"2\"\n");

    // Unquoted, the blank would split the name in two, the slash forms would start a comment, and
    // the empty name would vanish, moving the value into its place.
    for (const char *name : {"h2 spaced", "h2//slashes", "h2/*star", ""}) {
        SCOPED_TRACE(name);
        cvarEntry_t *var = Cvar_Get(name, "odd value", CVF_SAVED);
        ASSERT_GT(Cvar_FormatSavedLine(var, line, sizeof(line)), 0);
        EXPECT_EQ(std::string(line), std::string("seta \"") + name + "\" \"odd value\"\n");
        // Changes the value first, so that finding "odd value" again proves the line reached this
        // very cvar under its odd name.
        Cvar_ForceSet(name, "changed");
        Cbuf_AddText(line);
        Drain();
        EXPECT_STREQ(var->string, "odd value");
    }
    // A name holding a line break cannot be written as one command.
    const cvarEntry_t *broken = Cvar_Get("h2\nh2_canary", "x", CVF_SAVED);
    // Zero tells the caller that there is nothing to write. Cvar_Get accepts a line break in a
    // name, so the refusal has to happen here.
    EXPECT_EQ(Cvar_FormatSavedLine(broken, line, sizeof(line)), 0);
    // Nor one too long for the line.
    const cvarEntry_t *huge = Cvar_Get(std::string(1100, 'h').c_str(), "x", CVF_SAVED);
    EXPECT_EQ(Cvar_FormatSavedLine(huge, line, sizeof(line)), 0);
    EXPECT_EQ(canaryCalls, 0);
}

// Kept last: a fatal error shuts the client and server halves down.
TEST_F(CvarTest, MissingParametersAreFatal) {
    EXPECT_THROW(Cvar_Get(nullptr, "x", 0), zaln::FatalError);
    EXPECT_NE(TakeOutput().find("Cvar_Get: NULL parameter"), std::string::npos);
    // The first fatal error leaves its state behind, so it is cleared before the second one is
    // provoked.
    Com_ClearErrorState();
    EXPECT_THROW(Cvar_Get("h2_nulldefault", nullptr, 0), zaln::FatalError);
    Com_ClearErrorState();
}

}  // namespace
