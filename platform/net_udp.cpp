// UDP networking over SDL_net: one IPv4 socket bound to all interfaces,
// host name resolution, the local address list and the LAN test.

#include <SDL2/SDL_net.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#if !defined(_WIN32)
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "common/common.h"
#include "platform/platform.h"

namespace {

UDPsocket ipSocket;
// The system's handle of ipSocket, once confirmed (NET_TakeSystemSocket);
// -1 where it is not known, and SDL_net then reads the socket.
int ipHandle = -1;
bool networkingEnabled;
bool sdlNetReady;

// One packet record for every send and receive. It owns no buffer: its data
// pointer is set to the caller's buffer, and its capacity to that buffer's
// size, before each use.
UDPpacket packetRecord;

// The set NET_Sleep waits on, and the socket it holds (the set is made
// again when the socket has changed).
SDLNet_SocketSet waitSet;
UDPsocket waitSetSocket;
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
// holds several thousand; the system may grant less (Linux grants at most
// twice net.core.rmem_max).
constexpr int NET_RECEIVE_BUFFER_BYTES = 8 * 1024 * 1024;

byte localAddresses[NET_MAX_LOCAL_ADDRESSES][4];
int32_t localAddressCount;

void AddressFromSdl(const IPaddress &ip, netAddress_t *address) {
    memset(address, 0, sizeof(*address));
    address->type = ADDR_IP;
    memcpy(address->ip, &ip.host, 4);  // network order: first byte first
    address->port = ip.port;
}

// Finds the system's handle of the socket SDL_net opened on port, asks for
// the larger receive buffer there and prints what was granted. SDL_net
// gives no access to the system's socket, so its handle is taken from the
// head of SDL_net's socket record (a ready flag, then the handle) and used
// only once the system confirms that it is a datagram socket bound to that
// port. With the handle, datagrams are read from it directly: SDL_net's
// own read asks the system whether the socket is ready before every
// datagram, which costs as much again as the read itself, and a flood
// makes every datagram count. -1 when the handle is not known.
int NET_TakeSystemSocket(UDPsocket socket, int port) {
#if defined(_WIN32)
    (void)socket;
    (void)port;
    return -1;
#else
    struct sdlNetSocketHead_t {
        int ready;
        int handle;
    } head;
    std::memcpy(&head, socket, sizeof(head));
    int type = 0;
    socklen_t length = sizeof(type);
    sockaddr_in bound{};
    socklen_t boundLength = sizeof(bound);
    if (getsockopt(head.handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM ||
        getsockname(head.handle, reinterpret_cast<sockaddr *>(&bound), &boundLength) != 0 ||
        bound.sin_family != AF_INET || ntohs(bound.sin_port) != port) {
        Com_PrintMessage("WARNING: the UDP socket's receive buffer keeps the system's size\n");
        return -1;
    }
    int wanted = NET_RECEIVE_BUFFER_BYTES;
    setsockopt(head.handle, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof(wanted));
    int granted = 0;
    length = sizeof(granted);
    getsockopt(head.handle, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    Com_PrintMessage("UDP receive buffer: %i bytes\n", granted);
    return head.handle;
#endif
}

// Reads one datagram from the system's socket into the packet record: 1
// when one was read (its length the datagram's whole length, which may
// exceed the record's room), 0 when none waits, -1 on an error.
int NET_ReadSystemSocket(UDPpacket *packet) {
#if defined(_WIN32)
    (void)packet;
    return -1;
#else
    sockaddr_in sender{};
    socklen_t senderLength = sizeof(sender);
    const ssize_t got = recvfrom(ipHandle, packet->data, static_cast<size_t>(packet->maxlen), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr *>(&sender), &senderLength);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        SDLNet_SetError("%s", std::strerror(errno));
        return -1;
    }
    packet->address.host = sender.sin_addr.s_addr;  // both in network order
    packet->address.port = sender.sin_port;
    packet->len = static_cast<int>(std::min<ssize_t>(got, INT32_MAX));
    return 1;
#endif
}

}  // namespace

void NET_Init() {
    if (SDLNet_Init() < 0) {
        Com_PrintMessage("WARNING: Failed to initialize SDL_net: %s\n", SDLNet_GetError());
        return;
    }
    sdlNetReady = true;
    packetRecord.maxlen = MAX_MSGLEN;
    packetRecord.len = 0;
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
    if (closeSocket && ipSocket) {
        SDLNet_UDP_Close(ipSocket);
        ipSocket = nullptr;
        ipHandle = -1;
    }
    if (wanted && noUdp->integer == 0 && !ipSocket) NET_OpenIPSocket();
}

void NET_Restart_f() { NET_Config(networkingEnabled); }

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
    if (ipSocket && ipSocket != waitSetSocket) {
        if (waitSet) SDLNet_FreeSocketSet(waitSet);
        waitSetSocket = nullptr;
        waitSet = SDLNet_AllocSocketSet(1);
        if (waitSet && SDLNet_UDP_AddSocket(waitSet, ipSocket) == 1) waitSetSocket = ipSocket;
    }
    if (!ipSocket || ipSocket != waitSetSocket) SDL_Delay(static_cast<Uint32>(msec));
    // Returns early on a datagram; an error (a signal) just ends the wait.
    else SDLNet_CheckSockets(waitSet, static_cast<Uint32>(msec));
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
        ipSocket = SDLNet_UDP_Open(static_cast<Uint16>(port));
        if (!ipSocket) Com_PrintMessage("WARNING: UDP_OpenSocket: socket: %s\n", SDLNet_GetError());
        if (ipSocket) break;
        if (port - firstPort + 1 >= NET_PORT_TRIES) {
            Com_PrintMessage("WARNING: Couldn't allocate IP port\n");
            return;
        }
    }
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
    ipHandle = NET_TakeSystemSocket(ipSocket, port);
}

bool NET_GetPacket(netAddress_t *from, msg_t *msg) {
    if (!ipSocket) return false;
    // SDL_net writes at most maxlen bytes and cuts a longer datagram to
    // that size without telling; a datagram that fills the whole buffer may
    // have been cut, so it counts as oversize. Receive buffers are sized
    // above the largest datagram a peer sends (NET_PACKET_BUFFER).
    packetRecord.data = msg->data;
    packetRecord.maxlen = msg->maxsize;
    packetRecord.len = 0;
    int result = ipHandle >= 0 ? NET_ReadSystemSocket(&packetRecord) : SDLNet_UDP_Recv(ipSocket, &packetRecord);
    if (result < 0) {
        Com_PrintMessage("NET_GetPacket: %s\n", SDLNet_GetError());
        return false;
    }
    if (result == 0) return false;

    receivedSinceWait = true;
    AddressFromSdl(packetRecord.address, from);
    msg->readOffset = 0;
    if (packetRecord.len >= 0 && packetRecord.len < msg->maxsize) {
        msg->length = packetRecord.len;
        return true;
    }
    Com_PrintMessage("Oversize packet from %s\n", NET_AddressToText(from));
    return false;
}

void Sys_SendPacket(int length, const void *data, const netAddress_t *to) {
    if (to->type != ADDR_BROADCAST && to->type != ADDR_IP && to->type != ADDR_BROADCAST_IPX) {
        Com_RaiseError(ERRLVL_FATAL, "Sys_SendPacket: bad address type");
    }
    if (!ipSocket) return;
    // An IPX broadcast has no UDP destination: nothing to send it to.
    if (to->type == ADDR_BROADCAST_IPX) return;

    IPaddress destination;
    if (to->type == ADDR_BROADCAST) {
        destination.host = INADDR_BROADCAST;
    } else {
        memcpy(&destination.host, to->ip, 4);
    }
    destination.port = to->port;

    packetRecord.channel = -1;
    packetRecord.data = static_cast<Uint8 *>(const_cast<void *>(data));
    packetRecord.len = length;
    packetRecord.maxlen = length;
    packetRecord.address = destination;
    if (SDLNet_UDP_Send(ipSocket, -1, &packetRecord) != 1) Com_PrintMessage("NET_SendPacket: %s\n", SDLNet_GetError());
}

bool Sys_StringToAdr(const char *text, netAddress_t *address) {
    if (!sdlNetReady) {
        // Resolution works without a socket; SDL_net only needs its start-up.
        if (SDLNet_Init() < 0) return false;
        sdlNetReady = true;
    }
    IPaddress ip;
    if (SDLNet_ResolveHost(&ip, text, 0) != 0) return false;
    AddressFromSdl(ip, address);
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
