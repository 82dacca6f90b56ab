// The script tokenizer of shader scripts, entity text, the hunk-usage file
// and the modules: blank-separated words and double-quoted strings, with
// "//" and "/* */" comments skipped.
//
// Bytes are taken as signed characters: everything at or below 32 (control
// characters, the blank, and bytes 128-255) separates tokens.

#include "common/text.h"

namespace {

char tokenBuffer[MAX_TOKEN_CHARS];

inline bool IsBlank(char c) { return static_cast<signed char>(c) <= 32; }

// Skips blanks, noting newlines; null at the end of the text.
const char *SkipBlanks(const char *data, bool *sawNewline) {
    while (IsBlank(*data)) {
        if (!*data) return nullptr;
        if (*data == '\n') *sawNewline = true;
        data++;
    }
    return data;
}

}  // namespace

char *Com_ReadToken(const char **cursor, int allowLineBreaks) {
    tokenBuffer[0] = '\0';
    if (!cursor || !*cursor) return tokenBuffer;

    const char *data = *cursor;
    bool sawNewline = false;
    for (;;) {
        data = SkipBlanks(data, &sawNewline);
        if (!data) {
            *cursor = nullptr;
            return tokenBuffer;
        }
        if (sawNewline && !allowLineBreaks) {
            *cursor = data;
            return tokenBuffer;
        }
        if (data[0] == '/' && data[1] == '/') {
            data += 2;
            while (*data && *data != '\n') data++;
        } else if (data[0] == '/' && data[1] == '*') {
            data += 2;
            while (*data && !(data[0] == '*' && data[1] == '/')) data++;
            if (*data) data += 2;
        } else {
            break;
        }
    }

    int length = 0;
    if (*data == '"') {
        data++;
        while (*data && *data != '"') {
            if (length < MAX_TOKEN_CHARS - 1) tokenBuffer[length++] = *data;
            data++;
        }
        if (*data == '"') data++;  // without a closing quote the cursor stays on the terminator
        tokenBuffer[length] = '\0';
        *cursor = data;
        return tokenBuffer;
    }

    const char *word = data;
    while (!IsBlank(*data)) data++;
    const long wordLength = data - word;
    if (wordLength < MAX_TOKEN_CHARS) {
        memcpy(tokenBuffer, word, static_cast<size_t>(wordLength));
        tokenBuffer[wordLength] = '\0';
    }  // a longer word gives the empty token
    *cursor = data;
    return tokenBuffer;
}

char *Com_ReadNextToken(const char **cursor) { return Com_ReadToken(cursor, 1); }

void Com_SkipBlockAtDepth(const char **cursor, int depth) {
    if (!cursor) return;
    do {
        const char *token = Com_ReadToken(cursor, 1);
        if (token[0] && !token[1]) {
            if (token[0] == '{') {
                depth++;
            } else if (token[0] == '}') {
                depth--;
            }
        }
    } while (depth && *cursor);
}

void Com_SkipBlock(const char **cursor) { Com_SkipBlockAtDepth(cursor, 0); }

void Com_SkipLine(const char **cursor) {
    if (!cursor || !*cursor) return;
    const char *p = *cursor;
    while (*p && *p != '\n') p++;
    if (*p) p++;
    *cursor = p;
}

namespace {
int StripComments(char *text, bool keepLines) {
    if (!text) return 0;
    const char *in = text;
    char *out = text;
    while (*in) {
        if (in[0] == '/' && in[1] == '/') {
            while (*in && *in != '\n') in++;
        } else if (in[0] == '/' && in[1] == '*') {
            // The search for the closing "*/" starts on the opening '/', so
            // "/*/" is a complete comment.
            const char *p = in;
            for (; *p && !(p[0] == '*' && p[1] == '/'); p++) {
                if (keepLines && *p == '\n') *out++ = '\n';
            }
            in = *p ? p + 2 : p;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
    return static_cast<int>(out - text);
}
}  // namespace

int Com_StripComments(char *text) { return StripComments(text, false); }

int Com_StripCommentsKeepingLines(char *text) { return StripComments(text, true); }
