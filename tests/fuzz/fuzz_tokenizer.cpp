// The script tokenizer, comment stripping, block skipping and wildcard
// matching over arbitrary bytes. None of these may read outside the text or
// loop without end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The text as the engine receives it: zero-terminated, in a buffer of
    // exactly its size so that any overread is caught.
    std::vector<char> text(size + 1);
    if (size) memcpy(text.data(), data, size);
    text[size] = '\0';
    const int allowLineBreaks = size ? (data[0] & 1) : 1;

    // Every read consumes at least one character or ends the text, so the
    // number of tokens is bounded by the length.
    const char *cursor = text.data();
    size_t reads = 0;
    while (cursor) {
        const char *token = Com_ReadToken(&cursor, allowLineBreaks);
        if (strlen(token) >= static_cast<size_t>(MAX_TOKEN_CHARS)) __builtin_trap();
        if (cursor && (cursor < text.data() || cursor > text.data() + size)) __builtin_trap();
        if (++reads > 2 * size + 2) __builtin_trap();
    }

    cursor = text.data();
    for (size_t skips = 0; cursor && *cursor; skips++) {
        Com_SkipBlock(&cursor);
        if (skips > size + 1) __builtin_trap();
    }
    cursor = text.data();
    for (size_t lines = 0; cursor && *cursor; lines++) {
        Com_SkipLine(&cursor);
        if (lines > size + 1) __builtin_trap();
    }

    std::vector<char> stripped(text);
    const int length = Com_StripComments(stripped.data());
    if (length < 0 || static_cast<size_t>(length) > size || stripped[static_cast<size_t>(length)] != '\0') {
        __builtin_trap();
    }

    // Wildcards: the text up to its first newline is the filter, the rest the name.
    char *newline = strchr(text.data(), '\n');
    if (newline) {
        *newline = '\0';
        Com_WildcardMatch(text.data(), newline + 1, allowLineBreaks);
        Com_WildcardMatchPath(text.data(), newline + 1, !allowLineBreaks);
    }
    return 0;
}
