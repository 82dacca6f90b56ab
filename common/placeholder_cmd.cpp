// Link-time stand-ins for the client and server entry points that the
// command executor and the cvar code call. They are weak: the real client
// and server definitions replace them as soon as those files are built, and
// until then the engine behaves as if no module is loaded and no client
// connection exists.
#include "common/common.h"

#if defined(__GNUC__) || defined(__clang__)
#define ZALN_WEAK __attribute__((weak))
#else
#define ZALN_WEAK
#endif

ZALN_WEAK int CL_CgameConsoleCommand() { return 0; }
ZALN_WEAK int SV_GameCommand() { return 0; }
ZALN_WEAK int CL_UiConsoleCommand() { return 0; }

// Without a connection every unclaimed command is unknown (a key release,
// '-' first, is dropped silently).
ZALN_WEAK void CL_RelayCommandToServer(const char *) {
    const char *cmd = Cmd_ArgAt(0);
    if (cmd[0] == '-') return;
    Com_PrintMessage("Unknown command \"%s\"\n", cmd);
}

// No translation tables: the text as it is.
ZALN_WEAK const char *CL_TranslateMessage(const char *text) { return text; }
