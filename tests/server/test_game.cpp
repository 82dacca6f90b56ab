// The server-game interface: every engine system call made from a real
// module (the relay test module, loaded by "map" as the server game) with
// the arguments a game passes, the errors of bad calls, and a module restart
// that starts the module afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/modules/game_testmodule.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"

namespace fs = std::filesystem;

namespace {

// Drives the server's game system calls end to end: a test passes a call number and arguments to
// the loaded module, the module makes the call, and the test checks the result or the engine state
// it changed. Calls expected to fail go straight to the dispatcher instead, and their error text
// is compared. The fixture owns the entity and player arrays that the engine works on, so they
// must be registered after every map start. A drop error ends the running game, after which the
// map is started again, so engine state set up earlier in a test is lost while the arrays keep
// their contents.
constexpr int kEntities = MAX_GENTITIES;

// The vectors are handed to the engine as raw pointers, so they must not be resized or reassigned
// while a map is running.
class SvGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The limit of 20 clients fixes the bounds used below: slots run from 0 to 19, and 20 is
        // the first bad client number.
        base_ = svtest::StartWithSampleMap("svgame", " +set com_hunkMegs 16 +set sv_maxclients 20",
                                           std::string(ZALN_TEST_MODULE_DIR) + "/testmod_game.so");
    }

    void SetUp() override {
        // Errors in quick succession turn fatal: keep each test's apart.
        zaln::test::AdvanceTime(1000);
        // Both arrays are filled before StartMap, which passes on their addresses. Starting from
        // blank records also keeps one test's entities out of the next.
        entities_.assign(kEntities, gameEntity_t{});
        players_.assign(MAX_GAME_CLIENTS, gamePlayer_t{});
        // The number in an entity must match its place in the array, since results such as a
        // trace's entityNum are given as numbers. A zeroed owner field would name entity 0, so it
        // is set to none.
        for (int i = 0; i < kEntities; i++) entities_[i].s.number = i, entities_[i].r.ownerNum = ENTITYNUM_NONE;
        StartMap();
    }

    // Starts the map with the test module as its game, which locates the
    // test's entities.
    void StartMap() {
        // Also run by DropOf in the middle of a test, so it leaves the entity and player contents
        // alone and only registers the arrays again.
        zaln::test::Execute("map sample");
        // A failed assertion here returns from StartMap only, not from the function that called
        // it.
        ASSERT_NE(gvm, nullptr);
        Call(G_LOCATE_GAME_DATA, entities_.data(), kEntities, static_cast<int>(sizeof(gameEntity_t)), players_.data(),
             static_cast<int>(sizeof(gamePlayer_t)));
        // Discards what the map start printed, so that a test reads only output it caused itself.
        zaln::test::TakeOutput();
    }
    // Stops the game while the arrays still exist, as the engine has their addresses until then.
    void TearDown() override { zaln::test::Execute("killserver"); }

    // A system call made by the module.
    template <typename... Args>
    static vmWord_t Call(int number, Args... args) {
        // The relay entry takes the call number as its first argument and the call's own arguments
        // after it, and gives back the call's result.
        return VM_Call(gvm, GAMETEST_RELAY, number, args...);
    }

    // The message of the drop error of a call handed straight to the
    // dispatcher (an error must not unwind through the module's frames
    // while the error handler releases it), "" when there is none. The
    // error ends the game; the map is started again for the test to go on.
    std::string DropOf(std::vector<vmWord_t> words) {
        // Time is moved on before and after the error, so two calls in a row are at least 400
        // apart and don't count as quick succession.
        zaln::test::AdvanceTime(200);
        std::string message = svtest::DispatchDropError(std::move(words));
        zaln::test::AdvanceTime(200);
        // The game is gone only if an error was raised. A call that unexpectedly succeeds leaves
        // the map running and gives "".
        if (!gvm) StartMap();
        return message;
    }

    // Places and links a cube around a centre point. Box(12, 300, 300, 40, 16) spans 284 to 316 in
    // x and y and 24 to 56 in z. Position, size and contents are set before linking, because the
    // link is made from them.
    gameEntity_t *Box(int n, float x, float y, float z, float half) {
        gameEntity_t *e = &entities_[n];
        Vec3_Set(e->r.currentOrigin, x, y, z);
        Vec3_Copy(e->r.currentOrigin, e->s.origin);
        Vec3_Set(e->r.mins, -half, -half, -half);
        Vec3_Set(e->r.maxs, half, half, half);
        e->r.contents = CONTENTS_BODY;
        Call(G_LINKENTITY, e);
        return e;
    }

    static fs::path base_;
    std::vector<gameEntity_t> entities_;
    std::vector<gamePlayer_t> players_;
};

fs::path SvGame::base_;

TEST_F(SvGame, ConsoleVariablesAndCommandArguments) {
    Call(G_PRINT, "hello from the game\n");
    EXPECT_EQ(zaln::test::TakeOutput(), "hello from the game\n");
    EXPECT_EQ(Call(G_MILLISECONDS), Sys_Milliseconds());

    moduleCvar_t mirror{};
    Call(G_CVAR_REGISTER, &mirror, "g_testvar", "7", static_cast<int>(CVF_SERVERINFO));
    EXPECT_EQ(mirror.integer, 7);
    Call(G_CVAR_SET, "g_testvar", "12345");
    // The module's copy is brought up to date by this call, after the set has changed the engine's
    // variable.
    Call(G_CVAR_UPDATE, &mirror);
    EXPECT_STREQ(mirror.string, "12345");
    EXPECT_EQ(Call(G_CVAR_VARIABLE_INTEGER_VALUE, "g_testvar"), 12345);
    char small[4];
    Call(G_CVAR_VARIABLE_STRING_BUFFER, "g_testvar", small, 4);
    // Four bytes hold three characters and the terminator, so "12345" is cut to "123".
    EXPECT_STREQ(small, "123");
    // The command runs before the call returns, so the new value can be checked on the next line.
    Call(G_SEND_CONSOLE_COMMAND, static_cast<int>(EXEC_WHEN_NOW), "set g_testvar 5\n");
    EXPECT_EQ(Cvar_IntegerOf("g_testvar"), 5);

    // The serverinfo string holds the server-info variables.
    char info[MAX_INFO_STRING];
    Call(G_GET_SERVERINFO, info, static_cast<int>(sizeof(info)));
    EXPECT_STREQ(Info_ValueForKey(info, "g_testvar"), "5");
    EXPECT_EQ(DropOf({G_GET_SERVERINFO, VM_ToWord(info), 0}), "SV_GetServerinfo: bufferSize == 0");

    Cmd_SplitLine("say \"hello there\" world");
    // The quoted words count as one argument: say, hello there, world.
    EXPECT_EQ(Call(G_ARGC), 3);
    char arg[8];
    Call(G_ARGV, 1, arg, 8);
    EXPECT_STREQ(arg, "hello t");
    Call(G_ARGV, 2, arg, 8);
    EXPECT_STREQ(arg, "world");
}

TEST_F(SvGame, FilesOpenWriteRenameReadAndList) {
    fsHandle_t handle = 0;
    // Opening for writing gives 0, while opening for reading below gives the file's length, 3.
    EXPECT_EQ(Call(G_FS_FOPEN_FILE, "gametest.txt", &handle, static_cast<int>(FS_MODE_WRITE)), 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(Call(G_FS_WRITE, "abc", 3, handle), 3);
    Call(G_FS_FCLOSE_FILE, handle);
    Call(G_FS_RENAME, "gametest.txt", "gametest2.txt");
    EXPECT_TRUE(fs::exists(base_ / "main/gametest2.txt"));

    handle = 0;
    EXPECT_EQ(Call(G_FS_FOPEN_FILE, "gametest2.txt", &handle, static_cast<int>(FS_MODE_READ)), 3);
    char text[4] = {};
    // A full read gives 0 rather than the byte count, unlike the write above, so the text itself
    // is checked.
    EXPECT_EQ(Call(G_FS_READ, text, 3, handle), 0);
    EXPECT_STREQ(text, "abc");
    Call(G_FS_FCLOSE_FILE, handle);

    char names[256] = {};
    EXPECT_EQ(Call(G_FS_GETFILELIST, "maps", ".bsp", names, static_cast<int>(sizeof(names))), 1);
    EXPECT_STREQ(names, "sample.bsp");
}

TEST_F(SvGame, ConfigurationStringsAndUserInfo) {
    Call(G_SET_CONFIGSTRING, 7, "seven");
    char text[8];
    Call(G_GET_CONFIGSTRING, 7, text, 8);
    EXPECT_STREQ(text, "seven");
    Call(G_GET_CONFIGSTRING, 7, text, 3);
    EXPECT_STREQ(text, "se");
    // An index that was not set gives an empty string, which replaces the "se" left in the buffer.
    Call(G_GET_CONFIGSTRING, 8, text, 8);
    EXPECT_STREQ(text, "");

    Call(G_SET_USERINFO, 2, "\\name\\bob\\rate\\5000");
    EXPECT_STREQ(svs.clients[2].name, "bob");
    char info[MAX_INFO_STRING];
    Call(G_GET_USERINFO, 2, info, static_cast<int>(sizeof(info)));
    EXPECT_STREQ(info, "\\name\\bob\\rate\\5000");

    const vmWord_t entitySize = sizeof(gameEntity_t), playerSize = sizeof(gamePlayer_t);
    struct bad_t {
        std::vector<vmWord_t> words;
        std::string message;
    };
    // Index 2048 with size 0 reports the size, which shows that the size is checked before the
    // index. The entity count 1025 is one above the limit, and a stride of 4 is too small for an
    // entity. The array addresses in the table stay good across the restarts, since StartMap does
    // not reassign the vectors.
    const bad_t bad[] = {
        {{G_SET_CONFIGSTRING, 2048, VM_ToWord("x")}, "SV_SetConfigstring: bad index 2048\n"},
        {{G_SET_CONFIGSTRING, -1, VM_ToWord("x")}, "SV_SetConfigstring: bad index -1\n"},
        {{G_GET_CONFIGSTRING, 2048, VM_ToWord(text), 8}, "SV_GetConfigstring: bad index 2048\n"},
        {{G_GET_CONFIGSTRING, 2048, VM_ToWord(text), 0}, "SV_GetConfigstring: bufferSize == 0"},
        {{G_GET_USERINFO, 20, VM_ToWord(info), 8}, "SV_GetUserinfo: bad index 20\n"},
        {{G_GET_USERINFO, 0, VM_ToWord(info), -1}, "SV_GetUserinfo: bufferSize == -1"},
        {{G_SET_USERINFO, 64, VM_ToWord("x")}, "SV_SetUserinfo: bad index 64\n"},
        {{G_LOCATE_GAME_DATA, VM_ToWord(entities_.data()), MAX_GENTITIES + 1, entitySize, VM_ToWord(players_.data()),
          playerSize},
         "SV_LocateGameData: bad entity count 1025"},
        {{G_LOCATE_GAME_DATA, VM_ToWord(entities_.data()), -1, entitySize, VM_ToWord(players_.data()), playerSize},
         "SV_LocateGameData: bad entity count -1"},
        {{G_LOCATE_GAME_DATA, VM_ToWord(entities_.data()), kEntities, 4, VM_ToWord(players_.data()), playerSize},
         "SV_LocateGameData: bad strides 4 and " + std::to_string(playerSize)},
    };
    for (const bad_t &b : bad) EXPECT_EQ(DropOf(b.words), b.message);
}

TEST_F(SvGame, BrushModelsLinksTracesAndContents) {
    gameEntity_t *door = &entities_[10];
    Call(G_SET_BRUSH_MODEL, door, "*3");
    EXPECT_EQ(door->s.modelindex, 3);
    EXPECT_EQ(door->r.bmodel, 1);
    // All bits are set, so the brush model matches any nonzero contents mask.
    EXPECT_EQ(door->r.contents, -1);
    EXPECT_EQ(door->r.linked, 1);
    vec3_t mins, maxs;
    CM_ModelExtents(CM_InlineModel(3), mins, maxs);
    EXPECT_FLOAT_EQ(door->r.mins[0], mins[0]);
    EXPECT_FLOAT_EQ(door->r.maxs[2], maxs[2]);
    EXPECT_EQ(DropOf({G_SET_BRUSH_MODEL, VM_ToWord(door), VM_ToWord("models/door.md3")}),
              "SV_SetBrushModel: models/door.md3 isn't a brush model");
    EXPECT_EQ(DropOf({G_SET_BRUSH_MODEL, VM_ToWord(door), 0}), "SV_SetBrushModel: NULL");
}

TEST_F(SvGame, EntityQueriesAreaPortalsAndVisibility) {
    gameEntity_t *door = &entities_[11];
    Call(G_SET_BRUSH_MODEL, door, "*1");  // the doorway between room A and the corridor
    gameEntity_t *box = Box(12, 300, 300, 40, 16);

    int list[8];
    // The query reaches 290 in x and y and 30 in z, so it overlaps the box, which begins at 284
    // and 24.
    vec3_t qmins = {280, 280, 20}, qmaxs = {290, 290, 30};
    EXPECT_EQ(Call(G_ENTITIES_IN_BOX, qmins, qmaxs, list, 8), 1);
    EXPECT_EQ(list[0], 12);

    // Contact: a box placed at the world origin, against the entity where it stands.
    vec3_t touching[2] = {{290, 290, 30}, {295, 295, 35}}, apart[2] = {{330, 330, 30}, {340, 340, 35}};
    // The first pair lies inside the box's 284 to 316 range; the second starts at 330, beyond it.
    EXPECT_EQ(Call(G_ENTITY_CONTACT, touching[0], touching[1], box), 1);
    EXPECT_EQ(Call(G_ENTITY_CONTACT, apart[0], apart[1], box), 0);
    EXPECT_EQ(Call(G_ENTITY_CONTACTCAPSULE, touching[0], touching[1], box), 1);

    vec3_t from = {200, 300, 40}, to = {400, 300, 40};
    traceResult_t tr{};
    Call(G_TRACE, &tr, from, nullptr, nullptr, to, ENTITYNUM_NONE, CONTENTS_BODY);
    EXPECT_EQ(tr.entityNum, 12);
    // The line runs along x from 200 and meets the near face at 300 - 16 = 284. The tolerance
    // leaves room for a trace that stops just short of the surface.
    EXPECT_NEAR(tr.endPos[0], 284, 0.2);
    vec3_t half[2] = {{-8, -8, -8}, {8, 8, 8}};
    Call(G_TRACECAPSULE, &tr, from, half[0], half[1], to, 12, CONTENTS_BODY);
    EXPECT_FLOAT_EQ(tr.fraction, 1);  // passes its own entity

    vec3_t inside = {300, 300, 40};
    EXPECT_EQ(Call(G_POINT_CONTENTS, inside, ENTITYNUM_NONE), CONTENTS_BODY);
    // Naming entity 12 as the one to pass over hides its contents, as in the capsule trace above.
    EXPECT_EQ(Call(G_POINT_CONTENTS, inside, 12), 0);

    Call(G_UNLINKENTITY, box);
    EXPECT_EQ(box->r.linked, 0);
    EXPECT_EQ(Call(G_ENTITIES_IN_BOX, qmins, qmaxs, list, 8), 0);

    // The door's portal joins room A (area 0) and the corridor (area 1).
    vec3_t roomA = {256, 128, 64}, corridor = {700, 256, 64}, roomC = {1280, 960, 64};
    EXPECT_EQ(Call(G_AREAS_CONNECTED, 0, 1), 0);
    EXPECT_EQ(Call(G_IN_PVS, roomA, corridor), 0);               // potentially visible, portal shut
    EXPECT_EQ(Call(G_IN_PVS_IGNORE_PORTALS, roomA, corridor), 1);
    EXPECT_EQ(Call(G_IN_PVS_IGNORE_PORTALS, roomA, roomC), 0);   // not in room A's visibility row
    Call(G_ADJUST_AREA_PORTAL_STATE, door, 1);
    EXPECT_EQ(Call(G_AREAS_CONNECTED, 0, 1), 1);
    EXPECT_EQ(Call(G_IN_PVS, roomA, corridor), 1);
    Call(G_ADJUST_AREA_PORTAL_STATE, door, 0);
    EXPECT_EQ(Call(G_AREAS_CONNECTED, 0, 1), 0);

    // An entity in one area has no portal to open.
    Box(13, 256, 128, 64, 8);
    Call(G_ADJUST_AREA_PORTAL_STATE, &entities_[13], 1);
    EXPECT_EQ(Call(G_AREAS_CONNECTED, 0, 1), 0);

    gameEntity_t stray{};
    // Valid numbers end at 1023, so this is the first one past the array.
    stray.s.number = 1024;
    EXPECT_EQ(DropOf({G_LINKENTITY, VM_ToWord(&stray)}), "SV_SvEntityForGentity: bad gEnt");
}

TEST_F(SvGame, ClientsServerCommandsAndBots) {
    // This pointer is good only until the first drop error, so the two DropOf checks come last.
    serverClient_t *clients = svs.clients;
    // The slots are made active by hand, with no real connection behind them.
    for (int i : {0, 1}) {
        clients[i].state = CS_ACTIVE;
        clients[i].gentity = &entities_[i];
        clients[i].netchan.peer.type = ADDR_LOOPBACK;
    }
    Call(G_SEND_SERVER_COMMAND, -1, "print \"to all\n\"");
    Call(G_SEND_SERVER_COMMAND, 0, "print \"to zero\n\"");
    Call(G_SEND_SERVER_COMMAND, 99, "print \"to nobody\n\"");  // outside the 20 slots: nothing
    // Client 0 received the broadcast and its own message; client 1 received the broadcast alone.
    EXPECT_EQ(clients[0].reliableSequence, 2);
    EXPECT_EQ(clients[1].reliableSequence, 1);
    EXPECT_STREQ(SV_ReliableStoreGet(&clients[0], 2), "print \"to zero\n\"");
    EXPECT_STREQ(SV_ReliableStoreGet(&clients[1], 1), "print \"to all\n\"");
    // A dedicated server shows a broadcast print on its console.
    EXPECT_NE(zaln::test::TakeOutput().find("broadcast: print \"to all\\n\"\n"), std::string::npos);

    userCmd_t cmd{};
    cmd.serverTime = 1234;
    cmd.forwardMove = 100;
    SV_ClientThink(&clients[1], &cmd);
    userCmd_t copy{};
    Call(G_GET_USERCMD, 1, &copy);
    EXPECT_EQ(copy.serverTime, 1234);
    EXPECT_EQ(copy.forwardMove, 100);

    Call(G_DROP_CLIENT, 1, "was dropped");
    // A dropped client's slot is not free at once, which matters for the bot below.
    EXPECT_EQ(clients[1].state, CS_ZOMBIE);
    EXPECT_STREQ(SV_ReliableStoreGet(&clients[1], clients[1].reliableSequence & 255), "disconnect \"was dropped\"");
    EXPECT_NE(std::string(SV_ReliableStoreGet(&clients[0], clients[0].reliableSequence & 255)).find("was dropped"),
              std::string::npos);
    Call(G_DROP_CLIENT, 20, "nobody");  // outside the slots: nothing

    // Bots take the first free slot from 1 on.
    int bot = static_cast<int>(Call(G_BOT_ALLOCATE_CLIENT));
    // Slot 1 is still a zombie, so the first free one is 2.
    EXPECT_EQ(bot, 2);
    EXPECT_EQ(clients[bot].state, CS_ACTIVE);
    EXPECT_EQ(clients[bot].netchan.peer.type, ADDR_BOT);
    EXPECT_EQ(clients[bot].gentity, &entities_[bot]);
    // Set here so that the check after freeing shows the flag being cleared.
    entities_[bot].r.svFlags |= SVF_BOT;
    Call(G_BOT_FREE_CLIENT, bot);
    EXPECT_EQ(clients[bot].state, CS_FREE);
    EXPECT_EQ(entities_[bot].r.svFlags & SVF_BOT, 0);
    // Each error ends the game, and the client array with it.
    EXPECT_EQ(DropOf({G_BOT_FREE_CLIENT, 20}), "SV_BotFreeClient: bad clientNum: 20");
    EXPECT_EQ(DropOf({G_GET_USERCMD, 20, VM_ToWord(&copy)}), "SV_GetUsercmd: bad clientNum:20");
}

TEST_F(SvGame, EntityTokensTimeVectorsPolygonsAndTags) {
    // The entity text, token by token, then 0 for good.
    std::vector<std::string> expected;
    const char *cursor = CM_MapEntityText();
    for (;;) {
        const char *token = Com_ReadNextToken(&cursor);
        // An empty token alone is not the end, because the text may hold an empty quoted string;
        // the cursor must be null as well.
        if (!cursor && !token[0]) break;
        expected.push_back(token);
    }
    // Guards against two empty lists comparing equal.
    ASSERT_GT(expected.size(), 10u);
    std::vector<std::string> got;
    char token[MAX_TOKEN_CHARS];
    while (Call(G_GET_ENTITY_TOKEN, token, static_cast<int>(sizeof(token)))) got.push_back(token);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Call(G_GET_ENTITY_TOKEN, token, static_cast<int>(sizeof(token))), 0);
    EXPECT_STREQ(token, "");

    localTime_t now{};
    Call(G_REAL_TIME, &now);
    EXPECT_GT(now.year, 100);
    EXPECT_GT(Call(G_REAL_TIME, nullptr), 0);

    vec3_t v = {1.75f, -2.5f, 3.25f};
    Call(G_SNAPVECTOR, v);
    // Fractions are cut toward zero: 1.75 gives 1, not 2, and -2.5 gives -2, not -3.
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], -2);
    EXPECT_EQ(v[2], 3);

    vec3_t points[3] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}};
    int first = static_cast<int>(Call(G_DEBUG_POLYGON_CREATE, 1, 3, points));
    int second = static_cast<int>(Call(G_DEBUG_POLYGON_CREATE, 2, 3, points));
    EXPECT_GE(first, 1);
    EXPECT_EQ(second, first + 1);
    Call(G_DEBUG_POLYGON_DELETE, first);
    // The second polygon still holds its handle, so the new one takes the handle just released.
    EXPECT_EQ(Call(G_DEBUG_POLYGON_CREATE, 4, 3, points), first);
    Call(G_DEBUG_POLYGON_DELETE, first);
    Call(G_DEBUG_POLYGON_DELETE, second);

    // A dedicated server has no client game to ask and leaves the record alone.
    float orientation[12] = {7};
    EXPECT_EQ(Call(G_GET_TAG, 0, "tag_head", orientation), 0);
    EXPECT_EQ(orientation[0], 7);
}

TEST_F(SvGame, CallsTheEngineDoesNotServeAreDropErrors) {
    EXPECT_EQ(DropOf({G_ERROR, VM_ToWord("the game gave up")}), "the game gave up");
    // The numbers between and around the bot library's runs.
    for (vmWord_t number : {47, 199, 212, 302, 324, 399, 428, 499, 574, 578, 583, 100000, -1}) {
        EXPECT_EQ(DropOf({number}), "Bad game system trap: " + std::to_string(static_cast<int>(number)));
    }
}

TEST_F(SvGame, RestartStartsTheModuleAfresh) {
    VM_Call(gvm, GAMETEST_SET_MARK, 42);
    EXPECT_EQ(VM_Call(gvm, GAMETEST_GET_MARK), 42);
    // The counter lives in the module too, so it reads 1 again after the restart instead of 2.
    EXPECT_EQ(VM_Call(gvm, GAMETEST_INIT_COUNT), 1);
    EXPECT_EQ(VM_Call(gvm, GAMETEST_RESTART_FLAG), 0);
    char token[MAX_TOKEN_CHARS];
    // Two tokens are read to move past the start; otherwise the "{" at the end would prove
    // nothing.
    Call(G_GET_ENTITY_TOKEN, token, static_cast<int>(sizeof(token)));
    Call(G_GET_ENTITY_TOKEN, token, static_cast<int>(sizeof(token)));

    SV_RestartGameModule();
    ASSERT_NE(gvm, nullptr);
    EXPECT_EQ(VM_Call(gvm, GAMETEST_GET_MARK), 0);
    EXPECT_EQ(VM_Call(gvm, GAMETEST_INIT_COUNT), 1);
    EXPECT_EQ(VM_Call(gvm, GAMETEST_RESTART_FLAG), 1);
    // The entity text is read from its start again.
    Call(G_GET_ENTITY_TOKEN, token, static_cast<int>(sizeof(token)));
    EXPECT_STREQ(token, "{");
}

}  // namespace
