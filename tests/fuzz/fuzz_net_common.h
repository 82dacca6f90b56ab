// Shared start-up of the message and net-channel fuzz targets.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "common/common.h"
#include "tests/shim/shim.h"

namespace zaln::fuzz {

// The core needs a base folder with a default.cfg of its own.
inline void StartNetFuzzCore(const char *name) {
    static std::string commandLine;
    const std::filesystem::path base = zaln::test::PrivateFolder() / (std::string("fuzznetcore_") + name);
    std::filesystem::create_directories(base / "main");
    std::ofstream(base / "main/default.cfg") << "// start-up\n";
    commandLine = "+set dedicated 1 +set com_hunkMegs 2 +set fs_basepath " + base.string();
    zaln::test::StartCore(commandLine.c_str());
}

// Drop errors are correct refusals; runs of them must not turn fatal, so
// each input starts well after the previous one's errors.
inline void NextInput() {
    zaln::test::AdvanceTime(1000);
    zaln::test::TakeOutput();
}

}  // namespace zaln::fuzz
