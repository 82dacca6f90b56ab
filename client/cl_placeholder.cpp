// Until the rest of the client is built, the connection runs without it: no
// module bridges, no server-message parsing, no demos or downloads, no
// in-game console or screen. What the built parts ask of them answers as a
// client that has no modules loaded, no gamestate and no snapshot.
//
// The module queries are weak so that the key layer's tests can put the
// client in the state they need; shutdown is weak so that the sound
// system's stand-in client (tools/sound_client.cpp) can replace it.
#include "client/cl_local.h"

#define ZALN_WEAK __attribute__((weak))

ZALN_WEAK void CL_Shutdown() {}
void CL_StopModules() {}
void CL_ResetModulesAndHunk() {}
void CL_BringUpModules() {}
void CL_ShutdownUiModule() {}
void Con_PrintSink(const char *) {}

ZALN_WEAK int CL_DemoPlaying() { return 0; }
ZALN_WEAK int CL_UiLoaded() { return 0; }
ZALN_WEAK int CL_UiCall(int, int, int) { return 0; }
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
// Without the screen, a frame only lets the client game run its own.
void SCR_UpdateScreen() {
    if (cls.state == CONN_PRIMED || cls.state == CONN_ACTIVE) CL_CgameDrawFrame(0);
}
// The cinematic player's screen is the 640 x 480 virtual screen itself, and
// there is no console to close.
void SCR_Scale640x480(float *, float *, float *, float *) {}
void Con_CloseImmediately() {}

// No demos or downloads.
int CL_DemoWaitingForSnapshot() { return 0; }
void CL_StopDemoAndDownloads() {}
int CL_DownloadInProgress() { return 0; }
// No message-of-the-day server.
void CL_RequestMotd() {}
// No console text buffer.
void Con_RegisterCommands() {}
void Con_AnimateSlide() {}

// No demo player: the client game's clock runs on snapshots only.
void CL_ClearDemoWaiting() {}
void CL_SetDemoBaseTime(int) {}
int CL_DemoAdvanceWhilePrimed() { return 0; }
void CL_AdvanceDemoTime() {}
// No start-up record of the modules, no notify lines, no limbo chat.
void CL_SetCgameStarted(int) {}
void Con_ResetNotifyTimes() {}
void CL_PushLimboChat(const char *) {}
