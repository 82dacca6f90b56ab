// Library memory through the engine's zone and hunk. Each block starts with
// a header whose last four bytes hold the tag saying where it came from; a
// 16-byte header keeps the caller's block as aligned as the engine's.
#include "botlib/bl_local.h"

namespace {

void *TagBlock(void *block, uint32_t tag) {
    if (!block) return nullptr;
    byte *b = static_cast<byte *>(block);
    std::memcpy(b + BOTMEM_HEADER - 4, &tag, 4);
    return b + BOTMEM_HEADER;
}

int WithHeader(int size) {
    if (size < 0 || size > INT32_MAX - BOTMEM_HEADER) {
        Com_RaiseError(ERRLVL_FATAL, "BotMem: bad block size %d", size);
    }
    return size + BOTMEM_HEADER;
}

}  // namespace

void *BotMem_Alloc(int size) { return TagBlock(blImport.Alloc(WithHeader(size)), BOTMEM_TAG_ZONE); }

void *BotMem_Cleared(int size) {
    void *block = BotMem_Alloc(size);
    if (block) std::memset(block, 0, static_cast<size_t>(size));
    return block;
}

void *BotMem_Hunk(int size) { return TagBlock(blImport.HunkAlloc(WithHeader(size)), BOTMEM_TAG_HUNK); }

void *BotMem_HunkCleared(int size) {
    void *block = BotMem_Hunk(size);
    if (block) std::memset(block, 0, static_cast<size_t>(size));
    return block;
}

void BotMem_Free(void *block) {
    if (!block) return;
    byte *b = static_cast<byte *>(block);
    uint32_t tag;
    std::memcpy(&tag, b - 4, 4);
    // Hunk blocks live until the engine clears its hunk; anything else that
    // is not a zone block is left alone.
    if (tag == BOTMEM_TAG_ZONE) blImport.Free(b - BOTMEM_HEADER);
}
