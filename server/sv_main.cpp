// The server frame: the server clock, the game module's fixed steps, the
// publication of changed info variables, time-outs and the map's own
// restarts.
#include "platform/platform.h"
#include "server/server_local.h"

namespace {

constexpr int SNAPSHOT_INDEX_LIMIT = 0x7FFFFFFE;
constexpr int MAX_TIMEOUT_FRAMES = 5;

constexpr int MAX_MASTER_SERVERS = 5;
constexpr int MASTER_PORT = 27950;
constexpr int HEARTBEAT_MSEC = 300000;
constexpr char HEARTBEAT_GAME[] = "Morvane-1";
constexpr char HEARTBEAT_FLATLINE[] = "KestFlatline-1";
constexpr char GAME_NAME[] = "rirudi";
// What one reply packet carries (the single-player server fills a packet).
constexpr int RCON_CAPTURE_CHARS = zaln::kIsSinglePlayer ? 32752 : 240;
constexpr int STATUS_PLAYER_TEXT = MAX_MSGLEN;

netAddress_t masterAddresses[MAX_MASTER_SERVERS];
cvarEntry_t *masterCvars[MAX_MASTER_SERVERS];

// The remote console's capture and where it goes. The address is also kept
// here: an error raised by the command shuts the server down (and empties
// svs) while the capture still has text to deliver.
char rconCapture[RCON_CAPTURE_CHARS + 1];
netAddress_t rconTarget;

void SV_FlushRedirect(char *text) {
    NET_SendConnectionlessText(NETSIDE_SERVER, &rconTarget, "print\n%s", text);
}

// Ends the capture however the command ends, error included: the capture
// must never outlive its command.
class RconCapture {
public:
    explicit RconCapture(const netAddress_t *to) {
        svs.redirectAddress = *to;
        rconTarget = *to;
        Com_StartPrintCapture(rconCapture, sizeof(rconCapture), SV_FlushRedirect);
    }
    ~RconCapture() { Com_StopPrintCapture(); }
    RconCapture(const RconCapture &) = delete;
    RconCapture &operator=(const RconCapture &) = delete;
};

bool SV_SinglePlayerGame() { return sv_gametype && sv_gametype->value == GT_SINGLE_PLAYER; }

// The score of a client, from its player state in the game module.
int SV_ClientScore(int slot) { return sv.gameClients ? SV_GameClientNum(slot)->ps.persistant[0] : 0; }

// Serverinfo with the challenge, then a line per connected player.
void SV_SendStatus(const netAddress_t *to, const char *word) {
    if (SV_SinglePlayerGame()) return;
    char info[MAX_INFO_STRING];
    Ko_strncpyz(info, Cvar_CollectInfo(CVF_SERVERINFO), sizeof(info));
    Info_SetValueForKey(info, "challenge", Cmd_ArgAt(1));

    static char players[STATUS_PLAYER_TEXT];
    players[0] = '\0';
    size_t used = 0;
    for (int i = 0; svs.clients && i < sv_maxclients->integer; i++) {
        const serverClient_t *client = &svs.clients[i];
        if (client->state < CS_CONNECTED) continue;
        char line[MAX_STRING_CHARS];
        int length = Com_sprintf(line, sizeof(line), "%i %i \"%s\"\n", SV_ClientScore(i), client->ping, client->name);
        if (used + length >= sizeof(players)) break;
        std::memcpy(players + used, line, length + 1);
        used += length;
    }
    NET_SendConnectionlessText(NETSIDE_SERVER, to, "%s\n%s\n%s", word, info, players);
}

void SVC_Status(const netAddress_t *from) { SV_SendStatus(from, "statusResponse"); }

void SVC_Info(const netAddress_t *from) {
    if (SV_SinglePlayerGame()) return;
    int first = sv_privateClients->integer;
    int count = 0;
    for (int i = first; svs.clients && i < sv_maxclients->integer; i++) {
        if (i >= 0 && svs.clients[i].state >= CS_CONNECTED) count++;
    }
    char info[MAX_INFO_STRING] = "";
    Info_SetValueForKey(info, "challenge", Cmd_ArgAt(1));
    Info_SetValueForKey(info, "protocol", zaln::kIsSinglePlayer ? "49" : "60");
    Info_SetValueForKey(info, "hostname", Cvar_StringOf("sv_hostname"));
    Info_SetValueForKey(info, "mapname", sv_mapname->string);
    Info_SetValueForKey(info, "clients", va("%i", count));
    Info_SetValueForKey(info, "sv_maxclients", va("%i", sv_maxclients->integer - sv_privateClients->integer));
    Info_SetValueForKey(info, "gametype", va("%i", sv_gametype->integer));
    Info_SetValueForKey(info, "pure", va("%i", sv_pure->integer));
    if (Cvar_IntegerOf("sv_minPing")) Info_SetValueForKey(info, "minPing", va("%i", Cvar_IntegerOf("sv_minPing")));
    if (Cvar_IntegerOf("sv_maxPing")) Info_SetValueForKey(info, "maxPing", va("%i", Cvar_IntegerOf("sv_maxPing")));
    const char *game = Cvar_StringOf("fs_game");
    if (game[0]) Info_SetValueForKey(info, "game", game);
    Info_SetValueForKey(info, "gameskill", va("%i", Cvar_IntegerOf("g_gameskill")));
    if constexpr (!zaln::kIsSinglePlayer) {
        Info_SetValueForKey(info, "friendlyFire", va("%i", Cvar_IntegerOf("g_friendlyFire")));
        Info_SetValueForKey(info, "maxlives", Cvar_IntegerOf("g_maxlives") ? "1" : "0");
        Info_SetValueForKey(info, "tourney", va("%i", sv_noTeamSwitching->integer));
        Info_SetValueForKey(info, "gamename", GAME_NAME);
        Info_SetValueForKey(info, "g_antilag", Cvar_StringOf("g_antilag"));
    }
    NET_SendConnectionlessText(NETSIDE_SERVER, from, "infoResponse\n%s", info);
}

void SVC_RemoteCommand(const netAddress_t *from) {
    // At most two commands a second from one sender, so passwords cannot
    // be tried quickly.
    // The single-player server has no such limit, and logs for developers.
    if (!zaln::kIsSinglePlayer && !SV_AllowRemoteCommand(from)) return;

    const char *password = Cvar_StringOf("rconPassword");
    bool valid = password[0] && !strcmp(Cmd_ArgAt(1), password);
    // The command is logged, never the password.
    void (*log)(const char *, ...) = zaln::kIsSinglePlayer ? Com_PrintDevMessage : Com_PrintMessage;
    if (valid) log("Rcon from %s:\n%s\n", NET_AddressToText(from), Cmd_ArgAt(2));
    else log("Bad rcon from %s:\n%s\n", NET_AddressToText(from), Cmd_ArgAt(2));

    RconCapture capture(from);
    if (!password[0]) {
        Com_PrintMessage(zaln::kIsSinglePlayer ? "No rconpassword set.\n" : "No rconpassword set on the server.\n");
    } else if (!valid) {
        Com_PrintMessage("Bad rconpassword.\n");
    } else {
        // The command is what follows "rcon" and the password exactly as
        // the split read them, so a quoted password leaves nothing of
        // itself behind.
        char command[MAX_STRING_CHARS];
        if constexpr (zaln::kIsSinglePlayer) {
            // Every argument followed by one blank.
            command[0] = '\0';
            for (int i = 2; i < Cmd_ArgCount(); i++) {
                Ko_strcat(command, sizeof(command), Cmd_ArgAt(i));
                Ko_strcat(command, sizeof(command), " ");
            }
        } else {
            Ko_strncpyz(command, Cmd_RawLineAfter(2), sizeof(command));
        }
        Cmd_ExecuteLine(command);
    }
}

// Resolves a master's name when its variable changed; false when it has no
// usable address.
bool SV_ResolveMaster(int i) {
    cvarEntry_t *var = masterCvars[i];
    if (!var || !var->string[0]) return false;
    if (var->modified) {
        var->modified = 0;
        Com_PrintMessage("Resolving %s\n", var->string);
        if (!NET_ParseAddress(var->string, &masterAddresses[i])) {
            Com_PrintMessage("Couldn't resolve address: %s\n", var->string);
            Cvar_ForceSet(var->name, "");
            var->modified = 0;
            return false;
        }
        if (!strchr(var->string, ':')) masterAddresses[i].port = static_cast<uint16_t>((MASTER_PORT >> 8) | ((MASTER_PORT & 0xFF) << 8));
        const netAddress_t &a = masterAddresses[i];
        Com_PrintMessage("%s resolved to %i.%i.%i.%i:%i\n", var->string, a.ip[0], a.ip[1], a.ip[2], a.ip[3],
                         ((a.port & 0xFF) << 8) | (a.port >> 8));
    }
    return masterAddresses[i].type != ADDR_BAD;
}

void SV_FindMasterCvars() {
    for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
        if (!masterCvars[i]) masterCvars[i] = Cvar_Get(va("sv_master%i", i + 1), "", 0);
    }
}


// A map restarted before the clock or the snapshot index can overflow.
bool SV_CheckWrapAround() {
    const char *reason = nullptr;
    if (svs.time > SV_TIME_WRAP_LIMIT) {
        reason = "Restarting server due to time wrapping";
    } else if (svs.nextSnapshotEntities >= SNAPSHOT_INDEX_LIMIT - svs.numSnapshotEntities) {
        reason = "Restarting server due to numSnapshotEntities wrapping";
    }
    if (!reason) return false;
    char mapName[MAX_QPATH];
    Ko_strncpyz(mapName, sv_mapname->string, sizeof(mapName));
    SV_Shutdown(reason);
    Cbuf_AddText(va("map %s\n", mapName));
    return true;
}

void SV_PublishChangedInfo() {
    if (cvarChangedFlags & CVF_SERVERINFO) {
        SV_SetConfigstring(CSTR_SERVERINFO, Cvar_CollectInfo(CVF_SERVERINFO));
        cvarChangedFlags &= ~CVF_SERVERINFO;
    }
    if (cvarChangedFlags & CVF_SYSTEMINFO) {
        SV_SetConfigstring(CSTR_SYSTEMINFO, Cvar_CollectBigInfo(CVF_SYSTEMINFO));
        cvarChangedFlags &= ~CVF_SYSTEMINFO;
    }
    if (!zaln::kIsSinglePlayer && (cvarChangedFlags & CVF_GAMEINFO)) {
        SV_SetConfigstring(CSTR_GAMEINFO, Cvar_CollectInfo(CVF_GAMEINFO));
        cvarChangedFlags &= ~CVF_GAMEINFO;
    }
}

namespace {

// A client that has gone silent leaves at once, without a zombie's time.
void SV_TimeOutClient(serverClient_t *client) {
    SV_DropClient(client, "timed out");
    SV_FreeClientResources(client);
    SV_ReliableStoreFree(client);
    client->state = CS_FREE;
}

}  // namespace

void SV_CheckTimeouts() {
    int droppoint = svs.time - 1000 * sv_timeout->integer;
    int zombiepoint = svs.time - 1000 * sv_zombietime->integer;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->lastPacketTime > svs.time) client->lastPacketTime = svs.time;
        if (client->state == CS_ZOMBIE && client->lastPacketTime < zombiepoint) {
            if constexpr (zaln::kIsSinglePlayer)
                Com_PrintDevMessage("Going from CS_ZOMBIE to CS_FREE for %s\n", client->name);
            else
                Com_PrintDevMessage("Going from CS_ZOMBIE to CS_FREE for client %d\n", i);
            SV_FreeClientResources(client);
            SV_ReliableStoreFree(client);
            client->state = CS_FREE;
            continue;
        }
        // The single-player server times out only clients whose game
        // entity takes server commands.
        if (zaln::kIsSinglePlayer && (!client->gentity || (client->gentity->r.svFlags & SVF_NOSERVERCOMMANDS)))
            continue;
        if (client->state >= CS_CONNECTED && client->lastPacketTime < droppoint) {
            if (++client->timeoutCount > MAX_TIMEOUT_FRAMES) SV_TimeOutClient(client);
            continue;
        }
        client->timeoutCount = 0;
    }
}

int SV_HumanClientCount() {
    int count = 0;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state >= CS_CONNECTED && svs.clients[i].netchan.peer.type != ADDR_BOT) count++;
    }
    return count;
}

}  // namespace

void SV_MasterHeartbeat(const char *gameWord) {
    if (!com_dedicated || com_dedicated->integer != 2) return;
    if (svs.time < svs.nextHeartbeatTime) return;
    svs.nextHeartbeatTime = svs.time + HEARTBEAT_MSEC;
    SV_FindMasterCvars();
    for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
        if (!SV_ResolveMaster(i)) continue;
        Com_PrintMessage("Sending heartbeat to %s\n", masterCvars[i]->string);
        NET_SendConnectionlessText(NETSIDE_SERVER, &masterAddresses[i], "heartbeat %s\n", gameWord);
    }
}

void SV_MasterShutdown() {
    // The single-player server sends no flat-line word: two ordinary
    // heartbeats tell the masters to look again.
    for (int i = 0; i < (zaln::kIsSinglePlayer ? 2 : 1); i++) {
        svs.nextHeartbeatTime = -9999;
        SV_MasterHeartbeat(zaln::kIsSinglePlayer ? HEARTBEAT_GAME : HEARTBEAT_FLATLINE);
    }
}

void SV_MasterGameCompleteStatus() {
    if (!com_dedicated || com_dedicated->integer != 2) return;
    SV_FindMasterCvars();
    for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
        if (!SV_ResolveMaster(i)) continue;
        Com_PrintMessage("Sending gameCompleteStatus to %s\n", masterCvars[i]->string);
        SV_SendStatus(&masterAddresses[i], "gameCompleteStatus");
    }
}

void SV_CalcPings() {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state != CS_ACTIVE || !client->gentity) {
            client->ping = 999;
            continue;
        }
        if (client->gentity->r.svFlags & SVF_BOT) {
            client->ping = 0;
            continue;
        }
        int total = 0, count = 0;
        for (const clientFrame_t &frame : client->frames) {
            if (frame.ackTime <= 0) continue;
            count++;
            total += frame.ackTime - frame.sentTime;
        }
        client->ping = count ? total / count : 999;
        if (client->ping > 999) client->ping = 999;
    }
}

void SV_ConnectionlessPacket(const netAddress_t *from, msg_t *msg) {
    MSG_StartRawRead(msg);
    MSG_GetLong(msg);  // the -1 of a connectionless packet
    // The single-player client's "connect" is plain text like the rest.
    const bool packedConnect = !zaln::kIsSinglePlayer && msg->length >= 11 &&
                               !strncmp(reinterpret_cast<const char *>(msg->data) + 4, "connect", 7);
    // Every connect looked at is a guess at a challenge: while the sender's
    // allowance for wrong ones is spent, it is dropped before anything is
    // done with it, and one whose challenge and qport decide it is dropped
    // as soon as they are read.
    if (packedConnect && !SV_ExpandConnect(from, msg)) return;
    const char *line = MSG_GetLine(msg);
    Cmd_SplitLine(line);
    const char *command = Cmd_ArgAt(0);
    // Every connectionless datagram passes here, a flood's too: the sender's
    // address is written out only when the note is printed.
    if (com_developer && com_developer->integer) {
        Com_PrintDevMessage("SV packet %s : %s\n", NET_AddressToText(from), command);
    }

    if (!Ko_strcmpnocase(command, "getstatus")) {
        if (SV_AllowQuery(from)) SVC_Status(from);
    } else if (!Ko_strcmpnocase(command, "getinfo")) {
        if (SV_AllowQuery(from)) SVC_Info(from);
    } else if (!Ko_strcmpnocase(command, "getchallenge")) {
        if (SV_AllowChallenge(from)) SVC_GetChallenge(from);
    } else if (!Ko_strcmpnocase(command, "connect")) {
        // A connect in plain text ("CONNECT", say) is a guess all the same.
        if (zaln::kIsSinglePlayer || packedConnect || NET_IsLoopbackAddress(from) || SV_MayLookAtConnect(from)) {
            SVC_DirectConnect(from);
        }
    } else if (!Ko_strcmpnocase(command, "rcon")) {
        SVC_RemoteCommand(from);
    } else if (!Ko_strcmpnocase(command, "disconnect")) {
        // A client that starts a local server may send it: nothing to do.
    } else {
        Com_PrintDevMessage("bad connectionless packet from %s:\n%s\n", NET_AddressToText(from), line);
    }
}

void SV_PacketEvent(const netAddress_t *from, msg_t *msg) {
    if (msg->length >= 4 && *reinterpret_cast<const int32_t *>(msg->data) == -1) {
        SV_ConnectionlessPacket(from, msg);
        return;
    }
    MSG_StartRawRead(msg);
    MSG_GetLong(msg);  // the sequence
    int qport = MSG_GetShort(msg) & 0xFFFF;
    // The client at this address and port with this qport; failing that, one
    // at another port of this host, which a router may have moved.
    serverClient_t *client = nullptr;
    for (int i = 0; svs.clients && i < sv_maxclients->integer; i++) {
        serverClient_t *each = &svs.clients[i];
        if (each->state == CS_FREE) continue;
        if (!NET_CompareBaseAdr(from, &each->netchan.peer) || each->netchan.qport != qport) continue;
        if (each->netchan.peer.port == from->port) {
            client = each;
            break;
        }
        if (!client) client = each;
    }
    if (!client) {
        NET_SendConnectionlessText(NETSIDE_SERVER, from, "disconnect");
        return;
    }
    // Another port of the client's host reaches the channel only once the
    // client's own port has gone quiet, and only a packet the channel then
    // takes moves the return address: a program on the client's host that
    // sends with its qport from another port neither receives the client's
    // messages nor puts the client's own packets out of order. It gets no
    // answer either: a client whose router moved it must not be told to
    // disconnect while its old port is still counted live.
    const bool movedPort = client->netchan.peer.port != from->port;
    if (!SV_Netchan_Decode(client, from, msg)) return;
    if (movedPort) {
        Com_PrintMessage(zaln::kIsSinglePlayer ? "SV_ReadPackets: fixing up a translated port\n"
                                               : "SV_PacketEvent: fixing up a translated port\n");
    }
    // A zombie's packets only keep its channel in step.
    if (client->state != CS_ZOMBIE) {
        client->lastPacketTime = svs.time;
        SV_ExecuteClientMessage(client, msg);
    }
}

int SV_MsecUntilFrame() {
    if (!com_svRunning->integer || !svs.clients) return -1;
    const int frameMsec = 1000 / (sv_fps->integer < 1 ? 10 : sv_fps->integer);
    return sv.timeResidual >= frameMsec ? 0 : frameMsec - sv.timeResidual;
}

void SV_Frame(int msec) {
    if (sv_killserver->integer) {
        SV_Shutdown("Server was killed.\n");
        Cvar_ForceSet("sv_killserver", "0");
        return;
    }
    // No map, no clients: nothing to run (a running flag without them is
    // not a server).
    if (!com_svRunning->integer || !svs.clients) return;

    if (zaln::kIsSinglePlayer && com_clPaused->integer) {
        // The integer alone is set: the variable's text stays as it is.
        com_svPaused->integer = SV_HumanClientCount() < 2;
        if (com_svPaused->integer) return;
    } else if (com_clPaused->integer) {
        if (SV_HumanClientCount() <= 1) {
            if (!com_svPaused->integer) Cvar_ForceSet("sv_paused", "1");
            return;
        }
        if (com_svPaused->integer) Cvar_ForceSet("sv_paused", "0");
    }

    if (sv_fps->integer < 1) Cvar_ForceSet("sv_fps", "10");
    int frameMsec = 1000 / sv_fps->integer;
    sv.timeResidual += msec;
    // Fragments go as the clients' rates allow, also between frames.
    SV_SendDueFragments();
    // A client's bots think with the time the game is about to reach.
    if (!com_dedicated->integer) SV_BotFrame(svs.time + sv.timeResidual);
    else if (sv.timeResidual < frameMsec) return;

    if (SV_CheckWrapAround()) return;

    if (sv.restartTime && svs.time >= sv.restartTime) {
        sv.restartTime = 0;
        Cbuf_AddText("map_restart 0\n");
        return;
    }

    SV_PublishChangedInfo();

    int started = com_speeds->integer ? Sys_Milliseconds() : 0;
    SV_CalcPings();
    if (com_dedicated->integer) SV_BotFrame(svs.time);
    while (sv.timeResidual >= frameMsec) {
        sv.timeResidual -= frameMsec;
        svs.time += frameMsec;
        VM_Call(gvm, GMCMD_RUN_FRAME, svs.time);
    }
    if (com_speeds->integer) comTimeGame = Sys_Milliseconds() - started;

    SV_CheckTimeouts();
    SV_SendClientMessages();
    SV_MasterHeartbeat(HEARTBEAT_GAME);
}

