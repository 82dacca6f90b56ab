// Strings, info strings, the script tokenizer and small text helpers.
//
// Strings are zero-terminated byte strings. Bounded copies and formatting
// never write past their destination and always terminate it. Results
// returned in static buffers (tokens, va(), Info_ValueForKey) are
// overwritten by later calls; none of this is re-entrant (main thread only).
#pragma once

#include "common/types.h"

// ---------------------------------------------------------------------------
// Copying and formatting

// Copies at most size - 1 characters, zero-fills the rest of the destination
// and terminates it at size - 1. A null source or a size below 1 is fatal.
void Ko_strncpyz(char *destination, const char *source, int size);
// Appends source to destination (a buffer of size bytes). A destination that
// is already size or more characters long is fatal.
void Ko_strcat(char *destination, int size, const char *source);
// printf into destination; keeps at most size - 1 characters and terminates.
// When the full text does not fit it prints
// "Com_sprintf: overflow of %i in %i\n". Returns the characters kept.
// In the single-player program the text is formatted into a work buffer of
// 32000 characters first: a longer one is the fatal error "Com_sprintf:
// overflowed bigbuffer", and a size below 1 the fatal error of Ko_strncpyz.
int Com_sprintf(char *destination, int size, const char *format, ...) ZALN_PRINTF(3, 4);
// Builds a file name from a command's argument: true when the whole name
// fits in size - 1 characters. A name that does not fit is refused whole,
// never cut (a cut name loses its extension or names another file): the
// destination is emptied and "The name <argument> is too long: its file
// name would be longer than <size - 1> characters" is printed.
bool Com_BuildFileName(char *destination, int size, const char *argument, const char *format, ...)
    ZALN_PRINTF(4, 5);
// The same for the argument itself, with the extension added when its last
// component has none (as Com_EnsureExtension adds it).
bool Com_BuildFileNameWithExtension(char *destination, int size, const char *argument, const char *extension);
// Single-player program only: 1 for the codes of 'a' to 'z' (and of '0' to
// '9'), else 0; negative codes and codes above 127 give 0. Its key-name and
// file-name tests.
int Ko_IsLowerAsciiLetter(int code);
int Ko_IsAsciiDigit(int code);
// Formats into a 32000-byte ring of temporary results; a result stays valid
// until the ring wraps over it. A result of 32000 characters or more is a
// drop error.
char *va(const char *format, ...) ZALN_PRINTF(1, 2);

// ---------------------------------------------------------------------------
// Comparison and case (only the ASCII letters a-z / A-Z fold)

// 0 when equal ignoring case, else -1 or 1 by the first difference compared
// in upper case; -1 when either string is null.
int Ko_strcmpnocase(const char *a, const char *b);
// The same over at most n characters (no null test).
int Ko_strncmpnocase(const char *a, const char *b, int n);
// Case-sensitive, at most n characters; -1, 0 or 1.
int Ko_strncmpcase(const char *a, const char *b, int n);
// 0 when equal ignoring case, else -1 (no null test).
int Ko_strequalnocase(const char *a, const char *b);
// Lower-cases in place; returns text.
char *Ko_strtolower(char *text);
// The last occurrence of character, null when absent; for the terminator a
// pointer to the terminator.
char *Ko_strlastchr(char *text, int character);
const char *Ko_strlastchr(const char *text, int character);

// ---------------------------------------------------------------------------
// Paths

// The part of path after its last '/' (the whole path when it has none).
const char *Com_SkipDirectory(const char *path);
char *Com_SkipDirectory(char *path);
// Copies name up to its first '.' (not included); out must hold the name.
void Com_DropExtension(const char *name, char *out);
// The same into a buffer of size bytes; a size below 2 gives "".
void Com_DropExtensionBounded(const char *name, char *out, int size);
// When the last path component holds no '.', replaces path (a buffer of
// size bytes) by its first 63 characters followed by extension. A '.' that
// is the path's very first character does not count.
void Com_EnsureExtension(char *path, int size, const char *extension);

// ---------------------------------------------------------------------------
// Colour codes: '^' followed by any character except '^' and the terminator.

inline constexpr char COLOR_ESCAPE = '^';
inline bool Com_IsColorCode(const char *p) { return p && p[0] == COLOR_ESCAPE && p[1] && p[1] != COLOR_ESCAPE; }

// Removes colour-code pairs and every character outside 32..126, in place.
char *Ko_StripColorCodes(char *text);
// Characters not counting colour-code pairs; 0 for null.
int Ko_VisibleLength(const char *text);

// ---------------------------------------------------------------------------
// Info strings: "\key\value\key\value..." Keys and values never hold a
// backslash, a semicolon or a double quote. Ordinary info strings stay below
// MAX_INFO_STRING (1024) characters, big ones below BIG_INFO_STRING (8192).

// The value of the first key equal to key ignoring case, in one of two
// alternating static buffers; "" when absent or either argument is null.
// An info string of BIG_INFO_STRING characters or more is a drop error.
char *Info_ValueForKey(const char *info, const char *key);
// Removes key's pair (if any) and appends "\key\value" at the end; an empty
// or null value only removes. Refusals (forbidden characters, no room) are
// printed and leave the string as it was after the removal.
void Info_SetValueForKey(char *info, const char *key, const char *value);
void Info_SetValueForKey_Big(char *info, const char *key, const char *value);
// Remove the pair whose key equals key exactly (case-sensitive).
void Info_RemoveKey(char *info, const char *key);
void Info_RemoveKey_Big(char *info, const char *key);
// Reads the next pair at *cursor into key and value (each able to hold the
// whole info string); leaves the cursor on the next backslash or the end.
void Info_NextKeyValue(const char **cursor, char *key, char *value);
// Prints each pair on one line, the key padded to 20 characters.
void Info_Dump(const char *info);

// ---------------------------------------------------------------------------
// Script tokenizer. The cursor is advanced past what was read; it becomes
// null at the end of the text. Tokens live in one static buffer of
// MAX_TOKEN_CHARS bytes, overwritten by the next read.

char *Com_ReadToken(const char **cursor, int allowLineBreaks);
char *Com_ReadNextToken(const char **cursor);  // line breaks allowed
// Reads tokens, counting "{" and "}", until depth is 0 or the text ends.
void Com_SkipBlockAtDepth(const char **cursor, int depth);
// Reads one token; when it opens a block, reads on to the matching "}".
void Com_SkipBlock(const char **cursor);
// Moves the cursor past the next newline, or to the end of the text.
void Com_SkipLine(const char **cursor);
// Removes "//" and "/* */" comments in place; returns the new length
// (0 for null).
int Com_StripComments(char *text);
// The same, leaving the line ends inside "/* */" comments in place, so that
// what follows keeps its line numbers.
int Com_StripCommentsKeepingLines(char *text);

// Conveniences for callers that scan a writable buffer.
inline char *Com_ReadToken(char **cursor, int allowLineBreaks) {
    return Com_ReadToken(const_cast<const char **>(cursor), allowLineBreaks);
}
inline char *Com_ReadNextToken(char **cursor) { return Com_ReadNextToken(const_cast<const char **>(cursor)); }
inline void Com_SkipBlockAtDepth(char **cursor, int depth) {
    Com_SkipBlockAtDepth(const_cast<const char **>(cursor), depth);
}
inline void Com_SkipBlock(char **cursor) { Com_SkipBlock(const_cast<const char **>(cursor)); }
inline void Com_SkipLine(char **cursor) { Com_SkipLine(const_cast<const char **>(cursor)); }
inline void Info_NextKeyValue(char **cursor, char *key, char *value) {
    Info_NextKeyValue(const_cast<const char **>(cursor), key, value);
}

// ---------------------------------------------------------------------------
// Wildcards: '*', '?', and '[a-c]' character sets. 1 when filter matches the
// start of name (trailing characters of name are allowed), else 0.

int Com_WildcardMatch(const char *filter, const char *name, int caseSensitive);
// The same with ':' and '\\' taken as '/' (filter and name cut at 63 chars).
int Com_WildcardMatchPath(const char *filter, const char *name, int caseSensitive);

// ---------------------------------------------------------------------------
// Small utilities

// Hash of at most n characters; used for the user-command key.
int Com_HashString(const char *text, int n);

// A line-edit field of the console and chat lines.
inline constexpr int MAX_EDIT_LINE = 256;
struct editField_t {
    int cursor;
    int scroll;
    int widthInChars;
    char buffer[MAX_EDIT_LINE];
};

// Empties the buffer and sets cursor and scroll to 0; the width is kept.
void EditField_Reset(editField_t *field);

// Math_ClampedAcos is declared in common/mathlib.h.
