// Engine start-up, the frame and shutdown; the core variables.
#pragma once

#include "common/types.h"

struct cvarEntry_t;

// Milliseconds from one clock reading to a later one. The clock wraps after
// about 24.8 days, so differences are taken modulo 2^32, never as a signed
// subtraction that could overflow.
inline int Com_ElapsedMs(int later, int earlier) {
    return static_cast<int>(static_cast<unsigned>(later) - static_cast<unsigned>(earlier));
}
// The clock reading msec milliseconds after time (or an offset between two
// clocks moved by msec), wrapping in the same way.
inline int Com_TimeAfter(int time, int msec) {
    return static_cast<int>(static_cast<unsigned>(time) + static_cast<unsigned>(msec));
}

// The engine time in milliseconds of the current frame.
extern int comFrameTime;
// 1 once start-up has completed; the configuration write-back and the file
// operations test it.
extern int comFullyInitialised;
// Statistics of the frame, set by the server frame and the screen update.
extern int comTimeGame, comTimeFrontEnd, comTimeBackEnd;

// Core variables registered by Com_Startup (null before they exist).
extern cvarEntry_t *com_developer, *com_logfile, *com_dedicated, *com_viewlog, *com_journal;
extern cvarEntry_t *com_buildScript, *com_speeds, *com_timescale, *com_fixedtime;
extern cvarEntry_t *com_maxfps, *com_timedemo, *com_dropsim, *com_showtrace;
extern cvarEntry_t *com_svRunning, *com_clRunning, *com_clPaused, *com_svPaused;
extern cvarEntry_t *com_hunkMegs, *com_zoneMegs, *com_errorMessage;

void Com_Startup(char *commandLine);
// Splits the joined command line in place at every '+' and newline into at
// most maxLines start-up lines (the last keeps the rest of the text, '+'
// signs included); returns their count.
inline constexpr int MAX_STARTUP_LINES = 32;
int Com_SplitStartupLines(char *text, char **lines, int maxLines);
// The frame's length rules: the shortest frame the frame-rate cap allows,
// and a measured length after fixedtime, timescale and the clamps (printing
// the dedicated server's hitch warning).
int Com_MinimumFrameMsec();
int Com_AdjustFrameMsec(int msec);
// How long a dedicated server's loop may wait for a datagram before its
// next frame, or a client's next fragment, is due, in real milliseconds.
int Com_DedicatedWaitMsec();
void Com_RunFrame();
[[noreturn]] void Com_HandleQuit();
// Closes the console log for good (a fatal error, quit) and the journal.
void Com_CloseLogFiles();
// The console log's handle, 0 while it is closed.
int Com_LogFileHandle();
int Com_SafeStartRequested();
void Com_ApplyStartupSet(const char *name);
// The recommended settings: r_highQualityVideo, "exec highVidhighCPU.cfg",
// ui_glCustom "999", and with restart a "vid_restart" queued after them.
void Com_ApplyRecommendedSettings(int restart = 0);
// Writes the archived configuration's content (bindings and saved cvars).
void Com_WriteConfigToHandle(int handle);

// The handle of "journal.dat" and "journaldata.dat" (0 when closed); the
// event loop and the filesystem use them.
extern int comJournalFile, comJournalDataFile;

// 1 while an error is being handled (quit and the server shutdown test it).
int Com_ErrorInProgress();
// Forgets the error state, a log closed by a fatal error included; for test
// binaries, whose fatal errors return.
void Com_ClearErrorState();
