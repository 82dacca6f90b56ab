// Set-up of the server's network tests: the server of the test process on a
// free UDP port of 127.0.0.1 with the sample map, and a relay that stands
// between protocol peers and that server and drops, duplicates and reorders
// datagrams by a fixed pseudo-random sequence.
#pragma once

#include <SDL2/SDL_net.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/server/sv_fixture.h"
#include "tests/shim/ports.h"
#include "tests/shim/shim.h"

namespace svtest {

// Starts the core in its own folder with the sample map and game and its
// socket on a free port, with room for maxClients clients and further
// " +set ..." arguments; false when SDL_net cannot start. The port given is
// only the first one it tries: net_port tells the one it opened, which the
// tests talk to.
inline bool StartNetServer(const char *folder, int maxClients = 8, const std::string &arguments = "") {
    if (SDLNet_Init() != 0) return false;
    StartWithSampleMap(folder, " +set com_hunkMegs 32 +set sv_maxclients " + std::to_string(maxClients) +
                                   " +set net_noudp 0 +set net_port " + std::to_string(zaln::test::FirstPortToTry()) +
                                   arguments);
    NET_Init();
    return true;
}

// The sample map started afresh, its first frame run and the output taken.
inline void StartSampleMap() {
    zaln::test::RunFrames(1);
    zaln::test::AdvanceTime(1000);
    zaln::test::Execute("map sample");
    zaln::test::RunFrames(1);
    zaln::test::TakeOutput();
}

// Peers send to Port(); each peer's datagrams reach the server from a
// socket of the relay's own for that peer (so the server tells the peers
// apart by address as it would without the relay), and the server's
// answers go back to the peer from Port(). Its ports are its own, picked by
// the system and held while it lives.
class LossyRelay {
public:
    LossyRelay(int serverPort, uint32_t seed) : seed_(seed) {
        SDLNet_ResolveHost(&server_, "127.0.0.1", static_cast<Uint16>(serverPort));
        front_ = SDLNet_UDP_Open(0);
        buffer_.resize(2048);
    }
    ~LossyRelay() {
        for (link_t &link : links_) SDLNet_UDP_Close(link.back);
        if (front_) SDLNet_UDP_Close(front_);
    }
    LossyRelay(const LossyRelay &) = delete;
    LossyRelay &operator=(const LossyRelay &) = delete;

    bool Ready() const { return front_ != nullptr; }
    int Port() const {
        IPaddress *local = SDLNet_UDP_GetPeerAddress(front_, -1);
        return SDLNet_Read16(&local->port);
    }
    void SetImpairment(int dropPercent, int duplicatePercent, int reorderPercent) {
        drop_ = dropPercent;
        duplicate_ = duplicatePercent;
        reorder_ = reorderPercent;
    }

    // Moves every datagram waiting on either side; returns how many.
    int Pump() {
        int moved = 0;
        UDPpacket packet{};
        packet.data = buffer_.data();
        packet.maxlen = static_cast<int>(buffer_.size());
        while (SDLNet_UDP_Recv(front_, &packet) == 1) {
            moved++;
            Forward(LinkOf(packet.address).back, server_, packet);
        }
        for (link_t &link : links_) {
            while (SDLNet_UDP_Recv(link.back, &packet) == 1) {
                // Only the server speaks to a peer's link; another program's
                // datagram that reaches the link's port is not passed on.
                if (!zaln::test::SameSender(packet.address, server_)) continue;
                moved++;
                Count(&receivedFromServer_, packet.data, packet.len);
                Forward(front_, link.peer, packet);
            }
        }
        // A held datagram goes once nothing else came to overtake it.
        if (!moved) ReleaseHeld();
        return moved;
    }

    int dropped = 0, duplicated = 0, reordered = 0, forwarded = 0;

    // Connectionless datagrams by their first word: those the server was
    // sent (each copy of a duplicate), and those it sent (before any was
    // lost on the way back).
    int SentToServer(const std::string &word) const { return CountOf(sentToServer_, word); }
    int ReceivedFromServer(const std::string &word) const { return CountOf(receivedFromServer_, word); }

private:
    struct link_t {
        IPaddress peer;
        UDPsocket back;
    };
    struct held_t {
        UDPsocket socket = nullptr;
        IPaddress to{};
        std::vector<Uint8> data;
    };

    link_t &LinkOf(const IPaddress &peer) {
        for (link_t &link : links_) {
            if (link.peer.host == peer.host && link.peer.port == peer.port) return link;
        }
        links_.push_back({peer, SDLNet_UDP_Open(0)});
        return links_.back();
    }

    uint32_t Next() {
        seed_ = seed_ * 1664525u + 1013904223u;
        return (seed_ >> 8) % 100;
    }

    using wordCounts_t = std::map<std::string, int>;

    static int CountOf(const wordCounts_t &counts, const std::string &word) {
        auto found = counts.find(word);
        return found == counts.end() ? 0 : found->second;
    }

    static void Count(wordCounts_t *counts, const Uint8 *data, int length) {
        if (length < 4 || std::memcmp(data, "\xFF\xFF\xFF\xFF", 4)) return;
        int end = 4;
        while (end < length && data[end] > ' ') end++;
        (*counts)[std::string(reinterpret_cast<const char *>(data) + 4, static_cast<size_t>(end - 4))]++;
    }

    void Send(UDPsocket socket, const IPaddress &to, const Uint8 *data, int length) {
        if (socket != front_) Count(&sentToServer_, data, length);
        UDPpacket packet{};
        packet.channel = -1;
        packet.data = const_cast<Uint8 *>(data);
        packet.len = length;
        packet.maxlen = length;
        packet.address = to;
        SDLNet_UDP_Send(socket, -1, &packet);
    }

    void ReleaseHeld() {
        if (!held_.socket) return;
        Send(held_.socket, held_.to, held_.data.data(), static_cast<int>(held_.data.size()));
        held_.socket = nullptr;
    }

    void Forward(UDPsocket out, const IPaddress &to, const UDPpacket &packet) {
        if (Next() < static_cast<uint32_t>(drop_)) {
            dropped++;
            return;
        }
        if (!held_.socket && Next() < static_cast<uint32_t>(reorder_)) {
            held_.socket = out;
            held_.to = to;
            held_.data.assign(packet.data, packet.data + packet.len);
            reordered++;
            return;
        }
        Send(out, to, packet.data, packet.len);
        forwarded++;
        if (Next() < static_cast<uint32_t>(duplicate_)) {
            Send(out, to, packet.data, packet.len);
            duplicated++;
        }
        ReleaseHeld();
    }

    IPaddress server_{};
    UDPsocket front_ = nullptr;
    std::vector<link_t> links_;
    std::vector<Uint8> buffer_;
    held_t held_;
    wordCounts_t sentToServer_, receivedFromServer_;
    uint32_t seed_;
    int drop_ = 0, duplicate_ = 0, reorder_ = 0;
};

}  // namespace svtest
