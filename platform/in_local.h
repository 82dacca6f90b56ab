// The input layer's side of the event pump: the keyboard, mouse and joystick
// objects each take the SDL events of their kind and queue engine events.
#pragma once

#include <SDL.h>

void IN_KeyboardEvent(const SDL_Event &event);
void IN_MouseEvent(const SDL_Event &event);
void IN_JoystickEvent(const SDL_Event &event);
