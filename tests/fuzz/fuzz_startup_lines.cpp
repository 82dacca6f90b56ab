// The start-up split of the joined command line at '+' and line breaks, on
// arbitrary bytes: at most 32 lines, each inside the text, no separator left
// in any line but the last, and the lines joined again with their separators
// give back the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The text up to its first zero byte, in a buffer of exactly its size so
    // that any overread is caught.
    const size_t length = strnlen(reinterpret_cast<const char *>(data), size);
    const std::string original(reinterpret_cast<const char *>(data), length);
    std::vector<char> text(original.begin(), original.end());
    text.push_back('\0');

    char *lines[MAX_STARTUP_LINES + 1] = {};
    const int count = Com_SplitStartupLines(text.data(), lines, MAX_STARTUP_LINES);
    if (count < 1 || count > MAX_STARTUP_LINES || lines[MAX_STARTUP_LINES]) __builtin_trap();

    size_t separators = 0;
    for (char c : original) separators += c == '+' || c == '\n';
    if (static_cast<size_t>(count) != std::min<size_t>(separators + 1, MAX_STARTUP_LINES)) __builtin_trap();

    std::string joined;
    for (int i = 0; i < count; i++) {
        if (lines[i] < text.data() || lines[i] > text.data() + length) __builtin_trap();
        const std::string line(lines[i]);
        if (i + 1 < count && line.find_first_of("+\n") != std::string::npos) __builtin_trap();
        if (i > 0) joined += original[static_cast<size_t>(lines[i] - text.data()) - 1];
        joined += line;
    }
    if (joined != original) __builtin_trap();
    return 0;
}
