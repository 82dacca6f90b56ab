// Line editing: typing, overstrike, the editing keys with the window's
// scroll, the 255-character limit, clipboard paste, and TAB completion of
// command and variable names on the real core.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "client/cl_local.h"
#include "tests/shim/shim.h"

using zaln::test::TakeOutput;

namespace {

void Noop() {}

class Field : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zaln::test::StartCoreInFolder("field");
        Cmd_AddCommand("zq_spawn", Noop);
        Cvar_Get("zq_speedA", "1", 0);
        Cvar_Get("zq_speedB", "1", 0);
        Cvar_Get("zq_Speedcap", "1", 0);
    }
    void SetUp() override {
        EditField_Reset(&field);
        field.widthInChars = 10;
        Key_SetOverstrike(0);
        TakeOutput();
    }
    void Type(const std::string &text) {
        for (char c : text) Field_TypeChar(&field, static_cast<unsigned char>(c));
    }
    void Keys(std::initializer_list<int> keys) {
        for (int key : keys) Field_EditKey(&field, key);
    }
    void Set(const char *text, int cursor) {
        Ko_strncpyz(field.buffer, text, sizeof(field.buffer));
        field.cursor = cursor;
        field.scroll = 0;
    }
    std::string Text() const { return field.buffer; }
    editField_t field{};
};

TEST_F(Field, TypingInsertsAndOverstrikes) {
    Type("helo");
    Keys({K_LEFTARROW});
    Type("l");
    EXPECT_EQ(Text(), "hello");
    EXPECT_EQ(field.cursor, 4);
    Keys({K_HOME});
    Keys({K_INS});   // overstrike on
    EXPECT_EQ(Key_OverstrikeMode(), 1);
    Type("J");
    EXPECT_EQ(Text(), "Jello");
    Keys({K_END});
    Type("w");   // at the end overstrike appends
    EXPECT_EQ(Text(), "Jellow");
    Keys({K_INS});
    EXPECT_EQ(Key_OverstrikeMode(), 0);

    Field_TypeChar(&field, 8);   // backspace
    EXPECT_EQ(Text(), "Jello");
    Keys({K_HOME, K_DEL});
    EXPECT_EQ(Text(), "ello");
    EXPECT_EQ(field.cursor, 0);
    Field_TypeChar(&field, 8);   // nothing before the cursor
    Field_TypeChar(&field, 7);   // other control characters type nothing
    Field_TypeChar(&field, 27);
    Field_TypeChar(&field, 256);   // not a byte: it would store as a terminator
    Field_TypeChar(&field, -65);
    EXPECT_EQ(Text(), "ello");
    Field_TypeChar(&field, 0xE9);   // Latin-1 letters are typed
    EXPECT_EQ(Text(), "\xE9" "ello");
    Field_TypeChar(&field, 8);
    Field_TypeChar(&field, 5);   // Ctrl-E
    EXPECT_EQ(field.cursor, 4);
    Keys({K_DEL});   // nothing at the end
    EXPECT_EQ(Text(), "ello");
    Field_TypeChar(&field, 1);   // Ctrl-A
    EXPECT_EQ(field.cursor, 0);
    Field_TypeChar(&field, 3);   // Ctrl-C clears
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(field.cursor, 0);
}

TEST_F(Field, ScrollFollowsTheCursorThroughTheWindow) {
    Type("0123456789abc");   // 13 characters in a window of 10
    EXPECT_EQ(field.cursor, 13);
    EXPECT_EQ(field.scroll, 4);
    Keys({K_HOME});
    EXPECT_EQ(field.scroll, 0);
    for (int i = 0; i < 12; i++) Keys({K_RIGHTARROW});
    EXPECT_EQ(field.cursor, 12);
    EXPECT_EQ(field.scroll, 3);
    Keys({K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW});   // the cursor stops at the end
    EXPECT_EQ(field.cursor, 13);
    EXPECT_EQ(field.scroll, 4);
    for (int i = 0; i < 10; i++) Keys({K_LEFTARROW});
    EXPECT_EQ(field.cursor, 3);
    EXPECT_EQ(field.scroll, 3);
    for (int i = 0; i < 3; i++) Field_TypeChar(&field, 8);
    EXPECT_EQ(Text(), "3456789abc");
    EXPECT_EQ(field.cursor, 0);
    EXPECT_EQ(field.scroll, 0);
    Keys({K_END});
    EXPECT_EQ(field.cursor, 10);
    EXPECT_EQ(field.scroll, 0);
    Type("d");
    EXPECT_EQ(field.scroll, 1);
}

TEST_F(Field, TextStopsAt255Characters) {
    field.widthInChars = 78;
    Type(std::string(300, 'x'));
    EXPECT_EQ(Text(), std::string(255, 'x'));
    EXPECT_EQ(field.cursor, 255);
    // Overstrike replaces but cannot pass the last place.
    Key_SetOverstrike(1);
    Keys({K_LEFTARROW});
    Type("yz");
    EXPECT_EQ(Text(), std::string(254, 'x') + "y");
    EXPECT_EQ(field.cursor, 255);
    Key_SetOverstrike(0);
    Keys({K_HOME});
    Type("a");   // insert into a full line: refused
    EXPECT_EQ(Text(), std::string(254, 'x') + "y");
}

TEST_F(Field, PasteTypesTheClipboard) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(SDL_SetClipboardText("ab\x16" "c\nd"), 0) << SDL_GetError();
    Type("<>");
    Keys({K_LEFTARROW});
    Field_TypeChar(&field, 22);   // Ctrl-V
    // A Ctrl-V inside the text does not paste again; the newline is dropped.
    EXPECT_EQ(Text(), "<abcd>");
    Key_HandleEvent(K_SHIFT, 1, 0);
    Keys({K_KP_INS});
    Key_HandleEvent(K_SHIFT, 0, 0);
    EXPECT_EQ(Text(), "<abcdabcd>");
    Keys({K_KP_INS});   // without shift: nothing
    EXPECT_EQ(Text(), "<abcdabcd>");
    Key_HandleEvent(K_CTRL, 1, 0);
    Keys({'a'});
    EXPECT_EQ(field.cursor, 0);
    Keys({'e'});
    EXPECT_EQ(field.cursor, 10);
    Key_HandleEvent(K_CTRL, 0, 0);
}

TEST_F(Field, CompletionOfCommandAndVariableNames) {
    struct Case {
        const char *line;
        const char *completed;
        int cursor;   // -1: at the end
        const char *printed;
    } cases[] = {
        // One match: the name and a blank, or the rest of the line.
        {"zq_spa", "\\zq_spawn ", -1, ""},
        {"/ZQ_SPA", "\\zq_spawn ", -1, ""},
        {"zq_spa 1 2", "\\zq_spawn 1 2", -1, ""},
        {"\\zq_speedc 5", "\\zq_Speedcap 5", -1, ""},
        // Several: the common prefix (ignoring case), the matches listed,
        // commands first.
        {"zq_sp", "\\zq_sp", 6, "]\\zq_sp\n    zq_spawn\n    zq_Speedcap\n    zq_speedB\n    zq_speedA\n"},
        {"zq_spe x", "\\zq_Speed x", 9, "]\\zq_Speed x\n    zq_Speedcap\n    zq_speedB\n    zq_speedA\n"},
        // Nothing to complete.
        {"zq_nothing", "zq_nothing", 10, ""},
        {"", "", 0, ""},
        {"/", "/", 1, ""},
    };
    for (const Case &c : cases) {
        Set(c.line, static_cast<int>(std::strlen(c.line)));
        Field_CompleteCommand(&field);
        EXPECT_EQ(Text(), c.completed) << c.line;
        EXPECT_EQ(field.cursor, c.cursor < 0 ? static_cast<int>(std::strlen(c.completed)) : c.cursor) << c.line;
        EXPECT_EQ(TakeOutput(), c.printed) << c.line;
    }
}

// TAB on the console line reaches the completion.
TEST_F(Field, TabCompletesTheConsoleLine) {
    Key_HandleEvent(K_CTRL, 0, 0);
    Key_SetCatchers(CATCHER_CONSOLE);
    for (char c : std::string("cvarli")) Key_HandleChar(c);
    Key_HandleEvent(K_TAB, 1, 0);
    EXPECT_STREQ(Key_ConsoleField()->buffer, "\\cvarlist ");
}

}  // namespace
