// Bot characters: numbered characteristics per skill level, read from
// character files, blended between skills 1 and 4, filled from the default
// character, cached by file and skill and handed out by handle.
#include <cstring>

#include "botlib/bl_aas_local.h"
#include "botlib/bl_ai_local.h"

namespace {

// Turns a file name and a skill into a handle on a table of typed values, and answers queries on
// that handle. A load goes through Obtain and FetchSkill, which look in the cache, then on disk,
// then to the default character; skills 2 and 3 are blended from the results for 1 and 4. The one
// array botCharacters is both the handle table and the cache, told apart by each record's cached
// flag. Queries pass through Check, so a bad handle, a bad index or an unset slot is reported and
// gives 0 or leaves the buffer alone.
inline constexpr int MAX_CHARACTERISTICS = 80;  // slots 0-79 are used; 80 can be read
// Type 0 is kept for "not set", so a zeroed record has no characteristics.
inline constexpr int CHARACTERISTIC_INTEGER = 1;
inline constexpr int CHARACTERISTIC_FLOAT = 2;
inline constexpr int CHARACTERISTIC_STRING = 3;
const char *const DEFAULT_CHARACTER = "bots/default_c.c";

// The type says which union member may be read. A string belongs to the record that holds it, so
// it is duplicated, not shared, when copied to another record.
struct characteristic_t {
    uint8_t type;
    union {
        int32_t integer;
        float number;
        char *string;
    } value;
};

// The name and skill are those of the block really read. After a fallback they can differ from
// what the caller asked for.
struct botCharacter_t {
    char filename[MAX_SCRIPT_PATH];
    int skill;
    // Set for a character the cache holds (read or blended while not
    // reloading): it may be shared by several bots and stays until
    // shutdown. A private one is freed when its bot is done with it.
    int cached;
    // The extra element gives index 80, which ReadPairs accepts, a place inside the array.
    // Filling, blending, logging and Check stop at 79, while FreeStrings covers the whole array.
    characteristic_t c[MAX_CHARACTERISTICS + 1];
};

// Slot 0 stays empty, because 0 is the answer for "no character".
botCharacter_t *botCharacters[kBotLibMaxHandles + 1];

// Read afresh at each call, so a changed setting takes effect at the next load.
bool Reloading() { return LibVar_ReadValue("bot_reloadcharacters") != 0; }

// Clearing the type after the free keeps a second pass from freeing the same string again.
void FreeStrings(botCharacter_t *ch) {
    for (characteristic_t &c : ch->c) {
        if (c.type == CHARACTERISTIC_STRING) BotMem_Free(c.value.string);
        c.type = 0;
    }
}

// Frees the record whether it is cached or not; ReleaseIfPrivate makes that distinction. An empty
// slot is skipped, so shutdown can call this for the whole range.
void ReleaseHandle(int handle) {
    botCharacter_t *ch = botCharacters[handle];
    if (!ch) return;
    FreeStrings(ch);
    BotMem_Free(ch);
    botCharacters[handle] = nullptr;
}

// Finds the lowest empty slot but does not reserve it. The caller must store its record before
// anyone searches again, or both get the same handle.
int FreeHandle() {
    for (int h = 1; h <= kBotLibMaxHandles; h++) {
        if (!botCharacters[h]) return h;
    }
    return 0;
}

// The handle of a cached character of the file with the skill (any skill
// for -1), or 0.
int CacheFind(const char *fileName, int skill) {
    // The lowest matching handle wins. Blended characters are found here too, as Blend gives them
    // a file name and a skill of their own.
    for (int h = 1; h <= kBotLibMaxHandles; h++) {
        const botCharacter_t *ch = botCharacters[h];
        if (ch && ch->cached && !std::strcmp(ch->filename, fileName) && (skill < 0 || ch->skill == skill)) return h;
    }
    return 0;
}

// Reads the pairs of a skill block into the character; false on an error.
bool ReadPairs(pcSource_t *source, botCharacter_t *ch) {
    scriptToken_t token;
    while (PC_ReadExpandedToken(source, &token)) {
        if (!std::strcmp(token.string, "}")) return true;
        if (token.type != TOKEN_NUMBER || !(token.subtype & NUMBER_INTEGER)) {
            PC_ReportError(source, "expected integer index, found %s", token.string);
            return false;
        }
        // The bound itself passes: 80 goes into the extra element and 81 is the first index
        // refused.
        if (token.intvalue > MAX_CHARACTERISTICS) {
            PC_ReportError(source, "characteristic index out of range [0, %d]", MAX_CHARACTERISTICS);
            return false;
        }
        characteristic_t &c = ch->c[token.intvalue];
        // A repeated index fails the whole block. It also keeps a string already stored from being
        // overwritten and lost.
        if (c.type) {
            PC_ReportError(source, "characteristic %u already initialized", token.intvalue);
            return false;
        }
        // An index with no value after it ends the loop; its slot keeps type 0 and so stays unset.
        if (!PC_ReadExpandedToken(source, &token)) break;
        if (token.type == TOKEN_NUMBER) {
            if (token.subtype & NUMBER_FLOAT) {
                c.type = CHARACTERISTIC_FLOAT;
                c.value.number = static_cast<float>(token.floatvalue);
            } else {
                c.type = CHARACTERISTIC_INTEGER;
                c.value.integer = static_cast<int32_t>(token.intvalue);
            }
        } else if (token.type == TOKEN_STRING) {
            Script_StripQuotes(token.string);
            c.type = CHARACTERISTIC_STRING;
            c.value.string = BotAI_CopyString(token.string);
        } else {
            PC_ReportError(source, "expected integer, float or string, found %s", token.string);
            return false;
        }
    }
    // The text ended inside the block: what was read stands.
    return true;
}

// Reads the block of one skill (the first block for -1); null when the file
// or the block is missing or the block is wrong.
botCharacter_t *ReadFile(const char *fileName, int skill) {
    pcSource_t *source = PC_OpenSourceFile(fileName);
    if (!source) {
        blImport.Print(BPT_ERROR, "counldn't load %s\n", fileName);
        return nullptr;
    }
    botCharacter_t *ch = nullptr;
    scriptToken_t token;
    while (PC_ReadExpandedToken(source, &token)) {
        // Outside the blocks only "skill" may appear. The record is made just before the loop is
        // left, so the error exits above that point still return null with nothing to free.
        if (std::strcmp(token.string, "skill")) {
            PC_ReportError(source, "unknown definition %s", token.string);
            break;
        }
        if (!PC_NeedTokenType(source, TOKEN_NUMBER, 0, &token)) break;
        const int blockSkill = static_cast<int>(token.intvalue);
        if (!PC_NeedString(source, "{")) break;
        // Blocks of other skills are passed over by counting braces, so their contents are not
        // checked. Blocks after the wanted one are not read at all.
        if (skill != -1 && blockSkill != skill) {
            if (!BotAI_SkipBraces(source)) break;
            continue;
        }
        // Zeroed memory matters here: ReadPairs takes a nonzero type as a duplicate, and
        // FreeStrings would free a stray pointer.
        ch = static_cast<botCharacter_t *>(BotMem_Cleared(sizeof(botCharacter_t)));
        Ko_strncpyz(ch->filename, fileName, sizeof(ch->filename));
        ch->skill = blockSkill;
        if (!ReadPairs(source, ch)) {
            FreeStrings(ch);
            BotMem_Free(ch);
            ch = nullptr;
        }
        break;
    }
    PC_SourceRelease(source);
    return ch;
}

// Reads a block into a free handle; 0 when no handle is free or no block.
int ReadIntoHandle(const char *fileName, int skill, bool reload) {
    // The slot is looked for before the file is opened, so a full table costs no read and leaves
    // no record without an owner.
    const int handle = FreeHandle();
    if (!handle) return 0;
    botCharacter_t *ch = ReadFile(fileName, skill);
    if (!ch) return 0;
    ch->cached = !reload;
    botCharacters[handle] = ch;
    return handle;
}

// Tries the exact skill in the file, the exact skill in the default character, any skill in the
// file, then any skill in the default. If a file has only skill 1 and skill 4 is asked for, a
// skill 4 block in the default therefore wins over the file's own skill 1. Each step looks in the
// cache before the disk, unless reloading.
int FetchSkill(const char *fileName, int skill, bool reload) {
    // A name the record cannot hold is never cut to another file's name.
    const bool nameFits = std::strlen(fileName) < MAX_SCRIPT_PATH;
    if (!nameFits) blImport.Print(BPT_WARNING, "character file name too long: %s\n", fileName);
    // A handle is needed for whatever the steps below find, cached or not.
    if (!FreeHandle()) return 0;
    int h;
    if (nameFits && !reload && (h = CacheFind(fileName, skill))) {
        blImport.Print(BPT_MESSAGE, "loaded cached skill %d from %s\n", skill, fileName);
        return h;
    }
    if (nameFits && (h = ReadIntoHandle(fileName, skill, reload))) {
        blImport.Print(BPT_MESSAGE, "loaded skill %d from %s\n", skill, fileName);
        return h;
    }
    blImport.Print(BPT_WARNING, "couldn't find skill %d in %s\n", skill, fileName);
    if (!reload && (h = CacheFind(DEFAULT_CHARACTER, skill))) {
        blImport.Print(BPT_MESSAGE, "loaded cached default skill %d from %s\n", skill, fileName);
        return h;
    }
    if ((h = ReadIntoHandle(DEFAULT_CHARACTER, skill, reload))) {
        blImport.Print(BPT_MESSAGE, "loaded default skill %d from %s\n", skill, fileName);
        return h;
    }
    // From here on -1 accepts any skill, so the messages take the skill from the record found and
    // not from the request.
    if (nameFits && !reload && (h = CacheFind(fileName, -1))) {
        blImport.Print(BPT_MESSAGE, "loaded cached skill %d from %s\n", botCharacters[h]->skill, fileName);
        return h;
    }
    if (nameFits && (h = ReadIntoHandle(fileName, -1, reload))) {
        blImport.Print(BPT_MESSAGE, "loaded skill %d from %s\n", botCharacters[h]->skill, fileName);
        return h;
    }
    if (!reload && (h = CacheFind(DEFAULT_CHARACTER, -1))) {
        blImport.Print(BPT_MESSAGE, "loaded cached default skill %d from %s\n", botCharacters[h]->skill, fileName);
        return h;
    }
    if ((h = ReadIntoHandle(DEFAULT_CHARACTER, -1, reload))) {
        blImport.Print(BPT_MESSAGE, "loaded default skill %d from %s\n", botCharacters[h]->skill, fileName);
        return h;
    }
    blImport.Print(BPT_WARNING, "couldn't load any skill from %s\n", fileName);
    return 0;
}

// Overwrites the target without freeing it, so the target must be unset.
void CopyCharacteristic(characteristic_t *to, const characteristic_t &from) {
    to->type = from.type;
    if (from.type == CHARACTERISTIC_STRING) to->value.string = BotAI_CopyString(from.value.string);
    else to->value = from.value;
}

// Fetches a character and fills its gaps from the default of the same requested skill. The default
// is fetched with reload off, so it is cached and shared even while other characters are read
// anew.
int Obtain(const char *fileName, int skill) {
    const int defaultHandle = FetchSkill(DEFAULT_CHARACTER, skill, false);
    const int handle = FetchSkill(fileName, skill, Reloading());
    // Equal handles mean the file itself fell back to the cached default, which has nothing to
    // fill from itself.
    if (defaultHandle && handle && defaultHandle != handle) {
        botCharacter_t *ch = botCharacters[handle];
        const botCharacter_t *def = botCharacters[defaultHandle];
        for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
            // Values from the character's own file win. On a cached character a later call finds
            // the slots already filled and leaves them.
            if (!ch->c[i].type && def->c[i].type) CopyCharacteristic(&ch->c[i], def->c[i]);
        }
    }
    return handle;
}

// The range test must come before the lookup, as it guards the array index.
bool ValidHandle(int handle) {
    if (handle <= 0 || handle > kBotLibMaxHandles) {
        blImport.Print(BPT_FATAL, "character handle %d out of range\n", handle);
        return false;
    }
    if (!botCharacters[handle]) {
        blImport.Print(BPT_FATAL, "invalid character %d\n", handle);
        return false;
    }
    return true;
}

int Blend(int a, int b, int skill) {
    if (!ValidHandle(a) || !ValidHandle(b)) return 0;
    const int handle = FreeHandle();
    if (!handle) return 0;
    const botCharacter_t *ca = botCharacters[a];
    const botCharacter_t *cb = botCharacters[b];
    botCharacter_t *out = static_cast<botCharacter_t *>(BotMem_Cleared(sizeof(botCharacter_t)));
    // With the first character's file name and the requested skill set here, CacheFind can find
    // the blend later.
    std::memcpy(out->filename, ca->filename, sizeof(out->filename));
    out->skill = skill;
    out->cached = !Reloading();
    // Two characters of one skill have no range to blend over: the first
    // stands as it is.
    const bool sameSkill = ca->skill == cb->skill;
    // The test for equal skills also keeps the divisor from being 0.
    const float scale = sameSkill ? 0 : static_cast<float>(skill - ca->skill) / static_cast<float>(cb->skill - ca->skill);
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        const characteristic_t &x = ca->c[i];
        if (x.type == CHARACTERISTIC_FLOAT) {
            if (sameSkill) {
                out->c[i] = x;
            } else if (cb->c[i].type == CHARACTERISTIC_FLOAT) {
                // A float that the second character lacks, or holds as another type, stays unset
                // in the blend.
                out->c[i].type = CHARACTERISTIC_FLOAT;
                out->c[i].value.number = x.value.number + scale * (cb->c[i].value.number - x.value.number);
            }
        } else if (x.type) {
            // Strings need their own copy, since the sources may be freed right after the blend.
            CopyCharacteristic(&out->c[i], x);
        }
    }
    botCharacters[handle] = out;
    return handle;
}

// Used for freshly blended characters only. Unset slots leave no line.
void LogCharacter(const botCharacter_t *ch) {
    BotLog_Printf("%s", ch->filename);
    BotLog_Printf("skill %d\n", ch->skill);
    BotLog_Printf("{\n");
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        const characteristic_t &c = ch->c[i];
        if (c.type == CHARACTERISTIC_INTEGER) BotLog_Printf(" %4d %d\n", i, c.value.integer);
        else if (c.type == CHARACTERISTIC_FLOAT) BotLog_Printf(" %4d %f\n", i, c.value.number);
        else if (c.type == CHARACTERISTIC_STRING) BotLog_Printf(" %4d %s\n", i, c.value.string);
    }
    BotLog_Printf("}\n");
}

// The characteristic of a valid handle and index that is set, or null.
const characteristic_t *Check(int handle, int index) {
    if (!ValidHandle(handle)) return nullptr;
    if (index < 0 || index >= MAX_CHARACTERISTICS) {
        blImport.Print(BPT_ERROR, "characteristic %d does not exist\n", index);
        return nullptr;
    }
    // The pointer leads into the record itself and is good only until that handle is released.
    const characteristic_t *c = &botCharacters[handle]->c[index];
    if (!c->type) {
        blImport.Print(BPT_ERROR, "characteristic %d is not initialized\n", index);
        return nullptr;
    }
    return c;
}

// A private character (not one the cache holds) goes when freed; so do
// the skill-1 and skill-4 characters a blend made while reloading.
void ReleaseIfPrivate(int handle) {
    if (handle > 0 && handle <= kBotLibMaxHandles && botCharacters[handle] && !botCharacters[handle]->cached) {
        ReleaseHandle(handle);
    }
}

// Skill is first brought into 1 to 5. Skills 1, 4 and 5 come straight from Obtain, which leaves 2
// and 3 to be blended.
int Export_BotCharacterLoad(const char *fileName, int skill) {
    if (!fileName) return 0;
    if (skill <= 0) skill = 1;
    if (skill > 5) skill = 5;
    if (skill == 1 || skill == 4 || skill == 5) return Obtain(fileName, skill);
    int h = CacheFind(fileName, skill);
    if (h) {
        blImport.Print(BPT_MESSAGE, "loaded cached skill %d from %s\n", skill, fileName);
        return h;
    }
    const int low = Obtain(fileName, 1);
    if (!low) return 0;
    const int high = Obtain(fileName, 4);
    // Without an upper character the skill 1 one is handed out as it is, so it must not be
    // released here.
    if (!high) return low;
    h = Blend(low, high, skill);
    if (h) LogCharacter(botCharacters[h]);
    // The blend has its own copies by now. Private sources are freed even if Blend found no free
    // handle; cached ones stay for the next blend.
    if (low != high) ReleaseIfPrivate(high);
    ReleaseIfPrivate(low);
    return h;
}

void Export_BotCharacterFree(int handle) {
    if (!ValidHandle(handle)) return;
    ReleaseIfPrivate(handle);
}

float Export_BotCharacterFloat(int handle, int index) {
    const characteristic_t *c = Check(handle, index);
    if (!c) return 0;
    if (c->type == CHARACTERISTIC_INTEGER) return static_cast<float>(c->value.integer);
    if (c->type == CHARACTERISTIC_FLOAT) return c->value.number;
    blImport.Print(BPT_ERROR, "characteristic %d is not a float\n", index);
    return 0;
}

int Export_BotCharacterInt(int handle, int index) {
    const characteristic_t *c = Check(handle, index);
    if (!c) return 0;
    if (c->type == CHARACTERISTIC_INTEGER) return c->value.integer;
    // A bare cast would be undefined for a float outside the range of int, so the conversion is
    // left to the helper.
    if (c->type == CHARACTERISTIC_FLOAT) return AAS_SaturateTime(c->value.number);
    blImport.Print(BPT_ERROR, "characteristic %d is not a integer\n", index);
    return 0;
}

float Export_BotCharacterFloatClamped(int handle, int index, float minimum, float maximum) {
    // A failed check gives 0 even when 0 lies outside the bounds.
    if (!Check(handle, index)) return 0;
    if (minimum > maximum) {
        blImport.Print(BPT_ERROR, "cannot bound characteristic %d between %f and %f\n", index, minimum, maximum);
        return 0;
    }
    // A string reads as 0 with an error and is then clamped, so bounds of 1 to 5 turn it into 1.
    const float value = Export_BotCharacterFloat(handle, index);
    if (value < minimum) return minimum;
    if (value > maximum) return maximum;
    return value;
}

int Export_BotCharacterIntClamped(int handle, int index, int minimum, int maximum) {
    if (!Check(handle, index)) return 0;
    if (minimum > maximum) {
        blImport.Print(BPT_ERROR, "cannot bound characteristic %d between %d and %d\n", index, minimum, maximum);
        return 0;
    }
    const int value = Export_BotCharacterInt(handle, index);
    if (value < minimum) return minimum;
    if (value > maximum) return maximum;
    return value;
}

// On failure the buffer is left untouched, so a caller that ignores errors must set it beforehand.
void Export_BotCharacterString(int handle, int index, char *buffer, int size) {
    if (!buffer || size < 1) return;
    const characteristic_t *c = Check(handle, index);
    if (!c) return;
    if (c->type != CHARACTERISTIC_STRING) {
        blImport.Print(BPT_ERROR, "characteristic %d is not a string\n", index);
        return;
    }
    Ko_strncpyz(buffer, c->value.string, size);
}

}  // namespace

// Goes over the whole range, cached and private alike, so handles still held by bots are invalid
// afterwards.
void BotCharacterShutdown() {
    for (int h = 1; h <= kBotLibMaxHandles; h++) ReleaseHandle(h);
}

void BotCharacter_FillExports(botLibExports_t *e) {
    e->BotCharacterLoad = Export_BotCharacterLoad;
    e->BotCharacterFree = Export_BotCharacterFree;
    e->BotCharacterFloat = Export_BotCharacterFloat;
    e->BotCharacterFloatClamped = Export_BotCharacterFloatClamped;
    e->BotCharacterInt = Export_BotCharacterInt;
    e->BotCharacterIntClamped = Export_BotCharacterIntClamped;
    e->BotCharacterString = Export_BotCharacterString;
}
