// zaln_peer: a scripted client of a server over UDP, printing what it
// receives, one line each.
//
//   zaln_peer HOST:PORT [options] STEP...
//
// Options (before the steps):
//   --name NAME          the user info's name (default "peer")
//   --qport N            the channel's qport (default: from the local port)
//   --protocol N         the protocol number sent (default 60)
//   --userinfo TEXT      "\key\value" pairs added to the user info
//   --pure TEXT          the pure-check answer after "cp <serverid>"; "-" for none
//   --challenge N        connect with this challenge instead of the server's
//   --forward N          the forward move of its user commands (-127..127,
//                        default 0: standing still)
//   --interval MS        the time between its messages (default 33)
//   --resend MS          the time between its challenge requests or connects
//                        while it joins (default 500; a real client's is 3000)
// Steps, run in order:
//   connect              challenge, connect and gamestate (fails after 5 s)
//   getchallenge         one challenge request and 1 s of replies
//   move MS              messages with user commands for MS milliseconds
//   cmd TEXT             queue a reliable client command
//   rcon PASSWORD TEXT   send the remote command TEXT at once, from the
//                        peer's own port (its answer is printed)
//   wait MS              messages without user commands for MS milliseconds
//   quiet MS             send nothing for MS milliseconds, still printing;
//                        ends sooner once the server told the peer to
//                        disconnect, as nothing more comes after that
//   disconnect           queue "disconnect" and send it for 300 ms
//   download NAME OUT    download NAME from the server into the file OUT;
//                        fails on a refusal or after 60 s
//   expect TEXT          fail unless a received line so far contains TEXT
//   until TEXT MS        messages with user commands until a received line
//                        contains TEXT; fails after MS milliseconds
//   stale MS             its connect, with --challenge's number, every 3 s
//                        for MS milliseconds whatever the server answers: a
//                        client that holds a challenge the server no longer
//                        takes; prints "stale: N sent" at each
// Messages go every 33 ms unless told. Each thing received is printed on a line of its
// own, line breaks inside it shown as "\n". The exit code is 0 when every
// step succeeded, unless the server let the peer in and then told it to
// disconnect (its map shut down, say) before sending it any snapshot.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/peer.h"

namespace {

int messageIntervalMs = 33;
// Generous, as a player's patience is: a busy machine's server can take
// seconds to answer, and a lost answer is asked for again every half second.
constexpr int CONNECT_TIMEOUT_MS = 60000;
constexpr int DOWNLOAD_TIMEOUT_MS = 60000;
// A client sends its connect again every 3 s until it is answered.
constexpr uint32_t STALE_RESEND_MS = 3000;

int Usage() {
    std::fprintf(stderr,
                 "usage: zaln_peer HOST:PORT [--name N] [--qport N] [--protocol N] [--userinfo T] [--pure T]\n"
                 "                 [--challenge N] [--forward N] [--interval MS] [--resend MS] STEP...\n"
                 "steps: connect | getchallenge | move MS | cmd TEXT | rcon PASSWORD TEXT | wait MS | quiet MS\n"
                 "       disconnect | expect TEXT | until TEXT MS | download NAME OUT | stale MS\n");
    return 2;
}

std::vector<std::string> received;

bool Received(const std::string &wanted) {
    for (const std::string &line : received) {
        if (line.find(wanted) != std::string::npos) return true;
    }
    return false;
}

// Keeps the connection going for ms milliseconds; a peer that only
// listens stops listening once the server has disconnected it.
void Run(zaln::peer::ProtocolPeer &peer, int ms, int moves, bool send) {
    uint32_t end = SDL_GetTicks() + static_cast<uint32_t>(ms);
    while (static_cast<int32_t>(SDL_GetTicks() - end) < 0 && (send || !peer.Disconnected())) {
        if (send) peer.SendMessage(moves);
        uint32_t next = SDL_GetTicks() + messageIntervalMs;
        while (static_cast<int32_t>(SDL_GetTicks() - next) < 0) {
            // The channel measures the time since its last packet by the
            // engine's frame time, which no frame sets in this program.
            comFrameTime = static_cast<int>(SDL_GetTicks());
            const int32_t left = static_cast<int32_t>(next - SDL_GetTicks());
            peer.Poll(left > 0 ? left : 0);
        }
    }
}

// Messages without user commands until the download ends; the file is
// written only when it came whole.
bool Download(zaln::peer::ProtocolPeer &peer, const std::string &name, const std::string &out) {
    peer.StartDownload(name);
    uint32_t end = SDL_GetTicks() + DOWNLOAD_TIMEOUT_MS;
    while (!peer.DownloadFinished() && static_cast<int32_t>(SDL_GetTicks() - end) < 0) {
        Run(peer, messageIntervalMs, 0, true);
    }
    if (!peer.DownloadFinished()) {
        std::printf("download timed out: %s\n", name.c_str());
        return false;
    }
    if (peer.DownloadSize() < 0) return false;  // the refusal was printed
    // Acknowledge the end block before anything else happens.
    Run(peer, 100, 0, true);
    FILE *file = std::fopen(out.c_str(), "wb");
    const std::string &data = peer.DownloadData();
    bool written = file && std::fwrite(data.data(), 1, data.size(), file) == data.size();
    if (file) written = std::fclose(file) == 0 && written;
    if (!written) std::printf("cannot write %s\n", out.c_str());
    return written;
}

int RunSteps(int argc, char **argv) {
    std::string host;
    int port;
    if (!zaln::peer::SplitAddress(argv[1], &host, &port)) return Usage();
    zaln::peer::PeerOptions options;
    int forward = 0;
    int i = 2;
    for (; i + 1 < argc && !std::strncmp(argv[i], "--", 2); i += 2) {
        std::string option = argv[i];
        const char *value = argv[i + 1];
        if (option == "--name") options.name = value;
        else if (option == "--qport") options.qport = std::atoi(value);
        else if (option == "--protocol") options.protocol = std::atoi(value);
        else if (option == "--userinfo") options.extraUserinfo = value;
        else if (option == "--pure") options.pureAnswer = value;
        else if (option == "--challenge") options.challengeOverride = std::atoi(value);
        else if (option == "--forward") forward = std::clamp(std::atoi(value), -127, 127);
        else if (option == "--interval") messageIntervalMs = std::clamp(std::atoi(value), 1, 1000);
        else if (option == "--resend") options.resendMs = std::clamp(std::atoi(value), 1, 60000);
        else return Usage();
    }
    zaln::peer::ProtocolPeer p(options);
    p.nextCommand.forwardMove = static_cast<int8_t>(forward);
    if (!p.Open(host.c_str(), port)) {
        std::fprintf(stderr, "zaln_peer: cannot reach %s\n", argv[1]);
        return 1;
    }
    // One line per event: line breaks inside texts are shown as "\n".
    p.onEvent = [](const std::string &event) {
        std::string line;
        for (char c : event) line += c == '\n' ? std::string("\\n") : std::string(1, c);
        received.push_back(line);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };

    int failures = 0;
    bool joined = false;
    for (; i < argc; i++) {
        std::string step = argv[i];
        bool hasValue = i + 1 < argc;
        if (step == "connect") {
            if (!p.Connect(CONNECT_TIMEOUT_MS)) {
                std::printf("connect failed\n");
                failures++;
                break;
            }
            joined = true;
        } else if (step == "stale" && hasValue) {
            const uint32_t end = SDL_GetTicks() + static_cast<uint32_t>(std::atoi(argv[++i]));
            int sent = 0;
            while (static_cast<int32_t>(SDL_GetTicks() - end) < 0) {
                p.SendConnect();
                std::printf("stale: %d sent\n", ++sent);
                std::fflush(stdout);
                const uint32_t next = SDL_GetTicks() + STALE_RESEND_MS;
                while (static_cast<int32_t>(SDL_GetTicks() - next) < 0 && static_cast<int32_t>(SDL_GetTicks() - end) < 0)
                    p.Poll(10);
            }
        } else if (step == "getchallenge") {
            p.SendChallengeRequest();
            Run(p, 1000, 0, false);
        } else if ((step == "move" || step == "wait" || step == "quiet") && hasValue) {
            Run(p, std::atoi(argv[++i]), step == "move" ? 3 : 0, step != "quiet");
        } else if (step == "cmd" && hasValue) {
            p.QueueCommand(argv[++i]);
        } else if (step == "rcon" && i + 2 < argc) {
            const std::string password = argv[++i];
            p.SendConnectionless("rcon \"" + password + "\" " + argv[++i]);
        } else if (step == "disconnect") {
            p.QueueCommand("disconnect");
            Run(p, 300, 0, true);
        } else if (step == "download" && i + 2 < argc) {
            std::string name = argv[++i];
            std::string out = argv[++i];
            if (!Download(p, name, out)) failures++;
        } else if (step == "expect" && hasValue) {
            std::string wanted = argv[++i];
            if (!Received(wanted)) {
                std::printf("expected, not received: %s\n", wanted.c_str());
                failures++;
            }
        } else if (step == "until" && i + 2 < argc) {
            std::string wanted = argv[++i];
            uint32_t end = SDL_GetTicks() + static_cast<uint32_t>(std::atoi(argv[++i]));
            while (!Received(wanted) && static_cast<int32_t>(SDL_GetTicks() - end) < 0) {
                Run(p, messageIntervalMs, 3, true);
            }
            if (!Received(wanted)) {
                std::printf("not received in time: %s\n", wanted.c_str());
                failures++;
                break;
            }
        } else {
            return Usage();
        }
    }
    if (joined && p.Disconnected() && !p.SnapshotsBeforeDisconnect()) {
        std::printf("disconnected before any snapshot\n");
        failures++;
    }
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return Usage();
    if (SDL_Init(0) < 0 || SDLNet_Init() < 0) {
        std::fprintf(stderr, "zaln_peer: no network: %s\n", SDLNet_GetError());
        return 1;
    }
    int rc = RunSteps(argc, argv);
    SDLNet_Quit();
    SDL_Quit();
    return rc;
}
