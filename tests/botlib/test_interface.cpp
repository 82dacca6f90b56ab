// The library's tables and lifecycle, its variables, log and tagged memory.
#include <filesystem>
#include <fstream>

#include "tests/botlib/botlib_fixture.h"
#include "tests/shim/shim.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;

using BotLibInterface = BotLibTest;

// A caller built for another interface version gets null instead of a table whose slots might not
// match its own. The refusal itself has to be printed, so the import functions must be in place
// before the versions are compared.
TEST_F(BotLibInterface, WrongVersionPrintsThroughTheCopiedImportsAndGivesNoTable) {
    EXPECT_EQ(BotLib_BuildExports(1, &imports.table), nullptr);
    ASSERT_EQ(imports.prints.size(), 1u);
    EXPECT_EQ(imports.prints[0].kind, BPT_ERROR);
    EXPECT_EQ(imports.prints[0].text, "Mismatched BOTLIB_API_VERSION: expected 2, got 1\n");
}

TEST_F(BotLibInterface, EverySlotIsFilledAndTheTwinSlotsAgree) {
    // Views the table as a flat array of pointers. This works only as long as the table holds
    // nothing but pointers of one size, so a plain data field added to it would break the slot
    // checks below.
    void *const *slots = reinterpret_cast<void *const *>(exports);
    for (int i = 0; i < BOTLIB_EXPORT_SLOTS; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    // Pins the size of the table for both flavours. Callers reach the entries by position, so an
    // added or removed entry must show up here.
    EXPECT_EQ(BOTLIB_EXPORT_SLOTS, kIsSinglePlayer ? 137 : 136);
    // The shared numbers are turned into slots first, because the extra single-player entry moves
    // the ones behind it by one. With raw indices the check would compare other entries in that
    // flavour.
    EXPECT_EQ(slots[BotLib_SlotOfShared(37)], slots[BotLib_SlotOfShared(39)]);
    EXPECT_EQ(exports->BotAct_Crouch, exports->BotAct_Crouch2);
#if defined(ZALN_FLAVOUR_SP)
    // The single-player table's own slot sits between the attack spot and
    // the box blocking, which it pushes one further.
    EXPECT_EQ(slots[19], reinterpret_cast<void *>(exports->AAS_FirstRoutePointSeeingGoal));
    EXPECT_EQ(slots[20], reinterpret_cast<void *>(exports->AAS_BlockAreasInBox));
    // The test entry closes the table: with 137 slots the last index is 136.
    EXPECT_EQ(slots[136], reinterpret_cast<void *>(exports->Test));
#else
    EXPECT_EQ(slots[19], reinterpret_cast<void *>(exports->AAS_BlockAreasInBox));
#endif
    // The do-nothing entries and the test entry are safe to call.
    exports->AAS_Unused16(nullptr, 1, 2);
    exports->BotAct_Unused46(0, 1.0f);
    EXPECT_EQ(exports->Test(7, nullptr, nullptr, nullptr), 0);
}

// Every entry tried here must check for setup before it touches its arguments or any state, and
// that includes shutdown itself.
TEST_F(BotLibInterface, EntriesBeforeSetupNameThemselvesAndReturnNotSetup) {
    botEntityUpdate_t state{};
    EXPECT_EQ(exports->BotLoadMap("sample"), BLR_NOT_SETUP);
    EXPECT_EQ(exports->BotStartFrame(1.0f), BLR_NOT_SETUP);
    EXPECT_EQ(exports->BotUpdateEntity(0, &state), BLR_NOT_SETUP);
    EXPECT_EQ(exports->BotLibShutdown(), BLR_NOT_SETUP);
    // The messages gather in the order of the calls, and each starts with the name of the entry
    // that was refused.
    EXPECT_EQ(imports.Printed(BPT_ERROR),
              "BotLoadMap: bot library used before being setup\n"
              "BotStartFrame: bot library used before being setup\n"
              "BotUpdateEntity: bot library used before being setup\n"
              "BotLibShutdown: bot library used before being setup\n");
}

TEST_F(BotLibInterface, SetupReadsItsVariablesAndShutdownForgetsThem) {
    // Set before the init on purpose: init only creates the variables that are missing, so this 16
    // survives while maxclients gets its default.
    exports->BotLibSetVariable("maxentities", "16");
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("------- BotLib Initialization -------\n"));
    char value[32];
    exports->BotLibGetVariable("maxclients", value, sizeof(value));
    EXPECT_STREQ(value, "128");  // created with its default
    exports->BotLibGetVariable("MAXENTITIES", value, sizeof(value));
    EXPECT_STREQ(value, "16");  // names compare without case; the set value stands

    botEntityUpdate_t state{};
    // Drops the init output and anything before it, so the error text compared below holds just
    // the two range messages.
    imports.prints.clear();
    // The last number reaches the entity update, which has no world yet.
    EXPECT_EQ(exports->BotUpdateEntity(15, &state), BLR_NO_AAS);
    // With maxentities at 16 the valid numbers run from 0 to 15. The count itself is the first
    // number refused, and the range is checked before the world is asked for.
    EXPECT_EQ(exports->BotUpdateEntity(16, &state), BLR_INVALID_ENTITY);
    EXPECT_EQ(exports->BotUpdateEntity(-1, &state), BLR_INVALID_ENTITY);
    EXPECT_EQ(imports.Printed(BPT_ERROR), "BotUpdateEntity: invalid entity number 16, [0, 16]\n"
                                          "BotUpdateEntity: invalid entity number -1, [0, 16]\n");
    EXPECT_EQ(exports->BotLoadMap("sample"), BLR_CANNOT_OPEN_AAS);  // no area files here
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("------------ Map Loading ------------\n"));
    // A failed map load does not undo the setup, so frames can still be run afterwards.
    EXPECT_EQ(exports->BotStartFrame(0.05f), BLR_OK);

    EXPECT_EQ(exports->BotLibShutdown(), BLR_OK);
    exports->BotLibGetVariable("maxentities", value, sizeof(value));
    // Shutdown drops the variables, and an unknown name reads as an empty string. A host that
    // wants its own values again has to set them before the next init.
    EXPECT_STREQ(value, "");
    imports.prints.clear();
    // The first shutdown put the library back into the state before setup, so a second one is
    // refused like any other early call.
    EXPECT_EQ(exports->BotLibShutdown(), BLR_NOT_SETUP);
    EXPECT_EQ(imports.Printed(BPT_ERROR), "BotLibShutdown: bot library used before being setup\n");
}

TEST_F(BotLibInterface, ShutdownReportsSourceHandlesLeftOpen) {
    imports.files["scripts/left.txt"] = "a b";
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    const int handle = exports->PC_OpenSourceHandle("scripts/left.txt");
    ASSERT_GT(handle, 0);
    // An open handle is reported but does not make the shutdown fail.
    EXPECT_EQ(exports->BotLibShutdown(), BLR_OK);
    EXPECT_EQ(imports.Printed(BPT_ERROR), "file scripts/left.txt still open in precompiler\n");
    // The handle stays usable until it is closed.
    pcHandleToken_t token;
    EXPECT_EQ(exports->PC_HandleReadToken(handle, &token), 1);
    EXPECT_STREQ(token.string, "a");
}

// The size counts the terminator, and the call returns 0 in each case tried here, so the return
// value does not tell a missing name or a cut value from a full copy.
TEST_F(BotLibInterface, GetVariableCopiesWithinTheBufferAndIgnoresNoRoom) {
    exports->BotLibSetVariable("name", "abcdef");
    // Filled with a marker so that a write made in spite of a zero or negative size would be seen.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(exports->BotLibGetVariable("name", buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(exports->BotLibGetVariable("name", buffer, -5), 0);
    EXPECT_EQ(buffer[0], 'x');
    // One byte has room for the terminator alone, and it must be written for an unknown name too.
    EXPECT_EQ(exports->BotLibGetVariable("missing", buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc".
    EXPECT_EQ(exports->BotLibGetVariable("name", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "abc");
}

// Parsing is all or nothing: one character that is neither a digit nor the first point makes the
// whole value 0. So "-3" and "1e3" give 0 and not -3 or 1, while a point without digits behind it
// is accepted.
TEST_F(BotLibInterface, VariableValuesReadDigitsAndOnePointOnly) {
    const struct {
        const char *text;
        float value;
    } cases[] = {
        {"12.5", 12.5f}, {"0.25", 0.25f}, {"-3", 0}, {"1.2.3", 0}, {"", 0}, {"1e3", 0}, {"1.", 1}, {"007", 7},
    };
    for (const auto &c : cases) {
        EXPECT_FLOAT_EQ(LibVar_ParseFloat(c.text), c.value) << c.text;
        LibVar_Assign("v", c.text);
        // Set as "v" and read as "V", which checks on the way that names compare without case.
        EXPECT_FLOAT_EQ(LibVar_ReadValue("V"), c.value) << c.text;
    }
    // A default is taken only for a name not yet known.
    exports->BotLibSetVariable("nooptimize", "0");
    // The name is already known with the value 0, so the default 1 is ignored. The next name is
    // new and is created with its default, which the string read confirms.
    EXPECT_EQ(LibVar_ValueOrDefault("nooptimize", "1"), 0);
    EXPECT_EQ(LibVar_ValueOrDefault("max_levelitems", "256"), 256);
    EXPECT_STREQ(LibVar_ReadString("max_levelitems"), "256");
    EXPECT_EQ(LibVar_ReadValue("absent"), 0);
    EXPECT_EQ(LibVar_Find("absent"), nullptr);  // reading does not create
}

TEST_F(BotLibInterface, LogIsOffUnlessTheLogVariableIsSet) {
    const std::filesystem::path dir = PrivateFolder() / "log";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "bot.log").string();

    // With the variable unset the open does nothing at all: it leaves no file and prints no
    // message.
    BotLog_Open(path.c_str());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(imports.prints.empty());

    LibVar_Assign("log", "1");
    BotLog_Open("");
    EXPECT_EQ(imports.TakePrinted(), "openlog <filename>\n");
    BotLog_Open(path.c_str());
    EXPECT_EQ(imports.TakePrinted(), "Opened log " + path + "\n");
    // A second open is refused while a log is open, and the first log stays in use: the lines
    // written below still land in it.
    BotLog_Open(path.c_str());
    EXPECT_EQ(imports.Printed(BPT_ERROR), "log file " + path + " is already opened\n");
    imports.prints.clear();
    BotLog_Printf("areas %d", 12);
    BotLog_Printf(" done\n");
    {
        std::ifstream in(path, std::ios::binary);  // flushed at once
        // Read while the log is still open, so the text is there only if each write reached the
        // file without waiting for the close.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "areas 12 done\n");
    }
    BotLog_Close();
    EXPECT_EQ(imports.TakePrinted(), "Closed log " + path + "\n");
    BotLog_Printf("after close");  // does nothing
    BotLog_Close();
    EXPECT_TRUE(imports.prints.empty());

    // The log does not create folders, so a path through a missing one fails with an error. The
    // variable is still set here, otherwise the open would be silent.
    BotLog_Open((dir / "missing" / "x.log").string().c_str());
    EXPECT_EQ(imports.Printed(BPT_ERROR), "can't open the log file " + (dir / "missing" / "x.log").string() + "\n");
}

// The variable has to be set before init, since that is when the log is opened. Shutdown closes it
// again without a separate call.
TEST_F(BotLibInterface, SetupOpensTheLogInTheWorkingFolderWhenAskedTo) {
    exports->BotLibSetVariable("log", "1");
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("Opened log botlib.log\n"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::current_path() / "botlib.log"));
    EXPECT_EQ(exports->BotLibShutdown(), BLR_OK);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("Closed log botlib.log\n"));
}

// Covers the three ways to get a block, the tag that tells their origin apart, and the release,
// which depends on that tag.
TEST_F(BotLibInterface, BlocksCarryTheirTagAndStayAligned) {
    void *zone = BotMem_Alloc(10);
    void *cleared = BotMem_Cleared(100);
    void *hunk = BotMem_HunkCleared(24);
    for (void *b : {zone, cleared, hunk}) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    }
    uint32_t tag;
    // The tag sits in the four bytes right before the returned address. Code that writes in front
    // of a block would destroy it, and the release could no longer tell zone from hunk.
    std::memcpy(&tag, static_cast<byte *>(zone) - 4, 4);
    EXPECT_EQ(tag, BOTMEM_TAG_ZONE);
    std::memcpy(&tag, static_cast<byte *>(hunk) - 4, 4);
    EXPECT_EQ(tag, BOTMEM_TAG_HUNK);
    for (int i = 0; i < 100; i++) EXPECT_EQ(static_cast<byte *>(cleared)[i], 0);

    // The plain and the cleared block come from the zone; the hunk block is not counted.
    EXPECT_EQ(imports.ZoneBlocks(), 2u);
    BotMem_Free(hunk);  // hunk blocks stay until the hunk is cleared
    // Null is accepted and ignored, so callers need no check of their own.
    BotMem_Free(nullptr);
    EXPECT_EQ(imports.ZoneBlocks(), 2u);
    BotMem_Free(zone);
    BotMem_Free(cleared);
    EXPECT_EQ(imports.ZoneBlocks(), 0u);

    // From here the zone gives out nothing. Both functions must pass the null on, and the cleared
    // one must test for it before it writes its zeros.
    imports.failZone = true;
    EXPECT_EQ(BotMem_Alloc(8), nullptr);
    EXPECT_EQ(BotMem_Cleared(8), nullptr);
}

}  // namespace
}  // namespace zaln::test
