// Huffman coding: the static code built from the weight table, the adaptive
// tree's invariants, and the compression of a message tail with its fixed
// vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/common.h"
#include "common/msg_local.h"
#include "tests/common/net_core_fixture.h"
#include "tests/shim/shim.h"

namespace {

class HuffmanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartNetCore("huffman"); }
    void SetUp() override { MSG_BuildStaticHuffman(); }
};

// The bit of a code, root first.
int CodeBit(int symbol, int i) { return (huffStatic.code[symbol] >> i) & 1; }

TEST_F(HuffmanTest, StaticCodeOfByteZeroAndLongestCodes) {
    ASSERT_EQ(huffStatic.length[0], 2);
    EXPECT_EQ(CodeBit(0, 0), 0);
    EXPECT_EQ(CodeBit(0, 1), 1);
    EXPECT_EQ(huffStatic.maxByteCodeLength, 11);
    int longest = 0;
    for (int s = 0; s < HUFF_SYMBOLS; s++) longest = std::max<int>(longest, huffStatic.length[s]);
    EXPECT_EQ(longest, 11);
}

TEST_F(HuffmanTest, StaticCodeIsACompletePrefixCodeWithTheWeightedCost) {
    // Kraft sum over all 257 leaves (the escape included) is exactly 1 for a full tree.
    double kraft = 0;
    for (int s = 0; s <= HUFF_ESCAPE; s++) kraft += std::ldexp(1.0, -huffStatic.length[s]);
    EXPECT_DOUBLE_EQ(kraft, 1.0);

    // No code is a prefix of another.
    for (int a = 0; a <= HUFF_ESCAPE; a++) {
        for (int b = 0; b <= HUFF_ESCAPE; b++) {
            if (a == b || huffStatic.length[a] > huffStatic.length[b]) continue;
            uint32_t mask = (1u << huffStatic.length[a]) - 1;
            EXPECT_NE(huffStatic.code[a], huffStatic.code[b] & mask) << a << " prefixes " << b;
        }
    }

    double bits = 0, weight = 0;
    for (int s = 0; s < HUFF_SYMBOLS; s++) {
        bits += double(huffmanSymbolCounts[s]) * huffStatic.length[s];
        weight += huffmanSymbolCounts[s];
    }
    EXPECT_EQ(weight, 1053340);
    EXPECT_NEAR(bits / weight, 6.3, 0.05);
}

// Checks the sibling property of an adaptive tree: the list runs from the
// escape node through non-decreasing weights, every internal node weighs
// the sum of its children, and every block shares one cell naming its last node.
void ExpectTreeConsistent(const huffTree_t &tree) {
    const huffNode_t *nodes = tree.nodes;
    ASSERT_EQ(nodes[tree.listHead].symbol, HUFF_ESCAPE);
    ASSERT_EQ(nodes[tree.listHead].weight, 0);
    int count = 0, last = HUFF_NONE;
    for (int n = tree.listHead; n != HUFF_NONE; n = nodes[n].next) {
        count++;
        if (nodes[n].prev != HUFF_NONE) {
            ASSERT_LE(nodes[nodes[n].prev].weight, nodes[n].weight);
        }
        if (nodes[n].symbol == HUFF_INTERNAL) {
            ASSERT_EQ(nodes[n].weight, nodes[nodes[n].left].weight + nodes[nodes[n].right].weight);
            ASSERT_EQ(nodes[nodes[n].left].parent, n);
            ASSERT_EQ(nodes[nodes[n].right].parent, n);
        }
        if (n != tree.listHead) {
            int next = nodes[n].next;
            bool blockEnd = next == HUFF_NONE || nodes[next].weight != nodes[n].weight;
            if (blockEnd) {
                ASSERT_EQ(tree.cellLeader[nodes[n].leaderCell], n);
            } else {
                ASSERT_EQ(nodes[n].leaderCell, nodes[next].leaderCell);
            }
        }
        last = n;
    }
    EXPECT_EQ(count, tree.nodeCount);
    EXPECT_EQ(last, tree.root);
    EXPECT_EQ(nodes[tree.root].parent, HUFF_NONE);
}

TEST_F(HuffmanTest, AdaptiveTreeKeepsItsInvariants) {
    static huffTree_t tree;
    Huffman_InitTree(&tree);
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; i++) {
        seed = seed * 1103515245u + 12345u;
        int symbol = (seed >> 16) % 7 == 0 ? (seed >> 8) & 0xFF : (seed >> 24) & 0x0F;
        Huffman_AddSymbol(&tree, symbol);
        if (i % 997 == 0 || i < 64) ExpectTreeConsistent(tree);
        if (HasFatalFailure()) return;
    }
    ExpectTreeConsistent(tree);
}

TEST_F(HuffmanTest, StaticCodeIsTheTreeTheWeightsBuild) {
    static huffTree_t tree;
    Huffman_BuildStaticTree(&tree);
    ExpectTreeConsistent(tree);
    for (int symbol = 0; symbol <= HUFF_ESCAPE; symbol++) {
        uint32_t code;
        int length = Huffman_CodeOf(&tree, symbol, &code);
        EXPECT_EQ(length, huffStatic.length[symbol]) << symbol;
        EXPECT_EQ(code, huffStatic.code[symbol]) << symbol;
    }
    EXPECT_EQ(tree.nodes[tree.root].weight, 1053340);
}

std::vector<byte> Compress(const std::vector<byte> &tail, int offset, int room = 256) {
    std::vector<byte> buffer(size_t(offset + room), 0xCC);
    memcpy(buffer.data() + offset, tail.data(), tail.size());
    msg_t msg;
    MSG_SetupRaw(&msg, buffer.data(), int(buffer.size()));
    msg.length = offset + int(tail.size());
    Huffman_CompressMessage(&msg, offset);
    return std::vector<byte>(buffer.begin() + offset, buffer.begin() + msg.length);
}

TEST_F(HuffmanTest, CompressionVectors) {
    struct {
        std::vector<byte> tail;
        std::vector<byte> expected;
    } cases[] = {
        {{0x41}, {0x00, 0x01, 0x82, 0x00}},
        {{0x41, 0x42}, {0x00, 0x02, 0x82, 0x84, 0x00}},
        {{0x41, 0x42, 0x41, 0x42}, {0x00, 0x04, 0x82, 0x84, 0x0A}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Compress(c.tail, 12), c.expected);
        EXPECT_EQ(Compress(c.tail, 0), c.expected);
    }
}

TEST_F(HuffmanTest, CompressThenExpandRestoresEveryTail) {
    uint32_t seed = 99;
    for (int size : {1, 2, 3, 7, 8, 100, 255, 256, 257, 1000, 4000}) {
        for (int kind = 0; kind < 3; kind++) {
            std::vector<byte> tail(static_cast<size_t>(size));
            for (byte &b : tail) {
                seed = seed * 1664525u + 1013904223u;
                b = kind == 0 ? byte(seed >> 24) : kind == 1 ? byte("userinfo\\name\\x"[(seed >> 24) % 15]) : 0;
            }
            const int offset = 12;
            std::vector<byte> buffer(size_t(offset + 2 * size + 64), 0);
            for (int i = 0; i < offset; i++) buffer[size_t(i)] = byte(i + 1);
            memcpy(buffer.data() + offset, tail.data(), tail.size());
            msg_t msg;
            MSG_SetupRaw(&msg, buffer.data(), int(buffer.size()));
            msg.length = offset + size;
            Huffman_CompressMessage(&msg, offset);
            ASSERT_FALSE(msg.overflowed);
            Huffman_ExpandMessage(&msg, offset);
            ASSERT_EQ(msg.length, offset + size);
            for (int i = 0; i < offset; i++) ASSERT_EQ(buffer[size_t(i)], byte(i + 1));
            ASSERT_EQ(std::vector<byte>(buffer.begin() + offset, buffer.begin() + offset + size), tail)
                << "size " << size << " kind " << kind;
        }
    }
}

TEST_F(HuffmanTest, ExpansionIsCappedAtTheBuffer) {
    // A length prefix of 0xFFFF in a 40-byte buffer expands to exactly 30 bytes.
    std::vector<byte> buffer(40, 0);
    buffer[10] = 0xFF;
    buffer[11] = 0xFF;
    msg_t msg;
    MSG_SetupRaw(&msg, buffer.data(), int(buffer.size()));
    msg.length = 16;
    Huffman_ExpandMessage(&msg, 10);
    EXPECT_EQ(msg.length, 40);

    // A prefix that promises more symbols than the bits hold stops at the
    // end of the input and fills the rest with zeros.
    std::vector<byte> tail = Compress({'a', 'b', 'c'}, 0);
    tail[1] = 20;
    std::vector<byte> big(64, 0x55);
    memcpy(big.data(), tail.data(), tail.size());
    MSG_SetupRaw(&msg, big.data(), int(big.size()));
    msg.length = int(tail.size());
    Huffman_ExpandMessage(&msg, 0);
    EXPECT_EQ(msg.length, 20);
    EXPECT_EQ(big[0], 'a');
    EXPECT_EQ(big[1], 'b');
    EXPECT_EQ(big[2], 'c');
    // At most 8 padding bits remain after the last real symbol, and every
    // symbol takes at least one bit.
    for (int i = 3 + 9; i < 20; i++) EXPECT_EQ(big[size_t(i)], 0) << i;
}

TEST_F(HuffmanTest, CompressionThatDoesNotFitIsRefused) {
    // Distinct bytes cost more than 8 bits each, so a full buffer cannot
    // hold its own compressed form.
    std::vector<byte> buffer(300);
    for (int i = 0; i < 300; i++) buffer[size_t(i)] = byte(i);
    std::vector<byte> original = buffer;
    msg_t msg;
    MSG_SetupRaw(&msg, buffer.data(), int(buffer.size()));
    msg.length = 300;
    Huffman_CompressMessage(&msg, 12);
    EXPECT_TRUE(msg.overflowed);
    EXPECT_EQ(msg.length, 300);
    EXPECT_EQ(buffer, original);
}

TEST_F(HuffmanTest, EmptyTailsAreLeftAlone) {
    byte buffer[16] = {1, 2, 3};
    msg_t msg;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    msg.length = 3;
    Huffman_CompressMessage(&msg, 3);
    EXPECT_EQ(msg.length, 3);
    Huffman_ExpandMessage(&msg, 5);
    EXPECT_EQ(msg.length, 3);
}

}  // namespace
