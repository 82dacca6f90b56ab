// Snapshots over UDP on 127.0.0.1: protocol peers connect to the real
// server of this process, play on the sample map, and rebuild every
// snapshot with the engine's delta code; each must equal, field for field,
// what the sample game held when the server sent it, also through a relay
// that loses, duplicates and reorders datagrams.
#include <gtest/gtest.h>

#include <SDL2/SDL_net.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/server/sv_net_fixture.h"
#include "tests/shim/shim.h"
#include "tools/peer.h"

namespace {

using zaln::peer::PeerOptions;
using zaln::peer::PeerState;
using zaln::peer::ProtocolPeer;
using zaln::tools::decodedSnapshot_t;

constexpr int kFrameMsec = 50;

// What the game held for one client when a snapshot left: its player state
// and the states of the entities the server put in the frame.
struct sentFrame_t {
    netPlayerState_t ps;
    std::map<int, netEntityState_t> entities;
};

class SnapshotNet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(svtest::StartNetServer("svsnapnet")); }
    void SetUp() override { svtest::StartSampleMap(); }
    void TearDown() override { zaln::test::Execute("killserver"); }

    std::unique_ptr<ProtocolPeer> MakePeer(const std::string &name, int port = 0) {
        PeerOptions options;
        options.name = name;
        auto peer = std::make_unique<ProtocolPeer>(std::move(options));
        EXPECT_TRUE(peer->Open("127.0.0.1", port ? port : Cvar_IntegerOf("net_port")));
        return peer;
    }

    // Moves what the relay holds (when there is one) until it is idle.
    void PumpRelay() {
        if (!relay_) return;
        for (int i = 0; i < 50 && relay_->Pump(); i++) {
        }
    }

    // One server frame: the peers' messages in, the server's frame, then
    // what the game held for every snapshot sent, and the peers read.
    void Frame(const std::vector<ProtocolPeer *> &peers, bool send = true, int moves = 3) {
        if (send) {
            for (ProtocolPeer *peer : peers) {
                // Commands in the server's time, about a frame on from the last.
                peer->commandTime = svs.time + kFrameMsec - 1;
                peer->SendMessage(moves);
            }
        }
        PumpRelay();
        std::vector<int> sequences;
        for (ProtocolPeer *peer : peers) {
            sequences.push_back(peer->ClientNum() >= 0 ? svs.clients[peer->ClientNum()].netchan.nextSendSequence : 0);
        }
        zaln::test::RunFrames(1, kFrameMsec);
        for (size_t i = 0; i < peers.size(); i++) {
            int slot = peers[i]->ClientNum();
            if (slot < 0) continue;
            const serverClient_t &client = svs.clients[slot];
            // A message went out this frame: record its frame.
            if (client.netchan.nextSendSequence == sequences[i] || client.state != CS_ACTIVE) continue;
            const clientFrame_t &frame = client.frames[(client.netchan.nextSendSequence - 1) & (PACKET_BACKUP - 1)];
            sentFrame_t &sent = sent_[slot][svs.time];
            sent.ps = SV_GameClientNum(slot)->ps;
            for (int k = 0; k < frame.entityCount; k++) {
                const netEntityState_t &copy =
                    svs.snapshotEntities[(frame.firstEntity + k) % svs.numSnapshotEntities];
                sent.entities[copy.number] = SV_GentityNum(copy.number)->s;
            }
        }
        PumpRelay();
        for (ProtocolPeer *peer : peers) peer->Poll(0);
    }

    bool Connect(ProtocolPeer *peer) {
        for (int i = 0; i < 80 && peer->State() != PeerState::Primed; i++) {
            if (i % 10 == 0 && peer->State() == PeerState::Disconnected) peer->SendChallengeRequest();
            else if (i % 10 == 0 && peer->State() == PeerState::Challenging) peer->SendChallengeRequest();
            else if (i % 10 == 0 && peer->State() == PeerState::Connecting) peer->SendConnect();
            else if (peer->State() == PeerState::Connected) peer->SendMessage(0);
            Frame({}, false);
            PumpRelay();
            peer->Poll(0);
        }
        return peer->State() == PeerState::Primed;
    }

    // Every snapshot the peer rebuilt equals what was sent; returns how
    // many were checked.
    int CheckSnapshots(const ProtocolPeer &peer) {
        int checked = 0;
        const auto &sentFrames = sent_[peer.ClientNum()];
        for (const decodedSnapshot_t &snap : peer.Snapshots()) {
            if (snap.flags & 2) continue;  // before entering the world
            auto found = sentFrames.find(snap.serverTime);
            if (found == sentFrames.end()) {
                ADD_FAILURE() << "no frame sent at " << snap.serverTime;
                continue;
            }
            const sentFrame_t &sent = found->second;
            EXPECT_EQ(std::memcmp(&snap.ps, &sent.ps, sizeof(snap.ps)), 0) << "message " << snap.messageNum;
            EXPECT_EQ(snap.entities.size(), sent.entities.size()) << "message " << snap.messageNum;
            for (const netEntityState_t &e : snap.entities) {
                auto state = sent.entities.find(e.number);
                if (state == sent.entities.end()) {
                    ADD_FAILURE() << "entity " << e.number << " not sent in message " << snap.messageNum;
                    continue;
                }
                EXPECT_EQ(std::memcmp(&e, &state->second, sizeof(e)), 0)
                    << "entity " << e.number << " of message " << snap.messageNum;
            }
            checked++;
        }
        return checked;
    }

    static bool Sees(const ProtocolPeer &peer, int number) {
        const decodedSnapshot_t &last = peer.Snapshots().back();
        return last.Entity(number) != nullptr;
    }

    std::map<int, std::map<int, sentFrame_t>> sent_;  // slot, server time
    std::unique_ptr<svtest::LossyRelay> relay_;
};

TEST_F(SnapshotNet, PeersRebuildEverySnapshotAndSeeThroughAnOpenedDoor) {
    auto a = MakePeer("a"), b = MakePeer("b"), c = MakePeer("c");
    ASSERT_TRUE(Connect(a.get()));
    ASSERT_TRUE(Connect(b.get()));
    ASSERT_TRUE(Connect(c.get()));
    std::vector<ProtocolPeer *> peers = {a.get(), b.get(), c.get()};
    for (int i = 0; i < 10; i++) Frame(peers);
    // The spawn spots: a in room A, b in room B, c in room C.
    ASSERT_EQ(svs.clients[b->ClientNum()].state, CS_ACTIVE);
    EXPECT_GT(SV_GameClientNum(b->ClientNum())->ps.origin[0], 1024);
    EXPECT_GT(SV_GameClientNum(c->ClientNum())->ps.origin[1], 528);
    EXPECT_FALSE(Sees(*b, c->ClientNum()));

    // b walks west past the curved ramp, then north to the door of room C;
    // the game opens it, and b's snapshots bring c.
    const float *origin = SV_GameClientNum(b->ClientNum())->ps.origin;
    b->nextCommand.forwardMove = 127;
    b->nextCommand.angles[1] = 180 * 65536 / 360;
    for (int i = 0; i < 20 && origin[0] > 1285; i++) Frame(peers);
    b->nextCommand.angles[1] = 90 * 65536 / 360;
    for (int i = 0; i < 40 && !Sees(*b, c->ClientNum()); i++) Frame(peers);
    EXPECT_TRUE(Sees(*b, c->ClientNum())) << origin[0] << " " << origin[1];
    b->nextCommand.forwardMove = 0;
    for (int i = 0; i < 10; i++) Frame(peers);

    for (ProtocolPeer *peer : peers) {
        EXPECT_EQ(peer->BadMessages(), 0);
        EXPECT_EQ(peer->InvalidSnapshots(), 0);
        EXPECT_GT(CheckSnapshots(*peer), 40);
        // The peers acknowledge every message: snapshots after the first
        // come delta-coded one message back.
        int deltas = 0;
        for (const decodedSnapshot_t &snap : peer->Snapshots()) deltas += snap.deltaNum == 1;
        EXPECT_GT(deltas, 40);
    }
}

TEST_F(SnapshotNet, WhenAcknowledgementsStopTheServerFallsBackToAWholeSnapshot) {
    auto peer = MakePeer("quiet");
    ASSERT_TRUE(Connect(peer.get()));
    for (int i = 0; i < 10; i++) Frame({peer.get()});
    size_t before = peer->Snapshots().size();
    ASSERT_EQ(peer->Snapshots().back().deltaNum, 1);

    // The peer goes quiet: the server keeps sending against the last
    // acknowledged frame, ever further back, then whole snapshots.
    for (int i = 0; i < 35; i++) Frame({peer.get()}, false);
    std::vector<int> deltas;
    for (size_t i = before; i < peer->Snapshots().size(); i++) deltas.push_back(peer->Snapshots()[i].deltaNum);
    ASSERT_GE(deltas.size(), 30u);
    for (int i = 0; i < 27; i++) EXPECT_EQ(deltas[i], i + 2) << i;
    for (size_t i = 27; i < deltas.size(); i++) EXPECT_EQ(deltas[i], 0) << i;
    EXPECT_GT(CheckSnapshots(*peer), 40);

    // Talking again, it is back on deltas.
    for (int i = 0; i < 3; i++) Frame({peer.get()});
    EXPECT_EQ(peer->Snapshots().back().deltaNum, 1);
    EXPECT_EQ(peer->InvalidSnapshots(), 0);
}

TEST_F(SnapshotNet, SnapshotsSurviveALossyLink) {
    relay_ = std::make_unique<svtest::LossyRelay>(Cvar_IntegerOf("net_port"), 20261219u);
    ASSERT_TRUE(relay_->Ready());
    auto a = MakePeer("a", relay_->Port()), b = MakePeer("b", relay_->Port());
    ASSERT_TRUE(Connect(a.get()));
    ASSERT_TRUE(Connect(b.get()));
    relay_->SetImpairment(10, 5, 5);
    std::vector<ProtocolPeer *> peers = {a.get(), b.get()};
    a->nextCommand.forwardMove = 127;  // walks to room A's door, which opens
    for (int i = 0; i < 120; i++) Frame(peers);

    EXPECT_GT(relay_->dropped, 10);
    EXPECT_GT(relay_->reordered, 0);
    for (ProtocolPeer *peer : peers) {
        EXPECT_EQ(peer->BadMessages(), 0);
        EXPECT_EQ(peer->InvalidSnapshots(), 0);
        EXPECT_GT(CheckSnapshots(*peer), 60);
        // Lost snapshots make the next one reach back past them.
        int farther = 0;
        for (const decodedSnapshot_t &snap : peer->Snapshots()) farther += snap.deltaNum > 1;
        EXPECT_GT(farther, 0);
    }
}

TEST_F(SnapshotNet, SendLoopReportsItsBandwidthEveryTwentiethFrame) {
    auto peer = MakePeer("counted");
    ASSERT_TRUE(Connect(peer.get()));
    Cvar_ForceSet("developer", "1");
    Cvar_ForceSet("sv_showAverageBPS", "1");
    zaln::test::TakeOutput();
    for (int i = 0; i < 40; i++) Frame({peer.get()});
    std::string out = zaln::test::TakeOutput();
    Cvar_ForceSet("sv_showAverageBPS", "0");
    Cvar_ForceSet("developer", "0");
    // One client counted in every frame: two reports, per client equal to
    // the whole, compressed below what was written.
    int reports = 0;
    for (size_t at = 0; (at = out.find("bpspc(", at)) != std::string::npos; at++) {
        float perClient, total, ubps, cr, acr;
        int pk, upk;
        ASSERT_EQ(sscanf(out.c_str() + at, "bpspc(%f) bps(%f) pk(%d) ubps(%f) upk(%d) cr(%f) acr(%f)", &perClient, &total,
                         &pk, &ubps, &upk, &cr, &acr),
                  7)
            << out.substr(at, 120);
        EXPECT_FLOAT_EQ(perClient, total);
        EXPECT_GT(total, 0);
        EXPECT_GT(ubps, total);
        EXPECT_GT(cr, 0);
        EXPECT_GE(upk, pk);
        reports++;
    }
    EXPECT_EQ(reports, 2) << out;
}

}  // namespace
