// The program's entry: brings SDL up, joins the arguments into one command
// line, starts the core and runs frames for ever.
#include <SDL.h>

#include <string>

#include "common/common.h"
#include "dedicated/dedicated.h"
#include "platform/platform.h"

namespace {
// How often a dedicated server with its console window on screen looks at
// the window's events at the least (about a display's refresh).
constexpr int CONWIN_POLL_MSEC = 16;
}  // namespace

int main(int argc, char **argv) {
    // The operator's signals end any of the programs through the orderly
    // quit. Caught before SDL starts, so SDL keeps its hands off.
    Sys_CatchQuitSignals();
    if (SDL_Init(0) != 0) return 1;

    // The core keeps pointers into this text for the whole run.
    static std::string commandLine;
    commandLine.reserve(1024);
    for (int i = 1; i < argc; i++) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += argv[i];
    }

    ConWin_Create();
    Sys_Milliseconds();
    Com_Startup(commandLine.data());
    // The single-player program talks to its own server over the loopback
    // only: it never opens a UDP socket.
    if constexpr (!zaln::kIsSinglePlayer) NET_Init();
    Com_PrintMessage("Working directory: %s\n", Sys_Cwd());

    if (Cvar_IntegerOf("dedicated") == 0 && Cvar_IntegerOf("viewlog") == 0) ConWin_Show(0, 0);
    // The console window is a dedicated server's only window: show it.
    else if (Cvar_IntegerOf("dedicated") != 0) ConWin_Show(1, 0);

    for (;;) {
        // A dedicated server sleeps until its next frame is due or a
        // datagram arrives; while its console window is on screen it looks
        // at the window's events at least every CONWIN_POLL_MSEC, and wakes
        // for the frame the window wants.
        if (com_dedicated->integer) {
            int wait = Com_DedicatedWaitMsec();
            if (ConWin_OnScreen() && wait > CONWIN_POLL_MSEC) wait = CONWIN_POLL_MSEC;
            const int frame = ConWin_MsecUntilWantedFrame();
            if (frame >= 0 && frame < wait) wait = frame;
            NET_Sleep(wait);
        }
        IN_Frame();
        Com_RunFrame();
    }
}
