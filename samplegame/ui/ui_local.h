// The sample user interface's own declarations.
//
// A main menu of four items: start the sample map, connect to an address
// typed into the menu, list the servers, quit (the single-player program,
// which opens no socket, has the first and the last). That program's
// further menus (the pre-game menu, the notebook, the popup, the hint books,
// the briefing, ...) are one page each, a title and how to leave it. It draws through the renderer's 2D calls with
// the "white" shader only (its letters are built from small squares), so it
// needs no data files, and is driven by the arrow keys, Enter, typed
// characters and the mouse.
#pragma once

#include "client/keycodes.h"
#include "client/ui_interface.h"

// The engine's system-call function, set once by dllEntry.
extern vmSystemCall_t uiSyscall;

// The module is built once for each program; the single-player build shows
// that program's further menus and leaves out what needs the network.
#if defined(ZALN_FLAVOUR_SP)
inline constexpr bool UI_SINGLE_PLAYER = true;
#else
inline constexpr bool UI_SINGLE_PLAYER = false;
#endif

// One system call with up to fifteen arguments; the unused words are 0.
template <typename... Args>
inline vmWord_t UI_Syscall(uiSysCall_t number, Args... args) {
    static_assert(sizeof...(Args) <= VM_SYSCALL_ARGS, "a system call takes at most fifteen arguments");
    vmWord_t w[VM_SYSCALL_ARGS] = {VM_ToWord(args)...};
    return uiSyscall(UI_CallNumber(number), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12],
                     w[13], w[14]);
}

// ---------------------------------------------------------------------------
// Drawing on the virtual screen of 640 x 480 units (ui_draw.cpp)

inline constexpr float UI_SCREEN_WIDTH = 640.0f;
inline constexpr float UI_SCREEN_HEIGHT = 480.0f;
// A letter is 5 x 7 cells; each cell is this many units at scale 1.
inline constexpr float UI_CELL = 2.0f;

// The colours of every page.
inline constexpr float UI_BACKGROUND_COLOUR[4] = {0.05f, 0.08f, 0.20f, 1.0f};
inline constexpr float UI_ITEM_COLOUR[4] = {0.20f, 0.25f, 0.45f, 1.0f};
inline constexpr float UI_SELECTED_COLOUR[4] = {0.85f, 0.55f, 0.10f, 1.0f};
inline constexpr float UI_TEXT_COLOUR[4] = {1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float UI_END_COLOUR[4] = {0.35f, 0.05f, 0.05f, 1.0f};   // the end-of-game page
inline constexpr float UI_PAGE_COLOUR[4] = {0.08f, 0.40f, 0.16f, 1.0f};  // the single-player program's pages

// Reads the video size and registers the shader the menu draws with.
void UI_InitDrawing();
void UI_FillRect(float x, float y, float w, float h, const float *colour);
// Text in upper-case letters, digits and a few signs; other characters
// draw as blanks. Each letter advances 6 cells times scale.
void UI_DrawText(float x, float y, float scale, const char *text, const float *colour);
float UI_TextWidth(const char *text, float scale);

// ---------------------------------------------------------------------------
// The main menu's items (ui_menu.cpp)

inline constexpr int UI_MAX_MENU_ITEMS = 8;

struct uiMenuItemDef_t {
    char label[32];
    char command[64];
    int isField;         // the typed text follows the command
    char fieldText[48];
};

struct uiMenuDef_t {
    char title[32];
    float itemHeight;
    float itemSpacing;
    int itemCount;
    uiMenuItemDef_t items[UI_MAX_MENU_ITEMS];
};

// The menu the module has without any file.
void UI_BuiltInMenu(uiMenuDef_t *menu);
// Takes out of the menu the items that need the network (connecting to an
// address, the server list): the single-player program opens no socket.
void UI_DropNetworkItems(uiMenuDef_t *menu);
// Reads a menu script; on any error (told with its file and line) the menu
// is left as it was and the answer is false.
bool UI_LoadMenu(const char *fileName, uiMenuDef_t *menu);

// ---------------------------------------------------------------------------
// The server list page (ui_servers.cpp), opened by the "ui_servers" command

bool UI_ServersOpen();
// Loads the engine's server cache, asks the master and the local network
// for servers and shows the page.
void UI_OpenServers();
// Closes the page, saving the server cache when it was open.
void UI_CloseServers();
// Arrows choose a server, Enter connects to it, Escape goes back.
void UI_ServersKey(int key);
void UI_DrawServers();
