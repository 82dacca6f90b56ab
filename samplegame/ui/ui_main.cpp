// The sample user interface: the module's two exports, its main menu and,
// in the single-player program, one page for each of that program's further
// menus.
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

constexpr float kItemX = 120.0f;
constexpr float kFirstItemY = 200.0f;
constexpr float kItemWidth = 400.0f;

const float kCursorColour[4] = {1.0f, 1.0f, 0.0f, 1.0f};

struct menuState_t {
    int activeMenu;
    int selected;
    float cursorX, cursorY;
    uiMenuDef_t menu;
    int clickSound;
};
menuState_t ui;

void Print(const char *text) { UI_Syscall(UISYS_PRINT, text); }

int Catchers() { return static_cast<int>(UI_Syscall(UISYS_KEY_GET_CATCHER)); }

// A page of the single-player program: a menu the engine opens by number
// (from the client game by name, or the "notebook" command), shown as its
// title and how to leave it, in the keys the engine lets reach it.
struct uiPage_t {
    int menu;
    const char *title;
    const char *hint;
};

constexpr uiPage_t kPages[] = {
    {SP_UIMENU_PREGAME, "PRE-GAME", "CLICK TO START"},  // only the first mouse button reaches it
    {SP_UIMENU_NOTEBOOK, "NOTEBOOK", "PRESS ESCAPE"},   // the key bound to "notebook" comes as Escape
    {SP_UIMENU_POPUP, "POPUP", "PRESS ANY KEY"},         // every key comes as Escape
    {SP_UIMENU_HBOOK1, "HINT BOOK 1", "PRESS ESCAPE"},
    {SP_UIMENU_HBOOK1 + 1, "HINT BOOK 2", "PRESS ESCAPE"},
    {SP_UIMENU_HBOOK1 + 2, "HINT BOOK 3", "PRESS ESCAPE"},
    {SP_UIMENU_PICKTEAM, "PICK TEAM", "PRESS ESCAPE"},
    {SP_UIMENU_PICKPLAYER, "PICK PLAYER", "PRESS ESCAPE"},
    {SP_UIMENU_QUICKMESSAGE, "QUICK MESSAGE", "PRESS ESCAPE"},
    {SP_UIMENU_LIMBO, "LIMBO", "PRESS ESCAPE"},
    {SP_UIMENU_BRIEFING, "BRIEFING", "PRESS ESCAPE"},
};

// The page of a menu number, or null (every number, in the other programs).
const uiPage_t *PageOf(int menu) {
    if constexpr (UI_SINGLE_PLAYER) {
        for (const uiPage_t &page : kPages) {
            if (page.menu == menu) return &page;
        }
    }
    return nullptr;
}

void ClosePage() {
    char line[64];
    std::snprintf(line, sizeof(line), "ui: menu %d closed\n", ui.activeMenu);
    ui.activeMenu = UIMENU_CLOSED;
    UI_Syscall(UISYS_KEY_SET_CATCHER, Catchers() & ~CATCHER_UI);
    Print(line);
}

void OpenMenu(int menu) {
    if (const uiPage_t *page = PageOf(menu)) {
        if (ui.activeMenu == menu) return;
        UI_CloseServers();
        ui.activeMenu = menu;
        UI_Syscall(UISYS_KEY_SET_CATCHER, Catchers() | CATCHER_UI);
        char line[64];
        std::snprintf(line, sizeof(line), "ui: menu %d %s\n", menu, page->title);
        Print(line);
        return;
    }
    if (menu != UIMENU_FRONT && menu != UIMENU_GAME_ESCAPE && menu != UIMENU_ENDGAME) {
        UI_CloseServers();
        ui.activeMenu = UIMENU_CLOSED;
        UI_Syscall(UISYS_KEY_SET_CATCHER, Catchers() & ~CATCHER_UI);
        return;
    }
    // The client asks for the main menu on every frame while disconnected:
    // only a change of menu starts it afresh.
    if (ui.activeMenu == menu) return;
    ui.activeMenu = menu;
    ui.selected = 0;
    UI_Syscall(UISYS_KEY_SET_CATCHER, Catchers() | CATCHER_UI);
    if (menu == UIMENU_FRONT) UI_Syscall(UISYS_S_START_BACKGROUND_TRACK, "music/sample", "music/sample");
    if (menu == UIMENU_ENDGAME) Print("ui: end of game\n");
}

// The end of the game: one page until a key leads back to the main menu.
void DrawEndScreen() {
    UI_FillRect(0, 0, UI_SCREEN_WIDTH, UI_SCREEN_HEIGHT, UI_END_COLOUR);
    const char *title = "GAME OVER";
    UI_DrawText((UI_SCREEN_WIDTH - UI_TextWidth(title, 4.0f)) / 2, 180.0f, 4.0f, title, UI_TEXT_COLOUR);
    const char *hint = "PRESS ENTER";
    UI_DrawText((UI_SCREEN_WIDTH - UI_TextWidth(hint, 1.0f)) / 2, 300.0f, 1.0f, hint, UI_TEXT_COLOUR);
}

// A page over whatever is behind it: its title and how to leave it.
void DrawPage(const uiPage_t &page) {
    UI_FillRect(120.0f, 150.0f, 400.0f, 180.0f, UI_PAGE_COLOUR);
    UI_DrawText((UI_SCREEN_WIDTH - UI_TextWidth(page.title, 3.0f)) / 2, 180.0f, 3.0f, page.title, UI_TEXT_COLOUR);
    UI_DrawText((UI_SCREEN_WIDTH - UI_TextWidth(page.hint, 1.0f)) / 2, 290.0f, 1.0f, page.hint, UI_TEXT_COLOUR);
}

void Activate(int index) {
    UI_Syscall(UISYS_S_START_LOCAL_SOUND, ui.clickSound, 6);
    const uiMenuItemDef_t &item = ui.menu.items[index];
    char command[sizeof(item.command) + sizeof(item.fieldText) + 2];
    if (item.isField) std::snprintf(command, sizeof(command), "%s %s\n", item.command, item.fieldText);
    else std::snprintf(command, sizeof(command), "%s\n", item.command);
    UI_Syscall(UISYS_EXECUTE_TEXT, static_cast<int>(EXEC_WHEN_APPEND), command);
}

float ItemY(int index) { return kFirstItemY + index * ui.menu.itemSpacing; }

// The item under the mouse cursor, or -1.
int ItemAtCursor() {
    for (int i = 0; i < ui.menu.itemCount; i++) {
        const float y = ItemY(i);
        if (ui.cursorX >= kItemX && ui.cursorX < kItemX + kItemWidth && ui.cursorY >= y &&
            ui.cursorY < y + ui.menu.itemHeight)
            return i;
    }
    return -1;
}

// Only what an address holds is typed into a field: its text becomes part
// of a command line.
bool AddressCharacter(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == ':' ||
           c == '-' || c == '_' || c == '[' || c == ']';
}

void TypeCharacter(int c) {
    uiMenuItemDef_t &item = ui.menu.items[ui.selected];
    if (!item.isField) return;
    const size_t length = std::strlen(item.fieldText);
    if (c == '\b') {
        if (length) item.fieldText[length - 1] = 0;
    } else if (AddressCharacter(c) && length + 1 < sizeof(item.fieldText)) {
        item.fieldText[length] = static_cast<char>(c);
        item.fieldText[length + 1] = 0;
    }
}

void KeyEvent(int key, int down) {
    if (!down || ui.activeMenu == UIMENU_CLOSED) return;
    if (ui.activeMenu == UIMENU_ENDGAME) {
        if (key == K_ENTER || key == K_ESCAPE || key == K_MOUSE1) OpenMenu(UIMENU_FRONT);
        return;
    }
    if (PageOf(ui.activeMenu)) {
        // No page takes typed text. Each key that reaches one is told, so
        // that the engine's rules for these menus can be followed.
        if (key & UI_CHARACTER_BIT) return;
        char line[64];
        std::snprintf(line, sizeof(line), "ui: menu %d key %d\n", ui.activeMenu, key);
        Print(line);
        if (key == K_ESCAPE || (ui.activeMenu == SP_UIMENU_PREGAME && key == K_MOUSE1)) ClosePage();
        return;
    }
    if (UI_ServersOpen()) {
        if (!(key & UI_CHARACTER_BIT)) UI_ServersKey(key);
        return;
    }
    if (key & UI_CHARACTER_BIT) {
        TypeCharacter(key & ~UI_CHARACTER_BIT);
        return;
    }
    switch (key) {
    case K_UPARROW: ui.selected = (ui.selected + ui.menu.itemCount - 1) % ui.menu.itemCount; break;
    case K_DOWNARROW:
    case K_TAB: ui.selected = (ui.selected + 1) % ui.menu.itemCount; break;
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
    if (ui.activeMenu == UIMENU_ENDGAME) {
        DrawEndScreen();
        UI_FillRect(ui.cursorX, ui.cursorY, 6.0f, 6.0f, kCursorColour);
        return;
    }
    if (const uiPage_t *page = PageOf(ui.activeMenu)) {
        DrawPage(*page);
        UI_FillRect(ui.cursorX, ui.cursorY, 6.0f, 6.0f, kCursorColour);
        return;
    }
    if (UI_ServersOpen()) {
        UI_DrawServers();
        return;
    }
    if (ui.activeMenu == UIMENU_FRONT) UI_FillRect(0, 0, UI_SCREEN_WIDTH, UI_SCREEN_HEIGHT, UI_BACKGROUND_COLOUR);
    UI_DrawText(kItemX, 80.0f, 3.0f, ui.menu.title, UI_TEXT_COLOUR);
    const float textInset = (ui.menu.itemHeight - 7 * UI_CELL) / 2;
    for (int i = 0; i < ui.menu.itemCount; i++) {
        const uiMenuItemDef_t &item = ui.menu.items[i];
        const float y = ItemY(i);
        UI_FillRect(kItemX, y, kItemWidth, ui.menu.itemHeight, i == ui.selected ? UI_SELECTED_COLOUR : UI_ITEM_COLOUR);
        // Labels are written in English; the engine gives them in the
        // player's language. A field's typed text is never translated.
        char translated[UI_TRANSLATION_BYTES];
        // (The single-player program translates nothing.)
        if (UI_CallNumber(UISYS_TRANSLATE_STRING) >= 0) {
            UI_Syscall(UISYS_TRANSLATE_STRING, item.label, translated);
        } else {
            std::snprintf(translated, sizeof(translated), "%s", item.label);
        }
        char label[UI_TRANSLATION_BYTES + sizeof(item.fieldText)];
        std::snprintf(label, sizeof(label), "%s%s", translated, item.isField ? item.fieldText : "");
        UI_DrawText(kItemX + 12.0f, y + textInset, 1.0f, label, UI_TEXT_COLOUR);
    }
    UI_FillRect(ui.cursorX, ui.cursorY, 6.0f, 6.0f, kCursorColour);
}

void DrawConnectScreen(int overlay) {
    uiClientStateRecord_t state{};
    UI_Syscall(UISYS_GET_CLIENT_STATE, &state);
    if (!overlay) UI_FillRect(0, 0, UI_SCREEN_WIDTH, UI_SCREEN_HEIGHT, UI_BACKGROUND_COLOUR);
    char line[UI_CLIENT_STATE_TEXT + 32];
    std::snprintf(line, sizeof(line), "CONNECTING TO %s", state.serverName);
    UI_DrawText(40.0f, 220.0f, 1.0f, line, UI_TEXT_COLOUR);
}

// The module's own commands; the engine offers it every command no one
// else knows.
int ConsoleCommand() {
    char name[32];
    UI_Syscall(UISYS_ARGV, 0, name, static_cast<int>(sizeof(name)));
    // The single-player program has no network to list servers of.
    if (UI_SINGLE_PLAYER || std::strcmp(name, "ui_servers") != 0) return 0;
    UI_OpenServers();
    return 1;
}

void Init() {
    ui = menuState_t{};
    ui.cursorX = UI_SCREEN_WIDTH / 2;
    ui.cursorY = UI_SCREEN_HEIGHT / 2;
    UI_BuiltInMenu(&ui.menu);
    if (!UI_LoadMenu("ui/main.menu", &ui.menu)) Print("ui: the built-in menu\n");
    if constexpr (UI_SINGLE_PLAYER) {
        UI_DropNetworkItems(&ui.menu);
        // A script of network items alone leaves the built-in menu's others.
        if (!ui.menu.itemCount) {
            UI_BuiltInMenu(&ui.menu);
            UI_DropNetworkItems(&ui.menu);
        }
    }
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
    case UIENTRY_SHUTDOWN:
        UI_CloseServers();
        Print("ui: shut down\n");
        return 0;
    case UIENTRY_KEY_EVENT: KeyEvent(static_cast<int>(a0), static_cast<int>(a1)); return 0;
    case UIENTRY_MOUSE_EVENT: MouseEvent(static_cast<int>(a0), static_cast<int>(a1)); return 0;
    case UIENTRY_REFRESH: Refresh(); return 0;
    case UIENTRY_IS_FULLSCREEN: return ui.activeMenu == UIMENU_FRONT || ui.activeMenu == UIMENU_ENDGAME;
    case UIENTRY_SET_ACTIVE_MENU: OpenMenu(static_cast<int>(a0)); return 0;
    case UIENTRY_GET_ACTIVE_MENU: return ui.activeMenu;
    case UIENTRY_CONSOLE_COMMAND: return ConsoleCommand();
    case UIENTRY_DRAW_CONNECT_SCREEN: DrawConnectScreen(static_cast<int>(a0)); return 0;
    case UIENTRY_CHECK_EXEC_KEY: return 0;
    default: return 0;
    }
}
