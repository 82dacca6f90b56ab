// Route cache files in record form: read from the bytes the bot library
// wrote, changed, and written back byte for byte, for fixtures of files
// that other writers made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "botlib/botlib.h"

namespace zaln::tools {

struct routeCacheEntry_t {
    routeCacheRecord_t record;
    std::vector<uint16_t> traveltimes;      // n + 2
    std::vector<uint8_t> reachabilities;    // n
};

struct routeCacheFile_t {
    routeCacheHeader_t header;
    std::vector<routeCacheEntry_t> portalCaches;
    std::vector<routeCacheEntry_t> areaCaches;
    std::string rest;  // the visibility rows, the waypoints and whatever follows them, as they were
};

// False when the bytes do not hold the header and the records it counts.
bool RouteCache_Read(const std::string &bytes, routeCacheFile_t *out);
// The header's counts are those of the records held.
std::string RouteCache_Bytes(const routeCacheFile_t &file);
// The file as a writer gave it before the records carried their routes
// word: 0 in every record, all else unchanged. Empty when the bytes do not
// read.
std::string RouteCache_AsOlderWriter(const std::string &bytes);

}  // namespace zaln::tools
