// The library log: written with the C runtime straight into the working
// directory (not through the engine's filesystem), flushed after each write.
#include "botlib/bl_local.h"

namespace {

FILE *logFile = nullptr;
char logName[1024];

}  // namespace

void BotLog_Open(const char *fileName) {
    if (LibVar_ValueOrDefault("log", "0") == 0) return;
    if (!fileName || !*fileName) {
        blImport.Print(BPT_MESSAGE, "openlog <filename>\n");
        return;
    }
    if (logFile) {
        blImport.Print(BPT_ERROR, "log file %s is already opened\n", logName);
        return;
    }
    logFile = std::fopen(fileName, "wb");
    if (!logFile) {
        blImport.Print(BPT_ERROR, "can't open the log file %s\n", fileName);
        return;
    }
    Ko_strncpyz(logName, fileName, sizeof(logName));
    blImport.Print(BPT_MESSAGE, "Opened log %s\n", logName);
}

void BotLog_Close() {
    if (!logFile) return;
    if (std::fclose(logFile)) {
        // The stream is released whatever fclose answers, so the log is
        // closed either way: writing on would use a stream that is gone.
        blImport.Print(BPT_ERROR, "can't close log file %s\n", logName);
    } else {
        blImport.Print(BPT_MESSAGE, "Closed log %s\n", logName);
    }
    logFile = nullptr;
}

void BotLog_Printf(const char *format, ...) {
    if (!logFile) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(logFile, format, args);
    va_end(args);
    std::fflush(logFile);
}

int BotLog_IsOpen() { return logFile != nullptr; }
