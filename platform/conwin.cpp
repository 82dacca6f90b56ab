// The console window: a small window of its own that shows every printed
// line, takes typed command lines and has Copy, Clear and Quit buttons. It is
// the dedicated server's only window and the fatal-error display. Its
// contents are laid out each frame with Dear ImGui and drawn by the software
// back end of conwin_draw.cpp.
#include <SDL.h>
#include <imgui.h>

#include <cstring>
#include <deque>
#include <string>

#include "common/common.h"
#include "platform/conwin_local.h"
#include "platform/platform.h"

namespace {

constexpr int CONWIN_WIDTH = 540;
constexpr int CONWIN_HEIGHT = 450;
constexpr int CONWIN_MAX_LOG_LINES = 4096;
constexpr int CONWIN_COMMAND_SIZE = 128;     // the edit buffer, terminator included
constexpr int CONWIN_ERROR_LOOP_SLEEP_MS = 10;
// Frames drawn after anything shown may have changed: the GUI settles a
// scroll or a focus change over the frames that follow it.
constexpr int CONWIN_SETTLE_FRAMES = 3;
// The shortest time between two frames: a display shows no more than 60
// pictures a second, and a busy server prints many lines between two.
constexpr int CONWIN_FRAME_MSEC = 17;

constexpr const char *CONWIN_TITLE =
    zaln::kIsSinglePlayer ? "ZALN Single-player Console" : "ZALN Multiplayer Console";

struct conWin_t {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    ImGuiContext *gui = nullptr;
    SDL_Surface *fontSurface = nullptr;
    bool exists = false;

    int state = DIMGUI_STATE_UNKNOWN;   // the last state applied or followed
    bool quitSuppressed = false;
    std::string creationError;
    std::string errorText;              // not empty: error display

    std::deque<std::string> log;
    std::string assembling;             // the line ConWin_PrintText builds
    char command[CONWIN_COMMAND_SIZE] = {};
    std::string typed;                  // entered lines, each ended by "\n"
    std::string taken;                  // the last ConWin_TakeInput result

    bool scrolledToEnd = false;
    bool focusTaken = false;
    bool lineEntered = false;
    bool quitPressed = false;

    // The window is drawn only while this is above 0 (or the command line
    // still takes its focus): an idle window costs nothing.
    int redrawFrames = 0;
    bool drawnOnce = false;
    int lastFrameTime = 0;  // Sys_Milliseconds of the last frame drawn
};

conWin_t conwin;

void ConWin_WantRedraw() { conwin.redrawFrames = CONWIN_SETTLE_FRAMES; }

bool ConWin_NeedsFrame() { return conwin.redrawFrames > 0 || (conwin.errorText.empty() && !conwin.focusTaken); }

// Whether anyone can see the window: it is shown, on a display.
bool ConWin_Seen() { return conwin.state == DIMGUI_STATE_SHOWN && ConWin_OnDisplay(); }

void ConWin_AddLine(const char *text, int length) {
    while (static_cast<int>(conwin.log.size()) > CONWIN_MAX_LOG_LINES - 1) conwin.log.pop_front();
    if (length < 0) conwin.log.emplace_back(text);
    else conwin.log.emplace_back(text, static_cast<size_t>(length));
}

void ConWin_PrintText(const char *text) {
    if (!text || !*text) return;
    conwin.assembling.clear();
    auto endLine = [] {
        if (!conwin.assembling.empty()) ConWin_AddLine(conwin.assembling.data(), static_cast<int>(conwin.assembling.size()));
        conwin.assembling.clear();
    };
    for (const char *p = text; *p;) {
        if (*p == '\r' || *p == '\n') {
            endLine();
            p += (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
        } else if (*p == '^') {
            if (p[1] == '\0') break;
            if (p[1] == '^') conwin.assembling += '^';
            p += 2;
        } else {
            conwin.assembling += *p++;
        }
    }
    endLine();
    conwin.scrolledToEnd = false;
    ConWin_WantRedraw();
}

void ConWin_Close() {
    DImGuiSdl_Shutdown();
    if (conwin.gui) ImGui::DestroyContext(conwin.gui);
    conwin.gui = nullptr;
    if (conwin.fontSurface) SDL_FreeSurface(conwin.fontSurface);
    conwin.fontSurface = nullptr;
    if (conwin.renderer) SDL_DestroyRenderer(conwin.renderer);
    conwin.renderer = nullptr;
    if (conwin.window) SDL_DestroyWindow(conwin.window);
    conwin.window = nullptr;
    conwin.log.clear();
    conwin.taken.clear();
    conwin.typed.clear();
    conwin.assembling.clear();
    std::memset(conwin.command, 0, sizeof(conwin.command));
    conwin.state = DIMGUI_STATE_UNKNOWN;
    conwin.quitSuppressed = false;
    conwin.exists = false;
    // The frame flags belong to the window that is gone.
    conwin.scrolledToEnd = conwin.focusTaken = conwin.lineEntered = conwin.quitPressed = false;
    conwin.redrawFrames = 0;
    conwin.drawnOnce = false;
}

bool ConWin_CreateFontTexture() {
    ImGuiIO &io = ImGui::GetIO();
    unsigned char *pixels = nullptr;
    int width = 0, height = 0, bytesPerPixel = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height, &bytesPerPixel);
    if (!pixels || width <= 0 || height <= 0 || bytesPerPixel != 4) {
        conwin.creationError = "DImGui: Failed to get font's texture data.";
        return false;
    }
    conwin.fontSurface = DImGuiSdl_CreateFontSurface(width, height, pixels);
    if (!conwin.fontSurface) {
        conwin.creationError = std::string("DImGuiSdl: ") + SDL_GetError();
        return false;
    }
    io.Fonts->SetTexID(conwin.fontSurface);
    return true;
}

void ConWin_ApplyStyle() {
    ImGuiStyle &style = ImGui::GetStyle();
    style.Alpha = 1.0f;
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildRounding = 0;
    style.PopupRounding = 0;
    style.FramePadding = ImVec2(0, 0);
    style.FrameRounding = 0;
    style.FrameBorderSize = 0;
    style.ItemSpacing = ImVec2(0, 0);
    style.ItemInnerSpacing = ImVec2(0, 0);
    style.TouchExtraPadding = ImVec2(0, 0);
    style.ScrollbarRounding = 0;
    style.GrabRounding = 0;
    style.AntiAliasedLines = false;
    style.AntiAliasedFill = false;
}

bool ConWin_Open() {
    conwin.creationError.clear();
    // Closing the console window only hides it; SDL would otherwise turn
    // the close of the last open window into a quit event.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        conwin.creationError = "SDL: Failed to initialize video subsystem.";
        return false;
    }
    // The dedicated server opens no GL context at all: its console window
    // draws through SDL's software renderer straight into the window's own
    // framebuffer (SDL would otherwise show that framebuffer through an
    // accelerated texture).
    if constexpr (zaln::kIsDedicated) {
        SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    }
    if (SDL_CreateWindowAndRenderer(CONWIN_WIDTH, CONWIN_HEIGHT, SDL_WINDOW_HIDDEN, &conwin.window, &conwin.renderer) != 0) {
        conwin.creationError = "SDL: Failed to create a window with a renderer.";
        return false;
    }
    SDL_SetWindowTitle(conwin.window, CONWIN_TITLE);
    conwin.gui = ImGui::CreateContext();
    if (!conwin.gui) {
        conwin.creationError = "DImGui: Failed to create a context.";
        return false;
    }
    ImGui::SetCurrentContext(conwin.gui);
    if (!DImGuiSdl_Init(conwin.window)) {
        conwin.creationError = std::string("DImGuiSdl: ") + DImGuiSdl_ErrorText();
        return false;
    }
    if (!ConWin_CreateFontTexture()) return false;

    conwin.state = DIMGUI_STATE_HIDDEN;
    conwin.exists = true;
    std::memset(conwin.command, 0, sizeof(conwin.command));
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // A blinking cursor would need a frame every half second.
    io.ConfigInputTextCursorBlink = false;
    io.DisplaySize = ImVec2(static_cast<float>(CONWIN_WIDTH), static_cast<float>(CONWIN_HEIGHT));
    ConWin_ApplyStyle();
    return true;
}

// Tab and every character beyond 7-bit ASCII are refused.
int ConWin_InputCallback(ImGuiInputTextCallbackData *data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
        if (data->EventChar == '\t' || data->EventChar >= 128) return 1;
    }
    return 0;
}

void ConWin_CopyLogToClipboard() {
    std::string all;
    for (size_t i = 0; i < conwin.log.size(); i++) {
        if (i) all += '\n';
        all += conwin.log[i];
    }
    SDL_SetClipboardText(all.c_str());
}

constexpr ImGuiWindowFlags CONWIN_FIXED_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                                ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
constexpr ImGuiWindowFlags CONWIN_LOG_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                              ImGuiWindowFlags_NoSavedSettings;

void ConWin_Layout() {
    const bool errorDisplay = !conwin.errorText.empty();
    DImGuiSdl_NewFrame();

    ImGui::SetNextWindowSize(ImVec2(CONWIN_WIDTH, CONWIN_HEIGHT), ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::Begin("main", nullptr, CONWIN_FIXED_FLAGS);

    if (errorDisplay) {
        ImGui::SetCursorPos(ImVec2(5, 5));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
        ImGui::BeginChild(1, ImVec2(530, 30), true, CONWIN_FIXED_FLAGS);
        ImGui::TextWrapped("%s", conwin.errorText.c_str());
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }

    ImGui::SetCursorPos(ImVec2(5, errorDisplay ? 40.0f : 5.0f));
    ImGui::BeginChild(20, ImVec2(530, errorDisplay ? 380.0f : 390.0f), true, CONWIN_LOG_FLAGS);
    if (!conwin.log.empty()) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(conwin.log.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
                const std::string &line = conwin.log[static_cast<size_t>(i)];
                ImGui::TextUnformatted(line.data(), line.data() + line.size());
            }
        }
        clipper.End();
    }
    if (!conwin.scrolledToEnd) {
        ImGui::SetScrollHereY(0.5f);
        if (ImGui::GetScrollMaxY() > 0 && ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) conwin.scrolledToEnd = true;
    }
    ImGui::EndChild();

    bool entered = false;
    if (!errorDisplay) {
        ImGui::SetCursorPos(ImVec2(5, 400));
        ImGui::PushItemWidth(530);
        entered = ImGui::InputText("##cmd", conwin.command, sizeof(conwin.command),
                                   ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCharFilter,
                                   ConWin_InputCallback);
        ImGui::PopItemWidth();
        if (!conwin.focusTaken) {
            ImGui::SetKeyboardFocusHere(-1);
            if (ImGui::IsItemActive()) conwin.focusTaken = true;
        }
    }

    const ImVec2 buttonSize(70, 20);
    ImGui::SetCursorPos(ImVec2(5, 425));
    const bool copy = ImGui::Button("Copy", buttonSize);
    bool clear = false;
    if (!errorDisplay) {
        ImGui::SetCursorPos(ImVec2(85, 425));
        clear = ImGui::Button("Clear", buttonSize);
    }
    ImGui::SetCursorPos(ImVec2(465, 425));
    const bool quit = ImGui::Button("Quit", buttonSize);
    ImGui::End();

    if (entered) conwin.lineEntered = true;
    if (copy) ConWin_CopyLogToClipboard();
    if (clear) conwin.log.clear();
    if (quit) conwin.quitPressed = true;

    ImGui::Render();
    DImGuiSdl_RenderDrawData(ImGui::GetDrawData());
    DImGuiSdl_Present();
}

// Follows the window state that the back end saw in the window's own events
// and draws the frame the window wants, when it wants it (paced) or as soon
// as anything changed (the error display's own slow loop); returns whether a
// frame run here asked to close.
bool ConWin_FollowState(bool paced) {
    const int followed = DImGuiSdl_WindowState();
    if (followed != conwin.state) {
        conwin.state = followed;
        ConWin_WantRedraw();
        switch (followed) {
        case DIMGUI_STATE_HIDDEN: SDL_HideWindow(conwin.window); break;
        case DIMGUI_STATE_SHOWN:
            conwin.scrolledToEnd = false;
            SDL_ShowWindow(conwin.window);
            break;
        case DIMGUI_STATE_MINIMISED: SDL_MinimizeWindow(conwin.window); break;
        default: break;
        }
    }
    const int wanted = ConWin_MsecUntilWantedFrame();
    return (paced ? wanted == 0 : wanted >= 0) && ConWin_Frame();
}

}  // namespace

bool ConWin_Frame() {
    if (!conwin.exists) return false;
    ImGui::SetCurrentContext(conwin.gui);
    if (conwin.redrawFrames > 0) conwin.redrawFrames--;
    conwin.drawnOnce = true;
    conwin.lastFrameTime = Sys_Milliseconds();
    ConWin_Layout();
    if (DImGuiSdl_QuitRequested()) {
        conwin.state = DIMGUI_STATE_HIDDEN;
        SDL_HideWindow(conwin.window);
        DImGuiSdl_ClearQuitRequest();
        return true;
    }
    if (conwin.quitPressed) {
        if (!conwin.quitSuppressed) Com_HandleQuit();
        return true;
    }
    if (conwin.lineEntered) {
        conwin.lineEntered = false;
        conwin.scrolledToEnd = false;
        conwin.focusTaken = false;
        conwin.typed += conwin.command;
        conwin.typed += '\n';
        // The echo goes to the console window's log only.
        std::string echo = std::string("]") + conwin.command + "\n";
        Sys_Print(echo.c_str());
        std::memset(conwin.command, 0, sizeof(conwin.command));
    }
    return false;
}

void ConWin_Create() {
    ConWin_Close();
    if (!ConWin_Open()) {
        const std::string why = conwin.creationError;
        ConWin_Close();
        conwin.creationError = why;
        // Without a display the message box cannot show either; the report
        // then goes to standard error so that it is not lost.
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "ZALN", why.c_str(), nullptr) != 0)
            std::fprintf(stderr, "ZALN: %s\n", why.c_str());
    }
}

void ConWin_Destroy() { ConWin_Close(); }

void ConWin_Print(const char *text) { ConWin_PrintText(text); }

void ConWin_ClearLog_f() {
    conwin.log.clear();
    ConWin_WantRedraw();
}

const char *ConWin_TakeInput() {
    if (conwin.typed.empty()) return nullptr;
    conwin.taken = std::move(conwin.typed);
    conwin.typed.clear();
    return conwin.taken.c_str();
}

void ConWin_SetErrorText(const char *text) {
    conwin.errorText = (text && *text) ? text : "Generic failure.";
    ConWin_WantRedraw();
}

void ConWin_Show(int visible, int quitSuppressed) {
    // A pressed Quit that was suppressed takes effect at the next frame.
    if (conwin.quitSuppressed != (quitSuppressed != 0)) ConWin_WantRedraw();
    conwin.quitSuppressed = quitSuppressed != 0;
    int wanted;
    switch (visible) {
    case 0: wanted = DIMGUI_STATE_HIDDEN; break;
    case 1: wanted = DIMGUI_STATE_SHOWN; break;
    case 2: wanted = DIMGUI_STATE_MINIMISED; break;
    default: wanted = DIMGUI_STATE_UNKNOWN; break;
    }
    if (wanted == conwin.state) return;
    conwin.state = wanted;
    ConWin_WantRedraw();
    if (!conwin.window) return;
    if (wanted == DIMGUI_STATE_SHOWN) SDL_ShowWindow(conwin.window);
    else if (wanted == DIMGUI_STATE_MINIMISED) SDL_MinimizeWindow(conwin.window);
    else SDL_HideWindow(conwin.window);
}

void ConWin_HandleEvent(const SDL_Event &event) {
    if (!conwin.exists) return;
    ImGui::SetCurrentContext(conwin.gui);
    DImGuiSdl_HandleEvent(event);
    // Input, exposure, focus: whatever reaches the window may change it.
    ConWin_WantRedraw();
}

void ConWin_Update() {
    if (!conwin.exists) return;
    ImGui::SetCurrentContext(conwin.gui);
    ConWin_FollowState(true);
}

void ConWin_RunErrorLoop() {
    // On a window-less video driver nobody could ever read or close it.
    if (!ConWin_OnDisplay()) return;
    ImGui::SetCurrentContext(conwin.gui);
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            DImGuiSdl_HandleEvent(event);
            ConWin_WantRedraw();
        }
        if (ConWin_FollowState(false)) return;
        SDL_Delay(CONWIN_ERROR_LOOP_SLEEP_MS);
    }
}

bool ConWin_Exists() { return conwin.exists; }
// SDL's window-less video drivers (on a machine with no display SDL falls
// back to "offscreen"; "dummy" is asked for by name) give a window nobody
// sees or types into.
bool ConWin_OnDisplay() {
    if (!conwin.exists || !conwin.window) return false;
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}
bool ConWin_OnScreen() { return conwin.state != DIMGUI_STATE_HIDDEN && ConWin_OnDisplay(); }
int ConWin_MsecUntilWantedFrame() {
    if (!ConWin_Seen() || !ConWin_NeedsFrame()) return -1;
    if (!conwin.drawnOnce) return 0;
    const int since = Sys_Milliseconds() - conwin.lastFrameTime;
    return since < 0 || since >= CONWIN_FRAME_MSEC ? 0 : CONWIN_FRAME_MSEC - since;
}
uint32_t ConWin_WindowID() { return conwin.window ? SDL_GetWindowID(conwin.window) : 0; }
const char *ConWin_ErrorText() { return conwin.errorText.c_str(); }
int ConWin_State() { return conwin.state; }
int ConWin_LogLineCount() { return static_cast<int>(conwin.log.size()); }
const char *ConWin_LogLine(int index) {
    if (index < 0 || index >= static_cast<int>(conwin.log.size())) return "";
    return conwin.log[static_cast<size_t>(index)].c_str();
}
const char *ConWin_CreationError() { return conwin.creationError.c_str(); }
