// The script lexer: C-like tokens (strings, literals, numbers, names,
// punctuation) from a text in memory. A token is a fixed record, so reading
// allocates nothing; every read stops at the text's terminating zero.
#include <cfloat>

#include "botlib/bl_local.h"

namespace {

// Longest texts first within each first character is what the lookup
// relies on; the index below is built from this order once.
const scriptPunctuation_t punctuationTable[] = {
    {">>=", P_RSHIFT_ASSIGN}, {"<<=", P_LSHIFT_ASSIGN}, {"...", P_PARMS}, {"##", P_PRECOMPMERGE},
    {"&&", P_LOGIC_AND}, {"||", P_LOGIC_OR}, {">=", P_LOGIC_GEQ}, {"<=", P_LOGIC_LEQ},
    {"==", P_LOGIC_EQ}, {"!=", P_LOGIC_UNEQ}, {"*=", P_MUL_ASSIGN}, {"/=", P_DIV_ASSIGN},
    {"%=", P_MOD_ASSIGN}, {"+=", P_ADD_ASSIGN}, {"-=", P_SUB_ASSIGN}, {"++", P_INC},
    {"--", P_DEC}, {"&=", P_BIN_AND_ASSIGN}, {"|=", P_BIN_OR_ASSIGN}, {"^=", P_BIN_XOR_ASSIGN},
    {">>", P_RSHIFT}, {"<<", P_LSHIFT}, {"->", P_POINTERREF}, {"::", P_CPP1},
    {".*", P_CPP2}, {"*", P_MUL}, {"/", P_DIV}, {"%", P_MOD},
    {"+", P_ADD}, {"-", P_SUB}, {"=", P_ASSIGN}, {"&", P_BIN_AND},
    {"|", P_BIN_OR}, {"^", P_BIN_XOR}, {"~", P_BIN_NOT}, {"!", P_LOGIC_NOT},
    {">", P_LOGIC_GREATER}, {"<", P_LOGIC_LESS}, {".", P_REF}, {",", P_COMMA},
    {";", P_SEMICOLON}, {":", P_COLON}, {"?", P_QUESTIONMARK}, {"(", P_PARENTHESESOPEN},
    {")", P_PARENTHESESCLOSE}, {"{", P_BRACEOPEN}, {"}", P_BRACECLOSE}, {"[", P_SQBRACKETOPEN},
    {"]", P_SQBRACKETCLOSE}, {"\\", P_BACKSLASH}, {"#", P_PRECOMP}, {"$", P_DOLLAR},
    {nullptr, 0},
};
// The closing null entry is left out of the count, so loops up to this bound can read the text of
// what they visit.
constexpr int kNumPunctuations = sizeof(punctuationTable) / sizeof(punctuationTable[0]) - 1;

// Per first character, the entries in the order they are tried: longer
// texts first, equal lengths in table order. The table never changes, so
// one index serves every script.
struct punctuationIndex_t {
    // How many leading slots of the same row in entries are in use. A row has room for the whole
    // table, so building it cannot overrun.
    int count[256];
    const scriptPunctuation_t *entries[256][kNumPunctuations];
};

const punctuationIndex_t &PunctuationIndex() {
    // A function-local static: the lambda runs on the first call and later calls return the
    // finished index.
    static const punctuationIndex_t index = [] {
        punctuationIndex_t ix{};
        for (int i = 0; i < kNumPunctuations; i++) {
            const scriptPunctuation_t *p = &punctuationTable[i];
            const unsigned char c = static_cast<unsigned char>(p->text[0]);
            const size_t length = std::strlen(p->text);
            // Insertion sort by falling length. The >= passes over entries of equal length, which
            // keeps table order among them: '-' ends up as "-=", "--", "->", "-".
            int at = 0;
            while (at < ix.count[c] && std::strlen(ix.entries[c][at]->text) >= length) at++;
            for (int k = ix.count[c]; k > at; k--) ix.entries[c][k] = ix.entries[c][k - 1];
            ix.entries[c][at] = p;
            ix.count[c]++;
        }
        return ix;
    }();
    return index;
}

char baseFolder[64];

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Expects a character that IsHexDigit accepts; whatever is not a digit or a lower-case a to f is
// computed as an upper-case letter. 'f' gives 15.
int HexValue(int c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Formats into a fixed buffer first, so a message over 1023 characters is cut. The line printed is
// where reading stands now, which may be past the line on which the token began.
void Report(scriptText_t *script, int kind, const char *format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    blImport.Print(kind, "file %s, line %d: %s\n", script->name, script->line, text);
}

// Skips blanks and comments; false when the text ends first.
bool ReadWhiteSpace(scriptText_t *script) {
    // A reference, so each step moves the script itself, also when the function returns false.
    const char *&p = script->position;
    for (;;) {
        // The cast keeps bytes above 127 from looking negative and being skipped as blanks. The
        // terminating zero also passes this test, hence the check for it first thing inside.
        while (static_cast<unsigned char>(*p) <= ' ') {
            if (!*p) return false;
            if (*p == '\n') script->line++;
            p++;
        }
        if (p[0] == '/' && p[1] == '/') {
            // Stops on the line end without consuming it, so that the blank loop above counts the
            // line.
            p += 2;
            while (*p && *p != '\n') p++;
            if (!*p) return false;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) {
                if (*p == '\n') script->line++;
                p++;
            }
            if (!*p) return false;
            p += 2;
            continue;
        }
        return true;
    }
}

// The character after a backslash; the read position ends past the escape.
int ReadEscapeCharacter(scriptText_t *script) {
    const char *&p = script->position;
    p++;  // the backslash
    int c;
    switch (*p) {
    case '\\': c = '\\'; break;
    case 'n': c = '\n'; break;
    case 'r': c = '\r'; break;
    case 't': c = '\t'; break;
    case 'v': c = '\v'; break;
    case 'b': c = '\b'; break;
    case 'f': c = '\f'; break;
    case 'a': c = '\a'; break;
    case '\'': c = '\''; break;
    case '"': c = '"'; break;
    case '?': c = '?'; break;
    default:
        // Digits without an x are read in base ten, not octal as in C: \65 and \x41 both give 65.
        if (*p == 'x' || IsDigit(*p)) {
            const bool hex = *p == 'x';
            if (hex) p++;
            // Long runs of digits saturate instead of overflowing.
            int value = 0;
            while (hex ? IsHexDigit(*p) : IsDigit(*p)) {
                value = value * (hex ? 16 : 10) + (hex ? HexValue(*p) : *p - '0');
                // The cap at 256 is enough to tell "too large" from 255, and keeps the next
                // multiplication small. \999 goes 9, 99, 999, is cut to 256, draws the warning and
                // yields 255.
                if (value > 256) value = 256;
                p++;
            }
            if (value > 255) {
                Script_ReportWarning(script, "too large value in escape character");
                value = 255;
            }
            // Returns here because the loop has already moved past the last digit; the p++ below
            // would swallow the character after the escape.
            return value;
        }
        // The character after the backslash is read again as an ordinary one.
        Script_ReportError(script, "unknown escape char");
        // The caller stores this zero inside the token, see Script_CopyToken. Not advancing also
        // matters when the text ends right after the backslash: the position stays on the
        // terminator, where ReadString finds it.
        return 0;
    }
    p++;
    return c;
}

// Reads a quoted text and keeps one pair of quotes around the result, joining adjacent pieces
// unless the flags forbid it: "ab" "cd" becomes "abcd" with subtype 6, the length with quotes. On
// failure the token holds the terminated part read so far.
bool ReadString(scriptText_t *script, scriptToken_t *token, int quote) {
    constexpr int kMaxInside = MAX_TOKEN - 4;  // room for both quotes and the terminator
    const char *&p = script->position;
    token->type = quote == '"' ? TOKEN_STRING : TOKEN_LITERAL;
    int length = 0;
    token->string[length++] = static_cast<char>(*p++);
    for (;;) {
        int c;
        if (*p == '\0') {
            token->string[length] = '\0';
            Script_ReportError(script, "missing trailing quote");
            return false;
        }
        if (*p == '\n') {
            token->string[length] = '\0';
            Script_ReportError(script, "newline inside string %s", token->string);
            return false;
        }
        // With SCRIPT_NO_ESCAPES a backslash is an ordinary character, so a quote right after it
        // closes the string.
        if (*p == '\\' && !(script->flags & SCRIPT_NO_ESCAPES)) {
            c = ReadEscapeCharacter(script);
        } else if (*p == quote) {
            p++;
            if (script->flags & SCRIPT_NO_STRING_JOIN) break;
            // An adjacent string of the same kind continues this one.
            const char *afterQuote = p;
            // Looking for a following piece moves both position and line. Both are put back if
            // none follows, so that the next token gets its own leading blanks and linescrossed.
            const int line = script->line;
            if (ReadWhiteSpace(script) && *p == quote) {
                p++;
                continue;
            }
            p = afterQuote;
            script->line = line;
            break;
        } else {
            c = static_cast<unsigned char>(*p++);
        }
        // length counts the opening quote, so length - 1 is the number of characters inside. The
        // check comes before the store, which leaves room for the closing quote and the
        // terminator.
        if (length - 1 >= kMaxInside) {
            token->string[length] = '\0';
            Script_ReportError(script, "string longer than MAX_TOKEN = %d", MAX_TOKEN);
            return false;
        }
        token->string[length++] = static_cast<char>(c);
    }
    token->string[length++] = static_cast<char>(quote);
    token->string[length] = '\0';
    token->subtype = length;
    return true;
}

// The first character is taken untested, since Script_ReadToken comes here only on a letter or
// underscore. Digits are accepted from the second one on. The subtype of a name is its length.
bool ReadName(scriptText_t *script, scriptToken_t *token) {
    const char *&p = script->position;
    int length = 0;
    token->type = TOKEN_NAME;
    do {
        if (length >= MAX_TOKEN - 1) {
            token->string[length] = '\0';
            Script_ReportError(script, "name longer than MAX_TOKEN = %d", MAX_TOKEN);
            return false;
        }
        token->string[length++] = *p++;
    } while (IsLetter(*p) || IsDigit(*p) || *p == '_');
    token->string[length] = '\0';
    token->subtype = length;
    return true;
}

// Collects the digits and prefix in the token's text, sets the base bits, consumes the suffixes,
// then has Script_TokenNumberValue work out the value from text and bits. A sign is not part of a
// number: -5 reads as '-' and then 5, unless SCRIPT_PRIMITIVE is set.
bool ReadNumber(scriptText_t *script, scriptToken_t *token) {
    const char *&p = script->position;
    int length = 0;
    token->type = TOKEN_NUMBER;
    // Moves one character from script to token, or reports and returns false at the limit, which
    // must leave a byte for the terminator.
    auto store = [&](int limit, const char *message) {
        if (length >= limit) {
            token->string[length] = '\0';
            Script_ReportError(script, message, MAX_TOKEN);
            return false;
        }
        token->string[length++] = *p++;
        return true;
    };
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char *message = "hexadecimal number longer than MAX_TOKEN = %d";
        // The two calls take the prefix, 0 and x, into the text; the value code later skips these
        // two characters.
        if (!store(MAX_TOKEN - 1, message) || !store(MAX_TOKEN - 1, message)) return false;
        while (IsHexDigit(*p)) {
            if (!store(MAX_TOKEN - 1, message)) return false;
        }
        token->subtype = NUMBER_HEX;
    } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        const char *message = "binary number longer than MAX_TOKEN = %d";
        if (!store(MAX_TOKEN - 1, message) || !store(MAX_TOKEN - 1, message)) return false;
        while (*p == '0' || *p == '1') {
            if (!store(MAX_TOKEN - 1, message)) return false;
        }
        token->subtype = NUMBER_BINARY;
    } else {
        // A leading zero means octal unless an 8 or 9 turns up: 017 is octal, 019 is decimal, and
        // a plain 0 is octal with value 0. Dots are collected without counting them; a second one
        // is dealt with when the value is computed.
        const bool leadingZero = *p == '0';
        bool octal = true, isFloat = false;
        while (IsDigit(*p) || *p == '.') {
            if (*p == '.') isFloat = true;
            if (*p == '8' || *p == '9') octal = false;
            if (!store(MAX_TOKEN - 2, "number longer than MAX_TOKEN = %d")) return false;
        }
        token->subtype = leadingZero && octal ? NUMBER_OCTAL : NUMBER_DECIMAL;
        if (isFloat) token->subtype |= NUMBER_FLOAT;
    }
    token->string[length] = '\0';
    // Two rounds accept one L and one U in either order, as in 10UL or 10lu. Suffixes set bits but
    // stay out of the text, which the value code needs to be digits. A repeated letter, or a U
    // after a float, is left for the next token.
    for (int i = 0; i < 2; i++) {
        if ((*p == 'l' || *p == 'L') && !(token->subtype & NUMBER_LONG)) {
            p++;
            token->subtype |= NUMBER_LONG;
        } else if ((*p == 'u' || *p == 'U') && !(token->subtype & (NUMBER_UNSIGNED | NUMBER_FLOAT))) {
            p++;
            token->subtype |= NUMBER_UNSIGNED;
        }
    }
    Script_TokenNumberValue(token);
    if (!(token->subtype & NUMBER_FLOAT)) token->subtype |= NUMBER_INTEGER;
    return true;
}

// Takes the first entry that matches; as longer texts are tried first, ">>=" is not split into
// ">>" and "=". Without a match the position stays put and the caller reports the error.
bool ReadPunctuation(scriptText_t *script, scriptToken_t *token) {
    const char *p = script->position;
    const punctuationIndex_t &ix = PunctuationIndex();
    const unsigned char c = static_cast<unsigned char>(*p);
    // Bounds the match by the script's end, so an entry longer than what remains is passed over.
    const size_t left = static_cast<size_t>(script->end - p);
    for (int i = 0; i < ix.count[c]; i++) {
        const scriptPunctuation_t *punc = ix.entries[c][i];
        const size_t length = std::strlen(punc->text);
        if (length <= left && !std::strncmp(p, punc->text, length)) {
            std::memcpy(token->string, punc->text, length + 1);
            script->position += length;
            token->type = TOKEN_PUNCTUATION;
            token->subtype = punc->number;
            return true;
        }
    }
    return false;
}

// With SCRIPT_PRIMITIVE, takes everything up to a blank, a ';' or the end of the text: "foo(bar);"
// gives "foo(bar)" and then ";". Comment marks and quotes inside the run are kept as plain
// characters.
bool ReadPrimitive(scriptText_t *script, scriptToken_t *token) {
    const char *&p = script->position;
    int length = 0;
    // A lone ';' is a token of its own, so every read moves on.
    do {
        if (length >= MAX_TOKEN - 1) {
            token->string[length] = '\0';
            Script_ReportError(script, "primitive token longer than MAX_TOKEN = %d", MAX_TOKEN);
            return false;
        }
        token->string[length++] = *p++;
    } while (token->string[0] != ';' && static_cast<unsigned char>(*p) > ' ' && *p != ';');
    token->string[length] = '\0';
    token->type = 0;
    token->subtype = 0;
    return true;
}

// Makes one block holding the record and, right behind it, the text plus a terminator, so freeing
// the record frees the text too. The terminator and the flags are not written here: they rely on
// the block being zeroed.
scriptText_t *NewScript(const char *name, int length) {
    // Refuses negative lengths and keeps record, text and terminator together within an int, which
    // the cast below needs.
    if (length < 0 || static_cast<size_t>(length) > INT32_MAX - sizeof(scriptText_t) - 1) return nullptr;
    scriptText_t *script = static_cast<scriptText_t *>(
        BotMem_Cleared(static_cast<int>(sizeof(scriptText_t) + static_cast<size_t>(length) + 1)));
    if (!script) return nullptr;
    Ko_strncpyz(script->name, name, sizeof(script->name));
    script->text = reinterpret_cast<char *>(script + 1);
    script->position = script->text;
    script->previousPosition = script->text;
    script->end = script->text + length;
    script->length = length;
    script->line = 1;
    script->lastLine = 1;
    return script;
}

}  // namespace

void Script_ClearToken(scriptToken_t *token) {
    token->string[0] = '\0';
    token->type = 0;
    token->subtype = 0;
    token->intvalue = 0;
    token->floatvalue = 0;
    token->whitespaceStart = nullptr;
    token->whitespaceEnd = nullptr;
    token->line = 0;
    token->linescrossed = 0;
    token->next = nullptr;
}

// A flat copy: next and the whitespace pointers are taken over as they are, and the latter point
// into the script's text, so they are of use only while that script exists.
void Script_CopyToken(scriptToken_t *to, const scriptToken_t *from) {
    // Only the text's own bytes: most tokens are short. A text cut by an
    // unknown escape's zero keeps what follows it within the subtype.
    size_t length = strnlen(from->string, MAX_TOKEN - 1);
    // For strings and literals the subtype is the full length. "a\qb" is stored as quote, a, zero,
    // q, b, quote: strnlen stops at 2, the subtype says 6, and six bytes are copied. Elsewhere the
    // subtype may be flags or a punctuation number, so it is not used as a length.
    if ((from->type == TOKEN_STRING || from->type == TOKEN_LITERAL) && from->subtype > 0 &&
        static_cast<size_t>(from->subtype) > length && from->subtype < MAX_TOKEN) {
        length = static_cast<size_t>(from->subtype);
    }
    std::memcpy(to->string, from->string, length);
    to->string[length] = '\0';
    to->type = from->type;
    to->subtype = from->subtype;
    to->intvalue = from->intvalue;
    to->floatvalue = from->floatvalue;
    to->whitespaceStart = from->whitespaceStart;
    to->whitespaceEnd = from->whitespaceEnd;
    to->line = from->line;
    to->linescrossed = from->linescrossed;
    to->next = from->next;
}

// Shared by all scripts: later Script_LoadFile calls put this folder before the file name.
void Script_SetBaseFolder(const char *path) { Ko_strncpyz(baseFolder, path, sizeof(baseFolder)); }

scriptText_t *Script_LoadFile(const char *fileName) {
    char path[MAX_SCRIPT_PATH];
    const size_t baseLength = std::strlen(baseFolder);
    // Counts characters without the terminator, hence the >= below. Folder "bots" and file "a.c"
    // want 4 + 1 + 3 = 8, so nine bytes.
    const size_t wanted = (baseLength ? baseLength + 1 : 0) + std::strlen(fileName);
    // A cut path could name another file: too long is not found.
    if (wanted >= sizeof(path)) {
        blImport.Print(BPT_WARNING, "script path too long: %s%s%s\n", baseFolder, baseLength ? "/" : "",
                       fileName);
        return nullptr;
    }
    size_t at = 0;
    if (baseLength) {
        std::memcpy(path, baseFolder, baseLength);
        path[baseLength] = '/';
        at = baseLength + 1;
    }
    // The + 1 brings the name's terminator along: with the lengths above, 8 - 5 + 1 = 4 bytes.
    std::memcpy(path + at, fileName, wanted - at + 1);
    int handle = 0;
    const int length = blImport.FileOpen(path, &handle, BOTLIB_FILE_READ);
    if (!handle) return nullptr;
    // The handle is tested before the length, so a file that opened with a negative length, or for
    // which no memory was found, is still closed.
    scriptText_t *script = length >= 0 ? NewScript(fileName, length) : nullptr;
    if (!script) {
        blImport.FileClose(handle);
        return nullptr;
    }
    blImport.FileRead(script->text, length, handle);
    blImport.FileClose(handle);
    // Comments go before reading, quotes or not; a block comment leaves its
    // line ends, so that messages give the file's own line numbers.
    script->length = Com_StripCommentsKeepingLines(script->text);
    // Stripping can shorten the text, so the end must move with it; Script_AtEnd and
    // ReadPunctuation compare against it.
    script->end = script->text + script->length;
    return script;
}

// Copies the data, so the caller keeps ownership of its buffer. Comments stay in the text and are
// skipped during reading. A zero byte within the data ends the reading there. Null comes back when
// NewScript fails.
scriptText_t *Script_LoadMemory(const char *data, int length, const char *label) {
    scriptText_t *script = NewScript(label, length);
    if (script && length > 0) std::memcpy(script->text, data, static_cast<size_t>(length));
    return script;
}

void Script_Free(scriptText_t *script) { BotMem_Free(script); }

void Script_SetFlags(scriptText_t *script, int flags) { script->flags = flags; }

// Looks at the position alone: with trailing blanks or comments left it still says 0, although the
// next read finds no token.
int Script_AtEnd(const scriptText_t *script) { return script->position >= script->end; }

// Skips blanks, then picks a reader by the first character. Returns 0 both at the end of the text
// and after an error, and a failed read does not rewind, so the position stays where the reader
// stopped.
int Script_ReadToken(scriptText_t *script, scriptToken_t *token) {
    // Noted before the blanks are skipped, so they mark where this whole read began; linescrossed
    // is measured from lastLine.
    script->previousPosition = script->position;
    script->lastLine = script->line;
    // A token is cleared field by field: its text is always terminated by
    // the reader that fills it, so the rest of the record need not be.
    Script_ClearToken(token);
    script->whitespaceStart = script->position;
    token->whitespaceStart = script->position;
    if (script->position >= script->end || !ReadWhiteSpace(script)) return 0;
    script->whitespaceEnd = script->position;
    token->whitespaceEnd = script->position;
    token->line = script->line;
    token->linescrossed = script->line - script->lastLine;

    const char *p = script->position;
    bool ok;
    if (*p == '"' || *p == '\'') {
        ok = ReadString(script, token, *p);
    } else if (IsDigit(*p) || (*p == '.' && IsDigit(p[1]))) {
        ok = ReadNumber(script, token);
    } else if (script->flags & SCRIPT_PRIMITIVE) {
        ok = ReadPrimitive(script, token);
    } else if (IsLetter(*p) || *p == '_') {
        ok = ReadName(script, token);
    } else {
        ok = ReadPunctuation(script, token);
        // The other readers report their own failures; ReadPunctuation just returns false.
        if (!ok) Script_ReportError(script, "can't read token");
    }
    if (!ok) return 0;
    // The script keeps its own copy of the last token that was read successfully; failed reads
    // leave it alone.
    Script_CopyToken(&script->token, token);
    return 1;
}

// Needs a terminated text without suffixes and the base or float bits already set in subtype;
// fills both intvalue and floatvalue.
void Script_TokenNumberValue(scriptToken_t *token) {
    token->intvalue = 0;
    token->floatvalue = 0;
    const char *p = token->string;
    if (token->subtype & NUMBER_FLOAT) {
        // A scale of 0 means that no dot has been seen. For 12.5 the value grows 1, 12, the dot
        // sets scale to 0.1, and 5 adds 0.5; intvalue becomes 12.
        double value = 0, scale = 0;
        bool stopped = false;
        for (; *p; p++) {
            if (*p == '.') {
                if (scale != 0) {
                    // A second dot ends the reading: 1.2.3 gives floatvalue 1.2 and intvalue 0.
                    stopped = true;
                    break;
                }
                scale = 0.1;
            } else if (scale == 0) {
                value = value * 10 + (*p - '0');
                if (value > DBL_MAX / 10) value = DBL_MAX / 10;  // saturate
            } else {
                value += (*p - '0') * scale;
                scale /= 10;
            }
        }
        token->floatvalue = value;
        if (stopped) {
            token->intvalue = 0;
        } else {
            // Converting a double that does not fit uint32_t is undefined in C++, so larger values
            // are clamped first.
            token->intvalue = value >= 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(value);
        }
        return;
    }
    // Unlike floats, whole numbers wrap modulo 2^32: 4294967296 gives 0.
    uint32_t value = 0;
    if (token->subtype & NUMBER_DECIMAL) {
        for (; *p; p++) value = value * 10 + static_cast<uint32_t>(*p - '0');
    } else if (token->subtype & NUMBER_HEX) {
        // Skips the 0x: 0x1F is 1 * 16 + 15 = 31.
        for (p += 2; *p; p++) value = value * 16 + static_cast<uint32_t>(HexValue(*p));
    } else if (token->subtype & NUMBER_OCTAL) {
        // Skips the leading zero: 017 is 1 * 8 + 7 = 15, and a lone 0 leaves no digits and stays
        // 0.
        for (p += 1; *p; p++) value = value * 8 + static_cast<uint32_t>(*p - '0');
    } else if (token->subtype & NUMBER_BINARY) {
        for (p += 2; *p; p++) value = value * 2 + static_cast<uint32_t>(*p - '0');
    }
    token->intvalue = value;
    token->floatvalue = value;
}

// Searches by number, which the index by first character cannot do. The result points to constant
// text and must not be freed.
const char *Script_PunctuationText(int number) {
    for (int i = 0; i < kNumPunctuations; i++) {
        if (punctuationTable[i].number == number) return punctuationTable[i].text;
    }
    return "unknown punctuation";
}

const char *Script_TokenTypeWord(int type) {
    switch (type) {
    case TOKEN_STRING: return "string";
    case TOKEN_LITERAL: return "literal";
    case TOKEN_NUMBER: return "number";
    case TOKEN_NAME: return "name";
    case TOKEN_PUNCTUATION: return "punctuation";
    default: return "unknown type";
    }
}

// If several base bits are set, the last one tested names the base. A hex number with a U suffix
// reads "hex unsigned integer".
void Script_NumberFlagsWords(int subtype, char *buffer, int size) {
    const char *base = "";
    if (subtype & NUMBER_DECIMAL) base = "decimal";
    if (subtype & NUMBER_HEX) base = "hex";
    if (subtype & NUMBER_OCTAL) base = "octal";
    if (subtype & NUMBER_BINARY) base = "binary";
    Com_sprintf(buffer, size, "%s%s%s%s%s", base, (subtype & NUMBER_LONG) ? " long" : "",
                (subtype & NUMBER_UNSIGNED) ? " unsigned" : "", (subtype & NUMBER_FLOAT) ? " float" : "",
                (subtype & NUMBER_INTEGER) ? " integer" : "");
}

// Returns 1 on a mismatch, and only then writes message. For strings, literals and names the type
// alone decides; their subtype is a length and is not compared.
int Script_TokenTypeMismatch(const scriptToken_t *token, int type, int subtype, int foundOnly, char *message,
                             int size) {
    if (token->type != type) {
        Com_sprintf(message, size, "expected a %s, found %s", Script_TokenTypeWord(type), token->string);
        return 1;
    }
    // All wanted bits must be present, but extra ones do no harm: asking for NUMBER_INTEGER
    // accepts 0x1F, asking for NUMBER_FLOAT refuses 12, and a subtype of 0 takes any number.
    if (token->type == TOKEN_NUMBER && (token->subtype & subtype) != subtype) {
        char words[128];
        Script_NumberFlagsWords(subtype, words, sizeof(words));
        Com_sprintf(message, size, "expected %s, found %s", words, token->string);
        return 1;
    }
    if (token->type == TOKEN_PUNCTUATION) {
        if (subtype < 0) {
            Com_sprintf(message, size, "BUG: wrong punctuation subtype");
            return 1;
        }
        if (token->subtype != subtype) {
            if (foundOnly) {
                Com_sprintf(message, size, "found %s", token->string);
            } else {
                Com_sprintf(message, size, "expected %s, found %s", Script_PunctuationText(subtype), token->string);
            }
            return 1;
        }
    }
    return 0;
}

// Reads one token and checks it. The token is consumed even if it does not fit, and token then
// holds what was found.
int Script_NeedTokenType(scriptText_t *script, int type, int subtype, scriptToken_t *token) {
    if (!Script_ReadToken(script, token)) {
        Script_ReportError(script, "couldn't read expected token");
        return 0;
    }
    char message[2 * MAX_TOKEN + 64];
    if (Script_TokenTypeMismatch(token, type, subtype, 0, message, sizeof(message))) {
        // The message contains script text, so it goes through "%s" to keep a percent sign in it
        // from acting as a format.
        Script_ReportError(script, "%s", message);
        return 0;
    }
    return 1;
}

void Script_StripQuotes(char *string) {
    // strlen of the old string equals the remaining characters plus the terminator, so the shift
    // carries the terminator along. The ranges overlap, hence memmove.
    if (*string == '"') std::memmove(string, string + 1, std::strlen(string));
    const size_t length = std::strlen(string);
    // The length is taken again after the shift; a lone quote has become empty by now, and the
    // test avoids indexing before the start. Single quotes around literals are left in place.
    if (length && string[length - 1] == '"') string[length - 1] = '\0';
}

void Script_ReportError(scriptText_t *script, const char *format, ...) {
    // The flag silences the message alone; the calling reader still fails.
    if (script->flags & SCRIPT_NO_ERRORS) return;
    va_list args;
    va_start(args, format);
    Report(script, BPT_ERROR, format, args);
    va_end(args);
}

void Script_ReportWarning(scriptText_t *script, const char *format, ...) {
    // Has its own flag, so warnings can be turned off while errors still print.
    if (script->flags & SCRIPT_NO_WARNINGS) return;
    va_list args;
    va_start(args, format);
    Report(script, BPT_WARNING, format, args);
    va_end(args);
}
