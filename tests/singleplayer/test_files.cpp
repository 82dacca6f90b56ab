// The single-player search path and pure rules (its own archive prefix,
// savegames and its demos from plain folders on a pure server, the short
// pure check, the missing list) and its file copy and rename services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/fs_test_util.h"
#include "tests/shim/expect.h"

namespace {

using zaln::test::OneFile;
using zaln::test::Remount;
using zaln::test::SearchPathListing;
using zaln::test::TakeOutput;
using zaln::tools::GameFolderBuilder;

class SpFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartFilesystemCore(); }
    void SetUp() override { ASSERT_TRUE(game_.WriteDefaultConfig()); }
    void TearDown() override { FS_SetPureLoadedList("", ""); }
    // A pure list naming the one pak of the search path.
    void GoPure() {
        for (searchEntry_t *s = fsState.searchPath; s; s = s->next) {
            if (s->pak) {
                FS_SetPureLoadedList(std::to_string(s->pak->checksum).c_str(), "main/pak0");
                return;
            }
        }
        FAIL() << "no pak mounted";
    }
    GameFolderBuilder game_{"zaln-spfiles"};
};

TEST_F(SpFiles, SpArchivesAreSearchedFirstAndMpArchivesNeverMounted) {
    for (const char *name : {"pak0.pk3", "mp_pak0.pk3", "sp_pak1.pk3", "zz_extra.pk3"})
        ASSERT_TRUE(game_.WritePk3(std::string("main/") + name, OneFile("f.txt", name)));
    Remount(game_);
    // A real "zz_" archive keeps its own name: only the sort key changes.
    EXPECT_EQ(SearchPathListing(game_.Root()),
              "Current search path:\n"
              "ROOT/main/sp_pak1.pk3 (1 files)\n"
              "ROOT/main/zz_extra.pk3 (1 files)\n"
              "ROOT/main/pak0.pk3 (1 files)\n"
              "ROOT/main\n"
              "ROOT/zaln\n"
              "\n");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("f.txt"), "sp_pak1.pk3");
}

TEST_F(SpFiles, APureServerLetsSavegamesDemosAndScriptsComeFromFolders) {
    ASSERT_TRUE(game_.WritePk3("main/pak0.pk3", OneFile("maps/a.bsp", "map")));
    for (const char *name : {"save/a.svg", "x.cfg", "ui/main.menu", "demos/d.dm_49", "demos/d.dm_60", "other.txt"})
        ASSERT_TRUE(game_.WriteFile(std::string("main/") + name, name));
    Remount(game_);
    GoPure();
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("save/a.svg"), "save/a.svg");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("x.cfg"), "x.cfg");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("demos/d.dm_49"), "demos/d.dm_49");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("ui/main.menu"), "<missing>");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("demos/d.dm_60"), "<missing>");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("other.txt"), "<missing>");
    // A map of the stock archive opens in this program.
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("maps/a.bsp"), "map");

    // Listings: savegames of plain folders, anything else from paks only.
    int count = 0;
    char **list = FS_ListDirectory("save", "svg", &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0], "a.svg");
    FS_ReleaseNameList(list);
    list = FS_ListDirectory("ui", "menu", &count);
    EXPECT_EQ(count, 0);
    FS_ReleaseNameList(list);
    list = FS_ListDirectory("maps", "bsp", &count);
    EXPECT_EQ(count, 1);
    FS_ReleaseNameList(list);

    // No reorder path: leaving the pure list does not restart the search path.
    FS_SetPureLoadedList("", "");
    EXPECT_EQ(TakeOutput().find("FS search reorder is required"), std::string::npos);
    EXPECT_EQ(fsState.reordered, 0);
}

TEST_F(SpFiles, ThePureCheckNamesTheContentPaksAndTheCheckOnly) {
    ASSERT_TRUE(game_.WritePk3("main/a.pk3", OneFile("a.txt", "a")));
    ASSERT_TRUE(game_.WritePk3("main/b.pk3", OneFile("b.txt", "b")));
    ASSERT_TRUE(game_.WritePk3("main/c.pk3", OneFile("c.txt", "c")));
    const int feed = 0x5150;
    zaln::test::MountOptions options;
    options.feed = feed;
    Remount(game_, options);
    fsState.looseFileMarker = 0;
    int sums[2], n = 0;
    for (searchEntry_t *s = fsState.searchPath; s; s = s->next) {
        if (!s->pak) continue;
        // The module file names' flags are not part of this text.
        s->pak->useFlags = n < 2 ? FS_PAKUSE_CONTENT : FS_PAKUSE_FRAGMENT2 | FS_PAKUSE_FRAGMENT3;
        if (n < 2) sums[n] = s->pak->pureChecksum;
        n++;
    }
    ASSERT_EQ(n, 3);
    const std::string expected = std::to_string(sums[0]) + " " + std::to_string(sums[1]) + " " +
                                 std::to_string(feed ^ sums[0] ^ sums[1] ^ 2) + " ";
    EXPECT_EQ(FS_ListReferencedPakPureSums(), expected);
}

TEST_F(SpFiles, StockArchivesOfTheBaseFolderAreListedMissing) {
    Remount(game_);
    EXPECT_TRUE(FS_IsBasePak("MAIN/SP_PAK3", "main"));
    EXPECT_TRUE(FS_IsBasePak("main\\mp_pak8", "main"));
    EXPECT_FALSE(FS_IsBasePak("main/mp_bin", "main"));
    FS_SetPureReferencedList("12345 678", "main/pak0 basevd/pak1");
    char missing[1024];
    ASSERT_TRUE(FS_ListMissingPaks(missing, sizeof(missing), 0));
    EXPECT_STREQ(missing, "main/pak0.pk3\n");
    FS_SetPureReferencedList("", "");
}

TEST_F(SpFiles, CopyGameFileCopiesInsideTheGameFolderSilently) {
    Remount(game_);
    ASSERT_TRUE(game_.WriteFile("main/save/current.svg", std::string("save\0data", 9)));
    TakeOutput();
    FS_CopyGameFile("save/current.svg", "save/slot1/copy.svg");
    EXPECT_EQ(game_.Read("main/save/slot1/copy.svg"), std::string("save\0data", 9));
    EXPECT_EQ(TakeOutput(), "");

    FS_CopyGameFile("save/missing.svg", "save/none.svg");
    EXPECT_FALSE(game_.Exists("main/save/none.svg"));
    EXPECT_EQ(TakeOutput(), "");

    ASSERT_TRUE(game_.WriteFile("main/journal.dat", "j"));
    FS_CopyGameFile("journal.dat", "save/j.svg");
    EXPECT_FALSE(game_.Exists("main/save/j.svg"));
    EXPECT_EQ(TakeOutput(), "Ignoring journal files\n");

    FS_CopyGameFile("save/current.svg", "../outside.svg");
    EXPECT_FALSE(game_.Exists("outside.svg"));
}

// The server game's copy of a savegame over another: cut short by a
// file-size limit, the fatal short write leaves the old savegame whole and
// nothing beside it; without the limit the copy replaces it.
TEST_F(SpFiles, CopyGameFileCutShortLeavesTheOldSavegameWhole) {
    Remount(game_);
    const std::string big = zaln::test::NumberedBytes(200 * 1024);
    ASSERT_TRUE(game_.WriteFile("main/save/big.svg", big));
    ASSERT_TRUE(game_.WriteFile("main/save/current.svg", "old save"));
    std::string message;
    {
        zaln::test::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.ok());
        message = zaln::test::ExpectFatal([] { FS_CopyGameFile("save/big.svg", "save/current.svg"); });
    }
    EXPECT_EQ(message, "Short write in FS_Copyfiles()\n");
    const std::string kept = game_.Read("main/save/current.svg");
    EXPECT_TRUE(kept == "old save") << kept.size() << " bytes";
    const std::vector<std::string> savegames = {"big.svg", "current.svg"};
    EXPECT_EQ(zaln::test::FolderEntries(game_.Path("main/save")), savegames);

    FS_CopyGameFile("save/big.svg", "save/current.svg");
    EXPECT_TRUE(game_.Read("main/save/current.svg") == big);
    EXPECT_EQ(zaln::test::FolderEntries(game_.Path("main/save")), savegames);
}

// The searches have no filter: module code is extracted from its pak, but
// a loose copy that the search finds first is opened and refused, never
// passed over for the pak's nor written out.
TEST_F(SpFiles, ModuleExtractionSearchesFoldersTooAndRefusesALooseCopy) {
    const std::string target = game_.Path("out/cgamex64.so"), other = game_.Path("out2/cgamex64.so");
    ASSERT_TRUE(game_.WritePk3("main/pak3.pk3", OneFile("cgamex64.so", "stock module")));
    zaln::test::MountOptions options;
    options.game = "mymod";
    Remount(game_, options);
    EXPECT_EQ(FS_ExtractPakFileToDisk(target.c_str(), "mymod", "cgamex64.so"), 1);
    EXPECT_EQ(game_.Read("out/cgamex64.so"), "stock module");

    // The mod's folder is searched before the base folder's paks.
    ASSERT_TRUE(game_.WriteFile("mymod/cgamex64.so", "loose module"));
    EXPECT_EQ(FS_ExtractPakFileToDisk(other.c_str(), "mymod", "cgamex64.so"), 0);
    EXPECT_FALSE(game_.Exists("out2/cgamex64.so"));
}

TEST_F(SpFiles, RenamesReplaceTheTargetAndKeepItWithoutASource) {
    Remount(game_);
    ASSERT_TRUE(game_.WriteFile("main/save/new.svg", "new"));
    ASSERT_TRUE(game_.WriteFile("main/save/old.svg", "old"));
    FS_Rename("save/new.svg", "save/old.svg");
    EXPECT_EQ(game_.Read("main/save/old.svg"), "new");
    EXPECT_FALSE(game_.Exists("main/save/new.svg"));

    // Without a source the target stays.
    TakeOutput();
    FS_Rename("save/new.svg", "save/old.svg");
    EXPECT_EQ(game_.Read("main/save/old.svg"), "new");
    EXPECT_NE(TakeOutput().find("does not exist"), std::string::npos);
    FS_SV_Rename("main/save/gone.svg", "main/save/old.svg");
    EXPECT_EQ(game_.Read("main/save/old.svg"), "new");

    FS_SV_Rename("main/save/old.svg", "main/save/root.svg");
    EXPECT_EQ(game_.Read("main/save/root.svg"), "new");
    FS_SV_Rename("main/save/root.svg", "../root.svg");
    EXPECT_TRUE(game_.Exists("main/save/root.svg"));
}

}  // namespace
