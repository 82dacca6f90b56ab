// The single-player program's savegame commands: which file "loadgame"
// looks for, how it restarts the running map or starts the saved one, the
// working copy "save/current.svg", and the files and names it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "client/cl_local.h"
#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/expect.h"
#include "tests/shim/shim.h"
#include "tools/savegame_writer.h"

namespace {

namespace fs = std::filesystem;
using zaln::tools::savegameContents_t;

class SinglePlayerSavegameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { base_ = svtest::StartWithSampleMap("spsave", " +set com_hunkMegs 160"); }

    void SetUp() override {
        zaln::test::RunFrames(1);
        // Each case starts with an empty save folder: a load refused for its
        // map keeps the working copy it made, which a later case that checks
        // that no copy is made would find.
        fs::remove_all(base_ / "main/save");
        fs::create_directories(base_ / "main/save");
        Cvar_ForceSet("savegame_loading", "0");
        Cvar_ForceSet("savegame_filename", "");
        zaln::test::TakeOutput();
    }
    void TearDown() override { zaln::test::Execute("killserver"); }

    static void Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::ofstream out(base_ / "main/save" / name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<uint8_t> Read(const std::string &name) {
        std::ifstream in(base_ / "main/save" / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Runs a command, then what it appended to the command buffer.
    static std::string Run(const std::string &line) {
        std::string out = zaln::test::Execute(line);
        Cbuf_RunPending();
        return out + zaln::test::TakeOutput();
    }
    // Starts the map and leaves the frame it was started in.
    static void StartMap(const char *command = "map sample") {
        zaln::test::Execute(command);
        zaln::test::RunFrames(1);
        zaln::test::TakeOutput();
    }

    static fs::path base_;
};

fs::path SinglePlayerSavegameTest::base_;

std::vector<uint8_t> Savegame(const std::string &map, int time, std::vector<uint8_t> body = {}) {
    savegameContents_t save;
    save.mapName = map;
    save.serverTime = time;
    save.body = std::move(body);
    return zaln::tools::WriteSavegame(save);
}

// The name as typed becomes a path under "save/" with ".svg" unless its
// extension already begins with "svg" (case-sensitive).
TEST_F(SinglePlayerSavegameTest, LoadGameNamesTheFileItLooksFor) {
    const struct {
        const char *argument, *path;
    } cases[] = {
        {"quick", "save/quick.svg"},      {"save\\quick", "save/quick.svg"}, {"save/quick", "save/quick.svg"},
        {"quick.SVG", "save/quick.SVG.svg"}, {"quick.svg", "save/quick.svg"},  {"a.b.svg", "save/a.b.svg.svg"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Run(std::string("loadgame ") + c.argument), std::string("Can't find savegame ") + c.path + "\n")
            << c.argument;
    }
    EXPECT_EQ(Run("loadgame"), "You must specify a savegame to load\n");
}

// Names whose file names do not fit are refused whole, saying so, never cut
// to another name (one without ".svg", or a shorter map): 54 characters
// still fit "save/%s.svg" in 63, 55 do not; a 63-character map name in a
// header does not fit "maps/%s.bsp".
TEST_F(SinglePlayerSavegameTest, NamesTooLongForTheirFileNamesAreRefused) {
    const std::string fits(54, 'q'), tooLong(55, 'q');
    EXPECT_EQ(Run("loadgame " + fits), "Can't find savegame save/" + fits + ".svg\n");
    const char *refusal = " is too long: its file name would be longer than 63 characters\n";
    EXPECT_EQ(Run("loadgame " + tooLong), "The name " + tooLong + refusal);
    EXPECT_EQ(Run("spmap " + std::string(60, 's') + ".svg"), "The name " + std::string(60, 's') + ".svg" + refusal);

    const std::string longMap(63, 'm');
    Write("longmap.svg", Savegame(longMap, -1));
    for (const char *line : {"loadgame longmap", "spmap longmap.svg"}) {
        EXPECT_EQ(Run(line), "The name " + longMap + refusal) << line;
        EXPECT_EQ(Cvar_IntegerOf("savegame_loading"), 0) << line;
        EXPECT_EQ(Cvar_IntegerOf("sv_running"), 0) << line;
    }
    EXPECT_EQ(Run("spmap " + std::string(55, 'm')), "The name " + std::string(55, 'm') + refusal);
}

// Files too short for the header, missing ones and unsafe names change
// nothing: no map starts, `savegame_loading` stays 0, no copy is made.
TEST_F(SinglePlayerSavegameTest, UnusableSavegamesChangeNothing) {
    savegameContents_t save;
    Write("empty.svg", {});
    Write("ten.svg", zaln::tools::TruncatedSavegame(save, 10));
    Write("almost.svg", zaln::tools::TruncatedSavegame(save, SAVEGAME_HEADER_LENGTH - 1));
    for (const char *name : {"empty", "ten", "almost"}) {
        for (const char *command : {"loadgame %s", "spmap %s.svg"}) {
            char line[64];
            snprintf(line, sizeof(line), command, name);
            EXPECT_EQ(Run(line), std::string("Savegame save/") + name + ".svg is too short\n") << line;
            EXPECT_EQ(Cvar_IntegerOf("savegame_loading"), 0) << line;
            EXPECT_EQ(Cvar_IntegerOf("sv_running"), 0) << line;
        }
    }
    EXPECT_FALSE(fs::exists(base_ / "main/save/current.svg"));

    // (The tokenizer never leaves a quote in an argument; a carriage return
    // it keeps.)
    for (const char *line : {"loadgame \"a\rb\"", "loadgame \"save/\rb\""}) {
        EXPECT_EQ(Run(line), "Savegame names may not hold quotes or line breaks\n") << line;
    }
    // A ';' stays inside the quoted name appended for "spmap": it runs nothing.
    Write("x;echo ran.svg", Savegame("nomap", -1));
    std::string out = Run("loadgame \"x;echo ran\"");
    EXPECT_EQ(out, "Can't find map maps/nomap.bsp\n");
    EXPECT_EQ(Cvar_IntegerOf("savegame_loading"), 0);
}

// A savegame of a map that is not running starts that map through "spmap"
// with `savegame_loading` 1 and the header's time; a missing map leaves
// nothing set, so later loads still run.
TEST_F(SinglePlayerSavegameTest, SavegameOfAnotherMapStartsIt) {
    Write("gone.svg", Savegame("nomap", -1));
    EXPECT_EQ(Run("loadgame gone"), "Can't find map maps/nomap.bsp\n");
    EXPECT_EQ(Cvar_IntegerOf("savegame_loading"), 0);
    EXPECT_STREQ(Cvar_StringOf("savegame_filename"), "");

    const std::vector<uint8_t> bytes = Savegame("sample", 0, {1, 2, 3});
    Write("s1.svg", bytes);
    // The sample game saw `savegame_loading` set and cleared it; a body
    // it did not write it does not restore.
    std::string out = Run("loadgame s1");
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 1);
    EXPECT_NE(out.find("mogame: save/current.svg holds no savegame"), std::string::npos) << out;
    EXPECT_EQ(Cvar_IntegerOf("savegame_loading"), 0);
    EXPECT_STREQ(Cvar_StringOf("savegame_filename"), "save/s1.svg");
    EXPECT_EQ(Cvar_IntegerOf("g_gametype"), 2);
    EXPECT_EQ(Read("current.svg"), bytes);
    // Time 0 is taken: the spawn's settling frames are all that ran since.
    EXPECT_LT(svs.time, 1000);
}

// The running map's savegame restarts it in place at once (the name is not
// a delay) with `savegame_loading` 2 and the header's time; -1 keeps it.
TEST_F(SinglePlayerSavegameTest, SavegameOfTheRunningMapRestartsInPlace) {
    StartMap();
    Write("30.svg", Savegame("sample", 50000));
    int identity = sv.serverId;
    std::string out = Run("loadgame 30");
    EXPECT_EQ(sv.restartTime, 0) << out;
    EXPECT_NE(sv.serverId, identity);
    EXPECT_EQ(sv.restartedServerId, identity);
    EXPECT_NE(out.find("mogame: save/current.svg holds no savegame"), std::string::npos) << out;
    EXPECT_STREQ(Cvar_StringOf("savegame_filename"), "save/30.svg");
    EXPECT_EQ(svs.time, 50000 + 4 * SV_SETTLE_FRAME_MSEC);

    // While a load is under way, further loads return at once.
    Cvar_ForceSet("savegame_loading", "2");
    EXPECT_EQ(Run("loadgame nosuch"), "");
    Cvar_ForceSet("savegame_loading", "0");

    zaln::test::RunFrames(1);
    Write("keep.svg", Savegame("sample", -1));
    int before = svs.time;
    Run("loadgame keep");
    EXPECT_EQ(svs.time, before + 4 * SV_SETTLE_FRAME_MSEC);

    // "loadgame current" reads the working copy without writing it.
    zaln::test::RunFrames(1);
    Cvar_ForceSet("savegame_loading", "0");
    fs::file_time_type written = fs::last_write_time(base_ / "main/save/current.svg");
    identity = sv.serverId;
    Run("loadgame current");
    EXPECT_NE(sv.serverId, identity);
    EXPECT_EQ(fs::last_write_time(base_ / "main/save/current.svg"), written);
}

// A header time at or past the server's time-wrap limit would run the
// restart's settling frames past the largest time and the game at negative
// times: the savegame is refused by every path that takes its time, and
// nothing changes (no copy, no restart, no new map, the server's time and
// `savegame_loading` as they were). A time below the limit is taken.
TEST_F(SinglePlayerSavegameTest, TimesPastTheWrapLimitAreRefused) {
    constexpr int LIMIT = 0x70000000;
    for (int time : {0x7FFFFFF0, 0x7FFFFFFF, LIMIT}) {
        Write("late.svg", Savegame("sample", time));
        const std::string refusal = "Savegame save/late.svg has the server time " + std::to_string(time) +
                                    ", which is not below the time-wrap limit " + std::to_string(LIMIT) + "\n";
        for (const char *line : {"loadgame late", "spmap late.svg"}) {
            StartMap();
            fs::remove(base_ / "main/save/current.svg");
            const int identity = sv.serverId, before = svs.time;
            EXPECT_EQ(Run(line), refusal) << line;
            EXPECT_EQ(sv.serverId, identity) << line;
            EXPECT_EQ(svs.time, before) << line;
            EXPECT_EQ(Cvar_IntegerOf("savegame_loading"), 0) << line;
            EXPECT_FALSE(fs::exists(base_ / "main/save/current.svg")) << line;
        }
        // A restart while a load is under way reads the working copy: the
        // same refusal, and the load is over.
        Write("current.svg", Savegame("sample", time));
        Cvar_ForceSet("savegame_loading", "2");
        const int identity = sv.serverId, before = svs.time;
        const std::string out = Run("map_restart 0");
        EXPECT_NE(out.find("Savegame save/current.svg has the server time " + std::to_string(time)), std::string::npos)
            << out;
        EXPECT_EQ(sv.serverId, identity);
        EXPECT_EQ(svs.time, before);
        EXPECT_EQ(Cvar_IntegerOf("savegame_loading"), 0);
    }

    StartMap();
    Write("early.svg", Savegame("sample", LIMIT - 0x10000));
    Run("loadgame early");
    EXPECT_EQ(svs.time, LIMIT - 0x10000 + 4 * SV_SETTLE_FRAME_MSEC);
}

// A working copy that cannot be written (a folder stands in its place) is
// not taken for the savegame: loading ends with "Unable to save game."
// rather than restore an older copy, by "loadgame" as by "map".
TEST_F(SinglePlayerSavegameTest, AFailedCopyEndsTheLoad) {
    Write("s.svg", Savegame("sample", -1));
    for (const char *line : {"spmap s.svg", "loadgame s"}) {
        StartMap();
        fs::remove_all(base_ / "main/save/current.svg");  // the copy an earlier load left
        fs::create_directories(base_ / "main/save/current.svg");
        std::string message = zaln::test::ExpectDrop([&] { zaln::test::Execute(line); });
        EXPECT_NE(message.find("Unable to save game."), std::string::npos) << line;
        EXPECT_EQ(Cvar_IntegerOf("savegame_loading"), 0) << line;
        zaln::test::Execute("killserver");
    }
}

// "map_restart" without a delay: at once in game type 2 or with warm-up on,
// else five seconds later; a second restart in one frame does nothing.
TEST_F(SinglePlayerSavegameTest, MapRestartDelaysByGameTypeAndWarmup) {
    const struct {
        const char *start;
        const char *warmup;
        const char *command;
        int delay;  // -1: restarted at once
    } cases[] = {
        {"spmap sample", "0", "map_restart", -1}, {"map sample", "0", "map_restart", 5},
        {"map sample", "1", "map_restart", -1},   {"map sample", "0", "map_restart 0", -1},
        {"map sample", "0", "map_restart 2", 2},
    };
    for (const auto &c : cases) {
        StartMap(c.start);
        Cvar_ForceSet("g_doWarmup", c.warmup);
        int identity = sv.serverId;
        zaln::test::Execute(c.command);
        if (c.delay < 0) {
            EXPECT_EQ(sv.restartTime, 0) << c.start << " " << c.command;
            EXPECT_EQ(sv.serverId, comFrameTime) << c.start << " " << c.command;
            zaln::test::Execute("map_restart 0");
            EXPECT_EQ(sv.restartedServerId, identity) << "a second restart in one frame ran";
        } else {
            EXPECT_EQ(sv.restartTime, svs.time + c.delay * 1000) << c.start << " " << c.command;
            EXPECT_EQ(sv.serverId, identity) << c.start << " " << c.command;
        }
        zaln::test::Execute("killserver");
    }
}

TEST_F(SinglePlayerSavegameTest, ReloadingBlocksTheMapCommandsAndMapSetsCheats) {
    Cvar_ForceSet("g_reloading", "1");
    Write("s.svg", Savegame("sample", -1));
    EXPECT_EQ(Run("spmap sample"), "");
    EXPECT_EQ(Run("loadgame s"), "");
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 0);
    Cvar_ForceSet("g_reloading", "2");
    StartMap("spdevmap sample");
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 1);
    EXPECT_EQ(Cvar_IntegerOf("sv_cheats"), 1);
    Cvar_ForceSet("g_reloading", "0");
    Cvar_ForceSet("r_mapFogColor", "1 1 1");
    StartMap("devmap sample");
    EXPECT_EQ(Cvar_IntegerOf("sv_cheats"), 1);
    EXPECT_EQ(Cvar_IntegerOf("r_mapFogColor"), 0);
    StartMap("spmap sample");
    EXPECT_EQ(Cvar_IntegerOf("sv_cheats"), 0);
}


// "loadgame" of another map's savegame starts it with cheats only when the
// game that runs has them or the player loads with "spdevmap": with no
// game running sv_cheats holds only its idle "1", which is no request.
TEST_F(SinglePlayerSavegameTest, LoadGameStartsWithCheatsOnlyWhenAskedFor) {
    fs::copy_file(base_ / "main/maps/sample.bsp", base_ / "main/maps/other.bsp",
                  fs::copy_options::overwrite_existing);
    Write("o.svg", Savegame("other", -1));
    const struct {
        const char *game;  // the game played before the load
        bool left;         // ended by "killserver" before the load
        const char *load;
        int cheats;
    } cases[] = {
        {"spdevmap sample", false, "loadgame o", 1},
        {"spmap sample", false, "loadgame o", 0},
        {"spmap sample", true, "loadgame o", 0},
        {"spdevmap sample", true, "loadgame o", 0},
        {"spmap sample", true, "spdevmap o.svg", 1},
        {"spdevmap sample", true, "spmap o.svg", 0},
    };
    for (const auto &c : cases) {
        const std::string label = std::string(c.game) + (c.left ? ", killserver, " : ", ") + c.load;
        StartMap(c.game);
        if (c.left) {
            zaln::test::Execute("killserver");
            ASSERT_EQ(Cvar_IntegerOf("sv_running"), 0) << label;
            // As the program's client leaves it when its server goes (the
            // shim runs no client).
            Cvar_ForceSet("sv_cheats", "1");
        }
        std::string out = Run(c.load);
        EXPECT_EQ(Cvar_IntegerOf("sv_running"), 1) << label << out;
        EXPECT_STREQ(Cvar_StringOf("mapname"), "other") << label;
        EXPECT_EQ(Cvar_IntegerOf("sv_cheats"), c.cheats) << label;
        EXPECT_EQ(Cvar_IntegerOf("g_gametype"), 2) << label;
        zaln::test::Execute("killserver");
    }
}

}  // namespace

namespace {

// The sample server game's own savegames, through the engine's commands: a
// saved position comes back by a restart in place and by a new start.
TEST_F(SinglePlayerSavegameTest, TheSampleGameRestoresWhatItSaved) {
    StartMap("spmap sample");
    serverClient_t *player = &svs.clients[0];
    player->state = CS_CONNECTED;
    player->netchan.peer.type = ADDR_IP;
    SV_SetUserinfo(0, "\\name\\Kest\\rate\\25000");
    zaln::test::Execute("map_restart 0");
    ASSERT_EQ(player->state, CS_ACTIVE);
    zaln::test::RunFrames(1);

    float *origin = SV_GameClientNum(0)->ps.origin;
    origin[0] = 40;
    origin[1] = -24;
    origin[2] = 64;
    std::string out = zaln::test::Execute("savegame s1");
    EXPECT_NE(out.find("Saved save/s1.svg: 1 players"), std::string::npos) << out;
    EXPECT_EQ(zaln::test::Execute("where"), "player 0 at 40 -24 64 facing 0\n");

    origin[0] = 300;  // walk on
    zaln::test::RunFrames(1);
    out = Run("loadgame s1");
    EXPECT_NE(out.find("mogame: restarted"), std::string::npos) << out;
    EXPECT_NE(out.find("mogame: savegame restored (1 players"), std::string::npos) << out;
    // The game clears the flag once it has restored, so later loads run.
    EXPECT_EQ(Cvar_IntegerOf("savegame_loading"), 0);
    EXPECT_EQ(zaln::test::Execute("where"), "player 0 at 40 -24 64 facing 0\n");

    zaln::test::Execute("killserver");
    out = Run("loadgame s1");
    EXPECT_NE(out.find("mogame: started"), std::string::npos) << out;
    EXPECT_NE(out.find("mogame: savegame restored (1 players"), std::string::npos) << out;
    EXPECT_STREQ(Cvar_StringOf("savegame_filename"), "save/s1.svg");
    EXPECT_EQ(zaln::test::Execute("where"), "player 0 to come back at 40 -24 64\n");

    // A body whose counts run past the file's end restores nothing.
    std::vector<uint8_t> lying = Savegame("sample", -1, {5, 0, 0, 0});
    zaln::test::RunFrames(1);
    Write("lying.svg", lying);
    out = Run("loadgame lying");
    EXPECT_NE(out.find("holds no savegame of this game"), std::string::npos) << out;
    EXPECT_EQ(zaln::test::Execute("where"), "");
}

}  // namespace

namespace {

// "disconnect" ends a load left under way, so the next one runs.
TEST_F(SinglePlayerSavegameTest, DisconnectClearsTheLoadingFlags) {
    Cvar_ForceSet("savegame_loading", "2");
    Cvar_ForceSet("g_reloading", "1");
    // The client's "disconnect": the flags are cleared before it ends the
    // connection (the shim's client is not disconnected, so that follows).
    try {
        CL_Disconnect_f();
        ADD_FAILURE() << "no disconnect raised";
    } catch (const zaln::EngineError &e) {
        EXPECT_EQ(e.level(), ERRLVL_DISCONNECT);
        Com_ClearErrorState();
    }
    EXPECT_EQ(Cvar_IntegerOf("savegame_loading"), 0);
    EXPECT_EQ(Cvar_IntegerOf("g_reloading"), 0);
    Write("s.svg", Savegame("nomap", -1));
    EXPECT_EQ(Run("loadgame s"), "Can't find map maps/nomap.bsp\n");
}

}  // namespace
