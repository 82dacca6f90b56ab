// The server's records and their lifetime: start-up with the server's
// variables, the map spawn, the client array, configuration strings, user
// info and shutdown.
#include "client/client.h"
#include "dedicated/dedicated.h"
#include "platform/platform.h"
#include "server/server_local.h"

serverStatic_t svs;
serverLevel_t sv;
cvarEntry_t *sv_maxclients, *sv_gametype, *sv_fps, *sv_timeout, *sv_zombietime, *sv_killserver, *sv_pure,
    *sv_mapname, *sv_privateClients, *sv_noTeamSwitching;

namespace {

// A configuration string longer than this goes to clients in pieces.
constexpr int CONFIGSTRING_PIECE = 999;
constexpr int SNAPSHOT_ENTITIES_PER_CLIENT_DEDICATED = 2048;
constexpr int SNAPSHOT_ENTITIES_PER_CLIENT = 256;
constexpr int SETTLE_FRAMES = 3;

unsigned int randomState = 1;

// Registers sv_maxclients again with no flags (which applies a latched
// value) and clears its modified mark.
void SV_RegisterMaxClients() {
    sv_maxclients = Cvar_Get("sv_maxclients", zaln::kIsSinglePlayer ? "8" : "20", 0);
    sv_maxclients->modified = 0;
}

int SV_SnapshotEntitiesFor(int clients) {
    bool dedicated = com_dedicated && com_dedicated->integer;
    return clients * (dedicated ? SNAPSHOT_ENTITIES_PER_CLIENT_DEDICATED : SNAPSHOT_ENTITIES_PER_CLIENT);
}

// Every new record gets a store of reliable commands, so that a bot given
// the slot reads its console messages; there is none in the single-player
// game itself, whose slots other than the local player's hold only bots.
void SV_GiveNewSlotsStores(int count) {
    const int slots = sv_gametype->integer == GT_SINGLE_PLAYER ? 0 : MAX_RELIABLE_COMMANDS;
    for (int i = 0; i < count; i++) {
        if (svs.clients[i].state < CS_CONNECTED) SV_ReliableStoreInit(&svs.clients[i], slots);
    }
}

serverClient_t *SV_AllocateClients(int count) {
    auto *clients = static_cast<serverClient_t *>(calloc(count, sizeof(serverClient_t)));
    if (!clients) Com_RaiseError(ERRLVL_FATAL, "SV_Startup: unable to allocate svs.clients");
    return clients;
}

// The first start after a shutdown: the client array and its size.
void SV_Startup() {
    if (svs.initialized) Com_RaiseError(ERRLVL_FATAL, "SV_Startup: svs.initialized");
    SV_RegisterMaxClients();
    if (sv_maxclients->integer < 1) Cvar_ForceSet("sv_maxclients", "1");
    else if (sv_maxclients->integer > SV_MAX_CLIENTS) Cvar_ForceSet("sv_maxclients", zaln::kIsSinglePlayer ? "128" : "64");
    svs.clients = SV_AllocateClients(sv_maxclients->integer);
    svs.numClients = sv_maxclients->integer;
    SV_GiveNewSlotsStores(sv_maxclients->integer);
    svs.numSnapshotEntities = SV_SnapshotEntitiesFor(sv_maxclients->integer);
    svs.initialized = 1;
    Cvar_ForceSet("sv_running", "1");
}

// The expected hunk use of the map, from the list the client writes, for
// the client game's loading bar.
void SV_SetExpectedHunkUsage(const char *mapFile) {
    const char *expected = "-1";
    char found[MAX_TOKEN_CHARS] = "";
    int gametype = sv_gametype->integer;
    fsHandle_t handle = 0;
    // The single-player program keeps the list for its own game type only.
    const bool listed = gametype == GT_SINGLE_PLAYER || (!zaln::kIsSinglePlayer && gametype >= 5);
    int length = listed ? FSH_FOpenFile("hunkusage.dat", &handle, FS_MODE_READ) : -1;
    if (handle && length >= 0) {
        char *text = static_cast<char *>(Z_Malloc(length + 1));
        FS_Read(text, length, handle);
        text[length] = '\0';
        FS_CloseHandle(handle);
        const char *cursor = text;
        for (;;) {
            const char *token = Com_ReadNextToken(&cursor);
            if (!token[0]) break;
            if (Ko_strcmpnocase(token, mapFile)) continue;
            token = Com_ReadNextToken(&cursor);
            if (token[0]) {
                Ko_strncpyz(found, token, sizeof(found));
                expected = found;
            }
            break;
        }
        Z_Free(text);
    } else if (handle) {
        FS_CloseHandle(handle);
    }
    Cvar_ForceSet("com_expectedhunkusage", expected);
}

// Clients kept across a map change: bots are dropped or rejoin at once,
// humans go back to waiting for the new gamestate.
void SV_ReconnectKeptClients(int killBots) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state < CS_CONNECTED) continue;
        int isBot = client->netchan.peer.type == ADDR_BOT;
        if (isBot && (killBots || sv_gametype->value == GT_SINGLE_PLAYER)) {
            SV_DropClient(client, zaln::kIsSinglePlayer ? " gametype is Single Player" : "");
            continue;
        }
        vmWord_t refusal = VM_Call(gvm, GMCMD_CLIENT_CONNECT, i, 0, isBot);
        if (refusal) {
            SV_DropClient(client, static_cast<const char *>(VM_MapPointerFor(gvm, refusal)));
            continue;
        }
        if (!isBot) {
            client->state = CS_CONNECTED;
            continue;
        }
        client->state = CS_ACTIVE;
        client->gentity = SV_GentityNum(i);
        client->gentity->s.number = i;
        client->deltaMessage = -1;
        client->nextSnapshotTime = svs.time;
        VM_Call(gvm, GMCMD_CLIENT_BEGIN, i);
    }
}

void SV_RunGameFrame() {
    VM_Call(gvm, GMCMD_RUN_FRAME, svs.time);
    SV_BotFrame(svs.time);
    svs.time += SV_SETTLE_FRAME_MSEC;
}

void SV_PublishInfoStrings() {
    SV_SetConfigstring(CSTR_SYSTEMINFO, Cvar_CollectBigInfo(CVF_SYSTEMINFO));
    cvarChangedFlags &= ~CVF_SYSTEMINFO;
    SV_SetConfigstring(CSTR_SERVERINFO, Cvar_CollectInfo(CVF_SERVERINFO));
    cvarChangedFlags &= ~CVF_SERVERINFO;
    // The single-player server has no game-info string.
    if constexpr (!zaln::kIsSinglePlayer) SV_SetConfigstring(CSTR_GAMEINFO, Cvar_CollectInfo(CVF_GAMEINFO));
    cvarChangedFlags &= ~CVF_GAMEINFO;
}

// The single-player server's first map start registers the game type and
// skill as saved settings and the bots as latched on. The single-player
// game itself takes a latched client count at once, at least 64 slots, and
// always runs bots; the client array follows the new count further on.
void SV_ApplySinglePlayerSpawnRules() {
    static bool registered = false;
    if (!registered) {
        registered = true;
        Cvar_Get("g_gameskill", "2", CVF_SAVED | CVF_SERVERINFO | CVF_LATCHED);
        Cvar_Get("g_gametype", "0", CVF_SAVED | CVF_SERVERINFO | CVF_LATCHED);
        Cvar_Get("bot_enable", "1", CVF_LATCHED);
    }
    if (sv_gametype->integer != GT_SINGLE_PLAYER) return;
    sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
    if (sv_maxclients->integer < SV_MAX_CLIENTS) Cvar_ForceSet("sv_maxclients", "64");
    if (!Cvar_IntegerOf("bot_enable")) Cvar_ForceSet("bot_enable", "1");
}

}  // namespace

void SV_SeedRandom(unsigned int seed) { randomState = seed; }

int SV_Random() {
    randomState = randomState * 1103515245u + 12345u;
    return static_cast<int>((randomState >> 16) & 0x7FFF);
}

void SV_Init() {
    SV_AddOperatorCommands();
    const serverCvarTable_t table = SV_ServerCvars();
    serverCvarVariantTable_t variants{nullptr, 0};
    if constexpr (zaln::kIsSinglePlayer) variants = SV_ServerCvarVariants();
    Cvar_RegisterVaried(std::span(table.entries, table.count), std::span(variants.entries, variants.count),
                        [](const serverCvar_t &cv, cvarEntry_t *var) {
                            if (cv.pointer) *cv.pointer = var;
                        });
    SV_InitSenderLimits();
    if constexpr (!zaln::kIsSinglePlayer) SV_InitChallenges();
    SV_BotInitCvars();
    SV_BotInitBotLib();
    // The server runs from its first map on; a "+set sv_running 1" of the
    // command line does not make it run without one.
    Cvar_ForceSet("sv_running", "0");
}

void SV_SpawnMap(const char *mapName, int killBots) {
    char name[MAX_QPATH];
    Ko_strncpyz(name, mapName, sizeof(name));  // the caller's text may live in a variable changed below
    if (zaln::kIsSinglePlayer) SV_ApplySinglePlayerSpawnRules();

    SV_ShutdownGameModule();
    Com_PrintMessage("------ Server Initialization ------\n");
    Com_PrintMessage("Server: %s\n", name);

    CL_PrepareForMapLoad();
    CL_StopModules();
    Hunk_Clear();
    CM_ForgetMap();

    SV_ClearServer();
    if constexpr (zaln::kLimits.hasTaggedMainZone) Z_WriteAllZoneStats();
    for (char *&text : sv.configstrings) text = Z_DuplicateString("");

    if (!com_svRunning || com_svRunning->value == 0) {
        SV_Startup();
    } else if (sv_maxclients->modified || sv_maxclients->integer != svs.numClients) {
        SV_ResizeClientArray();
    }

    FS_ResetPakUseFlags(0);
    svs.snapshotEntities =
        static_cast<netEntityState_t *>(Hunk_Alloc(static_cast<int>(sizeof(netEntityState_t)) * svs.numSnapshotEntities));
    svs.snapFlagServerBit ^= 4;
    svs.nextSnapshotEntities = 0;
    Cvar_ForceSet("nextmap", "map_restart 0");

    char mapFile[MAX_QPATH];
    Com_sprintf(mapFile, sizeof(mapFile), "maps/%s.bsp", name);
    SV_SetExpectedHunkUsage(mapFile);

    Cvar_ForceSet("cl_paused", "0");
    SV_SeedRandom(static_cast<unsigned int>(Sys_Milliseconds()));
    if constexpr (zaln::kIsDedicated) {
        // Only the feeds under which the server knows the pure checksums of
        // the data archives its pak0 stands for.
        sv.checksumFeed = static_cast<int>(FS_NextChecksumFeed());
    } else {
        int first = SV_Random();
        int second = SV_Random();
        sv.checksumFeed = (first << 16) ^ second ^ Sys_Milliseconds();
    }
    FS_Reinitialize(sv.checksumFeed);

    int checksum = 0;
    CM_LoadMap(mapFile, 0, &checksum);
    Cvar_ForceSet("mapname", name);
    char text[32];
    Com_sprintf(text, sizeof(text), "%i", checksum);
    Cvar_ForceSet("sv_mapChecksum", text);

    sv.serverId = comFrameTime;
    sv.restartedServerId = sv.serverId;
    sv.checksumFeedServerId = sv.serverId;
    Com_sprintf(text, sizeof(text), "%i", sv.serverId);
    Cvar_ForceSet("sv_serverid", text);

    SV_ClearWorld();
    sv.state = SVSTATE_LOADING;
    // The single-player program has no such variable.
    if constexpr (!zaln::kIsSinglePlayer) Cvar_ForceSet("sv_serverRestarting", "1");

    SV_InitGameModule();
    sv_gametype->modified = 0;

    for (int i = 0; i < SETTLE_FRAMES; i++) SV_RunGameFrame();

    for (int i = 1; i < sv.numEntities; i++) {
        gameEntity_t *ent = SV_GentityNum(i);
        if (!ent->r.linked) continue;
        ent->s.number = i;
        sv.svEntities[i].baseline = ent->s;
    }

    SV_ReconnectKeptClients(killBots);
    SV_RunGameFrame();

    if (sv_pure->integer) {
        const char *sums = FS_ListLoadedPakSums();
        if (!sums[0]) Com_PrintMessage("WARNING: sv_pure set but no PK3 files loaded\n");
        Cvar_ForceSet("sv_paks", sums);
        Cvar_ForceSet("sv_pakNames", FS_ListLoadedPakNames());
    } else {
        Cvar_ForceSet("sv_paks", "");
        Cvar_ForceSet("sv_pakNames", "");
    }
    // Opening the client game's library marks the pak that holds it as
    // referenced, so clients are told to have it.
    // The single-player server does so only as a pure dedicated server,
    // with the module's interpreted form (its search has no filter and
    // looks at the directories too).
    fsHandle_t cgame = 0;
    if constexpr (zaln::kIsSinglePlayer) {
        if (sv_pure->integer && com_dedicated->integer) FS_FOpenFileRead("vm/cgame.qvm", &cgame, 0);
    } else {
        FS_OpenReadWithFilter(Sys_GetDllName("cgame"), &cgame, 0, FS_FILTER_NO_DIRS);
    }
    if (cgame) FS_CloseHandle(cgame);
    Cvar_ForceSet("sv_referencedPaks", FS_ListReferencedPakSums());
    Cvar_ForceSet("sv_referencedPakNames", FS_ListReferencedPakNames());

    SV_PublishInfoStrings();

    sv.state = SVSTATE_GAME;
    SV_Heartbeat_f();
    Hunk_RecordMark();
    if constexpr (!zaln::kIsSinglePlayer) Cvar_ForceSet("sv_serverRestarting", "0");
    Com_PrintMessage("-----------------------------------\n");
}

void SV_ResizeClientArray() {
    // The array's own size, not the variable's: a map start may have set
    // the variable to its new count already.
    int oldCount = svs.numClients;
    int minimum = 1;
    for (int i = 0; i < oldCount; i++) {
        if (svs.clients[i].state >= CS_CONNECTED && i + 1 > minimum) minimum = i + 1;
    }
    SV_RegisterMaxClients();
    if (sv_maxclients->integer < minimum) {
        char text[16];
        Com_sprintf(text, sizeof(text), "%i", minimum);
        Cvar_ForceSet("sv_maxclients", text);
    } else if (sv_maxclients->integer > SV_MAX_CLIENTS) {
        Cvar_ForceSet("sv_maxclients", zaln::kIsSinglePlayer ? "128" : "64");
    }
    int count = sv_maxclients->integer;
    if (count == oldCount) return;

    // The records hold no pointers into themselves, so a byte copy keeps a
    // client whole in its new place.
    auto *saved = static_cast<serverClient_t *>(Hunk_AllocateTempMemory(static_cast<int>(sizeof(serverClient_t)) * minimum));
    for (int i = 0; i < minimum; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) saved[i] = svs.clients[i];
        else std::memset(&saved[i], 0, sizeof(saved[i]));
    }
    // Records that are not kept let go of what they hold.
    for (int i = 0; i < oldCount; i++) {
        if (i >= minimum || svs.clients[i].state < CS_CONNECTED) {
            SV_FreeClientResources(&svs.clients[i]);
            SV_ReliableStoreFree(&svs.clients[i]);
        }
    }
    free(svs.clients);
    svs.clients = SV_AllocateClients(count);
    svs.numClients = count;
    for (int i = 0; i < minimum; i++) {
        if (saved[i].state >= CS_CONNECTED) svs.clients[i] = saved[i];
    }
    Hunk_FreeTempMemory(saved);
    SV_GiveNewSlotsStores(count);
    svs.numSnapshotEntities = SV_SnapshotEntitiesFor(count);
}

void SV_Shutdown(const char *finalMessage) {
    if (!com_svRunning || !com_svRunning->integer) return;
    Com_PrintMessage("----- Server Shutdown -----\n");

    if (svs.clients && !Com_ErrorInProgress()) {
        for (int i = 0; i < sv_maxclients->integer; i++) {
            serverClient_t *client = &svs.clients[i];
            if (client->state < CS_CONNECTED || client->netchan.peer.type == ADDR_LOOPBACK) continue;
            SV_SendReliableCommand(client, "print \"%s\"", finalMessage);
            SV_SendReliableCommand(client, "disconnect");
        }
        // Sent at once: after this there is no server to send them.
        for (int i = 0; i < sv_maxclients->integer; i++) {
            serverClient_t *client = &svs.clients[i];
            if (client->state < CS_CONNECTED) continue;
            client->nextSnapshotTime = -1;
            SV_SendClientSnapshot(client);
        }
    }

    SV_MasterShutdown();
    SV_ShutdownGameModule();
    SV_ClearServer();
    if (svs.clients) {
        for (int i = 0; i < svs.numClients; i++) {
            SV_FreeClientResources(&svs.clients[i]);
            SV_ReliableStoreFree(&svs.clients[i]);
        }
    }
    free(svs.clients);
    std::memset(&svs, 0, sizeof(svs));
    Cvar_ForceSet("sv_running", "0");
    Com_PrintMessage("---------------------------\n");
    CL_DropConnection(1);
}

namespace {

void SV_SendConfigstring(serverClient_t *client, int index, const char *text) {
    int length = static_cast<int>(strlen(text));
    if (length < CONFIGSTRING_PIECE + 1) {
        SV_SendReliableCommand(client, "cs %i \"%s\"\n", index, text);
        return;
    }
    char piece[CONFIGSTRING_PIECE + 1];
    int sent = 0;
    while (sent < length) {
        int remaining = length - sent;
        const char *word = sent == 0 ? "bcs0" : (remaining >= CONFIGSTRING_PIECE + 1 ? "bcs1" : "bcs2");
        Ko_strncpyz(piece, text + sent, sizeof(piece));
        SV_SendReliableCommand(client, "%s %i \"%s\"\n", word, index, piece);
        sent += CONFIGSTRING_PIECE;
    }
}

}  // namespace

void SV_SetConfigstring(int index, const char *text) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_RaiseError(ERRLVL_DROP, "SV_SetConfigstring: bad index %i\n", index);
    if (!text) text = "";
    if (sv.configstrings[index] && !strcmp(text, sv.configstrings[index])) return;

    if (sv.configstrings[index]) Z_Free(sv.configstrings[index]);
    sv.configstrings[index] = Z_DuplicateString(text);

    if (sv.state != SVSTATE_GAME && !sv.restarting) return;
    if (!svs.clients) return;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state < CS_PRIMED) continue;
        int flags = SV_ClientEntityFlags(client);
        if (index == CSTR_SERVERINFO && (flags & SVF_NOCONFIGSTRING0)) continue;
        // The single-player program sends such clients none in any game type.
        if ((zaln::kIsSinglePlayer || sv_gametype->integer == GT_SINGLE_PLAYER) && (flags & SVF_NOSERVERCOMMANDS))
            continue;
        SV_SendConfigstring(client, index, text);
    }
}

void SV_GetConfigstring(int index, char *buffer, int bufferSize) {
    if (bufferSize < 1) Com_RaiseError(ERRLVL_DROP, "SV_GetConfigstring: bufferSize == %i", bufferSize);
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_RaiseError(ERRLVL_DROP, "SV_GetConfigstring: bad index %i\n", index);
    Ko_strncpyz(buffer, sv.configstrings[index] ? sv.configstrings[index] : "", bufferSize);
}

void SV_SetUserinfo(int clientNum, const char *text) {
    if (!svs.clients || clientNum < 0 || clientNum >= sv_maxclients->integer || clientNum >= svs.numClients) {
        Com_RaiseError(ERRLVL_DROP, "SV_SetUserinfo: bad index %i\n", clientNum);
    }
    if (!text) text = "";
    serverClient_t *client = &svs.clients[clientNum];
    Ko_strncpyz(client->userinfo, text, sizeof(client->userinfo));
    Ko_strncpyz(client->name, Info_ValueForKey(text, "name"), sizeof(client->name));
}

void SV_GetUserinfo(int clientNum, char *buffer, int bufferSize) {
    if (bufferSize < 1) Com_RaiseError(ERRLVL_DROP, "SV_GetUserinfo: bufferSize == %i", bufferSize);
    if (!svs.clients || clientNum < 0 || clientNum >= sv_maxclients->integer || clientNum >= svs.numClients) {
        Com_RaiseError(ERRLVL_DROP, "SV_GetUserinfo: bad index %i\n", clientNum);
    }
    Ko_strncpyz(buffer, svs.clients[clientNum].userinfo, bufferSize);
}

void SV_ClearServer() {
    for (char *&text : sv.configstrings) {
        if (text) Z_Free(text);
        text = nullptr;
    }
    std::memset(&sv, 0, sizeof(sv));
}
