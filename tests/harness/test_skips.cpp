// A case that is skipped fails the run: each way a case of the suite can be
// skipped, in the probe binary, runs alone under CTest registered as the
// discovery of the suite's cases registers it (with its rule that a case
// printing "[  SKIPPED ]" counts as skipped), and CTest must report it
// failed, not skipped, and not print "100% tests passed". And the
// properties the build gives a binary's cases reach every one of them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ctestRun_t {
    int status = -1;
    std::string output;
};

// Runs ctest with the arguments (a shell's words) and its output.
ctestRun_t RunCtest(const std::string &arguments) {
    ctestRun_t run;
    FILE *pipe = popen(("'" ZALN_CTEST "' " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs the probe's case alone as one CTest test in a folder of its own.
ctestRun_t RunUnderCtest(const std::string &testCase) {
    const fs::path folder = fs::current_path() / ("ctest-" + testCase);
    fs::create_directories(folder);
    std::ofstream(folder / "CTestTestfile.cmake")
        << "add_test([=[probe]=] [==[" ZALN_SKIP_PROBE "]==] [==[--gtest_filter=" << testCase << "]==])\n"
        << "set_tests_properties([=[probe]=] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n";
    return RunCtest("--test-dir '" + folder.string() + "' --output-on-failure");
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

// The build's own registration of the suite, as CTest lists it: each case
// of a binary carries the binary's properties, a list-valued environment
// whole and the properties after it too.
TEST(CaseProperties, ReachEveryCaseOfTheBinary) {
    struct {
        const char *cases;
        std::vector<std::string> shown;
    } binaries[] = {
        {"^SkippedCases[.]ACaseThatRunsStillPasses$", {"\"TZ=UTC\"", "\"MESA_SHADER_CACHE_DISABLE=true\""}},
        {"^SoundSdlBackend[.]", {"\"SDL_AUDIODRIVER=dummy\"", "\"RESOURCE_LOCK\"", "\"test_sound_sdl_backend\""}},
        {"^sp[.]AasOpenLevel[.]", {"\"MESA_SHADER_CACHE_DISABLE=true\"", "\"LABELS\"", "\"sp\""}},
    };
    for (const auto &binary : binaries) {
        SCOPED_TRACE(binary.cases);
        const ctestRun_t run =
            RunCtest(std::string("--test-dir '" ZALN_BINARY_DIR "' --show-only=json-v1 -R '") + binary.cases + "'");
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_NE(run.output.find("\"command\""), std::string::npos) << "no case listed: " << run.output;
        for (const std::string &text : binary.shown) EXPECT_NE(run.output.find(text), std::string::npos) << text;
    }
}

}  // namespace
