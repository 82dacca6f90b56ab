// The single-player program's music and streaming tracks: a queue for the
// next piece of music (played once or as the new loop), an intro that hands
// over to its loop file by itself, fades of one track or of all sound (the
// master fade, silent until the game raises it), the stopping of one
// entity's streams, and the staged clearing of sounds and streams when the
// game is left. Files, headers, reads and rings are the shared stream code.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "sound/snd_local.h"

namespace {

constexpr int kQueueNameChars = 64;

char queuedName[kQueueNameChars];
int queuedKind;

struct masterFade_t {
    float startVolume, targetVolume;
    int startTime, endTime;
    float currentVolume;
};
masterFade_t masterFade;

bool DebugMusic() { return s_debugMusic && s_debugMusic->integer != 0; }

void SetCurrentMusic(const char *name) {
    if (s_currentMusic) Cvar_ForceSet("s_currentMusic", name);
}

// A fade's volume at sound time `now`: from the start volume to the target,
// linear over the fade's span, the target once the span is over.
float FadeVolume(int now, int startTime, int endTime, float startVolume, float targetVolume) {
    if (now >= endTime) return targetVolume;
    if (now <= startTime) return startVolume;
    const float f = static_cast<float>(now - startTime) / static_cast<float>(endTime - startTime);
    return (1.0f - f) * startVolume + f * targetVolume;
}

float TrackVolume(const streamTrack_t &track, int now) {
    if (track.fadeStartTime == 0) return 1.0f;
    return FadeVolume(now, track.fadeStartTime, track.fadeEndTime, track.fadeStartVolume, track.fadeTargetVolume);
}

// Sound time after `ms` milliseconds at `rate` frames a second.
int TimeAfter(int now, int rate, int ms) {
    return now + static_cast<int>(static_cast<float>(rate) / 1000.0f * static_cast<float>(ms));
}

void ResetRawStream(int t) {
    rawStream_t &ring = snd_rawStreams[t];
    ring.end = ring.shift = ring.silentUntil = ring.mixedEnd = 0;
}

// The music track takes up its loop file, as its intro's end hands over.
void StartMusicLoop() {
    streamTrack_t *track = &snd_tracks[0];
    char loop[MAX_QPATH];
    Ko_strncpyz(loop, track->loopName, sizeof(loop));
    S_StartBgTrack(loop, loop, 0);
    track->looped = 1;
}

// What a track does when its file has given its last frame.
void EndOfData(int t) {
    streamTrack_t *track = &snd_tracks[t];
    // A piece that ends closes at once and keeps its ring, whose frames read
    // ahead are still to be heard: what follows it starts after them.
    if (t == 0 && queuedKind != 0) {
        // The queued piece starts at the next pump.
        S_CloseStreamFile(track);
        return;
    }
    if (track->loopName[0] && (track->looped || t != 0)) {
        const int rewound = S_RewindStreamFile(track);
        if (rewound != 0 && DebugMusic()) Com_PrintMessage("MUSIC: looping current track\n");
        if (rewound != 1) track->closeRequested = 1;
        return;
    }
    if (t == 0 && track->loopName[0]) {
        // The intro hands over to its loop file.
        StartMusicLoop();
        return;
    }
    S_CloseStreamFile(track);
    if (t == 0) {
        SetCurrentMusic("");
        if (DebugMusic()) Com_PrintMessage("MUSIC: Ending current track-> no loop\n");
    }
}

// Starts what the queue holds on a music track without a file.
void StartQueuedMusic() {
    if (!queuedName[0]) return;
    char name[kQueueNameChars];
    Ko_strncpyz(name, queuedName, sizeof(name));
    if (queuedKind == -3) {
        queuedKind = 0;
        return;
    }
    streamTrack_t *track = &snd_tracks[0];
    const int kind = queuedKind;
    char loopBefore[SND_STREAM_NAME_CHARS];
    Ko_strncpyz(loopBefore, track->loopName, sizeof(loopBefore));
    if (kind == -1) {
        // Played once: the piece before it becomes its loop.
        char previous[MAX_QPATH];
        Ko_strncpyz(previous, track->fileName, sizeof(previous));
        S_StartBgTrack(name, previous, 0);
    } else {
        S_StartBgTrack(name, name, 0);
    }
    queuedKind = 0;
    if (track->file) return;
    // A piece that will not open (missing, not PCM, no data) has been
    // reported; kept queued it would be tried, and reported, at every pump.
    queuedName[0] = '\0';
    // One to be played once is skipped: the loop it was to lead back to
    // goes on at once, as it would have after the piece. A new loop that
    // will not open leaves the one it was to replace.
    if (kind != -1) Ko_strncpyz(track->loopName, loopBefore, SND_STREAM_NAME_CHARS);
    if (!track->loopName[0]) return;
    char loopPath[MAX_QPATH];
    S_StreamPath(track->loopName, loopPath);
    if (std::strcmp(loopPath, track->fileName) != 0) StartMusicLoop();
}

void FeedTrack(int t, int now) {
    streamTrack_t *track = &snd_tracks[t];
    rawStream_t &ring = snd_rawStreams[t];
    S_CatchUpRawStream(&ring);
    int framesSinceEnd = 0;
    while (ring.end < now + SND_RAW_RING_FRAMES) {
        const int n = S_StreamFramesWanted(track, ring, now + SND_RAW_RING_FRAMES);
        if (n < 0) break;
        byte data[SND_STREAM_READ_BYTES];
        if (n > 0 && !S_ReadStreamFrames(track, data, n)) break;

        float volume = TrackVolume(*track, now);
        if (track->fadeStartTime != 0 && now >= track->fadeEndTime && track->fadeTargetVolume <= 0.0f)
            track->closeRequested = 1;
        volume *= masterFade.currentVolume;
        if (s_mute->value != 0.0f) volume = 0.0f;

        float left, right;
        if (t == 0) {
            left = right = volume * s_musicvolume->value;
        } else if (track->entity >= 0 && track->entity < SND_MAX_ENTITIES && track->attenuation) {
            S_PlacedStreamVolumes(track, volume, &left, &right);
        } else {
            left = right = volume * s_volume->value;
        }
        if (n > 0) S_RawSamples(n, track->rate, track->width, track->channels, data, left, right, t);
        track->samplesLeft -= n;
        framesSinceEnd += n;
        if (track->samplesLeft <= 0) {
            EndOfData(t);
            // What follows in the same file (its next pass, the loop after
            // an intro or a piece played once) is read on at once: left to
            // the next pump, it would come after frames the mix painted
            // silent, which the device plays when frames are far apart. A
            // file that gave no frame since its last end waits for the
            // next pump, or it would go round for ever.
            if (!track->file || track->closeRequested || framesSinceEnd == 0) break;
            framesSinceEnd = 0;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Music.

void S_StartBgTrack(const char *intro, const char *loop, int fadeUpOrQueue) {
    streamTrack_t *track = &snd_tracks[0];
    if (fadeUpOrQueue < 0) {
        if (intro && intro[0]) {
            Ko_strncpyz(queuedName, intro, sizeof(queuedName));
            queuedKind = fadeUpOrQueue;
            if (fadeUpOrQueue == -2) SetCurrentMusic(intro);
            if (DebugMusic() && fadeUpOrQueue == -1)
                Com_PrintMessage("MUSIC: StartBgTrack: queueing '%s' for play once\n", intro);
            if (DebugMusic() && fadeUpOrQueue == -2)
                Com_PrintMessage("MUSIC: StartBgTrack: queueing '%s' as new loop\n", intro);
        } else {
            queuedName[0] = '\0';
            queuedKind = 0;
            track->loopName[0] = '\0';
            if (DebugMusic()) Com_PrintMessage("S_StartBgTrack(): queue cleared\n");
        }
        return;
    }
    if (!snd_started) return;

    if (!intro) intro = "";
    char loopName[MAX_QPATH];
    Ko_strncpyz(loopName, loop && loop[0] ? loop : intro, sizeof(loopName));
    SetCurrentMusic("");
    // A piece played once between passes of the loop that plays now.
    if (loop && !Ko_strcmpnocase(loop, "onetimeonly")) Ko_strncpyz(loopName, track->loopName, sizeof(loopName));

    Ko_strncpyz(track->loopName, loopName, SND_STREAM_NAME_CHARS);
    S_StreamPath(intro, track->fileName);
    S_CloseStreamFile(track);
    if (!intro[0]) {
        Com_PrintDevMessage("Fail to start: %s\n", track->fileName);
        return;
    }
    track->entity = -1;
    track->entityChannel = 0;
    track->attenuation = 0;
    if (!S_OpenStreamFile(track, track->fileName, 1)) return;
    if (DebugMusic())
        Com_PrintMessage("MUSIC: StartBgTrack:\n   playing %s\n   looping %s %d\n", intro, track->loopName,
                         fadeUpOrQueue);
    SetCurrentMusic(track->loopName);

    track->fadeStartTime = track->fadeEndTime = 0;
    track->fadeStartVolume = track->fadeTargetVolume = 0.0f;
    if (fadeUpOrQueue != 0) {
        track->fadeStartTime = snd_soundTime;
        track->fadeEndTime = TimeAfter(snd_soundTime, track->rate, fadeUpOrQueue);
        track->fadeStartVolume = 0.0f;
        track->fadeTargetVolume = 1.0f;
    }
    track->looped = 0;
    track->closeRequested = 0;
    Com_PrintDevMessage("S_StartBackgroundTrack - Success\n");
}

// The modules' and the user interface's music start of the other programs.
void S_StartBackgroundTrack(const char *intro, const char *loop) { S_StartBgTrack(intro, loop, 0); }

void S_PumpStreams() {
    if (!snd_started) return;
    snd_frameRan = 1;
    const int now = snd_soundTime;
    for (int t = 0; t < SND_MAX_STREAM_TRACKS; t++) {
        streamTrack_t *track = &snd_tracks[t];
        if (track->closeRequested && track->file) {
            S_CloseStreamFile(track);
            if (t == 0 || track->closeRequested == 2) ResetRawStream(t);
            track->closeRequested = 0;
            continue;
        }
        if ((t == 0 ? s_musicvolume->value : s_volume->value) <= 0.0f) continue;
        if (!track->file) {
            if (t == 0) StartQueuedMusic();
            continue;
        }
        FeedTrack(t, now);
    }
}

void S_StopEntityStreams(int entityNum) {
    if (entityNum < 0) return;
    for (int t = 1; t < SND_MAX_STREAM_TRACKS; t++) {
        streamTrack_t &track = snd_tracks[t];
        if (!track.file || track.entity != entityNum) continue;
        track.closeRequested = 1;
        ResetRawStream(t);
    }
}

// ---------------------------------------------------------------------------
// Fades.

void S_FadeStream(float target, int ms, int t) {
    // Any track with a file may fade; a count of opened streams would miss
    // those whose file a restart replaced.
    if (t < 0 || t >= SND_MAX_STREAM_TRACKS) return;
    streamTrack_t &track = snd_tracks[t];
    if (!track.file || track.closeRequested) return;
    const int now = snd_soundTime;
    track.fadeStartVolume = TrackVolume(track, now);
    if (t == 0 && DebugMusic()) Com_PrintMessage("MUSIC: Fade: %0.2f %d\n", target, ms);
    track.fadeStartTime = now;
    track.fadeTargetVolume = target;
    track.fadeEndTime = TimeAfter(now, track.rate, ms);
}

void S_FadeMasterVolume(float target, int ms) {
    masterFade.startVolume = masterFade.currentVolume;
    masterFade.targetVolume = target;
    if (ms == 0) {
        masterFade.currentVolume = masterFade.startVolume = target;
        masterFade.startTime = masterFade.endTime = 0;
        return;
    }
    masterFade.startTime = snd_soundTime;
    masterFade.endTime = TimeAfter(snd_soundTime, snd_device.speed, ms);
}

float S_UpdateMasterFade() {
    masterFade.currentVolume = FadeVolume(snd_soundTime, masterFade.startTime, masterFade.endTime,
                                          masterFade.startVolume, masterFade.targetVolume);
    return masterFade.currentVolume;
}

float S_MasterFadeVolume() { return masterFade.currentVolume; }

void S_ResetMusicState() {
    queuedName[0] = '\0';
    queuedKind = 0;
    masterFade = {};
    snd_frameRan = 0;
    snd_clearPending = 0;
}

// ---------------------------------------------------------------------------
// Clearing.

void S_ClearSoundsAndStreams(int stopSounds, int includeMusic) {
    snd_loopRequestCount = 0;
    if (stopSounds) {
        S_ClearVoiceAmplitudes();
        for (int t = includeMusic ? 0 : 1; t < SND_MAX_STREAM_TRACKS; t++) {
            snd_tracks[t].closeRequested = 2;
            ResetRawStream(t);
        }
        S_StopAllChannels();
    }
    if (!includeMusic) {
        S_PumpStreams();
    } else {
        queuedName[0] = '\0';
        queuedKind = 0;
    }
    if (stopSounds && includeMusic) {
        snd_backend->beginPainting();
        if (snd_device.buffer)
            std::memset(snd_device.buffer, snd_device.sampleBits == 8 ? 0x80 : 0,
                        static_cast<size_t>(snd_device.samples) * static_cast<size_t>(snd_device.sampleBits / 8));
        snd_backend->submit();
    }
}

void S_FlushPendingClear(int stopSounds) {
    if (!snd_started || !snd_frameRan) return;
    snd_frameRan = 0;
    snd_clearPending = 3;
    S_ClearSoundsAndStreams(stopSounds, 1);
}

void S_HaltStreamsAndClear() {
    if (!snd_started) return;
    if (snd_tracks[0].file) snd_tracks[0].closeRequested = 1;
    for (int t = 1; t < SND_MAX_STREAM_TRACKS; t++) snd_tracks[t].closeRequested = 1;
    if (snd_frameRan) {
        snd_frameRan = 0;
        snd_clearPending = 3;
        S_ClearSoundsAndStreams(1, 1);
    }
    S_MixAhead();
}

// ---------------------------------------------------------------------------
// Commands.

void S_MusicCommand() {
    const int count = Cmd_ArgCount();
    if (count == 2) {
        S_StartBgTrack(Cmd_ArgAt(1), Cmd_ArgAt(1), 0);
    } else if (count == 3) {
        S_StartBgTrack(Cmd_ArgAt(1), Cmd_ArgAt(2), 0);
        // "onetimeonly" is no file: the start has kept the loop that
        // played, which resumes after the piece.
        if (Ko_strcmpnocase(Cmd_ArgAt(2), "onetimeonly"))
            Ko_strncpyz(snd_tracks[0].loopName, Cmd_ArgAt(2), sizeof(snd_tracks[0].loopName));
    } else {
        Com_PrintMessage("music <musicfile> [loopfile]\n");
    }
}

void S_QueueMusicCommand() {
    const int count = Cmd_ArgCount();
    const char *name = count >= 2 ? Cmd_ArgAt(1) : "";
    const int kind = count >= 3 && std::atoi(Cmd_ArgAt(2)) == -1 ? -1 : -2;
    S_StartBgTrack(name, name, kind);
}
