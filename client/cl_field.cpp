// Line editing of the console and chat lines: typed characters, editing
// keys, clipboard paste, completion of command and variable names, and the
// drawing of a field with its cursor.
//
// A field holds at most 255 characters and a terminator; the cursor lies
// between 0 and the text's length, and scroll is the first character shown
// in a window of widthInChars characters.
#include <cstring>

#include "client/cl_local.h"
#include "client/cl_screen_local.h"
#include "platform/platform.h"

namespace {

// Control characters arrive as the letter's place in the alphabet: A is 1, C is 3, E is 5 and V is
// 22.
constexpr int CTRL_A = 1;
constexpr int CTRL_C = 3;
constexpr int CTRL_E = 5;
constexpr int CTRL_V = 22;
constexpr int BACKSPACE_CHAR = 8;

int Length(const editField_t *field) { return static_cast<int>(std::strlen(field->buffer)); }

// Removes the character at index, closing the gap.
void RemoveAt(editField_t *field, int index) {
    // The tail's length counted from index equals the characters after the removed one plus the
    // terminator. In "abc" with index 1 it is 2, which moves "c" and the terminator. At the end of
    // the text it is 0 and nothing moves.
    std::memmove(field->buffer + index, field->buffer + index + 1, std::strlen(field->buffer + index));
}

void PutCursorAtEnd(editField_t *field) {
    field->cursor = Length(field);
    // Shows the tail of the text: 100 characters in a window of 78 give scroll 22, and a text
    // shorter than the window gives 0.
    field->scroll = field->cursor - field->widthInChars;
    if (field->scroll < 0) field->scroll = 0;
}

void TypePrintable(editField_t *field, int ch) {
    const int len = Length(field);
    if (Key_OverstrikeMode()) {
        // Overstrike checks the cursor and not the length, so a full line can still have its
        // characters replaced; inserting into one is refused below.
        if (field->cursor >= EDIT_LINE_CHARS) return;
        field->buffer[field->cursor] = static_cast<char>(ch);
        // The character has just replaced the terminator, so a new one must follow it.
        if (field->cursor == len) field->buffer[field->cursor + 1] = '\0';
    } else {
        if (len >= EDIT_LINE_CHARS) return;
        // The extra 1 carries the terminator along: in "abcd" with the cursor at 1, four bytes
        // move.
        std::memmove(field->buffer + field->cursor + 1, field->buffer + field->cursor,
                     static_cast<size_t>(len - field->cursor + 1));
        field->buffer[field->cursor] = static_cast<char>(ch);
    }
    field->cursor++;
    if (field->cursor - field->scroll >= field->widthInChars) field->scroll++;
}

// Shared by typing and pasting. The pasting flag keeps a Ctrl+V code inside the clipboard text
// from pasting the same text again without end; the other control codes act as they do when typed.
void TypeCharacter(editField_t *field, int ch, bool pasting) {
    switch (ch) {
    case CTRL_V:
        if (!pasting) Field_PasteClipboard(field);
        return;
    case CTRL_C: EditField_Reset(field); return;
    case BACKSPACE_CHAR:
        if (field->cursor > 0) {
            RemoveAt(field, field->cursor - 1);
            field->cursor--;
            if (field->cursor < field->scroll) field->scroll--;
        }
        return;
    case CTRL_A:
        field->cursor = 0;
        field->scroll = 0;
        return;
    case CTRL_E: PutCursorAtEnd(field); return;
    default: break;
    }
    // Characters are bytes; a larger code (a journal or a module can give
    // any) would store as its low byte, and a 0 would cut the text short.
    if (ch < 32 || ch > 255) return;
    TypePrintable(field, ch);
}

// ---------------------------------------------------------------------------
// Completion

struct completion_t {
    // Points into a local buffer of Field_CompleteCommand, so it is valid only while that call
    // runs.
    const char *word;
    int wordLength;
    int matches;
    // Holds the first match whole, then shrinks with each further match to what they all share.
    char prefix[MAX_EDIT_LINE];
};
// The callbacks receive nothing but a name, so the search word and the results pass through this
// one object. Field_CompleteCommand must set it up before each enumeration.
completion_t completion;

bool Matches(const char *name) {
    return !Ko_strncmpnocase(name, completion.word, completion.wordLength);
}

void CollectMatch(const char *name) {
    if (!Matches(name)) return;
    if (completion.matches++ == 0) {
        Ko_strncpyz(completion.prefix, name, sizeof(completion.prefix));
        return;
    }
    // Keep the part both names share, ignoring case.
    char *p = completion.prefix;
    // Needs no test for the end of name: its terminator differs from any character left in the
    // prefix and stops the loop. "cl_timeout" followed by "cl_timeNudge" leaves "cl_time".
    for (const char *n = name; *p; p++, n++) {
        const int a = *p >= 'A' && *p <= 'Z' ? *p + 32 : *p;
        const int b = *n >= 'A' && *n <= 'Z' ? *n + 32 : *n;
        if (a != b) break;
    }
    *p = '\0';
}

// Runs in a second pass, because the list is printed only after the first pass has found more than
// one match.
void PrintMatch(const char *name) {
    if (Matches(name)) Com_PrintMessage("    %s\n", name);
}

// What follows the completed word: the old line after the word's first
// occurrence, or else its other tokens.
void AppendRestOfLine(char *line, int size, const char *oldLine, const char *word) {
    if (const char *at = std::strstr(oldLine, word)) {
        Ko_strcat(line, size, at + std::strlen(word));
        return;
    }
    // These are the tokens of the latest Cmd_SplitLine, so no other line may be split between that
    // call and this one.
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        const char *token = Cmd_ArgAt(i);
        // A token with a space is quoted again so that it stays one argument when the line is next
        // split.
        const bool quote = std::strchr(token, ' ') != nullptr;
        const int room = size - static_cast<int>(std::strlen(line));
        Com_sprintf(line + std::strlen(line), room, quote ? " \"%s\"" : " %s", token);
    }
}

}  // namespace

void Field_TypeChar(editField_t *field, int ch) { TypeCharacter(field, ch, false); }

void Field_PasteClipboard(editField_t *field) {
    char *text = Sys_GetClipboardData();
    if (!text) return;
    // Where char is signed, a byte above 127 would turn negative without the cast and be dropped
    // as a code below 32.
    for (const char *p = text; *p; p++) TypeCharacter(field, static_cast<unsigned char>(*p), true);
    Sys_FreeClipboardData(text);
}

void Field_EditKey(editField_t *field, int key) {
    const int len = Length(field);
    const bool ctrl = Key_IsPressed(K_CTRL) != 0;

    // Must come before the switch, where Insert without Shift toggles overstrike mode instead.
    if ((key == K_INS || key == K_KP_INS) && Key_IsPressed(K_SHIFT)) {
        Field_PasteClipboard(field);
        return;
    }
    switch (key) {
    case K_DEL:
        if (field->cursor < len) RemoveAt(field, field->cursor);
        return;
    case K_RIGHTARROW:
        if (field->cursor < len) field->cursor++;
        if (field->cursor >= field->scroll + field->widthInChars && field->cursor <= len) field->scroll++;
        return;
    case K_LEFTARROW:
        if (field->cursor > 0) field->cursor--;
        if (field->cursor < field->scroll) field->scroll--;
        return;
    case K_HOME:
        field->cursor = 0;
        field->scroll = 0;
        return;
    case K_END: PutCursorAtEnd(field); return;
    case K_INS: Key_SetOverstrike(!Key_OverstrikeMode()); return;
    default: break;
    }
    // TypeCharacter treats the codes of Ctrl+A and Ctrl+E the same way. Both only set a position,
    // so receiving the key and the character does no harm.
    if (key == 'a' && ctrl) {
        field->cursor = 0;
        field->scroll = 0;
    } else if (key == 'e' && ctrl) {
        PutCursorAtEnd(field);
    }
}

void Field_CompleteCommand(editField_t *field) {
    char oldLine[MAX_EDIT_LINE];
    // The field is overwritten below while the rest of the old line is still needed, hence the
    // copy.
    Ko_strncpyz(oldLine, field->buffer, sizeof(oldLine));
    Cmd_SplitLine(oldLine);

    char word[MAX_EDIT_LINE];
    const char *token = Cmd_ArgAt(0);
    if (token[0] == '\\' || token[0] == '/') token++;
    Ko_strncpyz(word, token, sizeof(word));
    // An empty word leaves nothing to compare, so every command and variable would count as a
    // match.
    if (!word[0]) return;

    completion.word = word;
    completion.wordLength = static_cast<int>(std::strlen(word));
    completion.matches = 0;
    completion.prefix[0] = '\0';
    Cmd_ForEachCommandName(CollectMatch);
    Cvar_ForEachName(CollectMatch);
    if (completion.matches == 0) return;

    char line[MAX_EDIT_LINE];
    // The result starts with a backslash whether the user typed a backslash, a slash or neither.
    Com_sprintf(line, sizeof(line), "\\%s", completion.prefix);
    if (completion.matches == 1) {
        // A lone command gets a space, ready for its first argument; otherwise the old arguments
        // follow.
        if (Cmd_ArgCount() == 1) Ko_strcat(line, sizeof(line), " ");
        else AppendRestOfLine(line, sizeof(line), oldLine, word);
        Ko_strncpyz(field->buffer, line, sizeof(field->buffer));
        PutCursorAtEnd(field);
        return;
    }

    // Taken before the arguments are appended, so that typing continues the name: "vi 1" with the
    // shared prefix "vid_" becomes "\vid_ 1" with the cursor at 5.
    const int cursor = static_cast<int>(std::strlen(line));
    AppendRestOfLine(line, sizeof(line), oldLine, word);
    Ko_strncpyz(field->buffer, line, sizeof(field->buffer));
    field->cursor = cursor;
    Com_PrintMessage("]%s\n", field->buffer);
    Cmd_ForEachCommandName(PrintMatch);
    Cvar_ForEachName(PrintMatch);
}

// ---------------------------------------------------------------------------
// Drawing

void Field_DrawAtSize(editField_t *field, int x, int y, int size, int showCursor) {
    const int width = field->widthInChars;
    // The text with its terminator, so that the cursor can stand after it.
    const int length = static_cast<int>(strlen(field->buffer)) + 1;
    int start = 0;
    if (length > width) {
        // Text may have been removed since scroll was set. With length 101, width 78 and scroll
        // 40, the window would pass the end, so scroll drops to 23.
        if (field->scroll + width > length) {
            field->scroll = length - width;
            if (field->scroll < 0) field->scroll = 0;
        }
        start = field->scroll;
    }
    int drawLength = length - start;
    if (drawLength > width) drawLength = width;
    // The visible copy needs one more byte for its own terminator.
    if (drawLength >= MAX_STRING_CHARS) Com_RaiseError(ERRLVL_DROP, "drawLen >= MAX_STRING_CHARS");
    if (drawLength < 0) drawLength = 0;
    char visible[MAX_STRING_CHARS];
    memcpy(visible, field->buffer + start, static_cast<size_t>(drawLength));
    visible[drawLength] = '\0';

    static const float white[4] = {1, 1, 1, 1};
    if (size == SMALL_FIELD_CHAR_SIZE) SCR_DrawSmallText(x, y, visible, white, 0);
    else SCR_DrawBigTextAlpha(x, y, visible, 1.0f);

    // The cursor blinks every 256 ms.
    if (!showCursor || (cls.realTime & 256)) return;
    const char cursor = Key_OverstrikeMode() ? 11 : 10;
    int column = 0;
    // Counts columns from the first visible character up to the cursor. A caret and the character
    // after it take no column unless that character is another caret: with "^1ab" and the cursor
    // at 4, the column is 2.
    for (int i = start; i < field->cursor && field->buffer[i];) {
        if (field->buffer[i] == '^' && field->buffer[i + 1] && field->buffer[i + 1] != '^') {
            i += 2;
            continue;
        }
        column++;
        i++;
    }
    if (size == SMALL_FIELD_CHAR_SIZE) {
        SCR_DrawSmallGlyph(x + column * size, y, cursor);
    } else {
        const char glyph[2] = {cursor, '\0'};
        SCR_DrawBigTextAlpha(x + column * size, y, glyph, 1.0f);
    }
}
