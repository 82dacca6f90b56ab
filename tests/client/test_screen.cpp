// The screen and the console's drawing on the real renderer over the fake
// window: every 2D call the client queues is recorded on its way to the
// renderer, so the tests read where each character of the console panel,
// the notify lines, the edit fields and the debug graph lands, in which
// colour and with which glyph; and the frame's recursion guard. Built for
// both client programs: the single-player one shows its own version text,
// draws the console by its own rules per connection state (con_debug) and
// keeps notify lines for 3 seconds, "[skipnotify]" texts among them, with
// the chat prompt untranslated.
#include <string>
#include <vector>

#include "client/cl_console_local.h"
#include "client/cl_screen_local.h"
#include "client/cl_translate_local.h"
#include "tests/client/client_fixture.h"

namespace zaln::test {
namespace {

struct queuedPic_t {
    float x, y, w, h, s1, t1, s2, t2;
    int shader;
    float colour[4];   // the draw colour at the time; white for none
};

std::vector<queuedPic_t> pics;
float drawColour[4] = {1, 1, 1, 1};
void (*realSetDrawColor)(const float *);
void (*realQueueStretchPic)(float, float, float, float, float, float, float, float, int);
void (*realBeginFrame)(int);
int nestedFrames;   // how many more frames BeginFrame asks for from inside one

void RecordColour(const float *rgba) {
    for (int i = 0; i < 4; i++) drawColour[i] = rgba ? rgba[i] : 1.0f;
    realSetDrawColor(rgba);
}
void RecordPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader) {
    queuedPic_t p{x, y, w, h, s1, t1, s2, t2, shader, {}};
    memcpy(p.colour, drawColour, sizeof(p.colour));
    pics.push_back(p);
    realQueueStretchPic(x, y, w, h, s1, t1, s2, t2, shader);
}
void NestingBeginFrame(int stereo) {
    realBeginFrame(stereo);
    if (nestedFrames > 0) {
        nestedFrames--;
        SCR_UpdateScreen();
    }
}

// The character a queued glyph of the character set shows.
int GlyphOf(const queuedPic_t &p) {
    return static_cast<int>(p.t1 / 0.0625f + 0.5f) * 16 + static_cast<int>(p.s1 / 0.0625f + 0.5f);
}

// The glyphs queued on one pixel row, left to right, as text.
std::string TextAt(float y) {
    std::string text;
    for (const queuedPic_t &p : pics)
        if (p.shader == clModules.charSetShader && p.y == y) text += static_cast<char>(GlyphOf(p));
    return text;
}

const queuedPic_t *GlyphAt(float x, float y) {
    for (const queuedPic_t &p : pics)
        if (p.shader == clModules.charSetShader && p.x == x && p.y == y) return &p;
    return nullptr;
}

class ScreenTest : public ClientTest {
protected:
    static void SetUpTestSuite() {
        StartCoreForClient();
        InstallUi(Base(), kRelayUi);
    }
    void SetUp() override {
        ClientTest::SetUp();
        StartClient();
        realSetDrawColor = clRendererExports.SetDrawColor;
        realQueueStretchPic = clRendererExports.QueueStretchPic;
        realBeginFrame = clRendererExports.BeginFrame;
        clRendererExports.SetDrawColor = RecordColour;
        clRendererExports.QueueStretchPic = RecordPic;
        Execute("clear");
        Com_PrintMessage("\n");
        pics.clear();
    }
    void TearDown() override {
        clRendererExports.SetDrawColor = realSetDrawColor;
        clRendererExports.QueueStretchPic = realQueueStretchPic;
        clRendererExports.BeginFrame = realBeginFrame;
        ClientTest::TearDown();
    }
    // Catchers off, the console's included.
    static void ClearCatchers() { Key_ToggleCatchers(Key_GetCatchers()); }
};

TEST_F(ScreenTest, TheFullConsoleShowsThePrintedLinesInTheirColours) {
    ClearCatchers();
    Com_PrintMessage("first line\n^2green^7 and white\n");
    Con_DrawCurrent();
    // 640 x 480 at fraction 1: the newest text line 48 pixels above the
    // bottom, the one before it 16 above that.
    EXPECT_EQ(TextAt(480 - 48), "greenandwhite");
    EXPECT_EQ(TextAt(480 - 64), "firstline");
    const queuedPic_t *g = GlyphAt(8, 480 - 48);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->w, 8);
    EXPECT_EQ(g->h, 16);
    EXPECT_FLOAT_EQ(g->colour[0], 0);
    EXPECT_FLOAT_EQ(g->colour[1], 1);
    const queuedPic_t *w = GlyphAt(8 + 8 * 6, 480 - 48);   // the 'a' of "and"
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GlyphOf(*w), 'a');
    EXPECT_FLOAT_EQ(w->colour[0], 1);
    // The version at the bottom right, the prompt and the line below.
    EXPECT_EQ(TextAt(480 - 24), zaln::kIsSinglePlayer ? "ZALN-SP0.99b(1.41)" : "ZALN-MP0.99b(1.41b)");
    const queuedPic_t *version = GlyphAt(640 - (zaln::kIsSinglePlayer ? 160 : 168), 480 - 24);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(GlyphOf(*version), 'Z');
    ASSERT_NE(GlyphAt(8, 480 - 32), nullptr);
    EXPECT_EQ(GlyphOf(*GlyphAt(8, 480 - 32)), ']');
    // The background over the whole virtual screen.
    bool background = false;
    for (const queuedPic_t &p : pics) background |= p.shader == clModules.consoleShader && p.h == 478;
    EXPECT_TRUE(background);
    EXPECT_FLOAT_EQ(drawColour[0], 1) << "the colour is left at none";
}

TEST_F(ScreenTest, ScrolledBackThePanelMarksItsBottomRow) {
    ClearCatchers();
    for (int i = 0; i < 10; i++) Com_PrintMessage("line %d\n", i);
    Con_PageUp();
    Con_DrawCurrent();
    EXPECT_EQ(TextAt(480 - 48), std::string(20, '^')) << "one mark every fourth of the 78 columns";
    EXPECT_NE(GlyphAt(8 + 8 * 4, 480 - 48), nullptr);
    // The rows above show the lines up to the display line.
    EXPECT_EQ(TextAt(480 - 64), "line7");
    Con_Bottom();
}

TEST_F(ScreenTest, NotifyLinesShowForTheirTimeAndHideUnderMenus) {
    ClearCatchers();
    cls.state = CONN_ACTIVE;
    Cvar_ForceSet("cl_conXOffset", "4");
    Con_ResetNotifyTimes();
    Com_PrintMessage("one\ntwo\n");
    Com_PrintMessage("[skipnotify]three\n");
    Con_DrawCurrent();
    EXPECT_EQ(TextAt(0), "one");
    EXPECT_EQ(TextAt(16), "two");
    // The single-player program shows the marker as text.
    EXPECT_EQ(TextAt(32), zaln::kIsSinglePlayer ? "[skipnotify]three" : "");
    EXPECT_NE(GlyphAt(4 + 8, 0), nullptr);

    // A menu hides them, except at the intermission.
    pics.clear();
    Key_SetCatchers(CATCHER_UI);
    Con_DrawCurrent();
    EXPECT_EQ(TextAt(0), "");
    cl.snap.ps.pm_type = 5;
    Con_DrawCurrent();
    EXPECT_EQ(TextAt(0), "one");
    cl.snap.ps.pm_type = 0;
    ClearCatchers();

    // Gone after con_notifytime seconds: 7 by default, 3 in the
    // single-player program.
    const int seconds = zaln::kIsSinglePlayer ? 3 : 7;
    pics.clear();
    cls.realTime += seconds * 1000 - 10;
    Con_DrawCurrent();
    EXPECT_EQ(TextAt(0), "one");
    pics.clear();
    cls.realTime += 11;
    Con_DrawCurrent();
    EXPECT_EQ(TextAt(0), "");
    cls.state = CONN_DISCONNECTED;
}

// What the console shows in each connection state, by the catchers, the
// panel's slide and con_debug. The multiplayer program draws the full
// screen while disconnected outside the modules, else the panel while it is
// open, else the notify lines in the game. The single-player program: full
// screen while disconnected outside the menus; while connecting and loading
// nothing, or the full screen with con_debug set outside the menus; in the
// game the panel, twice as tall with con_debug 2, or the notify lines; in
// any other case the panel while it is open, else the notify lines.
TEST_F(ScreenTest, TheConsoleByConnectionState) {
    enum shown_t { NOTHING, NOTIFY, HALF, FULL };
    struct stateCase_t {
        int state, catchers, debug;
        bool open;   // the panel slid down
        shown_t mp, sp;
    };
    const stateCase_t cases[] = {
        {CONN_DISCONNECTED, 0, 0, false, FULL, FULL},
        {CONN_DISCONNECTED, CATCHER_CGAME, 0, false, NOTHING, FULL},
        {CONN_DISCONNECTED, CATCHER_UI, 0, false, NOTHING, NOTHING},   // the notify lines hide under the menu
        {CONN_DISCONNECTED, CATCHER_UI, 0, true, HALF, HALF},
        {CONN_CONNECTED, 0, 0, false, NOTHING, NOTHING},
        {CONN_LOADING, 0, 0, false, NOTHING, NOTHING},
        {CONN_LOADING, 0, 0, true, HALF, NOTHING},
        {CONN_LOADING, 0, 1, false, NOTHING, FULL},
        {CONN_REQUESTING_CHALLENGE, 0, 2, false, NOTHING, FULL},
        {CONN_PRIMED, 0, 1, true, HALF, FULL},
        {CONN_LOADING, CATCHER_UI, 1, false, NOTHING, NOTHING},
        {CONN_ACTIVE, 0, 0, false, NOTIFY, NOTIFY},
        {CONN_ACTIVE, 0, 1, false, NOTIFY, NOTIFY},
        {CONN_ACTIVE, 0, 0, true, HALF, HALF},
        {CONN_ACTIVE, 0, 1, true, HALF, HALF},
        {CONN_ACTIVE, 0, 2, true, HALF, FULL},
        {CONN_CINEMATIC, 0, 0, false, NOTHING, NOTIFY},
        {CONN_CINEMATIC, 0, 0, true, HALF, HALF},
    };
    for (const stateCase_t &c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + " catchers " + std::to_string(c.catchers) + " con_debug " +
                     std::to_string(c.debug) + (c.open ? " open" : " closed"));
        ClearCatchers();
        cls.state = c.state;
        // Slide the panel all the way open or shut.
        if (c.open) Key_ToggleCatchers(CATCHER_CONSOLE);
        cls.frameTime = 1000;
        Con_AnimateSlide();
        ASSERT_FLOAT_EQ(Con_DisplayFraction(), c.open ? 0.5f : 0.0f);
        Key_SetCatchers(c.catchers | (c.open ? CATCHER_CONSOLE : 0));
        Cvar_ForceSet("con_debug", std::to_string(c.debug).c_str());
        Con_ResetNotifyTimes();
        Com_PrintMessage("note\n");
        pics.clear();
        Con_DrawCurrent();

        // The panel's height from where its version text sits.
        int panel = 0;
        for (const queuedPic_t &p : pics)
            if (p.shader == clModules.charSetShader && GlyphOf(p) == 'Z' && TextAt(p.y).rfind("ZALN-", 0) == 0)
                panel = static_cast<int>(p.y) + 24;
        const shown_t expected = zaln::kIsSinglePlayer ? c.sp : c.mp;
        EXPECT_EQ(panel, expected == FULL ? 480 : expected == HALF ? 240 : 0);
        EXPECT_EQ(TextAt(0) == "note", expected == NOTIFY) << TextAt(0);
    }
    Cvar_ForceSet("con_debug", "0");
    ClearCatchers();
    cls.frameTime = 1000;
    Con_AnimateSlide();
    cls.state = CONN_DISCONNECTED;
}

TEST_F(ScreenTest, TheChatLineFollowsItsPromptUnderTheNotifyLines) {
    ClearCatchers();
    cls.state = CONN_ACTIVE;
    Con_ResetNotifyTimes();
    Com_PrintMessage("hello\n");
    Execute("messagemode2");
    for (const char c : std::string("gg")) Key_HandleChar(c);
    cls.realTime &= ~256;   // the cursor's visible half
    Con_DrawCurrent();
    // The prompt in big characters on the row after the notify lines (the
    // printed line and the empty line after it, which counts as shown), the
    // text two characters after it, then the insert cursor.
    const float y = 32.0f;
    std::string big;
    for (const queuedPic_t &p : pics)
        if (p.shader == clModules.charSetShader && p.y == y && p.w == 16 && p.colour[0] == 1) big += static_cast<char>(GlyphOf(p));
    EXPECT_EQ(big, std::string("say_team:gg") + static_cast<char>(10));
    const queuedPic_t *first = GlyphAt((9 + 2) * 16, y);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GlyphOf(*first), 'g');

    // The prompt in the player's language, and the line after it; the
    // single-player program keeps the English prompt and its place.
    const char *const translations[TRANSLATION_LANGUAGES] = {"equipe:", "", "", ""};
    CL_TranslationHashEntry("say_team:", translations, 0);
    Cvar_Set2("cl_language", "1", 1);
    pics.clear();
    Con_DrawCurrent();
    Cvar_Set2("cl_language", "0", 1);
    big.clear();
    for (const queuedPic_t &p : pics)
        if (p.shader == clModules.charSetShader && p.y == y && p.w == 16 && p.colour[0] == 1) big += static_cast<char>(GlyphOf(p));
    EXPECT_EQ(big, std::string(zaln::kIsSinglePlayer ? "say_team:" : "equipe:") + "gg" + static_cast<char>(10));
    first = GlyphAt(((zaln::kIsSinglePlayer ? 9 : 7) + 2) * 16, y);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GlyphOf(*first), 'g');
    ClearCatchers();
    cls.state = CONN_DISCONNECTED;
}

TEST_F(ScreenTest, LongConsoleLinesScrollAndTheCursorSkipsColourCodes) {
    editField_t field{};
    field.widthInChars = 10;
    strcpy(field.buffer, "^1abcdefghijklmnop");
    field.cursor = 18;
    field.scroll = 15;
    cls.realTime = 0;
    Field_DrawAtSize(&field, 100, 50, 8, 1);
    // The scroll was lowered so that the end (and the cursor after it) is
    // in view: characters 9..17 of the text, then the cursor.
    EXPECT_EQ(field.scroll, 9);
    EXPECT_EQ(TextAt(50), std::string("hijklmnop") + static_cast<char>(10));
    // From the start, the colour code takes no room before the cursor.
    pics.clear();
    field.scroll = 0;
    field.cursor = 4;
    strcpy(field.buffer, "^1ab");
    Key_SetOverstrike(1);
    Field_DrawAtSize(&field, 100, 50, 8, 1);
    const queuedPic_t *cursor = GlyphAt(100 + 2 * 8, 50);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(GlyphOf(*cursor), 11);
    Key_SetOverstrike(0);
    // The blinking half draws no cursor.
    pics.clear();
    cls.realTime = 256;
    Field_DrawAtSize(&field, 100, 50, 8, 1);
    EXPECT_EQ(TextAt(50), "ab");
}

TEST_F(ScreenTest, TheDebugGraphWrapsNegativeValuesIntoItsBand) {
    Cvar_ForceSet("debuggraph", "1");
    Cvar_ForceSet("graphheight", "32");
    SCR_AddGraphValue(10, 0);
    SCR_AddGraphValue(-5, 0);
    SCR_AddGraphValue(40, 0);
    SCR_UpdateScreen();
    Cvar_ForceSet("debuggraph", "0");
    std::vector<queuedPic_t> bars;
    for (const queuedPic_t &p : pics)
        if (p.shader == clModules.whiteShader && p.w == 1) bars.push_back(p);
    ASSERT_EQ(bars.size(), 640u);
    // Newest at the right: 40 wraps to 8, -5 to 27, 10 stays.
    EXPECT_EQ(bars[0].x, 639);
    EXPECT_EQ(bars[0].h, 8);
    EXPECT_EQ(bars[0].y, 480 - 8);
    EXPECT_EQ(bars[1].h, 27);
    EXPECT_EQ(bars[2].h, 10);
    // A band of no height draws no bars, and does not divide by zero.
    pics.clear();
    Cvar_ForceSet("debuggraph", "1");
    Cvar_ForceSet("graphheight", "0");
    SCR_UpdateScreen();
    Cvar_ForceSet("debuggraph", "0");
    Cvar_ForceSet("graphheight", "32");
    for (const queuedPic_t &p : pics) EXPECT_NE(p.w, 1);
}

TEST_F(ScreenTest, ARedrawInsideARedrawIsAllowedOnceMore) {
    clRendererExports.BeginFrame = NestingBeginFrame;
    nestedFrames = 1;
    EXPECT_NO_THROW(SCR_UpdateScreen());
    nestedFrames = 2;
    try {
        SCR_UpdateScreen();
        ADD_FAILURE() << "three frames deep went on";
    } catch (const zaln::FatalError &e) {
        EXPECT_NE(std::string(e.what()).find("SCR_UpdateScreen: recursively called"), std::string::npos) << e.what();
    }
    // The depth is counted down again after the error.
    nestedFrames = 1;
    EXPECT_NO_THROW(SCR_UpdateScreen());
    clRendererExports.BeginFrame = realBeginFrame;
}

}  // namespace
}  // namespace zaln::test
