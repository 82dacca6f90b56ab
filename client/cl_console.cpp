// The in-game console: every printed message also lands in a ring of fixed-
// width lines of coloured character cells, which the console panel shows
// when it slides down and whose newest lines stay on the game view for a
// few seconds as notify lines. This file owns the ring, the print sink, the
// console's commands and variables, the slide, and the drawing of the panel
// and of the notify lines.
//
// The single-player program has no "[skipnotify]" marker (every finished
// line shows as a notify line), no con_restricted, no limbo-mode test and
// no translated chat prompt, keeps notify lines for 3 seconds, and lets
// con_debug show the console while a map loads.
#include "client/cl_console_local.h"
#include "client/cl_modules_local.h"
#include "client/cl_screen_local.h"
#include "client/cl_translate_local.h"

namespace {

constexpr uint16_t CON_BLANK_CELL = 0x0720;   // a white blank
constexpr int CON_WHITE = 7;
constexpr char SKIP_NOTIFY_MARKER[] = "[skipnotify]";
constexpr int SKIP_NOTIFY_MARKER_CHARS = sizeof(SKIP_NOTIFY_MARKER) - 1;
constexpr float CON_OPEN_FRACTION = 0.5f;
// Seconds a notify line stays: con_notifytime's default.
constexpr const char *CON_NOTIFY_SECONDS = zaln::kIsSinglePlayer ? "3" : "7";
constexpr float CON_NOTIFY_SECONDS_VALUE = zaln::kIsSinglePlayer ? 3.0f : 7.0f;

struct console_t {
    uint16_t text[CON_TEXT_CELLS];
    int lineWidth;        // -1 until the first print
    int totalLines;
    int current;          // the line being written; counts up for ever
    int x;                // column of the next character
    int display;          // the newest line the panel shows
    int notifyTimes[CON_NOTIFY_LINES];   // real time each line was finished, 0 = not shown
    float promptColour[4];
    int visibleLines;     // pixels of the panel last drawn
    float displayFraction;
    float finalFraction;
    int initialised;
};
console_t con;

cvarEntry_t *con_notifytime, *scr_conspeed, *con_debug, *con_restricted;

int RingLine(int line) { return ((line % con.totalLines) + con.totalLines) % con.totalLines; }
uint16_t *LineCells(int line) { return con.text + RingLine(line) * con.lineWidth; }

void FillBlank(uint16_t *cells, int count) {
    for (int i = 0; i < count; i++) cells[i] = CON_BLANK_CELL;
}

void ResetConsoleLine() {
    EditField_Reset(Key_ConsoleField());
    Key_ConsoleField()->widthInChars = Key_ConsoleFieldWidth();
}

bool KeyHeld(int key) { return Key_IsPressed(key) != 0; }

void Con_Clear_f() {
    FillBlank(con.text, CON_TEXT_CELLS);
    Con_Bottom();
}

void Con_Dump_f() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("usage: condump <filename>\n");
        return;
    }
    Com_PrintMessage("Dumped console text to %s.\n", Cmd_ArgAt(1));
    const fsHandle_t file = FS_FOpenFileWrite(Cmd_ArgAt(1));
    if (!file) {
        Com_PrintMessage("ERROR: couldn't open.\n");
        return;
    }
    Con_ResizeBuffer();
    // Leading lines that never held text are left out, and every line
    // loses its trailing blanks.
    int line = con.current - con.totalLines + 1;
    for (; line <= con.current; line++) {
        const uint16_t *cells = LineCells(line);
        bool blank = true;
        for (int x = 0; x < con.lineWidth && blank; x++) blank = (cells[x] & 0xFF) == ' ';
        if (!blank) break;
    }
    char text[CON_LINE_WIDTH + 2];
    for (; line <= con.current; line++) {
        const uint16_t *cells = LineCells(line);
        int length = 0;
        for (int x = 0; x < con.lineWidth; x++) text[x] = static_cast<char>(cells[x] & 0xFF);
        for (length = con.lineWidth; length > 0 && text[length - 1] == ' ';) length--;
        text[length++] = '\n';
        FS_Write(text, length, file);
    }
    FS_CloseHandle(file);
}

}  // namespace

// ---------------------------------------------------------------------------
// The text ring

void Con_ResizeBuffer() {
    if (con.lineWidth == CON_LINE_WIDTH) return;
    const int oldWidth = con.lineWidth, oldTotal = con.totalLines, oldCurrent = con.current;
    static uint16_t old[CON_TEXT_CELLS];
    memcpy(old, con.text, sizeof(old));
    con.lineWidth = CON_LINE_WIDTH;
    con.totalLines = CON_TOTAL_LINES;
    FillBlank(con.text, CON_TEXT_CELLS);
    // The newest lines of the old layout are kept, newest at the bottom.
    if (oldWidth > 0 && oldTotal > 0) {
        const int lines = oldTotal < CON_TOTAL_LINES ? oldTotal : CON_TOTAL_LINES;
        const int width = oldWidth < CON_LINE_WIDTH ? oldWidth : CON_LINE_WIDTH;
        for (int i = 0; i < lines; i++) {
            const int from = ((oldCurrent - i) % oldTotal + oldTotal) % oldTotal;
            for (int x = 0; x < width; x++)
                con.text[(CON_TOTAL_LINES - 1 - i) * CON_LINE_WIDTH + x] = old[from * oldWidth + x];
        }
    }
    Con_ResetNotifyTimes();
    con.current = CON_TOTAL_LINES - 1;
    con.display = con.current;
}

void Con_StartNewLine(int skipNotify) {
    con.notifyTimes[static_cast<unsigned>(con.current) % CON_NOTIFY_LINES] = skipNotify ? 0 : cls.realTime;
    con.x = 0;
    if (con.display == con.current) con.display++;
    con.current++;
    FillBlank(LineCells(con.current), con.lineWidth);
}

void Con_PrintSink(const char *text) {
    int skipNotify = 0;
    if (!zaln::kIsSinglePlayer && !strncmp(text, SKIP_NOTIFY_MARKER, SKIP_NOTIFY_MARKER_CHARS)) {
        skipNotify = 1;
        text += SKIP_NOTIFY_MARKER_CHARS;
    }
    if (Cvar_IntegerOf("cl_noprint")) return;
    if (!con.initialised) {
        for (float &c : con.promptColour) c = 1.0f;
        con.lineWidth = -1;
        Con_ResizeBuffer();
        con.initialised = 1;
    }

    int colour = CON_WHITE;
    for (const char *p = text; *p;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '^' && p[1] && p[1] != '^') {
            colour = p[1] & 7;
            p += 2;
            continue;
        }
        // A word that would pass the end of the line starts the next one,
        // unless it is as long as a whole line anyway. A word that ends
        // exactly at the end of the line stays on it: the line is full then
        // and the next character starts a new one anyway.
        int word = 0;
        while (word < con.lineWidth && static_cast<unsigned char>(p[word]) > ' ') word++;
        if (word != con.lineWidth && con.x + word > con.lineWidth) Con_StartNewLine(skipNotify);
        p++;

        if (c == '\n') {
            Con_StartNewLine(skipNotify);
        } else if (c == '\r') {
            con.x = 0;
        } else {
            LineCells(con.current)[con.x] = static_cast<uint16_t>(colour << 8 | c);
            if (++con.x >= con.lineWidth) {
                Con_StartNewLine(skipNotify);
                con.x = 0;
            }
        }
    }

    if (con.current >= 0) {
        const int slot = static_cast<unsigned>(con.current) % CON_NOTIFY_LINES;
        if (skipNotify) con.notifyTimes[slot ? slot - 1 : CON_NOTIFY_LINES - 1] = 0;
        else con.notifyTimes[slot] = cls.realTime;
    }
}

void Con_ResetNotifyTimes() {
    for (int &t : con.notifyTimes) t = 0;
}

// ---------------------------------------------------------------------------
// Scrolling

void Con_PageUp() {
    con.display -= 2;
    if (con.current - con.display >= con.totalLines) con.display = con.current - con.totalLines + 1;
}

void Con_PageDown() {
    con.display += 2;
    if (con.display > con.current) con.display = con.current;
}

void Con_Top() {
    con.display = con.totalLines;
    if (con.current - con.display >= con.totalLines) con.display = con.current - con.totalLines + 1;
}

void Con_Bottom() { con.display = con.current; }

// ---------------------------------------------------------------------------
// Opening and closing

void Con_ToggleConsole_f() {
    // Closing the console over an empty screen starts the attract loop.
    if (CL_ConnectionState() == CONN_DISCONNECTED && Key_GetCatchers() == CATCHER_CONSOLE) {
        CL_StartDemoLoop();
        return;
    }
    if (con_restricted && con_restricted->integer && !(KeyHeld(K_CTRL) && KeyHeld(K_SHIFT))) return;
    ResetConsoleLine();
    Key_ToggleCatchers(CATCHER_CONSOLE);
    Con_ResetNotifyTimes();
}

void Con_CloseImmediately() {
    if (!Cvar_IntegerOf("cl_running")) return;
    ResetConsoleLine();
    if (Key_GetCatchers() & CATCHER_CONSOLE) Key_ToggleCatchers(CATCHER_CONSOLE);
    Con_ResetNotifyTimes();
    con.finalFraction = 0.0f;
    con.displayFraction = 0.0f;
}

void Con_AnimateSlide() {
    con.finalFraction = (Key_GetCatchers() & CATCHER_CONSOLE) ? CON_OPEN_FRACTION : 0.0f;
    const float step = (scr_conspeed ? scr_conspeed->value : 3.0f) * static_cast<float>(cls.frameTime) * 0.001f;
    if (con.finalFraction < con.displayFraction) {
        con.displayFraction -= step;
        if (con.finalFraction > con.displayFraction) con.displayFraction = con.finalFraction;
    } else if (con.finalFraction > con.displayFraction) {
        con.displayFraction += step;
        if (con.finalFraction < con.displayFraction) con.displayFraction = con.finalFraction;
    }
}

namespace {

struct consoleCommand_t {
    const char *name;
    cmdFunction_t handler;
};
const consoleCommand_t kConsoleCommands[] = {
    {"toggleconsole", Con_ToggleConsole_f},
    {"messagemode", Con_MessageMode_f},
    {"messagemode2", Con_MessageMode2_f},
    {"messagemode3", Con_MessageMode3_f},
    {"messagemode4", Con_MessageMode4_f},
    {"startLimboMode", Con_StartLimboMode_f},
    {"stopLimboMode", Con_StopLimboMode_f},
    {"clear", Con_Clear_f},
    {"condump", Con_Dump_f},
};

}  // namespace

void Con_RegisterCommands() {
    con_notifytime = Cvar_Get("con_notifytime", CON_NOTIFY_SECONDS, 0);
    scr_conspeed = Cvar_Get("scr_conspeed", "3", 0);
    con_debug = Cvar_Get("con_debug", "0", CVF_SAVED);
    if constexpr (!zaln::kIsSinglePlayer) con_restricted = Cvar_Get("con_restricted", "0", CVF_WRITE_PROTECTED);

    Key_ClearConsoleLines();

    for (const consoleCommand_t &c : kConsoleCommands) Cmd_AddCommand(c.name, c.handler);
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

constexpr const char *CON_VERSION_TEXT = zaln::kIsSinglePlayer ? "ZALN-SP 0.99b (1.41)" : "ZALN-MP 0.99b (1.41b)";
constexpr int CON_VERSION_RIGHT = zaln::kIsSinglePlayer ? 160 : 168;   // pixels from the right edge
constexpr int SMALL_CHAR_WIDTH = 8;
constexpr int ROW_HEIGHT = 16;
constexpr int PM_INTERMISSION = 5;

void SetColour(const float *rgba) {
    if (clRendererExports.SetDrawColor) clRendererExports.SetDrawColor(rgba);
}

// The non-blank cells of a line as small characters from (x, y), each in
// its colour; *colour is the colour in use and is kept up to date.
void DrawLineCells(const uint16_t *cells, int x, int y, int *colour) {
    for (int column = 0; column < con.lineWidth; column++) {
        const int ch = cells[column] & 0xFF;
        if (ch == ' ') continue;
        const int cellColour = (cells[column] >> 8) & 7;
        if (cellColour != *colour) {
            *colour = cellColour;
            SetColour(g_colourTable[cellColour]);
        }
        SCR_DrawSmallGlyph(x + SMALL_CHAR_WIDTH * column, y, ch);
    }
}

void DrawFullConsole(float fraction) {
    const glConfigRecord_t &config = clModules.glConfig;
    int lines = static_cast<int>(static_cast<float>(config.vidHeight) * fraction);
    if (lines < 1) return;
    if (lines > config.vidHeight) lines = config.vidHeight;

    // The background, in 640 x 480 units.
    int y = static_cast<int>(fraction * 480.0f - 2.0f);
    if (y < 1) {
        y = 0;
    } else {
        SCR_DrawPicture(0, 0, 640, static_cast<float>(y), clModules.consoleShader);
        if (fraction >= 0.5f) {
            const float logo[4] = {2 * fraction, 2 * fraction, 2 * fraction, 1};
            SetColour(logo);
            SCR_DrawPicture(192, 70, 256, 128, clModules.console2Shader);
        }
    }
    static const float bar[4] = {0, 0, 0, 0.6f};
    SCR_FillRectangle(0, static_cast<float>(y), 640, 2, bar);

    // From here on in pixels.
    SetColour(g_colourTable[CON_WHITE]);
    for (int i = 0; CON_VERSION_TEXT[i]; i++)
        SCR_DrawSmallGlyph(config.vidWidth - CON_VERSION_RIGHT + SMALL_CHAR_WIDTH * i, lines - 24, CON_VERSION_TEXT[i]);

    con.visibleLines = lines;
    int rows = (lines - 8) / 8;
    y = lines - 48;
    // Scrolled back: a row of marks says there is more below.
    if (con.display != con.current) {
        for (int column = 0; column < con.lineWidth; column += 4)
            SCR_DrawSmallGlyph(8 + SMALL_CHAR_WIDTH * column, y, '^');
        y -= ROW_HEIGHT;
        rows--;
    }
    int row = con.display;
    if (con.x == 0) row--;   // the line being written is still empty
    int colour = CON_WHITE;
    for (int i = 0; i < rows; i++, y -= ROW_HEIGHT, row--) {
        if (row < 0) break;
        if (con.current - row >= con.totalLines) continue;   // left the ring: a gap
        DrawLineCells(LineCells(row), 8, y, &colour);
    }

    if (CL_ConnectionState() == CONN_DISCONNECTED || (Key_GetCatchers() & CATCHER_CONSOLE)) {
        SetColour(con.promptColour);
        SCR_DrawSmallGlyph(8, lines - 32, ']');
        Field_DrawAtSize(Key_ConsoleField(), 16, lines - 32, SMALL_CHAR_WIDTH, 1);
    }
    SetColour(nullptr);
}

void DrawNotifyLines() {
    if (!zaln::kIsSinglePlayer && Cvar_IntegerOf("ui_limboMode")) return;
    const int catchers = Key_GetCatchers();
    const bool overModules = (catchers & (CATCHER_UI | CATCHER_CGAME)) != 0;
    const float limit = (con_notifytime ? con_notifytime->value : CON_NOTIFY_SECONDS_VALUE) * 1000.0f;
    int drawn = 0, colour = CON_WHITE;
    SetColour(g_colourTable[CON_WHITE]);
    for (int line = con.current - (CON_NOTIFY_LINES - 1); line <= con.current; line++) {
        if (line < 0) continue;
        const int time = con.notifyTimes[static_cast<unsigned>(line) % CON_NOTIFY_LINES];
        if (time == 0 || static_cast<float>(cls.realTime - time) > limit) continue;
        // Menus hide them, except the intermission's.
        if (overModules && cl.snap.ps.pm_type != PM_INTERMISSION) continue;
        DrawLineCells(LineCells(line), Cvar_IntegerOf("cl_conXOffset") + 8, ROW_HEIGHT * drawn, &colour);
        drawn++;
    }
    SetColour(nullptr);

    if (!overModules && (catchers & CATCHER_CHAT)) {
        const bool team = Key_ChatTeam() != 0;
        const char *english = team ? "say_team:" : "say:";
        char prompt[MAX_STRING_CHARS];
        if constexpr (zaln::kIsSinglePlayer) Ko_strncpyz(prompt, english, sizeof(prompt));
        else CL_LookupTranslation(english, prompt, sizeof(prompt));
        const int y = ROW_HEIGHT * drawn;
        SCR_DrawBigTextAlpha(8, y, prompt, 1.0f);
        const int skip = static_cast<int>(strlen(prompt)) + (team ? 2 : 1);
        Field_DrawAtSize(Key_ChatField(), skip * 16, y, 16, 1);
    }
}

// The single-player program's console by connection state: full screen
// while disconnected outside the menus; while connecting and loading only
// with con_debug set (and no menu up); in the game con_debug 2 draws it
// twice as tall.
void DrawSinglePlayerConsole() {
    const int state = CL_ConnectionState();
    const bool menu = (Key_GetCatchers() & CATCHER_UI) != 0;
    const int debug = con_debug ? con_debug->integer : 0;
    if (state == CONN_DISCONNECTED && !menu) {
        DrawFullConsole(1.0f);
    } else if (state == 0 || (state >= CONN_REQUESTING_CHALLENGE && state <= CONN_PRIMED)) {
        if (debug && !menu) DrawFullConsole(1.0f);
    } else if (state == CONN_ACTIVE) {
        if (con.displayFraction == 0.0f) DrawNotifyLines();
        else DrawFullConsole(debug == 2 ? 2 * con.displayFraction : con.displayFraction);
    } else if (con.displayFraction != 0.0f) {
        DrawFullConsole(con.displayFraction);
    } else {
        DrawNotifyLines();
    }
}

}  // namespace

void Con_DrawCurrent() {
    Con_ResizeBuffer();
    // A plain if: the other program's rules stay compiled in each program.
    if (zaln::kIsSinglePlayer) {
        DrawSinglePlayerConsole();
        return;
    }
    const int state = CL_ConnectionState();
    if (state == CONN_DISCONNECTED && !(Key_GetCatchers() & (CATCHER_UI | CATCHER_CGAME))) {
        DrawFullConsole(1.0f);
    } else if (con.displayFraction != 0.0f) {
        DrawFullConsole(con.displayFraction);
    } else if (state == CONN_ACTIVE) {
        DrawNotifyLines();
    }
}

// The client's shutdown takes the console's commands with the rest, so that
// a client started again registers them afresh.
void Con_RemoveCommands() {
    for (const consoleCommand_t &c : kConsoleCommands) Cmd_DeleteCommand(c.name);
}

// ---------------------------------------------------------------------------
// What tests and the drawing read

const uint16_t *Con_LineCells(int line) { return con.lineWidth == CON_LINE_WIDTH ? LineCells(line) : nullptr; }
int Con_CurrentLine() { return con.current; }
int Con_DisplayLine() { return con.display; }
int Con_Column() { return con.x; }
int Con_NotifyTime(int line) { return con.notifyTimes[static_cast<unsigned>(line) % CON_NOTIFY_LINES]; }
float Con_DisplayFraction() { return con.displayFraction; }
