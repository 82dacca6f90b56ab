// The client's small console commands (forwarding to the server, the remote
// console, the environment, pak lists, cache gathering, outside links) and
// the few services the modules ask of it: limbo chat lines and opening a web
// address.
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "platform/sys_net.h"

namespace {

constexpr int RCON_PACKET_BYTES = 1024;
constexpr int RCON_DEFAULT_PORT = 27960;
constexpr int ENVIRONMENT_TEXT_CHARS = 1024;

// Cache gathering: each group remembers the files loaded while gathering,
// how many maps used them and the map that used them last.
constexpr int GATHER_GROUPS = 3;
constexpr int GATHER_ENTRIES = 4096;
constexpr int GATHER_NAME_CHARS = 64;
constexpr int GATHER_ALWAYS_KEEP_INDEX = 10000;
const char *const kGatherGroupNames[GATHER_GROUPS] = {"sound", "model", "image"};

struct gatherEntry_t {
    char name[GATHER_NAME_CHARS];
    int hits;
    int lastIndex;
};
gatherEntry_t gatherEntries[GATHER_GROUPS][GATHER_ENTRIES];
int gatherIndex;

// Where the last remote-console command went when not connected: its
// reply comes back from there as a "print".
netAddress_t rconTarget;
bool rconTargetSet;

constexpr char PURCHASE_URL[] = "https://zaln.example/buy";
constexpr char PRODUCT_URL[] = "https://zaln.example/singleplayer";
constexpr char SINGLE_PLAYER_PROGRAM[] = "zaln_sp_x86";

bool InGameAndNotPlayingDemo() { return cls.state == CONN_ACTIVE && !CL_DemoPlaying(); }

}  // namespace

// What the platform does with a web address or a program to start; this
// system opens nothing, and a request to exit after it is not followed.
void CL_OpenOutsideLink(const char *, int) {}

void CL_ServerCmdCommand() {
    if (!InGameAndNotPlayingDemo()) {
        Com_PrintMessage("Not connected to a server.\n");
        return;
    }
    if (Cmd_ArgCount() > 1) CL_QueueReliableCommand(Cmd_JoinedArgs());
}

void CL_RelayCommandToServer(const char *line) {
    const char *cmd = Cmd_ArgAt(0);
    if (cmd[0] == '-') return;
    if (CL_DemoPlaying() || cls.state < CONN_CONNECTED || cmd[0] == '+') {
        Com_PrintMessage("Unknown command \"%s\"\n", cmd);
        return;
    }
    CL_QueueReliableCommand(Cmd_ArgCount() > 1 ? line : cmd);
}

void CL_RconCommand() {
    const char *password = Cvar_StringOf("rconPassword");
    if (!password[0]) {
        if constexpr (zaln::kIsSinglePlayer)
            Com_PrintMessage("You must set 'rcon_password' before\nissuing an rcon command.\n");
        else
            Com_PrintMessage("You must set 'rconpassword' before\nissuing an rcon command.\n");
        return;
    }
    // Only what follows the command word goes out: a bare "rcon" has no
    // command to send.
    const char *command;
    if constexpr (zaln::kIsSinglePlayer) command = Cmd_JoinedArgsFrom(1);
    else command = Cmd_RawLineAfter(1);
    if (!command[0]) {
        Com_PrintMessage("usage: rcon <command>\n");
        return;
    }
    char packet[RCON_PACKET_BYTES];
    std::memset(packet, 0xff, 4);
    // The single-player program sends the arguments one blank apart, and
    // one blank after the last; the multiplayer one the text as typed.
    Com_sprintf(packet + 4, sizeof(packet) - 4, zaln::kIsSinglePlayer ? "rcon %s %s " : "rcon %s %s", password,
                command);

    netAddress_t to;
    if (cls.state >= CONN_CONNECTED) {
        to = clc.netchan.peer;
    } else {
        const char *address = Cvar_StringOf("rconAddress");
        if (!address[0]) {
            Com_PrintMessage("You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n");
            return;
        }
        if (!NET_ParseAddress(address, &to)) {
            Com_PrintMessage("Bad rconAddress \"%s\"\n", address);
            return;
        }
        if (to.port == 0) to.port = CL_NetworkPort(RCON_DEFAULT_PORT);
    }
    rconTarget = to;
    rconTargetSet = true;
    NET_SendDatagram(NETSIDE_CLIENT, 4 + static_cast<int>(std::strlen(packet + 4)) + 1, packet, &to);
}

uint16_t CL_NetworkPort(int port) {
    const byte bytes[2] = {static_cast<byte>(port >> 8), static_cast<byte>(port)};
    uint16_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

int CL_PortOf(const netAddress_t *address) {
    const byte *b = reinterpret_cast<const byte *>(&address->port);
    return (b[0] << 8) | b[1];
}

int CL_IsRconTarget(const netAddress_t *from) { return rconTargetSet && NET_CompareAdr(from, &rconTarget); }

void CL_EnvironmentCommand() {
    const int count = Cmd_ArgCount();
    if (count >= 3) {
        char value[ENVIRONMENT_TEXT_CHARS] = "";
        for (int i = 2; i < count; i++) {
            Ko_strcat(value, sizeof(value), Cmd_ArgAt(i));
            Ko_strcat(value, sizeof(value), " ");
        }
        // The name, '=' and the value fit the platform's 1024 characters.
        const int room = ENVIRONMENT_TEXT_CHARS - 1 - static_cast<int>(std::strlen(Cmd_ArgAt(1))) - 1;
        if (room < 0) return;
        if (static_cast<int>(std::strlen(value)) > room) value[room] = '\0';
        setenv(Cmd_ArgAt(1), value, 1);
    } else if (count == 2) {
        const char *value = std::getenv(Cmd_ArgAt(1));
        if (value) Com_PrintMessage("%s=%s\n", Cmd_ArgAt(1), value);
        else Com_PrintMessage("%s undefined\n", Cmd_ArgAt(1));
    }
}

void CL_ListAddresses_f() { Sys_ShowIP(); }
void CL_OpenedPakList_f() { Com_PrintMessage("Opened PK3 Names: %s\n", FS_ListLoadedPakNames()); }
void CL_ReferencedPakList_f() { Com_PrintMessage("Referenced PK3 Names: %s\n", FS_ListReferencedPakNames()); }
// The single-player program restarts the video when the command has an
// argument.
void CL_ApplyRecommended_f() { Com_ApplyRecommendedSettings(zaln::kIsSinglePlayer && Cmd_ArgCount() > 1); }

// ---------------------------------------------------------------------------
// Cache gathering

void CL_GatherStart_f() {
    gatherIndex = 0;
    std::memset(gatherEntries, 0, sizeof(gatherEntries));
    Cvar_ForceSet("cl_cacheGathering", "1");
}

void CL_GatherSetIndex_f() {
    if (Cmd_ArgCount() < 2) Com_RaiseError(ERRLVL_DROP, "setindex needs an index\n");
    gatherIndex = std::atoi(Cmd_ArgAt(1));
}

void CL_GatherMapChange_f() { gatherIndex++; }

void CL_GatherUsedFile_f() {
    if (Cmd_ArgCount() < 2) Com_RaiseError(ERRLVL_DROP, "usedfile without enough parameters\n");
    char name[MAX_STRING_CHARS];
    Ko_strncpyz(name, Cmd_ArgAt(2), sizeof(name));
    for (int i = 3; i < Cmd_ArgCount(); i++) {
        Ko_strcat(name, sizeof(name), " ");
        Ko_strcat(name, sizeof(name), Cmd_ArgAt(i));
    }
    for (char *c = name; *c; c++) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    int group = -1;
    for (int g = 0; g < GATHER_GROUPS; g++) {
        if (!std::strncmp(Cmd_ArgAt(1), kGatherGroupNames[g], GATHER_NAME_CHARS)) group = g;
    }
    if (group < 0) Com_RaiseError(ERRLVL_DROP, "usedfile without a valid cache group\n");

    gatherEntry_t *entries = gatherEntries[group];
    for (int i = 0; i < GATHER_ENTRIES; i++) {
        gatherEntry_t &entry = entries[i];
        if (!entry.name[0]) {
            Ko_strncpyz(entry.name, name, sizeof(entry.name));
            entry.hits = gatherIndex >= GATHER_ALWAYS_KEEP_INDEX ? gatherIndex : 1;
            entry.lastIndex = gatherIndex;
            return;
        }
        if (!std::strcmp(entry.name, name)) {
            if (entry.lastIndex != gatherIndex) entry.hits++;
            entry.lastIndex = gatherIndex;
            return;
        }
    }
}

void CL_GatherEnd_f() {
    const int threshold = static_cast<int>(gatherIndex * 0.75f);
    for (int g = 0; g < GATHER_GROUPS; g++) {
        const fsHandle_t file = FS_FOpenFileWrite(va("%s.cache", kGatherGroupNames[g]));
        if (!file) continue;
        for (const gatherEntry_t &entry : gatherEntries[g]) {
            if (entry.name[0] && entry.hits >= threshold && std::strchr(entry.name, '/'))
                FS_WriteFormatted(file, "%s\n", entry.name);
        }
        FS_CloseHandle(file);
    }
    Cvar_ForceSet("cl_cacheGathering", "0");
}

// ---------------------------------------------------------------------------
// Links to outside programs

void CL_OpenUrl(const char *text) {
    if (!text || !text[0]) {
        Com_PrintMessage("%s", CL_TranslateMessage("invalid/empty URL\n"));
        return;
    }
    CL_OpenOutsideLink(text, 1);
}

void CL_OpenPurchaseUrl_f() { CL_OpenOutsideLink(PURCHASE_URL, 1); }
void CL_OpenProductUrl_f() { CL_OpenOutsideLink(PRODUCT_URL, 1); }
void CL_LaunchSinglePlayer_f() { CL_OpenOutsideLink(SINGLE_PLAYER_PROGRAM, 1); }

void CL_StartDemoLoop() {
    Cbuf_AddText("d1\n");
    // All catchers, the console's too (setting them keeps the console's).
    Key_ToggleCatchers(Key_GetCatchers());
}

// ---------------------------------------------------------------------------
// Limbo chat: the newest line first; colour codes are kept but do not count
// towards a line's 140 characters.

void CL_PushLimboChat(const char *text) {
    constexpr int VISIBLE_CHARS = 140;
    std::memmove(cl.limboChat[1], cl.limboChat[0], sizeof(cl.limboChat[0]) * (CL_LIMBO_CHAT_LINES - 1));
    char *line = cl.limboChat[0];
    const int capacity = CL_LIMBO_CHAT_CHARS - 1;
    int out = 0, counted = 0;
    const char *p = text ? text : "";
    while (*p && counted < VISIBLE_CHARS && out < capacity) {
        if (p[0] == '^' && p[1] && p[1] != '^') {
            if (out + 2 > capacity) break;
            line[out++] = p[0];
            line[out++] = p[1];
            p += 2;
            continue;
        }
        line[out++] = *p++;
        counted++;
    }
    line[out] = '\0';
}

int CL_LimboChatLine(int n, char *buffer) {
    if (n < 0 || n >= CL_LIMBO_CHAT_LINES || !buffer) return 0;
    // The module's buffer holds a line of 140 characters and its end.
    Ko_strncpyz(buffer, cl.limboChat[n], CL_LIMBO_CHAT_VISIBLE + 1);
    return 1;
}
