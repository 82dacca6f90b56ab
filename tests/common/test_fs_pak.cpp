// Pak archives: mounting, the name table, the two checksums, the reader's
// tracked reads, and refusal of broken archives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/fs_test_util.h"

namespace {

using zaln::tools::GameFolderBuilder;
using zaln::tools::Pk3Method;
using zaln::tools::Pk3RawOptions;
using zaln::tools::Pk3Writer;

// Mounts archives directly through FS_LoadPakArchive, without building a search path, so the
// records belong to the test. Each record that Mount or MountBytes gets back goes into mounted_,
// and TearDown frees them; tests that call the loader themselves must add their records by hand.
class PakTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartFilesystemCore(); }

    // Writes the archive and mounts it; null when refused.
    pakRecord_t *Mount(const Pk3Writer &pk3, const std::string &file = "test.pk3", bool raw = false,
                       const Pk3RawOptions &options = {}) {
        const std::string path = folder_.Path(file);
        // The options only take effect on the raw route. With raw false they are silently ignored,
        // so a test that passes options must also pass true.
        bool written = raw ? pk3.WriteRaw(path, options) : pk3.Write(path);
        EXPECT_TRUE(written);
        // Null is handed back without a test failure, because refusal is the expected result in
        // some tests. Callers that need the pak must assert on it.
        pakRecord_t *pak = FS_LoadPakArchive(path.c_str(), file.c_str());
        if (pak) mounted_.push_back(pak);
        return pak;
    }

    // For bytes that need not be a valid archive. Calls that keep the default name write to the
    // same path, so this suits content that is expected to be refused.
    pakRecord_t *MountBytes(const std::string &bytes, const std::string &file = "bytes.pk3") {
        const std::string path = folder_.Path(file);
        EXPECT_TRUE(zaln::tools::WriteWholeFile(path, bytes));
        pakRecord_t *pak = FS_LoadPakArchive(path.c_str(), file.c_str());
        if (pak) mounted_.push_back(pak);
        return pak;
    }

    // The whole content of one entry through an entry stream.
    static std::string ReadEntry(pakRecord_t *pak, const char *name) {
        // The name is resolved in the pak's table, but the archive opens by index. The two marker
        // strings let a failed comparison show whether the name was absent or the entry was
        // refused.
        pakEntry_t *entry = FS_FindPakEntry(pak, name);
        if (!entry) return "<no entry>";
        pakEntryStream_t *stream = pak->archive->open_entry(entry->index);
        if (!stream) return "<refused>";
        std::string out;
        char chunk[7];  // small reads cross inflate block edges
        // Zero and negative counts both end the loop, so a read error shows up as text that is too
        // short and not as a marker.
        int got;
        while ((got = pak->archive->read_entry(stream, chunk, sizeof(chunk))) > 0) out.append(chunk, size_t(got));
        PakArchive::free_entry(stream);
        return out;
    }

    // Rebuilds the expected checksum independently of the loader: each CRC as four bytes, low byte
    // first, in entry order, then the folded MD4 of the lot. Two contents give 8 bytes. Contents
    // of empty entries must not be passed, since the loader leaves them out.
    static int ChecksumOfCrcs(const std::vector<std::string> &contents) {
        std::string bytes;
        for (const std::string &c : contents) {
            uint32_t crc = zaln::tools::Pk3Crc32(c);
            for (int i = 0; i < 4; i++) bytes.push_back(char((crc >> (8 * i)) & 0xff));
        }
        return Com_MD4Digest32(bytes.data(), int(bytes.size()));
    }

    // Runs before the fixture's members are destroyed, so the archives are released while folder_
    // still exists.
    void TearDown() override {
        for (pakRecord_t *pak : mounted_) FS_FreePakArchive(pak);
    }

    GameFolderBuilder folder_{"zaln-pak"};
    std::vector<pakRecord_t *> mounted_;
};

TEST_F(PakTest, ChecksumsRestOnlyOnStoredCrcsAndTheirOrder) {
    Pk3Writer a;
    a.Add("scripts/a.txt", "alpha").Add("maps/b.bsp", "bravo bravo", Pk3Method::Store);
    Pk3Writer renamed;  // other names, other compression, same CRCs in the same order
    renamed.Add("X.TXT", "alpha", Pk3Method::Store).Add("y/z.dat", "bravo bravo");
    Pk3Writer swapped;
    swapped.Add("maps/b.bsp", "bravo bravo").Add("scripts/a.txt", "alpha");

    pakRecord_t *pa = Mount(a, "a.pk3");
    pakRecord_t *pr = Mount(renamed, "other.pk3");
    pakRecord_t *ps = Mount(swapped, "swapped.pk3");
    ASSERT_TRUE(pa && pr && ps);
    // Ties the value to the CRC list itself; the comparisons after it only relate one archive to
    // another.
    EXPECT_EQ(pa->checksum, ChecksumOfCrcs({"alpha", "bravo bravo"}));
    EXPECT_EQ(pa->checksum, pr->checksum);
    // The pure checksums can only agree because both paks were mounted under the same feed.
    EXPECT_EQ(pa->pureChecksum, pr->pureChecksum);
    // The same two CRCs in the other order give different bytes to digest.
    EXPECT_NE(pa->checksum, ps->checksum);
}

TEST_F(PakTest, FoldersAndEmptyEntriesStayOutOfTheChecksumButAreFound) {
    Pk3Writer pk3;
    pk3.AddDirectory("maps").Add("maps/a.bsp", "map").Add("empty.cfg", "").AddDirectory("sound/");
    pakRecord_t *pak = Mount(pk3);
    ASSERT_TRUE(pak);
    // Two folders, one file with content and one empty file: all four are counted, although only
    // one of them enters the checksum.
    EXPECT_EQ(pak->entryCount, 4);
    EXPECT_EQ(pak->checksum, ChecksumOfCrcs({"map"}));
    EXPECT_NE(FS_FindPakEntry(pak, "maps/"), nullptr);
    EXPECT_NE(FS_FindPakEntry(pak, "sound/"), nullptr);
    EXPECT_NE(FS_FindPakEntry(pak, "empty.cfg"), nullptr);
    // A folder is stored with its trailing slash, even when it was added without one, and the
    // lookup does not supply it.
    EXPECT_EQ(FS_FindPakEntry(pak, "maps"), nullptr);
}

TEST_F(PakTest, PureChecksumIsKeyedByTheFeed) {
    Pk3Writer pk3;
    pk3.Add("a.txt", "contents");
    const std::string path = folder_.Path("feed.pk3");
    ASSERT_TRUE(pk3.Write(path));
    // The feed is global state that the loader reads at mount time. It is put back before the
    // first assertion, because a failing ASSERT leaves the test at once and would carry feed 2
    // into later tests.
    const int savedFeed = fsState.checksumFeed;
    fsState.checksumFeed = 1;
    // The same file is mounted twice as two separate records, so the feed is the only thing that
    // differs between them.
    pakRecord_t *one = FS_LoadPakArchive(path.c_str(), "feed.pk3");
    fsState.checksumFeed = 2;
    pakRecord_t *two = FS_LoadPakArchive(path.c_str(), "feed.pk3");
    fsState.checksumFeed = savedFeed;
    ASSERT_TRUE(one && two);
    mounted_.push_back(one);
    mounted_.push_back(two);
    EXPECT_EQ(one->checksum, two->checksum);
    EXPECT_NE(one->pureChecksum, two->pureChecksum);
    const uint32_t crc = zaln::tools::Pk3Crc32("contents");
    // The CRC as four bytes, low byte first, the same layout ChecksumOfCrcs uses.
    unsigned char bytes[4] = {byte(crc), byte(crc >> 8), byte(crc >> 16), byte(crc >> 24)};
    // The feed in force at the mount, 2, is the key. One entry with content means exactly four
    // bytes of data.
    EXPECT_EQ(two->pureChecksum, Com_MD4Digest32Keyed(bytes, 4, 2));
}

TEST_F(PakTest, EmptyArchiveMountsWithOneChain) {
    pakRecord_t *pak = Mount(Pk3Writer(), "empty.pk3");
    ASSERT_TRUE(pak);
    EXPECT_EQ(pak->entryCount, 0);
    // The size is a power of two above the entry count, and for no entries that is 1. A lookup
    // thus still has a chain to go to.
    EXPECT_EQ(pak->hashSize, 1);
    EXPECT_EQ(pak->checksum, Com_MD4Digest32("", 0));
}

// The size is strictly greater than the count until the cap: 1023 entries give 1024, but 1024
// entries already give 2048. 3000 would need 4096 and is held at 2048.
TEST_F(PakTest, HashSizeIsTheNextPowerOfTwoUpTo2048) {
    const struct {
        int entries;
        int hashSize;
    } cases[] = {{1, 2}, {3, 4}, {1023, 1024}, {1024, 2048}, {3000, 2048}};
    for (const auto &c : cases) {
        Pk3Writer pk3;
        for (int i = 0; i < c.entries; i++) pk3.Add("f" + std::to_string(i) + ".txt", "", Pk3Method::Store);
        pakRecord_t *pak = Mount(pk3, "n" + std::to_string(c.entries) + ".pk3", true);
        ASSERT_TRUE(pak);
        EXPECT_EQ(pak->hashSize, c.hashSize) << c.entries << " entries";
        // Looks up the entry added last. With 3000 names in 2048 chains some chains must hold more
        // than one name, so finding an entry can mean walking past others.
        EXPECT_NE(FS_FindPakEntry(pak, ("f" + std::to_string(c.entries - 1) + ".txt").c_str()), nullptr);
    }
}

TEST_F(PakTest, NamesAreStoredLowerCaseAndMatchedWithoutCaseOrSlashKind) {
    Pk3Writer pk3;
    pk3.Add("Maps/Deck16.BSP", "deck");
    pakRecord_t *pak = Mount(pk3);
    ASSERT_TRUE(pak);
    EXPECT_STREQ(pak->entries[0].name, "maps/deck16.bsp");
    // A backslash and a colon both match the stored forward slash, and letter case is ignored in
    // the folder as well as in the file name.
    for (const char *name : {"maps/deck16.bsp", "MAPS/DECK16.BSP", "maps\\deck16.bsp", "maps:Deck16.bsp"})
        EXPECT_NE(FS_FindPakEntry(pak, name), nullptr) << name;
    EXPECT_EQ(ReadEntry(pak, "MAPS\\DECK16.bsp"), "deck");
}

TEST_F(PakTest, BaseNameDropsTheExtension) {
    Pk3Writer pk3;
    pk3.Add("a", "a");
    pakRecord_t *upper = Mount(pk3, "PAK0.PK3");
    // Here the extension is the whole name. It is kept, as dropping it would leave an empty base
    // name.
    pakRecord_t *bare = Mount(pk3, ".pk3");
    ASSERT_TRUE(upper && bare);
    // The extension is recognised in capitals too, and the case of what remains is preserved,
    // unlike entry names.
    EXPECT_STREQ(upper->baseName, "PAK0");
    EXPECT_STREQ(bare->baseName, ".pk3");
}

TEST_F(PakTest, LaterEntryOfTheSameNameWins) {
    Pk3Writer pk3;
    // "DUP.TXT" folds to the same stored name as "dup.txt", so the pak holds two entries that one
    // lookup matches.
    pk3.Add("dup.txt", "first").Add("other.txt", "x").Add("DUP.TXT", "second");
    pakRecord_t *pak = Mount(pk3, "dup.pk3", true);
    ASSERT_TRUE(pak);
    EXPECT_EQ(ReadEntry(pak, "dup.txt"), "second");
}

TEST_F(PakTest, StoredDeflatedAndZip64EntriesReadBack) {
    std::string big;
    // Steps five letters at a time, plus one more after every seventh byte, so the text does not
    // settle into a short cycle: index 0 gives 'a', 1 gives 'f' and 7 gives 'k'.
    for (int i = 0; i < 200000; i++) big.push_back(char('a' + (i * 31 + i / 7) % 26));
    Pk3Writer pk3;
    pk3.Add("stored.txt", "stored bytes", Pk3Method::Store).Add("big.txt", big).Add("empty.txt", "");
    pakRecord_t *plain = Mount(pk3, "plain.pk3");
    Pk3RawOptions zip64;
    zip64.zip64 = true;
    pakRecord_t *forced = Mount(pk3, "zip64.pk3", true, zip64);
    ASSERT_TRUE(plain && forced);
    for (pakRecord_t *pak : {plain, forced}) {
        EXPECT_EQ(ReadEntry(pak, "stored.txt"), "stored bytes");
        EXPECT_EQ(ReadEntry(pak, "big.txt"), big);
        EXPECT_EQ(ReadEntry(pak, "empty.txt"), "");
    }
    // The container format differs but the stored CRCs and their order do not, so the checksum
    // must not change.
    EXPECT_EQ(plain->checksum, forced->checksum);
}

TEST_F(PakTest, BrokenArchivesAreNotMounted) {
    Pk3Writer pk3;
    pk3.Add("a.txt", std::string(5000, 'a')).Add("b.txt", "bbb");
    const std::string good = pk3.BuildRaw();
    // Taken before the first attempt, so that a refused archive which had already added its
    // entries would show.
    const int before = fsState.pk3FileTotal;
    EXPECT_EQ(MountBytes(""), nullptr);
    EXPECT_EQ(MountBytes("this is not a zip archive at all, just text"), nullptr);
    EXPECT_EQ(MountBytes(good.substr(0, good.size() - 10)), nullptr);  // end record cut
    EXPECT_EQ(MountBytes(good.substr(0, good.size() / 2)), nullptr);
    // Both entry counts in the end record now claim 127 entries while the directory holds two. The
    // bytes are otherwise intact, so the count alone must cause the refusal.
    std::string lyingCount = good;
    lyingCount[good.size() - 12] = char(0x7f);  // entries on this disk
    lyingCount[good.size() - 14] = char(0x7f);  // entries in all
    EXPECT_EQ(MountBytes(lyingCount), nullptr);
    EXPECT_EQ(fsState.pk3FileTotal, before) << "refused archives add nothing to the total";
    EXPECT_EQ(FS_LoadPakArchive(folder_.Path("missing.pk3").c_str(), "missing.pk3"), nullptr);
}

TEST_F(PakTest, EntriesWithImpossibleSizesAreUnreadable) {
    Pk3Writer pk3;
    pk3.Add("huge.txt", "tiny", Pk3Method::Store).Add("bomb.txt", std::string(1000, 'z')).Add("fine.txt", "ok");
    Pk3RawOptions lies;
    // The index is the order of the Add calls: 0 is huge.txt and 1 is bomb.txt. Entry 2 keeps its
    // true size as the control.
    lies.declaredSize[0] = 0xfffffff0u;             // stored, 4 bytes on disk
    lies.declaredSize[1] = 0x7ffffff0u;             // far beyond what deflate can give
    pakRecord_t *pak = Mount(pk3, "lies.pk3", true, lies);
    // Impossible sizes do not stop the mount. They are judged per entry, so one bad entry leaves
    // the others usable.
    ASSERT_TRUE(pak);
    for (int i = 0; i < 2; i++) {
        pakEntryInfo_t info = pak->archive->get_entry_info(i);
        EXPECT_FALSE(FS_PakEntryReadable(info, pak->archive->archive_size())) << info.name;
    }
    pakEntryInfo_t fine = pak->archive->get_entry_info(2);
    EXPECT_TRUE(FS_PakEntryReadable(fine, pak->archive->archive_size()));
    EXPECT_EQ(fine.uncompressedSize, 2u);
}

TEST_F(PakTest, ReadCallbackTracksThePositionAndReturnsShortCounts) {
    const std::string path = folder_.Path("reader.pk3");
    Pk3Writer pk3;
    pk3.Add("a.txt", "abcdef", Pk3Method::Store);
    ASSERT_TRUE(pk3.Write(path));
    PakArchive archive;
    ASSERT_TRUE(archive.open(path.c_str()));
    const int64_t size = archive.archive_size();
    char buffer[64];
    // Asks for 64 bytes with 5 left: the count is cut to what exists, and that is not an error.
    EXPECT_EQ(archive.read_callback(uint64_t(size - 5), buffer, 64), 5);
    EXPECT_EQ(archive.read_callback(uint64_t(size), buffer, 64), 0);
    // Goes back to the start after a read at the end, so the callback must follow the offset it is
    // given and not merely read on.
    EXPECT_EQ(archive.read_callback(0, buffer, 4), 4);
    // The signature of a local file header, with which a zip holding entries begins.
    EXPECT_EQ(std::string(buffer, 4), "PK\x03\x04");
    EXPECT_EQ(archive.read_callback(4, nullptr, 4), 0);
    EXPECT_EQ(archive.read_callback(4, buffer, 0), 0);
    archive.close();
    EXPECT_FALSE(archive.is_open());
    // After close, reads, entry queries and opens give empty results instead of touching the
    // closed file.
    EXPECT_EQ(archive.read_callback(0, buffer, 4), 0);
    EXPECT_EQ(archive.get_entry_info(0).name, "");
    EXPECT_EQ(archive.open_entry(0), nullptr);
}

TEST_F(PakTest, AWrongStoredCrcShowsAtTheEndOfTheEntry) {
    std::string text(4000, 'q');
    Pk3Writer pk3;
    pk3.Add("good.txt", text).Add("bad.txt", text);
    Pk3RawOptions wrongCrc;
    // Only entry 1 lies. Both entries hold the same text, so the stored CRC is the one thing that
    // can set them apart.
    wrongCrc.declaredCrc[1] = 0x12345678;
    pakRecord_t *pak = Mount(pk3, "crc.pk3", true, wrongCrc);
    ASSERT_TRUE(pak);
    for (int index : {0, 1}) {
        pakEntryStream_t *stream = pak->archive->open_entry(index);
        ASSERT_TRUE(stream);
        std::string buffer(text.size(), '\0');
        // The wrong CRC does not shorten the read: both entries deliver all 4000 bytes. A caller
        // that looks at the count alone will not notice the mismatch.
        EXPECT_EQ(pak->archive->read_entry(stream, buffer.data(), int(buffer.size())), int(text.size()));
        // Has to be asked after the last byte was read and before the stream is freed, since the
        // answer comes from the stream.
        EXPECT_EQ(PakArchive::entry_ends_cleanly(stream), index == 0);
        PakArchive::free_entry(stream);
    }
}

}  // namespace
