// An idle dedicated server's processor use: the real program started with
// nothing to do, its processor time read from /proc over 10 seconds, as a
// share of one core ("core_share": 0.01 is 1%). Measured with the console
// window shown on an X server of the benchmark's own (Xvfb) and on SDL's
// window-less driver. Start-up is left out: the measurement begins 3
// seconds after the program starts.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Both benchmarks run MeasureIdleServer, which makes a temporary game folder, builds an
// environment that names the video driver, starts the server with Spawn, and divides the
// difference of two ProcessCpuSeconds readings by the wall time between them. A pid from Spawn has
// to reach Stop, since nothing else here kills or reaps the child. When a window is wanted, the X
// server has to be up first, because its display number goes into the server's environment, and it
// is stopped after the server.
extern char **environ;

namespace {

constexpr int kSettleSeconds = 3;
// The length sets the resolution: where the system counts 100 ticks a second, one tick in 10
// seconds is a share of 0.001.
constexpr int kMeasureSeconds = 10;

// User plus system time of a process, in seconds.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks: fields are counted after its ')'.
    const size_t close = text.rfind(')');
    // A file that cannot be opened leaves the text empty, so no ')' is found; -1 cannot be
    // mistaken for a real reading.
    if (close == std::string::npos) return -1;
    // Skips the ')' and the blank after it, so "12 (a b) S 1" leaves "S 1" and the first field
    // read is number 3, where the loop starts counting.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // Both fields are in clock ticks: 250 + 50 ticks at 100 a second are 3.0 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t Spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnvironment,
            posix_spawn_file_actions_t *actions = nullptr) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // The extra entries go before the inherited ones, so a lookup that takes the first match finds
    // them even if the parent has set the same name.
    std::vector<std::string> envStore(extraEnvironment);
    for (char **e = environ; *e; e++) envStore.emplace_back(*e);
    std::vector<char *> envp;
    // Pointers are taken only once envStore is complete, because growing the vector could move the
    // strings.
    for (std::string &e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

void Stop(pid_t pid) {
    // kill treats 0 and -1 as groups of processes, so the -1 of a failed or skipped start must not
    // get through.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// An X server of our own; the display number it picked, or -1.
int StartXvfb(pid_t *pid) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // This comes after the close of the read end, which may itself be descriptor 3; in the other
    // order the close would undo the copy.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    *pid = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the read loop, or an Xvfb that dies
    // without writing would leave read waiting forever instead of seeing the end of the pipe.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? -1 : std::atoi(number.c_str());
}

void MeasureIdleServer(benchmark::State &state, bool window) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zaln-bench-idle-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path folder = pattern;
    fs::create_directories(folder / "main");
    std::ofstream(folder / "main/default.cfg") << "// idle server\n";

    pid_t xvfb = -1;
    std::vector<std::string> environment = {"SDL_AUDIODRIVER=disk"};
    if (window) {
        const int display = StartXvfb(&xvfb);
        if (display < 0) {
            Stop(xvfb);
            fs::remove_all(folder);
            state.SkipWithError("Xvfb did not start");
            return;
        }
        environment.push_back("SDL_VIDEODRIVER=x11");
        environment.push_back("DISPLAY=:" + std::to_string(display));
    } else {
        environment.push_back("SDL_VIDEODRIVER=dummy");
    }

    double share = 0;
    for (auto _ : state) {
        // Its console output would mix with the report.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const pid_t server = Spawn({std::string(ZALN_BINARY_DIR) + "/zaln_mp_x86", "+set", "dedicated", "1", "+set",
                                    "net_noudp", "1", "+set", "fs_basepath", folder.string(), "+set", "fs_homepath",
                                    (folder / "home").string()},
                                   environment, &quiet);
        posix_spawn_file_actions_destroy(&quiet);
        if (server < 0) {
            state.SkipWithError("the program did not start");
            // Leaves the loop rather than the function, so that the X server and the folder are
            // still cleaned up below.
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds(server);
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        const double cpuEnd = ProcessCpuSeconds(server);
        // The wall time is measured, not taken as 10 seconds, since a sleep may overrun.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        Stop(server);
        if (cpuStart < 0 || cpuEnd < 0) {
            state.SkipWithError("the program ended early");
            break;
        }
        share = (cpuEnd - cpuStart) / wall;
        state.SetIterationTime(wall);
    }
    state.counters["core_share"] = share;
    Stop(xvfb);
    fs::remove_all(folder);
}

void BM_IdleServerWindowShown(benchmark::State &state) { MeasureIdleServer(state, true); }
void BM_IdleServerNoWindow(benchmark::State &state) { MeasureIdleServer(state, false); }

}  // namespace

// One iteration is fixed, as each takes 13 seconds and the library would otherwise choose the
// count itself.
BENCHMARK(BM_IdleServerWindowShown)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleServerNoWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
