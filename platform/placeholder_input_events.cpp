// Until keyboard, mouse and joystick input is built: no input object takes
// SDL's events, so no key, character or mouse event is queued.
#include "platform/in_local.h"

void IN_KeyboardEvent(const SDL_Event &) {}
void IN_MouseEvent(const SDL_Event &) {}
void IN_JoystickEvent(const SDL_Event &) {}
