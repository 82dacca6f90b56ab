// The client on the real core, with the real renderer over the fake video
// driver and GL call recorder, SDL's dummy audio driver, and a user
// interface module copied into the test's own game folder.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/cl_cin_local.h"
#include "client/cl_local.h"
#include "client/cl_modules_local.h"
#include "common/common.h"
#include "platform/sys_lib.h"
#include "sound/sound.h"
#include "tests/renderer/gl_recorder.h"
#include "tests/shim/programs.h"
#include "tests/shim/shim.h"

namespace zaln::test {

// The text of the error a call raises at the expected level, "" for none;
// the game then ends as the frame's recovery point ends it.
template <typename F>
std::string ErrorOf(F f, int expectedLevel = ERRLVL_DROP) {
    AdvanceTime(200);   // errors in quick succession turn fatal
    try {
        f();
    } catch (const zaln::EngineError &e) {
        Com_RecoverFromError(e);
        Com_ClearErrorState();
        EXPECT_EQ(e.level(), expectedLevel) << e.what();
        return e.what();
    }
    return "";
}

inline const char kSampleUi[] = ZALN_BINARY_DIR "/main/ui_mp_x64.so";
inline const char kRelayUi[] = ZALN_TEST_MODULE_DIR "/testmod_ui.so";
inline const char kVersion3Module[] = ZALN_TEST_MODULE_DIR "/testmod_version3.so";
inline const char kRelayGame[] = ZALN_TEST_MODULE_DIR "/testmod_game.so";

// The sample user interface of this test's program.
inline std::string SampleUiOfThisProgram() { return std::string(ZALN_BINARY_DIR "/main/") + Sys_GetDllName("ui"); }

// Puts a module library into the game folder under the module's name. A
// new file, not the old one rewritten: a library still loaded from there
// keeps its own pages.
inline void InstallModule(const std::filesystem::path &base, const char *name, const std::filesystem::path &library) {
    const std::filesystem::path module = base / "main" / Sys_GetDllName(name);
    std::filesystem::remove(module);
    std::filesystem::copy_file(library, module);
}

// Puts a module library into the game folder as the user interface, with
// the sample game's shaders of the 2D screen and its main menu's script.
inline void InstallUi(const std::filesystem::path &base, const char *library) {
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    InstallModule(base, "ui", library);
    std::filesystem::create_directories(base / "main" / "scripts");
    std::filesystem::copy_file(ZALN_BINARY_DIR "/main/scripts/ui.shader", base / "main" / "scripts" / "ui.shader",
                               overwrite);
    std::filesystem::create_directories(base / "main" / "ui");
    for (const char *script : {"main.menu", "menudef.h"})
        std::filesystem::copy_file(std::filesystem::path(ZALN_BINARY_DIR "/main/ui") / script,
                                   base / "main" / "ui" / script, overwrite);
}

class ClientTest : public ::testing::Test {
protected:
    static std::filesystem::path &Base() {
        static std::filesystem::path base;
        return base;
    }

    // The core starts dedicated, as the shim starts it; the client comes up
    // when a test switches dedicated off.
    static void StartCoreForClient() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Base() = StartCoreInFolder(program_invocation_short_name, " +set com_hunkMegs 8");
        for (int i = 0; i < 8; i++) Cbuf_RunPending();
    }

    void SetUp() override {
        AdvanceTime(1000);
        Com_ClearErrorState();
        Cvar_ForceSet("r_mode", "3");
        Cvar_ForceSet("r_fullscreen", "0");
        InstallFakeWindow();
        TakeOutput();
    }

    void TearDown() override {
        // The audio thread must not outlive the sound system's buffers.
        if (Cvar_IntegerOf("cl_running")) CL_Shutdown();
        S_ShutdownSoundSystem();
        Com_ClearErrorState();
        TakeOutput();
    }

    // Switches dedicated off as a running program would (the next frame
    // starts the client), then brings the modules up as start-up does.
    void StartClient() {
        // The client comes up on a change of the variable: after an earlier
        // test of the same program shut it down, dedicated is 0 already.
        if (!Cvar_IntegerOf("dedicated") && !Cvar_IntegerOf("cl_running")) Cvar_ForceSet("dedicated", "1");
        Cvar_ForceSet("dedicated", "0");
        RunFrames(1, 50);
        CL_BringUpModules();
    }
};

// Starts the core (a client with the relay user interface, no audio device,
// no UDP) over a fresh game folder in base and a home path of its own.
inline void StartClientCoreWithHome(const std::filesystem::path &base, const std::filesystem::path &home) {
    std::filesystem::create_directories(base / "main");
    std::filesystem::create_directories(home);
    std::ofstream(base / "main/default.cfg") << "// start-up of the tests\n";
    InstallUi(base, kRelayUi);
    InstallFakeWindow();
    setenv("SDL_AUDIODRIVER", "zaln-none", 1);
    static std::string commandLine;
    commandLine = "+set com_hunkMegs 16 +set net_noudp 1 +set fs_basepath " + base.string() + " +set fs_homepath " +
                  home.string();
    StartCore(commandLine.c_str());
    RunFrames(2);
}

// Starts the core (a client with the relay user interface, or the one
// given, and no audio device, or SDL's driver of that name) over a fresh
// game folder in base that holds the sample map and the sample server and
// client games, so that "map sample" runs a local game. The extra
// arguments (" +set ..." pieces) follow the usual ones.
inline void StartLocalGameCore(const std::filesystem::path &base, const char *ui = kRelayUi,
                               const std::string &extraArguments = "", const char *audioDriver = "zaln-none") {
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    const std::filesystem::path built = std::filesystem::path(ZALN_BINARY_DIR) / "main";
    std::filesystem::create_directories(base / "main/maps");
    std::ofstream(base / "main/default.cfg") << "// start-up of the tests\n";
    std::filesystem::copy_file(built / "maps/sample.bsp", base / "main/maps/sample.bsp", overwrite);
    for (const char *module : {"mogame", "cgame"}) InstallModule(base, module, built / Sys_GetDllName(module));
    // The client brings its modules up: the renderer over the fake window, a
    // user interface that only relays, no audio device.
    InstallUi(base, ui);
    InstallFakeWindow();
    setenv("SDL_AUDIODRIVER", audioDriver, 1);
    static std::string commandLine;
    commandLine = "+set com_hunkMegs 16 +set fs_basepath " + base.string() + " +set net_port 0" + extraArguments;
    StartCore(commandLine.c_str());
    RunFrames(2);
}


// The client commands queued after number `from`, in order.
inline std::vector<std::string> CommandsSince(int from) {
    std::vector<std::string> out;
    for (int i = from + 1; i <= clc.reliableSequence; i++)
        out.emplace_back(clc.reliableCommands[i & (CL_MAX_RELIABLE_COMMANDS - 1)]);
    return out;
}

// Runs frames until done() holds, for at most limitSeconds of real time.
template <typename Done>
bool FramesUntil(Done done, int limitSeconds = 10, int frameMs = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        zaln::test::RunFrames(1, frameMs);
    }
    return true;
}

// A connection in the given state to a server over the loopback channel.
inline void OpenLoopbackConnection(int state) {
    netAddress_t server{};
    server.type = ADDR_LOOPBACK;
    clc.serverAddress = server;
    Netchan_Open(NETSIDE_CLIENT, &clc.netchan, &server, 1);
    cls.state = state;
}

}  // namespace zaln::test
