// The operator's quit signals: the grace period that ends a process whose
// frame never lets the pump take the quit up, and that must not cut short
// the orderly shutdown once the pump has taken it up. Each case runs in a
// child process of its own (signal handlers and the alarm are the
// process's), with a grace period of one second.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "platform/platform.h"
#include "tests/shim/shim.h"

namespace {

constexpr unsigned kGraceSeconds = 1;

bool AlarmPending() {
    itimerval timer{};
    getitimer(ITIMER_REAL, &timer);
    return timer.it_value.tv_sec != 0 || timer.it_value.tv_usec != 0;
}

// Runs on for twice the grace period, as a shutdown does that takes longer
// than it (a busy machine, the sanitizer build's exit scan).
void OutliveTheGracePeriod() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2 * kGraceSeconds);
    while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

class QuitSignals : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartCoreInFolder("signalscore"); }
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(QuitSignals, TheOrderlyQuitOutlivesTheGracePeriodOnceThePumpHasTakenItUp) {
    EXPECT_EXIT(
        {
            Sys_CatchQuitSignals(kGraceSeconds);
            std::raise(SIGTERM);
            if (Sys_QuitSignalled() != SIGTERM || !AlarmPending()) _exit(2);  // the grace period runs
            try {
                Sys_QuitIfSignalled();
            } catch (const zaln::test::QuitCalled &) {
            }
            // A supervisor's second signal during the shutdown starts no
            // grace period again.
            std::raise(SIGTERM);
            OutliveTheGracePeriod();
            if (AlarmPending()) _exit(3);
            std::fputs(zaln::test::TakeOutput().c_str(), stderr);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "Signal 15 received, quitting\\.\n(.|\n)*----- CL_Shutdown -----");
}

TEST_F(QuitSignals, AQuitThePumpNeverTakesUpEndsTheProcessWithTheGracePeriod) {
    // The first signal is the one the exit code tells; the second, as a
    // supervisor sends it to the process group too, changes nothing.
    EXPECT_EXIT(
        {
            Sys_CatchQuitSignals(kGraceSeconds);
            std::raise(SIGINT);
            std::raise(SIGTERM);
            for (;;) pause();  // a frame that does not end
        },
        ::testing::ExitedWithCode(128 + SIGINT), "Quit signal not acted on in time: the frame did not end; exiting\\.");
}

}  // namespace
