/*
 * Converts between DemoFile records and the flat bytes of a demo. Encoding puts each record out as
 * sequence, length and message, and DEMO_WriteFile saves that result. Decoding walks the same
 * layout and stops at the first record it cannot take whole, keeping those before it.
 */
#include "tools/demo_writer.h"

#include <fstream>

namespace zaln::tools {

void DEMO_PutWord(std::vector<uint8_t> &out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    // Shifting an unsigned copy fixes the byte order whatever the host's: 258 goes out as 2, 1, 0,
    // 0.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

std::vector<uint8_t> DEMO_Encode(const DemoFile &file) {
    std::vector<uint8_t> out;
    for (const DemoRecord &r : file.records) {
        DEMO_PutWord(out, r.sequence);
        // A declared length changes only the length word, never the bytes after it: 100 declared
        // over a 5-byte message writes 100, then 5 bytes.
        const int64_t length = r.declaredLength == -1 ? static_cast<int64_t>(r.message.size()) : r.declaredLength;
        DEMO_PutWord(out, static_cast<int32_t>(length));
        out.insert(out.end(), r.message.begin(), r.message.end());
    }
    if (file.endMarker) {
        DEMO_PutWord(out, -1);
        DEMO_PutWord(out, -1);
    }
    return out;
}

bool DEMO_WriteFile(const std::string &path, const DemoFile &file) {
    const std::vector<uint8_t> bytes = DEMO_Encode(file);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<DemoRecord> DEMO_Decode(const std::vector<uint8_t> &bytes, bool *ended) {
    auto word = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                                    static_cast<uint32_t>(bytes[at + 2]) << 16 |
                                    static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    std::vector<DemoRecord> records;
    if (ended) *ended = false;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        DemoRecord r;
        r.sequence = word(at);
        const int32_t length = word(at + 4);
        // The length word alone decides the end; the sequence before it is not compared.
        if (length == -1) {
            if (ended) *ended = true;
            break;
        }
        if (length < 0 || at + 8 + static_cast<size_t>(length) > bytes.size()) break;
        r.message.assign(bytes.begin() + static_cast<long>(at + 8), bytes.begin() + static_cast<long>(at + 8 + length));
        records.push_back(std::move(r));
        at += 8 + static_cast<size_t>(length);
    }
    return records;
}

uint32_t DEMO_MoveNumbers(std::vector<DemoRecord> &records, size_t index, int32_t number) {
    // Taken before the loop, which rewrites records[index] too. Moving 5 to 3 gives 4294967294,
    // and a following 6 wraps to 4. An index out of range throws.
    const uint32_t shift = static_cast<uint32_t>(number) - static_cast<uint32_t>(records.at(index).sequence);
    for (DemoRecord &r : records) r.sequence = static_cast<int32_t>(static_cast<uint32_t>(r.sequence) + shift);
    return shift;
}

}  // namespace zaln::tools
