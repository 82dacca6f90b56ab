// Inside the message layer: the Huffman trees and the static code tables
// that the bit coder of msg.cpp uses.
#pragma once

#include <bit>

#include "common/flavour.h"
#include "common/msg.h"

inline constexpr int HUFF_SYMBOLS = 256;          // byte values
inline constexpr int HUFF_ESCAPE = 256;           // the escape node's symbol
inline constexpr int HUFF_INTERNAL = 257;         // symbol of an internal node
inline constexpr int HUFF_MAX_NODES = 768;        // node pool of one tree
inline constexpr int HUFF_NONE = -1;              // no node, no cell

extern const int32_t huffmanSymbolCounts[HUFF_SYMBOLS];

// One adaptive tree. Nodes and leader cells are indices into the pools,
// kept as parallel arrays of small integers so that a tree's hot state fits
// in a few cache lines. The weight-ordered list is an array of positions
// counted from its tail (the root, heaviest) to its head (the escape node):
// moving a node in the list is swapping two entries, and a node's
// neighbours are the entries beside it.
struct huffTree_t {
    // Tree links: a node's children are child[2 * node] (left) and
    // child[2 * node + 1] (right), and slot[node] is the entry that holds
    // the node, so its parent is slot[node] / 2 and its side slot[node] % 2.
    // The root hangs as the left child of HUFF_SENTINEL.
    int16_t child[2 * HUFF_MAX_NODES];
    int16_t slot[HUFF_MAX_NODES];
    int16_t leaderCell[HUFF_MAX_NODES];  // shared cell of the node's equal-weight block
    int16_t symbol[HUFF_MAX_NODES];      // 0-255 a byte, HUFF_ESCAPE, HUFF_INTERNAL
    int16_t rank[HUFF_MAX_NODES];        // the node's place in the list, 0 the tail
    // The node at each place, one entry on: entry 0 and the one past the
    // head hold HUFF_SENTINEL, whose weight (-1) no node's equals, so that
    // a look at a neighbour needs no test of the list's ends.
    int16_t atRank[HUFF_MAX_NODES + 2];
    // The weight of the node at each place, kept beside it (the sentinels'
    // -1 included) so that a look at a neighbour's weight is one read.
    int32_t rankWeight[HUFF_MAX_NODES + 2];
    int32_t weight[HUFF_MAX_NODES];
    int nodeCount;                       // also the places in use: the head is at nodeCount - 1
    int leafOf[HUFF_SYMBOLS + 1];        // entry 256 is the escape node
    int16_t cellLeader[HUFF_MAX_NODES];  // a used cell names its block's leader
    int16_t cellNextFree[HUFF_MAX_NODES];
    int cellFree;                        // head of the free cells
    int cellCount;                       // cells taken from the pool so far
};
static_assert(HUFF_MAX_NODES <= INT16_MAX, "node and cell indices fit in 16 bits");
inline constexpr int HUFF_SENTINEL = HUFF_MAX_NODES - 1;  // past the 513 nodes a tree uses

// The list's neighbours of a node: toward the head (lighter) and toward the
// tail (heavier); HUFF_NONE past either end.
inline int Huffman_Root(const huffTree_t *tree) { return tree->child[2 * HUFF_SENTINEL]; }
inline int Huffman_Parent(const huffTree_t *tree, int node) {
    const int parent = tree->slot[node] >> 1;
    return parent == HUFF_SENTINEL ? HUFF_NONE : parent;
}
inline int Huffman_Left(const huffTree_t *tree, int node) { return tree->child[2 * node]; }
inline int Huffman_Right(const huffTree_t *tree, int node) { return tree->child[2 * node + 1]; }
inline int Huffman_ListHead(const huffTree_t *tree) { return tree->atRank[tree->nodeCount]; }
inline int Huffman_Prev(const huffTree_t *tree, int node) {
    const int prev = tree->atRank[tree->rank[node] + 2];
    return prev == HUFF_SENTINEL ? HUFF_NONE : prev;
}
inline int Huffman_Next(const huffTree_t *tree, int node) {
    const int next = tree->atRank[tree->rank[node]];
    return next == HUFF_SENTINEL ? HUFF_NONE : next;
}

void Huffman_InitTree(huffTree_t *tree);
void Huffman_AddSymbol(huffTree_t *tree, int symbol);
void Huffman_IncrementWeight(huffTree_t *tree, int node);
void Huffman_SwapListNodes(huffTree_t *tree, int a, int b);
// The code of a symbol with a leaf, root first, in bit stream order: the
// first bit of the path in bit 0. Returns the number of bits.
int Huffman_CodeOf(const huffTree_t *tree, int symbol, uint32_t *code);

// The static code, set up once by MSG_BuildStaticHuffman. Codes are stored in
// stream order (first bit in bit 0); decode[] maps the next decodeBits bits
// of a stream to the symbol they start with and its code length, packed in
// one entry so that a symbol costs one table read.
inline constexpr int HUFF_DECODE_LENGTH_SHIFT = 9;   // above the 9 bits of a symbol (0-256)
inline constexpr int HUFF_DECODE_SYMBOL_MASK = 0x1FF;
struct huffStaticCode_t {
    uint32_t code[HUFF_SYMBOLS + 1];
    uint8_t length[HUFF_SYMBOLS + 1];
    int maxByteCodeLength;   // the longest code of a byte value
    int decodeBits;          // the longest code of all (the escape included)
    const uint16_t *decode;  // 1 << decodeBits entries: symbol | length << HUFF_DECODE_LENGTH_SHIFT
};

// One entry of the static code: the code in stream order and its length.
struct huffStaticEntry_t {
    uint32_t code;
    int length;
};
inline constexpr int HUFF_STATIC_MAX_CODE = 11;  // the longest static code (the escape's)
extern const huffStaticEntry_t huffStaticCodeTable[HUFF_SYMBOLS + 1];
// Builds the static tree from huffmanSymbolCounts, as both ends of a
// connection do: every byte value added as often as its weight, in
// ascending order.
void Huffman_BuildStaticTree(huffTree_t *tree);

extern huffStaticCode_t huffStatic;

// A decode entry that no code reaches: the walk of a broken tree would end
// at a missing child there. The single-player decoders stop the game on it
// ("Illegal tree!"); the static tree is full, so its table holds none.
inline constexpr uint16_t HUFF_DECODE_ILLEGAL = 0xFFFF;
[[noreturn]] void Huffman_IllegalTree();
inline void Huffman_CheckEntry(uint32_t entry) {
    if constexpr (zaln::kIsSinglePlayer) {
        if (entry == HUFF_DECODE_ILLEGAL) Huffman_IllegalTree();
    }
}
// The worst-case coded size in bits of a field of each width 0..32.
extern int huffFieldMaxBits[33];
extern bool huffStaticBuilt;
void MSG_BuildStaticHuffman();

// ---------------------------------------------------------------------------
// Batched field coding
//
// A record's fields (a delta entry, a run of bytes) can be coded without the
// room test of each field when the whole record fits even at its worst
// case: then every field's test would have passed, and the fields go
// through a register instead of the message. The stream, the length, the
// cursor and the bit count (none in the single-player record) come out as from one MSG_WriteBits or MSG_GetBits
// per field. The coders that take these paths keep the per-field path for
// records near the end of the buffer, where fields may be dropped one by one.

// The most coded bits one field of up to 32 bits takes: four longest codes.
inline constexpr int MSG_MAX_FIELD_CODED_BITS = 4 * HUFF_STATIC_MAX_CODE;

// Whether a record of at most worstBits coded bits may be written batched:
// the room test of every field in it passes (the last leaves 4 free bytes
// after the length it sets).
inline bool MSG_BatchWriteFits(const msg_t *msg, int64_t worstBits) {
    if (!huffStaticBuilt) MSG_BuildStaticHuffman();
    return !msg->rawMode && msg->bitPos >= 0 && msg->maxsize - msg->length >= 4 &&
           int64_t(msg->bitPos) + worstBits + 40 <= int64_t(msg->maxsize) * 8;
}

// Whether a record of at most worstBits coded bits may be read batched: all
// of it, and the 64-bit reads that serve it, lie inside the buffer.
inline bool MSG_BatchReadFits(const msg_t *msg, int64_t worstBits) {
    if (!huffStaticBuilt) MSG_BuildStaticHuffman();
    return !msg->rawMode && msg->bitPos >= 0 &&
           (int64_t(msg->bitPos) + worstBits) / 8 + 8 <= int64_t(msg->maxsize);
}

// Gathers coded fields in a register and stores them 32 bits at a time.
// Only for a record that MSG_BatchWriteFits; Finish hands the cursor back.
class MsgBatchWriter {
public:
    explicit MsgBatchWriter(msg_t *msg)
        : msg_(msg), out_(msg->data + (msg->bitPos >> 3)), pending_(msg->bitPos & 7) {
        // The byte under the cursor keeps its earlier bits; one that starts
        // here is cleared.
        bits_ = pending_ ? out_[0] : 0;
    }
    void Put(int value, int bits) {
        const int width = bits < 0 ? -bits : bits;
        if constexpr (!zaln::kIsSinglePlayer) written_ += width;
        uint32_t v = static_cast<uint32_t>(value);
        const int plain = width & 7;
        bits_ |= uint64_t(v & ((1u << plain) - 1)) << pending_;
        pending_ += plain;
        Spill();
        v >>= plain;
        for (int i = plain; i < width; i += 8) {
            PutCode(v & 0xFF);
            v >>= 8;
        }
    }
    // count 1-bit fields of 0.
    void PutZeros(int count) {
        if constexpr (!zaln::kIsSinglePlayer) written_ += count;
        pending_ += count;
        Spill();
    }
    // One byte as an 8-bit field.
    void PutByte(byte b) {
        if constexpr (!zaln::kIsSinglePlayer) written_ += 8;
        PutCode(b);
    }
    void Finish() {
        // Up to the byte the cursor ends in, which the length counts even
        // when no bit of it is written yet: it goes as 0, not stale.
        for (int i = 0; i <= pending_ >> 3; i++) out_[i] = static_cast<byte>(bits_ >> (8 * i));
        msg_->bitPos = int((out_ - msg_->data) * 8) + pending_;
        msg_->length = msg_->bitPos / 8 + 1;
        MSG_CountBits(msg_, written_);
    }

private:
    void PutCode(uint32_t symbol) {
        bits_ |= uint64_t(huffStatic.code[symbol]) << pending_;
        pending_ += huffStatic.length[symbol];
        Spill();
    }
    // At most 31 bits stay pending between additions, and one addition of
    // bits is at most 11, so the register never overflows (zeros only move
    // the count).
    void Spill() {
        while (pending_ >= 32) {
            const uint32_t word = static_cast<uint32_t>(bits_);
            memcpy(out_, &word, sizeof(word));
            out_ += 4;
            bits_ >>= 32;
            pending_ -= 32;
        }
    }
    msg_t *msg_;
    byte *out_;
    int pending_;
    uint64_t bits_;
    int written_ = 0;
};

// Reads coded fields with a 64-bit read of the buffer per field. Only for a
// record that MSG_BatchReadFits; Finish hands the cursor back.
class MsgBatchReader {
public:
    explicit MsgBatchReader(msg_t *msg) : msg_(msg), pos_(msg->bitPos) {}
    int Get(int bits) {
        const int width = bits < 0 ? -bits : bits;
        const int plain = width & 7;
        uint64_t window = Window();
        uint64_t value = window & ((1u << plain) - 1);
        window >>= plain;
        int used = plain;
        for (int i = plain; i < width; i += 8) {
            // Four codes of at most 11 bits after 7 plain bits stay within
            // the 57 bits one read gives.
            const uint32_t entry = huffStatic.decode[window & kDecodeMask];
            Huffman_CheckEntry(entry);
            const int length = int(entry >> HUFF_DECODE_LENGTH_SHIFT);
            // The escape symbol (never sent) spills into the next byte, as
            // in MSG_GetBits.
            value |= uint64_t(entry & HUFF_DECODE_SYMBOL_MASK) << i;
            window >>= length;
            used += length;
        }
        pos_ += used;
        uint32_t result = static_cast<uint32_t>(value);
        if (width < 32) {
            result &= (1u << width) - 1;
            if (bits < 0 && (result & (1u << (width - 1)))) result |= ~((1u << width) - 1);
        }
        return static_cast<int>(result);
    }
    // Reads 1-bit fields up to the first 1, at most limit of them: returns
    // how many 0s came before it (limit when there was no 1).
    int SkipZeros(int limit) {
        int skipped = 0;
        while (skipped < limit) {
            // 56 of the bits one read gives are always in the buffer's stream.
            const uint64_t window = Window() | (uint64_t(1) << 56);
            const int zeros = std::countr_zero(window);
            if (skipped + zeros >= limit) {
                pos_ += limit - skipped;
                return limit;
            }
            skipped += zeros;
            pos_ += zeros;
            if (zeros < 56) {
                pos_++;  // the 1
                return skipped;
            }
        }
        return skipped;
    }
    // Where the per-field reader would stand: msg->readOffset after the
    // fields read so far.
    int ReadOffset() const { return pos_ / 8 + 1; }
    int BitPos() const { return pos_; }
    void Finish() {
        msg_->bitPos = pos_;
        msg_->readOffset = pos_ / 8 + 1;
    }

private:
    static constexpr uint32_t kDecodeMask = (1u << HUFF_STATIC_MAX_CODE) - 1;
    uint64_t Window() const {
        uint64_t window;
        memcpy(&window, msg_->data + (pos_ >> 3), sizeof(window));
        return window >> (pos_ & 7);
    }
    msg_t *msg_;
    int pos_;
};

// The per-field coders with the batched coders' interface.
struct MsgFieldWriter {
    msg_t *msg;
    void Put(int value, int bits) { MSG_WriteBits(msg, value, bits); }
    void PutByte(byte b) { MSG_WriteBits(msg, b, 8); }
    void PutZeros(int count) {
        for (int i = 0; i < count; i++) MSG_WriteBits(msg, 0, 1);
    }
    void Finish() {}
};
struct MsgFieldReader {
    msg_t *msg;
    int Get(int bits) { return MSG_GetBits(msg, bits); }
    int SkipZeros(int limit) {
        for (int skipped = 0; skipped < limit; skipped++) {
            if (MSG_GetBits(msg, 1)) return skipped;
        }
        return limit;
    }
    int ReadOffset() const { return msg->readOffset; }
    int BitPos() const { return msg->bitPos; }
    void Finish() {}
};

// Codes one record (code is called with a writer or a reader) through the
// batched coder where its worst case of worstBits fits, else field by field.
template <typename Code>
void MSG_WriteRecord(msg_t *msg, int64_t worstBits, Code &&code) {
    if (MSG_BatchWriteFits(msg, worstBits)) {
        MsgBatchWriter out(msg);
        code(out);
        out.Finish();
    } else {
        MsgFieldWriter out{msg};
        code(out);
    }
}

template <typename Code>
void MSG_ReadRecord(msg_t *msg, int64_t worstBits, Code &&code) {
    if (MSG_BatchReadFits(msg, worstBits)) {
        MsgBatchReader in(msg);
        code(in);
        in.Finish();
    } else {
        MsgFieldReader in{msg};
        code(in);
    }
}
