// The music track and the pump that keeps every streaming track's raw-sample
// ring filled ahead of the sound time. The single-player program has its own
// form of both, with a queue of pieces and fades.
#include "client/client.h"
#include "sound/snd_local.h"

void S_StartBackgroundTrack(const char *intro, const char *loop) {
    if (!intro) intro = "";
    if (!loop || !loop[0]) loop = intro;
    Com_PrintDevMessage("S_StartBackgroundTrack( %s, %s )...\n", intro, loop);

    streamTrack_t *track = &snd_tracks[0];
    Ko_strncpyz(track->loopName, loop, SND_STREAM_NAME_CHARS);
    char path[MAX_QPATH];
    S_StreamPath(intro, path);
    S_CloseStreamFile(track);
    if (!intro[0]) {
        Com_PrintDevMessage("Fail to start: %s\n", path);
        return;
    }
    track->entity = -1;
    track->entityChannel = 0;
    track->attenuation = 0;
    if (!S_OpenStreamFile(track, path, 1)) return;
    Com_PrintDevMessage("S_StartBackgroundTrack - Success\n");
}

void S_PumpStreams() {
    if (s_mute->value != 0.0f) return;
    snd_frameRan = 1;
    for (int t = 0; t < SND_MAX_STREAM_TRACKS; t++) {
        streamTrack_t *track = &snd_tracks[t];
        if (track->closeRequested) {
            S_CloseStreamFile(track);
            track->closeRequested = 0;
            continue;
        }
        if (!track->file) continue;
        const float volume = t == 0 ? s_musicvolume->value : s_volume->value;
        if (volume <= 0.0f) continue;

        rawStream_t &ring = snd_rawStreams[t];
        S_CatchUpRawStream(&ring);
        bool restarted = false;
        for (;;) {
            const int n = S_StreamFramesWanted(track, ring, snd_soundTime + SND_RAW_RING_FRAMES);
            if (n < 0) break;
            byte data[SND_STREAM_READ_BYTES];
            if (!S_ReadStreamFrames(track, data, n)) break;

            float left = volume, right = volume;
            if (t != 0 && track->entity >= 0 && track->entity < SND_MAX_ENTITIES && track->attenuation)
                S_PlacedStreamVolumes(track, 1.0f, &left, &right);
            S_RawSamples(n, track->rate, track->width, track->channels, data, left, right, t);
            track->samplesLeft -= n;

            if (track->samplesLeft > 0) continue;
            if (!track->loopName[0]) {
                track->closeRequested = 1;
                break;
            }
            if (restarted) break;
            restarted = true;
            // A looping track starts its file again from the beginning; a
            // lost data chunk ends this frame's pump for every track.
            const int rewound = S_RewindStreamFile(track);
            if (rewound != 1) {
                track->closeRequested = 1;
                if (rewound < 0) return;
                break;
            }
        }
    }
}

void S_MusicCommand() {
    int count = Cmd_ArgCount();
    if (count == 2) {
        S_StartBackgroundTrack(Cmd_ArgAt(1), Cmd_ArgAt(1));
    } else if (count == 3) {
        S_StartBackgroundTrack(Cmd_ArgAt(1), Cmd_ArgAt(2));
        Ko_strncpyz(snd_tracks[0].loopName, Cmd_ArgAt(2), sizeof(snd_tracks[0].loopName));
    } else {
        Com_PrintMessage("music <musicfile> [loopfile]\n");
    }
}
