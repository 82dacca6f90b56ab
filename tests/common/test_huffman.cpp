// Huffman coding: the static code built from the weight table, the adaptive
// tree's invariants, and the compression of a message tail with its fixed
// vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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
    const int head = Huffman_ListHead(&tree);
    ASSERT_EQ(tree.symbol[head], HUFF_ESCAPE);
    ASSERT_EQ(tree.weight[head], 0);
    int count = 0, last = HUFF_NONE;
    for (int n = head; n != HUFF_NONE; n = Huffman_Next(&tree, n)) {
        count++;
        ASSERT_EQ(tree.atRank[tree.rank[n] + 1], n);
        const int prev = Huffman_Prev(&tree, n);
        if (prev != HUFF_NONE) {
            ASSERT_EQ(Huffman_Next(&tree, prev), n);
            ASSERT_LE(tree.weight[prev], tree.weight[n]);
        }
        if (tree.symbol[n] == HUFF_INTERNAL) {
            const int left = Huffman_Left(&tree, n), right = Huffman_Right(&tree, n);
            ASSERT_EQ(tree.weight[n], tree.weight[left] + tree.weight[right]);
            ASSERT_EQ(Huffman_Parent(&tree, left), n);
            ASSERT_EQ(Huffman_Parent(&tree, right), n);
        }
        if (n != head) {
            int next = Huffman_Next(&tree, n);
            bool blockEnd = next == HUFF_NONE || tree.weight[next] != tree.weight[n];
            if (blockEnd) {
                ASSERT_EQ(tree.cellLeader[tree.leaderCell[n]], n);
            } else {
                ASSERT_EQ(tree.leaderCell[n], tree.leaderCell[next]);
            }
        }
        last = n;
    }
    EXPECT_EQ(count, tree.nodeCount);
    EXPECT_EQ(last, Huffman_Root(&tree));
    EXPECT_EQ(Huffman_Parent(&tree, Huffman_Root(&tree)), HUFF_NONE);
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
    EXPECT_EQ(tree.weight[Huffman_Root(&tree)], 1053340);
}

// The tests' random bytes: a linear congruential generator's top byte.
int NextRandom(uint32_t *seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return int(*seed >> 24);
}
std::vector<byte> RandomBytes(size_t count, uint32_t *seed) {
    std::vector<byte> bytes(count);
    for (byte &b : bytes) b = byte(NextRandom(seed));
    return bytes;
}
// Text of count characters, each drawn from the alphabet.
std::vector<byte> RandomText(size_t count, const char *alphabet, uint32_t *seed) {
    const size_t size = strlen(alphabet);
    std::vector<byte> text(count);
    for (byte &b : text) b = byte(alphabet[size_t(NextRandom(seed)) % size]);
    return text;
}

// A message of a packed tail from byte 12, in a buffer of 2048 bytes of fill.
struct packedMessage_t {
    std::vector<byte> buffer;
    msg_t msg;
    packedMessage_t(const std::vector<byte> &packed, byte fill) : buffer(2048, fill) {
        memcpy(buffer.data() + 12, packed.data(), packed.size());
        MSG_SetupRaw(&msg, buffer.data(), int(buffer.size()));
        msg.length = 12 + int(packed.size());
    }
};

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

// The bits a tail's compressed form holds, counted on a tree of the test's
// own: the 16 of the length, then each byte's code in the tree of the bytes
// before it (an unseen byte the escape's code and its 8 bits).
int CompressedBits(const std::vector<byte> &tail) {
    static huffTree_t tree;
    Huffman_InitTree(&tree);
    int bits = 16;
    for (byte b : tail) {
        uint32_t code;
        const bool seen = tree.leafOf[b] != HUFF_NONE;
        bits += seen ? Huffman_CodeOf(&tree, b, &code) : Huffman_CodeOf(&tree, HUFF_ESCAPE, &code) + 8;
        Huffman_AddSymbol(&tree, b);
    }
    return bits;
}

// Leaves the coder's working buffers full of other bytes, as a listen
// server's are: a connect of another sender expanded, then another tail
// compressed.
void SoilCoderBuffers(uint32_t seed) {
    std::vector<byte> buffer = RandomBytes(4096, &seed);
    for (byte &b : buffer) b |= 0x11;
    buffer[12] = 0x08;  // a length prefix within the buffer
    buffer[13] = 0x00;
    msg_t msg;
    MSG_SetupRaw(&msg, buffer.data(), int(buffer.size()));
    msg.length = 1800;
    Huffman_ExpandMessage(&msg, 12);
    Compress(RandomBytes(1500, &seed), 12, 4096);
}

// The length counts the byte after the last whole one even when the bits
// end on a byte boundary (peers go by it): that byte goes as 0, never as
// what the coder's buffers held before. The vectors above whose bits end
// so are checked here too, with such buffers.
TEST_F(HuffmanTest, CompressionEndingOnAByteBoundaryEndsInAZeroByte) {
    struct {
        std::vector<byte> tail;
        std::vector<byte> expected;
    } vectors[] = {
        {{0x41}, {0x00, 0x01, 0x82, 0x00}},
        {{0x61}, {0x00, 0x01, 0x86, 0x00}},
        {{0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61}, {0x00, 0x09, 0x86, 0xFF, 0x00}},
        {{0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x41}, {0x00, 0x0A, 0x82, 0x84, 0x10, 0x76, 0x5D, 0x00}},
    };
    for (const auto &v : vectors) {
        ASSERT_EQ(CompressedBits(v.tail) % 8, 0);
        SoilCoderBuffers(uint32_t(v.tail.size()));
        EXPECT_EQ(Compress(v.tail, 12), v.expected);
    }

    // Tails of every kind and length: whatever the buffers held, the same
    // bytes go, of the length the bits give, ending in 0 on a boundary.
    uint32_t seed = 31;
    int onBoundary = 0;
    for (int i = 0; i < 400; i++) {
        seed = seed * 1664525u + 1013904223u;
        std::vector<byte> tail(size_t(1 + (seed >> 8) % 300));
        const int kind = i % 3;
        for (byte &b : tail) {
            seed = seed * 1664525u + 1013904223u;
            const int r = int(seed >> 24);
            b = kind == 0 ? byte(r) : kind == 1 ? byte("\\name\\qport\\0123"[r % 16]) : byte(r & 3);
        }
        const int bits = CompressedBits(tail);
        SoilCoderBuffers(seed);
        const std::vector<byte> first = Compress(tail, 12, 1024);
        SoilCoderBuffers(seed ^ 0x5A5A5A5Au);
        const std::vector<byte> second = Compress(tail, 0, 1024);
        ASSERT_EQ(first.size(), size_t(bits / 8 + 1)) << "tail " << i;
        EXPECT_EQ(first, second) << "tail " << i;
        if (bits % 8 == 0) {
            onBoundary++;
            EXPECT_EQ(first.back(), 0) << "tail " << i << " of " << tail.size() << " bytes";
        } else {
            // The last byte's bits past the stream are zeros too.
            EXPECT_EQ(first.back() >> (bits % 8), 0) << "tail " << i;
        }
    }
    // About one in eight ends on a boundary.
    EXPECT_GT(onBoundary, 20);
}

// The expansion's copy of its input is its own: a compression between its
// pieces (the client's own connect on a listen server) leaves it whole.
TEST_F(HuffmanTest, CompressionDuringAnExpansionLeavesItWhole) {
    uint32_t seed = 77;
    const std::vector<byte> tail = RandomText(700, "\\challenge\\qport\\name\\0123456789", &seed);
    const std::vector<byte> packed = Compress(tail, 12, 2048);
    packedMessage_t message(packed, 0);
    std::vector<byte> &buffer = message.buffer;
    msg_t &msg = message.msg;
    huffExpansion_t expansion;
    Huffman_BeginExpansion(&expansion, &msg, 12);
    EXPECT_EQ(Huffman_ExpandSome(&expansion, 40), 40);
    Compress(RandomBytes(1200, &seed), 12, 4096);
    Huffman_FinishExpansion(&expansion, INT32_MAX);
    ASSERT_EQ(msg.length, 12 + int(tail.size()));
    EXPECT_EQ(std::vector<byte>(buffer.begin() + 12, buffer.begin() + msg.length), tail);
}

// Longer tails than the fixed vectors: their compressed form, as the
// coder has always made it (peers expand it with their own trees), given by
// length and an FNV-1a hash of the bytes. A player's user info, text of a
// few common bytes among rare ones, and bytes of every value.
uint64_t Fnv1a(const std::vector<byte> &bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (byte b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

TEST_F(HuffmanTest, CompressionOfLongTailsIsUnchanged) {
    const std::string player =
        "\"\\cg_predictItems\\1\\cl_anonymous\\0\\cl_guid\\0123456789ABCDEF0123456789ABCDEF\\cl_punkbuster\\0"
        "\\cl_wwwDownload\\1\\color\\4\\g_redteam\\Axis\\g_blueteam\\Allies\\handicap\\100\\head\\default"
        "\\model\\multi\\name\\Player One\\rate\\25000\\snaps\\20\\protocol\\60\\qport\\31337"
        "\\challenge\\1873462938\"";
    struct {
        int kind;
        size_t packedSize;
        uint64_t hash;
    } cases[] = {
        {0, 223, 0xd96ae7ea813231c6ull},
        {1, 4315, 0x11274cda2176328dull},
        {2, 6323, 0x5a3111fcabe6a587ull},
    };
    for (const auto &c : cases) {
        std::vector<byte> tail;
        if (c.kind == 0) tail.assign(player.begin(), player.end());
        uint32_t seed = 2024;
        for (int i = 0; c.kind > 0 && i < 6000; i++) {
            seed = seed * 1664525u + 1013904223u;
            const int r = int(seed >> 24);
            tail.push_back(byte(c.kind == 1 ? (r < 128 ? 'a' + r % 7 : r < 200 ? r % 32 : r) : r));
        }
        const std::vector<byte> packed = Compress(tail, 12, int(2 * tail.size() + 64));
        EXPECT_EQ(packed.size(), c.packedSize) << "kind " << c.kind;
        EXPECT_EQ(Fnv1a(packed), c.hash) << "kind " << c.kind;
    }
}

// An expansion a piece at a time ends as the whole one does, and one cut
// short at a limit has the same bytes up to it and zeros after.
TEST_F(HuffmanTest, ExpansionByPiecesAndUpToALimit) {
    uint32_t seed = 7;
    const std::vector<byte> tail = RandomText(900, "\\challenge\\qport\\0123456789", &seed);
    const std::vector<byte> packed = Compress(tail, 12, 2048);
    auto expand = [&](int step, int limit, std::vector<byte> *out) {
        packedMessage_t message(packed, 0xEE);
        std::vector<byte> &buffer = message.buffer;
        msg_t &msg = message.msg;
        huffExpansion_t expansion;
        Huffman_BeginExpansion(&expansion, &msg, 12);
        int before = 0;
        while (step > 0) {
            const int now = Huffman_ExpandSome(&expansion, step);
            EXPECT_LE(now - before, step);
            if (now == before) break;
            before = now;
        }
        Huffman_FinishExpansion(&expansion, limit);
        EXPECT_EQ(msg.length, 12 + int(tail.size()));
        out->assign(buffer.begin() + 12, buffer.begin() + 12 + int(tail.size()));
    };
    for (int step : {0, 1, 24, 5000}) {
        std::vector<byte> whole;
        expand(step, INT32_MAX, &whole);
        EXPECT_EQ(whole, tail) << "step " << step;
    }
    std::vector<byte> cut;
    expand(0, 300, &cut);
    EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + 300, tail.begin()));
    EXPECT_TRUE(std::all_of(cut.begin() + 300, cut.end(), [](byte b) { return b == 0; }));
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
