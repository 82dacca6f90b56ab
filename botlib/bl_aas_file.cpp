// The area-awareness file: reading a world (every offset, count and index
// checked once, so the queries can trust the arrays), writing it back, and
// releasing it.
#include <climits>

#include <vector>

#include "botlib/bl_aas_local.h"

namespace {

// Loads a world's lumps from disk into the current world, writes them back and frees them. A read
// checks the header, copies each lump into its own block, and then has AAS_ValidateWorld test the
// whole set. Only after that is the world marked loaded, and a failure on the way leaves it
// without lumps. Validation is built from the small range tests below and takes the world as an
// argument, while reading, saving and releasing work on the shared aasWorld pointer, so the wanted
// world must be made current first.
bool InRange(int64_t value, int64_t count) { return value >= 0 && value < count; }
// A signed reference -n..n to a record (faces seen from the back, edges
// walked backwards); INT_MIN has no positive twin.
bool SignedInRange(int32_t value, int64_t count) { return value != INT32_MIN && InRange(value < 0 ? -int64_t(value) : value, count); }
// The sum is taken in 64 bits so that two large values cannot wrap round. An empty span may start
// at the very end: with a count of 10, first 10 and num 0 pass, while first 10 and num 1 do not.
bool SpanInRange(int32_t first, int32_t num, int64_t count) {
    return first >= 0 && num >= 0 && int64_t(first) + num <= count;
}
// A plane used by a face or node, and its twin facing the other way.
bool PlanePairInRange(int32_t planenum, int64_t count) { return InRange(planenum, count) && InRange(planenum ^ 1, count); }

// Nodes form a tree under node 1: no node is reached twice, so every walk
// ends.
bool NodesFormTree(const aasWorld_t *w) {
    const int numNodes = w->count[AASLUMP_NODES];
    // With fewer than two nodes there is no node 1 to start from.
    if (numNodes < 2) return true;
    const aasNode_t *nodes = AAS_NODES(w);
    std::string seen(static_cast<size_t>(numNodes), '\0');
    std::vector<int> stack = {1};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        // Meeting a node again means a loop or a second parent; a child that names node 1 fails
        // here too. No node is expanded twice, which bounds the loop.
        if (seen[static_cast<size_t>(n)]) return false;
        seen[static_cast<size_t>(n)] = 1;
        for (int32_t child : nodes[n].children) {
            // Zero and negative children are leaves that name areas, so only positive ones are
            // followed. They index seen directly, so the children must have been range-checked
            // before this function runs.
            if (child > 0) stack.push_back(child);
        }
    }
    return true;
}

}  // namespace

// Returns 0 at the first reference that falls outside its lump. Nothing is changed or freed here,
// so the caller has to release a rejected world. A world whose counts are all zero passes, since
// every loop is skipped.
int AAS_ValidateWorld(const aasWorld_t *w) {
    const int64_t numVertexes = w->count[AASLUMP_VERTEXES], numPlanes = w->count[AASLUMP_PLANES],
                  numEdges = w->count[AASLUMP_EDGES], numEdgeIndex = w->count[AASLUMP_EDGEINDEX],
                  numFaces = w->count[AASLUMP_FACES], numFaceIndex = w->count[AASLUMP_FACEINDEX],
                  numAreas = w->count[AASLUMP_AREAS], numSettings = w->count[AASLUMP_AREASETTINGS],
                  numReach = w->count[AASLUMP_REACHABILITY], numNodes = w->count[AASLUMP_NODES],
                  numPortals = w->count[AASLUMP_PORTALS], numPortalIndex = w->count[AASLUMP_PORTALINDEX],
                  numClusters = w->count[AASLUMP_CLUSTERS];
    // Edge 0 is a dummy that no face uses: an optimised world keeps it as
    // {0, 0} even when it has no vertexes at all. Faces may then not name it.
    bool edgeZeroUsable = true;
    for (int i = 0; i < numEdges; i++) {
        const aasEdge_t &e = AAS_EDGES(w)[i];
        if (InRange(e.v[0], numVertexes) && InRange(e.v[1], numVertexes)) continue;
        if (i != 0 || e.v[0] != 0 || e.v[1] != 0) return 0;
        edgeZeroUsable = false;
    }
    for (int i = 0; i < numEdgeIndex; i++) {
        const int32_t e = AAS_EDGEINDEX(w)[i];
        if (!SignedInRange(e, numEdges) || (e == 0 && !edgeZeroUsable)) return 0;
    }
    for (int i = 0; i < numFaces; i++) {
        const aasFace_t &f = AAS_FACES(w)[i];
        // A face's edge span points into the edge index, not into the edges; the index entries
        // were checked just above, so both hops stay in range.
        if (!PlanePairInRange(f.planenum, numPlanes) || !SpanInRange(f.firstedge, f.numedges, numEdgeIndex) ||
            !InRange(f.frontarea, numAreas) || !InRange(f.backarea, numAreas)) {
            return 0;
        }
    }
    for (int i = 0; i < numFaceIndex; i++) {
        if (!SignedInRange(AAS_FACEINDEX(w)[i], numFaces)) return 0;
    }
    // Every area has its settings.
    if (numSettings < numAreas) return 0;
    for (int i = 0; i < numAreas; i++) {
        const aasArea_t &a = AAS_AREAS(w)[i];
        if (!SpanInRange(a.firstface, a.numfaces, numFaceIndex)) return 0;
        const aasAreaSettings_t &s = AAS_SETTINGS(w)[i];
        if (!SpanInRange(s.firstreachablearea, s.numreachableareas, numReach)) return 0;
        // The sign picks the table: a positive value is a cluster number, a negative one a negated
        // portal number. With no portals the bound becomes 1 instead of 0, so that 0 still passes
        // and -1 fails.
        if (s.cluster > 0 ? !InRange(s.cluster, numClusters) : !SignedInRange(s.cluster, numPortals ? numPortals : 1)) {
            return 0;
        }
    }
    for (int i = 0; i < numReach; i++) {
        if (!InRange(AAS_REACH(w)[i].areanum, numAreas)) return 0;
    }
    for (int i = 0; i < numNodes; i++) {
        const aasNode_t &n = AAS_NODES(w)[i];
        // Walks start at node 1, so the plane of node 0 is not looked at; its children are still
        // checked.
        if (i > 0 && !PlanePairInRange(n.planenum, numPlanes)) return 0;
        for (int32_t child : n.children) {
            // A positive child is a node, zero or less is a negated area number: -7 needs at least
            // 8 areas.
            if (child > 0 ? !InRange(child, numNodes) : !SignedInRange(child, numAreas)) return 0;
        }
    }
    // This has to follow the loop above, because the walk uses the children as indices without
    // testing them.
    if (!NodesFormTree(w)) return 0;
    const aasPortal_t *portals = AAS_Lump<aasPortal_t>(w, AASLUMP_PORTALS);
    for (int i = 0; i < numPortals; i++) {
        if (!InRange(portals[i].areanum, numAreas) || !InRange(portals[i].frontcluster, numClusters) ||
            !InRange(portals[i].backcluster, numClusters)) {
            return 0;
        }
    }
    for (int i = 0; i < numPortalIndex; i++) {
        if (!InRange(AAS_Lump<int32_t>(w, AASLUMP_PORTALINDEX)[i], numPortals)) return 0;
    }
    const aasCluster_t *clusters = AAS_Lump<aasCluster_t>(w, AASLUMP_CLUSTERS);
    for (int i = 0; i < numClusters; i++) {
        // Clusters reach their portals through the portal index, so the span is measured against
        // that lump and not against the portals.
        if (!SpanInRange(clusters[i].firstportal, clusters[i].numportals, numPortalIndex) || clusters[i].numareas < 0) {
            return 0;
        }
    }
    return 1;
}

// Also runs on a half-read world, where the lumps not yet reached hold null and a count of 0.
// Pointer and count are reset together, so no count outlives its block and a second call finds
// nothing left to free.
void AAS_ReleaseLumps() {
    for (int i = 0; i < AAS_NUMLUMPS; i++) {
        BotMem_Free(aasWorld->lump[i]);
        aasWorld->lump[i] = nullptr;
        aasWorld->count[i] = 0;
    }
    aasWorld->loaded = 0;
    aasWorld->initialized = 0;
    aasWorld->savefile = 0;
}

// The current world is emptied first, so every failing return leaves it without lumps and not
// loaded.
int AAS_ReadWorldFile(const char *path, bool absenceIsNormal) {
    AAS_ReleaseLumps();
    int handle = 0;
    const int fileLength = blImport.FileOpen(path, &handle, BOTLIB_FILE_READ);
    if (!handle && absenceIsNormal) return BLR_CANNOT_OPEN_AAS;
    blImport.Print(BPT_MESSAGE, "trying to load %s\n", path);
    if (!handle) {
        blImport.Print(BPT_FATAL, "can't open %s\n", path);
        return BLR_CANNOT_OPEN_AAS;
    }
    aasHeader_t header{};
    if (blImport.FileRead(&header, sizeof(header), handle) != static_cast<int>(sizeof(header))) {
        blImport.FileClose(handle);
        blImport.Print(BPT_FATAL, "%s is not an AAS file\n", path);
        return BLR_NOT_AAS_FILE;
    }
    if (header.ident != AAS_IDENT) {
        blImport.FileClose(handle);
        blImport.Print(BPT_FATAL, "%s is not an AAS file\n", path);
        return BLR_NOT_AAS_FILE;
    }
    if (header.version != AAS_VERSION) {
        blImport.FileClose(handle);
        blImport.Print(BPT_FATAL, "aas file %s is version %i, not %i\n", path, header.version, AAS_VERSION);
        return BLR_WRONG_AAS_VERSION;
    }
    // Saving scrambles the header with this same call, so it has to undo itself. Ident and version
    // are compared before it and so stand plain in the file; the checksum and the lump table can
    // be used only from here on.
    AAS_ScrambleHeader(reinterpret_cast<unsigned char *>(&header));
    // Stored even when the comparison fails. AAS_SaveWorldFile later writes this value into the
    // header.
    aasWorld->bspchecksum = std::atoi(LibVar_ReadString("sv_mapChecksum"));
    if (header.bspchecksum != aasWorld->bspchecksum) {
        blImport.FileClose(handle);
        blImport.Print(BPT_FATAL, "aas file %s is out of date\n", path);
        return BLR_WRONG_AAS_VERSION;
    }
    // Any lump that does not lie inside the file, cannot be reached or read
    // whole ends the read: what was read is released and the file closed.
    int lastOffset = sizeof(aasHeader_t);
    for (int i = 0; i < AAS_NUMLUMPS; i++) {
        const int32_t offset = header.lumps[i].fileofs, length = header.lumps[i].filelen;
        // Only whole records count: 50 bytes of 12-byte records give 4. A negative length becomes
        // -1 and is refused below.
        const int count = length >= 0 ? length / AAS_LUMP_RECORD_SIZE[i] : -1;
        if (count < 0 || offset < 0 || int64_t(offset) + length > fileLength) {
            AAS_ReleaseLumps();
            blImport.FileClose(handle);
            blImport.Print(BPT_FATAL, "aas lump %d of %s lies outside the file\n", i, path);
            return BLR_CANNOT_READ_LUMP;
        }
        // An empty lump keeps the null pointer and zero count set by the release at the top.
        if (length == 0) continue;
        // Lumps that follow one another are read straight through; a seek is needed only when the
        // next one starts elsewhere.
        if (offset != lastOffset) {
            blImport.Print(BPT_WARNING, "AAS file not sequentially read\n");
            if (blImport.FileSeek(handle, offset, BOTLIB_SEEK_SET)) {
                blImport.Print(BPT_FATAL, "can't seek to aas lump\n");
                AAS_ReleaseLumps();
                blImport.FileClose(handle);
                return BLR_CANNOT_READ_LUMP;
            }
        }
        void *block = BotMem_HunkCleared(length + 1);
        if (!block || blImport.FileRead(block, length, handle) != length) {
            // The block is not in aasWorld yet, so AAS_ReleaseLumps would miss it.
            BotMem_Free(block);
            AAS_ReleaseLumps();
            blImport.FileClose(handle);
            blImport.Print(BPT_FATAL, "can't read aas lump %d of %s\n", i, path);
            return BLR_CANNOT_READ_LUMP;
        }
        lastOffset = offset + length;
        aasWorld->lump[i] = block;
        aasWorld->count[i] = count;
    }
    blImport.FileClose(handle);
    // Needs all counts and blocks in place, since lumps refer to each other in both directions.
    // The loaded flag is set only after it passes.
    if (!AAS_ValidateWorld(aasWorld)) {
        AAS_ReleaseLumps();
        blImport.Print(BPT_FATAL, "aas file %s holds invalid data\n", path);
        return BLR_CANNOT_READ_LUMP;
    }
    aasWorld->loaded = 1;
    return BLR_OK;
}

// The header is written twice: first to take up its space, then, once the lump offsets are known,
// scrambled over the same bytes. Returns 1 only when every write and the seek succeeded.
int AAS_SaveWorldFile(const char *path) {
    blImport.Print(BPT_MESSAGE, "writing %s\n", path);
    aasHeader_t header{};
    header.ident = AAS_IDENT;
    header.version = AAS_VERSION;
    header.bspchecksum = aasWorld->bspchecksum;
    int handle = 0;
    blImport.FileOpen(path, &handle, BOTLIB_FILE_WRITE);
    if (!handle) {
        blImport.Print(BPT_ERROR, "error opening %s\n", path);
        return 0;
    }
    // A short write is a failure, never reported as success.
    bool ok = blImport.FileWrite(&header, sizeof(header), handle) == static_cast<int>(sizeof(header));
    int offset = sizeof(aasHeader_t);
    for (int i = 0; i < AAS_NUMLUMPS && ok; i++) {
        const int length = aasWorld->count[i] * AAS_LUMP_RECORD_SIZE[i];
        // Lumps are laid end to end in index order, so the reader has no need to seek. An empty
        // lump records the offset of the next one with length 0.
        header.lumps[i].fileofs = offset;
        header.lumps[i].filelen = length;
        if (length > 0) ok = blImport.FileWrite(aasWorld->lump[i], length, handle) == length;
        offset += length;
    }
    if (ok) ok = blImport.FileSeek(handle, 0, BOTLIB_SEEK_SET) == 0;
    AAS_ScrambleHeader(reinterpret_cast<unsigned char *>(&header));
    if (ok) ok = blImport.FileWrite(&header, sizeof(header), handle) == static_cast<int>(sizeof(header));
    blImport.FileClose(handle);
    return ok ? 1 : 0;
}
