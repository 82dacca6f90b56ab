// Hunk and zone memory.
//
// Both zones and the hunk are allocated once at start-up and never given back
// to the operating system. Every size is validated before it is rounded, so a
// negative or huge request is refused instead of wrapping into a small block.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "client/client.h"
#include "common/common.h"
#include "common/memory_local.h"
#include "platform/platform.h"
#include "server/server.h"

namespace {

// ---------------------------------------------------------------------------
// State

memZone_t *mainZone;
memZone_t *smallZone;
void *mainZoneMemory;
void *smallZoneMemory;

byte *hunkData;
void *hunkMemory;
int hunkTotal;
hunkEnd_t hunkLow;
hunkEnd_t hunkHigh;
hunkEnd_t *hunkPermanent = &hunkLow;
hunkEnd_t *hunkTemporary = &hunkHigh;

// com_hunkused, looked up again after every clear.
cvarEntry_t *hunkUsedVar;

// Bytes written into the padding between a block's user area and its
// trailing identifier, checked on free.
constexpr byte ZONE_PAD_BYTE = 0xCD;
constexpr byte ZONE_FREED_BYTE = 0xAA;
constexpr int ZONE_TRAILER_BYTES = 4;
constexpr int HUNK_PERMANENT_GRANULE = 32;
constexpr int HUNK_USED_SLACK = 10000;

// Static blocks answer Z_DuplicateString for the empty string and the digits;
// they carry a block record so that Z_Free recognises them.
struct staticString_t {
    memBlock_t block;
    char text[2];
};

constexpr memBlock_t StaticRecord() { return memBlock_t{static_cast<int>(sizeof(staticString_t)), MEMTAG_STATIC, nullptr, nullptr, ZONEID, 2}; }

staticString_t emptyString = {StaticRecord(), ""};
staticString_t digitStrings[10] = {
    {StaticRecord(), "0"}, {StaticRecord(), "1"}, {StaticRecord(), "2"}, {StaticRecord(), "3"},
    {StaticRecord(), "4"}, {StaticRecord(), "5"}, {StaticRecord(), "6"}, {StaticRecord(), "7"},
    {StaticRecord(), "8"}, {StaticRecord(), "9"},
};

bool IsStaticString(const void *p) {
    if (p == emptyString.text) return true;
    for (const staticString_t &s : digitStrings) {
        if (p == s.text) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Helpers

inline int64_t RoundUp(int64_t value, int64_t granule) { return (value + granule - 1) / granule * granule; }

inline byte *BlockBytes(memBlock_t *block) { return reinterpret_cast<byte *>(block); }

inline int ReadInt(const byte *p) {
    int v;
    memcpy(&v, p, sizeof(v));
    return v;
}

inline void WriteInt(byte *p, int v) { memcpy(p, &v, sizeof(v)); }

// The zone whose memory holds p, or null.
memZone_t *ZoneContaining(const void *p) {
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

    const int first = static_cast<int>(RoundUp(sizeof(memZone_t), ZONE_ALIGN));
    memBlock_t *block = reinterpret_cast<memBlock_t *>(static_cast<byte *>(memory) + first);
    block->size = (size - first) / ZONE_ALIGN * ZONE_ALIGN;
    block->tag = MEMTAG_FREE;
    block->guard = ZONEID;
    block->requested = 0;
    block->next = block->prev = &zone->blocklist;
    zone->blocklist.next = zone->blocklist.prev = block;
    zone->rover = block;
    return zone;
}

// Allocates a zero-filled zone, replacing an earlier one.
void InitZone(memZone_t **zone, void **memory, int bytes, bool small) {
    std::free(*memory);
    *memory = nullptr;
    *zone = nullptr;
    const int minimum = static_cast<int>(RoundUp(sizeof(memZone_t), ZONE_ALIGN)) + static_cast<int>(sizeof(memBlock_t)) * 4;
    void *p = bytes >= minimum ? std::calloc(static_cast<size_t>(bytes), 1) : nullptr;
    if (!p) {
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
    if (reinterpret_cast<const byte *>(block) + block->size != reinterpret_cast<const byte *>(block->next)) {
        return "block size does not touch the next block\n";
    }
    if (block->next->prev != block) return "next block doesn't have proper back link\n";
    if (!block->tag && !block->next->tag) return "two consecutive free blocks\n";
    return nullptr;
}

void CheckHeap(memZone_t *zone) {
    if (!zone) return;
    for (memBlock_t *block = zone->blocklist.next; block->next != &zone->blocklist; block = block->next) {
        if (const char *fault = ZoneFault(block)) Com_RaiseError(ERRLVL_FATAL, "Z_CheckHeap: %s", fault);
    }
}

// ---------------------------------------------------------------------------
// Hunk helpers

// Temporary space an end has used beyond its permanent data, never negative.
// Permanent allocations do not raise tempHighwater, so the raw difference
// goes negative on the permanent end; comparing raw differences would swap
// the roles on every other allocation even when no temporary memory was
// ever used, scattering one map's data over both ends.
int UnusedHighwater(const hunkEnd_t *end) {
    const int unused = end->tempHighwater - end->permanent;
    return unused > 0 ? unused : 0;
}

// When the temporary end holds no temporary data and has seen more
// temporary use than the permanent end, the ends exchange roles, so that
// permanent data goes where the scratch space was.
void HunkSwapRoles() {
    if (hunkTemporary->temp != hunkTemporary->permanent) return;
    if (UnusedHighwater(hunkTemporary) > UnusedHighwater(hunkPermanent)) {
        hunkEnd_t *t = hunkTemporary;
        hunkTemporary = hunkPermanent;
        hunkPermanent = t;
    }
}

void HunkUpdateUsedVar() {
    if (!hunkUsedVar) hunkUsedVar = Cvar_Lookup("com_hunkused");
    const int inUse = hunkLow.permanent + hunkHigh.permanent;
    const int reported = hunkUsedVar ? hunkUsedVar->integer : 0;
    if (static_cast<int64_t>(inUse) > static_cast<int64_t>(reported) + HUNK_USED_SLACK) {
        char text[16];
        Com_sprintf(text, sizeof(text), "%i", inUse);
        hunkUsedVar = Cvar_ForceSet("com_hunkused", text);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

void Z_InitSmallZone(int bytes) { InitZone(&smallZone, &smallZoneMemory, bytes, true); }

void Z_InitMainZone(int bytes) { InitZone(&mainZone, &mainZoneMemory, bytes, false); }

void Hunk_Init(int bytes) {
    std::free(hunkMemory);
    hunkMemory = nullptr;
    hunkData = nullptr;
    hunkTotal = 0;
    // The block's size is kept a multiple of the permanent granule so that
    // blocks placed from the high end stay aligned.
    const int total = bytes / HUNK_PERMANENT_GRANULE * HUNK_PERMANENT_GRANULE;
    void *p = total > 0 ? std::malloc(static_cast<size_t>(total)) : nullptr;
    if (!p) Com_RaiseError(ERRLVL_FATAL, "Hunk data failed to allocate %i megs", bytes / (1024 * 1024));
    hunkMemory = p;
    hunkData = static_cast<byte *>(p);
    hunkTotal = total;
    hunkLow = hunkEnd_t{};
    hunkHigh = hunkEnd_t{};
    hunkPermanent = &hunkLow;
    hunkTemporary = &hunkHigh;
    hunkUsedVar = nullptr;
}

int Hunk_IsInitialised() { return hunkData != nullptr; }

// ---------------------------------------------------------------------------
// Hunk

void *Hunk_Alloc(int size) {
    if (!hunkData) Com_RaiseError(ERRLVL_FATAL, "Hunk_Alloc: Hunk memory system not initialized");
    if (size < 0) Com_RaiseError(ERRLVL_DROP, "Hunk_Alloc: bad size %i", size);

    HunkSwapRoles();

    const int64_t rounded = RoundUp(size, HUNK_PERMANENT_GRANULE);
    if (static_cast<int64_t>(hunkLow.temp) + hunkHigh.temp + rounded > hunkTotal) {
        Com_RaiseError(ERRLVL_DROP, "Hunk_Alloc failed on %i", static_cast<int>(rounded > INT_MAX ? INT_MAX : rounded));
    }
    const int blockSize = static_cast<int>(rounded);

    byte *block;
    if (hunkPermanent == &hunkLow) {
        block = hunkData + hunkLow.permanent;
        hunkLow.permanent += blockSize;
    } else {
        hunkHigh.permanent += blockSize;
        block = hunkData + hunkTotal - hunkHigh.permanent;
    }
    hunkPermanent->temp = hunkPermanent->permanent;

    memset(block, 0, static_cast<size_t>(blockSize));
    HunkUpdateUsedVar();
    return block;
}

void *Hunk_AllocateTempMemory(int size) {
    if (!hunkData) return Z_Malloc(size);
    if (size < 0) Com_RaiseError(ERRLVL_DROP, "Hunk_AllocateTempMemory: bad size %i", size);

    HunkSwapRoles();

    const int64_t blockSize64 = RoundUp(size, ZONE_ALIGN) + HUNK_TEMP_HEADER_BYTES;
    if (static_cast<int64_t>(hunkPermanent->permanent) + hunkTemporary->temp + blockSize64 > hunkTotal) {
        Com_RaiseError(ERRLVL_DROP, "Hunk_AllocateTempMemory: failed on %i",
                       static_cast<int>(blockSize64 > INT_MAX ? INT_MAX : blockSize64));
    }
    const int blockSize = static_cast<int>(blockSize64);

    byte *block;
    if (hunkTemporary == &hunkLow) {
        block = hunkData + hunkLow.temp;
        hunkLow.temp += blockSize;
    } else {
        hunkHigh.temp += blockSize;
        block = hunkData + hunkTotal - hunkHigh.temp;
    }
    if (hunkTemporary->temp > hunkTemporary->tempHighwater) hunkTemporary->tempHighwater = hunkTemporary->temp;

    WriteInt(block, static_cast<int>(HUNK_TEMP_MAGIC));
    WriteInt(block + 4, blockSize);
    return block + HUNK_TEMP_HEADER_BYTES;
}

void Hunk_FreeTempMemory(void *block) {
    if (!hunkData) {
        Z_Free(block);
        return;
    }
    byte *header = static_cast<byte *>(block) - HUNK_TEMP_HEADER_BYTES;
    // A pointer outside the hunk has no header to read.
    if (!block || header < hunkData || header + HUNK_TEMP_HEADER_BYTES > hunkData + hunkTotal ||
        static_cast<unsigned int>(ReadInt(header)) != HUNK_TEMP_MAGIC) {
        Com_RaiseError(ERRLVL_FATAL, "Hunk_FreeTempMemory: bad magic");
    }
    WriteInt(header, static_cast<int>(HUNK_TEMP_FREED_MAGIC));
    const int size = ReadInt(header + 4);

    // Only the last block of the temporary end gives its space back; a
    // stale block (from before a reset) never moves temp below permanent.
    hunkEnd_t *end = hunkTemporary;
    const bool fits = size > 0 && end->temp - size >= end->permanent;
    if (end == &hunkLow) {
        if (fits && header == hunkData + hunkLow.temp - size) {
            hunkLow.temp -= size;
            return;
        }
    } else {
        if (fits && header == hunkData + hunkTotal - hunkHigh.temp) {
            hunkHigh.temp -= size;
            return;
        }
    }
    Com_PrintMessage("Hunk_FreeTempMemory: not the final block\n");
}

void Hunk_ResetTemp() {
    if (!hunkData) return;
    hunkTemporary->temp = hunkTemporary->permanent;
}

void Hunk_RecordMark() {
    hunkLow.mark = hunkLow.permanent;
    hunkHigh.mark = hunkHigh.permanent;
}

void Hunk_ReturnToMark() {
    hunkLow.permanent = hunkLow.temp = hunkLow.mark;
    hunkHigh.permanent = hunkHigh.temp = hunkHigh.mark;
}

int Hunk_HasMark() { return (hunkLow.mark || hunkHigh.mark) ? 1 : 0; }

int Hunk_FreeSpace() {
    const int low = hunkLow.permanent > hunkLow.temp ? hunkLow.permanent : hunkLow.temp;
    const int high = hunkHigh.permanent > hunkHigh.temp ? hunkHigh.permanent : hunkHigh.temp;
    return hunkTotal - low - high;
}

void Hunk_Clear() {
    // Modules and cinematics keep their data on the hunk: stop them first.
    if constexpr (!zaln::kIsDedicated) {
        CL_ShutdownCgameModule();
        CL_ShutdownUiModule();
    }
    SV_ShutdownGameModule();
    if constexpr (!zaln::kIsDedicated) CIN_CloseAll();

    hunkPermanent = &hunkLow;
    hunkTemporary = &hunkHigh;
    hunkLow = hunkEnd_t{};
    hunkHigh = hunkEnd_t{};

    hunkUsedVar = Cvar_ForceSet("com_hunkused", "0");
    Com_PrintMessage("Hunk_Clear: reset the hunk ok\n");
    VM_UnloadAll();
}

// ---------------------------------------------------------------------------
// Zone

void *Z_TagMalloc(int size, int tag) {
    if (tag == MEMTAG_FREE) Com_RaiseError(ERRLVL_FATAL, "Z_TagMalloc: tried to use a 0 tag");
    if (size < 0) Com_RaiseError(ERRLVL_DROP, "Z_TagMalloc: bad size %i", size);

    memZone_t *zone = tag == MEMTAG_SMALL ? smallZone : mainZone;
    const char *zoneName = tag == MEMTAG_SMALL ? "small" : "main";

    const int64_t blockSize64 = RoundUp(static_cast<int64_t>(size) + static_cast<int64_t>(sizeof(memBlock_t)) + ZONE_TRAILER_BYTES, ZONE_ALIGN);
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

    const int extra = block->size - blockSize;
    if (extra > ZONE_MIN_FRAGMENT) {
        memBlock_t *rest = reinterpret_cast<memBlock_t *>(BlockBytes(block) + blockSize);
        rest->size = extra;
        rest->tag = MEMTAG_FREE;
        rest->guard = ZONEID;
        rest->requested = 0;
        rest->prev = block;
        rest->next = block->next;
        rest->next->prev = rest;
        block->next = rest;
        block->size = blockSize;
    }

    block->tag = tag;
    block->requested = size;
    zone->rover = block->next;
    zone->used += block->size;
    block->guard = ZONEID;

    byte *user = BlockBytes(block) + sizeof(memBlock_t);
    byte *trailer = BlockBytes(block) + block->size - ZONE_TRAILER_BYTES;
    memset(user + size, ZONE_PAD_BYTE, static_cast<size_t>(trailer - (user + size)));
    WriteInt(trailer, ZONEID);
    return user;
}

void *Z_Malloc(int size) {
    void *p = Z_TagMalloc(size, MEMTAG_GENERAL);
    memset(p, 0, static_cast<size_t>(size));
    return p;
}

void *Z_SmallAlloc(int size) { return Z_TagMalloc(size, MEMTAG_SMALL); }

void Z_Free(void *pointer) {
    if (!pointer) Com_RaiseError(ERRLVL_DROP, "Z_Free: NULL pointer");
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
    if (block->tag == MEMTAG_FREE) Com_RaiseError(ERRLVL_FATAL, "Z_Free: freed a freed pointer");
    if (block->tag == MEMTAG_STATIC) return;

    // The block must lie inside its zone before its end is read.
    const byte *zoneEnd = reinterpret_cast<byte *>(zone) + zone->size;
    if (block->size < static_cast<int>(sizeof(memBlock_t)) + ZONE_TRAILER_BYTES || BlockBytes(block) + block->size > zoneEnd) {
        Com_RaiseError(ERRLVL_FATAL, "Z_Free: freed a pointer without ZONEID");
    }
    byte *trailer = BlockBytes(block) + block->size - ZONE_TRAILER_BYTES;
    bool overrun = ReadInt(trailer) != ZONEID;
    if (!overrun && block->requested >= 0 && user + block->requested <= trailer) {
        for (byte *p = user + block->requested; p < trailer; p++) {
            if (*p != ZONE_PAD_BYTE) {
                overrun = true;
                break;
            }
        }
    }
    if (overrun) Com_RaiseError(ERRLVL_FATAL, "Z_Free: memory block wrote past end");

    zone->used -= block->size;
    memset(user, ZONE_FREED_BYTE, static_cast<size_t>(block->size) - sizeof(memBlock_t));
    block->tag = MEMTAG_FREE;

    memBlock_t *other = block->prev;
    if (other->tag == MEMTAG_FREE) {
        other->size += block->size;
        other->next = block->next;
        other->next->prev = other;
        block = other;
    }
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
    if (!text || !text[0]) return emptyString.text;
    if (!text[1] && text[0] >= '0' && text[0] <= '9') return digitStrings[text[0] - '0'].text;
    const size_t length = strlen(text);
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
        FS_WriteFormatted(log, "%d %s memory overhead\r\n", blocks * static_cast<int>(sizeof(memBlock_t)), z.name);
    }
}

// ---------------------------------------------------------------------------
// Reports

void Com_HandleMeminfo() {
    int zoneBytes = 0;
    int zoneBlocks = 0;
    int botlibBytes = 0;
    int rendererBytes = 0;
    if (mainZone) {
        const bool listBlocks = Cmd_ArgCount() != 1;
        for (memBlock_t *block = mainZone->blocklist.next;; block = block->next) {
            if (block == &mainZone->blocklist) break;
            if (listBlocks) {
                Com_PrintMessage("block:%p    size:%7i    tag:%3i\n", static_cast<void *>(block), block->size, block->tag);
            }
            if (block->tag) {
                zoneBytes += block->size;
                zoneBlocks++;
                if (block->tag == MEMTAG_BOTLIB) {
                    botlibBytes += block->size;
                } else if (block->tag == MEMTAG_RENDERER) {
                    rendererBytes += block->size;
                }
            }
            if (block->next == &mainZone->blocklist) break;
            if (BlockBytes(block) + block->size != BlockBytes(block->next)) {
                Com_PrintMessage("ERROR: block size does not touch the next block\n");
            }
            if (block->next->prev != block) Com_PrintMessage("ERROR: next block doesn't have proper back link\n");
            if (!block->tag && !block->next->tag) Com_PrintMessage("ERROR: two consecutive free blocks\n");
        }
    }

    int smallBytes = 0;
    if (smallZone) {
        for (memBlock_t *block = smallZone->blocklist.next; block != &smallZone->blocklist; block = block->next) {
            if (block->tag) smallBytes += block->size;
        }
    }

    Com_PrintMessage("%8i bytes total hunk\n", hunkTotal);
    Com_PrintMessage("%8i bytes total zone\n", mainZone ? mainZone->size : 0);
    Com_PrintMessage("\n");
    Com_PrintMessage("%8i low mark\n", hunkLow.mark);
    Com_PrintMessage("%8i low permanent\n", hunkLow.permanent);
    if (hunkLow.temp != hunkLow.permanent) Com_PrintMessage("%8i low temp\n", hunkLow.temp);
    Com_PrintMessage("%8i low tempHighwater\n", hunkLow.tempHighwater);
    Com_PrintMessage("\n");
    Com_PrintMessage("%8i high mark\n", hunkHigh.mark);
    Com_PrintMessage("%8i high permanent\n", hunkHigh.permanent);
    if (hunkHigh.temp != hunkHigh.permanent) Com_PrintMessage("%8i high temp\n", hunkHigh.temp);
    Com_PrintMessage("%8i high tempHighwater\n", hunkHigh.tempHighwater);
    Com_PrintMessage("\n");
    Com_PrintMessage("%8i total hunk in use\n", hunkLow.permanent + hunkHigh.permanent);
    int unused = 0;
    if (hunkLow.tempHighwater > hunkLow.permanent) unused += hunkLow.tempHighwater - hunkLow.permanent;
    if (hunkHigh.tempHighwater > hunkHigh.permanent) unused += hunkHigh.tempHighwater - hunkHigh.permanent;
    Com_PrintMessage("%8i unused highwater\n", unused);
    Com_PrintMessage("\n");
    Com_PrintMessage("%8i bytes in %i zone blocks\n", zoneBytes, zoneBlocks);
    Com_PrintMessage("        %8i bytes in dynamic botlib\n", botlibBytes);
    Com_PrintMessage("        %8i bytes in dynamic renderer\n", rendererBytes);
    Com_PrintMessage("        %8i bytes in dynamic other\n", zoneBytes - botlibBytes - rendererBytes);
    Com_PrintMessage("        %8i bytes in small Zone memory\n", smallBytes);
}

void Com_TouchMemory() {
    CheckHeap(mainZone);
    const int start = Sys_Milliseconds();
    // Read every block record once so that the pages are resident.
    volatile int sum = 0;
    if (mainZone) {
        for (memBlock_t *block = mainZone->blocklist.next; block != &mainZone->blocklist; block = block->next) {
            sum = sum + block->size + block->tag;
        }
    }
    const int end = Sys_Milliseconds();
    Com_PrintMessage("Com_TouchMemory: %i msec\n", end - start);
}

void Com_CopyMemory(void *destination, const void *source, int count) {
    if (count <= 0) return;
    memmove(destination, source, static_cast<size_t>(count));
}

void Com_FillMemory(void *destination, int value, int count) {
    if (count <= 0) return;
    memset(destination, value, static_cast<size_t>(count));
}

// ---------------------------------------------------------------------------
// Inspection

const memZone_t *Z_ZoneForTag(int tag) { return tag == MEMTAG_SMALL ? smallZone : mainZone; }
const hunkEnd_t *Hunk_LowEnd() { return &hunkLow; }
const hunkEnd_t *Hunk_HighEnd() { return &hunkHigh; }
int Hunk_LowIsPermanent() { return hunkPermanent == &hunkLow; }
int Hunk_TotalBytes() { return hunkTotal; }
