// Sounds that bypass the one-shot channels: looping sounds merged anew each
// frame, the music and positional streams read from WAV files a piece at a
// time, and raw samples (streams and film audio) resampled into one ring per track.
#include "client/client.h"
#include "platform/platform.h"
#include "sound/snd_local.h"

mixChannel_t snd_loopChannels[SND_MAX_CHANNELS];
int snd_loopChannelCount;
loopRequest_t snd_loopRequests[SND_MAX_LOOP_REQUESTS];
int snd_loopRequestCount;
streamTrack_t snd_tracks[SND_MAX_STREAM_TRACKS];
rawStream_t snd_rawStreams[SND_MAX_STREAM_TRACKS];

namespace {

// Longest chunk a streamed file may declare.
inline constexpr int STREAM_MAX_CHUNK = 268435455;

int loopFrame;

int ReadLittle(const byte *p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | p[i];
    return static_cast<int>(v);
}

// What reading a stream's headers found.
enum streamHeader_t {
    STREAM_HEADER_OK,
    STREAM_HEADER_NO_FMT,
    STREAM_HEADER_NOT_PCM,
    STREAM_HEADER_NO_DATA,
};

// Reads the 12-byte RIFF header and the "fmt " and "data" headers after it.
// Only 8- and 16-bit PCM with one or two channels and a positive rate can be
// streamed; anything else is refused before it could divide by zero. With a
// null name nothing is printed (a looping restart of a file already checked).
streamHeader_t ReadStreamHeader(streamTrack_t *track, const char *name, int music) {
    byte riff[12];
    FS_Read(riff, sizeof(riff), track->file);
    if (!S_SeekWavChunk(track->file, "fmt ")) {
        if (name) Com_PrintMessage("No fmt chunk in %s\n", name);
        return STREAM_HEADER_NO_FMT;
    }
    byte fmt[16];
    if (FS_Read(fmt, sizeof(fmt), track->file) != static_cast<int>(sizeof(fmt))) std::memset(fmt, 0, sizeof(fmt));
    track->format = ReadLittle(fmt, 2);
    track->channels = ReadLittle(fmt + 2, 2);
    track->rate = ReadLittle(fmt + 4, 4);
    track->width = ReadLittle(fmt + 14, 2) / 8;
    if (track->format != 1 || (track->width != 1 && track->width != 2) ||
        (track->channels != 1 && track->channels != 2) || track->rate <= 0) {
        if (name) Com_PrintMessage("Not a microsoft PCM format wav: %s\n", name);
        return STREAM_HEADER_NOT_PCM;
    }
    if (music && name && (track->channels != 2 || track->rate != 22050))
        Com_PrintMessage("WARNING: music file %s is not 22k stereo\n", name);
    const int length = S_SeekWavChunk(track->file, "data");
    if (!length) {
        if (name) Com_PrintMessage("No data chunk in %s\n", name);
        return STREAM_HEADER_NO_DATA;
    }
    track->totalSamples = track->samplesLeft = length / (track->width * track->channels);
    return STREAM_HEADER_OK;
}

}  // namespace

void S_CloseStreamFile(streamTrack_t *track) {
    if (track->file) FS_CloseHandle(track->file);
    track->file = 0;
}

int S_OpenStreamFile(streamTrack_t *track, const char *path, int music) {
    FS_FOpenFileRead(path, &track->file, 1);
    if (!track->file) {
        Com_PrintMessage("Couldn't open streaming sound file %s\n", path);
        return 0;
    }
    if (ReadStreamHeader(track, path, music) != STREAM_HEADER_OK) {
        S_CloseStreamFile(track);
        return 0;
    }
    track->closeRequested = 0;
    return 1;
}

void S_StreamPath(const char *intro, char *path) {
    Ko_strncpyz(path, intro, SND_STREAM_NAME_CHARS);
    Com_EnsureExtension(path, MAX_QPATH, ".wav");
}

int S_RewindStreamFile(streamTrack_t *track) {
    FS_Seek(track->file, 0, FS_ORIGIN_SET);
    const streamHeader_t header = ReadStreamHeader(track, nullptr, 0);
    return header == STREAM_HEADER_OK ? 1 : (header == STREAM_HEADER_NO_DATA ? -1 : 0);
}

int S_StreamFramesWanted(const streamTrack_t *track, const rawStream_t &ring, int until) {
    const int frameBytes = track->width * track->channels;
    int64_t n = static_cast<int64_t>(until - ring.end) * track->rate / snd_device.speed;
    if (n <= 0) return -1;
    if (n > track->samplesLeft) n = track->samplesLeft;
    if (n * frameBytes > SND_STREAM_READ_BYTES) n = SND_STREAM_READ_BYTES / frameBytes;
    return static_cast<int>(n);
}

int S_ReadStreamFrames(streamTrack_t *track, byte *data, int frames) {
    const int bytes = frames * track->width * track->channels;
    if (FS_Read(data, bytes, track->file) == bytes) return 1;
    Com_PrintDevMessage("StreamedRead failure on stream sound\n");
    track->closeRequested = 1;
    return 0;
}

void S_PlacedStreamVolumes(const streamTrack_t *track, float volume, float *left, float *right) {
    int l, r;
    S_ComputeStereoVolumes(snd_entityOrigins[track->entity], static_cast<int>(s_volume->value * 255.0f), &l, &r,
                           SND_DEFAULT_RANGE);
    *left = (l / 255.0f > 1.0f ? 1.0f : l / 255.0f) * volume;
    *right = (r / 255.0f > 1.0f ? 1.0f : r / 255.0f) * volume;
}

// ---------------------------------------------------------------------------
// Looping sounds.

void S_ClearLoopRequests() { snd_loopRequestCount = 0; }

void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int range, int sfx, int volume) {
    (void)entityNum;
    if (!snd_started || snd_muted || CL_ConnectionState() != CONN_ACTIVE) return;
    if (snd_loopRequestCount >= SND_MAX_LOOP_REQUESTS || volume == 0) return;
    if (sfx < 0 || sfx >= snd_sfxCount) Com_RaiseError(ERRLVL_DROP, "S_AddLoopingSound: handle %i out of range", sfx);
    sfx_t *sound = &snd_sfx[sfx];
    if (!sound->loadTried) S_EnsureLoaded(sound);
    if (sound->sampleCount == 0) Com_RaiseError(ERRLVL_DROP, "%s has length 0", sound->name);

    loopRequest_t &request = snd_loopRequests[snd_loopRequestCount++];
    Vec3_Copy(origin, request.origin);
    Vec3_Copy(velocity, request.velocity);
    request.range = range ? static_cast<float>(range) : static_cast<float>(SND_DEFAULT_RANGE);
    request.sound = sound;
    request.mergeFrame = 0;
    request.volume = volume < 0 ? 0 : (volume > 255 ? 255 : volume);
    // The single-player program's master fade reaches looping sounds here,
    // at the volume it has when the request is made.
    if constexpr (zaln::kIsSinglePlayer)
        request.volume = static_cast<int>(static_cast<float>(request.volume) * S_MasterFadeVolume());
}

void S_MergeLoopSounds() {
    snd_loopChannelCount = 0;
    const int now = Sys_Milliseconds();
    loopFrame++;
    for (int i = 0; i < snd_loopRequestCount; i++) {
        loopRequest_t &request = snd_loopRequests[i];
        if (request.mergeFrame == loopFrame) continue;
        int left, right;
        S_ComputeStereoVolumes(request.origin, 90, &left, &right, request.range);
        request.sound->lastUseMs = now;
        left = static_cast<int>(static_cast<float>(left) * static_cast<float>(request.volume) / 256.0f);
        right = static_cast<int>(static_cast<float>(right) * static_cast<float>(request.volume) / 256.0f);
        // Every request of the same sound joins this one channel, so all
        // loops of one sound play as one, in step.
        for (int j = i + 1; j < snd_loopRequestCount; j++) {
            loopRequest_t &other = snd_loopRequests[j];
            if (other.sound != request.sound) continue;
            other.mergeFrame = loopFrame;
            int l, r;
            S_ComputeStereoVolumes(other.origin, 90, &l, &r, other.range);
            left += static_cast<int>(static_cast<float>(l) * static_cast<float>(other.volume) / 256.0f);
            right += static_cast<int>(static_cast<float>(r) * static_cast<float>(other.volume) / 256.0f);
            other.sound->lastUseMs = now;
        }
        if (left == 0 && right == 0) continue;
        mixChannel_t &ch = snd_loopChannels[snd_loopChannelCount++];
        ch.volumeLeft = left > 255 ? 255 : left;
        ch.volumeRight = right > 255 ? 255 : right;
        ch.volumeMaster = 127;
        ch.sound = request.sound;
        if (snd_loopChannelCount == SND_MAX_CHANNELS) break;
    }
}

// ---------------------------------------------------------------------------
// Streams.

int S_SeekWavChunk(fsHandle_t file, const char *tag) {
    byte header[8];
    if (FS_Read(header, 4, file) < 4) return 0;
    if (FS_Read(header + 4, 4, file) < 4) return 0;
    const int length = ReadLittle(header + 4, 4);
    if (length < 0 || length > STREAM_MAX_CHUNK || std::memcmp(header, tag, 4) != 0) return 0;
    return (length + 1) & ~1;
}

void S_StopMusicTrack() {
    if (snd_tracks[0].file) snd_tracks[0].closeRequested = 1;
}

void S_CloseTrackOf(int entity, int entityChannel) {
    for (int t = 1; t < SND_MAX_STREAM_TRACKS; t++) {
        streamTrack_t &track = snd_tracks[t];
        if (track.file && track.entity == entity && track.entityChannel == entityChannel) {
            track.closeRequested = 1;
            return;
        }
    }
}

void S_StartStreamingSound(const char *intro, const char *loop, int entityNum, int channel, int attenuation) {
    if (!snd_started || snd_muted || CL_ConnectionState() != CONN_ACTIVE) return;
    if (!intro) intro = "";
    if (!loop) loop = "";
    if (!intro[0] && loop[0]) intro = loop;
    Com_PrintDevMessage("S_StartStreamingSound( %s, %s, %i, %i, %i )\n", intro, loop, entityNum, channel,
                        attenuation);

    streamTrack_t *track = nullptr;
    if (entityNum >= 0 && channel != 0) {
        for (int t = 1; t < SND_MAX_STREAM_TRACKS && !track; t++) {
            streamTrack_t &candidate = snd_tracks[t];
            if (candidate.file && candidate.entity == entityNum && candidate.entityChannel == channel) {
                candidate.closeRequested = 1;
                track = &candidate;
            }
        }
    }
    for (int t = 1; t < SND_MAX_STREAM_TRACKS && !track; t++)
        if (!snd_tracks[t].file) track = &snd_tracks[t];
    if (!track) {
        if (s_mute->integer == 0) Com_PrintMessage("S_StartStreamingSound: No free streaming tracks\n");
        return;
    }

    Ko_strncpyz(track->loopName, loop, SND_STREAM_NAME_CHARS);
    S_StreamPath(intro, track->fileName);
    S_CloseStreamFile(track);
    if (!intro[0]) return;
    if (!S_OpenStreamFile(track, track->fileName, 0)) return;
    track->fadeStartTime = track->fadeEndTime = 0;
    track->fadeStartVolume = track->fadeTargetVolume = 0.0f;
    track->entity = entityNum;
    track->entityChannel = channel;
    track->attenuation = attenuation;
}

// ---------------------------------------------------------------------------
// Raw samples.

int S_SoundTime() { return snd_soundTime; }
int S_RawStreamEnd(int stream) {
    return stream >= 0 && stream < SND_MAX_STREAM_TRACKS ? snd_rawStreams[stream].end : 0;
}

int S_OutputRate() { return snd_started ? snd_device.speed : 0; }

int S_RawStreamLead(int stream) {
    if (stream < 0 || stream >= SND_MAX_STREAM_TRACKS) return 0;
    const int committed = snd_mixStartTime > snd_soundTime ? snd_mixStartTime : snd_soundTime;
    return snd_rawStreams[stream].end - committed;
}

void S_RestartRawStreamAtSoundTime(int stream) {
    if (stream < 0 || stream >= SND_MAX_STREAM_TRACKS) return;
    rawStream_t &ring = snd_rawStreams[stream];
    ring.end = ring.mixedEnd = ring.silentUntil = snd_soundTime;
    // Frames the last mix painted are final: a stream placed among them
    // moves on to the first one no mix paints again.
    S_CatchUpRawStream(&ring);
}

void S_ResetRawStreamEnds() {
    for (rawStream_t &ring : snd_rawStreams) ring.end = ring.shift = ring.silentUntil = ring.mixedEnd = 0;
}

bool S_CatchUpRawStream(rawStream_t *ring) {
    // Frames before the start of the last mix are final, and the next mix
    // starts later still: a stream whose end lies there would have its next
    // frames fall into time already painted and go unheard. It moves on to
    // the first frame not painted yet, which the next mix paints whatever its
    // own start; the frames it skips hold silence, not what the ring held
    // there a ring ago.
    const int committed = snd_mixStartTime > snd_soundTime ? snd_mixStartTime : snd_soundTime;
    if (ring->end >= committed) return false;
    // The single-player program's mixer moves frames that a mix would start
    // past on to that mix's first frame (below), so a stream there loses
    // nothing by starting at the first frame a mix may still change: the
    // film's sound, written as its pictures are decoded and painted at
    // once, starts with its first picture rather than a mix-ahead later.
    int restart = snd_paintedTime > committed ? snd_paintedTime : committed;
    if constexpr (zaln::kIsSinglePlayer) restart = committed;
    const int64_t oldest = static_cast<int64_t>(restart) - SND_RAW_RING_FRAMES;
    for (int64_t f = ring->end > oldest ? ring->end : oldest; f < restart; f++)
        ring->ring[S_RawIndex(*ring, static_cast<int>(f))] = {0, 0};
    ring->end = ring->mixedEnd = restart;
    return true;
}

bool S_KeepRawStreamAhead(rawStream_t *ring, int mixStart, int lastMixEnd) {
    // Only frames no mix has painted yet can move; those the last mix painted
    // before this one's start have been heard.
    if (ring->end <= ring->mixedEnd || ring->mixedEnd >= mixStart) return false;
    // They go where the last mix ended, as a stream that fell behind does,
    // which leaves the stream room to stay ahead of the next mixes.
    const int64_t past = static_cast<int64_t>(lastMixEnd) - mixStart;
    int restart = past > 0 && past < SND_RAW_RING_FRAMES ? lastMixEnd : mixStart;
    // The single-player program's fed streams are written far ahead; the
    // film's sound, which follows its pictures, goes on from the first frame
    // this mix paints, and the film holds its pictures for it.
    if constexpr (zaln::kIsSinglePlayer) restart = mixStart;
    const int moved = restart - ring->mixedEnd;
    ring->shift = static_cast<int>(static_cast<unsigned>(ring->shift + moved) & (SND_RAW_RING_FRAMES - 1));
    ring->end += moved;
    ring->silentUntil = ring->mixedEnd = restart;
    return true;
}

void S_RawSamples(int frames, int rate, int width, int channels, const byte *data, float leftVolume,
                  float rightVolume, int stream) {
    if (!snd_started || snd_muted) return;
    if (stream < 0 || stream >= SND_MAX_STREAM_TRACKS || rate <= 0 || frames <= 0 || !data) return;
    rawStream_t &ring = snd_rawStreams[stream];
    ring.volumeLeft = static_cast<int>(leftVolume * 256.0f);
    ring.volumeRight = static_cast<int>(rightVolume * 256.0f);
    const int behind = ring.end;
    if (S_CatchUpRawStream(&ring)) {
        if constexpr (zaln::kIsSinglePlayer)
            Com_PrintDevMessage("S_RawSamples: resetting minumum: %i\n", ring.end - behind);
        else
            Com_PrintDevMessage("S_RawSamples: resetting minimum: %i < %i\n", behind, ring.end);
    }
    if ((width != 1 && width != 2) || (channels != 1 && channels != 2)) return;

    const float scale = static_cast<float>(rate) / static_cast<float>(snd_device.speed);
    for (int64_t k = 0;; k++) {
        const int64_t source = static_cast<int64_t>(static_cast<double>(k) * scale);
        if (source >= frames) break;
        rawFrame_t &out = ring.ring[S_RawIndex(ring, ring.end)];
        if (width == 2) {
            const byte *p = data + source * 2 * channels;
            out.left = static_cast<int16_t>(ReadLittle(p, 2)) * 256;
            out.right = channels == 2 ? static_cast<int16_t>(ReadLittle(p + 2, 2)) * 256 : out.left;
        } else {
            const byte *p = data + source * channels;
            out.left = (p[0] - 128) * 65536;
            out.right = channels == 2 ? (p[1] - 128) * 65536 : out.left;
        }
        ring.end++;
    }
    if (!zaln::kIsSinglePlayer && ring.end > snd_soundTime + SND_RAW_RING_FRAMES)
        Com_PrintDevMessage("S_RawSamples: overflowed %i > %i\n", ring.end, snd_soundTime);
}
