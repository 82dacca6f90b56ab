// How loud the client entities speak: while the mixer paints the first
// slice of a mix it looks at a short window of what entity channel 3 of each
// entity below 128 will play about a quarter of a second later, and keeps
// one loudness value per entity for the client game.
#include "sound/snd_local.h"

namespace {

constexpr int kWindowSamples = 100;
constexpr int kCountedMagnitude = 5000;  // quieter samples do not count
constexpr int kLeastAmplitude = 25;      // quieter results read as silence
constexpr int kVoiceChannel = 3;

byte voiceAmplitudes[SND_VOICE_ENTITIES];

int Kept(int amplitude) {
    if (amplitude > 255) amplitude = 255;
    return amplitude < kLeastAmplitude ? 0 : amplitude;
}

int SampleAt(const sfx_t *sfx, int offset) {
    const sampleChunk_t *chunk = sfx->firstChunk;
    for (int skip = offset / SND_CHUNK_SAMPLES; skip > 0 && chunk; skip--) chunk = chunk->next;
    return chunk ? chunk->samples[offset % SND_CHUNK_SAMPLES] : 0;
}

void MeasureStream(int t, int paintStart, int lead) {
    const streamTrack_t &track = snd_tracks[t];
    const rawStream_t &ring = snd_rawStreams[t];
    if (track.entityChannel != kVoiceChannel || track.entity < 0 || track.entity >= SND_VOICE_ENTITIES) return;
    if (ring.end < paintStart) return;
    const int from = paintStart + lead;
    const int to = from + kWindowSamples < ring.end ? from + kWindowSamples : ring.end;
    int loudest = 0;
    for (int f = from; f < to; f++) {
        int v = ring.ring[S_RawIndex(ring, f)].left / 8000;
        if (v < 0) v = -v;
        if (v > loudest) loudest = v;
    }
    voiceAmplitudes[track.entity] = static_cast<byte>(Kept(loudest));
}

void MeasureChannel(const mixChannel_t &ch, int paintStart, int lead) {
    const sfx_t *sfx = ch.sound;
    if (!sfx || !sfx->firstChunk || ch.firstSampleTime == SND_NOT_PLACED) return;
    if (ch.volumeLeft <= 0 && ch.volumeRight <= 0) return;
    if (ch.entityChannel != kVoiceChannel || ch.entity < 0 || ch.entity >= SND_VOICE_ENTITIES) return;
    const int64_t offset = static_cast<int64_t>(paintStart) - ch.firstSampleTime + lead;
    if (offset < 0 || offset + kWindowSamples >= sfx->sampleCount) return;
    int64_t sum = 0;
    for (int i = 0; i < kWindowSamples; i++) {
        const int s = SampleAt(sfx, static_cast<int>(offset) + i);
        if (s > kCountedMagnitude || s < -kCountedMagnitude) sum += (s * 255) >> 8;
    }
    if (sum < 0) sum = -sum;
    voiceAmplitudes[ch.entity] = static_cast<byte>(Kept(static_cast<int>(sum / 200 > 255 ? 255 : sum / 200)));
}

}  // namespace

void S_ClearVoiceAmplitudes() { std::memset(voiceAmplitudes, 0, sizeof(voiceAmplitudes)); }

void S_MeasureVoices(int paintStart) {
    const int lead = 250 * s_khz->integer;
    for (int t = 0; t < SND_MAX_STREAM_TRACKS; t++) MeasureStream(t, paintStart, lead);
    for (const mixChannel_t &ch : snd_channels) MeasureChannel(ch, paintStart, lead);
}

int S_GetVoiceAmplitude(int entityNum) {
    if (entityNum < 0 || entityNum >= SND_VOICE_ENTITIES) {
        Com_PrintMessage("Error: S_GetVoiceAmplitude() called for a non-client\n");
        return 0;
    }
    return voiceAmplitudes[entityNum];
}
