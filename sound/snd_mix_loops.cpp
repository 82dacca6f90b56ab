// The mixer's inner loops over a slice whose products and sums fit in 32
// bits: painting 16-bit samples and raw-stream frames into the paint buffer,
// and clamping the paint buffer into the device ring. Each is written
// plainly and, on x86-64, as SSE2 (which every such processor has) and AVX2
// vector code, since compilers vectorise the plain loops only at their
// highest optimisation levels and not in the build the programs ship in.
// Every form gives the same values as the plain one, sample for sample; the
// mixer takes the widest form the processor runs.
#include "sound/snd_local.h"

#if defined(__x86_64__) || defined(_M_X64)
#define SND_X86_VECTORS 1
#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif
#endif

namespace {

// The plain forms: the definition of what every vector form must give.
void PaintSamplesPlain(const short *__restrict samples, int count, int32_t leftFactor, int32_t rightFactor,
                       int32_t *__restrict out) {
    for (int j = 0; j < count; j++) {
        const int32_t s = samples[j];
        out[2 * j] += (s * leftFactor) >> 8;
        out[2 * j + 1] += (s * rightFactor) >> 8;
    }
}

void PaintRingPlain(const rawFrame_t *__restrict in, int count, int32_t leftVolume, int32_t rightVolume,
                    int32_t *__restrict out) {
    const int32_t *from = &in[0].left;
    for (int j = 0; j < count; j++) {
        out[2 * j] += (from[2 * j] * leftVolume) >> 8;
        out[2 * j + 1] += (from[2 * j + 1] * rightVolume) >> 8;
    }
}

inline int16_t ClampToSample(int32_t value) {
    const int32_t v = value >> 8;
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// The ring holds 16-bit little-endian samples, left first.
void ClampIntoRingPlain(const int32_t *__restrict in, int count, byte *__restrict out) {
    for (int i = 0; i < 2 * count; i++) {
        const int16_t v = ClampToSample(in[i]);
        out[2 * i] = static_cast<byte>(v & 0xff);
        out[2 * i + 1] = static_cast<byte>((v >> 8) & 0xff);
    }
}

const sndMixLoops_t kPlainLoops = {"plain", PaintSamplesPlain, PaintRingPlain, ClampIntoRingPlain};

#ifdef SND_X86_VECTORS

// The vector forms multiply a sample by a channel factor with the 16-bit
// multiply-add, as the sum of the sample times two halves of the factor, so
// each product comes exact in 32 bits. A factor splits so only from -65536
// to 65534; a channel at 65535 (a rare setting) is painted by the plain loop.
inline bool SplitFactor(int32_t factor, int16_t *first, int16_t *second) {
    const int32_t a = factor >> 1, b = factor - a;
    if (a < -32768 || a > 32767 || b < -32768 || b > 32767) return false;
    *first = static_cast<int16_t>(a);
    *second = static_cast<int16_t>(b);
    return true;
}

// The paint buffer and the sample chunks are read and written at any
// alignment, through unaligned loads and stores.
inline __m128i Load128(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void Store128(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

// Adds each sample times (left, right) of two frames: the halves of the two
// factors are (l1, l2, r1, r2) repeated, the sample four times over.
inline void AddPair128(int32_t *out, __m128i fourTimes, __m128i halves) {
    Store128(out, _mm_add_epi32(Load128(out), _mm_srai_epi32(_mm_madd_epi16(fourTimes, halves), 8)));
}

void PaintSamplesSse2(const short *__restrict samples, int count, int32_t leftFactor, int32_t rightFactor,
                      int32_t *__restrict out) {
    int16_t l1, l2, r1, r2;
    if (!SplitFactor(leftFactor, &l1, &l2) || !SplitFactor(rightFactor, &r1, &r2)) {
        PaintSamplesPlain(samples, count, leftFactor, rightFactor, out);
        return;
    }
    const __m128i halves = _mm_setr_epi16(l1, l2, r1, r2, l1, l2, r1, r2);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m128i s = Load128(samples + j);
        const __m128i low = _mm_unpacklo_epi16(s, s);  // s0 s0 s1 s1 s2 s2 s3 s3
        const __m128i high = _mm_unpackhi_epi16(s, s);
        int32_t *o = out + 2 * j;
        AddPair128(o, _mm_unpacklo_epi32(low, low), halves);
        AddPair128(o + 4, _mm_unpackhi_epi32(low, low), halves);
        AddPair128(o + 8, _mm_unpacklo_epi32(high, high), halves);
        AddPair128(o + 12, _mm_unpackhi_epi32(high, high), halves);
    }
    PaintSamplesPlain(samples + j, count - j, leftFactor, rightFactor, out + 2 * j);
}

// The low 32 bits of each product, which SSE2 has only for even lanes: the
// products of raw frames and ring volumes fit in 32 bits, so they are exact.
inline __m128i MultiplyLow32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

void PaintRingSse2(const rawFrame_t *__restrict in, int count, int32_t leftVolume, int32_t rightVolume,
                   int32_t *__restrict out) {
    const int32_t *from = &in[0].left;
    const __m128i volumes = _mm_setr_epi32(leftVolume, rightVolume, leftVolume, rightVolume);
    int j = 0;
    for (; j + 2 <= count; j += 2) {
        const __m128i products = MultiplyLow32(Load128(from + 2 * j), volumes);
        Store128(out + 2 * j, _mm_add_epi32(Load128(out + 2 * j), _mm_srai_epi32(products, 8)));
    }
    PaintRingPlain(in + j, count - j, leftVolume, rightVolume, out + 2 * j);
}

// The saturating pack clamps to 16 bits as the plain loop does; x86 stores
// them little-endian.
void ClampIntoRingSse2(const int32_t *__restrict in, int count, byte *__restrict out) {
    int i = 0;
    for (; i + 8 <= 2 * count; i += 8) {
        const __m128i a = _mm_srai_epi32(Load128(in + i), 8);
        const __m128i b = _mm_srai_epi32(Load128(in + i + 4), 8);
        Store128(out + 2 * i, _mm_packs_epi32(a, b));
    }
    ClampIntoRingPlain(in + i, count - i / 2, out + 2 * i);
}

const sndMixLoops_t kSse2Loops = {"sse2", PaintSamplesSse2, PaintRingSse2, ClampIntoRingSse2};

// AVX2 forms, compiled for AVX2 whatever the build's baseline, and run only
// where the processor has it. Each clears the upper halves of the wide
// registers before its tail, which the SSE2 form paints: SSE2 code run while
// they hold values is several times slower on many processors, and the
// compiler does not clear them before a call it makes as a jump.
#if defined(__GNUC__) || defined(__clang__)
#define SND_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define SND_TARGET_AVX2
#endif

SND_TARGET_AVX2 inline __m256i Load256(const void *p) {
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}
SND_TARGET_AVX2 inline void Store256(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }

SND_TARGET_AVX2 inline void AddFour256(int32_t *out, __m256i fourTimes, __m256i halves) {
    Store256(out, _mm256_add_epi32(Load256(out), _mm256_srai_epi32(_mm256_madd_epi16(fourTimes, halves), 8)));
}

SND_TARGET_AVX2 void PaintSamplesAvx2(const short *__restrict samples, int count, int32_t leftFactor,
                                      int32_t rightFactor, int32_t *__restrict out) {
    int16_t l1, l2, r1, r2;
    if (!SplitFactor(leftFactor, &l1, &l2) || !SplitFactor(rightFactor, &r1, &r2)) {
        PaintSamplesPlain(samples, count, leftFactor, rightFactor, out);
        return;
    }
    const __m256i halves = _mm256_setr_epi16(l1, l2, r1, r2, l1, l2, r1, r2, l1, l2, r1, r2, l1, l2, r1, r2);
    // Eight samples in both halves; each half picks its two samples four
    // times over: s0 s1 | s2 s3 for the first four frames, s4 s5 | s6 s7 next.
    const __m256i firstFour = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3,  //
                                               4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7);
    const __m256i nextFour = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11,  //
                                              12, 13, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256i s = _mm256_broadcastsi128_si256(Load128(samples + j));
        int32_t *o = out + 2 * j;
        AddFour256(o, _mm256_shuffle_epi8(s, firstFour), halves);
        AddFour256(o + 8, _mm256_shuffle_epi8(s, nextFour), halves);
    }
    _mm256_zeroupper();
    PaintSamplesSse2(samples + j, count - j, leftFactor, rightFactor, out + 2 * j);
}

SND_TARGET_AVX2 void PaintRingAvx2(const rawFrame_t *__restrict in, int count, int32_t leftVolume,
                                   int32_t rightVolume, int32_t *__restrict out) {
    const int32_t *from = &in[0].left;
    const __m256i volumes = _mm256_setr_epi32(leftVolume, rightVolume, leftVolume, rightVolume, leftVolume,
                                              rightVolume, leftVolume, rightVolume);
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m256i products = _mm256_mullo_epi32(Load256(from + 2 * j), volumes);
        Store256(out + 2 * j, _mm256_add_epi32(Load256(out + 2 * j), _mm256_srai_epi32(products, 8)));
    }
    _mm256_zeroupper();
    PaintRingSse2(in + j, count - j, leftVolume, rightVolume, out + 2 * j);
}

SND_TARGET_AVX2 void ClampIntoRingAvx2(const int32_t *__restrict in, int count, byte *__restrict out) {
    int i = 0;
    for (; i + 16 <= 2 * count; i += 16) {
        const __m256i a = _mm256_srai_epi32(Load256(in + i), 8);
        const __m256i b = _mm256_srai_epi32(Load256(in + i + 8), 8);
        // The pack works within each half; the quarters go back in order.
        Store256(out + 2 * i, _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    _mm256_zeroupper();
    ClampIntoRingSse2(in + i, count - i / 2, out + 2 * i);
}

const sndMixLoops_t kAvx2Loops = {"avx2", PaintSamplesAvx2, PaintRingAvx2, ClampIntoRingAvx2};

// AVX2 needs both the processor's instructions and the system's saving of
// the wide registers.
bool ProcessorHasAvx2() {
#if defined(_MSC_VER)
    int regs[4];
    __cpuid(regs, 0);
    if (regs[0] < 7) return false;
    __cpuid(regs, 1);
    const bool osSaves = (regs[2] & (1 << 27)) != 0, avx = (regs[2] & (1 << 28)) != 0;
    if (!osSaves || !avx || (_xgetbv(0) & 6) != 6) return false;
    __cpuidex(regs, 7, 0);
    return (regs[1] & (1 << 5)) != 0;
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#endif
}

#endif  // SND_X86_VECTORS

}  // namespace

const sndMixLoops_t *snd_mixLoops;

const sndMixLoops_t *S_MixLoops(sndMixPath_t path) {
    switch (path) {
    case SND_MIX_PLAIN: return &kPlainLoops;
#ifdef SND_X86_VECTORS
    case SND_MIX_SSE2: return &kSse2Loops;
    case SND_MIX_AVX2: return ProcessorHasAvx2() ? &kAvx2Loops : nullptr;
#endif
    default: return nullptr;
    }
}

const sndMixLoops_t *S_BestMixLoops() {
    for (int path = SND_MIX_PATHS - 1; path > SND_MIX_PLAIN; path--)
        if (const sndMixLoops_t *loops = S_MixLoops(static_cast<sndMixPath_t>(path))) return loops;
    return &kPlainLoops;
}
