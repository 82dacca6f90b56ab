// Info strings: "\key\value" pairs for user, server and system information.
//
// These strings arrive from peers and game modules, so every routine bounds
// its scan by the length limit first and never copies more than the
// destination holds.

#include "common/text.h"

namespace {

// Info_ValueForKey alternates between two result buffers so that two values
// can be used together in one expression.
char valueBuffers[2][BIG_INFO_STRING];
// Flipped before each lookup, so a returned pointer keeps its text through one more
// Info_ValueForKey call and is overwritten by the second. A caller that needs a value for longer
// must copy it.
int valueIndex = 0;

// Longest key and value Info_Dump shows.
constexpr int INFO_DUMP_FIELD_CHARS = 512;
constexpr int INFO_DUMP_KEY_WIDTH = 20;

// Length of text, or limit when text holds limit characters or more.
int BoundedLength(const char *text, int limit) {
    int length = 0;
    while (length < limit && text[length]) length++;
    return length;
}

// Matches keys with their case, unlike Info_ValueForKey, and removes the first match only. From
// "\a\1\b\2", removing "a" leaves "\b\2". A last key without a value ends the scan with the string
// unchanged.
void RemoveKeyWithLimit(char *info, const char *key, int limit, const char *oversizeMessage) {
    if (!info || !key) return;
    if (BoundedLength(info, limit) >= limit) Com_RaiseError(ERRLVL_DROP, "%s", oversizeMessage);
    // Stored keys cannot contain the separator, so such a key could match nothing.
    if (strchr(key, '\\')) return;

    char *s = info;
    for (;;) {
        // Remembers the pair's leading backslash, so that the removal takes the separator along
        // with the key and value.
        char *start = s;
        if (*s == '\\') s++;
        const char *pairKey = s;
        while (*s != '\\') {
            if (!*s) return;
            s++;
        }
        const size_t keyLength = static_cast<size_t>(s - pairKey);
        s++;
        while (*s != '\\' && *s) s++;

        if (strlen(key) == keyLength && strncmp(key, pairKey, keyLength) == 0) {
            // The source and destination overlap, hence memmove; the + 1 moves the terminator too.
            memmove(start, s, strlen(s) + 1);
            return;
        }
        if (!*s) return;
    }
}

// Both forms of the setter, differing only by the limit and the messages.
void SetValueWithLimit(char *info, const char *key, const char *value, int limit, const char *removeMessage,
                       const char *exceededMessage) {
    if (!info || !key) return;
    if (BoundedLength(info, limit) >= limit) Com_RaiseError(ERRLVL_DROP, "Info_SetValueForKey: oversize infostring");

    const char *checkValue = value ? value : "";
    // Rejected before anything is removed, so a refused key or value leaves the old pair in place.
    // A backslash inside either one would shift every later key and value by one field.
    if (strchr(key, '\\') || strchr(checkValue, '\\')) {
        Com_PrintMessage("Can't use keys or values with a \\\n");
        return;
    }
    if (strchr(key, ';') || strchr(checkValue, ';')) {
        Com_PrintMessage("Can't use keys or values with a semicolon\n");
        return;
    }
    if (strchr(key, '"') || strchr(checkValue, '"')) {
        Com_PrintMessage("Can't use keys or values with a \"\n");
        return;
    }

    // The old pair goes first, so its room counts towards the new one and the key is not stored
    // twice. If the new pair is then refused for length, the key stays absent.
    RemoveKeyWithLimit(info, key, limit, removeMessage);
    // A null or empty value is the way to delete a key: the removal above has already done the
    // work.
    if (!value || !*value) return;

    char pair[BIG_INFO_STRING];
    Com_sprintf(pair, limit, "\\%s\\%s", key, value);
    const size_t pairLength = strlen(pair);
    const size_t infoLength = strlen(info);
    // Equality is refused as well, because the terminator needs a place: with a limit of 1024, at
    // most 1023 characters fit.
    if (pairLength + infoLength >= static_cast<size_t>(limit)) {
        Com_PrintMessage("%s", exceededMessage);
        return;
    }
    memcpy(info + infoLength, pair, pairLength + 1);
}

}  // namespace

// Never returns null: a missing key gives "", which looks the same as a key stored with an empty
// value. When a key occurs twice, the first one wins.
char *Info_ValueForKey(const char *info, const char *key) {
    valueIndex ^= 1;
    char *result = valueBuffers[valueIndex];
    result[0] = '\0';
    if (!info || !key) return result;
    if (BoundedLength(info, BIG_INFO_STRING) >= BIG_INFO_STRING) {
        Com_RaiseError(ERRLVL_DROP, "Info_ValueForKey: oversize infostring");
    }

    const char *s = info;
    if (*s == '\\') s++;
    for (;;) {
        const char *pairKey = s;
        while (*s != '\\') {
            if (!*s) return result;
            s++;
        }
        const int keyLength = static_cast<int>(s - pairKey);
        s++;
        const char *pairValue = s;
        while (*s != '\\' && *s) s++;
        const int valueLength = static_cast<int>(s - pairValue);

        // Compare the whole key ignoring case: the same length and no
        // difference within it.
        if (static_cast<int>(strlen(key)) == keyLength && Ko_strncmpnocase(key, pairKey, keyLength) == 0) {
            // The length check at the top keeps the whole string below BIG_INFO_STRING, so any
            // value in it fits the buffer with its terminator.
            memcpy(result, pairValue, static_cast<size_t>(valueLength));
            result[valueLength] = '\0';
            return result;
        }
        if (!*s) return result;
        // Steps over the separator here, so that the next pairKey starts on the key's first
        // character.
        s++;
    }
}

void Info_RemoveKey(char *info, const char *key) {
    RemoveKeyWithLimit(info, key, MAX_INFO_STRING, "Info_RemoveKey: oversize infostring");
}

void Info_RemoveKey_Big(char *info, const char *key) {
    RemoveKeyWithLimit(info, key, BIG_INFO_STRING, "Info_RemoveKey_Big: oversize infostring");
}

void Info_SetValueForKey(char *info, const char *key, const char *value) {
    SetValueWithLimit(info, key, value, MAX_INFO_STRING, "Info_RemoveKey: oversize infostring",
                      "Info string length exceeded\n");
}

void Info_SetValueForKey_Big(char *info, const char *key, const char *value) {
    SetValueWithLimit(info, key, value, BIG_INFO_STRING, "Info_RemoveKey_Big: oversize infostring",
                      "BIG Info string length exceeded\n");
}

// Call repeatedly with the same cursor; an empty key marks the end. With "\a\1\b\2" the first call
// gives "a" and "1" and leaves the cursor on "\b\2". A last key without a value comes back with an
// empty value.
void Info_NextKeyValue(const char **cursor, char *key, char *value) {
    key[0] = '\0';
    value[0] = '\0';
    if (!cursor || !*cursor) return;

    const char *s = *cursor;
    if (*s == '\\') s++;
    char *o = key;
    while (*s != '\\') {
        if (!*s) {
            *o = '\0';
            *cursor = s;
            return;
        }
        *o++ = *s++;
    }
    *o = '\0';
    s++;
    o = value;
    while (*s != '\\' && *s) *o++ = *s++;
    *o = '\0';
    *cursor = s;
}

void Info_Dump(const char *info) {
    if (!info) return;
    const char *s = info;
    if (*s == '\\') s++;
    while (*s) {
        char key[INFO_DUMP_FIELD_CHARS + INFO_DUMP_KEY_WIDTH];
        int length = 0;
        while (*s && *s != '\\') {
            // Characters past the limit are dropped, but s still advances, so the scan stays in
            // step with the pairs.
            if (length < INFO_DUMP_FIELD_CHARS - 1) key[length++] = *s;
            s++;
        }
        while (length < INFO_DUMP_KEY_WIDTH) key[length++] = ' ';
        // Short keys are padded to line the values up; a key of 20 or more characters runs
        // straight into its value.
        key[length] = '\0';

        if (!*s) {
            Com_PrintMessage("%sMISSING VALUE\n", key);
            return;
        }
        s++;

        char value[INFO_DUMP_FIELD_CHARS];
        length = 0;
        while (*s && *s != '\\') {
            if (length < INFO_DUMP_FIELD_CHARS - 1) value[length++] = *s;
            s++;
        }
        value[length] = '\0';
        if (*s) s++;
        Com_PrintMessage("%s%s\n", key, value);
    }
}
