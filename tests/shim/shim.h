// The test shim: the platform's clock, print sink and fatal-error routine,
// replaced so that the core runs inside a plain test binary.
//  - the clock is fake: it stands still until a test moves it;
//  - everything printed is captured and can be taken by the test;
//  - Sys_Error throws zaln::FatalError instead of showing a window, and
//    Sys_Quit throws zaln::test::QuitCalled instead of exiting.
#pragma once

#include <filesystem>
#include <string>

#include "common/common.h"

namespace zaln::test {

struct QuitCalled {};

void SetTime(int ms);
void AdvanceTime(int ms);
int Time();

// A fresh folder of this process's own, removed when it ends; tests run with
// it as their working folder. It holds main/default.cfg, so the core starts
// with it as its base path.
const std::filesystem::path &PrivateFolder();

// Text printed since the last call (the capture is then emptied).
std::string TakeOutput();
// Text printed since the last call, without emptying the capture.
const std::string &PeekOutput();

// Starts the engine core once per process, as the program does, with the
// given command line (the start-up lines run in the first frame; call
// RunFrames to run them). Later calls do nothing.
void StartCore(const char *commandLine = "");
// Starts the core as StartCore does, with a base folder of the test's own:
// <private folder>/<folder>/main/default.cfg is (re)written with
// defaultCfg, and the command line is "+set dedicated 1 +set com_hunkMegs 2
// +set fs_basepath <folder>" followed by extraArguments (" +set ..." pieces,
// each starting with a blank). Returns the absolute base folder.
std::filesystem::path StartCoreInFolder(const char *folder, const std::string &extraArguments = "",
                                        const std::string &defaultCfg = "// start-up of the tests\n");
// StartCoreInFolder for a test whose binary's earlier tests may have started
// the core already, on a folder of their own: the running core's base and
// home paths are then moved to this folder and its filesystem restarted
// there, and the extra arguments' "+set name value" pieces are forced, as a
// fresh start would have set them. Returns the absolute base folder.
std::filesystem::path StartOrMoveCoreToFolder(const char *folder, const std::string &extraArguments = "",
                                              const std::string &defaultCfg = "// start-up of the tests\n");
// Runs frames of the engine, advancing the fake clock by frameMs each.
void RunFrames(int count, int frameMs = 1);
// Executes a command line now and returns what it printed.
std::string Execute(const std::string &line);

}  // namespace zaln::test
