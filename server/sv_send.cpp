// The server-to-client message: what each client is sent once a server
// frame, when its rate lets it, and the reliable commands every message
// carries until the client acknowledges them.
//
// Layout of a message (coded bit stream): the int32 sequence of the last
// client command the server executed, any number of operations, and the
// end marker that the send appends.
#include <algorithm>

#include "platform/platform.h"
#include "server/server_local.h"

void SV_WriteReliableCommands(serverClient_t *client, msg_t *msg) {
    for (int i = client->reliableAcknowledge + 1; i <= client->reliableSequence; i++) {
        MSG_PutByte(msg, svc_serverCommand);
        MSG_PutLong(msg, i);
        MSG_WriteString(msg, SV_ReliableStoreGet(client, i & (MAX_RELIABLE_COMMANDS - 1)));
    }
    client->reliableSent = client->reliableSequence;
}

namespace {

// A client that sent nothing for a while may catch up by at most one server
// frame: the fragments that fit in a frame go in that frame, and no burst
// passes the rate by more than that.
void SV_ChargeRate(serverClient_t *client, int now, int cost) {
    const int earliest = now - 1000 / (sv_fps->integer > 0 ? sv_fps->integer : 1);
    if (client->fragmentReadyTime - earliest < 0) client->fragmentReadyTime = earliest;
    client->fragmentReadyTime += cost;
}

bool SV_RateAllows(const serverClient_t *client, int now) { return now - client->fragmentReadyTime >= 0; }

// Whether a downloading client may be sent its next message between server
// frames: the message would carry blocks and nothing of the last one is
// still going out.
bool SV_DownloadMessageDue(const serverClient_t *client) {
    if constexpr (zaln::kIsSinglePlayer) return false;
    return client->state >= CS_CONNECTED && !client->netchan.pendingFragments && SV_DownloadBlockDue(client);
}

// The client's due fragments, each paced by its own bytes; the next
// message waits, as before, for what SV_RateMsec gives for the bytes still
// to go.
void SV_SendClientFragments(serverClient_t *client, int now) {
    while (client->netchan.pendingFragments && SV_RateAllows(client, now)) {
        const int remaining = client->netchan.pendingLength - client->netchan.pendingStart;
        client->nextSnapshotTime = svs.time + SV_RateMsec(client, remaining);
        SV_ChargeRate(client, now, SV_DatagramRateMsec(client, std::min(remaining, NETCHAN_FRAGMENT_SIZE)));
        SV_Netchan_TransmitNextFragment(client);
    }
}

}  // namespace

void SV_SendDueFragments() {
    if (!svs.clients || !com_svRunning->integer) return;
    const int now = Sys_Milliseconds();
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state == CS_FREE) continue;
        SV_SendClientFragments(client, now);
        // A download's message costs more than one server frame at its rate;
        // waiting for the next frame once its last fragment went would leave
        // the line idle for the rest of that frame.
        if (SV_DownloadMessageDue(client) && SV_RateAllows(client, now)) {
            SV_SendClientSnapshot(client);
            if (client->state != CS_FREE) SV_SendClientFragments(client, now);
        }
    }
}

int SV_MsecUntilFragment() {
    if (!svs.clients || !com_svRunning->integer) return -1;
    const int now = Sys_Milliseconds();
    int soonest = -1;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        const serverClient_t *client = &svs.clients[i];
        if (client->state == CS_FREE) continue;
        if (!client->netchan.pendingFragments && !SV_DownloadMessageDue(client)) continue;
        int wait = client->fragmentReadyTime - now;
        if (wait < 0) wait = 0;
        if (soonest < 0 || wait < soonest) soonest = wait;
    }
    return soonest;
}

void SV_SendMessageToClient(msg_t *msg, serverClient_t *client) {
    clientFrame_t &frame = client->frames[client->netchan.nextSendSequence & (PACKET_BACKUP - 1)];
    frame.messageBytes = msg->length;
    frame.sentTime = svs.time;
    frame.ackTime = -1;

    SV_Netchan_Transmit(client, msg);
    // The first datagram of the message (all of it, or its first fragment)
    // counts against the rate its further fragments go by.
    const int first = client->netchan.pendingFragments ? std::min(msg->length, NETCHAN_FRAGMENT_SIZE) : msg->length;
    SV_ChargeRate(client, Sys_Milliseconds(), SV_DatagramRateMsec(client, first));

    // Local clients get a message every server frame; the single-player
    // server counts every client on the local network as local.
    if (client->netchan.peer.type == ADDR_LOOPBACK ||
        ((zaln::kIsSinglePlayer || Cvar_IntegerOf("sv_lanForceRate")) && Sys_IsLANAddress(&client->netchan.peer))) {
        client->nextSnapshotTime = svs.time - 1;
        return;
    }

    int wait = SV_RateMsec(client, msg->length);
    bool downloading = client->downloadName[0] != '\0';
    if ((downloading && !zaln::kIsSinglePlayer) || wait >= client->snapshotMsec) {
        client->rateDelayed = 1;
    } else {
        wait = client->snapshotMsec;
        client->rateDelayed = 0;
    }
    client->nextSnapshotTime = svs.time + wait;
    // A client that is still loading hears from the server once a second.
    if (client->state != CS_ACTIVE && !downloading && client->nextSnapshotTime < svs.time + 1000) {
        client->nextSnapshotTime = svs.time + 1000;
    }
}

void SV_SendClientSnapshot(serverClient_t *client) {
    // The single-player server sends nothing at all to a client whose entity
    // hears no server commands.
    if (zaln::kIsSinglePlayer && (SV_ClientEntityFlags(client) & SVF_NOSERVERCOMMANDS)) return;
    SV_BuildClientSnapshot(client);
    // A bot reads its frame through the bot glue; nothing goes on the wire.
    if (SV_ClientEntityFlags(client) & SVF_BOT) return;

    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    MSG_PutLong(&msg, client->lastClientCommand);
    SV_WriteReliableCommands(client, &msg);
    SV_WriteSnapshotToClient(client, &msg);
    SV_SendDownloadBlocks(client, &msg);
    if (msg.overflowed) {
        Com_PrintMessage("WARNING: msg overflowed for %s\n", client->name);
        MSG_Reset(&msg);
    }
    SV_SendMessageToClient(&msg, client);
    if constexpr (!zaln::kIsSinglePlayer) SV_BandwidthAddMessage(&msg);
}

void SV_SendClientMessages() {
    if constexpr (!zaln::kIsSinglePlayer) SV_BandwidthStartFrame();
    int counted = 0;
    for (int i = 0; svs.clients && i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state == CS_FREE || client->nextSnapshotTime > svs.time) continue;
        counted++;
        if (client->netchan.pendingFragments) {
            SV_SendClientFragments(client, Sys_Milliseconds());
            continue;
        }
        SV_SendClientSnapshot(client);
        // The message's further fragments go in this frame as far as the
        // rate allows.
        if (client->state != CS_FREE) SV_SendClientFragments(client, Sys_Milliseconds());
    }
    if constexpr (!zaln::kIsSinglePlayer) SV_BandwidthEndFrame(counted);
}
