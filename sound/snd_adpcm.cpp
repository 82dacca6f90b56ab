// The 4-bit ADPCM codec of compressed sounds (the IMA step table): each
// sample is coded as a 4-bit step from the predicted sample, two codes a
// byte, the low nibble first. A chunk keeps the codec state at its first
// sample, so every chunk decodes on its own.
#include "sound/snd_local.h"

namespace {

const int kIndexAdjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const int kStepSize[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

inline int ClampIndex(int index) { return index < 0 ? 0 : (index > 88 ? 88 : index); }
inline int ClampSample(int value) { return value < -32768 ? -32768 : (value > 32767 ? 32767 : value); }

// Applies one code to the state and returns the new predicted sample; the
// encoder runs the same step so both sides stay in agreement.
inline int ApplyCode(int code, adpcmState_t *state) {
    const int step = kStepSize[state->index];
    int delta = step >> 3;
    if (code & 4) delta += step;
    if (code & 2) delta += step >> 1;
    if (code & 1) delta += step >> 2;
    state->predicted = ClampSample(code & 8 ? state->predicted - delta : state->predicted + delta);
    state->index = ClampIndex(state->index + kIndexAdjust[code]);
    return state->predicted;
}

}  // namespace

void S_AdpcmEncode(const short *samples, int count, byte *codes, adpcmState_t *state) {
    state->index = ClampIndex(state->index);
    state->predicted = ClampSample(state->predicted);
    for (int i = 0; i < count; i++) {
        const int step = kStepSize[state->index];
        int diff = samples[i] - state->predicted;
        int code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        if (diff >= step) {
            code |= 4;
            diff -= step;
        }
        if (diff >= step >> 1) {
            code |= 2;
            diff -= step >> 1;
        }
        if (diff >= step >> 2) code |= 1;
        ApplyCode(code, state);
        if (i & 1)
            codes[i >> 1] = static_cast<byte>(codes[i >> 1] | (code << 4));
        else
            codes[i >> 1] = static_cast<byte>(code);
    }
}

void S_AdpcmDecode(const byte *codes, int count, short *samples, adpcmState_t *state) {
    state->index = ClampIndex(state->index);
    state->predicted = ClampSample(state->predicted);
    for (int i = 0; i < count; i++) {
        const int code = (i & 1) ? codes[i >> 1] >> 4 : codes[i >> 1] & 15;
        samples[i] = static_cast<short>(ApplyCode(code, state));
    }
}
