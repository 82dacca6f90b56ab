// The command buffer, the command-line tokenizer and the command registry.
#include "common/common.h"

#if __has_include("client/client.h")
#include "client/client.h"
#endif
#if __has_include("server/server.h")
#include "server/server.h"
#endif

// Where a line goes that no command and no cvar takes: the modules, then the
// server as a client command.
int CL_CgameConsoleCommand();
int SV_GameCommand();
int CL_UiConsoleCommand();
void CL_RelayCommandToServer(const char *line);

namespace {

// ---------------------------------------------------------------------------
// Command buffer: queued text without terminator.

char cbufData[CBUF_MAX_SIZE];
int cbufSize;
int cbufWait;

// ---------------------------------------------------------------------------
// The current command line. The token store holds the tokens of the raw
// copy, so it never needs more than the copy plus one terminator per token.

// The single-player program keeps no untokenized copy: it has no raw-line
// accessor.
#if !defined(ZALN_FLAVOUR_SP)
char cmdRawLine[CMD_MAX_RAW_LINE];
#endif
char cmdTokenStore[CMD_MAX_RAW_LINE + CMD_MAX_TOKENS];
const char *cmdArgv[CMD_MAX_TOKENS];
// Where each token ends in the raw line, so that the text after a token can
// be taken exactly as the split read it (quotes and all).
int cmdArgRawEnd[CMD_MAX_TOKENS];
int cmdArgc;
char cmdJoined[CMD_MAX_JOINED];
char cmdJoinedFrom[CMD_MAX_JOINED];

cmdEntry_t *cmdList;

bool IsBlank(char c) { return static_cast<signed char>(c) <= ' '; }

// Tokens from..count-1 joined by single blanks into buffer (at most
// CMD_MAX_JOINED - 1 characters).
const char *JoinArgs(int from, char *buffer) {
    size_t n = 0;
    const size_t limit = CMD_MAX_JOINED - 1;
    buffer[0] = '\0';
    for (int i = from; i < cmdArgc && n < limit; i++) {
        if (i > from) buffer[n++] = ' ';
        for (const char *p = cmdArgv[i]; *p && n < limit; p++) buffer[n++] = *p;
    }
    buffer[n] = '\0';
    return buffer;
}

// ---------------------------------------------------------------------------
// Built-in commands

void Cmd_HandleCmdList() {
    const char *filter = Cmd_ArgCount() > 1 ? Cmd_ArgAt(1) : nullptr;
    int count = 0;
    for (const cmdEntry_t *cmd = cmdList; cmd; cmd = cmd->next) {
        if (filter && !Com_WildcardMatch(filter, cmd->name, 0)) continue;
        Com_PrintMessage("%s\n", cmd->name);
        count++;
    }
    Com_PrintMessage("%i commands\n", count);
}

void Cmd_HandleExec() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("exec <filename> : execute a script file\n");
        return;
    }
    char name[CMD_MAX_EXEC_NAME];
    // Cut to fit, a name would run another script, or lose its extension.
    if (!Com_BuildFileNameWithExtension(name, sizeof(name), Cmd_ArgAt(1), ".cfg")) return;
    void *text = nullptr;
    const int length = FS_ReadFile(name, &text);
    if (length < 0 || !text) {
        Com_PrintMessage("couldn't exec %s\n", Cmd_ArgAt(1));
        return;
    }
    Com_PrintMessage("execing %s\n", Cmd_ArgAt(1));
    Cbuf_InsertText(static_cast<const char *>(text));
    FS_FreeFile(text);
}

void Cmd_HandleVstr() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("vstr <variablename> : execute a variable command\n");
        return;
    }
    // The inserted text gets its own line end.
    Cbuf_InsertText(Cvar_StringOf(Cmd_ArgAt(1)));
}

void Cmd_HandleEcho() {
    for (int i = 1; i < Cmd_ArgCount(); i++) Com_PrintMessage("%s ", Cmd_ArgAt(i));
    Com_PrintMessage("\n");
}

void Cmd_HandleWait() {
    if (Cmd_ArgCount() == 2) {
        cbufWait = atoi(Cmd_ArgAt(1));
        if (cbufWait < 0) cbufWait = 0;
    } else {
        cbufWait = 1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffer

void Cbuf_Startup() {
    cbufSize = 0;
    cbufWait = 0;
}

void Cbuf_AddText(const char *text) {
    if (!text) return;
    const size_t length = strlen(text);
    // Compared as sizes: a huge text must not wrap an int sum.
    if (static_cast<size_t>(cbufSize) + length >= static_cast<size_t>(CBUF_MAX_SIZE)) {
        Com_PrintMessage("Cbuf_AddText: overflow\n");
        return;
    }
    memcpy(cbufData + cbufSize, text, length);
    cbufSize += static_cast<int>(length);
}

void Cbuf_InsertText(const char *text) {
    if (!text) text = "";
    const size_t length = strlen(text);
    if (static_cast<size_t>(cbufSize) + length + 1 > static_cast<size_t>(CBUF_MAX_SIZE)) {
        Com_PrintMessage("Cbuf_InsertText overflowed\n");
        return;
    }
    memmove(cbufData + length + 1, cbufData, static_cast<size_t>(cbufSize));
    memcpy(cbufData, text, length);
    cbufData[length] = '\n';
    cbufSize += static_cast<int>(length + 1);
}

void Cbuf_ExecuteText(int mode, const char *text) {
    switch (mode) {
    case EXEC_WHEN_NOW:
        if (text && text[0]) {
            Cmd_ExecuteLine(text);
        } else {
            Cbuf_RunPending();
        }
        break;
    case EXEC_WHEN_INSERT:
        Cbuf_InsertText(text);
        break;
    case EXEC_WHEN_APPEND:
        Cbuf_AddText(text);
        break;
    default:
        Com_RaiseError(ERRLVL_FATAL, "Cbuf_ExecuteText: bad exec_when");
    }
}

bool Cbuf_HasPending() { return cbufSize > 0; }

void Cbuf_RunPending() {
    while (cbufSize > 0) {
        if (cbufWait > 0) {
            cbufWait--;
            break;
        }
        int quotes = 0;
        int i = 0;
        for (; i < cbufSize; i++) {
            const char c = cbufData[i];
            if (c == '"') quotes++;
            if (c == '\n' || c == '\r') break;
            if (!(quotes & 1) && c == ';') break;
        }
        int length = i;
        if (length > CBUF_MAX_LINE - 1) length = CBUF_MAX_LINE - 1;
        char line[CBUF_MAX_LINE];
        memcpy(line, cbufData, static_cast<size_t>(length));
        line[length] = '\0';

        // Drop the line and the one character after it.
        const int consumed = length + 1;
        if (consumed >= cbufSize) {
            cbufSize = 0;
        } else {
            cbufSize -= consumed;
            memmove(cbufData, cbufData + consumed, static_cast<size_t>(cbufSize));
        }
        Cmd_ExecuteLine(line);
    }
}

// ---------------------------------------------------------------------------
// Tokenized line

void Cmd_SplitLine(const char *text) {
    cmdArgc = 0;
#if defined(ZALN_FLAVOUR_SP)
    // A copy for the length of the split only: the text may be a token of
    // the line split before, in the store the new tokens overwrite.
    if (!text) return;
    char line[CMD_MAX_RAW_LINE];
    Ko_strncpyz(line, text, sizeof(line));
    const char *const cmdRawLine = line;
#else
    if (!text) {
        cmdRawLine[0] = '\0';
        return;
    }
    // Re-splitting the raw line itself needs no copy (and must not copy
    // over itself).
    if (text != cmdRawLine) Ko_strncpyz(cmdRawLine, text, sizeof(cmdRawLine));
#endif

    const char *p = cmdRawLine;
    char *out = cmdTokenStore;
    while (cmdArgc < CMD_MAX_TOKENS) {
        while (*p && IsBlank(*p)) p++;
        if (!*p) return;
        if (p[0] == '/' && p[1] == '/') return;
        if (p[0] == '/' && p[1] == '*') {
            // The close is searched from the opening's star, so "/*/" is a
            // whole comment.
            const char *close = strstr(p + 1, "*/");
            if (!close) return;
            p = close + 2;
            continue;
        }
        cmdArgv[cmdArgc] = out;
        if (*p == '"') {
            p++;
            while (*p && *p != '"') *out++ = *p++;
            if (*p == '"') p++;
        } else {
            while (!IsBlank(*p)) {
                if (*p == '"') break;
                if (p[0] == '/' && (p[1] == '/' || p[1] == '*')) break;
                *out++ = *p++;
            }
        }
        *out++ = '\0';
        cmdArgRawEnd[cmdArgc++] = static_cast<int>(p - cmdRawLine);
    }
}

int Cmd_ArgCount() { return cmdArgc; }

#if !defined(ZALN_FLAVOUR_SP)
const char *Cmd_RawLineAfter(int n) {
    if (n <= 0) return cmdRawLine;
    const char *p = n <= cmdArgc ? cmdRawLine + cmdArgRawEnd[n - 1] : "";
    while (*p && IsBlank(*p)) p++;
    return p;
}
#endif

const char *Cmd_ArgAt(int n) {
    // Compared unsigned: a negative index (a module's) is out of range.
    if (static_cast<unsigned int>(n) >= static_cast<unsigned int>(cmdArgc)) return "";
    return cmdArgv[n];
}

void Cmd_ArgAtToBuffer(int n, char *buffer, int size) {
    if (!buffer || size < 1) return;
    Ko_strncpyz(buffer, Cmd_ArgAt(n), size);
}

const char *Cmd_JoinedArgs() { return JoinArgs(1, cmdJoined); }

void Cmd_JoinedArgsToBuffer(char *buffer, int size) {
    if (!buffer || size < 1) return;
    Ko_strncpyz(buffer, Cmd_JoinedArgs(), size);
}

const char *Cmd_JoinedArgsFrom(int n) { return JoinArgs(n < 0 ? 0 : n, cmdJoinedFrom); }

#if !defined(ZALN_FLAVOUR_SP)
const char *Cmd_RawLine() { return cmdRawLine; }
#endif

// ---------------------------------------------------------------------------
// Registry

unsigned int Cmd_NameHash(const char *name) {
    // FNV-1a over the case-folded bytes.
    unsigned int hash = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
        const unsigned int c = (*p >= 'A' && *p <= 'Z') ? *p + ('a' - 'A') : *p;
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

void Cmd_AddCommand(const char *name, cmdFunction_t function) {
    if (!name) return;
    for (const cmdEntry_t *cmd = cmdList; cmd; cmd = cmd->next) {
        if (!strcmp(name, cmd->name)) {
            if (function) Com_PrintMessage("Cmd_AddCommand: %s already defined\n", name);
            return;
        }
    }
    cmdEntry_t *cmd;
    if constexpr (zaln::kLimits.hasTaggedMainZone)
        cmd = static_cast<cmdEntry_t *>(Z_TagMalloc(sizeof(cmdEntry_t), MEMTAG_SMALL));
    else
        cmd = static_cast<cmdEntry_t *>(Z_Malloc(sizeof(cmdEntry_t)));
    cmd->name = Z_DuplicateString(name);
    cmd->function = function;
    cmd->nameHash = Cmd_NameHash(name);
    cmd->next = cmdList;
    cmdList = cmd;
}

void Cmd_DeleteCommand(const char *name) {
    if (!name) return;
    for (cmdEntry_t **link = &cmdList; *link; link = &(*link)->next) {
        cmdEntry_t *cmd = *link;
        if (!strcmp(name, cmd->name)) {
            *link = cmd->next;
            Z_Free(cmd->name);
            Z_Free(cmd);
            return;
        }
    }
}

void Cmd_ForEachCommandName(void (*callback)(const char *name)) {
    if (!callback) return;
    for (const cmdEntry_t *cmd = cmdList; cmd; cmd = cmd->next) callback(cmd->name);
}

void Cmd_ExecuteLine(const char *text) {
    Cmd_SplitLine(text);
    if (!cmdArgc) return;

    // The list is walked from its head; the hash spares most name compares.
    const unsigned int hash = Cmd_NameHash(cmdArgv[0]);
    for (cmdEntry_t **link = &cmdList; *link; link = &(*link)->next) {
        cmdEntry_t *cmd = *link;
        if (cmd->nameHash != hash || Ko_strcmpnocase(cmdArgv[0], cmd->name)) continue;
        // Most recently executed first, so frequent commands are found fast.
        *link = cmd->next;
        cmd->next = cmdList;
        cmdList = cmd;
        if (cmd->function) {
            cmd->function();
            return;
        }
        break;
    }

    if (Cvar_ConsoleAccess()) return;
    const bool clientRunning = Cvar_IntegerOf("cl_running") != 0;
    if (clientRunning && CL_CgameConsoleCommand()) return;
    if (Cvar_IntegerOf("sv_running") && SV_GameCommand()) return;
    if (clientRunning && CL_UiConsoleCommand()) return;
    CL_RelayCommandToServer(text);
}

void Cmd_Startup() {
    Cmd_AddCommand("cmdlist", Cmd_HandleCmdList);
    Cmd_AddCommand("exec", Cmd_HandleExec);
    Cmd_AddCommand("vstr", Cmd_HandleVstr);
    Cmd_AddCommand("echo", Cmd_HandleEcho);
    Cmd_AddCommand("wait", Cmd_HandleWait);
}
