// A case that is skipped fails the run: each way a case of the suite can be
// skipped, in the probe binary, runs alone under CTest registered as the
// discovery of the suite's cases registers it (with its rule that a case
// printing "[  SKIPPED ]" counts as skipped), and CTest must report it
// failed, not skipped, and not print "100% tests passed".
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ctestRun_t {
    int status = -1;
    std::string output;
};

// Runs the probe's case alone as one CTest test in a folder of its own.
ctestRun_t RunUnderCtest(const std::string &testCase) {
    const fs::path folder = fs::current_path() / ("ctest-" + testCase);
    fs::create_directories(folder);
    std::ofstream(folder / "CTestTestfile.cmake")
        << "add_test([=[probe]=] [==[" ZALN_SKIP_PROBE "]==] [==[--gtest_filter=" << testCase << "]==])\n"
        << "set_tests_properties([=[probe]=] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n";
    ctestRun_t run;
    const std::string command = std::string("'" ZALN_CTEST "' --test-dir '") + folder.string() +
                                "' --output-on-failure 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(SkippedCases, FailTheRunWhateverSkippedThem) {
    const char *cases[] = {"SkipsInSetUp.Case", "SuiteSetUpThrows.Case", "SuiteSetUpSkips.Case",
                           "SkipsInBody.Case"};
    for (const char *testCase : cases) {
        SCOPED_TRACE(testCase);
        const ctestRun_t run = RunUnderCtest(testCase);
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("***Failed"), std::string::npos) << run.output;
        // CTest's verdict on the case and its list of tests that did not run.
        EXPECT_EQ(run.output.find("***Skipped"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("(Skipped)"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("100% tests passed"), std::string::npos) << run.output;
        // The report says what was skipped and why.
        EXPECT_NE(run.output.find(std::string(testCase) + " was skipped"), std::string::npos) << run.output;
    }
}

TEST(SkippedCases, ACaseThatRunsStillPasses) {
    const ctestRun_t run = RunUnderCtest("Passes.Case");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("100% tests passed"), std::string::npos) << run.output;
}

}  // namespace
