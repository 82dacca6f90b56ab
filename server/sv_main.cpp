// The server frame: the server clock, the game module's fixed steps, the
// publication of changed info variables, time-outs and the map's own
// restarts.
#include "platform/platform.h"
#include "server/server_local.h"

namespace {

constexpr int TIME_WRAP_LIMIT = 0x70000000;
constexpr int SNAPSHOT_INDEX_LIMIT = 0x7FFFFFFE;
constexpr int MAX_TIMEOUT_FRAMES = 5;

// A map restarted before the clock or the snapshot index can overflow.
bool SV_CheckWrapAround() {
    const char *reason = nullptr;
    if (svs.time > TIME_WRAP_LIMIT) {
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
    if (cvarChangedFlags & CVF_GAMEINFO) {
        SV_SetConfigstring(CSTR_GAMEINFO, Cvar_CollectInfo(CVF_GAMEINFO));
        cvarChangedFlags &= ~CVF_GAMEINFO;
    }
}

void SV_CheckTimeouts() {
    int droppoint = svs.time - 1000 * sv_timeout->integer;
    int zombiepoint = svs.time - 1000 * sv_zombietime->integer;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->lastPacketTime > svs.time) client->lastPacketTime = svs.time;
        if (client->state == CS_ZOMBIE && client->lastPacketTime < zombiepoint) {
            Com_PrintDevMessage("Going from CS_ZOMBIE to CS_FREE for client %d\n", i);
            client->state = CS_FREE;
            continue;
        }
        if (client->state >= CS_CONNECTED && client->lastPacketTime < droppoint) {
            if (++client->timeoutCount > MAX_TIMEOUT_FRAMES) {
                SV_DropClient(client, "timed out");
                client->state = CS_FREE;
            }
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

void SV_Frame(int msec) {
    if (sv_killserver->integer) {
        SV_Shutdown("Server was killed.\n");
        Cvar_ForceSet("sv_killserver", "0");
        return;
    }
    if (!com_svRunning->integer) return;

    if (com_clPaused->integer) {
        if (SV_HumanClientCount() <= 1) {
            if (!com_svPaused->integer) Cvar_ForceSet("sv_paused", "1");
            return;
        }
        if (com_svPaused->integer) Cvar_ForceSet("sv_paused", "0");
    }

    if (sv_fps->integer < 1) Cvar_ForceSet("sv_fps", "10");
    int frameMsec = 1000 / sv_fps->integer;
    sv.timeResidual += msec;
    if (com_dedicated->integer && sv.timeResidual < frameMsec) return;

    if (SV_CheckWrapAround()) return;

    if (sv.restartTime && svs.time >= sv.restartTime) {
        sv.restartTime = 0;
        Cbuf_AddText("map_restart 0\n");
        return;
    }

    SV_PublishChangedInfo();

    int started = com_speeds->integer ? Sys_Milliseconds() : 0;
    while (sv.timeResidual >= frameMsec) {
        sv.timeResidual -= frameMsec;
        svs.time += frameMsec;
        VM_Call(gvm, GMCMD_RUN_FRAME, svs.time);
    }
    if (com_speeds->integer) comTimeGame = Sys_Milliseconds() - started;

    SV_CheckTimeouts();
}

void SV_PacketEvent(const netAddress_t *, msg_t *) {}
