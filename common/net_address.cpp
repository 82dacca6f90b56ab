// Network addresses: text form, comparison and parsing.

#include "common/common.h"
#include "platform/platform.h"

namespace {

// Builds the value from the bytes in memory order, high byte first, so the host's own byte order
// does not matter: bytes 0x12, 0x34 give 0x1234, or 4660.
inline int PortToHost(uint16_t port) {
    const byte *b = reinterpret_cast<const byte *>(&port);
    return (b[0] << 8) | b[1];
}

inline uint16_t PortToNetwork(int port) {
    uint16_t value;
    byte *b = reinterpret_cast<byte *>(&value);
    // The masks keep the low 16 bits, so 65537 is stored as port 1.
    b[0] = static_cast<byte>((port >> 8) & 0xFF);
    b[1] = static_cast<byte>(port & 0xFF);
    return value;
}

}  // namespace

// The result lives in one static buffer that the next call overwrites. To print two addresses in
// one message, copy the first out, as Netchan_ReceiveFrom does.
const char *NET_AddressToText(const netAddress_t *address) {
    static char text[64];
    unsigned short port = static_cast<unsigned short>(PortToHost(address->port));
    if (address->type == ADDR_LOOPBACK) {
        Com_sprintf(text, sizeof(text), "loopback");
    } else if (address->type == ADDR_BOT) {
        Com_sprintf(text, sizeof(text), "bot");
    } else if (address->type == ADDR_IP) {
        Com_sprintf(text, sizeof(text), "%i.%i.%i.%i:%hu", address->ip[0], address->ip[1], address->ip[2],
                    address->ip[3], port);
    } else {
        const byte *x = address->ipx;
        Com_sprintf(text, sizeof(text), "%02x%02x%02x%02x.%02x%02x%02x%02x%02x%02x:%hu", x[0], x[1], x[2], x[3],
                    x[4], x[5], x[6], x[7], x[8], x[9], port);
    }
    return text;
}

namespace {

// Ports are compared as stored, since equality needs no byte swap. Loopback addresses match
// whatever their ports; two ADDR_BOT or ADDR_BAD addresses print the warning and count as
// different.
int CompareAddresses(const netAddress_t *a, const netAddress_t *b, bool withPort, const char *warning) {
    if (a->type != b->type) return 0;
    if (a->type == ADDR_LOOPBACK) return 1;
    if (a->type == ADDR_IP) {
        return memcmp(a->ip, b->ip, sizeof(a->ip)) == 0 && (!withPort || a->port == b->port);
    }
    if (a->type == ADDR_IPX) {
        return memcmp(a->ipx, b->ipx, sizeof(a->ipx)) == 0 && (!withPort || a->port == b->port);
    }
    Com_PrintMessage("%s", warning);
    return 0;
}

}  // namespace

int NET_CompareAdr(const netAddress_t *a, const netAddress_t *b) {
    return CompareAddresses(a, b, true, "NET_CompareAdr: bad address type\n");
}

int NET_CompareBaseAdr(const netAddress_t *a, const netAddress_t *b) {
    return CompareAddresses(a, b, false, "NET_CompareBaseAdr: bad address type\n");
}

int NET_IsLoopbackAddress(const netAddress_t *address) { return address->type == ADDR_LOOPBACK; }

int NET_ParseAddress(const char *text, netAddress_t *address) {
    // Only the bare word matches; "localhost:4000" goes on to the lookup below.
    if (!strcmp(text, "localhost")) {
        memset(address, 0, sizeof(*address));
        address->type = ADDR_LOOPBACK;
        return 1;
    }
    char base[MAX_STRING_CHARS];
    Ko_strncpyz(base, text, sizeof(base));
    char *colon = strchr(base, ':');
    if (colon) *colon = 0;

    if (!Sys_StringToAdr(base, address)) {
        address->type = ADDR_BAD;
        return 0;
    }
    if (address->ip[0] == 255 && address->ip[1] == 255 && address->ip[2] == 255 && address->ip[3] == 255) {
        address->type = ADDR_BAD;
        return 0;
    }
    int port = colon ? atoi(colon + 1) : NET_DEFAULT_PORT;
    address->port = PortToNetwork(port);
    return 1;
}
