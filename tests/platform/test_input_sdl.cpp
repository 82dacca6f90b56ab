// SDL input without a display: the key-code table and the characters typed
// under each modifier, SDL events of the game window and of other windows
// (SDL's dummy video driver), Alt+Enter, and SDL's virtual joystick with its
// buttons, axes, hat and a trackball.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "common/common.h"
#include "platform/in_local.h"
#include "platform/platform.h"
#include "tests/shim/shim.h"

using zaln::test::Execute;
using zaln::test::TakeOutput;

namespace {

// The tests push SDL events, or move a virtual joystick, and then drain the engine's queue with
// Pump, comparing the short list it returns with the expected one. Two fixtures share this path:
// InputSdl owns the window and the command recorder, and InputJoystick adds a device and an input
// restart. The window, the recorded commands and the console variables outlive a single test, so
// each fixture's SetUp puts the settings back and drains what is pending before the test body
// runs. The two key-table tests call the translation functions directly and need neither fixture.
struct Ev {
    int type, value, value2;
    bool operator==(const Ev &o) const { return type == o.type && value == o.value && value2 == o.value2; }
};
// GoogleTest finds this operator for its failure messages, so a mismatch reads as triples such as
// {type,value,down} instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Ev &e) {
    return out << "{" << e.type << "," << e.value << "," << e.value2 << "}";
}
using Evs = std::vector<Ev>;

Ev Key(int key, int down) { return {EVT_KEY, key, down}; }
Ev Char(int ch) { return {EVT_CHAR, ch, 0}; }
Ev Mouse(int dx, int dy) { return {EVT_MOUSE, dx, dy}; }

// Pumps SDL and returns the engine events it gave, with their times.
Evs Pump(std::vector<int> *times = nullptr) {
    // The loop ends at the first EVT_NONE, so one call empties the queue and the next starts
    // fresh. Event data behind ptr belongs to the caller and is freed here, before the type is
    // looked at; the comparison leaves it out.
    Evs out;
    for (;;) {
        queuedEvent_t e = Sys_GetEvent();
        if (e.ptr) Z_Free(e.ptr);
        if (e.type == EVT_NONE) break;
        out.push_back({e.type, e.value, e.value2});
        if (times) times->push_back(e.time);
    }
    return out;
}

SDL_Window *gameWindow;
// IN_GameWindowSource holds a function, not a window, so the input code asks for the window
// through this one and a test can swap the answer.
SDL_Window *GameWindow() { return gameWindow; }

std::vector<std::string> ran;
// Stands in for the real vid_restart: it notes the whole command line, name included, so a test
// can tell that a restart was asked for without a renderer.
void Record() { ran.emplace_back(Cmd_JoinedArgsFrom(0)); }

class InputSdl : public ::testing::Test {
protected:
    // GoogleTest runs this once per suite, and InputJoystick inherits it, so it runs again there
    // and gameWindow then points to the newer window. The core starts first because the command is
    // registered with it.
    static void SetUpTestSuite() {
        zaln::test::StartCoreInFolder("inputsdl");
        Cmd_AddCommand("vid_restart", Record);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        gameWindow = SDL_CreateWindow("game", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(gameWindow, nullptr) << SDL_GetError();
        IN_GameWindowSource = GameWindow;
    }
    void SetUp() override {
        ResetInputSettings();
        TakePending();
    }
    // The input settings an earlier test may have changed, at their defaults.
    static void ResetInputSettings() {
        // Variables that do not exist yet are skipped. The null value asks for the default, and
        // the last argument forces the change through even for a variable that otherwise waits for
        // a restart, such as in_mouse.
        for (const char *name : {"in_mouse", "in_joystick", "in_debugjoystick", "joy_threshold", "in_joyBallScale"})
            if (Cvar_Lookup(name)) Cvar_Set2(name, nullptr, 1);
    }
    // Commands run first, because they may add to the recorded list, the event queue and the
    // printed text, which are emptied after them. Swapping the order would leak start-up noise
    // into a test's first comparison.
    static void TakePending() {
        // The start-up's own video restart runs before the test.
        for (int i = 0; i < 4; i++) Cbuf_RunPending();
        ran.clear();
        Pump();
        TakeOutput();
    }
    // A window of 0 means the game window. A pushed event does not touch SDL's own keyboard state,
    // so a modifier counts only if it is passed here with the key, even after its own press was
    // pushed.
    static void PushKey(bool down, SDL_Keycode sym, Uint16 mod = 0, Uint32 window = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window ? window : SDL_GetWindowID(gameWindow);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
};

TEST(InputKeyTable, SdlKeyCodesBecomeEngineKeys) {
    struct Case {
        SDL_Keycode code;
        int key;
    } cases[] = {
        {SDLK_TAB, K_TAB}, {SDLK_RETURN, K_ENTER}, {SDLK_ESCAPE, K_ESCAPE}, {SDLK_SPACE, K_SPACE},
        {SDLK_QUOTE, '\''}, {SDLK_COMMA, ','}, {SDLK_9, '9'}, {SDLK_SEMICOLON, ';'}, {SDLK_EQUALS, '='},
        {SDLK_LEFTBRACKET, '['}, {SDLK_BACKSLASH, '\\'}, {SDLK_BACKQUOTE, '`'}, {SDLK_a, 'a'}, {SDLK_z, 'z'},
        {SDLK_BACKSPACE, K_BACKSPACE}, {SDLK_KP_BACKSPACE, K_BACKSPACE}, {SDLK_CAPSLOCK, K_CAPSLOCK},
        {SDLK_POWER, K_POWER}, {SDLK_KP_POWER, K_POWER}, {SDLK_PAUSE, K_PAUSE}, {SDLK_UP, K_UPARROW},
        {SDLK_DOWN, K_DOWNARROW}, {SDLK_LEFT, K_LEFTARROW}, {SDLK_RIGHT, K_RIGHTARROW}, {SDLK_RALT, K_ALT},
        {SDLK_LCTRL, K_CTRL}, {SDLK_RSHIFT, K_SHIFT}, {SDLK_INSERT, K_INS}, {SDLK_PAGEDOWN, K_PGDN},
        {SDLK_PAGEUP, K_PGUP}, {SDLK_HOME, K_HOME}, {SDLK_END, K_END}, {SDLK_F1, K_F1}, {SDLK_F12, K_F12},
        {SDLK_F13, K_F13}, {SDLK_F15, K_F15}, {SDLK_KP_7, K_KP_HOME}, {SDLK_KP_5, K_KP_5},
        {SDLK_KP_3, K_KP_PGDN}, {SDLK_KP_ENTER, K_KP_ENTER}, {SDLK_KP_0, K_KP_INS}, {SDLK_KP_PERIOD, K_KP_DEL},
        {SDLK_KP_DIVIDE, K_KP_SLASH}, {SDLK_KP_MINUS, K_KP_MINUS}, {SDLK_KP_PLUS, K_KP_PLUS},
        {SDLK_NUMLOCKCLEAR, K_KP_NUMLOCK}, {SDLK_KP_MULTIPLY, K_KP_STAR}, {SDLK_KP_EQUALS, K_KP_EQUALS},
        // Keys the engine does not use.
        {SDLK_DELETE, 0}, {SDLK_LGUI, 0}, {SDLK_PRINTSCREEN, 0}, {SDLK_SCROLLLOCK, 0}, {SDLK_APPLICATION, 0},
        {SDLK_F16, 0}, {'!', 0}, {'A', 0}, {'{', 0}, {SDLK_KP_COMMA, 0},
    };
    // An expected 0 means the key has no engine key. Codes such as 'A' and '!' belong there
    // because SDL names a key by its unshifted character, with Shift carried in the modifiers.
    for (const Case &c : cases) EXPECT_EQ(IN_TranslateSdlKey(c.code), c.key) << c.code;
}

TEST(InputKeyTable, CharactersFollowShiftAndCapsLock) {
    struct Case {
        SDL_Keycode code;
        unsigned mod;
        int ch;
    } cases[] = {
        {SDLK_1, 0, '1'}, {SDLK_1, KMOD_LSHIFT, '!'}, {SDLK_1, KMOD_CAPS, '!'},
        {SDLK_1, KMOD_RSHIFT | KMOD_CAPS, '1'}, {SDLK_a, 0, 'a'}, {SDLK_a, KMOD_CAPS, 'A'},
        {SDLK_a, KMOD_SHIFT | KMOD_CAPS, 'a'}, {SDLK_a, KMOD_LCTRL, 0}, {SDLK_a, KMOD_RALT, 0},
        {SDLK_a, KMOD_LGUI, 0}, {SDLK_a, KMOD_MODE, 0}, {SDLK_QUOTE, KMOD_SHIFT, '"'},
        {SDLK_COMMA, KMOD_SHIFT, '<'}, {SDLK_MINUS, KMOD_SHIFT, '_'}, {SDLK_PERIOD, KMOD_SHIFT, '>'},
        {SDLK_SLASH, KMOD_SHIFT, '?'}, {SDLK_0, KMOD_SHIFT, ')'}, {SDLK_2, KMOD_SHIFT, '@'},
        {SDLK_6, KMOD_SHIFT, '^'}, {SDLK_9, KMOD_SHIFT, '('}, {SDLK_SEMICOLON, KMOD_SHIFT, ':'},
        {SDLK_EQUALS, KMOD_SHIFT, '+'}, {SDLK_LEFTBRACKET, KMOD_SHIFT, '{'}, {SDLK_BACKSLASH, KMOD_SHIFT, '|'},
        {SDLK_RIGHTBRACKET, KMOD_SHIFT, '}'}, {SDLK_BACKQUOTE, KMOD_SHIFT, '~'}, {SDLK_z, KMOD_SHIFT, 'Z'},
        {SDLK_BACKSPACE, KMOD_SHIFT, 8}, {SDLK_SPACE, KMOD_SHIFT, ' '}, {SDLK_BACKSPACE, KMOD_CTRL, 0},
        {SDLK_TAB, 0, 0}, {SDLK_RETURN, 0, 0}, {SDLK_ESCAPE, 0, 0}, {SDLK_KP_5, 0, 0}, {SDLK_DELETE, 0, 0},
        {'A', 0, 0},
    };
    // Shift and Caps Lock cancel each other, for digits as well as letters: 1 with Caps Lock alone
    // gives '!', with both gives '1'. Ctrl, Alt, the GUI key and Mode suppress the character,
    // which is why Backspace gives 8 with Shift but 0 with Ctrl.
    for (const Case &c : cases) EXPECT_EQ(IN_CharacterOfKey(c.code, c.mod), c.ch) << c.code << " " << c.mod;
}

TEST_F(InputSdl, KeysOfTheGameWindowBecomeKeyAndCharacterEvents) {
    PushKey(true, SDLK_LSHIFT, KMOD_LSHIFT);
    PushKey(true, SDLK_1, KMOD_LSHIFT);
    PushKey(false, SDLK_1, KMOD_LSHIFT);
    PushKey(false, SDLK_LSHIFT);
    PushKey(true, SDLK_a, KMOD_LCTRL);
    PushKey(true, SDLK_a, KMOD_LCTRL);   // a repeat is a press again
    PushKey(true, SDLK_DELETE);
    PushKey(false, SDLK_DELETE);
    PushKey(true, SDLK_KP_ENTER, KMOD_LALT);   // not Return: an ordinary key
    std::vector<int> times;
    // Nine pushes give eight events: the press of 1 gives a key and a character, while both Delete
    // events vanish. Releases, and presses with Ctrl held, give no character.
    EXPECT_EQ(Pump(&times), (Evs{Key(K_SHIFT, 1), Key('1', 1), Char('!'), Key('1', 0), Key(K_SHIFT, 0),
                                 Key('a', 1), Key('a', 1), Key(K_KP_ENTER, 1)}));
    // A key's character comes with the key's own time.
    EXPECT_EQ(times[1], times[2]);

    // Another window's keys (the console window's) are not the game's.
    PushKey(true, SDLK_b, 0, SDL_GetWindowID(gameWindow) + 100);
    EXPECT_EQ(Pump(), Evs{});
    // PushKey still stamps the event with the real window's ID, so this shows that keys are
    // dropped when the engine reports no game window at all.
    IN_GameWindowSource = [] { return static_cast<SDL_Window *>(nullptr); };
    PushKey(true, SDLK_b);
    EXPECT_EQ(Pump(), Evs{});
    // The source is a global shared with the later tests, which would lose their keys if it stayed
    // null.
    IN_GameWindowSource = GameWindow;
}

TEST_F(InputSdl, AltEnterSwitchesFullScreenWhenTheRendererHasTheVariable) {
    // Without r_fullscreen it is an ordinary Enter.
    PushKey(true, SDLK_RETURN, KMOD_LALT);
    EXPECT_EQ(Pump(), Evs{Key(K_ENTER, 1)});

    // Creating the variable here splits the test in two: the plain Enter above needs it absent, so
    // the halves cannot change places.
    Cvar_Get("r_fullscreen", "0", CVF_SAVED | CVF_LATCHED);
    PushKey(true, SDLK_RETURN, KMOD_RALT);
    EXPECT_EQ(Pump(), Evs{});
    // The variable is latched, yet the new value has to read back here, before the loop below runs
    // the pending commands.
    EXPECT_EQ(Cvar_IntegerOf("r_fullscreen"), 1);
    // The window layer cannot switch in place: the video restarts.
    for (int i = 0; i < 4; i++) Cbuf_RunPending();
    EXPECT_EQ(ran, std::vector<std::string>{"vid_restart"});
    PushKey(false, SDLK_RETURN, KMOD_RALT);   // the release is a key event
    PushKey(true, SDLK_RETURN, KMOD_LALT);
    // Only the release shows up. The press before it was swallowed by the switch, as was the one
    // after it, which turns the variable back to 0.
    EXPECT_EQ(Pump(), Evs{Key(K_ENTER, 0)});
    EXPECT_EQ(Cvar_IntegerOf("r_fullscreen"), 0);
}

TEST_F(InputSdl, MouseGivesNothingWhileNotCaptured) {
    // The dummy driver's window never has the input focus.
    IN_Frame();
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(gameWindow);
    e.motion.xrel = 5;
    SDL_PushEvent(&e);
    // SDL_Event is a union, so it is cleared before reuse to keep the motion's fields out of the
    // button event.
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(gameWindow);
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
    EXPECT_EQ(Pump(), Evs{});
}

TEST_F(InputSdl, RestartReadsTheLatchedMouseSwitch) {
    Cvar_Set2("in_mouse", "0", 0);
    // The transcript fixes the order: joystick, keyboard, mouse, both going down and coming up.
    // The joystick is shut down a second time because its start begins with a shutdown. The last
    // "Ignored" is the mouse, whose new value of 0 took effect with this restart.
    EXPECT_EQ(Execute("in_restart"),
              "Uninitializing input subsystems...\n"
              "Uninitializing joystick input...\n"
              "Uninitializing keyboard input...\n"
              "Uninitializing mouse input...\n"
              "Initializing input subsystems...\n"
              "Uninitializing joystick input...\n"
              "Initializing joystick input...\n"
              "^3  Ignored.\n"
              "Initializing keyboard input...\n"
              "Initializing mouse input...\n"
              "^3  Ignored.\n");
    EXPECT_EQ(Execute("midiinfo"), "MIDI control not supported.\n");
}

// ---------------------------------------------------------------------------
// The virtual joystick

class InputJoystick : public InputSdl {
protected:
    // This replaces the base SetUp, so it calls the reset and the draining itself. The device must
    // be attached and in_joystick set before in_restart, which is when the engine looks for
    // joysticks. TakePending comes last, after startText has kept the restart's output.
    void SetUp() override {
        // SDL drops joystick events while none of the program's windows has
        // the focus, and the dummy driver's windows never get it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ResetInputSettings();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // Four axes, 80 buttons and one hat: more buttons than there are joystick keys, so the
        // tests can reach past the last one.
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 80, 1);
        ASSERT_GE(index, 0) << SDL_GetError();
        // The calls that set virtual buttons, axes and hats need an open handle. They only store
        // the new state; SDL turns it into events when Pump next polls.
        device = SDL_JoystickOpen(index);
        ASSERT_NE(device, nullptr) << SDL_GetError();
        Cvar_Set2("in_joystick", "1", 0);
        startText = Execute("in_restart");
        TakePending();
    }
    // The joystick goes away again: the next test's start must find its
    // own as the only, and first, joystick.
    void TearDown() override {
        SDL_JoystickClose(device);
        // TearDown also runs when SetUp stopped at a failed assertion, and index is then negative
        // if nothing was attached.
        if (index >= 0) SDL_JoystickDetachVirtual(index);
    }
    int index = -1;
    SDL_Joystick *device = nullptr;
    std::string startText;
};

TEST_F(InputJoystick, StartNamesTheFirstJoystick) {
    // A GUID is 16 bytes, so its text takes 32 hex digits and the terminating zero.
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(device), guid, sizeof(guid));
    const std::string expected = std::string("Initializing joystick input...\n") +
                                 "  Found 1 joysticks.\n"
                                 "  Using first joystick.\n"
                                 "  Name: " + SDL_JoystickName(device) + "\n" +
                                 "  GUID: " + guid + "\n" +
                                 "  Number of axes: 4\n"
                                 "  Number of trackballs: 0\n"
                                 "  Number of buttons: 80\n"
                                 "  Number of POV hats: 1\n";
    EXPECT_NE(startText.find(expected), std::string::npos) << startText;
}

TEST_F(InputJoystick, ButtonsBecomeJoystickKeysUpToTheLastKey) {
    Cvar_Set2("in_debugjoystick", "1", 0);
    SDL_JoystickSetVirtualButton(device, 3, SDL_PRESSED);
    EXPECT_EQ(Pump(), Evs{Key(K_JOY1 + 3, 1)});
    EXPECT_EQ(TakeOutput(), "button: 3; action: pressed\n");
    SDL_JoystickSetVirtualButton(device, 3, SDL_RELEASED);
    EXPECT_EQ(Pump(), Evs{Key(K_JOY1 + 3, 0)});
    EXPECT_EQ(TakeOutput(), "button: 3; action: released\n");
    Cvar_Set2("in_debugjoystick", "0", 0);

    // 32 to 47 are the AUX keys; 70 is the last button with a key.
    for (int button : {32, 47, 70, 71, 79}) SDL_JoystickSetVirtualButton(device, button, SDL_PRESSED);
    // Button 32 is the first AUX key and 47, fifteen further on, the sixteenth. Buttons 71 and 79
    // exist on the device but give no event, so five presses leave three.
    EXPECT_EQ(Pump(), (Evs{Key(K_AUX1, 1), Key(K_AUX16, 1), Key(255, 1)}));
}

TEST_F(InputJoystick, AxesAndHatPressDirectionKeys) {
    struct Step {
        int axis;   // -1: the hat
        int value;
        Evs events;
    } steps[] = {
        {0, -30000, {Key(K_LEFTARROW, 1)}},
        {0, -20000, {}},                                              // still deflected
        {0, 30000, {Key(K_LEFTARROW, 0), Key(K_RIGHTARROW, 1)}},    // through to the other side
        {0, 4000, {Key(K_RIGHTARROW, 0)}},                           // inside the dead zone
        {1, 20000, {Key(K_DOWNARROW, 1)}},
        {1, -20000, {Key(K_UPARROW, 1), Key(K_DOWNARROW, 0)}},
        {2, -32768, {Key(K_JOY16, 1)}},
        {3, 32767, {Key(K_JOY16 + 3, 1)}},
        {-1, SDL_HAT_RIGHTUP, {Key(K_JOY24, 1), Key(K_JOY26, 1)}},
        {-1, SDL_HAT_RIGHT, {Key(K_JOY24, 0)}},
        {-1, SDL_HAT_LEFTDOWN, {Key(K_JOY25, 1), Key(K_JOY26, 0), Key(K_JOY27, 1)}},
        {-1, SDL_HAT_CENTERED, {Key(K_JOY25, 0), Key(K_JOY27, 0)}},
    };
    // The steps build on each other, since the device and the engine both remember the last
    // position: a step lists only the keys that changed. Changes come in a fixed key order, not
    // releases first, as the step from down to up on axis 1 shows.
    for (const Step &s : steps) {
        if (s.axis < 0) SDL_JoystickSetVirtualHat(device, 0, static_cast<Uint8>(s.value));
        else SDL_JoystickSetVirtualAxis(device, s.axis, static_cast<Sint16>(s.value));
        EXPECT_EQ(Pump(), s.events) << s.axis << " " << s.value;
    }

    // Half of the axis range is about 16384, so -15000 stays inside the dead zone and -17000
    // leaves it. Axes 1 to 3 are still held from the table, but at 20000 or more, so the higher
    // threshold releases none of them.
    Cvar_Set2("joy_threshold", "0.5", 0);
    SDL_JoystickSetVirtualAxis(device, 0, -15000);
    EXPECT_EQ(Pump(), Evs{});
    Cvar_Set2("in_debugjoystick", "1", 0);
    SDL_JoystickSetVirtualAxis(device, 0, -17000);
    EXPECT_EQ(Pump(), Evs{Key(K_LEFTARROW, 1)});
    // The hat's key events are thrown away here; only the debug text matters, and it names just
    // the axis and the hat that moved.
    SDL_JoystickSetVirtualHat(device, 0, SDL_HAT_LEFTUP);
    Pump();
    EXPECT_EQ(TakeOutput(), "axis: 0; value: -17000\nhat: 0; dir: left-up\n");
}

TEST_F(InputJoystick, TrackballMovesLikeAMouse) {
    // Scaled values are cut towards zero: 7 becomes 3.5 and then 3, -3 becomes -1.5 and then -1.
    // The events are pushed by hand because the virtual device has no ball, and they pass although
    // the mouse is not captured.
    Cvar_Set2("in_joyBallScale", "0.5", 0);
    SDL_Event e{};
    e.type = SDL_JOYBALLMOTION;
    e.jball.which = SDL_JoystickInstanceID(device);
    e.jball.xrel = 7;
    e.jball.yrel = -3;
    SDL_PushEvent(&e);
    e.jball.xrel = 1;   // both scaled to 0: nothing
    e.jball.yrel = 1;
    SDL_PushEvent(&e);
    EXPECT_EQ(Pump(), Evs{Mouse(3, -1)});
}

TEST_F(InputJoystick, OtherJoysticksAndAnInactiveJoystickGiveNothing) {
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    // An instance ID one above the device's own stands for a joystick the engine did not open.
    e.jbutton.which = SDL_JoystickInstanceID(device) + 1;
    e.jbutton.button = 2;
    e.jbutton.state = SDL_PRESSED;
    SDL_PushEvent(&e);
    EXPECT_EQ(Pump(), Evs{});

    Cvar_Set2("in_joystick", "0", 0);
    // The restart is what makes the engine let go of the joystick. The device itself stays
    // attached and open in the test, so the press below is real and must still give nothing.
    Execute("in_restart");
    SDL_JoystickSetVirtualButton(device, 1, SDL_PRESSED);
    EXPECT_EQ(Pump(), Evs{});
}

}  // namespace
