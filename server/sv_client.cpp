// Client connections: the challenge exchange, the connect request and its
// admission checks, the user-info rules, the gamestate, entering the world
// and dropping; the reliable commands queued for clients and the user
// commands the game runs for them.
#include <algorithm>

#include "platform/platform.h"
#include "server/server_local.h"

namespace {

// A reliable command longer than this is not sent at all: the client could
// not hold it.
constexpr int MAX_RELIABLE_TEXT = 1022;
constexpr int BROADCAST_ECHO_LENGTH = 1021;

constexpr int DEFAULT_RATE = zaln::kIsSinglePlayer ? 3000 : 5000;
constexpr int MIN_RATE = 1000;
constexpr int MAX_RATE = 90000;
constexpr int LAN_FORCED_RATE = 99999;
constexpr int DEFAULT_SNAPSHOT_MSEC = 50;
constexpr int MAX_SNAPS = 30;
constexpr int GAMESTATE_END_ROOM = 8;

// The console's copy of a broadcast print: newlines shown as "\n", the
// translation markers removed (the single-player program has none).
void SV_EchoBroadcast(const char *text) {
    char echo[BROADCAST_ECHO_LENGTH + 1];
    int length = 0;
    for (const char *p = text; *p && length < BROADCAST_ECHO_LENGTH; p++) {
        if (!zaln::kIsSinglePlayer && (!strncmp(p, "[lon]", 5) || !strncmp(p, "[lof]", 5))) {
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

namespace {

void SV_ReliableOverflow(serverClient_t *client, int last, const char *text) {
    // A client on its way out (its drop's own notices overflowing, or a
    // zombie) is not dropped again: the text is simply not kept.
    if (client->dropping || client->state == CS_ZOMBIE) return;
    Com_PrintMessage("===== pending server commands =====\n");
    for (int i = client->reliableAcknowledge + 1; i <= last; i++) {
        Com_PrintMessage("cmd %5d: %s\n", i, SV_ReliableStoreGet(client, i & (MAX_RELIABLE_COMMANDS - 1)));
    }
    Com_PrintMessage("cmd %5d: %s\n", last + 1, text);
    SV_DropClient(client, "Server command overflow");
}

}  // namespace

void SV_AddReliableCommand(serverClient_t *client, const char *text) {
    client->reliableSequence++;
    if (client->reliableSequence - client->reliableAcknowledge == MAX_RELIABLE_COMMANDS + 1) {
        SV_ReliableOverflow(client, client->reliableSequence, text);
        return;
    }
    // A store that cannot hold the commands the client has not yet
    // acknowledged would send it a wrong or empty text under this number:
    // the client goes as at an overflow. A client without a store (a bot
    // of the single-player game) is sent nothing and stays.
    if (!SV_ReliableStorePut(client, client->reliableSequence & (MAX_RELIABLE_COMMANDS - 1), text) &&
        SV_ReliableStoreHolds(client)) {
        SV_ReliableOverflow(client, client->reliableSequence - 1, text);
    }
}

void SV_SendReliableCommand(serverClient_t *client, const char *format, ...) {
    static char text[MAX_MSGLEN];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The single-player store takes texts of any length.
    if (length < 0 || (!zaln::kIsSinglePlayer && length > MAX_RELIABLE_TEXT)) return;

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

void SV_FreeClientResources(serverClient_t *client) {
    SV_CloseDownload(client);
    SV_Netchan_FreeQueue(client);
}

// The single-player server keeps no challenge records of its clients, tells
// no one of a client that hears no server commands, and sends the client a
// "disconnect" without the reason.
void SV_DropClient(serverClient_t *client, const char *reason) {
    if (client->state == CS_ZOMBIE || client->dropping) return;
    // Marked before the notice to everyone, which reaches this client too:
    // a notice it has no room for would drop it again, and that drop's
    // notice again, until a slot freed.
    client->dropping = 1;
    bool isBot = SV_ClientEntityFlags(client) & SVF_BOT;
    const bool silent = zaln::kIsSinglePlayer && (SV_ClientEntityFlags(client) & SVF_NOSERVERCOMMANDS);
    if (!isBot && !zaln::kIsSinglePlayer) {
        for (challengeEntry_t &challenge : svs.challenges) {
            if (NET_CompareAdr(&client->netchan.peer, &challenge.address)) {
                challenge.connected = 0;
                break;
            }
        }
    }

    SV_CloseDownload(client);

    // The reason may live in the record that is about to change.
    char why[MAX_STRING_CHARS];
    Ko_strncpyz(why, reason ? reason : "", sizeof(why));

    // A client on its way out needs none of the commands it has not yet
    // acknowledged, only the notice of its drop and its "disconnect": those
    // must find room in a store that may be full (the very reason for an
    // overflow), and the zombie's messages must stay small enough to send.
    SV_ReliableStoreDropUnacknowledged(client);

    if constexpr (zaln::kIsSinglePlayer) {
        if (!silent) SV_SendReliableCommand(nullptr, "print \"%s^7 %s\n\"", client->name, why);
    } else {
        SV_SendReliableCommand(nullptr, "print \"[lof]%s^7 [lon]%s\n\"", client->name, why);
    }
    Com_PrintDevMessage("Going to CS_ZOMBIE for %s\n", client->name);
    client->state = CS_ZOMBIE;
    int slot = static_cast<int>(client - svs.clients);
    if (gvm) VM_Call(gvm, GMCMD_CLIENT_DISCONNECT, slot);
    if constexpr (zaln::kIsSinglePlayer) {
        if (!silent) SV_SendReliableCommand(client, "disconnect");
    } else {
        SV_SendReliableCommand(client, "disconnect \"%s\"", why);
    }
    if (client->netchan.peer.type == ADDR_BOT) SV_BotFreeClient(slot);
    SV_SetUserinfo(slot, "");
    // A zombie keeps its store, so that "disconnect" still reaches the
    // client; a freed bot slot is no zombie.
    if (client->state == CS_FREE) SV_ReliableStoreFree(client);
    client->dropping = 0;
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

namespace {

// The single-player server keeps each address's challenge in a table
// record: the record of this address, or else the oldest, handed to it.
int SV_SinglePlayerChallenge(const netAddress_t *from) {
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
    return found->challenge;
}

}  // namespace

// The multiplayer server keeps nothing of a challenge it issues (see
// sv_challenge.cpp).
void SVC_GetChallenge(const netAddress_t *from) {
    if (sv_gametype->value == GT_SINGLE_PLAYER) return;
    const int challenge = zaln::kIsSinglePlayer ? SV_SinglePlayerChallenge(from) : SV_IssueChallenge(from, svs.time);
    int onlyVisible = zaln::kIsSinglePlayer ? 0 : Cvar_IntegerOf("sv_onlyVisibleClients");
    if (onlyVisible) {
        NET_SendConnectionlessText(NETSIDE_SERVER, from, "challengeResponse %i %i", challenge, onlyVisible);
    } else {
        NET_SendConnectionlessText(NETSIDE_SERVER, from, "challengeResponse %i", challenge);
    }
}

namespace {

// The "ip" key always names the channel's address: neither the connect
// request nor a later "userinfo" command can claim another one.
void SV_SetAddressKey(serverClient_t *client) {
    const char *address =
        NET_IsLoopbackAddress(&client->netchan.peer) ? "localhost" : NET_AddressToText(&client->netchan.peer);
    Info_SetValueForKey(client->userinfo, "ip", address);
}

// The earlier connection of an address: same host, and the same qport or
// the same port.
bool SV_SameConnection(const serverClient_t *client, const netAddress_t *from, int qport) {
    return NET_CompareBaseAdr(from, &client->netchan.peer) &&
           (client->netchan.qport == qport || client->netchan.peer.port == from->port);
}

// The record of a connect's challenge, null when the challenge was not
// issued to the address (and port) or is too old. The records only keep
// what connects need of each other: the ping measured at the first connect
// with a challenge, which its repeats report, and whether a client
// connected with it. A record of an earlier challenge of the address that
// no client is connected with, or else the oldest such record, or else the
// oldest of all, is taken for a challenge that has none yet: only connects
// with the right challenge make records, so no flood of requests can push
// out the records of the players that are in.
challengeEntry_t *SV_FindChallenge(const netAddress_t *from, int challenge) {
    int issuedAt;
    if (!SV_ChallengeIssuedTo(from, challenge, svs.time, &issuedAt)) return nullptr;
    challengeEntry_t *earlier = nullptr, *oldestFree = nullptr, *oldest = nullptr;
    for (challengeEntry_t &entry : svs.challenges) {
        if (NET_CompareAdr(from, &entry.address)) {
            if (entry.challenge == challenge) return &entry;
            if (!entry.connected && !earlier) earlier = &entry;
        }
        if (!entry.connected && (!oldestFree || entry.time < oldestFree->time)) oldestFree = &entry;
        if (!oldest || entry.time < oldest->time) oldest = &entry;
    }
    challengeEntry_t *taken = earlier ? earlier : oldestFree ? oldestFree : oldest;
    *taken = challengeEntry_t{};
    taken->address = *from;
    taken->challenge = challenge;
    taken->time = svs.time;
    taken->firstTime = taken->pingTime = issuedAt;
    return taken;
}

// The single-player server's checks of a network client's challenge and
// ping; false when it is refused (the reply is sent here). The ping is not
// kept, and a client refused for a low ping loses its record's match.
bool SV_CheckSinglePlayerChallenge(const netAddress_t *from, int challenge, char *userinfo) {
    challengeEntry_t *entry = nullptr;
    for (challengeEntry_t &each : svs.challenges) {
        if (NET_CompareAdr(from, &each.address)) {
            entry = &each;
            break;
        }
    }
    if (!entry) {
        NET_SendConnectionlessText(NETSIDE_SERVER, from, "print\nNo challenge for address.\n");
        return false;
    }
    if (entry->challenge != challenge) {
        NET_SendConnectionlessText(NETSIDE_SERVER, from, "print\nBad challenge.\n");
        return false;
    }
    Info_SetValueForKey(userinfo, "ip", NET_AddressToText(from));
    const int number = static_cast<int>(entry - svs.challenges);
    const int ping = svs.time - entry->time;
    Com_PrintMessage("Client %i connecting with %i challenge ping\n", number, ping);
    if (Sys_IsLANAddress(from)) return true;
    const int minPing = Cvar_IntegerOf("sv_minPing"), maxPing = Cvar_IntegerOf("sv_maxPing");
    if (minPing && ping < minPing) {
        NET_SendConnectionlessText(NETSIDE_SERVER, from, "print\nServer is for high pings only\n");
        Com_PrintDevMessage("Client %i rejected on a too low ping\n", number);
        entry->address.port = 0;
        return false;
    }
    if (maxPing && ping > maxPing) {
        NET_SendConnectionlessText(NETSIDE_SERVER, from, "print\nServer is for low pings only\n");
        Com_PrintDevMessage("Client %i rejected on a too high ping\n", number);
        return false;
    }
    return true;
}

// A client from the network sends its first packet on its channel as soon
// as the connect's answer reaches it (and one whose answer was lost connects
// again after 3 s, 6 at the most past the reconnect limit), and that packet
// brings it its gamestate. One still without a gamestate this long after
// its connect has not been heard since: either its packets are lost for a
// while (a link that drops), or the connect was forged for an address whose
// sender cannot receive there and guessed the challenge. The two look alike
// until the link comes back, so such a slot is held while no one else needs
// it (the time-out, sv_timeout, still ends it); a newcomer that finds no
// free slot takes the oldest of them.
constexpr int SV_UNANSWERED_CONNECT_MSEC = 20000;

// The slot from start on whose connect has gone unanswered longest, past
// SV_UNANSWERED_CONNECT_MSEC; null when there is none.
serverClient_t *SV_OldestUnansweredConnect(int start) {
    serverClient_t *oldest = nullptr;
    for (int i = start; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state != CS_CONNECTED || client->gamestateMessageNum != -1 ||
            client->netchan.peer.type == ADDR_BOT || NET_IsLoopbackAddress(&client->netchan.peer))
            continue;
        const int silent = Com_ElapsedMs(svs.time, client->lastConnectTime);
        if (silent <= SV_UNANSWERED_CONNECT_MSEC) continue;
        if (!oldest || silent > Com_ElapsedMs(svs.time, oldest->lastConnectTime)) oldest = client;
    }
    return oldest;
}

// The slot of a connect that was answered and whose channel the client has
// not used yet, when this connect is the same one sent again: same address
// and port, same qport, same challenge. A client sends its connect every
// 3 s until an answer comes, and opens its channel on the first answer it
// reads, once; it sends nothing on the channel before it has read one, so
// a repeat reaches the server ahead of the channel's first packet. A server
// slow to answer (a busy one) gets the repeat once the reconnect limit has
// passed: taken as a reconnect, it would open the slot's channel anew, and
// the server's sequences would start again from 1 while the client's
// channel goes on from the first answer's. The client would then drop what
// the server sends until the new count caught up with the old, asking for
// its gamestate again and again meanwhile, and would join the first
// fragments of an old message to the rest of a new one that came under the
// same sequence: a message read half from each. Null when there is none.
serverClient_t *SV_AnsweredConnect(const netAddress_t *from, int qport, int challenge) {
    if (NET_IsLoopbackAddress(from)) return nullptr;   // the local client starts each map anew
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state != CS_CONNECTED || client->netchan.lastReceivedSequence != 0) continue;
        if (!NET_CompareAdr(from, &client->netchan.peer) || client->netchan.qport != qport) continue;
        if (client->challenge != challenge) continue;
        return client;
    }
    return nullptr;
}

// The slot a new connection takes; null when it must be refused (the
// reply is sent here).
serverClient_t *SV_ChooseSlot(const netAddress_t *from, int qport, const char *userinfo) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state == CS_FREE || !SV_SameConnection(client, from, qport)) continue;
        Com_PrintMessage("%s:reconnect\n", NET_AddressToText(from));
        // The game hears that the earlier client went before its slot is
        // given again.
        if (zaln::kIsSinglePlayer && gvm) VM_Call(gvm, GMCMD_CLIENT_DISCONNECT, i);
        return client;
    }
    const char *privatePassword = Cvar_StringOf("sv_privatePassword");
    int start = privatePassword[0] && !strcmp(Info_ValueForKey(userinfo, "password"), privatePassword)
                    ? 0
                    : sv_privateClients->integer;
    if (start < 0) start = 0;
    for (int i = start; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state == CS_FREE) return &svs.clients[i];
    }
    if (serverClient_t *unanswered = SV_OldestUnansweredConnect(start)) {
        Com_PrintDevMessage("%s never answered its connect\n", NET_AddressToText(&unanswered->netchan.peer));
        SV_DropClient(unanswered, "timed out");
        return unanswered;
    }
    if (!NET_IsLoopbackAddress(from)) {
        NET_SendConnectionlessText(NETSIDE_SERVER, from, "print\nServer is full.\n");
        Com_PrintDevMessage("Rejected a connection.\n");
        return nullptr;
    }
    // The local player always gets in, at the cost of a bot.
    for (int i = start; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].netchan.peer.type != ADDR_BOT) {
            Com_RaiseError(ERRLVL_FATAL, "server is full on local connect\n");
        }
    }
    serverClient_t *last = &svs.clients[sv_maxclients->integer - 1];
    SV_DropClient(last, "only bots on server");
    return last;
}

}  // namespace

void SV_UserinfoChanged(serverClient_t *client) {
    Ko_strncpyz(client->name, Info_ValueForKey(client->userinfo, "name"), sizeof(client->name));

    // The single-player server gives every local client the full rate.
    if (Sys_IsLANAddress(&client->netchan.peer) && com_dedicated->integer != 2 &&
        (zaln::kIsSinglePlayer || Cvar_IntegerOf("sv_lanForceRate") == 1)) {
        client->rate = LAN_FORCED_RATE;
    } else {
        const char *rate = Info_ValueForKey(client->userinfo, "rate");
        if (!rate[0]) {
            client->rate = DEFAULT_RATE;
        } else {
            client->rate = atoi(rate);
            if (client->rate < MIN_RATE) client->rate = MIN_RATE;
            if (client->rate > MAX_RATE) client->rate = MAX_RATE;
        }
    }

    const char *handicap = Info_ValueForKey(client->userinfo, "handicap");
    if (handicap[0]) {
        int value = atoi(handicap);
        if (value < 1 || value > 100 || strlen(handicap) > 4) Info_SetValueForKey(client->userinfo, "handicap", "100");
    }

    const char *snaps = Info_ValueForKey(client->userinfo, "snaps");
    if (!snaps[0]) {
        client->snapshotMsec = DEFAULT_SNAPSHOT_MSEC;
    } else {
        int n = atoi(snaps);
        if (n < 1) n = 1;
        if (n > MAX_SNAPS) n = MAX_SNAPS;
        client->snapshotMsec = 1000 / n;
    }

    if (!zaln::kIsSinglePlayer) SV_SetAddressKey(client);
}

void SVC_DirectConnect(const netAddress_t *from) {
    Com_PrintDevMessage("SVC_DirectConnect ()\n");
    char userinfo[MAX_INFO_STRING];
    Ko_strncpyz(userinfo, Cmd_ArgAt(1), sizeof(userinfo));

    int challenge = atoi(Info_ValueForKey(userinfo, "challenge"));
    int qport = atoi(Info_ValueForKey(userinfo, "qport"));
    // Every challenge checked is a guess, so it is checked only within the
    // allowance for wrong ones (sv_limits.cpp); a wrong or missing one
    // spends it, whatever else is wrong with the request. A good one spends
    // nothing. A request with a wrong challenge may come from anyone in its
    // sender's name: it is answered only as often as all such answers may
    // go, so that the server sends no more than it is sent to the hosts a
    // forger names.
    bool mayAnswer = true;
    if (!zaln::kIsSinglePlayer && !NET_IsLoopbackAddress(from)) {
        if (!SV_MayCheckChallenge(from, qport)) return;
        int issuedAt;
        if (!SV_ChallengeIssuedTo(from, challenge, svs.time, &issuedAt)) mayAnswer = SV_CountBadChallenge(from, qport);
    }

    int version = atoi(Info_ValueForKey(userinfo, "protocol"));
    if constexpr (zaln::kIsSinglePlayer) {
        if (version != SV_PROTOCOL_VERSION) {
            NET_SendConnectionlessText(NETSIDE_SERVER, from, "print\nServer uses protocol version %i.\n",
                                       SV_PROTOCOL_VERSION);
            Com_PrintDevMessage("    rejected connect from version %i\n", version);
            return;
        }
    } else if (version != PROTOCOL_VERSION) {
        const char *mismatch =
            "ERROR: Protocol Mismatch Between Client and Server.The server you are attempting to join is running an "
            "incompatible version of the game.";
        if (mayAnswer) {
            NET_SendConnectionlessText(NETSIDE_SERVER, from, version > 59 ? "print\n[err_prot]%s" : "print\n%s",
                                       mismatch);
        }
        Com_PrintDevMessage("    rejected connect from version %i\n", version);
        return;
    }

    for (int i = 0; i < sv_maxclients->integer; i++) {
        const serverClient_t *client = &svs.clients[i];
        if (zaln::kIsSinglePlayer && client->state == CS_FREE) continue;
        if (!SV_SameConnection(client, from, qport)) continue;
        if (svs.time - client->lastConnectTime < Cvar_IntegerOf("sv_reconnectlimit") * 1000) {
            Com_PrintDevMessage("%s:reconnect rejected : too soon\n", NET_AddressToText(from));
            return;
        }
        break;
    }

    challengeEntry_t *entry = nullptr;
    if (zaln::kIsSinglePlayer && !NET_IsLoopbackAddress(from)) {
        if (!SV_CheckSinglePlayerChallenge(from, challenge, userinfo)) return;
    } else if (!NET_IsLoopbackAddress(from)) {
        entry = SV_FindChallenge(from, challenge);
        if (!entry) {
            if (mayAnswer)
                NET_SendConnectionlessText(NETSIDE_SERVER, from, "print\nNo or bad challenge for address.\n");
            return;
        }
        Info_SetValueForKey(userinfo, "ip", NET_AddressToText(from));
        int ping = entry->firstPing;
        if (!ping) {
            ping = std::max(svs.time - entry->pingTime, 0);
            entry->firstPing = ping;
        }
        Com_PrintMessage("Client %i connecting with %i challenge ping\n", static_cast<int>(entry - svs.challenges), ping);
        entry->connected = 1;
        if (!Sys_IsLANAddress(from)) {
            float minPing = Cvar_ValueOf("sv_minPing"), maxPing = Cvar_ValueOf("sv_maxPing");
            if (minPing != 0 && minPing > static_cast<float>(ping)) {
                NET_SendConnectionlessText(NETSIDE_SERVER, from, "print\nServer is for high pings only\n");
                Com_PrintDevMessage("Client %i rejected on a too low ping\n", static_cast<int>(entry - svs.challenges));
                return;
            }
            if (maxPing != 0 && static_cast<float>(ping) > maxPing) {
                NET_SendConnectionlessText(NETSIDE_SERVER, from, "print\nServer is for low pings only\n");
                Com_PrintDevMessage("Client %i rejected on a too high ping: %i\n",
                                    static_cast<int>(entry - svs.challenges), ping);
                return;
            }
        }
    } else {
        Info_SetValueForKey(userinfo, "ip", "localhost");
    }

    if (serverClient_t *answered = SV_AnsweredConnect(from, qport, challenge)) {
        Com_PrintDevMessage("%s:connect repeated before its channel was used, answered again\n",
                            NET_AddressToText(from));
        if (entry) entry->firstPing = 0;
        NET_SendConnectionlessText(NETSIDE_SERVER, &answered->netchan.peer, "connectResponse");
        return;
    }

    serverClient_t *client = SV_ChooseSlot(from, qport, userinfo);
    if (!client) return;
    int slot = static_cast<int>(client - svs.clients);

    // A reused record may still hold a download, waiting messages or the
    // store of its earlier client.
    SV_FreeClientResources(client);
    SV_ReliableStoreFree(client);
    std::memset(client, 0, sizeof(*client));
    SV_ReliableStoreInit(client, from->type == ADDR_BOT ? 0 : MAX_RELIABLE_COMMANDS);
    client->gentity = SV_GentityNum(slot);
    client->challenge = challenge;
    Netchan_Open(NETSIDE_SERVER, &client->netchan, from, qport);
    Ko_strncpyz(client->userinfo, userinfo, sizeof(client->userinfo));

    vmWord_t refusal = VM_Call(gvm, GMCMD_CLIENT_CONNECT, slot, 1, 0);
    if (refusal) {
        const char *text = static_cast<const char *>(VM_MapPointerFor(gvm, refusal));
        NET_SendConnectionlessText(NETSIDE_SERVER, from, "print\n%s\n", text);
        Com_PrintDevMessage("Game rejected a connection: %s.\n", text);
        return;
    }

    SV_UserinfoChanged(client);
    if (entry) entry->firstPing = 0;
    NET_SendConnectionlessText(NETSIDE_SERVER, from, "connectResponse");
    Com_PrintDevMessage("Going from CS_FREE to CS_CONNECTED for %s\n", client->name);
    client->state = CS_CONNECTED;
    client->nextSnapshotTime = svs.time;
    client->lastPacketTime = svs.time;
    client->lastConnectTime = svs.time;
    client->gamestateMessageNum = -1;

    int connected = SV_ConnectedClientCount();
    if (connected == 1 || connected == sv_maxclients->integer) SV_Heartbeat_f();
}

void SV_SendClientGameState(serverClient_t *client) {
    int slot = static_cast<int>(client - svs.clients);
    Com_PrintDevMessage("SV_SendClientGameState() for %s\n", client->name);
    Com_PrintDevMessage("Going from CS_CONNECTED to CS_PRIMED for %s\n", client->name);
    client->gamestateMessageNum = client->netchan.nextSendSequence;
    client->pureAuthentic = 0;
    client->gotCP = 0;
    client->state = CS_PRIMED;

    // Written with room held back for the end marker the send appends, so
    // that a gamestate too large for one message is seen as such.
    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Setup(&msg, buffer, sizeof(buffer) - GAMESTATE_END_ROOM);
    MSG_PutLong(&msg, client->lastClientCommand);
    SV_WriteReliableCommands(client, &msg);
    MSG_PutByte(&msg, svc_gamestate);
    MSG_PutLong(&msg, client->reliableSequence);
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        if (!sv.configstrings[i] || !sv.configstrings[i][0]) continue;
        MSG_PutByte(&msg, svc_configstring);
        MSG_PutShort(&msg, i);
        MSG_PutBigString(&msg, sv.configstrings[i]);
    }
    static const netEntityState_t nullState{};
    for (const serverEntity_t &entity : sv.svEntities) {
        if (!entity.baseline.number) continue;
        MSG_PutByte(&msg, svc_baseline);
        MSG_WriteDeltaEntity(&msg, &nullState, &entity.baseline, 1);
    }
    MSG_PutByte(&msg, svc_endOfMessage);
    MSG_PutLong(&msg, slot);
    MSG_PutLong(&msg, sv.checksumFeed);
    if (msg.overflowed) {
        // A cut gamestate would leave the client with a partial world it
        // takes for whole.
        Com_PrintMessage("WARNING: gamestate for %s does not fit a message\n", client->name);
        SV_DropClient(client, "gamestate too large for a message");
        return;
    }
    msg.maxsize = sizeof(buffer);
    if constexpr (!zaln::kIsSinglePlayer) {
        Com_PrintDevMessage("Sending %i bytes in gamestate to client: %i\n", msg.length, slot);
    }
    SV_SendMessageToClient(&msg, client);
}
