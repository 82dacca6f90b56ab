// zaln_relay: stands between clients and a server on UDP as a far or lossy
// network does: every datagram, either way, is held back for a while, and
// some are lost.
//
//   zaln_relay PORT HOST:PORT SECONDS [--delay MS] [--loss PERCENT] [--seed N] [--forge MS]
//              [--cut MS]
//
// Clients send to PORT (on every local address; with PORT 0 or a port that
// is taken, on one the system picks, held for the relay's whole run). Each
// client's datagrams go
// on to the server from a socket of the relay's own for that client, so
// the server tells the clients apart as it would without the relay; the
// server's answers go back to the client from PORT. A datagram is lost with
// the chance PERCENT (drawn from a fixed pseudo-random sequence that starts
// at the seed) or else sent on MS milliseconds after it came, in the order
// the datagrams came; without a delay it goes on as it comes, so that the
// server sees the clients' datagrams arrive as they were sent (a relay that
// looked once a millisecond would hand them over in bunches). A client's
// socket toward the server passes on only what comes from the server: any
// other program that sends to it is not the server the test set up. The
// relay prints "relaying on port N" once it is bound, runs for SECONDS and
// ends with a line "N datagrams forwarded, M lost".
//
// With --forge, every MS milliseconds each client is sent, from PORT (the
// server's address as the client sees it), the server's refusal of a
// connect with a bad challenge, as a forger who knows the client's address
// can send it; the relay prints "challenge request from HOST:PORT at T ms"
// (T from the relay's start) for each "getchallenge" a client sends, and
// ends with a line "N datagrams forwarded, M lost, K forged".
// With --cut MS a client's link drops right after its connect is answered:
// once the server's first "connectResponse" to a client has gone on to it,
// every datagram of that client toward the server is lost for MS
// milliseconds (the server's still go through). The relay prints "cut
// client N for MS ms" when the cut starts and "client N's link is back"
// when it ends (N counts the clients from 1 as they came).
//
// SIGUSR1 moves every client to a new port, as a router whose mapping ran
// out does: each client's datagrams go on to the server from a socket newly
// opened for it, the old one is closed (the server's answers to it are
// lost), and the relay prints "moved N clients to new ports".
#include <SDL2/SDL.h>
#include <SDL2/SDL_net.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr int DATAGRAM_BUFFER = 65536;
constexpr int MAX_LINKS = 256;    // clients; a further one's datagrams are lost
constexpr int MAX_WAIT_MS = 100;  // the longest wait, so that the end is seen
// What the server answers a connect whose challenge it does not take.
constexpr char REFUSAL[] = "\xff\xff\xff\xffprint\nNo or bad challenge for address.\n";
constexpr char CHALLENGE_REQUEST[] = "\xff\xff\xff\xffgetchallenge";

volatile std::sig_atomic_t moveWanted = 0;

void AskToMove(int) { moveWanted = 1; }

int Usage() {
    std::fprintf(stderr,
                 "usage: zaln_relay PORT HOST:PORT SECONDS [--delay MS] [--loss PERCENT] [--seed N] [--forge MS]"
                 " [--cut MS]\n");
    return 2;
}

struct held_t {
    uint32_t due;
    UDPsocket socket;
    IPaddress to;
    std::vector<Uint8> data;
};

// One client: where its datagrams come from, and the relay's socket that
// speaks for it to the server.
struct link_t {
    IPaddress client;
    UDPsocket toServer;
    int number;          // from 1, in the order the clients came
    bool cutDone;        // its connect was answered: the cut has begun
    bool cutting;        // its datagrams toward the server are lost
    uint32_t cutEnd;     // until then
};

class Relay {
public:
    Relay(UDPsocket front, IPaddress server, int delayMs, int lossPercent, uint32_t seed, int forgeMs, int cutMs)
        : front_(front), server_(server), delay_(delayMs), loss_(lossPercent), seed_(seed), forge_(forgeMs),
          cut_(cutMs) {
        start_ = nextForge_ = SDL_GetTicks();
        buffer_.resize(DATAGRAM_BUFFER);
        sockets_ = SDLNet_AllocSocketSet(MAX_LINKS + 1);
        if (sockets_) SDLNet_UDP_AddSocket(sockets_, front_);
    }
    ~Relay() {
        for (link_t &link : links_) SDLNet_UDP_Close(link.toServer);
        if (sockets_) SDLNet_FreeSocketSet(sockets_);
    }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    bool Ready() const { return sockets_ != nullptr; }

    // Waits until a datagram comes, the next held one is due or waitMs
    // passed; then takes in every datagram waiting and sends those due.
    void Pump(int waitMs) {
        if (!held_.empty()) {
            const int32_t due = static_cast<int32_t>(held_.front().due - SDL_GetTicks());
            if (due < waitMs) waitMs = due < 0 ? 0 : due;
        }
        if (forge_) {
            const int32_t due = static_cast<int32_t>(nextForge_ - SDL_GetTicks());
            if (due < waitMs) waitMs = due < 0 ? 0 : due;
        }
        if (SDLNet_CheckSockets(sockets_, static_cast<Uint32>(waitMs)) > 0) {
            UDPpacket packet{};
            packet.data = buffer_.data();
            packet.maxlen = static_cast<int>(buffer_.size());
            if (SDLNet_SocketReady(front_)) {
                while (SDLNet_UDP_Recv(front_, &packet) == 1) {
                    link_t *link = LinkOf(packet.address);
                    if (!link) continue;
                    if (forge_) NoteChallengeRequest(packet);
                    if (link->cutting) lost++;
                    else Hold(link->toServer, server_, packet);
                }
            }
            for (link_t &link : links_) {
                if (!SDLNet_SocketReady(link.toServer)) continue;
                while (SDLNet_UDP_Recv(link.toServer, &packet) == 1) {
                    if (packet.address.host != server_.host || packet.address.port != server_.port) continue;
                    if (cut_ > 0 && !link.cutDone && IsConnectAnswer(packet)) {
                        link.cutDone = link.cutting = true;
                        link.cutEnd = SDL_GetTicks() + static_cast<uint32_t>(cut_);
                        std::printf("cut client %d for %d ms\n", link.number, cut_);
                        std::fflush(stdout);
                    }
                    Hold(front_, link.client, packet);
                }
            }
        }
        const uint32_t now = SDL_GetTicks();
        for (link_t &link : links_) {
            if (!link.cutting || static_cast<int32_t>(now - link.cutEnd) < 0) continue;
            link.cutting = false;
            std::printf("client %d's link is back\n", link.number);
            std::fflush(stdout);
        }
        while (!held_.empty() && static_cast<int32_t>(now - held_.front().due) >= 0) {
            held_t &first = held_.front();
            Send(first.socket, first.to, first.data.data(), static_cast<int>(first.data.size()));
            held_.pop_front();
        }
        if (forge_ && static_cast<int32_t>(now - nextForge_) >= 0) {
            for (link_t &link : links_) {
                Transmit(front_, link.client, reinterpret_cast<const Uint8 *>(REFUSAL), sizeof(REFUSAL) - 1);
                forged++;
            }
            nextForge_ = now + static_cast<uint32_t>(forge_);
        }
    }

    // Every client's datagrams go to the server from a new port from now
    // on, those still held included. The new socket is opened before the
    // old one is closed, so its port differs.
    int MoveToNewPorts() {
        int moved = 0;
        for (link_t &link : links_) {
            UDPsocket socket = SDLNet_UDP_Open(0);
            if (!socket) continue;
            if (SDLNet_UDP_AddSocket(sockets_, socket) < 0) {
                SDLNet_UDP_Close(socket);
                continue;
            }
            for (held_t &held : held_) {
                if (held.socket == link.toServer) held.socket = socket;
            }
            SDLNet_UDP_DelSocket(sockets_, link.toServer);
            SDLNet_UDP_Close(link.toServer);
            link.toServer = socket;
            moved++;
        }
        return moved;
    }

    int forwarded = 0, lost = 0, forged = 0;

private:
    link_t *LinkOf(const IPaddress &client) {
        for (link_t &link : links_) {
            if (link.client.host == client.host && link.client.port == client.port) return &link;
        }
        if (links_.size() >= MAX_LINKS) return nullptr;
        UDPsocket socket = SDLNet_UDP_Open(0);
        if (!socket) return nullptr;
        if (SDLNet_UDP_AddSocket(sockets_, socket) < 0) {
            SDLNet_UDP_Close(socket);
            return nullptr;
        }
        links_.push_back({client, socket, static_cast<int>(links_.size()) + 1, false, false, 0});
        return &links_.back();
    }

    static bool IsConnectAnswer(const UDPpacket &packet) {
        static const char answer[] = "\xFF\xFF\xFF\xFF" "connectResponse";
        const int length = static_cast<int>(sizeof(answer)) - 1;
        return packet.len >= length && std::memcmp(packet.data, answer, static_cast<size_t>(length)) == 0;
    }

    uint32_t NextPercent() {
        seed_ = seed_ * 1664525u + 1013904223u;
        return (seed_ >> 8) % 100;
    }

    void Transmit(UDPsocket socket, const IPaddress &to, const Uint8 *data, int length) {
        UDPpacket out{};
        out.channel = -1;
        out.data = const_cast<Uint8 *>(data);  // SDL_net only reads it
        out.len = out.maxlen = length;
        out.address = to;
        SDLNet_UDP_Send(socket, -1, &out);
    }
    void Send(UDPsocket socket, const IPaddress &to, const Uint8 *data, int length) {
        Transmit(socket, to, data, length);
        forwarded++;
    }

    void NoteChallengeRequest(const UDPpacket &packet) {
        const size_t length = sizeof(CHALLENGE_REQUEST) - 1;
        if (packet.len < static_cast<int>(length) || std::memcmp(packet.data, CHALLENGE_REQUEST, length) != 0) return;
        const Uint8 *host = reinterpret_cast<const Uint8 *>(&packet.address.host);
        std::printf("challenge request from %u.%u.%u.%u:%u at %u ms\n", host[0], host[1], host[2], host[3],
                    SDL_SwapBE16(packet.address.port), SDL_GetTicks() - start_);
        std::fflush(stdout);
    }

    void Hold(UDPsocket socket, const IPaddress &to, const UDPpacket &packet) {
        if (NextPercent() < static_cast<uint32_t>(loss_)) {
            lost++;
            return;
        }
        // Behind a held one a datagram waits too, so that the order holds.
        if (delay_ == 0 && held_.empty()) {
            Send(socket, to, packet.data, packet.len);
            return;
        }
        held_.push_back({SDL_GetTicks() + static_cast<uint32_t>(delay_), socket, to,
                         std::vector<Uint8>(packet.data, packet.data + packet.len)});
    }

    UDPsocket front_;
    IPaddress server_;
    int delay_, loss_;
    uint32_t seed_;
    int forge_;                       // ms between two forged refusals; 0: none
    uint32_t start_ = 0, nextForge_ = 0;
    int cut_;
    std::deque<link_t> links_;  // a deque: links stay where they are as more come
    std::deque<held_t> held_;
    std::vector<Uint8> buffer_;
    SDLNet_SocketSet sockets_ = nullptr;  // the front socket and every link's
};

int Run(int argc, char **argv) {
    if (argc < 4) return Usage();
    const int port = std::atoi(argv[1]);
    const std::string target = argv[2];
    const int seconds = std::atoi(argv[3]);
    int delay = 0, loss = 0, forge = 0, cut = 0;
    uint32_t seed = 1;
    for (int i = 4; i < argc; i += 2) {
        if (i + 1 >= argc) return Usage();
        const std::string option = argv[i];
        if (option == "--delay") delay = std::atoi(argv[i + 1]);
        else if (option == "--loss") loss = std::atoi(argv[i + 1]);
        else if (option == "--forge") forge = std::atoi(argv[i + 1]);
        else if (option == "--seed") seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 0));
        else if (option == "--cut") cut = std::atoi(argv[i + 1]);
        else return Usage();
    }
    const size_t colon = target.rfind(':');
    if (port < 0 || port > 65535 || seconds <= 0 || delay < 0 || forge < 0 || loss < 0 || loss > 100 || cut < 0 ||
        colon == std::string::npos)
        return Usage();
    IPaddress server;
    if (SDLNet_ResolveHost(&server, target.substr(0, colon).c_str(),
                           static_cast<Uint16>(std::atoi(target.c_str() + colon + 1))) != 0) {
        std::fprintf(stderr, "zaln_relay: cannot resolve %s\n", target.c_str());
        return 1;
    }
    UDPsocket front = port ? SDLNet_UDP_Open(static_cast<Uint16>(port)) : nullptr;
    if (!front) front = SDLNet_UDP_Open(0);
    if (!front) {
        std::fprintf(stderr, "zaln_relay: cannot open port %d: %s\n", port, SDLNet_GetError());
        return 1;
    }
    int forwarded, lost, forged;
    {
        Relay relay(front, server, delay, loss, seed, forge, cut);
        if (!relay.Ready()) {
            std::fprintf(stderr, "zaln_relay: %s\n", SDLNet_GetError());
            SDLNet_UDP_Close(front);
            return 1;
        }
#if defined(SIGUSR1)
        std::signal(SIGUSR1, AskToMove);
#endif
        IPaddress *bound = SDLNet_UDP_GetPeerAddress(front, -1);
        std::printf("relaying on port %d\n", bound ? SDL_SwapBE16(bound->port) : 0);
        std::fflush(stdout);
        const uint32_t end = SDL_GetTicks() + static_cast<uint32_t>(seconds) * 1000;
        for (int32_t left; (left = static_cast<int32_t>(end - SDL_GetTicks())) > 0;) {
            if (moveWanted) {
                moveWanted = 0;
                std::printf("moved %d clients to new ports\n", relay.MoveToNewPorts());
                std::fflush(stdout);
            }
            relay.Pump(left < MAX_WAIT_MS ? left : MAX_WAIT_MS);
        }
        forwarded = relay.forwarded;
        lost = relay.lost;
        forged = relay.forged;
    }
    SDLNet_UDP_Close(front);
    if (forge) {
        std::printf("%d datagrams forwarded, %d lost, %d forged\n", forwarded, lost, forged);
    } else {
        std::printf("%d datagrams forwarded, %d lost\n", forwarded, lost);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (SDL_Init(0) < 0 || SDLNet_Init() < 0) {
        std::fprintf(stderr, "zaln_relay: no network: %s\n", SDLNet_GetError());
        return 1;
    }
    const int rc = Run(argc, argv);
    SDLNet_Quit();
    SDL_Quit();
    return rc;
}
