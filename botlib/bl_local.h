// What the files of the bot library share among themselves: the copy of
// the import table, library variables, the log, tagged memory, the script
// lexer and the precompiler.
#pragma once

#include <type_traits>

#include "botlib/botlib.h"
#include "common/common.h"

// The library's own copy of the engine services; every file access, block,
// print and trace goes through it.
extern botLibImports_t blImport;

// Library-wide state read at setup.
struct botLibGlobals_t {
    int setup;
    int shuttingDown;
    int developer;
    int maxClients;
    int maxEntities;
};
extern botLibGlobals_t blGlobals;

int BotLib_Milliseconds();

// ---------------------------------------------------------------------------
// Library variables: the library's own settings, kept apart from the
// engine's console variables; names compare without case.

struct libVar_t {
    char *name;
    char *string;
    float value;
    libVar_t *next;
};

float LibVar_ParseFloat(const char *text);
libVar_t *LibVar_Find(const char *name);
libVar_t *LibVar_Ensure(const char *name, const char *defaultText);
float LibVar_ValueOrDefault(const char *name, const char *defaultText);
float LibVar_ReadValue(const char *name);
const char *LibVar_ReadString(const char *name);
void LibVar_Assign(const char *name, const char *text);
void LibVar_ClearAll();

// ---------------------------------------------------------------------------
// The library log: a plain file in the working directory, on while the
// library variable "log" is non-zero.

void BotLog_Open(const char *fileName);
void BotLog_Close();
void BotLog_Printf(const char *format, ...) ZALN_PRINTF(1, 2);
int BotLog_IsOpen();

// ---------------------------------------------------------------------------
// Memory: every block carries a tag word saying where it came from, in the
// last four bytes of a header that keeps the caller's block aligned.

inline constexpr uint32_t BOTMEM_TAG_ZONE = 0x12345678u;
inline constexpr uint32_t BOTMEM_TAG_HUNK = 0x87654321u;
inline constexpr int BOTMEM_HEADER = 16;

void *BotMem_Alloc(int size);
void *BotMem_Cleared(int size);
void *BotMem_Hunk(int size);
void *BotMem_HunkCleared(int size);
void BotMem_Free(void *block);

// ---------------------------------------------------------------------------
// Script lexer.

inline constexpr int MAX_TOKEN = 1024;
inline constexpr int MAX_SCRIPT_NAME = 260;
inline constexpr int MAX_SCRIPT_PATH = 64;  // a loaded file's path, terminator included

enum scriptTokenType_t {
    TOKEN_STRING = 1,
    TOKEN_LITERAL = 2,
    TOKEN_NUMBER = 3,
    TOKEN_NAME = 4,
    TOKEN_PUNCTUATION = 5,
};

// Flags of a number token (its subtype).
enum : int {
    NUMBER_DECIMAL = 0x8,
    NUMBER_HEX = 0x100,
    NUMBER_OCTAL = 0x200,
    NUMBER_BINARY = 0x400,
    NUMBER_FLOAT = 0x800,
    NUMBER_INTEGER = 0x1000,
    NUMBER_LONG = 0x2000,
    NUMBER_UNSIGNED = 0x4000,
};

enum : int {
    SCRIPT_NO_ERRORS = 1,
    SCRIPT_NO_WARNINGS = 2,
    SCRIPT_NO_STRING_JOIN = 4,
    SCRIPT_NO_ESCAPES = 8,
    SCRIPT_PRIMITIVE = 16,
};

// Punctuation numbers (a punctuation token's subtype).
enum : int {
    P_RSHIFT_ASSIGN = 1, P_LSHIFT_ASSIGN, P_PARMS, P_PRECOMPMERGE, P_LOGIC_AND, P_LOGIC_OR,
    P_LOGIC_GEQ, P_LOGIC_LEQ, P_LOGIC_EQ, P_LOGIC_UNEQ, P_MUL_ASSIGN, P_DIV_ASSIGN, P_MOD_ASSIGN,
    P_ADD_ASSIGN, P_SUB_ASSIGN, P_INC, P_DEC, P_BIN_AND_ASSIGN, P_BIN_OR_ASSIGN, P_BIN_XOR_ASSIGN,
    P_RSHIFT, P_LSHIFT, P_POINTERREF, P_CPP1, P_CPP2, P_MUL, P_DIV, P_MOD, P_ADD, P_SUB, P_ASSIGN,
    P_BIN_AND, P_BIN_OR, P_BIN_XOR, P_BIN_NOT, P_LOGIC_NOT, P_LOGIC_GREATER, P_LOGIC_LESS, P_REF,
    P_COMMA, P_SEMICOLON, P_COLON, P_QUESTIONMARK, P_PARENTHESESOPEN, P_PARENTHESESCLOSE,
    P_BRACEOPEN, P_BRACECLOSE, P_SQBRACKETOPEN, P_SQBRACKETCLOSE, P_BACKSLASH, P_PRECOMP, P_DOLLAR,
};

struct scriptToken_t {
    char string[MAX_TOKEN];
    int type;
    int subtype;
    uint32_t intvalue;
    double floatvalue;
    const char *whitespaceStart;
    const char *whitespaceEnd;
    int line;
    int linescrossed;
    scriptToken_t *next;
};

struct scriptPunctuation_t {
    const char *text;
    int number;
};

struct scriptText_t {
    char name[MAX_SCRIPT_NAME];
    char *text;
    const char *position;
    const char *end;
    const char *previousPosition;
    const char *whitespaceStart;
    const char *whitespaceEnd;
    int length;
    int line;
    int lastLine;
    int flags;
    scriptToken_t token;  // the last token read
    scriptText_t *next;
};

scriptText_t *Script_LoadFile(const char *fileName);
scriptText_t *Script_LoadMemory(const char *data, int length, const char *label);
void Script_Free(scriptText_t *script);
void Script_SetFlags(scriptText_t *script, int flags);
void Script_SetBaseFolder(const char *path);
int Script_ReadToken(scriptText_t *script, scriptToken_t *token);
int Script_NeedTokenType(scriptText_t *script, int type, int subtype, scriptToken_t *token);
int Script_AtEnd(const scriptText_t *script);
void Script_StripQuotes(char *string);
void Script_ReportError(scriptText_t *script, const char *format, ...) ZALN_PRINTF(2, 3);
void Script_ReportWarning(scriptText_t *script, const char *format, ...) ZALN_PRINTF(2, 3);
void Script_TokenNumberValue(scriptToken_t *token);
// Tokens are large fixed records; these touch only the bytes in use.
void Script_ClearToken(scriptToken_t *token);
void Script_CopyToken(scriptToken_t *to, const scriptToken_t *from);
const char *Script_PunctuationText(int number);
const char *Script_TokenTypeWord(int type);
// The "expected %s" description of the number flags a reader asks for.
void Script_NumberFlagsWords(int subtype, char *buffer, int size);
// 1 with the message when a token is not of the type (and, for numbers and
// punctuation, the subtype) a reader expects. With foundOnly, another
// punctuation is reported as "found %s" alone, as the precompiler does.
int Script_TokenTypeMismatch(const scriptToken_t *token, int type, int subtype, int foundOnly, char *message,
                             int size);

// ---------------------------------------------------------------------------
// Precompiler.

inline constexpr int PC_DEFINE_HASH_SIZE = 1024;
inline constexpr int PC_MAX_DEFINE_PARMS = 128;
inline constexpr int PC_MAX_SOURCE_HANDLES = 64;  // slot 0 unused

enum : int {
    COND_IF = 1,
    COND_ELSE = 2,
    COND_ELIF = 4,
    COND_IFDEF = 8,
    COND_IFNDEF = 16,
};

struct pcDefine_t {
    char *name;
    int numparms;
    scriptToken_t *parms;
    scriptToken_t *tokens;
    pcDefine_t *hashnext;
    pcDefine_t *next;  // the global list
};

struct pcCondition_t {
    int type;
    int skip;
    const scriptText_t *script;
    pcCondition_t *next;
};

struct pcSource_t {
    char filename[MAX_SCRIPT_NAME];
    char includepath[MAX_SCRIPT_NAME];
    scriptText_t *scriptstack;
    scriptToken_t *tokens;  // pending tokens, front first
    pcDefine_t **definehash;
    pcCondition_t *conditions;
    int skip;
    // Defines whose expansion is being read: a define met again while its
    // own expansion is read stays a plain name, so mutual definitions end.
    pcDefine_t **expanding;
    int numExpanding;
    int maxExpanding;
    scriptToken_t token;  // the last token returned
};

pcSource_t *PC_OpenSourceFile(const char *fileName);
pcSource_t *PC_OpenSourceMemory(const char *data, int length, const char *label);
void PC_SourceRelease(pcSource_t *source);
int PC_ReadExpandedToken(pcSource_t *source, scriptToken_t *token);
int PC_NeedToken(pcSource_t *source, scriptToken_t *token);
int PC_NeedString(pcSource_t *source, const char *text);
int PC_NeedTokenType(pcSource_t *source, int type, int subtype, scriptToken_t *token);
int PC_TryToken(pcSource_t *source, const char *text);
void PC_UnreadToken(pcSource_t *source, const scriptToken_t *token);
void PC_ReportError(pcSource_t *source, const char *format, ...) ZALN_PRINTF(2, 3);
void PC_ReportWarning(pcSource_t *source, const char *format, ...) ZALN_PRINTF(2, 3);
void PC_CheckOpenHandles();
void PC_DropGlobalDefines();

int PC_DefineGlobal(const char *define);
int PC_OpenSourceHandle(const char *fileName);
int PC_CloseSourceHandle(int handle);
int PC_HandleReadToken(int handle, pcHandleToken_t *token);
int PC_HandleFileAndLine(int handle, char *fileName, int *line);

// Shared by the precompiler and its expression evaluator.
int PC_ReadSourceToken(pcSource_t *source, scriptToken_t *token);
int PC_ReadLineToken(pcSource_t *source, scriptToken_t *token);
void PC_UnreadSourceToken(pcSource_t *source, const scriptToken_t *token);
scriptToken_t *PC_CopyToken(const scriptToken_t *token);
void PC_FreeToken(scriptToken_t *token);
void PC_FreeTokenList(scriptToken_t *list);
pcDefine_t *PC_FindDefine(pcSource_t *source, const char *name);
// The define of a name that may be expanded now (not one being expanded).
pcDefine_t *PC_ExpandableDefine(pcSource_t *source, const char *name);
int PC_ExpandDefineIntoSource(pcSource_t *source, const scriptToken_t *nameToken, pcDefine_t *define);

// Expression evaluator.
int PC_EvaluateDirectiveLine(pcSource_t *source, int32_t *intvalue, double *floatvalue, int integer);
int PC_EvalParenthesised(pcSource_t *source, int32_t *intvalue, double *floatvalue, int integer);
int PC_DirIf(pcSource_t *source);
int PC_DirElif(pcSource_t *source);
int PC_DirEval(pcSource_t *source);
int PC_DirEvalFloat(pcSource_t *source);
int PC_DollarEvalInt(pcSource_t *source);
int PC_DollarEvalFloat(pcSource_t *source);
// Conditions, shared with the evaluator's #if and #elif.
void PC_PushCondition(pcSource_t *source, int type, int skip);
int PC_PopCondition(pcSource_t *source, int *type, int *skip);

// ---------------------------------------------------------------------------
// Families of later work, reached through the lifecycle entries.

// The answer of an entry whose family is not built yet: 0, no handle.
template <typename R, typename... A>
R BotLib_EmptyAnswer(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
}

int AAS_LibSetup();
void AAS_LibShutdown();
int AAS_LoadMapWorlds(const char *mapName);
int AAS_WorldFrame(float time);
int AAS_UpdateEntity(int entnum, const botEntityUpdate_t *state);
int BotAct_Setup();
void BotAct_Shutdown();
void BotLib_FillAASExports(botLibExports_t *exports);
void BotLib_ShutdownAI();
void BotLib_LoadMapAI();

// ---------------------------------------------------------------------------
// Random draws: a 15-bit value from the engine's generator, divided by
// 32767. Tests put their own source of 15-bit values in its place (null
// restores the engine's).

float BotLib_Random();
float BotLib_CRandom();  // -1 .. 1
void BotLib_SetRandomSource(int (*source)());
