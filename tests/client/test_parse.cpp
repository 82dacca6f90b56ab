// The client's reading of server messages and its client-game bridge, fed
// messages written here with the engine's own message and delta writers:
// acknowledgements, server commands, gamestates and the server's system
// info, snapshots against their bases, and what the client game reads of
// them through its system calls (made from a real module, the relay test
// module loaded as the client game).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "botlib/botlib.h"
#include "client/cl_local.h"
#include "platform/platform.h"
#include "tests/client/client_fixture.h"
#include "tests/modules/game_testmodule.h"
#include "tests/shim/shim.h"

namespace fs = std::filesystem;
using zaln::test::Execute;
using zaln::test::ErrorOf;
using zaln::test::TakeOutput;

namespace {

fs::path base;

// A server message under construction, read back as the client reads one.
class ServerMessage {
public:
    ServerMessage() : buffer_(MAX_MSGLEN) { MSG_Setup(&msg_, buffer_.data(), static_cast<int>(buffer_.size())); }
    msg_t *operator->() { return &msg_; }
    msg_t *get() { return &msg_; }

    // The end marker, then the message as it reaches the parser.
    void Parse() {
        MSG_PutByte(&msg_, svc_endOfMessage);
        msg_t in;
        MSG_Setup(&in, buffer_.data(), static_cast<int>(buffer_.size()));
        in.length = msg_.length;
        CL_ParseServerMessage(&in);
    }

private:
    std::vector<byte> buffer_;
    msg_t msg_;
};


void PutGamestate(msg_t *msg, const std::vector<std::pair<int, std::string>> &strings,
                  const std::vector<netEntityState_t> &baselines = {}) {
    MSG_PutByte(msg, svc_gamestate);
    MSG_PutLong(msg, 0);   // server command sequence
    for (const auto &[index, text] : strings) {
        MSG_PutByte(msg, svc_configstring);
        MSG_PutShort(msg, index);
        MSG_PutBigString(msg, text.c_str());
    }
    static const netEntityState_t nullState{};
    for (const netEntityState_t &b : baselines) {
        MSG_PutByte(msg, svc_baseline);
        MSG_WriteDeltaEntity(msg, &nullState, &b, 1);
    }
    MSG_PutByte(msg, svc_endOfMessage);
    MSG_PutLong(msg, 0);   // client number
    MSG_PutLong(msg, 0);   // checksum feed
}

netEntityState_t Entity(int number, float x) {
    netEntityState_t e{};
    e.number = number;
    e.pos.trBase[0] = x;
    return e;
}

// A snapshot operation: the entities must be in ascending order; each is
// written against from (or its baseline when absent there).
void PutSnapshot(msg_t *msg, int serverTime, int delta, const std::vector<netEntityState_t> &entities,
                 const std::vector<netEntityState_t> &from = {}, int areaBytes = 4) {
    MSG_PutByte(msg, svc_snapshot);
    MSG_PutLong(msg, serverTime);
    MSG_PutByte(msg, delta);
    MSG_PutByte(msg, 0);
    MSG_PutByte(msg, areaBytes);
    for (int i = 0; i < areaBytes; i++) MSG_PutByte(msg, 0xFF);
    netPlayerState_t ps{};
    ps.commandTime = serverTime;
    MSG_PutPlayerDelta(msg, nullptr, &ps);
    size_t old = 0;
    for (const netEntityState_t &e : entities) {
        while (old < from.size() && from[old].number < e.number) MSG_WriteDeltaEntity(msg, &from[old++], nullptr, 1);
        const netEntityState_t *base = &cl.baselines[e.number];
        if (old < from.size() && from[old].number == e.number) base = &from[old++];
        MSG_WriteDeltaEntity(msg, base, &e, 1);
    }
    while (old < from.size()) MSG_WriteDeltaEntity(msg, &from[old++], nullptr, 1);
    MSG_WriteBits(msg, MAX_GENTITIES - 1, GENTITYNUM_BITS);
}

class ClParse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base = zaln::test::PrivateFolder() / "parse";
        fs::create_directories(base / "main/maps");
        std::ofstream(base / "main/default.cfg") << "// start-up of the tests\n";
        fs::copy_file(ZALN_RELAY_MODULE, base / "main" / Sys_GetDllName("cgame"), fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(ZALN_BINARY_DIR) / "main/maps/sample.bsp", base / "main/maps/sample.bsp",
                      fs::copy_options::overwrite_existing);
        // The client brings its modules up: the renderer over the fake
        // window, a user interface that only relays, no audio device.
        zaln::test::InstallUi(base, zaln::test::kRelayUi);
        zaln::test::InstallFakeWindow();
        setenv("SDL_AUDIODRIVER", "zaln-none", 1);
        static const std::string commandLine =
            "+set com_hunkMegs 16 +set net_noudp 1 +set fs_basepath " + base.string();
        zaln::test::StartCore(commandLine.c_str());
        zaln::test::RunFrames(2);
    }

    // A connection that has just opened, before its gamestate.
    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        // As "connect" does: whatever the client queued while disconnected
        // (the "vdr" of start-up's restart) goes with the old connection.
        CL_DropConnection(0);
        zaln::test::OpenLoopbackConnection(CONN_CONNECTED);
        Cvar_ForceSet("cl_shownet", "0");
        Cvar_ForceSet("developer", "0");
        TakeOutput();
    }
    void TearDown() override {
        CL_ShutdownCgameModule();
        CL_DropConnection(0);
    }

    // Parses a gamestate: the client game starts on it.
    void Gamestate(const std::vector<std::pair<int, std::string>> &strings,
                   const std::vector<netEntityState_t> &baselines = {}) {
        ServerMessage m;
        MSG_PutLong(m.get(), 0);
        PutGamestate(m.get(), strings, baselines);
        m.Parse();
    }
    // A message with one snapshot, carried by message number n.
    void Snapshot(int n, int serverTime, int delta, const std::vector<netEntityState_t> &entities,
                  const std::vector<netEntityState_t> &from = {}) {
        clc.serverMessageSequence = n;
        ServerMessage m;
        MSG_PutLong(m.get(), clc.reliableSequence);
        PutSnapshot(m.get(), serverTime, delta, entities, from);
        m.Parse();
    }
    // A system call made by the client game.
    template <typename... Args>
    vmWord_t Call(int number, Args... args) {
        vm_t *cgame = VM_Create("cgame", CL_DispatchCgameCall);
        return VM_Call(cgame, GAMETEST_RELAY, number, args...);
    }
};

TEST_F(ClParse, AcknowledgementsAreKeptWithinTheCommandsSent) {
    for (int i = 0; i < 10; i++) CL_QueueReliableCommand(va("say %d", i));
    clc.reliableAcknowledge = 3;
    struct {
        int sent, kept;
    } cases[] = {{7, 7}, {10, 10}, {11, 10}, {5000, 10}, {10 - 256, 10 - 256}, {10 - 257, 10}};
    for (const auto &c : cases) {
        ServerMessage m;
        MSG_PutLong(m.get(), c.sent);
        m.Parse();
        EXPECT_EQ(clc.reliableAcknowledge, c.kept) << c.sent;
    }
    // Nothing else moved.
    EXPECT_EQ(clc.serverCommandSequence, 0);
    EXPECT_EQ(cl.snap.valid, 0);
    EXPECT_EQ(cls.state, CONN_CONNECTED);
}

TEST_F(ClParse, ServerCommandsAreStoredOnceEach) {
    ServerMessage m;
    MSG_PutLong(m.get(), 0);
    for (auto [sequence, text] : {std::pair{1, "print first"}, {1, "print again"}, {2, "print second"}, {2, "x"}}) {
        MSG_PutByte(m.get(), svc_serverCommand);
        MSG_PutLong(m.get(), sequence);
        MSG_WriteString(m.get(), text);
    }
    m.Parse();
    EXPECT_EQ(clc.serverCommandSequence, 2);
    EXPECT_STREQ(clc.serverCommands[1], "print first");
    EXPECT_STREQ(clc.serverCommands[2], "print second");
}

TEST_F(ClParse, MalformedMessagesEndTheConnection) {
    struct {
        const char *what;
        void (*write)(msg_t *);
        const char *error;
    } cases[] = {
        {"configstring outside a gamestate", [](msg_t *m) { MSG_PutByte(m, svc_configstring); },
         "CL_ParseServerMessage: Illegible server message 3\n"},
        {"unknown operation", [](msg_t *m) { MSG_PutByte(m, 200); }, "CL_ParseServerMessage: Illegible server message 200\n"},
        {"area mask too long", [](msg_t *m) { PutSnapshot(m, 100, 0, {}, {}, 33); },
         "CL_ParseSnapshot: Invalid size 33 for areamask."},
        {"configstring index", [](msg_t *m) {
             MSG_PutByte(m, svc_gamestate);
             MSG_PutLong(m, 0);
             MSG_PutByte(m, svc_configstring);
             MSG_PutShort(m, 2048);
         }, "configstring > MAX_CONFIGSTRINGS"},
        {"bad byte in a gamestate", [](msg_t *m) {
             MSG_PutByte(m, svc_gamestate);
             MSG_PutLong(m, 0);
             MSG_PutByte(m, svc_snapshot);
         }, "CL_ParseGamestate: bad command byte"},
    };
    for (const auto &c : cases) {
        ServerMessage m;
        MSG_PutLong(m.get(), 0);
        c.write(m.get());
        EXPECT_EQ(ErrorOf([&] { m.Parse(); }), c.error) << c.what;
    }
    // A message cut off inside a server command.
    std::vector<byte> bytes(64);
    msg_t cut;
    MSG_Setup(&cut, bytes.data(), static_cast<int>(bytes.size()));
    MSG_PutLong(&cut, 0);
    MSG_PutByte(&cut, svc_serverCommand);
    msg_t in;
    MSG_Setup(&in, bytes.data(), static_cast<int>(bytes.size()));
    in.length = cut.length;
    EXPECT_EQ(ErrorOf([&] { CL_ParseServerMessage(&in); }), "CL_ParseServerMessage: read past end of server message");
}

TEST_F(ClParse, UnaskedDownloadIsRefused) {
    ServerMessage m;
    MSG_PutLong(m.get(), 0);
    MSG_PutByte(m.get(), svc_download);
    const int before = clc.reliableSequence;
    ErrorOf([&] { m.Parse(); });
    EXPECT_NE(TakeOutput().find("Server sending download, but no download was requested\n"), std::string::npos);
    EXPECT_EQ(clc.reliableSequence, before + 1);
    EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (CL_MAX_RELIABLE_COMMANDS - 1)], "stopdl");
}

TEST_F(ClParse, GamestateStartsTheClientGame) {
    netEntityState_t door = Entity(70, 128);
    door.eType = 4;
    Gamestate({{CSTR_SERVERINFO, "\\mapname\\sample"}, {CSTR_SYSTEMINFO, "\\sv_serverid\\77\\sv_cheats\\1"},
               {5, "five"}},
              {door});
    EXPECT_EQ(cls.state, CONN_PRIMED);
    EXPECT_EQ(cl.serverId, 77);
    EXPECT_STREQ(CL_GameStateString(5), "five");
    EXPECT_STREQ(CL_GameStateString(6), "");
    EXPECT_EQ(cl.baselines[70].pos.trBase[0], 128);
    EXPECT_EQ(cl.baselines[70].eType, 4);
    EXPECT_STREQ(cl.mapPath, "maps/sample.bsp");
    EXPECT_NE(TakeOutput().find("CL_InitCGame: "), std::string::npos);

    // The module reads the store whole.
    static gameStateStore_t store;
    Call(CG_GET_GAMESTATE, &store);
    EXPECT_STREQ(store.stringData + store.stringOffsets[5], "five");
    EXPECT_EQ(store.dataCount, cl.gameState.dataCount);
}

// A sequenced datagram from the server as it reaches the client's socket or
// its loopback queue: the channel's sequence, then the payload coded with
// the key the client decodes it with.
std::vector<byte> ServerDatagram(int sequence, const msg_t *payload) {
    std::vector<byte> datagram(4 + payload->length);
    for (int i = 0; i < 4; i++) datagram[i] = static_cast<byte>(static_cast<uint32_t>(sequence) >> (8 * i));
    std::memcpy(datagram.data() + 4, payload->data, static_cast<size_t>(payload->length));
    // The payload's first word is the reliable acknowledge, 0 here.
    Netchan_CodePayload(datagram.data() + 4, 4, payload->length, clc.challenge ^ (sequence & 0xFF),
                        clc.reliableCommands[0]);
    return datagram;
}

// The positions of the "END OF MESSAGE" lines of a cl_shownet 2 trace.
std::vector<int> MessageEnds(const std::string &trace) {
    std::vector<int> ends;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(":END OF MESSAGE");
        if (colon != std::string::npos) ends.push_back(std::stoi(line.substr(0, colon)));
    }
    return ends;
}

// A client connected to a server at that address, its channel fresh.
void ConnectTo(const netAddress_t &server) {
    CL_ShutdownCgameModule();
    CL_DropConnection(0);
    clc.serverAddress = server;
    Netchan_Open(NETSIDE_CLIENT, &clc.netchan, &server, 1);
    cls.state = CONN_CONNECTED;
}

// A datagram of that server as the platform queues it for the event loop.
void PushReceived(const netAddress_t &server, const std::vector<byte> &datagram) {
    queuedEvent_t event{};
    event.type = EVT_PACKET;
    event.ptrLength = SYS_PACKET_ADDRESS_BYTES + static_cast<int>(datagram.size());
    event.ptr = Z_Malloc(event.ptrLength);
    std::memcpy(event.ptr, &server, sizeof(server));
    std::memcpy(static_cast<byte *>(event.ptr) + SYS_PACKET_ADDRESS_BYTES, datagram.data(), datagram.size());
    Com_PushEvent(&event);
}

// A gamestate of the sample map with cheats, as the only command.
void PutSampleGamestate(msg_t *msg) {
    MSG_PutLong(msg, 0);
    PutGamestate(msg, {{CSTR_SERVERINFO, "\\mapname\\sample"}, {CSTR_SYSTEMINFO, "\\sv_cheats\\1"}});
    MSG_PutByte(msg, svc_endOfMessage);
}

TEST_F(ClParse, AMessageArrivingWhileTheLevelLoadsLeavesTheGamestateWhole) {
    // The end of loading runs the event loop while the gamestate's message
    // is still being read: a packet that came meanwhile is taken there, and
    // the gamestate's reading must then go on in its own bytes to their
    // end. The later message is longer than the gamestate, so that its
    // bytes would lie under every position still to be read. Both ways a
    // server's packets come: UDP datagrams and the in-process loopback.
    for (const bool overUdp : {true, false}) {
        SCOPED_TRACE(overUdp ? "UDP" : "loopback");
        netAddress_t server{};
        if (overUdp) {
            ASSERT_TRUE(NET_ParseAddress("127.0.0.1:27960", &server));
        } else {
            server.type = ADDR_LOOPBACK;
        }
        ConnectTo(server);

        ServerMessage gamestate;
        PutSampleGamestate(gamestate.get());
        ServerMessage later;
        MSG_PutLong(later.get(), 0);
        MSG_PutByte(later.get(), svc_serverCommand);
        MSG_PutLong(later.get(), 1);
        const std::string command = "print " + std::string(300, 'x');
        MSG_WriteString(later.get(), command.c_str());
        MSG_PutByte(later.get(), svc_endOfMessage);
        ASSERT_GT(later->length, gamestate->length);

        const std::vector<byte> first = ServerDatagram(1, gamestate.get());
        const std::vector<byte> second = ServerDatagram(2, later.get());
        for (const std::vector<byte> *datagram : {&first, &second}) {
            if (overUdp) {
                PushReceived(server, *datagram);
            } else {
                NET_SendDatagram(NETSIDE_SERVER, static_cast<int>(datagram->size()), datagram->data(), &server);
            }
        }

        Cvar_ForceSet("cl_shownet", "2");
        TakeOutput();
        EXPECT_EQ(ErrorOf([] { Com_EventLoop(); }), "");
        Cvar_ForceSet("cl_shownet", "0");
        const std::string trace = TakeOutput();
        // The later message was read inside the gamestate's, which ended
        // last, at its own last byte (positions count the channel's header).
        EXPECT_EQ(MessageEnds(trace), (std::vector<int>{static_cast<int>(second.size()) - 1,
                                                          static_cast<int>(first.size()) - 1}))
            << trace;
        EXPECT_EQ(cls.state, CONN_PRIMED);
        EXPECT_EQ(clc.serverCommandSequence, 1);
        EXPECT_EQ(clc.serverCommands[1], command);
        EXPECT_NE(trace.find("CL_InitCGame: "), std::string::npos) << trace;
    }
}

TEST_F(ClParse, GamestatesArrivingInsideEachOthersLoadsNestNoDeeperThanALoad) {
    // Each gamestate runs the event loop from inside its own reading, where
    // the next one is taken: a server that sends gamestate after gamestate
    // would nest the loop (and the client's stack) once per datagram. The
    // nested passes stop taking packets at a load's depth; the rest are
    // dropped, and the client still ends primed with no error.
    netAddress_t server{};
    ASSERT_TRUE(NET_ParseAddress("127.0.0.1:27960", &server));
    ConnectTo(server);

    ServerMessage gamestate;
    PutSampleGamestate(gamestate.get());
    constexpr int kSent = 200;
    for (int sequence = 1; sequence <= kSent; sequence++) PushReceived(server, ServerDatagram(sequence, gamestate.get()));

    Cvar_ForceSet("cl_shownet", "2");
    Cvar_ForceSet("developer", "1");
    TakeOutput();
    EXPECT_EQ(ErrorOf([] { Com_EventLoop(); }), "");
    Cvar_ForceSet("cl_shownet", "0");
    Cvar_ForceSet("developer", "0");
    const std::string trace = TakeOutput();
    const size_t read = MessageEnds(trace).size();
    // One pass of the frame's and one per nested load take packets; the
    // packets the deepest passes saw are gone, the ones after them are read
    // by the outer passes again.
    EXPECT_GE(read, static_cast<size_t>(COM_MAX_PACKET_NESTING));
    EXPECT_LT(read, static_cast<size_t>(kSent));
    EXPECT_NE(trace.find("Com_EventLoop: packet dropped in a nested load"), std::string::npos) << trace;
    EXPECT_EQ(cls.state, CONN_PRIMED);
}

TEST_F(ClParse, GamestateStoreHoldsExactlyItsSize) {
    // Strings of 999 characters and their terminators: 15 fill 15000 of
    // the 15999 the store has after its leading empty string.
    std::vector<std::pair<int, std::string>> strings;
    for (int i = 0; i < 15; i++) strings.push_back({10 + i, std::string(999, 'a' + i)});
    strings.push_back({30, std::string(998, 'z')});
    Gamestate(strings);
    EXPECT_EQ(cl.gameState.dataCount, MAX_GAMESTATE_CHARS);
    EXPECT_EQ(cls.state, CONN_PRIMED);

    CL_ShutdownCgameModule();
    cls.state = CONN_CONNECTED;
    strings[15].second += 'z';
    EXPECT_EQ(ErrorOf([&] { Gamestate(strings); }), "MAX_GAMESTATE_CHARS exceeded");
}

TEST_F(ClParse, SystemInfoSetsOnlyTheServersOwnVariables) {
    Cvar_Get("zt_sys", "old", CVF_SYSTEMINFO);
    Cvar_Get("zt_readonly", "old", CVF_READ_ONLY);
    Cvar_Get("zt_cheat", "old", CVF_CHEAT);
    Cvar_Get("zt_protected", "old", CVF_WRITE_PROTECTED);
    Cvar_Get("zt_plain", "old", 0);
    Cvar_ForceSet("activeAction", "");
    const std::string gameBefore = Cvar_StringOf("fs_game");
    cl.gameState = {};
    cl.gameState.dataCount = 1;
    CL_AppendGameStateString(CSTR_SYSTEMINFO,
                             "\\sv_serverid\\5\\sv_cheats\\1\\zt_sys\\new\\zt_readonly\\new\\zt_cheat\\new"
                             "\\zt_protected\\new\\zt_plain\\new\\activeAction\\quit\\fs_game\\../elsewhere"
                             "\\zt_fresh\\made\\sv_pure\\0");
    CL_ApplySystemInfo();
    struct {
        const char *name, *value;
    } expected[] = {
        {"zt_sys", "new"}, {"zt_readonly", "old"}, {"zt_cheat", "old"}, {"zt_protected", "old"},
        {"zt_plain", "old"}, {"activeAction", ""}, {"zt_fresh", "made"}, {"sv_cheats", "1"},
    };
    for (const auto &e : expected) EXPECT_STREQ(Cvar_StringOf(e.name), e.value) << e.name;
    EXPECT_EQ(Cvar_StringOf("fs_game"), gameBefore);
    const cvarEntry_t *fresh = Cvar_Lookup("zt_fresh");
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->flags & CVF_SYSTEMINFO);
    EXPECT_FALSE(fresh->flags & CVF_SAVED);
    EXPECT_EQ(cl.serverId, 5);
    EXPECT_EQ(cls.connectedToPure, 0);

    // A game folder the filesystem accepts goes through.
    cl.gameState = {};
    cl.gameState.dataCount = 1;
    CL_AppendGameStateString(CSTR_SYSTEMINFO, "\\sv_cheats\\1\\fs_game\\othergame");
    CL_ApplySystemInfo();
    EXPECT_STREQ(Cvar_StringOf("fs_game"), "othergame");
    Cvar_ForceSet("fs_game", gameBefore.c_str());
}

TEST_F(ClParse, SnapshotsRebuildFromTheirBases) {
    Gamestate({{CSTR_SERVERINFO, "\\mapname\\sample"}, {CSTR_SYSTEMINFO, "\\sv_cheats\\1"}}, {Entity(40, 5)});
    const std::vector<netEntityState_t> first = {Entity(3, 10), Entity(40, 6), Entity(90, 30)};
    Snapshot(5, 1000, 0, first);
    ASSERT_EQ(cl.snap.valid, 1);
    EXPECT_EQ(cl.snap.messageNum, 5);
    EXPECT_EQ(cl.snap.deltaNum, -1);
    EXPECT_EQ(cl.snap.numEntities, 3);
    EXPECT_EQ(cl.newSnapshots, 1);

    // Three packets lost: the slots between may never pass for bases.
    for (int n : {6, 7, 8}) cl.snapshots[n & 31].valid = 1;
    const std::vector<netEntityState_t> second = {Entity(3, 11), Entity(50, 7), Entity(90, 30)};
    Snapshot(9, 1150, 4, second, first);
    ASSERT_EQ(cl.snap.messageNum, 9);
    EXPECT_EQ(cl.snap.deltaNum, 5);
    for (int n : {6, 7, 8}) EXPECT_EQ(cl.snapshots[n & 31].valid, 0) << n;
    static cgameSnapshot_t snap;
    ASSERT_EQ(Call(CG_GET_SNAPSHOT, 9, &snap), 1);
    ASSERT_EQ(snap.numEntities, 3);
    EXPECT_EQ(snap.entities[0].number, 3);
    EXPECT_EQ(snap.entities[0].pos.trBase[0], 11);
    EXPECT_EQ(snap.entities[1].number, 50);   // 40 removed, 50 from its (zero) baseline
    EXPECT_EQ(snap.entities[2].number, 90);
    EXPECT_EQ(snap.entities[2].pos.trBase[0], 30);   // unchanged, copied from the base
    EXPECT_EQ(snap.serverTime, 1150);
    EXPECT_EQ(Call(CG_GET_SNAPSHOT, 5, &snap), 1);
    EXPECT_EQ(snap.entities[1].number, 40);

    // A base whose slot now holds another message is read and dropped.
    Cvar_ForceSet("developer", "1");
    TakeOutput();
    Snapshot(50, 1200, 9, second, second);   // base 41: the slot holds 9
    EXPECT_NE(TakeOutput().find("Delta frame too old.\n"), std::string::npos);
    EXPECT_EQ(cl.snap.messageNum, 9);
    // A base never received.
    Snapshot(12, 1300, 2, second, second);
    EXPECT_NE(TakeOutput().find("Delta from invalid frame (not supposed to happen!).\n"), std::string::npos);
    EXPECT_EQ(cl.snap.messageNum, 9);
}

// Message numbers and server times come from the server and wrap: the slots
// between two numbers either side of the largest are cleared and the second
// deltas from the first; the client's clock keeps in step with a server near
// its largest time and runs on past it, wrapping as the server's does.
TEST_F(ClParse, NumbersAndTimesNearTheirLargestValues) {
    Gamestate({{CSTR_SERVERINFO, "\\mapname\\sample"}, {CSTR_SYSTEMINFO, "\\sv_cheats\\1"}});
    const int t0 = INT_MAX - 400;
    const std::vector<netEntityState_t> first = {Entity(3, 10)};
    Snapshot(INT_MAX - 1, t0, 0, first);
    ASSERT_EQ(cl.snap.valid, 1);
    CL_SetCGameTime();
    ASSERT_EQ(cls.state, CONN_ACTIVE);
    EXPECT_EQ(cl.serverTime, t0);

    for (int n : {INT_MAX, INT_MIN, INT_MIN + 1}) cl.snapshots[n & 31].valid = 1;
    cls.realTime += 50;
    Snapshot(INT_MIN + 2, t0 + 250, 4, {Entity(3, 11)}, first);
    ASSERT_EQ(cl.snap.messageNum, INT_MIN + 2);
    EXPECT_EQ(cl.snap.deltaNum, INT_MAX - 1);
    EXPECT_EQ(cl.snap.valid, 1);
    EXPECT_EQ(cl.snap.numEntities, 1);
    for (int n : {INT_MAX, INT_MIN, INT_MIN + 1}) EXPECT_EQ(cl.snapshots[n & 31].valid, 0) << n;
    EXPECT_EQ(cl.snapshots[(INT_MAX - 1) & 31].valid, 1);

    // 200 ms ahead of the client's clock: half of it is taken at once.
    CL_SetCGameTime();
    EXPECT_EQ(cl.serverTime, t0 + 50);
    cls.realTime += 50;
    CL_SetCGameTime();
    EXPECT_EQ(cl.serverTime, t0 + 200);
    // No snapshot for long enough to run past the largest time: the clock
    // goes on, wrapped, and a remote server's next snapshot, wrapped too, is
    // later than the last, not a clock gone back.
    cls.realTime += 300;
    CL_SetCGameTime();
    EXPECT_EQ(cl.serverTime, Com_TimeAfter(t0, 500));
    char serverName[sizeof(cls.serverName)];
    memcpy(serverName, cls.serverName, sizeof(serverName));
    Ko_strncpyz(cls.serverName, "10.0.0.1:27960", sizeof(cls.serverName));
    Snapshot(INT_MIN + 3, Com_TimeAfter(t0, 550), 1, {Entity(3, 12)}, {Entity(3, 11)});
    EXPECT_EQ(ErrorOf([] { CL_SetCGameTime(); }), "");
    memcpy(cls.serverName, serverName, sizeof(serverName));
    EXPECT_EQ(cls.state, CONN_ACTIVE);
    EXPECT_EQ(cl.serverTime, Com_TimeAfter(t0, 500));
    EXPECT_EQ(cl.oldFrameServerTime, Com_TimeAfter(t0, 550));
}

// Any message number can be a snapshot's base: 0 and the negative numbers
// past the wrap too (only a delta of 0 makes a whole snapshot). A base and
// the snapshot built on it either side of the wrap, of zero, or both below
// zero: the slots between are cleared, the entities the delta leaves out
// come from the base, and the client game reads both snapshots in one frame,
// the older one 3 behind the newer, modulo 2^32.
TEST_F(ClParse, AnyMessageNumberCanBeABase) {
    const struct Case {
        const char *what;
        int base;
    } cases[] = {
        {"the snapshot past the largest number", INT_MAX - 1},
        {"the base below zero, the snapshot above", -2},
        {"the base at zero", 0},
        {"both far below zero", INT_MIN + 5},
    };
    const std::vector<netEntityState_t> first = {Entity(3, 10), Entity(90, 30)};
    const std::vector<netEntityState_t> second = {Entity(3, 11), Entity(90, 30)};
    static cgameSnapshot_t snap;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Gamestate({{CSTR_SERVERINFO, "\\mapname\\sample"}, {CSTR_SYSTEMINFO, "\\sv_cheats\\1"}});
        Snapshot(c.base, 1000, 0, first);
        ASSERT_EQ(cl.snap.valid, 1);
        const int next = Com_TimeAfter(c.base, 3);
        for (int n : {1, 2}) cl.snapshots[Com_TimeAfter(c.base, n) & 31].valid = 1;
        // Entity 90 is unchanged: the message leaves it out.
        Snapshot(next, 1150, 3, second, first);
        ASSERT_EQ(cl.snap.messageNum, next);
        EXPECT_EQ(cl.snap.deltaNum, c.base);
        for (int n : {1, 2}) EXPECT_EQ(cl.snapshots[Com_TimeAfter(c.base, n) & 31].valid, 0) << n;

        ASSERT_EQ(Call(CG_GET_SNAPSHOT, c.base, &snap), 1);
        EXPECT_EQ(snap.serverTime, 1000);
        ASSERT_EQ(Call(CG_GET_SNAPSHOT, next, &snap), 1);
        EXPECT_EQ(snap.serverTime, 1150);
        ASSERT_EQ(snap.numEntities, 2);
        EXPECT_EQ(snap.entities[0].pos.trBase[0], 11);
        EXPECT_EQ(snap.entities[1].number, 90);
        EXPECT_EQ(snap.entities[1].pos.trBase[0], 30);
        EXPECT_EQ(Call(CG_GET_SNAPSHOT, Com_TimeAfter(c.base, 1), &snap), 0);    // never received
        EXPECT_EQ(Call(CG_GET_SNAPSHOT, Com_TimeAfter(next, -32), &snap), 0);   // out of the ring
        vmWord_t words[VM_SYSCALL_WORDS] = {CG_GET_SNAPSHOT,
                                            static_cast<vmWord_t>(static_cast<uint32_t>(Com_TimeAfter(next, 1)))};
        EXPECT_EQ(ErrorOf([&] { CL_DispatchCgameCall(words); }),
                  "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
        CL_ShutdownCgameModule();
    }
}

TEST_F(ClParse, ClientGameReadsSnapshotsWithinItsRecord) {
    Gamestate({{CSTR_SERVERINFO, "\\mapname\\sample"}, {CSTR_SYSTEMINFO, "\\sv_cheats\\1"}});
    std::vector<netEntityState_t> many;
    for (int i = 0; i < 300; i++) many.push_back(Entity(64 + i, static_cast<float>(i)));
    Snapshot(40, 2000, 0, many);
    ASSERT_EQ(cl.snap.numEntities, 300);

    Cvar_ForceSet("developer", "1");
    TakeOutput();
    static cgameSnapshot_t snap;
    ASSERT_EQ(Call(CG_GET_SNAPSHOT, 40, &snap), 1);
    EXPECT_EQ(snap.numEntities, CGAME_SNAPSHOT_ENTITIES);
    EXPECT_EQ(snap.entities[255].number, 64 + 255);
    EXPECT_NE(TakeOutput().find("CL_GetSnapshot: truncated 300 entities to 256\n"), std::string::npos);

    EXPECT_EQ(Call(CG_GET_SNAPSHOT, 8, &snap), 0);    // 32 back: out of the ring
    EXPECT_EQ(Call(CG_GET_SNAPSHOT, 39, &snap), 0);   // never received
    int number = 0, time = 0;
    Call(CG_GET_CURRENT_SNAPSHOT_NUMBER, &number, &time);
    EXPECT_EQ(number, 40);
    EXPECT_EQ(time, 2000);
    vmWord_t words[VM_SYSCALL_WORDS] = {CG_GET_SNAPSHOT, 41};
    EXPECT_EQ(ErrorOf([&] { CL_DispatchCgameCall(words); }), "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
}

TEST_F(ClParse, UserCommandsOfTheRing) {
    cl.cmdNumber = 100;
    cl.cmds[100 & 63].serverTime = 4321;
    cl.cmds[37 & 63].serverTime = 1;
    userCmd_t cmd{};
    vmWord_t words[VM_SYSCALL_WORDS] = {CG_GET_USER_CMD, 101};
    Gamestate({{CSTR_SERVERINFO, "\\mapname\\sample"}, {CSTR_SYSTEMINFO, "\\sv_cheats\\1"}});
    cl.cmdNumber = 100;
    cl.cmds[100 & 63].serverTime = 4321;
    EXPECT_EQ(Call(CG_GET_USER_CMD, 100, &cmd), 1);
    EXPECT_EQ(cmd.serverTime, 4321);
    EXPECT_EQ(Call(CG_GET_USER_CMD, 36, &cmd), 0);
    EXPECT_EQ(Call(CG_GET_USER_CMD, 37, &cmd), 1);
    EXPECT_EQ(ErrorOf([&] { CL_DispatchCgameCall(words); }), "CL_GetUserCmd: 101 >= 100");
}

TEST_F(ClParse, ServerCommandsAsTheClientGameSeesThem) {
    Gamestate({{CSTR_SERVERINFO, "\\mapname\\sample"}, {CSTR_SYSTEMINFO, "\\sv_cheats\\1"}, {20, "old"}});
    const char *commands[] = {
        "bcs0 20 abc", "bcs1 20 def", "bcs1 20 ghi", "bcs2 20 jkl", "popup x", "cs 20 abcdefghijkl", "print hello", "cs 21 a b",
    };
    for (int i = 0; i < 8; i++) Ko_strncpyz(clc.serverCommands[(i + 1) & 255], commands[i], CL_RELIABLE_COMMAND_CHARS);
    clc.serverCommandSequence = 8;
    const int expected[] = {0, 0, 0, 1, 0, 1, 1, 1};
    for (int i = 0; i < 8; i++) EXPECT_EQ(Call(CG_GET_SERVER_COMMAND, i + 1), expected[i]) << commands[i];
    EXPECT_STREQ(CL_GameStateString(20), "abcdefghijkl");
    EXPECT_STREQ(CL_GameStateString(21), "a b");
    // After "cs" the module reads the command it was handed.
    Call(CG_GET_SERVER_COMMAND, 8);
    EXPECT_EQ(Cmd_ArgCount(), 4);
    EXPECT_STREQ(Cmd_ArgAt(0), "cs");

    // Equal text changes nothing; an oversized store ends the game.
    const int count = cl.gameState.dataCount;
    Call(CG_GET_SERVER_COMMAND, 6);
    EXPECT_EQ(cl.gameState.dataCount, count);
    Ko_strncpyz(clc.serverCommands[9], ("cs 22 " + std::string(1000, 'q')).c_str(), CL_RELIABLE_COMMAND_CHARS);
    for (int i = 0; i < 16; i++) {
        Ko_strncpyz(clc.serverCommands[(9 + i) & 255], va("cs %d %s", 100 + i, std::string(1000, 'q').c_str()),
                    CL_RELIABLE_COMMAND_CHARS);
    }
    clc.serverCommandSequence = 24;
    std::string error;
    for (int i = 9; i <= 24 && error.empty(); i++) {
        vmWord_t words[VM_SYSCALL_WORDS] = {CG_GET_SERVER_COMMAND, i};
        error = ErrorOf([&] { CL_DispatchCgameCall(words); });
    }
    EXPECT_EQ(error, "MAX_GAMESTATE_CHARS exceeded");

    // The server's sequence can be anything, the smallest and largest too.
    struct {
        const char *text;
        int sequence;
        int number;
        int level;
        const char *error;
    } drops[] = {
        {"disconnect \"going down\"", 25, 25, ERRLVL_SERVER_DISCONNECT, "Server Disconnected - going down"},
        {"disconnect", 25, 25, ERRLVL_SERVER_DISCONNECT, "Server disconnected\n"},
        {"print x", 25, 26, ERRLVL_DROP, "CL_GetServerCommand: requested a command not received"},
        {"print x", 25, 25 - 256, ERRLVL_DROP, "CL_GetServerCommand: a reliable command was cycled out"},
        {"print x", INT_MIN + 5, INT_MAX, ERRLVL_DROP, "CL_GetServerCommand: requested a command not received"},
        {"disconnect", INT_MIN + 5, INT_MIN + 5, ERRLVL_SERVER_DISCONNECT, "Server disconnected\n"},
        {"print x", INT_MAX, INT_MAX - 256, ERRLVL_DROP, "CL_GetServerCommand: a reliable command was cycled out"},
    };
    for (const auto &d : drops) {
        // Every drop ends the connection: the next case starts it again.
        cls.state = CONN_ACTIVE;
        clc.serverCommandSequence = d.sequence;
        Ko_strncpyz(clc.serverCommands[d.sequence & 255], d.text, CL_RELIABLE_COMMAND_CHARS);
        vmWord_t words[VM_SYSCALL_WORDS] = {CG_GET_SERVER_COMMAND, d.number};
        EXPECT_EQ(ErrorOf([&] { CL_DispatchCgameCall(words); }, d.level), d.error) << d.text;
    }
}

TEST_F(ClParse, BadSystemCallsEndTheGame) {
    for (int number : {21, 87, 100, 108, 111, 120, -1, 5000}) {
        vmWord_t words[VM_SYSCALL_WORDS] = {number};
        EXPECT_EQ(ErrorOf([&] { CL_DispatchCgameCall(words); }), std::string("Bad cgame system trap: ") +
                                                                    std::to_string(number));
    }
}

std::string ReadHome(const char *name) {
    std::ifstream in(base / "main" / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ClParse, HunkUsageListKeepsOneLinePerMap) {
    // The client game's start writes the map's line; the test's own follow.
    Gamestate({{CSTR_SERVERINFO, "\\mapname\\sample"}, {CSTR_SYSTEMINFO, "\\sv_cheats\\1"}});
    ASSERT_STREQ(cl.mapPath, "maps/sample.bsp");
    Cvar_ForceSet("com_hunkused", "1000");
    Cvar_ForceSet("hunk_soundadjust", "24");
    std::ofstream(base / "main/hunkusage.dat") << "maps/other.bsp 5\nmaps/sample.bsp 1024\n";
    const auto written = fs::last_write_time(base / "main/hunkusage.dat");
    CL_UpdateHunkUsageFile();
    EXPECT_EQ(fs::last_write_time(base / "main/hunkusage.dat"), written);

    Cvar_ForceSet("com_hunkused", "2000");
    CL_UpdateHunkUsageFile();
    EXPECT_EQ(ReadHome("hunkusage.dat"), "maps/other.bsp 5\nmaps/sample.bsp 2024\n");

    // The map's line is read back by the collision-map call.
    Call(CG_CM_LOAD_MAP, "maps/sample.bsp");
    EXPECT_STREQ(Cvar_StringOf("com_expectedhunkusage"), "2024");
    Cvar_ForceSet("com_hunkused", "2000");

    // A list cut short is started over, not a reason to refuse every load.
    std::ofstream(base / "main/hunkusage.dat", std::ios::trunc) << "maps/other.bsp 5\nmaps/cut.bsp";
    TakeOutput();
    EXPECT_EQ(ErrorOf([] { CL_UpdateHunkUsageFile(); }), "");
    EXPECT_NE(TakeOutput().find("WARNING: hunkusage.dat is corrupt"), std::string::npos);
    EXPECT_EQ(ReadHome("hunkusage.dat"), "maps/sample.bsp 2024\n");
}

TEST_F(ClParse, ShownetTellsWhatIsRead) {
    Gamestate({{CSTR_SERVERINFO, "\\mapname\\sample"}, {CSTR_SYSTEMINFO, "\\sv_cheats\\1"}}, {Entity(70, 1)});
    ServerMessage m;
    MSG_PutLong(m.get(), 0);
    MSG_PutByte(m.get(), svc_nop);
    PutSnapshot(m.get(), 500, 0, {Entity(70, 2)});
    clc.serverMessageSequence = 3;

    Cvar_ForceSet("cl_shownet", "3");
    TakeOutput();
    m.Parse();
    const std::string out = TakeOutput();
    for (const char *line : {"------------------\n", ":svc_nop\n", ":svc_snapshot\n", ":playerstate\n",
                             ":packet entities\n", ":  baseline: 70\n", "   snapshot:3  delta:-1  ping:",
                             ":END OF MESSAGE\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }

    Cvar_ForceSet("cl_shownet", "1");
    ServerMessage again;
    MSG_PutLong(again.get(), 0);
    again.Parse();
    EXPECT_EQ(TakeOutput(), std::to_string(again->length) + " ");
}

TEST_F(ClParse, OnlyVisibleClientsHidesPlayersUnseenForAWhile) {
    Gamestate({{CSTR_SERVERINFO, "\\mapname\\sample"}, {CSTR_SYSTEMINFO, "\\sv_cheats\\1"}});
    Call(CG_CM_LOAD_MAP, "maps/sample.bsp");
    clc.serverFlag = 1;
    // The eye in the sample map's first room; its pillar stands between the
    // eye and the room's far corner.
    Call(CG_SET_CLIENT_LERP_ORIGIN, VM_ToWord(128.0f), VM_ToWord(128.0f), VM_ToWord(41.0f));
    auto at = [](int number, float x, float y) {
        netEntityState_t e = Entity(number, x);
        e.pos.trBase[1] = y;
        e.pos.trBase[2] = 24;
        return e;
    };
    auto hidden = [](int number) {
        for (int i = 0; i < cl.snap.numEntities; i++) {
            const netEntityState_t &e = cl.parseEntities[(cl.snap.parseEntitiesNum + i) & (CL_PACKET_ENTITIES - 1)];
            if (e.number == number) return (e.eFlags & 0x80) != 0;
        }
        ADD_FAILURE() << "entity " << number << " not in the snapshot";
        return false;
    };
    struct {
        int time;
        float x1, y1, x2, y2;   // players 1 and 2
        bool hidden1, hidden2;
    } steps[] = {
        {1000, 400, 128, 400, 400, false, true},   // 2 behind the pillar, never seen
        {1300, 400, 400, 400, 400, false, true},   // 1 gone behind it 300 ms after it was seen
        {1700, 400, 400, 400, 128, true, false},   // 1 unseen for 700 ms; 2 in sight again
    };
    int message = 1;
    for (const auto &s : steps) {
        Snapshot(message++, s.time, 0, {at(1, s.x1, s.y1), at(2, s.x2, s.y2)});
        EXPECT_EQ(hidden(1), s.hidden1) << s.time;
        EXPECT_EQ(hidden(2), s.hidden2) << s.time;
    }
    // Entities past the players are never hidden.
    Snapshot(message++, 3000, 0, {at(64, 400, 400)});
    EXPECT_FALSE(hidden(64));
}

// The client game reads scripts through the same source handles.
TEST_F(ClParse, ClientGameReadsScriptsThroughSourceHandles) {
    fs::create_directories(base / "main/scripts");
    std::ofstream(base / "main/scripts/cgame.txt") << "// the client game's\n"
                                                      "#ifdef CG_FLAG\n"
                                                      "value $evalint(CG_FLAG * 7)\n"
                                                      "#endif\n";
    EXPECT_EQ(Call(CG_PC_ADD_GLOBAL_DEFINE, "CG_FLAG 3"), 1);
    const int handle = static_cast<int>(Call(CG_PC_LOAD_SOURCE, "scripts/cgame.txt"));
    ASSERT_GT(handle, 0);
    pcHandleToken_t token{};
    ASSERT_EQ(Call(CG_PC_READ_TOKEN, handle, &token), 1);
    EXPECT_STREQ(token.string, "value");
    ASSERT_EQ(Call(CG_PC_READ_TOKEN, handle, &token), 1);
    EXPECT_EQ(token.intvalue, 21);
    char file[260] = "";
    int line = 0;
    EXPECT_EQ(Call(CG_PC_SOURCE_FILE_AND_LINE, handle, file, &line), 1);
    EXPECT_STREQ(file, "scripts/cgame.txt");
    EXPECT_EQ(line, 3);
    EXPECT_EQ(Call(CG_PC_FREE_SOURCE, handle), 1);
    EXPECT_EQ(Call(CG_PC_FREE_SOURCE, handle), 0);
}

}  // namespace
