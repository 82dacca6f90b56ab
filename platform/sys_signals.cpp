// The operator's SIGINT and SIGTERM ask for the orderly quit, which the
// event pump carries out on its next pass. A frame that does not end (a GL
// driver stuck in a buffer swap) would keep the pump from ever running: the
// first signal therefore also starts a grace period, after which the
// process leaves at once.
#include <csignal>

#include <unistd.h>

#include "common/common.h"
#include "platform/platform.h"

namespace {

constexpr unsigned kQuitGraceSeconds = 10;

volatile std::sig_atomic_t quitSignal;

void OnGraceOver(int) {
    static const char text[] = "Quit signal not acted on in time: the frame did not end; exiting.\n";
    // Only async-signal-safe calls here.
    ssize_t written = write(STDERR_FILENO, text, sizeof(text) - 1);
    (void)written;
    _exit(128 + (quitSignal ? quitSignal : SIGALRM));
}

// Further signals while the quit is under way change nothing: supervisors
// often send the same signal twice (to the process and to its group).
void OnQuitSignal(int signalNumber) {
    if (quitSignal) return;
    quitSignal = signalNumber;
    alarm(kQuitGraceSeconds);
}

}  // namespace

void Sys_CatchQuitSignals() {
    std::signal(SIGALRM, OnGraceOver);
    std::signal(SIGINT, OnQuitSignal);
    std::signal(SIGTERM, OnQuitSignal);
}

int Sys_QuitSignalled() { return quitSignal; }

void Sys_QuitIfSignalled() {
    if (const int signalNumber = quitSignal) {
        Com_PrintMessage("Signal %i received, quitting.\n", signalNumber);
        Com_HandleQuit();
    }
}
