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
    for (SDL_Event event; SDL_PollEvent(&event);) ConWin_HandleEvent(event);
    ConWin_Update();
    Sys_QuitIfSignalled();
}
