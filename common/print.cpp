// Printing to the console, the console window and the console log; errors
// with a level and the recovery from them.
#include <climits>
#include <ctime>
#include <string>
#include <thread>

#include "client/client.h"
#include "common/common.h"
#include "platform/platform.h"
#include "server/server.h"

namespace {

// A server command may redirect printing into a caller's buffer.
char *captureBuffer;
int captureSize;
void (*captureFlush)(char *buffer);

fsHandle_t logFile;
bool logOpening;  // stops the log's own first line from reopening it
// Set once a fatal error or quit has closed the log: what the shutdown
// prints after that must not open it again, which would empty it.
bool logClosed;
// What was printed while the log was wanted but the filesystem could not
// open it yet (start-up before the search path exists): it goes into the log
// once that opens, so the log shows start-up from the moment it was asked
// for. Bounded, in case the log never opens.
std::string logPending;
constexpr size_t LOG_PENDING_LIMIT = 256 * 1024;

char errorMessage[MAXPRINTMSG];
bool errorInProgress;
bool hadError;
int lastErrorTime;
int quickErrorCount;

bool CvarIsSet(const cvarEntry_t *var) { return var && var->integer != 0; }

void WriteToLog(const char *text) {
    if (logClosed || !CvarIsSet(com_logfile)) return;
    if (!logFile && !FS_IsReady()) {
        if (logPending.size() < LOG_PENDING_LIMIT) logPending += text;
        return;
    }
    if (!logFile && !logOpening) {
        logOpening = true;
        time_t now = time(nullptr);
        const struct tm *local = localtime(&now);
        logFile = FS_FOpenFileWrite("zalnconsole.log");
        if (logFile) {
            // asctime's text ends with its own newline.
            Com_PrintMessage("logfile opened on %s\n", local ? asctime(local) : "?\n");
            if (com_logfile->integer >= 2) FS_SetUnbuffered(logFile);
            if (!logPending.empty()) FS_Write(logPending.data(), static_cast<int>(logPending.size()), logFile);
        }
        logPending.clear();
        logPending.shrink_to_fit();
        logOpening = false;
    }
    if (!logFile) return;
    if (FS_IsReady()) FS_Write(text, static_cast<int>(strlen(text)), logFile);
}

void DeliverMessage(const char *text) {
    if (captureBuffer) {
        // A text that does not fit behind what is held flushes that first; a
        // text longer than the whole buffer goes out in buffer-sized pieces,
        // so nothing of it is cut off.
        const size_t capacity = static_cast<size_t>(captureSize - 1);
        if (capacity == 0) return;  // a buffer of one byte holds no text
        size_t length = strlen(text);
        if (*captureBuffer && strlen(captureBuffer) + length > capacity) {
            captureFlush(captureBuffer);
            *captureBuffer = '\0';
        }
        while (length > capacity) {
            std::memcpy(captureBuffer, text, capacity);
            captureBuffer[capacity] = '\0';
            captureFlush(captureBuffer);
            *captureBuffer = '\0';
            text += capacity;
            length -= capacity;
        }
        Ko_strcat(captureBuffer, captureSize, text);
        return;
    }
    if (com_dedicated && com_dedicated->integer == 0) Con_PrintSink(text);
    Sys_Print(text);
    WriteToLog(text);
}

}  // namespace

void Com_PrintMessage(const char *format, ...) {
    char text[MAXPRINTMSG];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    DeliverMessage(text);
}

void Com_PrintDevMessage(const char *format, ...) {
    if (!CvarIsSet(com_developer)) return;
    char text[MAXPRINTMSG];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Com_PrintMessage("%s", text);
}

void Com_StartPrintCapture(char *buffer, int size, void (*flush)(char *buffer)) {
    if (!buffer || size <= 0 || !flush) return;
    captureBuffer = buffer;
    captureSize = size;
    captureFlush = flush;
    *captureBuffer = '\0';
}

void Com_StopPrintCapture() {
    if (captureFlush) captureFlush(captureBuffer);
    captureBuffer = nullptr;
    captureSize = 0;
    captureFlush = nullptr;
}

int Com_LogFileHandle() { return logFile; }

void Com_CloseLogFiles() {
    if (logFile) {
        FS_CloseHandle(logFile);
        logFile = 0;
    }
    logClosed = true;
    logPending.clear();
    if (comJournalFile) {
        FS_CloseHandle(comJournalFile);
        comJournalFile = 0;
    }
}

int Com_ErrorInProgress() { return errorInProgress ? 1 : 0; }

void Com_ClearErrorState() {
    logClosed = false;
    errorInProgress = false;
    hadError = false;
    quickErrorCount = 0;
}

namespace {

// The thread that runs the program's start-up, frames and error recovery.
const std::thread::id comMainThread = std::this_thread::get_id();

}  // namespace

namespace {

// The work of a non-fatal error that would pull memory, modules and the
// server from under the code it unwinds through: done at the recovery
// point, once every clean-up on the way out has run on live memory.
void EndGameAfterError(int level, const char *message) {
    errorInProgress = true;
    char reason[MAXPRINTMSG + 64];
    if (zaln::kIsSinglePlayer && level == ERRLVL_ENDGAME) {
        SV_Shutdown("endgame");
        if (CvarIsSet(com_clRunning)) {
            CL_DropConnection(1);
            CL_ResetModulesAndHunk();
            CL_RequestEndgameMenu();
        }
    } else if (level == ERRLVL_SERVER_DISCONNECT) {
        CL_DropConnection(1);
        CL_ResetModulesAndHunk();
    } else {
        snprintf(reason, sizeof(reason), "Server crashed: %s\n", message);
        SV_Shutdown(reason);
        CL_DropConnection(1);
        CL_ResetModulesAndHunk();
    }
    // Cleared without a client too, or the next error would be taken for
    // one raised inside this one and end the program.
    errorInProgress = false;
}

}  // namespace

void Com_RecoverFromError(const zaln::EngineError &error) {
    if (error.carried()) {
        // Raised now on the main thread, with what the raise itself does
        // (message, banner, escalation); the rest follows below.
        try {
            Com_RaiseError(error.level(), "%s", error.what());
        } catch (const zaln::EngineError &raised) {
            EndGameAfterError(raised.level(), raised.what());
        }
        return;
    }
    EndGameAfterError(error.level(), error.what());
}

void Com_RaiseError(int level, const char *format, ...) {
    if (std::this_thread::get_id() != comMainThread) {
        // Nothing the main thread owns is touched here: the main thread is
        // waiting for this one and raises the error itself (EngineError).
        char message[MAXPRINTMSG];
        va_list args;
        va_start(args, format);
        vsnprintf(message, sizeof(message), format, args);
        va_end(args);
        throw zaln::EngineError(level, message, true);
    }
    // The single-player program's end of the game is no failure: a build
    // script does not make it fatal.
    const bool endgame = zaln::kIsSinglePlayer && level == ERRLVL_ENDGAME;
    if (CvarIsSet(com_buildScript) && !endgame) level = ERRLVL_FATAL;
    if ((level < ERRLVL_FATAL || level > ERRLVL_DISCONNECT) && !endgame) level = ERRLVL_FATAL;

    // A failed game must not leave the pure list of its server behind.
    FS_SetPureLoadedList("", "");

    // Errors in quick succession mean recovery is not working: the fifth of
    // a run in which each follows the previous by under 100 ms is fatal.
    int now = Sys_Milliseconds();
    if (hadError && Com_ElapsedMs(now, lastErrorTime) < 100) {
        quickErrorCount++;
        if (quickErrorCount > 3) level = ERRLVL_FATAL;
    } else {
        quickErrorCount = 0;
    }
    hadError = true;
    lastErrorTime = now;

    if (errorInProgress) Sys_Error("recursive error after: %s", errorMessage);
    errorInProgress = true;

    va_list args;
    va_start(args, format);
    vsnprintf(errorMessage, sizeof(errorMessage), format, args);
    va_end(args);

    if (level != ERRLVL_DISCONNECT && level != ERRLVL_ENDGAME) Cvar_ForceSet("com_errorMessage", errorMessage);

    // A non-fatal error only reports itself here and unwinds: the loaders
    // and guards on the way out release what they hold while it is still
    // theirs, and the recovery point then ends the game
    // (Com_RecoverFromError).
    if (endgame) {
        // No banner: the game ended as its module asked.
        errorInProgress = false;
        throw zaln::EngineError(level, errorMessage);
    }
    char reason[MAXPRINTMSG + 64];
    switch (level) {
    case ERRLVL_SERVER_DISCONNECT:
        errorInProgress = false;
        throw zaln::EngineError(level, errorMessage);
    case ERRLVL_DROP:
    case ERRLVL_DISCONNECT:
        Com_PrintMessage("********************\nERROR: %s\n********************\n", errorMessage);
        errorInProgress = false;
        throw zaln::EngineError(level, errorMessage);
    default:
        CL_Shutdown();
        snprintf(reason, sizeof(reason), "Server fatal crashed: %s\n", errorMessage);
        SV_Shutdown(reason);
        {
            // The message goes into the log before it closes: the window
            // that shows it is gone with the program.
            char line[MAXPRINTMSG + 32];
            snprintf(line, sizeof(line), "FATAL ERROR: %s\n", errorMessage);
            WriteToLog(line);
        }
        Com_CloseLogFiles();
        // The error-in-progress flag stays set, so quit does no second shutdown.
        Sys_Error("%s", errorMessage);
    }
}
