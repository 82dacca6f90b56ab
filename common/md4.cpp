// MD4 message digest (RFC 1320) and the 32-bit block checksums built on it:
// the pak checksums, the keyed pure checksums and the map checksum.

#include "common/files.h"

namespace {

// Selects bit by bit: y where x has a 1, z where it has a 0.
inline uint32_t Md4F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
// Majority: a result bit is 1 when at least two of the inputs have it set.
inline uint32_t Md4G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t Md4H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
// n must lie in 1 .. 31; with 0 the right shift would be by 32, which is undefined.
inline uint32_t Md4Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembled from single bytes, so the value depends neither on the machine's byte order nor on
// alignment. The casts come before the shifts because a promoted int could overflow at << 24.
inline uint32_t Md4LoadLE(const unsigned char *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void Md4StoreLE(unsigned char *p, uint32_t v) {
    p[0] = byte(v);
    p[1] = byte(v >> 8);
    p[2] = byte(v >> 16);
    p[3] = byte(v >> 24);
}

// XORs the four words of the digest into one; the signed result may be negative.
int Md4Fold(const unsigned char digest[16]) {
    uint32_t folded = Md4LoadLE(digest) ^ Md4LoadLE(digest + 4) ^ Md4LoadLE(digest + 8) ^ Md4LoadLE(digest + 12);
    return int32_t(folded);
}

}  // namespace

// Needed before the first MD4_Absorb, and again after MD4_Finish, which zeroes the context.
void MD4_Start(md4Context_t *context) {
    context->state[0] = 0x67452301u;
    context->state[1] = 0xefcdab89u;
    context->state[2] = 0x98badcfeu;
    context->state[3] = 0x10325476u;
    context->count[0] = 0;
    context->count[1] = 0;
    std::memset(context->buffer, 0, sizeof(context->buffer));
}

void MD4_TransformBlock(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) x[i] = Md4LoadLE(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round 1.
    static const int kShift1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; i++) {
        // The variables change roles after each step instead of the code being written out four
        // ways. After every fourth step they are back in their own places, so each round ends with
        // a to d matching state[0] to state[3].
        uint32_t t = a + Md4F(b, c, d) + x[i];
        a = d;
        d = c;
        c = b;
        b = Md4Rotl(t, kShift1[i & 3]);
    }
    // Round 2: words in column order.
    static const int kShift2[4] = {3, 5, 9, 13};
    static const int kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    for (int i = 0; i < 16; i++) {
        uint32_t t = a + Md4G(b, c, d) + x[kOrder2[i]] + 0x5a827999u;
        a = d;
        d = c;
        c = b;
        b = Md4Rotl(t, kShift2[i & 3]);
    }
    // Round 3: words in bit-reversed order.
    static const int kShift3[4] = {3, 9, 11, 15};
    static const int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; i++) {
        uint32_t t = a + Md4H(b, c, d) + x[kOrder3[i]] + 0x6ed9eba1u;
        a = d;
        d = c;
        c = b;
        b = Md4Rotl(t, kShift3[i & 3]);
    }

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Data may come in pieces of any size; the digest depends only on the joined bytes. With 60 bytes
// buffered and 100 arriving, 4 complete the buffer, 64 are hashed straight from the input and 32
// are kept.
void MD4_Absorb(md4Context_t *context, const void *data, uint32_t length) {
    const unsigned char *input = static_cast<const unsigned char *>(data);
    // The fill level is derived from the bit count, so it has to be read before the count is
    // raised.
    uint32_t used = (context->count[0] >> 3) & 63;

    // Bit count, as a 64-bit value kept in two halves.
    uint64_t bits = (uint64_t(context->count[1]) << 32) | context->count[0];
    // Widened before the shift, since 512 MiB or more would overflow 32 bits when counted in bits.
    bits += uint64_t(length) << 3;
    context->count[0] = uint32_t(bits);
    context->count[1] = uint32_t(bits >> 32);

    uint32_t room = 64 - used;
    uint32_t i = 0;
    if (length >= room) {
        std::memcpy(context->buffer + used, input, room);
        MD4_TransformBlock(context->state, context->buffer);
        for (i = room; i + 63 < length; i += 64) MD4_TransformBlock(context->state, input + i);
        used = 0;
    }
    if (length > i) std::memcpy(context->buffer + used, input + i, length - i);
}

void MD4_Finish(unsigned char digest[16], md4Context_t *context) {
    unsigned char lengthBytes[8];
    // Saved before padding, because MD4_Absorb counts the padding bytes as well.
    Md4StoreLE(lengthBytes, context->count[0]);
    Md4StoreLE(lengthBytes + 4, context->count[1]);

    static const unsigned char kPadding[64] = {0x80};
    uint32_t used = (context->count[0] >> 3) & 63;
    // Pads to 8 bytes short of a block, always by at least one byte: 55 used gives 1, 56 used
    // gives 64, the full size of kPadding.
    uint32_t padLength = used < 56 ? 56 - used : 120 - used;
    MD4_Absorb(context, kPadding, padLength);
    // These 8 bytes complete the block, so the last transform runs here and nothing stays
    // buffered.
    MD4_Absorb(context, lengthBytes, 8);

    for (int i = 0; i < 4; i++) Md4StoreLE(digest + 4 * i, context->state[i]);
    std::memset(context, 0, sizeof(*context));
}

int Com_MD4Digest32(const void *data, int length) {
    md4Context_t context;
    unsigned char digest[16];
    MD4_Start(&context);
    // A zero or negative length gives the checksum of an empty message, and data is not read.
    if (length > 0) MD4_Absorb(&context, data, uint32_t(length));
    MD4_Finish(digest, &context);
    return Md4Fold(digest);
}

int Com_MD4Digest32Keyed(const void *data, int length, int key) {
    md4Context_t context;
    unsigned char digest[16];
    unsigned char keyBytes[4];
    Md4StoreLE(keyBytes, uint32_t(key));
    MD4_Start(&context);
    // The key goes in first, as four little-endian bytes, so the result equals Com_MD4Digest32
    // over those bytes followed by the data.
    MD4_Absorb(&context, keyBytes, 4);
    if (length > 0) MD4_Absorb(&context, data, uint32_t(length));
    MD4_Finish(digest, &context);
    return Md4Fold(digest);
}
