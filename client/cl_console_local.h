// The console's text ring (cl_console.cpp): what the screen, the key layer
// and the tests read of it beyond the services of cl_local.h.
#pragma once

#include <cstdint>

#include "client/cl_local.h"

inline constexpr int CON_TEXT_CELLS = 65536;     // 16-bit cells: colour << 8 | character
inline constexpr int CON_LINE_WIDTH = 78;
inline constexpr int CON_TOTAL_LINES = CON_TEXT_CELLS / CON_LINE_WIDTH;   // 840
inline constexpr int CON_NOTIFY_LINES = 4;

// (Re)lays the ring out at its fixed width; the first print and every
// drawing call it.
void Con_ResizeBuffer();
// The line feed; skipNotify keeps the finished line off the notify area.
void Con_StartNewLine(int skipNotify);
// The cells of a line of the ring (null before the first print).
const uint16_t *Con_LineCells(int line);
int Con_CurrentLine();
int Con_DisplayLine();
int Con_Column();
// The real time the line was finished, 0 when it is not to be shown.
int Con_NotifyTime(int line);
float Con_DisplayFraction();
// The console of this refresh: the panel (full screen while no game runs),
// or the notify lines over the game.
void Con_DrawCurrent();
// Closes the console at once, without sliding (while the client runs).
void Con_CloseImmediately();
