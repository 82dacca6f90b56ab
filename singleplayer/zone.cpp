// The single-player program has no zone: the blocks the shared code takes
// from it come from the process heap, zero-filled, without headers, tags or
// identifier words, and their owners free them one by one. There is nothing
// to check on free and nothing to report.
//
// A heap that cannot serve a request ends the program naming the size: a
// null block handed on would only fail later, far from its cause. The bot
// library's memory service alone may see null (Z_HeapAlloc), since it has a
// fallback of its own.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "platform/platform.h"

namespace {

// A zero-filled heap block of size bytes (at least one, so that every
// request gets a block of its own).
void *HeapBlock(int size) {
    if (size < 0) Com_RaiseError(ERRLVL_DROP, "Z_Malloc: bad size %i", size);
    void *block = std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1);
    if (!block) Com_RaiseError(ERRLVL_FATAL, "Z_Malloc: failed on allocation of %i bytes from the heap", size);
    return block;
}

}  // namespace

void *Z_Malloc(int size) { return HeapBlock(size); }

void *Z_HeapAlloc(int size) {
    if (size < 0) return nullptr;
    return std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
}

void Z_Free(void *block) { std::free(block); }

char *Z_DuplicateString(const char *text) {
    if (!text) text = "";
    const size_t length = strlen(text);
    if (length >= static_cast<size_t>(INT_MAX)) Com_RaiseError(ERRLVL_DROP, "Z_DuplicateString: string too long");
    char *copy = static_cast<char *>(HeapBlock(static_cast<int>(length) + 1));
    memcpy(copy, text, length);
    return copy;
}

// Nothing to touch: the heap's pages are the operating system's business.
// The timing line stays, as the client game's start prints it.
void Com_TouchMemory() {
    const int start = Sys_Milliseconds();
    const int end = Sys_Milliseconds();
    Com_PrintMessage("Com_TouchMemory: %i msec\n", end - start);
}
