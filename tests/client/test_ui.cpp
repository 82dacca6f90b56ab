// The user interface's system calls, made from inside a real module: a
// relay module loaded as the user interface makes each call with the test's
// words, so pointers cross the module boundary as a module's would.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/client/client_fixture.h"
#include "tests/modules/game_testmodule.h"
#include "tests/shim/expect.h"

namespace zaln::test {
namespace {

// Checks what the user interface's system calls answer and what they change in the client. Call
// enters the loaded relay module, which makes the numbered system call and hands its result back,
// so both directions of the boundary are used. The suite installs the relay before any client
// starts, and each test starts a client, makes sure the module is loaded and empties the server
// lists. Tests then compare the returned numbers and buffers with the client's own records, which
// they also fill directly.
class UiBridgeTest : public ClientTest {
protected:
    static void SetUpTestSuite() {
        StartCoreForClient();
        InstallUi(Base(), kRelayUi);
    }

    // The client must be running before the check, because Call goes through uivm. The assertion
    // stops the test here if no module was loaded.
    void SetUp() override {
        ClientTest::SetUp();
        StartClient();
        ASSERT_NE(uivm, nullptr);
        clBrowser = browserLists_t{};
    }

    // One system call of the user interface, made by the module.
    template <typename... Args>
    static int Call(int number, Args... args) {
        // The relay takes the number of the system call as its first argument and the call's own
        // arguments after it. The result is cut to int so that answers such as -1 compare
        // directly.
        return static_cast<int>(VM_Call(uivm, GAMETEST_RELAY, number, args...));
    }

    // Returns a reference into the client's own list, so a test can fill in fields that no system
    // call sets.
    static serverBrowserEntry_t &Local(int index) { return clBrowser.local[index]; }
};

TEST_F(UiBridgeTest, AddingServersRefusesDuplicatesFullListsAndBadSources) {
    EXPECT_EQ(Call(UISYS_LAN_ADD_SERVER, BROWSE_FAVORITES, "alpha", "10.0.0.1:27960"), 1);
    // Duplicates are recognised by address, not by name, and answer 0. The answer -1 is kept for
    // an unknown list or a full one.
    EXPECT_EQ(Call(UISYS_LAN_ADD_SERVER, BROWSE_FAVORITES, "alpha again", "10.0.0.1:27960"), 0);
    EXPECT_EQ(Call(UISYS_LAN_ADD_SERVER, 7, "elsewhere", "10.0.0.2:27960"), -1);
    EXPECT_STREQ(clBrowser.favorites[0].hostName, "alpha");
    EXPECT_EQ(clBrowser.favorites[0].visible, 1);
    // Host names keep 31 characters.
    const std::string longName(40, 'h');
    // Starts at 1 because "alpha" holds the first slot. Each address differs, so none is refused
    // as a duplicate before the list is full.
    for (int i = 1; i < BROWSER_LIST_SERVERS; i++) {
        ASSERT_EQ(Call(UISYS_LAN_ADD_SERVER, BROWSE_FAVORITES, longName.c_str(), va("10.0.1.%d:27960", i)), 1) << i;
    }
    EXPECT_EQ(std::strlen(clBrowser.favorites[1].hostName), 31u);
    EXPECT_EQ(Call(UISYS_LAN_SERVER_COUNT, BROWSE_FAVORITES), BROWSER_LIST_SERVERS);
    EXPECT_EQ(Call(UISYS_LAN_ADD_SERVER, BROWSE_FAVORITES, "one too many", "10.0.2.1:27960"), -1);

    // Removing moves the later records down.
    Call(UISYS_LAN_REMOVE_SERVER, BROWSE_FAVORITES, "10.0.0.1:27960");
    EXPECT_EQ(clBrowser.favoriteCount, BROWSER_LIST_SERVERS - 1);
    char address[64] = "";
    Call(UISYS_LAN_SERVER_ADDRESS, BROWSE_FAVORITES, 0, address, static_cast<int>(sizeof(address)));
    EXPECT_STREQ(address, "10.0.1.1:27960");
}

TEST_F(UiBridgeTest, RecordsAreReachedByTheListsSizeNotItsCount) {
    // Every slot of the list is marked, also those beyond the count.
    Call(UISYS_LAN_MARK_VISIBLE, BROWSE_LOCAL, -1, 1);
    // The list is empty here, yet its last slot, 127, answers. Index 128 is the first one outside.
    EXPECT_EQ(Call(UISYS_LAN_SERVER_VISIBLE, BROWSE_LOCAL, 127), 1);
    EXPECT_EQ(Call(UISYS_LAN_SERVER_VISIBLE, BROWSE_LOCAL, 128), 0);
    Call(UISYS_LAN_MARK_VISIBLE, BROWSE_LOCAL, 5, 0);
    EXPECT_EQ(Local(5).visible, 0);
    EXPECT_EQ(Local(6).visible, 1);

    Call(UISYS_LAN_RESET_PINGS, BROWSE_GLOBAL);
    EXPECT_EQ(Call(UISYS_LAN_SERVER_PING, BROWSE_GLOBAL, 2047), -1);
    // A reset slot and a bad index both answer -1, so the check above cannot tell them apart.
    // Storing 33 and reading it back proves that slot 2047 is really reached.
    clBrowser.global[2047].ping = 33;
    EXPECT_EQ(Call(UISYS_LAN_SERVER_PING, BROWSE_GLOBAL, 2047), 33);
    // The first three have a valid list but an index outside it, the last two a list number that
    // does not exist.
    const struct {
        int source, index;
    } bad[] = {{BROWSE_GLOBAL, 2048}, {BROWSE_SECONDARY, 128}, {BROWSE_LOCAL, -1}, {4, 0}, {-1, 0}};
    for (const auto &b : bad) {
        SCOPED_TRACE(std::to_string(b.source) + " " + std::to_string(b.index));
        EXPECT_EQ(Call(UISYS_LAN_SERVER_PING, b.source, b.index), -1);
        EXPECT_EQ(Call(UISYS_LAN_SERVER_VISIBLE, b.source, b.index), 0);
        // Filled beforehand so the check can tell a buffer that was emptied from one that was
        // never written.
        char text[64] = "untouched";
        Call(UISYS_LAN_SERVER_ADDRESS, b.source, b.index, text, static_cast<int>(sizeof(text)));
        EXPECT_STREQ(text, "");
        std::strcpy(text, "untouched");
        Call(UISYS_LAN_SERVER_INFO, b.source, b.index, text, static_cast<int>(sizeof(text)));
        EXPECT_STREQ(text, "");
    }
}

TEST_F(UiBridgeTest, ServerInfoListsTheRecordsFieldsInOrder) {
    // The host name and the address come from this call; the other fields are written straight
    // into the record.
    ASSERT_EQ(Call(UISYS_LAN_ADD_SERVER, BROWSE_LOCAL, "alpha", "10.0.0.1:27961"), 1);
    serverBrowserEntry_t &s = Local(0);
    std::strcpy(s.mapName, "sample");
    std::strcpy(s.game, "main");
    std::strcpy(s.gameName, "rirudi");
    s.clients = 3;
    s.maxClients = 8;
    s.ping = 20;
    s.minPing = 5;
    s.maxPing = 400;
    s.gameType = 4;
    s.netType = 1;
    s.friendlyFire = 1;
    s.maxLives = 2;
    s.tourney = 0;
    s.punkbuster = 1;
    s.antilag = 1;
    char info[MAX_INFO_STRING];
    Call(UISYS_LAN_SERVER_INFO, BROWSE_LOCAL, 0, info, static_cast<int>(sizeof(info)));
    // The whole string is compared, so the order of the keys is fixed as well as their values.
    // Some keys differ from the field names: maxClients appears as sv_maxclients and antilag as
    // g_antilag.
    EXPECT_STREQ(info,
                 "\\hostname\\alpha\\mapname\\sample\\clients\\3\\sv_maxclients\\8\\ping\\20\\minping\\5"
                 "\\maxping\\400\\game\\main\\gametype\\4\\nettype\\1\\addr\\10.0.0.1:27961\\friendlyFire\\1"
                 "\\maxlives\\2\\tourney\\0\\punkbuster\\1\\gamename\\rirudi\\g_antilag\\1");
}

TEST_F(UiBridgeTest, ComparingServersByEachKey) {
    Call(UISYS_LAN_ADD_SERVER, BROWSE_LOCAL, "alpha", "10.0.0.1:27960");
    Call(UISYS_LAN_ADD_SERVER, BROWSE_LOCAL, "Beta", "10.0.0.2:27960");
    std::strcpy(Local(0).mapName, "Zeta");
    std::strcpy(Local(1).mapName, "eta");
    Local(0).clients = 4;
    Local(1).clients = 4;
    Local(0).ping = 50;
    Local(1).ping = 20;
    Local(0).punkbuster = 0;
    Local(1).punkbuster = 1;
    // Names compare without regard to case: by character codes "Beta" would come before "alpha"
    // and "Zeta" before "eta", turning the first two results round. Key 2 is a tie at 4 clients,
    // and keys 6 and -1 compare nothing and give 0.
    const struct {
        int key, expected;
    } cases[] = {{0, -1}, {1, 1}, {2, 0}, {4, 1}, {5, -1}, {6, 0}, {-1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Call(UISYS_LAN_COMPARE_SERVERS, BROWSE_LOCAL, c.key, 0, 0, 1), c.expected);
        // The argument after the key turns the order round, so the result changes sign and a tie
        // stays 0.
        EXPECT_EQ(Call(UISYS_LAN_COMPARE_SERVERS, BROWSE_LOCAL, c.key, 1, 0, 1), -c.expected);
    }
    // Index 500 lies outside the list's 128 slots, so the two count as equal although the key is
    // valid.
    EXPECT_EQ(Call(UISYS_LAN_COMPARE_SERVERS, BROWSE_LOCAL, 0, 0, 0, 500), 0);
}

TEST_F(UiBridgeTest, ConfigurationStringsOutsideTheGamestateLeaveTheBuffer) {
    char buffer[32] = "untouched";
    // The answer is 0 both for a bad index and for an empty string, so only the buffer shows which
    // case was met.
    EXPECT_EQ(Call(UISYS_GET_CONFIGSTRING, 5000, buffer, static_cast<int>(sizeof(buffer))), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(Call(UISYS_GET_CONFIGSTRING, -1, buffer, static_cast<int>(sizeof(buffer))), 0);
    EXPECT_STREQ(buffer, "untouched");
    // Without a gamestate every string is empty, and the buffer emptied.
    EXPECT_EQ(Call(UISYS_GET_CONFIGSTRING, 0, buffer, static_cast<int>(sizeof(buffer))), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(UiBridgeTest, VariablesTravelAsFloatBitsAndText) {
    Call(UISYS_CVAR_SET, "ui_testvalue", "2.5");
    // The result word holds the bits of the float, not its rounded value. For 2.5 they are
    // 0x40200000, which read as a whole number would be 1075838976.
    EXPECT_FLOAT_EQ(VM_WordToFloat(VM_Call(uivm, GAMETEST_RELAY, UISYS_CVAR_VALUE, "ui_testvalue")), 2.5f);
    Call(UISYS_CVAR_SET_NUMBER, "ui_testvalue", VM_ToWord(7.25f));
    char text[16];
    Call(UISYS_CVAR_STRING, "ui_testvalue", text, static_cast<int>(sizeof(text)));
    // Parsed back to a number, so the check does not depend on how many decimals the text has.
    EXPECT_FLOAT_EQ(std::stof(text), 7.25f);
    Call(UISYS_CVAR_CREATE, "ui_created", "9", static_cast<int>(CVF_SAVED));
    EXPECT_EQ(Cvar_IntegerOf("ui_created"), 9);
    Call(UISYS_CVAR_SET, "ui_created", "3");
    // The default is the 9 given at creation, not the 3 set afterwards.
    Call(UISYS_CVAR_RESTORE_DEFAULT, "ui_created");
    EXPECT_EQ(Cvar_IntegerOf("ui_created"), 9);
}

TEST_F(UiBridgeTest, FileWritesAnswerZeroWhateverWasWritten) {
    fsHandle_t handle = 0;
    Call(UISYS_FS_OPEN, "uitest.txt", &handle, static_cast<int>(FS_MODE_WRITE));
    ASSERT_NE(handle, 0);
    // The answer does not tell how much was written, so the test reads the file back to find out.
    EXPECT_EQ(Call(UISYS_FS_WRITE, "abcdef", 6, handle), 0);
    Call(UISYS_FS_CLOSE, handle);
    char back[8] = "";
    // Opening for reading answers the length of the file, here the 6 bytes written. The write
    // handle is closed first so that they are all in the file.
    EXPECT_EQ(Call(UISYS_FS_OPEN, "uitest.txt", &handle, static_cast<int>(FS_MODE_READ)), 6);
    Call(UISYS_FS_READ, back, 6, handle);
    Call(UISYS_FS_CLOSE, handle);
    EXPECT_STREQ(back, "abcdef");
}

TEST_F(UiBridgeTest, KeysCatchersAndTheClientsRecords) {
    Call(UISYS_KEY_SET_BINDING, 'x', "+attack");
    char text[64];
    Call(UISYS_KEY_GET_BINDING, 'x', text, static_cast<int>(sizeof(text)));
    EXPECT_STREQ(text, "+attack");
    Call(UISYS_KEY_NAME, K_ENTER, text, static_cast<int>(sizeof(text)));
    EXPECT_STREQ(text, "ENTER");
    EXPECT_EQ(Call(UISYS_KEY_IS_DOWN, 'x'), 0);

    // The console keeps its keys while the menu takes the rest.
    Key_SetCatchers(0);
    Key_ToggleCatchers(CATCHER_CONSOLE);
    // The call names only the menu's bit, yet the console's bit, set just before, must survive it.
    Call(UISYS_KEY_SET_CATCHER, CATCHER_UI);
    EXPECT_EQ(Call(UISYS_KEY_GET_CATCHER), CATCHER_CONSOLE | CATCHER_UI);

    glConfigRecord_t config{};
    Call(UISYS_GET_GLCONFIG, &config);
    EXPECT_EQ(config.vidWidth, 640);
    EXPECT_EQ(config.vidHeight, 480);
    uiClientStateRecord_t state{};
    // A value the check below does not accept, so the test fails if the call leaves the record
    // unwritten.
    state.connState = -5;
    Call(UISYS_GET_CLIENT_STATE, &state);
    EXPECT_EQ(state.connState, CONN_DISCONNECTED);
    EXPECT_STREQ(state.serverName, "");
}

TEST_F(UiBridgeTest, ErrorCallAndNumbersWithoutServiceEndTheGame) {
    EXPECT_EQ(ExpectDrop([] { Call(UISYS_ERROR, "the menu gave up"); }), "the menu gave up");
    // Some of these numbers lie between valid calls and others outside the whole range; all must
    // end in the same error, with the number in its message.
    for (int number : {33, 49, 50, 51, 52, 60, 61, 88, 100, 5000, -1}) {
        SCOPED_TRACE(number);
        // The error before this pass took the module down, and Call needs it loaded again.
        ASSERT_NE(uivm, nullptr) << "the client did not bring its user interface back after the error";
        EXPECT_EQ(ExpectDrop([number] { Call(number); }), "Bad UI system trap: " + std::to_string(number));
    }
    // The calls that do nothing answer 0.
    EXPECT_EQ(Call(UISYS_NOTHING_94), 0);
    EXPECT_EQ(Call(UISYS_NOTHING_99), 0);
}

TEST_F(UiBridgeTest, WithoutAModuleConsoleCommandsAndKeysAreNotTaken) {
    CL_ShutdownUiModule();
    EXPECT_EQ(uivm, nullptr);
    EXPECT_EQ(CL_UiConsoleCommand(), 0);
    EXPECT_EQ(CL_UiCheckExecKey(K_ENTER), 0);
    // The menu's bit must go with the module, or keys would still be directed to something no
    // longer loaded.
    EXPECT_FALSE(Key_GetCatchers() & CATCHER_UI);
}

// Scripts read through source handles reach the bot library's precompiler:
// a global define, an include, a condition and a computed value, the place
// in the file, and handles that are closed or never opened.
TEST_F(UiBridgeTest, ScriptsAreReadThroughSourceHandles) {
    const std::filesystem::path ui = Base() / "main" / "ui";
    std::filesystem::create_directories(ui);
    std::ofstream(ui / "parts.h") << "#define WIDTH 40\n";
    std::ofstream(ui / "test.menu") << "#include \"ui/parts.h\"\n"
                                       "#if UI_SCALE > 1\n"
                                       "wide $evalint(WIDTH * UI_SCALE)\n"
                                       "#else\n"
                                       "narrow\n"
                                       "#endif\n";
    // Must come before the source is loaded, because the condition in the script depends on it:
    // with 2 the "wide" branch is read, and "narrow" is skipped.
    EXPECT_EQ(Call(UISYS_PC_ADD_GLOBAL_DEFINE, "UI_SCALE 2"), 1);
    const int handle = Call(UISYS_PC_LOAD_SOURCE, "ui/test.menu");
    ASSERT_GT(handle, 0);
    uiScriptToken_t token{};
    ASSERT_EQ(Call(UISYS_PC_READ_TOKEN, handle, &token), 1);
    EXPECT_EQ(token.type, UI_TOKEN_NAME);
    EXPECT_STREQ(token.string, "wide");
    ASSERT_EQ(Call(UISYS_PC_READ_TOKEN, handle, &token), 1);
    EXPECT_EQ(token.type, UI_TOKEN_NUMBER);
    // WIDTH is 40 from the included file and UI_SCALE is 2 from the global define, so the computed
    // token is 80.
    EXPECT_EQ(token.intvalue, 80);
    char file[UI_SCRIPT_FILE_NAME_CHARS] = "";
    int line = 0;
    EXPECT_EQ(Call(UISYS_PC_SOURCE_FILE_AND_LINE, handle, file, &line), 1);
    EXPECT_STREQ(file, "ui/test.menu");
    EXPECT_EQ(line, 3);
    // The other branch gives no tokens, so the script ends here and the answer is 0.
    EXPECT_EQ(Call(UISYS_PC_READ_TOKEN, handle, &token), 0);
    EXPECT_EQ(Call(UISYS_PC_FREE_SOURCE, handle), 1);

    // Closing a handle makes it invalid at once: a second close and a further read both answer 0,
    // as does a number that was never opened.
    EXPECT_EQ(Call(UISYS_PC_FREE_SOURCE, handle), 0);
    EXPECT_EQ(Call(UISYS_PC_READ_TOKEN, handle, &token), 0);
    EXPECT_EQ(Call(UISYS_PC_SOURCE_FILE_AND_LINE, 999, file, &line), 0);
    EXPECT_EQ(Call(UISYS_PC_LOAD_SOURCE, "ui/missing.menu"), 0);
}

}  // namespace
}  // namespace zaln::test
