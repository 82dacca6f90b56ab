// Datagrams, the loopback queues, connectionless packets and the net channel.
//
// Sequenced packet (raw, little-endian):
//   int32  sequence; bit 31 set when the packet is a fragment
//   uint16 qport             only from the client side
//   int16  fragment start    only in fragments
//   int16  fragment length   only in fragments
//   ...    payload: the whole message, or bytes [start, start + length) of it
// A fragment of exactly NETCHAN_FRAGMENT_SIZE bytes means more follow, so a
// message whose length is a multiple of the fragment size ends with an
// empty fragment.

#include "common/common.h"
#include "platform/platform.h"

namespace {

cvarEntry_t *showPackets;
cvarEntry_t *showDrop;
cvarEntry_t *netQport;

inline bool ShowPackets() { return showPackets && showPackets->integer; }
inline bool ShowDrops() { return (showDrop && showDrop->integer) || ShowPackets(); }

const char *SideName(int side) { return side == NETSIDE_CLIENT ? "client" : "server"; }

// The two loopback queues, indexed by the receiving side. A slot holds the
// largest datagram any receiver takes, so a long connectionless reply to
// this program's own client arrives whole.
struct loopbackSlot_t {
    byte data[NET_PACKET_BUFFER];
    int length;
};

struct loopbackQueue_t {
    loopbackSlot_t slots[LOOPBACK_SLOTS];
    int takenCount;
    int queuedCount;
};

loopbackQueue_t loopbackQueues[2];

void NET_QueueLoopback(int side, int length, const void *data) {
    if (length < 0 || length > NET_PACKET_BUFFER) {
        Com_PrintMessage("NET_SendDatagram: loopback datagram of %i bytes refused\n", length);
        return;
    }
    loopbackQueue_t &queue = loopbackQueues[(side ^ 1) & 1];
    loopbackSlot_t &slot = queue.slots[queue.queuedCount % LOOPBACK_SLOTS];
    if (length > 0) memcpy(slot.data, data, size_t(length));
    slot.length = length;
    queue.queuedCount++;
}

}  // namespace

// ---------------------------------------------------------------------------
// Datagrams

void NET_SendDatagram(int side, int length, const void *data, const netAddress_t *to) {
    const byte *bytes = static_cast<const byte *>(data);
    if (ShowPackets() && length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF && bytes[3] == 0xFF) {
        Com_PrintMessage("send packet %4i\n", length);
    }
    switch (to->type) {
    case ADDR_LOOPBACK:
        NET_QueueLoopback(side, length, data);
        break;
    case ADDR_BOT:
    case ADDR_BAD:
        break;
    default:
        Sys_SendPacket(length, data, to);
        break;
    }
}

void NET_SendConnectionlessText(int side, const netAddress_t *to, const char *format, ...) {
    static byte packet[4 + NET_CONNECTIONLESS_TEXT];
    memset(packet, 0xFF, 4);
    char *text = reinterpret_cast<char *>(packet + 4);
    va_list args;
    va_start(args, format);
    vsnprintf(text, NET_CONNECTIONLESS_TEXT, format, args);
    va_end(args);
    NET_SendDatagram(side, 4 + int(strlen(text)), packet, to);
}

void NET_SendConnectionlessData(int side, const netAddress_t *to, const byte *data, int length) {
    static byte packet[MAX_MSGLEN];
    if (length < 0 || 4 + length > MAX_MSGLEN) {
        Com_PrintMessage("NET_SendConnectionlessData: %i bytes do not fit a packet\n", length);
        return;
    }
    memset(packet, 0xFF, 4);
    if (length > 0) memcpy(packet + 4, data, size_t(length));
    msg_t msg;
    MSG_SetupRaw(&msg, packet, sizeof(packet));
    msg.length = 4 + length;
    Huffman_CompressMessage(&msg, 12);
    if (msg.overflowed) {
        Com_PrintMessage("NET_SendConnectionlessData: %i bytes do not fit a packet\n", length);
        return;
    }
    NET_SendDatagram(side, msg.length, packet, to);
}

int NET_TakeLoopbackPacket(int side, netAddress_t *from, msg_t *msg) {
    loopbackQueue_t &queue = loopbackQueues[side & 1];
    if (queue.queuedCount - queue.takenCount > LOOPBACK_SLOTS) queue.takenCount = queue.queuedCount - LOOPBACK_SLOTS;
    while (queue.takenCount < queue.queuedCount) {
        const loopbackSlot_t &slot = queue.slots[queue.takenCount % LOOPBACK_SLOTS];
        queue.takenCount++;
        if (slot.length > msg->maxsize) {
            Com_PrintMessage("NET_TakeLoopbackPacket: oversize packet of %i bytes\n", slot.length);
            continue;
        }
        if (slot.length > 0) memcpy(msg->data, slot.data, size_t(slot.length));
        msg->length = slot.length;
        msg->readOffset = 0;
        msg->bitPos = 0;
        memset(from, 0, sizeof(*from));
        from->type = ADDR_LOOPBACK;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The net channel

void Netchan_Startup(int port) {
    showPackets = Cvar_Get("showpackets", "0", CVF_TEMPORARY);
    showDrop = Cvar_Get("showdrop", "0", CVF_TEMPORARY);
    char text[16];
    Com_sprintf(text, sizeof(text), "%i", port & 0xFFFF);
    netQport = Cvar_Get("net_qport", text, CVF_WRITE_PROTECTED);
}

void Netchan_Open(int side, netChannel_t *channel, const netAddress_t *peer, int qport) {
    memset(channel, 0, sizeof(*channel));
    channel->side = side;
    channel->peer = *peer;
    channel->qport = qport;
    channel->lastReceivedSequence = 0;
    channel->lastReceivedTime = comFrameTime;
    channel->lastPeerPortTime = comFrameTime;
    channel->nextSendSequence = 1;
}

int Netchan_PeerPortQuiet(const netChannel_t *channel) {
    // A clock that went back counts as no time.
    const uint32_t elapsed = static_cast<uint32_t>(comFrameTime) - static_cast<uint32_t>(channel->lastPeerPortTime);
    return elapsed <= static_cast<uint32_t>(INT32_MAX) && elapsed > static_cast<uint32_t>(NETCHAN_PORT_QUIET_MSEC);
}

int Netchan_AllowedGap(const netChannel_t *channel) {
    // A clock that went back counts as no time.
    const uint32_t elapsed = static_cast<uint32_t>(comFrameTime) - static_cast<uint32_t>(channel->lastReceivedTime);
    const int64_t since = elapsed > static_cast<uint32_t>(INT32_MAX) ? 0 : elapsed;
    const int64_t allowed = since * NETCHAN_MAX_SEQUENCES_PER_MSEC + NETCHAN_SEQUENCE_MARGIN;
    return allowed > INT32_MAX ? INT32_MAX : static_cast<int>(allowed);
}

namespace {

// A whole message came from another port of the peer's host while its own
// was quiet: the peer is there now (a router gave it a new port).
void Netchan_MovePeer(netChannel_t *channel, const netAddress_t *from) {
    channel->peer.port = from->port;
    channel->lastPeerPortTime = comFrameTime;
}

// The sequence and, from the client side, the qport.
void Netchan_PutHeader(const netChannel_t *channel, msg_t *msg, int sequence) {
    MSG_PutLong(msg, sequence);
    if (channel->side == NETSIDE_CLIENT) MSG_PutShort(msg, netQport ? netQport->integer : 0);
}

// Payload bytes of a raw message; the buffer always has room for them.
void Netchan_PutPayload(msg_t *msg, const byte *data, int length) {
    if (length > 0) memcpy(msg->data + msg->length, data, size_t(length));
    msg->length += length;
    msg->bitPos += 8 * length;
}

}  // namespace

void Netchan_SendNextFragment(netChannel_t *channel) {
    if (!channel->pendingFragments) return;
    int fragmentLength = NETCHAN_FRAGMENT_SIZE;
    if (channel->pendingStart + fragmentLength > channel->pendingLength) {
        fragmentLength = channel->pendingLength - channel->pendingStart;
    }

    byte buffer[NETCHAN_DATAGRAM_BUFFER];
    msg_t msg;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    int sequence = static_cast<int>(static_cast<uint32_t>(channel->nextSendSequence) | 0x80000000u);
    Netchan_PutHeader(channel, &msg, sequence);
    MSG_PutShort(&msg, channel->pendingStart);
    MSG_PutShort(&msg, fragmentLength);
    Netchan_PutPayload(&msg, channel->pendingBuffer + channel->pendingStart, fragmentLength);

    NET_SendDatagram(channel->side, msg.length, msg.data, &channel->peer);
    if (ShowPackets()) {
        Com_PrintMessage("%s send %4i : s=%i fragment=%i,%i\n", SideName(channel->side), msg.length,
                         channel->nextSendSequence, channel->pendingStart, fragmentLength);
    }

    channel->pendingStart += fragmentLength;
    if (channel->pendingStart == channel->pendingLength && fragmentLength != NETCHAN_FRAGMENT_SIZE) {
        channel->nextSendSequence++;
        channel->pendingFragments = 0;
    }
}

void Netchan_Transmit(netChannel_t *channel, int length, const byte *data) {
    if (length < 0 || length > MAX_MSGLEN) Com_RaiseError(ERRLVL_DROP, "Netchan_Transmit: length = %i", length);
    // A new message would restart the fragments under the same sequence,
    // and the receiver would join the first fragments of one message to the
    // rest of the next. Callers queue until the last fragment is out.
    if (channel->pendingFragments) {
        Com_RaiseError(ERRLVL_DROP, "Netchan_Transmit: the message to %s still has unsent fragments",
                       NET_AddressToText(&channel->peer));
    }
    channel->pendingStart = 0;

    if (length >= NETCHAN_FRAGMENT_SIZE) {
        channel->pendingFragments = 1;
        memcpy(channel->pendingBuffer, data, size_t(length));
        channel->pendingLength = length;
        Netchan_SendNextFragment(channel);
        return;
    }

    byte buffer[NETCHAN_DATAGRAM_BUFFER];
    msg_t msg;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    Netchan_PutHeader(channel, &msg, channel->nextSendSequence);
    Netchan_PutPayload(&msg, data, length);
    channel->nextSendSequence++;

    NET_SendDatagram(channel->side, msg.length, msg.data, &channel->peer);
    if (ShowPackets()) {
        Com_PrintMessage("%s send %4i : s=%i ack=%i\n", SideName(channel->side), msg.length,
                         channel->nextSendSequence - 1, channel->lastReceivedSequence);
    }
}

int Netchan_Receive(netChannel_t *channel, msg_t *msg) { return Netchan_ReceiveFrom(channel, &channel->peer, msg); }

int Netchan_ReceiveFrom(netChannel_t *channel, const netAddress_t *from, msg_t *msg) {
    const bool fromPeer = NET_CompareAdr(from, &channel->peer) != 0;
    if (!fromPeer) {
        if (!NET_CompareBaseAdr(from, &channel->peer)) return 0;
        // Dropped before anything of the channel (sequence, fragments,
        // times) is looked at: a live peer's channel is its own.
        if (!Netchan_PeerPortQuiet(channel)) {
            if (ShowDrops()) {
                char sender[64];
                Ko_strncpyz(sender, NET_AddressToText(from), sizeof(sender));
                Com_PrintMessage("%s:Packet from another port %s while the peer's own is live\n",
                                 NET_AddressToText(&channel->peer), sender);
            }
            return 0;
        }
    }
    MSG_StartRawRead(msg);
    int length = msg->length;
    if (length > msg->maxsize) length = msg->maxsize;

    // A datagram too short for its own header is no packet of a channel:
    // read on, its -1 fields would pass for a huge sequence and wedge the
    // channel.
    int header = 4 + (channel->side == NETSIDE_SERVER ? 2 : 0);
    if (length < header) return 0;
    uint32_t rawSequence = static_cast<uint32_t>(MSG_GetLong(msg));
    if (channel->side == NETSIDE_SERVER) MSG_GetShort(msg);

    bool fragmented = (rawSequence & 0x80000000u) != 0;
    int sequence = static_cast<int>(rawSequence & 0x7FFFFFFFu);
    int fragmentStart = 0, fragmentLength = 0;
    if (fragmented) {
        if (length < header + 4) return 0;
        fragmentStart = MSG_GetShort(msg);
        fragmentLength = MSG_GetShort(msg);
    }

    if (ShowPackets()) {
        if (fragmented) {
            Com_PrintMessage("%s recv %4i : s=%i fragment=%i,%i\n", SideName(channel->side), msg->length, sequence,
                             fragmentStart, fragmentLength);
        } else {
            Com_PrintMessage("%s recv %4i : s=%i\n", SideName(channel->side), msg->length, sequence);
        }
    }

    if (sequence <= channel->lastReceivedSequence) {
        if (ShowDrops()) {
            Com_PrintMessage("%s:Out of order packet %i at %i\n", NET_AddressToText(&channel->peer), sequence,
                             channel->lastReceivedSequence);
        }
        return 0;
    }

    // Both are at least 0, so the difference cannot overflow.
    if (sequence - channel->lastReceivedSequence > Netchan_AllowedGap(channel)) {
        if (ShowDrops()) {
            Com_PrintMessage("%s:Packet %i too far ahead of %i\n", NET_AddressToText(&channel->peer), sequence,
                             channel->lastReceivedSequence);
        }
        return 0;
    }

    // In order and within the bound: what the peer's own port sends keeps
    // it live (fragments of a message too).
    if (fromPeer) channel->lastPeerPortTime = comFrameTime;

    channel->droppedCount = sequence - (channel->lastReceivedSequence + 1);
    if (channel->droppedCount > 0 && ShowDrops()) {
        Com_PrintMessage("%s:Dropped %i packets at %i\n", NET_AddressToText(&channel->peer), channel->droppedCount,
                         sequence);
    }

    if (!fragmented) {
        channel->lastReceivedSequence = sequence;
        channel->lastReceivedTime = comFrameTime;
        if (!fromPeer) Netchan_MovePeer(channel, from);
        return 1;
    }

    if (sequence != channel->reassemblySequence) {
        channel->reassemblySequence = sequence;
        channel->fragmentLength = 0;
    }
    if (fragmentStart != channel->fragmentLength) {
        if (ShowDrops()) Com_PrintMessage("%s:Dropped a message fragment\n", NET_AddressToText(&channel->peer));
        return 0;
    }
    if (fragmentLength < 0 || msg->readOffset + fragmentLength > length ||
        channel->fragmentLength + fragmentLength > MAX_MSGLEN) {
        if (ShowDrops()) Com_PrintMessage("%s:illegal fragment length\n", NET_AddressToText(&channel->peer));
        return 0;
    }

    memcpy(channel->reassemblyBuffer + channel->fragmentLength, msg->data + msg->readOffset, size_t(fragmentLength));
    channel->fragmentLength += fragmentLength;
    if (fragmentLength == NETCHAN_FRAGMENT_SIZE) return 0;

    if (4 + channel->fragmentLength > msg->maxsize) {
        Com_PrintMessage("%s:fragmentLength %i > msg->maxsize\n", NET_AddressToText(&channel->peer),
                         channel->fragmentLength);
        return 0;
    }
    for (int i = 0; i < 4; i++) msg->data[i] = static_cast<byte>(static_cast<uint32_t>(sequence) >> (8 * i));
    memcpy(msg->data + 4, channel->reassemblyBuffer, size_t(channel->fragmentLength));
    msg->length = 4 + channel->fragmentLength;
    msg->readOffset = 4;
    msg->bitPos = 32;
    channel->fragmentLength = 0;
    channel->lastReceivedSequence = sequence;
    channel->lastReceivedTime = comFrameTime;
    if (!fromPeer) Netchan_MovePeer(channel, from);
    return 1;
}

void Netchan_CodePayload(byte *data, int start, int end, int key, const char *text) {
    byte k = static_cast<byte>(key);
    int j = 0;
    for (int i = start; i < end; i++) {
        if (!text[j]) j = 0;
        int c = static_cast<byte>(text[j]);
        // Both ends count bytes above 127 and '%' as '.'.
        if (c >= 128 || c == '%') c = '.';
        k = static_cast<byte>(k ^ (c << (i & 1)));
        data[i] ^= k;
        if (text[j]) j++;
    }
}
