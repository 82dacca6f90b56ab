// Huffman coding: the adaptive tree, the static code that every coded
// message field uses, and the adaptive compression of a message tail.
//
// The tree is an adaptive Huffman tree of the sibling-property kind: all
// nodes sit in one list ordered by weight (the escape node, weight 0, at the
// head); equal-weight nodes form blocks whose leader (the node nearest the
// tail) is kept in a cell shared by the block. Adding an occurrence of a
// symbol swaps the node with its block's leader before raising its weight,
// so the list stays ordered and the tree stays a Huffman tree.
//
// The static code comes from the same machinery: every byte value is added
// as many times as its weight, in ascending byte order. Both ends of a
// connection must have the same tree, so it is reproduced exactly; its codes
// are kept as a table (checked against a fresh build by the tests) and
// flattened into the decode table at the first message set-up.

#include <algorithm>
#include <utility>
#include <vector>

#include "common/common.h"
#include "common/msg_local.h"

const int32_t huffmanSymbolCounts[HUFF_SYMBOLS] = {
    250315, 41193, 6292,  7106,  3730,  3750,  6110,  23283, 33317, 6950,  7838,  9714,  9257,  17259, 3949,  1778,
    8288,   1604,  1590,  1663,  1100,  1213,  1238,  1134,  1749,  1059,  1246,  1149,  1273,  4486,  2805,  3472,
    21819,  1159,  1670,  1066,  1043,  1012,  1053,  1070,  1726,  888,   1180,  850,   960,   780,   1752,  3296,
    10630,  4514,  5881,  2685,  4650,  3837,  2093,  1867,  2584,  1949,  1972,  940,   1134,  1788,  1670,  1206,
    5719,   6128,  7222,  6654,  3710,  3795,  1492,  1524,  2215,  1140,  1355,  971,   2180,  1248,  1328,  1195,
    1770,   1078,  1264,  1266,  1168,  965,   1155,  1186,  1347,  1228,  1529,  1600,  2617,  2048,  2546,  3275,
    2410,   3585,  2504,  2800,  2675,  6146,  3663,  2840,  14253, 3164,  2221,  1687,  3208,  2739,  3512,  4796,
    4091,   3515,  5288,  4016,  7937,  6031,  5360,  3924,  4892,  3743,  4566,  4807,  5852,  6400,  6225,  8291,
    23243,  7838,  7073,  8935,  5437,  4483,  3641,  5256,  5312,  5328,  5370,  3492,  2458,  1694,  1821,  2121,
    1916,   1149,  1516,  1367,  1236,  1029,  1258,  1104,  1245,  1006,  1149,  1025,  1241,  952,   1287,  997,
    1713,   1009,  1187,  879,   1099,  929,   1078,  951,   1656,  930,   1153,  1030,  1262,  1062,  1214,  1060,
    1621,   930,   1106,  912,   1034,  892,   1158,  990,   1175,  850,   1121,  903,   1087,  920,   1144,  1056,
    3462,   2240,  4397,  12136, 7758,  1345,  1307,  3278,  1950,  886,   1023,  1112,  1077,  1042,  1061,  1071,
    1484,   1001,  1096,  915,   1052,  995,   1070,  876,   1111,  851,   1059,  805,   1112,  923,   1103,  817,
    1899,   1872,  976,   841,   1127,  956,   1159,  950,   7791,  954,   1289,  933,   1127,  3207,  1020,  927,
    1355,   768,   1040,  745,   952,   805,   1073,  740,   1013,  805,   1008,  796,   996,   1057,  11457, 13504,
};

// ---------------------------------------------------------------------------
// The adaptive tree

namespace {

int Huffman_NewNode(huffTree_t *tree, int symbol, int weight) {
    // A tree holds at most 257 leaves and 256 internal nodes, well inside the pool.
    const int n = tree->nodeCount++;
    tree->child[2 * n] = tree->child[2 * n + 1] = HUFF_NONE;
    tree->leaderCell[n] = HUFF_NONE;
    tree->weight[n] = weight;
    tree->symbol[n] = static_cast<int16_t>(symbol);
    return n;
}

int Huffman_NewCell(huffTree_t *tree, int leader) {
    int cell;
    if (tree->cellFree != HUFF_NONE) {
        cell = tree->cellFree;
        tree->cellFree = tree->cellNextFree[cell];
    } else {
        cell = tree->cellCount++;
    }
    tree->cellLeader[cell] = static_cast<int16_t>(leader);
    return cell;
}

void Huffman_FreeCell(huffTree_t *tree, int cell) {
    tree->cellNextFree[cell] = static_cast<int16_t>(tree->cellFree);
    tree->cellFree = cell;
}

// Each node takes the other's place under the other's former parent.
void Huffman_SwapTreeNodes(huffTree_t *tree, int a, int b) {
    const int slotA = tree->slot[a], slotB = tree->slot[b];
    tree->child[slotA] = static_cast<int16_t>(b);
    tree->child[slotB] = static_cast<int16_t>(a);
    tree->slot[a] = static_cast<int16_t>(slotB);
    tree->slot[b] = static_cast<int16_t>(slotA);
}

}  // namespace

void Huffman_InitTree(huffTree_t *tree) {
    tree->nodeCount = 0;
    tree->cellFree = HUFF_NONE;
    tree->cellCount = 0;
    for (int &leaf : tree->leafOf) leaf = HUFF_NONE;
    const int escape = Huffman_NewNode(tree, HUFF_ESCAPE, 0);
    tree->weight[HUFF_SENTINEL] = -1;
    tree->rank[escape] = 0;
    tree->atRank[0] = HUFF_SENTINEL;
    tree->atRank[1] = static_cast<int16_t>(escape);
    tree->atRank[2] = HUFF_SENTINEL;
    tree->rankWeight[0] = tree->rankWeight[2] = -1;
    tree->rankWeight[1] = 0;
    tree->child[2 * HUFF_SENTINEL] = static_cast<int16_t>(escape);
    tree->slot[escape] = 2 * HUFF_SENTINEL;
    tree->leafOf[HUFF_ESCAPE] = escape;
}

void Huffman_SwapListNodes(huffTree_t *tree, int a, int b) {
    const int rankA = tree->rank[a], rankB = tree->rank[b];
    tree->rank[a] = static_cast<int16_t>(rankB);
    tree->rank[b] = static_cast<int16_t>(rankA);
    tree->atRank[rankA + 1] = static_cast<int16_t>(b);
    tree->atRank[rankB + 1] = static_cast<int16_t>(a);
    std::swap(tree->rankWeight[rankA + 1], tree->rankWeight[rankB + 1]);
}

void Huffman_IncrementWeight(huffTree_t *tree, int node) {
    int32_t *weight = tree->weight;
    // The node at a place's lighter neighbour place, and the weights at the
    // place itself and at its heavier and lighter neighbours.
    const int16_t *lighter = tree->atRank + 2;
    int32_t *weightAt = tree->rankWeight + 1;
    // Iterative over the chain of parents; the list fix-up of the last step
    // runs after the parent's own increment, so the pending fix-ups are
    // kept on a small stack and applied on the way back.
    int16_t chain[HUFF_MAX_NODES];
    int depth = 0;
    for (;;) {
        const int32_t w = weight[node];
        int rank = tree->rank[node];
        // A heavier neighbour of the same weight: the node moves to its
        // block's leader's place first (in the tree too, unless the leader
        // is its own parent).
        if (weightAt[rank - 1] == w) {
            const int leader = tree->cellLeader[tree->leaderCell[node]];
            if (leader != tree->slot[node] >> 1) Huffman_SwapTreeNodes(tree, leader, node);
            Huffman_SwapListNodes(tree, leader, node);
            rank = tree->rank[node];
        }
        // The node leaves its block: the lighter neighbour of the same
        // weight leads what remains, or the block is gone. It then joins
        // the block of the next weight, or leads a block of its own: in a
        // new cell, which is the one just freed when there is one (the
        // free cells are taken last freed first).
        const bool blockLeft = weightAt[rank + 1] == w;
        const bool joins = weightAt[rank - 1] == w + 1;
        weight[node] = w + 1;
        weightAt[rank] = w + 1;
        if (blockLeft) {
            tree->cellLeader[tree->leaderCell[node]] = lighter[rank];
        } else if (!joins) {
            tree->cellLeader[tree->leaderCell[node]] = static_cast<int16_t>(node);
            goto nextUp;
        } else {
            Huffman_FreeCell(tree, tree->leaderCell[node]);
        }
        if (joins) {
            tree->leaderCell[node] = tree->leaderCell[tree->atRank[rank]];
        } else {
            tree->leaderCell[node] = static_cast<int16_t>(Huffman_NewCell(tree, node));
        }
    nextUp:
        const int parent = tree->slot[node] >> 1;
        if (parent == HUFF_SENTINEL) break;
        chain[depth++] = static_cast<int16_t>(node);
        node = parent;
    }
    while (depth > 0) {
        const int child = chain[--depth];
        const int parent = tree->slot[child] >> 1;
        if (lighter[tree->rank[child]] == parent) {
            Huffman_SwapListNodes(tree, child, parent);
            int16_t &leader = tree->cellLeader[tree->leaderCell[child]];
            if (leader == child) leader = static_cast<int16_t>(parent);
        }
    }
}

void Huffman_AddSymbol(huffTree_t *tree, int symbol) {
    if (tree->leafOf[symbol] != HUFF_NONE) {
        Huffman_IncrementWeight(tree, tree->leafOf[symbol]);
        return;
    }
    // The escape node is the list's head: the new nodes go between it and
    // its heavier neighbour, the list reading escape, new leaf, new internal
    // node, former neighbour.
    const int escape = Huffman_ListHead(tree);
    const int headRank = tree->rank[escape];
    const int successor = tree->atRank[headRank];  // the sentinel when the escape is alone
    const int internal = Huffman_NewNode(tree, HUFF_INTERNAL, 1);
    const int leaf = Huffman_NewNode(tree, symbol, 1);
    tree->rank[internal] = static_cast<int16_t>(headRank);
    tree->rank[leaf] = static_cast<int16_t>(headRank + 1);
    tree->rank[escape] = static_cast<int16_t>(headRank + 2);
    tree->atRank[headRank + 1] = static_cast<int16_t>(internal);
    tree->atRank[headRank + 2] = static_cast<int16_t>(leaf);
    tree->atRank[headRank + 3] = static_cast<int16_t>(escape);
    tree->atRank[headRank + 4] = HUFF_SENTINEL;
    int32_t *weightAt = tree->rankWeight + 1;
    weightAt[headRank] = weightAt[headRank + 1] = 1;
    weightAt[headRank + 2] = 0;
    weightAt[headRank + 3] = -1;

    if (tree->weight[successor] == 1) {
        tree->leaderCell[internal] = tree->leaderCell[successor];
    } else {
        tree->leaderCell[internal] = static_cast<int16_t>(Huffman_NewCell(tree, internal));
    }
    tree->leaderCell[leaf] = tree->leaderCell[internal];

    // The internal node takes the escape node's place in the tree, the
    // escape on its left and the new leaf on its right.
    const int place = tree->slot[escape];
    tree->child[place] = static_cast<int16_t>(internal);
    tree->slot[internal] = static_cast<int16_t>(place);
    tree->child[2 * internal] = static_cast<int16_t>(escape);
    tree->child[2 * internal + 1] = static_cast<int16_t>(leaf);
    tree->slot[escape] = static_cast<int16_t>(2 * internal);
    tree->slot[leaf] = static_cast<int16_t>(2 * internal + 1);
    const int parent = place >> 1;

    tree->leafOf[symbol] = leaf;
    if (parent != HUFF_SENTINEL) Huffman_IncrementWeight(tree, parent);
}

namespace {

// The path from the root to a symbol's leaf, root first, in bit stream
// order (the first step in bit 0; 1 for a step to a right child). Returns
// its length; a path longer than 64 steps is cut there, which no tree of
// 257 leaves reaches for long: a path of n steps needs weights that grow
// like the Fibonacci numbers, past any count a 16-bit length allows.
int Huffman_PathOf(const huffTree_t *tree, int symbol, uint64_t *path) {
    uint64_t reversed = 0;
    int length = 0;
    for (int node = tree->leafOf[symbol]; tree->slot[node] >> 1 != HUFF_SENTINEL; node = tree->slot[node] >> 1) {
        if (length < 64) reversed |= static_cast<uint64_t>(tree->slot[node] & 1) << length;
        length++;
    }
    uint64_t bits = 0;
    for (int i = 0; i < length && i < 64; i++) bits |= ((reversed >> (length - 1 - i)) & 1) << i;
    *path = bits;
    return length;
}

}  // namespace

int Huffman_CodeOf(const huffTree_t *tree, int symbol, uint32_t *code) {
    uint64_t path;
    const int length = Huffman_PathOf(tree, symbol, &path);
    *code = static_cast<uint32_t>(path);
    return length;
}

// ---------------------------------------------------------------------------
// The static code

huffStaticCode_t huffStatic;
int huffFieldMaxBits[33];
bool huffStaticBuilt = false;

void Huffman_BuildStaticTree(huffTree_t *tree) {
    Huffman_InitTree(tree);
    for (int symbol = 0; symbol < HUFF_SYMBOLS; symbol++) {
        for (int i = 0; i < huffmanSymbolCounts[symbol]; i++) Huffman_AddSymbol(tree, symbol);
    }
}

// The codes of the tree that Huffman_BuildStaticTree makes from the weights
// (code in stream order, length in bits), for byte values 0-255 and the
// escape. Building that tree takes about a million additions, so every
// process would pay for it at start-up; the tree never changes, so its codes
// are kept here and the message tests rebuild the tree and compare them.
const huffStaticEntry_t huffStaticCodeTable[HUFF_SYMBOLS + 1] = {
    {0x002,  2}, {0x01b,  5}, {0x048,  7}, {0x06c,  7}, {0x0a1,  8}, {0x011,  8}, {0x010,  7}, {0x03f,  6},
    {0x015,  5}, {0x034,  7}, {0x069,  7}, {0x00b,  7}, {0x013,  7}, {0x02d,  6}, {0x039,  8}, {0x0ac,  9},
    {0x025,  7}, {0x058,  9}, {0x1f0,  9}, {0x1f8,  9}, {0x1dd, 10}, {0x3f3, 10}, {0x22b, 10}, {0x323, 10},
    {0x0f4,  9}, {0x18d, 10}, {0x0ab, 10}, {0x363, 10}, {0x1eb, 10}, {0x043,  8}, {0x04f,  9}, {0x0d4,  8},
    {0x037,  6}, {0x0d3, 10}, {0x044,  9}, {0x2cd, 10}, {0x3c5, 10}, {0x3f9, 10}, {0x30d, 10}, {0x3cd, 10},
    {0x094,  9}, {0x1ac, 10}, {0x033, 10}, {0x014, 10}, {0x271, 10}, {0x2f0, 10}, {0x1f4,  9}, {0x078,  8},
    {0x027,  7}, {0x0c3,  8}, {0x0ef,  8}, {0x197,  9}, {0x053,  8}, {0x0b1,  8}, {0x00d,  9}, {0x161,  9},
    {0x007,  9}, {0x0f1,  9}, {0x199,  9}, {0x191, 10}, {0x123, 10}, {0x0bc,  9}, {0x144,  9}, {0x1f3, 10},
    {0x0cf,  8}, {0x050,  7}, {0x07c,  7}, {0x004,  7}, {0x021,  8}, {0x051,  8}, {0x080,  9}, {0x070,  9},
    {0x13d,  9}, {0x063, 10}, {0x2d7, 10}, {0x371, 10}, {0x19d,  9}, {0x2ab, 10}, {0x1c7, 10}, {0x333, 10},
    {0x12c,  9}, {0x09d, 10}, {0x16b, 10}, {0x36b, 10}, {0x1d3, 10}, {0x171, 10}, {0x1e3, 10}, {0x233, 10},
    {0x0d7, 10}, {0x2cb, 10}, {0x170,  9}, {0x0a8,  9}, {0x0c7,  9}, {0x105,  9}, {0x0eb,  9}, {0x0d8,  8},
    {0x0f3,  9}, {0x03c,  8}, {0x1ab,  9}, {0x18f,  9}, {0x097,  9}, {0x030,  7}, {0x041,  8}, {0x14f,  9},
    {0x01c,  6}, {0x028,  8}, {0x0bd,  9}, {0x0c4,  9}, {0x098,  8}, {0x08f,  9}, {0x00c,  8}, {0x0b3,  8},
    {0x085,  8}, {0x08c,  8}, {0x047,  8}, {0x079,  8}, {0x059,  7}, {0x040,  7}, {0x017,  8}, {0x019,  8},
    {0x04b,  8}, {0x0e1,  8}, {0x0a3,  8}, {0x073,  8}, {0x06f,  8}, {0x068,  7}, {0x008,  7}, {0x065,  7},
    {0x01f,  6}, {0x029,  7}, {0x04c,  7}, {0x07d,  7}, {0x00f,  8}, {0x083,  8}, {0x001,  8}, {0x087,  8},
    {0x067,  8}, {0x0e7,  8}, {0x057,  8}, {0x074,  8}, {0x1cb,  9}, {0x1c4,  9}, {0x081,  9}, {0x04d,  9},
    {0x131,  9}, {0x163, 10}, {0x180,  9}, {0x3d7, 10}, {0x02b, 10}, {0x145, 10}, {0x06b, 10}, {0x03d, 10},
    {0x32b, 10}, {0x0f9, 10}, {0x0e3, 10}, {0x245, 10}, {0x12b, 10}, {0x031, 10}, {0x3eb, 10}, {0x1b9, 10},
    {0x114,  9}, {0x1f9, 10}, {0x133, 10}, {0x02c, 10}, {0x2dd, 10}, {0x1c1, 10}, {0x31d, 10}, {0x1d1, 10},
    {0x138,  9}, {0x061, 10}, {0x2e3, 10}, {0x345, 10}, {0x26b, 10}, {0x0cd, 10}, {0x0cb, 10}, {0x14d, 10},
    {0x038,  9}, {0x3c1, 10}, {0x23d, 10}, {0x3bc, 10}, {0x0c5, 10}, {0x3ac, 10}, {0x3e3, 10}, {0x299, 10},
    {0x3d3, 10}, {0x214, 10}, {0x203, 10}, {0x1bc, 10}, {0x29d, 10}, {0x381, 10}, {0x263, 10}, {0x08d, 10},
    {0x054,  8}, {0x103,  9}, {0x05d,  8}, {0x020,  6}, {0x009,  7}, {0x3c7, 10}, {0x307, 10}, {0x0b8,  8},
    {0x1f1,  9}, {0x22c, 10}, {0x045, 10}, {0x003, 10}, {0x11d, 10}, {0x1c5, 10}, {0x34d, 10}, {0x01d, 10},
    {0x000,  9}, {0x3b9, 10}, {0x0dd, 10}, {0x181, 10}, {0x10d, 10}, {0x0b9, 10}, {0x1cd, 10}, {0x394, 10},
    {0x1bd, 10}, {0x194, 10}, {0x38d, 10}, {0x158, 10}, {0x3bd, 10}, {0x0c1, 10}, {0x3dd, 10}, {0x0f8, 10},
    {0x0d1,  9}, {0x091,  9}, {0x099, 10}, {0x2f8, 10}, {0x023, 10}, {0x071, 10}, {0x2d3, 10}, {0x391, 10},
    {0x049,  7}, {0x231, 10}, {0x107, 10}, {0x261, 10}, {0x223, 10}, {0x018,  8}, {0x205, 10}, {0x2c1, 10},
    {0x1d7, 10}, {0x0f0, 10}, {0x2c5, 10}, {0x300, 10}, {0x3d1, 10}, {0x3a8, 10}, {0x21d, 10}, {0x500, 11},
    {0x005, 10}, {0x358, 10}, {0x2f9, 10}, {0x1a8, 10}, {0x2b9, 10}, {0x28d, 10}, {0x02f,  7}, {0x024,  6},
    {0x100, 11},
};

void Huffman_IllegalTree() { Com_RaiseError(ERRLVL_DROP, "Illegal tree!\n"); }

void MSG_BuildStaticHuffman() {
    if (huffStaticBuilt) return;
    int longest = 0, longestByte = 0;
    for (int symbol = 0; symbol <= HUFF_SYMBOLS; symbol++) {
        huffStatic.code[symbol] = huffStaticCodeTable[symbol].code;
        huffStatic.length[symbol] = huffStaticCodeTable[symbol].length;
        longest = std::max(longest, int(huffStaticCodeTable[symbol].length));
        if (symbol < HUFF_SYMBOLS) longestByte = std::max(longestByte, int(huffStaticCodeTable[symbol].length));
    }
    huffStatic.maxByteCodeLength = longestByte;
    huffStatic.decodeBits = longest;
    for (int width = 0; width <= 32; width++) huffFieldMaxBits[width] = (width & 7) + (width >> 3) * longestByte;

    // Every pattern of decodeBits bits starts with exactly one code, since the
    // tree is full (every internal node has two children).
    static uint16_t entries[1 << HUFF_STATIC_MAX_CODE];
    for (uint16_t &entry : entries) entry = HUFF_DECODE_ILLEGAL;
    for (int symbol = 0; symbol <= HUFF_SYMBOLS; symbol++) {
        int length = huffStatic.length[symbol];
        uint32_t step = 1u << length;
        for (uint32_t pattern = huffStatic.code[symbol]; pattern < (1u << longest); pattern += step) {
            entries[pattern] = static_cast<uint16_t>(symbol | (length << HUFF_DECODE_LENGTH_SHIFT));
        }
    }
    huffStatic.decode = entries;
    huffStaticBuilt = true;
}

// ---------------------------------------------------------------------------
// Adaptive compression of a message tail

namespace {

// A bit writer over a bounded buffer, least significant bit first. Writes
// beyond the end are counted but not stored.
struct huffBitStream_t {
    byte *data;
    int size;
    int bitPos;
    bool overflowed;

    void PutBit(int bit) {
        int index = bitPos >> 3;
        if (index >= size) {
            overflowed = true;
        } else {
            if ((bitPos & 7) == 0) data[index] = 0;
            data[index] |= static_cast<byte>(bit << (bitPos & 7));
        }
        bitPos++;
    }
};

void Huffman_EmitSymbol(const huffTree_t *tree, int symbol, huffBitStream_t *out) {
    const bool seen = tree->leafOf[symbol] != HUFF_NONE;
    uint64_t path;
    const int length = Huffman_PathOf(tree, seen ? symbol : HUFF_ESCAPE, &path);
    for (int i = 0; i < length; i++) out->PutBit(i < 64 ? static_cast<int>((path >> i) & 1) : 0);
    if (!seen) {
        for (int i = 7; i >= 0; i--) out->PutBit((symbol >> i) & 1);
    }
}

// The compressor's output, copied over the tail once it is known to fit.
std::vector<byte> huffCompressOutput;
// The input of the one expansion under way (Huffman_BeginExpansion) and
// its tree: a compression between its pieces leaves both alone.
std::vector<byte> huffExpansionInput;
huffTree_t huffExpansionTree;
constexpr int HUFF_EXPANSION_PADDING = 16;  // bytes: a window's read past a position within the input

}  // namespace

void Huffman_CompressMessage(msg_t *msg, int offset) {
    if (offset < 0 || offset > msg->maxsize) return;
    int end = std::min(msg->length, msg->maxsize);
    int size = end - offset;
    if (size <= 0) return;
    if (size > 0xFFFF) {
        // The tail's length travels in 16 bits.
        msg->overflowed = 1;
        return;
    }
    static huffTree_t tree;
    Huffman_InitTree(&tree);
    huffCompressOutput.resize(size_t(msg->maxsize - offset));
    huffBitStream_t out{huffCompressOutput.data(), msg->maxsize - offset, 16, false};
    if (out.size < 2) {
        msg->overflowed = 1;
        return;
    }
    out.data[0] = static_cast<byte>(size >> 8);
    out.data[1] = static_cast<byte>(size & 0xFF);
    const byte *tail = msg->data + offset;
    for (int i = 0; i < size; i++) {
        Huffman_EmitSymbol(&tree, tail[i], &out);
        Huffman_AddSymbol(&tree, tail[i]);
    }
    int newSize = out.bitPos / 8 + 1;
    if (out.overflowed || newSize > out.size) {
        // The tail grew past the buffer: refuse rather than send it cut.
        msg->overflowed = 1;
        return;
    }
    // Bits that end on a byte boundary still count the byte after them,
    // which no bit cleared: it goes as 0, not as what the buffer last held
    // (another sender's connect, on a listen server).
    if ((out.bitPos & 7) == 0) out.data[newSize - 1] = 0;
    memcpy(msg->data + offset, out.data, size_t(newSize));
    msg->length = offset + newSize;
}

void Huffman_BeginExpansion(huffExpansion_t *expansion, msg_t *msg, int offset) {
    *expansion = huffExpansion_t{};
    expansion->msg = msg;
    expansion->offset = offset;
    if (offset < 0 || offset > msg->maxsize) return;
    const int end = std::min(msg->length, msg->maxsize);
    const int size = end - offset;
    if (size <= 0) return;
    // Decode from a copy: the output replaces the input in place. Zeros
    // past its end stand for the bits a short input lacks, so that no read
    // within one symbol needs a test of its own.
    huffExpansionInput.assign(msg->data + offset, msg->data + end);
    huffExpansionInput.resize(size_t(size) + HUFF_EXPANSION_PADDING, 0);
    expansion->size = size;
    expansion->count =
        std::min((huffExpansionInput[0] << 8) | (size > 1 ? huffExpansionInput[1] : 0), msg->maxsize - offset);
    expansion->bitPos = 16;
    expansion->started = true;
    Huffman_InitTree(&huffExpansionTree);
}

int Huffman_ExpandSome(huffExpansion_t *expansion, int symbols) {
    if (!expansion->started || expansion->exhausted) return expansion->produced;
    const huffTree_t *tree = &huffExpansionTree;
    const byte *in = huffExpansionInput.data();
    byte *out = expansion->msg->data + expansion->offset;
    const int inBits = expansion->size * 8;
    // The next bits of the input from a bit position on, the first in bit
    // 0: at least 57 of them, read whole from the padded copy (a symbol is
    // decoded only from a position within the input, and its walk and
    // escape take far fewer bits than the padding holds).
    auto window = [in](int pos) {
        uint64_t bits;
        memcpy(&bits, in + (pos >> 3), sizeof(bits));
        return bits >> (pos & 7);
    };
    const int stop = std::min(expansion->count, expansion->produced + symbols);
    int pos = expansion->bitPos;
    int i = expansion->produced;
    for (; i < stop; i++) {
        if (pos > inBits) {
            expansion->exhausted = true;
            break;
        }
        uint64_t bits = window(pos);
        int used = 0;
        int node = Huffman_Root(tree);
        while (tree->symbol[node] == HUFF_INTERNAL) {
            if (used == 48) {
                // A walk this deep needs a tree no message builds; read on all the same.
                pos += used;
                bits = window(pos);
                used = 0;
            }
            node = tree->child[2 * node + static_cast<int>((bits >> used++) & 1)];
        }
        int symbol = tree->symbol[node];
        if (symbol == HUFF_ESCAPE) {
            pos += used;
            bits = window(pos);
            used = 8;
            symbol = 0;
            for (int b = 0; b < 8; b++) symbol = (symbol << 1) | static_cast<int>((bits >> b) & 1);
        }
        pos += used;
        out[i] = static_cast<byte>(symbol);
        Huffman_AddSymbol(&huffExpansionTree, symbol);
    }
    expansion->bitPos = pos;
    expansion->produced = i;
    return i;
}

void Huffman_FinishExpansion(huffExpansion_t *expansion, int limit) {
    if (!expansion->started) return;
    if (limit > expansion->produced) Huffman_ExpandSome(expansion, limit - expansion->produced);
    // What the input could not give reads as zeros.
    byte *out = expansion->msg->data + expansion->offset;
    for (int i = expansion->produced; i < expansion->count; i++) out[i] = 0;
    expansion->msg->length = expansion->offset + expansion->count;
    expansion->started = false;
}

void Huffman_ExpandMessage(msg_t *msg, int offset) {
    huffExpansion_t expansion;
    Huffman_BeginExpansion(&expansion, msg, offset);
    Huffman_FinishExpansion(&expansion, INT32_MAX);
}
