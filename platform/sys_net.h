// UDP networking: the program's one IPv4 socket (the system's own, read a
// datagram a call), host name resolution and the host's own addresses for
// the LAN test (through SDL_net).
#pragma once

#include "common/types.h"
#include "common/msg.h"
#include "common/net.h"

inline constexpr int NET_PORT_TRIES = 10;         // ports tried from net_port on
inline constexpr int NET_MAX_LOCAL_ADDRESSES = 16;

// Brings SDL_net up and opens the socket (once, after Com_Startup).
void NET_Init();
// Opens or closes the socket to match the wanted state and net_noudp.
void NET_Config(bool enable);
// "net_restart".
void NET_Restart_f();
// Opens the socket on net_port or the next free of ten ports (0: a port the
// system picks), sets net_port to the port that opened, fills the local
// address list, and asks for a large receive buffer: "UDP port %i: receive
// buffer of %i bytes" tells what the system granted, and a warning follows
// where that is less than asked, naming the system setting that allows it.
void NET_OpenIPSocket();
// Sockets opened from now on ask for a receive buffer of this many bytes
// (0: the usual 8 MB) and, where mayPassLimit and the process is allowed
// to, pass the system's cap to get it. For tests of the report.
void NET_SetReceiveBufferRequest(int bytes, bool mayPassLimit);
// Receives at most one datagram into msg (whose buffer and maxsize the
// caller set up) and its sender into from. A datagram that does not fit
// the buffer with room to spare is reported and dropped, since the socket
// layer cuts it to the buffer.
bool NET_GetPacket(netAddress_t *from, msg_t *msg);
// Sends a datagram; a type with no UDP form (bot, bad, loopback, IPX) is fatal.
void Sys_SendPacket(int length, const void *data, const netAddress_t *to);
// Resolves a host name or dotted address into an ADDR_IP address with port 0.
bool Sys_StringToAdr(const char *text, netAddress_t *address);
bool Sys_IsLANAddress(const netAddress_t *address);
// "showip": prints the local address list.
void Sys_ShowIP();

// Replaces the local address list (as opening a socket fills it), so that
// the LAN rules can be checked against chosen networks.
void Sys_SetLocalAddresses(const byte (*addresses)[4], int count);
