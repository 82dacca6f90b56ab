// Translation tables: the English texts that the client and its modules
// show, with their French, German, Italian and Spanish versions, loaded from
// script files and looked up under cl_language. Main thread only.
#pragma once

#include "common/common.h"

inline constexpr int TRANSLATION_TEXT = 4096;      // bytes of each text of an entry
inline constexpr int TRANSLATION_BUCKETS = 1024;
inline constexpr int TRANSLATION_LANGUAGES = 4;    // French, German, Italian, Spanish
inline constexpr int TRANSLATION_VERSION = 256;
// A destination of CL_LookupTranslation: a text and the debug markers.
inline constexpr int TRANSLATION_RESULT = TRANSLATION_TEXT + 16;

enum translationLanguage_t {
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_FRENCH = 1,
    LANGUAGE_GERMAN = 2,
    LANGUAGE_ITALIAN = 3,
    LANGUAGE_SPANISH = 4,
};

struct translationEntry_t {
    char english[TRANSLATION_TEXT];
    char translated[TRANSLATION_LANGUAGES][TRANSLATION_TEXT];  // empty when missing
    translationEntry_t *next;  // the next entry of the same bucket
    float xOffset, yOffset;    // kept for the modules
    int fromFile;
};

// What the last file load left behind. It belongs to the per-connection
// record: a connect, a disconnect or a new gamestate clears it
// (CL_ClearTranslationFileState).
struct translationFileState_t {
    char version[TRANSLATION_VERSION];  // the last "#version" read
    int corrupted;                      // the file loaded last had an error
};
extern translationFileState_t clTranslationFile;
void CL_ClearTranslationFileState();

// The bucket of a text (letters without case).
int CL_TranslationBucket(const char *text);
// The first entry of a bucket's chain.
translationEntry_t *CL_TranslationChain(int bucket);

void CL_LoadTranslationFile(const char *path);
// Empties the table and loads "scripts/translation.cfg" and every file of
// the folder "translations" whose name ends with extension.
void CL_LoadTranslationTables(const char *extension);
// Releases every entry.
void CL_FreeTranslationTable();
void CL_WriteTranslationTable(const char *path, int newOnly);
// translations: the four texts, or null.
translationEntry_t *CL_TranslationHashEntry(const char *text, const char *const *translations, int fromFile);
// Writes the translated text into destination (size bytes).
void CL_LookupTranslation(const char *text, char *destination, int size);
int CL_SameFormatSpecifiers(const char *english, const char *other);

// Start-up's load of the tables.
void CL_InitTranslations();
// "LoadTranslations", "SaveTranslations", "SaveNewTranslations <filename>"
void CL_LoadTranslations_f();
void CL_WriteTranslations_f();
void CL_WriteNewTranslations_f();
