// Bounded copies and formatting, case-insensitive comparison, path and
// colour-code helpers, wildcard matching and the string hash.

#include "common/text.h"

#include <cstdint>

namespace {

// va() keeps its results in one ring so that several of them may be used in
// the same expression; a result is overwritten only when the ring wraps.
constexpr int VA_RING_BYTES = 32000;
char vaRing[VA_RING_BYTES];
// Offset where the next result starts. It can reach VA_RING_BYTES itself after a result of 31999
// characters; the wrap test in va() brings it back to 0 before it is used again.
int vaWritePos = 0;

// The longest comparison Ko_strcmpnocase performs.
constexpr int NOCASE_COMPARE_LIMIT = 99999;

// Filter and name copies of Com_WildcardMatchPath.
constexpr int WILDCARD_PATH_CHARS = 64;
// The literal after a '*' in a wildcard filter.
constexpr int WILDCARD_LITERAL_CHARS = 1024;

// Fixed ASCII arithmetic, independent of the locale. Callers pass bytes widened through unsigned
// char, so codes from 128 up come back unchanged.
inline int UpperAscii(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }
inline int LowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

// ---------------------------------------------------------------------------
// Copying and formatting

void Ko_strncpyz(char *destination, const char *source, int size) {
    if (!source) Com_RaiseError(ERRLVL_FATAL, "Ko_strncpyz: NULL src");
    // Com_RaiseError does not return, so the cast below never turns a negative count into a huge
    // size_t.
    if (size < 1) Com_RaiseError(ERRLVL_FATAL, "Ko_strncpyz: destsize < 1");
    // strncpy zero-fills the remainder, which callers that send whole
    // buffers (network and file records) rely on.
    strncpy(destination, source, static_cast<size_t>(size - 1));
    // strncpy writes no terminator when source has size - 1 or more characters. With size 4 and
    // "abcd" it stores "abc", and this line supplies the zero at index 3.
    destination[size - 1] = '\0';
}

void Ko_strcat(char *destination, int size, const char *source) {
    // Measure within the buffer only: an unterminated destination counts as
    // already overflowed instead of being read past its end.
    int length = 0;
    while (length < size && destination[length]) length++;
    if (length >= size) Com_RaiseError(ERRLVL_FATAL, "Ko_strcat: already overflowed");
    // The check above leaves at least one byte here, so the size is valid for Ko_strncpyz. With
    // size 8 and "abcde" in place, 3 bytes remain: two more characters and the terminator. The
    // bytes after the appended text are zeroed too.
    Ko_strncpyz(destination + length, source, size - length);
}

namespace {

// The single-player program formats through a work buffer of this size; a
// result that does not fit is fatal.
constexpr int SPRINTF_WORK_BYTES = 32000;

}  // namespace

int Com_sprintf(char *destination, int size, const char *format, ...) {
    // The branch is fixed at compile time. This one formats aside and then copies, so a null
    // destination is ignored, a formatting failure is fatal and the unused tail of destination is
    // zeroed. The other branch formats straight into destination, leaves the tail alone and turns
    // a formatting failure into an empty string.
    if constexpr (zaln::kIsSinglePlayer) {
        if (!destination) return 0;
        char work[SPRINTF_WORK_BYTES];  // on the stack: the overflow message below formats too
        va_list args;
        va_start(args, format);
        const int full = vsnprintf(work, sizeof(work), format, args);
        va_end(args);
        if (full < 0 || full >= SPRINTF_WORK_BYTES) Com_RaiseError(ERRLVL_FATAL, "Com_sprintf: overflowed bigbuffer");
        if (full >= size) Com_PrintMessage("Com_sprintf: overflow of %i in %i\n", full, size);
        Ko_strncpyz(destination, work, size);  // fatal "destsize < 1" for a size below 1
        // vsnprintf reports the untruncated length, so the result is capped to what was kept: 10
        // characters into size 8 return 7.
        return full < size ? full : size - 1;
    }
    if (!destination || size < 1) return 0;
    va_list args;
    va_start(args, format);
    int full = vsnprintf(destination, static_cast<size_t>(size), format, args);
    va_end(args);
    if (full < 0) {  // encoding error: keep nothing
        destination[0] = '\0';
        return 0;
    }
    // Equality is already an overflow, since the terminator needs a byte: 8 characters into size 8
    // keep 7.
    if (full >= size) {
        Com_PrintMessage("Com_sprintf: overflow of %i in %i\n", full, size);
        return size - 1;
    }
    return full;
}

bool Com_BuildFileName(char *destination, int size, const char *argument, const char *format, ...) {
    if (!destination || size < 1) return false;
    va_list args;
    va_start(args, format);
    const int full = vsnprintf(destination, static_cast<size_t>(size), format, args);
    va_end(args);
    // A negative result (formatting failure) is refused like an overlong name. By now destination
    // may hold a cut name, which is why it is emptied before returning false.
    if (full >= 0 && full < size) return true;
    destination[0] = '\0';
    Com_PrintMessage("The name %s is too long: its file name would be longer than %i characters\n", argument,
                     size - 1);
    return false;
}

char *va(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // A va_list can be walked only once, so the measuring pass uses a copy and leaves args for the
    // real formatting.
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) length = 0;
    if (length >= VA_RING_BYTES) {
        // Com_RaiseError leaves by an exception or ends the program, so args has to be released
        // first.
        va_end(args);
        Com_RaiseError(ERRLVL_DROP, "Attempted to overrun string in call to va()\n");
    }
    // A result is never split across the end of the ring. At offset 31990, 8 characters still fit
    // (31998 is below 31999), while 9 start again at 0. Pointers to results at the start of the
    // ring then see new text.
    if (vaWritePos + length >= VA_RING_BYTES - 1) vaWritePos = 0;
    char *result = vaRing + vaWritePos;
    vsnprintf(result, static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    vaWritePos += length + 1;
    return result;
}

// ---------------------------------------------------------------------------
// Comparison and case

int Ko_strncmpnocase(const char *a, const char *b, int n) {
    // Two null strings count as equal here, whereas Ko_strcmpnocase returns -1 for them.
    if (!a || !b) return a == b ? 0 : -1;
    for (int i = 0; i < n; i++) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) {
            // Folding to upper case also decides the order: 'a' (97) becomes 65 and so sorts
            // before '_' (95).
            ca = UpperAscii(ca);
            cb = UpperAscii(cb);
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        // Both strings end together here, as the characters were found equal; reading on would
        // pass their terminators.
        if (!ca) break;
    }
    return 0;
}

int Ko_strcmpnocase(const char *a, const char *b) {
    if (!a || !b) return -1;
    return Ko_strncmpnocase(a, b, NOCASE_COMPARE_LIMIT);
}

int Ko_strncmpcase(const char *a, const char *b, int n) {
    if (!a || !b) return a == b ? 0 : -1;
    for (int i = 0; i < n; i++) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) break;
    }
    return 0;
}

int Ko_strequalnocase(const char *a, const char *b) {
    if (!a || !b) return a == b ? 0 : -1;
    return Ko_strncmpnocase(a, b, NOCASE_COMPARE_LIMIT) == 0 ? 0 : -1;
}

char *Ko_strtolower(char *text) {
    if (!text) return text;
    for (char *p = text; *p; p++) *p = static_cast<char>(LowerAscii(static_cast<unsigned char>(*p)));
    return text;
}

const char *Ko_strlastchr(const char *text, int character) {
    if (!text) return nullptr;
    const char wanted = static_cast<char>(character);
    const char *last = nullptr;
    for (const char *p = text;; p++) {
        // Tested before the terminator check, so that a search for character 0 finds the
        // terminator.
        if (*p == wanted) last = p;
        if (!*p) break;
    }
    return last;
}

char *Ko_strlastchr(char *text, int character) {
    // The inner cast selects the const overload; without it this function would call itself.
    // Casting the result back is valid because it points into the caller's writable text.
    return const_cast<char *>(Ko_strlastchr(static_cast<const char *>(text), character));
}

// ---------------------------------------------------------------------------
// Paths

const char *Com_SkipDirectory(const char *path) {
    if (!path) return path;
    const char *slash = Ko_strlastchr(path, '/');
    return slash ? slash + 1 : path;
}

char *Com_SkipDirectory(char *path) { return const_cast<char *>(Com_SkipDirectory(static_cast<const char *>(path))); }

void Com_DropExtension(const char *name, char *out) {
    while (*name && *name != '.') *out++ = *name++;
    *out = '\0';
}

void Com_DropExtensionBounded(const char *name, char *out, int size) {
    if (size < 1) return;
    int i = 0;
    if (size >= 2) {
        // The first '.' anywhere ends the copy, even one in a directory: "a.b/c.d" gives "a". The
        // size - 1 limit keeps a byte for the terminator.
        while (i < size - 1 && name[i] && name[i] != '.') {
            out[i] = name[i];
            i++;
        }
    }
    out[i] = '\0';
}

namespace {
// A '.' in the last component, from the end back to (but not including) the
// path's first character.
bool HasExtension(const char *path) {
    // Stopping at '/' keeps dots in directories out: "maps.old/e1" has no extension, "maps/e1.bsp"
    // has one. An empty path starts at -1 and skips the loop.
    for (int i = static_cast<int>(strlen(path)) - 1; i > 0 && path[i] != '/'; i--) {
        if (path[i] == '.') return true;
    }
    return false;
}
}  // namespace

bool Com_BuildFileNameWithExtension(char *destination, int size, const char *argument, const char *extension) {
    // The argument goes through "%s", so a '%' in it is never read as a format.
    if (HasExtension(argument)) return Com_BuildFileName(destination, size, argument, "%s", argument);
    return Com_BuildFileName(destination, size, argument, "%s%s", argument, extension);
}

void Com_EnsureExtension(char *path, int size, const char *extension) {
    if (HasExtension(path)) return;
    // The text is copied aside because path is also the destination, and formatting a buffer into
    // itself is undefined.
    char old[MAX_QPATH];
    Ko_strncpyz(old, path, sizeof(old));
    Com_sprintf(path, size, "%s%s", old, extension);
}

// ---------------------------------------------------------------------------
// Colour codes

char *Ko_StripColorCodes(char *text) {
    if (!text) return text;
    char *in = text;
    char *out = text;
    while (*in) {
        // Writing in place works because out never gets ahead of in. In "^^1" the first '^' is no
        // code, as another '^' follows; it is kept and "^1" is dropped.
        if (Com_IsColorCode(in)) {
            in += 2;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*in);
        if (c >= 32 && c <= 126) *out++ = *in;
        in++;
    }
    *out = '\0';
    return text;
}

int Ko_VisibleLength(const char *text) {
    if (!text) return 0;
    int count = 0;
    while (*text) {
        if (Com_IsColorCode(text)) {
            text += 2;
        } else {
            // Unprintable bytes count here although Ko_StripColorCodes removes them: "a", a tab
            // and "b" count 3, but stripping leaves 2.
            count++;
            text++;
        }
    }
    return count;
}

// ---------------------------------------------------------------------------
// Wildcards

namespace {

// The first occurrence of literal in name, compared in upper case when not
// case-sensitive; null when absent.
const char *FindLiteral(const char *name, const char *literal, int caseSensitive) {
    for (; *name; name++) {
        int i = 0;
        while (literal[i] && name[i]) {
            int a = static_cast<unsigned char>(name[i]);
            int b = static_cast<unsigned char>(literal[i]);
            if (!caseSensitive) {
                a = UpperAscii(a);
                b = UpperAscii(b);
            }
            if (a != b) break;
            i++;
        }
        // Reaching the end of literal means all of it matched. If name ran out first, literal[i]
        // is still set and the search goes on.
        if (!literal[i]) return name;
    }
    return nullptr;
}

// A ']' that ends a set: one not followed by another ']'.
inline bool ClosesSet(const char *p) { return p[0] == ']' && p[1] != ']'; }

}  // namespace

int Com_WildcardMatch(const char *filter, const char *name, int caseSensitive) {
    if (!filter || !name) return 0;
    auto fold = [caseSensitive](char c) {
        int v = static_cast<unsigned char>(c);
        return caseSensitive ? v : UpperAscii(v);
    };

    while (*filter) {
        if (*filter == '*') {
            filter++;
            char literal[WILDCARD_LITERAL_CHARS];
            int length = 0;
            // Collects the plain text after '*' up to the next '*' or '?'. A '[' does not end it,
            // so it is searched for as an ordinary character.
            while (*filter && *filter != '*' && *filter != '?' && length < WILDCARD_LITERAL_CHARS - 1) {
                literal[length++] = *filter++;
            }
            literal[length] = '\0';
            // With no literal, name stays where it is: in "a*?" against "abc", '?' then takes the
            // 'b'. Otherwise matching resumes behind the first occurrence: "m*p1" on "map1.bsp"
            // finds "p1" at index 2 and continues at ".bsp".
            if (length) {
                const char *found = FindLiteral(name, literal, caseSensitive);
                if (!found) return 0;
                name = found + length;
            }
        } else if (*filter == '?') {
            if (!*name) return 0;
            filter++;
            name++;
        } else if (filter[0] == '[' && filter[1] == '[') {
            filter++;
        } else if (*filter == '[') {
            filter++;
            const int c = fold(*name);
            bool found = false;
            while (*filter && !found && !ClosesSet(filter)) {
                // A range needs an end that does not close the set: "[a-c]" accepts a to c, while
                // "[a-]" accepts 'a' or '-'. Both ends are folded like the name's character.
                if (filter[1] == '-' && filter[2] && !ClosesSet(filter + 2)) {
                    if (*name && c >= fold(filter[0]) && c <= fold(filter[2])) found = true;
                    filter += 3;
                } else {
                    if (*name && c == fold(filter[0])) found = true;
                    filter++;
                }
            }
            // At the end of name nothing can set found, so this return also keeps name++ below
            // from passing the terminator.
            if (!found) return 0;
            while (*filter && !ClosesSet(filter)) filter++;
            if (*filter) filter++;  // the closing ']'
            name++;
        } else {
            if (!*name || fold(*filter) != fold(*name)) return 0;
            filter++;
            name++;
        }
    }
    return 1;
}

int Com_WildcardMatchPath(const char *filter, const char *name, int caseSensitive) {
    if (!filter || !name) return 0;
    char f[WILDCARD_PATH_CHARS];
    char n[WILDCARD_PATH_CHARS];
    Ko_strncpyz(f, filter, sizeof(f));
    Ko_strncpyz(n, name, sizeof(n));
    // Separators are unified in both copies, so "maps\a" matches "maps/a"; the caller's strings
    // stay untouched.
    for (char *p = f; *p; p++) {
        if (*p == ':' || *p == '\\') *p = '/';
    }
    for (char *p = n; *p; p++) {
        if (*p == ':' || *p == '\\') *p = '/';
    }
    return Com_WildcardMatch(f, n, caseSensitive);
}

// ---------------------------------------------------------------------------
// Small utilities

int Com_HashString(const char *text, int n) {
    if (!text) return 0;
    // Summed in unsigned arithmetic so that a long text wraps instead of
    // overflowing; the result is the same 32-bit pattern either way.
    uint32_t sum = 0;
    for (int i = 0; i < n && text[i]; i++) {
        // The signed char cast gives bytes above 127 the same negative value whether or not plain
        // char is signed. The weight grows with the position, so "ab" (23303) and "ba" (23302) sum
        // differently.
        sum += static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(text[i]))) * (119u + static_cast<uint32_t>(i));
    }
    const int h = static_cast<int>(sum);
    // Mixes higher bits into the lower ones. For "a" the sum is 97 * 119 = 11543, the shifts give
    // 11 and 0, and the result is 11548.
    return h ^ (h >> 10) ^ (h >> 20);
}

void EditField_Reset(editField_t *field) {
    if (!field) return;
    // Clears the whole array, so no old text remains behind the terminator.
    memset(field->buffer, 0, sizeof(field->buffer));
    field->cursor = 0;
    field->scroll = 0;
}
