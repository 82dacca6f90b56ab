// Directory listings of the platform layer, on real folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/common.h"
#include "platform/platform.h"
#include "tests/shim/shim.h"

namespace fs = std::filesystem;

namespace {

// Checks Sys_ListFiles on real folders by comparing what it returns, order included, with exact
// lists of names. The core is started once for the suite; each test then gets an empty folder
// under syslist named after itself, which is removed again afterwards. A test fills that folder
// through Touch and reads it back through List, which copies the names out before it frees the
// engine's list.
class SysListFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The core needs a base folder with a default.cfg of its own.
        static std::string commandLine;
        fs::path base = fs::absolute("syslistcore");
        fs::create_directories(base / "main");
        // The unnamed stream is closed at the end of this statement, so the file is complete on
        // disk before the core starts.
        std::ofstream(base / "main/default.cfg") << "// start-up of the tests\n";
        commandLine = "+set dedicated 1 +set com_hunkMegs 2 +set fs_basepath " + base.string();
        zaln::test::StartCore(commandLine.c_str());
    }

    void SetUp() override {
        // The Pattern test spells this folder out as syslist/Pattern/maps, so the layout here and
        // that test's name must change together.
        root_ = fs::absolute(fs::path("syslist") / ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Files left by a run that was cut short would otherwise turn up in the listings.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        // With an error code a failed removal does not throw; the next SetUp clears the folder
        // again.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void Touch(const std::string &relative) {
        fs::path p = root_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }

    // The listing as strings; the list itself is checked for its ending null
    // and freed.
    std::vector<std::string> List(const std::string &dir, const char *extension, const char *filter = nullptr,
                                  int recursive = 0, int *countOut = nullptr) {
        // Starting at -1 shows that the call itself wrote the 0 expected with a null list.
        int count = -1;
        char **list = Sys_ListFiles(dir.c_str(), extension, filter, &count, recursive);
        std::vector<std::string> names;
        if (list) {
            for (int i = 0; i < count; i++) names.emplace_back(list[i]);
            EXPECT_EQ(list[count], nullptr);
        } else {
            EXPECT_EQ(count, 0);
        }
        Sys_FreeFileList(list);
        if (countOut) *countOut = count;
        return names;
    }

    // With no argument the path ends in a separator, because an empty path is appended to the
    // root.
    std::string Dir(const std::string &relative = "") const { return (root_ / relative).string(); }

    fs::path root_;
};

using Names = std::vector<std::string>;

TEST_F(SysListFilesTest, ExtensionAndKindSelection) {
    // The near misses matter here: .pk3 is nothing but the extension, pk3 has no dot, a.PK3
    // differs in case and inner.pk3 lies one level down.
    for (const char *f : {"main/pak1.pk3", "main/pak0.pk3", "main/a.PK3", "main/.pk3", "main/readme.txt",
                          "main/noext", "main/sub/inner.pk3", "main/pk3"}) {
        Touch(f);
    }
    // A folder whose name ends like a pack file may appear only in the "/" listing.
    fs::create_directories(root_ / "main/folder.pk3");

    struct Case {
        const char *dir;
        const char *extension;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"main", "pk3", {"pak0.pk3", "pak1.pk3"}},
        {"main/", ".pk3", {"pak0.pk3", "pak1.pk3"}},  // the same with a final slash and a dot
        {"main", "", {".pk3", "a.PK3", "noext", "pak0.pk3", "pak1.pk3", "pk3", "readme.txt"}},
        {"main", "/", {"folder.pk3", "sub"}},
        {"main", "PK3", {"a.PK3"}},
        {"main", ".txt", {"readme.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " " + c.extension);
        EXPECT_EQ(List(Dir(c.dir), c.extension), c.expected);
    }
    // A null extension is the empty one.
    EXPECT_EQ(List(Dir("main"), nullptr).size(), 7u);
}

TEST_F(SysListFilesTest, SortsAsSignedBytes) {
    for (const char *f : {"pak1.pk3", "pak0.pk3", "pak0", "apple", "\xc8name", "Zed"}) Touch(f);
    // As a signed byte 0xc8 is -56 and comes before 'Z' (90); compared unsigned it would be 200
    // and come last.
    EXPECT_EQ(List(Dir(), ""), (Names{"\xc8name", "Zed", "apple", "pak0", "pak0.pk3", "pak1.pk3"}));
}

TEST_F(SysListFilesTest, RecursiveWalkKeepsTheSubfolderInFront) {
    Touch("top.cfg");
    Touch("sub/x.cfg");
    Touch("sub/deeper/y.cfg");
    Touch("sub/z.txt");
    std::string sep(1, FS_OS_SEPARATOR);
    // The order is that of the whole relative path: "sub" comes before "top", and within sub the
    // 'd' of deeper comes before 'x'.
    EXPECT_EQ(List(Dir(), "cfg", nullptr, 1),
              (Names{"sub" + sep + "deeper" + sep + "y.cfg", "sub" + sep + "x.cfg", "top.cfg"}));
    EXPECT_EQ(List(Dir(), "cfg", nullptr, 0), (Names{"top.cfg"}));
}

TEST_F(SysListFilesTest, Pattern) {
    // The pattern is matched against the whole path as walked: the directory
    // text as given (here relative, so that it stays short), the separator
    // and the name, without case. The extension is then not used.
    Touch("maps/q1.bsp");
    Touch("maps/Q2.BSP");
    Touch("maps/q3.aas");
    std::string dir = "syslist/Pattern/maps";
    // The extension asks for aas yet bsp files come back, so only the pattern decides. Matching
    // ignores case but sorting does not: 'Q' (81) precedes 'q' (113).
    EXPECT_EQ(List(dir, "aas", "SYSLIST/pattern/MAPS/*.bsp"), (Names{"Q2.BSP", "q1.bsp"}));
    EXPECT_EQ(List(dir, "", "*.aas"), (Names{"q3.aas"}));
    EXPECT_EQ(List(dir, "", "q1.bsp"), Names{});  // the directory part must match too
    // The final slash must not be doubled in the path that is matched, since the pattern has a
    // single one there.
    EXPECT_EQ(List(dir + "/", "", "syslist/pattern/maps/q?.*"), (Names{"Q2.BSP", "q1.bsp", "q3.aas"}));
}

TEST_F(SysListFilesTest, LinksAreLookedThroughButNotDescended) {
    Touch("real/file.cfg");
    Touch("elsewhere/inside.cfg");
    fs::create_symlink(root_ / "real/file.cfg", root_ / "real/link.cfg");
    // The target never exists, so this link must be missing from the file listing and the folder
    // listing alike.
    fs::create_symlink(root_ / "nothing-here.cfg", root_ / "real/dangling.cfg");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "real/dirlink");
    EXPECT_EQ(List(Dir("real"), "cfg"), (Names{"file.cfg", "link.cfg"}));
    EXPECT_EQ(List(Dir("real"), "/"), (Names{"dirlink"}));
    // Had the walk entered dirlink, inside.cfg would be listed too.
    EXPECT_EQ(List(Dir("real"), "cfg", nullptr, 1), (Names{"file.cfg", "link.cfg"}));
}

TEST_F(SysListFilesTest, MissingDirectoryAndNullCount) {
    int count = -1;
    EXPECT_EQ(List(Dir("not-there"), "", nullptr, 0, &count), Names{});
    EXPECT_EQ(count, 0);
    EXPECT_EQ(List(Dir("not-there"), "", nullptr, 1, &count), Names{});
    Touch("a.cfg");
    // A file is there to be listed, so the null result comes from the missing count.
    EXPECT_EQ(Sys_ListFiles(Dir().c_str(), "", nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(List(Dir(), "pk3"), Names{});  // nothing matches: null, count 0
    Sys_FreeFileList(nullptr);
}

TEST_F(SysListFilesTest, KeepsAtMost4095Names) {
    fs::create_directories(root_ / "many");
    for (int i = 0; i < 5000; i++) {
        std::ofstream(root_ / "many" / ("f" + std::to_string(i) + ".dat"));
    }
    int count = 0;
    Names names = List(Dir("many"), "dat", nullptr, 0, &count);
    EXPECT_EQ(count, SYS_MAX_LISTED_FILES);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Equal names are neighbours only in a sorted list, so this check for duplicates rests on the
    // one before it.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
