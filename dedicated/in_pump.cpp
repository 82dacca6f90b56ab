// The dedicated server's event pump: the console window is its only window
// and takes every SDL event; there are no input objects, no game window and
// no sound to pause. SDL's quit event does not end the server: the console
// window's Quit button, the "quit" command and the operator's SIGINT or
// SIGTERM do.
#include <SDL.h>

#include <csignal>

#include "common/common.h"
#include "dedicated/dedicated.h"
#include "platform/conwin_local.h"
#include "platform/platform.h"

namespace {

volatile std::sig_atomic_t quitSignal;

// Further signals while the quit is under way change nothing: supervisors
// often send the same signal twice (to the process and to its group).
void OnQuitSignal(int signalNumber) { quitSignal = signalNumber; }

}  // namespace

void Sys_CatchQuitSignals() {
    std::signal(SIGINT, OnQuitSignal);
    std::signal(SIGTERM, OnQuitSignal);
}

int Sys_QuitSignalled() { return quitSignal; }

void IN_PumpEvents() {
    for (SDL_Event event; SDL_PollEvent(&event);) ConWin_HandleEvent(event);
    ConWin_Update();

    if (const int signalNumber = Sys_QuitSignalled()) {
        Com_PrintMessage("Signal %i received, quitting.\n", signalNumber);
        Com_HandleQuit();
    }
}
