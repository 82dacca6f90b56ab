// Network addresses, the loopback queues, datagrams, connectionless packets
// and the net channel.
//
// A net channel numbers every packet it sends, discards duplicated and
// out-of-order packets on receipt, and splits a message of up to MAX_MSGLEN
// bytes into fragments of NETCHAN_FRAGMENT_SIZE bytes that the receiver
// reassembles. The payload is opaque here.
#pragma once

#include "common/types.h"
#include "common/msg.h"

// ---------------------------------------------------------------------------
// Addresses

enum netAddressType_t {
    ADDR_BOT = 0,            // a bot client: no socket, never sent to
    ADDR_BAD = 1,            // could not be parsed or resolved: never sent to
    ADDR_LOOPBACK = 2,       // the other half of this program
    ADDR_BROADCAST = 3,      // IP broadcast
    ADDR_IP = 4,             // IPv4 address and port
    ADDR_IPX = 5,
    ADDR_BROADCAST_IPX = 6,
};

struct netAddress_t {
    int type;        // netAddressType_t
    byte ip[4];
    byte ipx[10];
    uint16_t port;   // network byte order
};
static_assert(sizeof(netAddress_t) == 20);
static_assert(offsetof(netAddress_t, ip) == 4);
static_assert(offsetof(netAddress_t, ipx) == 8);
static_assert(offsetof(netAddress_t, port) == 18);

inline constexpr int NET_DEFAULT_PORT = 27960;

// The text of an address, in a 64-byte static buffer overwritten by the next call.
const char *NET_AddressToText(const netAddress_t *address);
// 1 when equal, port included.
int NET_CompareAdr(const netAddress_t *a, const netAddress_t *b);
// 1 when equal without the port.
int NET_CompareBaseAdr(const netAddress_t *a, const netAddress_t *b);
int NET_IsLoopbackAddress(const netAddress_t *address);
// "localhost", a host name or a dotted address, with an optional ":port"
// (27960 without one). 1 on success; on failure the type is ADDR_BAD.
int NET_ParseAddress(const char *text, netAddress_t *address);

// ---------------------------------------------------------------------------
// Datagrams and the loopback queues

enum netSide_t {
    NETSIDE_CLIENT = 0,
    NETSIDE_SERVER = 1,
};

// Bytes of a sequenced packet's header: sequence, qport (from the client
// side), fragment start and fragment length (in fragments).
inline constexpr int NETCHAN_MAX_HEADER = 10;
inline constexpr int NETCHAN_FRAGMENT_SIZE = 1300;
// The buffer a sequenced packet (a whole message below the fragment size,
// or one fragment) is built in.
inline constexpr int NETCHAN_DATAGRAM_BUFFER = 1400;
// The largest connectionless text after the four 0xFF bytes (with its NUL).
inline constexpr int NET_CONNECTIONLESS_TEXT = MAX_MSGLEN - 4;
// What a receive buffer must hold: the largest datagram any sender here
// builds, and a reassembled message of MAX_MSGLEN bytes behind its 4-byte
// sequence. Every buffer that datagrams are received into (the platform's
// UDP receive, the event loop's packet message, a loopback slot) has this
// size.
inline constexpr int NET_PACKET_BUFFER = MAX_MSGLEN + NETCHAN_MAX_HEADER;

inline constexpr int LOOPBACK_SLOTS = 16;

// How far ahead of the last accepted packet a sequence may be: as many as
// the peer can have sent, and all of them been lost, since that packet came.
// A peer sends one message a frame, and a frame lasts a millisecond at the
// least; a server also answers a client's packet at once now and then (a
// gamestate sent again): two messages a millisecond is more than any peer
// sends. (The fragments of a message share its sequence.) The margin covers
// what the receiver's clock does not see: the frame time it reads is up to
// a frame old, and packets come late by different amounts. A packet further
// ahead is no packet of the peer's, but a sender that put the peer's
// address and qport on it: taken, it would carry the channel past every
// later packet of the peer's (and, on the server, move the peer's return
// address to the sender). A peer's own packet refused this way (it sent
// faster than the rule allows, or the receiver read late packets that had
// waited long) is taken once time has caught up: the peer's sequences grow
// more slowly than the allowance.
inline constexpr int NETCHAN_MAX_SEQUENCES_PER_MSEC = 2;
inline constexpr int NETCHAN_SEQUENCE_MARGIN = 256;

// How long the peer's own port must have been quiet before a packet from
// another port of the peer's host may reach the channel. The bound above
// holds for one packet, but a sender on the peer's host loses nothing by a
// wrong guess: a ramp of sequences from its own port would find the peer's
// and then, each taken packet starting a new allowance, stay ahead of it
// step after step, taking the peer's return address with it. So while the
// peer's port is live nothing from another port touches the channel; a
// router that gave the peer a new port has stopped using the old one, and
// once that has been quiet this long, the first in-order packet within the
// bound from the new port moves the channel there.
// A live peer never looks quiet this long: in a game a client sends 15
// packets a second at the least, and while it waits for its gamestate once
// a second, so this is two such packets lost in a row and a slow frame. A
// peer that really stops (a map load, a stopped process) looks quiet, which
// only lets another port in under the rule above: its own port is always
// taken back. Short enough that a client behind a router that moved it
// plays on within a few seconds (meanwhile its packets are dropped, and it
// sees no snapshots).
inline constexpr int NETCHAN_PORT_QUIET_MSEC = 3000;

// Sends one datagram from side to an address: into the other side's
// loopback queue, nowhere (bots, bad addresses) or through UDP.
void NET_SendDatagram(int side, int length, const void *data, const netAddress_t *to);
// Four 0xFF bytes and the formatted text, without its NUL.
void NET_SendConnectionlessText(int side, const netAddress_t *to, const char *format, ...) ZALN_PRINTF(3, 4);
// Four 0xFF bytes and the data, compressed from offset 12 of the packet on.
void NET_SendConnectionlessData(int side, const netAddress_t *to, const byte *data, int length);
// Takes the next datagram queued for side into msg (its length set to the
// datagram's); from becomes a loopback address. 0 when none waits.
int NET_TakeLoopbackPacket(int side, netAddress_t *from, msg_t *msg);

// ---------------------------------------------------------------------------
// The net channel

struct netChannel_t {
    int side;                    // netSide_t
    int droppedCount;            // packets missing just before the last accepted one
    netAddress_t peer;
    int qport;                   // the client's qport
    int lastReceivedSequence;    // last accepted packet or completed message
    int lastReceivedTime;        // comFrameTime when it was accepted (or the channel opened)
    int lastPeerPortTime;        // comFrameTime of the last in-order packet from the peer's own address (or the open)
    int nextSendSequence;        // of the next message sent

    int reassemblySequence;      // the message being reassembled
    int fragmentLength;          // bytes of it gathered so far
    byte reassemblyBuffer[MAX_MSGLEN];

    int pendingFragments;        // a fragmented send is unfinished
    int pendingStart;            // offset of the next fragment to send
    int pendingLength;
    byte pendingBuffer[MAX_MSGLEN];
};

// Registers showpackets, showdrop and net_qport (the decimal text of port & 0xFFFF).
void Netchan_Startup(int port);
void Netchan_Open(int side, netChannel_t *channel, const netAddress_t *peer, int qport);
// Sends a whole message of at most MAX_MSGLEN bytes; 1300 bytes or more go
// out in fragments, the first at once.
void Netchan_Transmit(netChannel_t *channel, int length, const byte *data);
void Netchan_SendNextFragment(netChannel_t *channel);
// 1 when msg now holds a whole message: its 4-byte sequence, then the
// payload at readOffset. msg must hold NET_PACKET_BUFFER bytes for the
// largest message to arrive. The time is comFrameTime.
int Netchan_Receive(netChannel_t *channel, msg_t *msg);
// Netchan_Receive for a datagram from `from`, which the caller matched to
// the channel's peer without its port. From the peer's own address it is
// Netchan_Receive. From another port it is refused untouched while the
// peer's port is live (Netchan_PeerPortQuiet); after that it is read as
// the peer's, and a whole message taken moves the peer there.
int Netchan_ReceiveFrom(netChannel_t *channel, const netAddress_t *from, msg_t *msg);
// 1 when no in-order packet came from the peer's own address for
// NETCHAN_PORT_QUIET_MSEC (comFrameTime).
int Netchan_PeerPortQuiet(const netChannel_t *channel);
// How far ahead of the last accepted sequence the channel takes one now.
int Netchan_AllowedGap(const netChannel_t *channel);

// The coding of a sequenced payload between client and server: bytes start
// to end - 1 of data are XORed with a key stream that starts at key and
// takes in the characters of text (a reliable command both ends know) in
// turn. Coding and decoding are the same operation.
void Netchan_CodePayload(byte *data, int start, int end, int key, const char *text);
