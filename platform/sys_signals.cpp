// The operator's SIGINT and SIGTERM ask for the orderly quit, which the
// event pump carries out on its next pass. A frame that does not end (a GL
// driver stuck in a buffer swap) would keep the pump from ever running: the
// first signal therefore also starts a grace period, after which the
// process leaves at once. The period ends when the pump takes the quit up:
// from then on the orderly shutdown runs, and it may well take longer (a
// busy machine, the sanitizer build's exit scan).
#include <csignal>

#include <unistd.h>

#include "common/common.h"
#include "platform/platform.h"

namespace {

volatile std::sig_atomic_t quitSignal;
unsigned quitGraceSeconds = SYS_QUIT_GRACE_SECONDS;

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
    alarm(quitGraceSeconds);
}

}  // namespace

void Sys_CatchQuitSignals(unsigned graceSeconds) {
    quitGraceSeconds = graceSeconds;
    std::signal(SIGALRM, OnGraceOver);
    std::signal(SIGINT, OnQuitSignal);
    std::signal(SIGTERM, OnQuitSignal);
}

int Sys_QuitSignalled() { return quitSignal; }

void Sys_QuitIfSignalled() {
    if (const int signalNumber = quitSignal) {
        // The frame ended and the pump has the quit in hand: what follows is
        // the orderly shutdown, which the grace period must not cut short.
        alarm(0);
        Com_PrintMessage("Signal %i received, quitting.\n", signalNumber);
        Com_HandleQuit();
    }
}
