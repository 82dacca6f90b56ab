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
    int n = tree->nodeCount++;
    huffNode_t &node = tree->nodes[n];
    node.left = node.right = node.parent = HUFF_NONE;
    node.next = node.prev = HUFF_NONE;
    node.leaderCell = HUFF_NONE;
    node.weight = weight;
    node.symbol = symbol;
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
    tree->cellLeader[cell] = leader;
    return cell;
}

void Huffman_FreeCell(huffTree_t *tree, int cell) {
    tree->cellNextFree[cell] = tree->cellFree;
    tree->cellFree = cell;
}

// The link that holds node in the tree: its parent's child slot, or the root.
int *Huffman_TreeSlot(huffTree_t *tree, int node) {
    int parent = tree->nodes[node].parent;
    if (parent == HUFF_NONE) return &tree->root;
    huffNode_t &p = tree->nodes[parent];
    return p.left == node ? &p.left : &p.right;
}

// Each node takes the other's place under the other's former parent.
void Huffman_SwapTreeNodes(huffTree_t *tree, int a, int b) {
    int *slotA = Huffman_TreeSlot(tree, a);
    int *slotB = Huffman_TreeSlot(tree, b);
    *slotA = b;
    *slotB = a;
    std::swap(tree->nodes[a].parent, tree->nodes[b].parent);
}

}  // namespace

void Huffman_InitTree(huffTree_t *tree) {
    tree->nodeCount = 0;
    tree->cellFree = HUFF_NONE;
    tree->cellCount = 0;
    for (int &leaf : tree->leafOf) leaf = HUFF_NONE;
    int escape = Huffman_NewNode(tree, HUFF_ESCAPE, 0);
    tree->root = escape;
    tree->listHead = escape;
    tree->leafOf[HUFF_ESCAPE] = escape;
}

void Huffman_SwapListNodes(huffTree_t *tree, int a, int b) {
    huffNode_t *nodes = tree->nodes;
    if (nodes[a].next == b) {
        // a, b adjacent: becomes b, a
        int before = nodes[a].prev, after = nodes[b].next;
        nodes[b].prev = before;
        nodes[b].next = a;
        nodes[a].prev = b;
        nodes[a].next = after;
        if (before != HUFF_NONE) nodes[before].next = b;
        if (after != HUFF_NONE) nodes[after].prev = a;
    } else if (nodes[b].next == a) {
        Huffman_SwapListNodes(tree, b, a);
        return;
    } else {
        std::swap(nodes[a].next, nodes[b].next);
        std::swap(nodes[a].prev, nodes[b].prev);
        if (nodes[a].next != HUFF_NONE) nodes[nodes[a].next].prev = a;
        if (nodes[a].prev != HUFF_NONE) nodes[nodes[a].prev].next = a;
        if (nodes[b].next != HUFF_NONE) nodes[nodes[b].next].prev = b;
        if (nodes[b].prev != HUFF_NONE) nodes[nodes[b].prev].next = b;
    }
    if (tree->listHead == a) {
        tree->listHead = b;
    } else if (tree->listHead == b) {
        tree->listHead = a;
    }
}

void Huffman_IncrementWeight(huffTree_t *tree, int node) {
    huffNode_t *nodes = tree->nodes;
    // Iterative over the chain of parents; the list fix-up of step 5 runs
    // after the parent's own increment, so the pending fix-ups are kept on a
    // small stack and applied on the way back.
    int chain[HUFF_MAX_NODES];
    int depth = 0;
    for (;;) {
        huffNode_t &n = nodes[node];
        int next = n.next;
        if (next != HUFF_NONE && nodes[next].weight == n.weight) {
            int leader = tree->cellLeader[n.leaderCell];
            if (leader != n.parent) Huffman_SwapTreeNodes(tree, leader, node);
            Huffman_SwapListNodes(tree, leader, node);
        }
        int prev = n.prev;
        if (prev != HUFF_NONE && nodes[prev].weight == n.weight) {
            tree->cellLeader[n.leaderCell] = prev;
        } else {
            Huffman_FreeCell(tree, n.leaderCell);
        }
        n.weight++;
        next = n.next;
        if (next != HUFF_NONE && nodes[next].weight == n.weight) {
            n.leaderCell = nodes[next].leaderCell;
        } else {
            n.leaderCell = Huffman_NewCell(tree, node);
        }
        if (n.parent == HUFF_NONE) break;
        chain[depth++] = node;
        node = n.parent;
    }
    while (depth > 0) {
        int child = chain[--depth];
        huffNode_t &c = nodes[child];
        int parent = c.parent;
        if (c.prev == parent) {
            Huffman_SwapListNodes(tree, child, parent);
            if (tree->cellLeader[c.leaderCell] == child) tree->cellLeader[c.leaderCell] = parent;
        }
    }
}

void Huffman_AddSymbol(huffTree_t *tree, int symbol) {
    if (tree->leafOf[symbol] != HUFF_NONE) {
        Huffman_IncrementWeight(tree, tree->leafOf[symbol]);
        return;
    }
    huffNode_t *nodes = tree->nodes;
    int escape = tree->listHead;
    int internal = Huffman_NewNode(tree, HUFF_INTERNAL, 1);
    int leaf = Huffman_NewNode(tree, symbol, 1);

    // The list reads escape, new leaf, new internal node, former successor.
    int successor = nodes[escape].next;
    nodes[escape].next = leaf;
    nodes[leaf].prev = escape;
    nodes[leaf].next = internal;
    nodes[internal].prev = leaf;
    nodes[internal].next = successor;
    if (successor != HUFF_NONE) nodes[successor].prev = internal;

    if (successor != HUFF_NONE && nodes[successor].weight == 1) {
        nodes[internal].leaderCell = nodes[successor].leaderCell;
    } else {
        nodes[internal].leaderCell = Huffman_NewCell(tree, internal);
    }
    nodes[leaf].leaderCell = nodes[internal].leaderCell;

    // The internal node takes the escape node's place in the tree.
    int parent = nodes[escape].parent;
    *Huffman_TreeSlot(tree, escape) = internal;
    nodes[internal].parent = parent;
    nodes[internal].left = escape;
    nodes[internal].right = leaf;
    nodes[escape].parent = internal;
    nodes[leaf].parent = internal;

    tree->leafOf[symbol] = leaf;
    if (parent != HUFF_NONE) Huffman_IncrementWeight(tree, parent);
}

namespace {

// The path from the root to a symbol's leaf, root first: 1 for a step to a
// right child. Returns its length.
int Huffman_PathOf(const huffTree_t *tree, int symbol, uint8_t path[HUFF_MAX_NODES]) {
    uint8_t reversed[HUFF_MAX_NODES];
    int length = 0;
    int node = tree->leafOf[symbol];
    while (tree->nodes[node].parent != HUFF_NONE) {
        int parent = tree->nodes[node].parent;
        reversed[length++] = tree->nodes[parent].right == node ? 1 : 0;
        node = parent;
    }
    for (int i = 0; i < length; i++) path[i] = reversed[length - 1 - i];
    return length;
}

}  // namespace

int Huffman_CodeOf(const huffTree_t *tree, int symbol, uint32_t *code) {
    uint8_t path[HUFF_MAX_NODES];
    int length = Huffman_PathOf(tree, symbol, path);
    uint32_t bits = 0;
    for (int i = 0; i < length && i < 32; i++) bits |= static_cast<uint32_t>(path[i]) << i;
    *code = bits;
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

// A bit cursor over a bounded buffer, least significant bit first. Writes
// beyond the end are counted but not stored; reads beyond it give 0.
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
    int GetBit() {
        int index = bitPos >> 3;
        int bit = index < size ? (data[index] >> (bitPos & 7)) & 1 : 0;
        bitPos++;
        return bit;
    }
};

void Huffman_EmitSymbol(const huffTree_t *tree, int symbol, huffBitStream_t *out) {
    uint8_t path[HUFF_MAX_NODES];
    bool seen = tree->leafOf[symbol] != HUFF_NONE;
    int length = Huffman_PathOf(tree, seen ? symbol : HUFF_ESCAPE, path);
    for (int i = 0; i < length; i++) out->PutBit(path[i]);
    if (!seen) {
        for (int i = 7; i >= 0; i--) out->PutBit((symbol >> i) & 1);
    }
}

// Follows the stream from the root to a leaf; an escape is followed by the
// byte, most significant bit first.
int Huffman_DecodeSymbol(const huffTree_t *tree, huffBitStream_t *in) {
    int node = tree->root;
    while (tree->nodes[node].symbol == HUFF_INTERNAL) {
        node = in->GetBit() ? tree->nodes[node].right : tree->nodes[node].left;
        if (node == HUFF_NONE) return 0;
    }
    int symbol = tree->nodes[node].symbol;
    if (symbol == HUFF_ESCAPE) {
        symbol = 0;
        for (int i = 0; i < 8; i++) symbol = (symbol << 1) | in->GetBit();
    }
    return symbol;
}

std::vector<byte> huffScratch;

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
    huffScratch.resize(size_t(msg->maxsize - offset));
    huffBitStream_t out{huffScratch.data(), msg->maxsize - offset, 16, false};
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
    memcpy(msg->data + offset, out.data, size_t(newSize));
    msg->length = offset + newSize;
}

void Huffman_ExpandMessage(msg_t *msg, int offset) {
    if (offset < 0 || offset > msg->maxsize) return;
    int end = std::min(msg->length, msg->maxsize);
    int size = end - offset;
    if (size <= 0) return;
    // Decode from a copy: the output replaces the input in place.
    huffScratch.assign(msg->data + offset, msg->data + end);
    huffBitStream_t in{huffScratch.data(), size, 0, false};
    int count = (huffScratch[0] << 8) | (size > 1 ? huffScratch[1] : 0);
    in.bitPos = 16;
    count = std::min(count, msg->maxsize - offset);

    static huffTree_t tree;
    Huffman_InitTree(&tree);
    byte *out = msg->data + offset;
    int i = 0;
    for (; i < count; i++) {
        if (in.bitPos > size * 8) break;
        int symbol = Huffman_DecodeSymbol(&tree, &in);
        out[i] = static_cast<byte>(symbol);
        Huffman_AddSymbol(&tree, symbol);
    }
    for (; i < count; i++) out[i] = 0;
    msg->length = offset + count;
}
