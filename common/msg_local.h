// Inside the message layer: the Huffman trees and the static code tables
// that the bit coder of msg.cpp uses.
#pragma once

#include "common/msg.h"

inline constexpr int HUFF_SYMBOLS = 256;          // byte values
inline constexpr int HUFF_ESCAPE = 256;           // the escape node's symbol
inline constexpr int HUFF_INTERNAL = 257;         // symbol of an internal node
inline constexpr int HUFF_MAX_NODES = 768;        // node pool of one tree
inline constexpr int HUFF_NONE = -1;              // no node, no cell

extern const int32_t huffmanSymbolCounts[HUFF_SYMBOLS];

struct huffNode_t {
    int left, right, parent;  // tree links
    int next, prev;           // neighbours in the weight-ordered list
    int leaderCell;           // shared cell of its equal-weight block
    int weight;
    int symbol;               // 0-255 a byte, HUFF_ESCAPE, HUFF_INTERNAL
};

// One adaptive tree. Nodes and leader cells are indices into the pools.
struct huffTree_t {
    huffNode_t nodes[HUFF_MAX_NODES];
    int nodeCount;
    int root;
    int listHead;                      // always the escape node
    int leafOf[HUFF_SYMBOLS + 1];      // entry 256 is the escape node
    int cellLeader[HUFF_MAX_NODES];    // a used cell names its block's leader
    int cellNextFree[HUFF_MAX_NODES];
    int cellFree;                      // head of the free cells
    int cellCount;                     // cells taken from the pool so far
};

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
// The worst-case coded size in bits of a field of each width 0..32.
extern int huffFieldMaxBits[33];
extern bool huffStaticBuilt;
void MSG_BuildStaticHuffman();
