// Parse sessions: the tokenizer of camera files. A small stack of sessions,
// each with its token text, line counter, unget flag and file name; errors
// name the current session's file and line. Only the camera-file loader
// opens sessions, and it closes every session it opened, also when a
// script error unwinds through it.
#include <climits>
#include <cmath>
#include <cfloat>

#include "cameras/cam_local.h"

namespace {

parseSession_t sessions[CAM_MAX_SESSIONS];
int sessionIndex = 0;
parseSession_t *session = &sessions[0];

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Stores one character of the token while there is room; longer tokens are
// read over, not stored.
struct TokenText {
    char *text;
    int length = 0;
    explicit TokenText(char *t) : text(t) { text[0] = '\0'; }
    void Add(char c) {
        if (length < CAM_MAX_TOKEN - 1) text[length++] = c;
    }
    char *End() {
        text[length] = '\0';
        return text;
    }
};

const char *const kOperators[] = {"+=", "-=", "*=", "/=", "&=", "|=", "++", "--",
                                  "&&", "||", "<=", ">=", "==", "!="};

}  // namespace

void Com_BeginParseSession(const char *name) {
    if (sessionIndex >= CAM_MAX_SESSIONS - 1)
        Com_RaiseError(ERRLVL_DROP, "Com_BeginParseSession: session overflow");
    session = &sessions[++sessionIndex];
    session->line = 1;
    Ko_strncpyz(session->name, name ? name : "", sizeof(session->name));
}

void Com_EndParseSession() {
    if (sessionIndex <= 0) Com_RaiseError(ERRLVL_DROP, "Com_EndParseSession: session underflow");
    session = &sessions[--sessionIndex];
}

int Com_ParseSessionDepth() { return sessionIndex; }

void Com_UnwindParseSessions(int depth) {
    if (depth < 0) depth = 0;
    // A session closed by an error may have had a token pushed back; the
    // next file opened in its record must not read it.
    for (; sessionIndex > depth; sessionIndex--) sessions[sessionIndex].unget = 0;
    session = &sessions[sessionIndex];
}

const parseSession_t &Com_CurrentParseSession() { return *session; }

char *Com_ParseExt(char **cursor, int allowLineBreaks) {
    if (!cursor) Com_RaiseError(ERRLVL_DROP, "Com_ParseExt: NULL data_p");
    TokenText token(session->token);
    const char *data = *cursor;
    if (!data) return token.End();

    bool crossedLine = false;
    for (;;) {
        // Blanks: every byte whose signed value is at most 32.
        int c;
        while ((c = static_cast<signed char>(*data)) <= ' ') {
            if (c == 0) {
                *cursor = nullptr;
                return token.End();
            }
            if (c == '\n') {
                session->line++;
                crossedLine = true;
            }
            data++;
        }
        if (crossedLine && !allowLineBreaks) {
            *cursor = const_cast<char *>(data);
            return token.End();
        }
        if (data[0] == '/' && data[1] == '/') {
            while (*data && *data != '\n') data++;
            continue;
        }
        if (data[0] == '/' && data[1] == '*') {
            // The search starts at the opening slash: "/*/" is a whole comment.
            while (*data && !(data[0] == '*' && data[1] == '/')) {
                if (*data == '\n') session->line++;
                data++;
            }
            if (*data) data += 2;
            continue;
        }
        break;
    }

    const int c = static_cast<unsigned char>(*data);
    if (c == '"') {
        data++;
        bool previousInString = false;  // the opening quote is not part of it
        for (;;) {
            const char ch = *data;
            if (ch == '\0') break;  // unterminated: the next read finds the end
            data++;
            if (ch == '\\' && *data == '"') {
                token.Add('\\');
                data++;
                previousInString = false;
                continue;
            }
            if (ch == '"') break;
            if (ch == '\n' && previousInString) session->line++;
            token.Add(ch);
            previousInString = true;
        }
        *cursor = const_cast<char *>(data);
        return token.End();
    }

    if (IsDigit(c) || ((c == '-' || c == '.') && IsDigit(static_cast<unsigned char>(data[1])))) {
        token.Add(*data++);
        while (IsDigit(static_cast<unsigned char>(*data)) || *data == '.') token.Add(*data++);
        if (*data == 'e' || *data == 'E') {
            token.Add(*data++);
            if (*data == '+' || *data == '-') token.Add(*data++);
            // The character after the exponent's letter is taken whatever it is.
            if (*data) token.Add(*data++);
            while (IsDigit(static_cast<unsigned char>(*data))) token.Add(*data++);
        }
        *cursor = const_cast<char *>(data);
        return token.End();
    }

    if (IsLetter(c) || c == '_' || c == '\\' || c == '/') {
        token.Add(*data++);
        for (;;) {
            const int k = static_cast<unsigned char>(*data);
            if (!(IsLetter(k) || IsDigit(k) || k == '_' || k == '/' || k == '\\' || k == ':' || k == '.')) break;
            token.Add(*data++);
        }
        *cursor = const_cast<char *>(data);
        return token.End();
    }

    for (const char *op : kOperators) {
        if (data[0] == op[0] && data[1] == op[1]) {
            token.Add(op[0]);
            token.Add(op[1]);
            *cursor = const_cast<char *>(data + 2);
            return token.End();
        }
    }
    token.Add(*data++);
    *cursor = const_cast<char *>(data);
    return token.End();
}

char *Com_ParseToken(char **cursor) {
    if (session->unget) {
        session->unget = 0;
        return session->token;
    }
    return Com_ParseExt(cursor, 1);
}

char *Com_ParseOnLine(char **cursor) {
    if (session->unget) {
        session->unget = 0;
        return session->token;
    }
    return Com_ParseExt(cursor, 0);
}

float Com_ParseFloat(char **cursor) {
    const char *token = Com_ParseToken(cursor);
    if (!token[0]) return 0;
    return Cam_ReadFloat(token);
}

void MatchToken(char **cursor, const char *expected, int warnOnly) {
    const char *token = Com_ParseToken(cursor);
    if (!std::strcmp(token, expected)) return;
    if (!warnOnly) Com_ScriptError("MatchToken: %s != %s", token, expected);
    Com_ScriptWarning("MatchToken: %s != %s", token, expected);
}

void Com_Parse1DMatrix(char **cursor, int count, float *out) {
    const char *token = Com_ParseToken(cursor);
    if (std::strcmp(token, "(")) Com_ScriptError("MatchToken: %s != %s", token, "(");
    for (int i = 0; i < count; i++) out[i] = Cam_ReadFloat(Com_ParseToken(cursor));
    token = Com_ParseToken(cursor);
    if (std::strcmp(token, ")")) Com_ScriptError("MatchToken: %s != %s", token, ")");
}

char *Com_UngetToken() {
    if (session->unget) Com_ScriptError("UngetToken called twice");
    session->unget = 1;
    return session->token;
}

namespace {

// A script message in a work buffer of its own.
const char *FormatScriptMessage(const char *format, va_list args) {
    static char message[32000];
    vsnprintf(message, sizeof(message), format, args);
    return message;
}

}  // namespace

void Com_ScriptError(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const char *message = FormatScriptMessage(format, args);
    va_end(args);
    Com_RaiseError(ERRLVL_SERVER_DISCONNECT, "File %s, line %i: %s", session->name, session->line, message);
}

void Com_ScriptWarning(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const char *message = FormatScriptMessage(format, args);
    va_end(args);
    Com_PrintMessage("File %s, line %i: %s", session->name, session->line, message);
}

int Cam_TextToInt(const char *text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

float Cam_TextToFloat(const char *text) {
    const double value = std::strtod(text, nullptr);
    // Beyond the float range the value becomes the infinity of its sign.
    if (value > FLT_MAX) return HUGE_VALF;
    if (value < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(value);
}

float Cam_ReadFloat(const char *text) {
    const float value = Cam_TextToFloat(text);
    // An infinity (a number beyond the float range, or "inf") or a NaN
    // would make every view of the path NaN: the file is refused at the
    // line that holds it.
    if (!std::isfinite(value)) Com_ScriptError("%s is not a finite number", text);
    return value;
}

int Cam_FloatToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT_MAX;
    if (value <= -2147483648.0) return INT_MIN;
    return static_cast<int>(value);
}

void Cam_ParseBlock(char **cursor,
                    const std::function<void(const char *key, const char *value, char **cursor)> &keyHandler) {
    MatchToken(cursor, "{", 0);
    for (;;) {
        const char *token = Com_ParseToken(cursor);
        if (!*cursor && !token[0]) break;
        if (!std::strcmp(token, "}")) break;
        if (!std::strcmp(token, "(")) continue;
        Com_UngetToken();
        const std::string key = Com_ParseOnLine(cursor);
        const std::string value = Com_ParseToken(cursor);
        keyHandler(key.c_str(), value.c_str(), cursor);
    }
    Com_UngetToken();
    MatchToken(cursor, "}", 0);
}
