// What a connected client says after the connect: its acknowledgements,
// its reliable commands (executed once each, in sequence, with a flood
// gate), its user commands, and the engine's own client commands.
//
// Layout of a client message (coded bit stream, after the channel header):
// int32 server identifier, int32 message acknowledge, int32 reliable
// acknowledge; any number of (clm_clientCommand, int32 sequence, string);
// at most one (clm_move or clm_moveNoSnapDelta, 8-bit count, count keyed
// user-command deltas); clm_endOfMessage.
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "server/server_local.h"

namespace {

// Between two reliable commands of an active client, unless exempt (the
// single-player server exempts none).
constexpr int FLOOD_INTERVAL_MSEC = zaln::kIsSinglePlayer ? 1000 : 800;
const char *const FLOOD_EXEMPT_WORDS[] = {"team", "setspawnpt", "score"};
// Characters of the acknowledged command text that key user commands.
constexpr int USERCMD_KEY_TEXT = 32;
// The most pak checksums the server's own list is read into.
constexpr int MAX_PURE_SUMS = 1024;
int SV_Slot(const serverClient_t *client) { return static_cast<int>(client - svs.clients); }

void SV_UpdateUserinfo_f(serverClient_t *client) {
    Ko_strncpyz(client->userinfo, Cmd_ArgAt(1), sizeof(client->userinfo));
    SV_UserinfoChanged(client);
    VM_Call(gvm, GMCMD_CLIENT_USERINFO_CHANGED, SV_Slot(client));
}

void SV_Disconnect_f(serverClient_t *client) { SV_DropClient(client, "disconnected"); }

void SV_ResetPureClient_f(serverClient_t *client) {
    client->pureAuthentic = 0;
    client->gotCP = 0;
}

// The checks of a "cp" answer; true when the client read only what the
// server has. The multiplayer answer begins with the server identity; the
// single-player one with the module checksums, of modules that must be in
// the server's paks.
bool SV_PureAnswerValid() {
    // The paks of the two client-side modules lead the answer.
    int c1 = 0, c2 = 0;
    char name[MAX_QPATH];
    Ko_strncpyz(name, zaln::kIsSinglePlayer ? "vm/cgame.qvm" : Sys_GetDllName("cgame"), sizeof(name));
    bool good = FS_LookupPakFile(name, &c1) == 1;
    Ko_strncpyz(name, zaln::kIsSinglePlayer ? "vm/ui.qvm" : Sys_GetDllName("ui"), sizeof(name));
    good = FS_LookupPakFile(name, &c2) == 1 && good;

    int argc = Cmd_ArgCount();
    const int lead = zaln::kIsSinglePlayer ? 1 : 2;  // the client-game checksum's argument
    int first;  // the first of the client's pak checksums
    if (zaln::kIsSinglePlayer && !good) return false;
    if (good) {
        if (argc < 6) return false;
        if (Cmd_ArgAt(lead)[0] == '@' || atoi(Cmd_ArgAt(lead)) != c1) return false;
        if (Cmd_ArgAt(lead + 1)[0] == '@' || atoi(Cmd_ArgAt(lead + 1)) != c2) return false;
        if (Cmd_ArgAt(lead + 2)[0] != '@') return false;
        first = lead + 3;
    } else {
        // Without the module paks the answer leads with nothing of them:
        // the checksums follow the separator.
        first = 2;
        while (first < argc && Cmd_ArgAt(first)[0] != '@') first++;
        if (first == argc) return false;
        first++;
    }
    int count = argc - first - 1;  // the last value is the encoded count
    if (count < 0) return false;

    static int serverSums[MAX_PURE_SUMS];
    int serverCount = 0;
    const char *cursor = FS_ListLoadedPakPureSums();
    while (serverCount < MAX_PURE_SUMS) {
        const char *token = Com_ReadNextToken(&cursor);
        if (!token[0]) break;
        serverSums[serverCount++] = atoi(token);
    }

    int check = sv.checksumFeed;
    for (int i = 0; i < count; i++) {
        int sum = atoi(Cmd_ArgAt(first + i));
        for (int j = 0; j < i; j++) {
            if (atoi(Cmd_ArgAt(first + j)) == sum) return false;
        }
        bool known = false;
        for (int j = 0; j < serverCount && !known; j++) known = serverSums[j] == sum;
        if (!known) return false;
        check ^= sum;
    }
    check ^= count;
    return check == atoi(Cmd_ArgAt(argc - 1));
}

void SV_VerifyPaks_f(serverClient_t *client) {
    if (!sv_pure->integer) return;
    if (!zaln::kIsSinglePlayer && atoi(Cmd_ArgAt(1)) < sv.checksumFeedServerId) {
        Com_PrintDevMessage("ignoring outdated cp command from client %s\n", client->name);
        return;
    }
    bool valid = SV_PureAnswerValid();
    client->gotCP = 1;
    if (valid) {
        client->pureAuthentic = 1;
        return;
    }
    client->pureAuthentic = 0;
    client->nextSnapshotTime = -1;
    client->state = CS_ACTIVE;
    SV_SendClientSnapshot(client);
    SV_DropClient(client, "Unpure client detected. Invalid .PK3 files referenced!");
}

struct clientCommand_t {
    const char *name;
    void (*handler)(serverClient_t *client);
};

const clientCommand_t CLIENT_COMMANDS[] = {
    {"userinfo", SV_UpdateUserinfo_f}, {"disconnect", SV_Disconnect_f},  {"cp", SV_VerifyPaks_f},
    {"vdr", SV_ResetPureClient_f},     {"download", SV_BeginDownload_f}, {"nextdl", SV_NextDownload_f},
    {"stopdl", SV_StopDownload_f},     {"donedl", SV_DoneDownload_f},
};

bool SV_FloodExempt(const char *text) {
    for (const char *word : FLOOD_EXEMPT_WORDS) {
        if (!strncmp(text, word, strlen(word))) return true;
    }
    return false;
}

void SV_UserMove(serverClient_t *client, msg_t *msg, int delta) {
    client->deltaMessage = delta ? client->messageAcknowledge : -1;
    int count = MSG_GetByte(msg);
    if (count < 1) {
        Com_PrintMessage("cmdCount < 1\n");
        return;
    }
    if (count > MAX_PACKET_USERCMDS) {
        Com_PrintMessage("cmdCount > MAX_PACKET_USERCMDS\n");
        return;
    }

    const char *acknowledged = SV_ReliableStoreGet(client, client->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1));
    int key = sv.checksumFeed ^ client->messageAcknowledge ^ Com_HashString(acknowledged, USERCMD_KEY_TEXT);
    userCmd_t cmds[MAX_PACKET_USERCMDS];
    userCmd_t previous{};
    for (int i = 0; i < count; i++) {
        MSG_GetKeyedCommandDelta(msg, key, &previous, &cmds[i]);
        previous = cmds[i];
    }

    client->frames[client->messageAcknowledge & (PACKET_BACKUP - 1)].ackTime = svs.time;

    // The single-player server has no flag for a "cp" received, and does not
    // wait for one.
    if (!zaln::kIsSinglePlayer && sv_pure->integer && !client->pureAuthentic && !client->gotCP) {
        if (client->state == CS_ACTIVE) {
            Com_PrintDevMessage("%s: didn't get cp command, resending gamestate\n", client->name);
            SV_SendClientGameState(client);
        }
        return;
    }
    if (client->state == CS_PRIMED) SV_ClientEnterWorld(client, &cmds[0]);
    if (sv_pure->integer && !client->pureAuthentic) {
        SV_DropClient(client, "Cannot validate pure client!");
        return;
    }
    if (client->state != CS_ACTIVE) {
        client->deltaMessage = -1;
        return;
    }
    for (int i = 0; i < count; i++) {
        // A command stamped after the newest one belongs to the map before
        // a restart.
        if (cmds[i].serverTime > cmds[count - 1].serverTime) continue;
        if (sv_gametype->integer != GT_SINGLE_PLAYER && cmds[i].serverTime <= client->lastUsercmd.serverTime) continue;
        SV_ClientThink(client, &cmds[i]);
    }
}

}  // namespace

void SV_ExecuteClientCommand(serverClient_t *client, const char *text, int clientOk) {
    Cmd_SplitLine(text);
    const char *word = Cmd_ArgAt(0);
    for (const clientCommand_t &command : CLIENT_COMMANDS) {
        if (!strcmp(word, command.name)) {
            command.handler(client);
            return;
        }
    }
    if (!clientOk) {
        if constexpr (!zaln::kIsSinglePlayer) Com_PrintDevMessage("client text ignored for %s: %s\n", client->name, word);
        return;
    }
    if (sv.state == SVSTATE_GAME) VM_Call(gvm, GMCMD_CLIENT_COMMAND, SV_Slot(client));
}

int SV_HandleClientCommand(serverClient_t *client, msg_t *msg) {
    int sequence = MSG_GetLong(msg);
    char text[MAX_STRING_CHARS];
    Ko_strncpyz(text, MSG_GetString(msg), sizeof(text));
    if (sequence <= client->lastClientCommand) return 1;  // executed before

    Com_PrintDevMessage("clientCommand: %s : %i : %s\n", client->name, sequence, text);
    // Wide arithmetic: the sequence is the peer's to choose.
    int64_t last = client->lastClientCommand;
    if (sequence > last + 1) {
        Com_PrintMessage("Client %s lost %lld clientCommands\n", client->name, static_cast<long long>(sequence - last + 1));
        SV_DropClient(client, "Lost reliable commands");
        return 0;
    }

    bool floodProtect = zaln::kIsSinglePlayer || !SV_FloodExempt(text);
    int clientOk = 1;
    if (!com_clRunning->integer && client->state == CS_ACTIVE && Cvar_IntegerOf("sv_floodProtect") &&
        svs.time < client->nextReliableTime && floodProtect) {
        clientOk = 0;
        if constexpr (zaln::kIsSinglePlayer) Com_PrintDevMessage("client text ignored for %s\n", client->name);
    }
    // A refused command also moves the gate: a flooder keeps itself out.
    if (floodProtect) client->nextReliableTime = svs.time + FLOOD_INTERVAL_MSEC;

    SV_ExecuteClientCommand(client, text, clientOk);
    client->lastClientCommand = sequence;
    Ko_strncpyz(client->lastClientCommandString, text, sizeof(client->lastClientCommandString));
    return 1;
}

namespace {

// A packet that names an earlier server identifier belongs to the game
// before a map restart or a new map, and what it says is not done, with one
// exception: a player who quits before it has seen the change names the
// identifier it had, and its "disconnect" (sent three times, all of them
// such packets) still means that the player has gone. Unheeded, its slot
// would be kept until the time-out. True when the client left.
bool SV_ReadOutdatedDisconnect(serverClient_t *client, msg_t *msg) {
    while (MSG_GetByte(msg) == clm_clientCommand) {
        const int sequence = MSG_GetLong(msg);
        char text[MAX_STRING_CHARS];
        Ko_strncpyz(text, MSG_GetString(msg), sizeof(text));
        if (sequence <= client->lastClientCommand) continue;  // seen before
        Cmd_SplitLine(text);
        if (strcmp(Cmd_ArgAt(0), "disconnect")) continue;
        SV_Disconnect_f(client);
        return true;
    }
    return false;
}

}  // namespace

void SV_ExecuteClientMessage(serverClient_t *client, msg_t *msg) {
    MSG_SetHuffmanMode(msg);
    int serverId = MSG_GetLong(msg);
    client->messageAcknowledge = MSG_GetLong(msg);
    if (client->messageAcknowledge < 0) return;
    int reliableAcknowledge = MSG_GetLong(msg);
    // An acknowledge from before the ring is impossible, and so is one of a
    // command never sent: everything counts as acknowledged and the rest is
    // not read.
    if (reliableAcknowledge < client->reliableSequence - MAX_RELIABLE_COMMANDS ||
        reliableAcknowledge > client->reliableSequence) {
        client->reliableAcknowledge = client->reliableSequence;
        return;
    }
    client->reliableAcknowledge = reliableAcknowledge;
    SV_ReliableStoreReleaseAcked(client);

    // A download's requests are read under any identity; the multiplayer
    // server also reads those of a client whose last command asked for the
    // next block.
    if (serverId != sv.serverId && !client->downloadName[0] &&
        (zaln::kIsSinglePlayer || !strstr(client->lastClientCommandString, "nextdl"))) {
        if (SV_ReadOutdatedDisconnect(client, msg)) return;
        if (serverId >= sv.restartedServerId && serverId < sv.serverId) {
            if constexpr (!zaln::kIsSinglePlayer) {
                Com_PrintDevMessage("%s : ignoring pre map_restart / outdated client message\n", client->name);
            }
            return;
        }
        // The client acknowledged a message sent after the last gamestate:
        // it lost that gamestate.
        if (client->messageAcknowledge > client->gamestateMessageNum) {
            Com_PrintDevMessage("%s : dropped gamestate, resending\n", client->name);
            SV_SendClientGameState(client);
        }
        return;
    }

    int op = MSG_GetByte(msg);
    while (op == clm_clientCommand) {
        if (!SV_HandleClientCommand(client, msg) || client->state == CS_ZOMBIE) return;
        op = MSG_GetByte(msg);
    }
    switch (op) {
    case clm_move:
        SV_UserMove(client, msg, 1);
        break;
    case clm_moveNoSnapDelta:
        SV_UserMove(client, msg, 0);
        break;
    case clm_endOfMessage:
        break;
    default:
        Com_PrintMessage("WARNING: bad command byte for client %i\n", SV_Slot(client));
        break;
    }
}
