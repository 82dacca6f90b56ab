#include "tests/shim/shim.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace {
int fakeTime = 0;
// While RunFrames runs a frame, a clock read over and over at one value means
// the frame is waiting for time to pass (the client's frame-rate cap): let
// one millisecond pass then, so a frame shorter than the cap cannot hang.
bool inFrame = false;
int sameReadings = 0;
constexpr int STALL_READINGS = 64;
std::string captured;
bool coreStarted = false;
std::string commandLineStore;

// Test binaries run the same wherever they are started from: UTC, and SDL's
// window-less video and device-less audio unless a test asks for others.
struct TestEnvironment {
    TestEnvironment() {
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "disk", 0);
    }
} testEnvironment;

}  // namespace

namespace zaln::test {

void SetTime(int ms) {
    fakeTime = ms;
    sameReadings = 0;
}
void AdvanceTime(int ms) {
    fakeTime += ms;
    sameReadings = 0;
}
int Time() { return fakeTime; }

std::string TakeOutput() {
    std::string out;
    out.swap(captured);
    return out;
}

const std::string &PeekOutput() { return captured; }

void StartCore(const char *commandLine) {
    if (coreStarted) return;
    coreStarted = true;
    commandLineStore = commandLine ? commandLine : "";
    Com_Startup(commandLineStore.data());
}

void RunFrames(int count, int frameMs) {
    for (int i = 0; i < count; i++) {
        AdvanceTime(frameMs);
        inFrame = true;
        sameReadings = 0;
        Com_RunFrame();
        inFrame = false;
    }
}

std::string Execute(const std::string &line) {
    TakeOutput();
    Cmd_ExecuteLine(line.c_str());
    return TakeOutput();
}

}  // namespace zaln::test

// The platform services that the shim replaces.

int Sys_Milliseconds() {
    if (inFrame && ++sameReadings > STALL_READINGS) {
        fakeTime++;
        sameReadings = 0;
    }
    return fakeTime;
}

void Sys_Print(const char *text) { captured += text; }

void Sys_Error(const char *format, ...) {
    char text[MAXPRINTMSG];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    captured += text;
    captured += "\n";
    throw zaln::FatalError(text);
}

void Sys_Quit() { throw zaln::test::QuitCalled{}; }
