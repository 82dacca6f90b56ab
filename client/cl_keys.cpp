// Key events and bindings.
//
// Every key press and release reaches Key_HandleEvent and every typed
// character Key_HandleChar. A key goes to the console line, the user
// interface, the chat line or the client game when one of them holds the
// keyboard (the key-catcher bits), else to its binding: a bound command that
// starts with '+' is queued with the key number and the event time, and its
// '-' twin on release, so that the button commands can measure how long the
// key was held.
#include "client/cl_local.h"
#include "platform/platform.h"
#include "sound/sound.h"

namespace {

struct keyState_t {
    int down;        // 1 while held
    int repeats;     // key-down events since pressed; 0 while up
    char *binding;   // zone text; null when never bound, "" after "unbind"
};

struct keyLayer_t {
    keyState_t keys[MAX_KEYS];
    int keysDown;
    int catchers;
    int overstrike;

    editField_t consoleField;
    int consoleFieldWidth = CONSOLE_FIELD_DEFAULT_WIDTH;
    editField_t history[CONSOLE_HISTORY_LINES];
    int nextHistoryLine;
    int historyLine;

    editField_t chatField;
    int chatTarget = -1;
    int chatTeam;
    int chatLimbo;
};
keyLayer_t kl;

bool ValidKey(int key) { return key >= 0 && key < MAX_KEYS; }

bool KeyHeld(int key) { return kl.keys[key].down != 0; }

bool BindingIs(int key, const char *text) {
    const char *binding = kl.keys[key].binding;
    return binding && !Ko_strcmpnocase(binding, text);
}

// ---------------------------------------------------------------------------
// Console and chat lines

void ResetConsoleField() {
    EditField_Reset(&kl.consoleField);
    kl.consoleField.widthInChars = kl.consoleFieldWidth;
}

void ShowHistoryLine() {
    kl.consoleField = kl.history[static_cast<unsigned>(kl.historyLine) % CONSOLE_HISTORY_LINES];
}

void SubmitConsoleLine() {
    editField_t &field = kl.consoleField;
    const int state = CL_ConnectionState();
    const bool slashed = field.buffer[0] == '\\' || field.buffer[0] == '/';
    // Outside a game a line is a command even without its slash.
    if (state != CONN_ACTIVE && !slashed) {
        const size_t len = std::strlen(field.buffer);
        if (len < EDIT_LINE_CHARS) {
            std::memmove(field.buffer + 1, field.buffer, len + 1);
            field.buffer[0] = '\\';
            field.cursor++;
        }
    }
    Com_PrintMessage("]%s\n", field.buffer);
    if (!field.buffer[0]) return;

    if (field.buffer[0] == '\\' || field.buffer[0] == '/') {
        Cbuf_AddText(field.buffer + 1);
    } else if (state == CONN_ACTIVE) {
        Cbuf_AddText("cmd say ");
        Cbuf_AddText(field.buffer);
    } else {
        Cbuf_AddText(field.buffer);
    }
    Cbuf_AddText("\n");

    kl.history[static_cast<unsigned>(kl.nextHistoryLine) % CONSOLE_HISTORY_LINES] = field;
    kl.nextHistoryLine++;
    kl.historyLine = kl.nextHistoryLine;
    ResetConsoleField();
    if (state == CONN_DISCONNECTED) SCR_UpdateScreen();
}

void ConsoleLineKey(int key) {
    const bool ctrl = KeyHeld(K_CTRL);
    const bool shift = KeyHeld(K_SHIFT);

    if (key == 'l' && ctrl) {
        Cbuf_AddText("clear\n");
        return;
    }
    if (key == K_ENTER || key == K_KP_ENTER) {
        SubmitConsoleLine();
        return;
    }
    if (key == K_TAB) {
        Field_CompleteCommand(&kl.consoleField);
        return;
    }
    if (key == K_UPARROW || key == K_KP_UPARROW || (key == 'p' && ctrl) || (key == K_MWHEELUP && shift)) {
        if (kl.nextHistoryLine - kl.historyLine < CONSOLE_HISTORY_LINES && kl.historyLine > 0) {
            kl.historyLine--;
            ShowHistoryLine();
        }
        return;
    }
    if (key == K_DOWNARROW || key == K_KP_DOWNARROW || (key == 'n' && ctrl) || (key == K_MWHEELDOWN && shift)) {
        if (kl.historyLine != kl.nextHistoryLine) {
            kl.historyLine++;
            ShowHistoryLine();
        }
        return;
    }
    if (key == K_PGUP || key == K_MWHEELUP) {
        const int steps = key == K_MWHEELUP && ctrl ? 3 : 1;
        for (int i = 0; i < steps; i++) Con_PageUp();
        return;
    }
    if (key == K_PGDN || key == K_MWHEELDOWN) {
        const int steps = key == K_MWHEELDOWN && ctrl ? 3 : 1;
        for (int i = 0; i < steps; i++) Con_PageDown();
        return;
    }
    if (key == K_HOME && ctrl) {
        Con_Top();
        return;
    }
    if (key == K_END && ctrl) {
        Con_Bottom();
        return;
    }
    Field_EditKey(&kl.consoleField, key);
}

void ChatKey(int key) {
    if (key == K_ENTER || key == K_KP_ENTER) {
        const char *text = kl.chatField.buffer;
        if (text[0] && CL_ConnectionState() == CONN_ACTIVE) {
            char command[MAX_STRING_CHARS];
            if (kl.chatTarget != -1) Com_sprintf(command, sizeof(command), "tell %i \"%s\"\n", kl.chatTarget, text);
            else if (kl.chatTeam) Com_sprintf(command, sizeof(command), "say_team \"%s\"\n", text);
            else if (kl.chatLimbo) Com_sprintf(command, sizeof(command), "say_limbo \"%s\"\n", text);
            else Com_sprintf(command, sizeof(command), "say \"%s\"\n", text);
            CL_QueueReliableCommand(command);
        }
        Key_CloseChat();
        return;
    }
    if (key == K_ESCAPE) {
        Key_CloseChat();
        return;
    }
    Field_EditKey(&kl.chatField, key);
}

// ---------------------------------------------------------------------------
// Events

// Keys that end a mission-statistics or wait-for-fire screen: any press
// closes the console and clears the buttons; only the fire key ends it.
// Answers whether the press was used up.
bool HandleWaitScreens(int key) {
    const bool waitForFire = Cvar_IntegerOf("cl_waitForFire") != 0;
    const bool missionStats = std::strlen(Cvar_StringOf("g_missionStats")) >= 2;
    if (!waitForFire && !missionStats) return false;
    if (kl.catchers & CATCHER_CONSOLE) Con_ToggleConsole_f();
    IN_ClearButtons();
    if (BindingIs(key, "+attack")) {
        if (waitForFire) {
            Cvar_ForceSet("g_missionStats", "xx");
            Cvar_ForceSet("cl_waitForFire", "0");
        } else {
            Cvar_ForceSet("com_expectedhunkusage", "-1");
            Cvar_ForceSet("g_missionStats", "0");
        }
    }
    return true;
}

// The user interface's active menu, asked for once per event while it holds
// the keyboard (single-player program); UIMENU_CLOSED otherwise.
int ActiveUiMenu() {
    if (!(kl.catchers & CATCHER_UI) || !CL_UiLoaded()) return UIMENU_CLOSED;
    return CL_UiCall(UIENTRY_GET_ACTIVE_MENU, 0, 0);
}

void HandleEscapePress(int menu) {
    if (kl.catchers & CATCHER_CHAT) {
        Key_CloseChat();
    } else if (kl.catchers & CATCHER_CGAME) {
        kl.catchers &= ~CATCHER_CGAME;
        if (CL_CgameLoaded()) CL_CgameCall(CGENTRY_EVENT_MODE, 0, 0);
    } else if (kl.catchers & CATCHER_UI) {
        // The single-player pre-game menu cannot be left with Escape.
        if (zaln::kIsSinglePlayer && menu == SP_UIMENU_PREGAME) return;
        if (CL_UiLoaded()) CL_UiCall(UIENTRY_KEY_EVENT, K_ESCAPE, 1);
    } else if (CL_ConnectionState() == CONN_ACTIVE && !CL_DemoPlaying()) {
        if (CL_UiLoaded()) CL_UiCall(UIENTRY_SET_ACTIVE_MENU, UIMENU_GAME_ESCAPE, 0);
    } else {
        CL_Disconnect_f();
        S_HaltAllSounds();
        if (CL_UiLoaded()) CL_UiCall(UIENTRY_SET_ACTIVE_MENU, UIMENU_FRONT, 0);
    }
}

void RunBinding(int key, int time) {
    const char *binding = kl.keys[key].binding;
    if (!binding) {
        if (key >= K_JOY16) Com_PrintMessage("%s is unbound, use controls menu to set.\n", Key_NumberToName(key, 0));
        return;
    }
    if (binding[0] == '+') {
        Cbuf_AddText(va("%s %i %i\n", binding, key, time));
    } else {
        Cbuf_AddText(binding);
        Cbuf_AddText("\n");
    }
}

// A press for the user interface in the single-player program, whose
// active menu was asked for already: any key closes a popup, only the
// first mouse button reaches the pre-game menu, and the key bound to
// "notebook" closes the notebook.
void UiPressSinglePlayer(int key, int menu) {
    if (menu == SP_UIMENU_POPUP) {
        key = K_ESCAPE;
    } else if (menu == SP_UIMENU_PREGAME) {
        if (key != K_MOUSE1) return;
    } else if (menu == SP_UIMENU_NOTEBOOK && BindingIs(key, "notebook")) {
        key = K_ESCAPE;
    }
    if (CL_UiLoaded()) CL_UiCall(UIENTRY_KEY_EVENT, key, 1);
}

void HandlePress(int key, int time, int menu) {
    // The user interface may let some keys through to their bindings (not
    // in the single-player program, which has no such setting).
    bool bypassUi = false;
    if constexpr (!zaln::kIsSinglePlayer) {
        const int bypass = Cvar_IntegerOf("cl_bypassMouseInput");
        if (bypass) {
            if (key >= K_MOUSE1 && key <= K_MOUSE3) bypassUi = bypass == 1;
            else bypassUi = !CL_UiLoaded() || CL_UiCall(UIENTRY_CHECK_EXEC_KEY, key, 0) == 0;
        }
    }

    if (kl.catchers & CATCHER_CONSOLE) {
        ConsoleLineKey(key);
        return;
    }
    if (zaln::kIsSinglePlayer && (kl.catchers & CATCHER_UI)) {
        UiPressSinglePlayer(key, menu);
        return;
    }
    if ((kl.catchers & CATCHER_UI) && !bypassUi) {
        if (!CL_UiLoaded()) return;
        menu = CL_UiCall(UIENTRY_GET_ACTIVE_MENU, 0, 0);
        // The key that opened a menu closes it again.
        if (menu == UIMENU_POPUP || (menu == UIMENU_NOTEBOOK && BindingIs(key, "notebook")) ||
            (menu == UIMENU_HELP && BindingIs(key, "help")))
            key = K_ESCAPE;
        CL_UiCall(UIENTRY_KEY_EVENT, key, 1);
        return;
    }
    if (kl.catchers & CATCHER_CGAME) {
        if (CL_CgameLoaded()) CL_CgameCall(CGENTRY_KEY_EVENT, key, 1);
        return;
    }
    if (kl.catchers & CATCHER_CHAT) {
        ChatKey(key);
        return;
    }
    if (CL_ConnectionState() == CONN_DISCONNECTED) {
        ConsoleLineKey(key);
        return;
    }
    RunBinding(key, time);
}

void HandleRelease(int key, int time) {
    // The release of a button command goes out whoever holds the keyboard,
    // so that a button pressed before the console opened lets go.
    const char *binding = kl.keys[key].binding;
    if (binding && binding[0] == '+') Cbuf_AddText(va("-%s %i %i\n", binding + 1, key, time));
    if ((kl.catchers & CATCHER_UI) && CL_UiLoaded()) CL_UiCall(UIENTRY_KEY_EVENT, key, 0);
    else if ((kl.catchers & CATCHER_CGAME) && CL_CgameLoaded()) CL_CgameCall(CGENTRY_KEY_EVENT, key, 0);
}

// ---------------------------------------------------------------------------
// Commands

void Bind_f() {
    const int argc = Cmd_ArgCount();
    if (argc < 2) {
        Com_PrintMessage("bind <key> [command] : attach a command to a key\n");
        return;
    }
    const int key = Key_NameToNumber(Cmd_ArgAt(1));
    if (key == -1) {
        Com_PrintMessage("\"%s\" isn't a valid key\n", Cmd_ArgAt(1));
        return;
    }
    if (argc == 2) {
        const char *binding = kl.keys[key].binding;
        if (binding) Com_PrintMessage("\"%s\" = \"%s\"\n", Cmd_ArgAt(1), binding);
        else Com_PrintMessage("\"%s\" is not bound\n", Cmd_ArgAt(1));
        return;
    }
    Key_AssignBinding(key, Cmd_JoinedArgsFrom(2));
}

void Unbind_f() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("unbind <key> : remove commands from a key\n");
        return;
    }
    const int key = Key_NameToNumber(Cmd_ArgAt(1));
    if (key == -1) {
        Com_PrintMessage("\"%s\" isn't a valid key\n", Cmd_ArgAt(1));
        return;
    }
    Key_AssignBinding(key, "");
}

void Unbindall_f() {
    for (int key = 0; key < MAX_KEYS; key++)
        if (kl.keys[key].binding) Key_AssignBinding(key, "");
}

void Bindlist_f() {
    for (int key = 0; key < MAX_KEYS; key++) {
        const char *binding = kl.keys[key].binding;
        if (binding && binding[0]) Com_PrintMessage("%s \"%s\"\n", Key_NumberToName(key, 0), binding);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

const char *Key_NumberToName(int key, int translate) {
    static char name[8];
    if (key == -1) return "<KEY NOT FOUND>";
    if (key < 0 || key >= MAX_KEYS) return "<OUT OF RANGE>";
    // Printable characters name themselves; ';' would end a bind line, so
    // the configuration spells it out.
    if (key == 33 || (key >= 35 && key <= 126)) {
        if (key != ';' || translate) {
            name[0] = static_cast<char>(key);
            name[1] = '\0';
            return name;
        }
    }
    if (const char *tableName = Key_TableName(translate ? Cvar_IntegerOf("cl_language") : KEY_LANGUAGE_ENGLISH, key))
        return tableName;
    Com_sprintf(name, sizeof(name), "0x%02x", key);
    return name;
}

int Key_NameToNumber(const char *name) {
    if (!name || !name[0]) return -1;
    if (!name[1]) return static_cast<unsigned char>(name[0]);
    if (name[0] == '0' && name[1] == 'x' && name[2] && name[3] && !name[4]) {
        auto digit = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return 0;
        };
        return digit(name[2]) * 16 + digit(name[3]);
    }
    return Key_TableNumber(name);
}

// ---------------------------------------------------------------------------
// Bindings

const char *Key_BindingOf(int key) {
    if (key == -1) return "";
    if (!ValidKey(key)) return nullptr;
    return kl.keys[key].binding;
}

void Key_CopyBinding(int key, char *buffer, int size) {
    if (!buffer || size < 1) return;
    const char *binding = Key_BindingOf(key);
    Ko_strncpyz(buffer, binding ? binding : "", size);
}

void Key_CopyKeyName(int key, char *buffer, int size) {
    if (!buffer || size < 1) return;
    Ko_strncpyz(buffer, Key_NumberToName(key, 1), size);
}

int Key_KeyForBinding(const char *text) {
    if (!text) return -1;
    for (int key = 0; key < MAX_KEYS; key++)
        if (BindingIs(key, text)) return key;
    return -1;
}

void Key_AssignBinding(int key, const char *text) {
    if (!ValidKey(key) || !text) return;
    char *old = kl.keys[key].binding;
    kl.keys[key].binding = Z_DuplicateString(text);
    if (old) Z_Free(old);
    cvarChangedFlags |= CVF_SAVED;
}

void Key_SaveBindings(int handle) {
    FS_WriteFormatted(handle, "unbindall\n");
    for (int key = 0; key < MAX_KEYS; key++) {
        const char *binding = kl.keys[key].binding;
        if (binding && binding[0]) FS_WriteFormatted(handle, "bind %s \"%s\"\n", Key_NumberToName(key, 0), binding);
    }
}

void Key_RegisterBindCommands() {
    // The lines get their width here until the console sets it up.
    Key_SetConsoleFieldWidth(kl.consoleFieldWidth);
    Cmd_AddCommand("bind", Bind_f);
    Cmd_AddCommand("unbind", Unbind_f);
    Cmd_AddCommand("unbindall", Unbindall_f);
    Cmd_AddCommand("bindlist", Bindlist_f);
}

// ---------------------------------------------------------------------------
// Key state

int Key_IsPressed(int key) { return ValidKey(key) ? kl.keys[key].down : 0; }
int Key_KeysDownCount() { return kl.keysDown; }
int Key_OverstrikeMode() { return kl.overstrike; }
void Key_SetOverstrike(int flag) { kl.overstrike = flag; }
int Key_GetCatchers() { return kl.catchers; }

void Key_SetCatchers(int bits) {
    // The single-player program stores the bits as given, console included.
    if (!zaln::kIsSinglePlayer && (kl.catchers & CATCHER_CONSOLE)) bits |= CATCHER_CONSOLE;
    kl.catchers = bits;
}

void Key_ToggleCatchers(int bits) { kl.catchers ^= bits; }

void Key_ReleaseAll() {
    kl.keysDown = 0;
    for (int key = 0; key < MAX_KEYS; key++)
        if (kl.keys[key].down) Key_HandleEvent(key, 0, 0);
    for (keyState_t &state : kl.keys) {
        state.down = 0;
        state.repeats = 0;
    }
}

void Key_HandleEvent(int key, int down, int time) {
    if (!ValidKey(key)) return;
    keyState_t &state = kl.keys[key];
    state.down = down ? 1 : 0;
    if (down) {
        state.repeats++;
        if (state.repeats == 1) kl.keysDown++;
        // The single-player program has no screens that wait for the fire key.
        if (!zaln::kIsSinglePlayer && HandleWaitScreens(key)) return;
    } else {
        if (kl.keysDown > 0) kl.keysDown--;
        state.repeats = 0;
    }

    // The console keys open and close the console and are nothing else.
    if (key == '`' || key == '~') {
        if (down) Con_ToggleConsole_f();
        return;
    }

    // While the single-player client game flies its camera 0, Enter, Escape
    // and Space ask the server game to end it and every other press is
    // swallowed; releases go on, so that a held button lets go. Over the
    // open console Escape does nothing at all.
    if (zaln::kIsSinglePlayer && cl.cameraRunning) {
        if (!(kl.catchers & (CATCHER_CONSOLE | CATCHER_UI))) {
            if (down) {
                if (key == K_ENTER || key == K_ESCAPE || key == K_SPACE) CL_QueueReliableCommand("cameraInterrupt");
                return;
            }
        } else if ((kl.catchers & CATCHER_CONSOLE) && key == K_ESCAPE) {
            return;
        }
    }

    // Any key ends a demo or a cinematic that nothing else holds keys for.
    if (down && (key < 128 || key == K_MOUSE1) && kl.catchers == 0 &&
        (CL_DemoPlaying() || CL_ConnectionState() == CONN_CINEMATIC)) {
        Cvar_ForceSet("nextdemo", "");
        key = K_ESCAPE;
    }

    const int menu = zaln::kIsSinglePlayer ? ActiveUiMenu() : UIMENU_CLOSED;
    if (!down) {
        HandleRelease(key, time);
        return;
    }
    if (key == K_ESCAPE) {
        HandleEscapePress(menu);
        return;
    }
    HandlePress(key, time, menu);
}

void Key_HandleChar(int ch) {
    if (ch == '`' || ch == '~') return;
    if (kl.catchers & CATCHER_CONSOLE) Field_TypeChar(&kl.consoleField, ch);
    else if (kl.catchers & CATCHER_UI) {
        if (CL_UiLoaded()) CL_UiCall(UIENTRY_KEY_EVENT, ch | UI_CHARACTER_BIT, 1);
    } else if (kl.catchers & CATCHER_CHAT) Field_TypeChar(&kl.chatField, ch);
    else if (CL_ConnectionState() == CONN_DISCONNECTED) Field_TypeChar(&kl.consoleField, ch);
}

// ---------------------------------------------------------------------------
// The lines

editField_t *Key_ConsoleField() { return &kl.consoleField; }
int Key_ConsoleFieldWidth() { return kl.consoleFieldWidth; }

void Key_SetConsoleFieldWidth(int width) {
    kl.consoleFieldWidth = width;
    kl.consoleField.widthInChars = width;
    for (editField_t &line : kl.history) line.widthInChars = width;
}

void Key_ClearConsoleLines() {
    EditField_Reset(&kl.consoleField);
    for (editField_t &line : kl.history) EditField_Reset(&line);
    Key_SetConsoleFieldWidth(kl.consoleFieldWidth);
}

editField_t *Key_ChatField() { return &kl.chatField; }

void Key_OpenChat(int target, int team, int width) {
    kl.chatTarget = target;
    kl.chatTeam = team;
    EditField_Reset(&kl.chatField);
    kl.chatField.widthInChars = width;
    Key_ToggleCatchers(CATCHER_CHAT);
}

void Key_CloseChat() {
    kl.catchers &= ~CATCHER_CHAT;
    EditField_Reset(&kl.chatField);
}

void Key_SetLimboMode(int on) { kl.chatLimbo = on; }
int Key_ChatTeam() { return kl.chatTeam; }

// ---------------------------------------------------------------------------
// Chat commands

namespace {

// The highest client number (plus one) a client game may name as the chat
// target: the single-player game numbers its clients further.
constexpr unsigned CHAT_TARGET_LIMIT = zaln::kIsSinglePlayer ? 128u : 64u;

void OpenChatForModuleTarget(int entryCommand) {
    if (!CL_CgameLoaded()) return;
    const unsigned target = static_cast<unsigned>(CL_CgameCall(entryCommand, 0, 0));
    if (target >= CHAT_TARGET_LIMIT) {
        kl.chatTarget = -1;
        return;
    }
    Key_OpenChat(static_cast<int>(target), 0, CHAT_FIELD_WIDTH);
}

}  // namespace

void Con_MessageMode_f() { Key_OpenChat(-1, 0, CHAT_FIELD_WIDTH); }
void Con_MessageMode2_f() { Key_OpenChat(-1, 1, TEAM_CHAT_FIELD_WIDTH); }
void Con_MessageMode3_f() { OpenChatForModuleTarget(CGENTRY_CHAT_TARGET); }
void Con_MessageMode4_f() { OpenChatForModuleTarget(CGENTRY_CHAT_TARGET_ALT); }
void Con_StartLimboMode_f() { Key_SetLimboMode(1); }
void Con_StopLimboMode_f() { Key_SetLimboMode(0); }
