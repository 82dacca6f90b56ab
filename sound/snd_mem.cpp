// The sample pool of registered sounds, the reader of WAV files held in
// memory, and the loader that turns a mono WAV file into a chain of pool
// chunks at the device rate.
#include <climits>
#include <cstdlib>

#include "platform/platform.h"
#include "sound/snd_local.h"

namespace {

// The pool is sized once and never freed: sounds keep pointers into it for
// the whole run.
inline constexpr int SND_MAX_POOL_MEGS = 1024;

sampleChunk_t *poolChunks;
int poolChunkCount;
sampleChunk_t *freeList;
int freeBytes, usedBytes;

// Kind-1 chunks decoded lately, kept so that the painter decodes a chunk
// once however many slices and mixes paint it, even with every channel
// playing a compressed sound: a chunk goes to one of the four places of the
// set its sound and number pick, in place of the one used least lately.
constexpr int kDecodeWays = 4;
constexpr int kDecodeSets = 128;  // the hash below gives 7 bits
struct decodeSlot_t {
    const sfx_t *sfx;
    int chunkNumber;
    unsigned lastUse;
    short samples[SND_ADPCM_CHUNK_SAMPLES];
};
decodeSlot_t decodeSlots[kDecodeSets * kDecodeWays];
unsigned decodeUses;

decodeSlot_t *DecodeSetOf(const sfx_t *sfx, int chunkNumber) {
    // The top bits of a Fibonacci hash, which spread neighbouring sounds and
    // chunks over the sets.
    const unsigned key = static_cast<unsigned>(sfx - snd_sfx) * 4096u + static_cast<unsigned>(chunkNumber);
    return decodeSlots + ((key * 2654435761u) >> 25) * kDecodeWays;
}

// Forgets what was decoded of one sound, or of every sound.
void ForgetDecodeCache(const sfx_t *sfx = nullptr) {
    for (decodeSlot_t &slot : decodeSlots)
        if (!sfx || slot.sfx == sfx) slot.sfx = nullptr;
}

int ReadLittle16(const byte *p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
int ReadLittle32(const byte *p) {
    return static_cast<int>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// The walk over the chunks of one RIFF file held in memory.
struct riffReader_t {
    const byte *data;
    int length;
    int start;    // where the next search begins
    int current;  // offset of the chunk found last, -1 for none
    int currentLength;
};

// Finds the next chunk with the tag from the reader's start. A chunk header
// that does not lie whole inside the data, or a length with the top bit set,
// ends the walk without a find.
int FindRiffChunk(riffReader_t *reader, const char *tag) {
    int64_t pos = reader->start;
    reader->current = -1;
    while (pos + 8 <= reader->length) {
        const byte *chunk = reader->data + pos;
        int chunkLength = ReadLittle32(chunk + 4);
        if (chunkLength < 0) return 0;
        if (std::memcmp(chunk, tag, 4) == 0) {
            reader->current = static_cast<int>(pos);
            reader->currentLength = chunkLength;
            return 1;
        }
        pos += 8 + static_cast<int64_t>(chunkLength) + (chunkLength & 1);
    }
    return 0;
}

// The sample of the file at source index, as a 16-bit value.
inline int SourceSample(const byte *data, int width, int64_t index) {
    if (width == 1) return data[index] * 256 - 32768;
    return ReadLittle16(data + index * 2);
}

void FreeChain(sfx_t *sfx) {
    if (sfx->firstChunk) ForgetDecodeCache(sfx);
    sampleChunk_t *chunk = sfx->firstChunk;
    while (chunk) {
        sampleChunk_t *next = chunk->next;
        S_FreeChunk(chunk);
        chunk = next;
    }
    sfx->firstChunk = nullptr;
}

// Resamples the file's samples to the device rate (the nearest earlier
// source sample, no filtering) and stores them chunk by chunk, as 16-bit
// samples or as 4-bit codes. Fails, with nothing kept, when the pool has no
// room even after freeing every other sound.
int StoreResampled(sfx_t *sfx, const wavInfo_t &info, const byte *data, int compressed) {
    const float step = static_cast<float>(info.rate) / static_cast<float>(snd_device.speed);
    const double outCount = static_cast<double>(info.samples) / static_cast<double>(step);
    const int perChunk = compressed ? SND_ADPCM_CHUNK_SAMPLES : SND_CHUNK_SAMPLES;
    if (outCount >= static_cast<double>(poolChunkCount) * perChunk + 1.0) {
        Com_PrintMessage("^3WARNING: %s does not fit in the sound memory\n", sfx->name);
        return 0;
    }
    const int n = static_cast<int>(outCount);
    sfx->sampleCount = n;
    if (n < 1) return 1;

    const int64_t advance = static_cast<int64_t>(step * 256.0f);
    int64_t position = 0;
    adpcmState_t state = {SourceSample(data, info.width, 0), 0};
    sampleChunk_t *last = nullptr;
    short samples[SND_ADPCM_CHUNK_SAMPLES];
    for (int done = 0; done < n; done += perChunk) {
        sampleChunk_t *chunk = S_AllocChunk();
        if (!chunk) {
            Com_PrintMessage("^3WARNING: %s does not fit in the sound memory\n", sfx->name);
            FreeChain(sfx);
            sfx->sampleCount = 0;
            return 0;
        }
        if (last)
            last->next = chunk;
        else
            sfx->firstChunk = chunk;
        last = chunk;

        const int count = n - done < perChunk ? n - done : perChunk;
        short *out = compressed ? samples : chunk->samples;
        for (int i = 0; i < count; i++, position += advance)
            out[i] = static_cast<short>(SourceSample(data, info.width, position >> 8));
        if (compressed) {
            chunk->adpcmPredicted = static_cast<short>(state.predicted);
            chunk->adpcmIndex = static_cast<signed char>(state.index);
            chunk->codedCount = (count + 1) / 2;
            S_AdpcmEncode(samples, count, reinterpret_cast<byte *>(chunk->samples), &state);
        }
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The pool.

void S_InitSoundMemory() {
    com_soundMegs = Cvar_Get("com_soundMegs", "24", CVF_SAVED | CVF_LATCHED);
    int megs = com_soundMegs->integer;
    if (megs < 1) megs = 1;
    if (megs > SND_MAX_POOL_MEGS) megs = SND_MAX_POOL_MEGS;

    if (!poolChunks) {
        poolChunkCount = megs * 512;
        poolChunks = static_cast<sampleChunk_t *>(std::calloc(static_cast<size_t>(poolChunkCount), sizeof(sampleChunk_t)));
        if (!poolChunks) Com_RaiseError(ERRLVL_FATAL, "Sound memory: could not allocate %i megs", megs);
    }
    ForgetDecodeCache();
    freeBytes = poolChunkCount * SND_CHUNK_REPORT_BYTES;
    usedBytes = 0;
    // The head is the array's last chunk; each links to the one before it.
    freeList = nullptr;
    for (int i = 0; i < poolChunkCount; i++) {
        *reinterpret_cast<sampleChunk_t **>(&poolChunks[i]) = freeList;
        freeList = &poolChunks[i];
    }
    Com_PrintMessage("Sound memory manager started\n");
}

sampleChunk_t *S_AllocChunk() {
    while (!freeList) {
        if (!S_FreeOldestSound()) return nullptr;
    }
    sampleChunk_t *chunk = freeList;
    freeList = *reinterpret_cast<sampleChunk_t **>(chunk);
    freeBytes -= SND_CHUNK_REPORT_BYTES;
    usedBytes += SND_CHUNK_REPORT_BYTES;
    chunk->next = nullptr;
    return chunk;
}

void S_FreeChunk(sampleChunk_t *chunk) {
    *reinterpret_cast<sampleChunk_t **>(chunk) = freeList;
    freeList = chunk;
    freeBytes += SND_CHUNK_REPORT_BYTES;
}

int S_FreeOldestSound() {
    const int now = Sys_Milliseconds();
    int oldest = -1;
    for (int i = 1; i < snd_sfxCount; i++) {
        const sfx_t &sfx = snd_sfx[i];
        if (!sfx.loadTried || !sfx.firstChunk) continue;
        if (sfx.lastUseMs >= now) continue;
        if (oldest < 0 || sfx.lastUseMs < snd_sfx[oldest].lastUseMs) oldest = i;
    }
    if (oldest < 0) return 0;
    sfx_t *sfx = &snd_sfx[oldest];
    if constexpr (zaln::kIsSinglePlayer) Com_PrintDevMessage("S_FreeOldestSound: freeing sound %s\n", sfx->name);
    FreeChain(sfx);
    sfx->loadTried = 0;
    return 1;
}

void S_SoundMemoryInfo() {
    Com_PrintMessage("%d bytes free sound buffer memory, %d total used\n", freeBytes, usedBytes);
}

int S_SoundMemoryFreeBytes() { return freeBytes; }
int S_SoundMemoryUsedBytes() { return usedBytes; }

// ---------------------------------------------------------------------------
// WAV files.

wavInfo_t S_ReadWavHeader(const char *name, const byte *data, int length) {
    (void)name;
    wavInfo_t info = {};
    if (!data || length <= 0) return info;

    riffReader_t reader = {data, length, 0, -1, 0};
    if (!FindRiffChunk(&reader, "RIFF") || reader.current + 12 > length ||
        std::memcmp(data + reader.current + 8, "WAVE", 4) != 0) {
        Com_PrintMessage("Missing RIFF/WAVE chunks\n");
        return info;
    }
    const int afterRiff = reader.current + 12;

    reader.start = afterRiff;
    if (!FindRiffChunk(&reader, "fmt ")) {
        Com_PrintMessage("Missing fmt chunk\n");
        return info;
    }
    if (reader.currentLength < 16 || reader.current + 8 + 16 > length) {
        Com_PrintMessage("Short fmt chunk\n");
        return info;
    }
    const byte *fmt = data + reader.current;
    info.format = ReadLittle16(fmt + 8) & 0xffff;
    info.channels = ReadLittle16(fmt + 10) & 0xffff;
    info.rate = ReadLittle32(fmt + 12);
    info.width = (ReadLittle16(fmt + 22) & 0xffff) / 8;
    if (info.format != 1) {
        Com_PrintMessage("Microsoft PCM format only\n");
        info.valid = 1;
        return info;
    }
    if (info.width == 0) {
        Com_PrintMessage("Bad sample width\n");
        return info;
    }
    if (info.rate <= 0) {
        Com_PrintMessage("Bad sample rate\n");
        return info;
    }

    reader.start = afterRiff;
    if (!FindRiffChunk(&reader, "data")) {
        Com_PrintMessage("Missing data chunk\n");
        info.valid = 1;
        return info;
    }
    // A data chunk that claims more bytes than the file holds keeps the
    // bytes that are there.
    int present = length - (reader.current + 8);
    int bytes = reader.currentLength < present ? reader.currentLength : present;
    info.samples = bytes / info.width;
    info.dataOffset = reader.current + 8;
    info.valid = 1;
    return info;
}

int S_LoadSoundFile(sfx_t *sfx) {
    if (sfx->name[0] == '*') return 0;
    void *file = nullptr;
    int length = FS_ReadFile(sfx->name, &file);
    if (!file) return 0;

    const byte *data = static_cast<const byte *>(file);
    wavInfo_t info = S_ReadWavHeader(sfx->name, data, length);
    if (info.channels != 1) {
        Com_PrintMessage("%s is a stereo wav file\n", sfx->name);
        FS_FreeFile(file);
        return 0;
    }
    if (!info.valid) {
        FS_FreeFile(file);
        return 0;
    }
    // Samples are read as 8- or 16-bit values: wider PCM is refused as the
    // streams refuse it.
    if (info.format == 1 && info.width != 1 && info.width != 2) {
        Com_PrintMessage("Not a microsoft PCM format wav: %s\n", sfx->name);
        FS_FreeFile(file);
        return 0;
    }
    if (info.width == 1) Com_PrintDevMessage("^3WARNING: %s is a 8 bit wav file\n", sfx->name);
    if (info.rate != 22050) Com_PrintDevMessage("^3WARNING: %s is not a 22kHz wav file\n", sfx->name);

    sfx->lastUseMs = Sys_Milliseconds() + 1;
    FreeChain(sfx);
    sfx->sampleCount = 0;
    int ok = 1;
    if (info.format == 1 && info.samples > 0) {
        const int compressed = s_nocompressed->integer == 0 && sfx->compressWish == 1;
        sfx->storageKind = compressed ? SFX_STORE_ADPCM : SFX_STORE_PCM16;
        ok = StoreResampled(sfx, info, data + info.dataOffset, compressed);
    } else {
        sfx->storageKind = SFX_STORE_PCM16;
    }
    FS_FreeFile(file);
    return ok;
}

const short *S_DecodeAdpcmChunk(const sfx_t *sfx, int chunkNumber) {
    decodeSlot_t *set = DecodeSetOf(sfx, chunkNumber);
    decodeSlot_t *slot = set;
    for (int way = 0; way < kDecodeWays; way++) {
        if (set[way].sfx == sfx && set[way].chunkNumber == chunkNumber) {
            set[way].lastUse = ++decodeUses;
            return set[way].samples;
        }
        if (!set[way].sfx || (slot->sfx && set[way].lastUse < slot->lastUse)) slot = &set[way];
    }
    const sampleChunk_t *chunk = sfx->firstChunk;
    for (int i = 0; i < chunkNumber && chunk; i++) chunk = chunk->next;
    if (!chunk) return nullptr;
    adpcmState_t state = {chunk->adpcmPredicted, chunk->adpcmIndex};
    int count = chunk->codedCount * 2;
    if (count > SND_ADPCM_CHUNK_SAMPLES) count = SND_ADPCM_CHUNK_SAMPLES;
    S_AdpcmDecode(reinterpret_cast<const byte *>(chunk->samples), count, slot->samples, &state);
    for (int i = count; i < SND_ADPCM_CHUNK_SAMPLES; i++) slot->samples[i] = 0;
    slot->sfx = sfx;
    slot->chunkNumber = chunkNumber;
    slot->lastUse = ++decodeUses;
    return slot->samples;
}
