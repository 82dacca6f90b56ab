// The sample user interface: the module's two exports and its main menu.
#include <cstdio>
#include <cstring>

#include "common/cmd.h"   // execWhen_t
#include "samplegame/ui/ui_local.h"

#if defined(_WIN32)
#define UI_EXPORT extern "C" __declspec(dllexport)
#else
#define UI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

vmSystemCall_t uiSyscall;

namespace {

enum menuItem_t { ITEM_START_MAP, ITEM_CONNECT, ITEM_QUIT, ITEM_COUNT };

const char *const kItemLabels[ITEM_COUNT] = {"START SAMPLE MAP", "CONNECT TO ", "QUIT"};

constexpr int kAddressChars = 47;
constexpr float kItemX = 120.0f;
constexpr float kFirstItemY = 200.0f;
constexpr float kItemSpacing = 50.0f;
constexpr float kItemHeight = 36.0f;
constexpr float kItemWidth = 400.0f;

const float kBackground[4] = {0.05f, 0.08f, 0.20f, 1.0f};
const float kItemColour[4] = {0.20f, 0.25f, 0.45f, 1.0f};
const float kSelectedColour[4] = {0.85f, 0.55f, 0.10f, 1.0f};
const float kTextColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kCursorColour[4] = {1.0f, 1.0f, 0.0f, 1.0f};

struct menuState_t {
    int activeMenu;
    int selected;
    float cursorX, cursorY;
    char address[kAddressChars + 1];
    int clickSound;
};
menuState_t ui;

void Print(const char *text) { UI_Syscall(UISYS_PRINT, text); }

int Catchers() { return static_cast<int>(UI_Syscall(UISYS_KEY_GET_CATCHER)); }

void OpenMenu(int menu) {
    if (menu != UIMENU_FRONT && menu != UIMENU_GAME_ESCAPE) {
        ui.activeMenu = UIMENU_CLOSED;
        UI_Syscall(UISYS_KEY_SET_CATCHER, Catchers() & ~CATCHER_UI);
        return;
    }
    // The client asks for the main menu on every frame while disconnected:
    // only a change of menu starts it afresh.
    if (ui.activeMenu == menu) return;
    ui.activeMenu = menu;
    ui.selected = ITEM_START_MAP;
    UI_Syscall(UISYS_KEY_SET_CATCHER, Catchers() | CATCHER_UI);
    if (menu == UIMENU_FRONT) UI_Syscall(UISYS_S_START_BACKGROUND_TRACK, "music/sample", "music/sample");
}

void Activate(int item) {
    UI_Syscall(UISYS_S_START_LOCAL_SOUND, ui.clickSound, 6);
    char command[kAddressChars + 16];
    switch (item) {
    case ITEM_START_MAP: std::snprintf(command, sizeof(command), "map sample\n"); break;
    case ITEM_CONNECT: std::snprintf(command, sizeof(command), "connect %s\n", ui.address); break;
    default: std::snprintf(command, sizeof(command), "quit\n"); break;
    }
    UI_Syscall(UISYS_EXECUTE_TEXT, static_cast<int>(EXEC_WHEN_APPEND), command);
}

// The item under the mouse cursor, or -1.
int ItemAtCursor() {
    for (int i = 0; i < ITEM_COUNT; i++) {
        const float y = kFirstItemY + i * kItemSpacing;
        if (ui.cursorX >= kItemX && ui.cursorX < kItemX + kItemWidth && ui.cursorY >= y &&
            ui.cursorY < y + kItemHeight)
            return i;
    }
    return -1;
}

void TypeCharacter(int c) {
    if (ui.selected != ITEM_CONNECT) return;
    const size_t length = std::strlen(ui.address);
    if (c == '\b') {
        if (length) ui.address[length - 1] = 0;
    } else if (c > ' ' && c < 127 && length < kAddressChars) {
        ui.address[length] = static_cast<char>(c);
        ui.address[length + 1] = 0;
    }
}

void KeyEvent(int key, int down) {
    if (!down || ui.activeMenu == UIMENU_CLOSED) return;
    if (key & UI_CHARACTER_BIT) {
        TypeCharacter(key & ~UI_CHARACTER_BIT);
        return;
    }
    switch (key) {
    case K_UPARROW: ui.selected = (ui.selected + ITEM_COUNT - 1) % ITEM_COUNT; break;
    case K_DOWNARROW:
    case K_TAB: ui.selected = (ui.selected + 1) % ITEM_COUNT; break;
    case K_ENTER: Activate(ui.selected); break;
    case K_MOUSE1: {
        const int item = ItemAtCursor();
        if (item >= 0) {
            ui.selected = item;
            Activate(item);
        }
        break;
    }
    case K_ESCAPE:
        if (ui.activeMenu == UIMENU_GAME_ESCAPE) OpenMenu(UIMENU_CLOSED);
        break;
    default: break;
    }
}

void MouseEvent(int dx, int dy) {
    ui.cursorX += dx;
    ui.cursorY += dy;
    if (ui.cursorX < 0) ui.cursorX = 0;
    if (ui.cursorY < 0) ui.cursorY = 0;
    if (ui.cursorX > UI_SCREEN_WIDTH - 1) ui.cursorX = UI_SCREEN_WIDTH - 1;
    if (ui.cursorY > UI_SCREEN_HEIGHT - 1) ui.cursorY = UI_SCREEN_HEIGHT - 1;
    const int item = ItemAtCursor();
    if (item >= 0) ui.selected = item;
}

void Refresh() {
    if (ui.activeMenu == UIMENU_CLOSED) return;
    if (ui.activeMenu == UIMENU_FRONT) UI_FillRect(0, 0, UI_SCREEN_WIDTH, UI_SCREEN_HEIGHT, kBackground);
    UI_DrawText(kItemX, 80.0f, 3.0f, "ZALN", kTextColour);
    for (int i = 0; i < ITEM_COUNT; i++) {
        const float y = kFirstItemY + i * kItemSpacing;
        UI_FillRect(kItemX, y, kItemWidth, kItemHeight, i == ui.selected ? kSelectedColour : kItemColour);
        char label[64];
        std::snprintf(label, sizeof(label), "%s%s", kItemLabels[i], i == ITEM_CONNECT ? ui.address : "");
        UI_DrawText(kItemX + 12.0f, y + 11.0f, 1.0f, label, kTextColour);
    }
    UI_FillRect(ui.cursorX, ui.cursorY, 6.0f, 6.0f, kCursorColour);
}

void DrawConnectScreen(int overlay) {
    uiClientStateRecord_t state{};
    UI_Syscall(UISYS_GET_CLIENT_STATE, &state);
    if (!overlay) UI_FillRect(0, 0, UI_SCREEN_WIDTH, UI_SCREEN_HEIGHT, kBackground);
    char line[UI_CLIENT_STATE_TEXT + 32];
    std::snprintf(line, sizeof(line), "CONNECTING TO %s", state.serverName);
    UI_DrawText(40.0f, 220.0f, 1.0f, line, kTextColour);
}

void Init() {
    ui = menuState_t{};
    ui.cursorX = UI_SCREEN_WIDTH / 2;
    ui.cursorY = UI_SCREEN_HEIGHT / 2;
    std::snprintf(ui.address, sizeof(ui.address), "127.0.0.1");
    UI_InitDrawing();
    ui.clickSound = static_cast<int>(UI_Syscall(UISYS_S_REGISTER_SOUND, "sound/sample/click.wav"));
    Print("ui: sample menu ready\n");
}

}  // namespace

UI_EXPORT void dllEntry(vmSystemCall_t systemCalls) { uiSyscall = systemCalls; }

UI_EXPORT vmWord_t vmMain(int command, vmWord_t a0, vmWord_t a1, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t,
                          vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t) {
    switch (command) {
    case UIENTRY_GET_API_VERSION: return UI_API_VERSION;
    case UIENTRY_INIT: Init(); return 0;
    case UIENTRY_SHUTDOWN: Print("ui: shut down\n"); return 0;
    case UIENTRY_KEY_EVENT: KeyEvent(static_cast<int>(a0), static_cast<int>(a1)); return 0;
    case UIENTRY_MOUSE_EVENT: MouseEvent(static_cast<int>(a0), static_cast<int>(a1)); return 0;
    case UIENTRY_REFRESH: Refresh(); return 0;
    case UIENTRY_IS_FULLSCREEN: return ui.activeMenu == UIMENU_FRONT;
    case UIENTRY_SET_ACTIVE_MENU: OpenMenu(static_cast<int>(a0)); return 0;
    case UIENTRY_GET_ACTIVE_MENU: return ui.activeMenu;
    case UIENTRY_CONSOLE_COMMAND: return 0;
    case UIENTRY_DRAW_CONNECT_SCREEN: DrawConnectScreen(static_cast<int>(a0)); return 0;
    case UIENTRY_CHECK_EXEC_KEY: return 0;
    default: return 0;
    }
}
