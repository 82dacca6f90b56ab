// zaln_slowclock.so: preloaded into a program (LD_PRELOAD), makes the
// machine's monotonic clocks run ZALN_CLOCK_SLOWDOWN times slower for it,
// from the moment it first reads each one. The engine's millisecond clock
// (SDL's performance counter) and SDL's ticks both read them, so a test of a
// behaviour that is about time ("within 100 ms") can give the program as
// much of the machine's time as a busy machine takes, without the program
// noticing. The wall clock and the machine's sleeps are left alone.
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

using clockRead_t = int (*)(clockid_t, timespec *);

constexpr int64_t NS_PER_SECOND = 1000000000;
constexpr int CLOCK_SLOTS = 16;  // Linux's clock numbers are below this

clockRead_t RealClock() {
    static const clockRead_t real = reinterpret_cast<clockRead_t>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

int64_t Slowdown() {
    static const int64_t slowdown = [] {
        const char *text = std::getenv("ZALN_CLOCK_SLOWDOWN");
        const long long n = text ? std::atoll(text) : 1;
        return static_cast<int64_t>(n < 1 ? 1 : n);
    }();
    return slowdown;
}

bool Slowed(clockid_t id) {
    return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE ||
           id == CLOCK_BOOTTIME;
}

// Each clock's first reading, in nanoseconds (0: not read yet).
std::atomic<int64_t> firstReading[CLOCK_SLOTS];

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec *ts) {
    const clockRead_t real = RealClock();
    if (!real) return -1;
    const int rc = real(id, ts);
    if (rc != 0 || !Slowed(id) || id < 0 || id >= CLOCK_SLOTS || Slowdown() == 1) return rc;
    const int64_t now = static_cast<int64_t>(ts->tv_sec) * NS_PER_SECOND + ts->tv_nsec;
    // The first reading of a clock fixes its start; a failed exchange loads
    // the start another reading fixed.
    int64_t first = 0;
    if (firstReading[id].compare_exchange_strong(first, now)) first = now;
    const int64_t slowed = first + (now > first ? now - first : 0) / Slowdown();
    ts->tv_sec = static_cast<time_t>(slowed / NS_PER_SECOND);
    ts->tv_nsec = static_cast<long>(slowed % NS_PER_SECOND);
    return rc;
}
