// The server browser: master-server lists, the local network scan, pings
// and status queries, and the server cache file that keeps the lists
// between runs.
//
// Every reply here comes from anyone on the network, and the cache file from
// disk: counts are bounded by their lists, texts are cut to their fields and
// terminated, and a reply is matched to a request by its sender's address.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "client/cl_modules_local.h"
#include "platform/platform.h"

namespace {

// Used by ResolveMaster when the host text names no port of its own.
constexpr int MASTER_PORT = 27950;
// The local scan covers LAN_PORTS ports from here, 27960 to 27963, so a server bound to a port
// outside that range does not hear it.
constexpr int LAN_FIRST_PORT = 27960;
constexpr int LAN_PORTS = 4;
constexpr int BROWSER_PROTOCOL = zaln::kIsSinglePlayer ? 49 : 60;
constexpr char BROWSER_GAME_NAME[] = "rirudi";
constexpr int MAX_PING_REQUESTS = 16;
constexpr int MAX_STATUS_REQUESTS = 16;
// CL_TakePingSlot gives a slot away once its ping, or its age while unanswered, reaches this
// value, even if nobody has cleared it.
constexpr int PING_SLOT_REUSE_MSEC = 500;
constexpr int MIN_PING_WAIT_MSEC = 100;
constexpr int MAX_ADDRESSES_PER_REPLY = 256;
constexpr int STATUS_TEXT_CHARS = BIG_INFO_STRING;
constexpr char CACHE_FILE[] = "servercache.dat";
// The size in bytes of the three saved lists together. It is written into the cache header, so a
// file made with another record size or list length fails the check in CL_LoadServerCache instead
// of being read into the wrong fields. The assertion below stops the build when the total moves,
// since that makes existing caches unreadable.
constexpr int CACHE_CHECK =
    (BROWSER_GLOBAL_SERVERS + 2 * BROWSER_LIST_SERVERS) * static_cast<int>(sizeof(serverBrowserEntry_t));
// The single-player program keeps no server cache.
static_assert(zaln::kIsSinglePlayer || CACHE_CHECK == 470016);
// The single-player program's own master server, its master 0.
constexpr char SP_MASTER_HOST[] = "spmaster.zaln.net";

// A slot passes through three states: free (port 0), waiting (port set, time 0) and answered (port
// set, time above 0). Setting the port to 0 is enough to free it, and whoever takes the slot next
// must fill in every field.
struct pingSlot_t {
    netAddress_t address;   // a port of 0 marks the slot free
    int start;              // real time of the request
    int time;               // reply time; 0 while waiting
    char info[MAX_INFO_STRING];
};

// One status query. The two ways in are the console command, which sets print, and
// CL_QueryServerStatus, which is polled until the text is there.
struct statusQuery_t {
    // The reply flattened to one string: the settings, then the player lines, separated by
    // backslashes as CL_HandleStatusResponse builds it.
    char text[STATUS_TEXT_CHARS];
    netAddress_t address;
    int receiveTime;
    // Taken from Sys_Milliseconds, not from cls.realTime as the ping slots are; ages must be
    // measured with the same clock.
    int startTime;
    // 1 from the request until the whole reply is stored; the text is not handed out before it
    // drops to 0.
    int pending;
    int print;
    // 1 once the text has been delivered or given up, which lets CL_FindStatusSlot hand the slot
    // to another address.
    int retrieved;
};

// The ping and status slots outlive connections.
pingSlot_t pingSlots[MAX_PING_REQUESTS];
// The slots start zeroed, so none counts as retrieved yet. CL_QueryServerStatus gives no slot to a
// new address until one is marked so, for instance by its call with an empty address, which
// releases them all.
statusQuery_t statusSlots[MAX_STATUS_REQUESTS];

// What the global list could not hold of the masters' replies, for later.
struct overflowAddress_t {
    byte ip[4];
    // In network byte order, as it came in the packet, so it can be copied unchanged into
    // netAddress_t.
    byte port[2];
};
// Used as a stack: CL_ServersResponsePacket pushes addresses at the end and CL_RefreshVisiblePings
// pops them from the end.
overflowAddress_t globalOverflow[BROWSER_GLOBAL_SERVERS];
int globalOverflowCount;
// The master number of the latest globalservers command. A master's reply does not say which list
// it is for, so CL_ServersResponsePacket chooses the list by this value.
int lastMaster;
// The list the browser last worked on. While it is BROWSE_LOCAL, CL_HandleInfoResponse may add
// servers nobody pinged by address; with another source it does not.
int pingSource = BROWSE_LOCAL;

bool SlotInUse(const pingSlot_t &slot) { return slot.address.port != 0; }

// The difference is taken through Com_ElapsedMs so that the age stays right when the clock wraps.
int PingSlotAge(const pingSlot_t &slot) { return Com_ElapsedMs(cls.realTime, slot.start); }

pingSlot_t *PingSlot(int n) { return n >= 0 && n < MAX_PING_REQUESTS ? &pingSlots[n] : nullptr; }

// The record a master reply (or the overflow list) makes of an address.
void InitFromMaster(serverBrowserEntry_t *server, const byte ip[4], const byte port[2]) {
    // The address is zeroed first, so that the parts not set here hold no remains of the record's
    // former server. The visible flag is left as it was, which lets a recycled record still be
    // picked for pinging.
    server->address = netAddress_t{};
    server->address.type = ADDR_IP;
    std::memcpy(server->address.ip, ip, 4);
    std::memcpy(&server->address.port, port, 2);
    server->clients = server->maxClients = 0;
    server->hostName[0] = server->mapName[0] = server->game[0] = '\0';
    server->minPing = server->maxPing = 0;
    // -1 means not yet asked: CL_RefreshVisiblePings sends a request for a visible record with
    // this value.
    server->ping = -1;
    server->netType = server->gameType = 0;
#if !defined(ZALN_FLAVOUR_SP)
    server->reserved = 0;
#endif
}

void SendGetInfo(const netAddress_t *to) { NET_SendConnectionlessText(NETSIDE_CLIENT, to, "getinfo xxx"); }

// The size is fixed at 32 with the terminator, so every field passed here must hold at least 32
// bytes. A longer value is cut to 31 characters.
void CopyField(char *field, const char *value) { Ko_strncpyz(field, value, 32); }

// The ping of a slot as the browser shows it: its reply time, or 0 while an
// unanswered request is young, then its age.
int SlotPing(const pingSlot_t &slot) {
    if (slot.time) return slot.time;
    // With cl_maxPing at 800 a request 300 ms old gives 0 and one 900 ms old gives 900, which
    // callers take as finished. A setting of 50 is raised to 100, so that requests are not given
    // up almost at once.
    const int limit = Cvar_IntegerOf("cl_maxPing") > MIN_PING_WAIT_MSEC ? Cvar_IntegerOf("cl_maxPing")
                                                                        : MIN_PING_WAIT_MSEC;
    const int age = PingSlotAge(slot);
    return age < limit ? 0 : age;
}

// Resolves a master's host name. A name that carries its own port keeps it,
// so a master can listen elsewhere than the usual port.
bool ResolveMaster(const char *host, netAddress_t *address) {
    if (!host[0] || !NET_ParseAddress(host, address)) return false;
    // The text is searched for a colon, rather than the parsed port tested for 0 as in
    // ResolveWithDefaultPort. "host" gets MASTER_PORT, while "host:27951" keeps 27951.
    if (!std::strchr(host, ':')) address->port = CL_NetworkPort(MASTER_PORT);
    address->type = ADDR_IP;
    return true;
}

bool ResolveWithDefaultPort(const char *text, netAddress_t *address) {
    if (!NET_ParseAddress(text, address)) return false;
    if (address->port == 0) address->port = CL_NetworkPort(NET_DEFAULT_PORT);
    return true;
}

void SendGetStatus(const netAddress_t *to) { NET_SendConnectionlessText(NETSIDE_CLIENT, to, "getstatus"); }

// Points a slot at an address and sends the request. The old text stays in the slot, but pending
// hides it until the new reply has been stored.
void RestartStatusQuery(statusQuery_t *slot, const netAddress_t *address) {
    slot->address = *address;
    slot->pending = 1;
    slot->print = 0;
    slot->retrieved = 0;
    slot->receiveTime = 0;
    slot->startTime = Sys_Milliseconds();
    SendGetStatus(address);
}

// Calls f with each list and its full capacity, not its current count, so f also meets records
// that are not in use.
template <typename F>
void ForEachBrowserList(F f) {
    f(clBrowser.local, BROWSER_LIST_SERVERS);
    f(clBrowser.secondary, BROWSER_LIST_SERVERS);
    f(clBrowser.global, BROWSER_GLOBAL_SERVERS);
    f(clBrowser.favorites, BROWSER_LIST_SERVERS);
}

// Despite its name it does not move a count into range: for a size of 128, 128 stays 128, while
// 129 and -3 both give -1. CL_LoadServerCache takes -1 as a reason to reject the file.
int ClampCount(int count, int size) { return count < 0 || count > size ? -1 : count; }

// Records read from disk are raw bytes and may hold no terminator. Writing a zero into the last
// byte bounds every later string read, and a text that was already terminated keeps its content.
void TerminateTexts(serverBrowserEntry_t *list, int size) {
    for (int i = 0; i < size; i++) {
        serverBrowserEntry_t &s = list[i];
        s.hostName[sizeof(s.hostName) - 1] = '\0';
        s.mapName[sizeof(s.mapName) - 1] = '\0';
        s.game[sizeof(s.game) - 1] = '\0';
#if !defined(ZALN_FLAVOUR_SP)
        s.gameName[sizeof(s.gameName) - 1] = '\0';
#endif
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

void CL_FillBrowserEntry(serverBrowserEntry_t *server, const char *info, int ping) {
    // Without an info string the server's description is left alone and just the ping changes;
    // CL_PingCommand relies on this. An empty string is not the same as null: it goes through all
    // the fields below.
    if (info) {
        server->clients = std::atoi(Info_ValueForKey(info, "clients"));
        CopyField(server->hostName, Info_ValueForKey(info, "hostname"));
        CopyField(server->mapName, Info_ValueForKey(info, "mapname"));
        server->maxClients = std::atoi(Info_ValueForKey(info, "sv_maxclients"));
        CopyField(server->game, Info_ValueForKey(info, "game"));
        server->gameType = std::atoi(Info_ValueForKey(info, "gametype"));
        server->netType = std::atoi(Info_ValueForKey(info, "nettype"));
        server->minPing = std::atoi(Info_ValueForKey(info, "minping"));
        server->maxPing = std::atoi(Info_ValueForKey(info, "maxping"));
#if !defined(ZALN_FLAVOUR_SP)
        server->friendlyFire = std::atoi(Info_ValueForKey(info, "friendlyFire"));
        server->maxLives = std::atoi(Info_ValueForKey(info, "maxlives"));
        server->tourney = std::atoi(Info_ValueForKey(info, "tourney"));
        server->punkbuster = std::atoi(Info_ValueForKey(info, "punkbuster"));
        CopyField(server->gameName, Info_ValueForKey(info, "gamename"));
        server->antilag = std::atoi(Info_ValueForKey(info, "g_antilag"));
#endif
    }
    server->ping = ping;
}

// The same server can stand in several lists, for instance global and favourites, so the search
// does not stop at the first match. Whole lists are searched, beyond their counts.
void CL_UpdateBrowserEntriesFor(const netAddress_t *address, const char *info, int ping) {
    ForEachBrowserList([&](serverBrowserEntry_t *list, int size) {
        for (int i = 0; i < size; i++) {
            if (NET_CompareAdr(address, &list[i].address)) CL_FillBrowserEntry(&list[i], info, ping);
        }
    });
}

// ---------------------------------------------------------------------------
// Master servers

void CL_QueryMasterCommand() {
    if (Cmd_ArgCount() < 3) {
        Com_PrintMessage("usage: globalservers <master# 0-1> <protocol> [keywords]\n");
        return;
    }
    lastMaster = std::atoi(Cmd_ArgAt(1));
    Com_PrintMessage("Requesting servers from the master...\n");
    netAddress_t to;
    const char *host;
    if (lastMaster == 1) {
        host = Cvar_StringOf("cl_master2");
        pingSource = BROWSE_SECONDARY;
        // -1 means a request is out and no reply has come. The first reply packet turns it into 0,
        // and later packets of the same answer then append instead of starting over.
        clBrowser.secondaryCount = -1;
    } else {
        host = zaln::kIsSinglePlayer ? SP_MASTER_HOST : Cvar_StringOf("cl_master");
        pingSource = BROWSE_GLOBAL;
        clBrowser.globalCount = -1;
    }
    // A master whose name does not resolve is not asked: there is no
    // address to send to.
    if (!ResolveMaster(host, &to)) {
        Com_PrintMessage("Couldn't resolve the master server \"%s\"\n", host);
        return;
    }
    char request[MAX_STRING_CHARS];
    // Words from the third argument on are passed through as keywords: "globalservers 0 60 full"
    // sends "getservers 60 full".
    Com_sprintf(request, sizeof(request), "getservers %s", Cmd_ArgAt(2));
    for (int i = 3; i < Cmd_ArgCount(); i++) {
        Ko_strcat(request, sizeof(request), " ");
        Ko_strcat(request, sizeof(request), Cmd_ArgAt(i));
    }
    // A restricted (demo) installation asks for the servers of its kind.
    if (zaln::kIsSinglePlayer && Cvar_IntegerOf("fs_restrict")) Ko_strcat(request, sizeof(request), " demo");
    // The request is passed through "%s" because it holds typed text, in which a percent sign must
    // not be read as a format.
    NET_SendConnectionlessText(NETSIDE_SERVER, &to, "%s", request);
}

// Handles one packet of a master's list in two steps: the addresses are first parsed into a local
// array, then moved to the list that lastMaster selects. An answer may span several packets, so
// records are added behind those already there.
void CL_ServersResponsePacket(const netAddress_t *, msg_t *msg) {
    Com_PrintMessage("CL_ServersResponsePacket\n");
    // The first packet after a new request also empties the overflow, which would otherwise still
    // hold addresses from the previous answer.
    if (clBrowser.globalCount == -1) {
        clBrowser.globalCount = 0;
        globalOverflowCount = 0;
    }
    if (clBrowser.secondaryCount == -1) clBrowser.secondaryCount = 0;

    struct parsedAddress_t {
        byte ip[4];
        byte port[2];
    } parsed[MAX_ADDRESSES_PER_REPLY];
    int count = 0;
    const byte *p = msg->data;
    const byte *end = msg->data + (msg->length > 0 ? msg->length : 0);
    // An entry is a backslash, four address bytes and two port bytes, followed by the backslash of
    // the next entry. The six bytes are taken by position, so a byte inside an address that
    // happens to equal a backslash does not split it.
    while (end - p >= 2 && count < MAX_ADDRESSES_PER_REPLY) {
        while (p < end && *p != '\\') p++;
        if (p < end) p++;
        // Six address bytes and the backslash after them must remain; this also keeps the test of
        // *p below inside the packet.
        if (end - p < 7) break;
        std::memcpy(parsed[count].ip, p, 4);
        std::memcpy(parsed[count].port, p + 4, 2);
        p += 6;
        // The entry is dropped when its closing backslash is missing, as count has not been raised
        // yet. Otherwise p stays on that backslash and the next round starts from it.
        if (*p != '\\') break;
        Com_PrintDevMessage("server: %d ip: %d.%d.%d.%d:%d\n", count, parsed[count].ip[0], parsed[count].ip[1],
                            parsed[count].ip[2], parsed[count].ip[3],
                            (parsed[count].port[0] << 8) | parsed[count].port[1]);
        count++;
        // "EOT" after the backslash ends the list. Four bytes are required: the backslash at p and
        // the three letters.
        if (end - p >= 4 && !std::memcmp(p + 1, "EOT", 3)) break;
    }

    serverBrowserEntry_t *list = lastMaster == 0 ? clBrowser.global : clBrowser.secondary;
    int *listCount = lastMaster == 0 ? &clBrowser.globalCount : &clBrowser.secondaryCount;
    const int limit = lastMaster == 0 ? BROWSER_GLOBAL_SERVERS : BROWSER_LIST_SERVERS;
    int i = 0;
    // The index i carries over into the overflow loop below. With room for 10 more servers and 30
    // addresses parsed, the first 10 go into the list and the global case stores the other 20 in
    // the overflow.
    for (; i < count && *listCount < limit; i++) InitFromMaster(&list[(*listCount)++], parsed[i].ip, parsed[i].port);
    if (lastMaster == 0) {
        for (; i < count && globalOverflowCount < BROWSER_GLOBAL_SERVERS; i++) {
            std::memcpy(globalOverflow[globalOverflowCount].ip, parsed[i].ip, 4);
            std::memcpy(globalOverflow[globalOverflowCount].port, parsed[i].port, 2);
            globalOverflowCount++;
        }
    }
    const int total = lastMaster == 0 ? clBrowser.globalCount + globalOverflowCount : clBrowser.secondaryCount;
    Com_PrintMessage("%d servers parsed (total %d)\n", count, total);
}

// ---------------------------------------------------------------------------
// The local network and "infoResponse"

void CL_ScanLocalServers_f() {
    Com_PrintMessage("Scanning for servers on the local network...\n");
    clBrowser.localCount = 0;
    // Must be set before replies arrive, because CL_HandleInfoResponse adds unknown servers to the
    // local list just while this source is selected.
    pingSource = BROWSE_LOCAL;
    for (serverBrowserEntry_t &server : clBrowser.local) {
        // The visible flag survives the reset, so a server that lands in the same record is shown
        // and pinged as before.
        const int visible = server.visible;
        server = serverBrowserEntry_t{};
        server.visible = visible;
    }
    // Four 0xff bytes mark a packet sent outside a connection. The last hex escape ends at the
    // "g", which is no hex digit; a text starting with a digit or a letter from a to f would be
    // swallowed by it. The array is 16 bytes with its terminator, so 15 are sent.
    static const char kRequest[] = "\xff\xff\xff\xffgetinfo xxx";
    // Broadcasts can be lost, so the four ports are asked twice, over IP and IPX, 16 datagrams in
    // all. A server that answers both times is listed once, because its second reply finds its
    // address in the list.
    for (int round = 0; round < 2; round++) {
        for (int port = LAN_FIRST_PORT; port < LAN_FIRST_PORT + LAN_PORTS; port++) {
            netAddress_t to{};
            to.port = CL_NetworkPort(port);
            to.type = ADDR_BROADCAST;
            NET_SendDatagram(NETSIDE_CLIENT, static_cast<int>(sizeof(kRequest)) - 1, kRequest, &to);
            to.type = ADDR_BROADCAST_IPX;
            NET_SendDatagram(NETSIDE_CLIENT, static_cast<int>(sizeof(kRequest)) - 1, kRequest, &to);
        }
    }
}

// A reply first has to match the game name and protocol. If its sender has a waiting ping slot it
// completes that ping; failing that, it may be an answer to the local scan and become a new local
// record.
void CL_HandleInfoResponse(const netAddress_t *from, msg_t *msg) {
    char info[MAX_INFO_STRING];
    Ko_strncpyz(info, MSG_GetString(msg), sizeof(info));
    if constexpr (!zaln::kIsSinglePlayer) {
        const char *game = Info_ValueForKey(info, "gamename");
        if (!game[0] || Ko_strcmpnocase(game, BROWSER_GAME_NAME)) {
            Com_PrintDevMessage("Different game info packet: %s\n", info);
            return;
        }
    }
    if (std::atoi(Info_ValueForKey(info, "protocol")) != BROWSER_PROTOCOL) {
        Com_PrintDevMessage("Different protocol info packet: %s\n", info);
        // The single-player browser still shows such a server.
        if constexpr (!zaln::kIsSinglePlayer) return;
    }

    for (pingSlot_t &slot : pingSlots) {
        // An answered slot is passed over, so a repeated reply cannot change a ping that has
        // already been measured.
        if (!SlotInUse(slot) || slot.time || !NET_CompareAdr(from, &slot.address)) continue;
        // One is added because 0 means waiting. A request started at 5000 and answered at 5040
        // gives 41, and one answered within the same millisecond gives 1.
        slot.time = Com_ElapsedMs(cls.realTime, slot.start) + 1;
        Com_PrintDevMessage("ping time %dms from %s\n", slot.time, NET_AddressToText(from));
        Ko_strncpyz(slot.info, info, sizeof(slot.info));
        int netType = 0;
        if (from->type == ADDR_BROADCAST || from->type == ADDR_IP) netType = 1;
        else if (from->type == ADDR_IPX || from->type == ADDR_BROADCAST_IPX) netType = 2;
        Info_SetValueForKey(slot.info, "nettype", va("%d", netType));
        // The lists get the reply as it was received. The copy in the slot, with its nettype
        // added, reaches them when CL_RefreshVisiblePings or CL_GetPingResult passes the slot on.
        CL_UpdateBrowserEntriesFor(from, info, slot.time);
        return;
    }

    if (pingSource != BROWSE_LOCAL) return;
    int free = -1;
    for (int i = 0; i < BROWSER_LIST_SERVERS; i++) {
        // Local records fill from the front without gaps, so the search can end at the first free
        // one: a record with the sender's address would have been met before it.
        if (clBrowser.local[i].address.port == 0) {
            free = i;
            break;
        }
        if (NET_CompareAdr(from, &clBrowser.local[i].address)) return;
    }
    if (free < 0) {
        Com_PrintDevMessage("MAX_OTHER_SERVERS hit, dropping infoResponse\n");
        return;
    }
    serverBrowserEntry_t &server = clBrowser.local[free];
    server.address = *from;
    server.clients = server.maxClients = 0;
    server.hostName[0] = server.mapName[0] = server.game[0] = '\0';
    server.minPing = server.maxPing = 0;
    server.ping = -1;
    server.netType = from->type;
    server.gameType = 0;
#if !defined(ZALN_FLAVOUR_SP)
    server.gameName[0] = '\0';
    server.reserved = 0;
    server.friendlyFire = server.maxLives = server.tourney = server.punkbuster = 0;
#endif
    // The count follows the highest record filled: taking record 2 makes it at least 3.
    if (free + 1 > clBrowser.localCount) clBrowser.localCount = free + 1;

    char text[MAX_INFO_STRING];
    // A second string may follow the info string and is printed. It is cut one byte shorter than
    // the array, so that the line feed added below still fits.
    Ko_strncpyz(text, MSG_GetString(msg), sizeof(text) - 1);
    if (text[0]) {
        if (text[std::strlen(text) - 1] != '\n') Ko_strcat(text, sizeof(text), "\n");
        Com_PrintMessage("%s: %s", NET_AddressToText(from), text);
    }
}

// ---------------------------------------------------------------------------
// Pings

int CL_TakePingSlot() {
    // Returns the index of a slot to use, and there always is one. The first slot that is free or
    // has reached PING_SLOT_REUSE_MSEC is taken; if none qualifies, the oldest request is given
    // up. An answered slot is judged by its ping, not its age, so a 40 ms result is kept while
    // another slot qualifies.
    int oldest = 0, oldestAge = -1;
    for (int i = 0; i < MAX_PING_REQUESTS; i++) {
        pingSlot_t &slot = pingSlots[i];
        const int age = PingSlotAge(slot);
        if (!SlotInUse(slot) || (slot.time ? slot.time : age) >= PING_SLOT_REUSE_MSEC) {
            slot.address.port = 0;
            return i;
        }
        if (age > oldestAge) {
            oldestAge = age;
            oldest = i;
        }
    }
    return oldest;
}

void CL_PingCommand() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("usage: ping [server]\n");
        return;
    }
    netAddress_t to;
    if (!ResolveWithDefaultPort(Cmd_ArgAt(1), &to)) return;
    pingSlot_t &slot = pingSlots[CL_TakePingSlot()];
    slot.address = to;
    slot.start = cls.realTime;
    slot.time = 0;
    slot.info[0] = '\0';
    // Sets the ping of the server's records to 0, for a request on its way. With null for the
    // info, the name and map stay on show until the reply comes.
    CL_UpdateBrowserEntriesFor(&to, nullptr, 0);
    SendGetInfo(&to);
}

// Gives the address and ping of a slot, and also writes the slot's state into the lists. The
// caller sees the age of a timed-out request as its ping, while the lists get the reply time,
// which is still 0 then.
void CL_GetPingResult(int n, char *buffer, int size, int *ping) {
    pingSlot_t *slot = PingSlot(n);
    if (!slot || !SlotInUse(*slot)) {
        if (buffer && size > 0) buffer[0] = '\0';
        if (ping) *ping = 0;
        return;
    }
    if (buffer && size > 0) Ko_strncpyz(buffer, NET_AddressToText(&slot->address), size);
    if (ping) *ping = SlotPing(*slot);
    CL_UpdateBrowserEntriesFor(&slot->address, slot->info, slot->time);
}

void CL_GetPingInfoText(int n, char *buffer, int size) {
    if (!buffer || size <= 0) return;
    pingSlot_t *slot = PingSlot(n);
    if (!slot || !SlotInUse(*slot)) buffer[0] = '\0';
    else Ko_strncpyz(buffer, slot->info, size);
}

void CL_ClearPingSlot(int n) {
    if (pingSlot_t *slot = PingSlot(n)) slot->address.port = 0;
}

// Counts answered slots too, until they are freed.
int CL_CountActivePings() {
    int count = 0;
    for (const pingSlot_t &slot : pingSlots) count += SlotInUse(slot);
    return count;
}

// Made to be called repeatedly: each call fills free slots with requests for visible servers, then
// collects what is finished. It returns nonzero while slots were in use, requests were sent or
// slots were freed, and 0 when there was nothing left to do.
int CL_RefreshVisiblePings(int source) {
    if (source < 0 || source >= BROWSE_SOURCES) return 0;
    pingSource = source;
    int active = CL_CountActivePings();
    bool sent = false;
    if (active < MAX_PING_REQUESTS) {
        serverBrowserEntry_t *list = CL_BrowserServerByIndex(source, 0);
        const int size = source == BROWSE_GLOBAL ? BROWSER_GLOBAL_SERVERS : BROWSER_LIST_SERVERS;
        int count = source == BROWSE_LOCAL    ? clBrowser.localCount
                    : source == BROWSE_GLOBAL ? clBrowser.globalCount
                    : source == BROWSE_FAVORITES ? clBrowser.favoriteCount
                                                 : clBrowser.secondaryCount;
        // A count of -1, for a master that has not answered, passes this test and makes the loop
        // below run zero times.
        if (count > size) count = size;
        for (int i = 0; i < count; i++) {
            serverBrowserEntry_t &server = list[i];
            if (!server.visible) continue;
            if (server.ping == -1) {
                if (active >= MAX_PING_REQUESTS) break;
                bool pinging = false;
                // A server already in a slot is not asked again, which would spend a second slot
                // on the same address.
                for (const pingSlot_t &slot : pingSlots)
                    pinging = pinging || (SlotInUse(slot) && NET_CompareAdr(&slot.address, &server.address));
                if (pinging) continue;
                // A free slot is certain to be found, because active is still below the number of
                // slots.
                for (pingSlot_t &slot : pingSlots) {
                    if (SlotInUse(slot)) continue;
                    slot.address = server.address;
                    slot.start = cls.realTime;
                    slot.time = 0;
                    slot.info[0] = '\0';
                    SendGetInfo(&slot.address);
                    active++;
                    sent = true;
                    break;
                }
            } else if (server.ping == 0 && source == BROWSE_GLOBAL && globalOverflowCount > 0) {
                // A global record that was asked but holds no reply time gives its place to the
                // last overflow address. InitFromMaster sets its ping back to -1, so the next call
                // sends it a request.
                globalOverflowCount--;
                InitFromMaster(&server, globalOverflow[globalOverflowCount].ip, globalOverflow[globalOverflowCount].port);
            }
        }
    }
    bool freed = false;
    for (pingSlot_t &slot : pingSlots) {
        if (!SlotInUse(slot)) continue;
        const int ping = SlotPing(slot);
        // The lists are updated before the slot is freed, because its address is the key they are
        // searched by. A slot that timed out writes 0 to them, as no reply time was stored.
        CL_UpdateBrowserEntriesFor(&slot.address, slot.info, slot.time);
        if (ping) {
            slot.address.port = 0;
            freed = true;
        }
    }
    return active > 0 || sent || freed;
}

// ---------------------------------------------------------------------------
// Status queries

statusQuery_t *CL_FindStatusSlot(const netAddress_t *address) {
    // Prefers the slot of the same address, then one whose text was delivered, then the one
    // started longest ago. The result is not null but may still belong to another address, so
    // callers have to compare or overwrite it.
    for (statusQuery_t &slot : statusSlots) {
        if (NET_CompareAdr(address, &slot.address)) return &slot;
    }
    for (statusQuery_t &slot : statusSlots) {
        if (slot.retrieved) return &slot;
    }
    statusQuery_t *oldest = &statusSlots[0];
    for (statusQuery_t &slot : statusSlots) {
        // A negative difference means an earlier start, also across a wrap of the clock: 1000
        // against 4000 gives -3000, so the slot from 1000 becomes the oldest.
        if (Com_ElapsedMs(slot.startTime, oldest->startTime) < 0) oldest = &slot;
    }
    return oldest;
}

void CL_ServerStatusCommand() {
    const char *server;
    if (Cmd_ArgCount() == 2) {
        server = Cmd_ArgAt(1);
    } else if (cls.state != CONN_ACTIVE || CL_DemoPlaying()) {
        Com_PrintMessage("Not connected to a server.\n");
        Com_PrintMessage("Usage: serverstatus [server]\n");
        return;
    } else {
        server = cls.serverName;
    }
    netAddress_t to;
    if (!ResolveWithDefaultPort(server, &to)) return;
    SendGetStatus(&to);
    statusQuery_t *slot = CL_FindStatusSlot(&to);
    slot->address = to;
    // Makes CL_HandleStatusResponse print the reply to the console as it parses it.
    slot->print = 1;
    slot->pending = 1;
}

// Polled by its caller: the first call sends the request, later ones return 0 until the reply is
// complete, and then one returns 1 with the text copied. An empty address releases all the slots,
// and a null buffer releases the slot found for the address.
int CL_QueryServerStatus(const char *addressText, char *buffer, int size) {
    if (!addressText || !addressText[0]) {
        for (statusQuery_t &slot : statusSlots) {
            slot.address.port = 0;
            slot.retrieved = 1;
        }
        return 0;
    }
    netAddress_t to;
    if (!ResolveWithDefaultPort(addressText, &to)) return 0;
    statusQuery_t *slot = CL_FindStatusSlot(&to);
    if (!buffer) {
        slot->retrieved = 1;
        return 0;
    }
    if (NET_CompareAdr(&to, &slot->address)) {
        if (!slot->pending) {
            if (size > 0) Ko_strncpyz(buffer, slot->text, size);
            slot->retrieved = 1;
            slot->startTime = 0;
            return 1;
        }
        // The clock wraps: the query's age is taken modulo 2^32.
        if (Com_ElapsedMs(Sys_Milliseconds(), slot->startTime) > Cvar_IntegerOf("cl_serverStatusResendTime"))
            RestartStatusQuery(slot, &to);
        return 0;
    }
    // The slot found belongs to another query whose text has not been collected, so it is left
    // alone. The caller gets 0 and can try again when a slot is free.
    if (!slot->retrieved) return 0;
    RestartStatusQuery(slot, &to);
    return 0;
}

void CL_HandleStatusResponse(const netAddress_t *from, msg_t *msg) {
    statusQuery_t *slot = nullptr;
    for (statusQuery_t &s : statusSlots) {
        if (NET_CompareAdr(from, &s.address)) slot = &s;
    }
    // A reply from an address nobody asked is dropped here.
    if (!slot) return;

    const char *info = MSG_GetLine(msg);
    Ko_strncpyz(slot->text, info, sizeof(slot->text));
    if (slot->print) {
        Com_PrintMessage("Server settings:\n");
        const char *cursor = slot->text;
        static char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
        // The settings are printed before the separator is appended below, so the cursor walks
        // over the key and value pairs alone.
        while (*cursor) {
            Info_NextKeyValue(&cursor, key, value);
            if (!key[0]) break;
            Com_PrintMessage("%-24s", key);
            Com_PrintMessage("%s\n", value);
        }
    }
    // This backslash and the one before the first player make a double one, which marks where the
    // settings end. Settings \k\v with players "5 40 x" and "2 60 y" become \k\v\\5 40 x\2 60 y\.
    Ko_strcat(slot->text, sizeof(slot->text), "\\");
    if (slot->print) {
        Com_PrintMessage("\nPlayers:\n");
        Com_PrintMessage("num: score: ping: name:\n");
    }
    for (int player = 0;; player++) {
        const char *line = MSG_GetLine(msg);
        // An empty line, or the end of the message, ends the player list.
        if (!line[0]) break;
        Ko_strcat(slot->text, sizeof(slot->text), "\\");
        Ko_strcat(slot->text, sizeof(slot->text), line);
        if (slot->print) {
            int score = 0, ping = 0;
            std::sscanf(line, "%d %d", &score, &ping);
            // The name starts after the second space: in 5 40 "abc" the first space precedes the
            // ping and the second the name. A line with fewer spaces prints as "unknown".
            const char *name = std::strchr(line, ' ');
            if (name) name = std::strchr(name + 1, ' ');
            Com_PrintMessage("%-2d   %-3d    %-3d   %s\n", player, score, ping, name ? name + 1 : "unknown");
        }
    }
    Ko_strcat(slot->text, sizeof(slot->text), "\\");
    slot->receiveTime = Sys_Milliseconds();
    slot->address = *from;
    // Cleared after the text is complete, since CL_QueryServerStatus copies the text as soon as
    // this is 0.
    slot->pending = 0;
    // A printed reply has been delivered and its slot may be reused; a polled one keeps its slot
    // until its caller has fetched the text.
    if (slot->print) slot->retrieved = 1;
}

// ---------------------------------------------------------------------------
// "servercache.dat": the three counts, the size check, then every record of
// the global, secondary and favourites lists, used or not.

void CL_LoadServerCache() {
    // The counts are zeroed first, so that each early return or failed read below leaves the lists
    // empty.
    clBrowser.globalCount = clBrowser.secondaryCount = clBrowser.favoriteCount = 0;
    globalOverflowCount = 0;
    fsHandle_t file;
    if (FS_SV_FOpenFileRead(CACHE_FILE, &file) <= 0 || !file) {
        if (file) FS_CloseHandle(file);
        return;
    }
    int32_t header[4] = {};
    // The header is four 32-bit numbers: the global, secondary and favourites counts, then the
    // check value. CL_SaveServerCache writes them in the same order.
    bool good = FS_Read(header, sizeof(header), file) == static_cast<int>(sizeof(header)) && header[3] == CACHE_CHECK;
    // A count outside its list is as bad as a wrong check value.
    const int global = ClampCount(header[0], BROWSER_GLOBAL_SERVERS);
    const int secondary = ClampCount(header[1], BROWSER_LIST_SERVERS);
    const int favorites = ClampCount(header[2], BROWSER_LIST_SERVERS);
    good = good && global >= 0 && secondary >= 0 && favorites >= 0;
    if (good) {
        // The records are read straight into the lists, in the order they were saved. A short file
        // can leave some of them overwritten, but the counts stay 0, as they are set after all
        // three reads succeed.
        good = FS_Read(clBrowser.global, sizeof(clBrowser.global), file) == static_cast<int>(sizeof(clBrowser.global)) &&
               FS_Read(clBrowser.secondary, sizeof(clBrowser.secondary), file) ==
                   static_cast<int>(sizeof(clBrowser.secondary)) &&
               FS_Read(clBrowser.favorites, sizeof(clBrowser.favorites), file) ==
                   static_cast<int>(sizeof(clBrowser.favorites));
        // Done even when a read came up short, because part of the records may have been replaced
        // by then.
        TerminateTexts(clBrowser.global, BROWSER_GLOBAL_SERVERS);
        TerminateTexts(clBrowser.secondary, BROWSER_LIST_SERVERS);
        TerminateTexts(clBrowser.favorites, BROWSER_LIST_SERVERS);
    }
    if (good) {
        clBrowser.globalCount = global;
        clBrowser.secondaryCount = secondary;
        clBrowser.favoriteCount = favorites;
    }
    FS_CloseHandle(file);
}

void CL_SaveServerCache() {
    const fsHandle_t file = FS_SV_FOpenFileWrite(CACHE_FILE);
    if (!file) return;
    // A list whose master query still waits (-1) is saved empty.
    const int32_t header[4] = {clBrowser.globalCount > 0 ? clBrowser.globalCount : 0,
                               clBrowser.secondaryCount > 0 ? clBrowser.secondaryCount : 0,
                               clBrowser.favoriteCount > 0 ? clBrowser.favoriteCount : 0, CACHE_CHECK};
    FS_Write(header, sizeof(header), file);
    // Whole lists are written, whatever their counts, so the records take the fixed number of
    // bytes that CACHE_CHECK stands for.
    FS_Write(clBrowser.global, sizeof(clBrowser.global), file);
    FS_Write(clBrowser.secondary, sizeof(clBrowser.secondary), file);
    FS_Write(clBrowser.favorites, sizeof(clBrowser.favorites), file);
    FS_CloseHandle(file);
}
