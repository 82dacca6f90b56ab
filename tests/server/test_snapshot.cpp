// Snapshots on the sample map with the sample game: which entities each
// client is sent (doors, visibility rows, the game's server flags), and the
// snapshot operation read back by a client-side reader built on the
// engine's delta code (whole snapshots, deltas against acknowledged frames,
// removals, and the fall-backs to whole snapshots).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"
#include "tools/sample_map_writer.h"
#include "tools/snapshot_reader.h"

using zaln::tools::decodedSnapshot_t;
using zaln::tools::SnapshotReader;

namespace {

constexpr int kFrameMsec = 50;
constexpr int kPlayers = 3;
constexpr int kSnapshotOp = 7;
constexpr int kNopOp = 1;
constexpr int EF_NODRAW_BIT = 0x80;

class Snapshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        svtest::StartWithSampleMap("svsnap", " +set com_hunkMegs 16 +set sv_maxclients 4 +set developer 1");
    }

    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        zaln::test::Execute("map sample");
        ASSERT_EQ(sv.state, SVSTATE_GAME);
        for (int i = 0; i < MAX_GENTITIES; i++) {
            if (i < sv.numEntities && SV_GentityNum(i)->r.bmodel && SV_GentityNum(i)->s.modelindex == 3) door3_ = i;
        }
        ASSERT_GT(door3_, 0);
        zaln::test::TakeOutput();
    }
    void TearDown() override { zaln::test::Execute("killserver"); }

    // A client in slot that has entered the world as the server makes it,
    // with a channel whose next message is number 1.
    gamePlayer_t *Enter(int slot) {
        serverClient_t *client = &svs.clients[slot];
        SV_SetUserinfo(slot, va("\\name\\p%d", slot));
        EXPECT_EQ(VM_Call(gvm, GMCMD_CLIENT_CONNECT, slot, 1, 0), 0);
        client->state = CS_ACTIVE;
        client->gentity = SV_GentityNum(slot);
        client->netchan.peer.type = ADDR_IP;
        client->netchan.nextSendSequence = 1;
        client->deltaMessage = -1;
        Ko_strncpyz(client->name, va("p%d", slot), sizeof(client->name));
        VM_Call(gvm, GMCMD_CLIENT_BEGIN, slot);
        // The baselines its gamestate carries.
        for (const serverEntity_t &e : sv.svEntities) {
            if (e.baseline.number) readers_[slot].SetBaseline(e.baseline);
        }
        return SV_GameClientNum(slot);
    }

    // Puts a player at a spot, still, with its view straight ahead.
    void Place(int slot, float x, float y, float z) {
        gamePlayer_t *player = SV_GameClientNum(slot);
        Vec3_Set(player->ps.origin, x, y, z);
        Vec3_Clear(player->ps.velocity);
        userCmd_t cmd{};
        cmd.serverTime = player->ps.commandTime + 1;
        SV_ClientThink(&svs.clients[slot], &cmd);
    }

    void RunFrames(int msec) {
        for (int t = 0; t < msec; t += kFrameMsec) {
            svs.time += kFrameMsec;
            VM_Call(gvm, GMCMD_RUN_FRAME, svs.time);
        }
    }

    struct sent_t {
        decodedSnapshot_t snap;
        int bytes = 0;
        bool padOk = true;
    };

    // Builds and writes the client's next snapshot, reads it back as the
    // client would, and moves the channel on. ack: the message the client
    // acknowledged (its delta message); 0 leaves it as it is.
    sent_t Send(int slot, int ack = 0, int pad = 0) {
        serverClient_t *client = &svs.clients[slot];
        if (ack) client->deltaMessage = ack;
        SV_BuildClientSnapshot(client);
        static byte buffer[MAX_MSGLEN];
        msg_t msg;
        MSG_Setup(&msg, buffer, sizeof(buffer));
        SV_WriteSnapshotToClient(client, &msg);
        EXPECT_FALSE(msg.overflowed);

        sent_t sent;
        sent.bytes = msg.length;
        msg.readOffset = 0;
        msg.bitPos = 0;
        EXPECT_EQ(MSG_GetByte(&msg), kSnapshotOp);
        std::string error;
        EXPECT_TRUE(readers_[slot].Read(&msg, client->netchan.nextSendSequence, &sent.snap, &error)) << error;
        for (int i = 0; i < pad; i++) sent.padOk &= MSG_GetByte(&msg) == kNopOp;
        client->netchan.nextSendSequence++;
        return sent;
    }

    // The numbers of a snapshot's entities.
    static std::vector<int> Numbers(const decodedSnapshot_t &snap) {
        std::vector<int> numbers;
        for (const netEntityState_t &e : snap.entities) numbers.push_back(e.number);
        return numbers;
    }
    static bool Has(const decodedSnapshot_t &snap, int number) { return snap.Entity(number) != nullptr; }
    static bool AreaHidden(const decodedSnapshot_t &snap, int area) {
        return snap.areaMask[area >> 3] & (1 << (area & 7));
    }

    int HealthItem() const {
        for (int i = 0; i < sv.numEntities; i++) {
            const gameEntity_t *e = SV_GentityNum(i);
            if (e->r.linked && !e->r.bmodel && e->r.contents == CONTENTS_TRIGGER) return i;
        }
        return -1;
    }

    // Every player in the room it starts in: slot 0 in room A, 1 in room B,
    // 2 in room C.
    void EnterThree() {
        for (int i = 0; i < kPlayers; i++) Enter(i);
        Place(0, 128, 128, 25);
        Place(1, 1400, 150, 25);
        Place(2, 1280, 960, 25);
    }

    SnapshotReader readers_[4];
    int door3_ = 0;
};

TEST_F(Snapshots, ClosedDoorHidesTheRoomBehindItUntilTheGameOpensIt) {
    EnterThree();
    // Room B's cluster may see room C, but the door between them is shut.
    EXPECT_EQ(CM_AreasLinked(2, 3), 0);
    sent_t first = Send(1);
    EXPECT_FALSE(Has(first.snap, 2));
    EXPECT_TRUE(AreaHidden(first.snap, 3));
    EXPECT_FALSE(AreaHidden(first.snap, 2));
    // Room A is neither linked nor in room B's row.
    EXPECT_FALSE(Has(first.snap, 0));
    EXPECT_TRUE(Has(first.snap, door3_));

    // Player 1 walks up to the door; the game opens it and with it the portal.
    Place(1, 1280, 470, 25);
    RunFrames(100);
    ASSERT_EQ(CM_AreasLinked(2, 3), 1);
    sent_t open = Send(1, 1);
    EXPECT_EQ(open.snap.deltaNum, 1);
    ASSERT_TRUE(open.snap.valid);
    ASSERT_TRUE(Has(open.snap, 2));
    EXPECT_FALSE(AreaHidden(open.snap, 3));
    // Field for field what the game holds.
    const netEntityState_t *seen = open.snap.Entity(2);
    EXPECT_EQ(std::memcmp(seen, &SV_GentityNum(2)->s, sizeof(*seen)), 0);
    EXPECT_EQ(std::memcmp(&open.snap.ps, &SV_GameClientNum(1)->ps, sizeof(open.snap.ps)), 0);

    // Player 1 goes back into room B's far corner; the door shuts and
    // player 2 leaves the next delta as a removal.
    Place(1, 1400, 100, 25);
    RunFrames(5000);
    ASSERT_EQ(CM_AreasLinked(2, 3), 0);
    sent_t closed = Send(1, 2);
    EXPECT_EQ(closed.snap.deltaNum, 1);
    EXPECT_TRUE(closed.snap.valid);
    EXPECT_FALSE(Has(closed.snap, 2));
    EXPECT_TRUE(Has(closed.snap, door3_));
}

TEST_F(Snapshots, OwnEntityIsNeverSentEvenWhenBroadcast) {
    EnterThree();
    SV_GentityNum(0)->r.svFlags |= SVF_BROADCAST;
    sent_t own = Send(0);
    EXPECT_FALSE(Has(own.snap, 0));
    EXPECT_EQ(own.snap.ps.clientNum, 0);
    // Everyone else gets it wherever they are.
    EXPECT_TRUE(Has(Send(2).snap, 0));
}

TEST_F(Snapshots, ServerFlagsChooseWhoIsSentAnEntity) {
    EnterThree();
    const int item = HealthItem();
    ASSERT_GT(item, 0);
    gameEntity_t *ent = SV_GentityNum(item);
    struct row_t {
        int flags;
        int singleClient;
        bool toViewer0;  // in room A, where the item is
        bool toViewer2;  // in room C, which sees nothing of room A
    };
    const row_t rows[] = {
        {0, 0, true, false},
        {SVF_NOCLIENT, 0, false, false},
        {SVF_NOCLIENT | SVF_BROADCAST, 0, false, false},
        {SVF_SINGLECLIENT, 0, true, false},
        {SVF_SINGLECLIENT, 2, false, false},
        {SVF_SINGLECLIENT | SVF_BROADCAST, 2, false, true},
        {SVF_NOTSINGLECLIENT, 0, false, false},
        {SVF_NOTSINGLECLIENT, 2, true, false},
        {SVF_BROADCAST, 0, true, true},
    };
    for (const row_t &row : rows) {
        ent->r.svFlags = row.flags;
        ent->r.singleClient = row.singleClient;
        EXPECT_EQ(Has(Send(0).snap, item), row.toViewer0) << "flags " << row.flags << " single " << row.singleClient;
        EXPECT_EQ(Has(Send(2).snap, item), row.toViewer2) << "flags " << row.flags << " single " << row.singleClient;
    }
}

TEST_F(Snapshots, VisibilityDummiesSendWhatTheyStandFor) {
    EnterThree();
    const int item = HealthItem();
    gameEntity_t *dummy = SV_GentityNum(item);

    // A visible dummy sends player 2 (in room C, out of sight) and not itself.
    dummy->r.svFlags = SVF_VISDUMMY;
    dummy->s.otherEntityNum = 2;
    decodedSnapshot_t snap = Send(0).snap;
    EXPECT_TRUE(Has(snap, 2));
    EXPECT_FALSE(Has(snap, item));
    // Out of sight itself, it sends nothing.
    EXPECT_FALSE(Has(Send(1).snap, 2));

    // The many-entity kind sends every linked entity naming it.
    dummy->r.svFlags = SVF_VISDUMMY_MULTIPLE;
    dummy->s.otherEntityNum = 0;
    SV_GentityNum(1)->s.otherEntityNum = item;
    SV_GentityNum(2)->s.otherEntityNum = item;
    snap = Send(0).snap;
    EXPECT_TRUE(Has(snap, 1));
    EXPECT_TRUE(Has(snap, 2));
    EXPECT_FALSE(Has(snap, item));
    // ...except those never to be sent.
    SV_GentityNum(2)->r.svFlags |= SVF_NOCLIENT;
    EXPECT_FALSE(Has(Send(0).snap, 2));
}

TEST_F(Snapshots, PortalAddsWhatIsVisibleFromItsOtherEndAndItsAreas) {
    EnterThree();
    const int item = HealthItem();
    gameEntity_t *portal = SV_GentityNum(item);
    portal->r.svFlags = SVF_PORTAL;
    Vec3_Set(portal->s.origin2, 1280, 800, 64);  // in room C

    decodedSnapshot_t snap = Send(0).snap;
    EXPECT_TRUE(Has(snap, item));
    EXPECT_TRUE(Has(snap, 2));
    EXPECT_FALSE(AreaHidden(snap, zaln::tools::SAMPLEMAP_ROOM_A));
    EXPECT_FALSE(AreaHidden(snap, zaln::tools::SAMPLEMAP_ROOM_C));
    EXPECT_TRUE(AreaHidden(snap, zaln::tools::SAMPLEMAP_ROOM_B));
    EXPECT_FALSE(Has(snap, 1));
    // The numbers still come in order although the portal added them late.
    std::vector<int> numbers = Numbers(snap);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));

    // Viewing through a camera, only portals count.
    SV_GentityNum(0)->s.eFlags |= 0x40000;
    snap = Send(0).snap;
    EXPECT_TRUE(Has(snap, item));
    EXPECT_TRUE(Has(snap, 2));
    portal->r.svFlags = 0;
    snap = Send(0).snap;
    EXPECT_TRUE(snap.entities.empty());
}

TEST_F(Snapshots, EntityOfManyClustersIsVisibleThroughItsLastCluster) {
    EnterThree();
    const int item = HealthItem();
    serverEntity_t *svEnt = &sv.svEntities[item];
    // As linked across more clusters than are listed: 16 listed that room C
    // cannot see, the rest standing as the range up to the last one.
    svEnt->areanum = zaln::tools::SAMPLEMAP_ROOM_C;
    svEnt->areanum2 = -1;
    svEnt->numClusters = SV_MAX_ENTITY_CLUSTERS;
    for (int i = 0; i < SV_MAX_ENTITY_CLUSTERS; i++) svEnt->clusterNums[i] = i < 15 ? 0 : 1;
    svEnt->lastCluster = 2;
    EXPECT_TRUE(Has(Send(2).snap, item));
    svEnt->lastCluster = 0;
    EXPECT_FALSE(Has(Send(2).snap, item));
    // No clusters at all is never visible.
    svEnt->numClusters = 0;
    svEnt->clusterNums[0] = 3;
    EXPECT_FALSE(Has(Send(2).snap, item));
}

TEST_F(Snapshots, LocalSinglePlayerClientGetsHiddenPlayersMarkedNotToDraw) {
    EnterThree();
    svs.clients[0].netchan.peer.type = ADDR_LOOPBACK;
    EXPECT_FALSE(Has(Send(0).snap, 2));
    Cvar_ForceSet("g_gametype", "2");
    decodedSnapshot_t snap = Send(0).snap;
    ASSERT_TRUE(Has(snap, 2));
    EXPECT_TRUE(snap.Entity(2)->eFlags & EF_NODRAW_BIT);
    EXPECT_FALSE(Has(snap, door3_));  // not a player, no event this frame
    SV_GentityNum(door3_)->r.eventTime = svs.time;
    EXPECT_TRUE(Has(Send(0).snap, door3_));
    // Dead players stay unsent; remote clients never get hidden ones.
    SV_GentityNum(2)->s.eFlags |= 0x1;
    EXPECT_FALSE(Has(Send(0).snap, 2));
    EXPECT_FALSE(Has(Send(1).snap, 0));
    Cvar_ForceSet("g_gametype", "5");
}

TEST_F(Snapshots, LeaningMovesTheViewpointSideways) {
    EnterThree();
    // Facing north beside room A's doorway, the right side is the corridor.
    Place(0, 500, 256, 25);
    netPlayerState_t &ps = SV_GameClientNum(0)->ps;
    ps.viewangles[1] = 90;
    decodedSnapshot_t upright = Send(0).snap;
    EXPECT_FALSE(AreaHidden(upright, zaln::tools::SAMPLEMAP_ROOM_A));
    EXPECT_TRUE(AreaHidden(upright, zaln::tools::SAMPLEMAP_CORRIDOR));
    ps.leanf = 30;
    decodedSnapshot_t leaning = Send(0).snap;
    EXPECT_TRUE(AreaHidden(leaning, zaln::tools::SAMPLEMAP_ROOM_A));
    EXPECT_FALSE(AreaHidden(leaning, zaln::tools::SAMPLEMAP_CORRIDOR));
    EXPECT_FALSE(Has(leaning, HealthItem()));
    ps.leanf = -30;
    EXPECT_FALSE(AreaHidden(Send(0).snap, zaln::tools::SAMPLEMAP_ROOM_A));
}

TEST_F(Snapshots, ClientWithoutEntityOrZombieGetsAnEmptyFrame) {
    EnterThree();
    svs.clients[0].state = CS_ZOMBIE;
    sent_t zombie = Send(0);
    EXPECT_TRUE(zombie.snap.entities.empty());
    svs.clients[0].state = CS_ACTIVE;
    svs.clients[0].gentity = nullptr;
    EXPECT_TRUE(Send(0).snap.entities.empty());
}

TEST_F(Snapshots, DeltaAgainstAcknowledgedFrameCarriesOnlyChanges) {
    EnterThree();
    // No delta asked: every entity whole against its baseline.
    sent_t whole = Send(0, -1);
    EXPECT_EQ(whole.snap.deltaNum, 0);
    ASSERT_FALSE(whole.snap.entities.empty());
    for (const netEntityState_t &e : whole.snap.entities) {
        EXPECT_EQ(std::memcmp(&e, &SV_GentityNum(e.number)->s, sizeof(e)), 0) << e.number;
    }
    // Nothing changed since: the delta is far smaller and decodes the same.
    sent_t delta = Send(0, 1);
    EXPECT_EQ(delta.snap.deltaNum, 1);
    EXPECT_TRUE(delta.snap.valid);
    EXPECT_LT(delta.bytes * 3, whole.bytes);
    EXPECT_EQ(Numbers(delta.snap), Numbers(whole.snap));

    // A move of player 1 into room A shows up in the next delta, field for field.
    Place(1, 256, 300, 25);
    sent_t moved = Send(0, 2);
    ASSERT_TRUE(Has(moved.snap, 1));
    EXPECT_EQ(std::memcmp(moved.snap.Entity(1), &SV_GentityNum(1)->s, sizeof(netEntityState_t)), 0);
    EXPECT_EQ(moved.snap.deltaNum, 1);

    // The pickup taken: gone from the next delta (a removal entry).
    const int item = HealthItem();
    ASSERT_TRUE(Has(moved.snap, item));
    Place(0, 320, 96, 25);
    ASSERT_EQ(SV_GentityNum(item)->r.linked, 0);
    sent_t taken = Send(0, 3);
    EXPECT_TRUE(taken.snap.valid);
    EXPECT_FALSE(Has(taken.snap, item));
    EXPECT_EQ(std::memcmp(&taken.snap.ps, &SV_GameClientNum(0)->ps, sizeof(taken.snap.ps)), 0);
}

TEST_F(Snapshots, StaleOrImpossibleBasesFallBackToWholeSnapshots) {
    EnterThree();
    for (int i = 0; i < 3; i++) Send(0, -1);
    // Acknowledgements stopped at message 1: deltas until 29 messages have
    // gone since, then whole snapshots with the developer line.
    svs.clients[0].deltaMessage = 1;
    int lastDelta = 0;
    for (int sequence = svs.clients[0].netchan.nextSendSequence; sequence < 1 + 29; sequence++) {
        lastDelta = Send(0).snap.deltaNum;
    }
    EXPECT_EQ(lastDelta, 28);
    zaln::test::TakeOutput();
    sent_t stale = Send(0);
    EXPECT_EQ(stale.snap.deltaNum, 0);
    EXPECT_TRUE(stale.snap.valid);
    EXPECT_NE(zaln::test::TakeOutput().find("p0: Delta request from out of date packet."), std::string::npos);

    // A base whose entity states the circular array has overwritten since.
    int ack = svs.clients[0].netchan.nextSendSequence - 1;
    svs.clients[0].deltaMessage = ack;
    svs.nextSnapshotEntities += svs.numSnapshotEntities;
    sent_t overwritten = Send(0);
    EXPECT_EQ(overwritten.snap.deltaNum, 0);
    EXPECT_NE(zaln::test::TakeOutput().find("p0: Delta request from out of date entities."), std::string::npos);
    EXPECT_FALSE(overwritten.snap.entities.empty());

    // An acknowledgement of a message not yet sent names no base at all.
    svs.clients[0].deltaMessage = svs.clients[0].netchan.nextSendSequence;
    sent_t future = Send(0);
    EXPECT_EQ(future.snap.deltaNum, 0);
    EXPECT_EQ(Numbers(future.snap), Numbers(overwritten.snap));
    // A client that is not yet active never gets a delta.
    svs.clients[0].state = CS_PRIMED;
    sent_t primed = Send(0, svs.clients[0].netchan.nextSendSequence - 1);
    EXPECT_EQ(primed.snap.deltaNum, 0);
    EXPECT_EQ(primed.snap.flags & 2, 2);
}

TEST_F(Snapshots, HeaderCarriesTimeFlagsAndPadding) {
    EnterThree();
    Cvar_ForceSet("sv_padPackets", "3");
    svs.clients[0].rateDelayed = 1;
    sent_t sent = Send(0, -1, 3);
    EXPECT_EQ(sent.snap.serverTime, svs.time);
    EXPECT_EQ(sent.snap.flags, 1 | svs.snapFlagServerBit);
    EXPECT_TRUE(sent.padOk);
    EXPECT_EQ(sent.snap.areaByteCount, 1);  // four areas
    Cvar_ForceSet("sv_padPackets", "0");
}

TEST_F(Snapshots, BadViewerNumberIsADropError) {
    EnterThree();
    SV_GameClientNum(0)->ps.clientNum = MAX_GENTITIES;
    std::string message;
    try {
        SV_BuildClientSnapshot(&svs.clients[0]);
    } catch (const zaln::EngineError &e) {
        Com_RecoverFromError(e);
        Com_ClearErrorState();
        EXPECT_EQ(e.level(), ERRLVL_DROP);
        message = e.what();
    }
    EXPECT_EQ(message, "SV_SvEntityForGentity: bad gEnt");
}

TEST_F(Snapshots, GameCountPastTheEntityLimitIsHeldToIt) {
    EnterThree();
    const int item = HealthItem();
    const int counted = sv.numEntities;
    sv.numEntities = MAX_GENTITIES * 4;
    EXPECT_TRUE(Has(Send(0).snap, item));
    sv.numEntities = counted;
}

TEST_F(Snapshots, RunningOutOfSnapshotIndexesIsFatal) {
    EnterThree();
    svs.nextSnapshotEntities = 0x7FFFFFFE - 1;
    std::string message;
    try {
        SV_BuildClientSnapshot(&svs.clients[0]);
    } catch (const zaln::FatalError &e) {
        message = e.what();
    }
    EXPECT_NE(message.find("svs.nextSnapshotEntities wrapped"), std::string::npos) << message;
}

// Sending: when the client's next message may go, and what a message that
// does not fit becomes.
TEST_F(Snapshots, NextMessageWaitsForTheRateOrTheSnapshotInterval) {
    EnterThree();
    serverClient_t *client = &svs.clients[0];
    netAddress_t local{};
    local.type = ADDR_IP;
    local.ip[0] = 127;
    local.ip[3] = 1;
    client->rate = 25000;
    client->snapshotMsec = 50;
    struct row_t {
        const char *what;
        int addressType;
        const char *lanForceRate;
        int state;
        bool downloading;
        int length;
        int wait;
        int delayed;  // -1: not looked at
    } const rows[] = {
        {"loopback", ADDR_LOOPBACK, "0", CS_ACTIVE, false, 3000, -1, -1},
        {"local network, forced", ADDR_IP, "1", CS_ACTIVE, false, 3000, -1, -1},
        // (1200 + 1 end byte + 48) * 1000 / 25000 = 49: the interval wins.
        {"within the interval", ADDR_IP, "0", CS_ACTIVE, false, 1200, 50, 0},
        // Counted as 1500 bytes: 61 ms.
        {"past the interval", ADDR_IP, "0", CS_ACTIVE, false, 3000, 61, 1},
        {"downloading", ADDR_IP, "0", CS_ACTIVE, true, 100, 5, 1},
        {"loading", ADDR_IP, "0", CS_PRIMED, false, 100, 1000, 0},
        {"loading and downloading", ADDR_IP, "0", CS_PRIMED, true, 100, 5, 1},
    };
    static byte buffer[MAX_MSGLEN];
    for (const row_t &row : rows) {
        local.type = static_cast<netAddressType_t>(row.addressType);
        Netchan_Open(NETSIDE_SERVER, &client->netchan, &local, 1);
        Cvar_ForceSet("sv_lanForceRate", row.lanForceRate);
        client->state = row.state;
        Ko_strncpyz(client->downloadName, row.downloading ? "main/pak1.pk3" : "", sizeof(client->downloadName));
        client->rateDelayed = -1;
        // Raw bytes, so the length is what the row says.
        msg_t msg;
        MSG_SetupRaw(&msg, buffer, sizeof(buffer));
        MSG_PutBytes(&msg, buffer + MAX_MSGLEN / 2, row.length);
        SV_SendMessageToClient(&msg, client);
        EXPECT_EQ(client->nextSnapshotTime - svs.time, row.wait) << row.what;
        if (row.delayed >= 0) {
            EXPECT_EQ(client->rateDelayed, row.delayed) << row.what;
        }
        const clientFrame_t &frame = client->frames[1];
        EXPECT_EQ(frame.messageBytes, row.length) << row.what;
        EXPECT_EQ(frame.sentTime, svs.time) << row.what;
        EXPECT_EQ(frame.ackTime, -1) << row.what;
    }
    client->downloadName[0] = '\0';
    Cvar_ForceSet("sv_lanForceRate", "1");
}

TEST_F(Snapshots, MessageThatOverflowsGoesOutEmptyAndBotsGetNone) {
    EnterThree();
    serverClient_t *client = &svs.clients[0];
    netAddress_t local{};
    local.type = ADDR_LOOPBACK;
    Netchan_Open(NETSIDE_SERVER, &client->netchan, &local, 1);
    const std::string text(1000, 'x');
    for (int i = 0; i < 40; i++) SV_AddReliableCommand(client, text.c_str());
    zaln::test::TakeOutput();
    SV_SendClientSnapshot(client);
    EXPECT_NE(zaln::test::TakeOutput().find("WARNING: msg overflowed for p0"), std::string::npos);
    EXPECT_EQ(client->frames[1].messageBytes, 0);
    EXPECT_EQ(client->netchan.nextSendSequence, 2);

    // A bot's frame is built for the bot glue; nothing is sent.
    serverClient_t *bot = &svs.clients[1];
    SV_GentityNum(1)->r.svFlags |= SVF_BOT;
    int sequence = bot->netchan.nextSendSequence;
    SV_SendClientSnapshot(bot);
    EXPECT_EQ(bot->netchan.nextSendSequence, sequence);
    EXPECT_GT(bot->frames[sequence & (PACKET_BACKUP - 1)].entityCount, 0);
}

// The send loop's statistics over 20-frame windows.
TEST_F(Snapshots, BandwidthStatisticsPrintEveryTwentiethFrame) {
    Cvar_ForceSet("sv_showAverageBPS", "1");
    byte buffer[16];
    msg_t msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    msg.length = 100;
    msg.bitsWritten = 200 * 8;
    for (int frame = 0; frame < 19; frame++) {
        SV_BandwidthStartFrame();
        SV_BandwidthAddMessage(&msg);
        SV_BandwidthAddMessage(&msg);
        SV_BandwidthEndFrame(2);
    }
    EXPECT_EQ(zaln::test::TakeOutput().find("bpspc"), std::string::npos);
    SV_BandwidthStartFrame();
    SV_BandwidthAddMessage(&msg);
    SV_BandwidthAddMessage(&msg);
    SV_BandwidthEndFrame(2);
    EXPECT_NE(zaln::test::TakeOutput().find("bpspc(100) bps(200) pk(200) ubps(400) upk(400) cr(50.00) acr(50.00)"),
              std::string::npos);

    // Twenty frames that only sent fragments have no ratio: no line.
    for (int frame = 0; frame < 20; frame++) {
        SV_BandwidthStartFrame();
        SV_BandwidthEndFrame(1);
    }
    EXPECT_EQ(zaln::test::TakeOutput().find("bpspc"), std::string::npos);
    // Frames with no client counted do not move the windows.
    for (int frame = 0; frame < 40; frame++) SV_BandwidthEndFrame(0);
    EXPECT_EQ(sv.bandwidth.step, 40);
    Cvar_ForceSet("sv_showAverageBPS", "0");
}

}  // namespace
