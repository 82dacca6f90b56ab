// The single-player client's start-up, commands and demos, with its own
// server and the sample game's server and client games in the same
// process: its variables and commands, the client's "map_restart" that the
// server's shadows, the links that open nothing, the remote console's text,
// the music a video restart starts again, and demos, which need
// synchronous clients and carry the protocol 49 in their name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client/cl_demo_local.h"
#include "client/cl_local.h"
#include "client/cl_modules_local.h"
#include "server/server_local.h"
#include "sound/snd_local.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/shim.h"
#include "tests/sound/sound_fixture.h"

namespace fs = std::filesystem;
using zaln::test::ErrorOf;
using zaln::test::Execute;
using zaln::test::FramesUntil;
using zaln::test::TakeOutput;

namespace {

fs::path base;
std::string startUpOutput;

std::vector<std::string> commandNames;
bool CommandExists(const char *name) {
    commandNames.clear();
    Cmd_ForEachCommandName([](const char *n) { commandNames.emplace_back(n); });
    return std::find(commandNames.begin(), commandNames.end(), name) != commandNames.end();
}

class SpClientCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base = zaln::test::PrivateFolder() / "spclient";
        zaln::test::StartLocalGameCore(base);
        startUpOutput = TakeOutput();
    }
    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        Com_ClearErrorState();
        // Every test starts outside a game, as the program does, and with
        // no demo recorded: a game an earlier one entered ends here.
        if (Cvar_IntegerOf("sv_running")) Execute("killserver");
        if (cls.state != CONN_DISCONNECTED) CL_DropConnection(0);
        fs::remove_all(base / "main/demos");
        TakeOutput();
    }

    // "map sample" until the client is in the game.
    static void EnterGame() {
        Execute("map sample");
        ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE && cl.snap.messageNum > 3; }));
    }
};

TEST_F(SpClientCommands, StartUpRegistersTheProgramsOwnVariablesAndCommands) {
    struct {
        const char *name, *value;
        unsigned flags;
    } variables[] = {
        {"name", "Player", CVF_SAVED | CVF_USERINFO},
        {"rate", "3000", CVF_SAVED | CVF_USERINFO},
        {"model", "kz2", CVF_SAVED | CVF_USERINFO},
        {"cg_autoswitch", "2", CVF_SAVED},
        {"cg_emptyswitch", "0", CVF_SAVED | CVF_USERINFO},
        {"snaps", "20", CVF_SAVED | CVF_USERINFO},
        {"cl_shownet", "0", CVF_TEMPORARY},
        {"cg_recoilPitch", "0", CVF_READ_ONLY},
    };
    for (const auto &v : variables) {
        const cvarEntry_t *var = Cvar_Lookup(v.name);
        ASSERT_NE(var, nullptr) << v.name;
        EXPECT_STREQ(var->resetString, v.value) << v.name;
        EXPECT_EQ(var->flags & (CVF_SAVED | CVF_USERINFO | CVF_READ_ONLY | CVF_TEMPORARY), v.flags) << v.name;
    }
    for (const char *absent : {"cl_autoupdate", "cl_wavefilerecord", "cl_shownuments", "cl_visibleClients",
                               "cl_showServerCommands", "cl_bypassMouseInput", "cg_drawGun", "cg_crosshairSize",
                               "mp_team", "mp_playerType", "cg_autoReload", "cl_updateavailable", "cl_updatefiles"})
        EXPECT_EQ(Cvar_Lookup(absent), nullptr) << absent;
    // The player's user info carries the program's own settings.
    const std::string info = Cvar_CollectInfo(CVF_USERINFO);
    EXPECT_NE(info.find("\\name\\Player"), std::string::npos) << info;
    EXPECT_NE(info.find("\\cg_emptyswitch\\0"), std::string::npos) << info;

    for (const char *present : {"cmd", "vid_restart", "record", "demo", "rcon", "cache_endgather", "updatescreen",
                                "cld", "startMultiplayer", "shellExecute", "setRecommended"})
        EXPECT_TRUE(CommandExists(present)) << present;
    for (const char *absent : {"ui_restart", "SaveTranslations", "SaveNewTranslations", "LoadTranslations",
                               "startSingleplayer", "buyNow", "singlePlayLink"})
        EXPECT_FALSE(CommandExists(absent)) << absent;
    // Its own commands come before the last shared one (the list holds the
    // newest first).
    CommandExists("cmd");
    auto at = [](const char *name) {
        return std::find(commandNames.begin(), commandNames.end(), name) - commandNames.begin();
    };
    EXPECT_LT(at("setRecommended"), at("shellExecute"));
    EXPECT_LT(at("shellExecute"), at("startMultiplayer"));
    EXPECT_LT(at("startMultiplayer"), at("cld"));
    EXPECT_LT(at("cld"), at("updatescreen"));
    // The server's "map_restart" came first: the client's is refused.
    EXPECT_NE(startUpOutput.find("Cmd_AddCommand: map_restart already defined\n"), std::string::npos);
    EXPECT_EQ(Execute("map_restart").find("no longer functional"), std::string::npos);
}

// Without the server's command the client's own tells what to do instead;
// a client shut down never takes the server's command with it.
TEST_F(SpClientCommands, ClientMapRestartIsANoticeAndShutdownSparesTheServers) {
    CL_Shutdown();
    EXPECT_TRUE(CommandExists("map_restart"));
    EXPECT_FALSE(CommandExists("shellExecute"));

    Cmd_DeleteCommand("map_restart");
    CL_InitClient();
    EXPECT_EQ(Execute("map_restart"),
              "This command is no longer functional.\nUse \"loadgame current\" to load the current map.");
}

TEST_F(SpClientCommands, LinksOpenNothing) {
    Cvar_ForceSet("developer", "1");
    EXPECT_EQ(Execute("shellExecute open https://zaln.example/ 1"), "CL_ShellExecute_URL_f\n");
    EXPECT_EQ(Execute("shellExecute OPEN https://zaln.example/"), "CL_ShellExecute_URL_f\n");
    EXPECT_EQ(Execute("shellExecute show https://zaln.example/"),
              "CL_ShellExecute_URL_f\n"
              "invalid CL_ShellExecute_URL_f syntax (shellExecute \"open\" <url> <doExit>)\n");
    EXPECT_EQ(Execute("startMultiplayer"), "");
    EXPECT_EQ(Execute("cld"), "");
    Cvar_ForceSet("developer", "0");
    EXPECT_EQ(Execute("shellExecute show https://zaln.example/"), "");
    // Nobody asked the program to quit: its frames go on.
    zaln::test::RunFrames(3);
    EXPECT_EQ(Cvar_IntegerOf("cl_running"), 1);
}

// The remote console's datagram, taken from the loopback queue towards the
// server.
TEST_F(SpClientCommands, RconSendsTheArgumentsOneBlankApartAndOneAfter) {
    Cvar_ForceSet("rconPassword", "");
    EXPECT_EQ(Execute("rcon status"), "You must set 'rcon_password' before\nissuing an rcon command.\n");

    Cvar_ForceSet("rconPassword", "secret");
    zaln::test::OpenLoopbackConnection(CONN_CONNECTED);
    netAddress_t from;
    byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Setup(&msg, data, sizeof(data));
    while (NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg)) MSG_Setup(&msg, data, sizeof(data));
    Execute("rcon  kick   \"two words\" x");
    ASSERT_TRUE(NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg));
    const std::string expected = std::string("\xFF\xFF\xFF\xFF") + "rcon secret kick two words x " + '\0';
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(msg.data), msg.length), expected);
    CL_DropConnection(0);
}

TEST_F(SpClientCommands, VideoRestartStartsTheMusicAgainWithAFadeUp) {
    // The sound system on the fake device, with a long piece of music.
    S_ShutdownSoundSystem();
    S_SetBackend(&zaln::test::sound::kFakeBackend);
    S_InitSoundSystem();
    zaln::test::sound::WriteWav(base, "music/long.wav",
                                zaln::tools::WAV_Pcm16File(22050, 2, std::vector<int16_t>(2 * 200000, 500)));
    Execute("music music/long");
    ASSERT_NE(snd_tracks[0].file, 0);
    ASSERT_STREQ(Cvar_StringOf("s_currentMusic"), "music/long");
    EXPECT_EQ(snd_tracks[0].fadeEndTime, snd_tracks[0].fadeStartTime);   // no fade: started at full volume
    S_FadeMasterVolume(0.0f, 0);

    Execute("vid_restart");
    ASSERT_NE(snd_tracks[0].file, 0);
    EXPECT_STREQ(Cvar_StringOf("s_currentMusic"), "music/long");
    EXPECT_EQ(snd_tracks[0].fadeStartVolume, 0.0f);
    EXPECT_EQ(snd_tracks[0].fadeTargetVolume, 1.0f);
    EXPECT_EQ(snd_tracks[0].fadeEndTime - snd_tracks[0].fadeStartTime, 22050);   // one second
    EXPECT_EQ(S_MasterFadeVolume(), 1.0f);

    // Without music only the master volume is set.
    Execute("s_stop");
    Cvar_ForceSet("s_currentMusic", "");
    S_FadeMasterVolume(0.0f, 0);
    Execute("vid_restart");
    EXPECT_EQ(snd_tracks[0].file, 0);
    EXPECT_EQ(S_MasterFadeVolume(), 1.0f);
    S_ShutdownSoundSystem();
}

// In a game the client game starts again and the paks are reported again
// after it, with "vdr" before them.
TEST_F(SpClientCommands, VideoRestartInAGameReportsThePaksAgain) {
    EnterGame();
    const int sequence = clc.reliableSequence;
    const std::string out = Execute("vid_restart");
    EXPECT_NE(out.find("cgame: init client 0 map sample"), std::string::npos) << out;
    EXPECT_EQ(cls.state, CONN_PRIMED);
    const std::vector<std::string> sent = zaln::test::CommandsSince(sequence);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "vdr");
    EXPECT_EQ(sent[1].rfind("cp ", 0), 0u) << sent[1];
    // The next snapshot takes the client back into the game.
    EXPECT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }));
}

// With the sample game's shader script and pictures in the game folder, the
// video restart's bring-up finds them all under the program's names.
TEST_F(SpClientCommands, BringUpRegistersTheProgramsCharacterSetAndConsole) {
    const fs::path built = fs::path(ZALN_BINARY_DIR) / "main";
    fs::copy_file(built / "scripts/sample.shader", base / "main/scripts/sample.shader",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(base / "main/gfx/2d");
    for (const char *picture : {"gfx/2d/rings.tga", "gfx/2d/hudchars.tga"})
        fs::copy_file(built / picture, base / "main" / picture, fs::copy_options::overwrite_existing);
    Execute("vid_restart");

    // The renderer's list of registered shaders: ": <name>" closes a line,
    // with " (DEFAULTED)" after it when no picture was found.
    const std::string shaders = Execute("shaderlist");
    auto listed = [&](const std::string &name) { return shaders.find(": " + name + "\n") != std::string::npos; };
    for (const char *name : {"gfx/2d/bigchars", "white", "console", "console2"})
        EXPECT_TRUE(listed(name)) << name << "\n" << shaders;
    for (const char *name : {"gfx/2d/hudchars", "console-16bit", "console2-16bit"})
        EXPECT_EQ(shaders.find(std::string(": ") + name), std::string::npos) << name;
}

// "demo" names: the extension made with 49 is kept, any other name gets it.
TEST_F(SpClientCommands, DemoNamesCarryTheProtocol49) {
    struct {
        const char *argument, *path;
    } cases[] = {
        {"foo", "demos/foo.dm_49"},
        {"foo.dm_49", "demos/foo.dm_49"},
        {"foo.DM_49", "demos/foo.DM_49"},
        {"foo.dm_60", "demos/foo.dm_60.dm_49"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ErrorOf([&] { Cmd_ExecuteLine((std::string("demo ") + c.argument).c_str()); }),
                  std::string("couldn't open ") + c.path)
            << c.argument;
    }
}

// Recording needs g_synchronousClients set (any non-zero value); the file
// then plays back through the sample client game with the snapshots seen
// while recording, though a local server runs when "demo" is given.
TEST_F(SpClientCommands, RecordingNeedsSynchronousClientsAndPlaysBack) {
    EXPECT_EQ(Execute("record d1"), "You must be in a level to record.\n");
    EnterGame();

    Cvar_ForceSet("g_synchronousClients", "0");
    EXPECT_EQ(Execute("record d1"), "The server must have 'g_synchronousClients 1' set for demos\n");
    EXPECT_FALSE(CL_DemoRecording());
    EXPECT_FALSE(fs::exists(base / "main/demos/d1.dm_49"));

    // No sound capture in this program, whatever the setting.
    Cvar_ForceSet("cl_wavefilerecord", "1");
    Cvar_ForceSet("g_synchronousClients", "0.5");
    EXPECT_EQ(Execute("record d1"), "recording to demos/d1.dm_49.\n");
    EXPECT_TRUE(CL_DemoRecording());
    TakeOutput();
    ASSERT_TRUE(FramesUntil([] { return cl.snap.messageNum > 40; }, 20, 50));
    const std::string recorded = TakeOutput();
    EXPECT_EQ(Execute("stoprecord"), "Stopped demo.\n");

    std::string played = Execute("demo d1");
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 0);
    EXPECT_TRUE(CL_DemoPlaying());
    ASSERT_TRUE(FramesUntil([] { return !CL_DemoPlaying(); }, 20, 50));
    played += TakeOutput();
    EXPECT_FALSE(fs::exists(base / "main/demodata.pcm"));

    auto snapshotLines = [](const std::string &text) {
        std::vector<std::string> lines;
        size_t at = 0;
        while ((at = text.find("cgame: snapshot ", at)) != std::string::npos) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
        return lines;
    };
    const std::vector<std::string> live = snapshotLines(recorded), replay = snapshotLines(played);
    ASSERT_GE(replay.size(), 10u) << played;
    // The replay runs from the first whole snapshot the recording kept.
    const auto first = std::find(live.begin(), live.end(), replay.front());
    ASSERT_NE(first, live.end()) << replay.front();
    const size_t compared = std::min(replay.size(), static_cast<size_t>(live.end() - first));
    EXPECT_GE(compared, 10u);
    EXPECT_TRUE(std::equal(replay.begin(), replay.begin() + compared, first));
}

}  // namespace
