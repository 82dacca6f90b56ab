// Info strings from peers and modules: lookups, changes, removal and the
// pair walk over arbitrary bytes. Oversized strings are refused with a drop
// error, which is a correct answer; a crash or an overflow is not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "tests/shim/shim.h"

namespace {

// A heap buffer of exactly max(text + 1, capacity) bytes holding text.
std::vector<char> Buffer(const std::string &text, size_t capacity) {
    std::vector<char> buffer(text.size() + 1 > capacity ? text.size() + 1 : capacity, '\0');
    memcpy(buffer.data(), text.c_str(), text.size() + 1);
    return buffer;
}

template <class F>
void Refusable(F f) {
    try {
        f();
    } catch (const zaln::EngineError &) {
        // a drop error: the input was refused
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::test::StartCoreInFolder("fuzzinfo");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Errors far apart in time are never escalated to fatal.
    zaln::test::AdvanceTime(1000);

    // Layout: info string, then key and value, separated by zero bytes.
    std::string parts[3];
    size_t part = 0;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0 && part < 2) {
            part++;
            continue;
        }
        parts[part] += static_cast<char>(data[i] ? data[i] : 1);
    }
    const std::string &info = parts[0];
    const char *key = parts[1].c_str();
    const char *value = parts[2].c_str();

    Refusable([&] {
        Info_ValueForKey(info.c_str(), key);
        Info_ValueForKey(info.c_str(), value);
    });

    Refusable([&] {
        std::vector<char> small = Buffer(info, MAX_INFO_STRING);
        Info_SetValueForKey(small.data(), key, value);
        if (strlen(small.data()) >= static_cast<size_t>(MAX_INFO_STRING) && info.size() < MAX_INFO_STRING) __builtin_trap();
        Info_SetValueForKey(small.data(), value, "");
    });

    Refusable([&] {
        std::vector<char> big = Buffer(info, BIG_INFO_STRING);
        Info_SetValueForKey_Big(big.data(), key, value);
        if (strlen(big.data()) >= static_cast<size_t>(BIG_INFO_STRING) && info.size() < BIG_INFO_STRING) __builtin_trap();
        Info_RemoveKey_Big(big.data(), key);
        Info_ValueForKey(big.data(), key);
    });

    // The walk: key and value buffers as large as the whole string.
    {
        std::vector<char> k(info.size() + 1);
        std::vector<char> v(info.size() + 1);
        const char *cursor = info.c_str();
        for (size_t pairs = 0; *cursor; pairs++) {
            const char *before = cursor;
            Info_NextKeyValue(&cursor, k.data(), v.data());
            if (cursor == before || pairs > info.size()) __builtin_trap();
        }
    }

    Info_Dump(info.c_str());
    zaln::test::TakeOutput();
    return 0;
}
