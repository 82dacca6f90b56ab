// Until the server is built, the engine runs no game on a map: no frame
// runs, sv_running stays 0 and packets go to the client side. What exists
// is the first half of a map start: "map" checks the map file, loads its
// collision model and brings the server game up (no client can connect);
// "killserver" or the engine's shutdown takes the game down again.
#include "server/server.h"
#include "platform/platform.h"

namespace {

// The engine's side of the server game's interface, as far as this stage
// needs it: the entry commands sent and the system calls served.
enum : int { GAME_INIT = 0, GAME_SHUTDOWN = 1 };
enum : int { G_PRINT = 0, G_ERROR = 1, G_MILLISECONDS = 2 };

vm_t *gameModule;

vmWord_t SV_GameSystemCalls(vmWord_t *words) {
    switch (words[0]) {
    case G_PRINT:
        Com_PrintMessage("%s", static_cast<const char *>(VM_MapPointer(words[1])));
        return 0;
    case G_ERROR:
        Com_RaiseError(ERRLVL_DROP, "%s", static_cast<const char *>(VM_MapPointer(words[1])));
    case G_MILLISECONDS:
        return Sys_Milliseconds();
    default:
        Com_RaiseError(ERRLVL_DROP, "Bad game system trap: %i", static_cast<int>(words[0]));
    }
}

void SV_HandleMap() {
    if (Cmd_ArgCount() < 2) {
        Com_PrintMessage("USAGE: map <map name>\n");
        return;
    }
    char mapFile[MAX_QPATH];
    Com_sprintf(mapFile, sizeof(mapFile), "maps/%s.bsp", Cmd_ArgAt(1));
    if (FS_ReadFile(mapFile, nullptr) < 0) {
        Com_PrintMessage("Can't find map %s\n", mapFile);
        return;
    }
    SV_ShutdownGameModule();
    int checksum = 0;
    CM_LoadMap(mapFile, 0, &checksum);
    gameModule = VM_Create("mogame", SV_GameSystemCalls);
    if (!gameModule) Com_RaiseError(ERRLVL_DROP, "VM_Create on game failed");
    VM_Call(gameModule, GAME_INIT, 0, Sys_Milliseconds(), 0);
}

void SV_HandleKillServer() { SV_ShutdownGameModule(); }

}  // namespace

void SV_Init() {
    Cmd_AddCommand("map", SV_HandleMap);
    Cmd_AddCommand("killserver", SV_HandleKillServer);
}

void SV_Frame(int) {}

void SV_Shutdown(const char *) { SV_ShutdownGameModule(); }

void SV_ShutdownGameModule() {
    if (!gameModule) return;
    vm_t *module = gameModule;
    gameModule = nullptr;
    VM_Call(module, GAME_SHUTDOWN, 0);
    VM_Release(module);
}

void SV_PacketEvent(const netAddress_t *, msg_t *) {}
