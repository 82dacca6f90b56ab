// Translation tables. A text looked up without a translation is added to
// the table, so that a translator can save the missing texts and fill them in.
#include <string>

#include "client/cl_translate_local.h"
#include "client/client.h"

// Keeps English texts and their translations in a hash table, fills it from script files, answers
// lookups under cl_language and writes the table back out. File loading and lookups share one
// find-or-create function, so a text first met in a lookup gets the same kind of entry as one read
// from a file. Entries made by a lookup keep fromFile at 0, which is how a save of new texts picks
// them out. A failed load sets the corrupted flag, and that blocks saving until a later load or a
// reset clears it.
translationFileState_t clTranslationFile;

namespace {

translationEntry_t *translationBuckets[TRANSLATION_BUCKETS];

const char *const TRANSLATION_KEYWORDS[TRANSLATION_LANGUAGES] = {"french", "german", "italian", "spanish"};

// From level 1 up, missing texts are printed and looked-up texts get bracket markers. Levels 2
// (write the new texts at each missing one) and 3 (print each entry as it loads) are tested for
// equality, so 3 does not include the writing of 2.
int DebugLevel() { return Cvar_IntegerOf("cl_debugTranslation"); }

// The format specifiers of a text, each '%' with the character after it
// and a blank.
std::string FormatSpecifiers(const char *text) {
    std::string out;
    for (const char *p = text; *p; p++) {
        if (*p != '%') continue;
        out += '%';
        if (p[1]) out += p[1];
        out += ' ';
    }
    return out;
}

// 1 plus the newlines before the read position.
int LineOf(const char *text, const char *position) {
    int line = 1;
    for (const char *p = text; *p && p < position; p++) {
        if (*p == '\n') line++;
    }
    return line;
}

// Reads the texts of one entry after its "{"; false on a broken entry.
bool ReadEntry(const char **cursor, int entriesRead) {
    // Five buffers of 4096 bytes, 20 KB together, kept off the stack. The texts are collected here
    // first, so an entry that breaks off among them does not reach the table.
    static char english[TRANSLATION_TEXT];
    static char texts[TRANSLATION_LANGUAGES][TRANSLATION_TEXT];
    if (Ko_strcmpnocase(Com_ReadNextToken(cursor), "english")) return false;
    Ko_strncpyz(english, Com_ReadNextToken(cursor), sizeof english);
    if (DebugLevel() == 3) Com_PrintMessage("%i Loading: \"%s\"\n", entriesRead, english);
    for (int language = 0; language < TRANSLATION_LANGUAGES; language++) {
        if (Ko_strcmpnocase(Com_ReadNextToken(cursor), TRANSLATION_KEYWORDS[language])) return false;
        Ko_strncpyz(texts[language], Com_ReadNextToken(cursor), sizeof texts[language]);
        if (!CL_SameFormatSpecifiers(english, texts[language])) {
            Com_PrintMessage("^3WARNING: Translation formatting doesn't match up with English version!\n");
            return false;
        }
    }
    // Gives back the existing entry when the English text is already known, so a file loaded later
    // replaces the translations of an earlier one.
    translationEntry_t *entry = CL_TranslationHashEntry(english, nullptr, 1);
    entry->fromFile = 1;
    for (int language = 0; language < TRANSLATION_LANGUAGES; language++) {
        Ko_strncpyz(entry->translated[language], texts[language], sizeof entry->translated[language]);
    }
    const char *token = Com_ReadNextToken(cursor);
    // The offset pair is optional; without it the token just read must already be the closing
    // brace. The entry is in the table by now, so a missing brace fails the load but leaves the
    // entry there.
    if (!Ko_strcmpnocase(token, "offset")) {
        entry->xOffset = static_cast<float>(std::atof(Com_ReadNextToken(cursor)));
        entry->yOffset = static_cast<float>(std::atof(Com_ReadNextToken(cursor)));
        token = Com_ReadNextToken(cursor);
    }
    return !Ko_strcmpnocase(token, "}");
}

// One entry's lines, or false (with a warning) when a text holds a '"',
// which the file's quoted strings cannot carry.
bool WriteEntry(fsHandle_t file, const translationEntry_t *entry) {
    bool quoted = std::strchr(entry->english, '"') != nullptr;
    for (const char *text : entry->translated) quoted = quoted || std::strchr(text, '"');
    if (quoted) {
        Com_PrintMessage("^3WARNING: Cannot save the translation of \"%s\": a text holds a '\"'\n", entry->english);
        return false;
    }
    FS_WriteFormatted(file, "{\n\tenglish\t\t\"%s\"\n", entry->english);
    FS_WriteFormatted(file, "\tfrench\t\t\"%s\"\n", entry->translated[0]);
    FS_WriteFormatted(file, "\tgerman\t\t\"%s\"\n", entry->translated[1]);
    FS_WriteFormatted(file, "\titalian\t\t\"%s\"\n", entry->translated[2]);
    FS_WriteFormatted(file, "\tspanish\t\t\"%s\"\n", entry->translated[3]);
    FS_WriteFormatted(file, "}\n");
    return true;
}

// Appends text to out (size bytes), cut where it does not fit.
void AppendBounded(char *out, int size, const char *text) {
    const size_t used = std::strlen(out);
    // size - 1 is the longest text the buffer can hold. With size 8 and "^1[" already in it, used
    // is 3 and the copy below gets 5 bytes: four characters and the terminator.
    if (static_cast<int>(used) >= size - 1) return;
    Ko_strncpyz(out + used, text, size - static_cast<int>(used));
}

}  // namespace

void CL_ClearTranslationFileState() { std::memset(&clTranslationFile, 0, sizeof clTranslationFile); }

// Multiplies each lowered character by 119 plus its position and masks the sum, which needs a
// power of two as the bucket count. "Ab" gives 97 * 119 + 98 * 120 = 23303, and 23303 & 1023 =
// 775. Without the lowering, spellings that CL_TranslationHashEntry treats as equal could land in
// different chains.
int CL_TranslationBucket(const char *text) {
    uint32_t sum = 0;
    for (uint32_t i = 0; text[i]; i++) {
        const int lowered = static_cast<int8_t>(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))));
        sum += static_cast<uint32_t>(lowered) * (119 + i);
    }
    return static_cast<int>(sum & (TRANSLATION_BUCKETS - 1));
}

translationEntry_t *CL_TranslationChain(int bucket) { return translationBuckets[bucket]; }

int CL_SameFormatSpecifiers(const char *english, const char *other) {
    if (!other[0]) return 1;
    return FormatSpecifiers(english) == FormatSpecifiers(other);
}

// Finds the entry of a text or appends a new one, which stays valid until the table is freed. The
// fromFile argument is not stored: it picks between the duplicate warning and the missing-text
// report, and ReadEntry sets the field itself.
translationEntry_t *CL_TranslationHashEntry(const char *text, const char *const *translations, int fromFile) {
    // link addresses the pointer that leads to the entry under test. When the loop runs out it
    // addresses the chain's null end, so an empty bucket needs no special case.
    translationEntry_t **link = &translationBuckets[CL_TranslationBucket(text)];
    for (; *link; link = &(*link)->next) {
        if (!Ko_strcmpnocase((*link)->english, text)) {
            if (fromFile) Com_PrintDevMessage("^3WARNING: Duplicate string found: \"%s\"\n", text);
            return *link;
        }
    }
    // next, the offsets and fromFile are not set below, so this code counts on Z_Malloc returning
    // zeroed memory.
    auto *entry = static_cast<translationEntry_t *>(Z_Malloc(sizeof(translationEntry_t)));
    Ko_strncpyz(entry->english, text, sizeof entry->english);
    if (translations) {
        for (int language = 0; language < TRANSLATION_LANGUAGES; language++) {
            Ko_strncpyz(entry->translated[language], translations[language], sizeof entry->translated[language]);
        }
    }
    *link = entry;
    if (!fromFile) {
        if (DebugLevel() > 0) Com_PrintMessage("Missing translation: '%s'\n", text);
        if (DebugLevel() == 2) CL_WriteTranslationTable("scripts/translation.cfg", 1);
    }
    return entry;
}

void CL_LoadTranslationFile(const char *path) {
    clTranslationFile.corrupted = 0;
    fsHandle_t file = 0;
    const int length = FS_FOpenFileRead(path, &file, 0);
    if (length < 1) {
        if (file) FS_CloseHandle(file);
        return;
    }
    char *text = static_cast<char *>(Z_Malloc(length + 1));
    const int got = FS_Read(text, length, file);
    FS_CloseHandle(file);
    text[got > 0 ? got : 0] = '\0';

    const char *cursor = text;
    int count = 0;
    bool failed = false;
    for (;;) {
        const char *token = Com_ReadNextToken(&cursor);
        if (!std::strcmp(token, "{")) {
            if (!ReadEntry(&cursor, count)) {
                failed = true;
                break;
            }
            count++;
        } else if (!Ko_strcmpnocase(token, "#version")) {
            Ko_strncpyz(clTranslationFile.version, Com_ReadNextToken(&cursor), sizeof clTranslationFile.version);
        } else {
            Com_PrintMessage("Loaded %i translation strings from %s\n", count, path);
            break;
        }
    }
    if (failed) {
        const char *position = cursor ? cursor : text + std::strlen(text);
        Com_PrintMessage("^3WARNING: Problem loading %s on line %i\n", path, LineOf(text, position));
        clTranslationFile.corrupted = 1;
    }
    Z_Free(text);
}

void CL_FreeTranslationTable() {
    // chain refers to the bucket itself, so the walk leaves it null and ready for new entries.
    for (translationEntry_t *&chain : translationBuckets) {
        while (chain) {
            translationEntry_t *next = chain->next;
            Z_Free(chain);
            chain = next;
        }
    }
}

void CL_LoadTranslationTables(const char *extension) {
    CL_FreeTranslationTable();
    CL_LoadTranslationFile("scripts/translation.cfg");
    int count = 0;
    char **names = FS_ListDirectory("translations", extension, &count);
    for (int i = 0; i < count; i++) CL_LoadTranslationFile(va("translations/%s", names[i]));
    FS_ReleaseNameList(names);
}

void CL_InitTranslations() { CL_LoadTranslationTables(".cfg"); }

void CL_WriteTranslationTable(const char *path, int newOnly) {
    // After a failed load the table can lack the entries behind the broken one, and writing it
    // would drop them from the file.
    if (clTranslationFile.corrupted) {
        Com_PrintMessage("^3WARNING: Cannot save corrupted translation file. Please reload first.");
        return;
    }
    const fsHandle_t file = FS_FOpenFileWrite(path);
    if (!file) return;
    FS_WriteFormatted(file, "#version\t\t\"%s\"\n",
                      clTranslationFile.version[0] ? clTranslationFile.version : "1.0 01/01/01");
    int counted[2] = {0, 0};  // translated, untranslated
    int total = 0, buckets = 0, longest = 0;
    // Pass 0 writes the entries with a French text and pass 1 the others, so the latter gather at
    // the file's end.
    for (int pass = 0; pass < 2; pass++) {
        for (translationEntry_t *chain : translationBuckets) {
            if (!chain) continue;
            int length = 0;
            for (translationEntry_t *entry = chain; entry; entry = entry->next) {
                length++;
                // Only texts that did not come from a file count as new.
                if (newOnly && entry->fromFile) continue;
                if ((entry->translated[0][0] != '\0') != (pass == 0)) continue;
                if (WriteEntry(file, entry)) counted[pass]++;
            }
            // Both passes add to total and buckets, which leaves the quotient unchanged: two
            // buckets of 1 and 3 entries give 8 / 4 = 2. Entries that are not written count too,
            // since length describes the chain and not the file.
            total += length;
            buckets++;
            longest = std::max(longest, length);
        }
    }
    const float average = buckets ? static_cast<float>(total) / static_cast<float>(buckets) : 0.0f;
    Com_PrintMessage(
        "Saved translation table.\nTotal = %i, Translated = %i, Untranslated = %i, aveblen = %2.2f, maxblen = %i\n",
        counted[0] + counted[1], counted[0], counted[1], static_cast<double>(average), longest);
    FS_CloseHandle(file);
}

void CL_LookupTranslation(const char *text, char *destination, int size) {
    if (size < 1) return;
    if (!text) {
        Ko_strncpyz(destination, "(null)", size);
        return;
    }
    const int language = Cvar_IntegerOf("cl_language");
    if (language < LANGUAGE_FRENCH || language > LANGUAGE_SPANISH || !text[0]) {
        Ko_strncpyz(destination, text, size);
        return;
    }
    static char key[TRANSLATION_TEXT];
    const size_t length = std::strlen(text);
    const bool newline = text[length - 1] == '\n';
    int k = 0;
    for (const char *p = text; *p && k < TRANSLATION_TEXT - 1; p++) {
        // Newlines stay out of the key, so "Hello\n" and "Hello" share one entry; a final newline
        // is put back after the translation.
        if (*p != '\n') key[k++] = *p;
    }
    key[k] = '\0';
    const translationEntry_t *entry = CL_TranslationHashEntry(key, nullptr, 0);
    const bool debug = DebugLevel() >= 1;
    const char *translation = entry->translated[language - 1];
    // text must not lie in destination: it can still be read below, after this line has emptied
    // the buffer.
    destination[0] = '\0';
    if (translation[0]) {
        if (debug) AppendBounded(destination, size, "^1[");
        AppendBounded(destination, size, translation);
        if (debug) AppendBounded(destination, size, "]^7");
        if (newline) AppendBounded(destination, size, "\n");
        return;
    }
    if (!debug) {
        Ko_strncpyz(destination, text, size);
        return;
    }
    AppendBounded(destination, size, "^1[");
    const std::string body(text, newline ? length - 1 : length);
    AppendBounded(destination, size, body.c_str());
    AppendBounded(destination, size, "]^7");
    if (newline) AppendBounded(destination, size, "\n");
}

// The result is a static buffer that the next call overwrites, so a caller that needs the text for
// longer has to copy it.
const char *CL_TranslateMessage(const char *text) {
    static char result[TRANSLATION_RESULT];
    CL_LookupTranslation(text, result, sizeof result);
    char *out = result;
    for (const char *in = result; *in; in++) {
        // A backslash and 'n' spelled out in a text become a real newline. Two characters shrink
        // to one, so out cannot overtake in and the buffer can be rewritten in place.
        if (in[0] == '\\' && in[1] == 'n') {
            *out++ = '\n';
            in++;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
    return result;
}

void CL_LoadTranslations_f() { CL_LoadTranslationTables("cfg"); }

void CL_WriteTranslations_f() { CL_WriteTranslationTable("scripts/translation.cfg", 0); }

void CL_WriteNewTranslations_f() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("usage: SaveNewTranslations <filename>\n");
        return;
    }
    char path[MAX_QPATH];
    // Cut to fit, the name would write another file, without its extension.
    if (!Com_BuildFileName(path, sizeof path, Cmd_ArgAt(1), "translations/%s.cfg", Cmd_ArgAt(1))) return;
    // The saved entries keep fromFile at 0, so another save before a reload writes them again. The
    // file lands in the folder that CL_LoadTranslationTables reads.
    CL_WriteTranslationTable(path, 1);
}
