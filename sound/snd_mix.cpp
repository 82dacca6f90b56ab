// Mixing: once a frame the queued sounds start, the sound time is taken from
// the device's read position, and channels, loop channels and raw streams
// are painted a little way ahead of it into the device ring, in slices of
// integer arithmetic clamped to 16 bits.
#include <climits>
#include <cmath>

#include "platform/platform.h"
#include "sound/snd_local.h"

rawFrame_t snd_paintBuffer[SND_PAINT_FRAMES];

namespace {

int wrapCount;
int previousReadPosition;
float lastMixMs;
int mixVolume;
bool mixedSinceStart;

// The most frames one call of the audio device's callback copies (512 at
// 44100 and 48000 Hz): a call under way when a mix ends may be reading
// this far past the position it reports.
constexpr int kDeviceCallFrames = 512;

// The device plays the ring whether or not the mixer has painted it in time.
// Frames it plays other than as mixed are reported with their place on the
// time line, so that what the device played can be told from a wrong mix:
// those past the end of the last mix when the next one starts (the program
// was held up longer than it painted ahead), and those the device reached
// while this mix painted them.
void ReportLateFrames(int from, int to) {
    if (to > from) Com_PrintDevMessage("S_MixAhead: frames %i to %i were not mixed in time\n", from, to);
}

// Paint values keep 8 bits below the output; sums that leave the 32-bit
// range stay at its ends instead of wrapping.
inline void AddSaturated(int32_t *paint, int64_t value) {
    int64_t sum = static_cast<int64_t>(*paint) + value;
    if (sum > INT32_MAX) sum = INT32_MAX;
    if (sum < INT32_MIN) sum = INT32_MIN;
    *paint = static_cast<int32_t>(sum);
}

// A float setting scaled to an int factor, kept where the products of the
// painters stay inside 64 bits.
int ScaledFactor(float value, float scale) {
    const float limit = 16777216.0f;
    float v = value * scale;
    if (!(v > -limit)) v = -limit;
    if (v > limit) v = limit;
    return static_cast<int>(v);
}

// Products and sums of a slice fit in 32 bits when every factor does: a
// 16-bit sample times a channel factor of at most 65535, or a raw frame (at
// most 2^23) times a ring volume of -255 to 256, shifted by 8, is below 2^23;
// and no frame gets more than 24 + 96 + 96 such terms, which stay below 2^31.
// Such a slice is painted with 32-bit arithmetic by the loops of
// snd_mix_loops.cpp, which give the same sums as the saturating 64-bit path
// that any other slice takes.
bool narrowSlice;

inline bool NarrowChannelFactor(int64_t factor) { return factor >= -65535 && factor <= 65535; }
inline bool NarrowRingVolume(int volume) { return volume >= -255 && volume <= 256; }

inline bool ChannelFitsNarrow(const mixChannel_t &ch) {
    return NarrowChannelFactor(static_cast<int64_t>(ch.volumeLeft) * mixVolume) &&
           NarrowChannelFactor(static_cast<int64_t>(ch.volumeRight) * mixVolume);
}

bool SliceFitsNarrow() {
    for (const mixChannel_t &ch : snd_channels)
        if (ch.sound && !ChannelFitsNarrow(ch)) return false;
    for (int i = 0; i < snd_loopChannelCount; i++)
        if (!ChannelFitsNarrow(snd_loopChannels[i])) return false;
    for (const rawStream_t &ring : snd_rawStreams)
        if (!NarrowRingVolume(ring.volumeLeft) || !NarrowRingVolume(ring.volumeRight)) return false;
    return true;
}

// The paint buffer as a run of ints, left and right of each frame in turn.
inline int32_t *PaintInts(int bufferOffset) { return &snd_paintBuffer[bufferOffset].left; }

void PaintSamplesWide(const short *samples, int count, int64_t leftFactor, int64_t rightFactor, rawFrame_t *out) {
    for (int j = 0; j < count; j++) {
        const int64_t s = samples[j];
        AddSaturated(&out[j].left, (s * leftFactor) >> 8);
        AddSaturated(&out[j].right, (s * rightFactor) >> 8);
    }
}

void PaintSamples(const short *samples, int first, int count, const mixChannel_t *ch, int bufferOffset) {
    const int64_t leftFactor = static_cast<int64_t>(ch->volumeLeft) * mixVolume;
    const int64_t rightFactor = static_cast<int64_t>(ch->volumeRight) * mixVolume;
    if (narrowSlice)
        snd_mixLoops->paintSamples(samples + first, count, static_cast<int32_t>(leftFactor),
                                   static_cast<int32_t>(rightFactor), PaintInts(bufferOffset));
    else
        PaintSamplesWide(samples + first, count, leftFactor, rightFactor, snd_paintBuffer + bufferOffset);
}

void PaintPcm16(const mixChannel_t *ch, const sfx_t *sfx, int count, int offset, int bufferOffset) {
    const sampleChunk_t *chunk = sfx->firstChunk;
    for (int skip = offset >> 10; skip > 0; skip--) chunk = chunk->next ? chunk->next : sfx->firstChunk;
    int index = offset & (SND_CHUNK_SAMPLES - 1);
    while (count > 0) {
        if (index >= SND_CHUNK_SAMPLES) {
            chunk = chunk->next ? chunk->next : sfx->firstChunk;
            index -= SND_CHUNK_SAMPLES;
        }
        const int run = count < SND_CHUNK_SAMPLES - index ? count : SND_CHUNK_SAMPLES - index;
        PaintSamples(chunk->samples, index, run, ch, bufferOffset);
        index += run;
        bufferOffset += run;
        count -= run;
    }
}

void PaintAdpcm(const mixChannel_t *ch, const sfx_t *sfx, int count, int offset, int bufferOffset) {
    int chunkNumber = offset >> 12;
    int index = offset & (SND_ADPCM_CHUNK_SAMPLES - 1);
    const short *decoded = S_DecodeAdpcmChunk(sfx, chunkNumber);
    if (!decoded) {
        chunkNumber = 0;
        decoded = S_DecodeAdpcmChunk(sfx, 0);
    }
    while (count > 0 && decoded) {
        if (index >= SND_ADPCM_CHUNK_SAMPLES) {
            chunkNumber++;
            decoded = S_DecodeAdpcmChunk(sfx, chunkNumber);
            if (!decoded) {
                chunkNumber = 0;
                decoded = S_DecodeAdpcmChunk(sfx, 0);
            }
            index = 0;
            continue;
        }
        const int run = count < SND_ADPCM_CHUNK_SAMPLES - index ? count : SND_ADPCM_CHUNK_SAMPLES - index;
        PaintSamples(decoded, index, run, ch, bufferOffset);
        index += run;
        bufferOffset += run;
        count -= run;
    }
}

void PaintChannel(const mixChannel_t *ch, const sfx_t *sfx, int count, int offset, int bufferOffset) {
    if (sfx->storageKind == SFX_STORE_ADPCM)
        PaintAdpcm(ch, sfx, count, offset, bufferOffset);
    else
        PaintPcm16(ch, sfx, count, offset, bufferOffset);
}

void PaintRingWide(const rawFrame_t *in, int count, int leftVolume, int rightVolume, rawFrame_t *out) {
    for (int j = 0; j < count; j++) {
        AddSaturated(&out[j].left, (static_cast<int64_t>(in[j].left) * leftVolume) >> 8);
        AddSaturated(&out[j].right, (static_cast<int64_t>(in[j].right) * rightVolume) >> 8);
    }
}

void PaintRawStreams(int sliceEnd) {
    for (rawStream_t &ring : snd_rawStreams) {
        if (ring.end < snd_paintedTime) continue;
        const int stop = ring.end < sliceEnd ? ring.end : sliceEnd;
        if (stop > ring.mixedEnd) ring.mixedEnd = stop;
        // In runs that end where the ring wraps.
        for (int f = ring.silentUntil > snd_paintedTime ? ring.silentUntil : snd_paintedTime; f < stop;) {
            const int at = S_RawIndex(ring, f);
            int run = stop - f;
            if (run > SND_RAW_RING_FRAMES - at) run = SND_RAW_RING_FRAMES - at;
            const int bufferOffset = f - snd_paintedTime;
            if (narrowSlice)
                snd_mixLoops->paintRing(ring.ring + at, run, ring.volumeLeft, ring.volumeRight, PaintInts(bufferOffset));
            else
                PaintRingWide(ring.ring + at, run, ring.volumeLeft, ring.volumeRight, snd_paintBuffer + bufferOffset);
            f += run;
        }
    }
}

void PaintOneShots(int sliceEnd) {
    for (mixChannel_t &ch : snd_channels) {
        // Without a queue of starts that loads them first, the
        // single-player program loads a channel's sound when it meets it.
        if (zaln::kIsSinglePlayer && ch.sound && !ch.sound->loadTried) S_EnsureLoaded(ch.sound);
        const sfx_t *sfx = ch.sound;
        if (!sfx || !sfx->firstChunk || (ch.volumeLeft == 0 && ch.volumeRight == 0)) continue;
        if (ch.firstSampleTime > snd_paintedTime) ch.firstSampleTime = snd_paintedTime;
        const int offset = snd_paintedTime - ch.firstSampleTime;
        int count = sliceEnd - snd_paintedTime;
        if (static_cast<int64_t>(offset) + count > sfx->sampleCount) count = sfx->sampleCount - offset;
        if (count > 0) PaintChannel(&ch, sfx, count, offset, 0);
    }
}

void PaintLoops(int sliceEnd) {
    for (int i = 0; i < snd_loopChannelCount; i++) {
        const mixChannel_t &ch = snd_loopChannels[i];
        const sfx_t *sfx = ch.sound;
        if (!sfx || (ch.volumeLeft == 0 && ch.volumeRight == 0) || !sfx->firstChunk || sfx->sampleCount <= 0)
            continue;
        // Loops play from the phase of the painted time, so every loop of a
        // sound stays in step and resumes in phase after a silence.
        int t = snd_paintedTime;
        while (t < sliceEnd) {
            const int offset = t % sfx->sampleCount;
            int count = sliceEnd - t;
            if (count > sfx->sampleCount - offset) count = sfx->sampleCount - offset;
            PaintChannel(&ch, sfx, count, offset, t - snd_paintedTime);
            t += count;
        }
    }
}

void TransferToDevice(int endTime) {
    byte *ring = snd_device.buffer;
    if (!ring) return;
    const int count = endTime - snd_paintedTime;
    if (s_testsound->integer && zaln::kIsSinglePlayer) {
        // A sine of period 64 frames, its phase starting anew in every slice.
        for (int i = 0; i < count; i++) {
            const int v = static_cast<int>(std::sin(static_cast<double>(i % 64) * (2.0 * M_PI / 64.0)) * 16384 * 256);
            snd_paintBuffer[i].left = snd_paintBuffer[i].right = v;
        }
    } else if (s_testsound->integer) {
        for (int i = 0; i < count; i++) {
            const int v = static_cast<int>(std::sin(static_cast<double>(snd_paintedTime + i) * 0.1) * 20000 * 256);
            snd_paintBuffer[i].left = snd_paintBuffer[i].right = v;
        }
    }
    const int ringFrames = snd_device.samples / snd_device.channels;
    int position = snd_paintedTime & (ringFrames - 1);
    for (int done = 0; done < count;) {
        const int run = count - done < ringFrames - position ? count - done : ringFrames - position;
        snd_mixLoops->clampIntoRing(PaintInts(done), run, ring + position * 4);
        done += run;
        position = 0;
    }
}

}  // namespace

void S_ResetMixClock() {
    wrapCount = 0;
    previousReadPosition = 0;
    // The first mix paces itself by the time since the reset, as every
    // later one does by the time since the mix before it; a clock left at
    // 0 would count the program's whole run and paint to the cap.
    lastMixMs = static_cast<float>(Sys_Milliseconds());
    mixedSinceStart = false;
}

void S_MixChannels(int endTime) {
    mixVolume = s_mute->value == 0.0f ? ScaledFactor(s_volume->value, 256.0f) : 0;
    bool firstSlice = true;
    if (!snd_mixLoops) snd_mixLoops = S_BestMixLoops();
    if constexpr (zaln::kIsSinglePlayer) {
        const float master = S_MasterFadeVolume();
        if (master < 1.0f) mixVolume = static_cast<int>(static_cast<float>(mixVolume) * master);
        if (endTime - snd_paintedTime > SND_PAINT_FRAMES)
            Com_PrintDevMessage("endtime exceeds PAINTBUFFER_SIZE %i\n", endTime - snd_paintedTime);
    }
    while (snd_paintedTime < endTime) {
        int sliceEnd = snd_paintedTime + SND_PAINT_FRAMES;
        if (sliceEnd > endTime) sliceEnd = endTime;
        std::memset(snd_paintBuffer, 0, sizeof(rawFrame_t) * static_cast<size_t>(sliceEnd - snd_paintedTime));
        narrowSlice = SliceFitsNarrow();
        PaintRawStreams(sliceEnd);
        PaintOneShots(sliceEnd);
        PaintLoops(sliceEnd);
        if constexpr (zaln::kIsSinglePlayer) {
            if (firstSlice) S_MeasureVoices(snd_paintedTime);
        }
        firstSlice = false;
        TransferToDevice(sliceEnd);
        snd_paintedTime = sliceEnd;
    }
}

void S_MixAhead() {
    if (!snd_started || snd_muted) return;
    if constexpr (zaln::kIsSinglePlayer) {
        // Sounds started at once; a clear asked for while sound was mixing
        // takes this whole call.
        S_ClearVoiceAmplitudes();
        if (snd_clearPending) {
            S_ClearSoundsAndStreams(1, 0);
            snd_clearPending = 0;
            return;
        }
        S_RespatializeChannels();
    } else {
        S_RunStartRequests();
    }
    snd_frameRan = 1;

    const float now = static_cast<float>(Sys_Milliseconds());
    const int ringFrames = snd_device.samples / snd_device.channels;
    const int position = snd_backend->readPosition();
    if (position < previousReadPosition) {
        wrapCount++;
        if (snd_paintedTime > SND_TIME_WRAP_LIMIT) {
            wrapCount = 0;
            snd_paintedTime = ringFrames;
            S_HaltAllSounds();
        }
    }
    previousReadPosition = position;
    snd_soundTime = wrapCount * ringFrames + position / snd_device.channels;
    if constexpr (zaln::kIsSinglePlayer) S_UpdateMasterFade();
    const float speed = static_cast<float>(snd_device.speed);
    // Settings far outside their sense are held to one ring, so no time
    // leaves the int range.
    float preStep = speed * s_mixPreStep->value;
    if (!(preStep > -ringFrames)) preStep = static_cast<float>(-ringFrames);
    if (preStep > ringFrames) preStep = static_cast<float>(ringFrames);
    const int lastMixEnd = snd_paintedTime;
    snd_paintedTime = static_cast<int>(preStep + static_cast<float>(snd_soundTime));
    snd_mixStartTime = snd_paintedTime;
    if (mixedSinceStart) {
        if (now - lastMixMs >= 1000.0f * static_cast<float>(ringFrames) / speed)
            Com_PrintDevMessage("S_MixAhead: no mix for %i ms, longer than the device's ring: its position may "
                                "have wrapped unseen\n",
                                static_cast<int>(now - lastMixMs));
        ReportLateFrames(lastMixEnd, snd_mixStartTime);
    }
    for (rawStream_t &ring : snd_rawStreams) {
        const int behind = ring.mixedEnd;
        if (S_KeepRawStreamAhead(&ring, snd_mixStartTime, lastMixEnd))
            Com_PrintDevMessage("S_RawSamples: resetting minimum: %i < %i\n", behind, ring.mixedEnd);
    }
    S_RetireFinishedChannels();
    if constexpr (zaln::kIsSinglePlayer) {
        // The streams are read ahead of the sound time this mix paints from.
        // Read for the time of the mix before, a frame longer than the ring's
        // lead less the half second this program mixes ahead would leave
        // them short where this mix paints, and the device would play
        // silence there if the next frame came as late.
        S_PumpStreams();
        if (!snd_started || snd_muted) return;
    }

    float elapsed = now - lastMixMs;
    if (elapsed < 11.0f) elapsed = 11.0f;
    float ahead = static_cast<float>(static_cast<double>(elapsed * speed) * 0.01 + s_mixPreStep->value);
    const float cap = speed * s_mixahead->value;
    if (ahead > cap) ahead = cap;
    if (!(ahead < ringFrames)) ahead = static_cast<float>(ringFrames);
    if (!(ahead > -ringFrames)) ahead = static_cast<float>(-ringFrames);
    int end = static_cast<int>(ahead + static_cast<float>(snd_soundTime));
    const int submission = snd_device.submissionChunk > 0 ? snd_device.submissionChunk : 1;
    end = (end + submission - 1) / submission * submission;
    const unsigned ringLimit = static_cast<unsigned>(snd_device.samples >> (snd_device.channels - 1));
    if (static_cast<unsigned>(end - snd_soundTime) > ringLimit) end = snd_soundTime + static_cast<int>(ringLimit);

    snd_backend->beginPainting();
    const bool toDevice = snd_device.buffer != nullptr;
    S_MixChannels(end);
    snd_backend->submit();
    lastMixMs = now;
    if (!toDevice) return;
    mixedSinceStart = true;
    const int positionAfter = snd_backend->readPosition();
    const int reached = snd_soundTime + (positionAfter < position ? ringFrames : 0) +
                        (positionAfter - position) / snd_device.channels + kDeviceCallFrames;
    ReportLateFrames(snd_mixStartTime, reached < end ? reached : end);
}

int S_PaintedFrameCount() { return snd_paintedTime; }
const soundPaintPair_t *S_PaintBuffer() { return snd_paintBuffer; }
int S_PaintBufferFrames() { return SND_PAINT_FRAMES; }
