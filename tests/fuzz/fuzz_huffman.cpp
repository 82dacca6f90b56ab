// Expansion of arbitrary compressed tails, and compression followed by
// expansion, which must give the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_net_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::fuzz::StartNetFuzzCore("huffman");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    zaln::fuzz::NextInput();
    // The first byte sets how many leading bytes, 0 to 15, stay outside the coding (37 gives 5);
    // the second sets the spare space after the tail.
    const int offset = data[0] % 16;
    const int room = data[1];
    const uint8_t *tail = data + 2;
    const int tailSize = int(size - 2);

    // Expansion into a buffer of exactly its size.
    {
        // Offset 5, a tail of 10 and room 0 make 16 bytes, so a tail that expands by more than one
        // byte meets the end of the buffer.
        std::vector<byte> buffer(size_t(offset + tailSize + room + 1));
        memcpy(buffer.data() + offset, tail, size_t(tailSize));
        msg_t msg;
        MSG_SetupRaw(&msg, buffer.data(), int(buffer.size()));
        msg.length = offset + tailSize;
        Huffman_ExpandMessage(&msg, offset);
        if (msg.length > msg.maxsize || msg.length < offset) __builtin_trap();
    }

    // Expansion a few bytes at a time gives what the whole one gives.
    {
        // Both buffers start zeroed and equally large, so comparing them whole also covers the
        // prefix and the unused end.
        std::vector<byte> whole(size_t(offset + tailSize + room + 1)), pieces(whole.size());
        memcpy(whole.data() + offset, tail, size_t(tailSize));
        memcpy(pieces.data() + offset, tail, size_t(tailSize));
        msg_t a, b;
        MSG_SetupRaw(&a, whole.data(), int(whole.size()));
        MSG_SetupRaw(&b, pieces.data(), int(pieces.size()));
        a.length = b.length = offset + tailSize;
        Huffman_ExpandMessage(&a, offset);
        huffExpansion_t expansion;
        Huffman_BeginExpansion(&expansion, &b, offset);
        const int step = 1 + data[1] % 7;
        // Starting before at -1 guarantees a first call; the loop ends once a call returns the
        // same count as the one before it.
        for (int before = -1, now = 0; now != before;) {
            before = now;
            now = Huffman_ExpandSome(&expansion, step);
        }
        Huffman_FinishExpansion(&expansion, INT32_MAX);
        if (a.length != b.length || whole != pieces) __builtin_trap();
    }

    // The round trip, when the compressed tail fits.
    {
        // Compression can lengthen a tail, so it gets twice its size plus 16 bytes: offset 5 and a
        // tail of 10 make 41.
        std::vector<byte> buffer(size_t(offset + 2 * tailSize + 16));
        memcpy(buffer.data() + offset, tail, size_t(tailSize));
        msg_t msg;
        MSG_SetupRaw(&msg, buffer.data(), int(buffer.size()));
        msg.length = offset + tailSize;
        Huffman_CompressMessage(&msg, offset);
        // An overflowed message has no complete tail to expand, so the comparison is skipped.
        if (msg.overflowed) return 0;
        if (msg.length > msg.maxsize) __builtin_trap();
        Huffman_ExpandMessage(&msg, offset);
        if (msg.length != offset + tailSize) __builtin_trap();
        if (tailSize && memcmp(buffer.data() + offset, tail, size_t(tailSize)) != 0) __builtin_trap();
    }
    return 0;
}
