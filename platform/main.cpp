// The program's entry: brings SDL up, joins the arguments into one command
// line, starts the core and runs frames for ever.
#include <SDL.h>

#include <string>

#include "common/common.h"
#include "dedicated/dedicated.h"
#include "platform/platform.h"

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
        if (com_dedicated->integer) SDL_Delay(5);
        IN_Frame();
        Com_RunFrame();
    }
}
