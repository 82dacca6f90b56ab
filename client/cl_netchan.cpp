// The client's end of the payload coding: what the server sends is decoded
// with a key from the packet's own sequence and the client command it
// acknowledges; what the client sends is coded with a key from its header
// and the server command the client acknowledges. Only a party that has
// followed the connection from its start can read either.
#include "client/cl_local.h"

namespace {

// The client's header (server identifier, message and reliable
// acknowledgements) stays readable: the server needs it to find the key.
constexpr int CLIENT_HEADER_BYTES = 12;
// What the server's payload starts with before its coded part: the
// reliable acknowledgement.
constexpr int SERVER_HEADER_BYTES = 4;

// Reads coded 32-bit words at the read position without consuming them.
void PeekCodedLongs(msg_t *msg, int *values, int count) {
    const int savedOffset = msg->readOffset, savedBit = msg->bitPos, savedRaw = msg->rawMode;
    MSG_SetHuffmanMode(msg);
    for (int i = 0; i < count; i++) values[i] = MSG_GetLong(msg);
    msg->readOffset = savedOffset;
    msg->bitPos = savedBit;
    msg->rawMode = savedRaw;
}

}  // namespace

int CL_DecodeIncoming(netChannel_t *channel, msg_t *msg) {
    if (!Netchan_Receive(channel, msg)) return 0;
    if constexpr (zaln::kIsSinglePlayer) return 1;
    int reliableAcknowledge;
    PeekCodedLongs(msg, &reliableAcknowledge, 1);
    const int key = clc.challenge ^ msg->data[0];
    const char *text = clc.reliableCommands[reliableAcknowledge & (CL_MAX_RELIABLE_COMMANDS - 1)];
    Netchan_CodePayload(msg->data, msg->readOffset + SERVER_HEADER_BYTES, msg->length, key, text);
    return 1;
}

void CL_EncodeAndTransmit(netChannel_t *channel, msg_t *msg) {
    MSG_PutByte(msg, clm_endOfMessage);
    if (!zaln::kIsSinglePlayer && msg->length > CLIENT_HEADER_BYTES) {
        const int savedOffset = msg->readOffset, savedBit = msg->bitPos;
        msg->readOffset = 0;
        msg->bitPos = 0;
        int header[3];   // server identifier, message acknowledge, reliable acknowledge
        PeekCodedLongs(msg, header, 3);
        msg->readOffset = savedOffset;
        msg->bitPos = savedBit;
        const int key = clc.challenge ^ header[0] ^ header[1];
        const char *text = clc.serverCommands[header[2] & (CL_MAX_RELIABLE_COMMANDS - 1)];
        Netchan_CodePayload(msg->data, CLIENT_HEADER_BYTES, msg->length, key, text);
    }
    Netchan_Transmit(channel, msg->length, msg->data);
}

void CL_SendNextFragment(netChannel_t *channel) { Netchan_SendNextFragment(channel); }
