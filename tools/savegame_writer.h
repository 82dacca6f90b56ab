// Savegame files as the single-player server game writes them: a word of the
// game's own, the map name in 64 bytes, the server time, then the game's
// body. Tests cut them short or give them another map or time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/record_writer.h"

namespace zaln::tools {

struct SavegameSpec {
    int32_t gameWord = 1;
    std::string mapName = "sample";
    int32_t serverTime = -1;  // negative: the server keeps its own time
    std::vector<uint8_t> body;
};

inline std::vector<uint8_t> WriteSavegame(const SavegameSpec &spec) {
    RecordWriter out;
    out.Put(spec.gameWord);
    out.Name(spec.mapName, 64);
    out.Put(spec.serverTime);
    out.bytes.insert(out.bytes.end(), spec.body.begin(), spec.body.end());
    return out.bytes;
}

// The first `length` bytes of a savegame: a file cut short.
inline std::vector<uint8_t> TruncatedSavegame(const SavegameSpec &spec, size_t length) {
    std::vector<uint8_t> bytes = WriteSavegame(spec);
    if (bytes.size() > length) bytes.resize(length);
    return bytes;
}

}  // namespace zaln::tools
