// Until the server's start-up and frame are built, the engine runs a map
// without clients: "map" loads the map, builds the world sectors and brings
// the server game up with its settle frames, so the game spawns and links
// the map's entities; no frame runs after that and packets are dropped. "killserver" or the engine's shutdown takes
// the game down again.
#include "platform/platform.h"
#include "server/server_local.h"

namespace {

// Server time that passes in each settle frame of a map start.
constexpr int SETTLE_FRAME_MSEC = 100;

void SV_RunSettleFrame() {
    VM_Call(gvm, GMCMD_RUN_FRAME, svs.time);
    svs.time += SETTLE_FRAME_MSEC;
}

void SV_StartupClients() {
    sv_maxclients = Cvar_Get("sv_maxclients", "20", 0);
    if (sv_maxclients->integer < 1) Cvar_ForceSet("sv_maxclients", "1");
    if (sv_maxclients->integer > SV_MAX_CLIENTS) Cvar_ForceSet("sv_maxclients", "64");
    svs.clients = static_cast<serverClient_t *>(calloc(sv_maxclients->integer, sizeof(serverClient_t)));
    if (!svs.clients) Com_RaiseError(ERRLVL_FATAL, "SV_Startup: unable to allocate svs.clients");
    svs.initialized = 1;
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
    Hunk_Clear();
    CM_ForgetMap();
    SV_ClearServer();
    for (char *&text : sv.configstrings) text = Z_DuplicateString("");
    if (!svs.initialized) SV_StartupClients();

    int checksum = 0;
    CM_LoadMap(mapFile, 0, &checksum);
    SV_ClearWorld();
    sv.state = SVSTATE_LOADING;
    SV_InitGameModule();
    for (int i = 0; i < 3; i++) SV_RunSettleFrame();
    for (int i = 1; i < sv.numEntities; i++) {
        gameEntity_t *ent = SV_GentityNum(i);
        if (!ent->r.linked) continue;
        ent->s.number = i;
        sv.svEntities[i].baseline = ent->s;
    }
    SV_RunSettleFrame();
    sv.state = SVSTATE_GAME;
    Cvar_ForceSet("sv_running", "1");
}

void SV_HandleKillServer() { SV_Shutdown("Server was killed"); }

}  // namespace

void SV_Init() {
    Cmd_AddCommand("map", SV_HandleMap);
    Cmd_AddCommand("killserver", SV_HandleKillServer);
    Cmd_AddCommand("sectorlist", SV_SectorList_f);
}

void SV_Frame(int) {}

void SV_Shutdown(const char *) {
    SV_ShutdownGameModule();
    if (!svs.initialized) return;
    SV_ClearServer();
    free(svs.clients);
    std::memset(&svs, 0, sizeof(svs));
    Cvar_ForceSet("sv_running", "0");
}

void SV_PacketEvent(const netAddress_t *, msg_t *) {}
