// Challenges the server checks without keeping them.
//
// A challenge proves that a client receives what is sent to its address:
// the connect must name the number the server sent there. Kept in a table,
// challenges can be pushed out by anyone who asks for more of them than the
// table holds, from as many addresses and ports as he likes: a flood of
// requests then turns the table over faster than a far player's connect
// arrives, and nobody gets in. So nothing is kept: the challenge is a keyed
// hash of the sender's address and port and of the time it was issued,
// which the server computes again when the connect comes. The key is drawn
// from the system's random source when the server starts, so no one can
// compute a challenge for an address he does not receive at.
//
// The challenge is a positive 32-bit number on the wire:
//   bits 0-8    the issue time in ticks of CHALLENGE_TICK_MS, modulo 512
//   bits 9-30   22 bits of the hash of (key; address, port, issue tick)
// The issue time comes back from the low bits as the latest tick that has
// them, which is exact while a challenge is younger than 512 ticks: the
// challenge ping is measured from it (to half a tick, 32 ms), and a
// challenge older than CHALLENGE_LIFETIME_MS is refused.
//
// Every tick of the lifetime has exactly one good challenge for an address
// and port, so a sender that cannot see the reply must guess one of the 469
// that are good at any moment (30000 ms / 64 ms, both ends counted) among
// 2^31 numbers: 2^31 / 469 = about 4.58 million connects for one hit on
// average, whatever the split between time and hash bits. Only fewer good
// ticks (coarser ticks or a shorter lifetime) make that larger; 64 ms ticks
// halve the 32 ms ones' 937 and still place the issue time well within a
// snapshot. Even one good value in 2^31 would fall to a sender of 60,000
// connects a second within ten hours, so the connects with a wrong
// challenge also have an allowance per connection and per address
// (sv_limits.cpp), that keeps a guesser at one address below one hit in ten
// days; one spread over many addresses is bounded only by what it sends.
//
// SipHash-2-4 is the keyed hash: made for short inputs under a secret key.
#include <SDL2/SDL.h>

#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "server/server_local.h"

namespace {

constexpr uint32_t CHALLENGE_TIME_MASK = (1u << CHALLENGE_TIME_BITS) - 1;
constexpr int CHALLENGE_HASH_BITS = 31 - CHALLENGE_TIME_BITS;
static_assert(CHALLENGE_LIFETIME_MS < (CHALLENGE_TICK_MS << CHALLENGE_TIME_BITS),
              "the issue time of every valid challenge is recovered from its low bits");

uint64_t challengeKey[2];

inline uint64_t RotateLeft(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void SipRound(uint64_t &v0, uint64_t &v1, uint64_t &v2, uint64_t &v3) {
    v0 += v1;
    v1 = RotateLeft(v1, 13);
    v1 ^= v0;
    v0 = RotateLeft(v0, 32);
    v2 += v3;
    v3 = RotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = RotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = RotateLeft(v1, 17);
    v1 ^= v2;
    v2 = RotateLeft(v2, 32);
}

}  // namespace

uint64_t SV_KeyedHash(const uint64_t key[2], const byte *data, size_t length) {
    uint64_t v0 = 0x736f6d6570736575ull ^ key[0], v1 = 0x646f72616e646f6dull ^ key[1];
    uint64_t v2 = 0x6c7967656e657261ull ^ key[0], v3 = 0x7465646279746573ull ^ key[1];
    const size_t whole = length - length % 8;
    for (size_t at = 0; at < whole; at += 8) {
        uint64_t m = 0;
        for (int i = 7; i >= 0; i--) m = (m << 8) | data[at + i];
        v3 ^= m;
        SipRound(v0, v1, v2, v3);
        SipRound(v0, v1, v2, v3);
        v0 ^= m;
    }
    uint64_t last = static_cast<uint64_t>(length & 0xFF) << 56;
    for (size_t i = whole; i < length; i++) last |= static_cast<uint64_t>(data[i]) << (8 * (i - whole));
    v3 ^= last;
    SipRound(v0, v1, v2, v3);
    SipRound(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xFF;
    for (int i = 0; i < 4; i++) SipRound(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

namespace {

// The challenge of an address for one issue tick.
int ChallengeFor(const netAddress_t *from, uint32_t tick) {
    byte input[1 + 10 + 2 + 4] = {};
    input[0] = static_cast<byte>(from->type);
    if (from->type == ADDR_IPX) std::memcpy(input + 1, from->ipx, 10);
    else std::memcpy(input + 1, from->ip, 4);
    std::memcpy(input + 11, &from->port, 2);
    for (int i = 0; i < 4; i++) input[13 + i] = static_cast<byte>(tick >> (8 * i));
    const uint64_t hash = SV_KeyedHash(challengeKey, input, sizeof(input));
    const uint32_t bits = static_cast<uint32_t>(hash >> (64 - CHALLENGE_HASH_BITS));
    return static_cast<int>((bits << CHALLENGE_TIME_BITS) | (tick & CHALLENGE_TIME_MASK));
}

uint32_t TickOf(int time) { return static_cast<uint32_t>(time) / CHALLENGE_TICK_MS; }

}  // namespace

void SV_DrawKey(uint64_t key[2], const char *purpose) {
    if (Sys_RandomBytes(key, 2 * sizeof(key[0]))) return;
    // Without the system's source the key is at least not the same in every
    // run; it can be guessed, and so can what it hides.
    Com_PrintMessage("WARNING: no random source for the %s key\n", purpose);
    key[0] = SDL_GetPerformanceCounter();
    key[1] = static_cast<uint64_t>(std::time(nullptr)) ^ (static_cast<uint64_t>(SDL_GetTicks()) << 32);
}

void SV_InitChallenges() { SV_DrawKey(challengeKey, "challenge"); }

int SV_IssueChallenge(const netAddress_t *from, int now) { return ChallengeFor(from, TickOf(now)); }

bool SV_ChallengeIssuedTo(const netAddress_t *from, int challenge, int now, int *issuedAt) {
    if (challenge < 0) return false;
    const uint32_t nowTick = TickOf(now);
    const uint32_t age = (nowTick - static_cast<uint32_t>(challenge)) & CHALLENGE_TIME_MASK;
    if (age * CHALLENGE_TICK_MS > static_cast<uint32_t>(CHALLENGE_LIFETIME_MS)) return false;
    const uint32_t tick = nowTick - age;
    if (ChallengeFor(from, tick) != challenge) return false;
    // The middle of its tick: the ping is off by half a tick at the most.
    *issuedAt = static_cast<int>(tick * CHALLENGE_TICK_MS + CHALLENGE_TICK_MS / 2);
    return true;
}
