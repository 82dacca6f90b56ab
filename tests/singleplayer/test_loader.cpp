// The single-player program's module loader: the module's name and the
// processor word with nothing between, the same search of the installation
// folders, and no pure-server step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/common.h"
#include "platform/platform.h"
#include "tests/shim/shim.h"

namespace fs = std::filesystem;

namespace {

vmWord_t NoSystemCalls(vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t,
                       vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t) {
    return 0;
}

// The tag the test modules' dllEntry leaves behind.
std::string DllEntryTag() {
    const char *tag = getenv("ZALN_TESTMOD_DLLENTRY");
    return tag ? tag : "";
}

class SinglePlayerLoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartCoreInFolder("sploader"); }
    void SetUp() override {
        root_ = fs::absolute(fs::path("sploaderfixture") /
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        unsetenv("ZALN_TESTMOD_DLLENTRY");
    }
    void TearDown() override {
        Sys_SetConnectedToPureServer(0);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void Roots(const char *cd) {
        Cvar_ForceSet("fs_basepath", (root_ / "base").c_str());
        Cvar_ForceSet("fs_cdpath", cd ? (root_ / cd).c_str() : "");
        Cvar_ForceSet("fs_game", "mymod");
    }
    void Install(const char *build, const std::string &folder, const char *module) {
        fs::create_directories(root_ / folder);
        fs::copy_file(fs::path(ZALN_TEST_MODULE_DIR) / (std::string(build) + ".so"),
                      root_ / folder / Sys_GetDllName(module), fs::copy_options::overwrite_existing);
    }
    // Loads the module; the path that loaded, or "" when none did.
    std::string Load(const char *module) {
        char path[64];
        vmEntryPoint_t entry = nullptr;
        void *handle = Sys_LoadDll(module, path, &entry, NoSystemCalls);
        if (!handle) {
            EXPECT_EQ(entry, nullptr);
            EXPECT_STREQ(path, "");
            return "";
        }
        EXPECT_NE(entry, nullptr);
        Sys_UnloadDll(handle);
        return path;
    }
    fs::path root_;
};

TEST_F(SinglePlayerLoaderTest, FileNameHasNoMultiplayerMarker) {
    EXPECT_STREQ(Sys_GetDllName("mogame"), "mogamex64.so");
    EXPECT_STREQ(Sys_GetDllName("cgame"), "cgamex64.so");
    EXPECT_STREQ(Sys_GetDllName("ui"), "uix64.so");
}

TEST_F(SinglePlayerLoaderTest, SearchesGameFolderCdPathMainThenNothingElse) {
    struct Case {
        const char *name;
        std::vector<const char *> folders;  // where testmod_ok is installed
        const char *cd;
        const char *expected;               // folder that loads, or null
    } cases[] = {
        {"game folder", {"base/mymod", "base/main"}, "cd", "base/mymod"},
        {"cd path before main", {"cd/mymod", "base/main"}, "cd", "cd/mymod"},
        {"cd path not set", {"cd/mymod"}, nullptr, nullptr},
        {"main", {"base/main"}, nullptr, "base/main"},
        {"a multiplayer build's name is never looked for", {}, "cd", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        for (const char *folder : c.folders) Install("testmod_ok", folder, "sptest");
        // The multiplayer name of the same module, everywhere it is searched.
        for (const char *folder : {"base/mymod", "cd/mymod", "base/main"}) {
            fs::create_directories(root_ / folder);
            fs::copy_file(fs::path(ZALN_TEST_MODULE_DIR) / "testmod_ok.so", root_ / folder / "sptest_mp_x64.so",
                          fs::copy_options::overwrite_existing);
        }
        Roots(c.cd);
        const std::string loaded = Load("sptest");
        if (c.expected) {
            EXPECT_EQ(loaded, (root_ / c.expected / "sptestx64.so").string().substr(0, 63));
        } else {
            EXPECT_EQ(loaded, "");
        }
    }
}

TEST_F(SinglePlayerLoaderTest, LibraryWithoutDllEntryIsUnloadedAndRefused) {
    Install("testmod_nodllentry", "base/mymod", "sptest");
    Roots(nullptr);
    EXPECT_EQ(Load("sptest"), "");
    EXPECT_EQ(DllEntryTag(), "");
}

// Connected to a pure server, the client's modules still load from the
// installation: there is no pure step and no pure-check failure.
TEST_F(SinglePlayerLoaderTest, PureServerMakesNoDifference) {
    Install("testmod_ok", "base/mymod", "cgame");
    Roots(nullptr);
    Sys_SetConnectedToPureServer(1);
    zaln::test::TakeOutput();
    EXPECT_EQ(Load("cgame"), (root_ / "base/mymod/cgamex64.so").string().substr(0, 63));
    EXPECT_EQ(DllEntryTag(), "testmod_ok");
    EXPECT_EQ(zaln::test::TakeOutput().find("Pure Server"), std::string::npos);
}

}  // namespace
