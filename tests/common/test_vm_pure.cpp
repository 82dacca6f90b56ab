// Client-side module code on a pure server: it runs only from the
// installation's own folders and stock paks, never from a pak that may have
// been downloaded, and a copy extracted in an earlier session is loaded only
// after it passed the same rule again. The modules are the real test
// libraries of tests/modules, packed into pk3 archives by the project's own
// writer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/common/fs_test_util.h"
#include "tests/modules/vm_testmodule.h"

namespace {

using zaln::test::MountOptions;
using zaln::test::Remount;
using zaln::tools::GameFolderBuilder;
using zaln::tools::Pk3Writer;

constexpr const char kModuleFile[] = "cgame_mp_x64.so";
constexpr const char kCopyFile[] = "mymod/cgame_mp_x64.so.pure";
constexpr const char kPureFailure[] = "Game code(cgame_mp_x64.so) failed Pure Server check";

vmWord_t Dispatch(vmWord_t *args) {
    Com_RaiseError(ERRLVL_DROP, "Bad game system trap: %i", static_cast<int>(args[0]));
}

std::string ModuleBytes(const char *target) {
    std::string bytes;
    EXPECT_TRUE(zaln::tools::ReadWholeFile(std::string(ZALN_TEST_MODULE_DIR) + "/" + target + ".so", &bytes))
        << target;
    return bytes;
}

std::string DllEntryTag() {
    const char *tag = getenv("ZALN_TESTMOD_DLLENTRY");
    return tag ? tag : "";
}

// The inode of a file (0 when missing): a copy replaced through a temporary
// file gets a new one.
ino_t InodeOf(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class VmPureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartFilesystemCore(); }

    void SetUp() override {
        VM_UnloadAll();
        Sys_SetConnectedToPureServer(0);
        Com_ClearErrorState();
        ASSERT_TRUE(game_.WriteDefaultConfig());
        okModule_ = ModuleBytes("testmod_ok");
        oldModule_ = ModuleBytes("testmod_version3");
        ASSERT_FALSE(okModule_.empty());
        ASSERT_NE(okModule_, oldModule_);
        Fresh();
    }

    void TearDown() override {
        VM_UnloadAll();
        Sys_SetConnectedToPureServer(0);
        FS_SetPureLoadedList("", "");
        Com_ClearErrorState();
    }

    // Before each load: no tag of an earlier load, no recent error.
    void Fresh() {
        unsetenv("ZALN_TESTMOD_DLLENTRY");
        zaln::test::AdvanceTime(1000);
        zaln::test::TakeOutput();
    }

    bool WriteModulePak(const GameFolderBuilder &folder, const std::string &pak, const std::string &module) {
        return folder.WritePk3(pak, Pk3Writer().Add(kModuleFile, module).Add("scripts/x.txt", "x"));
    }

    void MountMod(const std::string &home = {}) {
        MountOptions options;
        options.game = "mymod";
        options.home = home;
        Remount(game_, options);
    }

    pakRecord_t *PakNamed(const char *folder, const char *baseName) {
        for (searchEntry_t *s = fsState.searchPath; s; s = s->next) {
            if (s->pak && !std::strcmp(s->pak->baseName, baseName) && !std::strcmp(s->pak->gameFolder, folder))
                return s->pak;
        }
        return nullptr;
    }

    // The pure list a server with exactly these mounted paks would send.
    void SetPureList(const std::vector<pakRecord_t *> &paks) {
        std::string sums, names;
        for (const pakRecord_t *pak : paks) {
            sums += std::to_string(pak->checksum) + " ";
            names += std::string(pak->baseName) + " ";
        }
        FS_SetPureLoadedList(sums.c_str(), names.c_str());
        ASSERT_EQ(FS_PureListIsSet(), paks.empty() ? 0 : 1);
    }

    // Loading the client game must fail the pure check and run no code.
    void ExpectPureCheckFailure() {
        Fresh();
        try {
            VM_Create("cgame", Dispatch);
            ADD_FAILURE() << "the module loaded";
        } catch (const zaln::EngineError &e) {
            EXPECT_EQ(e.level(), ERRLVL_DROP);
            EXPECT_STREQ(e.what(), kPureFailure);
        }
        Com_ClearErrorState();
        EXPECT_EQ(DllEntryTag(), "") << "module code ran";
        VM_UnloadAll();
    }

    GameFolderBuilder game_{"zaln-vmpure"};
    std::string okModule_, oldModule_;
};

// The filesystem's answer follows what an open would take: the first
// element of the search path holding the name, paks off the pure list and
// (under a pure list) plain folders for code left out.
TEST_F(VmPureTest, SourceKindOfAFileFollowsThePureRules) {
    GameFolderBuilder home("zaln-vmpure-home");
    ASSERT_TRUE(game_.WritePk3("main/pak0.pk3", Pk3Writer().Add("stock.so", "s").Add("both.so", "b0")));
    ASSERT_TRUE(game_.WritePk3("zaln/mp_bin.pk3", Pk3Writer().Add("builtin.so", "b")));
    ASSERT_TRUE(game_.WritePk3("main/extra.pk3", Pk3Writer().Add("mainextra.so", "e")));
    ASSERT_TRUE(game_.WritePk3("mymod/mod.pk3", Pk3Writer().Add("mod.so", "m").Add("both.so", "b1")));
    ASSERT_TRUE(home.WritePk3("main/pak1.pk3", Pk3Writer().Add("homestock.so", "h")));
    ASSERT_TRUE(game_.WriteFile("mymod/loose.so", "l"));
    ASSERT_TRUE(game_.WriteFile("mymod/loose.cfg", "l"));
    MountMod(home.Root());

    struct Case {
        const char *name;
        int withoutList;
        int withList;  // pure list: main/pak0, mymod/mod, home main/pak1
    };
    const Case cases[] = {
        {"stock.so", FS_SOURCE_INSTALLED_PAK, FS_SOURCE_INSTALLED_PAK},
        {"/stock.so", FS_SOURCE_INSTALLED_PAK, FS_SOURCE_INSTALLED_PAK},
        {"builtin.so", FS_SOURCE_INSTALLED_PAK, FS_SOURCE_NOWHERE},  // off the list
        {"mainextra.so", FS_SOURCE_DOWNLOADED_PAK, FS_SOURCE_NOWHERE},
        {"mod.so", FS_SOURCE_DOWNLOADED_PAK, FS_SOURCE_DOWNLOADED_PAK},
        {"both.so", FS_SOURCE_DOWNLOADED_PAK, FS_SOURCE_DOWNLOADED_PAK},  // the mod's pak comes first
        {"homestock.so", FS_SOURCE_DOWNLOADED_PAK, FS_SOURCE_DOWNLOADED_PAK},
        {"loose.so", FS_SOURCE_DIRECTORY, FS_SOURCE_NOWHERE},
        {"loose.cfg", FS_SOURCE_DIRECTORY, FS_SOURCE_DIRECTORY},
        {"absent.so", FS_SOURCE_NOWHERE, FS_SOURCE_NOWHERE},
        {"../mymod/loose.so", FS_SOURCE_NOWHERE, FS_SOURCE_NOWHERE},
        {"", FS_SOURCE_NOWHERE, FS_SOURCE_NOWHERE},
    };
    for (const Case &c : cases) EXPECT_EQ(FS_FileSourceKind(c.name), c.withoutList) << c.name;
    SetPureList({PakNamed("main", "pak0"), PakNamed("mymod", "mod"), PakNamed("main", "pak1")});
    for (const Case &c : cases) EXPECT_EQ(FS_FileSourceKind(c.name), c.withList) << c.name << " (pure list)";
    EXPECT_EQ(FS_FileSourceKind(nullptr), FS_SOURCE_NOWHERE);
}

// The client game shipped in a stock pak of the installation loads on a
// pure server, from the checked copy, and its pak is the one the pure-check
// string names for the client game.
TEST_F(VmPureTest, StockPakModuleLoadsOnPureServer) {
    struct Case {
        const char *pak;
        bool pureList;  // false: a pure server without paks
    };
    const Case cases[] = {
        {"main/pak0.pk3", true},
        {"main/mp_pak3.pk3", true},
        {"zaln/mp_bin.pk3", true},
        {"main/pak0.pk3", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pak) + (c.pureList ? " with pure list" : " without pure list"));
        std::filesystem::remove_all(game_.Path("main"));
        std::filesystem::remove_all(game_.Path("zaln"));
        std::filesystem::remove_all(game_.Path("mymod"));
        ASSERT_TRUE(game_.WriteDefaultConfig());
        ASSERT_TRUE(WriteModulePak(game_, c.pak, okModule_));
        // A loose module of another build, which a pure list keeps out.
        if (c.pureList) {
            ASSERT_TRUE(game_.WriteFile("mymod/cgame_mp_x64.so", oldModule_));
        }
        MountMod();
        std::string folder(c.pak, std::strchr(c.pak, '/'));
        std::string base(std::strchr(c.pak, '/') + 1);
        base.resize(base.size() - 4);
        pakRecord_t *pak = PakNamed(folder.c_str(), base.c_str());
        ASSERT_NE(pak, nullptr);
        if (c.pureList) SetPureList({pak});
        Sys_SetConnectedToPureServer(1);
        Fresh();

        vm_t *vm = VM_Create("cgame", Dispatch);
        ASSERT_NE(vm, nullptr) << zaln::test::TakeOutput();
        const std::string copy = game_.Path(kCopyFile);
        EXPECT_EQ(std::string(vm->libraryPath), copy.substr(0, VM_MAX_PATH - 1));
        EXPECT_EQ(DllEntryTag(), "testmod_ok");
        EXPECT_EQ(VM_Call(vm, TESTMOD_GET_VERSION), 4);
        EXPECT_TRUE(game_.Read(kCopyFile) == okModule_) << "the copy is not the pak's module";
        EXPECT_FALSE(game_.Exists(std::string(kCopyFile) + ".tmp"));
        EXPECT_TRUE(pak->useFlags & FS_PAKUSE_FRAGMENT2);
        // The loose module stays as it was: nothing is written under the
        // name the ordinary search loads.
        if (c.pureList) {
            EXPECT_TRUE(game_.Read("mymod/cgame_mp_x64.so") == oldModule_) << "the loose module was changed";
        }
        VM_UnloadAll();
        Sys_SetConnectedToPureServer(0);
        FS_SetPureLoadedList("", "");
    }
}

// A pak that may have come from a server is never a source of code: the
// pure check fails, even when the installation has a module of its own
// further down the search path or as a loose file.
TEST_F(VmPureTest, DownloadedPakModuleFailsThePureCheck) {
    struct Case {
        const char *name;
        std::vector<const char *> paks;        // each carrying a module
        std::vector<const char *> pureList;    // folder/base of the paks on the list; empty: none
        bool separateHome;                     // the paks named "home/..." go below it
    };
    const std::vector<Case> cases = {
        {"a mod's pak", {"mymod/extra.pk3"}, {"mymod/extra"}, false},
        {"a pak in main with a name that is not stock", {"main/extra.pk3"}, {"main/extra"}, false},
        {"a stock name below a home path of its own", {"home/main/pak0.pk3"}, {"main/pak0"}, true},
        {"a mod's pak before a stock pak", {"mymod/zz.pk3", "main/pak0.pk3"}, {"mymod/zz", "main/pak0"}, false},
        {"the stock pak off the list", {"mymod/extra.pk3", "main/pak0.pk3"}, {"mymod/extra"}, false},
        {"no pure list, a mod's pak", {"mymod/extra.pk3"}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameFolderBuilder home("zaln-vmpure-home");
        std::filesystem::remove_all(game_.Path("main"));
        std::filesystem::remove_all(game_.Path("mymod"));
        ASSERT_TRUE(game_.WriteDefaultConfig());
        for (const char *pak : c.paks) {
            const bool inHome = !std::strncmp(pak, "home/", 5);
            const bool stock = std::strstr(pak, "/pak0") != nullptr;
            ASSERT_TRUE(WriteModulePak(inHome ? home : game_, inHome ? pak + 5 : pak, stock ? okModule_ : oldModule_));
        }
        // The installation's own loose module.
        ASSERT_TRUE(game_.WriteFile("mymod/cgame_mp_x64.so", okModule_));
        MountMod(c.separateHome ? home.Root() : std::string());
        std::vector<pakRecord_t *> list;
        for (const char *entry : c.pureList) {
            std::string folder(entry, std::strchr(entry, '/'));
            pakRecord_t *pak = PakNamed(folder.c_str(), std::strchr(entry, '/') + 1);
            ASSERT_NE(pak, nullptr) << entry;
            list.push_back(pak);
        }
        SetPureList(list);
        Sys_SetConnectedToPureServer(1);

        ExpectPureCheckFailure();
        EXPECT_FALSE(game_.Exists(kCopyFile)) << "code copied out of the pak";
        EXPECT_FALSE(home.Exists(kCopyFile)) << "code copied out of the pak";
        Sys_SetConnectedToPureServer(0);
        FS_SetPureLoadedList("", "");
    }
}

// A copy left by an earlier session is loaded only when the pure server's
// pak passes the rule again and the copy holds exactly that pak's module;
// any other copy is replaced first, and none is loaded off a pure server.
TEST_F(VmPureTest, StaleCopyIsLoadedOnlyWhenItMatchesAnInstalledPak) {
    ASSERT_TRUE(WriteModulePak(game_, "main/pak0.pk3", okModule_));
    ASSERT_TRUE(WriteModulePak(game_, "mymod/extra.pk3", oldModule_));
    ASSERT_TRUE(game_.WriteFile(kCopyFile, oldModule_));
    MountMod();
    const std::string copy = game_.Path(kCopyFile);

    // Off a pure server the copy is not on the ordinary search.
    Fresh();
    EXPECT_EQ(VM_Create("cgame", Dispatch), nullptr);
    EXPECT_EQ(DllEntryTag(), "");
    VM_UnloadAll();

    // A pure server whose pak is a downloaded one: the copy is neither
    // loaded nor touched.
    Sys_SetConnectedToPureServer(1);
    SetPureList({PakNamed("mymod", "extra")});
    ExpectPureCheckFailure();
    EXPECT_TRUE(game_.Read(kCopyFile) == oldModule_) << "the copy was changed";

    // A pure server on the stock pak: the stale copy is replaced by the
    // pak's module, which is what runs.
    SetPureList({PakNamed("main", "pak0")});
    const ino_t staleInode = InodeOf(copy);
    Fresh();
    vm_t *vm = VM_Create("cgame", Dispatch);
    ASSERT_NE(vm, nullptr) << zaln::test::TakeOutput();
    EXPECT_EQ(DllEntryTag(), "testmod_ok");
    EXPECT_EQ(VM_Call(vm, TESTMOD_GET_VERSION), 4);
    EXPECT_TRUE(game_.Read(kCopyFile) == okModule_) << "the copy is not the pak's module";
    const ino_t freshInode = InodeOf(copy);
    EXPECT_NE(freshInode, staleInode) << "replaced in place, under a possible user";
    VM_UnloadAll();

    // The next session finds a matching copy: it loads as it is.
    Fresh();
    vm = VM_Create("cgame", Dispatch);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(DllEntryTag(), "testmod_ok");
    EXPECT_EQ(InodeOf(copy), freshInode) << "a matching copy was written again";
    VM_UnloadAll();

    // A copy cut short (a crash while an older engine wrote it) is replaced.
    ASSERT_TRUE(zaln::tools::TruncateFile(copy, okModule_.size() / 2));
    Fresh();
    vm = VM_Create("cgame", Dispatch);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(DllEntryTag(), "testmod_ok");
    EXPECT_TRUE(game_.Read(kCopyFile) == okModule_) << "the copy is not the pak's module";
}

}  // namespace
