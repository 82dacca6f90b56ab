// Hunk and zone memory.
//
// In the single-player program there is no zone: Z_Malloc, Z_Free,
// Z_DuplicateString and the temporary blocks taken before the hunk exists
// are plain heap blocks (zero-filled), and the tagged, small-zone and
// free-by-tag operations do not exist there; shared callers reach them only
// behind `if constexpr (zaln::kLimits.hasTaggedMainZone)`.
//
// The hunk is one large block used from both ends: permanent (map-lifetime)
// allocations grow from one end, temporary ones (file loads, scratch) from
// the other, and everything goes at once with Hunk_Clear or Hunk_ReturnToMark.
// The zone is a pair of heaps of individually freed blocks: the main zone for
// general allocations and the small zone for short strings and command
// records. Every zone block carries its owner's tag and an identifier word at
// both ends that catches stray frees and overruns.
//
// Sizes are ints. A negative size, or one so large that the rounded block
// size would overflow, is a drop error rather than a wrapped allocation.
// Block records and user areas are aligned to alignof(std::max_align_t), so
// any record may be stored in a block. Main thread only.
#pragma once

#include <cstddef>

#include "common/types.h"

// Zone tags.
enum memTag_t {
    MEMTAG_FREE = 0,      // free block
    MEMTAG_GENERAL = 1,   // ordinary engine allocation (main zone)
    MEMTAG_BOTLIB = 2,    // bot library (main zone)
    MEMTAG_RENDERER = 3,  // renderer (main zone)
    MEMTAG_SMALL = 4,     // small zone
    MEMTAG_STATIC = 5,    // a static block outside both zones; freeing it does nothing
};

// The identifier word at the start and the end of every zone block.
inline constexpr int ZONEID = 0x1d4a11;
// Size of the small zone, fixed.
inline constexpr int SMALL_ZONE_BYTES = 512 * 1024;
// Alignment of zone blocks and their user areas.
inline constexpr int ZONE_ALIGN = static_cast<int>(alignof(std::max_align_t));

// ---------------------------------------------------------------------------
// Set-up. Start-up creates the small zone, the main zone and the hunk in
// that order, then clears the hunk. Each call may be repeated: the earlier
// memory is released and replaced (pointers into it become invalid), which
// lets test programs start from a clean state. A failed allocation is the
// fatal error of start-up ("Small zone data failed to allocate %1.1f megs",
// "Zone data failed to allocate %i megs", "Hunk data failed to allocate %i
// megs").

// The small zone: bytes (SMALL_ZONE_BYTES at start-up), zero-filled, one free block.
void Z_InitSmallZone(int bytes);
// The main zone: bytes, zero-filled, one free block.
void Z_InitMainZone(int bytes);
// The hunk: bytes, not zero-filled; all counters 0, low end permanent.
// Start-up follows it with Hunk_Clear.
void Hunk_Init(int bytes);
// 1 once Hunk_Init has run.
int Hunk_IsInitialised();

// ---------------------------------------------------------------------------
// Hunk

// Zero-filled permanent block (32-byte granular). Exhaustion is a drop error.
void *Hunk_Alloc(int size);
// Temporary block from the temporary end (a zero-filled main-zone block
// before the hunk exists). Exhaustion is a drop error.
void *Hunk_AllocateTempMemory(int size);
// Releases a temporary block; only the last block of the temporary end gives
// its space back at once (free them in reverse order).
void Hunk_FreeTempMemory(void *block);
// Discards every temporary block of the temporary end.
void Hunk_ResetTemp();
// Each end's mark = its permanent count (after a map is loaded).
void Hunk_RecordMark();
// Each end's permanent and temp counts return to its mark.
void Hunk_ReturnToMark();
// 1 when either end holds a mark.
int Hunk_HasMark();
// Bytes left between the two ends.
int Hunk_FreeSpace();
// Shuts the game modules and cinematics down, empties the hunk, forces
// com_hunkused to "0", prints "Hunk_Clear: reset the hunk ok\n" and unloads
// the game modules.
void Hunk_Clear();

// ---------------------------------------------------------------------------
// Zone

// Block from the small zone for MEMTAG_SMALL, else from the main zone; not
// zero-filled. Tag 0 and an exhausted zone are fatal.
void *Z_TagMalloc(int size, int tag);
// Z_TagMalloc(size, MEMTAG_GENERAL), the size bytes zero-filled.
void *Z_Malloc(int size);
// Z_TagMalloc(size, MEMTAG_SMALL).
void *Z_SmallAlloc(int size);
// Releases a block of either zone. Null is a drop error; a block without
// the identifier, a double free or an overrun are fatal.
void Z_Free(void *block);
// Releases every block with that tag (small zone for MEMTAG_SMALL, else main).
void Z_FreeAllWithTag(int tag);
// A small-zone copy of text; "" and "0".."9" come from static blocks.
// Release with Z_Free.
char *Z_DuplicateString(const char *text);
// Single-player program only (it has no zone): a heap block that is not
// cleared, or null when the heap is exhausted. The bot library's memory
// service, which copes with null.
void *Z_HeapAlloc(int size);
// Writes both zones' statistics into the console log (when it is open).
void Z_WriteAllZoneStats();

// The "meminfo" command: zone and hunk report.
void Com_HandleMeminfo();
// Checks the main zone (fatal on the first inconsistency) and walks it once.
void Com_TouchMemory();

// Plain byte copy and fill; a count of 0 or less does nothing.
void Com_CopyMemory(void *destination, const void *source, int count);
void Com_FillMemory(void *destination, int value, int count);
