// The search path: mount order, roots and game folders, restarts, the pure
// reorder, and handles that outlive a restart.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/fs_test_util.h"

namespace {

using zaln::test::MountOptions;
using zaln::test::OneFile;
using zaln::test::Remount;
using zaln::test::SearchPathListing;
using zaln::tools::GameFolderBuilder;
using zaln::tools::Pk3Method;
using zaln::tools::Pk3Writer;

// Builds folders on disk, remounts, and compares the printed search path, with the temporary root
// shown as ROOT. The default.cfg written in SetUp is needed: a restart on a folder without one
// raises an error, as a test below shows.
class SearchPathTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartFilesystemCore(); }
    void SetUp() override { ASSERT_TRUE(game_.WriteDefaultConfig()); }
    GameFolderBuilder game_{"zaln-path"};
};

TEST_F(SearchPathTest, PaksOfOneFolderAreSearchedLastSortedFirstAndSpPaksSkipped) {
    for (const char *name : {"a.pk3", "mp_x.pk3", "b.pk3", "sp_y.pk3", "MP_z.pk3", "zz_maps.pk3"})
        ASSERT_TRUE(game_.WritePk3(std::string("main/") + name, OneFile("f.txt", name)));
    Remount(game_);
    // The names are sorted without regard to case and searched from the end. The lower-case "mp_"
    // prefix lifts mp_x.pk3 above zz_maps.pk3, while "MP_z" is sorted as an ordinary name;
    // sp_y.pk3 is not mounted.
    EXPECT_EQ(SearchPathListing(game_.Root()),
              "Current search path:\n"
              "ROOT/main/mp_x.pk3 (1 files)\n"
              "ROOT/main/zz_maps.pk3 (1 files)\n"
              "ROOT/main/MP_z.pk3 (1 files)\n"
              "ROOT/main/b.pk3 (1 files)\n"
              "ROOT/main/a.pk3 (1 files)\n"
              "ROOT/main\n"
              "ROOT/zaln\n"
              "\n");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("f.txt"), "mp_x.pk3");
}

TEST_F(SearchPathTest, EveryRootAndGameFolderInTheirOrder) {
    GameFolderBuilder home("zaln-home"), cd("zaln-cd");
    MountOptions options;
    options.home = home.Root();
    options.cd = cd.Root();
    options.game = "mymod";
    options.baseGame = "basemod";
    Remount(game_, options);
    std::string listing = SearchPathListing(game_.Root());
    const std::string h = home.Root(), c = cd.Root();
    // Game folders form the outer order: mod, base mod, main. Within each one home comes before
    // base and base before cd. The built-in folder appears once, at the end, under the base path
    // only.
    EXPECT_EQ(listing,
              "Current search path:\n" + h + "/mymod\nROOT/mymod\n" + c + "/mymod\n" + h + "/basemod\nROOT/basemod\n" +
                  c + "/basemod\n" + h + "/main\nROOT/main\n" + c + "/main\nROOT/zaln\n\n");
    EXPECT_STREQ(FS_CurrentGameFolder(), "mymod");

    // Writes land below the home path in the current game folder.
    fsHandle_t f = FS_FOpenFileWrite("out/written.txt");
    // Zero is the failure value for handles, so it must be ruled out before writing.
    ASSERT_NE(f, 0);
    FS_Write("w", 1, f);
    FS_CloseHandle(f);
    // The folder "out" did not exist before; opening the file for writing had to create it.
    EXPECT_EQ(home.Read("mymod/out/written.txt"), "w");
}

TEST_F(SearchPathTest, SameFoldersAreNotMountedTwice) {
    MountOptions options;
    options.home = game_.Root();
    // Home equals base, and both game folder settings name main, one of them in capitals. Each of
    // these would add the same directories again if the comparison missed it.
    options.baseGame = "MAIN";
    options.game = "main";
    Remount(game_, options);
    EXPECT_EQ(SearchPathListing(game_.Root()), "Current search path:\nROOT/main\nROOT/zaln\n\n");
}

// Where the file system tells letter case apart, a home path that differs
// from the base path only in case is a folder of its own: it is searched,
// root-relative reads fall back from it to the base path, and its paks are
// downloads, not the installation.
TEST_F(SearchPathTest, AHomePathDifferingOnlyInCaseIsAFolderOfItsOwn) {
    // Fails instead of skipping: on a platform that ignores case the two folders would be one, and
    // none of the expectations below could hold.
    if constexpr (FS_OS_PATHS_IGNORE_CASE) GTEST_FAIL() << "built for a platform that ignores case";
    ASSERT_TRUE(game_.WriteDefaultConfig());
    // The base path is the subfolder "game" here, so the default.cfg in the fixture's own root
    // does not serve it.
    ASSERT_TRUE(game_.WriteFile("game/main/default.cfg", "// base\n"));
    // Lies beside the game folders, not in one, so only a root-relative read can find it.
    ASSERT_TRUE(game_.WriteFile("game/base-only.dat", "base"));
    ASSERT_TRUE(game_.WriteFile("GAME/main/home-only.cfg", "home"));
    ASSERT_TRUE(game_.WritePk3("GAME/main/pak3.pk3", OneFile("cgame_mp_x64.so", "downloaded")));
    MountOptions options;
    options.base = game_.Path("game");
    options.home = game_.Path("GAME");
    Remount(game_, options);
    EXPECT_EQ(SearchPathListing(game_.Root()), "Current search path:\n"
                                               "ROOT/GAME/main/pak3.pk3 (1 files)\n"
                                               "ROOT/GAME/main\n"
                                               "ROOT/game/main\n"
                                               "ROOT/game/zaln\n\n");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("home-only.cfg"), "home");
    fsHandle_t h = 0;
    // 4 is the length of "base": the file is absent below home and the read went on to the base
    // path.
    EXPECT_EQ(FS_SV_FOpenFileRead("base-only.dat", &h), 4);
    FS_CloseHandle(h);
    // The pak lies in GAME, the home path. Comparing the two roots without case would take it for
    // part of the installation.
    EXPECT_EQ(FS_FileSourceKind("cgame_mp_x64.so"), FS_SOURCE_DOWNLOADED_PAK);
}

TEST_F(SearchPathTest, GameFoldersThatAreNotOnePlainComponentFallBack) {
    // Establishes a valid game first, so that falling back has a value to return to that differs
    // from the default.
    MountOptions good;
    good.game = "goodmod";
    Remount(game_, good);
    for (const char *bad : {"../evil", "a/b", "a\\b", "c:x", "x::y", ".."}) {
        MountOptions options;
        options.game = bad;
        Remount(game_, options);
        // The cvar itself is rewritten, not just the folder in use, so the refused value cannot
        // come back at the next restart.
        EXPECT_STREQ(Cvar_StringOf("fs_game"), "goodmod") << bad;
        EXPECT_STREQ(FS_CurrentGameFolder(), "goodmod") << bad;
    }
    MountOptions badBase;
    badBase.baseGame = "../../etc";
    Remount(game_, badBase);
    // No base game was set before, so the fallback is the empty string.
    EXPECT_STREQ(Cvar_StringOf("fs_basegame"), "");
    EXPECT_EQ(SearchPathListing(game_.Root()).find("etc"), std::string::npos);
}

TEST_F(SearchPathTest, OnlyTheFirst1024PakNamesOfAFolderMount) {
    // One empty archive image is built once and written under 1100 names, as only the names
    // matter.
    const std::string empty = Pk3Writer().BuildRaw();
    for (int i = 0; i < 1100; i++) {
        char name[64];
        // The zero padding makes sorted order equal to numeric order, so the 1024 names that mount
        // are p0000 to p1023.
        std::snprintf(name, sizeof(name), "main/p%04d.pk3", i);
        ASSERT_TRUE(game_.WriteFile(name, empty));
    }
    Remount(game_);
    std::string listing = SearchPathListing(game_.Root());
    size_t paks = 0;
    // Looks for the extension with the opening bracket of the entry count, which the listing
    // prints once per pak. The increment moves past the match just found.
    for (size_t at = 0; (at = listing.find(".pk3 (", at)) != std::string::npos; at++) paks++;
    EXPECT_EQ(paks, 1024u);
    EXPECT_NE(listing.find("p1023.pk3"), std::string::npos);
    EXPECT_EQ(listing.find("p1024.pk3"), std::string::npos);
}

TEST_F(SearchPathTest, RestartIfChangedOnlyForANewFeedOrGame) {
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", OneFile("a.txt", "abc")));
    Remount(game_);
    fsHandle_t plain = FS_FOpenFileWrite("keep.txt");
    ASSERT_NE(plain, 0);
    const std::string pure0 = FS_ListLoadedPakPureSums();
    // The feed is 0 already and the game has not changed, so nothing is remounted and the lists
    // stay as they are.
    EXPECT_EQ(FS_RestartIfChanged(0), 0);
    EXPECT_EQ(FS_ListLoadedPakPureSums(), pure0);
    // A new feed has to remount, because the pure checksums are keyed with it when a pak is
    // loaded.
    EXPECT_EQ(FS_RestartIfChanged(77), 1);
    EXPECT_NE(FS_ListLoadedPakPureSums(), pure0);
    EXPECT_NE(fsState.handles[plain].plain, nullptr) << "the engine's own files stay open";
    // The feed stays 77 from here on, so the changed game folder alone must cause the restart.
    Cvar_ForceSet("fs_game", "other");
    EXPECT_EQ(FS_RestartIfChanged(77), 1);
    EXPECT_STREQ(FS_CurrentGameFolder(), "other");
    FS_CloseHandle(plain);
}

// "N files in pk3 files" counts the entries of the paks mounted now: a
// restart counts each pak once more only when it is mounted once more.
TEST_F(SearchPathTest, ThePk3FileTotalCountsWhatIsMounted) {
    Pk3Writer three;
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) three.Add(name, name);
    Pk3Writer two;
    for (const char *name : {"d.txt", "e.txt"}) two.Add(name, name);
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", three));
    ASSERT_TRUE(game_.WritePk3("mymod/mod1.pk3", two));
    Remount(game_);
    EXPECT_EQ(FS_Pk3FileTotal(), 3);

    // What start-up printed last, after its closing rule.
    const auto totalLine = [] {
        const std::string out = zaln::test::TakeOutput();
        const size_t at = out.rfind("-\n");
        return at == std::string::npos ? out : out.substr(at + 2);
    };
    // Drops what Remount printed, so the first check sees the restart below alone.
    zaln::test::TakeOutput();
    FS_Reinitialize(11);
    EXPECT_EQ(totalLine(), "3 files in pk3 files\n");
    EXPECT_EQ(FS_RestartIfChanged(12), 1);
    EXPECT_EQ(totalLine(), "3 files in pk3 files\n");
    // The mod adds its two entries to the three of main, giving 5. Going back below must give 3
    // again, which a total that only ever grows could not.
    Cvar_ForceSet("fs_game", "mymod");
    EXPECT_EQ(FS_RestartIfChanged(12), 1);
    EXPECT_EQ(totalLine(), "5 files in pk3 files\n");
    Cvar_ForceSet("fs_game", "");
    EXPECT_EQ(FS_RestartIfChanged(12), 1);
    EXPECT_EQ(totalLine(), "3 files in pk3 files\n");
    EXPECT_EQ(FS_Pk3FileTotal(), 3);
}

TEST_F(SearchPathTest, HandlesOnPakEntriesReadOnAcrossARestart) {
    std::string data;
    for (int i = 0; i < 300000; i++) data.push_back(char('A' + (i * 13) % 26));
    Pk3Writer pk3;
    pk3.Add("long.txt", data);
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", pk3));
    Remount(game_);

    // Three ways to hold the same entry: through the pak's shared archive, through a handle opened
    // with the last argument 1, and through the module interface. The first two must survive the
    // restart; the third is closed by it.
    fsHandle_t shared = 0, own = 0, module = 0;
    ASSERT_EQ(FS_FOpenFileRead("long.txt", &shared, 0), int(data.size()));
    ASSERT_EQ(FS_FOpenFileRead("long.txt", &own, 1), int(data.size()));
    ASSERT_EQ(FSH_FOpenFile("long.txt", &module, FS_MODE_READ), int(data.size()));
    std::string first(1000, '\0');
    // Moves both handles off the start, so that reading on can be told from starting again. The
    // content of this first piece is not checked.
    ASSERT_EQ(FS_Read(first.data(), 1000, shared), 1000);
    ASSERT_EQ(FS_Read(first.data(), 1000, own), 1000);

    FS_Reinitialize(5);  // frees every pak record the handles were opened on
    EXPECT_EQ(fsState.handles[module].archive, nullptr) << "module read handles are closed";
    for (fsHandle_t h : {shared, own}) {
        std::string rest(data.size(), '\0');
        // Asks for the full size with 1000 bytes already used, so the short count proves that the
        // position was kept.
        EXPECT_EQ(FS_Read(rest.data(), int(rest.size()), h), int(data.size()) - 1000);
        rest.resize(data.size() - 1000);
        EXPECT_EQ(rest, data.substr(1000));
        FS_CloseHandle(h);
    }
}

TEST_F(SearchPathTest, PureListPullsItsPaksToTheFrontInItsOrder) {
    ASSERT_TRUE(game_.WritePk3("main/a.pk3", OneFile("x.txt", "a")));
    ASSERT_TRUE(game_.WritePk3("main/b.pk3", OneFile("x.txt", "b")));
    ASSERT_TRUE(game_.WritePk3("main/c.pk3", OneFile("x.txt", "c")));
    Remount(game_);
    // Search order c, b, a: name the checksums of a then c.
    int sums[3];
    // Walks in search order, so the array ends up as c, b, a: index 2 is the checksum of a and
    // index 0 that of c.
    int i = 0;
    for (searchEntry_t *s = fsState.searchPath; s; s = s->next) {
        if (s->pak) sums[i++] = s->pak->checksum;
    }
    ASSERT_EQ(i, 3);
    std::string list = std::to_string(sums[2]) + " " + std::to_string(sums[0]);
    FS_SetPureLoadedList(list.c_str(), "a c");
    // The list was only stored so far; this restart puts the named paks in front. The pak not
    // named stays mounted behind them.
    FS_Reinitialize(0);
    EXPECT_EQ(SearchPathListing(game_.Root()),
              "Current search path:\n"
              "ROOT/main/a.pk3 (1 files)\n    on the pure list\n"
              "ROOT/main/c.pk3 (1 files)\n    on the pure list\n"
              "ROOT/main/b.pk3 (1 files)\n    not on the pure list\n"
              "ROOT/main\nROOT/zaln\n\n");
    // Without the list c would win; the list's order now decides which file is found.
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("x.txt"), "a");
    EXPECT_EQ(fsState.reordered, 1);

    // Leaving the pure server restarts into the unsorted order.
    FS_SetPureLoadedList("", "");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("x.txt"), "c");
}

TEST_F(SearchPathTest, ARestartOnAFolderWithoutDefaultCfgGoesBack) {
    // Gives the engine a working configuration to go back to before the paths are broken.
    Remount(game_);
    GameFolderBuilder broken("zaln-broken");
    // The game folder exists, so the missing default.cfg is the only thing wrong with it.
    ASSERT_TRUE(broken.MakeFolder("main"));
    Cvar_ForceSet("fs_basepath", broken.Root().c_str());
    Cvar_ForceSet("fs_homepath", broken.Root().c_str());
    try {
        FS_Reinitialize(0);
        // Reached only when the restart returns normally, which would otherwise let the test pass
        // without any error.
        ADD_FAILURE() << "no error raised";
    } catch (const zaln::EngineError &error) {
        EXPECT_EQ(error.level(), ERRLVL_DROP);
        EXPECT_STREQ(error.what(), "Invalid game folder\n");
    }
    // The error arrives after the old paths are back: the cvar is restored and files can be read
    // again without a further restart.
    EXPECT_EQ(Cvar_StringOf("fs_basepath"), game_.Root());
    EXPECT_GT(FS_ReadFile("default.cfg", nullptr), 0);
}

TEST_F(SearchPathTest, OSPathsAlternateBetweenTwoBuffers) {
    Remount(game_);
    char *first = FS_MakeOSPath("/r", "f", "a\\b/c.txt");
    // An empty game means the current game folder, main here, and an empty file name leaves the
    // trailing slash in place.
    char *second = FS_MakeOSPath("/r", "", "");
    EXPECT_STREQ(first, "/r/f/a/b/c.txt");
    EXPECT_STREQ(second, "/r/main/");
    // Two results may be held at once, for example a source and a target path.
    EXPECT_NE(first, second);
    // Compares addresses, not text. The third call writes into the first buffer again, so the path
    // that "first" pointed to is gone; copy a result that must outlive two more calls.
    EXPECT_EQ(FS_MakeOSPath("/r", "g", "x"), first);
}

}  // namespace
