// Directory listings over paks and plain folders, module name buffers, the
// game-folder list and the dir/fdir commands.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/common/fs_test_util.h"

namespace {

using zaln::test::Remount;
using zaln::tools::GameFolderBuilder;
using zaln::tools::Pk3Writer;

// Checks how names are gathered from paks and plain folders into one list without duplicates,
// through the listing calls, the name buffers and the console commands. This helper copies the
// engine's list into strings before releasing it, and checks that a null list and a count of 0 go
// together. The fixture builds one set of paks and loose files, and tests that add to it call
// Remount again, because paks are only taken in when the search path is mounted. The pure list is
// global and is reset after each test.
std::vector<std::string> List(const char *path, const char *extension, const char *filter = nullptr) {
    int count = -1;
    char **list = FS_ListDirectoryFiltered(path, extension, filter, &count);
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) names.emplace_back(list[i]);
    EXPECT_EQ(list == nullptr, count == 0);
    FS_ReleaseNameList(list);
    return names;
}

class ListingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartFilesystemCore(); }
    void SetUp() override {
        Com_ClearErrorState();
        ASSERT_TRUE(game_.WriteDefaultConfig());
        // The entries lie at different depths below maps and a/b, to show where listings stop. The
        // folder mapsx begins like maps but is a different folder, and Scripts/Upper.CFG tests the
        // handling of case.
        Pk3Writer maps;
        maps.AddDirectory("maps")
            .Add("maps/a.bsp", "a")
            .Add("maps/sub/b.bsp", "b")
            .Add("maps/x/y/c.bsp", "c")
            .Add("mapsx/d.bsp", "d")
            .Add("Scripts/Upper.CFG", "u")
            .Add("a/b/deep.cfg", "x")
            .Add("a/b/c/deeper.cfg", "x");
        ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", maps));
        // The name maps/a.bsp now exists in both paks and, from the next line, also as a loose
        // file; listings must show it once.
        ASSERT_TRUE(game_.WritePk3("main/pak2.pk3", Pk3Writer().Add("maps/a.bsp", "again").Add("maps/e.bsp", "e")));
        ASSERT_TRUE(game_.WriteFile("main/maps/a.bsp", "loose"));
        ASSERT_TRUE(game_.WriteFile("main/maps/loose.bsp", "loose"));
        ASSERT_TRUE(game_.WriteFile("main/top.cfg", "t"));
        // One folder below the top: the listing of a plain folder does not go down into it.
        ASSERT_TRUE(game_.WriteFile("main/sub/not-listed.cfg", "t"));
        Remount(game_);
    }
    void TearDown() override { FS_SetPureLoadedList("", ""); }
    GameFolderBuilder game_{"zaln-list"};
};

TEST_F(ListingTest, ByExtensionBelowAPath) {
    // Names from paks come first and loose ones last. The entry x/y/c.bsp lies too deep for this
    // path.
    EXPECT_EQ(List("maps", ".bsp"), (std::vector<std::string>{"a.bsp", "e.bsp", "sub/b.bsp", "loose.bsp"}));
    // The slash at the end admits one more level, which brings in x/y/c.bsp.
    EXPECT_EQ(List("maps/", ".bsp"),
              (std::vector<std::string>{"a.bsp", "e.bsp", "sub/b.bsp", "x/y/c.bsp", "loose.bsp"}));
    // Pak entries match path and extension without case; plain folders
    // follow the operating system's case.
    EXPECT_EQ(List("MAPS", "BSP"), (std::vector<std::string>{"a.bsp", "e.bsp", "sub/b.bsp"}));
    EXPECT_TRUE(List("nothing", ".bsp").empty());
    // Starts at 7 so that the 0 below must have been written by the call.
    int count = 7;
    EXPECT_EQ(FS_ListDirectory(nullptr, ".bsp", &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(ListingTest, TheEmptyPathListsTwoLevelsOfPaksAndTheTopOfFolders) {
    const std::vector<std::string> names = List("", ".cfg");
    const std::set<std::string> got(names.begin(), names.end());
    // The pak entry a/b/deep.cfg is two folders down and is listed, while a/b/c/deeper.cfg at
    // three is not. Names from paks come out in lower case.
    EXPECT_EQ(got, (std::set<std::string>{"scripts/upper.cfg", "a/b/deep.cfg", "default.cfg", "top.cfg"}));
}

TEST_F(ListingTest, PureListHidesLooseFilesAndUnlistedPaks) {
    for (searchEntry_t *s = fsState.searchPath; s; s = s->next) {
        if (s->pak && !std::strcmp(s->pak->baseName, "pak1"))
            FS_SetPureLoadedList(std::to_string(s->pak->checksum).c_str(), "pak1");
    }
    // Against the full listing e.bsp is gone with pak2, and loose.bsp with the plain folder.
    EXPECT_EQ(List("maps", ".bsp"), (std::vector<std::string>{"a.bsp", "sub/b.bsp"}));
}

TEST_F(ListingTest, FilterMatchesWholeNames) {
    // With a filter the depth limit does not apply, and the names keep their whole path.
    const std::vector<std::string> names = List("", "", "*.bsp");
    const std::set<std::string> got(names.begin(), names.end());
    EXPECT_TRUE(got.count("maps/x/y/c.bsp"));
    EXPECT_TRUE(got.count("mapsx/d.bsp"));
    EXPECT_TRUE(got.count("maps/a.bsp"));
    EXPECT_FALSE(got.count("top.cfg"));
}

TEST_F(ListingTest, NameBufferStopsBeforeANameThatWouldNotFit) {
    ASSERT_TRUE(game_.WritePk3("main/pak3.pk3", Pk3Writer().Add("fill/abc", "1").Add("fill/defgh", "2")));
    Remount(game_);
    // With their closing zeros the names need 4 + 6 = 10 bytes, exactly the buffer's size, and
    // still only the first is stored: the total has to stay below the size.
    char buffer[10];
    // Filled with a letter so that the zero found after "abc" must come from the call.
    std::memset(buffer, 'Z', sizeof(buffer));
    EXPECT_EQ(FS_FillFileNameBuffer("fill", "", buffer, 10), 1);
    EXPECT_EQ(std::string(buffer, 4), std::string("abc\0", 4));
    char big[64];
    EXPECT_EQ(FS_FillFileNameBuffer("fill", "", big, sizeof(big)), 2);
    // The lengths are given because the strings contain zero bytes, where a plain comparison would
    // stop.
    EXPECT_EQ(std::string(big, 10), std::string("abc\0defgh\0", 10));
}

TEST_F(ListingTest, GameFolderListNamesModsWithPaksOnce) {
    GameFolderBuilder home("zaln-list-home");
    // The folder modb has a pak in the home and another on the base path, but counts once.
    ASSERT_TRUE(home.WritePk3("modb/z.pk3", Pk3Writer().Add("a", "a")));
    // The description is in the home folder while moda's pak is on the base path; the two are
    // still brought together.
    ASSERT_TRUE(home.WriteFile("moda/description.txt", "A description that is longer than forty-eight characters, cut"));
    ASSERT_TRUE(game_.WritePk3("moda/z.pk3", Pk3Writer().Add("a", "a")));
    ASSERT_TRUE(game_.WritePk3("modb/y.pk3", Pk3Writer().Add("a", "a")));
    ASSERT_TRUE(game_.MakeFolder("nopaks"));
    ASSERT_TRUE(game_.WritePk3(".hidden/z.pk3", Pk3Writer().Add("a", "a")));
    zaln::test::MountOptions options;
    options.home = home.Root();
    Remount(game_, options);
    char buffer[512];
    EXPECT_EQ(FS_FillFileNameBuffer("$MODLIST", "", buffer, sizeof(buffer)), 2);
    std::vector<std::string> parts;
    // The buffer holds a folder name and then a description for each mod, each closed by a zero,
    // so two mods give four strings.
    for (const char *p = buffer; parts.size() < 4; p += std::strlen(p) + 1) parts.emplace_back(p);
    std::set<std::pair<std::string, std::string>> pairs = {{parts[0], parts[1]}, {parts[2], parts[3]}};
    // The description is cut to its first 48 characters. Without a description file, as in modb,
    // the folder's name stands in for it.
    EXPECT_EQ(pairs, (std::set<std::pair<std::string, std::string>>{
                         {"moda", "A description that is longer than forty-eight ch"}, {"modb", "modb"}}));
}

TEST_F(ListingTest, DirAndFdirCommands) {
    EXPECT_EQ(zaln::test::Execute("dir maps .bsp"),
              "Directory of maps .bsp\n---------------\na.bsp\ne.bsp\nsub/b.bsp\nloose.bsp\n");
    EXPECT_EQ(zaln::test::Execute("dir"), "usage: dir <directory> [extension]\n");
    // Unlike dir, this command goes to any depth within paks, so a/b/c/deeper.cfg appears, and the
    // names are sorted.
    EXPECT_EQ(zaln::test::Execute("fdir *.cfg"),
              "---------------\na/b/c/deeper.cfg\na/b/deep.cfg\ndefault.cfg\nscripts/upper.cfg\ntop.cfg\n"
              "5 files listed\n");
    EXPECT_EQ(zaln::test::Execute("fdir"), "usage: fdir <filter>\nexample: fdir *vddm*.bsp\n");
}

// The pattern reads only the first 63 characters of a name, so loose files
// are matched by their name below the game folder, not by their system path.
TEST_F(ListingTest, FdirFindsLooseFilesBelowABasePathOfAnyLength) {
    // The 120 letters alone are longer than the 63 characters a pattern reads, so matching against
    // the system path could never reach the file's own name.
    const std::string base = game_.Path(std::string(120, 'b'));
    ASSERT_TRUE(game_.WriteFile(std::string(120, 'b') + "/main/default.cfg", "// long\n"));
    ASSERT_TRUE(game_.WriteFile(std::string(120, 'b') + "/main/maps/m.bsp", "m"));
    ASSERT_TRUE(game_.WriteFile(std::string(120, 'b') + "/main/bsp.cfg", "c"));
    zaln::test::MountOptions options;
    options.base = base;
    Remount(game_, options);
    EXPECT_EQ(zaln::test::Execute("fdir *.cfg"), "---------------\nbsp.cfg\ndefault.cfg\n2 files listed\n");
    EXPECT_EQ(zaln::test::Execute("fdir b*"), "---------------\nbsp.cfg\n1 files listed\n")
        << "the folders above the game folder are not part of the name";
    // The filter ignores case for loose files as well.
    EXPECT_EQ(List("", "", "DEFAULT.*"), (std::vector<std::string>{"default.cfg"}));
}

}  // namespace
