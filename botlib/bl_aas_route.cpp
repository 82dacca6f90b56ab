// Routing: travel times from an area to a goal area through the clusters and
// portals of the current world. Times inside a cluster towards a goal live in
// area caches, times from every portal towards a goal in portal caches; both
// are relaxations over the reversed reachabilities, made on demand and kept
// under a memory budget by dropping the least recently used.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "botlib/be_ai_move.h"
#include "botlib/bl_aas_local.h"

aasRoutingStats_t aasRouting;

// One entry of a relaxation queue.
struct aasRoutingUpdate_t {
    int cluster;
    int areanum;
    float start[3];
    uint16_t tmptraveltime;
    const uint16_t *areatraveltimes;
    int inlist;
    aasRoutingUpdate_t *next, *prev;
};

// The caches that the budget may drop, in the order it drops them: the
// oldest first, and of equal times the first met when the lists are walked
// in order (area caches by cluster and cluster area, portal caches by goal
// area, each list from its head, where the newest cache is). An area cache
// whose goal is a portal is never dropped for the budget and is not kept
// here. Finding the oldest so takes no walk over every list.
struct aasCacheAge_t {
    float time;
    int list;
    int64_t seq;
    aasRoutingCache_t *cache;
    bool operator<(const aasCacheAge_t &o) const {
        if (time != o.time) return time < o.time;
        if (list != o.list) return list < o.list;
        return seq > o.seq;
    }
};
struct aasCacheAges_t {
    std::set<aasCacheAge_t> area, portal;
    int64_t seq = 0;
};

namespace {

// Travel types and their flags; types without a flag of their own are
// invalid.
constexpr int kTypeFlags[32] = {
    TRAVELFLAG_INVALID, TRAVELFLAG_INVALID, 0x2, 0x4, 0x8, 0x10, 0x20, 0x80, 0x100, 0x200, 0x400, 0x800,
    0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x1000000,
    TRAVELFLAG_INVALID, TRAVELFLAG_INVALID, TRAVELFLAG_INVALID, TRAVELFLAG_INVALID, TRAVELFLAG_INVALID,
    TRAVELFLAG_INVALID, TRAVELFLAG_INVALID, TRAVELFLAG_INVALID, TRAVELFLAG_INVALID, TRAVELFLAG_INVALID,
    TRAVELFLAG_INVALID, TRAVELFLAG_INVALID,
};

// The size a cache made here counts against the budget.
int CacheBudgetSize(int n) { return 72 + 3 * n; }

aasAreaSettings_t &Settings(int area) { return AAS_SETTINGS(aasWorld)[area]; }
int NumAreas() { return aasWorld->count[AASLUMP_AREAS]; }
int NumClusters() { return aasWorld->count[AASLUMP_CLUSTERS]; }
int NumPortals() { return aasWorld->count[AASLUMP_PORTALS]; }
const aasCluster_t *Cluster(int c) {
    return c > 0 && c < NumClusters() ? &AAS_Lump<aasCluster_t>(aasWorld, AASLUMP_CLUSTERS)[c] : nullptr;
}
const aasPortal_t &Portal(int p) { return AAS_Lump<aasPortal_t>(aasWorld, AASLUMP_PORTALS)[p]; }
int PortalIndex(int i) { return AAS_Lump<int32_t>(aasWorld, AASLUMP_PORTALINDEX)[i]; }
bool AreaInRange(int area) { return area > 0 && area < NumAreas(); }
bool Disabled(int area) { return (Settings(area).areaflags & AREA_DISABLED) != 0; }

float Distance(const float *a, const float *b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void *Cleared(int64_t count, int64_t size) {
    const int64_t bytes = count * size;
    if (bytes > INT_MAX) return nullptr;
    return BotMem_Cleared(static_cast<int>(bytes ? bytes : 1));
}

// A routing table of the world: it lives as long as the world, so it comes
// from the hunk, as the world's lumps do (the caches come and go on the
// process heap, AAS_AllocRoutingCache).
void *Table(int64_t count, int64_t size) {
    const int64_t bytes = count * size;
    if (bytes > INT_MAX) return nullptr;
    return BotMem_HunkCleared(static_cast<int>(bytes ? bytes : 1));
}

// The row of area times for reachability r of area a (null when the area
// has no incoming links).
const uint16_t *TravelTimeRow(int area, int reach) {
    uint16_t *base = aasWorld->areatraveltimes ? aasWorld->areatraveltimes[area] : nullptr;
    if (!base) return nullptr;
    const int first = Settings(area).firstreachablearea;
    const int numlinks = aasWorld->reversedreachability[area].numlinks;
    return base + static_cast<int64_t>(reach - first) * numlinks;
}
uint16_t RowEntry(const uint16_t *row, int i) { return row ? row[i] : 0; }

// First-in, first-out queue over update entries.
struct UpdateQueue {
    aasRoutingUpdate_t *head = nullptr, *tail = nullptr;
    void Append(aasRoutingUpdate_t *u) {
        if (u->inlist) return;
        u->inlist = 1;
        u->next = nullptr;
        u->prev = tail;
        if (tail) tail->next = u;
        else head = u;
        tail = u;
    }
    aasRoutingUpdate_t *Take() {
        aasRoutingUpdate_t *u = head;
        if (!u) return nullptr;
        head = u->next;
        if (head) head->prev = nullptr;
        else tail = nullptr;
        u->inlist = 0;
        u->next = u->prev = nullptr;
        return u;
    }
};

void ForgetAge(aasRoutingCache_t *cache);

void UnlinkCache(aasRoutingCache_t **list, aasRoutingCache_t *cache) {
    ForgetAge(cache);
    if (cache->prev) cache->prev->next = cache->next;
    else *list = cache->next;
    if (cache->next) cache->next->prev = cache->prev;
}

// A time the set can order: one that is no number is filed as never to be
// dropped, as the walk over the lists never takes it.
float AgeTime(float time) { return std::isnan(time) ? INFINITY : time; }

void ForgetAge(aasRoutingCache_t *cache) {
    aasCacheAges_t *ages = aasWorld->cacheAges;
    if (!ages || cache->ageList < 0) return;
    (cache->agePortal ? ages->portal : ages->area).erase({cache->ageTime, cache->ageList, cache->ageSeq, cache});
    cache->ageList = -1;
}

void FileAge(aasRoutingCache_t *cache, int list, bool portal) {
    aasCacheAges_t *ages = aasWorld->cacheAges;
    cache->ageList = -1;
    if (!ages) return;
    cache->ageList = list;
    cache->agePortal = portal;
    cache->ageTime = AgeTime(cache->time);
    cache->ageSeq = ++ages->seq;
    (portal ? ages->portal : ages->area).insert({cache->ageTime, list, cache->ageSeq, cache});
}

void DropCache(aasRoutingCache_t **list, aasRoutingCache_t *cache) {
    UnlinkCache(list, cache);
    aasRouting.totalCacheSize -= cache->size;
    AAS_FreeRoutingCache(cache);
}

// The relaxation of an area cache towards its goal, into the cache's own
// entries, with the given queue entries (one per area of the world, or at
// least of the cache's cluster). It reads nothing but the world's tables,
// so caches of one world can be relaxed on several threads at once, each
// with entries of its own. Returns the links it looked at: the updates
// the frame counts.
int64_t RelaxAreaCache(aasRoutingCache_t *cache, aasRoutingUpdate_t *updates) {
    aasWorld_t *w = aasWorld;
    const int bad = ~cache->travelflags;
    const aasCluster_t *cluster = Cluster(cache->cluster);
    const int R = cluster->numreachabilityareas;
    const int g = AAS_ClusterAreaIndex(cache->cluster, cache->areanum);
    if (g < 0 || g >= R) return 0;
    int64_t looked = 0;
    aasRoutingUpdate_t *seed = &updates[g];
    seed->areanum = cache->areanum;
    seed->tmptraveltime = static_cast<uint16_t>(static_cast<int>(cache->starttraveltime));
    seed->areatraveltimes = TravelTimeRow(cache->areanum, Settings(cache->areanum).firstreachablearea);
    cache->traveltimes[g] = static_cast<uint16_t>(static_cast<int>(cache->starttraveltime));
    UpdateQueue queue;
    queue.Append(seed);
    while (aasRoutingUpdate_t *cur = queue.Take()) {
        const int X = cur->areanum;
        // The area being expanded decides for all its links at once.
        if (Disabled(X) || (AAS_AreaTravelFlags(X) & bad)) continue;
        int i = 0;
        for (const aasReversedLink_t *link = w->reversedreachability[X].first; link; link = link->next, i++) {
            const botReachability_t &r = AAS_REACH(w)[link->linknum];
            if (AAS_TravelTypeFlag(r.traveltype) & bad) continue;
            const int Y = link->areanum;
            const int ycluster = Settings(Y).cluster;
            if (ycluster > 0 && ycluster != cache->cluster) continue;
            const int y = AAS_ClusterAreaIndex(cache->cluster, Y);
            if (y < 0 || y >= R) continue;
            const int sum = cur->tmptraveltime + RowEntry(cur->areatraveltimes, i) + r.traveltime;
            looked++;
            // Only a damaged file adds up to a time beyond 16 bits; wrapped, it
            // would look shorter, and a cycle of such links would never
            // settle. No route goes through that link.
            if (sum > 0xffff) continue;
            const uint16_t t = static_cast<uint16_t>(sum);
            if (!cache->traveltimes[y] || cache->traveltimes[y] > t) {
                cache->traveltimes[y] = t;
                cache->reachabilities[y] = static_cast<unsigned char>(link->linknum - Settings(Y).firstreachablearea);
                aasRoutingUpdate_t *u = &updates[y];
                u->areanum = Y;
                u->tmptraveltime = t;
                u->areatraveltimes = TravelTimeRow(Y, link->linknum);
                queue.Append(u);
            }
        }
    }
    return looked;
}

// Area caches made ahead of the set-up's queries (CreateAllRoutingCache),
// by (cluster, goal area, travel flags), with the updates each took: the
// query that would make one takes it instead.
struct aasAreaCacheKey_t {
    int cluster, areanum, travelflags;
    bool operator==(const aasAreaCacheKey_t &o) const {
        return cluster == o.cluster && areanum == o.areanum && travelflags == o.travelflags;
    }
};
struct aasAreaCacheKeyHash_t {
    size_t operator()(const aasAreaCacheKey_t &k) const {
        return (static_cast<size_t>(k.cluster) * 73856093u) ^ (static_cast<size_t>(k.areanum) * 19349663u) ^
               (static_cast<size_t>(k.travelflags) * 83492791u);
    }
};
struct aasMadeCache_t {
    aasRoutingCache_t *cache;
    int64_t updates;
};
std::unordered_map<aasAreaCacheKey_t, aasMadeCache_t, aasAreaCacheKeyHash_t> madeAhead;
const aasWorld_t *madeAheadWorld;

// Counts a relaxation's updates for the frame (no count wraps round to let
// caches through again).
void CountFrameUpdates(int64_t updates) {
    aasWorld->frameRoutingUpdates =
        static_cast<int>(std::min<int64_t>(static_cast<int64_t>(aasWorld->frameRoutingUpdates) + updates, INT_MAX));
}

aasRoutingCache_t *NewCache(int cluster, int goal, int travelflags, int numentries,
                             aasRoutingCache_t *made = nullptr) {
    aasRoutingCache_t *cache = made ? made : AAS_AllocRoutingCache(numentries, CacheBudgetSize(numentries));
    cache->cluster = cluster;
    cache->areanum = goal;
    for (int k = 0; k < 3; k++) cache->origin[k] = AAS_AREAS(aasWorld)[goal].center[k];
    cache->starttraveltime = 1;
    cache->travelflags = travelflags;
    aasRouting.totalCacheSize += cache->size;
    return cache;
}

void UpdatePortalRoutingCache(aasRoutingCache_t *cache) {
    aasWorld_t *w = aasWorld;
    aasRouting.portalCacheUpdates++;
    const int numPortals = NumPortals();
    aasRoutingUpdate_t *seed = &w->portalupdate[numPortals];
    seed->cluster = cache->cluster;
    seed->areanum = cache->areanum;
    seed->tmptraveltime = static_cast<uint16_t>(static_cast<int>(cache->starttraveltime));
    const int goalcluster = Settings(cache->areanum).cluster;
    if (goalcluster < 0) cache->traveltimes[-goalcluster] = seed->tmptraveltime;
    UpdateQueue queue;
    queue.Append(seed);
    // A goal in a doorway is reached from either of its clusters. Once the
    // relaxation from it into the cache's cluster has settled, it starts
    // again from it into the cluster on its other side: routes through that
    // side would otherwise find no way to it, or go round to come in from
    // the first. Only a shorter time from that side replaces one found
    // before, so of routes equally short the one found first stays.
    bool farSideSeeded = goalcluster >= 0;
    for (;;) {
        aasRoutingUpdate_t *cur = queue.Take();
        if (!cur) {
            if (farSideSeeded) break;
            farSideSeeded = true;
            const aasPortal_t &portal = Portal(-goalcluster);
            cur = &w->portalupdate[-goalcluster];
            cur->cluster = portal.frontcluster == cache->cluster ? portal.backcluster : portal.frontcluster;
            cur->areanum = cache->areanum;
            cur->tmptraveltime = seed->tmptraveltime;
        }
        aasRoutingCache_t *areacache = AAS_ClusterAreaCache(cur->cluster, cur->areanum, cache->travelflags, 1);
        const aasCluster_t *cluster = Cluster(cur->cluster);
        if (!areacache || !cluster) continue;
        for (int j = 0; j < cluster->numportals; j++) {
            const int p = PortalIndex(cluster->firstportal + j);
            const aasPortal_t &portal = Portal(p);
            if (portal.areanum == cur->areanum) continue;
            const int i = AAS_ClusterAreaIndex(cur->cluster, portal.areanum);
            if (i < 0 || i >= cluster->numreachabilityareas || !areacache->traveltimes[i]) continue;
            // As in the area caches: a time past 16 bits is no route.
            const int sum = areacache->traveltimes[i] + cur->tmptraveltime;
            if (sum + w->portalmaxtraveltimes[p] > 0xffff) continue;
            const uint16_t t = static_cast<uint16_t>(sum);
            if (!cache->traveltimes[p] || cache->traveltimes[p] > t) {
                cache->traveltimes[p] = t;
                cache->reachabilities[p] = areacache->reachabilities[i];
                aasRoutingUpdate_t *u = &w->portalupdate[p];
                u->cluster = portal.frontcluster == cur->cluster ? portal.backcluster : portal.frontcluster;
                u->areanum = portal.areanum;
                u->tmptraveltime = static_cast<uint16_t>(t + w->portalmaxtraveltimes[p]);
                queue.Append(u);
            }
        }
    }
}

aasRoutingCache_t *PortalCache(int goal, int goalcluster, int travelflags) {
    aasRoutingCache_t **list = &aasWorld->portalcache[goal];
    aasRoutingCache_t *cache = *list;
    while (cache && cache->travelflags != travelflags) cache = cache->next;
    if (!cache) {
        cache = NewCache(goalcluster, goal, travelflags, NumPortals());
        AAS_LinkRoutingCache(list, cache);
        UpdatePortalRoutingCache(cache);
    }
    AAS_SetRoutingCacheTime(cache, AAS_WorldTime());
    return cache;
}

// Frees every routing cache of the world.
void FreeAllCaches() {
    aasWorld_t *w = aasWorld;
    if (w->clusterareacache) {
        for (int c = 1; c < NumClusters(); c++) {
            AAS_DropClusterCaches(c);
        }
    }
    AAS_DropPortalCaches();
}

template <typename T>
void FreeBlock(T *&block) {
    BotMem_Free(block);
    block = nullptr;
}

// Checks the cluster numbering that routing indexes by: every area in a
// cluster and every portal side numbered inside its cluster.
bool ClusterNumberingValid() {
    for (int c = 1; c < NumClusters(); c++) {
        const aasCluster_t *cl = Cluster(c);
        if (cl->numareas < 0 || cl->numareas > NumAreas() || cl->numreachabilityareas < 0 ||
            cl->numreachabilityareas > cl->numareas) {
            return false;
        }
    }
    for (int a = 1; a < NumAreas(); a++) {
        const int c = Settings(a).cluster;
        if (c > 0) {
            const aasCluster_t *cl = Cluster(c);
            if (!cl || Settings(a).clusterareanum < 0 || Settings(a).clusterareanum >= cl->numareas) return false;
        } else if (c < 0) {
            const aasPortal_t &p = Portal(-c);
            const aasCluster_t *front = Cluster(p.frontcluster), *back = Cluster(p.backcluster);
            if ((front && (p.clusterareanum[0] < 0 || p.clusterareanum[0] >= front->numareas)) ||
                (back && (p.clusterareanum[1] < 0 || p.clusterareanum[1] >= back->numareas))) {
                return false;
            }
        }
    }
    return true;
}

void BuildReversedReachability() {
    aasWorld_t *w = aasWorld;
    const int numAreas = NumAreas();
    w->reversedreachability = static_cast<aasReversedReach_t *>(Table(numAreas, sizeof(aasReversedReach_t)));
    w->reversedLinks = static_cast<aasReversedLink_t *>(
        Table(w->count[AASLUMP_REACHABILITY], sizeof(aasReversedLink_t)));
    int n = 0;
    for (int a = 1; a < numAreas; a++) {
        const aasAreaSettings_t &s = Settings(a);
        for (int k = 0; k < s.numreachableareas; k++) {
            const int r = s.firstreachablearea + k;
            const int dest = AAS_REACH(w)[r].areanum;
            if (!AreaInRange(dest)) continue;
            // Areas whose runs overlap (a malformed file) name more
            // reachabilities than there are: the rest are not routed.
            if (n == w->count[AASLUMP_REACHABILITY]) return;
            aasReversedLink_t *link = &w->reversedLinks[n++];
            link->linknum = r;
            link->areanum = a;
            link->next = w->reversedreachability[dest].first;
            w->reversedreachability[dest].first = link;
            w->reversedreachability[dest].numlinks++;
        }
    }
}

bool BuildAreaTravelTimes() {
    aasWorld_t *w = aasWorld;
    const int numAreas = NumAreas();
    w->areatraveltimes = static_cast<uint16_t **>(Table(numAreas, sizeof(uint16_t *)));
    for (int a = 1; a < numAreas; a++) {
        const aasAreaSettings_t &s = Settings(a);
        const int numlinks = w->reversedreachability[a].numlinks;
        if (!s.numreachableareas || !numlinks) continue;
        uint16_t *rows = static_cast<uint16_t *>(
            Table(static_cast<int64_t>(s.numreachableareas) * numlinks, sizeof(uint16_t)));
        if (!rows) return false;
        w->areatraveltimes[a] = rows;
        for (int l = 0; l < s.numreachableareas; l++) {
            const botReachability_t &out = AAS_REACH(w)[s.firstreachablearea + l];
            int n = 0;
            for (const aasReversedLink_t *link = w->reversedreachability[a].first; link; link = link->next, n++) {
                rows[static_cast<int64_t>(l) * numlinks + n] = static_cast<uint16_t>(
                    AAS_TravelTimeInArea(a, AAS_REACH(w)[link->linknum].end, out.start));
            }
        }
    }
    return true;
}

void BuildPortalMaxTravelTimes() {
    aasWorld_t *w = aasWorld;
    w->portalmaxtraveltimes = static_cast<uint16_t *>(Table(NumPortals(), sizeof(uint16_t)));
    for (int p = 0; p < NumPortals(); p++) {
        const int area = Portal(p).areanum;
        if (!AreaInRange(area) || !w->areatraveltimes[area]) continue;
        const int64_t entries =
            static_cast<int64_t>(Settings(area).numreachableareas) * w->reversedreachability[area].numlinks;
        uint16_t best = 0;
        for (int64_t k = 0; k < entries; k++) best = std::max(best, w->areatraveltimes[area][k]);
        w->portalmaxtraveltimes[p] = best;
    }
}

// The clusters a route between a start in cluster c and a goal in cluster
// gc is looked up in: a portal at either end counts as part of the other
// end's cluster when it is one of its sides.
void ClustersOfARoute(int *c, int *gc) {
    if (*c < 0 && *gc > 0) {
        const aasPortal_t &p = Portal(-*c);
        if (p.frontcluster == *gc || p.backcluster == *gc) *c = *gc;
    } else if (*c > 0 && *gc < 0) {
        const aasPortal_t &p = Portal(-*gc);
        if (p.frontcluster == *c || p.backcluster == *c) *gc = *c;
    }
}

// The no-entry bits a query adds for the contents of its start and goal:
// 1 for the first kind, 2 for the second.
int NoEntryVariant(int contents) {
    return (contents & AREACONTENTS_NOENTRY ? 1 : 0) | (contents & AREACONTENTS_NOENTRY2 ? 2 : 0);
}
int VariantTravelFlags(int variant) {
    return AAS_DEFAULT_TRAVELFLAGS | (variant & 1 ? TRAVELFLAG_NOENTRY : 0) | (variant & 2 ? TRAVELFLAG_NOENTRY2 : 0);
}

// The caches the set-up's queries towards each goal make in the goal's own
// cluster, made ahead on the row threads: the area caches of one world
// depend on nothing but its tables, so each is one relaxation of its own.
// A query from a start in another cluster makes the goal's portal cache,
// which makes the goal's area cache in its cluster (a doorway's in both of
// its clusters) whatever the frame's count; in the single-player program,
// whose count starts afresh at every query, so does the first query from
// inside the goal's cluster. Which queries run, and the order in which
// caches join their lists, stay the queries' own: a query that makes one of
// these takes it (with the updates it counted) instead of relaxing it
// again, and those no query takes are freed with the step.
void MakeGoalCachesAhead(const std::vector<int> &routing) {
    // The kinds of start: (stored cluster, no-entry bits), with how many
    // areas are of each, and one of them.
    struct startKind_t {
        int cluster, variant, count, area;
    };
    std::vector<startKind_t> kinds;
    for (const int l : routing) {
        const int cluster = Settings(l).cluster, variant = NoEntryVariant(Settings(l).contents);
        auto it = std::find_if(kinds.begin(), kinds.end(),
                               [&](const startKind_t &k) { return k.cluster == cluster && k.variant == variant; });
        if (it == kinds.end()) kinds.push_back({cluster, variant, 1, l});
        else it->count++;
    }
    std::vector<aasAreaCacheKey_t> keys;
    std::unordered_map<aasAreaCacheKey_t, int, aasAreaCacheKeyHash_t> seen;
    for (const int j : routing) {
        const int storedgc = Settings(j).cluster;
        const int goalcluster = storedgc < 0 ? Portal(-storedgc).frontcluster : storedgc;
        // A goal in a doorway: its portal cache also makes its area cache
        // in the cluster behind it.
        const int behind = storedgc < 0 ? Portal(-storedgc).backcluster : 0;
        for (const startKind_t &k : kinds) {
            if (k.count == 1 && k.area == j) continue;  // no start but the goal itself
            const int flags = VariantTravelFlags(k.variant | NoEntryVariant(Settings(j).contents));
            int c = k.cluster, gc = storedgc;
            ClustersOfARoute(&c, &gc);
            aasAreaCacheKey_t wanted[2];
            int count = 0;
            if (c > 0 && c == gc) {
                if constexpr (!zaln::kIsSinglePlayer) continue;
                wanted[count++] = {c, j, flags};
            } else {
                wanted[count++] = {goalcluster, j, flags};
                if (behind) wanted[count++] = {behind, j, flags};
            }
            for (int n = 0; n < count; n++) {
                const aasAreaCacheKey_t &key = wanted[n];
                if (!AAS_AreaCacheList(key.cluster, AAS_ClusterAreaIndex(key.cluster, j))) continue;
                if (seen.emplace(key, 0).second) keys.push_back(key);
            }
        }
    }
    const int threads = AAS_RowThreadCount();
    std::vector<std::vector<aasRoutingUpdate_t>> updates(static_cast<size_t>(threads));
    std::vector<aasMadeCache_t> made(keys.size(), aasMadeCache_t{nullptr, 0});
    madeAheadWorld = aasWorld;
    try {
        AAS_RunRowsOnThreads(static_cast<int>(keys.size()), threads, [&](int worker, int index) {
            std::vector<aasRoutingUpdate_t> &own = updates[static_cast<size_t>(worker)];
            if (own.empty()) own.assign(static_cast<size_t>(NumAreas()), aasRoutingUpdate_t{});
            const aasAreaCacheKey_t &key = keys[static_cast<size_t>(index)];
            const int n = Cluster(key.cluster)->numareas;
            aasRoutingCache_t *cache = AAS_AllocRoutingCache(n, CacheBudgetSize(n));
            cache->cluster = key.cluster;
            cache->areanum = key.areanum;
            cache->starttraveltime = 1;
            cache->travelflags = key.travelflags;
            made[static_cast<size_t>(index)] = {cache, RelaxAreaCache(cache, own.data())};
        });
    } catch (...) {
        for (const aasMadeCache_t &m : made) AAS_FreeRoutingCache(m.cache);
        throw;
    }
    for (size_t k = 0; k < keys.size(); k++) madeAhead.emplace(keys[k], made[k]);
}

// Frees the caches made ahead that no query took.
void ForgetCachesMadeAhead() {
    for (const auto &entry : madeAhead) AAS_FreeRoutingCache(entry.second.cache);
    madeAhead.clear();
    madeAheadWorld = nullptr;
}

// The set-up's queries: a route for every routing area as goal from every
// other as start, both in area order, goal outermost. Only the caches the
// queries make are kept, not their answers. A query towards a goal takes
// the same caches as any earlier one towards it from a start of the same
// kind (same cluster or portal, same no-entry flags, the same answer from
// inside the goal's cluster): once such a query has made no cache, every
// later one of its kind would make none either (caches are only added
// during this step, the world time stays, and in the multiplayer programs a
// cache refused for the frame stays refused), so it is not asked again.
// Nor is a query whose goal's area cache in the start's cluster is missing
// and would be refused for the frame: it ends there, having done nothing.
// The caches made, their order and their contents are those of asking every
// pair.
void AskEveryPairOnce(const std::vector<int> &routing) {
    aasWorld_t *w = aasWorld;
    const int numPortals = NumPortals();
    // The kinds of start, (stored cluster, no-entry bits), and each area's.
    struct startKind_t {
        int cluster, variant;
    };
    std::vector<startKind_t> startKinds;
    std::vector<int> startKindOf(routing.size());
    for (size_t n = 0; n < routing.size(); n++) {
        const aasAreaSettings_t &s = Settings(routing[n]);
        const startKind_t kind = {s.cluster, NoEntryVariant(s.contents)};
        auto it = std::find_if(startKinds.begin(), startKinds.end(), [&](const startKind_t &k) {
            return k.cluster == kind.cluster && k.variant == kind.variant;
        });
        startKindOf[n] = static_cast<int>(it - startKinds.begin());
        if (it == startKinds.end()) startKinds.push_back(kind);
    }
    // What a query towards the current goal from a start of each kind
    // looks at: its flags' variant, the cluster it is routed in when both
    // ends share one (0: none), the goal's area cache there, and the
    // number of that cluster's routing areas (or of the start's own cluster).
    struct towardsGoal_t {
        int variant, cluster, routingAreas;
        const aasRoutingCache_t *cache;
    };
    std::vector<towardsGoal_t> towards(startKinds.size());
    auto lookAtGoal = [&](int j) {
        const int goalVariant = NoEntryVariant(Settings(j).contents);
        for (size_t k = 0; k < startKinds.size(); k++) {
            towardsGoal_t &t = towards[k];
            t.variant = startKinds[k].variant | goalVariant;
            int c = startKinds[k].cluster, gc = Settings(j).cluster;
            ClustersOfARoute(&c, &gc);
            t.cluster = c > 0 && c == gc ? c : 0;
            t.cache = nullptr;
            if (t.cluster) {
                aasRoutingCache_t **list = AAS_AreaCacheList(c, AAS_ClusterAreaIndex(c, j));
                const int flags = VariantTravelFlags(t.variant);
                for (const aasRoutingCache_t *cache = list ? *list : nullptr; cache; cache = cache->next) {
                    if (cache->travelflags == flags) {
                        t.cache = cache;
                        break;
                    }
                }
                t.routingAreas = Cluster(c)->numreachabilityareas;
            } else {
                t.routingAreas = startKinds[k].cluster > 0 ? Cluster(startKinds[k].cluster)->numreachabilityareas : 0;
            }
        }
    };
    const int kinds = (numPortals + NumClusters() + 1) * 4 * 4;
    std::vector<int> doneForGoal(static_cast<size_t>(kinds), 0);
    auto made = [] { return aasRouting.areaCacheUpdates + aasRouting.portalCacheUpdates; };
    for (const int j : routing) {
        lookAtGoal(j);
        for (size_t n = 0; n < routing.size(); n++) {
            const int l = routing[n];
            if (l == j) continue;
            const startKind_t &start = startKinds[static_cast<size_t>(startKindOf[n])];
            const towardsGoal_t &t = towards[static_cast<size_t>(startKindOf[n])];
            // The answer: 0 not routed in one cluster; 1 and 2 no time and a
            // time there; 3 the start's index is none the routes use.
            int answer = 0;
            bool known = true;
            if (t.cluster) {
                if (!t.cache) {
                    if (w->frameRoutingUpdates > AAS_MAX_FRAME_ROUTING_UPDATES) {
                        if constexpr (zaln::kIsSinglePlayer) w->frameRoutingUpdates = 0;
                        continue;
                    }
                    known = false;
                } else {
                    const int i = start.cluster > 0 ? Settings(l).clusterareanum : AAS_ClusterAreaIndex(t.cluster, l);
                    answer = i < 0 || i >= t.routingAreas ? 3 : t.cache->traveltimes[i] ? 2 : 1;
                }
            } else if (start.cluster > 0) {
                const int i = Settings(l).clusterareanum;
                answer = i < 0 || i >= t.routingAreas ? 3 : 0;
            }
            const int kind = ((start.cluster + numPortals) * 4 + t.variant) * 4 + answer;
            if (known && doneForGoal[static_cast<size_t>(kind)] == j) continue;
            const int before = made();
            // The start point would change nothing but the answer.
            int time, reach;
            AAS_AreaTravelTimeToGoalArea(l, nullptr, j, AAS_DEFAULT_TRAVELFLAGS, &time, &reach);
            if (made() == before) {
                if (known) doneForGoal[static_cast<size_t>(kind)] = j;
            } else {
                lookAtGoal(j);
            }
            // The single-player program lifts the per-frame cache limit here,
            // so that the written file holds every cache.
            if constexpr (zaln::kIsSinglePlayer) w->frameRoutingUpdates = 0;
        }
    }
}

void CreateAllRoutingCache() {
    aasWorld_t *w = aasWorld;
    w->initialized = 1;
    AAS_CreateVisibility();
    blImport.Print(BPT_MESSAGE, "AAS_CreateAllRoutingCache\n");
    const int numAreas = NumAreas();
    for (int a = 1; a < numAreas; a++) {
        const aasAreaSettings_t &s = Settings(a);
        if constexpr (zaln::kIsSinglePlayer) {
            if (!AAS_AreaReachability(a)) continue;  // a disabled area is no routing area
        }
        for (int k = 0; k < s.numreachableareas; k++) {
            if (AAS_TravelTypeFlag(AAS_REACH(w)[s.firstreachablearea + k].traveltype) & AAS_DEFAULT_TRAVELFLAGS) {
                Settings(a).areaflags |= AREA_ROUTECACHED;
                break;
            }
        }
    }
    std::vector<int> routing;
    for (int a = 1; a < numAreas; a++) {
        if (Settings(a).areaflags & AREA_ROUTECACHED) routing.push_back(a);
    }
    struct forgetMadeAhead_t {
        ~forgetMadeAhead_t() { ForgetCachesMadeAhead(); }
    } forget;
    MakeGoalCachesAhead(routing);
    AskEveryPairOnce(routing);
    w->initialized = 0;
}

}  // namespace

void AAS_LinkRoutingCache(aasRoutingCache_t **list, aasRoutingCache_t *cache) {
    cache->prev = nullptr;
    cache->next = *list;
    if (*list) (*list)->prev = cache;
    *list = cache;
    aasWorld_t *w = aasWorld;
    cache->ageList = -1;
    if (w->portalcache && list >= w->portalcache && list < w->portalcache + NumAreas()) {
        FileAge(cache, static_cast<int>(list - w->portalcache), true);
    } else if (w->clusterareacache && Settings(cache->areanum).cluster >= 0) {
        FileAge(cache, static_cast<int>(list - w->clusterareacache), false);
    }
}

void AAS_SetRoutingCacheTime(aasRoutingCache_t *cache, float time) {
    cache->time = time;
    if (cache->ageList < 0 || AgeTime(time) == cache->ageTime) return;
    aasCacheAges_t *ages = aasWorld->cacheAges;
    std::set<aasCacheAge_t> &set = cache->agePortal ? ages->portal : ages->area;
    auto node = set.extract({cache->ageTime, cache->ageList, cache->ageSeq, cache});
    cache->ageTime = AgeTime(time);
    node.value().time = cache->ageTime;
    set.insert(std::move(node));
}

aasRoutingCache_t **AAS_AreaCacheList(int cluster, int clusterareanum) {
    const aasCluster_t *c = Cluster(cluster);
    if (!c || !aasWorld->clusterareacache || clusterareanum < 0 || clusterareanum >= c->numareas) return nullptr;
    return &aasWorld->clusterareacache[aasWorld->clusterCacheBase[cluster] + clusterareanum];
}

int AAS_SaturateTime(double t) {
    if (std::isnan(t) || t >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (t <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(t);
}

int AAS_TravelTypeFlag(int type) {
    const unsigned t = static_cast<unsigned>(type);
    if (t > 31) return TRAVELFLAG_INVALID;
    return aasWorld->routingReady ? aasWorld->travelflagfortype[t] : kTypeFlags[t];
}

int AAS_AreaTravelFlags(int areanum) {
    const int contents = Settings(areanum).contents;
    if (contents & AREACONTENTS_WATER) return TRAVELFLAG_WATER;
    if (contents & AREACONTENTS_SLIME) return TRAVELFLAG_SLAG;
    if (contents & AREACONTENTS_LAVA) return TRAVELFLAG_LAVA;
    int flags = TRAVELFLAG_AIR;
    if (contents & AREACONTENTS_NOENTRY2) flags |= TRAVELFLAG_NOENTRY2;
    if (contents & AREACONTENTS_NOENTRY) flags |= TRAVELFLAG_NOENTRY;
    return flags;
}

int AAS_TravelTimeInArea(int areanum, const float *start, const float *end) {
    const aasAreaSettings_t &s = Settings(areanum);
    float d = Distance(start, end);
    d = d * static_cast<float>(s.groundsteepness * 19 + 1.0);
    if (!(s.presencetype & PRES_NORMAL)) d = d * 1.3f;
    else if (!(s.areaflags & AREA_LIQUID)) d = d * 0.33f;
    // The single-player program takes the time up to the next hundredth.
    if constexpr (zaln::kIsSinglePlayer) d = std::ceil(d);
    const int t = AAS_SaturateTime(d);
    return t <= 0 ? 1 : t;
}

int AAS_ClusterAreaIndex(int cluster, int areanum) {
    const int areacluster = Settings(areanum).cluster;
    if (areacluster >= 0) return Settings(areanum).clusterareanum;
    const aasPortal_t &p = Portal(-areacluster);
    return p.frontcluster == cluster ? p.clusterareanum[0] : p.clusterareanum[1];
}

// Routing caches come from the process heap, not the engine's zone: a
// route cache file holds every cache of its level, which on a big level is
// far more than any zone, and the set-up keeps every cache it makes until
// the file is written. The budget still holds what routing makes later.
aasRoutingCache_t *AAS_AllocRoutingCache(int numentries, int size) {
    const size_t bytes = sizeof(aasRoutingCache_t) + (static_cast<size_t>(numentries) + 2) * 2 +
                         static_cast<size_t>(numentries);
    aasRoutingCache_t *cache = static_cast<aasRoutingCache_t *>(std::calloc(1, bytes));
    if (!cache) Com_RaiseError(ERRLVL_FATAL, "AAS_AllocRoutingCache: no memory for %zu bytes", bytes);
    cache->size = size;
    cache->ageList = -1;
    cache->numentries = numentries;
    cache->traveltimes = reinterpret_cast<uint16_t *>(cache + 1);
    cache->reachabilities = reinterpret_cast<unsigned char *>(cache->traveltimes + numentries + 2);
    return cache;
}

void AAS_FreeRoutingCache(aasRoutingCache_t *cache) { std::free(cache); }

aasRoutingCache_t *AAS_ClusterAreaCache(int cluster, int goalarea, int travelflags, int force) {
    const int index = AAS_ClusterAreaIndex(cluster, goalarea);
    aasRoutingCache_t **list = AAS_AreaCacheList(cluster, index);
    if (!list) return nullptr;
    aasRoutingCache_t *cache = *list;
    while (cache && cache->travelflags != travelflags) cache = cache->next;
    if (!cache) {
        if (!force && aasWorld->frameRoutingUpdates > AAS_MAX_FRAME_ROUTING_UPDATES) return nullptr;
        aasRouting.areaCacheUpdates++;
        const auto ahead = madeAheadWorld == aasWorld ? madeAhead.find({cluster, goalarea, travelflags}) : madeAhead.end();
        if (ahead != madeAhead.end()) {
            // Made by the same relaxation: its entries and its updates.
            cache = NewCache(cluster, goalarea, travelflags, Cluster(cluster)->numareas, ahead->second.cache);
            CountFrameUpdates(ahead->second.updates);
            madeAhead.erase(ahead);
            AAS_LinkRoutingCache(list, cache);
        } else {
            cache = NewCache(cluster, goalarea, travelflags, Cluster(cluster)->numareas);
            AAS_LinkRoutingCache(list, cache);
            CountFrameUpdates(RelaxAreaCache(cache, aasWorld->areaupdate));
        }
    }
    AAS_SetRoutingCacheTime(cache, AAS_WorldTime());
    return cache;
}

int AAS_AreaTravelTimeToGoalArea(int areanum, const float *origin, int goalareanum, int travelflags, int *traveltime,
                                 int *reachnum) {
    *traveltime = 0;
    *reachnum = 0;
    aasWorld_t *w = aasWorld;
    if (!w->initialized || !w->routingReady) return 0;
    if (areanum == goalareanum) {
        *traveltime = 1;
        return 1;
    }
    if (!AreaInRange(areanum)) {
        if (blGlobals.developer) {
            blImport.Print(BPT_ERROR, "AAS_AreaTravelTimeToGoalArea: areanum %d out of range\n", areanum);
        }
        return 0;
    }
    if (!AreaInRange(goalareanum)) {
        if (blGlobals.developer) {
            blImport.Print(BPT_ERROR, "AAS_AreaTravelTimeToGoalArea: goalareanum %d out of range\n", goalareanum);
        }
        return 0;
    }
    while (!aasRouting.keepAllCaches && aasRouting.totalCacheSize > aasRouting.budget) {
        if (!AAS_DropOldestCache()) break;
    }
    const int contents = Settings(areanum).contents | Settings(goalareanum).contents;
    if (contents & AREACONTENTS_NOENTRY) travelflags |= TRAVELFLAG_NOENTRY;
    if (contents & AREACONTENTS_NOENTRY2) travelflags |= TRAVELFLAG_NOENTRY2;

    const int storedc = Settings(areanum).cluster, storedgc = Settings(goalareanum).cluster;
    int c = storedc, gc = storedgc;
    ClustersOfARoute(&c, &gc);
    // A cache names the reachability to take by its place in the area's own
    // run. In a world whose cluster numbering gives two areas one place the
    // cache may hold another area's; such an entry is no route rather than
    // a read past the reachabilities.
    auto reachOfArea = [&](int offset, int *reach) {
        const aasAreaSettings_t &s = Settings(areanum);
        if (offset < 0 || offset >= s.numreachableareas) return false;
        *reach = s.firstreachablearea + offset;
        return true;
    };
    auto timeInStart = [&](int reach) {
        return origin ? static_cast<uint16_t>(AAS_TravelTimeInArea(areanum, origin, AAS_REACH(w)[reach].start)) : 0;
    };
    if (c > 0 && c == gc) {
        aasRoutingCache_t *cache = AAS_ClusterAreaCache(c, goalareanum, travelflags, 0);
        if (!cache) return 0;
        const int i = AAS_ClusterAreaIndex(c, areanum);
        if (i < 0 || i >= Cluster(c)->numreachabilityareas) return 0;
        if (cache->traveltimes[i]) {
            if (!reachOfArea(cache->reachabilities[i], reachnum)) return 0;
            *traveltime = cache->traveltimes[i] + timeInStart(*reachnum);
            return 1;
        }
    }
    c = storedc;
    gc = storedgc;
    const int goalcluster = gc < 0 ? Portal(-gc).frontcluster : gc;
    aasRoutingCache_t *portalcache = PortalCache(goalareanum, goalcluster, travelflags);
    if (c < 0) {
        if (!reachOfArea(portalcache->reachabilities[-c], reachnum)) return 0;
        *traveltime = portalcache->traveltimes[-c];
        return 1;
    }
    const aasCluster_t *cluster = Cluster(c);
    const int i = AAS_ClusterAreaIndex(c, areanum);
    if (!cluster || i < 0 || i >= cluster->numreachabilityareas) return 0;
    // Reachability 0 is a reachability like any other: "no best yet" is a
    // flag of its own.
    int besttime = 0, bestreach = 0, found = 0;
    for (int j = 0; j < cluster->numportals; j++) {
        const int p = PortalIndex(cluster->firstportal + j);
        const aasPortal_t &portal = Portal(p);
        if (!portalcache->traveltimes[p] || Disabled(portal.areanum)) continue;
        aasRoutingCache_t *areacache = AAS_ClusterAreaCache(c, portal.areanum, travelflags, 0);
        if (!areacache) return 0;
        if (!areacache->traveltimes[i]) continue;
        int reach = 0;
        if (!reachOfArea(areacache->reachabilities[i], &reach)) continue;
        uint16_t t = static_cast<uint16_t>(w->portalmaxtraveltimes[p] + portalcache->traveltimes[p] +
                                           areacache->traveltimes[i]);
        if (origin) t = static_cast<uint16_t>(t + timeInStart(reach));
        if (!found || t < besttime) {
            besttime = t;
            bestreach = reach;
            found = 1;
        }
    }
    if (!found) return 0;
    *traveltime = besttime;
    *reachnum = bestreach;
    return 1;
}

int AAS_TravelTimeExport(int areanum, const float *origin, int goalareanum, int travelflags) {
    int time, reach;
    return AAS_AreaTravelTimeToGoalArea(areanum, origin, goalareanum, travelflags, &time, &reach) ? time : 0;
}

int AAS_DropOldestCache() {
    aasWorld_t *w = aasWorld;
    if (!w->routingReady || !w->cacheAges) return 0;
    int dropped = 0;
    // Only a time below 1e9 is old enough to be dropped.
    for (std::set<aasCacheAge_t> *set : {&w->cacheAges->area, &w->cacheAges->portal}) {
        if (set->empty() || !(set->begin()->time < 1e9f)) continue;
        aasRoutingCache_t *oldest = set->begin()->cache;
        aasRoutingCache_t **list = set == &w->cacheAges->portal ? &w->portalcache[oldest->ageList]
                                                                 : &w->clusterareacache[oldest->ageList];
        DropCache(list, oldest);
        dropped = 1;
    }
    return dropped;
}

void AAS_DropClusterCaches(int cluster) {
    aasWorld_t *w = aasWorld;
    const aasCluster_t *c = Cluster(cluster);
    if (!c || !w->clusterareacache) return;
    for (int k = 0; k < c->numareas; k++) {
        aasRoutingCache_t **list = &w->clusterareacache[w->clusterCacheBase[cluster] + k];
        while (*list) DropCache(list, *list);
    }
}

void AAS_DropPortalCaches() {
    aasWorld_t *w = aasWorld;
    if (!w->portalcache) return;
    for (int a = 0; a < NumAreas(); a++) {
        while (w->portalcache[a]) DropCache(&w->portalcache[a], w->portalcache[a]);
    }
}

void AAS_DropAllRoutingCaches() {
    aasWorld_t *w = aasWorld;
    FreeAllCaches();
    if (w->areavisibility) {
        for (int a = 0; a < NumAreas(); a++) BotMem_Free(w->areavisibility[a]);
    }
    FreeBlock(w->areavisibility);
    FreeBlock(w->areavisibilitySize);
    FreeBlock(w->decompressedvis);
    w->decompressedvisarea = 0;
    if (w->areatraveltimes) {
        for (int a = 0; a < NumAreas(); a++) BotMem_Free(w->areatraveltimes[a]);
    }
    FreeBlock(w->areatraveltimes);
    FreeBlock(w->portalmaxtraveltimes);
    FreeBlock(w->reversedreachability);
    FreeBlock(w->reversedLinks);
    FreeBlock(w->areaupdate);
    FreeBlock(w->portalupdate);
    FreeBlock(w->clusterareacache);
    FreeBlock(w->clusterCacheBase);
    FreeBlock(w->portalcache);
    delete w->cacheAges;
    w->cacheAges = nullptr;
    FreeBlock(w->areawaypoints);
    w->visibilityTraced = 0;
    w->visibilityPaired = 0;
    FreeBlock(w->searchupdate);
    FreeBlock(w->searchTimes);
    FreeBlock(w->searchStates);
    w->routingReady = 0;
}

void AAS_DropAllRoutingData() { AAS_DropAllRoutingCaches(); }

void AAS_RoutingSetup() {
    aasWorld_t *w = aasWorld;
    AAS_DropAllRoutingCaches();
    if (!w->loaded) return;
    if (!ClusterNumberingValid()) {
        blImport.Print(BPT_ERROR, "AAS_RoutingSetup: %s has invalid cluster numbering\n", w->filename);
        return;
    }
    const int numAreas = NumAreas(), numClusters = NumClusters(), numPortals = NumPortals();
    for (int t = 0; t < 32; t++) w->travelflagfortype[t] = kTypeFlags[t];
    w->areaupdate = static_cast<aasRoutingUpdate_t *>(Table(numAreas, sizeof(aasRoutingUpdate_t)));
    w->portalupdate = static_cast<aasRoutingUpdate_t *>(Table(numPortals + 1, sizeof(aasRoutingUpdate_t)));
    BuildReversedReachability();
    w->clusterCacheBase = static_cast<int *>(Table(numClusters, sizeof(int)));
    int64_t heads = 0;
    for (int c = 1; c < numClusters; c++) {
        w->clusterCacheBase[c] = static_cast<int>(heads);
        heads += Cluster(c)->numareas;
    }
    w->clusterareacache = static_cast<aasRoutingCache_t **>(Table(heads, sizeof(aasRoutingCache_t *)));
    w->portalcache = static_cast<aasRoutingCache_t **>(Table(numAreas, sizeof(aasRoutingCache_t *)));
    w->cacheAges = new aasCacheAges_t;
    if (!w->clusterareacache || !BuildAreaTravelTimes()) {
        blImport.Print(BPT_ERROR, "AAS_RoutingSetup: %s is too large to route\n", w->filename);
        AAS_DropAllRoutingCaches();
        return;
    }
    BuildPortalMaxTravelTimes();
    w->routingReady = 1;

    aasRouting.areaCacheUpdates = 0;
    aasRouting.portalCacheUpdates = 0;
    aasRouting.totalCacheSize = 0;
    aasRouting.budget = static_cast<int64_t>(LibVar_ValueOrDefault("max_routingcache", "4096")) * 1024;

    if (AAS_LoadRouteCache()) return;
    w->areavisibility = static_cast<unsigned char **>(Table(numAreas, sizeof(unsigned char *)));
    w->areavisibilitySize = static_cast<int *>(Table(numAreas, sizeof(int)));
    w->decompressedvis = static_cast<unsigned char *>(Table(numAreas, 1));
    w->areawaypoints = static_cast<float(*)[3]>(Table(numAreas, sizeof(float[3])));
    // From the next query on the budget holds again, also when an error
    // ends the set-up.
    struct keepAllCaches_t {
        keepAllCaches_t() { aasRouting.keepAllCaches = 1; }
        ~keepAllCaches_t() { aasRouting.keepAllCaches = 0; }
    } keep;
    CreateAllRoutingCache();
    AAS_SaveRouteCache();
    // The caches are now the file's, and count as the caches a later load
    // reads from it do: not against the budget, which holds again for the
    // caches made from here on. So a first load leaves routing as every
    // later load of the map does (and the other world's set-up, which starts
    // the count afresh, leaves no share of this world's caches in it that
    // only this world's drops could take back).
    aasRouting.totalCacheSize = 0;
}

int AAS_EnableRoutingArea(int areanum, int enable) {
    if (!AreaInRange(areanum)) {
        if (blGlobals.developer) {
            blImport.Print(BPT_ERROR, "AAS_EnableRoutingArea: areanum %d out of range\n", areanum);
        }
        return 0;
    }
    aasAreaSettings_t &s = Settings(areanum);
    const int wasEnabled = !(s.areaflags & AREA_DISABLED);
    if (enable >= 0) {
        const int flags = enable ? s.areaflags & ~AREA_DISABLED : s.areaflags | AREA_DISABLED;
        if (flags != s.areaflags) {
            s.areaflags = flags;
            if (s.cluster < 0) {
                const aasPortal_t &p = Portal(-s.cluster);
                AAS_DropClusterCaches(p.frontcluster);
                AAS_DropClusterCaches(p.backcluster);
            } else {
                AAS_DropClusterCaches(s.cluster);
            }
            AAS_DropPortalCaches();
        }
    }
    return wasEnabled;
}

void AAS_BlockAreasInBox(const float *mins, const float *maxs, int block) {
    // A single point re-enables every area: with a blocking value of 0 in
    // the multiplayer programs, with a negative one in the single-player
    // program (where a point and 0 enable only the areas at that point).
    const bool point = mins[0] == maxs[0] && mins[1] == maxs[1] && mins[2] == maxs[2];
    const bool all = point && (zaln::kIsSinglePlayer ? block < 0 : !block);
    for (int world = 0; world < AAS_MAX_WORLDS; world++) {
        AAS_SetCurrentWorld(world);
        if (!aasWorld->loaded) continue;
        if (all) {
            for (int a = 1; a < NumAreas(); a++) AAS_EnableRoutingArea(a, 1);
            continue;
        }
        int areas[128];
        const int n = AAS_AreasInBox(mins, maxs, areas, 128);
        for (int k = 0; k < n; k++) AAS_EnableRoutingArea(areas[k], block ? 0 : 1);
    }
}

// ---------------------------------------------------------------------------
// Visibility between areas, from traces between their waypoints.

int AAS_CompressVis(const unsigned char *vis, int numareas, unsigned char *out) {
    int length = 0;
    for (int i = 0; i < numareas;) {
        const unsigned char value = vis[i];
        int run = 1;
        while (i + run < numareas && run < 255 && vis[i + run] == value) run++;
        out[length++] = value;
        out[length++] = static_cast<unsigned char>(run);
        i += run;
    }
    return length;
}

void DecompressVis(const unsigned char *row, int rowLength, int numareas, unsigned char *out) {
    std::memset(out, 0, static_cast<size_t>(numareas));
    int covered = 0;
    for (int k = 0; k + 1 < rowLength && covered < numareas; k += 2) {
        const int run = row[k + 1];
        if (!run) {
            blImport.Print(BPT_FATAL, "DecompressVis: 0 repeat");
            continue;
        }
        const int end = std::min(numareas, covered + run);
        if (row[k]) std::memset(out + covered, 1, static_cast<size_t>(end - covered));
        covered = end;
    }
}

namespace {

// The bits of a point, to find the same waypoint in another world.
struct waypointKey_t {
    uint32_t bits[3];
    bool operator==(const waypointKey_t &o) const {
        return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
    }
};
struct waypointHash_t {
    size_t operator()(const waypointKey_t &k) const {
        return (static_cast<size_t>(k.bits[0]) * 73856093u) ^ (static_cast<size_t>(k.bits[1]) * 19349663u) ^
               (static_cast<size_t>(k.bits[2]) * 83492791u);
    }
};
waypointKey_t WaypointKey(const float *p) {
    waypointKey_t k;
    std::memcpy(k.bits, p, sizeof(k.bits));
    return k;
}

}  // namespace

const aasWorld_t *AAS_TwinAreas(const unsigned char *valid, std::vector<int> &twin) {
    const int numAreas = NumAreas();
    twin.assign(static_cast<size_t>(numAreas), 0);
    // The other world whose rows were traced in this same library frame,
    // when there is one: the entities stood where they stand now, so a trace
    // between two of its waypoints gave what the same trace gives now.
    const aasWorld_t *other = nullptr;
    for (const aasWorld_t &o : aasWorlds) {
        if (&o != aasWorld && o.loaded && o.visibilityTraced && o.visibilityTracedFrame == aasWorldFrames &&
            o.areavisibility && o.areawaypoints) {
            other = &o;
        }
    }
    if (!other) return nullptr;
    std::unordered_map<waypointKey_t, int, waypointHash_t> otherAreas;
    for (int a = 1; a < other->count[AASLUMP_AREAS]; a++) {
        if (other->areavisibility[a]) otherAreas.emplace(WaypointKey(other->areawaypoints[a]), a);
    }
    for (int a = 1; a < numAreas; a++) {
        if (!valid[a]) continue;
        const auto found = otherAreas.find(WaypointKey(aasWorld->areawaypoints[a]));
        if (found != otherAreas.end()) twin[static_cast<size_t>(a)] = found->second;
    }
    return other;
}

int aasRowThreads;

int AAS_RowThreadCount() {
    if (aasRowThreads > 0) return std::min(aasRowThreads, AAS_MAX_ROW_THREADS);
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(processors, 1, AAS_MAX_ROW_THREADS);
}

void AAS_RunRowsOnThreads(int count, int threads, const std::function<void(int worker, int index)> &work) {
    threads = std::clamp(std::min(threads, count), 1, AAS_MAX_ROW_THREADS);
    if (threads == 1) {
        for (int index = 0; index < count; index++) work(0, index);
        return;
    }
    // Rows are taken one at a time in index order, so that threads that meet
    // long rows do not hold up the others.
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
    std::vector<int> errorIndex(static_cast<size_t>(threads), INT_MAX);
    auto run = [&](int worker) {
        for (;;) {
            const int index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count || failed.load(std::memory_order_relaxed)) return;
            try {
                work(worker, index);
            } catch (...) {
                errors[static_cast<size_t>(worker)] = std::current_exception();
                errorIndex[static_cast<size_t>(worker)] = index;
                failed = true;
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    try {
        for (int worker = 0; worker < threads; worker++) pool.emplace_back(run, worker);
    } catch (const std::system_error &) {
        // No thread could be had: the calling thread does the rows itself
        // once the threads that did start have ended.
        if (pool.empty()) {
            for (int index = 0; index < count; index++) work(0, index);
            return;
        }
    }
    for (std::thread &thread : pool) thread.join();
    int first = -1;
    for (int worker = 0; worker < threads; worker++) {
        if (errors[static_cast<size_t>(worker)] &&
            (first < 0 || errorIndex[static_cast<size_t>(worker)] < errorIndex[static_cast<size_t>(first)])) {
            first = worker;
        }
    }
    if (first >= 0) std::rethrow_exception(errors[static_cast<size_t>(first)]);
}

void AAS_CreateVisibility() {
    if constexpr (zaln::kIsSinglePlayer) {
        AAS_CreatePairVisibility(true);
        return;
    }
    aasWorld_t *w = aasWorld;
    const int numAreas = NumAreas();
    float mins[3], maxs[3];
    AAS_PresenceTypeBoundingBox(PRES_NORMAL, mins, maxs);
    std::vector<unsigned char> valid(static_cast<size_t>(numAreas), 0);
    std::vector<int> rowAreas;
    for (int a = 1; a < numAreas; a++) {
        if (!Settings(a).numreachableareas) continue;
        const float *center = AAS_AREAS(w)[a].center;
        const float below[3] = {center[0], center[1], center[2] - 256};
        botTraceResult_t trace{};
        blImport.Trace(&trace, center, mins, maxs, below, -1, 1);
        if (!trace.startsolid && trace.fraction < 1 && AAS_PointAreaNum(trace.endpos) == a) {
            for (int k = 0; k < 3; k++) w->areawaypoints[a][k] = trace.endpos[k];
            valid[static_cast<size_t>(a)] = 1;
            rowAreas.push_back(a);
        }
    }
    // The two worlds of a map often hold the same areas: a waypoint that is
    // also a waypoint of the other world traced this frame has that world's
    // answers, since the same trace gives the same answer. Such pairs are
    // looked up instead of traced again.
    std::vector<int> twin;
    const aasWorld_t *other = AAS_TwinAreas(valid.data(), twin);
    // Each row is its own traces, so the rows are built on threads, each
    // into a buffer of its own, and go to the hunk afterwards in area order.
    struct scratch_t {
        std::vector<unsigned char> row, packed, otherRow;
    };
    const int threads = AAS_RowThreadCount();
    std::vector<scratch_t> scratch(static_cast<size_t>(std::max(threads, 1)));
    std::vector<std::vector<unsigned char>> rows(rowAreas.size());
    const float zero[3] = {0, 0, 0};
    AAS_RunRowsOnThreads(static_cast<int>(rowAreas.size()), threads, [&](int worker, int index) {
        scratch_t &own = scratch[static_cast<size_t>(worker)];
        std::vector<unsigned char> &row = own.row;
        row.assign(static_cast<size_t>(numAreas), 0);
        own.packed.resize(static_cast<size_t>(numAreas) * 2 + 2);
        const int i = rowAreas[static_cast<size_t>(index)];
        row[static_cast<size_t>(i)] = 1;
        const int i0 = twin[static_cast<size_t>(i)];
        if (i0) {
            // Rows this library traced: no run of length 0 to report.
            own.otherRow.resize(static_cast<size_t>(other->count[AASLUMP_AREAS]));
            DecompressVis(other->areavisibility[i0], other->areavisibilitySize[i0], other->count[AASLUMP_AREAS],
                          own.otherRow.data());
        }
        for (int j = 1; j < numAreas; j++) {
            if (j == i || !valid[static_cast<size_t>(j)]) continue;
            const int j0 = twin[static_cast<size_t>(j)];
            if (i0 && j0) {
                row[static_cast<size_t>(j)] = own.otherRow[static_cast<size_t>(j0)];
                continue;
            }
            botTraceResult_t trace{};
            blImport.Trace(&trace, w->areawaypoints[i], zero, zero, w->areawaypoints[j], -1, 1);
            row[static_cast<size_t>(j)] = trace.fraction >= 1;
        }
        const int length = AAS_CompressVis(row.data(), numAreas, own.packed.data());
        rows[static_cast<size_t>(index)].assign(own.packed.begin(), own.packed.begin() + length);
    });
    int64_t total = 0;
    for (size_t index = 0; index < rowAreas.size(); index++) {
        const int i = rowAreas[index];
        const int length = static_cast<int>(rows[index].size());
        w->areavisibility[i] = static_cast<unsigned char *>(BotMem_Hunk(length));
        std::memcpy(w->areavisibility[i], rows[index].data(), static_cast<size_t>(length));
        w->areavisibilitySize[i] = length;
        total += length;
        std::vector<unsigned char>().swap(rows[index]);
    }
    w->visibilityTraced = 1;
    w->visibilityTracedFrame = aasWorldFrames;
    blImport.Print(BPT_MESSAGE, "AAS_CreateVisibility: compressed vis size = %i\n",
                   static_cast<int>(total + 8 * static_cast<int64_t>(numAreas)));
}

int AAS_AreaVisibleFrom(int srcarea, int destarea) {
    aasWorld_t *w = aasWorld;
    if (!w->areavisibility || !w->decompressedvis || srcarea <= 0 || srcarea >= NumAreas() || destarea < 0 ||
        destarea >= NumAreas()) {
        return 0;
    }
    if (srcarea != w->decompressedvisarea) {
        if (!w->areavisibility[srcarea]) return 0;
        DecompressVis(w->areavisibility[srcarea], w->areavisibilitySize[srcarea], NumAreas(), w->decompressedvis);
        w->decompressedvisarea = srcarea;
    }
    return w->decompressedvis[destarea];
}

// ---------------------------------------------------------------------------
// Hide and attack searches: bounded floods that ask the server game.

namespace {

bool PrepareSearch() {
    aasWorld_t *w = aasWorld;
    const int numAreas = NumAreas();
    if (!w->searchTimes) {
        w->searchupdate = static_cast<aasRoutingUpdate_t *>(Cleared(numAreas, sizeof(aasRoutingUpdate_t)));
        w->searchTimes = static_cast<uint16_t *>(Cleared(numAreas, sizeof(uint16_t)));
        w->searchStates = static_cast<unsigned char *>(Cleared(numAreas, 1));
    } else {
        std::memset(w->searchTimes, 0, static_cast<size_t>(numAreas) * sizeof(uint16_t));
        std::memset(w->searchStates, 0, static_cast<size_t>(numAreas));
    }
    return w->searchTimes && w->searchStates && w->searchupdate;
}

bool HasVisRow(int area) { return aasWorld->areavisibility && aasWorld->areavisibility[area]; }
const float *Waypoint(int area) {
    static const float origin[3] = {0, 0, 0};
    return aasWorld->areawaypoints ? aasWorld->areawaypoints[area] : origin;
}

uint16_t SearchTime(const aasRoutingUpdate_t *cur, const botReachability_t &r) {
    return static_cast<uint16_t>(cur->tmptraveltime + AAS_TravelTimeInArea(cur->areanum, cur->start, r.start) +
                                 r.traveltime);
}

void SeedSearch(UpdateQueue &queue, int area, const float *start) {
    aasRoutingUpdate_t *u = &aasWorld->searchupdate[area];
    u->areanum = area;
    for (int k = 0; k < 3; k++) u->start[k] = start[k];
    u->tmptraveltime = 0;
    u->areatraveltimes = TravelTimeRow(area, Settings(area).firstreachablearea);
    u->inlist = 0;
    queue.Append(u);
}

void QueueSearchArea(UpdateQueue &queue, int area, uint16_t t, const float *start) {
    aasRoutingUpdate_t *u = &aasWorld->searchupdate[area];
    u->areanum = area;
    u->tmptraveltime = t;
    for (int k = 0; k < 3; k++) u->start[k] = start[k];
    queue.Append(u);
}

// Clears the queue marks a search left (an attack search may end early).
void ClearSearchQueue(UpdateQueue &queue) {
    while (queue.Take()) {
    }
}

}  // namespace

int AAS_FindHidePosition(int srcnum, const float *origin, int areanum, int enemynum, const float *enemyorigin,
                         int enemyareanum, int travelflags) {
    aasWorld_t *w = aasWorld;
    if (!w->initialized || !w->routingReady || !AreaInRange(areanum)) return 0;
    // The single-player search may run again in the same frame unless the
    // last one did a full search's work; a searcher given as the
    // complement of its number always searches.
    constexpr bool kCountedSearch = zaln::kIsSinglePlayer;
    constexpr int kHideWork = 3000;
    if constexpr (kCountedSearch) {
        if (srcnum < 0) {
            srcnum = ~srcnum;
            aasRouting.hideSearched = 0;
        }
        if (aasRouting.hideSearched && aasRouting.lastHideTime == AAS_WorldTime() &&
            aasRouting.hideCounter >= kHideWork) {
            return 0;
        }
        aasRouting.hideCounter = 0;
    } else {
        if (aasRouting.hideSearched && aasRouting.lastHideTime == AAS_WorldTime()) return 0;
    }
    aasRouting.hideSearched = 1;
    aasRouting.lastHideTime = AAS_WorldTime();
    if (!PrepareSearch()) return 0;
    if (!AreaInRange(enemyareanum)) enemyareanum = 0;
    if (enemyareanum) {
        int time, reach;
        AAS_AreaTravelTimeToGoalArea(areanum, origin, enemyareanum, travelflags, &time, &reach);
    }
    float dir[3] = {enemyorigin[0] - origin[0], enemyorigin[1] - origin[1], enemyorigin[2] - origin[2]};
    const float D = Distance(enemyorigin, origin);
    if (D > 0) {
        for (float &v : dir) v /= D;
    }
    const int startVisible = blImport.VisibleFrom(enemyorigin, enemynum, origin, srcnum, 0);
    UpdateQueue queue;
    SeedSearch(queue, areanum, origin);
    const int bad = ~travelflags;
    int besttime = 0, bestarea = 0, counted = 0;
    while (aasRoutingUpdate_t *cur = queue.Take()) {
        const aasAreaSettings_t &s = Settings(cur->areanum);
        for (int k = 0; k < s.numreachableareas; k++) {
            const botReachability_t &r = AAS_REACH(w)[s.firstreachablearea + k];
            const int E = r.areanum;
            if (!AreaInRange(E)) continue;
            if ((AAS_TravelTypeFlag(r.traveltype) & bad) || (AAS_AreaTravelFlags(E) & bad) || Disabled(E) ||
                E == enemyareanum) {
                continue;
            }
            if constexpr (kCountedSearch) {
                if (Settings(E).areaflags & AREA_LADDER) continue;
            }
            uint16_t t = SearchTime(cur, r);
            if constexpr (kCountedSearch) aasRouting.hideCounter++;
            if (w->searchTimes[E] && w->searchTimes[E] < t) continue;
            w->searchTimes[E] = t;
            if (E == bestarea) besttime = bestarea = 0;
            if (besttime && t >= besttime) continue;
            // The point of the step nearest the enemy.
            float line[3], toEnemy[3], p[3];
            for (int a = 0; a < 3; a++) {
                line[a] = r.end[a] - cur->start[a];
                toEnemy[a] = enemyorigin[a] - cur->start[a];
            }
            const float len2 = line[0] * line[0] + line[1] * line[1] + line[2] * line[2];
            const float f = len2 > 0 ? (toEnemy[0] * line[0] + toEnemy[1] * line[1] + toEnemy[2] * line[2]) / len2 : 0;
            bool onSegment = true;
            for (int a = 0; a < 3; a++) {
                p[a] = cur->start[a] + line[a] * f;
                const float lo = std::min(cur->start[a], r.end[a]) - 0.1f, hi = std::max(cur->start[a], r.end[a]) + 0.1f;
                onSegment = onSegment && p[a] >= lo && p[a] <= hi;
            }
            const float d = onSegment ? Distance(enemyorigin, p) : Distance(enemyorigin, r.end);
            if (D > 32 && d < D && d < 256) continue;
            const float ahead[3] = {r.end[0] - origin[0], r.end[1] - origin[1], r.end[2] - origin[2]};
            if (D > 32 && ahead[0] * dir[0] + ahead[1] * dir[1] + ahead[2] * dir[2] > 0.5f * D) continue;
            const float e = Distance(enemyorigin, cur->start);
            if (D > 32 && d < e) {
                t = static_cast<uint16_t>(AAS_SaturateTime(t + static_cast<double>(e - d) * 10));
                if (besttime && t >= besttime) continue;
            }
            if constexpr (!kCountedSearch) {
                if (AAS_AreaHasOtherEntity(srcnum, -1, E)) t = static_cast<uint16_t>(t + 1000);
            }
            if (enemyareanum && !startVisible && AAS_AreaVisibleFrom(enemyareanum, E)) continue;
            if (!besttime || t < besttime) {
                if (HasVisRow(E) && !AAS_AreaVisibleFrom(enemyareanum, E)) {
                    if (w->searchStates[E] == 2) {
                        besttime = t;
                        bestarea = E;
                    } else if (w->searchStates[E] == 0) {
                        if (blImport.VisibleFrom(enemyorigin, enemynum, Waypoint(E), srcnum, 0)) {
                            w->searchStates[E] = 1;
                        } else {
                            w->searchStates[E] = 2;
                            besttime = t;
                            bestarea = E;
                        }
                    }
                }
            }
            if constexpr (kCountedSearch) {
                if (aasRouting.hideCounter++ > kHideWork) continue;
            } else {
                if (++counted > 4000) continue;
            }
            QueueSearchArea(queue, E, t, r.end);
        }
    }
    return bestarea;
}

int AAS_HidePositionExport(const float *origin, int srcnum, int areanum, const float *enemyorigin, int enemynum,
                           int enemyareanum, float *hidepos) {
    const int area =
        AAS_FindHidePosition(srcnum, origin, areanum, enemynum, enemyorigin, enemyareanum, AAS_DEFAULT_TRAVELFLAGS);
    if (!area) return 0;
    for (int k = 0; k < 3; k++) hidepos[k] = Waypoint(area)[k];
    return 1;
}

int AAS_FindAttackSpot(int srcnum, int rangenum, int enemynum, float range, int travelflags, float *spot) {
    aasWorld_t *w = aasWorld;
    if (!w->initialized || !w->routingReady) return 0;
    if (aasRouting.attackSearched && aasRouting.lastAttackTime == AAS_WorldTime()) return 0;
    aasRouting.attackSearched = 1;
    aasRouting.lastAttackTime = AAS_WorldTime();
    if (!PrepareSearch()) return 0;
    float srcorigin[3], rangeorigin[3], enemyorigin[3];
    AAS_EntityOrigin(srcnum, srcorigin);
    AAS_EntityOrigin(rangenum, rangeorigin);
    AAS_EntityOrigin(enemynum, enemyorigin);
    // The single-player search takes the areas near where the entities
    // stand, not those they are linked into.
    int srcarea, rangearea, enemyarea;
    if constexpr (zaln::kIsSinglePlayer) {
        srcarea = BotNearbyReachArea(srcorigin);
        rangearea = BotNearbyReachArea(rangeorigin);
        enemyarea = BotNearbyReachArea(enemyorigin);
    } else {
        srcarea = AAS_EntityBestArea(srcnum);
        rangearea = AAS_EntityBestArea(rangenum);
        enemyarea = AAS_EntityBestArea(enemynum);
    }
    if (!AreaInRange(srcarea) || !AreaInRange(rangearea)) return 0;
    if (AreaInRange(enemyarea)) {
        int time, reach;
        AAS_AreaTravelTimeToGoalArea(srcarea, srcorigin, enemyarea, travelflags, &time, &reach);
    }
    UpdateQueue queue;
    SeedSearch(queue, rangearea, rangeorigin);
    const int bad = ~travelflags;
    int bestarea = 0, counter = 0;
    uint16_t besttime = 0;
    bool ended = false;
    while (!ended) {
        aasRoutingUpdate_t *cur = queue.Take();
        if (!cur) break;
        const aasAreaSettings_t &s = Settings(cur->areanum);
        for (int k = 0; k < s.numreachableareas; k++) {
            const botReachability_t &r = AAS_REACH(w)[s.firstreachablearea + k];
            const int E = r.areanum;
            if (!AreaInRange(E)) continue;
            if ((AAS_TravelTypeFlag(r.traveltype) & bad) || (AAS_AreaTravelFlags(E) & bad) || Disabled(E) ||
                E == enemyarea || w->searchTimes[E]) {
                continue;
            }
            if constexpr (zaln::kIsSinglePlayer) {
                if (Settings(E).areaflags & AREA_LADDER) continue;
            }
            if (counter > 200) {
                ended = true;
                break;
            }
            counter++;
            const uint16_t t = SearchTime(cur, r);
            if (Distance(Waypoint(E), rangeorigin) > range) continue;
            int u = 0, reach;
            if (!AAS_AreaTravelTimeToGoalArea(srcarea, srcorigin, E, travelflags, &u, &reach)) u = 0;
            if (besttime && u >= besttime) continue;
            if (HasVisRow(E) && AAS_AreaVisibleFrom(enemyarea, E)) {
                if (w->searchStates[E] == 2) {
                    besttime = static_cast<uint16_t>(u);
                    bestarea = E;
                } else if (w->searchStates[E] == 0) {
                    counter += 10;
                    if (blImport.AttackFrom(srcnum, enemynum, Waypoint(E), 0, 0)) {
                        w->searchStates[E] = 2;
                        besttime = static_cast<uint16_t>(u);
                        bestarea = E;
                    } else {
                        w->searchStates[E] = 1;
                    }
                }
            }
            w->searchTimes[E] = t;
            QueueSearchArea(queue, E, t, r.end);
        }
    }
    ClearSearchQueue(queue);
    if (bestarea) {
        for (int k = 0; k < 3; k++) spot[k] = Waypoint(bestarea)[k];
    }
    return bestarea;
}

// ---------------------------------------------------------------------------
// Reachability queries.

int AAS_NextAreaReachability(int areanum, int reachnum) {
    if (!aasWorld->initialized) return 0;
    if (areanum <= 0 || areanum >= NumAreas()) {
        blImport.Print(BPT_ERROR, "AAS_NextAreaReachability: areanum %d out of range\n", areanum);
        return 0;
    }
    const aasAreaSettings_t &s = Settings(areanum);
    if (!reachnum) return s.firstreachablearea;
    if (reachnum < s.firstreachablearea) {
        blImport.Print(BPT_FATAL, "AAS_NextAreaReachability: reachnum < settings->firstreachableara");
        return 0;
    }
    reachnum++;
    return reachnum < s.firstreachablearea + s.numreachableareas ? reachnum : 0;
}

int AAS_AreaReachability(int areanum) {
    if (areanum < 0 || areanum >= NumAreas()) {
        blImport.Print(BPT_FATAL, "AAS_AreaReachability: areanum %d out of range", areanum);
        return 0;
    }
    // In the single-player program an area whose routing is disabled has
    // no way out.
    if constexpr (zaln::kIsSinglePlayer) {
        if (Settings(areanum).areaflags & AREA_DISABLED) return 0;
    }
    return Settings(areanum).numreachableareas;
}

int AAS_ReachabilityForModel(int num, int modelnum) {
    const int count = aasWorld->count[AASLUMP_REACHABILITY];
    if (num >= count) return 0;
    for (int r = num <= 0 ? 1 : num + 1; r < count; r++) {
        const botReachability_t &reach = AAS_REACH(aasWorld)[r];
        const int type = reach.traveltype & 0xffffff;
        if (type == 11 && reach.facenum == modelnum) return r;
        if (type == 19 && (reach.facenum & 0xffff) == modelnum) return r;
    }
    return 0;
}

void AAS_CopyReachability(int num, botReachability_t *out) {
    if (aasWorld->initialized && num >= 0 && num < aasWorld->count[AASLUMP_REACHABILITY]) {
        *out = AAS_REACH(aasWorld)[num];
    } else {
        *out = botReachability_t{};
    }
}
