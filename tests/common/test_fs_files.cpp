// File handles and operations: opens with the name and pure rules, reads,
// seeks, whole-file reads and the journal, writes, appends and removals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/fs_test_util.h"
#include "tests/shim/expect.h"

namespace {

using zaln::test::ReadThroughSearchPath;
using zaln::test::Remount;
using zaln::tools::GameFolderBuilder;
using zaln::tools::Pk3Method;
using zaln::tools::Pk3RawOptions;
using zaln::tools::Pk3Writer;

// Drives the engine's filesystem calls against a game folder built on disk for each test and
// checks both their return values and what the disk holds afterwards. A test usually writes loose
// files and paks through game_, calls Remount so the search path takes them in, and then opens,
// reads, writes, renames or copies by name. Handles, the pure list, the pending error and the
// search path are global to the process, so SetUp and TearDown bring handles, errors and the list
// back to a known state between tests. An expected throw followed by more checks needs
// Com_ClearErrorState in between.
class FilesTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the engine state it starts is shared by the tests below
    // and outlives each fixture object.
    static void SetUpTestSuite() { zaln::test::StartFilesystemCore(); }
    void SetUp() override {
        // A test may end on an expected throw without clearing it, as the pak seek test does, so
        // the next one clears it here.
        Com_ClearErrorState();
        ASSERT_TRUE(game_.WriteDefaultConfig());
        // The text is 10 bytes long, which is the length the tests below expect when they open or
        // read loose.txt.
        ASSERT_TRUE(game_.WriteFile("main/loose.txt", "loose text"));
    }
    void TearDown() override {
        // Starts at 1 because 0 means "no handle". A slot counts as open when either its archive
        // or its plain file is set; tests that stop on a fatal error or a failed assertion leave
        // such slots behind.
        for (int i = 1; i < FS_MAX_HANDLES; i++) {
            if (fsState.handles[i].archive || fsState.handles[i].plain) FS_CloseHandle(i);
        }
        // A pure list set by one test would otherwise still filter the reads of the next.
        FS_SetPureLoadedList("", "");
    }
    // Walks the search path in order and gives the first pak with this base name (no folder, no
    // ".pk3"), or null. Entries without a pak are skipped. Look the pak up after Remount, since
    // the record belongs to the search path mounted at that moment.
    pakRecord_t *PakNamed(const char *baseName) {
        for (searchEntry_t *s = fsState.searchPath; s; s = s->next) {
            if (s->pak && !std::strcmp(s->pak->baseName, baseName)) return s->pak;
        }
        return nullptr;
    }
    // gtest makes a new fixture object for each test, so files written by one test are not in the
    // folder of the next.
    GameFolderBuilder game_{"zaln-files"};
};

// Pins the two answers of FS_FOpenFileRead: with a handle pointer it gives the length, or -1 and a
// zeroed handle; with a null pointer it only tells whether the file exists, as 1 or 0.
TEST_F(FilesTest, NamesAreOpenedWithOneLeadingSlashAndNeverWithDotDot) {
    // The file really exists one level above main, so a miss on "../secret.txt" comes from
    // refusing the name and not from an absent file.
    ASSERT_TRUE(game_.WriteFile("secret.txt", "outside the game folder"));
    Remount(game_);
    fsHandle_t h = 0;
    EXPECT_EQ(FS_FOpenFileRead("/loose.txt", &h, 0), 10);
    FS_CloseHandle(h);
    EXPECT_EQ(FS_FOpenFileRead("\\loose.txt", &h, 0), 10);
    FS_CloseHandle(h);
    // The ".." is tried at the start and behind a harmless first folder; the third name holds a
    // double colon instead.
    for (const char *bad : {"../secret.txt", "x/../../secret.txt", "c::secret.txt"}) {
        EXPECT_EQ(FS_FOpenFileRead(bad, &h, 0), -1) << bad;
        // The handle still carries the number of the file closed before, so 0 here shows that the
        // failed open wrote to it.
        EXPECT_EQ(h, 0);
        EXPECT_EQ(FS_FOpenFileRead(bad, nullptr, 0), 0) << bad;
    }
    EXPECT_EQ(FS_FOpenFileRead("loose.txt", nullptr, 0), 1);
    EXPECT_EQ(FS_FOpenFileRead("nothere.txt", &h, 0), -1);
    EXPECT_EQ(h, 0);
}

// A folder is never a file: a name that resolves to one goes on to the next
// place on the search path, and every kind of open answers "missing".
TEST_F(FilesTest, FoldersAreNotOpenedAsFiles) {
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", Pk3Writer().Add("shared.txt", "from the pak")));
    // The folder is in mymod and the pak in main, so the read has to step past the folder to find
    // the entry of the same name.
    ASSERT_TRUE(game_.MakeFolder("mymod/shared.txt"));
    ASSERT_TRUE(game_.MakeFolder("mymod/folder.cfg"));
    ASSERT_TRUE(game_.MakeFolder("rootfolder.dat"));
    zaln::test::MountOptions options;
    options.game = "mymod";
    Remount(game_, options);
    EXPECT_EQ(ReadThroughSearchPath("shared.txt"), "from the pak");
    fsHandle_t h = 0;
    // The same miss has different values by call: -1 from the open with a handle and from
    // FS_ReadFile, 0 from the existence checks and from the FS_SV_ open.
    EXPECT_EQ(FS_FOpenFileRead("folder.cfg", &h, 0), -1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(FS_FOpenFileRead("folder.cfg", nullptr, 0), 0);
    EXPECT_EQ(FS_ReadFile("folder.cfg", nullptr), -1);
    EXPECT_EQ(ReadThroughSearchPath("folder.cfg"), "<missing>");
    // The FS_SV_ calls take names relative to the root and not to main or mymod, which is why this
    // folder was made at the top.
    EXPECT_EQ(FS_SV_FOpenFileRead("rootfolder.dat", &h), 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(FS_SV_Exists("rootfolder.dat"), 0);
    EXPECT_EQ(FS_ExistsInHomeGame("folder.cfg"), 0);
}

// Names that a server or a module hands over: none reaches beyond the home
// folder, whether by "..", an absolute path or a drive.
TEST_F(FilesTest, NamesFromOutsideNeverLeaveTheHomeFolder) {
    // With a home apart from the base path, a name that leaves the home folder can land on real
    // files in game_, where the damage would be seen.
    GameFolderBuilder home("zaln-home");
    zaln::test::MountOptions options;
    options.home = home.Root();
    Remount(game_, options);
    // Only the last part of each root is kept, so that "../" plus that part leads from one root to
    // the other. This needs both roots to lie in the same parent folder.
    const std::string homeName = home.Root().substr(home.Root().rfind('/') + 1);
    const std::string baseName = game_.Root().substr(game_.Root().rfind('/') + 1);
    ASSERT_TRUE(game_.WriteFile("victim.dat", "outside"));
    ASSERT_TRUE(home.WriteFile("inside.dat", "inside"));
    // FS_SV_Rename starts at the home root and FS_Rename at the game folder inside it, so each
    // needs its own inside.dat as a source that exists.
    ASSERT_TRUE(home.WriteFile("main/inside.dat", "inside"));
    const std::string fromBase = "../" + baseName + "/victim.dat";
    const std::string absolute = game_.Path("victim.dat");
    // Each row has at least one end outside the home folder, by "..", by an absolute path or by a
    // drive, while the other end may be harmless. One bad end must be enough to refuse the rename.
    const struct {
        std::string from, to;
    } renames[] = {
        {"inside.dat", "../" + baseName + "/moved.dat"},
        {fromBase, "stolen.dat"},
        {"inside.dat", absolute + ".moved"},
        {absolute, "stolen.dat"},
        {"inside.dat", "c:/moved.dat"},
        {"inside.dat", "sub/../../moved.dat"},
    };
    for (const auto &r : renames) {
        // Drops what was printed before, so the warning found next belongs to this row.
        zaln::test::TakeOutput();
        FS_SV_Rename(r.from.c_str(), r.to.c_str());
        EXPECT_NE(zaln::test::TakeOutput().find("WARNING: refusing to rename"), std::string::npos) << r.to;
        // Below the game folder one more ".." reaches the same places.
        FS_Rename(("../" + r.from).c_str(), r.to.c_str());
        // The extra ".." is put on the source in one call and on the target in the other, so both
        // arguments are tried from below the game folder.
        FS_Rename(r.from.c_str(), ("../" + r.to).c_str());
        EXPECT_NE(zaln::test::TakeOutput().find("WARNING: refusing to rename"), std::string::npos) << r.to;
    }
    // The rows reuse the same sources, so these checks after the loop cover all of them: both
    // inside.dat files and the victim must still be in place with their old contents.
    EXPECT_EQ(game_.Read("victim.dat"), "outside");
    EXPECT_EQ(home.Read("inside.dat"), "inside");
    EXPECT_EQ(home.Read("main/inside.dat"), "inside");
    EXPECT_FALSE(game_.Exists("moved.dat"));
    EXPECT_FALSE(home.Exists("stolen.dat"));
    EXPECT_FALSE(home.Exists("main/stolen.dat"));

    fsHandle_t h = 0;
    // The last name leaves the home folder and comes straight back to a file that exists there. It
    // is refused as well, so the form of the name decides and not the place where it ends.
    for (const std::string &name : {fromBase, absolute, std::string("c:victim.dat"), "../" + homeName + "/inside.dat"}) {
        EXPECT_EQ(FS_SV_FOpenFileRead(name.c_str(), &h), 0) << name;
        EXPECT_EQ(h, 0);
        EXPECT_EQ(FS_SV_Exists(name.c_str()), 0) << name;
        EXPECT_EQ(FS_SV_FOpenFileWrite(name.c_str()), 0) << name;
    }
    // Opening the victim for writing would have emptied it, so its old text shows that no write
    // open got through.
    EXPECT_EQ(game_.Read("victim.dat"), "outside");
    // Plain names still work.
    FS_SV_Rename("inside.dat", "renamed.dat");
    EXPECT_EQ(home.Read("renamed.dat"), "inside");
    // The folder sub does not exist yet below the home's main; the rename has to make it.
    FS_Rename("inside.dat", "sub/renamed.dat");
    EXPECT_EQ(home.Read("main/sub/renamed.dat"), "inside");
}

// A pure list names paks by checksum. Once it is set, entries of other paks disappear, and loose
// files are served only for certain endings.
TEST_F(FilesTest, PureListServesOnlyListedPaksAndAFewLooseEndings) {
    ASSERT_TRUE(game_.WritePk3("main/listed.pk3", Pk3Writer().Add("shared.txt", "listed")));
    ASSERT_TRUE(game_.WritePk3("main/zunlisted.pk3", Pk3Writer().Add("shared.txt", "unlisted").Add("only.txt", "u")));
    for (const char *name : {"scripts/a.shader", "autoexec.cfg", "ui/main.menu", "x.game", "demos/a.dm_60", "x.dat"})
        ASSERT_TRUE(game_.WriteFile(std::string("main/") + name, "loose"));
    Remount(game_);
    // Without a list zunlisted.pk3 is found ahead of listed.pk3. This baseline shows that the
    // change further down is the work of the list.
    EXPECT_EQ(ReadThroughSearchPath("shared.txt"), "unlisted");
    // The checksums are passed as decimal text, with the base names in a second string.
    FS_SetPureLoadedList(std::to_string(PakNamed("listed")->checksum).c_str(), "listed");

    EXPECT_EQ(ReadThroughSearchPath("shared.txt"), "listed") << "the listed pak serves, whatever the order";
    EXPECT_EQ(ReadThroughSearchPath("only.txt"), "<missing>");
    // The loose shader exists on disk but its ending is not among those let through, unlike the
    // five names in the loop that follows.
    EXPECT_EQ(ReadThroughSearchPath("scripts/a.shader"), "<missing>");
    for (const char *name : {"autoexec.cfg", "ui/main.menu", "x.game", "demos/a.dm_60", "x.dat"})
        EXPECT_EQ(ReadThroughSearchPath(name), "loose") << name;
    // Reading the permitted loose files leaves this marker at 0.
    EXPECT_EQ(FS_LooseFileMarker(), 0);
}

// A map inside pak0 is reported missing, although the pak is mounted and holds it. The second half
// checks which reads mark a pak as used for content.
TEST_F(FilesTest, MapsAreNotReadFromPak0AndContentSetsTheUseFlag) {
    ASSERT_TRUE(game_.WritePk3("main/pak0.pk3", Pk3Writer().Add("maps/a.bsp", "a0")));
    Pk3Writer other;
    other.Add("maps/b.bsp", "b1").Add("scripts/a.shader", "s").Add("bots/x.bot", "b").Add("levelshots/m.tga", "l");
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", other));
    Remount(game_);
    fsHandle_t h = 0;
    EXPECT_EQ(FS_FOpenFileRead("maps/a.bsp", &h, 0), -1);
    EXPECT_EQ(h, 0);
    pakRecord_t *pak1 = PakNamed("pak1");
    ASSERT_TRUE(pak1);
    // These three come before the map on purpose: once the map has raised the flag, it could no
    // longer be seen whether one of them raises it too.
    for (const char *name : {"scripts/a.shader", "bots/x.bot", "levelshots/m.tga"}) {
        // A null buffer asks for the length alone, so there is nothing to free.
        EXPECT_GT(FS_ReadFile(name, nullptr), 0);
        EXPECT_EQ(pak1->useFlags & FS_PAKUSE_CONTENT, 0) << name;
    }
    EXPECT_EQ(ReadThroughSearchPath("maps/b.bsp"), "b1");
    EXPECT_NE(pak1->useFlags & FS_PAKUSE_CONTENT, 0);
}

// A packed entry can only be unpacked forward. A seek ahead reads and drops bytes, while a seek
// back has to begin the entry again.
TEST_F(FilesTest, PakSeeksSkipForwardAndRestartBackward) {
    std::string data;
    // Multiplying by 7 modulo 256 repeats only after 256 bytes, so nearby offsets hold different
    // data: byte 10 is 70 and byte 100 is 700 - 512 = 188. A seek that lands a little off is seen.
    for (int i = 0; i < 100000; i++) data.push_back(char(i * 7));
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", Pk3Writer().Add("data.bin", data)));
    Remount(game_);
    fsHandle_t h = 0;
    ASSERT_EQ(FS_FOpenFileRead("data.bin", &h, 1), int(data.size()));
    char buffer[64];
    ASSERT_EQ(FS_Read(buffer, 50, h), 50);
    // The handle stands at 50 after the first read, so this skips 50 bytes.
    EXPECT_EQ(FS_Seek(h, 100, FS_ORIGIN_SET), 0);
    EXPECT_EQ(FS_TellHandle(h), 100);
    ASSERT_EQ(FS_Read(buffer, 4, h), 4);
    EXPECT_EQ(std::string(buffer, 4), data.substr(100, 4));
    // The handle stands at 104 now, so 10 lies behind it and the restart is needed.
    EXPECT_EQ(FS_Seek(h, 10, FS_ORIGIN_SET), 0);
    ASSERT_EQ(FS_Read(buffer, 4, h), 4);
    EXPECT_EQ(std::string(buffer, 4), data.substr(10, 4));
    // Offset 70000 is well inside the 100000 bytes, so the fatal error comes from the seek itself
    // and not from passing the end.
    EXPECT_THROW(FS_Seek(h, 70000, FS_ORIGIN_SET), zaln::FatalError);
    Com_ClearErrorState();
    // Within a pak even a move of 0 bytes from the current position is fatal. The handle stays
    // open here and TearDown closes it.
    EXPECT_THROW(FS_Seek(h, 0, FS_ORIGIN_CUR), zaln::FatalError);
}

TEST_F(FilesTest, PlainFilesSeekTellAndMeasure) {
    Remount(game_);
    fsHandle_t h = 0;
    ASSERT_EQ(FS_FOpenFileRead("loose.txt", &h, 0), 10);
    // Four back from the end of 10 bytes is offset 6, where "text" begins; the read asks for 8 and
    // gets the 4 that are left.
    EXPECT_EQ(FS_Seek(h, -4, FS_ORIGIN_END), 0);
    char buffer[8];
    EXPECT_EQ(FS_Read(buffer, 8, h), 4) << "a short read gives what there was";
    EXPECT_EQ(std::string(buffer, 4), "text");
    EXPECT_EQ(FS_Seek(h, 1, FS_ORIGIN_SET), 0);
    EXPECT_EQ(FS_TellHandle(h), 1);
    // Measuring must not move the handle: the position is 1 before this call and has to be 1 after
    // it.
    EXPECT_EQ(FS_PlainFileLength(h), 10);
    EXPECT_EQ(FS_TellHandle(h), 1);
    // An origin that is none of the known constants is fatal and not taken as a seek from the
    // start.
    EXPECT_THROW(FS_Seek(h, 0, 7), zaln::FatalError);
    Com_ClearErrorState();
}

TEST_F(FilesTest, HandleErrors) {
    Remount(game_);
    // One number above the handle range and one below it.
    for (fsHandle_t bad : {64, -1}) {
        try {
            FS_FileForHandle(bad);
            // Reached only when the call returns, which would mean that the bad number was
            // accepted.
            ADD_FAILURE();
        } catch (const zaln::EngineError &e) {
            // The message is compared letter for letter, so a change to its wording has to be made
            // here too.
            EXPECT_STREQ(e.what(), "FS_FileForHandle: out of reange");
        }
        Com_ClearErrorState();
    }
    // Number 5 is inside the range but nothing is open in that slot, which is an error of its own.
    EXPECT_THROW(FS_FileForHandle(5), zaln::EngineError);
    Com_ClearErrorState();
    // Slot 0 is never given out, so the table holds one handle fewer than FS_MAX_HANDLES.
    fsHandle_t handles[FS_MAX_HANDLES - 1];
    // Opening the same name again and again is enough, since each open takes a slot of its own.
    for (fsHandle_t &h : handles) ASSERT_NE(h = FS_FOpenFileWrite("many.txt"), 0);
    // A full table raises an error; it does not return 0 as a refused name does.
    EXPECT_THROW(FS_FOpenFileWrite("one-more.txt"), zaln::EngineError);
    Com_ClearErrorState();
    for (fsHandle_t h : handles) FS_CloseHandle(h);
    EXPECT_THROW(FS_FreeFile(nullptr), zaln::FatalError);
    Com_ClearErrorState();
    EXPECT_THROW(FS_ReadFile("", nullptr), zaln::FatalError);
    Com_ClearErrorState();
    EXPECT_THROW(FSH_FOpenFile("x", handles, 9), zaln::FatalError);
    Com_ClearErrorState();
}

TEST_F(FilesTest, ReadFileRefusesShortAndCorruptEntriesWithoutLeaking) {
    std::string text(3000, 'k');
    Pk3Writer pk3;
    // The order of the Add calls gives the indexes used for the false headers below: short.txt is
    // 0, crc.txt 1, stored.txt 2. The entry ok.txt at 3 stays truthful.
    pk3.Add("short.txt", text).Add("crc.txt", text).Add("stored.txt", "tiny", Pk3Method::Store).Add("ok.txt", text);
    Pk3RawOptions lies;
    lies.declaredSize[0] = 4000;  // inflates to 3000 bytes only
    lies.declaredCrc[1] = 0xdeadbeef;
    // This is 2147483632, still positive as a signed 32-bit number, for an entry that holds 4
    // bytes. The refusal therefore cannot rest on a sign check.
    lies.declaredSize[2] = 0x7ffffff0u;
    ASSERT_TRUE(pk3.WriteRaw(game_.Path("main/pak1.pk3"), lies));
    Remount(game_);
    // Measured after Remount, so that memory taken by mounting does not count in the comparison at
    // the end.
    const int freeBefore = Hunk_FreeSpace();
    for (const char *name : {"short.txt", "crc.txt", "stored.txt"}) {
        // Starts as a non-null value, so that null afterwards shows that the failed read set it.
        void *data = reinterpret_cast<void *>(1);
        EXPECT_EQ(FS_ReadFile(name, &data), -1) << name;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(FS_PendingLoads(), 0);
    }
    EXPECT_EQ(Hunk_FreeSpace(), freeBefore);
    // False headers spoil only their own entries; the rest of the same pak stays readable.
    EXPECT_EQ(ReadThroughSearchPath("ok.txt"), text);
}

TEST_F(FilesTest, FreeingTheLastPendingBufferResetsTheTemporaryHunk) {
    Remount(game_);
    const int freeBefore = Hunk_FreeSpace();
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(FS_ReadFile("loose.txt", &a), 10);
    ASSERT_EQ(FS_ReadFile("default.cfg", &b), int(std::strlen("// default configuration\n")));
    // The buffer holds one byte more than the reported length, set to zero, so text can be used as
    // a C string.
    EXPECT_EQ(static_cast<char *>(a)[10], 0);
    EXPECT_EQ(FS_PendingLoads(), 2);
    FS_FreeFile(a);  // not the last block: its space waits
    // With b the count of pending loads falls to 0, and the whole temporary space is given back,
    // including the part that a still occupied.
    FS_FreeFile(b);
    EXPECT_EQ(FS_PendingLoads(), 0);
    EXPECT_EQ(Hunk_FreeSpace(), freeBefore);
}

// While the journal is on, each read of a configuration file adds a 4-byte length and then the
// contents to the journal data file.
TEST_F(FilesTest, JournalRecordsConfigurationReads) {
    Remount(game_);
    // The handle is a global of the engine, so it is put back at the end.
    const int savedData = comJournalDataFile;
    comJournalDataFile = FS_FOpenFileWrite("journaldata-test.dat");
    ASSERT_NE(comJournalDataFile, 0);
    Cvar_ForceSet("journal", "1");
    // A missing .cfg is recorded as length 0, while the missing .txt after it leaves no record at
    // all.
    EXPECT_EQ(FS_ReadFile("missing.cfg", nullptr), -1);
    EXPECT_EQ(FS_ReadFile("missing.txt", nullptr), -1);
    EXPECT_EQ(ReadThroughSearchPath("default.cfg"), "// default configuration\n");
    // Recording stops before the handle is closed, so no later read can write through a closed
    // handle.
    Cvar_ForceSet("journal", "0");
    FS_CloseHandle(comJournalDataFile);
    comJournalDataFile = savedData;

    std::string expected(4, '\0');
    std::string body = "// default configuration\n";
    // The text has 25 bytes, so its length is the byte 25 followed by three zero bytes, lowest
    // byte first. With the four zeros for missing.cfg the file comes to 4 + 4 + 25 = 33 bytes.
    expected += std::string(1, char(body.size())) + std::string(3, '\0') + body;
    EXPECT_EQ(game_.Read("main/journaldata-test.dat"), expected);
}

TEST_F(FilesTest, WritesAppendsAndSyncedAppends) {
    Remount(game_);
    fsHandle_t h = 0;
    // Opening for writing or appending returns 0 on success, with the handle as the real result,
    // while opening for reading returns the length. The folder logs is made on the way.
    EXPECT_EQ(FSH_FOpenFile("logs/a.log", &h, FS_MODE_WRITE), 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(FS_WriteFormatted(h, "%s %d\n", "one", 1), 6);
    FS_CloseHandle(h);
    EXPECT_EQ(FSH_FOpenFile("logs/a.log", &h, FS_MODE_APPEND_SYNC), 0);
    EXPECT_EQ(FS_Write("two\n", 4, h), 4);
    // Read from disk while the handle is still open, so closing it cannot be what brought the line
    // there.
    EXPECT_EQ(game_.Read("main/logs/a.log"), "one 1\ntwo\n") << "flushed after each write";
    FS_CloseHandle(h);
    EXPECT_EQ(FSH_FOpenFile("../escape.log", &h, FS_MODE_APPEND), -1);
    EXPECT_EQ(h, 0);
    // Six bytes from the first write and four from the append.
    EXPECT_EQ(FSH_FOpenFile("logs/a.log", &h, FS_MODE_READ), 10);
    EXPECT_EQ(fsState.handles[h].recordedLength, 10);
    EXPECT_EQ(FS_Write("x", 1, h), 0) << "writing through a read handle";
    FS_CloseHandle(h);

    FS_WriteFile("whole.txt", "whole", 5);
    EXPECT_EQ(game_.Read("main/whole.txt"), "whole");
    FS_Rename("whole.txt", "moved/renamed.txt");
    EXPECT_FALSE(game_.Exists("main/whole.txt"));
    EXPECT_EQ(game_.Read("main/moved/renamed.txt"), "whole");
}

TEST_F(FilesTest, RootRelativeFiles) {
    GameFolderBuilder home("zaln-home");
    zaln::test::MountOptions options;
    options.home = home.Root();
    Remount(game_, options);
    // Written to the base path only, so the first open below can find it nowhere else.
    ASSERT_TRUE(game_.WriteFile("servercache.dat", "base copy"));
    fsHandle_t h = 0;
    EXPECT_EQ(FS_SV_FOpenFileRead("servercache.dat", &h), 9) << "falls back to the base path";
    FS_CloseHandle(h);
    fsHandle_t w = FS_SV_FOpenFileWrite("servercache.dat");
    ASSERT_NE(w, 0);
    FS_Write("home", 4, w);
    FS_CloseHandle(w);
    // Four bytes and not nine: the write went to the home folder, and the copy there now hides the
    // one on the base path.
    EXPECT_EQ(FS_SV_FOpenFileRead("servercache.dat", &h), 4);
    FS_CloseHandle(h);
    EXPECT_EQ(FS_SV_Exists("servercache.dat"), 1);
    FS_SV_Rename("servercache.dat", "old.dat");
    EXPECT_EQ(home.Read("old.dat"), "home");
    EXPECT_EQ(FS_SV_FOpenFileRead("nothing.dat", &h), 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(FS_SV_FOpenFileWrite("../up.dat"), 0);
}

TEST_F(FilesTest, DeleteSaveFileRemovesOnlySaveFiles) {
    ASSERT_TRUE(game_.WriteFile("main/save/a.svg", "s"));
    ASSERT_TRUE(game_.WriteFile("main/Save/x.svg", "s"));
    ASSERT_TRUE(game_.WriteFile("main/maps/x.bsp", "m"));
    ASSERT_TRUE(game_.WriteFile("victim.txt", "v"));
    Remount(game_);
    // The file exists, but the folder must be spelled "save" in lower case.
    EXPECT_EQ(FS_DeleteSaveFile("Save/x.svg"), 0);
    EXPECT_EQ(FS_DeleteSaveFile("maps/x.bsp"), 0);
    // The name begins with save/ and leads to a file that exists, so only the check for ".." keeps
    // that file from being removed.
    EXPECT_EQ(FS_DeleteSaveFile("save/../../victim.txt"), 0);
    EXPECT_EQ(FS_DeleteSaveFile("save/::x"), 0);
    EXPECT_EQ(FS_DeleteSaveFile(""), 0);
    EXPECT_TRUE(game_.Exists("victim.txt"));
    EXPECT_TRUE(game_.Exists("main/Save/x.svg"));
    EXPECT_EQ(FS_DeleteSaveFile("save/a.svg"), 1);
    EXPECT_FALSE(game_.Exists("main/save/a.svg"));
    // The first call has removed the file, so the same name now gives 0.
    EXPECT_EQ(FS_DeleteSaveFile("save/a.svg"), 0);
}

TEST_F(FilesTest, CopiesRefuseRelativeTargetsAndJournals) {
    Remount(game_);
    const std::string from = game_.Path("main/loose.txt");
    zaln::test::TakeOutput();
    // The target is an absolute path, yet the ".." inside it is enough for a refusal.
    FS_Copyfiles(from.c_str(), (game_.Path("main") + "/../escaped.txt").c_str());
    EXPECT_NE(zaln::test::TakeOutput().find("WARNING: refusing to create relative path"), std::string::npos);
    EXPECT_FALSE(game_.Exists("escaped.txt"));
    // Here the target carries the journal's name; the source is an ordinary file.
    FS_Copyfiles(from.c_str(), game_.Path("main/journal.dat").c_str());
    EXPECT_NE(zaln::test::TakeOutput().find("Ignoring journal files\n"), std::string::npos);
    // Neither copies nor deep exists before; the copy makes both.
    FS_Copyfiles(from.c_str(), game_.Path("copies/deep/c.txt").c_str());
    EXPECT_EQ(game_.Read("copies/deep/c.txt"), "loose text");
}

// A copy is written to a file made anew beside its target and takes the
// target's place only once whole. Whatever already stands at the target's
// name with ".tmp" added (a link to another file, a file of the user's, a
// folder) is no part of it and stays as it was; a copy cut short by a
// file-size limit is the fatal short write and leaves the old target whole.
// Either way the folder holds nothing more afterwards. A rename falls back
// to this copy when the system cannot rename.
TEST_F(FilesTest, ACopyReplacesItsTargetWholeAndTouchesNothingBesideIt) {
    Remount(game_);
    namespace fs = std::filesystem;
    // At 204800 bytes the source is larger than the limit of 65536 set below, so a limited copy
    // breaks off partway, after some data has been written.
    const std::string big = zaln::test::NumberedBytes(200 * 1024);
    ASSERT_TRUE(game_.WriteFile("main/big.dat", big));
    const std::string from = game_.Path("main/big.dat");
    enum Beside { NOTHING, LINK, USER_FILE, FOLDER };
    const struct {
        Beside beside;
        bool cutShort;
    } cases[] = {{NOTHING, false}, {NOTHING, true}, {LINK, false}, {LINK, true},
                 {USER_FILE, false}, {USER_FILE, true}, {FOLDER, false}, {FOLDER, true}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE("case " + std::to_string(n) + (c.cutShort ? ", cut short" : ", whole"));
        const std::string index = std::to_string(n++);
        // Each case works in its own folder, so nothing left by one can change the listing of
        // another.
        const std::string folder = "main/copy" + index;
        ASSERT_TRUE(game_.WriteFile(folder + "/old.dat", "old data"));
        ASSERT_TRUE(game_.WriteFile("victim" + index + ".txt", "victim data"));
        const std::string victim = game_.Path("victim" + index + ".txt");
        const std::string beside = game_.Path(folder + "/old.dat.tmp");
        std::vector<std::string> expected = {"old.dat"};
        // A copy that opened old.dat.tmp for writing would follow this link and overwrite the
        // victim.
        if (c.beside == LINK) fs::create_symlink(victim, beside);
        if (c.beside == USER_FILE) {
            ASSERT_TRUE(game_.WriteFile(folder + "/old.dat.tmp", "the user's own"));
        }
        if (c.beside == FOLDER) {
            ASSERT_TRUE(game_.MakeFolder(folder + "/old.dat.tmp"));
        }
        if (c.beside != NOTHING) expected.push_back("old.dat.tmp");

        const std::string to = game_.Path(folder + "/old.dat");
        if (c.cutShort) {
            // The limit lives only as long as this block, so the checks after it run without it.
            zaln::test::FileSizeLimit limit(64 * 1024);
            ASSERT_TRUE(limit.ok());
            EXPECT_EQ(zaln::test::ExpectFatal([&] { FS_Copyfiles(from.c_str(), to.c_str()); }),
                      "Short write in FS_Copyfiles()\n");
        } else {
            FS_Copyfiles(from.c_str(), to.c_str());
        }
        const std::string now = game_.Read(folder + "/old.dat");
        // Compared through EXPECT_TRUE so that a failure prints a size and not 200 KB of data.
        EXPECT_TRUE(now == (c.cutShort ? std::string("old data") : big)) << now.size() << " bytes";
        // If the copy had moved the link into place, the target would now be a link itself.
        EXPECT_FALSE(fs::is_symlink(to));
        EXPECT_EQ(zaln::test::FolderEntries(game_.Path(folder)), expected);
        const std::string victimNow = game_.Read("victim" + index + ".txt");
        EXPECT_TRUE(victimNow == "victim data") << "the file the link names now holds " << victimNow.size() << " bytes";
        if (c.beside == LINK) {
            std::error_code error;
            // The form with an error code returns an empty path when the link is gone, so the test
            // fails with a message and does not throw.
            EXPECT_EQ(fs::read_symlink(beside, error), victim) << "the link is gone: " << error.message();
        }
        if (c.beside == USER_FILE) {
            const std::string own = game_.Read(folder + "/old.dat.tmp");
            EXPECT_TRUE(own == "the user's own") << "the user's file now holds " << own.size() << " bytes";
        }
        if (c.beside == FOLDER) {
            EXPECT_TRUE(fs::is_directory(beside));
        }
    }
}

// A copy that cannot take its target's place (a folder stands there) does
// nothing and leaves nothing: the folder keeps what it held.
TEST_F(FilesTest, ACopyOntoAFolderLeavesNothingBehind) {
    Remount(game_);
    // Writing a file inside makes target a folder that is not empty.
    ASSERT_TRUE(game_.WriteFile("main/onto/target/inside.txt", "inside"));
    const std::string from = game_.Path("main/loose.txt"), to = game_.Path("main/onto/target");
    // This failure is reported as false; unlike a short write it is not fatal.
    EXPECT_FALSE(FS_CopyOSFile(from.c_str(), to.c_str()));
    EXPECT_EQ(zaln::test::FolderEntries(game_.Path("main/onto")), std::vector<std::string>{"target"});
    EXPECT_EQ(zaln::test::FolderEntries(to), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(game_.Read("main/onto/target/inside.txt"), "inside");
}

// The copy keeps the permissions of the file it replaces (a savegame kept
// private stays private); a target of its own is made as any new file is,
// under the process's mask. The source's permissions play no part.
TEST_F(FilesTest, ACopyKeepsTheModeOfTheFileItReplaces) {
    Remount(game_);
    namespace fs = std::filesystem;
    // The mask decides the mode of new.dat, so it is fixed here: 0666 without 022 gives 0644. It
    // belongs to the whole process and is put back after the loop.
    const mode_t mask = umask(022);
    ASSERT_TRUE(game_.WriteFile("main/modes/source.dat", "new data"));
    const std::string from = game_.Path("main/modes/source.dat");
    // The source gets 0777, which is none of the expected modes, so a copy that took over the
    // source's mode would fail every row.
    fs::permissions(from, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    const struct {
        const char *name;
        fs::perms before;  // none: no target yet
        fs::perms after;
    } cases[] = {
        {"private.dat", fs::perms::owner_read | fs::perms::owner_write,
         fs::perms::owner_read | fs::perms::owner_write},
        {"group.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
        {"readonly.dat", fs::perms::owner_read, fs::perms::owner_read},
        {"new.dat", fs::perms::none,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string to = game_.Path(std::string("main/modes/") + c.name);
        if (c.before != fs::perms::none) {
            ASSERT_TRUE(game_.WriteFile(std::string("main/modes/") + c.name, "old data"));
            // Set only after the old data is written, because readonly.dat could not be filled
            // once its mode is 0400.
            fs::permissions(to, c.before);
        }
        EXPECT_TRUE(FS_CopyOSFile(from.c_str(), to.c_str()));
        // This holds for readonly.dat too: the new file takes the place of the old one, so the old
        // one need not be writable.
        EXPECT_EQ(game_.Read(std::string("main/modes/") + c.name), "new data");
        EXPECT_EQ(fs::status(to).permissions(), c.after);
    }
    umask(mask);
    EXPECT_EQ(zaln::test::FolderEntries(game_.Path("main/modes")),
              (std::vector<std::string>{"group.dat", "new.dat", "private.dat", "readonly.dat", "source.dat"}));
}

// Every target name the system takes can be copied to, the longest
// included: the copy's own file beside it has a short name of its own.
TEST_F(FilesTest, ACopyReachesTargetsOfTheLongestNames) {
    Remount(game_);
    ASSERT_TRUE(game_.WriteFile("main/long/old.dat", "old data"));
    const std::string from = game_.Path("main/loose.txt");
    // Names are commonly limited to 255 bytes. With ".tmp" added, 250 would become 254 and still
    // fit, but 253 would become 257 and 255 would become 259.
    for (size_t length : {size_t(250), size_t(253), size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        const std::string to = game_.Path("main/long/" + name);
        EXPECT_TRUE(FS_CopyOSFile(from.c_str(), to.c_str()));
        EXPECT_EQ(game_.Read("main/long/" + name), "loose text");
        // Replacing it works as well as making it.
        EXPECT_TRUE(FS_CopyOSFile(game_.Path("main/long/old.dat").c_str(), to.c_str()));
        EXPECT_EQ(game_.Read("main/long/" + name), "old data");
        EXPECT_EQ(zaln::test::FolderEntries(game_.Path("main/long")), (std::vector<std::string>{name, "old.dat"}));
        // Removed so that the listing for the next length again holds just two names.
        std::filesystem::remove(to);
    }
}

TEST_F(FilesTest, ModuleCodeIsExtractedOnlyFromStockPaks) {
    // One module lies in a numbered pak of main, the other in a pak of the mod folder. Only the
    // first may be written to disk.
    ASSERT_TRUE(game_.WritePk3("main/pak3.pk3", Pk3Writer().Add("cgame_mp_x64.so", "stock module")));
    ASSERT_TRUE(game_.WritePk3("mymod/extra.pk3", Pk3Writer().Add("ui_mp_x64.so", "downloaded module")));
    zaln::test::MountOptions options;
    options.game = "mymod";
    Remount(game_, options);
    const std::string target = game_.Path("mymod/cgame_mp_x64.so");
    EXPECT_EQ(FS_ExtractPakFileToDisk(target.c_str(), "mymod", "cgame_mp_x64.so"), 1);
    EXPECT_EQ(game_.Read("mymod/cgame_mp_x64.so"), "stock module");
    EXPECT_EQ(FS_ExtractPakFileToDisk(target.c_str(), "mymod", "cgame_mp_x64.so"), 1) << "unchanged file";

    const std::string uiTarget = game_.Path("mymod/ui_mp_x64.so");
    // Caught by hand because both the level and the text of the error are checked.
    try {
        FS_ExtractPakFileToDisk(uiTarget.c_str(), "mymod", "ui_mp_x64.so");
        ADD_FAILURE() << "module code taken from a downloadable pak";
    } catch (const zaln::EngineError &e) {
        EXPECT_EQ(e.level(), ERRLVL_DROP);
        EXPECT_STREQ(e.what(), "Game code(ui_mp_x64.so) failed Pure Server check");
    }
    Com_ClearErrorState();
    EXPECT_FALSE(game_.Exists("mymod/ui_mp_x64.so"));
    // A name found in no pak is a plain 0, with no error raised.
    EXPECT_EQ(FS_ExtractPakFileToDisk(uiTarget.c_str(), "mymod", "absent_mp_x64.so"), 0);
}

TEST_F(FilesTest, TouchFileMarksThePak) {
    ASSERT_TRUE(game_.WritePk3("main/pak1.pk3", Pk3Writer().Add("models/a.md3", "m")));
    Remount(game_);
    EXPECT_EQ(zaln::test::Execute("touchFile"), "Usage: touchFile <file>\n");
    zaln::test::Execute("touchFile models/a.md3");
    // Compared as a whole value, so no other use flag may be set beside this one.
    EXPECT_EQ(PakNamed("pak1")->useFlags, FS_PAKUSE_CONTENT);
    // Case is ignored, and a backslash, a colon and a slash count as the same separator.
    EXPECT_EQ(FS_ComparePathNames("Maps\\A:b", "maps/a/B"), 0);
    EXPECT_EQ(FS_ComparePathNames("maps/a", "maps/b"), -1);
    EXPECT_STREQ(FS_ShiftCharacters("abc", 1), "bcd");
    EXPECT_EQ(FS_ContainsShifted("models/cgame.so", "bf`ld", 1), 1);  // "cgame" shifted down by one
}

}  // namespace
