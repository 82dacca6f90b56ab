// The numbers under which the client game and the user interface reach the
// engine's services: every number from 0 to 130 (client game) and 0 to 100
// (user interface) in this program's numbering, the module's side of each
// numbering (CG_CallNumber, UI_CallNumber) naming the same service, and the
// calls that differ between the programs made from a real module (the
// relay test module loaded as each), with the user interface's entry and
// demo playback replaced by fakes that record what they get.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cameras/cam_local.h"
#include "client/cl_local.h"
#include "client/cl_modules_local.h"
#include "platform/platform.h"
#include "sound/snd_local.h"
#include "tests/client/client_fixture.h"
#include "tests/modules/game_testmodule.h"
#include "tests/shim/shim.h"

namespace {
int fakeDemo = 0;
std::vector<std::string> uiCalls;   // "3 120 1": command and its two arguments
}  // namespace

int CL_DemoPlaying() { return fakeDemo; }
int CL_UiLoaded() { return 1; }
int CL_UiCall(int command, int a, int b) {
    uiCalls.push_back(std::to_string(command) + " " + std::to_string(a) + " " + std::to_string(b));
    return 0;
}
// The client game is the real one the test loads.
int CL_CgameLoaded() { return cgvm != nullptr; }
int CL_CgameCall(int command, int a, int b) { return cgvm ? static_cast<int>(VM_Call(cgvm, command, a, b)) : 0; }

namespace {

namespace fs = std::filesystem;
using zaln::test::ErrorOf;

struct run_t {
    int first, last, firstService;
};

// The client game's assigned numbers in this program, as runs.
std::vector<run_t> CgameRuns() {
    if constexpr (zaln::kIsSinglePlayer) {
        return {{0, 20, 0},
                {22, 40, 22},
                {41, 41, CG_S_FADE_STREAM},
                {42, 42, CG_S_FADE_ALL_SOUNDS},
                {43, 55, 41},
                {56, 56, CG_R_NOOP},
                {57, 72, 54},
                {73, 73, 70},
                {74, 88, 72},
                {89, 95, 88},
                {96, 96, 96},
                {97, 97, CG_S_STOP_ENTITY_STREAMS},
                {98, 98, 97},
                {99, 99, 98},
                {100, 100, CG_STOPCAMERA},
                {101, 101, 99},
                {119, 120, 109},
                {122, 122, 112},
                {123, 123, CG_UI_ESCAPE},
                {124, 124, 114},
                {125, 125, CG_GAME_PASSTHROUGH}};
    }
    return {{0, 119, 0}};
}

// The user interface's, as runs.
std::vector<run_t> UiRuns() {
    if constexpr (zaln::kIsSinglePlayer) {
        return {{0, 14, 0},
                {15, 15, UISYS_FS_SEEK},
                {16, 33, 15},
                {35, 36, 34},
                {37, 37, UISYS_S_FADE_STREAM},
                {38, 38, UISYS_S_FADE_ALL_SOUNDS},
                {39, 51, 36},
                {56, 62, 53},
                {65, 80, 62},
                {81, 81, UISYS_SP_NOTHING},
                {82, 82, UISYS_SP_NOTHING},
                {83, 90, 80},
                {92, 96, 89}};
    }
    return {{0, 99, 0}};
}

// Every number from 0 to upTo names the service its run gives it, or none;
// what a module passes for each service is the number the engine serves it
// under (the first of two numbers for one service). The services that no
// number names here have none on the module's side either.
template <typename Service>
void ExpectNumbering(const std::vector<run_t> &runs, int upTo, int (*serviceOf)(vmWord_t),
                     int (*callNumber)(Service), const std::vector<Service> &lacking) {
    std::vector<int> expected(upTo + 1, -1);
    for (const run_t &run : runs) {
        for (int n = run.first; n <= run.last; n++) expected[n] = run.firstService + n - run.first;
    }
    std::vector<int> firstNumber(1100, -1);   // by service (the single-player ones from 1000)
    for (int n = 0; n <= upTo; n++) {
        EXPECT_EQ(serviceOf(n), expected[n]) << "number " << n;
        if (expected[n] >= 0 && firstNumber[expected[n]] < 0) firstNumber[expected[n]] = n;
    }
    for (int n = 0; n <= upTo; n++) {
        if (expected[n] < 0) continue;
        EXPECT_EQ(callNumber(static_cast<Service>(expected[n])), firstNumber[expected[n]]) << "service " << expected[n];
    }
    for (Service service : lacking) EXPECT_EQ(callNumber(service), -1) << service;
    for (vmWord_t n : {vmWord_t{-1}, vmWord_t{100000}, vmWord_t{1000}, vmWord_t{1003}}) {
        EXPECT_EQ(serviceOf(n), -1) << n;
    }
}

TEST(ModuleNumbers, ClientGameNumbersUpTo130) {
    std::vector<cgameSysCall_t> lacking = {CG_S_FADE_STREAM, CG_S_FADE_ALL_SOUNDS, CG_R_NOOP, CG_S_STOP_ENTITY_STREAMS,
                                           CG_STOPCAMERA,    CG_UI_ESCAPE,         CG_GAME_PASSTHROUGH};
    if constexpr (zaln::kIsSinglePlayer) {
        lacking = {CG_SET_CLIENT_LERP_ORIGIN, CG_S_ADD_REAL_LOOPING_SOUND, CG_INGAME_CLOSEPOPUP, CG_R_DRAWROTATEDPIC,
                   CG_KEY_GETBINDINGBUF,      CG_KEY_SETBINDING,           CG_KEY_KEYNUMTOSTRINGBUF, CG_TRANSLATE_STRING};
    }
    ExpectNumbering(CgameRuns(), 130, CL_CgameServiceOfCall, CG_CallNumber, lacking);
    EXPECT_EQ(CG_CallNumber(CG_GETCAMERAINFO), zaln::kIsSinglePlayer ? 101 : 99);
}

TEST(ModuleNumbers, UserInterfaceNumbersUpTo100) {
    std::vector<uiSysCall_t> lacking = {UISYS_FS_SEEK, UISYS_S_FADE_STREAM, UISYS_S_FADE_ALL_SOUNDS, UISYS_SP_NOTHING};
    if constexpr (zaln::kIsSinglePlayer) {
        lacking = {UISYS_LAN_LOAD_CACHE,  UISYS_LAN_SAVE_CACHE,   UISYS_NOTHING_94, UISYS_CHECK_AUTO_UPDATE,
                   UISYS_GET_AUTO_UPDATE, UISYS_TRANSLATE_STRING, UISYS_OPEN_URL,   UISYS_NOTHING_99};
    }
    ExpectNumbering(UiRuns(), 100, CL_UiServiceOfCall, UI_CallNumber, lacking);
    EXPECT_EQ(UI_CallNumber(UISYS_KEY_SET_CATCHER), zaln::kIsSinglePlayer ? 47 : 44);
}

// ---------------------------------------------------------------------------
// Calls made from the modules

fs::path base;
vm_t *cgame, *ui;

class ModuleCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base = zaln::test::StartCoreInFolder("modulenumbers");
        for (const char *name : {"cgame", "ui"}) {
            fs::copy_file(zaln::test::kRelayGame, base / "main" / Sys_GetDllName(name),
                          fs::copy_options::overwrite_existing);
        }
        std::ofstream(base / "main" / "seek.txt") << "0123456789";
        cgame = VM_Create("cgame", CL_DispatchCgameCall);
        ui = VM_Create("ui", CL_DispatchUiCall);
        ASSERT_NE(cgame, nullptr);
        ASSERT_NE(ui, nullptr);
    }
    static void TearDownTestSuite() {
        VM_Release(cgame);
        VM_Release(ui);
        cgame = ui = nullptr;
    }
    void SetUp() override {
        cls.state = CONN_DISCONNECTED;
        fakeDemo = 0;
        cl.cameraRunning = 0;
        Key_SetCatchers(0);
        uiCalls.clear();
        zaln::test::TakeOutput();
    }
    void TearDown() override {
        cls.state = CONN_DISCONNECTED;
        Key_SetCatchers(0);
    }

    // A call by this program's number for a service from the client game
    // or the user interface, or by a number from either.
    template <typename... Args>
    static vmWord_t CgCall(cgameSysCall_t service, Args... args) {
        return Relay(cgame, CG_CallNumber(service), args...);
    }
    template <typename... Args>
    static vmWord_t UiCall(uiSysCall_t service, Args... args) {
        return Relay(ui, UI_CallNumber(service), args...);
    }
    template <typename... Args>
    static vmWord_t Relay(vm_t *vm, int number, Args... args) {
        return VM_Call(vm, GAMETEST_RELAY, number, VM_ToWord(args)...);
    }
};

TEST_F(ModuleCalls, CgameUnassignedNumbersAreRefused) {
    std::vector<int> refused = {21, 126, 1000};
    if constexpr (zaln::kIsSinglePlayer) {
        refused.insert(refused.end(), {102, 115, 118, 121});
    } else {
        refused.insert(refused.end(), {87, 100, 108, 111, 120});
    }
    for (int n : refused) {
        EXPECT_EQ(ErrorOf([&] { Relay(cgame, n); }), "Bad cgame system trap: " + std::to_string(n)) << n;
    }
    EXPECT_EQ(CgCall(CG_MILLISECONDS), static_cast<vmWord_t>(Sys_Milliseconds()));
}

// The menus opened by name: the single-player program's numbers, and its
// briefing in any connection state.
TEST_F(ModuleCalls, CgameMenusByName) {
    struct menuCase_t {
        const char *name;
        int state, demo;
        int spMenu, mpMenu;   // -1: nothing opens
    };
    const menuCase_t cases[] = {
        {"briefing", CONN_DISCONNECTED, 0, 19, -1},  {"BRIEFING", CONN_LOADING, 0, 19, -1},
        {"briefing", CONN_ACTIVE, 1, 19, -1},        {"UIMENU_KM_LIMBO", CONN_LOADING, 0, -1, -1},
        {"UIMENU_KM_LIMBO", CONN_ACTIVE, 0, 18, 17}, {"UIMENU_KM_PICKTEAM", CONN_ACTIVE, 0, 15, 13},
        {"uimenu_km_pickplayer", CONN_ACTIVE, 0, 16, 14}, {"UIMENU_KM_QUICKMESSAGE", CONN_ACTIVE, 0, 17, 15},
        {"hbook1", CONN_ACTIVE, 0, 12, 10},          {"hbook3", CONN_ACTIVE, 0, 14, 12},
        {"pregame", CONN_ACTIVE, 0, 7, UIMENU_POPUP}, {"nosuchmenu", CONN_ACTIVE, 0, 10, UIMENU_POPUP},
        {"nosuchmenu", CONN_ACTIVE, 1, -1, -1},
    };
    for (const menuCase_t &c : cases) {
        uiCalls.clear();
        cls.state = c.state;
        fakeDemo = c.demo;
        EXPECT_EQ(CgCall(CG_INGAME_POPUP, c.name), 0);
        const int menu = zaln::kIsSinglePlayer ? c.spMenu : c.mpMenu;
        std::vector<std::string> expected;
        if (menu >= 0) expected.push_back(std::to_string(UIENTRY_SET_ACTIVE_MENU) + " " + std::to_string(menu) + " 0");
        EXPECT_EQ(uiCalls, expected) << c.name << " in state " << c.state << " demo " << c.demo;
    }
    // A null name opens the menu of unknown names.
    uiCalls.clear();
    cls.state = CONN_ACTIVE;
    fakeDemo = 0;
    CgCall(CG_INGAME_POPUP, static_cast<const char *>(nullptr));
    EXPECT_EQ(uiCalls, std::vector<std::string>{std::to_string(UIENTRY_SET_ACTIVE_MENU) + " " +
                                                 std::to_string(zaln::kIsSinglePlayer ? 10 : UIMENU_POPUP) + " 0"});
}

// Camera 0 started from the module sets the flag the keys read; only its
// stop clears it; other cameras leave it alone.
TEST_F(ModuleCalls, CgameCameraRunningFlag) {
    CgCall(CG_STARTCAMERA, 3, 1000);
    EXPECT_EQ(cl.cameraRunning, 0);
    CgCall(CG_STARTCAMERA, 0, 1000);
    EXPECT_EQ(cl.cameraRunning, zaln::kIsSinglePlayer ? 1 : 0);
    if constexpr (zaln::kIsSinglePlayer) {
        EXPECT_EQ(CgCall(CG_STOPCAMERA, 3), 0);
        EXPECT_EQ(cl.cameraRunning, 1);
        EXPECT_EQ(CgCall(CG_STOPCAMERA, 0), 0);
        EXPECT_EQ(cl.cameraRunning, 0);
    }
}

// A client game that shuts down (a video or sound restart starts another)
// takes its flight with it: nothing would ever stop it and free the keys.
TEST_F(ModuleCalls, CgameShutdownEndsTheCameraFlight) {
    CgCall(CG_STARTCAMERA, 0, 1000);
    EXPECT_EQ(cl.cameraRunning, zaln::kIsSinglePlayer ? 1 : 0);
    CL_ShutdownCgameModule();
    EXPECT_EQ(cl.cameraRunning, 0);
}

#if defined(ZALN_FLAVOUR_SP)
// Call 56 hands its integer and two pointers to the renderer's empty
// operation and answers 0.
struct emptyOperationCall_t {
    int value;
    void *first, *second;
};
std::vector<emptyOperationCall_t> emptyOperationCalls;
void RecordEmptyOperation(int value, void *first, void *second) {
    emptyOperationCalls.push_back({value, first, second});
}
#endif

// The start call of each program: the single-player one drops the file's
// speed changes before it prepares the path, the multiplayer one keeps them
// ahead of the WAIT's slow-down, pause and speed-up.
TEST_F(ModuleCalls, CgameCameraStartOrder) {
    fs::create_directories(base / "main" / "cameras");
    std::ofstream(base / "main" / "cameras" / "start.camera")
        << "camera_fixed { baseVelocity 50 velocity 0 500 0 pos ( 0 0 0 ) }\n"
           "event { type 1 param 1 time 2000 }\n}\n";
    ASSERT_EQ(CgCall(CG_LOADCAMERA, 2, "cameras/start.camera"), 1);
    CgCall(CG_STARTCAMERA, 2, 100);
    const std::vector<cameraVelocity_t> &v = Cam_PathOfSlot(2)->camera->velocities;
    ASSERT_EQ(v.size(), zaln::kIsSinglePlayer ? 202u : 203u);
    EXPECT_EQ(v[0].start, zaln::kIsSinglePlayer ? 1000 : 0);
    EXPECT_EQ(Cam_PathOfSlot(2)->startTime, 100);
}

// The single-player program's own services: Escape to the user interface
// whatever the state, the master fade, and call 56 through to the renderer.
TEST_F(ModuleCalls, CgameSinglePlayerServices) {
    if constexpr (zaln::kIsSinglePlayer) {
        EXPECT_EQ(CgCall(CG_UI_ESCAPE), 0);
        EXPECT_EQ(uiCalls, std::vector<std::string>{std::to_string(UIENTRY_KEY_EVENT) + " 27 1"});
        EXPECT_EQ(CgCall(CG_S_FADE_ALL_SOUNDS, 0.25f, 0), 0);
        EXPECT_FLOAT_EQ(S_MasterFadeVolume(), 0.25f);
        EXPECT_EQ(Relay(cgame, 42, 1.0f, 0), 0);
        EXPECT_FLOAT_EQ(S_MasterFadeVolume(), 1.0f);
#if defined(ZALN_FLAVOUR_SP)
        void (*const saved)(int, void *, void *) = clRendererExports.EmptyOperation;
        clRendererExports.EmptyOperation = RecordEmptyOperation;
        int a = 0, b = 0;
        EXPECT_EQ(Relay(cgame, 56, -7, &a, &b), 0);
        clRendererExports.EmptyOperation = saved;
        ASSERT_EQ(emptyOperationCalls.size(), 1u);
        EXPECT_EQ(emptyOperationCalls[0].value, -7);
        EXPECT_EQ(emptyOperationCalls[0].first, &a);
        EXPECT_EQ(emptyOperationCalls[0].second, &b);
        // Without a renderer the call still answers 0.
        clRendererExports.EmptyOperation = nullptr;
        EXPECT_EQ(Relay(cgame, 56, 5, nullptr, nullptr), 0);
        clRendererExports.EmptyOperation = saved;
        EXPECT_EQ(emptyOperationCalls.size(), 1u);
#endif
    } else {
        // The same numbers are other services here: 123 is unassigned.
        EXPECT_EQ(ErrorOf([&] { Relay(cgame, 123); }), "Bad cgame system trap: 123");
        EXPECT_TRUE(uiCalls.empty());
    }
}

// "disconnect" from the server: the single-player program shows no reason.
TEST_F(ModuleCalls, CgameServerDisconnectCommand) {
    clc.serverCommandSequence = 1;
    Ko_strncpyz(clc.serverCommands[1], "disconnect \"kicked out\"", CL_RELIABLE_COMMAND_CHARS);
    const std::string error = ErrorOf([&] { CgCall(CG_GET_SERVER_COMMAND, 1); }, ERRLVL_SERVER_DISCONNECT);
    EXPECT_EQ(error, zaln::kIsSinglePlayer ? "Server disconnected\n" : "Server Disconnected - kicked out");
    clc.serverCommandSequence = 0;
}

TEST_F(ModuleCalls, UiUnassignedNumbersAreRefused) {
    std::vector<int> refused = {100, 1000};
    if constexpr (zaln::kIsSinglePlayer) {
        refused.insert(refused.end(), {34, 52, 53, 54, 55, 63, 64, 91, 97, 98, 99});
    } else {
        refused.insert(refused.end(), {33, 49, 52, 60, 61, 88});
    }
    for (int n : refused) {
        EXPECT_EQ(ErrorOf([&] { Relay(ui, n); }), "Bad UI system trap: " + std::to_string(n)) << n;
    }
    EXPECT_EQ(UiCall(UISYS_MILLISECONDS), static_cast<vmWord_t>(Sys_Milliseconds()));
}

// The single-player program sets the catchers exactly as asked: an open
// console's bit goes too. The other programs keep it.
TEST_F(ModuleCalls, UiKeyCatchersAsGiven) {
    Key_SetCatchers(CATCHER_CONSOLE);
    EXPECT_EQ(UiCall(UISYS_KEY_SET_CATCHER, CATCHER_UI), 0);
    EXPECT_EQ(Key_GetCatchers(), zaln::kIsSinglePlayer ? CATCHER_UI : CATCHER_UI | CATCHER_CONSOLE);
    EXPECT_EQ(UiCall(UISYS_KEY_SET_CATCHER, 0), 0);
    EXPECT_EQ(Key_GetCatchers(), zaln::kIsSinglePlayer ? 0 : CATCHER_CONSOLE);
    EXPECT_EQ(UiCall(UISYS_KEY_GET_CATCHER), static_cast<vmWord_t>(Key_GetCatchers()));
}

// The single-player program's own services: seeking in a file, the master
// fade and the two calls that do nothing.
TEST_F(ModuleCalls, UiSinglePlayerServices) {
    if constexpr (zaln::kIsSinglePlayer) {
        fsHandle_t handle = 0;
        EXPECT_EQ(UiCall(UISYS_FS_OPEN, "seek.txt", &handle, FS_MODE_READ), 10);
        ASSERT_NE(handle, 0);
        EXPECT_EQ(Relay(ui, 15, handle, 6, FS_ORIGIN_SET), 0);
        char two[3] = {};
        UiCall(UISYS_FS_READ, two, 2, handle);
        EXPECT_STREQ(two, "67");
        UiCall(UISYS_FS_CLOSE, handle);

        EXPECT_EQ(Relay(ui, 38, 0.5f, 0), 0);
        EXPECT_FLOAT_EQ(S_MasterFadeVolume(), 0.5f);
        UiCall(UISYS_S_FADE_ALL_SOUNDS, 1.0f, 0);
        EXPECT_FLOAT_EQ(S_MasterFadeVolume(), 1.0f);
        EXPECT_EQ(Relay(ui, 81, 1, 2, 3), 0);
        EXPECT_EQ(Relay(ui, 82, 1, 2, 3), 0);
    } else {
        // 15 is the file write here, 38 a binding assignment.
        EXPECT_EQ(CL_UiServiceOfCall(15), UISYS_FS_WRITE);
        EXPECT_EQ(CL_UiServiceOfCall(38), UISYS_KEY_SET_BINDING);
    }
}

// Browser entries compared and described: the single-player program has no
// sixth sort key and no fields after the address; a negative index is
// refused as one past the end is.
TEST_F(ModuleCalls, UiBrowserEntries) {
    serverBrowserEntry_t *first = CL_BrowserServerByIndex(0, 0), *second = CL_BrowserServerByIndex(0, 1);
    ASSERT_TRUE(first && second);
    const serverBrowserEntry_t savedFirst = *first, savedSecond = *second;
    Ko_strncpyz(first->hostName, "alpha", sizeof(first->hostName));
    Ko_strncpyz(second->hostName, "Beta", sizeof(second->hostName));
    first->ping = 80;
    second->ping = 20;
#if !defined(ZALN_FLAVOUR_SP)
    first->punkbuster = 1;
    second->punkbuster = 0;
#endif
    struct compareCase_t {
        int key, descending, index1, index2, result;
    };
    const compareCase_t cases[] = {
        {0, 0, 0, 1, -1}, {0, 1, 0, 1, 1},  {4, 0, 0, 1, 1},   {4, 1, 0, 1, -1}, {4, 0, 1, 1, 0},
        {9, 0, 0, 1, 0},  {4, 0, -1, 1, 0}, {4, 0, 0, 128, 0}, {5, 0, 0, 1, zaln::kIsSinglePlayer ? 0 : 1},
    };
    for (const compareCase_t &c : cases) {
        EXPECT_EQ(static_cast<int>(UiCall(UISYS_LAN_COMPARE_SERVERS, 0, c.key, c.descending, c.index1, c.index2)),
                  c.result)
            << "key " << c.key << " descending " << c.descending << " " << c.index1 << " " << c.index2;
    }
    char info[MAX_INFO_STRING];
    UiCall(UISYS_LAN_SERVER_INFO, 0, 0, info, static_cast<int>(sizeof(info)));
    EXPECT_STREQ(Info_ValueForKey(info, "hostname"), "alpha");
    EXPECT_STREQ(Info_ValueForKey(info, "ping"), "80");
    EXPECT_STREQ(Info_ValueForKey(info, "punkbuster"), zaln::kIsSinglePlayer ? "" : "1");
    std::string last = info;
    last = last.substr(last.rfind('\\', last.rfind('\\') - 1) + 1);
    EXPECT_EQ(last.substr(0, last.find('\\')), zaln::kIsSinglePlayer ? "addr" : "g_antilag") << info;
    UiCall(UISYS_LAN_SERVER_INFO, 0, -1, info, static_cast<int>(sizeof(info)));
    EXPECT_STREQ(info, "");
    *first = savedFirst;
    *second = savedSecond;
}

}  // namespace
