// The server-to-client message: what each client is sent once a server
// frame, when its rate lets it, and the reliable commands every message
// carries until the client acknowledges them.
//
// Layout of a message (coded bit stream): the int32 sequence of the last
// client command the server executed, any number of operations, and the
// end marker that the send appends.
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

void SV_SendMessageToClient(msg_t *msg, serverClient_t *client) {
    clientFrame_t &frame = client->frames[client->netchan.nextSendSequence & (PACKET_BACKUP - 1)];
    frame.messageBytes = msg->length;
    frame.sentTime = svs.time;
    frame.ackTime = -1;

    SV_Netchan_Transmit(client, msg);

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
            int remaining = client->netchan.pendingLength - client->netchan.pendingStart;
            client->nextSnapshotTime = svs.time + SV_RateMsec(client, remaining);
            SV_Netchan_TransmitNextFragment(client);
            continue;
        }
        SV_SendClientSnapshot(client);
    }
    if constexpr (!zaln::kIsSinglePlayer) SV_BandwidthEndFrame(counted);
}
