// A test case that needs what only a fresh program holds (a counter kept
// since start-up, a pool sized by the first start) runs again, alone, in a
// new start of this binary. Under ctest every case has a process of its own
// already; run whole, a binary's earlier cases have changed that state.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zaln::test {

// True in the new start, where the case's body then runs. In the calling
// process the case is started there and waited for, its failures (printed
// there) fail it here, and false is returned: the body is skipped here.
inline bool InFreshProcess() {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    const char *running = std::getenv("ZALN_FRESH_PROCESS_CASE");
    if (running && name == running) return true;

    std::string self = "/proc/self/exe", filter = "--gtest_filter=" + name;
    char *const argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> environment = {"ZALN_FRESH_PROCESS_CASE=" + name};
    for (char **e = environ; *e; e++) environment.emplace_back(*e);
    std::vector<char *> envp;
    for (std::string &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0) << name;
    if (child <= 0) return false;
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child) << name;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " failed in a fresh start: " << status;
    return false;
}

}  // namespace zaln::test
