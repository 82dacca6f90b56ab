// zaln_relay: a lossy UDP relay between players and a server on this
// machine, for benchmarks of a server whose players lose datagrams.
//
//   zaln_relay LISTEN_PORT SERVER_PORT LOSS SEED
//
// Listens on 127.0.0.1:LISTEN_PORT. Each sender that appears there gets a
// socket of its own toward 127.0.0.1:SERVER_PORT, so the server sees one
// address (port) per player, as it would over the internet; what the
// server sends to that socket goes back to its player. Each datagram, either
// way, is dropped with the probability LOSS (0 to 1), drawn from a generator
// seeded with SEED, so two runs with one seed drop alike. Prints
// "relaying" once bound, and at SIGTERM or SIGINT the datagrams it forwarded
// and dropped each way, then ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int MAX_PLAYERS = 256;
constexpr int DATAGRAM_MAX = 65536;
constexpr int POLL_MS = 200;  // how often the loop looks at the stop flag

volatile sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

struct player_t {
    sockaddr_in address;  // the player's own
    int upstream;         // the socket toward the server
};

struct counts_t {
    long forwarded = 0;
    long dropped = 0;
};

// xorshift64*: the same drops for the same seed on every machine.
uint64_t seedState;
double NextUniform() {
    seedState ^= seedState >> 12;
    seedState ^= seedState << 25;
    seedState ^= seedState >> 27;
    return static_cast<double>((seedState * 2685821657736338717ull) >> 11) / 9007199254740992.0;
}

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

int OpenSocket(int port) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return -1;
    const sockaddr_in a = Loopback(port);
    if (bind(s, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) != 0 || fcntl(s, F_SETFL, O_NONBLOCK) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool SameAddress(const sockaddr_in &a, const sockaddr_in &b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: zaln_relay LISTEN_PORT SERVER_PORT LOSS SEED\n");
        return 2;
    }
    const int listenPort = std::atoi(argv[1]);
    const sockaddr_in server = Loopback(std::atoi(argv[2]));
    const double loss = std::atof(argv[3]);
    seedState = std::strtoull(argv[4], nullptr, 10) * 0x9E3779B97F4A7C15ull + 1;

    const int listener = OpenSocket(listenPort);
    if (listener < 0) {
        std::fprintf(stderr, "zaln_relay: cannot bind 127.0.0.1:%d\n", listenPort);
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::printf("relaying\n");
    std::fflush(stdout);

    std::vector<player_t> players;
    std::vector<pollfd> polled{{listener, POLLIN, 0}};
    counts_t toServer, toPlayers;
    std::vector<char> buffer(DATAGRAM_MAX);

    while (!stopRequested) {
        if (poll(polled.data(), polled.size(), POLL_MS) <= 0) continue;
        // From the players: each datagram goes on through its player's socket.
        if (polled[0].revents & POLLIN) {
            for (;;) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof(from);
                const ssize_t n = recvfrom(listener, buffer.data(), buffer.size(), 0,
                                           reinterpret_cast<sockaddr *>(&from), &fromLength);
                if (n < 0) break;
                player_t *player = nullptr;
                for (player_t &p : players)
                    if (SameAddress(p.address, from)) player = &p;
                if (!player) {
                    if (static_cast<int>(players.size()) >= MAX_PLAYERS) continue;
                    const int upstream = OpenSocket(0);
                    if (upstream < 0) continue;
                    players.push_back({from, upstream});
                    polled.push_back({upstream, POLLIN, 0});
                    player = &players.back();
                }
                if (NextUniform() < loss) {
                    toServer.dropped++;
                    continue;
                }
                sendto(player->upstream, buffer.data(), static_cast<size_t>(n), 0,
                       reinterpret_cast<const sockaddr *>(&server), sizeof(server));
                toServer.forwarded++;
            }
        }
        // From the server: back to the player whose socket it came to.
        for (size_t i = 1; i < polled.size(); i++) {
            if (!(polled[i].revents & POLLIN)) continue;
            const player_t &player = players[i - 1];
            for (;;) {
                const ssize_t n = recv(player.upstream, buffer.data(), buffer.size(), 0);
                if (n < 0) break;
                if (NextUniform() < loss) {
                    toPlayers.dropped++;
                    continue;
                }
                sendto(listener, buffer.data(), static_cast<size_t>(n), 0,
                       reinterpret_cast<const sockaddr *>(&player.address), sizeof(player.address));
                toPlayers.forwarded++;
            }
        }
    }
    std::printf("%zu players; to the server %ld forwarded, %ld dropped; to the players %ld forwarded, %ld dropped\n",
                players.size(), toServer.forwarded, toServer.dropped, toPlayers.forwarded, toPlayers.dropped);
    for (const player_t &p : players) close(p.upstream);
    close(listener);
    return 0;
}
