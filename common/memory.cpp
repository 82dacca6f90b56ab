// Hunk memory and the memory report.
//
// The hunk is allocated once at start-up and never given back to the
// operating system. Every size is validated before it is rounded, so a
// negative or huge request is refused instead of wrapping into a small block.
// The zone lives in zone.cpp (the single-player program has its own, over
// the heap).

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "client/client.h"
#include "common/common.h"
#include "common/memory_local.h"
#include "platform/platform.h"
#include "server/server.h"

namespace {

// ---------------------------------------------------------------------------
// State

byte *hunkData;
void *hunkMemory;
int hunkTotal;
hunkEnd_t hunkLow;
hunkEnd_t hunkHigh;
hunkEnd_t *hunkPermanent = &hunkLow;
hunkEnd_t *hunkTemporary = &hunkHigh;

// com_hunkused, looked up again after every clear.
cvarEntry_t *hunkUsedVar;

constexpr int HUNK_PERMANENT_GRANULE = 32;
constexpr int HUNK_USED_SLACK = 10000;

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

    const int64_t rounded = Mem_RoundUp(size, HUNK_PERMANENT_GRANULE);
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

    const int64_t blockSize64 = Mem_RoundUp(size, ZONE_ALIGN) + HUNK_TEMP_HEADER_BYTES;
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

    Mem_WriteInt(block, static_cast<int>(HUNK_TEMP_MAGIC));
    Mem_WriteInt(block + 4, blockSize);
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
        static_cast<unsigned int>(Mem_ReadInt(header)) != HUNK_TEMP_MAGIC) {
        Com_RaiseError(ERRLVL_FATAL, "Hunk_FreeTempMemory: bad magic");
    }
    Mem_WriteInt(header, static_cast<int>(HUNK_TEMP_FREED_MAGIC));
    const int size = Mem_ReadInt(header + 4);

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
// Reports

void Com_HandleMeminfo() {
    // The zone's blocks are listed (and checked) before the totals.
    zoneReport_t zone{};
    if constexpr (zaln::kLimits.hasTaggedMainZone) zone = Z_WalkForReport(Cmd_ArgCount() != 1);

    Com_PrintMessage("%8i bytes total hunk\n", hunkTotal);
    Com_PrintMessage("%8i bytes total zone\n", zone.totalBytes);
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
    if constexpr (zaln::kLimits.hasTaggedMainZone) Z_PrintReport(zone);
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

const hunkEnd_t *Hunk_LowEnd() { return &hunkLow; }
const hunkEnd_t *Hunk_HighEnd() { return &hunkHigh; }
int Hunk_LowIsPermanent() { return hunkPermanent == &hunkLow; }
int Hunk_TotalBytes() { return hunkTotal; }
