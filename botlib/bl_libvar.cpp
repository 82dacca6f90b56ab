// Library variables: a list of name/value records, newest first.
#include "botlib/bl_local.h"

namespace {

libVar_t *libVars = nullptr;

char *CopyText(const char *text) {
    const size_t length = std::strlen(text);
    char *copy = static_cast<char *>(BotMem_Alloc(static_cast<int>(length + 1)));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// A record with its name in the same block, empty text and value 0, put at
// the head of the list.
libVar_t *LibVar_New(const char *name) {
    const size_t length = std::strlen(name);
    libVar_t *v = static_cast<libVar_t *>(BotMem_Cleared(static_cast<int>(sizeof(libVar_t) + length + 1)));
    v->name = reinterpret_cast<char *>(v + 1);
    std::memcpy(v->name, name, length + 1);
    v->string = CopyText("");
    v->value = 0;
    v->next = libVars;
    libVars = v;
    return v;
}

void LibVar_SetText(libVar_t *v, const char *text) {
    BotMem_Free(v->string);
    v->string = CopyText(text);
    v->value = LibVar_ParseFloat(v->string);
}

}  // namespace

// A small decimal reader of the library's own: digits with at most one
// point; anything else (sign, exponent, a second point) reads as 0.
float LibVar_ParseFloat(const char *text) {
    double value = 0;
    double scale = 0;  // 0 before the point, then 0.1, 0.01, ...
    for (const char *p = text; *p; p++) {
        if (*p >= '0' && *p <= '9') {
            if (scale == 0) {
                value = value * 10 + (*p - '0');
            } else {
                value += (*p - '0') * scale;
                scale /= 10;
            }
        } else if (*p == '.' && scale == 0) {
            scale = 0.1;
        } else {
            return 0;
        }
    }
    return static_cast<float>(value > 3.4e38 ? 3.4e38 : value);
}

libVar_t *LibVar_Find(const char *name) {
    for (libVar_t *v = libVars; v; v = v->next) {
        if (!Ko_strcmpnocase(v->name, name)) return v;
    }
    return nullptr;
}

libVar_t *LibVar_Ensure(const char *name, const char *defaultText) {
    libVar_t *v = LibVar_Find(name);
    if (v) return v;
    v = LibVar_New(name);
    LibVar_SetText(v, defaultText);
    return v;
}

float LibVar_ValueOrDefault(const char *name, const char *defaultText) {
    return LibVar_Ensure(name, defaultText)->value;
}

float LibVar_ReadValue(const char *name) {
    const libVar_t *v = LibVar_Find(name);
    return v ? v->value : 0;
}

const char *LibVar_ReadString(const char *name) {
    const libVar_t *v = LibVar_Find(name);
    return v ? v->string : "";
}

void LibVar_Assign(const char *name, const char *text) {
    libVar_t *v = LibVar_Find(name);
    if (!v) v = LibVar_New(name);
    LibVar_SetText(v, text);
}

void LibVar_ClearAll() {
    while (libVars) {
        libVar_t *next = libVars->next;
        BotMem_Free(libVars->string);
        BotMem_Free(libVars);
        libVars = next;
    }
}
