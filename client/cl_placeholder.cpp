// Until the rest of the client is built, the connection and the modules run
// without it: no demos or downloads, no server browser, no in-game console;
// the screen draws only the client game's view and the user interface. What
// the built parts ask of them answers as a client that plays no demo and has
// found no servers.
//
// The demo query is weak so that the key layer's tests can put the client in
// the state they need.
#include "client/cl_cin_local.h"
#include "client/cl_modules_local.h"
#include "sound/sound.h"

#define ZALN_WEAK __attribute__((weak))

void Con_PrintSink(const char *) {}

ZALN_WEAK int CL_DemoPlaying() { return 0; }
void SCR_AddGraphValue(float) {}

// Without the console's text buffer, toggling the console only moves the
// keyboard between the console line and the game.
ZALN_WEAK void Con_ToggleConsole_f() {
    EditField_Reset(Key_ConsoleField());
    Key_ConsoleField()->widthInChars = Key_ConsoleFieldWidth();
    Key_ToggleCatchers(CATCHER_CONSOLE);
}
void Con_PageUp() {}
void Con_PageDown() {}
void Con_Top() {}
void Con_Bottom() {}
void Con_CloseImmediately() {}

// No demos or downloads.
int CL_DemoWaitingForSnapshot() { return 0; }
void CL_StopDemoAndDownloads() {}
// No message-of-the-day or update server.
void CL_RequestMotd() {}
void CL_ClearUpdateFlags() {}
void CL_ClearUpdateRequested() {}
const char *CL_UpdateInfoText() { return ""; }
void CL_RequestUpdateInfo() {}
void CL_ConnectToUpdateServer() {}
// No console text buffer.
void Con_RegisterCommands() {}
void Con_AnimateSlide() {}

// No demo player: the client game's clock runs on snapshots only.
void CL_ClearDemoWaiting() {}
void CL_SetDemoBaseTime(int) {}
int CL_DemoAdvanceWhilePrimed() { return 0; }
void CL_AdvanceDemoTime() {}
// No notify lines, no limbo chat.
void Con_ResetNotifyTimes() {}

// No pings, status queries, server cache, limbo chat or web browser yet.
int CL_CountActivePings() { return 0; }
void CL_ClearPingSlot(int) {}
void CL_GetPingResult(int, char *buffer, int size, int *ping) {
    if (buffer && size > 0) buffer[0] = 0;
    if (ping) *ping = 0;
}
void CL_GetPingInfoText(int, char *buffer, int size) {
    if (buffer && size > 0) buffer[0] = 0;
}
int CL_RefreshVisiblePings(int) { return 0; }
void CL_LoadServerCache() {}
void CL_SaveServerCache() {}
int CL_QueryServerStatus(const char *, char *, int) { return 0; }

// ---------------------------------------------------------------------------
// The screen, as far as the modules need it: a frame holds the client
// game's view and what the user interface draws (or a full-screen film);
// the console, the demo notice and the debug graph come with the screen
// update.

namespace {
bool screenInitialised;
int screenNesting;
}  // namespace

void SCR_RegisterCvars() {
    Cvar_Get("timegraph", "0", CVF_CHEAT);
    Cvar_Get("debuggraph", "0", CVF_CHEAT);
    Cvar_Get("graphheight", "32", CVF_CHEAT);
    Cvar_Get("graphscale", "1", CVF_CHEAT);
    Cvar_Get("graphshift", "0", CVF_CHEAT);
    screenInitialised = true;
}

void SCR_UpdateScreen() {
    // Without a started renderer (after the client shut down, or between a
    // restart's shutdown and start) there is nothing to draw with.
    if (!screenInitialised || !clModules.rendererStarted || !clRendererExports.BeginFrame) return;
    if (++screenNesting > 2) Com_RaiseError(ERRLVL_FATAL, "SCR_UpdateScreen: recursively called");
    screenNesting = 1;
    clRendererExports.BeginFrame(0);
    const int state = CL_ConnectionState();
    if (!CL_UiLoaded()) {
        Com_PrintDevMessage("draw screen without UI loaded\n");
    } else if (!CL_UiCall(UIENTRY_IS_FULLSCREEN, 0, 0)) {
        if (state == CONN_DISCONNECTED) {
            S_HaltAllSounds();
            CL_UiCall(UIENTRY_SET_ACTIVE_MENU, UIMENU_FRONT, 0);
        } else if (state >= CONN_REQUESTING_CHALLENGE && state <= CONN_CONNECTED) {
            CL_UiCall(UIENTRY_REFRESH, cls.realTime, 0);
            CL_UiCall(UIENTRY_DRAW_CONNECT_SCREEN, 0, 0);
        } else if (state == CONN_LOADING || state == CONN_PRIMED) {
            // The connect screen is drawn over the loading game view.
            CL_CgameDrawFrame(0);
            CL_UiCall(UIENTRY_REFRESH, cls.realTime, 0);
            CL_UiCall(UIENTRY_DRAW_CONNECT_SCREEN, 1, 0);
        } else if (state == CONN_ACTIVE) {
            CL_CgameDrawFrame(0);
        } else if (state == CONN_CINEMATIC) {
            CIN_DrawFullscreen();
        }
    }
    if ((Key_GetCatchers() & CATCHER_UI) && CL_UiLoaded()) CL_UiCall(UIENTRY_REFRESH, cls.realTime, 0);
    clRendererExports.FinishFrame(nullptr, nullptr);
    screenNesting = 0;
}

// The cinematic player's screen is the 640 x 480 virtual screen scaled to
// the video mode.
void SCR_Scale640x480(float *x, float *y, float *width, float *height) {
    const float xScale = clModules.glConfig.vidWidth > 0 ? clModules.glConfig.vidWidth / 640.0f : 1.0f;
    const float yScale = clModules.glConfig.vidHeight > 0 ? clModules.glConfig.vidHeight / 480.0f : 1.0f;
    if (x) *x *= xScale;
    if (y) *y *= yScale;
    if (width) *width *= xScale;
    if (height) *height *= yScale;
}
