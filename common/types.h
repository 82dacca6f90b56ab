// Basic types, text limits, printing and errors: what every file of the
// engine needs. Included through common/common.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/flavour.h"

#if defined(__GNUC__) || defined(__clang__)
#define ZALN_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define ZALN_PRINTF(fmt, first)
#endif

typedef unsigned char byte;

typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];
typedef vec_t vec5_t[5];

// Text limits.
inline constexpr int MAX_STRING_CHARS = 1024;   // ordinary strings, info strings, command lines
inline constexpr int MAX_STRING_TOKENS = 256;   // tokens of one command line
inline constexpr int MAX_INFO_STRING = 1024;
inline constexpr int BIG_INFO_STRING = 8192;    // the system info
inline constexpr int MAX_TOKEN_CHARS = 1024;    // one script token
inline constexpr int MAX_QPATH = 64;            // game-relative file names
inline constexpr int MAX_OSPATH = 256;          // operating-system paths
inline constexpr int MAXPRINTMSG = 4096;        // one printed message (4095 kept)

// Error levels of Com_RaiseError. Any other value is treated as fatal.
enum errorLevel_t {
    ERRLVL_FATAL = 0,
    ERRLVL_DROP = 1,
    ERRLVL_SERVER_DISCONNECT = 2,
    ERRLVL_DISCONNECT = 3,
    // The end of the single-player game (that program only; elsewhere it
    // is an unknown level, hence fatal).
    ERRLVL_ENDGAME = 5,
};

namespace zaln {

// A non-fatal error unwinds to the recovery point of start-up or of the
// frame as this exception, so destructors on the way run. It unwinds before
// anything is reset: the server, the modules and the hunk are still there
// for the clean-ups on the way out, and the recovery point ends the game
// (Com_RecoverFromError).
// One raised on a thread other than the main thread (the bot library's row
// threads trace while the main thread waits) only unwinds that thread: it is
// carried to the main thread, which raises it again when it arrives at its
// recovery point (Com_RecoverFromError).
class EngineError : public std::runtime_error {
public:
    EngineError(int level, const std::string &message, bool carried = false)
        : std::runtime_error(message), level_(level), carried_(carried) {}
    int level() const { return level_; }
    bool carried() const { return carried_; }

private:
    int level_;
    bool carried_;
};

// Thrown by the test shim's Sys_Error in place of the error display and exit.
class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string &message) : std::runtime_error(message) {}
};

}  // namespace zaln

// Printing (console, console window, log) and errors.
void Com_PrintMessage(const char *format, ...) ZALN_PRINTF(1, 2);
void Com_PrintDevMessage(const char *format, ...) ZALN_PRINTF(1, 2);
void Com_StartPrintCapture(char *buffer, int size, void (*flush)(char *buffer));
void Com_StopPrintCapture();
[[noreturn]] void Com_RaiseError(int level, const char *format, ...) ZALN_PRINTF(2, 3);
// At a recovery point of the main thread, once the error has unwound: ends
// the game as the error's level asks (the local server shut down, the
// client disconnected, the modules and the hunk reset). An error carried
// from another thread is raised first, with what raising it prints.
void Com_RecoverFromError(const zaln::EngineError &error);
