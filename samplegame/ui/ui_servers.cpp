// The sample user interface's server list: the servers the master names and
// those that answer the local network scan, each with its host name, map
// and ping, kept fresh through the engine's browser calls while the page is
// open, and kept in the engine's server cache from one opening to the next.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"   // execWhen_t
#include "samplegame/ui/ui_local.h"

namespace {

// The engine's browser lists, as the browser calls number them (the
// single-player program gives the global list number 2).
constexpr int kLocalSource = 0;
#if defined(ZALN_FLAVOUR_SP)
constexpr int kGlobalSource = 2;
#else
constexpr int kGlobalSource = 1;
#endif
constexpr int kSources[] = {kLocalSource, kGlobalSource};

constexpr float kListX = 40.0f;
constexpr float kFirstRowY = 140.0f;
constexpr float kRowHeight = 22.0f;
constexpr float kRowWidth = 580.0f;
constexpr int kMaxRows = 12;

struct serverRow_t {
    int source;
    int index;
};

struct serversPage_t {
    bool open;
    int selected;
    serverRow_t rows[kMaxRows];
    int rowCount;
    // Which rows have had their ping told on the console, so each answer is
    // told once.
    char told[2][kMaxRows][64];
};
serversPage_t page;

void Execute(const char *text) { UI_Syscall(UISYS_EXECUTE_TEXT, static_cast<int>(EXEC_WHEN_APPEND), text); }

// The value of KEY in an info string of "\key\value" pairs, into OUT.
void InfoValue(const char *info, const char *key, char *out, size_t size) {
    out[0] = '\0';
    const size_t keyLength = std::strlen(key);
    const char *p = info;
    while (*p == '\\') {
        const char *k = p + 1;
        const char *kEnd = std::strchr(k, '\\');
        if (!kEnd) return;
        const char *v = kEnd + 1;
        const char *vEnd = std::strchr(v, '\\');
        if (!vEnd) vEnd = v + std::strlen(v);
        if (static_cast<size_t>(kEnd - k) == keyLength && !std::strncmp(k, key, keyLength)) {
            const size_t n = static_cast<size_t>(vEnd - v) < size - 1 ? static_cast<size_t>(vEnd - v) : size - 1;
            std::memcpy(out, v, n);
            out[n] = '\0';
            return;
        }
        p = vEnd;
    }
}

void RefreshRows() {
    page.rowCount = 0;
    for (const int source : kSources) {
        UI_Syscall(UISYS_LAN_MARK_VISIBLE, source, -1, 1);
        UI_Syscall(UISYS_LAN_UPDATE_VISIBLE_PINGS, source);
        const int count = static_cast<int>(UI_Syscall(UISYS_LAN_SERVER_COUNT, source));
        for (int i = 0; i < count && page.rowCount < kMaxRows; i++) page.rows[page.rowCount++] = {source, i};
    }
    if (page.selected >= page.rowCount) page.selected = page.rowCount ? page.rowCount - 1 : 0;
}

// A server's ping, told on the console the first time it is known, so that
// what the list shows can be followed in the log too.
void TellPing(int row, const char *address, const char *hostName, int ping) {
    char(&told)[64] = page.told[page.rows[row].source][row];
    if (ping <= 0 || !std::strcmp(told, address)) return;
    std::snprintf(told, sizeof(told), "%s", address);
    char line[256];
    std::snprintf(line, sizeof(line), "ui: server %s \"%s\" ping %d\n", address, hostName, ping);
    UI_Syscall(UISYS_PRINT, line);
}

}  // namespace

bool UI_ServersOpen() { return page.open; }

void UI_OpenServers() {
    UI_CloseServers();  // opened again: what it found so far is kept first
    page = serversPage_t{};
    page.open = true;
    // The lists of the last time the page was open, from the engine's
    // server cache, while the master and the local network are asked anew.
    // (The single-player program keeps no such cache.)
    if (UI_CallNumber(UISYS_LAN_LOAD_CACHE) >= 0) UI_Syscall(UISYS_LAN_LOAD_CACHE);
    // The master is asked with this engine's protocol; "full" and "empty"
    // ask for servers whatever their player count.
    char protocol[16];
    UI_Syscall(UISYS_CVAR_STRING, "protocol", protocol, static_cast<int>(sizeof(protocol)));
    if (!protocol[0] || std::atoi(protocol) <= 0) std::snprintf(protocol, sizeof(protocol), "60");
    char command[64];
    std::snprintf(command, sizeof(command), "localservers\nglobalservers 0 %d full empty\n", std::atoi(protocol));
    Execute(command);
}

void UI_CloseServers() {
    if (!page.open) return;
    page.open = false;
    if (UI_CallNumber(UISYS_LAN_SAVE_CACHE) >= 0) UI_Syscall(UISYS_LAN_SAVE_CACHE);
}

void UI_ServersKey(int key) {
    switch (key) {
    case K_UPARROW:
        if (page.rowCount) page.selected = (page.selected + page.rowCount - 1) % page.rowCount;
        break;
    case K_DOWNARROW:
    case K_TAB:
        if (page.rowCount) page.selected = (page.selected + 1) % page.rowCount;
        break;
    case K_ENTER:
        if (page.selected < page.rowCount) {
            char address[64];
            UI_Syscall(UISYS_LAN_SERVER_ADDRESS, page.rows[page.selected].source, page.rows[page.selected].index,
                       address, static_cast<int>(sizeof(address)));
            char command[96];
            std::snprintf(command, sizeof(command), "connect %s\n", address);
            if (address[0]) Execute(command);
        }
        break;
    case K_ESCAPE: UI_CloseServers(); break;
    default: break;
    }
}

void UI_DrawServers() {
    RefreshRows();
    UI_FillRect(0, 0, UI_SCREEN_WIDTH, UI_SCREEN_HEIGHT, UI_BACKGROUND_COLOUR);
    UI_DrawText(kListX, 80.0f, 3.0f, "SERVERS", UI_TEXT_COLOUR);
    if (!page.rowCount) {
        UI_DrawText(kListX, kFirstRowY + 4.0f, 1.0f, "SEARCHING...", UI_TEXT_COLOUR);
        return;
    }
    for (int row = 0; row < page.rowCount; row++) {
        const serverRow_t &r = page.rows[row];
        char info[1024], address[64], hostName[64], mapName[64];
        UI_Syscall(UISYS_LAN_SERVER_INFO, r.source, r.index, info, static_cast<int>(sizeof(info)));
        UI_Syscall(UISYS_LAN_SERVER_ADDRESS, r.source, r.index, address, static_cast<int>(sizeof(address)));
        InfoValue(info, "hostname", hostName, sizeof(hostName));
        InfoValue(info, "mapname", mapName, sizeof(mapName));
        const int ping = static_cast<int>(UI_Syscall(UISYS_LAN_SERVER_PING, r.source, r.index));
        TellPing(row, address, hostName, ping);
        const float y = kFirstRowY + row * kRowHeight;
        UI_FillRect(kListX, y, kRowWidth, kRowHeight - 4.0f, row == page.selected ? UI_SELECTED_COLOUR : UI_ITEM_COLOUR);
        char line[160];
        if (ping > 0) std::snprintf(line, sizeof(line), "%.12s %.8s %.21s %d", hostName, mapName, address, ping);
        else std::snprintf(line, sizeof(line), "%.12s %.8s %.21s ...", hostName, mapName, address);
        UI_DrawText(kListX + 6.0f, y + 2.0f, 1.0f, line, UI_TEXT_COLOUR);
    }
}
