// Dropping clients, the reliable commands queued for them, and the user
// commands the game runs for them.
#include "server/server_local.h"

namespace {

// A reliable command longer than this is not sent at all: the client could
// not hold it.
constexpr int MAX_RELIABLE_TEXT = 1022;
constexpr int BROADCAST_ECHO_LENGTH = 1021;

// The console's copy of a broadcast print: newlines shown as "\n", the
// translation markers removed.
void SV_EchoBroadcast(const char *text) {
    char echo[BROADCAST_ECHO_LENGTH + 1];
    int length = 0;
    for (const char *p = text; *p && length < BROADCAST_ECHO_LENGTH; p++) {
        if (!strncmp(p, "[lon]", 5) || !strncmp(p, "[lof]", 5)) {
            p += 4;
            continue;
        }
        if (*p == '\n') {
            if (length + 2 > BROADCAST_ECHO_LENGTH) break;
            echo[length++] = '\\';
            echo[length++] = 'n';
            continue;
        }
        echo[length++] = *p;
    }
    echo[length] = '\0';
    Com_PrintMessage("broadcast: %s\n", echo);
}

}  // namespace

void SV_Heartbeat_f() { svs.nextHeartbeatTime = -9999999; }

int SV_ClientEntityFlags(const serverClient_t *client) { return client->gentity ? client->gentity->r.svFlags : 0; }

int SV_ConnectedClientCount() {
    if (!svs.clients) return 0;
    int count = 0;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) count++;
    }
    return count;
}

void SV_AddReliableCommand(serverClient_t *client, const char *text) {
    client->reliableSequence++;
    if (client->reliableSequence - client->reliableAcknowledge == MAX_RELIABLE_COMMANDS + 1) {
        Com_PrintMessage("===== pending server commands =====\n");
        for (int i = client->reliableAcknowledge + 1; i <= client->reliableSequence; i++) {
            Com_PrintMessage("cmd %5d: %s\n", i, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
        }
        Com_PrintMessage("cmd %5d: %s\n", client->reliableSequence + 1, text);
        SV_DropClient(client, "Server command overflow");
        return;
    }
    Ko_strncpyz(client->reliableCommands[client->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], text,
                sizeof(client->reliableCommands[0]));
}

void SV_SendReliableCommand(serverClient_t *client, const char *format, ...) {
    static char text[MAX_MSGLEN];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (length < 0 || length > MAX_RELIABLE_TEXT) return;

    if (client) {
        SV_AddReliableCommand(client, text);
        return;
    }
    if (com_dedicated && com_dedicated->integer && !strncmp(text, "print", 5)) SV_EchoBroadcast(text);
    if (!svs.clients) return;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *each = &svs.clients[i];
        if (each->state < CS_PRIMED) continue;
        if (SV_ClientEntityFlags(each) & SVF_NOSERVERCOMMANDS) continue;
        SV_AddReliableCommand(each, text);
    }
}

void SV_DropClient(serverClient_t *client, const char *reason) {
    if (client->state == CS_ZOMBIE) return;
    bool isBot = SV_ClientEntityFlags(client) & SVF_BOT;
    if (!isBot) {
        for (challengeEntry_t &challenge : svs.challenges) {
            if (NET_CompareAdr(&client->netchan.peer, &challenge.address)) {
                challenge.connected = 0;
                break;
            }
        }
    }

    // The reason may live in the record that is about to change.
    char why[MAX_STRING_CHARS];
    Ko_strncpyz(why, reason ? reason : "", sizeof(why));

    SV_SendReliableCommand(nullptr, "print \"[lof]%s^7 [lon]%s\n\"", client->name, why);
    Com_PrintDevMessage("Going to CS_ZOMBIE for %s\n", client->name);
    client->state = CS_ZOMBIE;
    int slot = static_cast<int>(client - svs.clients);
    if (gvm) VM_Call(gvm, GMCMD_CLIENT_DISCONNECT, slot);
    SV_SendReliableCommand(client, "disconnect \"%s\"", why);
    if (client->netchan.peer.type == ADDR_BOT) SV_BotFreeClient(slot);
    SV_SetUserinfo(slot, "");
    if (SV_ConnectedClientCount() == 0) SV_Heartbeat_f();
}

void SV_ClientThink(serverClient_t *client, const userCmd_t *cmd) {
    client->lastUsercmd = *cmd;
    if (client->state != CS_ACTIVE || !gvm) return;
    VM_Call(gvm, GMCMD_CLIENT_THINK, static_cast<int>(client - svs.clients));
}

void SV_ClientEnterWorld(serverClient_t *client, const userCmd_t *cmd) {
    Com_PrintDevMessage("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
    client->state = CS_ACTIVE;
    int slot = static_cast<int>(client - svs.clients);
    client->gentity = SV_GentityNum(slot);
    client->gentity->s.number = slot;
    client->deltaMessage = -1;
    client->nextSnapshotTime = svs.time;
    client->lastUsercmd = *cmd;
    VM_Call(gvm, GMCMD_CLIENT_BEGIN, slot);
}

void SVC_GetChallenge(const netAddress_t *from) {
    if (sv_gametype->value == GT_SINGLE_PLAYER) return;
    // The slot of this address, or else the oldest slot, handed to it.
    challengeEntry_t *found = nullptr;
    challengeEntry_t *oldest = &svs.challenges[0];
    for (challengeEntry_t &entry : svs.challenges) {
        if (!entry.connected && NET_CompareAdr(from, &entry.address)) {
            found = &entry;
            break;
        }
        if (entry.time < oldest->time) oldest = &entry;
    }
    if (!found) {
        found = oldest;
        found->challenge = ((SV_Random() << 16) ^ SV_Random()) ^ svs.time;
        found->address = *from;
        found->time = svs.time;
        found->firstTime = svs.time;
        found->firstPing = 0;
        found->connected = 0;
    }
    found->pingTime = svs.time;
    int onlyVisible = Cvar_IntegerOf("sv_onlyVisibleClients");
    if (onlyVisible) {
        NET_SendConnectionlessText(NETSIDE_SERVER, from, "challengeResponse %i %i", found->challenge, onlyVisible);
    } else {
        NET_SendConnectionlessText(NETSIDE_SERVER, from, "challengeResponse %i", found->challenge);
    }
}
