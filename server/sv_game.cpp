// The server game: its start, restart and shutdown, and the engine services
// it reaches through numbered system calls.
//
// The module owns the entities and players; the engine reads and writes an
// agreed head of each record in place (server/game_interface.h), at the
// base and stride the module gives with G_LOCATE_GAME_DATA.
#include "botlib/botlib.h"
#include "client/client.h"
#include "platform/platform.h"
#include "server/server_local.h"

// Keeps the handle of the running game module and answers the calls it makes into the engine.
// SV_InitGameModule creates the module with SV_GameSyscallDispatch as its way in, then
// SV_InitGameProgs has it initialise. The dispatcher turns argument words into pointers and
// integers and hands them to engine functions. The base and stride that G_LOCATE_GAME_DATA stores
// in sv are what SV_GentityNum and SV_GameClientNum compute addresses from, so the module must
// make that call before either is used. A null gvm means no game, and the entry points that
// restart, stop or query the module then return early.
vm_t *gvm;

namespace {

// A module's pointer arrives as a plain word; VM_MapPointer turns it into an address the engine
// can use, so no service may cast the word itself.
const char *ArgText(vmWord_t word) { return static_cast<const char *>(VM_MapPointer(word)); }
char *ArgBuffer(vmWord_t word) { return static_cast<char *>(VM_MapPointer(word)); }
float *ArgVector(vmWord_t word) { return static_cast<float *>(VM_MapPointer(word)); }
int ArgInt(vmWord_t word) { return static_cast<int>(word); }

gameEntity_t *ArgEntity(vmWord_t word) { return static_cast<gameEntity_t *>(VM_MapPointer(word)); }

// A client slot the module named, or null when it is outside the server's
// slots (or there are none yet).
serverClient_t *ClientInRange(int clientNum) {
    // The pointer tests come first because the later ones read through sv_maxclients. The number
    // must then lie below both the cvar and the count of slots: with both at 8, 7 passes while -1
    // and 8 give null.
    if (!svs.clients || !sv_maxclients || clientNum < 0 || clientNum >= sv_maxclients->integer || clientNum >= svs.numClients)
        return nullptr;
    return &svs.clients[clientNum];
}

void SV_LocateGameData(byte *entities, int count, int entityStride, byte *players, int playerStride) {
    // Every loop over the game's entities trusts this count and these
    // strides, and the server keeps records for MAX_GENTITIES entities only.
    if (count < 0 || count > MAX_GENTITIES)
        Com_RaiseError(ERRLVL_DROP, "SV_LocateGameData: bad entity count %i", count);
    // A stride may exceed the engine's head of the record, as the module keeps fields of its own
    // behind it, but a smaller one would make neighbouring records overlap. The casts of sizeof
    // keep the comparison signed; in an unsigned one a negative stride would count as huge and
    // pass.
    if (entityStride < static_cast<int>(sizeof(gameEntity_t)) || playerStride < static_cast<int>(sizeof(gamePlayer_t)))
        Com_RaiseError(ERRLVL_DROP, "SV_LocateGameData: bad strides %i and %i", entityStride, playerStride);
    // Stored only after both checks, which rely on Com_RaiseError not returning. The records stay
    // in the module's memory; the server keeps just their place.
    sv.gentities = entities;
    sv.numEntities = count;
    sv.gentitySize = entityStride;
    sv.gameClients = players;
    sv.gameClientSize = playerStride;
}

void SV_GetServerinfo(char *buffer, int bufferSize) {
    // A size below 1 leaves no room even for the terminating zero.
    if (bufferSize < 1) Com_RaiseError(ERRLVL_DROP, "SV_GetServerinfo: bufferSize == %i", bufferSize);
    Ko_strncpyz(buffer, Cvar_CollectInfo(CVF_SERVERINFO), bufferSize);
}

void SV_GetUsercmd(int clientNum, userCmd_t *cmd) {
    serverClient_t *client = ClientInRange(clientNum);
    // Unlike the services that ignore a bad slot, this one raises an error: the module expects
    // *cmd to be filled, and there is no command to fill it with.
    if (!client) Com_RaiseError(ERRLVL_DROP, "SV_GetUsercmd: bad clientNum:%i", clientNum);
    *cmd = client->lastUsercmd;
}

// Each call goes on from where the last one stopped, because the parse point lives in sv;
// SV_InitGameProgs sets it to the start of the map's entity text. The result is 0 only when the
// parse point is null and the token is empty, so an empty token with text still to come does not
// end the module's loop.
int SV_GetEntityToken(char *buffer, int bufferSize) {
    const char *token = Com_ReadNextToken(&sv.entityParsePoint);
    Ko_strncpyz(buffer, token, bufferSize);
    return sv.entityParsePoint || token[0] ? 1 : 0;
}

// Tests cluster visibility alone. SV_InPVS asks in addition whether the two areas are linked.
int SV_InPVSIgnorePortals(const vec3_t p1, const vec3_t p2) {
    int cluster1 = CM_LeafCluster(CM_LeafAtPoint(p1));
    int cluster2 = CM_LeafCluster(CM_LeafAtPoint(p2));
    const byte *row = CM_ClusterVisibility(cluster1);
    // The row holds one bit per cluster: cluster 13 is bit 5 of byte 1 (13 >> 3 is 1, 13 & 7 is
    // 5). Without a row, or with a negative second cluster, the test is skipped and the points
    // count as visible.
    if (row && cluster2 >= 0 && !(row[cluster2 >> 3] & (1 << (cluster2 & 7)))) return 0;
    return 1;
}

void SV_AdjustAreaPortalState(gameEntity_t *ent, int open) {
    // The areas come from the server's own record of the entity, so an entity with a number out of
    // range raises an error here before any portal changes.
    serverEntity_t *svEnt = SV_SvEntityForGentity(ent);
    if (svEnt->areanum2 == -1) return;  // touches one area: no portal between two
    CM_AdjustAreaPortalState(svEnt->areanum, svEnt->areanum2, open);
}

int SV_GetTag(int entityNum, const char *tagName, void *orientation) {
    // A dedicated server has no client game to ask, so it answers 0 and leaves the orientation
    // unwritten. A com_dedicated that is still null counts as not dedicated.
    if (com_dedicated && com_dedicated->integer) return 0;
    return CL_CgameGetTag(entityNum, tagName, orientation);
}

}  // namespace

gameEntity_t *SV_GentityNum(int number) {
    // The step is in bytes, since the module's records are larger than or equal to gameEntity_t
    // and ordinary indexing would use the wrong size: with a stride of 1000, entity 3 starts at
    // byte 3000. The number is not checked here, so the caller must pass one that the module's
    // array has.
    return reinterpret_cast<gameEntity_t *>(sv.gentities + static_cast<ptrdiff_t>(sv.gentitySize) * number);
}

gamePlayer_t *SV_GameClientNum(int number) {
    // Players have a base and stride separate from the entities', under the same precondition on
    // the number.
    return reinterpret_cast<gamePlayer_t *>(sv.gameClients + static_cast<ptrdiff_t>(sv.gameClientSize) * number);
}

serverEntity_t *SV_SvEntityForGentity(const gameEntity_t *gEnt) {
    // The number sits in memory the module writes, so it is checked before it indexes svEntities,
    // which has MAX_GENTITIES records.
    if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES) {
        Com_RaiseError(ERRLVL_DROP, "SV_SvEntityForGentity: bad gEnt");
    }
    // The index is the number stored in the entity, not its place in the module's array.
    // SV_SvEntityFromPointer leads back to the same entity only while the two agree.
    return &sv.svEntities[gEnt->s.number];
}

gameEntity_t *SV_SvEntityFromPointer(const serverEntity_t *serverEntity) {
    // The pointer must point into sv.svEntities; its distance from the start is the entity number.
    return SV_GentityNum(static_cast<int>(serverEntity - sv.svEntities));
}

int SV_EntityContact(const vec3_t mins, const vec3_t maxs, const gameEntity_t *gEnt, int capsule) {
    static const vec3_t origin = {0, 0, 0};
    static const vec3_t zero = {0, 0, 0};
    clipModelHandle_t model = SV_ClipHandleForEntity(gEnt);
    // Only brush models are tested turned; the box or capsule of other entities stays unrotated.
    const float *angles = gEnt->r.bmodel ? gEnt->r.currentAngles : zero;
    traceResult_t trace;
    // A sweep from the origin to the origin has no length, so mins and maxs are taken as world
    // coordinates and startSolid tells whether the volume already touches the model. The mask -1
    // has every bit set, so no kind of contents is left out.
    CM_SweepBoxTransformed(&trace, origin, origin, mins, maxs, model, -1, gEnt->r.currentOrigin, angles, capsule);
    return trace.startSolid;
}

int SV_InPVS(const vec3_t p1, const vec3_t p2) {
    int leaf1 = CM_LeafAtPoint(p1);
    int leaf2 = CM_LeafAtPoint(p2);
    int cluster2 = CM_LeafCluster(leaf2);
    const byte *row = CM_ClusterVisibility(CM_LeafCluster(leaf1));
    // The same bit test as in SV_InPVSIgnorePortals; a clear bit settles the answer without
    // looking at the areas.
    if (row && cluster2 >= 0 && !(row[cluster2 >> 3] & (1 << (cluster2 & 7)))) return 0;
    return CM_AreasLinked(CM_LeafArea(leaf1), CM_LeafArea(leaf2));
}

void SV_SetBrushModel(gameEntity_t *ent, const char *name) {
    if (!name) Com_RaiseError(ERRLVL_DROP, "SV_SetBrushModel: NULL");
    if (name[0] != '*') Com_RaiseError(ERRLVL_DROP, "SV_SetBrushModel: %s isn't a brush model", name);
    // "*12" gives model 12. The star is checked first because atoi starts behind it; text without
    // digits there gives 0.
    ent->s.modelindex = atoi(name + 1);
    clipModelHandle_t model = CM_InlineModel(ent->s.modelindex);
    CM_ModelExtents(model, ent->r.mins, ent->r.maxs);
    ent->r.bmodel = 1;
    // Every contents bit is set, so any nonzero contents mask matches the entity.
    ent->r.contents = -1;
    // Linking comes last so that it sees the new bounds, contents and bmodel flag.
    SV_LinkEntity(ent);
}

// The call number names a service through the program's numbering; the
// services are served here for every program.
vmWord_t SV_GameSyscallDispatch(vmWord_t *args) {
    // The cases below compare the translated service, never the raw number in args[0], which can
    // differ between programs.
    const int service = SV_GameServiceOfCall(args[0]);
    switch (service) {
    case G_PRINT:
        // The module's text goes through "%s" so that a percent sign in it is printed, not taken
        // as a format.
        Com_PrintMessage("%s", ArgText(args[1]));
        return 0;
    case G_ERROR:
        // No return follows: the case relies on Com_RaiseError not coming back, or it would run
        // into the next one.
        Com_RaiseError(ERRLVL_DROP, "%s", ArgText(args[1]));
    case G_MILLISECONDS:
        return Sys_Milliseconds();
    case G_CVAR_REGISTER:
        Cvar_BindModuleCvar(static_cast<moduleCvar_t *>(VM_MapPointer(args[1])), ArgText(args[2]), ArgText(args[3]),
                            static_cast<unsigned>(args[4]));
        return 0;
    case G_CVAR_UPDATE:
        Cvar_Update(static_cast<moduleCvar_t *>(VM_MapPointer(args[1])));
        return 0;
    case G_CVAR_SET:
        Cvar_ForceSet(ArgText(args[1]), ArgText(args[2]));
        return 0;
    case G_CVAR_VARIABLE_INTEGER_VALUE:
        return Cvar_IntegerOf(ArgText(args[1]));
    case G_CVAR_VARIABLE_STRING_BUFFER:
        Cvar_StringOfToBuffer(ArgText(args[1]), ArgBuffer(args[2]), ArgInt(args[3]));
        return 0;
    case G_ARGC:
        return Cmd_ArgCount();
    case G_ARGV:
        Cmd_ArgAtToBuffer(ArgInt(args[1]), ArgBuffer(args[2]), ArgInt(args[3]));
        return 0;
    case G_FS_FOPEN_FILE:
        return FSH_FOpenFile(ArgText(args[1]), static_cast<fsHandle_t *>(VM_MapPointer(args[2])), ArgInt(args[3]));
    case G_FS_READ:
        FS_Read(VM_MapPointer(args[1]), ArgInt(args[2]), ArgInt(args[3]));
        return 0;
    case G_FS_WRITE:
        return FS_Write(VM_MapPointer(args[1]), ArgInt(args[2]), ArgInt(args[3]));
    case G_FS_RENAME:
        FS_Rename(ArgText(args[1]), ArgText(args[2]));
        return 0;
    case G_FS_FCLOSE_FILE:
        FS_CloseHandle(ArgInt(args[1]));
        return 0;
    case G_SEND_CONSOLE_COMMAND:
        Cbuf_ExecuteText(ArgInt(args[1]), ArgText(args[2]));
        return 0;
    case G_LOCATE_GAME_DATA:
        SV_LocateGameData(static_cast<byte *>(VM_MapPointer(args[1])), ArgInt(args[2]), ArgInt(args[3]),
                          static_cast<byte *>(VM_MapPointer(args[4])), ArgInt(args[5]));
        return 0;
    case G_DROP_CLIENT:
        // A slot out of range is passed over without an error, and the module still gets 0.
        if (serverClient_t *client = ClientInRange(ArgInt(args[1]))) SV_DropClient(client, ArgText(args[2]));
        return 0;
    case G_SEND_SERVER_COMMAND: {
        int clientNum = ArgInt(args[1]);
        // -1 must be picked out before the range check, which would reject it, and goes on as a
        // null client. Other numbers outside the slots send nothing.
        if (clientNum == -1) {
            SV_SendReliableCommand(nullptr, "%s", ArgText(args[2]));
        } else if (serverClient_t *client = ClientInRange(clientNum)) {
            SV_SendReliableCommand(client, "%s", ArgText(args[2]));
        }
        return 0;
    }
    case G_SET_CONFIGSTRING:
        SV_SetConfigstring(ArgInt(args[1]), ArgText(args[2]));
        return 0;
    case G_GET_CONFIGSTRING:
        SV_GetConfigstring(ArgInt(args[1]), ArgBuffer(args[2]), ArgInt(args[3]));
        return 0;
    case G_GET_USERINFO:
        SV_GetUserinfo(ArgInt(args[1]), ArgBuffer(args[2]), ArgInt(args[3]));
        return 0;
    case G_SET_USERINFO:
        SV_SetUserinfo(ArgInt(args[1]), ArgText(args[2]));
        return 0;
    case G_GET_SERVERINFO:
        SV_GetServerinfo(ArgBuffer(args[1]), ArgInt(args[2]));
        return 0;
    case G_SET_BRUSH_MODEL:
        SV_SetBrushModel(ArgEntity(args[1]), ArgText(args[2]));
        return 0;
    case G_TRACE:
    case G_TRACECAPSULE:
        // Both traces share one call; the comparison at the end yields the capsule flag, 1 for
        // G_TRACECAPSULE and 0 for G_TRACE.
        SV_Trace(static_cast<traceResult_t *>(VM_MapPointer(args[1])), ArgVector(args[2]), ArgVector(args[3]),
                 ArgVector(args[4]), ArgVector(args[5]), ArgInt(args[6]), ArgInt(args[7]),
                 service == G_TRACECAPSULE);
        return 0;
    case G_POINT_CONTENTS:
        return SV_PointContents(ArgVector(args[1]), ArgInt(args[2]));
    case G_IN_PVS:
        return SV_InPVS(ArgVector(args[1]), ArgVector(args[2]));
    case G_IN_PVS_IGNORE_PORTALS:
        return SV_InPVSIgnorePortals(ArgVector(args[1]), ArgVector(args[2]));
    case G_ADJUST_AREA_PORTAL_STATE:
        SV_AdjustAreaPortalState(ArgEntity(args[1]), ArgInt(args[2]));
        return 0;
    case G_AREAS_CONNECTED:
        return CM_AreasLinked(ArgInt(args[1]), ArgInt(args[2]));
    case G_LINKENTITY:
        SV_LinkEntity(ArgEntity(args[1]));
        return 0;
    case G_UNLINKENTITY:
        SV_UnlinkEntity(ArgEntity(args[1]));
        return 0;
    case G_ENTITIES_IN_BOX:
        return SV_AreaEntities(ArgVector(args[1]), ArgVector(args[2]), static_cast<int *>(VM_MapPointer(args[3])),
                               ArgInt(args[4]));
    case G_ENTITY_CONTACT:
    case G_ENTITY_CONTACTCAPSULE:
        return SV_EntityContact(ArgVector(args[1]), ArgVector(args[2]), ArgEntity(args[3]),
                                service == G_ENTITY_CONTACTCAPSULE);
    case G_BOT_ALLOCATE_CLIENT:
        return SV_BotAllocateClient();
    case G_BOT_FREE_CLIENT:
        SV_BotFreeClient(ArgInt(args[1]));
        return 0;
    case G_GET_USERCMD:
        SV_GetUsercmd(ArgInt(args[1]), static_cast<userCmd_t *>(VM_MapPointer(args[2])));
        return 0;
    case G_GET_ENTITY_TOKEN:
        return SV_GetEntityToken(ArgBuffer(args[1]), ArgInt(args[2]));
    case G_FS_GETFILELIST:
        return FS_FillFileNameBuffer(ArgText(args[1]), ArgText(args[2]), ArgBuffer(args[3]), ArgInt(args[4]));
    case G_DEBUG_POLYGON_CREATE:
        return SV_BotDebugPolygonCreate(ArgInt(args[1]), ArgInt(args[2]),
                                        static_cast<const vec3_t *>(VM_MapPointer(args[3])));
    case G_DEBUG_POLYGON_DELETE:
        SV_BotDebugPolygonDelete(ArgInt(args[1]));
        return 0;
    case G_REAL_TIME:
        return Com_LocalTime(static_cast<localTime_t *>(VM_MapPointer(args[1])));
    case G_SNAPVECTOR:
        Sys_SnapVector(ArgVector(args[1]));
        return 0;
    case G_GET_TAG:
        return SV_GetTag(ArgInt(args[1]), ArgText(args[2]), VM_MapPointer(args[3]));
    case G_BOTLIB_SETUP:
        return SV_BotLibSetup();
    case G_BOTLIB_SHUTDOWN:
        return SV_BotLibShutdown();
    case G_BOT_GET_SNAPSHOT_ENTITY:
        return SV_BotGetSnapshotEntity(ArgInt(args[1]), ArgInt(args[2]));
    case G_BOT_GET_CONSOLE_MESSAGE:
        return SV_BotGetConsoleMessage(ArgInt(args[1]), ArgBuffer(args[2]), ArgInt(args[3]));
    case G_BOT_USER_COMMAND:
        if (serverClient_t *client = ClientInRange(ArgInt(args[1]))) {
            // A bot's command comes from the module, not from a message, so it skips the key, pure
            // and time stamp checks of SV_UserMove.
            SV_ClientThink(client, static_cast<const userCmd_t *>(VM_MapPointer(args[2])));
        }
        return 0;
    case G_END_GAME:
        // The end of the single-player game travels as an error: the server
        // shuts down, the client disconnects, and nothing after the call in
        // the module runs.
        Com_RaiseError(ERRLVL_ENDGAME, "endgame");
    case G_AAS_FIRST_ROUTE_POINT_SEEING_GOAL:
        // The single-player library's route query has its own export slot,
        // before the slots it shares with the other library.
        if constexpr (zaln::kIsSinglePlayer) return SV_BotLibCall(BOTLIB_SP_ONLY_EXPORT_SLOT, args);
        // In the multiplayer program this break leads to the error after the switch, so the call
        // is refused like an unknown number.
        break;
    case G_FS_COPY_FILE:
        if constexpr (zaln::kIsSinglePlayer) {
            FS_CopyGameFile(ArgText(args[1]), ArgText(args[2]));
            return 0;
        }
        break;
    default:
        // Calls without a case of their own may belong to the bot library; a negative slot means
        // they do not. The whole argument array is passed, with the call number still in args[0].
        if (int slot = SV_BotLibSlotOfCall(service); slot >= 0) return SV_BotLibCall(slot, args);
        break;
    }
    // Reports the raw number the module used, not the translated service.
    Com_RaiseError(ERRLVL_DROP, "Bad game system trap: %i", static_cast<int>(args[0]));
}

namespace {

// The entity records belong to the module, so a reference kept across its init could point at
// records from before it.
void SV_ClearClientEntities() {
    if (!svs.clients) return;
    for (int i = 0; i < sv_maxclients->integer; i++) svs.clients[i].gentity = nullptr;
}

}  // namespace

// The single-player program clears the clients' entity references after
// the module's init, so that none the init set survives.
void SV_InitGameProgs(int restart) {
    // Must precede the init call, during which the module may read the entities with
    // G_GET_ENTITY_TOKEN; after a restart the parse point would otherwise still be where the last
    // reading left it.
    sv.entityParsePoint = CM_MapEntityText();
    // Clearing before the init lets references set during it stay.
    if constexpr (!zaln::kIsSinglePlayer) SV_ClearClientEntities();
    VM_Call(gvm, GMCMD_INIT, svs.time, Com_CurrentTime(), restart);
    if constexpr (zaln::kIsSinglePlayer) SV_ClearClientEntities();
}

void SV_InitGameModule() {
    if constexpr (zaln::kIsSinglePlayer) {
        // The single-player game runs bots unless told otherwise before the
        // program starts: the value is read once, here.
        svBotEnable = Cvar_Get("bot_enable", "1", CVF_LATCHED)->integer;
    }
    gvm = VM_Create("mogame", SV_GameSyscallDispatch);
    if (!gvm) Com_RaiseError(ERRLVL_FATAL, "VM_Create on game failed");
    // gvm has to be assigned by now, because the init is called through it.
    SV_InitGameProgs(0);
}

void SV_RestartGameModule() {
    if (!gvm) return;
    // The argument 1 tells the module that a restart follows; SV_ShutdownGameModule passes 0.
    VM_Call(gvm, GMCMD_SHUTDOWN, 1);
    // The handle is replaced by the result, so copies of the old gvm must not be used afterwards.
    gvm = VM_Restart(gvm);
    if (!gvm) Com_RaiseError(ERRLVL_FATAL, "VM_Restart on game failed");
    SV_InitGameProgs(1);
}

void SV_ShutdownGameModule() {
    if (!gvm) return;
    vm_t *module = gvm;
    // Cleared before the module's shutdown runs, so that a nested call of this function, or of
    // another that tests gvm, finds no game and returns. The local copy keeps the handle for the
    // last call and the release.
    gvm = nullptr;
    VM_Call(module, GMCMD_SHUTDOWN, 0);
    VM_Release(module);
}

int SV_GameCommand() {
    if (sv.state != SVSTATE_GAME || !gvm) return 0;
    // The command's words are not passed along; the module fetches them with G_ARGC and G_ARGV.
    return static_cast<int>(VM_Call(gvm, GMCMD_CONSOLE_COMMAND));
}

vmWord_t SV_GameModulePassThrough(int value, void *pointer1, void *pointer2) {
    // Without a server game there is no one to answer.
    if (!gvm) return 0;
    return VM_Call(gvm, GMCMD_CGAME_PASSTHROUGH, value, pointer1, pointer2);
}

int SV_GameClientMessage(int client, void *data) {
    // Without a game the client number itself comes back, not 0, so the caller cannot tell this
    // from a module that answered with the same number.
    if (!gvm) return client;
    return static_cast<int>(VM_Call(gvm, GMCMD_CLIENT_MESSAGE, client, data));
}
