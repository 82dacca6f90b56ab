// The sample server game: the module's two exports and its answers to the
// engine's entry commands.
#include <cstdlib>

#include "samplegame/mogame/g_local.h"

#if defined(_WIN32)
#define GAME_EXPORT extern "C" __declspec(dllexport)
#else
#define GAME_EXPORT extern "C" __attribute__((visibility("default")))
#endif

vmSystemCall_t gameSyscall;

namespace {

constexpr int kPrintBuffer = 1024;

struct gameLevel_t {
    int startTime;   // server time of the last init
    int time;        // server time of the last frame
    int frames;      // frames run since the last init
    int randomSeed;
    bool running;
};

gameLevel_t level;

void G_InitGame(int levelTime, int randomSeed, int restart) {
    level = gameLevel_t{};
    level.startTime = levelTime;
    level.time = levelTime;
    level.randomSeed = randomSeed;
    level.running = true;
    G_Printf("------- mogame initialisation -------\n");
    G_Printf("mogame: %s at server time %d\n", restart ? "restarted" : "started", levelTime);
}

void G_ShutdownGame(int restart) {
    G_Printf("mogame: shutdown%s after %d frames\n", restart ? " for restart" : "", level.frames);
    level.running = false;
}

void G_RunFrame(int levelTime) {
    level.time = levelTime;
    level.frames++;
}

}  // namespace

void G_Printf(const char *format, ...) {
    char text[kPrintBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    G_Syscall(G_PRINT, text);
}

void G_Error(const char *format, ...) {
    char text[kPrintBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    G_Syscall(G_ERROR, text);
    // The engine's error call never returns; should it ever, stop here
    // rather than run on in a broken state.
    std::abort();
}

GAME_EXPORT void dllEntry(vmSystemCall_t systemCalls) { gameSyscall = systemCalls; }

GAME_EXPORT vmWord_t vmMain(int command, vmWord_t a0, vmWord_t a1, vmWord_t a2, vmWord_t, vmWord_t, vmWord_t,
                            vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t,
                            vmWord_t, vmWord_t) {
    switch (command) {
    case GAME_INIT:
        G_InitGame(static_cast<int>(a0), static_cast<int>(a1), static_cast<int>(a2));
        return 0;
    case GAME_SHUTDOWN:
        G_ShutdownGame(static_cast<int>(a0));
        return 0;
    case GAME_CLIENT_CONNECT:
        return 0;  // every client is welcome
    case GAME_RUN_FRAME:
        G_RunFrame(static_cast<int>(a0));
        return 0;
    case GAME_CONSOLE_COMMAND:
        return 0;  // the sample game has no console commands of its own yet
    default:
        return 0;
    }
}
