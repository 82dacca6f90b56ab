// Pure-server lists: published lists, the client's lists, missing paks and
// the pure-check string.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/fs_test_util.h"

namespace {

using zaln::test::Remount;
using zaln::tools::GameFolderBuilder;
using zaln::tools::Pk3Writer;

// Each test writes paks into its own game folder and remounts it, then compares the published
// strings with the checksums in the mounted records. The pure lists live in the global fsState, so
// TearDown empties both of them.
class PureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartFilesystemCore(); }
    void SetUp() override {
        Com_ClearErrorState();
        ASSERT_TRUE(game_.WriteDefaultConfig());
    }
    void TearDown() override {
        FS_SetPureLoadedList("", "");
        FS_SetPureReferencedList("", "");
    }
    // Returns the first match in search order, or null. Plain directories have no pak and are
    // skipped. A remount frees the records, so fetch the pointer again after each one.
    pakRecord_t *PakNamed(const char *baseName) {
        for (searchEntry_t *s = fsState.searchPath; s; s = s->next) {
            if (s->pak && !std::strcmp(s->pak->baseName, baseName)) return s->pak;
        }
        return nullptr;
    }
    GameFolderBuilder game_{"zaln-pure"};
};

// Leading digits count and the rest is ignored, so "12abc" is 12, and a token without digits is 0.
// The full signed range must survive, because about half of all checksums print as negative
// numbers. A value too large even for 64 bits gives -1.
TEST(PureTokens, ChecksumsParseAsSignedIntegers) {
    const struct {
        const char *token;
        int value;
    } cases[] = {{"0", 0},           {"123", 123}, {"-956940105", -956940105}, {"+7", 7},
                 {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"12abc", 12}, {"abc", 0},
                 {"-", 0},           {"", 0},      {"99999999999999999999", -1}};
    for (const auto &c : cases) EXPECT_EQ(FS_ParseChecksumToken(c.token), c.value) << c.token;
}

TEST_F(PureTest, PublishedListsFollowTheSearchOrder) {
    ASSERT_TRUE(game_.WritePk3("main/pak0.pk3", Pk3Writer().Add("a.txt", "0")));
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", Pk3Writer().Add("maps/m.bsp", "1")));
    ASSERT_TRUE(game_.WritePk3("mainx/x.pk3", Pk3Writer().Add("x.txt", "x")));
    ASSERT_TRUE(game_.WritePk3("mymod/extra.pk3", Pk3Writer().Add("e.txt", "e")));
    zaln::test::MountOptions options;
    options.game = "mymod";
    options.baseGame = "mainx";
    options.feed = 4242;
    Remount(game_, options);
    pakRecord_t *p0 = PakNamed("pak0"), *p1 = PakNamed("pak1"), *x = PakNamed("x"), *extra = PakNamed("extra");
    ASSERT_TRUE(p0 && p1 && x && extra);
    // Puts a space after every number, the last included, as the checksum lists do. The name lists
    // only have spaces between names.
    auto sums = [](std::initializer_list<int> values) {
        std::string out;
        for (int v : values) out += std::to_string(v) + " ";
        return out;
    };
    // The mod comes first, then the base game, then main, where pak1 is searched ahead of pak0.
    EXPECT_EQ(FS_ListLoadedPakSums(), sums({extra->checksum, x->checksum, p1->checksum, p0->checksum}));
    EXPECT_STREQ(FS_ListLoadedPakNames(), "extra x pak1 pak0");
    EXPECT_EQ(FS_ListLoadedPakPureSums(),
              sums({extra->pureChecksum, x->pureChecksum, p1->pureChecksum, p0->pureChecksum}));
    // Nothing read yet: only paks outside folders beginning "main".
    EXPECT_EQ(FS_ListReferencedPakSums(), sums({extra->checksum}));
    EXPECT_STREQ(FS_ListReferencedPakNames(), "mymod/extra");
    // This read is what marks pak1 as used; the next line sees it join the list behind extra, in
    // search order.
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("maps/m.bsp"), "1");
    EXPECT_STREQ(FS_ListReferencedPakNames(), "mymod/extra main/pak1");
    // Forgets the read of pak1. The mod's pak stays listed because its folder puts it there, not
    // its use.
    FS_ResetPakUseFlags(0);
    EXPECT_STREQ(FS_ListReferencedPakNames(), "mymod/extra");

    // Wants folder, name and extension, in any letter case; without ".pk3" there is no match.
    EXPECT_EQ(FS_PakIsMounted("MyMod/Extra.PK3"), 1);
    EXPECT_EQ(FS_PakIsMounted("mymod/extra"), 0);
    int pure = 0;
    // One leading slash is tolerated, but a path that climbs out is refused although x.txt exists.
    EXPECT_EQ(FS_LookupPakFile("/x.txt", &pure), 1);
    EXPECT_EQ(pure, x->pureChecksum);
    EXPECT_EQ(FS_LookupPakFile("../x.txt", &pure), -1);
    EXPECT_EQ(FS_LookupPakFile("default.cfg", &pure), -1) << "plain directories are not looked at";
}

TEST_F(PureTest, ClientListsAndThePureRule) {
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", Pk3Writer().Add("a.txt", "a")));
    Remount(game_);
    pakRecord_t *pak = PakNamed("pak1");
    ASSERT_TRUE(pak);
    // With no list set, every pak is allowed.
    EXPECT_EQ(FS_PakOnPureList(pak), 1);
    FS_SetPureLoadedList("-5 17", "");
    EXPECT_EQ(FS_PureListIsSet(), 1);
    EXPECT_EQ(fsState.pureLoaded.checksums[0], -5) << "negative checksums survive";
    // Two checksums with an empty name string: the two lists are counted separately and need not
    // have the same length.
    EXPECT_EQ(fsState.pureLoaded.nameCount, 0);
    EXPECT_EQ(FS_PakOnPureList(pak), 0);
    FS_SetPureLoadedList((std::to_string(pak->checksum) + " 17").c_str(), "pak1 other");
    // One matching checksum anywhere in the list is enough.
    EXPECT_EQ(FS_PakOnPureList(pak), 1);
    EXPECT_STREQ(fsState.pureLoaded.names[1], "other");
    // Empty strings remove the list altogether, which lifts the restriction instead of forbidding
    // every pak.
    FS_SetPureLoadedList("", "");
    EXPECT_EQ(FS_PureListIsSet(), 0);
}

TEST_F(PureTest, MissingPaksSkipStockAndPresentPaks) {
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", Pk3Writer().Add("a.txt", "a")));
    // Plain text under a pak's name, in a folder that is not mounted here. The file exists on disk
    // but cannot supply a matching checksum.
    ASSERT_TRUE(game_.WriteFile("mymod/local.pk3", "an old copy"));
    Remount(game_);
    // The sentinel shows that the buffer is not even cleared when there is no list to compare.
    char buffer[1024] = "untouched";
    EXPECT_EQ(FS_ListMissingPaks(buffer, sizeof(buffer), 1), 0);
    EXPECT_STREQ(buffer, "untouched") << "no referenced list";

    // Checksums and names pair up by position: 111 is main/pak0, the mounted sum is main/pak1, 255
    // is mymod/local, -2 is mymod/extra and 9 is zaln/mp_bin. Only local and extra remain after
    // the skips.
    const std::string sums = "111 " + std::to_string(PakNamed("pak1")->checksum) + " 255 -2 9";
    // The built-in folder's stock names are never fetched either.
    FS_SetPureReferencedList(sums.c_str(), "main/pak0 main/pak1 mymod/local mymod/extra zaln/mp_bin");
    EXPECT_EQ(FS_ListMissingPaks(buffer, sizeof(buffer), 1), 1);
    // Each pak gives a pair, the remote name and then the name to save under. As local.pk3 already
    // exists, its second name carries the checksum in eight hex digits: 255 becomes 000000ff.
    EXPECT_STREQ(buffer, "@mymod/local.pk3@mymod/local.000000ff.pk3@mymod/extra.pk3@mymod/extra.pk3");
    EXPECT_EQ(FS_ListMissingPaks(buffer, sizeof(buffer), 0), 1);
    // With the last argument 0 the same two paks come out as lines for a person to read.
    EXPECT_STREQ(buffer, "mymod/local.pk3 (local file exists with wrong checksum)\nmymod/extra.pk3\n");

    char tiny[20];
    EXPECT_EQ(FS_ListMissingPaks(tiny, sizeof(tiny), 1), 1) << "a small buffer is cut, never overrun";
    // The text fills the buffer up to the terminator, 19 characters here, and may therefore end in
    // the middle of a name.
    EXPECT_EQ(std::strlen(tiny), sizeof(tiny) - 1);
}

TEST_F(PureTest, APakWhoseChecksumIsMountedIsNotMissing) {
    ASSERT_TRUE(game_.WritePk3("mymod/present.pk3", Pk3Writer().Add("p.txt", "p")));
    zaln::test::MountOptions options;
    options.game = "mymod";
    Remount(game_, options);
    const std::string present = std::to_string(PakNamed("present")->checksum);
    char buffer[1024];
    // Under its own name and under another: the checksum is what counts.
    FS_SetPureReferencedList((present + " " + present).c_str(), "mymod/present othermod/renamed");
    EXPECT_EQ(FS_ListMissingPaks(buffer, sizeof(buffer), 1), 0);
    FS_SetPureReferencedList((present + " 77").c_str(), "mymod/present mymod/absent");
    EXPECT_EQ(FS_ListMissingPaks(buffer, sizeof(buffer), 1), 1);
    EXPECT_STREQ(buffer, "@mymod/absent.pk3@mymod/absent.pk3");
}

// The server's pak names become download targets below the home path.
TEST_F(PureTest, MissingPakNamesThatLeaveTheHomeFolderAreRefused) {
    ASSERT_TRUE(game_.WriteFile("outside.pk3", "a file beside the home folder"));
    // Home and base are separate folders here, so a name can leave the home folder and still point
    // at an existing file.
    GameFolderBuilder home("zaln-pure-home");
    zaln::test::MountOptions options;
    options.home = home.Root();
    Remount(game_, options);
    const std::string base = game_.Root();
    // Climbs out of the home folder and down into a folder called like the last part of the base
    // path.
    const std::string beside = "../" + base.substr(base.rfind('/') + 1) + "/outside";
    // Five names for the five checksums below: a leading "..", an absolute path, a drive prefix, a
    // ".." in the middle, and one good name that must still get through.
    const std::string names = beside + " " + base + "/outside c:/mymod/x mymod/../../up mymod/good";
    FS_SetPureReferencedList("1 2 3 4 5", names.c_str());
    char buffer[1024];
    // Drops what was printed so far, so that the text taken below comes from the two listing calls
    // only.
    zaln::test::TakeOutput();
    EXPECT_EQ(FS_ListMissingPaks(buffer, sizeof(buffer), 1), 1);
    EXPECT_STREQ(buffer, "@mymod/good.pk3@mymod/good.pk3");
    EXPECT_EQ(FS_ListMissingPaks(buffer, sizeof(buffer), 0), 1);
    EXPECT_STREQ(buffer, "mymod/good.pk3\n");
    const std::string printed = zaln::test::TakeOutput();
    EXPECT_NE(printed.find("WARNING: refusing the pak name \"" + beside + "\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("WARNING: refusing the pak name \"mymod/../../up\""), std::string::npos) << printed;
}

TEST_F(PureTest, PureCheckStringNamesTheModulePaksAndTheContentPaks) {
    Pk3Writer modules;
    modules.Add("cgame_mp_x64.so", "c").Add("ui_mp_x64.so", "u");
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", modules));
    ASSERT_TRUE(game_.WritePk3("main/pak2.pk3", Pk3Writer().Add("ui_mp_x64.so", "u2").Add("maps/a.bsp", "m")));
    zaln::test::MountOptions options;
    options.feed = 1000;
    Remount(game_, options);
    // With nothing used, both the module part and the content part are empty, and the check value
    // is the bare feed: 1000 ^ 0 paks = 1000.
    EXPECT_STREQ(FS_ListReferencedPakPureSums(), "@ 1000 ");

    pakRecord_t *p1 = PakNamed("pak1"), *p2 = PakNamed("pak2");
    ASSERT_TRUE(p1 && p2);
    fsHandle_t h = 0;
    FS_FOpenFileRead("cgame_mp_x64.so", &h, 0);  // served by pak1
    FS_CloseHandle(h);
    FS_FOpenFileRead("ui_mp_x64.so", &h, 0);     // served by pak2, searched first
    FS_CloseHandle(h);
    // Opens the same module again with directories excluded. It comes from pak2 once more, so the
    // pak must not be listed or counted a second time.
    FS_OpenReadWithFilter("ui_mp_x64.so", &h, 0, FS_FILTER_NO_DIRS);
    FS_CloseHandle(h);
    EXPECT_NE(p1->useFlags & FS_PAKUSE_FRAGMENT2, 0);
    EXPECT_NE(p2->useFlags & FS_PAKUSE_FRAGMENT3, 0);
    // The feed, XORed with the pure checksum of each content pak and then with their number. Three
    // opens touched two paks, so the last term is 2.
    const int check = 1000 ^ p2->pureChecksum ^ p1->pureChecksum ^ 2;
    // Before the "@" stand the paks that served the cgame and ui modules, in that order. After it
    // come the content paks in search order, pak2 first, and then the check value.
    const std::string expected = std::to_string(p1->pureChecksum) + " " + std::to_string(p2->pureChecksum) + " @ " +
                                 std::to_string(p2->pureChecksum) + " " + std::to_string(p1->pureChecksum) + " " +
                                 std::to_string(check) + " ";
    EXPECT_EQ(FS_ListReferencedPakPureSums(), expected);
    // Clears just the flags named in the mask; the content flag must survive, as the next line
    // checks.
    FS_ResetPakUseFlags(FS_PAKUSE_FRAGMENT2 | FS_PAKUSE_FRAGMENT3);
    EXPECT_EQ(p1->useFlags, FS_PAKUSE_CONTENT);
}

// Folder and name must both fit, in any letter case and with either slash. "mymod/pak0" fails on
// the folder, "pak9" on the number and "pak0x" on the extra character after it.
TEST_F(PureTest, StockPakNames) {
    const struct {
        const char *path;
        int stock;
    } cases[] = {{"main/pak0", 1},  {"MAIN\\PAK8", 1}, {"main/mp_pak3", 1}, {"main/sp_pak0", 1},
                 {"main/mp_bin", 1}, {"main/pak9", 0}, {"mymod/pak0", 0},  {"main/pak0x", 0}};
    for (const auto &c : cases) EXPECT_EQ(FS_IsBasePak(c.path, "main"), c.stock) << c.path;
}

}  // namespace
