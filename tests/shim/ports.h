// Ports of the network tests. Two runs of the suite can share one machine,
// so a test owns every port it talks to for its whole run and takes only
// the datagrams of the peers it set up:
// - A program (or the engine of the test process) opens its socket on
//   net_port or, when that port is taken, on one of the next nine. The port
//   given is only the first one to try (FirstPortToTry); the test talks to
//   the port the program reports: net_port afterwards in the test process,
//   ReportedPort / WaitForReportedPort for a started program's output
//   (which a program started on net_port 0 reports too).
// - A socket of the test's own binds a port the system picks and keeps it
//   until the test is done, so no other program is ever told that port.
// - What arrives is checked against its sender (SameSender): a program of
//   another run still sending to a port that has since changed hands is not
//   the peer the test set up.
#pragma once

#include <SDL2/SDL_net.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/shim/programs.h"

namespace zaln::test {

// A port the system had free a moment ago: the first one for a program to
// try, never the one the test then talks to.
inline int FirstPortToTry() {
    UDPsocket probe = SDLNet_UDP_Open(0);
    if (!probe) return 0;
    IPaddress *local = SDLNet_UDP_GetPeerAddress(probe, -1);
    const int port = local ? SDLNet_Read16(&local->port) : 0;
    SDLNet_UDP_Close(probe);
    return port;
}

// The local port of a socket of the test.
inline int PortOf(UDPsocket socket) {
    IPaddress *local = socket ? SDLNet_UDP_GetPeerAddress(socket, -1) : nullptr;
    return local ? SDLNet_Read16(&local->port) : 0;
}

// The port a program's output reports its socket opened on. The socket's
// own report, "UDP port PORT: receive buffer of N bytes", names the port it
// holds, the one the system picked for net_port 0 too. Until that line is
// out: the program prints "Opening IP socket: HOST:PORT" for each port it
// tries, a warning for each that failed, and "Hostname: ..." after the one
// that opened (developer messages may come between). 0 when it reports none
// (yet), or only port 0 asked for.
inline int ReportedPort(const std::string &output) {
    int tried = 0, opened = 0;
    size_t line = 0;
    while (line < output.size()) {
        size_t end = output.find('\n', line);
        if (end == std::string::npos) break;  // a line still being written
        const std::string text = output.substr(line, end - line);
        line = end + 1;
        if (text.rfind("UDP port ", 0) == 0 && text.find(": receive buffer of ") != std::string::npos) {
            if (const int port = std::atoi(text.c_str() + 9)) return port;
        } else if (text.rfind("Opening IP socket: ", 0) == 0) {
            tried = std::atoi(text.c_str() + text.rfind(':') + 1);
        } else if (text.rfind("WARNING: UDP_OpenSocket", 0) == 0 ||
                   text == "WARNING: Couldn't allocate IP port") {
            tried = 0;
        } else if (text.rfind("Hostname: ", 0) == 0 && tried && !opened) {
            opened = tried;
        }
    }
    return opened;
}

// Waits (for a busy machine, generously) until the program writing the log
// reports its port; 0 when it did not.
inline int WaitForReportedPort(const std::filesystem::path &log, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const std::string text = ReadFile(log);
        if (const int port = ReportedPort(text)) return port;
        if (text.find("WARNING: Couldn't allocate IP port\n") != std::string::npos) return 0;
        if (std::chrono::steady_clock::now() > deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Whether two addresses are the same sender (host and port, both in
// network order as SDL_net keeps them).
inline bool SameSender(const IPaddress &a, const IPaddress &b) { return a.host == b.host && a.port == b.port; }
inline bool SameSender(const sockaddr_in &a, const sockaddr_in &b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// 127.0.0.1 and the port, as SDL_net addresses it.
inline IPaddress LoopbackAddress(int port) {
    IPaddress address;
    SDLNet_ResolveHost(&address, "127.0.0.1", static_cast<Uint16>(port));
    return address;
}

}  // namespace zaln::test
