// The dedicated server's event pump: the console window is its only window
// and takes every SDL event; there are no input objects, no game window and
// no sound to pause. SDL's quit event does not end the server: the console
// window's Quit button, the "quit" command and the operator's SIGINT or
// SIGTERM do.
#include <SDL.h>

#include "common/common.h"
#include "platform/conwin_local.h"
#include "platform/platform.h"

void IN_PumpEvents() {
    SDL_Event event;
    if (ConWin_OnDisplay()) {
        for (; SDL_PollEvent(&event);) ConWin_HandleEvent(event);
    } else {
        // On a window-less video driver nothing reaches the window from
        // outside: SDL's queue holds only what the program's own calls on
        // the window put there, which is taken without pumping.
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) ConWin_HandleEvent(event);
    }
    ConWin_Update();
    Sys_QuitIfSignalled();
}
