// The sound system's own records and state, shared by its files (and read by
// its tests). Everything here runs on the main thread except the audio
// device's callback, which touches only what snd_sdl.cpp keeps.
#pragma once

#include <atomic>

#include "common/common.h"
#include "sound/sound.h"

// Fixed limits.
inline constexpr int SND_MAX_SFX = 4096;            // registered sounds
inline constexpr int SND_SFX_HASH_SIZE = 128;       // name hash buckets
inline constexpr int SND_MAX_CHANNELS = 96;         // one-shot channels, and loop channels
inline constexpr int SND_MAX_START_REQUESTS = 64;   // queued starts per frame
inline constexpr int SND_MAX_LOOP_REQUESTS = 128;   // loop requests per frame
inline constexpr int SND_MAX_STREAM_TRACKS = zaln::kIsSinglePlayer ? 12 : 24; // track 0 is the music
inline constexpr int SND_RAW_RING_FRAMES = 16384;   // frames of one raw-sample ring
inline constexpr int SND_PAINT_FRAMES = 4096;       // frames of one mixing slice
inline constexpr int SND_MAX_ENTITIES = 1024;       // entity origins kept
inline constexpr int SND_CHUNK_SAMPLES = 1024;      // 16-bit samples per pool chunk
inline constexpr int SND_ADPCM_CHUNK_SAMPLES = 4096; // 4-bit codes per pool chunk
inline constexpr int SND_CHUNK_REPORT_BYTES = 2064; // what one chunk counts in the reports
inline constexpr int SND_DEFAULT_RANGE = 1250;      // attenuation range of one-shots and streams
inline constexpr int SND_STREAM_READ_BYTES = 30000; // one read of a stream
inline constexpr int SND_STREAM_NAME_CHARS = 60;   // characters kept of a stream's or loop's name
inline constexpr int SND_NOT_PLACED = 0x7fffffff;   // firstSampleTime of a channel not placed yet
// The painted time is wrapped back after this many frames (about 13.5 hours
// at 22050 Hz) so that no time stamp overflows.
inline constexpr int SND_TIME_WRAP_LIMIT = 1 << 30;

// Start flags of S_QueueStartSoundFlags.
inline constexpr int SSF_YIELD_ANY = 0x1;
inline constexpr int SSF_YIELD_ON_REQUEST = 0x2;
inline constexpr int SSF_CUT_MARKED = 0x4;
inline constexpr int SSF_CUT_ALL = 0x8;
inline constexpr int SSF_NEVER_CUT = 0x10;

// Storage kinds of a sound's samples.
enum sfxStorage_t {
    SFX_STORE_PCM16 = 0,
    SFX_STORE_ADPCM = 1,
};

// One unit of the sample pool: 1024 16-bit samples, or the 4-bit codes of
// 4096 samples with the codec state at the chunk's first sample.
struct sampleChunk_t {
    short samples[SND_CHUNK_SAMPLES];
    sampleChunk_t *next;
    int codedCount;
    short adpcmPredicted;
    signed char adpcmIndex;
};

struct sfx_t {
    sampleChunk_t *firstChunk;
    int loadFailed;
    int loadTried;   // "resident" in the listing
    int compressWish;
    int storageKind;
    int sampleCount; // at the device rate
    char name[MAX_QPATH];
    int lastUseMs;
    sfx_t *bucketNext;
};

struct mixChannel_t {
    mixChannel_t *link;
    int takenMs;
    int firstSampleTime;
    int entity;
    int entityChannel;
    int volumeLeft, volumeRight;
    int volumeMaster;
    vec3_t position;
    int positionFixed;
    sfx_t *sound;
    int startFlags;
};

struct soundStartRequest_t {
    vec3_t origin;
    int hasOrigin;
    int entity;
    int entityChannel;
    int handle;
    int flags;
};

struct loopRequest_t {
    vec3_t origin;
    vec3_t velocity;
    float range;
    sfx_t *sound;
    int mergeFrame;
    int volume;
};

struct streamTrack_t {
    fsHandle_t file;
    int format, rate, width, channels;
    int totalSamples;
    int samplesLeft;
    char fileName[MAX_QPATH];  // what was opened, with its extension
    char loopName[MAX_QPATH];
    int looped;  // the loop name has been started once
    int entity;
    int entityChannel;
    int attenuation;
    int closeRequested;  // 1 close, 2 close and restart the raw ring at 0
    // A fade of the track's volume over sound time (the single-player
    // program's); a start time of 0 means none.
    int fadeStartTime, fadeEndTime;
    float fadeStartVolume, fadeTargetVolume;
};

typedef soundPaintPair_t rawFrame_t;

struct rawStream_t {
    rawFrame_t ring[SND_RAW_RING_FRAMES];
    int end;  // painted-time frame just after the last one written
    int volumeLeft, volumeRight;
    // Painted-time frame f of the stream is kept at ring index (f - shift)
    // AND 16383; the shift grows when the mixer moves frames that were
    // written too late for their place on to the next frames it can paint.
    int shift;
    int silentUntil;  // frames before this one hold nothing of the stream
    int mixedEnd;     // the first frame of the stream no mix has painted yet
};

// The description of the device ring the mixer paints.
struct soundDevice_t {
    int channels;
    int samples;          // ring size in 16-bit samples
    int submissionChunk;
    int sampleBits;
    int speed;
    byte *buffer;         // the ring while it may be painted, else null
};

// The audio device as the mixer sees it. The SDL back end is the default;
// tests put a fake in its place whose ring and read position they set.
struct soundBackend_t {
    int (*open)();              // 1 when the device opened; fills snd_device
    void (*close)();
    void (*beginPainting)();    // exposes the ring as snd_device.buffer
    void (*submit)();           // hides it again
    int (*readPosition)();      // in 16-bit samples, 0 while closed
};

// ---------------------------------------------------------------------------
// Global state.

extern soundDevice_t snd_device;
extern const soundBackend_t *snd_backend;
extern const soundBackend_t snd_sdlBackend;
// Replaces the device (null restores SDL's); takes effect at the next open.
void S_SetBackend(const soundBackend_t *backend);

extern int snd_started, snd_muted, snd_frameRan, snd_clearPending;
extern int snd_soundTime, snd_paintedTime;
// The first frame the last mix painted: frames before it are final, a mix
// never paints them again.
extern int snd_mixStartTime;

extern sfx_t snd_sfx[SND_MAX_SFX];
extern int snd_sfxCount;

extern mixChannel_t snd_channels[SND_MAX_CHANNELS];
extern mixChannel_t snd_loopChannels[SND_MAX_CHANNELS];
extern int snd_loopChannelCount;

extern loopRequest_t snd_loopRequests[SND_MAX_LOOP_REQUESTS];
extern int snd_loopRequestCount;

extern streamTrack_t snd_tracks[SND_MAX_STREAM_TRACKS];
extern rawStream_t snd_rawStreams[SND_MAX_STREAM_TRACKS];

extern vec3_t snd_entityOrigins[SND_MAX_ENTITIES];
extern int snd_listenerEntity;
extern vec3_t snd_listenerOrigin;
extern vec3_t snd_listenerAxis[3];

extern rawFrame_t snd_paintBuffer[SND_PAINT_FRAMES];

extern cvarEntry_t *s_mute, *s_volume, *s_musicvolume, *s_separation, *s_doppler, *s_khz, *s_mixahead,
    *s_mixPreStep, *s_show, *s_testsound, *s_defaultsound, *s_wavonly, *cl_cacheGathering, *s_nocompressed,
    *s_initsound, *com_soundMegs;
// The single-player program's music settings (null in the other programs).
extern cvarEntry_t *s_currentMusic, *s_debugMusic;

// ---------------------------------------------------------------------------
// Lifecycle and registration.
sfx_t *S_FindName(const char *name);
int S_EnsureLoaded(sfx_t *sfx);
void S_PlayCommand();
void S_MusicCommand();
void S_StreamingSoundCommand();
void S_ListCommand();
void S_InfoCommand();

// Sample memory and WAV files.
struct wavInfo_t {
    int format, rate, width, channels, samples, dataOffset;
    int valid;  // 1 when the header was read whole and its fields can be used
};
void S_InitSoundMemory();
sampleChunk_t *S_AllocChunk();
void S_FreeChunk(sampleChunk_t *chunk);
// Frees the least recently used sound; 0 when none could be freed.
int S_FreeOldestSound();
void S_SoundMemoryInfo();
int S_SoundMemoryFreeBytes();
int S_SoundMemoryUsedBytes();
wavInfo_t S_ReadWavHeader(const char *name, const byte *data, int length);
int S_LoadSoundFile(sfx_t *sfx);
// Fills one kind-1 chunk's decode buffer; the mixer keeps the cache.
const short *S_DecodeAdpcmChunk(const sfx_t *sfx, int chunkNumber);

// ADPCM codec (4-bit IMA steps).
struct adpcmState_t {
    int predicted;
    int index;
};
void S_AdpcmEncode(const short *samples, int count, byte *codes, adpcmState_t *state);
void S_AdpcmDecode(const byte *codes, int count, short *samples, adpcmState_t *state);

// Channels.
void S_InitChannelFreeList();
void S_StartSound(const vec3_t origin, int entity, int entityChannel, int handle, int flags);
void S_RunStartRequests();
void S_RetireFinishedChannels();
void S_ComputeStereoVolumes(const vec3_t origin, int master, int *left, int *right, float range);
void S_RespatializeChannels();
void S_ForgetStartRequests();
// Returns every channel that holds a sound to the free list.
void S_StopAllChannels();

// Loops, streams and raw samples.
void S_MergeLoopSounds();
void S_PumpStreams();
int S_SeekWavChunk(fsHandle_t file, const char *tag);
// A stream's file name: the name cut to 59 characters, with ".wav" added
// when it has no extension.
void S_StreamPath(const char *intro, char *path);
// Opens a track's file and reads its headers (the music start warns of any
// form but 22 kHz stereo); the track stays without a file on any failure.
int S_OpenStreamFile(streamTrack_t *track, const char *path, int music);
// Starts an open track's file again from its first frame: 1, or 0 when its
// "fmt " header is no longer found or usable, -1 when its data chunk is not.
int S_RewindStreamFile(streamTrack_t *track);
void S_CloseStreamFile(streamTrack_t *track);
// How many frames of a track the next read takes for a ring that should
// reach `until`: what the ring lacks at the track's rate, at most what the
// file has left and what one read holds; -1 when the ring lacks nothing.
int S_StreamFramesWanted(const streamTrack_t *track, const rawStream_t &ring, int until);
// Reads frames of a track; a short read asks for its close.
int S_ReadStreamFrames(streamTrack_t *track, byte *data, int frames);
// The left and right volume of a placed stream at the entity's position.
void S_PlacedStreamVolumes(const streamTrack_t *track, float volume, float *left, float *right);
void S_CloseTrackOf(int entity, int entityChannel);
void S_ResetRawStreamEnds();
// Moves a raw stream that has fallen behind the mix to the first frame not
// painted yet; true when it moved.
bool S_CatchUpRawStream(rawStream_t *ring);
// The mixer's side of it: frames of a stream that no mix has painted yet and
// that would start before this mix's first frame (written after the last
// mix, while the device ran ahead of the stream) are moved on to start at or
// after it, from where the mixer can still paint them; true when they moved.
bool S_KeepRawStreamAhead(rawStream_t *ring, int mixStart, int lastMixEnd);
inline int S_RawIndex(const rawStream_t &ring, int frame) {
    return static_cast<int>(static_cast<unsigned>(frame - ring.shift) & (SND_RAW_RING_FRAMES - 1));
}

// The single-player program's music queue, fades, staged clearing and
// voice measurement (singleplayer/snd_music.cpp, singleplayer/snd_voice.cpp).
inline constexpr int SND_VOICE_ENTITIES = 128;
void S_QueueMusicCommand();
void S_HaltStreamsAndClear();
// Sets the master fade's current volume for the sound time; returns it.
float S_UpdateMasterFade();
float S_MasterFadeVolume();
void S_ResetMusicState();
void S_ClearVoiceAmplitudes();
void S_MeasureVoices(int paintStart);

// Mixing.
// The inner loops of a slice whose products and sums fit in 32 bits
// (snd_mix_loops.cpp): samples times a factor of -65535 to 65535, raw frames
// times a ring volume of -255 to 256, each shifted by 8 and added into the
// paint buffer's ints; and count frames of paint values clamped into the
// ring's 16-bit samples. Every path gives the same values as the plain one.
struct sndMixLoops_t {
    const char *name;
    void (*paintSamples)(const short *samples, int count, int32_t leftFactor, int32_t rightFactor, int32_t *out);
    void (*paintRing)(const rawFrame_t *in, int count, int32_t leftVolume, int32_t rightVolume, int32_t *out);
    void (*clampIntoRing)(const int32_t *in, int count, byte *out);
};
enum sndMixPath_t { SND_MIX_PLAIN, SND_MIX_SSE2, SND_MIX_AVX2, SND_MIX_PATHS };
// A path's loops, or null where this build or processor has no such path.
const sndMixLoops_t *S_MixLoops(sndMixPath_t path);
// The widest path this processor runs.
const sndMixLoops_t *S_BestMixLoops();
// The loops the mixer paints with; chosen by S_BestMixLoops when the first
// mix finds it null (tests set it to compare the paths).
extern const sndMixLoops_t *snd_mixLoops;
void S_MixAhead();
void S_MixChannels(int endTime);
// Starts the mixer's clock anew (at a start of the sound system): no wraps,
// the device at its first frame, and the last mix now.
void S_ResetMixClock();

// SDL back end.
int SndSdl_Open();
void SndSdl_Close();
void SndSdl_BeginPainting();
void SndSdl_Submit();
int SndSdl_ReadPosition();
void SndSdl_AudioCallback(void *userdata, unsigned char *stream, int length);
