// The client's start-up and shutdown, and its modules: the renderer, the
// sound system and the user interface come up in a fixed order, and go
// down and up again on "vid_restart", "snd_restart" and "ui_restart", when
// the server spawns a map and when the hunk is cleared.
//
// Started flags make bringing the modules up idempotent: CL_BringUpModules
// may run after every stop and starts only what is missing.
#include <cstdio>
#include <cstring>

#include "client/cl_cin_local.h"
#include "client/cl_demo_local.h"
#include "client/cl_modules_local.h"
#include "client/cl_translate_local.h"
#include "sound/sound.h"

clientModules_t clModules;

namespace {

struct clientCommand_t {
    const char *name;
    cmdFunction_t handler;
};

const clientCommand_t kClientCommands[] = {
    {"cmd", CL_ServerCmdCommand},
    {"configstrings", CL_PrintConfigstrings_f},
    {"clientinfo", CL_PrintClientInfo_f},
    {"snd_restart", CL_SoundRestartCommand},
    {"vid_restart", CL_VideoRestartCommand},
    {"ui_restart", CL_UiRestartCommand},
    {"disconnect", CL_Disconnect_f},
    {"record", CL_RecordCommand},
    {"demo", CL_DemoCommand},
    {"cinematic", CL_PlayCinematic_f},
    {"stoprecord", CL_StopRecordCommand},
    {"connect", CL_ConnectCommand},
    {"reconnect", CL_ReconnectCommand},
    {"localservers", CL_ScanLocalServers_f},
    {"globalservers", CL_QueryMasterCommand},
    {"rcon", CL_RconCommand},
    {"setenv", CL_EnvironmentCommand},
    {"ping", CL_PingCommand},
    {"serverstatus", CL_ServerStatusCommand},
    {"showip", CL_ListAddresses_f},
    {"fs_openedList", CL_OpenedPakList_f},
    {"fs_referencedList", CL_ReferencedPakList_f},
    {"cache_startgather", CL_GatherStart_f},
    {"cache_usedfile", CL_GatherUsedFile_f},
    {"cache_setindex", CL_GatherSetIndex_f},
    {"cache_mapchange", CL_GatherMapChange_f},
    {"cache_endgather", CL_GatherEnd_f},
    {"updatehunkusage", CL_UpdateHunkUsageFile},
    {"updatescreen", SCR_UpdateScreen},
    {"SaveTranslations", CL_WriteTranslations_f},
    {"SaveNewTranslations", CL_WriteNewTranslations_f},
    {"LoadTranslations", CL_LoadTranslations_f},
    {"startSingleplayer", CL_LaunchSinglePlayer_f},
    {"buyNow", CL_OpenPurchaseUrl_f},
    {"singlePlayLink", CL_OpenProductUrl_f},
    {"setRecommended", CL_ApplyRecommended_f},
};

// Commands a client of the past registered; removing them at shutdown
// does nothing while none is registered.
const char *const kFormerClientCommands[] = {"userinfo", "model"};

bool shutdownInProgress;

// The fade-up of the music a video restart starts again.
constexpr int MUSIC_RESTART_FADE_MSEC = 1000;

bool RendererBound() { return clRendererExports.Shutdown != nullptr; }

void StartRenderer() {
    clRendererExports.StartRegistration(&clModules.glConfig);
    // The single-player program has its own character set and console
    // backgrounds.
    constexpr bool sp = zaln::kIsSinglePlayer;
    clModules.charSetShader = clRendererExports.LoadShader(sp ? "gfx/2d/bigchars" : "gfx/2d/hudchars");
    clModules.whiteShader = clRendererExports.LoadShader("white");
    clModules.consoleShader = clRendererExports.LoadShader(sp ? "console" : "console-16bit");
    clModules.console2Shader = clRendererExports.LoadShader(sp ? "console2" : "console2-16bit");
    // The console line is as wide as the screen in small characters, less
    // a margin of two; the console's text keeps its own width.
    const int width = clModules.glConfig.vidWidth / 8 - 2;
    Key_SetConsoleFieldWidth(width);
    Key_ConsoleField()->widthInChars = width;
    // Films for surfaces are resampled to what the card takes.
    cinMaxTextureSize = clModules.glConfig.maxTextureSize;
}

void ShutdownRendererAndWindow() {
    if (!RendererBound()) return;
    clRendererExports.Shutdown(1);
    clRendererExports = rendererExports_t{};
}

// The hunk is cleared, or returned to the mark of a local server's map.
void ReleaseHunk() {
    if (Cvar_IntegerOf("sv_running")) Hunk_ReturnToMark();
    else Hunk_Clear();
}

std::span<const clientCommandVariant_t> CommandVariants() {
    if constexpr (zaln::kIsSinglePlayer) return CL_ClientCommandVariants();
    return {};
}

const clientCommandVariant_t *CommandVariantOf(const char *name) {
    for (const clientCommandVariant_t &v : CommandVariants()) {
        if (!strcmp(v.name, name)) return &v;
    }
    return nullptr;
}

bool IsSharedCommand(const char *name) {
    for (const clientCommand_t &c : kClientCommands) {
        if (!strcmp(c.name, name)) return true;
    }
    return false;
}

// A program's own commands that go before the shared one named, or after
// all of them for none.
void RegisterOwnCommandsBefore(const char *shared) {
    for (const clientCommandVariant_t &v : CommandVariants()) {
        if (!v.handler || IsSharedCommand(v.name)) continue;
        if (shared ? v.before && !strcmp(v.before, shared) : !v.before) Cmd_AddCommand(v.name, v.handler);
    }
}

}  // namespace

void CL_RegisterClientCommands() {
    for (const clientCommand_t &c : kClientCommands) {
        RegisterOwnCommandsBefore(c.name);
        const clientCommandVariant_t *variant = CommandVariantOf(c.name);
        const cmdFunction_t handler = variant ? variant->handler : c.handler;
        if (handler) Cmd_AddCommand(c.name, handler);
    }
    RegisterOwnCommandsBefore(nullptr);
}

void CL_StartClient() {
    Com_PrintMessage("----- Client Initialization -----\n");
    Con_RegisterCommands();
    if constexpr (zaln::kIsSinglePlayer) S_HaltAllSounds();
    CL_WipeClientState();
    cls.state = CONN_DISCONNECTED;
    cls.realTime = 0;
    IN_RegisterCommands();

    CL_RegisterVariables();
    CL_InitConnection();
    CL_RegisterClientCommands();

    CL_InitRendererInterface();
    SCR_RegisterCvars();
    Cbuf_RunPending();

    Cvar_ForceSet("cl_running", "1");
    // The single-player program has no update server and no translation
    // tables.
    if constexpr (!zaln::kIsSinglePlayer) {
        CL_ClearUpdateFlags();
        CL_InitTranslations();
    }
    Com_PrintMessage("----- Client Initialization Complete -----\n");
}

void CL_StopClient() {
    Com_PrintMessage("----- CL_Shutdown -----\n");
    if (shutdownInProgress) {
        std::fputs("recursive shutdown\n", stdout);
        return;
    }
    // A client that never came up, or is down already, has nothing to shut
    // down: a renderer that someone else bound (a tool, a test) stays.
    if (!Cvar_IntegerOf("cl_running")) {
        Com_PrintMessage("-----------------------\n");
        return;
    }
    shutdownInProgress = true;
    CL_DropConnection(1);
    S_ShutdownSoundSystem();
    ShutdownRendererAndWindow();
    CL_ShutdownUiModule();

    // Every command the client registered goes, so that none is left
    // calling into a renderer or module that is gone, and a client started
    // again registers them afresh.
    for (const clientCommand_t &c : kClientCommands) Cmd_DeleteCommand(c.name);
    for (const clientCommandVariant_t &v : CommandVariants()) {
        if (v.handler && !v.registeredFirstElsewhere && !IsSharedCommand(v.name)) Cmd_DeleteCommand(v.name);
    }
    for (const char *name : kFormerClientCommands) Cmd_DeleteCommand(name);
    IN_RemoveCommands();
    Con_RemoveCommands();
    // The last of the server's "disconnect" messages leave before the
    // program does (at most their spacing after the shutdown began).
    CL_SendPartingMessages(true);

    Cvar_ForceSet("cl_running", "0");
    shutdownInProgress = false;
    clModules = clientModules_t{};
    cls = clientStatic_t{};
    Key_SetCatchers(0);
    if (Key_GetCatchers() & CATCHER_CONSOLE) Key_ToggleCatchers(CATCHER_CONSOLE);
    Com_PrintMessage("-----------------------\n");
}

void CL_SetCgameStarted(int started) { clModules.cgameStarted = started; }
const glConfigRecord_t *CL_GlConfig() { return &clModules.glConfig; }

void CL_BringUpModules() {
    if (!Cvar_IntegerOf("cl_running")) return;
    if (!clModules.rendererStarted) {
        clModules.rendererStarted = 1;
        // An error in the middle of a video restart, after the renderer's
        // table was emptied, brings the modules up again from here.
        if (!RendererBound()) CL_InitRendererInterface();
        StartRenderer();
    }
    if (!clModules.soundStarted) {
        clModules.soundStarted = 1;
        S_InitSoundSystem();
    }
    if (!clModules.soundRegistered) {
        clModules.soundRegistered = 1;
        S_ResetSfxTable();
    }
    if (!clModules.uiStarted) {
        clModules.uiStarted = 1;
        CL_InitUiModule();
    }
}

// Stopping and resetting are for a running client: without one (a program
// started dedicated) an error or a map start leaves the hunk, the map and
// whatever renderer a tool bound alone, as the dedicated server's empty
// client does.
void CL_StopModules() {
    if (!Cvar_IntegerOf("cl_running")) return;
    S_MuteAndStop();
    CL_ShutdownCgameModule();
    CL_ShutdownUiModule();
    if (RendererBound()) clRendererExports.Shutdown(0);
    clModules.uiStarted = 0;
    clModules.cgameStarted = 0;
    clModules.rendererStarted = 0;
    clModules.soundRegistered = 0;
}

void CL_ResetModulesAndHunk() {
    if (!Cvar_IntegerOf("cl_running")) return;
    CL_StopModules();
    if (Cvar_IntegerOf("sv_running")) {
        Hunk_ReturnToMark();
    } else {
        Hunk_Clear();
        // The collision map lives on the hunk just cleared and goes with it,
        // in the single-player program too: kept, the client game's next
        // load of the same map (from a remote server) would take it up again
        // from memory that by then holds other data.
        CM_ForgetMap();
    }
    CL_BringUpModules();
}

void CL_VideoRestartCommand() {
    Cvar_ForceSet("com_expectedhunkusage", "-1");
    S_HaltAllSounds();
    CL_ShutdownUiModule();
    CL_ShutdownCgameModule();
    ShutdownRendererAndWindow();
    // A server that hears this checks the client's paks again. Without one
    // nobody would ever acknowledge it: restarts while disconnected would
    // fill the queue of reliable commands until it overflowed.
    const int state = CL_ConnectionState();
    if (state >= CONN_CONNECTED && state != CONN_CINEMATIC && !CL_DemoPlaying())
        CL_QueueReliableCommand("vdr");
    FS_ResetPakUseFlags(6);
    FS_RestartIfChanged(clc.checksumFeed);
    S_ResetSfxTable();

    clModules.rendererStarted = 0;
    clModules.uiStarted = 0;
    clModules.cgameStarted = 0;
    clModules.soundRegistered = 0;
    CL_ClearUpdateRequested();
    Cvar_ForceSet("cl_paused", "0");
    ReleaseHunk();

    CL_InitRendererInterface();
    CL_BringUpModules();

    if (state > CONN_CONNECTED && state != CONN_CINEMATIC) {
        clModules.cgameStarted = 1;
        CL_InitCGame();
        CL_ReportPakChecksums();
    }
    // The restart stopped every sound, the single-player program's music
    // too: its current piece starts again, fading up, and the master volume
    // is full at once.
    if constexpr (zaln::kIsSinglePlayer) {
        char music[MAX_QPATH];
        Cvar_StringOfToBuffer("s_currentMusic", music, sizeof(music));
        if (music[0]) S_StartBgTrack(music, music, MUSIC_RESTART_FADE_MSEC);
        S_FadeMasterVolume(1.0f, 0);
    }
}

void CL_SoundRestartCommand() {
    S_ShutdownSoundSystem();
    S_InitSoundSystem();
    CL_VideoRestartCommand();
}

void CL_UiRestartCommand() {
    CL_ShutdownUiModule();
    CL_ClearUpdateRequested();
    // Marked started again, so that bringing the modules up later does not
    // start a second one over it.
    clModules.uiStarted = 1;
    CL_InitUiModule();
}
