// The client's modules as start-up, shutdown and the restarts keep them:
// which are running, the renderer's configuration and the shaders the client
// draws its own screen with, and the user-interface module's bridge.
#pragma once

#include "client/cl_local.h"

struct vm_t;

struct clientModules_t {
    // Started flags: CL_BringUpModules starts only what is clear here.
    int rendererStarted;
    int soundStarted;
    int soundRegistered;
    int uiStarted;
    int cgameStarted;
    glConfigRecord_t glConfig;   // filled by the renderer at registration
    int charSetShader;
    int whiteShader;
    int consoleShader;
    int console2Shader;
};
extern clientModules_t clModules;

// Registers the client's commands (start-up).
void CL_RegisterClientCommands();
// A program's change to the client's commands: a shared command it lacks
// (no handler), or one of its own, registered before the shared command
// named by `before` (after all of them when null). A command of its own that
// another subsystem registered first is refused at registration and so is
// not the client's to remove at shutdown.
struct clientCommandVariant_t {
    const char *name;
    cmdFunction_t handler;
    const char *before;
    bool registeredFirstElsewhere;
};
// The single-player client's changes; defined in that program only.
std::span<const clientCommandVariant_t> CL_ClientCommandVariants();
// "vid_restart", "snd_restart", "ui_restart".
void CL_VideoRestartCommand();
void CL_SoundRestartCommand();
void CL_UiRestartCommand();

// ---------------------------------------------------------------------------
// User-interface bridge (cl_ui.cpp) and client-game bridge (cl_cgame.cpp)

// The loaded user interface and client game, or null.
extern vm_t *uivm;
extern vm_t *cgvm;
// Loads the module and starts it; a missing module or another interface
// version is fatal.
void CL_InitUiModule();
// Serves one system call of the user interface.
vmWord_t CL_DispatchUiCall(vmWord_t *args);

// ---------------------------------------------------------------------------
// Server browser records the user interface reads and edits.

// The user interface names the lists by these numbers. The single-player
// program numbers the same four lists differently: its 1 is the list of the
// second master and its 2 the global one.
enum browserSource_t {
    BROWSE_LOCAL = 0,                                       // the local network scan, 128
    BROWSE_GLOBAL = zaln::kIsSinglePlayer ? 2 : 1,          // master 0, 2048
    BROWSE_FAVORITES = zaln::kIsSinglePlayer ? 3 : 2,       // the user interface's own, 128
    BROWSE_SECONDARY = zaln::kIsSinglePlayer ? 1 : 3,       // master 1, 128
};
inline constexpr int BROWSE_SOURCES = 4;
inline constexpr int BROWSER_LIST_SERVERS = 128;
inline constexpr int BROWSER_GLOBAL_SERVERS = 2048;

// One server of a browser list; also the record of "servercache.dat".
struct serverBrowserEntry_t {
    netAddress_t address;
    char hostName[32];
    char mapName[32];
    char game[32];
    int32_t netType;
    int32_t gameType;
    int32_t clients;
    int32_t maxClients;
    int32_t minPing;
    int32_t maxPing;
    int32_t ping;      // -1 not pinged, 0 no answer in time, else ms
    int32_t visible;   // set by the user interface
#if !defined(ZALN_FLAVOUR_SP)
    // The single-player record ends with the visible flag.
    int32_t reserved;
    int32_t friendlyFire;
    int32_t maxLives;
    int32_t tourney;
    int32_t punkbuster;
    int32_t antilag;
    char gameName[32];
#endif
};

struct browserLists_t {
    serverBrowserEntry_t local[BROWSER_LIST_SERVERS];
    serverBrowserEntry_t global[BROWSER_GLOBAL_SERVERS];
    serverBrowserEntry_t favorites[BROWSER_LIST_SERVERS];
    serverBrowserEntry_t secondary[BROWSER_LIST_SERVERS];
    int localCount;
    int globalCount;     // -1 while a master query waits for its first reply
    int favoriteCount;
    int secondaryCount;
};
extern browserLists_t clBrowser;

// The record of a list by index (the list's size bounds it, not its count),
// or null for a bad source or index.
serverBrowserEntry_t *CL_BrowserServerByIndex(int source, int index);
// The record's fields as an info string; an empty buffer for a bad record.
void CL_BrowserServerInfo(int source, int index, char *buffer, int size);
