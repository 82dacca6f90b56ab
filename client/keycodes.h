// Engine key numbers: the index of the client's key table. Printable keys
// use their lower-case character code; the others have fixed numbers here.
// The platform's input layer turns SDL's key codes, mouse buttons and
// joystick buttons into these numbers.
#pragma once

inline constexpr int MAX_KEYS = 256;

enum keyNum_t {
    K_TAB = 9,
    K_ENTER = 13,
    K_ESCAPE = 27,
    K_SPACE = 32,
    K_BACKSPACE = 127,
    K_COMMAND = 128,
    K_CAPSLOCK = 129,
    K_POWER = 130,
    K_PAUSE = 131,
    K_UPARROW = 132,
    K_DOWNARROW = 133,
    K_LEFTARROW = 134,
    K_RIGHTARROW = 135,
    K_ALT = 136,
    K_CTRL = 137,
    K_SHIFT = 138,
    K_INS = 139,
    K_DEL = 140,
    K_PGDN = 141,
    K_PGUP = 142,
    K_HOME = 143,
    K_END = 144,
    K_F1 = 145,   // F1 to F12: 145 to 156
    K_F12 = 156,
    K_F13 = 157,
    K_F14 = 158,
    K_F15 = 159,
    K_KP_HOME = 160,
    K_KP_UPARROW = 161,
    K_KP_PGUP = 162,
    K_KP_LEFTARROW = 163,
    K_KP_5 = 164,
    K_KP_RIGHTARROW = 165,
    K_KP_END = 166,
    K_KP_DOWNARROW = 167,
    K_KP_PGDN = 168,
    K_KP_ENTER = 169,
    K_KP_INS = 170,
    K_KP_DEL = 171,
    K_KP_SLASH = 172,
    K_KP_MINUS = 173,
    K_KP_PLUS = 174,
    K_KP_NUMLOCK = 175,
    K_KP_STAR = 176,
    K_KP_EQUALS = 177,
    K_MOUSE1 = 178,
    K_MOUSE2 = 179,
    K_MOUSE3 = 180,
    K_MOUSE4 = 181,
    K_MOUSE5 = 182,
    K_MWHEELDOWN = 183,
    K_MWHEELUP = 184,
    K_JOY1 = 185,   // JOY1 to JOY32: 185 to 216
    K_JOY16 = 200,
    K_JOY24 = 208,
    K_JOY25 = 209,
    K_JOY26 = 210,
    K_JOY27 = 211,
    K_JOY32 = 216,
    K_AUX1 = 217,   // AUX1 to AUX16: 217 to 232
    K_AUX16 = 232,
};

// Key-catcher bits: who takes the keys before their bindings do.
inline constexpr int CATCHER_CONSOLE = 1;
inline constexpr int CATCHER_UI = 2;
inline constexpr int CATCHER_CHAT = 4;
inline constexpr int CATCHER_CGAME = 8;
