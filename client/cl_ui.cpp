// The user-interface module: its start and shutdown, the entry commands the
// rest of the client sends it, and the engine services it reaches through
// numbered system calls.
//
// The module is loaded when the client brings its modules up and stays
// loaded across connections; it draws menus through the renderer's 2D calls
// and browses servers through the records of the browser lists.
#include <cstring>

#include "botlib/botlib.h"
#include "client/cl_cin_local.h"
#include "client/cl_modules_local.h"
#include "client/cl_translate_local.h"
#include "platform/platform.h"
#include "sound/sound.h"

// Starts the user-interface module, serves its system calls and shuts it down. CL_InitUiModule
// loads it with CL_DispatchUiCall as its way back into the engine, checks its interface version
// and sends the init entry; the later entry functions call it while uivm is set. The dispatcher
// maps a call's number to a service, reads the arguments from the words after it, and calls the
// engine directly or through the helpers above it. The browser services work on clBrowser:
// BrowserList picks a list with its size and count, and the other browser helpers build on that
// choice.
vm_t *uivm;
browserLists_t clBrowser;

// Fixes the record's layout, so inserting, resizing or moving a field stops the build here. The
// three texts get 32 bytes each (20 + 32 = 52, 52 + 32 = 84, 84 + 32 = 116), and 4-byte steps lead
// from there to visible at 144.
static_assert(offsetof(serverBrowserEntry_t, hostName) == 20);
static_assert(offsetof(serverBrowserEntry_t, mapName) == 52);
static_assert(offsetof(serverBrowserEntry_t, game) == 84);
static_assert(offsetof(serverBrowserEntry_t, netType) == 116);
static_assert(offsetof(serverBrowserEntry_t, gameType) == 120);
static_assert(offsetof(serverBrowserEntry_t, clients) == 124);
static_assert(offsetof(serverBrowserEntry_t, maxClients) == 128);
static_assert(offsetof(serverBrowserEntry_t, minPing) == 132);
static_assert(offsetof(serverBrowserEntry_t, maxPing) == 136);
static_assert(offsetof(serverBrowserEntry_t, ping) == 140);
static_assert(offsetof(serverBrowserEntry_t, visible) == 144);
#if defined(ZALN_FLAVOUR_SP)
static_assert(sizeof(serverBrowserEntry_t) == 148);
#else
// Here the record goes on past visible: gameName starts at 172 and 32 bytes are left from there,
// 172 + 32 = 204.
static_assert(sizeof(serverBrowserEntry_t) == 204);
static_assert(offsetof(serverBrowserEntry_t, reserved) == 148);
static_assert(offsetof(serverBrowserEntry_t, friendlyFire) == 152);
static_assert(offsetof(serverBrowserEntry_t, antilag) == 168);
static_assert(offsetof(serverBrowserEntry_t, gameName) == 172);
#endif
// The module's token record is the precompiler's, and its file-name buffer
// takes the longest name the precompiler keeps.
static_assert(sizeof(uiScriptToken_t) == sizeof(pcHandleToken_t));
// UISYS_PC_READ_TOKEN passes the module's record to the precompiler through a plain cast. Equal
// sizes are not enough for that: each field must also lie at the same offset, or the module would
// read one field's bytes as another's.
static_assert(offsetof(uiScriptToken_t, intvalue) == offsetof(pcHandleToken_t, intvalue));
static_assert(offsetof(uiScriptToken_t, floatvalue) == offsetof(pcHandleToken_t, floatvalue));
static_assert(offsetof(uiScriptToken_t, string) == offsetof(pcHandleToken_t, string));
static_assert(UI_SCRIPT_TOKEN_TEXT == PC_HANDLE_TOKEN_TEXT);

namespace {

// Configuration strings of a gamestate.
constexpr int GAMESTATE_STRINGS = 2048;

// A pointer argument arrives as a word and has to go through VM_MapPointer before the engine can
// use it. These helpers do not test for null, so a service that must bear a null pointer checks
// the result itself, as CopyClipboard does.
const char *ArgText(vmWord_t word) { return static_cast<const char *>(VM_MapPointer(word)); }
char *ArgBuffer(vmWord_t word) { return static_cast<char *>(VM_MapPointer(word)); }
float *ArgVector(vmWord_t word) { return static_cast<float *>(VM_MapPointer(word)); }
int ArgInt(vmWord_t word) { return static_cast<int>(word); }
float ArgFloat(vmWord_t word) { return VM_WordToFloat(word); }

// Returned from the dispatcher without this step, a float would be converted to an integer, and
// 0.5 would reach the module as 0.
vmWord_t FloatWord(float value) { return VM_ToWord(value); }

// A list and its size and count, or null for a source that names none.
serverBrowserEntry_t *BrowserList(int source, int *size, int **count) {
    // size is the number of slots and count points at the live counter, so callers can change it.
    // Both stay unset for an unknown source, so the returned list has to be tested before they are
    // read.
    switch (source) {
    case BROWSE_LOCAL: *size = BROWSER_LIST_SERVERS; *count = &clBrowser.localCount; return clBrowser.local;
    case BROWSE_GLOBAL: *size = BROWSER_GLOBAL_SERVERS; *count = &clBrowser.globalCount; return clBrowser.global;
    case BROWSE_FAVORITES:
        *size = BROWSER_LIST_SERVERS;
        *count = &clBrowser.favoriteCount;
        return clBrowser.favorites;
    case BROWSE_SECONDARY:
        *size = BROWSER_LIST_SERVERS;
        *count = &clBrowser.secondaryCount;
        return clBrowser.secondary;
    default: return nullptr;
    }
}

int BrowserCount(int source) {
    int size, *count;
    if (!BrowserList(source, &size, &count)) return 0;
    // Can be -1 while a master query is waiting; the module receives that value unchanged.
    return *count;
}

void BrowserServerAddress(int source, int index, char *buffer, int size) {
    if (!buffer || size < 1) return;
    const serverBrowserEntry_t *server = CL_BrowserServerByIndex(source, index);
    Ko_strncpyz(buffer, server ? NET_AddressToText(&server->address) : "", size);
}

void BrowserMarkVisible(int source, int index, int visible) {
    int size, *count;
    serverBrowserEntry_t *list = BrowserList(source, &size, &count);
    if (!list) return;
    if (index == -1) {
        // An index of -1 means the whole list: every slot is marked, including those past the
        // count.
        for (int i = 0; i < size; i++) list[i].visible = visible;
    } else if (serverBrowserEntry_t *server = CL_BrowserServerByIndex(source, index)) {
        server->visible = visible;
    }
}

void BrowserResetPings(int source) {
    int size, *count;
    serverBrowserEntry_t *list = BrowserList(source, &size, &count);
    if (!list) return;
    // -1 cannot be mistaken for a measured ping, and it is also the answer of
    // UISYS_LAN_SERVER_PING for a slot that does not exist.
    for (int i = 0; i < size; i++) list[i].ping = -1;
}

int BrowserAddServer(int source, const char *hostName, const char *addressText) {
    int size, *count;
    serverBrowserEntry_t *list = BrowserList(source, &size, &count);
    // The answer is -1 for an unknown source or a full list, 0 for an address that is already
    // listed and 1 when the server was added.
    if (!list || *count >= size) return -1;
    netAddress_t address{};
    NET_ParseAddress(addressText ? addressText : "", &address);
    for (int i = 0; i < *count; i++) {
        if (NET_CompareAdr(&list[i].address, &address)) return 0;
    }
    // A count of -1 (a master query waiting) counts as an empty list here.
    if (*count < 0) *count = 0;
    serverBrowserEntry_t &server = list[*count];
    // The slot can still hold an earlier server, since BrowserRemoveServer lowers the count
    // without clearing the last slot. The reset keeps those values out of the new entry.
    server = serverBrowserEntry_t{};
    server.address = address;
    Ko_strncpyz(server.hostName, hostName ? hostName : "", sizeof(server.hostName));
    server.visible = 1;
    ++*count;
    return 1;
}

void BrowserRemoveServer(int source, const char *addressText) {
    int size, *count;
    serverBrowserEntry_t *list = BrowserList(source, &size, &count);
    if (!list || !addressText) return;
    netAddress_t address{};
    if (!NET_ParseAddress(addressText, &address)) return;
    for (int i = 0; i < *count; i++) {
        if (!NET_CompareAdr(&list[i].address, &address)) continue;
        // Closes the gap so that the filled slots stay together. With a count of 5 and i = 1, the
        // 5 - 1 - 1 = 3 entries behind it move down by one; for the last entry nothing moves. The
        // two ranges overlap, which memmove allows and memcpy does not.
        std::memmove(&list[i], &list[i + 1], sizeof(list[0]) * static_cast<size_t>(*count - i - 1));
        --*count;
        return;
    }
}

// Compares rather than subtracts, because a - b can overflow for values far apart.
int CompareNumbers(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }
int Sign(int n) { return n < 0 ? -1 : (n > 0 ? 1 : 0); }

// Gives -1 when the first server sorts before the second, 1 when it sorts after and 0 when they
// are equal. With key 4, pings of 40 and 90 give -1, or 1 when descending. A missing server or an
// unknown key gives 0 in either direction.
int BrowserCompareServers(int source, int key, int descending, int index1, int index2) {
    const serverBrowserEntry_t *a = CL_BrowserServerByIndex(source, index1);
    const serverBrowserEntry_t *b = CL_BrowserServerByIndex(source, index2);
    if (!a || !b) return 0;
    int result;
    switch (key) {
    case 0: result = Sign(Ko_strcmpnocase(a->hostName, b->hostName)); break;
    case 1: result = Sign(Ko_strcmpnocase(a->mapName, b->mapName)); break;
    case 2: result = CompareNumbers(a->clients, b->clients); break;
    case 3: result = CompareNumbers(a->gameType, b->gameType); break;
    case 4: result = CompareNumbers(a->ping, b->ping); break;
#if !defined(ZALN_FLAVOUR_SP)
    // The single-player record has no field for a sixth key.
    case 5: result = CompareNumbers(a->punkbuster, b->punkbuster); break;
#endif
    default: return 0;
    }
    return descending ? -result : result;
}

// Writes straight into the module's memory, so the module's record must have this exact layout.
// Texts longer than the record's arrays are cut.
void FillClientState(uiClientStateRecord_t *state) {
    if (!state) return;
    state->connState = CL_ConnectionState();
    state->connectPacketCount = clc.connectPacketCount;
    state->clientNum = CL_SnapshotClientNum();
    Ko_strncpyz(state->serverName, cls.serverName, sizeof(state->serverName));
    Ko_strncpyz(state->updateInfoString, CL_UpdateInfoText(), sizeof(state->updateInfoString));
    Ko_strncpyz(state->messageString, clc.serverMessage, sizeof(state->messageString));
}

// Answers 1 when the string is not empty, even with a null buffer, so a caller can merely ask
// whether it is set. An empty string empties the buffer, while an index out of range leaves it
// untouched.
int CopyConfigString(int index, char *buffer, int size) {
    if (index < 0 || index >= GAMESTATE_STRINGS) return 0;
    const char *text = CL_GameStateString(index);
    if (!text || !text[0]) {
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    if (buffer && size > 0) Ko_strncpyz(buffer, text, size);
    return 1;
}

// The text from the platform has to be released here once it is copied. Without a clipboard text
// the buffer becomes an empty string, so the module does not read old contents.
void CopyClipboard(char *buffer, int size) {
    if (!buffer || size < 1) return;
    char *text = Sys_GetClipboardData();
    Ko_strncpyz(buffer, text ? text : "", size);
    if (text) Sys_FreeClipboardData(text);
}

// Copies the whole record and takes no size from the module, so the module's buffer must be at
// least as large and laid out alike.
void CopyGlConfig(void *buffer) {
    if (buffer) std::memcpy(buffer, &clModules.glConfig, sizeof(clModules.glConfig));
}

// The bot library's precompiler, as far as it runs (only once the server
// has bound the library).
const botLibExports_t *Precompiler() { return SV_BotLibExports(); }

int UiPlayCinematic(const char *name, int x, int y, int w, int h, int flags) {
    Com_PrintDevMessage("UI_CIN_PlayCinematic\n");
    return trFMV::play(name, x, y, w, h, flags);
}

}  // namespace

// The limit is the number of slots and not the count, so an index past the filled entries still
// gives a slot, perhaps with old contents. The pointer leads into clBrowser, where a removal can
// move another server into the same slot.
serverBrowserEntry_t *CL_BrowserServerByIndex(int source, int index) {
    int size, *count;
    serverBrowserEntry_t *list = BrowserList(source, &size, &count);
    // As unsigned, a negative index becomes huge: -1 turns into 4294967295 and fails the same test
    // as an index past the end.
    if (!list || static_cast<unsigned>(index) >= static_cast<unsigned>(size)) return nullptr;
    return &list[index];
}

void CL_BrowserServerInfo(int source, int index, char *buffer, int size) {
    if (!buffer || size < 1) return;
    const serverBrowserEntry_t *server = CL_BrowserServerByIndex(source, index);
    if (!server) {
        buffer[0] = 0;
        return;
    }
    char info[MAX_INFO_STRING] = "";
    auto number = [&](const char *key, int value) { Info_SetValueForKey(info, key, va("%i", value)); };
    Info_SetValueForKey(info, "hostname", server->hostName);
    Info_SetValueForKey(info, "mapname", server->mapName);
    number("clients", server->clients);
    number("sv_maxclients", server->maxClients);
    number("ping", server->ping);
    number("minping", server->minPing);
    number("maxping", server->maxPing);
    Info_SetValueForKey(info, "game", server->game);
    number("gametype", server->gameType);
    number("nettype", server->netType);
    Info_SetValueForKey(info, "addr", NET_AddressToText(&server->address));
    // The single-player program's text ends with the address.
#if !defined(ZALN_FLAVOUR_SP)
    number("friendlyFire", server->friendlyFire);
    number("maxlives", server->maxLives);
    number("tourney", server->tourney);
    number("punkbuster", server->punkbuster);
    Info_SetValueForKey(info, "gamename", server->gameName);
    number("g_antilag", server->antilag);
#endif
    // The text is built in full first and cut to the module's size here, so a small buffer gets a
    // shortened text that still ends with a terminator.
    Ko_strncpyz(buffer, info, size);
}

// Entry point for the module's system calls: args[0] is the call's number and the words from
// args[1] on are its arguments. CL_UiServiceOfCall translates the number first, so the cases do
// not depend on the module's own numbering. The answer is a single word, 0 for services that have
// none; texts and records go back through pointers that the module passes.
vmWord_t CL_DispatchUiCall(vmWord_t *args) {
    const rendererExports_t &re = clRendererExports;
    switch (CL_UiServiceOfCall(args[0])) {
    // This case has no return, so it relies on Com_RaiseError not coming back; otherwise it would
    // run on into the next one. The "%s" keeps a '%' in the module's text from being read as a
    // format specifier.
    case UISYS_ERROR: Com_RaiseError(ERRLVL_DROP, "%s", ArgText(args[1]));
    case UISYS_PRINT: Com_PrintMessage("%s", ArgText(args[1])); return 0;
    case UISYS_MILLISECONDS: return Sys_Milliseconds();
    case UISYS_CVAR_SET: Cvar_ForceSet(ArgText(args[1]), ArgText(args[2])); return 0;
    case UISYS_CVAR_VALUE: return FloatWord(Cvar_ValueOf(ArgText(args[1])));
    case UISYS_CVAR_STRING: Cvar_StringOfToBuffer(ArgText(args[1]), ArgBuffer(args[2]), ArgInt(args[3])); return 0;
    case UISYS_CVAR_SET_NUMBER: Cvar_ForceSetNumber(ArgText(args[1]), ArgFloat(args[2])); return 0;
    case UISYS_CVAR_RESTORE_DEFAULT: Cvar_RestoreDefault(ArgText(args[1])); return 0;
    case UISYS_CVAR_CREATE: Cvar_Get(ArgText(args[1]), ArgText(args[2]), static_cast<unsigned>(args[3])); return 0;
    case UISYS_CVAR_INFO_STRING:
        Cvar_CollectInfoToBuffer(static_cast<unsigned>(args[1]), ArgBuffer(args[2]), ArgInt(args[3]));
        return 0;
    case UISYS_ARGC: return Cmd_ArgCount();
    case UISYS_ARGV: Cmd_ArgAtToBuffer(ArgInt(args[1]), ArgBuffer(args[2]), ArgInt(args[3])); return 0;
    case UISYS_EXECUTE_TEXT: Cbuf_ExecuteText(ArgInt(args[1]), ArgText(args[2])); return 0;
    case UISYS_FS_OPEN:
        return FSH_FOpenFile(ArgText(args[1]), static_cast<fsHandle_t *>(VM_MapPointer(args[2])), ArgInt(args[3]));
    case UISYS_FS_READ: FS_Read(VM_MapPointer(args[1]), ArgInt(args[2]), ArgInt(args[3])); return 0;
    // Unlike the client game's, the user interface's write answers 0.
    case UISYS_FS_WRITE: FS_Write(VM_MapPointer(args[1]), ArgInt(args[2]), ArgInt(args[3])); return 0;
    case UISYS_FS_CLOSE: FS_CloseHandle(ArgInt(args[1])); return 0;
    case UISYS_FS_SEEK: FS_Seek(ArgInt(args[1]), ArgInt(args[2]), ArgInt(args[3])); return 0;
    case UISYS_FS_LIST:
        return FS_FillFileNameBuffer(ArgText(args[1]), ArgText(args[2]), ArgBuffer(args[3]), ArgInt(args[4]));
    case UISYS_FS_DELETE_SAVE: return FS_DeleteSaveFile(ArgText(args[1]));
    case UISYS_R_REGISTER_MODEL: return re.RegisterModel(ArgText(args[1]));
    case UISYS_R_REGISTER_SKIN: return re.RegisterSkin(ArgText(args[1]));
    case UISYS_R_REGISTER_SHADER: return re.LoadShaderWithoutMips(ArgText(args[1]));
    case UISYS_R_CLEAR_SCENE: re.ResetScene(); return 0;
    case UISYS_R_ADD_ENTITY: re.AddRefEntityToScene(static_cast<const renderEntity_t *>(VM_MapPointer(args[1]))); return 0;
    case UISYS_R_ADD_POLY:
        re.AddPolyToScene(ArgInt(args[1]), ArgInt(args[2]), static_cast<const polyVertex_t *>(VM_MapPointer(args[3])));
        return 0;
    case UISYS_R_ADD_POLYS:
        re.AddPolysToScene(ArgInt(args[1]), ArgInt(args[2]), static_cast<const polyVertex_t *>(VM_MapPointer(args[3])),
                           ArgInt(args[4]));
        return 0;
    case UISYS_R_ADD_LIGHT:
        re.AddDynamicLight(ArgVector(args[1]), ArgFloat(args[2]), ArgFloat(args[3]), ArgFloat(args[4]),
                           ArgFloat(args[5]), ArgInt(args[8]));
        return 0;
    case UISYS_R_ADD_CORONA:
        re.AddCoronaFlare(ArgVector(args[1]), ArgFloat(args[2]), ArgFloat(args[3]), ArgFloat(args[4]),
                          ArgFloat(args[5]), ArgInt(args[6]), ArgInt(args[7]));
        return 0;
    case UISYS_R_RENDER_SCENE: re.RenderScene(static_cast<const sceneDef_t *>(VM_MapPointer(args[1]))); return 0;
    case UISYS_R_SET_COLOR: re.SetDrawColor(ArgVector(args[1])); return 0;
    case UISYS_R_DRAW_STRETCH_PIC:
        re.QueueStretchPic(ArgFloat(args[1]), ArgFloat(args[2]), ArgFloat(args[3]), ArgFloat(args[4]),
                           ArgFloat(args[5]), ArgFloat(args[6]), ArgFloat(args[7]), ArgFloat(args[8]), ArgInt(args[9]));
        return 0;
    case UISYS_UPDATE_SCREEN: SCR_UpdateScreen(); return 0;
    case UISYS_R_LERP_TAG:
        return re.InterpolateTag(static_cast<orientationRecord_t *>(VM_MapPointer(args[1])),
                                 static_cast<const renderEntity_t *>(VM_MapPointer(args[2])), ArgText(args[3]),
                                 ArgInt(args[4]));
    case UISYS_S_REGISTER_SOUND: return S_RegisterSfx(ArgText(args[1]), 0);
    case UISYS_S_START_LOCAL_SOUND: S_StartLocalSound(ArgInt(args[1]), ArgInt(args[2])); return 0;
    case UISYS_S_FADE_STREAM:
        // Outside the single-player build the call is accepted and does nothing. This function is
        // not a template, so the skipped branch is still checked by the compiler and S_FadeStream
        // must be declared in both builds.
        if constexpr (zaln::kIsSinglePlayer) S_FadeStream(ArgFloat(args[1]), ArgInt(args[2]), ArgInt(args[3]));
        return 0;
    case UISYS_S_FADE_ALL_SOUNDS:
        if constexpr (zaln::kIsSinglePlayer) S_FadeMasterVolume(ArgFloat(args[1]), ArgInt(args[2]));
        return 0;
    case UISYS_SP_NOTHING: return 0;
    case UISYS_KEY_NAME: Key_CopyKeyName(ArgInt(args[1]), ArgBuffer(args[2]), ArgInt(args[3])); return 0;
    case UISYS_KEY_GET_BINDING: Key_CopyBinding(ArgInt(args[1]), ArgBuffer(args[2]), ArgInt(args[3])); return 0;
    case UISYS_KEY_SET_BINDING: Key_AssignBinding(ArgInt(args[1]), ArgText(args[2])); return 0;
    case UISYS_KEY_IS_DOWN: return Key_IsPressed(ArgInt(args[1]));
    case UISYS_KEY_GET_OVERSTRIKE: return Key_OverstrikeMode();
    case UISYS_KEY_SET_OVERSTRIKE: Key_SetOverstrike(ArgInt(args[1])); return 0;
    case UISYS_KEY_CLEAR_STATES: Key_ReleaseAll(); return 0;
    case UISYS_KEY_GET_CATCHER: return Key_GetCatchers();
    case UISYS_KEY_SET_CATCHER: Key_SetCatchers(ArgInt(args[1])); return 0;
    case UISYS_GET_CLIPBOARD: CopyClipboard(ArgBuffer(args[1]), ArgInt(args[2])); return 0;
    case UISYS_GET_GLCONFIG: CopyGlConfig(VM_MapPointer(args[1])); return 0;
    case UISYS_GET_CLIENT_STATE: FillClientState(static_cast<uiClientStateRecord_t *>(VM_MapPointer(args[1]))); return 0;
    case UISYS_GET_CONFIGSTRING: return CopyConfigString(ArgInt(args[1]), ArgBuffer(args[2]), ArgInt(args[3]));
    case UISYS_PING_COUNT: return CL_CountActivePings();
    case UISYS_PING_CLEAR: CL_ClearPingSlot(ArgInt(args[1])); return 0;
    case UISYS_PING_RESULT:
        CL_GetPingResult(ArgInt(args[1]), ArgBuffer(args[2]), ArgInt(args[3]), static_cast<int *>(VM_MapPointer(args[4])));
        return 0;
    case UISYS_PING_INFO: CL_GetPingInfoText(ArgInt(args[1]), ArgBuffer(args[2]), ArgInt(args[3])); return 0;
    case UISYS_CVAR_REGISTER:
        Cvar_BindModuleCvar(static_cast<moduleCvar_t *>(VM_MapPointer(args[1])), ArgText(args[2]), ArgText(args[3]),
                            static_cast<unsigned>(args[4]));
        return 0;
    case UISYS_CVAR_UPDATE: Cvar_Update(static_cast<moduleCvar_t *>(VM_MapPointer(args[1]))); return 0;
    case UISYS_MEMORY_REMAINING: return Hunk_FreeSpace();
    case UISYS_R_REGISTER_FONT:
        re.RegisterFont(ArgText(args[1]), ArgInt(args[2]), static_cast<fontRecord_t *>(VM_MapPointer(args[3])));
        return 0;
    case UISYS_R_MODEL_BOUNDS: re.GetModelBounds(ArgInt(args[1]), ArgVector(args[2]), ArgVector(args[3])); return 0;
    // The precompiler services answer 0 while the bot library is not bound, so a 0 from opening a
    // source can also mean that there is no precompiler yet. The exports are asked for again in
    // each call and not kept, so a library bound later is picked up.
    case UISYS_PC_ADD_GLOBAL_DEFINE: return Precompiler() ? Precompiler()->PC_DefineGlobal(ArgText(args[1])) : 0;
    case UISYS_PC_LOAD_SOURCE: return Precompiler() ? Precompiler()->PC_OpenSourceHandle(ArgText(args[1])) : 0;
    case UISYS_PC_FREE_SOURCE: return Precompiler() ? Precompiler()->PC_CloseSourceHandle(ArgInt(args[1])) : 0;
    case UISYS_PC_READ_TOKEN:
        return Precompiler() ? Precompiler()->PC_HandleReadToken(
                                   ArgInt(args[1]), static_cast<pcHandleToken_t *>(VM_MapPointer(args[2])))
                             : 0;
    case UISYS_PC_SOURCE_FILE_AND_LINE:
        return Precompiler() ? Precompiler()->PC_HandleFileAndLine(ArgInt(args[1]), ArgBuffer(args[2]),
                                                                   static_cast<int *>(VM_MapPointer(args[3])))
                             : 0;
    case UISYS_S_STOP_BACKGROUND_TRACK: S_StopMusicTrack(); return 0;
    case UISYS_S_START_BACKGROUND_TRACK:
        // The builds start music through different functions. The third argument matters in
        // single-player alone; the other build does not read it.
        if constexpr (zaln::kIsSinglePlayer) {
            S_StartBgTrack(ArgText(args[1]), ArgText(args[2]), ArgInt(args[3]));
        } else {
            S_StartBackgroundTrack(ArgText(args[1]), ArgText(args[2]));
        }
        return 0;
    case UISYS_REAL_TIME: return Com_LocalTime(static_cast<localTime_t *>(VM_MapPointer(args[1])));
    case UISYS_LAN_SERVER_COUNT: return BrowserCount(ArgInt(args[1]));
    case UISYS_LAN_SERVER_ADDRESS:
        BrowserServerAddress(ArgInt(args[1]), ArgInt(args[2]), ArgBuffer(args[3]), ArgInt(args[4]));
        return 0;
    case UISYS_LAN_SERVER_INFO:
        CL_BrowserServerInfo(ArgInt(args[1]), ArgInt(args[2]), ArgBuffer(args[3]), ArgInt(args[4]));
        return 0;
    case UISYS_LAN_MARK_VISIBLE: BrowserMarkVisible(ArgInt(args[1]), ArgInt(args[2]), ArgInt(args[3])); return 0;
    case UISYS_LAN_UPDATE_VISIBLE_PINGS: return CL_RefreshVisiblePings(ArgInt(args[1]));
    case UISYS_LAN_RESET_PINGS: BrowserResetPings(ArgInt(args[1])); return 0;
    case UISYS_LAN_LOAD_CACHE: CL_LoadServerCache(); return 0;
    case UISYS_LAN_SAVE_CACHE: CL_SaveServerCache(); return 0;
    case UISYS_LAN_ADD_SERVER: return BrowserAddServer(ArgInt(args[1]), ArgText(args[2]), ArgText(args[3]));
    case UISYS_LAN_REMOVE_SERVER: BrowserRemoveServer(ArgInt(args[1]), ArgText(args[2])); return 0;
    case UISYS_CIN_PLAY:
        return UiPlayCinematic(ArgText(args[1]), ArgInt(args[2]), ArgInt(args[3]), ArgInt(args[4]), ArgInt(args[5]),
                               ArgInt(args[6]));
    case UISYS_CIN_STOP: return trFMV::stop(ArgInt(args[1]));
    case UISYS_CIN_RUN: return CIN_AdvanceFrame(ArgInt(args[1]));
    case UISYS_CIN_DRAW: CIN_DrawFrame(ArgInt(args[1])); return 0;
    case UISYS_CIN_SET_RECT:
        CIN_SetRect(ArgInt(args[1]), ArgInt(args[2]), ArgInt(args[3]), ArgInt(args[4]), ArgInt(args[5]));
        return 0;
    case UISYS_R_REMAP_SHADER: re.RemapShader(ArgText(args[1]), ArgText(args[2]), ArgText(args[3])); return 0;
    case UISYS_LAN_SERVER_STATUS: return CL_QueryServerStatus(ArgText(args[1]), ArgBuffer(args[2]), ArgInt(args[3]));
    case UISYS_LAN_SERVER_PING: {
        const serverBrowserEntry_t *server = CL_BrowserServerByIndex(ArgInt(args[1]), ArgInt(args[2]));
        return server ? server->ping : -1;
    }
    case UISYS_LAN_SERVER_VISIBLE: {
        const serverBrowserEntry_t *server = CL_BrowserServerByIndex(ArgInt(args[1]), ArgInt(args[2]));
        return server ? server->visible : 0;
    }
    case UISYS_LAN_COMPARE_SERVERS:
        return BrowserCompareServers(ArgInt(args[1]), ArgInt(args[2]), ArgInt(args[3]), ArgInt(args[4]),
                                     ArgInt(args[5]));
    case UISYS_LIMBO_CHAT_LINE: return CL_LimboChatLine(ArgInt(args[1]), ArgBuffer(args[2]));
    // Accepted and answered with 0; without a case of its own the number would end in the error
    // after the switch.
    case UISYS_NOTHING_94: return 0;
    case UISYS_CHECK_AUTO_UPDATE: CL_RequestUpdateInfo(); return 0;
    case UISYS_GET_AUTO_UPDATE: CL_ConnectToUpdateServer(); return 0;
    case UISYS_TRANSLATE_STRING: {
        // The call carries no buffer size, so the module has to offer a full-sized buffer, and
        // this check ties its constant to the size passed below. Text and buffer must be separate
        // memory, because the lookup can empty the buffer before it has finished reading the text.
        static_assert(UI_TRANSLATION_BYTES == TRANSLATION_RESULT, "the module's buffer holds every translation");
        const char *text = ArgText(args[1]);
        char *buffer = ArgBuffer(args[2]);
        if (text && buffer) CL_LookupTranslation(text, buffer, TRANSLATION_RESULT);
        return 0;
    }
    case UISYS_OPEN_URL: CL_OpenUrl(ArgText(args[1])); return 0;
    case UISYS_NOTHING_99: return 0;
    default: break;
    }
    // Reports the number as the module sent it, not the service it was mapped to.
    Com_RaiseError(ERRLVL_DROP, "Bad UI system trap: %i", static_cast<int>(args[0]));
}

// ---------------------------------------------------------------------------
// Start and shutdown

void CL_InitUiModule() {
    uivm = VM_Create("ui", CL_DispatchUiCall);
    if (!uivm) Com_RaiseError(ERRLVL_FATAL, "VM_Create on UI failed");
    // Asked before the init entry is sent, because a module built for another interface may expect
    // other entries and arguments.
    const int version = static_cast<int>(VM_Call(uivm, UIENTRY_GET_API_VERSION));
    if (version != UI_API_VERSION) {
        // A module of another interface is sent nothing more, not even its
        // shutdown, on the way out.
        vm_t *module = uivm;
        uivm = nullptr;
        VM_Release(module);
        Com_RaiseError(ERRLVL_FATAL, "User Interface is version %d, expected %d", version, UI_API_VERSION);
    }
    const int state = CL_ConnectionState();
    // Is 1 when the module starts in the middle of connecting, and 0 in the states before
    // CONN_REQUESTING_CHALLENGE and after CONN_PRIMED. The range test depends on the order of the
    // state values, so a new state has to be placed with this in mind.
    const int inGame = state >= CONN_REQUESTING_CHALLENGE && state <= CONN_PRIMED ? 1 : 0;
    VM_Call(uivm, UIENTRY_INIT, inGame);
}

// Can be called with no module loaded, and then still resets the input catcher and uiStarted. Just
// the CATCHER_UI bit is taken out, so other parts that hold the keyboard keep it.
void CL_ShutdownUiModule() {
    Key_SetCatchers(Key_GetCatchers() & ~CATCHER_UI);
    clModules.uiStarted = 0;
    if (!uivm) return;
    vm_t *module = uivm;
    // Cleared before the last call, so that CL_UiConsoleCommand and CL_UiCheckExecKey find no
    // module if they are reached while it shuts down. The local pointer keeps it for that call and
    // for the release, which has to come last.
    uivm = nullptr;
    VM_Call(module, UIENTRY_SHUTDOWN);
    VM_Release(module);
}

// Without a module the answer is 0, so callers need no test of their own. Just the time is passed
// along; the module can fetch the command's words through UISYS_ARGC and UISYS_ARGV.
int CL_UiConsoleCommand() {
    if (!uivm) return 0;
    return static_cast<int>(VM_Call(uivm, UIENTRY_CONSOLE_COMMAND, cls.realTime));
}

int CL_UiCheckExecKey(int key) {
    if (!uivm) return 0;
    return static_cast<int>(VM_Call(uivm, UIENTRY_CHECK_EXEC_KEY, key));
}
