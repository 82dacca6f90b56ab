// The tagged zone: two heaps of individually freed blocks (the main zone
// and the small zone), each block carrying its owner's tag and an
// identifier word at both ends. Both zones are allocated once at start-up
// and never given back to the operating system. The single-player program
// compiles its own zone.cpp in place of this one: it has no zone and takes
// the blocks from the process heap.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "common/common.h"
#include "common/memory_local.h"
#include "platform/platform.h"

namespace {

// Null until the matching init call succeeds. Z_TagMalloc treats a null zone like a full one and
// raises its fatal error, so both init calls must come before the first allocation.
memZone_t *mainZone;
memZone_t *smallZone;
// The address calloc gave, kept for InitZone to free. BuildZone places the zone record at its
// start, so it equals the zone pointer.
void *mainZoneMemory;
void *smallZoneMemory;

// Bytes written into the padding between a block's user area and its
// trailing identifier, checked on free.
constexpr byte ZONE_PAD_BYTE = 0xCD;
// Fills a block's user area, padding and trailer when it is freed, so a read through a stale
// pointer shows a recognisable pattern instead of plausible old data.
constexpr byte ZONE_FREED_BYTE = 0xAA;
constexpr int ZONE_TRAILER_BYTES = 4;

// Static blocks answer Z_DuplicateString for the empty string and the digits;
// they carry a block record so that Z_Free recognises them.
struct staticString_t {
    memBlock_t block;
    char text[2];
};

// The requested size of 2 covers one character and its terminator; the size is that of the whole
// static record, not a zone block size.
constexpr memBlock_t StaticRecord() { return memBlock_t{static_cast<int>(sizeof(staticString_t)), MEMTAG_STATIC, nullptr, nullptr, ZONEID, 2}; }

staticString_t emptyString = {StaticRecord(), ""};
staticString_t digitStrings[10] = {
    {StaticRecord(), "0"}, {StaticRecord(), "1"}, {StaticRecord(), "2"}, {StaticRecord(), "3"},
    {StaticRecord(), "4"}, {StaticRecord(), "5"}, {StaticRecord(), "6"}, {StaticRecord(), "7"},
    {StaticRecord(), "8"}, {StaticRecord(), "9"},
};

// Compares addresses, not contents: a zone block that happens to hold "5" is not static and is
// freed normally.
bool IsStaticString(const void *p) {
    if (p == emptyString.text) return true;
    for (const staticString_t &s : digitStrings) {
        if (p == s.text) return true;
    }
    return false;
}

inline byte *BlockBytes(memBlock_t *block) { return reinterpret_cast<byte *>(block); }

// The zone whose memory holds p, or null.
memZone_t *ZoneContaining(const void *p) {
    // Each range is half open, from the zone record up to but not including start + size, so a
    // pointer just past the end belongs to no zone.
    const byte *b = static_cast<const byte *>(p);
    if (mainZone) {
        const byte *start = reinterpret_cast<const byte *>(mainZone);
        if (b >= start && b < start + mainZone->size) return mainZone;
    }
    if (smallZone) {
        const byte *start = reinterpret_cast<const byte *>(smallZone);
        if (b >= start && b < start + smallZone->size) return smallZone;
    }
    return nullptr;
}

// Sets a zone up in memory of the given size as one free block after the
// zone record.
memZone_t *BuildZone(void *memory, int size) {
    memZone_t *zone = new (memory) memZone_t{};
    zone->size = size;
    zone->used = 0;
    zone->blocklist.size = 0;
    zone->blocklist.tag = MEMTAG_GENERAL;  // never merged
    zone->blocklist.guard = 0;

    const int first = static_cast<int>(Mem_RoundUp(sizeof(memZone_t), ZONE_ALIGN));
    memBlock_t *block = reinterpret_cast<memBlock_t *>(static_cast<byte *>(memory) + first);
    // Rounded down to a multiple of ZONE_ALIGN, giving up the odd bytes at the end. Request sizes
    // are rounded up to the same unit, so a split leaves both parts aligned. With an alignment of
    // 16, 1000 bytes would become 992.
    block->size = (size - first) / ZONE_ALIGN * ZONE_ALIGN;
    block->tag = MEMTAG_FREE;
    block->guard = ZONEID;
    block->requested = 0;
    // The list is a ring through the blocklist entry in the zone record. That entry is never free,
    // so linking and merging need no null tests, and a walk ends when it comes back to it.
    block->next = block->prev = &zone->blocklist;
    zone->blocklist.next = zone->blocklist.prev = block;
    zone->rover = block;
    return zone;
}

// Allocates a zero-filled zone, replacing an earlier one.
void InitZone(memZone_t **zone, void **memory, int bytes, bool small) {
    // Everything allocated from an earlier zone becomes invalid here. The pointers are cleared
    // before the checks below can raise an error, so a failed call leaves no zone rather than a
    // dangling one.
    std::free(*memory);
    *memory = nullptr;
    *zone = nullptr;
    // Room for the aligned zone record and four block records. A smaller request, zero or negative
    // included, is reported like a failed allocation.
    const int minimum = static_cast<int>(Mem_RoundUp(sizeof(memZone_t), ZONE_ALIGN)) + static_cast<int>(sizeof(memBlock_t)) * 4;
    void *p = bytes >= minimum ? std::calloc(static_cast<size_t>(bytes), 1) : nullptr;
    if (!p) {
        // The small zone's size is reported with a decimal: 1572864 bytes reads as 1.5 megs, where
        // the main zone's whole division gives 1.
        if (small) {
            Com_RaiseError(ERRLVL_FATAL, "Small zone data failed to allocate %1.1f megs",
                           static_cast<double>(bytes) / (1024 * 1024));
        }
        Com_RaiseError(ERRLVL_FATAL, "Zone data failed to allocate %i megs", bytes / (1024 * 1024));
    }
    *memory = p;
    *zone = BuildZone(p, bytes);
}

// Walks a zone; returns the first inconsistency's text, or null.
const char *ZoneFault(const memBlock_t *block) {
    // Blocks lie end to end, so a block's address plus its size must be the next record's address.
    // A mismatch means that a size or link was overwritten.
    if (reinterpret_cast<const byte *>(block) + block->size != reinterpret_cast<const byte *>(block->next)) {
        return "block size does not touch the next block\n";
    }
    if (block->next->prev != block) return "next block doesn't have proper back link\n";
    if (!block->tag && !block->next->tag) return "two consecutive free blocks\n";
    return nullptr;
}

void CheckHeap(memZone_t *zone) {
    if (!zone) return;
    // Stops before the last block: its next link leads back to the zone record at the start of
    // memory, so the adjacency test cannot hold for it.
    for (memBlock_t *block = zone->blocklist.next; block->next != &zone->blocklist; block = block->next) {
        if (const char *fault = ZoneFault(block)) Com_RaiseError(ERRLVL_FATAL, "Z_CheckHeap: %s", fault);
    }
}

}  // namespace

void Z_InitSmallZone(int bytes) { InitZone(&smallZone, &smallZoneMemory, bytes, true); }

void Z_InitMainZone(int bytes) { InitZone(&mainZone, &mainZoneMemory, bytes, false); }

// ---------------------------------------------------------------------------
// Zone

void *Z_TagMalloc(int size, int tag) {
    // A zero tag marks a free block, so an allocation carrying it could be handed out again or
    // merged away while in use.
    if (tag == MEMTAG_FREE) Com_RaiseError(ERRLVL_FATAL, "Z_TagMalloc: tried to use a 0 tag");
    if (size < 0) Com_RaiseError(ERRLVL_DROP, "Z_TagMalloc: bad size %i", size);

    memZone_t *zone = tag == MEMTAG_SMALL ? smallZone : mainZone;
    const char *zoneName = tag == MEMTAG_SMALL ? "small" : "main";

    // Computed in 64 bits because the record and trailer could overflow an int: a size of
    // 2147483647 passes the sign test above and is caught by the INT_MAX test below. A size of 0
    // is valid and yields a block with no user bytes.
    const int64_t blockSize64 = Mem_RoundUp(static_cast<int64_t>(size) + static_cast<int64_t>(sizeof(memBlock_t)) + ZONE_TRAILER_BYTES, ZONE_ALIGN);
    if (blockSize64 > INT_MAX) Com_RaiseError(ERRLVL_DROP, "Z_TagMalloc: bad size %i", size);
    const int blockSize = static_cast<int>(blockSize64);

    // First fit, starting at the rover and ending with the block before it.
    memBlock_t *block = zone ? zone->rover : nullptr;
    if (zone) {
        memBlock_t *start = block;
        while (block->tag != MEMTAG_FREE || block->size < blockSize) {
            block = block->next;
            if (block == start) {
                block = nullptr;
                break;
            }
        }
    }
    if (!block) {
        Com_RaiseError(ERRLVL_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", blockSize, zoneName);
    }

    // A remainder of at most ZONE_MIN_FRAGMENT stays in the block, which is then larger than
    // blockSize; a bigger one becomes a free block of its own.
    const int extra = block->size - blockSize;
    if (extra > ZONE_MIN_FRAGMENT) {
        memBlock_t *rest = reinterpret_cast<memBlock_t *>(BlockBytes(block) + blockSize);
        rest->size = extra;
        rest->tag = MEMTAG_FREE;
        rest->guard = ZONEID;
        rest->requested = 0;
        rest->prev = block;
        // The old successor must be taken from the block before its next link is pointed at the
        // remainder, or the rest of the ring would be lost.
        rest->next = block->next;
        rest->next->prev = rest;
        block->next = rest;
        block->size = blockSize;
    }

    block->tag = tag;
    block->requested = size;
    // The next search begins behind this block instead of rescanning the zone from its start. The
    // rover may rest on the list head, which the search passes over because its tag is not free.
    zone->rover = block->next;
    // Counts the whole block with record, padding and any kept remainder; Z_Free subtracts the
    // same figure.
    zone->used += block->size;
    block->guard = ZONEID;

    byte *user = BlockBytes(block) + sizeof(memBlock_t);
    byte *trailer = BlockBytes(block) + block->size - ZONE_TRAILER_BYTES;
    // The padding runs from the requested size to the trailer, which sits at the block's real end.
    // With 32 bytes after the record and a request of 10, the trailer starts at 28 and bytes 10 to
    // 27 are filled, so even a one-byte overrun is noticed on free.
    memset(user + size, ZONE_PAD_BYTE, static_cast<size_t>(trailer - (user + size)));
    Mem_WriteInt(trailer, ZONEID);
    return user;
}

// Clears the user area, which Z_TagMalloc leaves with whatever it held, such as the fill of a
// freed block.
void *Z_Malloc(int size) {
    void *p = Z_TagMalloc(size, MEMTAG_GENERAL);
    memset(p, 0, static_cast<size_t>(size));
    return p;
}

// The contents are not cleared; the caller must fill them.
void *Z_SmallAlloc(int size) { return Z_TagMalloc(size, MEMTAG_SMALL); }

void Z_Free(void *pointer) {
    if (!pointer) Com_RaiseError(ERRLVL_DROP, "Z_Free: NULL pointer");
    // Must come before the zone lookup: static strings lie outside both zones and would otherwise
    // end in the fatal error below.
    if (IsStaticString(pointer)) return;

    // Only pointers into a zone, at an aligned user-area position, have a
    // record in front of them that may be read.
    memZone_t *zone = ZoneContaining(pointer);
    byte *user = static_cast<byte *>(pointer);
    if (!zone || reinterpret_cast<uintptr_t>(user) % ZONE_ALIGN != 0 ||
        user - sizeof(memBlock_t) < reinterpret_cast<byte *>(zone) + sizeof(memZone_t)) {
        Com_RaiseError(ERRLVL_FATAL, "Z_Free: freed a pointer without ZONEID");
    }
    memBlock_t *block = reinterpret_cast<memBlock_t *>(user - sizeof(memBlock_t));
    if (block->guard != ZONEID) Com_RaiseError(ERRLVL_FATAL, "Z_Free: freed a pointer without ZONEID");
    // Freeing leaves the record's guard in place and sets its tag to free, even when the block is
    // merged into a neighbour. A second free is therefore recognised until the memory is reused.
    if (block->tag == MEMTAG_FREE) Com_RaiseError(ERRLVL_FATAL, "Z_Free: freed a freed pointer");
    if (block->tag == MEMTAG_STATIC) return;

    // The block must lie inside its zone before its end is read.
    const byte *zoneEnd = reinterpret_cast<byte *>(zone) + zone->size;
    if (block->size < static_cast<int>(sizeof(memBlock_t)) + ZONE_TRAILER_BYTES || BlockBytes(block) + block->size > zoneEnd) {
        Com_RaiseError(ERRLVL_FATAL, "Z_Free: freed a pointer without ZONEID");
    }
    byte *trailer = BlockBytes(block) + block->size - ZONE_TRAILER_BYTES;
    bool overrun = Mem_ReadInt(trailer) != ZONEID;
    // The padding is scanned only when the recorded request size lies within the block, since a
    // damaged one would send the scan outside it.
    if (!overrun && block->requested >= 0 && user + block->requested <= trailer) {
        for (byte *p = user + block->requested; p < trailer; p++) {
            if (*p != ZONE_PAD_BYTE) {
                overrun = true;
                break;
            }
        }
    }
    if (overrun) Com_RaiseError(ERRLVL_FATAL, "Z_Free: memory block wrote past end");

    // Done before merging, which changes sizes and may replace the block by its predecessor.
    zone->used -= block->size;
    memset(user, ZONE_FREED_BYTE, static_cast<size_t>(block->size) - sizeof(memBlock_t));
    block->tag = MEMTAG_FREE;

    // Merging on both sides keeps two free blocks from ever being neighbours, which the heap check
    // relies on. Freeing 96 bytes between free blocks of 64 and 32 gives 160 here and 192 after
    // the second merge.
    memBlock_t *other = block->prev;
    if (other->tag == MEMTAG_FREE) {
        other->size += block->size;
        other->next = block->next;
        other->next->prev = other;
        block = other;
    }
    // Moves the rover off any record that a merge has swallowed, and lets the next search try the
    // freed space first.
    zone->rover = block;

    other = block->next;
    if (other->tag == MEMTAG_FREE) {
        block->size += other->size;
        block->next = other->next;
        block->next->prev = block;
        if (zone->rover == other) zone->rover = block;
    }
}

void Z_FreeAllWithTag(int tag) {
    if (tag == MEMTAG_FREE || tag == MEMTAG_STATIC) return;
    memZone_t *zone = tag == MEMTAG_SMALL ? smallZone : mainZone;
    if (!zone) return;
    // The rover itself is the cursor because Z_Free may merge the current block into its
    // predecessor, which would leave a separately held pointer inside a free block.
    zone->rover = zone->blocklist.next;
    while (zone->rover != &zone->blocklist) {
        if (zone->rover->tag == tag) {
            // The free leaves the rover on the merged block, which is free.
            Z_Free(BlockBytes(zone->rover) + sizeof(memBlock_t));
        } else {
            zone->rover = zone->rover->next;
        }
    }
}

char *Z_DuplicateString(const char *text) {
    // Null and empty text share one static string, and single digits share theirs, so callers must
    // not write into the result. They may still pass it to Z_Free.
    if (!text || !text[0]) return emptyString.text;
    // The character's distance from '0' is the index: "7" gives entry 7.
    if (!text[1] && text[0] >= '0' && text[0] <= '9') return digitStrings[text[0] - '0'].text;
    const size_t length = strlen(text);
    // The terminator adds one byte, and the sum must still fit the int that the allocator takes.
    if (length >= static_cast<size_t>(INT_MAX)) Com_RaiseError(ERRLVL_DROP, "Z_DuplicateString: string too long");
    char *copy = static_cast<char *>(Z_SmallAlloc(static_cast<int>(length) + 1));
    memcpy(copy, text, length + 1);
    return copy;
}

void Z_WriteAllZoneStats() {
    const fsHandle_t log = Com_LogFileHandle();
    if (!log || !FS_IsReady()) return;
    const struct {
        memZone_t *zone;
        const char *name;
    } zones[] = {{mainZone, "MAIN"}, {smallZone, "SMALL"}};
    for (const auto &z : zones) {
        if (!z.zone) continue;
        int bytes = 0;
        int blocks = 0;
        for (memBlock_t *b = z.zone->blocklist.next; b != &z.zone->blocklist; b = b->next) {
            if (b->tag) {
                bytes += b->size;
                blocks++;
            }
        }
        FS_WriteFormatted(log, "\r\n================\r\n%s log\r\n================\r\n", z.name);
        FS_WriteFormatted(log, "%d %s memory in %d blocks\r\n", bytes, z.name, blocks);
        // Counts the block records alone; trailers and padding are part of the byte total above.
        FS_WriteFormatted(log, "%d %s memory overhead\r\n", blocks * static_cast<int>(sizeof(memBlock_t)), z.name);
    }
}

zoneReport_t Z_WalkForReport(bool listBlocks) {
    zoneReport_t report{};
    if (mainZone) {
        report.totalBytes = mainZone->size;
        for (memBlock_t *block = mainZone->blocklist.next;; block = block->next) {
            if (block == &mainZone->blocklist) break;
            if (listBlocks) {
                Com_PrintMessage("block:%p    size:%7i    tag:%3i\n", static_cast<void *>(block), block->size, block->tag);
            }
            if (block->tag) {
                report.usedBytes += block->size;
                report.usedBlocks++;
                if (block->tag == MEMTAG_BOTLIB) {
                    report.botlibBytes += block->size;
                } else if (block->tag == MEMTAG_RENDERER) {
                    report.rendererBytes += block->size;
                }
            }
            // The last block links back to the list head, so the adjacency test below does not
            // apply to it.
            if (block->next == &mainZone->blocklist) break;
            if (BlockBytes(block) + block->size != BlockBytes(block->next)) {
                // Faults are printed and the walk goes on, unlike CheckHeap, which raises a fatal
                // error at the first one.
                Com_PrintMessage("ERROR: block size does not touch the next block\n");
            }
            if (block->next->prev != block) Com_PrintMessage("ERROR: next block doesn't have proper back link\n");
            if (!block->tag && !block->next->tag) Com_PrintMessage("ERROR: two consecutive free blocks\n");
        }
    }

    if (smallZone) {
        for (memBlock_t *block = smallZone->blocklist.next; block != &smallZone->blocklist; block = block->next) {
            if (block->tag) report.smallBytes += block->size;
        }
    }

    return report;
}

void Z_PrintReport(const zoneReport_t &report) {
    Com_PrintMessage("%8i bytes in %i zone blocks\n", report.usedBytes, report.usedBlocks);
    Com_PrintMessage("        %8i bytes in dynamic botlib\n", report.botlibBytes);
    Com_PrintMessage("        %8i bytes in dynamic renderer\n", report.rendererBytes);
    // Whatever is neither botlib nor renderer: 1000 bytes used, with 300 and 200 of those, leaves
    // 500. Small-zone bytes are not part of the used total.
    Com_PrintMessage("        %8i bytes in dynamic other\n", report.usedBytes - report.botlibBytes - report.rendererBytes);
    Com_PrintMessage("        %8i bytes in small Zone memory\n", report.smallBytes);
}

void Com_TouchMemory() {
    // Runs before the clock is read, so the check is not part of the reported time.
    CheckHeap(mainZone);
    const int start = Sys_Milliseconds();
    // Read every block record once so that the pages are resident.
    volatile int sum = 0;
    if (mainZone) {
        for (memBlock_t *block = mainZone->blocklist.next; block != &mainZone->blocklist; block = block->next) {
            // The sum is volatile so that the compiler cannot drop these reads, whose result is
            // otherwise unused.
            sum = sum + block->size + block->tag;
        }
    }
    const int end = Sys_Milliseconds();
    Com_PrintMessage("Com_TouchMemory: %i msec\n", end - start);
}

const memZone_t *Z_ZoneForTag(int tag) { return tag == MEMTAG_SMALL ? smallZone : mainZone; }
