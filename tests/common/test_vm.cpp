// The game-module host with real shared libraries: the test modules of
// tests/modules and the sample server game, copied into fixture folders that
// the loader searches by the module's name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/common.h"
#include "platform/platform.h"
#include "samplegame/mogame/g_public.h"
#include "tests/modules/vm_testmodule.h"
#include "tests/shim/shim.h"

namespace fs = std::filesystem;

namespace {

// The test modules' system calls, served as a subsystem's dispatcher would:
// a few numbered services, everything else the drop error naming the number.
enum testSyscall_t {
    TSYS_PRINT = 0,
    TSYS_ERROR = 1,
    TSYS_RECORD_WORDS = 50,
    TSYS_CALL_OTHER = 60,       // a1: command for the other module
    TSYS_REPORT_CURRENT = 61,
};

std::vector<vmWord_t> recordedWords;
vm_t *otherVm;
std::vector<std::string> currentNames;

void NoteCurrent() {
    vm_t *vm = VM_Current();
    currentNames.push_back(vm ? vm->name : "(none)");
}

vmWord_t TestDispatch(vmWord_t *args) {
    switch (args[0]) {
    case TSYS_PRINT:
        Com_PrintMessage("%s", static_cast<const char *>(VM_MapPointer(args[1])));
        return 0;
    case TSYS_ERROR:
        Com_RaiseError(ERRLVL_DROP, "%s", static_cast<const char *>(VM_MapPointer(args[1])));
    case TSYS_RECORD_WORDS:
        recordedWords.assign(args, args + VM_SYSCALL_WORDS);
        return 0x123456789abcLL;
    case TSYS_CALL_OTHER: {
        NoteCurrent();
        vmWord_t answer = VM_Call(otherVm, static_cast<int>(args[1]), TSYS_REPORT_CURRENT);
        NoteCurrent();
        return answer;
    }
    case TSYS_REPORT_CURRENT:
        NoteCurrent();
        return 0;
    default:
        Com_RaiseError(ERRLVL_DROP, "Bad game system trap: %i", static_cast<int>(args[0]));
    }
}

// The printing of the sample server game, served like the server's call 0;
// every other service answers 0 (no map, no entities, empty texts).
vmWord_t GameDispatch(vmWord_t *args) {
    if (args[0] == G_PRINT) {
        Com_PrintMessage("%s", static_cast<const char *>(VM_MapPointer(args[1])));
        return 0;
    }
    if (args[0] == G_MILLISECONDS) return Sys_Milliseconds();
    return 0;
}

std::string ModuleBuild(const char *target) {
    return std::string(ZALN_TEST_MODULE_DIR) + "/" + target + ".so";
}

class VmTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The core needs a base folder with a default.cfg of its own.
        static std::string commandLine;
        fs::path base = fs::absolute("vmcore");
        fs::create_directories(base / "main");
        std::ofstream(base / "main/default.cfg") << "// start-up of the tests\n";
        commandLine = "+set dedicated 1 +set com_hunkMegs 2 +set fs_basepath " + base.string();
        zaln::test::StartCore(commandLine.c_str());
    }

    void SetUp() override {
        VM_UnloadAll();
        VM_SetDebugLevel(0);
        Sys_SetConnectedToPureServer(0);
        unsetenv("ZALN_TESTMOD_DLLENTRY");
        unsetenv("ZALN_TESTMOD_UNWOUND");
        recordedWords.clear();
        currentNames.clear();
        otherVm = nullptr;
        // Errors in quick succession turn fatal: keep each test's apart.
        zaln::test::AdvanceTime(1000);

        root_ = fs::absolute(fs::path("vmfixture") / ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "base");
        fs::create_directories(root_ / "cd");
        SetRoots((root_ / "base").string(), "", "mymod");
        zaln::test::TakeOutput();
    }

    void TearDown() override {
        VM_UnloadAll();
        Sys_SetConnectedToPureServer(0);
        FS_SetPureLoadedList("", "");
        SetRoots(savedBase_, savedCd_, savedGame_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void SetRoots(const std::string &base, const std::string &cd, const std::string &game) {
        if (!saved_) {
            savedBase_ = Cvar_StringOf("fs_basepath");
            savedCd_ = Cvar_StringOf("fs_cdpath");
            savedGame_ = Cvar_StringOf("fs_game");
            saved_ = true;
        }
        Cvar_ForceSet("fs_basepath", base.c_str());
        Cvar_ForceSet("fs_cdpath", cd.c_str());
        Cvar_ForceSet("fs_game", game.c_str());
    }

    // Copies a built module into a fixture folder under a module's file name.
    std::string Install(const char *target, const std::string &folder, const char *module) {
        fs::path dir = root_ / folder;
        fs::create_directories(dir);
        fs::path to = dir / Sys_GetDllName(module);
        fs::copy_file(ModuleBuild(target), to, fs::copy_options::overwrite_existing);
        return to.string();
    }

    fs::path root_;
    bool saved_ = false;
    std::string savedBase_, savedCd_, savedGame_;
};

// A fatal error ends the engine for good (it stays in its error state), so
// the fatal cases run in a death-test child that exits with the message.
template <typename F>
void ExitOnFatal(F body) {
    try {
        body();
    } catch (const zaln::FatalError &e) {
        fprintf(stderr, "fatal: %s\n", e.what());
        std::_Exit(3);
    }
    fprintf(stderr, "no fatal error\n");
    std::_Exit(0);
}

std::string DllEntryTag() {
    const char *tag = getenv("ZALN_TESTMOD_DLLENTRY");
    return tag ? tag : "";
}

// The single-player program's modules have nothing between the name and
// the processor word.
TEST_F(VmTest, ModuleFileNameCarriesMarkerProcessorAndSuffix) {
    const bool sp = zaln::kIsSinglePlayer;
    EXPECT_STREQ(Sys_GetDllName("ui"), sp ? "uix64.so" : "ui_mp_x64.so");
    EXPECT_STREQ(Sys_GetDllName("cgame"), sp ? "cgamex64.so" : "cgame_mp_x64.so");
    EXPECT_STREQ(Sys_GetDllName("mogame"), sp ? "mogamex64.so" : "mogame_mp_x64.so");
}

// Where a module is found: the game folder below the base path, the same
// below the CD path, "main" below the base path, first match winning.
TEST_F(VmTest, SearchOrderOfTheInstallationFolders) {
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, const char *>> installs;  // folder, build
        const char *expectFolder;
        const char *expectTag;
    };
    const std::vector<Case> cases = {
        {"game folder only", {{"base/mymod", "testmod_ok"}}, "base/mymod", "testmod_ok"},
        {"cd path only", {{"cd/mymod", "testmod_ok"}}, "cd/mymod", "testmod_ok"},
        {"main only", {{"base/main", "testmod_ok"}}, "base/main", "testmod_ok"},
        {"game folder before main", {{"base/main", "testmod_version3"}, {"base/mymod", "testmod_ok"}},
         "base/mymod", "testmod_ok"},
        {"cd path before main", {{"base/main", "testmod_version3"}, {"cd/mymod", "testmod_ok"}}, "cd/mymod",
         "testmod_ok"},
        {"base path before cd path", {{"cd/mymod", "testmod_version3"}, {"base/mymod", "testmod_ok"}},
         "base/mymod", "testmod_ok"},
        {"cd path not set", {{"cd/mymod", "testmod_ok"}}, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "base");
        fs::remove_all(root_ / "cd");
        for (const auto &[folder, build] : c.installs) Install(build, folder, "vmtest");
        // The other flavours' name of the module beside it, everywhere: it
        // is never looked for.
        for (const char *folder : {"base/mymod", "cd/mymod", "base/main"}) {
            const char *other = zaln::kIsSinglePlayer ? "vmtest_mp_x64.so" : "vmtestx64.so";
            fs::create_directories(root_ / folder);
            fs::copy_file(ModuleBuild("testmod_version3"), root_ / folder / other, fs::copy_options::overwrite_existing);
        }
        SetRoots((root_ / "base").string(), c.expectFolder ? (root_ / "cd").string() : "", "mymod");
        unsetenv("ZALN_TESTMOD_DLLENTRY");

        vm_t *vm = VM_Create("vmtest", TestDispatch);
        if (!c.expectFolder) {
            EXPECT_EQ(vm, nullptr);
            EXPECT_EQ(DllEntryTag(), "");
            VM_UnloadAll();
            continue;
        }
        ASSERT_NE(vm, nullptr);
        std::string expected = (root_ / c.expectFolder / Sys_GetDllName("vmtest")).string();
        EXPECT_EQ(std::string(vm->libraryPath), expected.substr(0, VM_MAX_PATH - 1));
        EXPECT_EQ(DllEntryTag(), c.expectTag);
        EXPECT_EQ(VM_Call(vm, TESTMOD_DLLENTRY_CALLS), 1);
        VM_UnloadAll();
    }
}

TEST_F(VmTest, SampleServerGameLoadsByNameAndPrintsThroughTheConsole) {
    // The build's sample game folder is <build>/main.
    SetRoots(ZALN_BINARY_DIR, "", "");
    vm_t *vm = VM_Create("mogame", GameDispatch);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(std::string(vm->libraryPath).substr(0, 10), std::string(ZALN_BINARY_DIR).substr(0, 10));

    zaln::test::TakeOutput();
    EXPECT_EQ(VM_Call(vm, GMCMD_INIT, 5000, 1234, 0), 0);
    std::string out = zaln::test::TakeOutput();
    EXPECT_NE(out.find("mogame: started at server time 5000\n"), std::string::npos) << out;

    VM_Call(vm, GMCMD_RUN_FRAME, 5050);
    VM_Call(vm, GMCMD_RUN_FRAME, 5100);
    EXPECT_EQ(VM_Call(vm, GMCMD_CONSOLE_COMMAND), 0);
    EXPECT_EQ(VM_Call(vm, GMCMD_CLIENT_CONNECT, 0, 1, 0), 0);
    VM_Call(vm, GMCMD_SHUTDOWN, 0);
    EXPECT_NE(zaln::test::TakeOutput().find("mogame: shutdown after 2 frames\n"), std::string::npos);
}

TEST_F(VmTest, MissingModuleIsNullAndKeepsItsNameUntilUnload) {
    EXPECT_EQ(VM_Create("nosuchmodule", TestDispatch), nullptr);
    // The failure says where the file was looked for.
    const std::string file = Sys_GetDllName("nosuchmodule");
    EXPECT_EQ(zaln::test::TakeOutput(), "Couldn't load module nosuchmodule: " + file + " is in none of " +
                                            (root_ / "base/mymod" / file).string() + ", " +
                                            (root_ / "base/main" / file).string() +
                                            " nor on the system's library path\n");
    EXPECT_EQ(zaln::test::Execute("vminfo"), "Registered virtual machines:\nnosuchmodule : ");
    // Asking again tries again: a slot without a library is never handed
    // out as a loaded module, and the same slot is reused.
    EXPECT_EQ(VM_Create("nosuchmodule", TestDispatch), nullptr);
    EXPECT_EQ(zaln::test::Execute("vminfo"), "Registered virtual machines:\nnosuchmodule : ");
    Install("testmod_ok", "base/mymod", "nosuchmodule");
    vm_t *vm = VM_Create("nosuchmodule", TestDispatch);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(zaln::test::Execute("vminfo"), "Registered virtual machines:\nnosuchmodule : native\n");
    VM_UnloadAll();
    EXPECT_EQ(zaln::test::Execute("vminfo"), "Registered virtual machines:\n");
}

TEST_F(VmTest, LibraryWithoutAnEntryPointIsRefused) {
    struct Case {
        const char *build;
        const char *missing;
    };
    for (const Case &c : {Case{"testmod_novmmain", "vmMain"}, Case{"testmod_nodllentry", "dllEntry"}}) {
        SCOPED_TRACE(c.build);
        const std::string path = Install(c.build, "base/mymod", "vmtest");
        unsetenv("ZALN_TESTMOD_DLLENTRY");
        zaln::test::TakeOutput();
        EXPECT_EQ(VM_Create("vmtest", TestDispatch), nullptr);
        // Without both exports the module is never entered, not even its dllEntry.
        EXPECT_EQ(DllEntryTag(), "");
        // The failure names the missing export.
        EXPECT_EQ(zaln::test::TakeOutput(), std::string("Couldn't load module vmtest: ") + path + " has no \"" +
                                                c.missing + "\" entry point\n");
        VM_UnloadAll();
    }
}

TEST_F(VmTest, FileThatIsNoLibraryIsRefused) {
    fs::create_directories(root_ / "base/mymod");
    for (const std::string &content : {std::string(), std::string("\x7f" "ELF not really a library", 25)}) {
        FILE *f = fopen((root_ / "base/mymod" / Sys_GetDllName("vmtest")).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
        zaln::test::TakeOutput();
        EXPECT_EQ(VM_Create("vmtest", TestDispatch), nullptr);
        // The dynamic loader's own reason, which names the file.
        const std::string out = zaln::test::TakeOutput();
        const std::string path = (root_ / "base/mymod" / Sys_GetDllName("vmtest")).string();
        EXPECT_EQ(out.rfind("Couldn't load module vmtest: ", 0), 0u) << out;
        const size_t at = out.rfind(path);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_GT(out.size(), at + path.size() + 3) << "no reason after the path: " << out;
        VM_UnloadAll();
    }
}

TEST_F(VmTest, InterfaceVersionAnswerReachesTheCaller) {
    // The version check is the caller's (the user interface must answer 4);
    // the host hands over exactly what the module answered.
    Install("testmod_ok", "base/mymod", "vmgood");
    Install("testmod_version3", "base/mymod", "vmold");
    vm_t *good = VM_Create("vmgood", TestDispatch);
    vm_t *old = VM_Create("vmold", TestDispatch);
    ASSERT_NE(good, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(static_cast<int>(VM_Call(good, TESTMOD_GET_VERSION)), 4);
    EXPECT_EQ(static_cast<int>(VM_Call(old, TESTMOD_GET_VERSION)), 3);
}

TEST_F(VmTest, SlotsAreSharedByNameAndLimitedToThree) {
    Install("testmod_ok", "base/mymod", "vmone");
    Install("testmod_ok", "base/mymod", "vmtwo");
    vm_t *one = VM_Create("vmone", TestDispatch);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(VM_Create("VMONE", TestDispatch), one);
    EXPECT_EQ(VM_Call(one, TESTMOD_DLLENTRY_CALLS), 1);  // not loaded a second time

    EXPECT_NE(VM_Create("vmtwo", TestDispatch), nullptr);
    EXPECT_EQ(VM_Create("vmthree", TestDispatch), nullptr);  // missing, but takes the third slot
    EXPECT_EQ(zaln::test::Execute("vminfo"),
              "Registered virtual machines:\nvmone : native\nvmtwo : native\nvmthree : ");
    EXPECT_DEATH(ExitOnFatal([] { VM_Create("vmfour", TestDispatch); }), "VM_Create: no free vm_t");
}

TEST_F(VmTest, BadParametersAreFatal) {
    EXPECT_DEATH(ExitOnFatal([] { VM_Create(nullptr, TestDispatch); }), "VM_Create: bad parms");
    EXPECT_DEATH(ExitOnFatal([] { VM_Create("", TestDispatch); }), "VM_Create: bad parms");
    EXPECT_DEATH(ExitOnFatal([] { VM_Create("vmtest", nullptr); }), "VM_Create: bad parms");
    EXPECT_DEATH(ExitOnFatal([] { VM_Call(nullptr, 0); }), "VM_Call with NULL vm");
}

TEST_F(VmTest, EntryPointWordsAndResultsTravelWhole) {
    Install("testmod_ok", "base/mymod", "vmtest");
    vm_t *vm = VM_Create("vmtest", TestDispatch);
    ASSERT_NE(vm, nullptr);

    // Sixteen arguments, values that need all 64 bits, each in its place.
    vmWord_t expected = 0;
    vmWord_t args[VM_ENTRY_ARGS];
    for (int i = 0; i < VM_ENTRY_ARGS; i++) {
        args[i] = (static_cast<vmWord_t>(i + 1) << 40) + i;
        expected += args[i] * (i + 1);
    }
    EXPECT_EQ(VM_CallWords(vm, TESTMOD_CHECKSUM_ARGS, args), expected);
    EXPECT_EQ(VM_Call(vm, TESTMOD_CHECKSUM_ARGS, 1, 2, 3), 1 + 4 + 9);  // missing ones are 0

    // The address of a text inside the module comes back uncut.
    const char *text = static_cast<const char *>(VM_MapPointerFor(vm, VM_Call(vm, TESTMOD_REFUSAL_TEXT)));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "You are banned from this server.");
    EXPECT_EQ(VM_MapPointerFor(nullptr, VM_Call(vm, TESTMOD_REFUSAL_TEXT)), nullptr);

    // An int answer narrows back to itself, negative ones included.
    EXPECT_EQ(static_cast<int>(VM_Call(vm, TESTMOD_NEGATIVE)), -1);
}

TEST_F(VmTest, SystemCallWordsReachTheHandlerWhole) {
    Install("testmod_ok", "base/mymod", "vmtest");
    vm_t *vm = VM_Create("vmtest", TestDispatch);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, TESTMOD_SYSCALL_ALL_WORDS, TSYS_RECORD_WORDS), 0x123456789abcLL);
    std::vector<vmWord_t> want = {TSYS_RECORD_WORDS};
    for (int i = 101; i <= 115; i++) want.push_back(i);
    EXPECT_EQ(recordedWords, want);

    EXPECT_EQ(VM_Call(vm, TESTMOD_SYSCALL, TSYS_PRINT, "hello from the module\n"), 0);
    EXPECT_EQ(zaln::test::TakeOutput(), "hello from the module\n");
}

TEST_F(VmTest, UnknownSystemCallIsDropErrorNamingItAndUnwindsThroughTheModule) {
    Install("testmod_ok", "base/mymod", "vmtest");
    vm_t *vm = VM_Create("vmtest", TestDispatch);
    ASSERT_NE(vm, nullptr);
    for (int number : {47, 583}) {
        SCOPED_TRACE(number);
        zaln::test::AdvanceTime(1000);
        vmWord_t before = VM_Call(vm, TESTMOD_UNWOUND_GUARDS);
        try {
            VM_Call(vm, TESTMOD_SYSCALL_GUARDED, number);
            ADD_FAILURE() << "no error";
        } catch (const zaln::EngineError &e) {
            EXPECT_EQ(e.level(), ERRLVL_DROP);
            EXPECT_EQ(std::string(e.what()), "Bad game system trap: " + std::to_string(number));
        }
        // The module's own frame was unwound: its local object was destroyed.
        EXPECT_EQ(VM_Call(vm, TESTMOD_UNWOUND_GUARDS), before + 1);
    }
    // The module stays usable after the error.
    EXPECT_EQ(VM_Call(vm, TESTMOD_GET_VERSION), 4);
}

// A command that enters the module, whose system call raises a drop error:
// the error has to travel through the module back to the frame's recovery.
vm_t *frameVm;
void VmTestEnterModule_f() { VM_Call(frameVm, TESTMOD_SYSCALL_GUARDED, TSYS_ERROR, "the game gave up"); }

TEST_F(VmTest, ErrorInsideSystemCallUnwindsBackToTheFrame) {
    Install("testmod_ok", "base/mymod", "vmtest");
    frameVm = VM_Create("vmtest", TestDispatch);
    ASSERT_NE(frameVm, nullptr);
    Cmd_AddCommand("vmtest_enter", VmTestEnterModule_f);
    vmWord_t before = VM_Call(frameVm, TESTMOD_UNWOUND_GUARDS);

    Cbuf_AddText("vmtest_enter\necho after the error\n");
    zaln::test::TakeOutput();
    zaln::test::RunFrames(1);
    std::string out = zaln::test::TakeOutput();
    EXPECT_NE(out.find("ERROR: the game gave up\n"), std::string::npos) << out;
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "the game gave up");
    Cmd_DeleteCommand("vmtest_enter");

    // The module's local object was destroyed on the way out (read from the
    // environment: the recovery may have released the module).
    const char *unwound = getenv("ZALN_TESTMOD_UNWOUND");
    ASSERT_NE(unwound, nullptr);
    EXPECT_EQ(atoi(unwound), before + 1);
    // The next frame runs normally.
    EXPECT_NO_THROW(zaln::test::RunFrames(1));
}

// A subsystem whose errors take its game down, as the server's do: the
// module that made the call is released before the error unwinds through
// its frames. TSYS_CALL_SELF calls back into the calling module.
enum { TSYS_CALL_SELF = 62 };
std::string releasedLibraryPath;
bool mappedWhileUnwinding;

bool LibraryMapped(const std::string &path) {
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

[[noreturn]] void ReleaseCurrentAndRaise(const char *message) {
    vm_t *vm = VM_Current();
    Dl_info info{};
    if (vm && vm->entryPoint && dladdr(reinterpret_cast<void *>(vm->entryPoint), &info)) releasedLibraryPath = info.dli_fname;
    VM_Release(vm);
    mappedWhileUnwinding = !releasedLibraryPath.empty() && LibraryMapped(releasedLibraryPath);
    Com_RaiseError(ERRLVL_DROP, "%s", message);
}

vmWord_t ReleasingDispatch(vmWord_t *args) {
    switch (args[0]) {
    case TSYS_ERROR: ReleaseCurrentAndRaise(static_cast<const char *>(VM_MapPointer(args[1])));
    case TSYS_CALL_SELF: return VM_Call(VM_Current(), static_cast<int>(args[1]), args[2], args[3]);
    default: {
        char message[64];
        snprintf(message, sizeof(message), "Bad game system trap: %i", static_cast<int>(args[0]));
        ReleaseCurrentAndRaise(message);
    }
    }
}

struct releasingCall_t {
    const char *name;
    int number;  // the module's system call
    vmWord_t a1, a2, a3;
    const char *message;
    int guards;  // module frames the error unwinds
};
const releasingCall_t *releasingCall;
void VmTestEnterReleasing_f() {
    const releasingCall_t &c = *releasingCall;
    VM_Call(frameVm, TESTMOD_SYSCALL_GUARDED, c.number, c.a1, c.a2, c.a3);
}

TEST_F(VmTest, ModuleReleasedByItsOwnErrorStaysLoadedUntilTheRecoveryPoint) {
    static const char kGaveUp[] = "the game gave up";
    const releasingCall_t cases[] = {
        {"error call", TSYS_ERROR, VM_ToWord(kGaveUp), 0, 0, "the game gave up", 1},
        {"unknown call", 9999, 0, 0, 0, "Bad game system trap: 9999", 1},
        {"error in a nested call", TSYS_CALL_SELF, TESTMOD_SYSCALL_GUARDED, TSYS_ERROR, VM_ToWord(kGaveUp),
         "the game gave up", 2},
    };
    Install("testmod_ok", "base/mymod", "vmtest");
    Cmd_AddCommand("vmtest_releasing", VmTestEnterReleasing_f);
    for (const releasingCall_t &c : cases) {
        SCOPED_TRACE(c.name);
        zaln::test::AdvanceTime(1000);
        frameVm = VM_Create("vmtest", ReleasingDispatch);
        ASSERT_NE(frameVm, nullptr);
        const vmWord_t before = VM_Call(frameVm, TESTMOD_UNWOUND_GUARDS);
        releasingCall = &c;
        releasedLibraryPath.clear();
        mappedWhileUnwinding = false;

        Cbuf_AddText("vmtest_releasing\necho after the error\n");
        zaln::test::TakeOutput();
        zaln::test::RunFrames(1);
        const std::string out = zaln::test::TakeOutput();
        EXPECT_NE(out.find(std::string("ERROR: ") + c.message + "\n"), std::string::npos) << out;
        ASSERT_FALSE(releasedLibraryPath.empty());
        EXPECT_TRUE(mappedWhileUnwinding) << "unloaded under the module's own frames";
        const char *unwound = getenv("ZALN_TESTMOD_UNWOUND");
        ASSERT_NE(unwound, nullptr);
        EXPECT_EQ(atoi(unwound), before + c.guards);
        // Past the recovery point the library is gone, and the engine runs on.
        EXPECT_FALSE(LibraryMapped(releasedLibraryPath));
        EXPECT_EQ(zaln::test::Execute("echo next command"), "next command \n");
        unsetenv("ZALN_TESTMOD_UNWOUND");
    }
    Cmd_DeleteCommand("vmtest_releasing");
}

TEST_F(VmTest, NestedCallsKeepTheCurrentModuleStraight) {
    Install("testmod_ok", "base/mymod", "vmouter");
    Install("testmod_ok", "base/mymod", "vminner");
    vm_t *outer = VM_Create("vmouter", TestDispatch);
    otherVm = VM_Create("vminner", TestDispatch);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(otherVm, nullptr);

    // The outer module's system call enters the inner module, whose own call
    // reports the current module; afterwards the outer one is current again.
    VM_Call(outer, TESTMOD_SYSCALL, TSYS_CALL_OTHER, TESTMOD_SYSCALL);
    EXPECT_EQ(currentNames, (std::vector<std::string>{"vmouter", "vminner", "vmouter"}));

    // After a top-level call the called module stays current, so pointers
    // still map; after unloading nothing is current and they map to null.
    int marker = 0;
    EXPECT_EQ(VM_Current(), outer);
    EXPECT_EQ(VM_MapPointer(VM_ToWord(&marker)), &marker);
    VM_UnloadAll();
    EXPECT_EQ(VM_Current(), nullptr);
    EXPECT_EQ(VM_MapPointer(VM_ToWord(&marker)), nullptr);
}

TEST_F(VmTest, TraceLevelPrintsEveryCommand) {
    Install("testmod_ok", "base/mymod", "vmtest");
    vm_t *vm = VM_Create("vmtest", TestDispatch);
    ASSERT_NE(vm, nullptr);
    VM_SetDebugLevel(1);
    VM_Call(vm, TESTMOD_GET_VERSION);
    VM_Call(vm, TESTMOD_NEGATIVE);
    VM_SetDebugLevel(0);
    VM_Call(vm, TESTMOD_GET_VERSION);
    EXPECT_EQ(zaln::test::TakeOutput(), "VM_Call( 0 )\nVM_Call( 7 )\n");
}

TEST_F(VmTest, RestartReloadsInPlace) {
    Install("testmod_ok", "base/mymod", "vmtest");
    vm_t *vm = VM_Create("vmtest", TestDispatch);
    ASSERT_NE(vm, nullptr);
    unsetenv("ZALN_TESTMOD_DLLENTRY");
    vm_t *again = VM_Restart(vm);
    EXPECT_EQ(again, vm);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->libraryHandle, nullptr);
    EXPECT_EQ(DllEntryTag(), "testmod_ok");  // loaded anew
    EXPECT_EQ(VM_Call(again, TESTMOD_GET_VERSION), 4);
    EXPECT_EQ(VM_Restart(nullptr), nullptr);
}

TEST_F(VmTest, StartupRegisteredItsVariablesAndCommands) {
    for (const char *name : {"vm_cgame", "vm_game", "vm_ui"}) {
        cvarEntry_t *var = Cvar_Lookup(name);
        ASSERT_NE(var, nullptr) << name;
        EXPECT_STREQ(var->resetString, "0");
        EXPECT_TRUE(var->flags & CVF_SAVED);
    }
    EXPECT_EQ(zaln::test::Execute("vmprofile"), "");
}

// On a pure server the client-side modules may come only from a pak of the
// installation that was not downloaded; a loose copy in a game folder is
// not what the server checks. The single-player program has no such step:
// its installed module loads.
TEST_F(VmTest, PureServerRefusesClientModuleFromOutsideTheInstallationPaks) {
    const std::string path = Install("testmod_ok", "base/mymod", "cgame");
    Sys_SetConnectedToPureServer(1);
    FS_SetPureLoadedList("12345", "pak0");
    zaln::test::AdvanceTime(1000);
    if constexpr (zaln::kIsSinglePlayer) {
        zaln::test::TakeOutput();
        vm_t *vm = VM_Create("cgame", TestDispatch);
        ASSERT_NE(vm, nullptr);
        EXPECT_EQ(std::string(vm->libraryPath), path.substr(0, VM_MAX_PATH - 1));
        EXPECT_EQ(DllEntryTag(), "testmod_ok");
        EXPECT_EQ(zaln::test::TakeOutput().find("Pure Server"), std::string::npos);
        return;
    }
    try {
        VM_Create("cgame", TestDispatch);
        ADD_FAILURE() << "no error";
    } catch (const zaln::EngineError &e) {
        EXPECT_EQ(e.level(), ERRLVL_DROP);
        EXPECT_STREQ(e.what(), "Game code(cgame_mp_x64.so) failed Pure Server check");
    }
    EXPECT_EQ(DllEntryTag(), "");
}

TEST_F(VmTest, PureServerRuleLeavesTheServerGameAlone) {
    Install("testmod_ok", "base/mymod", "mogame");
    Sys_SetConnectedToPureServer(1);
    FS_SetPureLoadedList("12345", "pak0");
    vm_t *vm = VM_Create("mogame", TestDispatch);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(VM_Call(vm, TESTMOD_GET_VERSION), 4);
}

// A pure server without paks sets no pure list: plain folders serve every
// file then, and the installation's own module loads as usual.
TEST_F(VmTest, PureServerWithoutPakListLoadsTheInstalledModule) {
    std::string path = Install("testmod_ok", "base/mymod", "cgame");
    Sys_SetConnectedToPureServer(1);
    vm_t *vm = VM_Create("cgame", TestDispatch);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(std::string(vm->libraryPath), path.substr(0, VM_MAX_PATH - 1));
}

}  // namespace
