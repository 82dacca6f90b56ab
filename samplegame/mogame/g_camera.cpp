// The single-player build's opening flight: a map that the single-player
// game starts afresh ("spmap" or "spdevmap", the commands its menus and
// savegames use; not "map" or "devmap", nor a restart or a savegame) opens
// with the sample camera, which the client game flies as its camera 0.
// Enter, Escape or Space during the flight reach this game as the client
// command "cameraInterrupt", and the game tells that client's client game
// to stop the camera ("stopcamera", a server command of this game's own).
#include <cstring>

#include "samplegame/mogame/g_local.h"

namespace {

bool openingFlight;   // the first player to enter flies the camera

}  // namespace

void G_ChooseOpeningFlight(int restart) {
    // The map starts inside the command that started it.
    char command[MAX_TOKEN_CHARS] = "";
    G_Syscall(G_ARGV, 0, command, static_cast<int>(sizeof(command)));
    const bool fresh = !restart && !G_Syscall(G_CVAR_VARIABLE_INTEGER_VALUE, "savegame_loading");
    openingFlight = fresh && (!strcmp(command, "spmap") || !strcmp(command, "spdevmap"));
}

void G_StartOpeningFlight(int clientNum) {
    if (!openingFlight) return;
    openingFlight = false;
    G_Printf("mogame: client %d flies the opening camera\n", clientNum);
    G_Syscall(G_SEND_SERVER_COMMAND, clientNum, "playcamera sample");
}

bool G_CameraCommand(int clientNum, const char *command) {
    if (strcmp(command, "cameraInterrupt")) return false;
    G_Printf("mogame: client %d cameraInterrupt\n", clientNum);
    G_Syscall(G_SEND_SERVER_COMMAND, clientNum, "stopcamera");
    return true;
}
