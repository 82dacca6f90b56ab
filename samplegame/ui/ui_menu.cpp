// The sample user interface's main menu as a script: "ui/main.menu" is read
// token by token through the engine's source handles, so that it may include
// files, define names and compute values the way the game's other scripts do.
//
//   menu {
//       title "TEXT"
//       itemHeight N
//       itemSpacing N
//       item "LABEL" run "COMMAND"
//       field "LABEL" run "COMMAND" text "DEFAULT"
//   }
//
// (Quoted texts that follow each other are joined into one by the reader,
// so a word stands between them.)
//
// Any error leaves the built-in menu in place, with the file and line told.
#include <cstdio>
#include <cstring>

#include "samplegame/ui/ui_local.h"

namespace {

class menuReader_t {
public:
    explicit menuReader_t(int handle) : handle_(handle) {}

    // The next token, or false at the end of the file or after an error the
    // reader has told.
    bool Next(uiScriptToken_t *token) {
        return UI_Syscall(UISYS_PC_READ_TOKEN, handle_, token) != 0;
    }

    // Tells an error at the reader's place in the file.
    void Fail(const char *text) {
        char file[UI_SCRIPT_FILE_NAME_CHARS] = "";
        int line = 0;
        UI_Syscall(UISYS_PC_SOURCE_FILE_AND_LINE, handle_, file, &line);
        char message[UI_SCRIPT_FILE_NAME_CHARS + UI_SCRIPT_TOKEN_TEXT + 96];
        std::snprintf(message, sizeof(message), "file %s, line %d: %s\n", file, line, text);
        UI_Syscall(UISYS_PRINT, message);
        failed_ = true;
    }

    bool Failed() const { return failed_; }

    // A token that must be there and of the given type.
    bool Expect(uiScriptToken_t *token, int type, const char *what) {
        if (Next(token) && token->type == type) return true;
        char text[160];
        std::snprintf(text, sizeof(text), "expected %s", what);
        Fail(text);
        return false;
    }

    // A token that must be this word or mark.
    bool ExpectExactly(int type, const char *text) {
        uiScriptToken_t token;
        if (Next(&token) && token.type == type && !std::strcmp(token.string, text)) return true;
        char message[64];
        std::snprintf(message, sizeof(message), "expected %s", text);
        Fail(message);
        return false;
    }

    // A quoted text that must fit in size bytes.
    bool Text(char *out, size_t size, const char *what) {
        uiScriptToken_t token;
        if (!Expect(&token, UI_TOKEN_STRING, what)) return false;
        if (std::strlen(token.string) >= size) {
            char text[160];
            std::snprintf(text, sizeof(text), "%s longer than %zu characters", what, size - 1);
            Fail(text);
            return false;
        }
        std::memcpy(out, token.string, std::strlen(token.string) + 1);
        return true;
    }

    bool Number(float *out, float low, float high, const char *what) {
        uiScriptToken_t token;
        if (!Expect(&token, UI_TOKEN_NUMBER, what)) return false;
        if (token.floatvalue < low || token.floatvalue > high) {
            char text[160];
            std::snprintf(text, sizeof(text), "%s %g outside %g to %g", what, token.floatvalue, low, high);
            Fail(text);
            return false;
        }
        *out = token.floatvalue;
        return true;
    }

private:
    int handle_;
    bool failed_ = false;
};

bool ReadItem(menuReader_t &reader, uiMenuDef_t *menu, bool field) {
    if (menu->itemCount >= UI_MAX_MENU_ITEMS) {
        char text[64];
        std::snprintf(text, sizeof(text), "more than %d items", UI_MAX_MENU_ITEMS);
        reader.Fail(text);
        return false;
    }
    uiMenuItemDef_t *item = &menu->items[menu->itemCount];
    *item = uiMenuItemDef_t{};
    item->isField = field;
    if (!reader.Text(item->label, sizeof(item->label), "item label")) return false;
    if (!reader.ExpectExactly(UI_TOKEN_NAME, "run") || !reader.Text(item->command, sizeof(item->command), "item command")) return false;
    if (field && (!reader.ExpectExactly(UI_TOKEN_NAME, "text") || !reader.Text(item->fieldText, sizeof(item->fieldText), "field text")))
        return false;
    menu->itemCount++;
    return true;
}

bool ReadMenu(menuReader_t &reader, uiMenuDef_t *menu) {
    if (!reader.ExpectExactly(UI_TOKEN_NAME, "menu") || !reader.ExpectExactly(UI_TOKEN_PUNCTUATION, "{"))
        return false;
    uiScriptToken_t token;
    for (;;) {
        if (!reader.Next(&token)) {
            reader.Fail("menu without its closing }");
            return false;
        }
        if (token.type == UI_TOKEN_PUNCTUATION && !std::strcmp(token.string, "}")) break;
        bool ok;
        if (token.type != UI_TOKEN_NAME) {
            ok = false;
        } else if (!std::strcmp(token.string, "title")) {
            ok = reader.Text(menu->title, sizeof(menu->title), "title");
        } else if (!std::strcmp(token.string, "itemHeight")) {
            ok = reader.Number(&menu->itemHeight, 8, UI_SCREEN_HEIGHT, "itemHeight");
        } else if (!std::strcmp(token.string, "itemSpacing")) {
            ok = reader.Number(&menu->itemSpacing, 8, UI_SCREEN_HEIGHT, "itemSpacing");
        } else if (!std::strcmp(token.string, "item") || !std::strcmp(token.string, "field")) {
            ok = ReadItem(reader, menu, token.string[0] == 'f');
        } else {
            ok = false;
        }
        if (!ok) {
            if (!reader.Failed()) {
                char text[UI_SCRIPT_TOKEN_TEXT + 32];
                std::snprintf(text, sizeof(text), "unknown menu keyword %s", token.string);
                reader.Fail(text);
            }
            return false;
        }
    }
    if (!menu->itemCount) {
        reader.Fail("menu without items");
        return false;
    }
    return true;
}

}  // namespace

void UI_BuiltInMenu(uiMenuDef_t *menu) {
    *menu = uiMenuDef_t{};
    std::snprintf(menu->title, sizeof(menu->title), "ZALN");
    menu->itemHeight = 36.0f;
    menu->itemSpacing = 50.0f;
    const struct {
        const char *label, *command, *fieldText;
    } items[] = {
        {"START SAMPLE MAP", "map sample", nullptr},
        {"CONNECT TO ", "connect", "127.0.0.1"},
        {"SERVERS", "ui_servers", nullptr},
        {"QUIT", "quit", nullptr},
    };
    for (const auto &i : items) {
        uiMenuItemDef_t *item = &menu->items[menu->itemCount++];
        std::snprintf(item->label, sizeof(item->label), "%s", i.label);
        std::snprintf(item->command, sizeof(item->command), "%s", i.command);
        item->isField = i.fieldText != nullptr;
        if (i.fieldText) std::snprintf(item->fieldText, sizeof(item->fieldText), "%s", i.fieldText);
    }
}

void UI_DropNetworkItems(uiMenuDef_t *menu) {
    int kept = 0;
    for (int i = 0; i < menu->itemCount; i++) {
        const char *command = menu->items[i].command;
        if (!std::strcmp(command, "connect") || !std::strcmp(command, "ui_servers")) continue;
        menu->items[kept++] = menu->items[i];
    }
    menu->itemCount = kept;
}

bool UI_LoadMenu(const char *fileName, uiMenuDef_t *menu) {
    const int handle = static_cast<int>(UI_Syscall(UISYS_PC_LOAD_SOURCE, fileName));
    if (!handle) return false;
    uiMenuDef_t read{};
    read.itemHeight = 36.0f;
    read.itemSpacing = 50.0f;
    menuReader_t reader(handle);
    const bool ok = ReadMenu(reader, &read);
    UI_Syscall(UISYS_PC_FREE_SOURCE, handle);
    if (ok) *menu = read;
    return ok;
}
