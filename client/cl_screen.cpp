// The screen: one complete frame each refresh (the game view, menus or the
// connection screen as the connection state calls for, the console, the
// demo-recording notice and the debug graph), and the small 2D drawing
// services on the 640 x 480 virtual screen that the console and the edit
// fields use.
#include "client/cl_cin_local.h"
#include "client/cl_console_local.h"
#include "client/cl_demo_local.h"
#include "client/cl_modules_local.h"
#include "client/cl_screen_local.h"
#include "sound/sound.h"

namespace {

constexpr float VIRTUAL_WIDTH = 640.0f;
constexpr float VIRTUAL_HEIGHT = 480.0f;
constexpr float GLYPH_CELL = 0.0625f;     // one glyph of the 16 x 16 character set
constexpr int SMALL_CHAR_WIDTH = 8;
constexpr int SMALL_CHAR_HEIGHT = 16;
constexpr int BIG_CHAR_SIZE = 16;
constexpr int SHADOW_OFFSET = 2;
// Deeper than a redraw asked for from inside a redraw (a module showing
// its loading progress) is a loop.
constexpr int MAX_SCREEN_NESTING = 2;
constexpr int GRAPH_ENTRIES = 1024;
constexpr int RECORDING_NOTICE_X = 5, RECORDING_NOTICE_Y = 470, RECORDING_NOTICE_SIZE = 8;
constexpr int SP_RECORDING_NOTICE_COLUMNS = 80, SP_RECORDING_NOTICE_HALF_CHAR = 4, SP_RECORDING_NOTICE_Y = 20;

struct graphEntry_t {
    float value;
    int colour;
};

struct screenState_t {
    bool initialised;
    int nesting;
    graphEntry_t graph[GRAPH_ENTRIES];
    int graphCounter;
};
screenState_t scr;

cvarEntry_t *scr_timegraph, *scr_debuggraph, *scr_graphheight, *scr_graphscale, *scr_graphshift;

const float kBlack[4] = {0, 0, 0, 1};

void SetColour(const float *rgba) {
    if (clRendererExports.SetDrawColor) clRendererExports.SetDrawColor(rgba);
}

void StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader) {
    if (clRendererExports.QueueStretchPic) clRendererExports.QueueStretchPic(x, y, w, h, s1, t1, s2, t2, shader);
}

// A glyph of the character set over a rectangle in pixels.
void Glyph(float x, float y, float w, float h, int c) {
    const float column = static_cast<float>(c & 15) * GLYPH_CELL;
    const float row = static_cast<float>((c >> 4) & 15) * GLYPH_CELL;
    StretchPic(x, y, w, h, column, row, column + GLYPH_CELL, row + GLYPH_CELL, clModules.charSetShader);
}

bool IsColourCode(const char *p) { return p[0] == '^' && p[1] && p[1] != '^'; }

// Text in a colour, each '^' code switching to its colour (keeping the given
// alpha) unless the colour is forced.
void ColouredText(int x, int y, int size, const char *text, const float *colour, int forceColour, bool small) {
    SetColour(colour);
    for (const char *p = text; *p;) {
        if (IsColourCode(p)) {
            if (!forceColour) {
                float code[4];
                memcpy(code, g_colourTable[p[1] & 7], sizeof(code));
                code[3] = colour[3];
                SetColour(code);
            }
            p += 2;
            continue;
        }
        if (small) SCR_DrawSmallGlyph(x, y, static_cast<unsigned char>(*p));
        else SCR_DrawScaledGlyph(x, y, size, static_cast<unsigned char>(*p));
        x += size;
        p++;
    }
}

void DrawGraph() {
    const glConfigRecord_t &config = clModules.glConfig;
    const int h = scr_graphheight->integer;
    SCR_FillPixels(0, static_cast<float>(config.vidHeight - h), static_cast<float>(config.vidWidth),
                   static_cast<float>(h), kBlack);
    // A band of no height holds no bars (and would divide by zero).
    if (h <= 0) return;
    for (int a = 0; a < config.vidWidth; a++) {
        const graphEntry_t &e = scr.graph[(scr.graphCounter - 1 - a) & (GRAPH_ENTRIES - 1)];
        float v = e.value * scr_graphscale->value + scr_graphshift->value;
        if (v < 0) v += static_cast<float>((1 - static_cast<int>(v / static_cast<float>(h))) * h);
        const int b = static_cast<int>(v) % h;
        StretchPic(static_cast<float>(config.vidWidth - 1 - a), static_cast<float>(config.vidHeight - b), 1,
                   static_cast<float>(b), 0, 0, 0, 0, clModules.whiteShader);
    }
}

// The connection state's part of the frame: what the modules draw.
void DrawModules(int stereoFrame) {
    const int state = CL_ConnectionState();
    if (CL_UiCall(UIENTRY_IS_FULLSCREEN, 0, 0)) return;
    switch (state) {
    case CONN_DISCONNECTED:
        // The main menu is forced on every frame.
        S_HaltAllSounds();
        CL_UiCall(UIENTRY_SET_ACTIVE_MENU, UIMENU_FRONT, 0);
        break;
    case CONN_REQUESTING_CHALLENGE:
    case CONN_SENDING_CONNECT:
    case CONN_CONNECTED:
        CL_UiCall(UIENTRY_REFRESH, cls.realTime, 0);
        CL_UiCall(UIENTRY_DRAW_CONNECT_SCREEN, 0, 0);
        break;
    case CONN_LOADING:
    case CONN_PRIMED:
        // The connection screen over the loading game view.
        CL_CgameDrawFrame(stereoFrame);
        CL_UiCall(UIENTRY_REFRESH, cls.realTime, 0);
        CL_UiCall(UIENTRY_DRAW_CONNECT_SCREEN, 1, 0);
        break;
    case CONN_ACTIVE:
        CL_CgameDrawFrame(stereoFrame);
        if (CL_DemoRecording()) {
            static const float white[4] = {1, 1, 1, 1};
            const char *notice = va("RECORDING %s: %ik", CL_DemoName(), CL_DemoFilePosition() / 1024);
            // The single-player program centres it near the top: the screen
            // is 80 of its 8-unit characters wide.
            int x = RECORDING_NOTICE_X, y = RECORDING_NOTICE_Y;
            if constexpr (zaln::kIsSinglePlayer) {
                x = (SP_RECORDING_NOTICE_COLUMNS - static_cast<int>(strlen(notice))) * SP_RECORDING_NOTICE_HALF_CHAR;
                y = SP_RECORDING_NOTICE_Y;
            }
            SCR_DrawShadowedText(x, y, RECORDING_NOTICE_SIZE, notice, white, 1);
        }
        break;
    case CONN_CINEMATIC: CIN_DrawFullscreen(); break;
    default: Com_RaiseError(ERRLVL_FATAL, "SCR_DrawScreenField: bad cls.state");
    }
}

}  // namespace

const float g_colourTable[8][4] = {
    {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1},
};

void SCR_RegisterCvars() {
    scr_timegraph = Cvar_Get("timegraph", "0", CVF_CHEAT);
    scr_debuggraph = Cvar_Get("debuggraph", "0", CVF_CHEAT);
    scr_graphheight = Cvar_Get("graphheight", "32", CVF_CHEAT);
    scr_graphscale = Cvar_Get("graphscale", "1", CVF_CHEAT);
    scr_graphshift = Cvar_Get("graphshift", "0", CVF_CHEAT);
    scr.initialised = true;
}

// ---------------------------------------------------------------------------
// 2D services

void SCR_Scale640x480(float *x, float *y, float *width, float *height) {
    // Before the renderer gives its mode the screen is the virtual one.
    const glConfigRecord_t &config = clModules.glConfig;
    const float xScale = config.vidWidth > 0 ? static_cast<float>(config.vidWidth) / VIRTUAL_WIDTH : 1.0f;
    const float yScale = config.vidHeight > 0 ? static_cast<float>(config.vidHeight) / VIRTUAL_HEIGHT : 1.0f;
    if (x) *x *= xScale;
    if (y) *y *= yScale;
    if (width) *width *= xScale;
    if (height) *height *= yScale;
}

void SCR_AddGraphValue(float value, int colour) {
    graphEntry_t &e = scr.graph[scr.graphCounter & (GRAPH_ENTRIES - 1)];
    e.value = value;
    e.colour = colour;
    scr.graphCounter++;
}

void SCR_DrawSmallGlyph(int x, int y, int c) {
    c &= 255;
    if (c == ' ' || y < -SMALL_CHAR_HEIGHT) return;
    Glyph(static_cast<float>(x), static_cast<float>(y), SMALL_CHAR_WIDTH, SMALL_CHAR_HEIGHT, c);
}

void SCR_DrawScaledGlyph(int x, int y, int size, int c) {
    c &= 255;
    if (c == ' ' || y < -size) return;
    float ax = static_cast<float>(x), ay = static_cast<float>(y), aw = static_cast<float>(size),
          ah = static_cast<float>(size);
    SCR_Scale640x480(&ax, &ay, &aw, &ah);
    Glyph(ax, ay, aw, ah, c);
}

void SCR_DrawSmallText(int x, int y, const char *text, const float *colour, int forceColour) {
    ColouredText(x, y, SMALL_CHAR_WIDTH, text, colour, forceColour, true);
    SetColour(nullptr);
}

void SCR_DrawShadowedText(int x, int y, int size, const char *text, const float *colour, int forceColour) {
    const float shadow[4] = {0, 0, 0, colour[3]};
    ColouredText(x + SHADOW_OFFSET, y + SHADOW_OFFSET, size, text, shadow, 1, false);
    ColouredText(x, y, size, text, colour, forceColour, false);
    SetColour(nullptr);
}

void SCR_DrawBigTextAlpha(int x, int y, const char *text, float alpha) {
    const float colour[4] = {1, 1, 1, alpha};
    SCR_DrawShadowedText(x, y, BIG_CHAR_SIZE, text, colour, 0);
}

void SCR_DrawPicture(float x, float y, float width, float height, int shader) {
    SCR_Scale640x480(&x, &y, &width, &height);
    StretchPic(x, y, width, height, 0, 0, 1, 1, shader);
}

void SCR_FillRectangle(float x, float y, float width, float height, const float *colour) {
    SetColour(colour);
    SCR_DrawPicture(x, y, width, height, clModules.whiteShader);
    SetColour(nullptr);
}

void SCR_FillPixels(float x, float y, float width, float height, const float *colour) {
    SetColour(colour);
    StretchPic(x, y, width, height, 0, 0, 0, 0, clModules.whiteShader);
    SetColour(nullptr);
}

// ---------------------------------------------------------------------------
// The frame

void SCR_DrawScreenField(int stereoFrame) {
    clRendererExports.BeginFrame(stereoFrame);
    const glConfigRecord_t &config = clModules.glConfig;
    const int state = CL_ConnectionState();
    // A screen wider than 4:3 has bands the menus leave alone.
    if (state != CONN_ACTIVE && state != CONN_CINEMATIC &&
        static_cast<int64_t>(config.vidWidth) * 480 > static_cast<int64_t>(config.vidHeight) * 640)
        SCR_FillPixels(0, 0, static_cast<float>(config.vidWidth), static_cast<float>(config.vidHeight), kBlack);
    if (!CL_UiLoaded()) {
        Com_PrintDevMessage("draw screen without UI loaded\n");
        return;
    }
    DrawModules(stereoFrame);
    if ((Key_GetCatchers() & CATCHER_UI) && CL_UiLoaded()) CL_UiCall(UIENTRY_REFRESH, cls.realTime, 0);
    Con_DrawCurrent();
    if (scr_debuggraph->integer || scr_timegraph->integer || Cvar_IntegerOf("cl_debugMove")) DrawGraph();
}

void SCR_UpdateScreen() {
    // Before start-up, or without a started renderer (after the client shut
    // down, or between a restart's shutdown and start), nothing is drawn.
    if (!scr.initialised || !clModules.rendererStarted || !clRendererExports.BeginFrame) return;
    // The depth is counted down again however the frame ends, so that a
    // frame ended by an error leaves no depth behind.
    struct depthGuard_t {
        depthGuard_t() { scr.nesting++; }
        ~depthGuard_t() { scr.nesting--; }
    } guard;
    if (scr.nesting > MAX_SCREEN_NESTING) Com_RaiseError(ERRLVL_FATAL, "SCR_UpdateScreen: recursively called");

    if (clModules.glConfig.stereoEnabled) {
        SCR_DrawScreenField(1);
        SCR_DrawScreenField(2);
    } else {
        SCR_DrawScreenField(0);
    }
    if (com_speeds->integer) clRendererExports.FinishFrame(&comTimeFrontEnd, &comTimeBackEnd);
    else clRendererExports.FinishFrame(nullptr, nullptr);
}
