// Little-endian records appended to a byte vector, fixed-size names, and
// records patched in place once their offsets are known: what the model
// file writers share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zaln::tools {

class RecordWriter {
public:
    std::vector<uint8_t> bytes;
    int Size() const { return static_cast<int>(bytes.size()); }
    template <class T>
    void Put(const T &value) {
        const auto *p = reinterpret_cast<const uint8_t *>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    // The name cut or padded with zeros to size bytes.
    void Name(const std::string &name, size_t size) {
        std::vector<uint8_t> field(size, 0);
        std::memcpy(field.data(), name.data(), std::min(name.size(), size));
        bytes.insert(bytes.end(), field.begin(), field.end());
    }
    template <class T>
    void At(int offset, const T &value) {
        std::memcpy(bytes.data() + offset, &value, sizeof(T));
    }
};

}  // namespace zaln::tools
