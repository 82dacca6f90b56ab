// SDL's event pump of the programs with a client: the console window sees
// every event first, then the input objects take the keyboard, mouse and
// joystick events and the game window's focus pauses or resumes its sound.
// A quit asked by the operator's signal is carried out after the events.
#include <SDL.h>

#include "common/common.h"
#include "platform/conwin_local.h"
#include "platform/in_local.h"
#include "platform/platform.h"
#include "renderer/renderer.h"
#include "sound/sound.h"

namespace {

// The game window's focus decides whether its sound plays. Closing it quits:
// SDL does not (the console window may stay hidden, so SDL's quit on the
// last window's close is off).
void RouteWindowEvent(const SDL_Event &event) {
    const uint32_t gameWindow = GLWin_GetWindowID();
    if (gameWindow == 0 || event.window.windowID != gameWindow) return;
    if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) SndSdl_SetPaused(1);
    else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) SndSdl_SetPaused(0);
    else if (event.window.event == SDL_WINDOWEVENT_CLOSE) Com_HandleQuit();
}

}  // namespace

void IN_PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        ConWin_HandleEvent(event);
        switch (event.type) {
        case SDL_QUIT: Com_HandleQuit();
        case SDL_WINDOWEVENT: RouteWindowEvent(event); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTEDITING:
        case SDL_TEXTINPUT: IN_KeyboardEvent(event); break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL: IN_MouseEvent(event); break;
        default:
            if (event.type >= SDL_JOYAXISMOTION && event.type <= SDL_JOYDEVICEREMOVED) IN_JoystickEvent(event);
            break;
        }
    }
    ConWin_Update();
    Sys_QuitIfSignalled();
}
