// Tests of the server's connections: the server of the test's own process
// on a UDP port of 127.0.0.1, and protocol peers (the client side, over
// their own sockets) talking to it.
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL_net.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/server/sv_net_fixture.h"
#include "tests/shim/shim.h"
#include "tools/peer.h"

namespace svtest {

using zaln::peer::PeerOptions;
using zaln::peer::PeerState;
using zaln::peer::ProtocolPeer;

// The server of this process on a UDP port of its own, with the sample
// map; the map starts afresh for every test.
class SvPeerTest : public ::testing::Test {
protected:
    // Starts the core in its own base folder with UDP on a free port;
    // returns the base folder.
    static std::filesystem::path StartServer(const char *folder, const std::string &arguments, int maxClients = 8) {
        EXPECT_TRUE(StartNetServer(folder, maxClients, " +set developer 1" + arguments));
        return zaln::test::PrivateFolder() / folder;
    }

    void SetUp() override { StartSampleMap(); }
    void TearDown() override { zaln::test::Execute("killserver"); }

    static int ServerPort() { return Cvar_IntegerOf("net_port"); }

    std::unique_ptr<ProtocolPeer> MakePeer(PeerOptions options = {}) {
        auto peer = std::make_unique<ProtocolPeer>(std::move(options));
        EXPECT_TRUE(peer->Open("127.0.0.1", ServerPort()));
        return peer;
    }

    // Server frames of 50 ms, each with one message from every peer and
    // every datagram the server sent them read.
    static void Exchange(const std::vector<ProtocolPeer *> &peers, int frames, int moves = 3) {
        for (int i = 0; i < frames; i++) {
            for (ProtocolPeer *peer : peers) peer->SendMessage(moves);
            zaln::test::RunFrames(1, 50);
            for (ProtocolPeer *peer : peers) peer->Poll(0);
        }
    }

    // Challenge, connect and gamestate, the server running meanwhile.
    static bool Connect(ProtocolPeer *peer) {
        for (int i = 0; i < 40 && peer->State() != PeerState::Primed; i++) {
            if (peer->State() == PeerState::Disconnected) peer->SendChallengeRequest();
            else if (peer->State() == PeerState::Connected) peer->SendMessage(0);
            zaln::test::RunFrames(1, 50);
            peer->Poll(0);
        }
        return peer->State() == PeerState::Primed;
    }

    static serverClient_t *ClientOf(const ProtocolPeer &peer) { return &svs.clients[peer.ClientNum()]; }

    static bool Received(const ProtocolPeer &peer, const std::string &text) {
        for (const std::string &command : peer.ServerCommands()) {
            if (command.find(text) != std::string::npos) return true;
        }
        return false;
    }
    static std::vector<std::string> Replies(const ProtocolPeer &peer) { return peer.ConnectionlessTexts(); }
};

}  // namespace svtest
