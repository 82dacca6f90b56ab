// Records of the hunk and the zones, for the memory code and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/memory.h"

inline int64_t Mem_RoundUp(int64_t value, int64_t granule) { return (value + granule - 1) / granule * granule; }

// Unaligned reads and writes of the ints inside block headers.
inline int Mem_ReadInt(const byte *p) {
    int v;
    memcpy(&v, p, sizeof(v));
    return v;
}

inline void Mem_WriteInt(byte *p, int v) { memcpy(p, &v, sizeof(v)); }

// The record at the start of every zone block. The blocks of a zone and its
// sentinel form one circular doubly linked list in address order, every block
// touching the next. The record is padded to ZONE_ALIGN so that the user area
// after it is aligned for any type.
struct alignas(ZONE_ALIGN) memBlock_t {
    int size;           // bytes of the whole block: record, user area, padding, trailing id
    int tag;            // memTag_t; MEMTAG_FREE for a free block
    memBlock_t *next;
    memBlock_t *prev;
    int guard;          // ZONEID
    int requested;      // bytes the caller asked for (overrun checks cover the padding)
};
static_assert(sizeof(memBlock_t) % ZONE_ALIGN == 0);

// The record at the start of each zone.
struct memZone_t {
    int size;              // the zone's total bytes
    int used;              // bytes of all used blocks, records included
    memBlock_t blocklist;  // sentinel: size 0, tag MEMTAG_GENERAL (never merged), guard 0
    memBlock_t *rover;     // where the next search starts
};

// One end of the hunk; counts are bytes from its own end of the block.
struct hunkEnd_t {
    int mark;           // where the end returns to
    int permanent;      // bytes of permanent allocations
    int temp;           // permanent plus temporary bytes; never below permanent
    int tempHighwater;  // largest temp since the last clear
};

// Bytes of the header before a temporary hunk block's user area: the magic
// and the block size, padded to ZONE_ALIGN.
inline constexpr int HUNK_TEMP_HEADER_BYTES = ZONE_ALIGN;
inline constexpr unsigned int HUNK_TEMP_MAGIC = 0x89537892u;
inline constexpr unsigned int HUNK_TEMP_FREED_MAGIC = 0x89537893u;
// A free block is split only when more than this is left over.
inline constexpr int ZONE_MIN_FRAGMENT = 64;

// The zone's figures for "meminfo": the walk lists the main zone's blocks
// when asked and prints what is wrong with their links; the report follows
// the hunk's figures.
struct zoneReport_t {
    int totalBytes;     // the main zone's size
    int usedBytes;      // used blocks of the main zone, records included
    int usedBlocks;
    int botlibBytes;    // of those, MEMTAG_BOTLIB
    int rendererBytes;  // of those, MEMTAG_RENDERER
    int smallBytes;     // used blocks of the small zone
};
zoneReport_t Z_WalkForReport(bool listBlocks);
void Z_PrintReport(const zoneReport_t &report);

// Inspection for tests: the zone that serves a tag (null before it exists),
// and the hunk's ends.
const memZone_t *Z_ZoneForTag(int tag);
const hunkEnd_t *Hunk_LowEnd();
const hunkEnd_t *Hunk_HighEnd();
// 1 when the low end currently takes the permanent allocations.
int Hunk_LowIsPermanent();
// Total bytes of the hunk.
int Hunk_TotalBytes();
