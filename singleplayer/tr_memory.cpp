// The single-player renderer's own blocks come from the heap: the program
// has no zone and its import table no zone services. The blocks are kept in
// one list, so that shutdown releases what is still held as the zone's
// free-by-tag does in the other programs.
#include <cstddef>
#include <cstdlib>

#include "renderer/tr_local.h"

namespace {

struct alignas(std::max_align_t) rendererBlock_t {
    rendererBlock_t *prev;
    rendererBlock_t *next;
};

rendererBlock_t *heldBlocks;

rendererBlock_t *HeaderOf(void *block) { return static_cast<rendererBlock_t *>(block) - 1; }

void Unlink(rendererBlock_t *header) {
    if (header->prev) header->prev->next = header->next;
    else heldBlocks = header->next;
    if (header->next) header->next->prev = header->prev;
}

}  // namespace

void *R_ZoneAlloc(int size) {
    if (size < 0) R_Error(ERRLVL_DROP, "R_ZoneAlloc: bad size %i", size);
    auto *header = static_cast<rendererBlock_t *>(std::malloc(sizeof(rendererBlock_t) + static_cast<size_t>(size)));
    if (!header) R_Error(ERRLVL_FATAL, "R_ZoneAlloc: failed on allocation of %i bytes from the heap", size);
    header->prev = nullptr;
    header->next = heldBlocks;
    if (heldBlocks) heldBlocks->prev = header;
    heldBlocks = header;
    return header + 1;
}

void R_ZoneFree(void *block) {
    if (!block) return;
    rendererBlock_t *header = HeaderOf(block);
    Unlink(header);
    std::free(header);
}

void R_ZoneFreeAll() {
    while (heldBlocks) {
        rendererBlock_t *header = heldBlocks;
        heldBlocks = header->next;
        std::free(header);
    }
}
