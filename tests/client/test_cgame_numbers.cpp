// The numbers under which the client game reaches the engine's services:
// every number from 0 to 130 in this program's numbering, the module's side
// of it (CG_CallNumber) naming the same service, and the calls that differ
// between the programs made from a real module (the relay test module
// loaded as the client game), with the user interface and demo playback
// replaced by fakes that record what they get.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/cl_local.h"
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

namespace {

namespace fs = std::filesystem;
using zaln::test::ErrorOf;

struct run_t {
    int first, last, firstService;
};

// The assigned numbers of the program, as runs.
std::vector<run_t> AssignedRuns() {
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

TEST(CgameNumbers, EveryNumberUpTo130NamesItsServiceOrNone) {
    std::vector<int> expected(131, -1);
    for (const run_t &run : AssignedRuns()) {
        for (int n = run.first; n <= run.last; n++) expected[n] = run.firstService + n - run.first;
    }
    for (int n = 0; n <= 130; n++) EXPECT_EQ(CL_CgameServiceOfCall(n), expected[n]) << "number " << n;
    for (vmWord_t n : {vmWord_t{-1}, vmWord_t{100000}, vmWord_t{CG_S_FADE_STREAM}, vmWord_t{CG_GAME_PASSTHROUGH}}) {
        EXPECT_EQ(CL_CgameServiceOfCall(n), -1) << n;
    }
}

// What a module passes for a service is the number the engine serves it
// under; the services the program lacks have no number.
TEST(CgameNumbers, ModulesNumberEachServiceAsTheEngineServesIt) {
    std::vector<int> numbered;
    for (int n = 0; n <= 130; n++) {
        const int service = CL_CgameServiceOfCall(n);
        if (service < 0) continue;
        numbered.push_back(service);
        EXPECT_EQ(CG_CallNumber(static_cast<cgameSysCall_t>(service)), n) << "service " << service;
    }
    if constexpr (zaln::kIsSinglePlayer) {
        for (cgameSysCall_t lacking : {CG_SET_CLIENT_LERP_ORIGIN, CG_S_ADD_REAL_LOOPING_SOUND, CG_INGAME_CLOSEPOPUP,
                                       CG_R_DRAWROTATEDPIC, CG_KEY_GETBINDINGBUF, CG_KEY_SETBINDING,
                                       CG_KEY_KEYNUMTOSTRINGBUF, CG_TRANSLATE_STRING}) {
            EXPECT_EQ(CG_CallNumber(lacking), -1) << lacking;
        }
        EXPECT_EQ(numbered.size(), 107u);
    } else {
        EXPECT_EQ(CG_CallNumber(CG_GETCAMERAINFO), 99);
    }
}

// ---------------------------------------------------------------------------
// Calls made from a module

fs::path base;
vm_t *cgame;

class CgameCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base = zaln::test::StartCoreInFolder("cgamenumbers");
        fs::copy_file(zaln::test::kRelayGame, base / "main" / Sys_GetDllName("cgame"), fs::copy_options::overwrite_existing);
        cgame = VM_Create("cgame", CL_DispatchCgameCall);
        ASSERT_NE(cgame, nullptr);
    }
    static void TearDownTestSuite() {
        VM_Release(cgame);
        cgame = nullptr;
    }
    void SetUp() override {
        cls.state = CONN_DISCONNECTED;
        fakeDemo = 0;
        cl.cameraRunning = 0;
        uiCalls.clear();
        zaln::test::TakeOutput();
    }
    void TearDown() override { cls.state = CONN_DISCONNECTED; }

    // The call of this program's number for a service, from the module.
    template <typename... Args>
    static vmWord_t Call(cgameSysCall_t service, Args... args) {
        return CallNumber(CG_CallNumber(service), args...);
    }
    template <typename... Args>
    static vmWord_t CallNumber(int number, Args... args) {
        return VM_Call(cgame, GAMETEST_RELAY, number, VM_ToWord(args)...);
    }
};

TEST_F(CgameCalls, UnassignedNumbersAreRefused) {
    std::vector<int> refused = {21, 126, 1000};
    if constexpr (zaln::kIsSinglePlayer) {
        refused.insert(refused.end(), {102, 115, 118, 121});
    } else {
        refused.insert(refused.end(), {87, 100, 108, 111, 120});
    }
    for (int n : refused) {
        EXPECT_EQ(ErrorOf([&] { CallNumber(n); }), "Bad cgame system trap: " + std::to_string(n)) << n;
    }
    EXPECT_EQ(Call(CG_MILLISECONDS), static_cast<vmWord_t>(Sys_Milliseconds()));
}

// The menus opened by name: the single-player program's numbers, and its
// briefing in any connection state.
TEST_F(CgameCalls, MenusByName) {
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
        EXPECT_EQ(Call(CG_INGAME_POPUP, c.name), 0);
        const int menu = zaln::kIsSinglePlayer ? c.spMenu : c.mpMenu;
        std::vector<std::string> expected;
        if (menu >= 0) expected.push_back(std::to_string(UIENTRY_SET_ACTIVE_MENU) + " " + std::to_string(menu) + " 0");
        EXPECT_EQ(uiCalls, expected) << c.name << " in state " << c.state << " demo " << c.demo;
    }
    // A null name opens the menu of unknown names.
    uiCalls.clear();
    cls.state = CONN_ACTIVE;
    fakeDemo = 0;
    Call(CG_INGAME_POPUP, static_cast<const char *>(nullptr));
    EXPECT_EQ(uiCalls, std::vector<std::string>{std::to_string(UIENTRY_SET_ACTIVE_MENU) + " " +
                                                 std::to_string(zaln::kIsSinglePlayer ? 10 : UIMENU_POPUP) + " 0"});
}

// Camera 0 started from the module sets the flag the keys read; only its
// stop clears it; other cameras leave it alone.
TEST_F(CgameCalls, CameraRunningFlag) {
    Call(CG_STARTCAMERA, 3, 1000);
    EXPECT_EQ(cl.cameraRunning, 0);
    Call(CG_STARTCAMERA, 0, 1000);
    EXPECT_EQ(cl.cameraRunning, zaln::kIsSinglePlayer ? 1 : 0);
    if constexpr (zaln::kIsSinglePlayer) {
        EXPECT_EQ(Call(CG_STOPCAMERA, 3), 0);
        EXPECT_EQ(cl.cameraRunning, 1);
        EXPECT_EQ(Call(CG_STOPCAMERA, 0), 0);
        EXPECT_EQ(cl.cameraRunning, 0);
    }
}

// The single-player program's own services: Escape to the user interface
// whatever the state, and the master fade.
TEST_F(CgameCalls, SinglePlayerServices) {
    if constexpr (zaln::kIsSinglePlayer) {
        EXPECT_EQ(Call(CG_UI_ESCAPE), 0);
        EXPECT_EQ(uiCalls, std::vector<std::string>{std::to_string(UIENTRY_KEY_EVENT) + " 27 1"});
        EXPECT_EQ(Call(CG_S_FADE_ALL_SOUNDS, 0.25f, 0), 0);
        EXPECT_FLOAT_EQ(S_MasterFadeVolume(), 0.25f);
        EXPECT_EQ(CallNumber(42, 1.0f, 0), 0);
        EXPECT_FLOAT_EQ(S_MasterFadeVolume(), 1.0f);
        EXPECT_EQ(Call(CG_R_NOOP, 5, nullptr, nullptr), 0);
    } else {
        // The same numbers are other services here: 123 is unassigned.
        EXPECT_EQ(ErrorOf([&] { CallNumber(123); }), "Bad cgame system trap: 123");
        EXPECT_TRUE(uiCalls.empty());
    }
}

// "disconnect" from the server: the single-player program shows no reason.
TEST_F(CgameCalls, ServerDisconnectCommand) {
    clc.serverCommandSequence = 1;
    Ko_strncpyz(clc.serverCommands[1], "disconnect \"kicked out\"", CL_RELIABLE_COMMAND_CHARS);
    const std::string error = ErrorOf([&] { Call(CG_GET_SERVER_COMMAND, 1); }, ERRLVL_SERVER_DISCONNECT);
    EXPECT_EQ(error, zaln::kIsSinglePlayer ? "Server disconnected\n" : "Server Disconnected - kicked out");
    clc.serverCommandSequence = 0;
}

}  // namespace
