// Starts the real core for the message and network tests: a base folder of
// its own with an empty default.cfg, a small hunk and no client.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tests/shim/shim.h"

namespace zaln::test {

inline void StartNetCore(const char *name, const std::string &extra = "") {
    static std::string commandLine;
    std::filesystem::path base = PrivateFolder() / (std::string("netcore_") + name);
    std::filesystem::create_directories(base / "main");
    // ctest runs every test of a binary in a process of its own, several at
    // once: write the file aside and rename it, so no start-up ever reads
    // it half written.
    std::filesystem::path temporary = base / ("main/default.cfg." + std::to_string(getpid()));
    std::ofstream(temporary) << "// start-up of the tests\n";
    std::filesystem::rename(temporary, base / "main/default.cfg");
    commandLine = "+set dedicated 1 +set com_hunkMegs 2 +set fs_basepath " + base.string() + " " + extra;
    StartCore(commandLine.c_str());
}

}  // namespace zaln::test
