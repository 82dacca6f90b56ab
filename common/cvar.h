// Console variables: named string values with numeric readings and flags,
// the info strings gathered from them, and the game modules' mirrors.
#pragma once

#include <cstring>
#include <span>

#include "common/types.h"
#include "common/files.h"

inline constexpr int MAX_CVARS = 1024;               // table records, never reused
inline constexpr int CVAR_HASH_SIZE = 256;           // hash buckets
inline constexpr int MAX_CVAR_VALUE_STRING = 256;    // a module mirror's string
inline constexpr int CVAR_SET_VALUE_LIMIT = 254;     // "set" joins its arguments below this

// Flag bits.
inline constexpr unsigned int CVF_SAVED = 0x1;             // written to the archived configuration ("seta")
inline constexpr unsigned int CVF_USERINFO = 0x2;          // part of the user info ("setu")
inline constexpr unsigned int CVF_SERVERINFO = 0x4;        // part of the server info ("sets")
inline constexpr unsigned int CVF_SYSTEMINFO = 0x8;        // part of the system info
inline constexpr unsigned int CVF_WRITE_PROTECTED = 0x10;  // only a forced set changes it
inline constexpr unsigned int CVF_LATCHED = 0x20;          // an ordinary set only stores a pending value
inline constexpr unsigned int CVF_READ_ONLY = 0x40;        // only a forced set changes it
inline constexpr unsigned int CVF_USER_CREATED = 0x80;     // created by a set before code registered it
inline constexpr unsigned int CVF_TEMPORARY = 0x100;       // a marker; not acted on
inline constexpr unsigned int CVF_CHEAT = 0x200;           // an ordinary set is refused while sv_cheats is 0
inline constexpr unsigned int CVF_KEEP_ON_RESTART = 0x400; // "cvar_restart" leaves it alone
inline constexpr unsigned int CVF_GAMEINFO = 0x800;        // part of the game info

// One console variable, a record of the fixed table.
struct cvarEntry_t {
    char *name;
    char *string;          // current value
    char *resetString;     // default value
    char *latchedString;   // pending value of a latched cvar, or null
    unsigned int flags;
    int modified;          // 1 after every change; consumers clear it
    int modificationCount; // 1 at creation, +1 per change or latching
    float value;
    int integer;
    cvarEntry_t *next;     // list of all cvars, newest first
    cvarEntry_t *hashNext; // chain of its hash bucket
};

// A game module's mirror of a cvar, in module memory: laid out exactly.
struct moduleCvar_t {
    int32_t handle;             // index of the record in the table
    int32_t modificationCount;  // -1 until first filled
    float value;
    int32_t integer;
    char string[MAX_CVAR_VALUE_STRING];
};
static_assert(sizeof(moduleCvar_t) == 272);
static_assert(offsetof(moduleCvar_t, handle) == 0);
static_assert(offsetof(moduleCvar_t, modificationCount) == 4);
static_assert(offsetof(moduleCvar_t, value) == 8);
static_assert(offsetof(moduleCvar_t, integer) == 12);
static_assert(offsetof(moduleCvar_t, string) == 16);

// The flag bits of every cvar changed since the owner of a bit cleared it.
extern int cvarChangedFlags;
// Grows whenever a cvar is added to the table or taken out of it: code that
// reads a cvar it does not register (one another subsystem may create later)
// keeps its lookup until this changes.
extern int cvarTableChanges;

cvarEntry_t *Cvar_Get(const char *name, const char *defaultValue, unsigned int flags);

// A program's change to a row of a shared table of variables: its own
// default and flags, or (not registered) no such variable; a name the table
// lacks is registered after the table's rows.
struct cvarVariant_t {
    const char *name;
    const char *defaultValue;
    unsigned int flags;
    bool registered;
};

// Registers the rows of a shared table (each with a name, defaultValue and
// flags) in their order as the variants change them, then the variants'
// own variables; registered(row, variable) hears of each row registered.
template <typename Row, typename Registered>
void Cvar_RegisterVaried(std::span<const Row> rows, std::span<const cvarVariant_t> variants, Registered registered) {
    auto variantOf = [&](const char *name) -> const cvarVariant_t * {
        for (const cvarVariant_t &v : variants) {
            if (!strcmp(v.name, name)) return &v;
        }
        return nullptr;
    };
    for (const Row &row : rows) {
        const cvarVariant_t *variant = variantOf(row.name);
        if (variant && !variant->registered) continue;
        registered(row, variant ? Cvar_Get(row.name, variant->defaultValue, variant->flags)
                                : Cvar_Get(row.name, row.defaultValue, row.flags));
    }
    for (const cvarVariant_t &v : variants) {
        bool shared = false;
        for (const Row &row : rows) shared = shared || !strcmp(row.name, v.name);
        if (v.registered && !shared) Cvar_Get(v.name, v.defaultValue, v.flags);
    }
}
// A null value means the default. Returns null only when a missing cvar was to be reset.
cvarEntry_t *Cvar_Set2(const char *name, const char *value, int force);
cvarEntry_t *Cvar_ForceSet(const char *name, const char *value);
cvarEntry_t *Cvar_SetChecked(const char *name, const char *value);
// Start-up holds the "will be changed upon restarting" notices while its
// scripts run (1) and releases them (0) once the command line's settings
// are in place again: only the cvars whose pending value is still there
// are announced then, once each.
void Cvar_HoldLatchNotices(int hold);
// For a latched cvar that no restart applies (one read once, early in
// start-up): notice(var) says what becomes of a pending value, in place of
// "will be changed upon restarting".
void Cvar_SetLatchNotice(const cvarEntry_t *var, void (*notice)(const cvarEntry_t *var));
void Cvar_ForceSetNumber(const char *name, float number);
void Cvar_RestoreDefault(const char *name);
cvarEntry_t *Cvar_Lookup(const char *name);

int Cvar_IntegerOf(const char *name);
float Cvar_ValueOf(const char *name);
const char *Cvar_StringOf(const char *name);
void Cvar_StringOfToBuffer(const char *name, char *buffer, int size);

// The console fallback of Cmd_ExecuteLine: 1 when the current command's
// first token names a cvar (it is then shown or set).
int Cvar_ConsoleAccess();
void Cvar_ForEachName(void (*callback)(const char *name));

// Info strings of all cvars having any of the bits.
char *Cvar_CollectInfo(unsigned int bits);
void Cvar_CollectInfoToBuffer(unsigned int bits, char *buffer, int size);
char *Cvar_CollectBigInfo(unsigned int bits);

// Module mirrors.
void Cvar_BindModuleCvar(moduleCvar_t *mirror, const char *name, const char *defaultValue, unsigned int flags);
void Cvar_Update(moduleCvar_t *mirror);

void Cvar_ResetCheats();
// Records of the table not yet used.
int Cvar_TableRoom();
// Writes a "seta" line per saved cvar; each value reads back as one token.
void Cvar_WriteSaved(fsHandle_t file);
// Copy without characters of 128 and above (at most 255 kept), in a static buffer.
const char *Com_KeepAsciiOnly(const char *text);

void Cvar_Startup();
