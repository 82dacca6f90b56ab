// The server's bot glue, driven by a real module (the relay test module, the
// server game of "map"): every bot-library system call against a fake
// export table that records the slot, the kinds and the words it received;
// the library's set-up and shutdown calls; the real library through the
// import table the server builds (prints, traces on the sample map, model
// bounds, its script precompiler reading a file through the filesystem);
// bot client slots, console messages and snapshot entities, with client
// numbers outside the slots; and the debug lines and polygons.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "botlib/bl_local.h"
#include "server/server_local.h"
#include "server/sv_botlib_slots.h"
#include "tests/modules/game_testmodule.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// The fake export table: each slot records what it got and answers with a
// value of its own.

struct recorded_t {
    int slot = -1;
    std::string kinds;  // 'i' integer, 'f' float, 'p' pointer, per parameter
    std::vector<vmWord_t> words;  // integers and floats as their 32 bits, pointers whole
};
recorded_t lastCall;

template <typename T>
constexpr char KindOf() {
    if constexpr (std::is_pointer_v<T>) return 'p';
    else if constexpr (std::is_floating_point_v<T>) return 'f';
    else return 'i';
}

template <typename T>
vmWord_t WordOf(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<vmWord_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    } else {
        return static_cast<uint32_t>(value);
    }
}

// Integer answers are negative, so a result cut to 32 bits or not sign
// extended shows; float answers are exact in binary.
int IntAnswer(int slot) { return -(1000 + slot); }
float FloatAnswer(int slot) { return static_cast<float>(slot) + 0.25f; }
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

template <int Slot, typename F>
struct Fake;
template <int Slot, typename R, typename... A>
struct Fake<Slot, R (*)(A...)> {
    static R Call(A... args) {
        lastCall.slot = Slot;
        lastCall.kinds = std::string{KindOf<A>()...};
        lastCall.words = std::vector<vmWord_t>{WordOf(args)...};
        if constexpr (std::is_floating_point_v<R>) return FloatAnswer(Slot);
        else if constexpr (std::is_integral_v<R>) return IntAnswer(Slot);
        else static_assert(std::is_void_v<R>, "no slot answers with a pointer");
    }
};

botLibExports_t MakeFakeTable() {
    botLibExports_t table{};
#define FAKE_SLOT(index, name) table.name = &Fake<index, decltype(botLibExports_t::name)>::Call;
    SV_BOTLIB_EXPORT_SLOTS(FAKE_SLOT)
#undef FAKE_SLOT
    return table;
}

// What the game's calls must do: the slot, the slot's parameter kinds and
// what the call gives back ('0' nothing, 'w' the result whole, 'f' the
// float's bits).
struct botCall_t {
    int call;
    int slot;
    const char *kinds;
    char result;
};

const botCall_t kBotCalls[] = {
    {202, 125, "pp", 'w'}, {203, 126, "ppi", 'w'}, {204, 127, "p", 'w'}, {205, 132, "f", 'w'},
    {206, 133, "p", 'w'}, {207, 134, "ip", 'w'}, {208, 135, "ippp", 'w'},
    {303, 0, "ip", '0'}, {304, 1, "", 'w'}, {305, 2, "ipp", '0'}, {306, 3, "", 'f'}, {307, 20, "i", '0'},
    {308, 4, "p", 'w'}, {309, 5, "ppppi", 'w'}, {310, 6, "p", 'w'}, {311, 7, "i", 'w'}, {312, 8, "ippi", 'w'},
    {313, 9, "ipp", 'w'}, {314, 10, "ipp", 'w'}, {315, 11, "ipp", 'w'}, {316, 12, "i", 'w'},
    {317, 13, "ipii", 'w'}, {318, 14, "p", 'w'}, {319, 15, "pipiippiifiii", 'w'}, {320, 16, "pii", '0'},
    {321, 17, "piipiip", 'w'}, {322, 18, "iiifip", 'w'}, {323, 19, "ppi", '0'},
    {400, 21, "ip", '0'}, {401, 22, "ip", '0'}, {402, 23, "ip", '0'}, {403, 24, "ip", '0'},
    {404, 25, "ip", '0'}, {405, 26, "ip", '0'}, {406, 27, "i", '0'}, {407, 28, "ip", '0'},
    {408, 29, "ii", '0'}, {409, 30, "i", '0'}, {410, 31, "i", '0'}, {411, 32, "i", '0'}, {412, 33, "i", '0'},
    {413, 34, "i", '0'}, {414, 35, "i", '0'}, {415, 36, "i", '0'}, {416, 37, "i", '0'}, {417, 38, "i", '0'},
    {418, 39, "i", '0'}, {419, 40, "i", '0'}, {420, 41, "i", '0'}, {421, 42, "i", '0'}, {422, 43, "i", '0'},
    {423, 44, "ipf", '0'}, {424, 45, "ip", '0'}, {425, 46, "if", '0'}, {426, 47, "ifp", '0'},
    {427, 48, "ip", '0'},
    {500, 49, "pi", 'w'}, {501, 50, "i", '0'}, {502, 51, "ii", 'f'}, {503, 52, "iiff", 'f'},
    {504, 53, "ii", 'w'}, {505, 54, "iiii", 'w'}, {506, 55, "iipi", '0'}, {507, 56, "", 'w'},
    {508, 57, "i", '0'}, {509, 58, "iip", '0'}, {510, 59, "ii", '0'}, {511, 60, "ip", 'w'},
    {512, 61, "i", 'w'}, {513, 62, "ipipppppppp", '0'}, {514, 64, "ipiipppppppp", 'w'}, {515, 65, "i", 'w'},
    {516, 66, "iii", '0'}, {517, 68, "ppi", 'w'}, {518, 69, "ppi", 'w'}, {519, 70, "pipi", '0'},
    {520, 71, "p", '0'}, {521, 72, "pi", '0'}, {522, 73, "ipp", 'w'}, {523, 74, "ii", '0'},
    {524, 75, "ip", '0'}, {525, 76, "i", '0'}, {526, 77, "i", '0'}, {527, 79, "ip", '0'},
    {528, 80, "i", '0'}, {529, 81, "i", '0'}, {530, 82, "i", '0'}, {531, 83, "i", '0'},
    {532, 84, "ipi", '0'}, {533, 85, "ip", 'w'}, {534, 86, "ip", 'w'}, {535, 87, "ippi", 'w'},
    {536, 88, "ippipf", 'w'}, {537, 89, "pp", 'w'}, {538, 90, "ippp", 'w'}, {539, 91, "ipp", 'w'},
    {540, 94, "ii", 'f'}, {541, 95, "", '0'}, {542, 96, "", '0'}, {543, 97, "ip", 'w'}, {544, 98, "i", '0'},
    {545, 100, "ip", '0'}, {546, 102, "i", 'w'}, {547, 103, "i", '0'}, {548, 104, "i", '0'},
    {549, 105, "pipi", '0'}, {550, 106, "ipfi", 'w'}, {551, 107, "i", '0'}, {552, 108, "i", '0'},
    {553, 109, "pi", 'w'}, {554, 110, "ipifp", 'w'}, {555, 112, "", 'w'}, {556, 113, "i", '0'},
    {557, 114, "ip", '0'}, {558, 115, "i", '0'}, {559, 116, "ip", 'w'}, {560, 117, "iip", '0'},
    {561, 118, "ip", 'w'}, {562, 119, "", 'w'}, {563, 120, "i", '0'}, {564, 121, "i", '0'},
    {565, 122, "ipppp", 'w'}, {566, 99, "iii", '0'}, {567, 101, "if", '0'}, {568, 92, "ip", 'w'},
    {569, 93, "pp", 'w'}, {570, 63, "ip", 'w'}, {571, 67, "ipi", '0'}, {572, 78, "ii", '0'},
    {573, 111, "pipip", 'w'}, {579, 128, "p", 'w'}, {580, 129, "i", 'w'}, {581, 130, "ip", 'w'},
    {582, 131, "ipp", 'w'},
};

// ---------------------------------------------------------------------------

class SvBot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = svtest::StartWithSampleMap("svbot", " +set com_hunkMegs 16 +set sv_maxclients 8",
                                           std::string(ZALN_TEST_MODULE_DIR) + "/testmod_game.so");
        for (const char *aas : {"sample_b0.aas", "sample_b1.aas"}) {
            fs::copy_file(fs::path(ZALN_BINARY_DIR) / "main/maps" / aas, base_ / "main/maps" / aas,
                          fs::copy_options::overwrite_existing);
        }
    }

    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        realExports_ = botlib_export;
        entities_.assign(MAX_GENTITIES, gameEntity_t{});
        players_.assign(MAX_GAME_CLIENTS, gamePlayer_t{});
        for (int i = 0; i < MAX_GENTITIES; i++) entities_[i].s.number = i;
        zaln::test::Execute("map sample");
        ASSERT_NE(gvm, nullptr);
        Call(G_LOCATE_GAME_DATA, entities_.data(), MAX_GENTITIES, static_cast<int>(sizeof(gameEntity_t)),
             players_.data(), static_cast<int>(sizeof(gamePlayer_t)));
        zaln::test::TakeOutput();
    }
    void TearDown() override {
        botlib_export = realExports_;
        svBotEnable = 0;
        zaln::test::Execute("killserver");
    }

    template <typename... Args>
    static vmWord_t Call(int number, Args... args) {
        return VM_Call(gvm, GAMETEST_RELAY, number, args...);
    }
    static vmWord_t CallWords(const std::vector<vmWord_t> &words) {
        std::vector<vmWord_t> w = words;
        w.resize(VM_SYSCALL_WORDS);
        return VM_Call(gvm, GAMETEST_RELAY, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                       w[11], w[12], w[13], w[14], w[15]);
    }

    static std::string DropOf(std::vector<vmWord_t> words) {
        std::string message = svtest::DispatchDropError(std::move(words));
        zaln::test::AdvanceTime(200);
        return message;
    }

    static fs::path base_;
    botLibExports_t *realExports_ = nullptr;
    botLibExports_t fake_{};
    std::vector<gameEntity_t> entities_;
    std::vector<gamePlayer_t> players_;
};

fs::path SvBot::base_;

// Every bot-library call reaches its slot with the words in order: the low
// 32 bits of integers (whatever the high bits hold), the bit pattern of
// floats, pointers whole; its answer comes back whole, as float bits, or
// as 0 where the call passes none on.
TEST_F(SvBot, EveryCallReachesItsSlotWithItsWords) {
    fake_ = MakeFakeTable();
    botlib_export = &fake_;
    char buffers[16][8];
    for (const botCall_t &row : kBotCalls) {
        SCOPED_TRACE(row.call);
        std::vector<vmWord_t> words{row.call};
        std::vector<vmWord_t> expected;
        const int count = static_cast<int>(std::strlen(row.kinds));
        for (int i = 0; i < count; i++) {
            if (row.kinds[i] == 'p') {
                words.push_back(reinterpret_cast<vmWord_t>(buffers[i]));
                expected.push_back(words.back());
            } else if (row.kinds[i] == 'f') {
                const uint32_t bits = FloatBits(static_cast<float>(row.slot) + static_cast<float>(i) / 8.0f);
                words.push_back(static_cast<vmWord_t>(0x7E7E7E7E00000000ull | bits));
                expected.push_back(bits);
            } else {
                const uint32_t value = static_cast<uint32_t>(-(row.slot * 100 + i));
                words.push_back(static_cast<vmWord_t>(0x5A5A5A5A00000000ull | value));
                expected.push_back(value);
            }
        }
        lastCall = recorded_t{};
        const vmWord_t result = CallWords(words);
        EXPECT_EQ(lastCall.slot, row.slot);
        EXPECT_EQ(lastCall.kinds, row.kinds);
        EXPECT_EQ(lastCall.words, expected);
        vmWord_t answer = 0;
        if (row.result == 'w') answer = static_cast<vmWord_t>(IntAnswer(row.slot));
        if (row.result == 'f') answer = static_cast<vmWord_t>(FloatBits(FloatAnswer(row.slot)));
        EXPECT_EQ(result, answer);
    }
}

// Set-up and shutdown go through the glue: set-up answers 0 without the
// library while bots are not enabled; without a table both give -1.
TEST_F(SvBot, SetupAndShutdownGoThroughTheGlue) {
    fake_ = MakeFakeTable();
    botlib_export = &fake_;
    lastCall = recorded_t{};
    EXPECT_EQ(Call(G_BOTLIB_SETUP), 0);
    EXPECT_EQ(lastCall.slot, -1);
    svBotEnable = 1;
    EXPECT_EQ(Call(G_BOTLIB_SETUP), IntAnswer(123));
    EXPECT_EQ(lastCall.slot, 123);
    EXPECT_EQ(Call(G_BOTLIB_SHUTDOWN), IntAnswer(124));
    EXPECT_EQ(lastCall.slot, 124);

    botlib_export = nullptr;
    zaln::test::TakeOutput();
    EXPECT_EQ(Call(G_BOTLIB_SETUP), -1);
    EXPECT_EQ(zaln::test::TakeOutput(), "^1Error: SV_BotLibSetup without SV_BotInitBotLib\n");
    EXPECT_EQ(Call(G_BOTLIB_SHUTDOWN), -1);
    // A library call without a library ends the game instead of crashing.
    EXPECT_NE(DropOf({579, 0}), "");
}

// The engine's start built the real library's table. Through it a module
// sets and reads a library variable, defines a global and reads a script
// file of its own with the define applied.
TEST_F(SvBot, AModuleReadsAScriptThroughTheRealLibrary) {
    ASSERT_NE(botlib_export, nullptr);
    std::ofstream(base_ / "main/scripts_bottest.txt") << "// a script\nvalue SPEED\nname \"bot one\"\n";
    EXPECT_EQ(Call(202, "bot_testvalue", "42"), 0);
    char value[8] = {};
    EXPECT_EQ(Call(203, "bot_testvalue", value, static_cast<int>(sizeof(value))), 0);
    EXPECT_STREQ(value, "42");
    EXPECT_EQ(Call(204, "SPEED 320"), 1);
    const int handle = static_cast<int>(Call(579, "scripts_bottest.txt"));
    ASSERT_GT(handle, 0);
    pcHandleToken_t token{};
    std::vector<std::string> texts;
    char file[260] = {};  // the name buffer a module hands the library
    int line = 0;
    while (Call(581, handle, &token)) {
        texts.push_back(token.string);
        if (texts.size() == 3) {
            EXPECT_EQ(Call(582, handle, file, &line), 1);
            EXPECT_STREQ(file, "scripts_bottest.txt");
            EXPECT_EQ(line, 3);
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"value", "320", "name", "bot one"}));
    EXPECT_EQ(Call(580, handle), 1);
    EXPECT_EQ(Call(580, handle), 0);
    EXPECT_EQ(Call(581, handle, &token), 0);
}

// The library keeps its worlds on the hunk, so it must be set up while a
// map loads: once the map has set its mark, a hunk request ends the game.
// Set-up and shutdown reach the real library through the glue.
TEST_F(SvBot, TheRealLibrarySetsUpAndShutsDown) {
    try {
        blImport.HunkAlloc(64);
        ADD_FAILURE() << "no drop error";
    } catch (const zaln::EngineError &e) {
        Com_ClearErrorState();
        EXPECT_STREQ(e.what(), "SV_Bot_HunkAlloc: Alloc with marks already set\n");
    }
    zaln::test::AdvanceTime(200);
    zaln::test::Execute("killserver");
    Hunk_Clear();
    ASSERT_EQ(Hunk_HasMark(), 0);
    svBotEnable = 1;
    zaln::test::TakeOutput();
    EXPECT_EQ(SV_BotLibSetup(), 0);
    EXPECT_NE(zaln::test::TakeOutput().find("------- BotLib Initialization -------"), std::string::npos);
    EXPECT_EQ(SV_BotLibShutdown(), 0);
    zaln::test::TakeOutput();
    EXPECT_EQ(SV_BotLibShutdown(), BLR_NOT_SETUP);
    EXPECT_EQ(zaln::test::TakeOutput(), "^1Error: BotLibShutdown: bot library used before being setup\n");
}

// The import table the server handed the library: prints by type, traces on
// the sample map converted to the library's record, model bounds.
TEST_F(SvBot, TheLibraryReachesTheEngineThroughItsImports) {
    struct print_t {
        int type;
        const char *expected;
    };
    for (const print_t &row : {print_t{1, "text 7"}, print_t{2, "^3Warning: text 7"}, print_t{3, "^1Error: text 7"},
                               print_t{4, "^1Fatal: text 7"}, print_t{9, "unknown print type\n"}}) {
        zaln::test::TakeOutput();
        blImport.Print(row.type, "text %d", 7);
        EXPECT_EQ(zaln::test::TakeOutput(), row.expected);
    }
    try {
        blImport.Print(BPT_EXIT, "gone %s", "now");
        ADD_FAILURE() << "no drop error";
    } catch (const zaln::EngineError &e) {
        Com_ClearErrorState();
        EXPECT_EQ(e.level(), ERRLVL_DROP);
        EXPECT_STREQ(e.what(), "^1Exit: gone now");
    }
    zaln::test::AdvanceTime(200);
    if (!gvm) SetUp();

    // A trace straight down from a spawn point of the sample map hits the floor.
    const vec3_t zero = {0, 0, 0};
    vec3_t start = {128, 128, 64}, end = {128, 128, -4096};
    traceResult_t engine;
    SV_Trace(&engine, start, zero, zero, end, ENTITYNUM_NONE, CONTENTS_SOLID, 0);
    ASSERT_LT(engine.fraction, 1.0f);
    botTraceResult_t bot;
    std::memset(&bot, 0x55, sizeof(bot));
    blImport.Trace(&bot, start, zero, zero, end, ENTITYNUM_NONE, CONTENTS_SOLID);
    EXPECT_EQ(bot.fraction, engine.fraction);
    EXPECT_EQ(bot.endpos[2], engine.endPos[2]);
    EXPECT_EQ(bot.plane.normal[2], engine.plane.normal[2]);
    EXPECT_EQ(bot.plane.dist, engine.plane.dist);
    EXPECT_EQ(bot.surface.value, engine.surfaceFlags);
    EXPECT_EQ(bot.entityNum, ENTITYNUM_WORLD);
    EXPECT_EQ(bot.exp_dist, 0.0f);
    EXPECT_EQ(bot.sidenum, 0);
    EXPECT_EQ(bot.contents, 0);
    EXPECT_EQ(bot.surface.name[0], 0x55);  // left as it was
    vec3_t inFloor = {128, 128, engine.endPos[2] - 4};
    ASSERT_EQ(SV_PointContents(inFloor, -1) & CONTENTS_SOLID, CONTENTS_SOLID);
    EXPECT_EQ(blImport.PointContents(inFloor), SV_PointContents(inFloor, -1));
    EXPECT_EQ(blImport.PointContents(start), 0);

    vec3_t mins, maxs, origin = {5, 5, 5}, worldMins, worldMaxs;
    CM_ModelExtents(CM_InlineModel(0), worldMins, worldMaxs);
    const vec3_t level = {0, 0, 0}, turned = {0, 90, 0};
    blImport.ModelBounds(0, level, mins, maxs, origin);
    EXPECT_TRUE(Vec3_Equal(mins, worldMins) && Vec3_Equal(maxs, worldMaxs));
    EXPECT_TRUE(Vec3_Equal(origin, zero));
    blImport.ModelBounds(0, turned, mins, maxs, nullptr);
    const float radius = Bounds_Radius(worldMins, worldMaxs);
    EXPECT_EQ(maxs[0], radius);
    EXPECT_EQ(mins[2], -radius);
}

// Bots take slots from 1 on; a bot reads its reliable commands once each,
// in order; snapshot entities come from its latest frame. Client numbers
// outside the slots read nothing instead of another record.
TEST_F(SvBot, BotSlotsConsoleMessagesAndSnapshotEntities) {
    const int bot = static_cast<int>(Call(G_BOT_ALLOCATE_CLIENT));
    EXPECT_EQ(bot, 1);
    serverClient_t *client = &svs.clients[bot];
    EXPECT_EQ(client->state, CS_ACTIVE);
    EXPECT_EQ(client->netchan.peer.type, ADDR_BOT);
    for (int i = 2; i < sv_maxclients->integer; i++) EXPECT_EQ(Call(G_BOT_ALLOCATE_CLIENT), i);
    EXPECT_EQ(svs.clients[0].state, CS_FREE);
    EXPECT_EQ(Call(G_BOT_ALLOCATE_CLIENT), -1);  // slot 0 is never a bot's

    SV_AddReliableCommand(client, "print \"one\"");
    SV_AddReliableCommand(client, "");
    SV_AddReliableCommand(client, "print \"three\"");
    char text[64];
    std::vector<std::string> read;
    vmWord_t got;
    for (int i = 0; i < 4; i++) {
        got = Call(G_BOT_GET_CONSOLE_MESSAGE, bot, text, static_cast<int>(sizeof(text)));
        read.push_back(got ? text : "-");
    }
    EXPECT_EQ(read, (std::vector<std::string>{"print \"one\"", "-", "print \"three\"", "-"}));
    client->lastPacketTime = 0;
    Call(G_BOT_GET_CONSOLE_MESSAGE, bot, text, static_cast<int>(sizeof(text)));
    EXPECT_EQ(client->lastPacketTime, svs.time);

    clientFrame_t &frame = client->frames[client->netchan.nextSendSequence & (PACKET_BACKUP - 1)];
    frame.entityCount = 2;
    frame.firstEntity = svs.numSnapshotEntities - 1;  // wraps round the array
    svs.snapshotEntities[svs.numSnapshotEntities - 1].number = 17;
    svs.snapshotEntities[0].number = 23;
    EXPECT_EQ(Call(G_BOT_GET_SNAPSHOT_ENTITY, bot, 0), 17);
    EXPECT_EQ(Call(G_BOT_GET_SNAPSHOT_ENTITY, bot, 1), 23);
    EXPECT_EQ(Call(G_BOT_GET_SNAPSHOT_ENTITY, bot, 2), -1);
    EXPECT_EQ(Call(G_BOT_GET_SNAPSHOT_ENTITY, bot, -1), -1);

    for (int outside : {-1, 8, 99}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(Call(G_BOT_GET_CONSOLE_MESSAGE, outside, text, static_cast<int>(sizeof(text))), 0);
        EXPECT_EQ(Call(G_BOT_GET_SNAPSHOT_ENTITY, outside, 0), -1);
        userCmd_t cmd{};
        EXPECT_EQ(Call(G_BOT_USER_COMMAND, outside, &cmd), 0);
        blImport.ClientCommand(outside, "say hello");
    }

    entities_[bot].r.svFlags = SVF_BOT;
    Call(G_BOT_FREE_CLIENT, bot);
    EXPECT_EQ(client->state, CS_FREE);
    EXPECT_EQ(entities_[bot].r.svFlags & SVF_BOT, 0);
    EXPECT_EQ(DropOf({G_BOT_FREE_CLIENT, 8}), "SV_BotFreeClient: bad clientNum: 8");
}

// Debug lines and polygons share 127 handles; a line straight up is drawn
// as a quad across x, a polygon keeps at most 128 points, and the drawing
// hook shows what is in use while bots are enabled.
TEST_F(SvBot, DebugLinesAndPolygons) {
    std::vector<int> handles;
    for (int i = 0; i < 127; i++) handles.push_back(blImport.DebugLineCreate());
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 127);
    EXPECT_EQ(blImport.DebugLineCreate(), 0);
    EXPECT_EQ(Call(G_DEBUG_POLYGON_CREATE, 3, 0, nullptr), 0);
    for (int handle : handles) blImport.DebugLineDelete(handle);

    const int line = blImport.DebugLineCreate();
    const vec3_t bottom = {10, 20, 0}, top = {10, 20, 100};
    blImport.DebugLineShow(line, bottom, top, 5);
    std::vector<float> many(3 * 300, 1.0f);
    const int polygon = static_cast<int>(Call(G_DEBUG_POLYGON_CREATE, 2, 300, many.data()));
    EXPECT_EQ(polygon, line + 1);

    struct drawn_t {
        int color, count;
        std::vector<float> points;
    };
    static std::vector<drawn_t> drawn;
    auto draw = [](int color, int count, float *points) {
        drawn.push_back({color, count, std::vector<float>(points, points + 3 * count)});
    };
    drawn.clear();
    cm_botDebugDraw(draw);
    EXPECT_TRUE(drawn.empty());  // bots are not enabled
    svBotEnable = 1;
    cm_botDebugDraw(draw);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].color, 5);
    EXPECT_EQ(drawn[0].points, (std::vector<float>{12, 20, 0, 8, 20, 0, 8, 20, 100, 12, 20, 100}));
    EXPECT_EQ(drawn[1].color, 2);
    EXPECT_EQ(drawn[1].count, 128);

    Call(G_DEBUG_POLYGON_DELETE, polygon);
    blImport.DebugPolygonDelete(line);
    Call(G_DEBUG_POLYGON_DELETE, 999);  // outside the handles: nothing
    drawn.clear();
    cm_botDebugDraw(draw);
    EXPECT_TRUE(drawn.empty());
}

}  // namespace
