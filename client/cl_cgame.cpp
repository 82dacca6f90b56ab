// The client-game bridge: the module's start and its entry commands, the
// system calls it makes, the snapshots, user commands and reliable server
// commands it reads, the clock that keeps the client's server time in step
// with the snapshots, and the list of hunk use per map.
#include <climits>
#include <span>

#include "client/cl_local.h"
#include "client/cl_cin_local.h"
#include "client/cl_modules_local.h"
#include "client/cl_translate_local.h"
#include "cameras/cameras.h"
#include "botlib/botlib.h"
#include "platform/platform.h"
#include "server/server.h"
#include "sound/sound.h"

// Null while no client game is loaded. The entry functions below test it, so they can be called in
// any connection state.
vm_t *cgvm;

namespace {

// A text list of pairs, a map path and a number of bytes, which CL_UpdateHunkUsageFile writes and
// ReadExpectedHunkUsage searches.
constexpr const char HUNK_USAGE_FILE[] = "hunkusage.dat";
constexpr int HUNK_USAGE_LINE_CHARS = 256;
// cl_timeNudge is held between -30 and 30 ms.
constexpr int TIME_NUDGE_LIMIT = 30;
// A clock offset wrong by more than this is replaced at once by AdjustTimeDelta instead of being
// corrected in steps.
constexpr int RESET_TIME_MSEC = 500;
// Above this error and up to RESET_TIME_MSEC, each new snapshot removes half of the error.
constexpr int FAST_ADJUST_MSEC = 100;
// The clock counts as running ahead of the snapshots once it comes this
// close to the latest one's time.
constexpr int EXTRAPOLATE_MARGIN_MSEC = 5;

// The pointer is tested too, because the cvar may not have been registered yet.
bool ServerRunning() { return com_svRunning && com_svRunning->integer; }

// A pointer from the module arrives as a machine word and goes through VM_MapPointer before the
// client may use it. The type is the caller's claim; nothing here checks it.
template <typename T>
T *Pointer(vmWord_t word) {
    return static_cast<T *>(VM_MapPointer(word));
}
int Int(vmWord_t word) { return static_cast<int>(word); }
float Float(vmWord_t word) { return VM_WordToFloat(word); }

// A renderer slot, or the answer of a client without a renderer.
template <typename Slot, typename... Args>
vmWord_t Renderer(Slot slot, Args... args) {
    if (!slot) return 0;
    // Functions without a result are called and answer 0. The branch is chosen at compile time
    // because a void call could not be cast in the other one.
    if constexpr (std::is_void_v<decltype(slot(args...))>) {
        slot(args...);
        return 0;
    } else {
        return static_cast<vmWord_t>(slot(args...));
    }
}

// The script reader of the bot library, once the server has bound it.
const botLibExports_t *BotLib() { return SV_BotLibExports(); }

// The expected hunk use of a map from the list, for the loading screen.
[[maybe_unused]] void ReadExpectedHunkUsage(const char *mapPath) {
    // The cvar is set to "-1" when the list is missing, lacks the map or breaks off after its
    // name.
    const char *expected = "-1";
    char found[MAX_TOKEN_CHARS] = "";
    void *buffer = nullptr;
    if (FS_ReadFile(HUNK_USAGE_FILE, &buffer) >= 0 && buffer) {
        const char *cursor = static_cast<const char *>(buffer);
        for (;;) {
            const char *token = Com_ReadNextToken(&cursor);
            if (!token[0]) break;
            // On a mismatch the loop simply reads on, so the number after a foreign path is
            // compared as well; it cannot equal a map path, and this brings the loop to the next
            // pair.
            if (Ko_strcmpnocase(token, mapPath)) continue;
            token = Com_ReadNextToken(&cursor);
            if (token[0]) {
                // Copied into a local array, because the value is still needed after the file's
                // buffer has been freed.
                Ko_strncpyz(found, token, sizeof(found));
                expected = found;
            }
            break;
        }
        FS_FreeFile(buffer);
    }
    Cvar_ForceSet("com_expectedhunkusage", expected);
}

void LoadCollisionMap(const char *path) {
    // The single-player program keeps no list of hunk use to read here.
    if constexpr (!zaln::kIsSinglePlayer) {
        // A machine that runs the server itself does not look up the expected use; it clears
        // com_errorDiagnoseIP instead.
        if (ServerRunning()) {
            Cvar_ForceSet("com_errorDiagnoseIP", "");
        } else {
            ReadExpectedHunkUsage(path);
        }
    }
    int checksum;
    CM_LoadMap(path, 1, &checksum);
}

// Menus of the in-game popups, by name.
struct popupMenu_t {
    const char *name;
    int menu;
};
// The numbers belong to one program's menus and cannot be exchanged with the table below:
// UIMENU_KM_LIMBO is 17 here and 18 there.
constexpr popupMenu_t kPopupMenus[] = {
    {"UIMENU_KM_PICKTEAM", 13}, {"UIMENU_KM_PICKPLAYER", 14}, {"UIMENU_KM_QUICKMESSAGE", 15},
    {"UIMENU_KM_QUICKMESSAGEALT", 16}, {"UIMENU_KM_LIMBO", 17}, {"UIMENU_KM_AUTOUPDATE", 18},
    {"hbook1", 10}, {"hbook2", 11}, {"hbook3", 12},
};
constexpr popupMenu_t kSinglePlayerPopupMenus[] = {
    {"UIMENU_KM_PICKTEAM", 15}, {"UIMENU_KM_PICKPLAYER", 16}, {"UIMENU_KM_QUICKMESSAGE", 17},
    {"UIMENU_KM_LIMBO", 18}, {"hbook1", 12}, {"hbook2", 13}, {"hbook3", 14}, {"pregame", 7},
};
constexpr int UIMENU_KM_LIMBO = 17;
// The ASCII code of the escape key, sent to the UI as a key event.
constexpr int KEY_ESCAPE_CODE = 27;

// Opens the menu of a given name. A null name or one not in the table opens the general popup
// menu, and without a loaded UI nothing happens.
void OpenPopup(const char *name) {
    if constexpr (zaln::kIsSinglePlayer) {
        // The briefing opens whatever the connection is doing.
        if (name && !Ko_strcmpnocase(name, "briefing")) {
            if (CL_UiLoaded()) CL_UiCall(UIENTRY_SET_ACTIVE_MENU, SP_UIMENU_BRIEFING, 0);
            return;
        }
    }
    // Apart from the briefing, popups need a live game: they are ignored while connecting and
    // during demo playback.
    if (cls.state != CONN_ACTIVE || CL_DemoPlaying()) return;
    int menu = zaln::kIsSinglePlayer ? SP_UIMENU_POPUP : UIMENU_POPUP;
    if (name) {
        // A span gives the two tables, which differ in length, one type, so a single loop can
        // search either of them.
        const std::span<const popupMenu_t> menus =
            zaln::kIsSinglePlayer ? std::span<const popupMenu_t>(kSinglePlayerPopupMenus) : kPopupMenus;
        for (const popupMenu_t &p : menus) {
            if (!Ko_strcmpnocase(name, p.name)) menu = p.menu;
        }
    }
    if (CL_UiLoaded()) CL_UiCall(UIENTRY_SET_ACTIVE_MENU, menu, 0);
}

// Reacts to the limbo menu's name alone and ignores other names.
void ClosePopup(const char *name) {
    if (!name || Ko_strcmpnocase(name, "UIMENU_KM_LIMBO") || !CL_UiLoaded()) return;
    // The menu is closed by an escape key event, which goes to whatever menu is in front. Without
    // this test the key would close a menu the call was not about.
    if (CL_UiCall(UIENTRY_GET_ACTIVE_MENU, 0, 0) != UIMENU_KM_LIMBO) return;
    CL_UiCall(UIENTRY_KEY_EVENT, KEY_ESCAPE_CODE, 1);
    CL_UiCall(UIENTRY_KEY_EVENT, KEY_ESCAPE_CODE, 1);
}

// A sweep of the trace calls: word 1 the result, 2..5 start, end, mins,
// maxs, 6 the model, 7 the mask, 8 and 9 origin and angles when moved.
void Trace(const vmWord_t *a, bool transformed, int capsule) {
    traceResult_t *result = Pointer<traceResult_t>(a[1]);
    const float *start = Pointer<float>(a[2]), *end = Pointer<float>(a[3]);
    const float *mins = Pointer<float>(a[4]), *maxs = Pointer<float>(a[5]);
    // Words 8 and 9 are read in this branch alone, since the plain calls do not pass an origin and
    // angles.
    if (transformed) {
        CM_SweepBoxTransformed(result, start, end, mins, maxs, Int(a[6]), Int(a[7]), Pointer<float>(a[8]),
                               Pointer<float>(a[9]), capsule);
    } else {
        CM_SweepBox(result, start, end, mins, maxs, Int(a[6]), Int(a[7]), capsule);
    }
}

// Copies the whole record, so the module's structure must have the layout of gameStateStore_t.
void CopyGameState(gameStateStore_t *out) { memcpy(out, &cl.gameState, sizeof(*out)); }

}  // namespace


// ---------------------------------------------------------------------------
// Snapshots, user commands and server commands

int CL_GetSnapshot(int number, cgameSnapshot_t *out) {
    // Message numbers come from the server or a demo file and wrap: only how
    // far the asked one lies behind the latest counts, taken modulo 2^32 (a
    // frame that reads the snapshots either side of the largest number asks
    // for a large positive one while the latest is negative).
    const int behind = Com_ElapsedMs(cl.snap.messageNum, number);
    // With 100 as the latest message, asking for 98 gives 2 behind, and asking for 101 gives -1,
    // an error in the module that ends the game session.
    if (behind < 0) Com_RaiseError(ERRLVL_DROP, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
    if (behind >= CL_SNAPSHOT_BACKUP) return 0;
    // The snapshots form a ring indexed by the low bits of the message number, which works as long
    // as CL_SNAPSHOT_BACKUP is a power of two.
    const receivedSnapshot_t *snap = &cl.snapshots[number & (CL_SNAPSHOT_BACKUP - 1)];
    // The message was lost or could not be used; the module gets 0 and has to go on without it.
    if (!snap->valid) return 0;
    // Entities sit in a ring of their own that all snapshots share. parseEntitiesNum keeps
    // counting up, so once the newest count is CL_PACKET_ENTITIES past this snapshot's first
    // entity, its entities may have been overwritten and the snapshot is refused.
    if (cl.parseEntitiesNum - snap->parseEntitiesNum >= CL_PACKET_ENTITIES) return 0;

    out->snapFlags = snap->snapFlags;
    out->ping = snap->ping;
    out->serverTime = snap->serverTime;
    memcpy(out->areamask, snap->areamask, sizeof(out->areamask));
    out->ps = snap->ps;
    out->serverCommandSequence = snap->serverCommandNum;
    // The module's record holds fewer entities than a server may send.
    int count = snap->numEntities;
    if (count > CGAME_SNAPSHOT_ENTITIES) {
        Com_PrintDevMessage("CL_GetSnapshot: truncated %i entities to %i\n", count, CGAME_SNAPSHOT_ENTITIES);
        count = CGAME_SNAPSHOT_ENTITIES;
    }
    out->numEntities = count;
    // The entities may run over the end of the ring, so the index is masked for each one instead
    // of copying a single block.
    for (int i = 0; i < count; i++)
        out->entities[i] = cl.parseEntities[(snap->parseEntitiesNum + i) & (CL_PACKET_ENTITIES - 1)];
    return 1;
}

int CL_GetUserCmd(int number, userCmd_t *out) {
    // A command that has not been made yet is an error in the module, while one that has left the
    // ring is an ordinary 0.
    if (number > cl.cmdNumber) Com_RaiseError(ERRLVL_DROP, "CL_GetUserCmd: %i >= %i", number, cl.cmdNumber);
    // With a ring of 64, say, and cmdNumber at 100, commands 37 to 100 can be read, and 36 shares
    // its place with 100.
    if (number <= cl.cmdNumber - CL_CMD_BACKUP) return 0;
    *out = cl.cmds[number & (CL_CMD_BACKUP - 1)];
    return 1;
}

void CL_ApplyConfigstringChange() {
    // As an unsigned number a negative index becomes very large, so the one comparison below
    // rejects both ends of the range.
    const unsigned index = static_cast<unsigned>(atoi(Cmd_ArgAt(1)));
    if (index >= static_cast<unsigned>(MAX_CONFIGSTRINGS_CLIENT))
        Com_RaiseError(ERRLVL_DROP, "configstring > MAX_CONFIGSTRINGS");
    const char *text = Cmd_JoinedArgsFrom(2);
    // An unchanged string is not worth rebuilding the store, and it also skips applying the system
    // info again.
    if (!strcmp(text, CL_GameStateString(static_cast<int>(index)))) return;

    static gameStateStore_t old;
    // The strings lie packed one after another, so a longer one cannot be written in place. The
    // store is copied, cleared and filled again in index order, which also drops the bytes of the
    // replaced string.
    old = cl.gameState;
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    // Byte 0 stays a zero that belongs to no string. A string that was not set keeps offset 0
    // after the clear and so reads as empty.
    cl.gameState.dataCount = 1;
    for (int i = 0; i < MAX_CONFIGSTRINGS_CLIENT; i++) {
        // The kept strings must come from the copy, because the store itself has just been
        // cleared.
        const char *string = i == static_cast<int>(index) ? text : old.stringData + old.stringOffsets[i];
        if (string[0]) CL_AppendGameStateString(i, string);
    }
    // Runs last, since it needs the new system info to be in the store already.
    if (index == CSTR_SYSTEMINFO) CL_ApplySystemInfo();
}

int CL_GetServerCommand(int number) {
    // The sequence comes from the server and can be anything.
    if (static_cast<int64_t>(number) <= static_cast<int64_t>(clc.serverCommandSequence) - CL_MAX_RELIABLE_COMMANDS) {
        // In a demo a lost command is passed over with 0, where a live connection is dropped.
        if (CL_DemoPlaying()) return 0;
        Com_RaiseError(ERRLVL_DROP, "CL_GetServerCommand: a reliable command was cycled out");
    }
    if (number > clc.serverCommandSequence)
        Com_RaiseError(ERRLVL_DROP, "CL_GetServerCommand: requested a command not received");

    // CL_InitCGame hands this number to a new module, which is how it learns which commands were
    // already executed.
    clc.lastExecutedServerCommand = number;
    const char *text = clc.serverCommands[number & (CL_MAX_RELIABLE_COMMANDS - 1)];
    if (zaln::kIsSinglePlayer || Cvar_IntegerOf("cl_showServerCommands"))
        Com_PrintDevMessage("serverCommand: %i : %s\n", number, text);

    static char assembled[BIG_INFO_STRING];
    // One pass serves an ordinary command. A second follows when the last part of a split config
    // string has arrived, and the finished "cs" line then goes through the same tests as one
    // received whole.
    for (;;) {
        Cmd_SplitLine(text);
        const char *word = Cmd_ArgAt(0);
        if (!strcmp(word, "disconnect")) {
            // Outside the single-player program the server may add a reason, which is then part of
            // the message. Com_RaiseError does not come back, so the general message below is for
            // a command without one.
            if (!zaln::kIsSinglePlayer && Cmd_ArgCount() >= 2) Com_RaiseError(ERRLVL_SERVER_DISCONNECT, "Server Disconnected - %s", Cmd_ArgAt(1));
            Com_RaiseError(ERRLVL_SERVER_DISCONNECT, "Server disconnected\n");
        }
        // A config string too long for one command comes as bcs0, any number of bcs1, and bcs2.
        // Parts "ab", "cd" and "ef" for index 5 build up to cs 5 "abcdef". The opening quote is
        // written here and the closing one by bcs2.
        if (!strcmp(word, "bcs0")) {
            Com_sprintf(clc.bigConfigString, sizeof(clc.bigConfigString), "cs %s \"%s", Cmd_ArgAt(1), Cmd_ArgAt(2));
            // 0 tells the module there is nothing to do yet; 1 means that the split words are
            // ready for it to read.
            return 0;
        }
        if (!strcmp(word, "bcs1")) {
            const char *part = Cmd_ArgAt(2);
            // A sum equal to the array size is refused as well, because the terminator needs a
            // byte.
            if (strlen(part) + strlen(clc.bigConfigString) >= sizeof(clc.bigConfigString))
                Com_RaiseError(ERRLVL_DROP, "bcs exceeded BIG_INFO_STRING");
            Ko_strcat(clc.bigConfigString, sizeof(clc.bigConfigString), part);
            return 0;
        }
        if (!strcmp(word, "bcs2")) {
            const char *part = Cmd_ArgAt(2);
            // One more byte is counted here for the closing quote.
            if (strlen(part) + strlen(clc.bigConfigString) + 1 >= sizeof(clc.bigConfigString))
                Com_RaiseError(ERRLVL_DROP, "bcs exceeded BIG_INFO_STRING");
            Ko_strcat(clc.bigConfigString, sizeof(clc.bigConfigString), part);
            Ko_strcat(clc.bigConfigString, sizeof(clc.bigConfigString), "\"");
            Ko_strncpyz(assembled, clc.bigConfigString, sizeof(assembled));
            text = assembled;
            continue;
        }
        if (!strcmp(word, "cs")) {
            CL_ApplyConfigstringChange();
            // Split again because applying the change, above all new system info, may have
            // replaced the current arguments, and the module reads them after the return.
            Cmd_SplitLine(text);
            return 1;
        }
        if (!strcmp(word, "map_restart")) {
            Con_ResetNotifyTimes();
            // Commands made before the restart are wiped, so the module cannot read them back
            // through CL_GetUserCmd as movement in the restarted map. The 1 lets it handle the
            // restart itself too.
            memset(cl.cmds, 0, sizeof(cl.cmds));
            return 1;
        }
        if (!strcmp(word, "popup")) return 0;
        if (!strcmp(word, "clientLevelShot")) {
            // Just the machine that runs the server takes the picture.
            if (!ServerRunning()) return 0;
            Con_CloseImmediately();
            // The console is closed first and the waits let a few frames pass, so that the
            // screenshot does not show it.
            Cbuf_AddText("wait ; wait ; wait ; wait ; screenshot levelshot\n");
            return 1;
        }
        // Commands not known here belong to the module.
        return 1;
    }
}

// ---------------------------------------------------------------------------
// The system calls

vmWord_t CL_DispatchCgameCall(vmWord_t *a) {
    // The words start with the call's number in a[0], followed by its arguments. Calls without a
    // result answer 0.
    const rendererExports_t &re = clRendererExports;
    // The number is first mapped to a service, so the cases below do not depend on the numbering a
    // module uses.
    switch (CL_CgameServiceOfCall(a[0])) {
    // Text from the module is printed through "%s", so a percent sign in it is not taken for a
    // format.
    case CG_PRINT: Com_PrintMessage("%s", Pointer<const char>(a[1])); return 0;
    // No return follows, because Com_RaiseError does not come back; otherwise control would run
    // into the next case.
    case CG_ERROR: Com_RaiseError(ERRLVL_DROP, "%s", Pointer<const char>(a[1]));
    case CG_MILLISECONDS: return Sys_Milliseconds();
    case CG_CVAR_REGISTER:
        Cvar_BindModuleCvar(Pointer<moduleCvar_t>(a[1]), Pointer<const char>(a[2]), Pointer<const char>(a[3]),
                            static_cast<unsigned>(a[4]));
        return 0;
    case CG_CVAR_UPDATE: Cvar_Update(Pointer<moduleCvar_t>(a[1])); return 0;
    case CG_CVAR_SET: Cvar_ForceSet(Pointer<const char>(a[1]), Pointer<const char>(a[2])); return 0;
    case CG_CVAR_VARIABLE_STRING_BUFFER:
        Cvar_StringOfToBuffer(Pointer<const char>(a[1]), Pointer<char>(a[2]), Int(a[3]));
        return 0;
    case CG_ARGC: return Cmd_ArgCount();
    case CG_ARGV: Cmd_ArgAtToBuffer(Int(a[1]), Pointer<char>(a[2]), Int(a[3])); return 0;
    case CG_ARGS: Cmd_JoinedArgsToBuffer(Pointer<char>(a[1]), Int(a[2])); return 0;
    case CG_FS_FOPEN_FILE: return FSH_FOpenFile(Pointer<const char>(a[1]), Pointer<fsHandle_t>(a[2]), Int(a[3]));
    // The number of bytes read is not reported: the module gets 0, unlike with CG_FS_WRITE, which
    // returns the count.
    case CG_FS_READ: FS_Read(Pointer<void>(a[1]), Int(a[2]), Int(a[3])); return 0;
    case CG_FS_WRITE: return FS_Write(Pointer<const void>(a[1]), Int(a[2]), Int(a[3]));
    case CG_FS_FCLOSE_FILE: FS_CloseHandle(Int(a[1])); return 0;
    case CG_SEND_CONSOLE_COMMAND: Cbuf_AddText(Pointer<const char>(a[1])); return 0;
    // The name is registered without a handler. The module gets its turn at a console command
    // through CL_CgameConsoleCommand.
    case CG_ADD_COMMAND: Cmd_AddCommand(Pointer<const char>(a[1]), nullptr); return 0;
    case CG_SEND_CLIENT_COMMAND: CL_QueueReliableCommand(Pointer<const char>(a[1])); return 0;
    case CG_UPDATE_SCREEN: SCR_UpdateScreen(); return 0;
    case CG_CM_LOAD_MAP: LoadCollisionMap(Pointer<const char>(a[1])); return 0;
    case CG_CM_NUM_INLINE_MODELS: return CM_InlineModelCount();
    case CG_CM_INLINE_MODEL: return CM_InlineModel(Int(a[1]));
    case CG_CM_TEMP_BOX_MODEL: return CM_MakeBoxModel(Pointer<float>(a[1]), Pointer<float>(a[2]), 0);
    // The last argument picks the shape: 1 makes a capsule of the bounds, where the box call
    // passes 0.
    case CG_CM_TEMP_CAPSULE_MODEL: return CM_MakeBoxModel(Pointer<float>(a[1]), Pointer<float>(a[2]), 1);
    case CG_CM_POINT_CONTENTS: return CM_ContentsAtPoint(Pointer<float>(a[1]), Int(a[2]));
    case CG_CM_TRANSFORMED_POINT_CONTENTS:
        return CM_ContentsAtPointTransformed(Pointer<float>(a[1]), Int(a[2]), Pointer<float>(a[3]), Pointer<float>(a[4]));
    case CG_CM_BOX_TRACE: Trace(a, false, 0); return 0;
    case CG_CM_TRANSFORMED_BOX_TRACE: Trace(a, true, 0); return 0;
    case CG_CM_CAPSULE_TRACE: Trace(a, false, 1); return 0;
    case CG_CM_TRANSFORMED_CAPSULE_TRACE: Trace(a, true, 1); return 0;
    case CG_CM_MARK_FRAGMENTS:
        return Renderer(re.ProjectMarkFragments, Int(a[1]), Pointer<const vec3_t>(a[2]), Pointer<const float>(a[3]),
                        Int(a[4]), Pointer<float>(a[5]), Int(a[6]), Pointer<markFragment_t>(a[7]));
    case CG_S_START_SOUND: S_QueueStartSound(Pointer<float>(a[1]), Int(a[2]), Int(a[3]), Int(a[4])); return 0;
    case CG_S_START_SOUND_EX:
        S_QueueStartSoundFlags(Pointer<float>(a[1]), Int(a[2]), Int(a[3]), Int(a[4]), Int(a[5]));
        return 0;
    case CG_S_START_LOCAL_SOUND: S_StartLocalSound(Int(a[1]), Int(a[2])); return 0;
    case CG_S_CLEAR_LOOPING_SOUNDS:
        S_ClearLoopRequests();
        // The single-player program's call then stops, by its argument, the
        // sounds (1) or the sounds and the music (2). The clear is reached
        // only here, inside the flavour's test: the other programs have no
        // such service, and a helper compiled for them would not link where
        // nothing optimises it away.
        if constexpr (zaln::kIsSinglePlayer) {
            const int which = Int(a[1]);
            if (which == 1) S_ClearSoundsAndStreams(1, 0);
            if (which == 2) S_ClearSoundsAndStreams(1, 1);
        }
        return 0;
    case CG_S_ADD_LOOPING_SOUND:
    // Both looping services share one implementation, so the module hears no difference between
    // them.
    case CG_S_ADD_REAL_LOOPING_SOUND:
        S_AddLoopingSound(Int(a[1]), Pointer<float>(a[2]), Pointer<float>(a[3]), Int(a[4]), Int(a[5]), Int(a[6]));
        return 0;
    case CG_S_UPDATE_ENTITY_POSITION: S_UpdateEntityPosition(Int(a[1]), Pointer<float>(a[2])); return 0;
    case CG_S_GET_VOICE_AMPLITUDE:
        // Such services exist in the single-player program alone; in the others the call is
        // accepted and answers 0.
        if constexpr (zaln::kIsSinglePlayer) return S_GetVoiceAmplitude(Int(a[1]));
        return 0;
    case CG_S_RESPATIALIZE:
        S_SetListener(Int(a[1]), Pointer<float>(a[2]), Pointer<const vec3_t>(a[3]), Int(a[4]));
        return 0;
    case CG_S_REGISTER_SOUND: return S_RegisterSfx(Pointer<const char>(a[1]), 0);
    case CG_S_START_BACKGROUND_TRACK:
        if constexpr (zaln::kIsSinglePlayer) {
            S_StartBgTrack(Pointer<const char>(a[1]), Pointer<const char>(a[2]), Int(a[3]));
        } else {
            S_StartBackgroundTrack(Pointer<const char>(a[1]), Pointer<const char>(a[2]));
        }
        return 0;
    case CG_S_FADE_STREAM:
        if constexpr (zaln::kIsSinglePlayer) S_FadeStream(Float(a[1]), Int(a[2]), Int(a[3]));
        return 0;
    case CG_S_FADE_ALL_SOUNDS:
        if constexpr (zaln::kIsSinglePlayer) S_FadeMasterVolume(Float(a[1]), Int(a[2]));
        return 0;
    case CG_R_NOOP:
#if defined(ZALN_FLAVOUR_SP)
        // The single-player renderer's empty operation: the call reaches it
        // and gets 0.
        return Renderer(re.EmptyOperation, Int(a[1]), Pointer<void>(a[2]), Pointer<void>(a[3]));
#else
        return 0;
#endif
    case CG_S_STOP_ENTITY_STREAMS:
        if constexpr (zaln::kIsSinglePlayer) S_StopEntityStreams(Int(a[1]));
        return 0;
    case CG_S_START_STREAMING_SOUND:
        S_StartStreamingSound(Pointer<const char>(a[1]), Pointer<const char>(a[2]), Int(a[3]), Int(a[4]), Int(a[5]));
        return 0;
    case CG_R_LOAD_WORLD_MAP: return Renderer(re.LoadWorldMap, Pointer<const char>(a[1]));
    case CG_R_REGISTER_MODEL: return Renderer(re.RegisterModel, Pointer<const char>(a[1]));
    case CG_R_REGISTER_SKIN: return Renderer(re.RegisterSkin, Pointer<const char>(a[1]));
    case CG_R_REGISTER_SHADER: return Renderer(re.LoadShader, Pointer<const char>(a[1]));
    case CG_R_GET_SKIN_MODEL:
        return Renderer(re.QuerySkinModel, Int(a[1]), Pointer<const char>(a[2]), Pointer<char>(a[3]));
    case CG_R_GET_SHADER_FROM_MODEL: return Renderer(re.ModelSurfaceShader, Int(a[1]), Int(a[2]));
    case CG_R_REGISTER_FONT:
        // The font's record is filled through the third argument. The module's answer is not this
        // call's result but that of loading the shader of the same name.
        Renderer(re.RegisterFont, Pointer<const char>(a[1]), Int(a[2]), Pointer<fontRecord_t>(a[3]));
        return Renderer(re.LoadShaderWithoutMips, Pointer<const char>(a[1]));
    case CG_R_CLEAR_SCENE: return Renderer(re.ResetScene);
    case CG_R_ADD_REFENTITY_TO_SCENE: return Renderer(re.AddRefEntityToScene, Pointer<const renderEntity_t>(a[1]));
    case CG_GET_ENTITY_TOKEN: return Renderer(re.NextEntityToken, Pointer<char>(a[1]), Int(a[2]));
    case CG_R_ADD_POLY_TO_SCENE:
        return Renderer(re.AddPolyToScene, Int(a[1]), Int(a[2]), Pointer<const polyVertex_t>(a[3]));
    case CG_R_ADD_POLYS_TO_SCENE:
        return Renderer(re.AddPolysToScene, Int(a[1]), Int(a[2]), Pointer<const polyVertex_t>(a[3]), Int(a[4]));
    case CG_R_ADD_LIGHT_TO_SCENE:
        return Renderer(re.AddDynamicLight, Pointer<const float>(a[1]), Float(a[2]), Float(a[3]), Float(a[4]),
                        Float(a[5]), Int(a[6]));
    case CG_R_ADD_CORONA_TO_SCENE:
        return Renderer(re.AddCoronaFlare, Pointer<const float>(a[1]), Float(a[2]), Float(a[3]), Float(a[4]),
                        Float(a[5]), Int(a[6]), Int(a[7]));
    case CG_R_SET_FOG:
        return Renderer(re.ConfigureFog, Int(a[1]), Int(a[2]), Int(a[3]), Float(a[4]), Float(a[5]), Float(a[6]),
                        Float(a[7]));
    case CG_R_RENDER_SCENE: return Renderer(re.RenderScene, Pointer<const sceneDef_t>(a[1]));
    case CG_R_SET_COLOR: return Renderer(re.SetDrawColor, Pointer<const float>(a[1]));
    case CG_R_DRAW_STRETCH_PIC:
        return Renderer(re.QueueStretchPic, Float(a[1]), Float(a[2]), Float(a[3]), Float(a[4]), Float(a[5]),
                        Float(a[6]), Float(a[7]), Float(a[8]), Int(a[9]));
    case CG_R_DRAW_STRETCH_PIC_GRADIENT:
        return Renderer(re.QueueGradientPic, Float(a[1]), Float(a[2]), Float(a[3]), Float(a[4]), Float(a[5]),
                        Float(a[6]), Float(a[7]), Float(a[8]), Int(a[9]), Pointer<const float>(a[10]), Int(a[11]));
    case CG_R_MODEL_BOUNDS: return Renderer(re.GetModelBounds, Int(a[1]), Pointer<float>(a[2]), Pointer<float>(a[3]));
    case CG_R_LERP_TAG:
        // Written out instead of going through Renderer, because the answer without a renderer has
        // to be -1 here, not 0.
        if (!re.InterpolateTag) return -1;
        return re.InterpolateTag(Pointer<orientationRecord_t>(a[1]), Pointer<const renderEntity_t>(a[2]),
                                 Pointer<const char>(a[3]), Int(a[4]));
    // Copies the client's whole record, so the module's structure must match glConfigRecord_t.
    case CG_GET_GLCONFIG: memcpy(Pointer<void>(a[1]), CL_GlConfig(), sizeof(glConfigRecord_t)); return 0;
    case CG_GET_GAMESTATE: CopyGameState(Pointer<gameStateStore_t>(a[1])); return 0;
    // Fills two results at once, the number and the server time of the latest snapshot. The module
    // passes numbers up to this one to CG_GET_SNAPSHOT.
    case CG_GET_CURRENT_SNAPSHOT_NUMBER:
        *Pointer<int>(a[1]) = cl.snap.messageNum;
        *Pointer<int>(a[2]) = cl.snap.serverTime;
        return 0;
    case CG_GET_SNAPSHOT: return CL_GetSnapshot(Int(a[1]), Pointer<cgameSnapshot_t>(a[2]));
    case CG_GET_SERVER_COMMAND: return CL_GetServerCommand(Int(a[1]));
    case CG_GET_CURRENT_CMD_NUMBER: return cl.cmdNumber;
    case CG_GET_USER_CMD: return CL_GetUserCmd(Int(a[1]), Pointer<userCmd_t>(a[2]));
    case CG_SET_USER_CMD_VALUE:
        // The single-player call has four values: the third module value
        // comes fourth.
        CL_SetUserCmdValues(Int(a[1]), Int(a[2]), Float(a[3]), Int(a[4]), zaln::kIsSinglePlayer ? 0 : Int(a[5]));
        return 0;
    case CG_SET_CLIENT_LERP_ORIGIN:
        cl.eyeOrigin[0] = Float(a[1]);
        cl.eyeOrigin[1] = Float(a[2]);
        cl.eyeOrigin[2] = Float(a[3]);
        return 0;
    case CG_R_REGISTER_SHADER_NOMIP: return Renderer(re.LoadShaderWithoutMips, Pointer<const char>(a[1]));
    case CG_MEMORY_REMAINING: return Hunk_FreeSpace();
    case CG_KEY_ISDOWN: return Key_IsPressed(Int(a[1]));
    case CG_KEY_GETCATCHER: return Key_GetCatchers();
    case CG_KEY_SETCATCHER: Key_SetCatchers(Int(a[1])); return 0;
    case CG_KEY_GETKEY: return Key_KeyForBinding(Pointer<const char>(a[1]));
    // The script services belong to the bot library. Until the server has bound it, BotLib gives
    // null and these calls answer 0.
    case CG_PC_ADD_GLOBAL_DEFINE: return BotLib() ? BotLib()->PC_DefineGlobal(Pointer<const char>(a[1])) : 0;
    case CG_PC_LOAD_SOURCE: return BotLib() ? BotLib()->PC_OpenSourceHandle(Pointer<const char>(a[1])) : 0;
    case CG_PC_FREE_SOURCE: return BotLib() ? BotLib()->PC_CloseSourceHandle(Int(a[1])) : 0;
    case CG_PC_READ_TOKEN:
        return BotLib() ? BotLib()->PC_HandleReadToken(Int(a[1]), Pointer<pcHandleToken_t>(a[2])) : 0;
    case CG_PC_SOURCE_FILE_AND_LINE:
        return BotLib() ? BotLib()->PC_HandleFileAndLine(Int(a[1]), Pointer<char>(a[2]), Pointer<int>(a[3])) : 0;
    case CG_S_STOP_BACKGROUND_TRACK: S_StopMusicTrack(); return 0;
    case CG_REAL_TIME: return Com_LocalTime(Pointer<localTime_t>(a[1]));
    case CG_SNAPVECTOR: Sys_SnapVector(Pointer<float>(a[1])); return 0;
    case CG_REMOVE_COMMAND: Cmd_DeleteCommand(Pointer<const char>(a[1])); return 0;
    // Handed straight to the server code in the same program, without going over the network
    // connection.
    case CG_SEND_MOVESPEEDS_TO_GAME: SV_GameClientMessage(Int(a[1]), Pointer<void>(a[2])); return 0;
    case CG_CIN_PLAY_CINEMATIC:
        return trFMV::play(Pointer<const char>(a[1]), Int(a[2]), Int(a[3]), Int(a[4]), Int(a[5]), Int(a[6]));
    case CG_CIN_STOP_CINEMATIC: return trFMV::stop(Int(a[1]));
    case CG_CIN_RUN_CINEMATIC: return CIN_AdvanceFrame(Int(a[1]));
    case CG_CIN_DRAW_CINEMATIC: CIN_DrawFrame(Int(a[1])); return 0;
    case CG_CIN_SET_EXTENTS: CIN_SetRect(Int(a[1]), Int(a[2]), Int(a[3]), Int(a[4]), Int(a[5])); return 0;
    case CG_R_REMAP_SHADER:
        return Renderer(re.RemapShader, Pointer<const char>(a[1]), Pointer<const char>(a[2]), Pointer<const char>(a[3]));
    // Accepted but without effect.
    case CG_S_STOP_STREAMING_SOUND: return 0;
    case CG_LOADCAMERA: return Cam_LoadPath(Int(a[1]), Pointer<const char>(a[2]));
    case CG_STARTCAMERA:
        if constexpr (zaln::kIsSinglePlayer) {
            // Camera 0 flying: keys interrupt it until the client game says
            // it stopped.
            if (Int(a[1]) == 0) cl.cameraRunning = 1;
            CL_StartCameraSlot(Int(a[1]), Int(a[2]));
        } else {
            Cam_StartPath(Int(a[1]), Int(a[2]));
        }
        return 0;
    // The flag belongs to camera 0, so stopping another camera changes nothing here.
    case CG_STOPCAMERA:
        if (Int(a[1]) == 0) cl.cameraRunning = 0;
        return 0;
    case CG_GETCAMERAINFO:
        return Cam_GetPathView(Int(a[1]), Int(a[2]), Pointer<float>(a[3]), Pointer<float>(a[4]), Pointer<float>(a[5]));
    case CG_TESTPRINTINT: Com_PrintMessage("%s%i\n", Pointer<const char>(a[1]), Int(a[2])); return 0;
    case CG_TESTPRINTFLOAT: Com_PrintMessage("%s%f\n", Pointer<const char>(a[1]), Float(a[2])); return 0;
    case CG_INGAME_POPUP: OpenPopup(Pointer<const char>(a[1])); return 0;
    case CG_INGAME_CLOSEPOPUP: ClosePopup(Pointer<const char>(a[1])); return 0;
    case CG_UI_ESCAPE:
        if (CL_UiLoaded()) CL_UiCall(UIENTRY_KEY_EVENT, KEY_ESCAPE_CODE, 1);
        return 0;
    case CG_GAME_PASSTHROUGH: return SV_GameModulePassThrough(Int(a[1]), Pointer<void>(a[2]), Pointer<void>(a[3]));
    case CG_LIMBOCHAT:
        // A null argument is tested as a word, before it is mapped to a pointer.
        if (a[1]) CL_PushLimboChat(Pointer<const char>(a[1]));
        return 0;
    case CG_R_DRAWROTATEDPIC:
#if defined(ZALN_FLAVOUR_SP)
        // The single-player renderer's table has no rotated picture.
        return 0;
#else
        return Renderer(re.QueueRotatedPic, Float(a[1]), Float(a[2]), Float(a[3]), Float(a[4]), Float(a[5]),
                        Float(a[6]), Float(a[7]), Float(a[8]), Int(a[9]), Float(a[10]));
#endif
    case CG_KEY_GETBINDINGBUF: Key_CopyBinding(Int(a[1]), Pointer<char>(a[2]), Int(a[3])); return 0;
    case CG_KEY_SETBINDING: Key_AssignBinding(Int(a[1]), Pointer<const char>(a[2])); return 0;
    case CG_KEY_KEYNUMTOSTRINGBUF: Key_CopyKeyName(Int(a[1]), Pointer<char>(a[2]), Int(a[3])); return 0;
    case CG_TRANSLATE_STRING:
        // The call carries no size, so the module's buffer must hold MAX_STRING_CHARS bytes.
        CL_LookupTranslation(Pointer<const char>(a[1]), Pointer<char>(a[2]), MAX_STRING_CHARS);
        return 0;
    // A number without a service ends the session, as the module and the client then disagree
    // about the interface.
    default: Com_RaiseError(ERRLVL_DROP, "Bad cgame system trap: %i", static_cast<int>(a[0]));
    }
}

// ---------------------------------------------------------------------------
// The module

void CL_InitCGame() {
    const int start = Sys_Milliseconds();
    Con_CloseImmediately();
    // A mapname of "abc" gives "maps/abc.bsp". The path has to be set before the end of this
    // function, where CL_UpdateHunkUsageFile files the memory use under it.
    Com_sprintf(cl.mapPath, sizeof(cl.mapPath), "maps/%s.bsp",
                Info_ValueForKey(CL_GameStateString(CSTR_SERVERINFO), "mapname"));
    cgvm = VM_Create("cgame", CL_DispatchCgameCall);
    if (!cgvm) Com_RaiseError(ERRLVL_DROP, "VM_Create on cgame failed");
    // The state is LOADING while the module's init call runs and PRIMED after it. CL_SetCGameTime
    // then makes it ACTIVE with the first usable snapshot.
    cls.state = CONN_LOADING;
    // The module starts from the latest message and from the last command already executed, so it
    // does not run older commands again.
    VM_Call(cgvm, CGENTRY_INIT, clc.serverMessageSequence, clc.lastExecutedServerCommand, clc.clientNum);
    cls.state = CONN_PRIMED;
    Com_PrintMessage("CL_InitCGame: %5.2f seconds\n", (Sys_Milliseconds() - start) / 1000.0);
    if (clRendererExports.FinishRegistration) clRendererExports.FinishRegistration();
    Com_TouchMemory();
    Con_ResetNotifyTimes();
    // Comes last, so that the memory taken by the module, its map and its media is part of the
    // figure.
    CL_UpdateHunkUsageFile();
}

void CL_ShutdownCgameModule() {
    // Clears the module's own bit and leaves the console's and the menus' hold on the keys alone.
    Key_SetCatchers(Key_GetCatchers() & ~CATCHER_CGAME);
    CL_SetCgameStarted(0);
    // A camera flies only inside the client game that started it: a new
    // one (after a video or sound restart) flies nothing and will never
    // report this one stopped, so the keys are the player's again.
    cl.cameraRunning = 0;
    if (!cgvm) return;
    vm_t *vm = cgvm;
    // Cleared before the shutdown call, so that a draw or console command reached in the meantime
    // finds no module instead of one that is closing.
    cgvm = nullptr;
    VM_Call(vm, CGENTRY_SHUTDOWN);
    VM_Release(vm);
}

// Answers 0 without a module, the same as a module that does not know the command.
int CL_CgameConsoleCommand() { return cgvm ? static_cast<int>(VM_Call(cgvm, CGENTRY_CONSOLE_COMMAND)) : 0; }

void CL_CgameDrawFrame(int stereoFrame) {
    if (!cgvm) return;
    VM_Call(cgvm, CGENTRY_DRAW_FRAME, cl.serverTime, stereoFrame, CL_DemoPlaying());
    VM_SetDebugLevel(0);
}

int CL_CgameGetTag(int entityNum, const char *tagName, void *orientation) {
    return cgvm ? static_cast<int>(VM_Call(cgvm, CGENTRY_GET_TAG, entityNum, tagName, orientation)) : 0;
}

// ---------------------------------------------------------------------------
// The clock

void CL_EnterActiveState() {
    // A snapshot flagged as not active leaves the state at PRIMED, and a later one gets the next
    // chance.
    if (cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE) return;
    // The offset from the client's clock to the server's. With server time 50000 at real time
    // 20000 it is 30000, so at real time 20016 the client's server time is 50016.
    cl.serverTimeDelta = Com_ElapsedMs(cl.snap.serverTime, cls.realTime);
    cls.state = CONN_ACTIVE;
    cl.oldServerTime = cl.snap.serverTime;
    CL_SetDemoBaseTime(cl.snap.serverTime);
    const char *action = Cvar_StringOf("activeAction");
    if (action[0]) {
        // The action runs once: the cvar is emptied as soon as its text is queued, so a later
        // entry into the active state does not repeat it.
        Cbuf_AddText(action);
        Cvar_ForceSet("activeAction", "");
    }
}

namespace {

// The server's clock and ours wrap, and a server (or a demo file) can give
// any time: the offset between them is kept modulo 2^32, as the clocks are.
void AdjustTimeDelta() {
    const int newDelta = Com_ElapsedMs(cl.snap.serverTime, cls.realTime);
    // How far the latest snapshot moves the offset; its size chooses one of the three corrections
    // below.
    const int change = Com_ElapsedMs(newDelta, cl.serverTimeDelta);
    // abs cannot represent the positive value of INT_MIN, so that case is mapped to the largest
    // int and ends in a reset.
    const int deltaDelta = change == INT_MIN ? INT_MAX : abs(change);
    const bool show = Cvar_IntegerOf("cl_showTimeDelta") != 0;
    if (deltaDelta > RESET_TIME_MSEC) {
        // Old and current time are set along with the offset. Otherwise the rule in
        // CL_SetCGameTime that time does not run back would hold the clock at its former value.
        cl.serverTimeDelta = newDelta;
        cl.oldServerTime = cl.snap.serverTime;
        cl.serverTime = cl.snap.serverTime;
        if (show) Com_PrintMessage("<RESET> ");
    } else if (deltaDelta > FAST_ADJUST_MSEC) {
        if (show) Com_PrintMessage("<FAST> ");
        // With an offset of 30000 and a new one of 30200 the change is 200 and the offset becomes
        // 30100; the next snapshot halves what is left.
        cl.serverTimeDelta = Com_TimeAfter(cl.serverTimeDelta, change >> 1);
    } else if (com_timescale->value == 0.0f || com_timescale->value == 1.0f) {
        if (cl.extrapolatedSnapshot) {
            cl.extrapolatedSnapshot = 0;
            // The offset creeps up by 1 per snapshot until the clock comes too close to the newest
            // snapshot, then falls back by 2. That keeps it just behind the server, where there is
            // a later snapshot to interpolate towards.
            cl.serverTimeDelta = Com_TimeAfter(cl.serverTimeDelta, -2);
        } else {
            cl.serverTimeDelta = Com_TimeAfter(cl.serverTimeDelta, 1);
        }
    }
    if (show) Com_PrintMessage("%i ", cl.serverTimeDelta);
}

}  // namespace

// Called to move the client's server time forward. It first brings a primed client to the active
// state, then computes the time from the real clock, and at last corrects the offset for a new
// snapshot or, in a demo, advances the demo.
void CL_SetCGameTime() {
    if (cls.state != CONN_ACTIVE) {
        if (cls.state != CONN_PRIMED) return;
        if (CL_DemoPlaying() && !CL_DemoAdvanceWhilePrimed()) return;
        if (cl.newSnapshots) {
            cl.newSnapshots = 0;
            CL_EnterActiveState();
        }
        // CL_EnterActiveState may have refused the snapshot, so the state is tested again.
        if (cls.state != CONN_ACTIVE) return;
    }
    if (!cl.snap.valid) Com_RaiseError(ERRLVL_DROP, "CL_SetCGameTime: !cl.snap.valid");
    // Both pause flags and a local server are required; a client on another machine's server keeps
    // its clock running.
    if (com_svPaused->integer && com_clPaused->integer && ServerRunning()) return;

    // Server times wrap as the message numbers do: "earlier" is a negative
    // difference modulo 2^32.
    if (Com_ElapsedMs(cl.snap.serverTime, cl.oldFrameServerTime) < 0) {
        // Time running back is an error except on "localhost", where the client takes the new time
        // as a fresh start.
        if (Ko_strcmpnocase(cls.serverName, "localhost"))
            Com_RaiseError(ERRLVL_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
        CL_EnterActiveState();
    }
    // Remembered for the comparison above in the next call.
    cl.oldFrameServerTime = cl.snap.serverTime;

    // cl_freezeDemo stops the clock during demo playback and has no effect in a live game.
    if (!CL_DemoPlaying() || !Cvar_IntegerOf("cl_freezeDemo")) {
        int nudge = Cvar_IntegerOf("cl_timeNudge");
        // A setting of 50 becomes 30 and one of -80 becomes -30.
        nudge = nudge < -TIME_NUDGE_LIMIT ? -TIME_NUDGE_LIMIT : nudge > TIME_NUDGE_LIMIT ? TIME_NUDGE_LIMIT : nudge;
        const int reached = Com_TimeAfter(cls.realTime, cl.serverTimeDelta);
        // A positive nudge shows the game further in the past: with 50016 reached and a nudge of
        // 10, the time is 50006.
        cl.serverTime = Com_TimeAfter(reached, -nudge);
        // Time does not run back for the module, even when the offset or the nudge has just been
        // lowered; it stands still until the clock catches up.
        if (Com_ElapsedMs(cl.serverTime, cl.oldServerTime) < 0) cl.serverTime = cl.oldServerTime;
        cl.oldServerTime = cl.serverTime;
        // Tested on the time without the nudge, so the setting does not disturb the drift. For a
        // snapshot at 50020, reaching 50016 is 4 ms short and sets the flag, while 50014 is 6 ms
        // short and does not.
        if (Com_ElapsedMs(reached, cl.snap.serverTime) >= -EXTRAPOLATE_MARGIN_MSEC) cl.extrapolatedSnapshot = 1;
    }

    if (cl.newSnapshots) {
        cl.newSnapshots = 0;
        // A demo's offset is not adjusted here; with or without a new snapshot it goes on to
        // CL_AdvanceDemoTime below.
        if (!CL_DemoPlaying()) {
            AdjustTimeDelta();
            return;
        }
    }
    if (!CL_DemoPlaying()) return;
    CL_AdvanceDemoTime();
}

int CL_ServerTime() { return cl.serverTime; }
// An index outside the array gives 0, so callers need no check of their own.
int CL_SnapshotPersistant(int index) {
    return index >= 0 && index < MAX_PERSISTANT ? cl.snap.ps.persistant[index] : 0;
}
int CL_SnapshotDeltaAngle(int axis) { return axis >= 0 && axis < 3 ? cl.snap.ps.delta_angles[axis] : 0; }
bool CL_LatestSnapshotMessage(int *number) {
    *number = cl.snap.messageNum;
    // The number is written in either case, and the result tells whether it belongs to a valid
    // snapshot.
    return cl.snap.valid != 0;
}
int CL_SnapshotClientNum() { return cl.snap.ps.clientNum; }
// The pointer leads into the game state's store. CL_ApplyConfigstringChange rebuilds that store,
// so a caller that needs the text beyond the next change has to copy it.
const char *CL_GameStateString(int index) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS_CLIENT) return "";
    return cl.gameState.stringData + cl.gameState.stringOffsets[index];
}
// With all offsets 0 and the first byte 0, every index then reads as an empty string.
void CL_ClearGamestate() { memset(&cl.gameState, 0, sizeof(cl.gameState)); }

// ---------------------------------------------------------------------------
// The hunk use of each map, for the loading screens of later loads.

void CL_UpdateHunkUsageFile() {
    // The size to record for the current map: the hunk in use plus the adjustment kept for sound.
    const int usage = Cvar_IntegerOf("com_hunkused") + Cvar_IntegerOf("hunk_soundadjust");

    void *buffer = nullptr;
    // Without a file the rebuilding below is skipped, and the append at the end writes the first
    // line.
    const int length = FS_ReadFile(HUNK_USAGE_FILE, &buffer);
    if (length >= 0 && buffer) {
        // Collects the lines of the other maps. If the list holds a at 1000 and b at 2000, and b
        // now needs 2100, the file is rewritten with a alone and b is appended with 2100.
        std::string text;
        bool corrupt = false, same = false;
        const char *cursor = static_cast<const char *>(buffer);
        for (;;) {
            const char *token = Com_ReadNextToken(&cursor);
            if (!token[0]) break;
            char path[MAX_TOKEN_CHARS];
            // Copied because the next token is read before the path is used.
            Ko_strncpyz(path, token, sizeof(path));
            token = Com_ReadNextToken(&cursor);
            // The current map's entry is left out, as its new line is added at the end. If the
            // file breaks off right after this path, nothing else is lost, so it does not count as
            // corrupt.
            if (!Ko_strcmpnocase(path, cl.mapPath)) {
                if (token[0] && atoi(token) == usage) same = true;
                continue;
            }
            // Another map's path without a number means that the list was cut short.
            if (!token[0]) {
                corrupt = true;
                break;
            }
            text += path;
            text += ' ';
            text += token;
            text += '\n';
        }
        FS_FreeFile(buffer);
        // The figure on file is already right, so the disk is not touched.
        if (same && !corrupt) return;
        // A list cut short (a crash while it was written) would otherwise
        // stop every later load: it starts over.
        if (corrupt) {
            Com_PrintMessage("WARNING: %s is corrupt, starting it over\n", HUNK_USAGE_FILE);
            text.clear();
        }
        const fsHandle_t handle = FS_FOpenFileWrite(HUNK_USAGE_FILE);
        if (!handle) Com_RaiseError(ERRLVL_DROP, "cannot create %s\n", HUNK_USAGE_FILE);
        const int size = static_cast<int>(text.size());
        const int written = FS_Write(text.data(), size, handle);
        FS_CloseHandle(handle);
        // A short write is reported at once, since a list that breaks off would lose the other
        // maps' figures at the next load.
        if (written != size) Com_RaiseError(ERRLVL_DROP, "cannot write to %s\n", HUNK_USAGE_FILE);
    }

    fsHandle_t handle = 0;
    // Append mode puts the new line after those just written back, or after nothing when the list
    // is new or was started over.
    FSH_FOpenFile(HUNK_USAGE_FILE, &handle, FS_MODE_APPEND);
    if (!handle) Com_RaiseError(ERRLVL_DROP, "cannot write to hunkusage.dat, check disk full\n");
    char line[HUNK_USAGE_LINE_CHARS];
    Com_sprintf(line, sizeof(line), "%s %i\n", cl.mapPath, usage);
    FS_Write(line, static_cast<int>(strlen(line)), handle);
    FS_CloseHandle(handle);
}
