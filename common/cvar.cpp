// Console variables: the fixed table, the name hash, setting with its
// protections, the console commands, info strings, module mirrors and the
// saved-configuration lines.
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "common/common.h"
#include "common/cvar_local.h"

#if __has_include("client/client.h")
#include "client/client.h"
#endif

// The client's translation of a fixed message (the identity until the
// client's translation tables are loaded).
const char *CL_TranslateMessage(const char *text);

int cvarChangedFlags;
int cvarTableChanges;

namespace {

cvarEntry_t cvarTable[MAX_CVARS];
int cvarCount;  // records in use; only grows
cvarEntry_t *cvarList;
cvarEntry_t *cvarHash[CVAR_HASH_SIZE];
cvarEntry_t *svCheats;
// While start-up's scripts run, the change notices of latched cvars wait:
// the command line's settings are forced again after the scripts, and a
// pending value that they drop was never going to be applied.
bool holdLatchNotices;
std::vector<cvarEntry_t *> heldLatchNotices;
// The cvars whose pending value no restart applies, with what their owner
// says of it in place of the usual notice.
std::vector<std::pair<const cvarEntry_t *, void (*)(const cvarEntry_t *)>> ownLatchNotices;

void PrintLatchNotice(const cvarEntry_t *var) {
    for (const auto &[owned, notice] : ownLatchNotices) {
        if (owned == var) {
            notice(var);
            return;
        }
    }
    Com_PrintMessage("%s will be changed upon restarting.\n", var->name);
}

// Three static results: the ordinary and the big info string, and the
// ASCII-only filter.
char infoResult[MAX_INFO_STRING];
char bigInfoResult[BIG_INFO_STRING];
char asciiResult[MAX_CVAR_VALUE_STRING];

int AsciiLower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The sum runs in unsigned arithmetic: a long name would overflow a signed
// sum, and only the low 8 bits are kept anyway.
int GenerateHashValue(const char *name) {
    if (!name) Com_RaiseError(ERRLVL_DROP, "null name in generateHashValue");
    unsigned int hash = 0;
    for (unsigned int i = 0; name[i]; i++) {
        const signed char c = static_cast<signed char>(AsciiLower(static_cast<unsigned char>(name[i])));
        hash += static_cast<unsigned int>(static_cast<int>(c)) * (119u + i);
    }
    return static_cast<int>(hash & (CVAR_HASH_SIZE - 1));
}

cvarEntry_t *FindVar(const char *name) {
    for (cvarEntry_t *var = cvarHash[GenerateHashValue(name)]; var; var = var->hashNext) {
        if (!Ko_strcmpnocase(name, var->name)) return var;
    }
    return nullptr;
}

// Names holding a backslash, a double quote or a semicolon would break the
// info strings and the command lines that carry them.
const char *CheckName(const char *name) {
    if (strchr(name, '\\') || strchr(name, '"') || strchr(name, ';')) {
        Com_PrintMessage("invalid cvar name string: %s\n", name);
        return "BADNAME";
    }
    return name;
}

[[maybe_unused]] bool HasHighCharacters(const char *text) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (*p >= 128) return true;
    }
    return false;
}

void ReadNumbers(cvarEntry_t *var) {
    var->value = strtof(var->string, nullptr);
    var->integer = atoi(var->string);
}

void ReplaceString(char **field, const char *text) {
    char *copy = Z_DuplicateString(text);
    if (*field) Z_Free(*field);
    *field = copy;
}

void FreeString(char **field) {
    if (*field) Z_Free(*field);
    *field = nullptr;
}

// ---------------------------------------------------------------------------
// Console commands

void Cvar_HandleToggle() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("usage: toggle <variable>\n");
        return;
    }
    const cvarEntry_t *var = Cvar_Lookup(Cmd_ArgAt(1));
    // The integer part of the float reading, tested without converting to
    // int (a huge value must not overflow).
    const bool zero = !var || std::trunc(var->value) == 0.0f;
    Cvar_Set2(Cmd_ArgAt(1), zero ? "1" : "0", 0);
}

// "set" joins its value arguments with single blanks, keeping each only
// while the text stays below the limit.
void SetFromArguments() {
    char value[CVAR_SET_VALUE_LIMIT + 1];
    size_t length = 0;
    value[0] = '\0';
    const int count = Cmd_ArgCount();
    for (int i = 2; i < count; i++) {
        const char *arg = Cmd_ArgAt(i);
        const size_t argLength = strlen(arg);
        if (length + argLength + 1 >= static_cast<size_t>(CVAR_SET_VALUE_LIMIT)) break;
        if (i > 2) value[length++] = ' ';
        memcpy(value + length, arg, argLength);
        length += argLength;
        value[length] = '\0';
    }
    Cvar_Set2(Cmd_ArgAt(1), value, 0);
}

void Cvar_HandleSet() {
    if (Cmd_ArgCount() < 3) {
        Com_PrintMessage("usage: set <variable> <value>\n");
        return;
    }
    SetFromArguments();
}

// "sets", "setu" and "seta": the flag goes on without counting as a change.
void SetWithFlag(const char *usage, unsigned int flag) {
    if (Cmd_ArgCount() != 3) {
        Com_PrintMessage("%s", usage);
        return;
    }
    SetFromArguments();
    if (cvarEntry_t *var = Cvar_Lookup(Cmd_ArgAt(1))) var->flags |= flag;
}

void Cvar_HandleSets() { SetWithFlag("usage: sets <variable> <value>\n", CVF_SERVERINFO); }
void Cvar_HandleSetu() { SetWithFlag("usage: setu <variable> <value>\n", CVF_USERINFO); }
void Cvar_HandleSeta() { SetWithFlag("usage: seta <variable> <value>\n", CVF_SAVED); }

void Cvar_HandleReset() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("usage: reset <variable>\n");
        return;
    }
    Cvar_RestoreDefault(Cmd_ArgAt(1));
}

void Cvar_HandleCvarList() {
    const char *filter = Cmd_ArgCount() > 1 ? Cmd_ArgAt(1) : nullptr;
    int total = 0;
    for (const cvarEntry_t *var = cvarList; var; var = var->next, total++) {
        if (filter && !Com_WildcardMatch(filter, var->name, 0)) continue;
        const unsigned int f = var->flags;
        Com_PrintMessage("%c%c%c%c%c%c%c %s \"%s\"\n", (f & CVF_SERVERINFO) ? 'S' : ' ', (f & CVF_USERINFO) ? 'U' : ' ',
                         (f & CVF_READ_ONLY) ? 'R' : ' ', (f & CVF_WRITE_PROTECTED) ? 'I' : ' ',
                         (f & CVF_SAVED) ? 'A' : ' ', (f & CVF_LATCHED) ? 'L' : ' ', (f & CVF_CHEAT) ? 'C' : ' ',
                         var->name, var->string);
    }
    Com_PrintMessage("\n%i total cvars\n", total);
    Com_PrintMessage("%i cvar indexes\n", cvarCount);
}

void UnlinkFromHash(cvarEntry_t *var) {
    for (cvarEntry_t **link = &cvarHash[GenerateHashValue(var->name)]; *link; link = &(*link)->hashNext) {
        if (*link == var) {
            *link = var->hashNext;
            return;
        }
    }
}

void Cvar_HandleRestart() {
    cvarEntry_t **link = &cvarList;
    while (cvarEntry_t *var = *link) {
        if (var->flags & (CVF_WRITE_PROTECTED | CVF_READ_ONLY | CVF_KEEP_ON_RESTART)) {
            link = &var->next;
            continue;
        }
        if (var->flags & CVF_USER_CREATED) {
            // Taken out of the list and the hash; the record stays dead (a
            // module mirror naming it finds no string and is left alone).
            *link = var->next;
            UnlinkFromHash(var);
            FreeString(&var->name);
            FreeString(&var->string);
            FreeString(&var->latchedString);
            FreeString(&var->resetString);
            var->flags = 0;
            var->next = var->hashNext = nullptr;
            cvarTableChanges++;
            continue;
        }
        Cvar_Set2(var->name, nullptr, 1);
        link = &var->next;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration and setting

cvarEntry_t *Cvar_Get(const char *name, const char *defaultValue, unsigned int flags) {
    if (!name || !defaultValue) Com_RaiseError(ERRLVL_FATAL, "Cvar_Get: NULL parameter");
    name = CheckName(name);

    if (cvarEntry_t *var = FindVar(name)) {
        if ((var->flags & CVF_USER_CREATED) && !(flags & CVF_USER_CREATED) && defaultValue[0]) {
            var->flags &= ~CVF_USER_CREATED;
            ReplaceString(&var->resetString, defaultValue);
            cvarChangedFlags |= static_cast<int>(flags);
        }
        var->flags |= flags;
        if (!var->resetString[0]) {
            ReplaceString(&var->resetString, defaultValue);
        } else if (defaultValue[0] && strcmp(var->resetString, defaultValue)) {
            Com_PrintDevMessage("Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", var->name,
                                var->resetString, defaultValue);
        }
        if (var->latchedString) {
            char *pending = var->latchedString;
            var->latchedString = nullptr;
            Cvar_Set2(var->name, pending, 1);
            Z_Free(pending);
        }
        if constexpr (!zaln::kIsSinglePlayer) {
            if ((flags & CVF_USERINFO) && HasHighCharacters(var->string)) Cvar_Set2(var->name, var->string, 0);
        }
        return var;
    }

    if (cvarCount >= MAX_CVARS) Com_RaiseError(ERRLVL_FATAL, "MAX_CVARS");
    cvarEntry_t *var = &cvarTable[cvarCount++];
    var->name = Z_DuplicateString(name);
    var->string = Z_DuplicateString(defaultValue);
    var->resetString = Z_DuplicateString(defaultValue);
    var->latchedString = nullptr;
    var->modified = 1;
    var->modificationCount = 1;
    ReadNumbers(var);
    var->flags = flags;
    var->next = cvarList;
    cvarList = var;
    const int bucket = GenerateHashValue(var->name);
    var->hashNext = cvarHash[bucket];
    cvarHash[bucket] = var;
    cvarTableChanges++;
    return var;
}

cvarEntry_t *Cvar_Set2(const char *name, const char *value, int force) {
    cvarEntry_t *var;
    for (;;) {
        Com_PrintDevMessage("Cvar_Set2: %s %s\n", name ? name : "", value ? value : "");
        if (!name) return nullptr;
        name = CheckName(name);
        var = FindVar(name);
        if (!var) {
            if (!value) return nullptr;
            return Cvar_Get(name, value, force ? 0 : CVF_USER_CREATED);
        }
        if (!value) value = var->resetString;
        if constexpr (!zaln::kIsSinglePlayer) {
            if ((var->flags & CVF_USERINFO) && HasHighCharacters(value)) {
                const char *message = "Foreign characters are not allowed in userinfo variables.\n";
                if constexpr (!zaln::kIsDedicated) message = CL_TranslateMessage(message);
                Com_PrintMessage("%s", message);
                const char *filtered = Com_KeepAsciiOnly(value);
                Com_PrintMessage("Using %s instead of %s\n", filtered, value);
                value = filtered;
                continue;
            }
        }
        break;
    }

    if (!strcmp(value, var->string)) {
        // Forcing the value in effect settles it: a change still pending
        // (a script's, overridden by the command line) is dropped, as any
        // other forced value drops it, so the next registration does not
        // apply it behind the forced value's back.
        if (force) FreeString(&var->latchedString);
        return var;
    }
    cvarChangedFlags |= static_cast<int>(var->flags);

    if (!force) {
        if (var->flags & CVF_READ_ONLY) {
            Com_PrintMessage("%s is read only.\n", var->name);
            return var;
        }
        if (var->flags & CVF_WRITE_PROTECTED) {
            Com_PrintMessage("%s is write protected.\n", var->name);
            return var;
        }
        if ((var->flags & CVF_CHEAT) && svCheats && svCheats->integer == 0) {
            Com_PrintMessage("%s is cheat protected.\n", var->name);
            return var;
        }
        if (var->flags & CVF_LATCHED) {
            if (var->latchedString) {
                if (!strcmp(value, var->latchedString)) return var;
                FreeString(&var->latchedString);
            }
            var->latchedString = Z_DuplicateString(value);
            if (!holdLatchNotices)
                PrintLatchNotice(var);
            else if (std::find(heldLatchNotices.begin(), heldLatchNotices.end(), var) == heldLatchNotices.end())
                heldLatchNotices.push_back(var);
            var->modified = 1;
            var->modificationCount++;
            return var;
        }
    }

    // Copy first: the value may be one of this cvar's own strings.
    char *copy = Z_DuplicateString(value);
    FreeString(&var->latchedString);
    var->modificationCount++;
    var->modified = 1;
    Z_Free(var->string);
    var->string = copy;
    ReadNumbers(var);
    return var;
}

cvarEntry_t *Cvar_ForceSet(const char *name, const char *value) { return Cvar_Set2(name, value, 1); }

void Cvar_HoldLatchNotices(int hold) {
    holdLatchNotices = hold != 0;
    if (holdLatchNotices) return;
    for (cvarEntry_t *var : heldLatchNotices) {
        if (var->latchedString) PrintLatchNotice(var);
    }
    heldLatchNotices.clear();
}

void Cvar_SetLatchNotice(const cvarEntry_t *var, void (*notice)(const cvarEntry_t *var)) {
    for (auto &entry : ownLatchNotices) {
        if (entry.first == var) {
            entry.second = notice;
            return;
        }
    }
    ownLatchNotices.emplace_back(var, notice);
}

cvarEntry_t *Cvar_SetChecked(const char *name, const char *value) { return Cvar_Set2(name, value, 0); }

void Cvar_ForceSetNumber(const char *name, float number) {
    char text[64];
    // "Integral" only within int's range: converting a larger float to int
    // is undefined.
    const double d = number;
    if (d > -2147483649.0 && d < 2147483648.0 && d == std::trunc(d)) {
        snprintf(text, sizeof(text), "%i", static_cast<int>(number));
    } else {
        snprintf(text, sizeof(text), "%f", d);
    }
    Cvar_ForceSet(name, text);
}

void Cvar_RestoreDefault(const char *name) { Cvar_Set2(name, nullptr, 0); }

cvarEntry_t *Cvar_Lookup(const char *name) {
    if (!name) return nullptr;
    return FindVar(name);
}

int Cvar_IntegerOf(const char *name) {
    const cvarEntry_t *var = Cvar_Lookup(name);
    return var ? var->integer : 0;
}

float Cvar_ValueOf(const char *name) {
    const cvarEntry_t *var = Cvar_Lookup(name);
    return var ? var->value : 0.0f;
}

const char *Cvar_StringOf(const char *name) {
    const cvarEntry_t *var = Cvar_Lookup(name);
    return var ? var->string : "";
}

void Cvar_StringOfToBuffer(const char *name, char *buffer, int size) {
    if (!buffer || size < 1) return;
    Ko_strncpyz(buffer, Cvar_StringOf(name), size);
}

int Cvar_ConsoleAccess() {
    cvarEntry_t *var = Cvar_Lookup(Cmd_ArgAt(0));
    if (!var) return 0;
    if (Cmd_ArgCount() == 1) {
        Com_PrintMessage("\"%s\" is:\"%s^7\" default:\"%s^7\"\n", var->name, var->string, var->resetString);
        if (var->latchedString) Com_PrintMessage("latched: \"%s\"\n", var->latchedString);
        return 1;
    }
    Cvar_Set2(var->name, Cmd_ArgAt(1), 0);
    return 1;
}

void Cvar_ForEachName(void (*callback)(const char *name)) {
    if (!callback) return;
    for (const cvarEntry_t *var = cvarList; var; var = var->next) callback(var->name);
}

// ---------------------------------------------------------------------------
// Info strings

char *Cvar_CollectInfo(unsigned int bits) {
    infoResult[0] = '\0';
    for (const cvarEntry_t *var = cvarList; var; var = var->next) {
        if (var->flags & bits) Info_SetValueForKey(infoResult, var->name, var->string);
    }
    return infoResult;
}

void Cvar_CollectInfoToBuffer(unsigned int bits, char *buffer, int size) {
    if (!buffer || size < 1) return;
    Ko_strncpyz(buffer, Cvar_CollectInfo(bits), size);
}

char *Cvar_CollectBigInfo(unsigned int bits) {
    bigInfoResult[0] = '\0';
    for (const cvarEntry_t *var = cvarList; var; var = var->next) {
        if (var->flags & bits) Info_SetValueForKey_Big(bigInfoResult, var->name, var->string);
    }
    return bigInfoResult;
}

// ---------------------------------------------------------------------------
// Module mirrors

void Cvar_BindModuleCvar(moduleCvar_t *mirror, const char *name, const char *defaultValue, unsigned int flags) {
    cvarEntry_t *var = Cvar_Get(name, defaultValue, flags);
    if (!mirror) return;
    mirror->handle = static_cast<int32_t>(var - cvarTable);
    mirror->modificationCount = -1;
    Cvar_Update(mirror);
}

void Cvar_Update(moduleCvar_t *mirror) {
    if (!mirror) return;
    // The handle comes from module memory: compared unsigned, a negative one
    // is out of range too.
    const unsigned int handle = static_cast<unsigned int>(mirror->handle);
    if (handle >= static_cast<unsigned int>(cvarCount)) Com_RaiseError(ERRLVL_DROP, "Cvar_Update: handle out of range");
    const cvarEntry_t *var = &cvarTable[handle];
    if (var->modificationCount == mirror->modificationCount || !var->string) return;
    mirror->modificationCount = var->modificationCount;
    const size_t length = strlen(var->string);
    if (length >= static_cast<size_t>(MAX_CVAR_VALUE_STRING)) {
        Com_RaiseError(ERRLVL_DROP, "Cvar_Update: src %s length %d exceeds MAX_CVAR_VALUE_STRING", var->string,
                       static_cast<int>(length));
    }
    memcpy(mirror->string, var->string, length + 1);
    mirror->value = var->value;
    mirror->integer = var->integer;
}

void Cvar_ResetCheats() {
    for (const cvarEntry_t *var = cvarList; var; var = var->next) {
        if ((var->flags & CVF_CHEAT) && strcmp(var->string, var->resetString)) {
            Cvar_ForceSet(var->name, var->resetString);
        }
    }
}

// ---------------------------------------------------------------------------
// The saved configuration

namespace {

// A name the tokenizer would not read back as one plain token is quoted.
bool NameNeedsQuotes(const char *name) {
    if (!name[0]) return true;
    for (const char *p = name; *p; p++) {
        if (static_cast<signed char>(*p) <= ' ') return true;
        if (p[0] == '/' && (p[1] == '/' || p[1] == '*')) return true;
    }
    return false;
}

}  // namespace

int Cvar_FormatSavedLine(const cvarEntry_t *var, char *line, int size) {
    if (!var || !var->name || !line || size < 1) return 0;
    line[0] = '\0';
    // Line breaks end a buffered line whatever the quotes say: such a name
    // cannot be written as one command.
    if (strpbrk(var->name, "\r\n")) {
        Com_PrintDevMessage("Cvar_WriteSaved: %s cannot be saved\n", var->name);
        return 0;
    }
    const bool quoteName = NameNeedsQuotes(var->name);
    const size_t nameLength = strlen(var->name);
    // "seta " + name (maybe quoted) + " \"" + value + "\"\n" + terminator.
    const size_t fixed = 5 + nameLength + (quoteName ? 2 : 0) + 2 + 2 + 1;
    if (fixed > static_cast<size_t>(size)) return 0;
    size_t room = static_cast<size_t>(size) - fixed;
    // "seta" keeps a value only while it and its blank stay below the join
    // limit; a longer one would read back as nothing, so it is cut to what
    // reads back.
    if (room > static_cast<size_t>(CVAR_SET_VALUE_LIMIT - 2)) room = CVAR_SET_VALUE_LIMIT - 2;

    size_t n = 0;
    memcpy(line + n, "seta ", 5);
    n += 5;
    if (quoteName) line[n++] = '"';
    memcpy(line + n, var->name, nameLength);
    n += nameLength;
    if (quoteName) line[n++] = '"';
    line[n++] = ' ';
    line[n++] = '"';
    // Inside the quotes only a double quote (it would end the token and let
    // the rest of the value run as commands) and a line break (it ends the
    // buffered line) cannot stand; they become a single quote and a blank.
    // A value too long is cut, never its closing quote.
    const char *value = var->latchedString ? var->latchedString : var->string;
    for (size_t i = 0; value && value[i] && i < room; i++) {
        char c = value[i];
        if (c == '"') c = '\'';
        else if (c == '\n' || c == '\r') c = ' ';
        line[n++] = c;
    }
    line[n++] = '"';
    line[n++] = '\n';
    line[n] = '\0';
    return static_cast<int>(n);
}

void Cvar_WriteSaved(fsHandle_t file) {
    char line[MAX_STRING_CHARS];
    for (const cvarEntry_t *var = cvarList; var; var = var->next) {
        if (!(var->flags & CVF_SAVED)) continue;
        const int length = Cvar_FormatSavedLine(var, line, sizeof(line));
        if (length > 0) FS_Write(line, length, file);
    }
}

const char *Com_KeepAsciiOnly(const char *text) {
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p; p++) {
        if (*p >= 128) continue;
        if (n >= sizeof(asciiResult) - 1) break;
        asciiResult[n++] = static_cast<char>(*p);
    }
    asciiResult[n] = '\0';
    return asciiResult;
}

void Cvar_Startup() {
    svCheats = Cvar_Get("sv_cheats", "1", CVF_READ_ONLY | CVF_SYSTEMINFO);
    Cmd_AddCommand("toggle", Cvar_HandleToggle);
    Cmd_AddCommand("set", Cvar_HandleSet);
    Cmd_AddCommand("sets", Cvar_HandleSets);
    Cmd_AddCommand("setu", Cvar_HandleSetu);
    Cmd_AddCommand("seta", Cvar_HandleSeta);
    Cmd_AddCommand("reset", Cvar_HandleReset);
    Cmd_AddCommand("cvarlist", Cvar_HandleCvarList);
    Cmd_AddCommand("cvar_restart", Cvar_HandleRestart);
    if constexpr (!zaln::kIsSinglePlayer) Cvar_Get("devdll", "1", CVF_READ_ONLY);
}

int Cvar_TableRoom() { return MAX_CVARS - cvarCount; }
