// The platform layer's public header: program services, system events, UDP,
// module libraries and the console window.
#pragma once

#include "common/types.h"

// System services (sys_main.cpp and sys_services.cpp).
int Sys_Milliseconds();
void Sys_Init();
[[noreturn]] void Sys_Quit();
[[noreturn]] void Sys_Error(const char *format, ...) ZALN_PRINTF(1, 2);
void Sys_Print(const char *text);
const char *Sys_Cwd();
const char *Sys_DefaultInstallPath();
const char *Sys_DefaultCDPath();
void Sys_Mkdir(const char *path);
char *Sys_GetClipboardData();
void Sys_FreeClipboardData(char *text);
void Sys_SnapVector(float *v);
// Fills the buffer from the operating system's random source; false when
// there is none.
bool Sys_RandomBytes(void *buffer, int length);

// Sys_ReplaceFile's outcome.
enum sysReplaceResult_t {
    SYS_REPLACED,             // the path holds the new bytes
    SYS_REPLACE_NOT_CREATED,  // no file could be made beside it
    SYS_REPLACE_SHORT_WRITE,  // the bytes did not all reach the disk
    SYS_REPLACE_NOT_RENAMED,  // the new file could not take its place
};
// Puts a file of the given bytes in the place of the file at osPath (or
// where none is yet) in one step: the bytes go to a new file made
// exclusively in the same folder under a short name of its own, never
// through a link, with the permissions of the file it replaces, and that
// file is renamed over osPath once it is whole. On any failure the new file
// is removed and whatever osPath held is untouched.
sysReplaceResult_t Sys_ReplaceFile(const char *osPath, const void *data, size_t length);

// Makes SIGINT and SIGTERM request an orderly quit, which the event pump
// carries out on its next pass; a quit the pump has not taken up within the
// grace period (a frame that does not end) leaves the process at once.
// Called once, before SDL starts, so that SDL keeps its own handlers off.
inline constexpr unsigned SYS_QUIT_GRACE_SECONDS = 10;
void Sys_CatchQuitSignals(unsigned graceSeconds = SYS_QUIT_GRACE_SECONDS);
// The signal that asked for the quit, or 0.
int Sys_QuitSignalled();
// Carries out the quit a signal asked for (the event pumps call it); the
// grace period ends there.
void Sys_QuitIfSignalled();

// Input (keyboard, mouse, joystick).
void IN_Init();
void IN_Shutdown();
void IN_Frame();

// The console window.
void ConWin_Create();
void ConWin_Destroy();
void ConWin_Show(int visible, int quitSuppressed);
void ConWin_Print(const char *text);
void ConWin_SetErrorText(const char *text);
void ConWin_RunErrorLoop();
void ConWin_ClearLog_f();
// Whether the console window is on a display someone can see: it exists and
// SDL's video driver is not a window-less one ("offscreen", "dummy").
bool ConWin_OnDisplay();
// Whether the console window is on screen (shown or minimised), so that its
// events want looking at.
bool ConWin_OnScreen();
// Milliseconds until the console window wants its next frame (0: now), or
// -1 when it wants none: nothing in it changed, or nobody sees it (hidden,
// minimised, or not on a display). Frames come at most one per display
// refresh, 60 a second; what is printed in between waits in the log.
int ConWin_MsecUntilWantedFrame();

// UDP networking.
void NET_Init();
void NET_Restart_f();
// Waits up to msec milliseconds for a datagram to arrive on the socket and
// returns as soon as one is waiting; without a socket it sleeps msec. After
// datagrams were received (a busy server) it sleeps until a millisecond
// after the last wait ended and returns, whatever arrives meanwhile: the
// datagrams of a millisecond are read together, none waiting longer.
void NET_Sleep(int msec);

#include "platform/sys_events.h"
#include "platform/sys_lib.h"
#include "platform/sys_net.h"
