// The input layer's side of the event pump: the keyboard, mouse and joystick
// objects each take the SDL events of their kind and queue engine events.
#pragma once

#include <SDL.h>

void IN_KeyboardEvent(const SDL_Event &event);
void IN_MouseEvent(const SDL_Event &event);
void IN_JoystickEvent(const SDL_Event &event);

// Where the input layer finds the game window: the renderer's window layer.
// Keyboard and mouse events of any other window (the console window's) are
// not the game's. A program that drives input without the renderer, such as
// a test, points it at a window of its own.
extern SDL_Window *(*IN_GameWindowSource)();

// The engine key number of an SDL key code, 0 for a key the engine ignores.
int IN_TranslateSdlKey(SDL_Keycode code);
// The character a key press types under the given modifier state, or 0.
int IN_CharacterOfKey(SDL_Keycode code, unsigned modifiers);

// The joystick's direction keys, in the order of its press state's bits:
// four for the axes' arrows, twelve joystick keys, the last four for hats.
inline constexpr int IN_JOY_DIRECTION_KEYS = 16;
// The highest joystick button that still has an engine key.
inline constexpr int IN_JOY_MAX_BUTTON = 70;
