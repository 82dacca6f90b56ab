// The command buffer and the command registry.
//
// All console input is text. Text to be run later is queued in the one
// command buffer and run line by line (Cbuf_RunPending); text to be run at
// once is tokenized into the current command line and executed directly
// (Cmd_ExecuteLine). The current command line is a single global instance:
// every tokenization replaces it.
#pragma once

#include "common/types.h"

// Command buffer limits.
inline constexpr int CBUF_MAX_SIZE = 16384;      // bytes of queued text
inline constexpr int CBUF_MAX_LINE = 1024;       // one buffered line (1023 kept)
// Current command line limits.
inline constexpr int CMD_MAX_RAW_LINE = 8192;    // raw copy of a line (8191 kept)
inline constexpr int CMD_MAX_TOKENS = MAX_STRING_TOKENS;  // 256
inline constexpr int CMD_MAX_JOINED = MAX_STRING_CHARS;   // joined-argument result (1023 kept)
inline constexpr int CMD_MAX_EXEC_NAME = MAX_QPATH;       // "exec" file name (63 kept)

// Modes of Cbuf_ExecuteText.
enum execWhen_t {
    EXEC_WHEN_NOW = 0,     // execute the text at once (an empty text runs the buffer)
    EXEC_WHEN_INSERT = 1,  // put it in front of the buffer
    EXEC_WHEN_APPEND = 2,  // add it at the end of the buffer
};

// A command handler; it reads its arguments through Cmd_ArgCount/Cmd_ArgAt.
typedef void (*cmdFunction_t)();

// One registered command (a small-zone block). The list is kept most
// recently executed first.
struct cmdEntry_t {
    cmdEntry_t *next;
    char *name;               // Z_DuplicateString copy
    cmdFunction_t function;   // none for names that only mark a module command
    unsigned int nameHash;    // Cmd_NameHash of the name, checked before the name itself
};

// Hash of a command name with the ASCII letters folded, so that names equal
// ignoring case hash alike.
unsigned int Cmd_NameHash(const char *name);

// Buffer.
void Cbuf_Startup();
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_ExecuteText(int mode, const char *text);
void Cbuf_RunPending();
// Whether text waits in the buffer (a "wait", or the rest after an error).
bool Cbuf_HasPending();

// Tokenized line.
void Cmd_SplitLine(const char *text);
int Cmd_ArgCount();
// Token n, or "" when n is negative or not below the count.
const char *Cmd_ArgAt(int n);
void Cmd_ArgAtToBuffer(int n, char *buffer, int size);
const char *Cmd_JoinedArgs();
void Cmd_JoinedArgsToBuffer(char *buffer, int size);
const char *Cmd_JoinedArgsFrom(int n);
// The raw line, and the raw line after its first n tokens as the split read
// them (a quoted token with its quotes), without the blanks that follow; ""
// past the last. The single-player program keeps no raw line and has
// neither: its callers join the tokens (Cmd_JoinedArgsFrom).
const char *Cmd_RawLine();
const char *Cmd_RawLineAfter(int n);

// Registry.
void Cmd_AddCommand(const char *name, cmdFunction_t function);
void Cmd_DeleteCommand(const char *name);
void Cmd_ForEachCommandName(void (*callback)(const char *name));
void Cmd_ExecuteLine(const char *text);
void Cmd_Startup();
