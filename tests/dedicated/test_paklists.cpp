// The dedicated server's pure-server lists: its pak0 stands for the six
// data archives of the game, whose checksums and pure checksums under each
// of its five feeds are built in; the referenced lists name only paks the
// game read, never pak0; the feeds cycle in an order shuffled once; and map
// files open from its pak0.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dedicated/dedicated.h"
#include "tests/common/fs_test_util.h"

namespace {

using zaln::test::MountOptions;
using zaln::test::Remount;
using zaln::tools::GameFolderBuilder;
using zaln::tools::Pk3Writer;

// The data set, in the order the lists name it.
const char *const kDataSet[] = {"mp_pak4", "mp_pak3", "mp_pak2", "mp_pak1", "mp_pak0", "pak0"};

// The six archives of the data set the built-in numbers describe.
void WriteDataSet(const GameFolderBuilder &game, const std::string &folder) {
    for (const char *name : kDataSet) {
        Pk3Writer pk3;
        pk3.Add(std::string("data/") + name + ".txt", std::string(name) + " of the zaln data set\n");
        if (!std::strcmp(name, "pak0")) pk3.Add("maps/data.bsp", "the data set's map\n");
        ASSERT_TRUE(game.WritePk3(folder + "/" + name + ".pk3", pk3));
    }
}

class DedicatedPakListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartFilesystemCore(); }
    void SetUp() override {
        Com_ClearErrorState();
        ASSERT_TRUE(game_.WriteDefaultConfig());
    }
    pakRecord_t *Pak(const char *folder, const char *baseName) {
        for (searchEntry_t *s = fsState.searchPath; s; s = s->next) {
            if (s->pak && !std::strcmp(s->pak->baseName, baseName) && !std::strcmp(s->pak->gameFolder, folder))
                return s->pak;
        }
        ADD_FAILURE() << "no pak " << folder << "/" << baseName;
        static pakRecord_t none{};
        return &none;
    }
    void Mount(const std::string &game, int feed) {
        MountOptions options;
        options.game = game;
        options.feed = feed;
        Remount(game_, options);
    }
    // The data set's numbers as the filesystem computes them, in list order.
    std::string DataSetNumbers(bool pure) {
        std::string out;
        for (const char *name : kDataSet) {
            const pakRecord_t *pak = Pak("main", name);
            out += (out.empty() ? "" : " ") + std::to_string(pure ? pak->pureChecksum : pak->checksum);
        }
        return out;
    }
    GameFolderBuilder game_{"zaln-ded-paks"};
};

TEST_F(DedicatedPakListTest, BuiltInNumbersAreThoseOfTheDataSet) {
    WriteDataSet(game_, "main");
    Mount("", 0);
    EXPECT_EQ(FS_DataSetList(DATASET_SUMS), DataSetNumbers(false));
    EXPECT_STREQ(FS_DataSetList(DATASET_NAMES), "mp_pak4 mp_pak3 mp_pak2 mp_pak1 mp_pak0 pak0");
    // Each feed's pure list, as the feeds come round.
    for (int i = 0; i < 5; i++) {
        const unsigned feed = FS_NextChecksumFeed();
        Mount("", static_cast<int>(feed));
        EXPECT_EQ(FS_DataSetList(DATASET_PURE_SUMS), DataSetNumbers(true)) << "feed " << feed;
    }
}

TEST_F(DedicatedPakListTest, FeedsCycleInAnOrderShuffledOnce) {
    std::vector<unsigned> drawn;
    for (int i = 0; i < 11; i++) drawn.push_back(FS_NextChecksumFeed());
    EXPECT_EQ(std::set<unsigned>(drawn.begin(), drawn.begin() + 5).size(), 5u);
    for (int i = 5; i < 11; i++) EXPECT_EQ(drawn[i], drawn[i - 5]) << "draw " << i;
}

TEST_F(DedicatedPakListTest, Pak0StandsForTheDataSetInThePublishedLists) {
    ASSERT_TRUE(game_.WritePk3("main/pak0.pk3", Pk3Writer().Add("maps/m.bsp", "map in pak0")));
    ASSERT_TRUE(game_.WritePk3("main/Pak0.pk3", Pk3Writer().Add("a.txt", "A")));
    ASSERT_TRUE(game_.WritePk3("main/pak0x.pk3", Pk3Writer().Add("b.dat", "B")));
    ASSERT_TRUE(game_.WritePk3("mymod/pak0.pk3", Pk3Writer().Add("c.dat", "C")));
    ASSERT_TRUE(game_.WritePk3("mymod/read.pk3", Pk3Writer().Add("r.dat", "R")));
    ASSERT_TRUE(game_.WritePk3("mymod/unread.pk3", Pk3Writer().Add("u.txt", "U")));
    const unsigned feed = FS_NextChecksumFeed();
    Mount("mymod", static_cast<int>(feed));

    // Search order: mymod's paks (unread, read, pak0), then main's (pak0x,
    // pak0, Pak0).
    const std::string sums = FS_DataSetList(DATASET_SUMS), names = FS_DataSetList(DATASET_NAMES);
    const std::string pure = FS_DataSetList(DATASET_PURE_SUMS);
    auto n = [](int v) { return std::to_string(v) + " "; };
    pakRecord_t *unread = Pak("mymod", "unread"), *read = Pak("mymod", "read"), *x = Pak("main", "pak0x"),
                *upper = Pak("main", "Pak0");
    EXPECT_EQ(FS_ListLoadedPakSums(),
              n(unread->checksum) + n(read->checksum) + sums + " " + n(x->checksum) + sums + " " + n(upper->checksum));
    EXPECT_EQ(FS_ListLoadedPakNames(), "unread read " + names + " pak0x " + names + " Pak0");
    EXPECT_EQ(FS_ListLoadedPakPureSums(), n(unread->pureChecksum) + n(read->pureChecksum) + pure + " " +
                                              n(x->pureChecksum) + pure + " " + n(upper->pureChecksum));

    // Only paks the game read are referenced (text files do not count),
    // wherever they are, and pak0 never, even once read from.
    EXPECT_STREQ(FS_ListReferencedPakSums(), "");
    EXPECT_STREQ(FS_ListReferencedPakNames(), "");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("r.dat"), "R");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("c.dat"), "C");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("b.dat"), "B");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("a.txt"), "A");
    EXPECT_EQ(FS_ListReferencedPakSums(), n(read->checksum) + n(x->checksum));
    EXPECT_STREQ(FS_ListReferencedPakNames(), "mymod/read main/pak0x");

    // A map file opens from the dedicated server's pak0.
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("maps/m.bsp"), "map in pak0");
}

TEST_F(DedicatedPakListTest, WithoutPak0TheListsAreThePaksOwn) {
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", Pk3Writer().Add("a.txt", "a")));
    ASSERT_TRUE(game_.WritePk3("mymod/extra.pk3", Pk3Writer().Add("e.dat", "e")));
    Mount("mymod", 77);
    pakRecord_t *p1 = Pak("main", "pak1"), *extra = Pak("mymod", "extra");
    auto n = [](int v) { return std::to_string(v) + " "; };
    EXPECT_EQ(FS_ListLoadedPakSums(), n(extra->checksum) + n(p1->checksum));
    EXPECT_STREQ(FS_ListLoadedPakNames(), "extra pak1");
    EXPECT_EQ(FS_ListLoadedPakPureSums(), n(extra->pureChecksum) + n(p1->pureChecksum));
    // The multiplayer engine lists a mod folder's pak unread; this server
    // does not.
    EXPECT_STREQ(FS_ListReferencedPakNames(), "");
    EXPECT_EQ(zaln::test::ReadThroughSearchPath("e.dat"), "e");
    EXPECT_STREQ(FS_ListReferencedPakNames(), "mymod/extra");
}

}  // namespace
