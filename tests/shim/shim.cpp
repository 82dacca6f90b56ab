#include "tests/shim/shim.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "common/fs_local.h"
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

}  // namespace

// libFuzzer's entry point: defined only in the fuzz targets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) __attribute__((weak));

namespace {

// A binary started through a relative path starts itself again through its
// absolute one: a death test's child (gtest's "threadsafe" style) is started
// from argv[0] in the folder the first test was registered in, which may be
// the private folder already, where the relative path leads nowhere.
void StartAgainThroughAbsolutePath() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (all.empty() || all[0] == '/') return;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.is_absolute()) return;
    std::vector<std::string> arguments;
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\0', at);
        arguments.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }
    arguments[0] = self.string();
    std::vector<char *> argv;
    for (std::string &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Exec failed: run on as started.
}

// Test binaries run the same wherever they are started from: UTC, SDL's
// window-less video and device-less audio unless a test asks for others, and
// a fresh folder of the process's own (with the main/default.cfg the core
// needs), so the fixture folders a test makes never land in the folder it was
// started from and never meet another process's. Tests and benchmarks work in
// it; a fuzz target keeps the folder it was started in, where libFuzzer
// resolves its corpus arguments and writes crash inputs, and puts its
// fixtures below PrivateFolder().
struct TestEnvironment {
    pid_t owner = 0;
    std::filesystem::path folder;

    TestEnvironment() {
        StartAgainThroughAbsolutePath();
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "disk", 0);

        // A death test's child started afresh from the binary (gtest's
        // "threadsafe" style) works in its parent's folder: it ends with
        // _Exit, which would leave a folder of its own behind.
        const char *inherited = getenv("ZALN_TEST_FOLDER");
        const char *inheritedOwner = getenv("ZALN_TEST_FOLDER_OWNER");
        if (inherited && inheritedOwner && atol(inheritedOwner) == static_cast<long>(getppid())) {
            folder = inherited;
        } else {
            std::error_code ec;
            std::string pattern = (std::filesystem::temp_directory_path(ec) / "zaln-test-XXXXXX").string();
            if (ec || !mkdtemp(pattern.data())) {
                std::perror("zaln test shim: mkdtemp");
                std::abort();
            }
            folder = pattern;
            owner = getpid();
            setenv("ZALN_TEST_FOLDER", folder.c_str(), 1);
            setenv("ZALN_TEST_FOLDER_OWNER", std::to_string(owner).c_str(), 1);
            std::filesystem::create_directories(folder / "main");
            std::ofstream(folder / "main/default.cfg") << "// start-up of the tests\n";
        }
        if (!LLVMFuzzerTestOneInput) std::filesystem::current_path(folder);
    }
    ~TestEnvironment() {
        // A child (a death test's) leaves the folder to its parent.
        if (getpid() != owner) return;
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(ec), ec);
        std::filesystem::remove_all(folder, ec);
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

const std::filesystem::path &PrivateFolder() { return testEnvironment.folder; }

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
    const std::filesystem::path base = PrivateFolder() / folder;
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

std::filesystem::path StartOrMoveCoreToFolder(const char *folder, const std::string &extraArguments,
                                              const std::string &defaultCfg) {
    const bool running = coreStarted;
    const std::filesystem::path base = StartCoreInFolder(folder, extraArguments, defaultCfg);
    if (!running) return base;
    std::istringstream pieces(extraArguments);
    std::string word, name, value;
    while (pieces >> word) {
        if (word == "+set" && pieces >> name >> value) Cvar_ForceSet(name.c_str(), value.c_str());
    }
    // The restart rebuilds the search path from the roots alone, without a
    // pure list of an earlier test.
    fsState.reordered = 0;
    FS_SetPureLoadedList("", "");
    FS_SetPureReferencedList("", "");
    Cvar_ForceSet("fs_basepath", base.c_str());
    Cvar_ForceSet("fs_homepath", base.c_str());
    FS_Reinitialize(0);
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
