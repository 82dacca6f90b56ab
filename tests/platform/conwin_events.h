// SDL events for the console window's tests, as a user's pointer and the
// window system would produce them.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/conwin_local.h"

namespace zaln::test {

inline void PushEvent(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1); }

// The pointer moved to (x, y) of the console window.
inline void PushMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = ConWin_WindowID();
    e.motion.x = x;
    e.motion.y = y;
    PushEvent(e);
}

// A window event of the console window (shown, closed, minimised, ...).
inline void PushWindowEvent(SDL_WindowEventID what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = ConWin_WindowID();
    e.window.event = what;
    PushEvent(e);
}

}  // namespace zaln::test
