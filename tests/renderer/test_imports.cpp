// The engine services the renderer imports, as the client fills the table,
// against the real core: each slot has the effect the renderer relies on.
#include <string>

#include "tests/renderer/renderer_fixture.h"

namespace zaln::test {
namespace {

using ImportTest = RendererTest;

// A command handler takes no arguments and returns nothing, so a file-level counter is how a test
// sees that it ran.
int importedCommandRuns;
void ImportedCommand() { importedCommandRuns++; }

TEST_F(ImportTest, PrintLevelsReachTheConsoleAsTheRendererExpects) {
    // Level 0 prints as it is and level 2 with the prefix ^3. Level 1 gets ^1 but appears only
    // while developer is on. Levels 3 and -1 stay silent even with developer on, so an unknown
    // level is ignored.
    struct {
        int level;
        const char *developer;
        const char *printed;
    } const cases[] = {
        {0, "0", "plain 5\n"},    {1, "0", ""},  {1, "1", "^1plain 5\n"},
        {2, "0", "^3plain 5\n"},  {3, "1", ""},  {-1, "1", ""},
    };
    for (const auto &c : cases) {
        Set("developer", c.developer);
        // Drops whatever changing the setting may have printed, so the comparison sees the message
        // alone.
        TakeOutput();
        ri.printMessage(c.level, "plain %d\n", 5);
        EXPECT_EQ(TakeOutput(), c.printed) << c.level << " developer " << c.developer;
    }
    Set("developer", "0");
}

TEST_F(ImportTest, ErrorsEndTheGameOrTheProgram) {
    // The returned text is the formatted message. A drop and a fatal error are caught by different
    // helpers, so mixing up the two levels would fail here.
    EXPECT_EQ(ExpectDrop([] { ri.raiseError(ERRLVL_DROP, "drop %d", 1); }), "drop 1");
    EXPECT_EQ(ExpectFatal([] { ri.raiseError(ERRLVL_FATAL, "fatal %d", 2); }), "fatal 2");
}

TEST_F(ImportTest, ClockIsTheEngineClockTimesTheTimeScale) {
    SetTime(5000);
    EXPECT_EQ(ri.scaledMilliseconds(), 5000);
    Set("timescale", "0.5");
    EXPECT_EQ(ri.scaledMilliseconds(), 2500);
    Set("timescale", "1");
}

TEST_F(ImportTest, MemoryServices) {
    // The mark has to be set before the allocation, because hunkClearToMark gives back only what
    // was taken after it.
    Hunk_RecordMark();
    auto *block = static_cast<byte *>(ri.hunkAlloc(4096, 1));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; i++) ASSERT_EQ(block[i], 0);
    // Measured with the block still held, so clearing has to raise the free space by exactly its
    // 4096 bytes.
    const int free = Hunk_FreeSpace();
    ri.hunkClearToMark();
    EXPECT_EQ(Hunk_FreeSpace(), free + 4096);

    void *first = ri.hunkAllocTemp(100);
    void *second = ri.hunkAllocTemp(200);
    // Temporary blocks are released in the reverse order of their allocation.
    ri.hunkFreeTemp(second);
    ri.hunkFreeTemp(first);
    EXPECT_EQ(Hunk_FreeSpace(), free + 4096);

    // Renderer blocks go one at a time or all together.
    void *one = ri.zoneAlloc(64);
    ri.zoneFree(one);
    void *a = ri.zoneAlloc(64);
    // The pointer isn't kept: only zoneFreeRendererBlocks can release this block.
    ri.zoneAlloc(128);
    void *general = Z_Malloc(32);
    ri.zoneFreeRendererBlocks();
    // Freed already: a second release is caught; other owners keep theirs.
    EXPECT_EQ(ExpectFatal([a] { Z_Free(a); }).find("Z_Free"), 0u);
    Z_Free(general);
}

TEST_F(ImportTest, SettingsAndCommands) {
    cvarEntry_t *var = ri.cvarRegister("rtest_value", "12", CVF_CHEAT | CVF_WRITE_PROTECTED);
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->integer, 12);
    // Registering again returns the same entry, so pointers kept by the renderer stay valid.
    EXPECT_EQ(ri.cvarRegister("rtest_value", "99", 0), var);
    var->modified = 0;
    // The set goes through although the variable is registered as write-protected and cheat, and
    // it updates the string, the number and the modified flag together.
    ri.cvarSetValue("rtest_value", "3.5");
    EXPECT_STREQ(var->string, "3.5");
    EXPECT_FLOAT_EQ(var->value, 3.5f);
    EXPECT_EQ(var->modified, 1);

    importedCommandRuns = 0;
    ri.commandAdd("rtest_command", ImportedCommand);
    // EXEC_WHEN_NOW runs the command before returning, so the counter can be checked on the next
    // line.
    ri.commandBufferExec(EXEC_WHEN_NOW, "rtest_command a b\n");
    EXPECT_EQ(importedCommandRuns, 1);
    Cmd_SplitLine("rtest_command a b");
    EXPECT_EQ(ri.commandArgCount(), 3);
    EXPECT_STREQ(ri.commandArg(2), "b");
    // An index past either end gives an empty string and never null, so callers can compare
    // without a check.
    EXPECT_STREQ(ri.commandArg(3), "");
    EXPECT_STREQ(ri.commandArg(-1), "");
    ri.commandRemove("rtest_command");
    ri.commandRemove("rtest_never_added");
    EXPECT_NE(Execute("rtest_command").find("Unknown command"), std::string::npos);
}

TEST_F(ImportTest, FileServices) {
    const char data[] = "rendered bytes";
    // The terminating zero is left out, so 14 bytes are stored. The string comparison further down
    // therefore relies on fileRead adding a zero after the data.
    ri.fileWrite("rtest/file.txt", data, static_cast<int>(sizeof(data) - 1));
    EXPECT_EQ(ri.fileRead("rtest/file.txt", nullptr), static_cast<int>(sizeof(data) - 1));
    void *buffer = nullptr;
    ASSERT_EQ(ri.fileRead("rtest/file.txt", &buffer), static_cast<int>(sizeof(data) - 1));
    EXPECT_STREQ(static_cast<const char *>(buffer), "rendered bytes");
    ri.fileFree(buffer);

    // Any non-null value will do: it shows that fileRead itself clears the pointer when the file
    // is missing.
    buffer = &buffer;
    EXPECT_LE(ri.fileRead("rtest/missing.txt", &buffer), 0);
    EXPECT_EQ(buffer, nullptr);

    int count = 0;
    char **names = ri.fileList("rtest", ".txt", &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(names[0], "file.txt");
    ri.fileListFree(names);
}

// The slots reach the cinematic player: a missing film gives no handle, a
// free handle is idle and one out of range has ended.
TEST_F(ImportTest, CinematicSlotsReachThePlayer) {
    EXPECT_EQ(ri.cinematicStart("video/intro.roq", 0, 0, 256, 256, 0), -1);
    EXPECT_EQ(ri.cinematicRun(0), 0);
    EXPECT_EQ(ri.cinematicRun(99), 2);
    ri.cinematicUpload(0);
    ri.cinematicUpload(99);
}

}  // namespace
}  // namespace zaln::test
