// The build's real programs started from a test, and the files they write.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace zaln::test {

// A whole file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the build's program (a file name in the build folder) with the
// arguments, its output and errors into log, and ended by `timeout` after
// the given seconds should the test never stop it. Returns its process
// id, -1 when it could not start.
inline pid_t StartBuiltProgram(const char *program, int seconds, const std::vector<std::string> &arguments,
                               const std::filesystem::path &log) {
    std::vector<std::string> args = {"timeout", std::to_string(seconds),
                                     (std::filesystem::path(ZALN_BINARY_DIR) / program).string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Asks a started program to end and waits until it has.
inline void StopProgram(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace zaln::test
