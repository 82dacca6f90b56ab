// The client's console commands and small module services on the real
// core: forwarding to the server, the remote console's packet, the
// environment, cache gathering and its lists, and the limbo chat lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/shim.h"

using zaln::test::CommandsSince;
using zaln::test::ReadFile;

namespace fs = std::filesystem;
using zaln::test::Execute;
using zaln::test::TakeOutput;

namespace {

fs::path base;
fs::path home;

std::string ErrorOf(const char *line) {
    zaln::test::AdvanceTime(200);
    try {
        Cmd_ExecuteLine(line);
    } catch (const zaln::EngineError &e) {
        Com_ClearErrorState();
        EXPECT_EQ(e.level(), ERRLVL_DROP) << e.what();
        return e.what();
    }
    return "";
}

// The datagrams the client sent to the loopback address, as bytes.
std::vector<std::string> LoopbackDatagrams() {
    std::vector<std::string> out;
    static std::vector<byte> buffer(NET_PACKET_BUFFER);
    netAddress_t from;
    msg_t msg;
    MSG_Setup(&msg, buffer.data(), static_cast<int>(buffer.size()));
    while (NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg)) {
        out.emplace_back(reinterpret_cast<const char *>(msg.data), static_cast<size_t>(msg.length));
        MSG_Setup(&msg, buffer.data(), static_cast<int>(buffer.size()));
    }
    return out;
}

class ClCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base = zaln::test::PrivateFolder() / "cmdbase";
        home = zaln::test::PrivateFolder() / "cmdhome";
        zaln::test::StartClientCoreWithHome(base, home);
    }

    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        CL_DropConnection(0);
        LoopbackDatagrams();
        TakeOutput();
    }
    void TearDown() override { CL_DropConnection(0); }

    // A connection in the given state over the loopback channel.
    void Connect(int state) { zaln::test::OpenLoopbackConnection(state); }
};

TEST_F(ClCommands, CommandsGoToTheServerOnlyFromAGame) {
    int mark = clc.reliableSequence;
    EXPECT_NE(Execute("cmd say hi there").find("Not connected to a server.\n"), std::string::npos);
    EXPECT_NE(Execute("nosuchcommand a b").find("Unknown command \"nosuchcommand\"\n"), std::string::npos);
    EXPECT_EQ(CommandsSince(mark), std::vector<std::string>{});

    Connect(CONN_ACTIVE);
    mark = clc.reliableSequence;
    Execute("cmd say hi there");
    Execute("cmd");
    Execute("nosuchcommand a  b");
    Execute("nosuchcommand");
    // A key bound to a '+' command nobody has: the press is unknown even
    // in a game, the release says nothing.
    EXPECT_NE(Execute("+nosuch").find("Unknown command \"+nosuch\"\n"), std::string::npos);
    EXPECT_EQ(Execute("-nosuch"), "");
    EXPECT_EQ(CommandsSince(mark), (std::vector<std::string>{"say hi there", "nosuchcommand a  b", "nosuchcommand"}));
}

TEST_F(ClCommands, RemoteConsoleSendsOnlyTheCommandWithThePassword) {
    Cvar_ForceSet("rconPassword", "");
    EXPECT_NE(Execute("rcon status").find("You must set 'rconpassword' before\nissuing an rcon command.\n"), std::string::npos);
    EXPECT_TRUE(LoopbackDatagrams().empty());

    Cvar_ForceSet("rconPassword", "secret");
    Cvar_ForceSet("rconAddress", "");
    EXPECT_NE(Execute("rcon status").find("You must either be connected,\nor set the 'rconAddress' cvar\n"), std::string::npos);

    Cvar_ForceSet("rconAddress", "localhost");
    Execute("rcon map  \"sample\" x");
    // A bare "rcon" after a longer line sends nothing of that line.
    EXPECT_NE(Execute("rcon").find("usage: rcon <command>\n"), std::string::npos);
    EXPECT_EQ(LoopbackDatagrams(), std::vector<std::string>{std::string("\xff\xff\xff\xffrcon secret map  \"sample\" x", 31) + '\0'});
    Cvar_ForceSet("rconPassword", "");
}

TEST_F(ClCommands, EnvironmentValuesEndWithASpace) {
    Execute("setenv ZALN_TEST_FOO bar baz");
    EXPECT_STREQ(getenv("ZALN_TEST_FOO"), "bar baz ");
    TakeOutput();
    EXPECT_EQ(Execute("setenv ZALN_TEST_FOO"), "ZALN_TEST_FOO=bar baz \n");
    EXPECT_EQ(Execute("setenv ZALN_TEST_UNSET_VARIABLE"), "ZALN_TEST_UNSET_VARIABLE undefined\n");
}

TEST_F(ClCommands, CacheGatheringKeepsFilesUsedByThreeQuartersOfTheMaps) {
    Execute("cache_startgather");
    EXPECT_EQ(Cvar_IntegerOf("cl_cacheGathering"), 1);
    // Four maps: a.tga in all, b.tga in three, c.tga in two, and a name
    // without a folder in all; d.tga once at an index past 10000.
    for (int map = 0; map < 4; map++) {
        Execute("cache_usedfile image textures/A.tga 1 0 1");
        Execute("cache_usedfile image textures/a.tga 1 0 1");   // twice on a map counts once
        if (map < 3) Execute("cache_usedfile sound sound/b.wav");
        if (map < 2) Execute("cache_usedfile model models/c.md3");
        Execute("cache_usedfile model nofolder.md3");
        Execute("cache_mapchange");
    }
    Execute("cache_setindex 10001");
    Execute("cache_usedfile model models/d.md3");
    Execute("cache_setindex 4");
    Execute("cache_endgather");
    EXPECT_EQ(Cvar_IntegerOf("cl_cacheGathering"), 0);
    EXPECT_EQ(ReadFile(home / "main/image.cache"), "textures/a.tga 1 0 1\n");
    EXPECT_EQ(ReadFile(home / "main/sound.cache"), "sound/b.wav\n");
    EXPECT_EQ(ReadFile(home / "main/model.cache"), "models/d.md3\n");

    EXPECT_EQ(ErrorOf("cache_usedfile"), "usedfile without enough parameters\n");
    EXPECT_EQ(ErrorOf("cache_usedfile Image textures/x.tga"), "usedfile without a valid cache group\n");
    EXPECT_EQ(ErrorOf("cache_setindex"), "setindex needs an index\n");
}

TEST_F(ClCommands, LimboChatKeepsSevenLinesOfVisibleCharacters) {
    for (int i = 0; i < 8; i++) CL_PushLimboChat(va("line %d", i));
    char buffer[CL_LIMBO_CHAT_VISIBLE + 1];
    EXPECT_EQ(CL_LimboChatLine(0, buffer), 1);
    EXPECT_STREQ(buffer, "line 7");
    EXPECT_EQ(CL_LimboChatLine(6, buffer), 1);
    EXPECT_STREQ(buffer, "line 1");   // line 0 was pushed out
    EXPECT_EQ(CL_LimboChatLine(7, buffer), 0);
    EXPECT_EQ(CL_LimboChatLine(-1, buffer), 0);

    // Colour codes do not count towards the 140 characters.
    std::string coloured;
    for (int i = 0; i < 150; i++) coloured += "^1x";
    CL_PushLimboChat(coloured.c_str());
    EXPECT_EQ(std::string(cl.limboChat[0]), coloured.substr(0, 420));
    std::string plain(200, 'y');
    CL_PushLimboChat(("^^" + plain).c_str());
    // "^^" is a caret and then the code "^y": 140 counted characters are 142 bytes.
    EXPECT_EQ(std::string(cl.limboChat[0]), ("^^" + plain).substr(0, 142));

    CL_OpenUrl("");
    EXPECT_NE(TakeOutput().find("invalid/empty URL\n"), std::string::npos);
}

}  // namespace
