// Demo files byte for byte: records of a 32-bit sequence, a 32-bit length
// and the message bytes, little-endian, closed by two -1 words. The message
// bodies (coded server messages) come from the caller; lengths that lie
// about what follows and files cut short are written as asked, so that
// tests and the fuzzer's seeds can show every way a demo file breaks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zaln::tools {

struct DemoRecord {
    int32_t sequence = 0;
    std::vector<uint8_t> message;
    int64_t declaredLength = -1;   // -1: the message's true length
};

struct DemoFile {
    std::vector<DemoRecord> records;
    bool endMarker = true;   // the two -1 words after the last record
};

// One little-endian 32-bit word.
void DEMO_PutWord(std::vector<uint8_t> &out, int32_t value);
std::vector<uint8_t> DEMO_Encode(const DemoFile &file);
bool DEMO_WriteFile(const std::string &path, const DemoFile &file);
// The records of an encoded file, up to its end marker or its last whole
// record; sets *ended when the end marker was found.
std::vector<DemoRecord> DEMO_Decode(const std::vector<uint8_t> &bytes, bool *ended);
// Moves every record's message number by one amount, modulo 2^32, so that
// records[index] carries number (a recording moved across the wrap of the
// numbers, or below zero); returns the amount.
uint32_t DEMO_MoveNumbers(std::vector<DemoRecord> &records, size_t index, int32_t number);

}  // namespace zaln::tools
