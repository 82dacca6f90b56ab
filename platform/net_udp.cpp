// UDP networking: one IPv4 socket bound to all interfaces, opened and read
// with the system's own calls (so that its receive buffer can be sized and
// each datagram taken with a single read), and SDL_net for what it adds on
// top: the socket layer's start-up (winsock's on Windows), host name
// resolution and the host's own address list for the LAN test.

#include <SDL2/SDL_net.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "common/common.h"
#include "platform/platform.h"

namespace {

#if defined(_WIN32)
using sysSocket_t = SOCKET;
const sysSocket_t NO_SOCKET = INVALID_SOCKET;
using sysSockLen_t = int;
#else
using sysSocket_t = int;
constexpr sysSocket_t NO_SOCKET = -1;
using sysSockLen_t = socklen_t;
#endif

sysSocket_t ipSocket = NO_SOCKET;
bool networkingEnabled;
bool sdlNetReady;

// Whether a datagram was received since NET_Sleep last waited, and when
// that wait ended.
bool receivedSinceWait;
std::chrono::steady_clock::time_point lastWake;
// A busy socket is looked at again this long after the last look, whatever
// arrives in between.
constexpr std::chrono::milliseconds NET_BUSY_POLL{1};

// The receive buffer the socket asks for. The system default (208 KB on
// Linux) holds a few hundred small datagrams: a few milliseconds of a flood
// of connects, so a server that is not scheduled for that long (a crowded
// machine) loses what its players send meanwhile, a quit among it. This
// holds several thousand. The system may grant less (Linux at most
// net.core.rmem_max, unless the process may pass that limit).
constexpr int NET_RECEIVE_BUFFER_BYTES = 8 * 1024 * 1024;
int receiveBufferAsked = NET_RECEIVE_BUFFER_BYTES;
bool receiveBufferMayForce = true;

// The setting that raises the system's cap on a socket's receive buffer,
// for the warning when the cap cut the request; none where no setting is
// known.
#if defined(__linux__)
const char *const NET_RECEIVE_LIMIT_SETTING = "net.core.rmem_max";
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
const char *const NET_RECEIVE_LIMIT_SETTING = "kern.ipc.maxsockbuf";
#else
const char *const NET_RECEIVE_LIMIT_SETTING = nullptr;
#endif

byte localAddresses[NET_MAX_LOCAL_ADDRESSES][4];
int32_t localAddressCount;

// The text of the socket layer's last error.
const char *NET_ErrorText() {
#if defined(_WIN32)
    static char text[256];
    const int code = WSAGetLastError();
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code), 0, text,
                        sizeof(text), nullptr)) {
        Com_sprintf(text, sizeof(text), "socket error %i", code);
    }
    // The system's text ends in a line break.
    for (size_t n = strlen(text); n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'); n--) text[n - 1] = '\0';
    return text;
#else
    return std::strerror(errno);
#endif
}

// Whether the last call failed only because nothing was waiting (or a
// signal came first).
bool NET_NothingWaiting() {
#if defined(_WIN32)
    const int code = WSAGetLastError();
    return code == WSAEWOULDBLOCK || code == WSAEINTR;
#else
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
#endif
}

void NET_CloseSystemSocket(sysSocket_t socket) {
#if defined(_WIN32)
    closesocket(socket);
#else
    close(socket);
#endif
}

// Makes the socket's calls return at once rather than wait, and keeps it
// out of programs this one starts.
bool NET_MakeNonBlocking(sysSocket_t socket) {
#if defined(_WIN32)
    u_long on = 1;
    return ioctlsocket(socket, FIONBIO, &on) == 0;
#else
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    fcntl(socket, F_SETFD, FD_CLOEXEC);
    return true;
#endif
}

// Opens a non-blocking IPv4 UDP socket bound to port (0: one the system
// picks) on all local interfaces, allowed to send broadcasts. NO_SOCKET on
// failure, the reason in *error.
sysSocket_t NET_OpenUdpSocket(uint16_t port, const char **error) {
    sysSocket_t s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == NO_SOCKET) {
        *error = NET_ErrorText();
        return NO_SOCKET;
    }
    int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (!NET_MakeNonBlocking(s) ||
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&on), sizeof(on)) != 0 ||
        bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        *error = NET_ErrorText();
        NET_CloseSystemSocket(s);
        return NO_SOCKET;
    }
    return s;
}

// The port the socket is bound to; 0 when the system does not say.
int NET_BoundPort(sysSocket_t socket) {
    sockaddr_in bound{};
    sysSockLen_t length = sizeof(bound);
    if (getsockname(socket, reinterpret_cast<sockaddr *>(&bound), &length) != 0 || bound.sin_family != AF_INET) return 0;
    return ntohs(bound.sin_port);
}

// The receive buffer the system holds for the socket, in the terms of a
// request: Linux reports twice what it took (the other half is its
// bookkeeping), other systems what they took.
int NET_ReceiveBufferBytes(sysSocket_t socket) {
    int size = 0;
    sysSockLen_t length = sizeof(size);
    if (getsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&size), &length) != 0) return 0;
#if defined(__linux__)
    size /= 2;
#endif
    return size;
}

// Asks for the larger receive buffer and prints what the system granted;
// where that is less than asked, a warning names the setting that allows
// more. A process allowed to pass the system's limit (on Linux, one with
// CAP_NET_ADMIN) does so; any other is quietly refused and keeps what the
// limit allows.
void NET_SizeReceiveBuffer(sysSocket_t socket, int port) {
    const int asked = receiveBufferAsked;
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&asked), sizeof(asked));
    int granted = NET_ReceiveBufferBytes(socket);
#if defined(SO_RCVBUFFORCE)
    if (granted < asked && receiveBufferMayForce &&
        setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof(asked)) == 0) {
        granted = NET_ReceiveBufferBytes(socket);
    }
#endif
    Com_PrintMessage("UDP port %i: receive buffer of %i bytes\n", port, granted);
    if (granted >= asked) return;
    if (NET_RECEIVE_LIMIT_SETTING) {
        // Linux caps the request itself at the setting; BSD counts its
        // bookkeeping in too, so there the setting must be somewhat larger.
        Com_PrintMessage("WARNING: the system granted a UDP receive buffer of %i bytes, not the %i asked; "
                         "raise %s to %i or more to allow them\n",
                         granted, asked, NET_RECEIVE_LIMIT_SETTING, asked);
    } else {
        Com_PrintMessage("WARNING: the system granted a UDP receive buffer of %i bytes, not the %i asked\n", granted,
                         asked);
    }
}

void AddressFromSystem(const sockaddr_in &sender, netAddress_t *address) {
    memset(address, 0, sizeof(*address));
    address->type = ADDR_IP;
    memcpy(address->ip, &sender.sin_addr.s_addr, 4);  // network order: first byte first
    address->port = sender.sin_port;                  // network order, as netAddress_t keeps it
}

}  // namespace

void NET_Init() {
    if (SDLNet_Init() < 0) {
        Com_PrintMessage("WARNING: Failed to initialize SDL_net: %s\n", SDLNet_GetError());
        return;
    }
    sdlNetReady = true;
    Com_PrintMessage("SDL_net initialized.\n");
    Cvar_Get("net_noudp", "0", CVF_SAVED | CVF_LATCHED);
    NET_Config(true);
}

void NET_Config(bool enable) {
    cvarEntry_t *existing = Cvar_Lookup("net_noudp");
    bool wasModified = existing && existing->modified;
    cvarEntry_t *noUdp = Cvar_Get("net_noudp", "0", CVF_SAVED | CVF_LATCHED);
    bool wanted = enable && noUdp->integer == 0;

    bool closeSocket;
    if (wanted != networkingEnabled) {
        networkingEnabled = wanted;
        closeSocket = !wanted;
    } else if (wasModified) {
        closeSocket = wanted;
    } else {
        return;
    }
    if (closeSocket && ipSocket != NO_SOCKET) {
        NET_CloseSystemSocket(ipSocket);
        ipSocket = NO_SOCKET;
    }
    if (wanted && noUdp->integer == 0 && ipSocket == NO_SOCKET) NET_OpenIPSocket();
}

void NET_Restart_f() { NET_Config(networkingEnabled); }

void NET_SetReceiveBufferRequest(int bytes, bool mayPassLimit) {
    receiveBufferAsked = bytes > 0 ? bytes : NET_RECEIVE_BUFFER_BYTES;
    receiveBufferMayForce = mayPassLimit;
}

void NET_Sleep(int msec) {
    if (msec <= 0) return;
    // A socket that had datagrams since the last wait is busy: it is looked
    // at again a millisecond after the last look, not woken for by every
    // datagram, so that a busy server reads the datagrams of each
    // millisecond in one pass and none waits longer. A quiet socket wakes
    // the loop at its first datagram.
    if (receivedSinceWait) {
        receivedSinceWait = false;
        std::this_thread::sleep_until(lastWake + NET_BUSY_POLL);
        lastWake = std::chrono::steady_clock::now();
        return;
    }
    if (ipSocket == NO_SOCKET) {
        SDL_Delay(static_cast<Uint32>(msec));
    } else {
        // Returns early on a datagram; an error (a signal) just ends the wait.
#if defined(_WIN32)
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(ipSocket, &readable);
        timeval timeout{msec / 1000, (msec % 1000) * 1000};
        select(0, &readable, nullptr, nullptr, &timeout);
#else
        pollfd waitOn{ipSocket, POLLIN, 0};
        poll(&waitOn, 1, msec);
#endif
    }
    lastWake = std::chrono::steady_clock::now();
}

void NET_OpenIPSocket() {
    cvarEntry_t *netIp = Cvar_Get("net_ip", "localhost", CVF_LATCHED);
    char defaultPort[16];
    Com_sprintf(defaultPort, sizeof(defaultPort), "%i", NET_DEFAULT_PORT);
    cvarEntry_t *netPort = Cvar_Get("net_port", defaultPort, CVF_LATCHED);
    int firstPort = netPort->integer;

    int port = firstPort;
    for (;; port++) {
        Com_PrintMessage("Opening IP socket: %s:%i\n", netIp->string, port);
        const char *error = "";
        ipSocket = NET_OpenUdpSocket(static_cast<uint16_t>(port), &error);
        if (ipSocket != NO_SOCKET) break;
        Com_PrintMessage("WARNING: UDP_OpenSocket: socket: %s\n", error);
        if (port - firstPort + 1 >= NET_PORT_TRIES) {
            Com_PrintMessage("WARNING: Couldn't allocate IP port\n");
            return;
        }
    }
    // The port that opened: the one tried, or, for port 0, the one the
    // system picked.
    const int bound = NET_BoundPort(ipSocket);
    if (bound != 0) port = bound;
    Cvar_ForceSetNumber("net_port", static_cast<float>(port));

    IPaddress any;
    SDLNet_ResolveHost(&any, nullptr, 0);
    const char *hostName = SDLNet_ResolveIP(&any);
    Com_PrintMessage("Hostname: %s\n", hostName ? hostName : "localhost");

    IPaddress found[NET_MAX_LOCAL_ADDRESSES];
    int count = SDLNet_GetLocalAddresses(found, NET_MAX_LOCAL_ADDRESSES);
    if (count < 0) count = 0;
    if (count > NET_MAX_LOCAL_ADDRESSES) count = NET_MAX_LOCAL_ADDRESSES;
    localAddressCount = count;
    for (int i = 0; i < count; i++) {
        memcpy(localAddresses[i], &found[i].host, 4);
        const byte *b = localAddresses[i];
        Com_PrintMessage("IP: %i.%i.%i.%i\n", b[0], b[1], b[2], b[3]);
    }
    NET_SizeReceiveBuffer(ipSocket, port);
}

bool NET_GetPacket(netAddress_t *from, msg_t *msg) {
    if (ipSocket == NO_SOCKET) return false;
    sockaddr_in sender{};
    sysSockLen_t senderLength = sizeof(sender);
    char *const data = reinterpret_cast<char *>(msg->data);
    // A datagram longer than the buffer is cut to it. Linux tells its whole
    // length (MSG_TRUNC); elsewhere a datagram that fills the whole buffer
    // may have been cut, so such a one counts as oversize too. Receive
    // buffers are sized above the largest datagram a peer sends
    // (NET_PACKET_BUFFER).
#if defined(_WIN32)
    int got = recvfrom(ipSocket, data, msg->maxsize, 0, reinterpret_cast<sockaddr *>(&sender), &senderLength);
    if (got == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) got = msg->maxsize;
#elif defined(__linux__)
    const ssize_t got = recvfrom(ipSocket, data, static_cast<size_t>(msg->maxsize), MSG_TRUNC,
                                 reinterpret_cast<sockaddr *>(&sender), &senderLength);
#else
    const ssize_t got = recvfrom(ipSocket, data, static_cast<size_t>(msg->maxsize), 0,
                                 reinterpret_cast<sockaddr *>(&sender), &senderLength);
#endif
    if (got < 0) {
        if (!NET_NothingWaiting()) Com_PrintMessage("NET_GetPacket: %s\n", NET_ErrorText());
        return false;
    }

    receivedSinceWait = true;
    AddressFromSystem(sender, from);
    msg->readOffset = 0;
    if (got < msg->maxsize) {
        msg->length = static_cast<int>(got);
        return true;
    }
    Com_PrintMessage("Oversize packet from %s\n", NET_AddressToText(from));
    return false;
}

void Sys_SendPacket(int length, const void *data, const netAddress_t *to) {
    if (to->type != ADDR_BROADCAST && to->type != ADDR_IP && to->type != ADDR_BROADCAST_IPX) {
        Com_RaiseError(ERRLVL_FATAL, "Sys_SendPacket: bad address type");
    }
    if (ipSocket == NO_SOCKET) return;
    // An IPX broadcast has no UDP destination: nothing to send it to.
    if (to->type == ADDR_BROADCAST_IPX) return;

    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    if (to->type == ADDR_BROADCAST) {
        destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    } else {
        memcpy(&destination.sin_addr.s_addr, to->ip, 4);
    }
    destination.sin_port = to->port;  // both in network order

#if defined(_WIN32)
    const int sent = sendto(ipSocket, static_cast<const char *>(data), length, 0,
                            reinterpret_cast<const sockaddr *>(&destination), sizeof(destination));
#else
    const ssize_t sent = sendto(ipSocket, data, static_cast<size_t>(length), 0,
                                reinterpret_cast<const sockaddr *>(&destination), sizeof(destination));
#endif
    if (sent != length) Com_PrintMessage("NET_SendPacket: %s\n", sent < 0 ? NET_ErrorText() : "datagram cut short");
}

bool Sys_StringToAdr(const char *text, netAddress_t *address) {
    if (!sdlNetReady) {
        // Resolution works without a socket; SDL_net only needs its start-up.
        if (SDLNet_Init() < 0) return false;
        sdlNetReady = true;
    }
    IPaddress ip;
    if (SDLNet_ResolveHost(&ip, text, 0) != 0) return false;
    memset(address, 0, sizeof(*address));
    address->type = ADDR_IP;
    memcpy(address->ip, &ip.host, 4);  // network order: first byte first
    address->port = 0;
    return true;
}

bool Sys_IsLANAddress(const netAddress_t *address) {
    if (address->type == ADDR_LOOPBACK) return true;
    if (address->type != ADDR_IP) return false;
    const byte *b = address->ip;
    if (b[0] == 127 && b[1] == 0 && b[2] == 0 && b[3] == 1) return true;

    for (int i = 0; i < localAddressCount; i++) {
        const byte *l = localAddresses[i];
        if (b[0] < 128) {
            if (l[0] == b[0]) return true;
        } else if (b[0] < 192) {
            if (l[0] == b[0] && l[1] == b[1]) return true;
            if (b[0] == 172 && l[0] == 172 && b[1] >= 16 && b[1] <= 31 && l[1] >= 16 && l[1] <= 31) return true;
        } else {
            if (l[0] == b[0] && l[1] == b[1] && l[2] == b[2]) return true;
            if (b[0] == 192 && b[1] == 168 && l[0] == 192 && l[1] == 168) return true;
        }
    }
    return false;
}

void Sys_ShowIP() {
    for (int i = 0; i < localAddressCount; i++) {
        const byte *b = localAddresses[i];
        Com_PrintMessage("IP: %i.%i.%i.%i\n", b[0], b[1], b[2], b[3]);
    }
}

void Sys_SetLocalAddresses(const byte (*addresses)[4], int count) {
    if (count < 0) count = 0;
    if (count > NET_MAX_LOCAL_ADDRESSES) count = NET_MAX_LOCAL_ADDRESSES;
    for (int i = 0; i < count; i++) memcpy(localAddresses[i], addresses[i], 4);
    localAddressCount = count;
}
