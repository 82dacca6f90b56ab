// The console window's private interface: the software drawing back end that
// lets Dear ImGui run over a plain SDL window and SDL renderer.
//
// The back end feeds SDL's window, keyboard, text and mouse events to the GUI
// and draws each finished GUI frame by rasterising its triangle lists into a
// 32-bit pixel buffer (A in bits 24-31, R 16-23, G 8-15, B 0-7), which it
// copies into an SDL streaming texture and presents. One back-end object
// exists for the whole run; DImGuiSdl_Init binds it to the console window.
#pragma once

#include <SDL.h>

#include <cstdint>

struct ImDrawData;

// Window states as the back end follows them from the window's own events;
// the console window uses the same numbers for its visibility state.
enum dimguiWindowState_t {
    DIMGUI_STATE_UNKNOWN = 0,
    DIMGUI_STATE_HIDDEN = 1,
    DIMGUI_STATE_SHOWN = 2,
    DIMGUI_STATE_MINIMISED = 3,
};

// Mouse buttons pressed since the last frame.
inline constexpr unsigned DIMGUI_BUTTON_LEFT = 1;
inline constexpr unsigned DIMGUI_BUTTON_RIGHT = 2;
inline constexpr unsigned DIMGUI_BUTTON_MIDDLE = 4;

// Binds the back end to a window that has an SDL renderer; needs a current GUI
// context. On failure DImGuiSdl_ErrorText tells why.
bool DImGuiSdl_Init(SDL_Window *window);
// Releases the binding: window, renderer and texture, the pixel buffer.
void DImGuiSdl_Shutdown();
void DImGuiSdl_HandleEvent(const SDL_Event &event);
// Hands the mouse buttons to the GUI and starts a GUI frame.
void DImGuiSdl_NewFrame();
// Rasterises a finished GUI frame into the pixel buffer.
void DImGuiSdl_RenderDrawData(const ImDrawData *drawData);
// Copies the pixel buffer into the texture and presents it.
void DImGuiSdl_Present();

int DImGuiSdl_WindowState();
bool DImGuiSdl_QuitRequested();
void DImGuiSdl_ClearQuitRequest();
const char *DImGuiSdl_ErrorText();
// The pixel buffer of the bound window (null and 0 × 0 when unbound).
const uint32_t *DImGuiSdl_PixelBuffer(int *width, int *height);

// Wraps the GUI's RGBA font-atlas pixels in a surface without copying them;
// null unless width and height are positive. The surface is the texture
// identifier of every GUI draw command.
SDL_Surface *DImGuiSdl_CreateFontSurface(int width, int height, void *pixels);

// Clipboard callbacks handed to the GUI.
const char *DImGuiSdl_GetClipboard(void *userData);
void DImGuiSdl_SetClipboard(void *userData, const char *text);

// The console window's side of the event pump (the rest of its interface is
// in platform/platform.h).
// Gives an SDL event to the GUI back end when the window exists.
void ConWin_HandleEvent(const SDL_Event &event);
// Follows the window's state and draws a frame when the window wants one
// (ConWin_MsecUntilWantedFrame is 0).
void ConWin_Update();
// The text typed since the last take, each line ended by "\n", or null; the
// text stays valid until the next take.
const char *ConWin_TakeInput();

// Console-window internals that the tests drive.
bool ConWin_Exists();
// The console window's SDL window identifier (0 without a window).
uint32_t ConWin_WindowID();
// The error text (empty in normal operation).
const char *ConWin_ErrorText();
int ConWin_State();
// Runs one frame as ConWin_Update does when the window is shown; returns
// whether the window asked to close.
bool ConWin_Frame();
// The log's lines (oldest first) and their count.
int ConWin_LogLineCount();
const char *ConWin_LogLine(int index);
// The creation error text of the last ConWin_Create.
const char *ConWin_CreationError();
