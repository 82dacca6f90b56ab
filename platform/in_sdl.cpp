// Keyboard, mouse and joystick input from SDL.
//
// Three input objects turn SDL's events into engine events: keys into
// EVT_KEY with the engine's key numbers, typed characters into EVT_CHAR, and
// mouse motion and joystick trackballs into EVT_MOUSE. Each event carries the
// time stamp of the SDL event behind it. Keyboard and mouse listen to the
// game window only; the mouse is captured (relative mode) while the game
// window has the focus and the console is closed.
#include <SDL.h>

#include <cmath>
#include <cstdlib>

#include "client/client.h"
#include "common/common.h"
#include "platform/in_local.h"
#include "platform/platform.h"
#include "renderer/renderer.h"

// Events enter through IN_KeyboardEvent, IN_MouseEvent and IN_JoystickEvent, which pass them to
// one object per device; that object filters and translates them and queues the result with
// Sys_QueEvent. IN_Init must run first, because it creates the console variables that the objects
// read when they start. IN_Frame has to be called regularly: it decides whether the mouse is
// captured, and mouse events are dropped while it is not. Keyboard, mouse and joystick objects
// each hold an active flag that stays false when starting fails or is switched off, so later
// events are ignored without an error.
SDL_Window *(*IN_GameWindowSource)() = GLWin_GetWindow;

namespace {

// These pointers stay null until IN_Init. The joystick and mouse Start methods use theirs without
// a null test, while the joystick's event handlers check the ones they read.
cvarEntry_t *in_joystick;
cvarEntry_t *in_joyBallScale;
cvarEntry_t *in_debugjoystick;
cvarEntry_t *joy_threshold;
cvarEntry_t *in_mouse;

// The window is asked for on each call and not cached, so a window that has been recreated under a
// new identifier is recognised at once. Both a null source and a null window give 0.
uint32_t GameWindowID() {
    SDL_Window *window = IN_GameWindowSource ? IN_GameWindowSource() : nullptr;
    return window ? SDL_GetWindowID(window) : 0;
}

// The test for 0 matters: without it, an event carrying window identifier 0 would count as the
// game's whenever there is no game window.
bool IsGameWindow(uint32_t windowID) {
    const uint32_t game = GameWindowID();
    return game != 0 && windowID == game;
}

// Keyboard and mouse need SDL's video subsystem; on failure the reason.
bool VideoRuns() {
    // The subsystem is started here only if nobody has done so yet. On failure SDL keeps the
    // reason, which callers print straight away with SDL_GetError before another SDL call can
    // replace it.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Key codes

int IN_TranslateSdlKey(SDL_Keycode code) {
    // Printable keys arrive as their ASCII codes.
    if (!(code & SDLK_SCANCODE_MASK)) {
        if (code == 8) return K_BACKSPACE;
        // The accepted codes are Tab, Enter, Escape, space, the apostrophe, comma to 9 (44-57),
        // semicolon, equals, the brackets with the backslash (91-93), and the backquote with the
        // lower-case letters (96-122). SDL reports a letter key by its lower-case code even with
        // Shift held, so capitals need no entry.
        if (code == 9 || code == 13 || code == 27 || code == 32 || code == 39 || (code >= 44 && code <= 57) ||
            code == 59 || code == 61 || (code >= 91 && code <= 93) || (code >= 96 && code <= 122))
            return code;
        // Printable keys of other layouts end here too: a key with code 252 (u with diaeresis)
        // passes no range above and is ignored.
        return 0;
    }
    // For keys without a printable code SDL sets the mask bit on top of the scancode; clearing it
    // leaves a number to compare with the SDL_SCANCODE names.
    const int scan = code & ~SDLK_SCANCODE_MASK;
    // Relies on both SDL and the engine numbering F1 to F12 without gaps: F5 is four past F1, so
    // it gives K_F1 + 4.
    if (scan >= SDL_SCANCODE_F1 && scan <= SDL_SCANCODE_F12) return K_F1 + (scan - SDL_SCANCODE_F1);
    switch (scan) {
    case SDL_SCANCODE_KP_BACKSPACE: return K_BACKSPACE;
    case SDL_SCANCODE_CAPSLOCK: return K_CAPSLOCK;
    case SDL_SCANCODE_POWER:
    case SDL_SCANCODE_KP_POWER: return K_POWER;
    case SDL_SCANCODE_PAUSE: return K_PAUSE;
    case SDL_SCANCODE_UP: return K_UPARROW;
    case SDL_SCANCODE_DOWN: return K_DOWNARROW;
    case SDL_SCANCODE_LEFT: return K_LEFTARROW;
    case SDL_SCANCODE_RIGHT: return K_RIGHTARROW;
    // Left and right modifier keys share one engine key, so bindings cannot tell them apart.
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return K_ALT;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return K_CTRL;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return K_SHIFT;
    case SDL_SCANCODE_INSERT: return K_INS;
    case SDL_SCANCODE_PAGEDOWN: return K_PGDN;
    case SDL_SCANCODE_PAGEUP: return K_PGUP;
    case SDL_SCANCODE_HOME: return K_HOME;
    case SDL_SCANCODE_END: return K_END;
    // F13 to F15 need their own cases because SDL's scancodes for them do not follow on from F12.
    case SDL_SCANCODE_F13: return K_F13;
    case SDL_SCANCODE_F14: return K_F14;
    case SDL_SCANCODE_F15: return K_F15;
    // Keypad digits become the navigation keys printed on them, whatever the state of Num Lock.
    // They also type no character, since their SDL codes lie above the range that
    // IN_CharacterOfKey accepts.
    case SDL_SCANCODE_KP_7: return K_KP_HOME;
    case SDL_SCANCODE_KP_8: return K_KP_UPARROW;
    case SDL_SCANCODE_KP_9: return K_KP_PGUP;
    case SDL_SCANCODE_KP_4: return K_KP_LEFTARROW;
    case SDL_SCANCODE_KP_5: return K_KP_5;
    case SDL_SCANCODE_KP_6: return K_KP_RIGHTARROW;
    case SDL_SCANCODE_KP_1: return K_KP_END;
    case SDL_SCANCODE_KP_2: return K_KP_DOWNARROW;
    case SDL_SCANCODE_KP_3: return K_KP_PGDN;
    case SDL_SCANCODE_KP_ENTER: return K_KP_ENTER;
    case SDL_SCANCODE_KP_0: return K_KP_INS;
    case SDL_SCANCODE_KP_PERIOD: return K_KP_DEL;
    case SDL_SCANCODE_KP_DIVIDE: return K_KP_SLASH;
    case SDL_SCANCODE_KP_MINUS: return K_KP_MINUS;
    case SDL_SCANCODE_KP_PLUS: return K_KP_PLUS;
    case SDL_SCANCODE_NUMLOCKCLEAR: return K_KP_NUMLOCK;
    case SDL_SCANCODE_KP_MULTIPLY: return K_KP_STAR;
    case SDL_SCANCODE_KP_EQUALS: return K_KP_EQUALS;
    default: return 0;
    }
}

int IN_CharacterOfKey(SDL_Keycode code, unsigned modifiers) {
    // A chord such as Ctrl+V is a command and not text, so it yields a key event without a
    // character.
    if (modifiers & (KMOD_CTRL | KMOD_ALT | KMOD_GUI | KMOD_MODE)) return 0;
    // Backspace and space lie below the range tested next, so they have to be answered first.
    // Backspace is delivered as character 8, which lets a text field handle it like typed input.
    if (code == SDLK_BACKSPACE) return 8;
    if (code == SDLK_SPACE) return ' ';
    // Tab, Enter and Escape fall below 39 and type nothing, although they do have engine keys. The
    // second test keeps both functions in step: a key the engine ignores cannot type either.
    if (code < 39 || code > 122 || IN_TranslateSdlKey(code) == 0) return 0;
    // Caps Lock shifts every key, digits and punctuation too (US layout),
    // and Shift undoes it.
    const bool shifted = ((modifiers & KMOD_SHIFT) != 0) != ((modifiers & KMOD_CAPS) != 0);
    // The two states cancel out: the A key gives 'a' with neither or both of Shift and Caps Lock,
    // and 'A' with exactly one.
    if (!shifted) return code;
    if (code >= 'a' && code <= 'z') return SDL_toupper(code);
    // The two strings are parallel and must keep the same length and order. With Shift held, '2'
    // is found at index 7 of the first, and index 7 of the second is '@'.
    static constexpr char kUnshifted[] = "',-./0123456789;=[\\]`";
    static constexpr char kShifted[] = "\"<_>?)!@#$%^&*(:+{|}~";
    for (int i = 0; kUnshifted[i]; i++)
        if (kUnshifted[i] == code) return static_cast<unsigned char>(kShifted[i]);
    return code;
}

// ---------------------------------------------------------------------------
// The three input objects

namespace zaln {

// Makes characters out of key presses itself through IN_CharacterOfKey; SDL's text events also
// arrive here but are dropped by the type test in HandleEvent.
class SdlKeyboardInput {
public:
    void Start() {
        // Cleared first, so a restart that fails leaves the object ignoring events instead of
        // keeping its earlier state.
        active_ = false;
        Com_PrintMessage("Initializing keyboard input...\n");
        if (VideoRuns()) active_ = true;
        else Com_PrintMessage("^1  %s\n", SDL_GetError());
    }
    void Stop() {
        Com_PrintMessage("Uninitializing keyboard input...\n");
        active_ = false;
    }
    void HandleEvent(const SDL_Event &event) {
        if (!active_ || (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)) return;
        if (!IsGameWindow(event.key.windowID)) return;
        const SDL_Keycode code = event.key.keysym.sym;
        const int key = IN_TranslateSdlKey(code);
        if (key == 0) return;
        const bool down = event.type == SDL_KEYDOWN;
        const unsigned modifiers = event.key.keysym.mod;
        const int time = static_cast<int>(event.key.timestamp);

        // A press that switches the screen mode is swallowed, so the game sees neither the Enter
        // key nor a character. The conditions run left to right, so the toggle happens only for a
        // press of Enter with Alt held.
        if (down && code == SDLK_RETURN && (modifiers & KMOD_ALT) && ToggleFullscreen()) return;

        // The key event goes before the character it types, and a release types nothing.
        // Auto-repeated presses are not filtered, so a held key queues its press and character
        // again and again.
        Sys_QueEvent(time, EVT_KEY, key, down ? 1 : 0, 0, nullptr);
        if (!down) return;
        if (const int ch = IN_CharacterOfKey(code, modifiers)) Sys_QueEvent(time, EVT_CHAR, ch, 0, 0, nullptr);
    }

private:
    // Alt+Enter: full screen on and off. False when there is no renderer
    // variable to switch, so the press is an ordinary Enter.
    static bool ToggleFullscreen() {
        cvarEntry_t *fullscreen = Cvar_Lookup("r_fullscreen");
        if (!fullscreen) return false;
        const int wanted = fullscreen->integer == 0 ? 1 : 0;
        // The variable is set before the window is touched: if the switch in place fails, the
        // queued vid_restart runs with the wanted value already stored.
        Cvar_ForceSetNumber("r_fullscreen", static_cast<float>(wanted));
        if (!GLWin_SetFullscreenInPlace(wanted != 0)) Cbuf_AddText("vid_restart\n");
        return true;
    }

    bool active_ = false;
};

// Events reach the game only while both flags are true: active_ is set by Start, captured_ by
// UpdateCapture. Start and Stop reset the whole object by assigning a fresh one, so a new field
// needs a default that means "off".
class SdlMouseInput {
public:
    void Start() {
        // Must come before the reset, which clears captured_; afterwards nothing would know that
        // relative mode is still on.
        Release();
        *this = SdlMouseInput();
        Com_PrintMessage("Initializing mouse input...\n");
        if (!VideoRuns()) {
            Com_PrintMessage("^1  %s\n", SDL_GetError());
            return;
        }
        in_mouse->modified = 0;
        if (in_mouse->integer) active_ = true;
        else Com_PrintMessage("^3  Ignored.\n");
    }
    void Stop() {
        Com_PrintMessage("Uninitializing mouse input...\n");
        // Held buttons are released while buttons_ still records them; the reset below forgets
        // them.
        ReleaseHeldButtons();
        Release();
        *this = SdlMouseInput();
    }
    // Captures the mouse while the game window has the focus and the
    // console is closed.
    void UpdateCapture() {
        // An inactive mouse is never captured, so with in_mouse at 0 the pointer stays free.
        if (!active_) return;
        SDL_Window *window = IN_GameWindowSource ? IN_GameWindowSource() : nullptr;
        bool wanted = false;
        if (!(Key_GetCatchers() & CATCHER_CONSOLE) && window)
            wanted = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
        // This runs repeatedly, so SDL is called only when the wanted state differs from the
        // current one.
        if (wanted == captured_) return;
        if (wanted) {
            SDL_SetRelativeMouseMode(SDL_TRUE);
        } else {
            SDL_SetRelativeMouseMode(SDL_FALSE);
            // Leaving relative mode brings the cursor back, so over a full-screen window it is
            // hidden again. The window may be null here, when it has gone while the mouse was
            // captured.
            if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) SDL_ShowCursor(SDL_DISABLE);
            ReleaseHeldButtons();
        }
        captured_ = wanted;
    }
    void HandleEvent(const SDL_Event &event) {
        if (!active_ || !captured_) return;
        switch (event.type) {
        case SDL_MOUSEMOTION:
            if (!IsGameWindow(event.motion.windowID)) return;
            Sys_QueEvent(static_cast<int>(event.motion.timestamp), EVT_MOUSE, event.motion.xrel, event.motion.yrel, 0,
                         nullptr);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: HandleButton(event); return;
        case SDL_MOUSEWHEEL: {
            // A purely horizontal scroll has y equal to 0 and is dropped.
            if (!IsGameWindow(event.wheel.windowID) || event.wheel.y == 0) return;
            const int key = event.wheel.y > 0 ? K_MWHEELUP : K_MWHEELDOWN;
            const int time = static_cast<int>(event.wheel.timestamp);
            // The wheel has no held state, so press and release are queued together. One event
            // makes one click, however large y is: y = 3 still gives a single K_MWHEELUP pair.
            Sys_QueEvent(time, EVT_KEY, key, 1, 0, nullptr);
            Sys_QueEvent(time, EVT_KEY, key, 0, 0, nullptr);
            return;
        }
        default: return;
        }
    }

private:
    // The engine keys of SDL's buttons 1 to 5.
    static constexpr int kButtonKeys[5] = {K_MOUSE1, K_MOUSE3, K_MOUSE2, K_MOUSE4, K_MOUSE5};

    // The state of a button follows its own press and release events, so a
    // release that never arrived (focus lost mid-click) cannot leave the
    // button inverted: the next press is a press.
    void HandleButton(const SDL_Event &event) {
        if (!IsGameWindow(event.button.windowID)) return;
        // SDL counts buttons from 1: the right button is 3, so index 2, and kButtonKeys[2] is
        // K_MOUSE2. SDL puts the middle button second, which is why K_MOUSE3 comes before K_MOUSE2
        // in that table. Buttons past the fifth are dropped.
        const int index = event.button.button - 1;
        if (index < 0 || index >= 5) return;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        if (down) buttons_ |= 1u << index;
        else buttons_ &= ~(1u << index);
        Sys_QueEvent(static_cast<int>(event.button.timestamp), EVT_KEY, kButtonKeys[index], down ? 1 : 0, 0,
                     nullptr);
    }
    // Without the capture the mouse's buttons no longer reach the game, so
    // the release of a button held now would never come (the window lost
    // the focus, the console opened mid-click): the game hears it here, or
    // the button's command would stay on.
    void ReleaseHeldButtons() {
        // No SDL event stands behind these releases, so the time is taken from SDL's millisecond
        // clock, which also stamps its events.
        const int time = static_cast<int>(SDL_GetTicks());
        for (int index = 0; index < 5; index++) {
            if (buttons_ & (1u << index)) Sys_QueEvent(time, EVT_KEY, kButtonKeys[index], 0, 0, nullptr);
        }
        buttons_ = 0;
    }
    void Release() {
        // Leaves captured_ as it is; both callers replace the whole object right after.
        if (captured_) SDL_SetRelativeMouseMode(SDL_FALSE);
    }

    bool active_ = false;
    bool captured_ = false;
    unsigned buttons_ = 0;   // bit 0 left, 1 middle, 2 right, 3 and 4 the extra buttons
};

// Axes and hats are turned into key presses: each handler builds the new set of held direction
// keys, and Update queues the differences from the previous set. Buttons are queued directly, and
// trackballs become mouse motion.
class SdlJoystickInput {
public:
    void Start() {
        Com_PrintMessage("Uninitializing joystick input...\n");
        // Closing first makes Start usable as a restart, without leaking a device opened earlier.
        Close();
        Com_PrintMessage("Initializing joystick input...\n");
        in_joystick->modified = 0;
        if (!in_joystick->integer) {
            Com_PrintMessage("^3  Ignored.\n");
            return;
        }
        if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
            Com_PrintMessage("^1  %s\n", SDL_GetError());
            return;
        }
        const int count = SDL_NumJoysticks();
        if (count <= 0) {
            Com_PrintMessage("^3  Not found.\n");
            return;
        }
        Com_PrintMessage("  Found %d joysticks.\n", count);
        Com_PrintMessage("  Using first joystick.\n");
        // The argument is a position in the current device list, while events name a device by its
        // instance identifier; that is why the identifier is fetched below for HandleButton to
        // compare.
        joystick_ = SDL_JoystickOpen(0);
        if (!joystick_) {
            Com_PrintMessage("^1  %s\n", SDL_GetError());
            return;
        }
        const char *name = SDL_JoystickName(joystick_);
        // A GUID is written as 32 hexadecimal digits, plus the terminating zero.
        char guid[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick_), guid, sizeof(guid));
        Com_PrintMessage("  Name: %s\n", name ? name : "");
        Com_PrintMessage("  GUID: %s\n", guid);
        Com_PrintMessage("  Number of axes: %d\n", SDL_JoystickNumAxes(joystick_));
        Com_PrintMessage("  Number of trackballs: %d\n", SDL_JoystickNumBalls(joystick_));
        Com_PrintMessage("  Number of buttons: %d\n", SDL_JoystickNumButtons(joystick_));
        Com_PrintMessage("  Number of POV hats: %d\n", SDL_JoystickNumHats(joystick_));
        instance_ = SDL_JoystickInstanceID(joystick_);
        // Set last, so every early return above leaves the object inactive.
        active_ = true;
    }
    void Stop() {
        Com_PrintMessage("Uninitializing joystick input...\n");
        Close();
    }
    void HandleEvent(const SDL_Event &event) {
        if (!active_) return;
        switch (event.type) {
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP: HandleButton(event.jbutton); return;
        case SDL_JOYBALLMOTION: HandleBall(event.jball); return;
        case SDL_JOYAXISMOTION: HandleAxis(event.jaxis); return;
        case SDL_JOYHATMOTION: HandleHat(event.jhat); return;
        default: return;   // devices added later are taken up by "in_restart"
        }
    }

private:
    // Bits of the direction keys' press state.
    static constexpr int kDirectionKeys[IN_JOY_DIRECTION_KEYS] = {
        K_LEFTARROW, K_RIGHTARROW, K_UPARROW, K_DOWNARROW, 200, 201, 202, 203,
        204, 205, 206, 207, K_JOY24, K_JOY25, K_JOY26, K_JOY27,
    };
    static constexpr int kHatUpBit = 12, kHatDownBit = 13, kHatRightBit = 14, kHatLeftBit = 15;

    static bool Debugging() {
        if (!in_debugjoystick) {
            Com_PrintMessage("^3Null cvar: %s\n", "in_debugJoystick");
            return false;
        }
        return in_debugjoystick->integer != 0;
    }

    void HandleButton(const SDL_JoyButtonEvent &e) {
        if (e.which != instance_) return;
        if (Debugging()) {
            const char *action = e.state == SDL_PRESSED ? "pressed" : e.state == SDL_RELEASED ? "released" : "unknown";
            Com_PrintMessage("button: %d; action: %s\n", e.button, action);
        }
        // Buttons past the last joystick key have no key number to become.
        if (e.button > IN_JOY_MAX_BUTTON) return;
        Sys_QueEvent(static_cast<int>(e.timestamp), EVT_KEY, K_JOY1 + e.button, e.state == SDL_PRESSED ? 1 : 0, 0,
                     nullptr);
    }

    void HandleBall(const SDL_JoyBallEvent &e) {
        if (Debugging()) Com_PrintMessage("ball: %d; dx: %d; dy: %d\n", e.ball, e.xrel, e.yrel);
        const float scale = in_joyBallScale ? in_joyBallScale->value : 0.0f;
        // The scaled motion is cut toward zero and the fraction is not carried over. At the
        // default scale of 0.02 a motion of 120 gives 2, and one of 40 gives 0; when both
        // directions come to 0, no event is queued.
        const int dx = static_cast<int>(static_cast<float>(e.xrel) * scale);
        const int dy = static_cast<int>(static_cast<float>(e.yrel) * scale);
        if (dx == 0 && dy == 0) return;
        Sys_QueEvent(static_cast<int>(e.timestamp), EVT_MOUSE, dx, dy, 0, nullptr);
    }

    // Axis n drives two direction keys, bits 2n (negative) and 2n + 1
    // (positive); back inside the dead zone both are up.
    void HandleAxis(const SDL_JoyAxisEvent &e) {
        if (Debugging()) Com_PrintMessage("axis: %d; value: %d\n", e.axis, e.value);
        // Four axes at two bits each fill bits 0 to 7; a higher axis would run into the bits that
        // follow, up to those of the hats.
        if (e.axis > 3) return;
        float threshold = 0.15f;
        if (joy_threshold) threshold = joy_threshold->value;
        else Com_PrintMessage("^3Null cvar: %s\n", "joy_threshold");
        // Maps the axis range of -32768 to 32767 onto -1 to just under 1, the scale joy_threshold
        // is given in.
        const float deflection = static_cast<float>(e.value) / 32768.0f;
        // Clears just this axis's two bits, so the other axes and the hat keep their keys.
        // Example: axis 1 at 16384 deflects 0.5, above 0.15, which sets bit 3 and presses
        // K_DOWNARROW; bit 2, K_UPARROW, is up.
        unsigned state = pressed_ & ~(3u << (2 * e.axis));
        if (deflection < -threshold) state |= 1u << (2 * e.axis);
        else if (deflection > threshold) state |= 2u << (2 * e.axis);
        Update(state, static_cast<int>(e.timestamp));
    }

    void HandleHat(const SDL_JoyHatEvent &e) {
        if (Debugging()) {
            // Indexed by SDL's hat value, a sum of up 1, right 2, down 4 and left 8. Combinations
            // of opposite directions have no name, and the largest valid value is 12, left-down.
            static const char *const kNames[] = {"centered", "up",       "right", "right-up", "down",
                                                 "unknown",  "right-down", "unknown", "left", "left-up",
                                                 "unknown",  "unknown",  "left-down"};
            Com_PrintMessage("hat: %d; dir: %s\n", e.hat, e.value < 13 ? kNames[e.value] : "unknown");
        }
        // A hat event carries the full position, so the four bits are rebuilt from nothing. A
        // diagonal sets two of them: value 3 holds both the up and the right key.
        unsigned state = pressed_ & ~(0xFu << kHatUpBit);
        if (e.value & SDL_HAT_UP) state |= 1u << kHatUpBit;
        if (e.value & SDL_HAT_DOWN) state |= 1u << kHatDownBit;
        if (e.value & SDL_HAT_RIGHT) state |= 1u << kHatRightBit;
        if (e.value & SDL_HAT_LEFT) state |= 1u << kHatLeftBit;
        Update(state, static_cast<int>(e.timestamp));
    }

    // Queues a key event for every direction key whose state changed.
    void Update(unsigned state, int time) {
        for (int bit = 0; bit < IN_JOY_DIRECTION_KEYS; bit++) {
            const unsigned mask = 1u << bit;
            // Comparing with the previous state keeps a jittering axis quiet: as long as it stays
            // on the same side of the threshold, no further events are queued.
            if ((state & mask) != (pressed_ & mask))
                Sys_QueEvent(time, EVT_KEY, kDirectionKeys[bit], (state & mask) ? 1 : 0, 0, nullptr);
        }
        // Stored after the loop, which needs the old state for each comparison.
        pressed_ = state;
    }

    // Works in any state, also when no device is open, and leaves the object as newly constructed.
    void Close() {
        if (joystick_) SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        instance_ = -1;
        pressed_ = 0;
        active_ = false;
    }

    bool active_ = false;
    // SDL's instance identifiers start at 0, so -1 matches no device.
    SDL_JoystickID instance_ = -1;
    SDL_Joystick *joystick_ = nullptr;
    unsigned pressed_ = 0;   // direction keys held, one bit each
};

}  // namespace zaln

namespace {

zaln::SdlKeyboardInput keyboard;
zaln::SdlMouseInput mouse;
zaln::SdlJoystickInput joystick;

void MidiInfo_f() { Com_PrintMessage("MIDI control not supported.\n"); }

}  // namespace

// The order matters: the variables are created before the three Start calls, since the joystick
// and mouse read theirs there. The in_midi variables and the midiinfo command are registered
// although the command just reports that MIDI is not supported.
void IN_Init() {
    Com_PrintMessage("%s input subsystems...\n", "Initializing");
    Cvar_Get("in_midi", "0", CVF_SAVED);
    Cvar_Get("in_midiport", "1", CVF_SAVED);
    Cvar_Get("in_midichannel", "1", CVF_SAVED);
    Cvar_Get("in_mididevice", "0", CVF_SAVED);
    Cmd_AddCommand("midiinfo", MidiInfo_f);

    // Off by default, unlike in_mouse, so a joystick is opened only after the user sets this
    // variable and input starts again.
    in_joystick = Cvar_Get("in_joystick", "0", CVF_SAVED | CVF_LATCHED);
    in_joyBallScale = Cvar_Get("in_joyBallScale", "0.02", CVF_SAVED);
    in_debugjoystick = Cvar_Get("in_debugjoystick", "0", CVF_TEMPORARY);
    joy_threshold = Cvar_Get("joy_threshold", "0.15", CVF_SAVED);
    Cvar_Get("k_language", "american", CVF_SAVED | CVF_KEEP_ON_RESTART);
    in_mouse = Cvar_Get("in_mouse", "1", CVF_SAVED | CVF_LATCHED);

    joystick.Start();
    keyboard.Start();
    mouse.Start();
}

// The mouse's Stop may still queue button releases, so the event queue has to be usable when this
// is called.
void IN_Shutdown() {
    Com_PrintMessage("%s input subsystems...\n", "Uninitializing");
    joystick.Stop();
    keyboard.Stop();
    mouse.Stop();
    Cmd_DeleteCommand("midiinfo");
}

// Window focus and the console's state are polled here instead of followed by events, so a change
// takes effect at the next call.
void IN_Frame() { mouse.UpdateCapture(); }

void IN_KeyboardEvent(const SDL_Event &event) { keyboard.HandleEvent(event); }
void IN_MouseEvent(const SDL_Event &event) { mouse.HandleEvent(event); }
void IN_JoystickEvent(const SDL_Event &event) { joystick.HandleEvent(event); }
