/*
 * Parses a route cache image into a header, two record lists and an uninterpreted tail, and joins
 * them again in the same order. Reading moves one cursor forward through the bytes, so each step
 * relies on the one before having taken its exact length. Structures are copied raw, in the host's
 * layout and byte order.
 */
#include "tools/route_cache_writer.h"

#include <cstring>

namespace zaln::tools {
namespace {

class Cursor {
public:
    explicit Cursor(const std::string &bytes) : bytes_(bytes) {}
    bool Take(void *out, size_t length) {
        // at_ never passes the size, so this subtraction cannot wrap, whereas at_ + length could.
        if (length > bytes_.size() - at_) return false;
        std::memcpy(out, bytes_.data() + at_, length);
        at_ += length;
        return true;
    }
    std::string Rest() const { return bytes_.substr(at_); }

private:
    // Held by reference: the string must outlive the cursor.
    const std::string &bytes_;
    size_t at_ = 0;
};

bool ReadEntries(Cursor &in, int32_t count, std::vector<routeCacheEntry_t> *out) {
    for (int32_t k = 0; k < count; k++) {
        routeCacheEntry_t e;
        if (!in.Take(&e.record, sizeof(e.record))) return false;
        // Past the base, each reachability adds three bytes: a 16-bit time and one byte. A size of
        // RC_RECORD_BASE + 12 gives n = 4, hence 6 times (12 bytes) and 4 reachabilities.
        if (e.record.size < RC_RECORD_BASE || (e.record.size - RC_RECORD_BASE) % 3) return false;
        const size_t n = static_cast<size_t>(e.record.size - RC_RECORD_BASE) / 3;
        e.traveltimes.resize(n + 2);
        e.reachabilities.resize(n);
        if (!in.Take(e.traveltimes.data(), 2 * (n + 2)) || !in.Take(e.reachabilities.data(), n)) return false;
        out->push_back(std::move(e));
    }
    return true;
}

void Append(std::string &out, const void *data, size_t length) {
    out.append(static_cast<const char *>(data), length);
}

}  // namespace

// On failure, out keeps whatever was read up to that point.
bool RouteCache_Read(const std::string &bytes, routeCacheFile_t *out) {
    *out = routeCacheFile_t{};
    Cursor in(bytes);
    if (!in.Take(&out->header, sizeof(out->header)) || out->header.numportalcache < 0 ||
        out->header.numareacache < 0) {
        return false;
    }
    if (!ReadEntries(in, out->header.numportalcache, &out->portalCaches) ||
        !ReadEntries(in, out->header.numareacache, &out->areaCaches)) {
        return false;
    }
    out->rest = in.Rest();
    return true;
}

std::string RouteCache_Bytes(const routeCacheFile_t &file) {
    routeCacheHeader_t header = file.header;
    // Taken from the lists, so entries can be added or removed without touching the header.
    header.numportalcache = static_cast<int32_t>(file.portalCaches.size());
    header.numareacache = static_cast<int32_t>(file.areaCaches.size());
    std::string out;
    Append(out, &header, sizeof(header));
    for (const auto *list : {&file.portalCaches, &file.areaCaches}) {
        for (const routeCacheEntry_t &e : *list) {
            Append(out, &e.record, sizeof(e.record));
            Append(out, e.traveltimes.data(), 2 * e.traveltimes.size());
            Append(out, e.reachabilities.data(), e.reachabilities.size());
        }
    }
    return out + file.rest;
}

std::string RouteCache_AsOlderWriter(const std::string &bytes) {
    routeCacheFile_t file;
    if (!RouteCache_Read(bytes, &file)) return "";
    for (auto *list : {&file.portalCaches, &file.areaCaches}) {
        for (routeCacheEntry_t &e : *list) e.record.routes = 0;
    }
    return RouteCache_Bytes(file);
}

}  // namespace zaln::tools
