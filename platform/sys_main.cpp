// The program's own system services: the clock, the print sink, orderly and
// fatal exit. Test binaries link a shim in their place.
#include <SDL.h>

#include <chrono>
#include <cstdio>

#include "common/common.h"
#include "platform/platform.h"

namespace {
bool clockStarted;
int64_t clockBase;
// Set by a fatal error, so that the exit code tells it from a quit.
bool fatalErrorShown;
}  // namespace

int Sys_Milliseconds() {
    // Counter and frequency are split so the conversion cannot overflow.
    const int64_t counter = static_cast<int64_t>(SDL_GetPerformanceCounter());
    const int64_t frequency = static_cast<int64_t>(SDL_GetPerformanceFrequency());
    const int64_t nanoseconds =
        (counter / frequency) * 1000000000LL + (counter % frequency) * 1000000000LL / frequency;
    if (!clockStarted) {
        clockStarted = true;
        clockBase = nanoseconds;
        return 0;
    }
    return static_cast<int>((nanoseconds - clockBase) / 1000000);
}

void Sys_Print(const char *text) {
    // The console window holds the log; standard output gets it too, so that
    // a server run from a terminal or a script shows what it does.
    fputs(text, stdout);
    fflush(stdout);
    ConWin_Print(text);
}

void Sys_Quit() {
    IN_Shutdown();
    ConWin_Destroy();
    fflush(stdout);
    exit(fatalErrorShown ? 1 : 0);
}

void Sys_Error(const char *format, ...) {
    char text[MAXPRINTMSG];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    fatalErrorShown = true;
    fprintf(stderr, "%s\n", text);
    ConWin_Print(text);
    ConWin_Print("\n");
    ConWin_SetErrorText(text);
    ConWin_Show(1, 1);
    IN_Shutdown();
    // Waits for the user to read the error where a user can see the window;
    // on SDL's window-less drivers nobody could ever close it, and it
    // returns at once.
    ConWin_RunErrorLoop();
    Com_HandleQuit();
}
