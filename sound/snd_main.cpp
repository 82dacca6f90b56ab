// Start and stop of the sound system, its settings and commands, the table
// of registered sounds with its name hash, and the per-frame update that
// orders the work of the channels, loops, streams and the mixer.
#include <cctype>

#include "client/client.h"
#include "platform/platform.h"
#include "sound/snd_local.h"

// S_InitSoundSystem sets snd_started and snd_muted together once the device opens, and
// S_ResetSfxTable clears snd_muted. Until then S_FrameUpdate returns at once. snd_clearPending
// asks the next frame for silence instead of a mix.
int snd_started, snd_muted, snd_frameRan, snd_clearPending;
int snd_soundTime, snd_paintedTime, snd_mixStartTime;

// A handle is an index into this array, so entries must not move while a handle or a pointer to
// one is held. snd_sfxCount is one past the highest entry used.
sfx_t snd_sfx[SND_MAX_SFX];
int snd_sfxCount;

cvarEntry_t *s_mute, *s_volume, *s_musicvolume, *s_separation, *s_doppler, *s_khz, *s_mixahead, *s_mixPreStep,
    *s_show, *s_testsound, *s_defaultsound, *s_wavonly, *cl_cacheGathering, *s_nocompressed, *s_initsound,
    *com_soundMegs;
cvarEntry_t *s_currentMusic, *s_debugMusic;

namespace {

// Bucket heads, chained through sfx_t::bucketNext. An entry must be in the chain its name hashes
// to, or S_FindName adds it a second time.
sfx_t *sfxHash[SND_SFX_HASH_SIZE];

struct soundCommand_t {
    const char *name;
    cmdFunction_t handler;
};
// Start and shutdown both walk this table, so a command added here is also removed. "queuemusic"
// is handled apart because only the single-player program has it.
const soundCommand_t kSoundCommands[] = {
    {"play", S_PlayCommand},       {"music", S_MusicCommand}, {"streamingsound", S_StreamingSoundCommand},
    {"s_list", S_ListCommand},     {"s_info", S_InfoCommand}, {"s_stop", S_HaltAllSounds},
};

// Indexed by storageKind. The loader sets only the first two kinds.
const char *const kStorageNames[] = {"16bit", "adpcm", "daub4", "mulaw"};

// Folds case because S_FindName compares without case: equal names must reach the same bucket. The
// hash stops at the first dot, so names that differ only in extension share a bucket and are told
// apart by the comparison. For "ab.wav" the sum is 97 * 119 + 98 * 120 = 23303, and its low 7 bits
// give bucket 7.
int SfxNameHash(const char *name) {
    unsigned int hash = 0;
    for (int i = 0; name[i] != '\0'; i++) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        if (c == '.') break;
        if (c == '\\') c = '/';
        // The signed char cast gives bytes above 127 the same value whether plain char is signed
        // or not.
        hash += static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(c)) * (119 + i));
    }
    return static_cast<int>(hash & (SND_SFX_HASH_SIZE - 1));
}

void RegisterCvars() {
    s_mute = Cvar_Get("s_mute", "0", CVF_TEMPORARY);
    s_volume = Cvar_Get("s_volume", "0.8", CVF_SAVED);
    s_musicvolume = Cvar_Get("s_musicvolume", "0.25", CVF_SAVED);
    if constexpr (zaln::kIsSinglePlayer) s_currentMusic = Cvar_Get("s_currentMusic", "", CVF_READ_ONLY);
    s_separation = Cvar_Get("s_separation", "0.5", CVF_SAVED);
    s_doppler = Cvar_Get("s_doppler", "1", CVF_SAVED);
    s_khz = Cvar_Get("s_khz", "22", CVF_SAVED | CVF_LATCHED);
    s_mixahead = Cvar_Get("s_mixahead", zaln::kIsSinglePlayer ? "0.5" : "0.2", CVF_SAVED);
    if constexpr (zaln::kIsSinglePlayer) s_debugMusic = Cvar_Get("s_debugMusic", "0", CVF_TEMPORARY);
    s_mixPreStep = Cvar_Get("s_mixPreStep", "0.05", CVF_SAVED);
    s_show = Cvar_Get("s_show", "0", CVF_CHEAT);
    s_testsound = Cvar_Get("s_testsound", "0", CVF_CHEAT);
    s_defaultsound = Cvar_Get("s_defaultsound", "0", CVF_SAVED);
    s_wavonly = Cvar_Get("s_wavonly", "0", CVF_SAVED | CVF_LATCHED);
    cl_cacheGathering = Cvar_Get("cl_cacheGathering", "0", 0);
    s_nocompressed = Cvar_Get("s_nocompressed", "0", CVF_WRITE_PROTECTED);
    s_initsound = Cvar_Get("s_initsound", "1", 0);
}

// Loads an entry whose samples are not in memory. loadTried stays 0 until
// the load has ended, so the pool never frees a sound while it loads.
int LoadEntry(sfx_t *sfx) {
    sfx->loadTried = 0;
    int ok = S_LoadSoundFile(sfx);
    sfx->loadFailed = ok ? 0 : 1;
    sfx->loadTried = 1;
    return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and stop.

void S_InitSoundSystem() {
    Com_PrintMessage("\n------- sound initialization -------\n");
    // Must come first, since s_initsound is read on the next line.
    RegisterCvars();
    if (s_initsound->integer == 0) {
        Com_PrintMessage("not initializing.\n");
        Com_PrintMessage("------------------------------------\n");
        return;
    }
    // Added before the device is opened, so the commands exist even when that fails; s_info then
    // reports that the system is not started.
    for (const soundCommand_t &command : kSoundCommands) Cmd_AddCommand(command.name, command.handler);
    if constexpr (zaln::kIsSinglePlayer) Cmd_AddCommand("queuemusic", S_QueueMusicCommand);
    // Fills snd_device, whose speed the sample loader divides by, so no sound can be loaded before
    // this.
    int opened = snd_backend->open();
    Com_PrintMessage("------------------------------------\n");
    if (!opened) return;

    // The name hash is kept: the table outlives a restart, and its entries
    // (and the handles the modules hold) must still be found by name.
    // The single-player program starts silent: its master fade's target is
    // 0 until the game raises it. Loop requests and entity positions of
    // an earlier start are forgotten with the music queue.
    if constexpr (zaln::kIsSinglePlayer) {
        S_ResetMusicState();
        snd_loopRequestCount = 0;
        std::memset(snd_entityOrigins, 0, sizeof(snd_entityOrigins));
    }
    // Set before S_InfoCommand below, which prints the device's figures only for a started system.
    snd_started = 1;
    snd_soundTime = 0;
    snd_paintedTime = 0;
    snd_mixStartTime = 0;
    S_ResetMixClock();
    snd_muted = 1;
    S_HaltAllSounds();
    S_InfoCommand();
    S_InitChannelFreeList();
}

// Leaves the sound table and the sample pool alone, so handles stay valid over a restart. A second
// call does nothing.
void S_ShutdownSoundSystem() {
    if (!snd_started) return;
    snd_backend->close();
    snd_started = 0;
    snd_muted = 1;
    for (const soundCommand_t &command : kSoundCommands) Cmd_DeleteCommand(command.name);
    if constexpr (zaln::kIsSinglePlayer) Cmd_DeleteCommand("queuemusic");
}

// Every call ends the mute, but the table is built only while it is empty. S_InitSoundMemory puts
// every chunk back on the free list, so running it with sounds loaded would hand out chunks they
// still use.
void S_ResetSfxTable() {
    snd_muted = 0;
    if (snd_sfxCount != 0) return;

    S_InitSoundMemory();
    snd_sfxCount = 0;
    std::memset(snd_sfx, 0, sizeof(snd_sfx));
    std::memset(sfxHash, 0, sizeof(sfxHash));

    // The first name in an empty table gets index 0, which makes this sound handle 0, the value
    // S_RegisterSfx returns on failure. S_FreeOldestSound starts at index 1 and so never takes its
    // chunk.
    sfx_t *sfx = S_FindName("***DEFAULT***");
    const bool ramp = s_defaultsound && s_defaultsound->integer;
    // The single-player program's silent default is 8 samples long.
    sfx->sampleCount = zaln::kIsSinglePlayer && !ramp ? 8 : 512;
    sfx->firstChunk = S_AllocChunk();
    if (sfx->firstChunk) {
        // Silence has to be written out, because S_AllocChunk does not clear a chunk. At most 512
        // samples are set, which fits the 1024 of one chunk.
        for (int i = 0; i < sfx->sampleCount; i++) sfx->firstChunk->samples[i] = ramp ? static_cast<short>(i) : 0;
    }
}

// ---------------------------------------------------------------------------
// The table.

sfx_t *S_FindName(const char *name) {
    // S_LoadSoundFile refuses names that begin with '*', so registering an empty name ends in
    // handle 0.
    if (!name || !name[0]) name = "*default*";
    // This error is fatal, so S_RegisterSfx and S_PlayCommand check the length themselves before
    // they call.
    if (std::strlen(name) >= MAX_QPATH) Com_RaiseError(ERRLVL_FATAL, "Sound name too long: %s", name);
    if (cl_cacheGathering && cl_cacheGathering->integer)
        Cbuf_ExecuteText(EXEC_WHEN_NOW, va("cache_usedfile sound %s\n", name));

    int bucket = SfxNameHash(name);
    for (sfx_t *sfx = sfxHash[bucket]; sfx; sfx = sfx->bucketNext)
        if (!Ko_strcmpnocase(sfx->name, name)) return sfx;

    // Takes the first entry without a name, or grows the table by one when there is none.
    int index = 0;
    while (index < snd_sfxCount && snd_sfx[index].name[0]) index++;
    if (index == snd_sfxCount) {
        if (snd_sfxCount == SND_MAX_SFX) Com_RaiseError(ERRLVL_FATAL, "S_FindName: out of sfx_t");
        snd_sfxCount++;
    }
    sfx_t *sfx = &snd_sfx[index];
    // A zeroed entry has no chunks, which is how callers see that it still has to be loaded.
    std::memset(sfx, 0, sizeof(*sfx));
    Ko_strncpyz(sfx->name, name, sizeof(sfx->name));
    sfx->bucketNext = sfxHash[bucket];
    sfxHash[bucket] = sfx;
    return sfx;
}

// Loads again even when samples are present; the loader frees the old chain once the new file's
// header has been accepted.
int S_EnsureLoaded(sfx_t *sfx) { return LoadEntry(sfx); }

int S_RegisterSfx(const char *name, int compressed) {
    if (!snd_started) return 0;
    if (name && std::strlen(name) >= MAX_QPATH) {
        if constexpr (zaln::kIsSinglePlayer)
            Com_PrintMessage("Sound name exceeds MAX_QPATH\n");
        else
            Com_PrintDevMessage("Sound name exceeds MAX_QPATH\n");
        return 0;
    }
    sfx_t *sfx = S_FindName(name);
    // No chunks means new, failed before, or freed by S_FreeOldestSound. Registering again is thus
    // what brings a freed sound back, and a missing file is looked for each time. compressWish
    // must be set before the load, which picks the storage kind from it.
    if (!sfx->firstChunk) {
        // Every sound of the single-player program is kept as 16-bit samples.
        sfx->compressWish = zaln::kIsSinglePlayer ? 0 : compressed;
        LoadEntry(sfx);
    }
    if (sfx->loadFailed) {
        if (com_developer && com_developer->integer)
            Com_PrintMessage("^3WARNING: could not find %s - using default\n", sfx->name);
        return 0;
    }
    return static_cast<int>(sfx - snd_sfx);
}

// ---------------------------------------------------------------------------
// The frame.

void S_FrameUpdate() {
    if (!snd_started || snd_muted) return;

    if (s_show->integer == 2) {
        int shown = 0;
        for (const mixChannel_t &ch : snd_channels) {
            if (!ch.sound || (ch.volumeLeft == 0 && ch.volumeRight == 0)) continue;
            if constexpr (zaln::kIsSinglePlayer)
                Com_PrintMessage("%i %i %s\n", ch.volumeLeft, ch.volumeRight, ch.sound->name);
            else
                Com_PrintDevMessage("%i %i %s\n", ch.volumeLeft, ch.volumeRight, ch.sound->name);
            shown++;
        }
        if constexpr (zaln::kIsSinglePlayer)
            Com_PrintMessage("----(%i)---- painted: %i\n", shown, snd_paintedTime);
        else
            Com_PrintDevMessage("----(%i)---- painted: %i\n", shown, snd_paintedTime);
    }

    S_MergeLoopSounds();
    if constexpr (zaln::kIsSinglePlayer) {
        // Respatialising, the pump and a pending clear are the mix's.
        S_MixAhead();
        return;
    }

    // Volumes and stream frames are brought up to date before S_MixAhead paints with them.
    if (!snd_clearPending) {
        S_RespatializeChannels();
        S_PumpStreams();
        S_MixAhead();
        return;
    }

    // A flush asked for silence: everything stops and the ring is cleared,
    // so the device does not repeat stale audio.
    snd_loopRequestCount = 0;
    S_ResetRawStreamEnds();
    snd_backend->beginPainting();
    // The buffer is null when the ring cannot be painted. Silence is 128 for unsigned 8-bit
    // samples and 0 for 16-bit ones; 16384 samples of 16 bits clear 32768 bytes.
    if (snd_device.buffer)
        std::memset(snd_device.buffer, snd_device.sampleBits == 8 ? 128 : 0,
                    static_cast<size_t>(snd_device.samples) * (snd_device.sampleBits / 8));
    snd_backend->submit();
    snd_clearPending = 0;
    S_InitChannelFreeList();
}

// ---------------------------------------------------------------------------
// Commands.

void S_PlayCommand() {
    // Each argument is a sound of its own: "play a b.wav" plays a.wav and b.wav. A dot anywhere in
    // the argument, even in a folder name, keeps ".wav" from being added.
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        char name[MAX_STRING_CHARS];
        const char *arg = Cmd_ArgAt(i);
        if (std::strchr(arg, '.'))
            Ko_strncpyz(name, arg, sizeof(name));
        else
            Com_sprintf(name, sizeof(name), "%s.wav", arg);
        if (!snd_started) continue;
        if (std::strlen(name) >= MAX_QPATH) {
            Com_PrintDevMessage("Sound name exceeds MAX_QPATH\n");
            continue;
        }
        sfx_t *sfx = S_FindName(name);
        if (!sfx->firstChunk) {
            sfx->compressWish = 0;
            LoadEntry(sfx);
        }
        if (sfx->loadFailed) {
            if (com_developer && com_developer->integer)
                Com_PrintMessage("^3WARNING: could not find %s - using default\n", sfx->name);
            // A bad name skips only itself; the arguments after it are still played.
            continue;
        }
        int handle = static_cast<int>(sfx - snd_sfx);
        if (handle != 0) S_StartLocalSound(handle, 6);
    }
}

void S_StreamingSoundCommand() {
    // The count includes the command's own name, so 2 means a file alone and 5 a file with all
    // three numbers. Other counts print the usage.
    int count = Cmd_ArgCount();
    if (count == 2) {
        S_StartStreamingSound(Cmd_ArgAt(1), nullptr, -1, 0, 0);
    } else if (count == 5) {
        S_StartStreamingSound(Cmd_ArgAt(1), nullptr, std::atoi(Cmd_ArgAt(2)), std::atoi(Cmd_ArgAt(3)),
                              std::atoi(Cmd_ArgAt(4)));
    } else {
        Com_PrintMessage("streamingsound <soundfile> [entnum channel attenuation]\n");
    }
}

void S_ListCommand() {
    int total = 0;
    for (int i = 0; i < snd_sfxCount; i++) {
        const sfx_t &sfx = snd_sfx[i];
        // A kind outside the name table is listed as the first one, which keeps the index in
        // range.
        int kind = sfx.storageKind >= 0 && sfx.storageKind < 4 ? sfx.storageKind : 0;
        // The label follows loadTried: LoadEntry sets it even after a failed load, and
        // S_FreeOldestSound clears it.
        Com_PrintMessage("%6i[%s] : %s[%s]\n", sfx.sampleCount, kStorageNames[kind], sfx.name,
                         sfx.loadTried ? "resident " : "paged out");
        total += sfx.sampleCount;
    }
    Com_PrintMessage("Total resident: %i\n", total);
    S_SoundMemoryInfo();
}

void S_InfoCommand() {
    Com_PrintMessage("----- Sound Info -----\n");
    if (snd_started) {
        if (snd_muted) Com_PrintMessage("sound system is muted\n");
        // Printed as a flag: 1 for two channels, 0 for one.
        Com_PrintMessage("%5d stereo\n", snd_device.channels - 1);
        Com_PrintMessage("%5d samples\n", snd_device.samples);
        Com_PrintMessage("%5d samplebits\n", snd_device.sampleBits);
        Com_PrintMessage("%5d submission_chunk\n", snd_device.submissionChunk);
        Com_PrintMessage("%5d speed\n", snd_device.speed);
        if (snd_tracks[0].file)
            Com_PrintMessage("Background file: %s\n", snd_tracks[0].loopName);
        else
            Com_PrintMessage("No background file.\n");
    } else {
        Com_PrintMessage("sound system not started\n");
    }
    Com_PrintMessage("----------------------\n");
}
