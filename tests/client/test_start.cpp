// Client start-up, its modules' order, the three restarts, stopping and
// resetting the modules, and the shutdown when dedicated is set at run time:
// the real renderer over the fake window, the real sound system on SDL's
// dummy driver and the sample user interface.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/expect.h"

namespace zaln::test {
namespace {

class ClientStartTest : public ClientTest {
protected:
    static void SetUpTestSuite() { StartCoreForClient(); }
    // Every test starts with the sample user interface and its scripts,
    // whatever module or menu an earlier one put in their place.
    void SetUp() override {
        ClientTest::SetUp();
        InstallUi(Base(), kSampleUi);
    }
};

// Where each line stands in the text, in the order given; -1 for a line not
// found after the previous one.
std::vector<long> LinePositions(const std::string &text, const std::vector<std::string> &lines) {
    std::vector<long> at;
    size_t from = 0;
    for (const std::string &line : lines) {
        const size_t found = text.find(line + "\n", from);
        at.push_back(found == std::string::npos ? -1 : static_cast<long>(found));
        if (found != std::string::npos) from = found + line.size();
    }
    return at;
}

void ExpectInOrder(const std::string &text, const std::vector<std::string> &lines) {
    const std::vector<long> at = LinePositions(text, lines);
    for (size_t i = 0; i < lines.size(); i++) EXPECT_GE(at[i], 0) << "'" << lines[i] << "' missing or out of order";
}

int CountOf(const std::string &text, const std::string &line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
    return n;
}

TEST_F(ClientStartTest, ComesUpInOrderWithEveryModuleStarted) {
    StartClient();
    const std::string out = TakeOutput();
    ExpectInOrder(out, {
                           "----- Client Initialization -----",
                           "----- Initializing Renderer ----",
                           "-------------------------------",
                           "----- Client Initialization Complete -----",
                           "----- R_Init -----",
                           "------- sound initialization -------",
                           "ui: sample menu ready",
                       });
    EXPECT_EQ(Cvar_IntegerOf("cl_running"), 1);
    EXPECT_EQ(CL_ConnectionState(), CONN_DISCONNECTED);
    EXPECT_TRUE(clModules.rendererStarted && clModules.soundStarted && clModules.soundRegistered &&
                clModules.uiStarted);
    EXPECT_FALSE(clModules.cgameStarted);
    EXPECT_EQ(clModules.glConfig.vidWidth, 640);
    EXPECT_NE(clModules.whiteShader, 0);
    EXPECT_EQ(FakeWindow().windowsCreated, 1);
    // The menu catches the keys and draws once a frame.
    RunFrames(2, 50);
    EXPECT_TRUE(Key_GetCatchers() & CATCHER_UI);
    EXPECT_GE(CountCalls("SDL_GL_SwapWindow") + FakeWindow().swaps, 1);
    // A second bring-up starts nothing new.
    TakeOutput();
    CL_BringUpModules();
    EXPECT_EQ(TakeOutput(), "");
}

// The sample menu as a player drives it: its items run their commands from
// the keys and from a mouse click; typed characters edit the address.
TEST_F(ClientStartTest, TheSampleMenuFollowsKeysAndMouse) {
    StartClient();
    RunFrames(1, 50);
    ASSERT_TRUE(Key_GetCatchers() & CATCHER_UI);
    const std::string missingMap = "Can't find map maps/sample.bsp";
    auto press = [](int key) {
        Key_HandleEvent(key, 1, 100);
        Key_HandleEvent(key, 0, 110);
    };
    // Down to "connect", up again to "start the sample map", Enter.
    TakeOutput();
    press(K_DOWNARROW);
    press(K_UPARROW);
    press(K_ENTER);
    Cbuf_RunPending();
    EXPECT_NE(TakeOutput().find(missingMap), std::string::npos);

    // The cursor starts mid-screen, just below the first item: up into it
    // and click.
    IN_RouteMouseEvent(0, -25, 120);
    press(K_MOUSE1);
    Cbuf_RunPending();
    EXPECT_NE(TakeOutput().find(missingMap), std::string::npos);

    // On the address item typed characters replace the address; Enter
    // connects to it (without a connection yet, nobody takes the command).
    press(K_DOWNARROW);
    for (int i = 0; i < 9; i++) Key_HandleChar('\b');
    for (const char *c = "10.1.2.3"; *c; c++) Key_HandleChar(*c);
    press(K_ENTER);
    Cbuf_RunPending();
    // Without a connection nobody takes "connect"; with one, it names the
    // address it resolves.
    const std::string out = TakeOutput();
    EXPECT_TRUE(out.find("Unknown command \"connect\"") != std::string::npos ||
                out.find("10.1.2.3") != std::string::npos)
        << out;
}

TEST_F(ClientStartTest, ConsoleLineFollowsTheVideoWidth) {
    StartClient();
    EXPECT_EQ(Key_ConsoleFieldWidth(), 78);
    EXPECT_EQ(Key_ConsoleField()->widthInChars, 78);
    Cvar_ForceSet("r_mode", "6");
    Execute("vid_restart");
    EXPECT_EQ(clModules.glConfig.vidWidth, 1024);
    EXPECT_EQ(Key_ConsoleFieldWidth(), 126);
    EXPECT_EQ(Key_ConsoleField()->widthInChars, 126);
}

TEST_F(ClientStartTest, VideoRestartRebuildsWindowRendererAndUi) {
    StartClient();
    TakeOutput();
    const int queued = clc.reliableSequence;
    const std::string out = Execute("vid_restart");
    ExpectInOrder(out, {"ui: shut down", "RE_Shutdown( 1 )", "Hunk_Clear: reset the hunk ok",
                        "----- Initializing Renderer ----", "----- R_Init -----", "ui: sample menu ready"});
    EXPECT_EQ(FakeWindow().windowsDestroyed, 1);
    EXPECT_EQ(FakeWindow().windowsCreated, 2);
    // The sound system itself keeps running.
    EXPECT_EQ(CountOf(out, "------- sound initialization -------"), 0);
    // Disconnected, there is no server to tell; no client game starts
    // without a game.
    EXPECT_EQ(clc.reliableSequence, queued);
    EXPECT_FALSE(clModules.cgameStarted);
    EXPECT_EQ(Cvar_IntegerOf("com_expectedhunkusage"), -1);
}

TEST_F(ClientStartTest, VideoRestartStartsTheClientGameOnlyWithAGameLoaded) {
    // The relay test module stands in as the client game.
    InstallModule(Base(), "cgame", kRelayGame);
    StartClient();
    // "vdr" tells a server that the client reloaded; only a connection has
    // one to tell.
    const struct {
        int state;
        int cgame;
        int vdr;
    } cases[] = {
        {CONN_DISCONNECTED, 0, 0}, {CONN_CONNECTED, 0, 1}, {CONN_CINEMATIC, 0, 0},
        {CONN_LOADING, 1, 1},      {CONN_PRIMED, 1, 1},    {CONN_ACTIVE, 1, 1},
    };
    for (const auto &c : cases) {
        CL_SetConnectionState(c.state);
        const int queued = clc.reliableSequence;
        const std::string out = Execute("vid_restart");
        // (A started client game reports the pak checksums after it.)
        const std::vector<std::string> sent = CommandsSince(queued);
        EXPECT_EQ(!sent.empty() && sent[0] == "vdr", c.vdr != 0) << "state " << c.state;
        EXPECT_EQ(sent.size(), static_cast<size_t>(c.vdr + c.cgame)) << "state " << c.state;
        EXPECT_EQ(clModules.cgameStarted, c.cgame) << "state " << c.state;
        EXPECT_EQ(CL_CgameLoaded(), c.cgame) << "state " << c.state;
        EXPECT_EQ(CountOf(out, "CL_InitCGame: "), c.cgame) << "state " << c.state;
        // A started client game leaves the client primed for the next
        // snapshot.
        if (c.cgame) {
            EXPECT_EQ(CL_ConnectionState(), CONN_PRIMED);
        }
    }
    CL_SetConnectionState(CONN_DISCONNECTED);
}

// A player may restart as often as they like while not connected: nothing
// is queued for a server, so no queue overflows.
TEST_F(ClientStartTest, RestartsWhileDisconnectedQueueNothing) {
    StartClient();
    TakeOutput();
    for (int i = 0; i < 300; i++) Execute(i % 2 ? "snd_restart" : "vid_restart");
    const std::string out = TakeOutput();
    EXPECT_EQ(CountOf(out, "Client command overflow"), 0);
    EXPECT_EQ(clc.reliableSequence, 0);
    EXPECT_EQ(CL_ConnectionState(), CONN_DISCONNECTED);
    EXPECT_EQ(FakeWindow().windowsCreated, 301);
    EXPECT_TRUE(clModules.rendererStarted && clModules.uiStarted && clModules.soundRegistered);
}

// A connection whose server acknowledges nothing fills the queue; the
// overflow is raised in the middle of the restart, after the renderer's
// table was emptied. The recovery ends the connection and brings the
// renderer and the menu up again.
TEST_F(ClientStartTest, CommandOverflowInAVideoRestartRecovers) {
    StartClient();
    CL_SetConnectionState(CONN_CONNECTED);
    clc.reliableAcknowledge = 0;
    clc.reliableSequence = CL_MAX_RELIABLE_COMMANDS;
    TakeOutput();
    EXPECT_EQ(zaln::test::RaiseAndRecover([] { Execute("vid_restart"); }), "Client command overflow");
    const std::string out = TakeOutput();
    ExpectInOrder(out, {"ERROR: Client command overflow", "----- Initializing Renderer ----", "----- R_Init -----",
                        "ui: sample menu ready"});
    EXPECT_EQ(CL_ConnectionState(), CONN_DISCONNECTED);
    EXPECT_NE(clRendererExports.Shutdown, nullptr);
    EXPECT_TRUE(clModules.rendererStarted && clModules.uiStarted);
    EXPECT_EQ(FakeWindow().windowsCreated, 2);
    Com_ClearErrorState();
    // The client goes on: the next restart and frames run as ever.
    Execute("vid_restart");
    RunFrames(2, 50);
    EXPECT_EQ(FakeWindow().windowsCreated, 3);
}

TEST_F(ClientStartTest, SoundRestartRestartsSoundThenVideo) {
    StartClient();
    const std::string out = Execute("snd_restart");
    ExpectInOrder(out, {"------- sound initialization -------", "ui: shut down", "RE_Shutdown( 1 )",
                        "----- R_Init -----", "ui: sample menu ready"});
    EXPECT_EQ(FakeWindow().windowsCreated, 2);
    EXPECT_TRUE(clModules.soundStarted);
}

TEST_F(ClientStartTest, UiRestartRestartsOnlyTheUserInterface) {
    StartClient();
    const std::string out = Execute("ui_restart");
    ExpectInOrder(out, {"ui: shut down", "ui: sample menu ready"});
    EXPECT_EQ(CountOf(out, "RE_Shutdown"), 0);
    EXPECT_EQ(FakeWindow().windowsCreated, 1);
    EXPECT_TRUE(clModules.uiStarted);
    TakeOutput();
    CL_BringUpModules();
    EXPECT_EQ(TakeOutput(), "") << "the restarted user interface was started a second time";
}

TEST_F(ClientStartTest, StopAndResetKeepWindowAndSoundSystem) {
    StartClient();
    TakeOutput();
    CL_StopModules();
    std::string out = TakeOutput();
    ExpectInOrder(out, {"ui: shut down", "RE_Shutdown( 0 )"});
    EXPECT_FALSE(clModules.rendererStarted || clModules.uiStarted || clModules.soundRegistered);
    EXPECT_TRUE(clModules.soundStarted);
    EXPECT_EQ(FakeWindow().windowsDestroyed, 0);
    EXPECT_NE(clRendererExports.Shutdown, nullptr);

    CL_ResetModulesAndHunk();
    out = TakeOutput();
    ExpectInOrder(out, {"Hunk_Clear: reset the hunk ok", "----- R_Init -----", "ui: sample menu ready"});
    EXPECT_EQ(CountOf(out, "------- sound initialization -------"), 0);
    EXPECT_TRUE(clModules.rendererStarted && clModules.uiStarted && clModules.soundRegistered);
}

// The zone's blocks and bytes and the hunk in use, from "meminfo".
std::string MemoryInUse() {
    const std::string out = Execute("meminfo");
    std::string figures;
    const std::regex line("^ *([0-9]+) (bytes in [0-9]+ zone blocks|total hunk in use|bytes in small Zone memory)$");
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string text = out.substr(at, end - at);
        if (std::regex_match(text, line)) figures += text + "\n";
        at = end + 1;
    }
    return figures;
}

TEST_F(ClientStartTest, AHundredVideoRestartsLeakNoMemory) {
    StartClient();
    // The first "meminfo" and the first restarts settle what start-up and
    // they allocate once; both figures are taken right after a restart.
    MemoryInUse();
    Execute("vid_restart");
    Execute("vid_restart");
    const std::string before = MemoryInUse();
    ASSERT_EQ(CountOf(before, "\n"), 3) << before;
    for (int i = 0; i < 100; i++) Execute("vid_restart");
    EXPECT_EQ(MemoryInUse(), before);
    EXPECT_EQ(FakeWindow().windowsCreated, 103);
    EXPECT_EQ(FakeWindow().windowsDestroyed, 102);
}

TEST_F(ClientStartTest, DedicatedAtRunTimeShutsTheClientDownAndLeavesNoCommand) {
    StartClient();
    TakeOutput();
    Cvar_ForceSet("dedicated", "1");
    RunFrames(1, 50);
    const std::string out = TakeOutput();
    ExpectInOrder(out, {"----- CL_Shutdown -----", "RE_Shutdown( 1 )", "ui: shut down", "-----------------------"});
    EXPECT_EQ(CL_ConnectionState(), 0);
    EXPECT_EQ(Cvar_IntegerOf("cl_running"), 0);
    EXPECT_EQ(clRendererExports.Shutdown, nullptr);
    EXPECT_EQ(FakeWindow().windowsDestroyed, 1);
    // No command of the client's is left to call into the emptied renderer.
    for (const char *command : {"updatescreen", "ui_restart", "vid_restart", "snd_restart", "cinematic",
                                "LoadTranslations", "+attack", "centerview"}) {
        EXPECT_NE(Execute(command).find("Unknown command \"" + std::string(command) + "\""), std::string::npos)
            << command;
    }
    SCR_UpdateScreen();
    EXPECT_EQ(TakeOutput(), "");

    // The client comes back as it first came, registering afresh.
    Cvar_ForceSet("dedicated", "0");
    RunFrames(1, 50);
    CL_BringUpModules();
    const std::string again = TakeOutput();
    EXPECT_EQ(CountOf(again, "already defined"), 0) << again;
    ExpectInOrder(again, {"----- Client Initialization Complete -----", "----- R_Init -----", "ui: sample menu ready"});
    EXPECT_EQ(CL_ConnectionState(), CONN_DISCONNECTED);
}

TEST_F(ClientStartTest, AUserInterfaceOfAnotherVersionIsFatal) {
    InstallUi(Base(), kVersion3Module);
    const std::string message = ExpectFatal([this] { StartClient(); });
    EXPECT_EQ(message, "User Interface is version 3, expected 4");
}

// The main menu comes from "ui/main.menu", read through the precompiler: its
// include, defines, conditions and computed values decide the items and
// where they stand. A script with an error leaves the built-in menu, and the
// file and line of the error are told.
TEST_F(ClientStartTest, TheMainMenuIsReadFromItsScript) {
    const std::filesystem::path ui = Base() / "main" / "ui";
    std::filesystem::create_directories(ui);
    std::ofstream(ui / "sizes.h") << "#define ITEM_HEIGHT 20\n#define GAP 14\n";
    auto writeMenu = [&](const std::string &text) { std::ofstream(ui / "main.menu") << text; };
    auto press = [](int key) {
        Key_HandleEvent(key, 1, 100);
        Key_HandleEvent(key, 0, 110);
    };
    writeMenu("#include \"ui/sizes.h\"\n"
              "menu {\n"
              "    title \"SCRIPTED\"\n"
              "    itemHeight ITEM_HEIGHT\n"
              "    itemSpacing $evalint(ITEM_HEIGHT + GAP)\n"
              "#if GAP > 10\n"
              "    item \"FIRST\" run \"echo first item\"\n"
              "#else\n"
              "    item \"WRONG\" run \"echo the wrong branch\"\n"
              "#endif\n"
              "    item \"SECOND\" run \"echo second item\"\n"
              "}\n");
    StartClient();
    RunFrames(1, 50);
    ASSERT_TRUE(Key_GetCatchers() & CATCHER_UI);
    EXPECT_EQ(TakeOutput().find("built-in menu"), std::string::npos);
    press(K_ENTER);
    Cbuf_RunPending();
    EXPECT_NE(TakeOutput().find("first item"), std::string::npos);
    // The cursor starts at (320, 240): within the second item only when the
    // items are 34 units apart and 20 high.
    press(K_MOUSE1);
    Cbuf_RunPending();
    EXPECT_NE(TakeOutput().find("second item"), std::string::npos);

    const struct {
        const char *script;
        const char *told;   // the error as printed
    } broken[] = {
        {"menu {\n    title \"T\"\n    colour 3\n}\n", "file ui/main.menu, line 3: unknown menu keyword colour"},
        {"menu {\n    item \"A\" \"echo a\"\n}\n", "file ui/main.menu, line 3: expected run"},
        {"menu {\n    item \"A\" run\n}\n", "file ui/main.menu, line 3: expected item command"},
        {"menu {\n    item \"A\" run \"echo a\"\n", "menu without its closing }"},
        {"menu {\n}\n", "menu without items"},
        {"#include \"ui/missing.h\"\nmenu {\n}\n", "file ui/main.menu, line 1: "},
        {"menu {\n#if\n    item \"A\" run \"echo a\"\n#endif\n}\n", "Error: file ui/main.menu, line 3: "},
        {"menu {\n    itemHeight 5000\n    item \"A\" run \"echo a\"\n}\n", "line 2: itemHeight 5000 outside"},
    };
    const std::string missingMap = "Can't find map maps/sample.bsp";
    for (const auto &b : broken) {
        SCOPED_TRACE(b.script);
        writeMenu(b.script);
        const std::string out = Execute("ui_restart");
        EXPECT_NE(out.find(b.told), std::string::npos) << out;
        EXPECT_NE(out.find("ui: the built-in menu"), std::string::npos) << out;
        RunFrames(1, 50);
        // The built-in menu's first item starts the sample map.
        press(K_ENTER);
        Cbuf_RunPending();
        EXPECT_NE(TakeOutput().find(missingMap), std::string::npos);
    }
    std::filesystem::remove(ui / "main.menu");
}

}  // namespace
}  // namespace zaln::test
