// The coding of sequenced payloads between server and client, and the
// queue of messages that wait while a fragmented one is still going out.
//
// Each payload byte is XORed with a key stream built from values both ends
// follow: the challenge of the connection, the packet's sequence or its
// acknowledgements, and the text of the last reliable command the receiver
// has acknowledged. Coding and decoding are the same operation.
#include "server/server_local.h"

namespace {

void SV_CodePayload(byte *data, int start, int end, byte key, const char *text) {
    Netchan_CodePayload(data, start, end, key, text);
}

}  // namespace

void SV_Netchan_CodeBytes(byte *data, int start, int end, byte key, const char *text) {
    SV_CodePayload(data, start, end, key, text);
}

void SV_Netchan_Encode(serverClient_t *client, msg_t *msg) {
    SV_Netchan_EncodeWith(client, msg, client->lastClientCommandString);
}

// The single-player program scrambles no payload, in either direction.
void SV_Netchan_EncodeWith(serverClient_t *client, msg_t *msg, const char *text) {
    if constexpr (zaln::kIsSinglePlayer) return;
    if (msg->length < 4) return;
    byte key = static_cast<byte>(client->challenge ^ client->netchan.nextSendSequence);
    SV_CodePayload(msg->data, 4, msg->length, key, text);
}

int SV_Netchan_Decode(serverClient_t *client, const netAddress_t *from, msg_t *msg) {
    if (!Netchan_ReceiveFrom(&client->netchan, from, msg)) return 0;
    if constexpr (zaln::kIsSinglePlayer) return 1;
    // The three header values are read coded and the reading starts over.
    int savedOffset = msg->readOffset, savedBit = msg->bitPos, savedRaw = msg->rawMode;
    MSG_SetHuffmanMode(msg);
    int serverId = MSG_GetLong(msg);
    int messageAcknowledge = MSG_GetLong(msg);
    int reliableAcknowledge = MSG_GetLong(msg);
    msg->readOffset = savedOffset;
    msg->bitPos = savedBit;
    msg->rawMode = savedRaw;

    byte key = static_cast<byte>(client->challenge ^ serverId ^ messageAcknowledge);
    const char *text = SV_ReliableStoreGet(client, reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1));
    int start = savedOffset + 12;
    if (start < msg->length) SV_CodePayload(msg->data, start, msg->length, key, text);
    return 1;
}

void SV_Netchan_FreeQueue(serverClient_t *client) {
    while (sv_queuedMessage_t *queued = client->queueHead) {
        client->queueHead = queued->next;
        Z_Free(queued);
    }
    client->queueTail = nullptr;
    client->queueLength = 0;
}

// The single-player server keeps no queue: every message goes to the
// channel at once.
void SV_Netchan_Transmit(serverClient_t *client, msg_t *msg) {
    MSG_PutByte(msg, svc_endOfMessage);
    if (!zaln::kIsSinglePlayer && client->netchan.pendingFragments) {
        // A peer that keeps a fragmented message from finishing while more
        // messages pile up behind it would fill the zone: past the bound
        // the client goes.
        if (client->queueLength >= SV_MAX_QUEUED_MESSAGES) {
            SV_Netchan_FreeQueue(client);
            SV_DropClient(client, "too many messages waiting to be sent");
            return;
        }
        auto *queued = static_cast<sv_queuedMessage_t *>(Z_Malloc(static_cast<int>(sizeof(sv_queuedMessage_t))));
        MSG_Copy(&queued->msg, queued->data, sizeof(queued->data), msg);
        Ko_strncpyz(queued->keyText, client->lastClientCommandString, sizeof(queued->keyText));
        queued->next = nullptr;
        if (client->queueTail) client->queueTail->next = queued;
        else client->queueHead = queued;
        client->queueTail = queued;
        client->queueLength++;
        // Coded only when it leaves: its key depends on the sequence it gets.
        // The text is the one of now: the message names the command that
        // is last now, and commands executed before it leaves must not
        // change what the client decodes it with.
        // When this fragment ends the fragmented message, the first waiting
        // message leaves at once: left waiting, it would be overtaken by
        // every later message and stay queued.
        SV_Netchan_TransmitNextFragment(client);
        return;
    }
    // Without a queue, the rest of an unfinished fragmented message goes
    // first: the channel takes a new message only after it.
    if constexpr (zaln::kIsSinglePlayer) {
        while (client->netchan.pendingFragments) Netchan_SendNextFragment(&client->netchan);
    }
    SV_Netchan_Encode(client, msg);
    Netchan_Transmit(&client->netchan, msg->length, msg->data);
}

void SV_Netchan_TransmitNextFragment(serverClient_t *client) {
    Netchan_SendNextFragment(&client->netchan);
    if (zaln::kIsSinglePlayer || client->netchan.pendingFragments) return;
    sv_queuedMessage_t *queued = client->queueHead;
    if (!queued) return;
    client->queueHead = queued->next;
    if (!client->queueHead) client->queueTail = nullptr;
    client->queueLength--;
    SV_Netchan_EncodeWith(client, &queued->msg, queued->keyText);
    Netchan_Transmit(&client->netchan, queued->msg.length, queued->msg.data);
    Z_Free(queued);
}

int SV_MaxRate() {
    cvarEntry_t *maxRate = Cvar_Get("sv_maxRate", "0", CVF_SAVED | CVF_SERVERINFO);
    if (maxRate->integer && maxRate->integer < 1000) Cvar_ForceSet(zaln::kIsSinglePlayer ? "sv_MaxRate" : "sv_maxRate", "1000");
    return maxRate->integer;
}

// The single-player server has no separate download limit.
int SV_ClientRate(const serverClient_t *client) {
    const int maxRate = SV_MaxRate();
    int limit = client->downloadName[0] && !zaln::kIsSinglePlayer ? Cvar_IntegerOf("sv_dl_maxRate") : maxRate;
    int rate = client->rate;
    if (limit && limit < rate) rate = limit;
    return rate < 1 ? 1 : rate;
}

int SV_RateMsec(const serverClient_t *client, int bytes) {
    if (bytes > 1500) bytes = 1500;
    return (bytes + SV_PACKET_HEADER_BYTES) * 1000 / SV_ClientRate(client);
}

int SV_DatagramRateMsec(const serverClient_t *client, int bytes) {
    const int64_t rate = SV_ClientRate(client);
    return static_cast<int>((int64_t(bytes + SV_PACKET_HEADER_BYTES) * 1000 + rate - 1) / rate);
}
