// MD4 against RFC 1320 and OpenSSL's digests, and the folded checksums.
#include <gtest/gtest.h>

#include <string>

#include "common/common.h"

namespace {

// Puts the high nibble first, so the byte 0xC6 becomes "c6". The result is 32 lower-case
// characters, which is the form the expected literals below are written in.
std::string Hex(const unsigned char digest[16]) {
    static const char *kDigits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; i++) {
        out.push_back(kDigits[digest[i] >> 4]);
        out.push_back(kDigits[digest[i] & 15]);
    }
    return out;
}

// The one-shot path: start, a single absorb, finish. The context is new on each call, so no state
// passes from one case to the next. The length is cast to 32 bits, so the input has to stay below
// 4 GiB.
std::string Md4Hex(const std::string &data) {
    md4Context_t context;
    unsigned char digest[16];
    MD4_Start(&context);
    MD4_Absorb(&context, data.data(), uint32_t(data.size()));
    MD4_Finish(digest, &context);
    return Hex(digest);
}

struct Md4Case {
    std::string input;
    const char *digest;
};

TEST(Md4, MatchesReferenceDigests) {
    const Md4Case cases[] = {
        // RFC 1320 appendix A.5.
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
        // The padding boundaries, against OpenSSL's MD4 of 'a' repeated.
        {std::string(55, 'a'), "c889c81dd86c4d2e025778944ea02881"},
        {std::string(56, 'a'), "d5f9a9e9257077a5f08b0b92f348b0ad"},
        {std::string(63, 'a'), "7ea3da77432d44c323671097d1348fc8"},
        {std::string(64, 'a'), "52f5076fabd22680234a3fa9f9dc5732"},
        {std::string(65, 'a'), "330e377bf231f3cacfecc2c182fe7e5b"},
    };
    // Md4Hex returns a std::string, so the comparison with the const char pointer is by content
    // and not by address.
    for (const Md4Case &c : cases) EXPECT_EQ(Md4Hex(c.input), c.digest) << "length " << c.input.size();
}

TEST(Md4, PiecewiseAbsorbEqualsOneShot) {
    std::string data;
    // The step 7 is odd, so the values run through all 256 byte values before they repeat. Lost,
    // doubled or swapped bytes at a split therefore change the data.
    for (int i = 0; i < 300; i++) data.push_back(char(i * 7 + 3));
    const std::string whole = Md4Hex(data);
    // 55 to 65 lie around the 56-byte padding limit and the 64-byte block. 128 ends exactly on a
    // block edge, and 200 is three blocks plus 8 bytes, so the second call must top up a partly
    // filled block.
    for (size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 128u, 200u}) {
        md4Context_t context;
        unsigned char digest[16];
        MD4_Start(&context);
        MD4_Absorb(&context, data.data(), uint32_t(split));
        MD4_Absorb(&context, data.data() + split, uint32_t(data.size() - split));
        MD4_Finish(digest, &context);
        EXPECT_EQ(Hex(digest), whole) << "split at " << split;
    }
}

TEST(Md4, FoldedChecksums) {
    // The fold is the XOR of the digest's four little-endian words. For empty input: e0cfd631 ^
    // 31e96ad1 ^ d7593cb7 ^ c089c0e0 = c6f640b7, negative as a signed int.
    EXPECT_EQ(Com_MD4Digest32("", 0), -956940105);  // 0xC6F640B7
    EXPECT_EQ(Com_MD4Digest32("abc", 3), 1570836014);
}

TEST(Md4, KeyedChecksumIsTheDigestOfKeyBytesThenData) {
    const std::string data = "pak contents";
    for (int key : {0, 1, -1, 0x12345678, int(0x80000000u)}) {
        std::string keyed;
        // Lays the key out low byte first whatever the host order: 0x12345678 puts 78 56 34 12
        // before the data. The unsigned cast keeps the sign bit of negative keys out of the shift.
        for (int i = 0; i < 4; i++) keyed.push_back(char((uint32_t(key) >> (8 * i)) & 0xff));
        keyed += data;
        EXPECT_EQ(Com_MD4Digest32Keyed(data.data(), int(data.size()), key),
                  Com_MD4Digest32(keyed.data(), int(keyed.size())))
            << "key " << key;
    }
    // The loop would also pass if both functions returned one constant; this shows that the key
    // reaches the result.
    EXPECT_NE(Com_MD4Digest32Keyed("x", 1, 1), Com_MD4Digest32Keyed("x", 1, 2));
}

}  // namespace
