#include "tests/shim/shim.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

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
    // Wraps as the real clock does, after about 24.8 days of run time.
    fakeTime = static_cast<int>(static_cast<unsigned>(fakeTime) + static_cast<unsigned>(ms));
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

std::filesystem::path StartCoreInFolder(const char *folder, const std::string &extraArguments,
                                        const std::string &defaultCfg) {
    const std::filesystem::path base = std::filesystem::absolute(folder);
    std::filesystem::create_directories(base / "main");
    // Another process of the same binary (a death test's child, a parallel
    // fuzzing job) may be reading the file right now: write a whole copy
    // under a name of this process's own and rename it into place, so a
    // reader sees the old file or the new one, never half of one.
    const std::filesystem::path cfg = base / "main/default.cfg";
    std::filesystem::path temporary = cfg;
    temporary += ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << defaultCfg;
        out.close();
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, cfg);

    const std::string commandLine =
        "+set dedicated 1 +set com_hunkMegs 2 +set fs_basepath " + base.string() + extraArguments;
    StartCore(commandLine.c_str());
    return base;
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
        zaln::test::AdvanceTime(1);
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
