// The sample client game: it reads the gamestate, every snapshot and every
// server command through the engine's system calls and prints what it
// sees, one line each, so that a player (or a test) can follow the game.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/cgame_interface.h"

#if defined(_WIN32)
#define CGAME_EXPORT extern "C" __declspec(dllexport)
#else
#define CGAME_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

vmSystemCall_t cgameSyscall;

template <typename... Args>
vmWord_t CG_Syscall(cgameSysCall_t number, Args... args) {
    static_assert(sizeof...(Args) <= VM_SYSCALL_ARGS, "a system call takes at most fifteen arguments");
    vmWord_t w[VM_SYSCALL_ARGS] = {VM_ToWord(args)...};
    return cgameSyscall(number, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12],
                        w[13], w[14]);
}

void CG_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void CG_Printf(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    CG_Syscall(CG_PRINT, text);
}

struct cgameState_t {
    int clientNum;
    int processedSnapshot;        // the last snapshot number looked at
    int serverCommandSequence;    // the last server command looked at
    gameStateStore_t gameState;
    cgameSnapshot_t snapshot;
    char mapName[64];
};
cgameState_t cg;

const char *ConfigString(int index) {
    return cg.gameState.stringData + cg.gameState.stringOffsets[index];
}

// The value of a key of an info string, into a buffer.
void InfoValue(const char *info, const char *key, char *out, size_t size) {
    out[0] = '\0';
    const size_t keyLength = strlen(key);
    const char *p = info;
    while (*p == '\\') {
        const char *k = p + 1;
        const char *v = strchr(k, '\\');
        if (!v) return;
        const char *end = strchr(v + 1, '\\');
        if (!end) end = v + strlen(v);
        if (static_cast<size_t>(v - k) == keyLength && !strncmp(k, key, keyLength)) {
            snprintf(out, size, "%.*s", static_cast<int>(end - v - 1), v + 1);
            return;
        }
        p = end;
    }
}

void ReadServerCommands(int latest) {
    while (cg.serverCommandSequence < latest) {
        const int number = ++cg.serverCommandSequence;
        if (!CG_Syscall(CG_GET_SERVER_COMMAND, number)) continue;
        char line[1024];
        CG_Syscall(CG_ARGS, line, static_cast<int>(sizeof(line)));
        char word[256];
        CG_Syscall(CG_ARGV, 0, word, static_cast<int>(sizeof(word)));
        CG_Printf("cgame: server command %d: %s %s\n", number, word, line);
        if (!strcmp(word, "cs")) CG_Syscall(CG_GET_GAMESTATE, &cg.gameState);
    }
}

void ReadSnapshot(int number) {
    if (!CG_Syscall(CG_GET_SNAPSHOT, number, &cg.snapshot)) return;
    const cgameSnapshot_t &s = cg.snapshot;
    ReadServerCommands(s.serverCommandSequence);
    char text[900];
    int used = snprintf(text, sizeof(text), "cgame: snapshot %d time %d player %d at %.0f %.0f %.0f entities %d:",
                        number, s.serverTime, s.ps.clientNum, s.ps.origin[0], s.ps.origin[1], s.ps.origin[2],
                        s.numEntities);
    for (int i = 0; i < s.numEntities && used < static_cast<int>(sizeof(text)) - 40; i++) {
        const netEntityState_t &e = s.entities[i];
        used += snprintf(text + used, sizeof(text) - used, " %d@%.0f,%.0f,%.0f", e.number, e.pos.trBase[0],
                         e.pos.trBase[1], e.pos.trBase[2]);
    }
    CG_Printf("%s\n", text);
    // The engine's visibility test looks from the player's eye.
    CG_Syscall(CG_SET_CLIENT_LERP_ORIGIN, s.ps.origin[0], s.ps.origin[1], s.ps.origin[2]);
}

void CG_Init(int serverMessageNum, int serverCommandSequence, int clientNum) {
    memset(&cg, 0, sizeof(cg));
    cg.clientNum = clientNum;
    cg.serverCommandSequence = serverCommandSequence;
    cg.processedSnapshot = serverMessageNum;
    CG_Syscall(CG_GET_GAMESTATE, &cg.gameState);
    InfoValue(ConfigString(CSTR_SERVERINFO), "mapname", cg.mapName, sizeof(cg.mapName));
    int strings = 0;
    for (int i = 0; i < MAX_CONFIGSTRINGS_CLIENT; i++) strings += cg.gameState.stringOffsets[i] != 0;
    CG_Printf("cgame: init client %d map %s with %d configuration strings\n", clientNum, cg.mapName, strings);
    char path[96];
    snprintf(path, sizeof(path), "maps/%s.bsp", cg.mapName);
    CG_Syscall(CG_CM_LOAD_MAP, path);
}

void CG_DrawFrame(int serverTime) {
    int latest = 0, latestTime = 0;
    CG_Syscall(CG_GET_CURRENT_SNAPSHOT_NUMBER, &latest, &latestTime);
    (void)serverTime;
    // The mouse turns the view at the player's own sensitivity.
    CG_Syscall(CG_SET_USER_CMD_VALUE, 0, 0, 1.0f, 0, 0);
    // Snapshots the ring no longer holds are skipped.
    if (latest - cg.processedSnapshot > 32) cg.processedSnapshot = latest - 32;
    while (cg.processedSnapshot < latest) ReadSnapshot(++cg.processedSnapshot);
}

}  // namespace

CGAME_EXPORT void dllEntry(vmSystemCall_t systemCalls) { cgameSyscall = systemCalls; }

CGAME_EXPORT vmWord_t vmMain(int command, vmWord_t a0, vmWord_t a1, vmWord_t a2, vmWord_t, vmWord_t, vmWord_t,
                             vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t,
                             vmWord_t, vmWord_t) {
    switch (command) {
    case CGENTRY_INIT: CG_Init(static_cast<int>(a0), static_cast<int>(a1), static_cast<int>(a2)); return 0;
    case CGENTRY_SHUTDOWN: CG_Printf("cgame: shutdown\n"); return 0;
    case CGENTRY_DRAW_FRAME: CG_DrawFrame(static_cast<int>(a0)); return 0;
    case CGENTRY_CHAT_TARGET:
    case CGENTRY_CHAT_TARGET_ALT: return -1;
    default: return 0;
    }
}
