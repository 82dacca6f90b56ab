// The renderer's file-read import over a fuzz input held in memory: each
// read gets a copy of its own with the terminating zero the file services
// add, so that a read past the end is seen.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zaln::test {

struct fuzzFile_t {
    const uint8_t *data = nullptr;
    int size = 0;
};
inline fuzzFile_t fuzzFile;

inline int ServeFuzzFile(void **buffer) {
    if (!buffer) return fuzzFile.size;
    auto *copy = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(fuzzFile.size) + 1));
    std::memcpy(copy, fuzzFile.data, static_cast<size_t>(fuzzFile.size));
    copy[fuzzFile.size] = 0;
    *buffer = copy;
    return fuzzFile.size;
}

inline void FreeFuzzFile(void *buffer) { std::free(buffer); }

}  // namespace zaln::test
