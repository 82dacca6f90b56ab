// The route cache file: the routing caches, visibility rows and waypoints of
// a world, tied to it by its area and cluster counts and the CRCs of three
// lumps, so a later load of the same map skips rebuilding them. The reader
// checks every record against the world; anything that does not fit makes
// routing rebuild and rewrite the file.
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "botlib/bl_aas_local.h"

namespace {

const uint16_t *CrcTable() {
    static uint16_t table[256];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 256; i++) {
            uint16_t crc = static_cast<uint16_t>(i << 8);
            for (int bit = 0; bit < 8; bit++) {
                crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
            }
            table[i] = crc;
        }
        made = true;
    }
    return table;
}

int32_t LumpCrc(int lump) {
    const int64_t bytes = static_cast<int64_t>(aasWorld->count[lump]) * AAS_LUMP_RECORD_SIZE[lump];
    return BotCrc16(static_cast<const unsigned char *>(aasWorld->lump[lump]), static_cast<int>(bytes));
}

// The file beside the world's own; the world loader already refused map
// names whose paths would not fit.
constexpr int kRouteCachePath = MAX_QPATH + 16;
bool RouteCachePath(char (&path)[kRouteCachePath]) {
    return std::snprintf(path, sizeof(path), "maps/%s.rcd", aasWorld->mapname) < MAX_QPATH;
}

class Reader {
public:
    explicit Reader(int handle) : handle_(handle) {}
    bool Read(void *buffer, int64_t length) {
        if (!ok_ || length < 0 || length > INT_MAX) return ok_ = false;
        if (length && blImport.FileRead(buffer, static_cast<int>(length), handle_) != length) ok_ = false;
        return ok_;
    }
    bool ok() const { return ok_; }

private:
    int handle_;
    bool ok_ = true;
};

class Writer {
public:
    explicit Writer(int handle) : handle_(handle) {}
    void Write(const void *buffer, int64_t length) {
        if (!ok_ || !length) return;
        if (length > INT_MAX || blImport.FileWrite(buffer, static_cast<int>(length), handle_) != length) ok_ = false;
    }
    bool ok() const { return ok_; }

private:
    int handle_;
    bool ok_ = true;
};

// For every cluster, the area behind each of its cluster area numbers, so a
// record's reachability offsets can be checked against the areas they
// leave.
std::vector<std::vector<int>> ClusterAreaTable() {
    const int numAreas = aasWorld->count[AASLUMP_AREAS], numClusters = aasWorld->count[AASLUMP_CLUSTERS];
    const aasCluster_t *clusters = AAS_Lump<aasCluster_t>(aasWorld, AASLUMP_CLUSTERS);
    const aasPortal_t *portals = AAS_Lump<aasPortal_t>(aasWorld, AASLUMP_PORTALS);
    std::vector<std::vector<int>> table(static_cast<size_t>(numClusters));
    for (int c = 1; c < numClusters; c++) table[static_cast<size_t>(c)].assign(static_cast<size_t>(clusters[c].numareas), 0);
    auto put = [&](int c, int index, int area) {
        if (c > 0 && c < numClusters && index >= 0 && index < clusters[c].numareas) {
            table[static_cast<size_t>(c)][static_cast<size_t>(index)] = area;
        }
    };
    for (int a = 1; a < numAreas; a++) {
        const aasAreaSettings_t &s = AAS_SETTINGS(aasWorld)[a];
        if (s.cluster > 0) {
            put(s.cluster, s.clusterareanum, a);
        } else if (s.cluster < 0) {
            const aasPortal_t &p = portals[-s.cluster];
            put(p.frontcluster, p.clusterareanum[0], a);
            put(p.backcluster, p.clusterareanum[1], a);
        }
    }
    return table;
}

// 1 when every reached entry's reachability offset lies inside the area it
// leaves.
bool ReachabilitiesFit(const aasRoutingCache_t *cache, const std::vector<int> &areaOf) {
    for (int i = 0; i < cache->numentries; i++) {
        if (!cache->traveltimes[i]) continue;
        const int area = areaOf[static_cast<size_t>(i)];
        if (area <= 0 || cache->reachabilities[i] >= AAS_SETTINGS(aasWorld)[area].numreachableareas) return false;
    }
    return true;
}

// Reads one cache record; none when it does not fit the world (a portal
// cache has an entry per portal, an area cache one per area of its
// cluster, whose goal it must hold) or comes from an older writer whose
// routes to it differ.
aasRoutingCache_t *ReadCacheEntry(Reader &in, bool portalCache, const std::vector<std::vector<int>> &clusterAreas,
                                  const std::vector<int> &portalAreas) {
    int32_t size = 0;
    if (!in.Read(&size, 4)) return nullptr;
    if (size < RC_RECORD_BASE || (size - RC_RECORD_BASE) % 3) return nullptr;
    const int n = (size - RC_RECORD_BASE) / 3;
    const int numAreas = aasWorld->count[AASLUMP_AREAS], numClusters = aasWorld->count[AASLUMP_CLUSTERS];
    if (n > (portalCache ? aasWorld->count[AASLUMP_PORTALS] : numAreas)) return nullptr;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (!in.Read(bytes.data() + 4, size - 4)) return nullptr;
    routeCacheRecord_t record;
    std::memcpy(&record, bytes.data(), sizeof(record));
    if (record.areanum <= 0 || record.areanum >= numAreas) return nullptr;
    if (portalCache) {
        if (n != aasWorld->count[AASLUMP_PORTALS] || record.cluster < 0 || record.cluster >= numClusters) return nullptr;
        // A portal cache towards a doorway from an older writer holds routes
        // to it only through its front cluster (none, or a detour, from
        // beyond its back): the file is rebuilt as though it were not there,
        // so that the next load reads every record.
        if (AAS_SETTINGS(aasWorld)[record.areanum].cluster < 0 && record.routes != RCROUTES_DOORWAY_BOTH_SIDES) {
            return nullptr;
        }
    } else {
        if (record.cluster <= 0 || record.cluster >= numClusters) return nullptr;
        const aasCluster_t &c = AAS_Lump<aasCluster_t>(aasWorld, AASLUMP_CLUSTERS)[record.cluster];
        // The goal must be an area of the cluster or a portal of it.
        const int goalcluster = AAS_SETTINGS(aasWorld)[record.areanum].cluster;
        if (goalcluster < 0) {
            const aasPortal_t &p = AAS_Lump<aasPortal_t>(aasWorld, AASLUMP_PORTALS)[-goalcluster];
            if (p.frontcluster != record.cluster && p.backcluster != record.cluster) return nullptr;
        } else if (goalcluster != record.cluster) {
            return nullptr;
        }
        const int index = AAS_ClusterAreaIndex(record.cluster, record.areanum);
        if (n != c.numareas || index < 0 || index >= c.numareas) return nullptr;
    }
    aasRoutingCache_t *cache = AAS_AllocRoutingCache(n, size + 16);
    cache->time = record.time;
    cache->cluster = record.cluster;
    cache->areanum = record.areanum;
    std::memcpy(cache->origin, record.origin, sizeof(cache->origin));
    cache->starttraveltime = record.starttraveltime;
    cache->travelflags = record.travelflags;
    std::memcpy(cache->traveltimes, bytes.data() + sizeof(record), static_cast<size_t>(n + 2) * 2);
    std::memcpy(cache->reachabilities, bytes.data() + sizeof(record) + static_cast<size_t>(n + 2) * 2,
                static_cast<size_t>(n));
    if (!ReachabilitiesFit(cache, portalCache ? portalAreas : clusterAreas[static_cast<size_t>(record.cluster)])) {
        AAS_FreeRoutingCache(cache);
        return nullptr;
    }
    return cache;
}

void WriteCacheEntry(Writer &out, const aasRoutingCache_t *cache) {
    const int n = cache->numentries;
    routeCacheRecord_t record{};
    record.size = RC_RECORD_BASE + 3 * n;
    record.time = cache->time;
    record.cluster = cache->cluster;
    record.areanum = cache->areanum;
    std::memcpy(record.origin, cache->origin, sizeof(record.origin));
    record.starttraveltime = cache->starttraveltime;
    record.travelflags = cache->travelflags;
    record.routes = RCROUTES_DOORWAY_BOTH_SIDES;
    out.Write(&record, sizeof(record));
    out.Write(cache->traveltimes, static_cast<int64_t>(n + 2) * 2);
    out.Write(cache->reachabilities, n);
}

struct loadedCache_t {
    aasRoutingCache_t *cache;
    bool portal;
};

}  // namespace

uint16_t BotCrc16(const unsigned char *data, int length) {
    const uint16_t *table = CrcTable();
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; i++) {
        crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xff]);
    }
    return crc;
}

int AAS_LoadRouteCache() {
    aasWorld_t *w = aasWorld;
    char path[kRouteCachePath];
    if (!RouteCachePath(path)) return 0;
    int handle = 0;
    blImport.FileOpen(path, &handle, BOTLIB_FILE_READ);
    if (!handle) return 0;
    Reader in(handle);
    routeCacheHeader_t header{};
    if (!in.Read(&header, sizeof(header))) {
        blImport.FileClose(handle);
        return 0;
    }
    if (header.ident != RCID) {
        blImport.FileClose(handle);
        // The single-player program reports a stale file on the engine's
        // console: it is rebuilt, nothing is wrong with the library.
        if constexpr (zaln::kIsSinglePlayer) Com_PrintMessage("%s is not a route cache dump\n", path);
        else blImport.Print(BPT_FATAL, "%s is not a route cache dump\n", path);
        return 0;
    }
    if (header.version != RCVERSION) {
        blImport.FileClose(handle);
        if constexpr (zaln::kIsSinglePlayer) {
            Com_PrintMessage("route cache dump has wrong version %d, should be %d", header.version, RCVERSION);
        } else {
            blImport.Print(BPT_FATAL, "route cache dump has wrong version %d, should be %d", header.version, RCVERSION);
        }
        return 0;
    }
    const int numAreas = w->count[AASLUMP_AREAS];
    if (header.numareas != numAreas || header.numclusters != w->count[AASLUMP_CLUSTERS] ||
        header.areascrc != LumpCrc(AASLUMP_AREAS) || header.clusterscrc != LumpCrc(AASLUMP_CLUSTERS) ||
        header.reachabilitycrc != LumpCrc(AASLUMP_REACHABILITY) || header.numportalcache < 0 ||
        header.numareacache < 0) {
        blImport.FileClose(handle);
        return 0;
    }
    // Everything is read before anything is kept, so a bad record leaves the
    // world as it was.
    std::vector<loadedCache_t> caches;
    // The rows and the waypoints go to the hunk with the routing tables, so
    // they are copied there only once everything has been read.
    std::vector<std::vector<unsigned char>> rows(static_cast<size_t>(numAreas));
    const std::vector<std::vector<int>> clusterAreas = ClusterAreaTable();
    std::vector<int> portalAreas(static_cast<size_t>(w->count[AASLUMP_PORTALS]), 0);
    for (int p = 1; p < w->count[AASLUMP_PORTALS]; p++) {
        portalAreas[static_cast<size_t>(p)] = AAS_Lump<aasPortal_t>(w, AASLUMP_PORTALS)[p].areanum;
    }
    bool ok = true;
    for (int64_t k = 0; ok && k < static_cast<int64_t>(header.numportalcache) + header.numareacache; k++) {
        const bool portal = k < header.numportalcache;
        aasRoutingCache_t *cache = ReadCacheEntry(in, portal, clusterAreas, portalAreas);
        if (!cache) ok = false;
        else caches.push_back({cache, portal});
    }
    for (int a = 0; ok && a < numAreas; a++) {
        int32_t length = 0;
        if (!in.Read(&length, 4) || length < 0 || length > 2 * numAreas || length % 2) {
            ok = false;
            break;
        }
        if (!length) continue;
        rows[static_cast<size_t>(a)].resize(static_cast<size_t>(length));
        ok = in.Read(rows[static_cast<size_t>(a)].data(), length);
    }
    std::vector<float> waypoints(static_cast<size_t>(numAreas) * 3);
    ok = ok && in.Read(waypoints.data(), static_cast<int64_t>(numAreas) * 12);
    blImport.FileClose(handle);
    if (!ok) {
        for (const loadedCache_t &c : caches) AAS_FreeRoutingCache(c.cache);
        return 0;
    }
    for (const loadedCache_t &c : caches) {
        aasRoutingCache_t **list =
            c.portal ? &w->portalcache[c.cache->areanum]
                     : AAS_AreaCacheList(c.cache->cluster, AAS_ClusterAreaIndex(c.cache->cluster, c.cache->areanum));
        AAS_LinkRoutingCache(list, c.cache);
    }
    w->areavisibility = static_cast<unsigned char **>(BotMem_HunkCleared(numAreas ? numAreas * 8 : 1));
    w->areavisibilitySize = static_cast<int *>(BotMem_HunkCleared(numAreas ? numAreas * 4 : 1));
    for (int a = 0; a < numAreas; a++) {
        const std::vector<unsigned char> &row = rows[static_cast<size_t>(a)];
        if (row.empty()) continue;
        w->areavisibility[a] = static_cast<unsigned char *>(BotMem_Hunk(static_cast<int>(row.size())));
        std::memcpy(w->areavisibility[a], row.data(), row.size());
        w->areavisibilitySize[a] = static_cast<int>(row.size());
    }
    w->decompressedvis = static_cast<unsigned char *>(BotMem_HunkCleared(numAreas ? numAreas : 1));
    w->decompressedvisarea = 0;
    w->areawaypoints = static_cast<float(*)[3]>(BotMem_HunkCleared(numAreas ? numAreas * 12 : 1));
    std::memcpy(w->areawaypoints, waypoints.data(), waypoints.size() * sizeof(float));
    return 1;
}

void AAS_SaveRouteCache() {
    aasWorld_t *w = aasWorld;
    const int numAreas = w->count[AASLUMP_AREAS], numClusters = w->count[AASLUMP_CLUSTERS];
    const aasCluster_t *clusters = AAS_Lump<aasCluster_t>(w, AASLUMP_CLUSTERS);
    routeCacheHeader_t header{};
    for (int a = 0; a < numAreas; a++) {
        for (const aasRoutingCache_t *c = w->portalcache[a]; c; c = c->next) header.numportalcache++;
    }
    for (int cl = 1; cl < numClusters; cl++) {
        for (int k = 0; k < clusters[cl].numareas; k++) {
            for (const aasRoutingCache_t *c = w->clusterareacache[w->clusterCacheBase[cl] + k]; c; c = c->next) {
                header.numareacache++;
            }
        }
    }
    char path[kRouteCachePath];
    if (!RouteCachePath(path)) return;
    int handle = 0;
    blImport.FileOpen(path, &handle, BOTLIB_FILE_WRITE);
    if (!handle) {
        blImport.Print(BPT_FATAL, "Unable to open file: %s\n", path);
        return;
    }
    header.ident = RCID;
    header.version = RCVERSION;
    header.numareas = numAreas;
    header.numclusters = numClusters;
    header.areascrc = LumpCrc(AASLUMP_AREAS);
    header.clusterscrc = LumpCrc(AASLUMP_CLUSTERS);
    header.reachabilitycrc = LumpCrc(AASLUMP_REACHABILITY);
    Writer out(handle);
    out.Write(&header, sizeof(header));
    for (int a = 0; a < numAreas; a++) {
        for (const aasRoutingCache_t *c = w->portalcache[a]; c; c = c->next) WriteCacheEntry(out, c);
    }
    for (int cl = 1; cl < numClusters; cl++) {
        for (int k = 0; k < clusters[cl].numareas; k++) {
            for (const aasRoutingCache_t *c = w->clusterareacache[w->clusterCacheBase[cl] + k]; c; c = c->next) {
                WriteCacheEntry(out, c);
            }
        }
    }
    for (int a = 0; a < numAreas; a++) {
        const int32_t length = w->areavisibility && w->areavisibility[a] ? w->areavisibilitySize[a] : 0;
        out.Write(&length, 4);
        if (length) out.Write(w->areavisibility[a], length);
    }
    if (numAreas) out.Write(w->areawaypoints, static_cast<int64_t>(numAreas) * 12);
    blImport.FileClose(handle);
    if (!out.ok()) {
        blImport.Print(BPT_ERROR, "couldn't write %s\n", path);
        return;
    }
    blImport.Print(BPT_MESSAGE, "\nroute cache written to %s\n", path);
}
