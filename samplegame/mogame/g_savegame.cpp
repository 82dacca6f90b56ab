// The single-player build's savegames: "savegame <name>" writes
// save/<name>.svg (the header the engine reads, then the players' and the
// entities' states), and a map started or restarted with savegame_loading
// set takes them back from the engine's working copy "save/current.svg".
// "where" prints what would be saved.
#include <cstring>
#include <vector>

#include "samplegame/mogame/g_local.h"

namespace {

constexpr int kHeaderMapBytes = 64;
constexpr int kGameWord = 1;  // this game's savegame layout

// The body: a count of players, then slot and state of each; a count of
// entities, then number and state of each.
struct savedPlayer_t {
    int slot;
    netPlayerState_t ps;
};
struct savedEntity_t {
    int number;
    netEntityState_t s;
    vec3_t origin;
};

std::vector<savedPlayer_t> pendingPlayers;  // restored as the players come back in

void Append(std::vector<char> &out, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    out.insert(out.end(), p, p + size);
}

bool Take(const std::vector<char> &in, size_t &at, void *data, size_t size) {
    if (in.size() - at < size) return false;
    std::memcpy(data, in.data() + at, size);
    at += size;
    return true;
}

void G_SaveGame() {
    char name[MAX_QPATH] = "";
    G_Syscall(G_ARGV, 1, name, static_cast<int>(sizeof(name)));
    if (!name[0] || strpbrk(name, "/\\.:")) {
        G_Printf("usage: savegame <name>\n");
        return;
    }
    std::vector<char> out;
    int word = kGameWord;
    Append(out, &word, sizeof(word));
    char map[kHeaderMapBytes] = "";
    G_Syscall(G_CVAR_VARIABLE_STRING_BUFFER, "mapname", map, static_cast<int>(sizeof(map)));
    Append(out, map, sizeof(map));
    Append(out, &level.time, sizeof(level.time));

    std::vector<savedPlayer_t> players;
    for (int i = 0; i < MAX_CLIENTS; i++) {
        if (g_clients[i].connected == CON_CONNECTED) players.push_back({i, g_clients[i].ps});
    }
    int count = static_cast<int>(players.size());
    Append(out, &count, sizeof(count));
    for (const savedPlayer_t &p : players) Append(out, &p, sizeof(p));
    std::vector<savedEntity_t> entities;
    for (int i = MAX_CLIENTS; i < level.numEntities; i++) {
        const gentity_t *ent = &g_entities[i];
        if (!ent->inuse) continue;
        savedEntity_t saved{i, ent->s, {}};
        for (int k = 0; k < 3; k++) saved.origin[k] = ent->r.currentOrigin[k];
        entities.push_back(saved);
    }
    count = static_cast<int>(entities.size());
    Append(out, &count, sizeof(count));
    for (const savedEntity_t &e : entities) Append(out, &e, sizeof(e));

    char path[MAX_QPATH];
    // Cut to fit, the name would lose its extension: refused instead.
    const int full = snprintf(path, sizeof(path), "save/%s.svg", name);
    if (full < 0 || full >= static_cast<int>(sizeof(path))) {
        G_Printf("The savegame name %s is too long: its file name would be longer than %d characters\n", name,
                 static_cast<int>(sizeof(path)) - 1);
        return;
    }
    fsHandle_t file = 0;
    G_Syscall(G_FS_FOPEN_FILE, path, &file, static_cast<int>(FS_MODE_WRITE));
    if (!file) {
        G_Printf("Could not write %s\n", path);
        return;
    }
    int written = static_cast<int>(G_Syscall(G_FS_WRITE, out.data(), static_cast<int>(out.size()), file));
    G_Syscall(G_FS_FCLOSE_FILE, file);
    if (written != static_cast<int>(out.size())) {
        G_Printf("Could not write %s\n", path);
        return;
    }
    G_Printf("Saved %s: %d players, %d entities\n", path, static_cast<int>(players.size()), count);
}

void G_Where() {
    for (int i = 0; i < MAX_CLIENTS; i++) {
        const gclient_t *client = &g_clients[i];
        if (client->connected != CON_CONNECTED) continue;
        G_Printf("player %d at %.0f %.0f %.0f facing %.0f\n", i, client->ps.origin[0], client->ps.origin[1],
                 client->ps.origin[2], client->ps.viewangles[1]);
    }
    for (const savedPlayer_t &p : pendingPlayers) {
        G_Printf("player %d to come back at %.0f %.0f %.0f\n", p.slot, p.ps.origin[0], p.ps.origin[1], p.ps.origin[2]);
    }
}

// Reads the working copy's body; a file cut short or whose counts run past
// its end restores nothing.
bool G_ReadSavegameBody(std::vector<savedPlayer_t> &players, std::vector<savedEntity_t> &entities) {
    fsHandle_t file = 0;
    int length = static_cast<int>(G_Syscall(G_FS_FOPEN_FILE, "save/current.svg", &file, static_cast<int>(FS_MODE_READ)));
    if (!file) return false;
    std::vector<char> in(length > 0 ? static_cast<size_t>(length) : 0);
    if (!in.empty()) G_Syscall(G_FS_READ, in.data(), length, file);
    G_Syscall(G_FS_FCLOSE_FILE, file);

    size_t at = sizeof(int) + kHeaderMapBytes + sizeof(int);
    if (in.size() < at) return false;
    int word;
    std::memcpy(&word, in.data(), sizeof(word));
    if (word != kGameWord) return false;
    int count;
    if (!Take(in, at, &count, sizeof(count)) || count < 0 || count > MAX_CLIENTS) return false;
    players.resize(static_cast<size_t>(count));
    for (savedPlayer_t &p : players) {
        if (!Take(in, at, &p, sizeof(p)) || p.slot < 0 || p.slot >= MAX_CLIENTS) return false;
    }
    if (!Take(in, at, &count, sizeof(count)) || count < 0 || count > MAX_ENTITIES) return false;
    entities.resize(static_cast<size_t>(count));
    for (savedEntity_t &e : entities) {
        if (!Take(in, at, &e, sizeof(e)) || e.number < MAX_CLIENTS || e.number >= MAX_ENTITIES) return false;
    }
    return true;
}

}  // namespace

bool G_SavegameCommand(const char *command) {
    if (!strcmp(command, "savegame")) {
        G_SaveGame();
        return true;
    }
    if (!strcmp(command, "where")) {
        G_Where();
        return true;
    }
    return false;
}

void G_RestoreSavegame() {
    pendingPlayers.clear();
    int loading = static_cast<int>(G_Syscall(G_CVAR_VARIABLE_INTEGER_VALUE, "savegame_loading"));
    if (!loading) return;
    // Cleared at once: left set, the engine would ignore every later load.
    G_Syscall(G_CVAR_SET, "savegame_loading", "0");
    std::vector<savedPlayer_t> players;
    std::vector<savedEntity_t> entities;
    if (!G_ReadSavegameBody(players, entities)) {
        G_Printf("mogame: save/current.svg holds no savegame of this game\n");
        return;
    }
    for (const savedEntity_t &e : entities) {
        gentity_t *ent = &g_entities[e.number];
        if (!ent->inuse) continue;  // the map no longer has it
        ent->s = e.s;
        ent->s.number = e.number;
        G_SetOrigin(ent, e.origin);
    }
    pendingPlayers = players;
    G_Printf("mogame: savegame restored (%d players, %d entities) with savegame_loading %d\n",
             static_cast<int>(players.size()), static_cast<int>(entities.size()), loading);
}

void G_RestoreSavedPlayer(gentity_t *ent) {
    for (size_t i = 0; i < pendingPlayers.size(); i++) {
        if (pendingPlayers[i].slot != ent->s.number) continue;
        ent->client->ps = pendingPlayers[i].ps;
        G_SetOrigin(ent, ent->client->ps.origin);
        // Linked again where it is back, not where it entered: the bodies
        // that move or enter before its first move meet it there, and do
        // not walk into it.
        G_LinkEntity(ent);
        pendingPlayers.erase(pendingPlayers.begin() + static_cast<long>(i));
        return;
    }
}
