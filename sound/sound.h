// The sound system's public services, called by the client, the filesystem,
// the cinematic player and the event pump. All run on the main thread.
#pragma once

#include "common/types.h"

void S_InitSoundSystem();
void S_ShutdownSoundSystem();
// Begins sound registration; also ends the mute of S_MuteAndStop.
void S_ResetSfxTable();
void S_HaltAllSounds();
// Stops every channel and silences the device buffer (before file appends,
// renames and root-relative reads).
void S_FlushDeviceBuffer();
void S_MuteAndStop();
void S_FrameUpdate();
void S_QueueStartSound(const vec3_t origin, int entityNum, int channel, int sfx);
void S_QueueStartSoundFlags(const vec3_t origin, int entityNum, int channel, int sfx, int flags);
void S_StartLocalSound(int sfx, int channel);
void S_ClearLoopRequests();
void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int range, int sfx, int volume);
void S_UpdateEntityPosition(int entityNum, const vec3_t origin);
void S_SetListener(int entityNum, const vec3_t origin, const vec3_t axis[3], int flag);
// A sound handle; 0 (the default sound) when the file is missing.
int S_RegisterSfx(const char *name, int compressed);
void S_StartBackgroundTrack(const char *intro, const char *loop);
void S_StartStreamingSound(const char *intro, const char *loop, int entityNum, int channel, int attenuation);
void S_StopMusicTrack();
void S_RawSamples(int frames, int rate, int width, int channels, const byte *data, float leftVolume,
                  float rightVolume, int stream);
// The single-player program's music queue, stream fades and clearing,
// defined in that program only. A negative third argument of
// S_StartBgTrack queues the intro: -1 plays it once, then the music before
// it again; -2 makes it the new loop; -3 ends the music at the end of its
// pass without starting the piece then (a music track without a file takes
// a queued name up as its loop at a later pump); a null or empty name
// clears the queue. Else it starts the intro at once, fading it up over
// that many milliseconds when non-zero.
void S_StartBgTrack(const char *intro, const char *loop, int fadeUpOrQueue);
void S_FadeStream(float target, int ms, int track);
void S_FadeMasterVolume(float target, int ms);
void S_StopEntityStreams(int entityNum);
void S_ClearSoundsAndStreams(int stopSounds, int includeMusic);
void S_FlushPendingClear(int stopSounds);
// How loud entity 0 to 127 speaks on entity channel 3, 0 to 255.
int S_GetVoiceAmplitude(int entityNum);
// Sound time in output frames, and the write position of a raw-sample
// stream, for the cinematic player's sound to keep in step.
int S_SoundTime();
int S_RawStreamEnd(int stream);
// Frames of a raw-sample stream past the first frame a mix may still
// change: how far the stream is ahead of what the device will play next.
int S_RawStreamLead(int stream);
// The output rate in frames a second, 0 while sound is not started.
int S_OutputRate();
// Moves a raw stream's write position to the sound time (or, when that lies
// later, the first frame no mix paints again; in the single-player program
// the first frame a mix may still change).
void S_RestartRawStreamAtSoundTime(int stream);

// Whether the game window has the input focus (1 gained, 0 lost): the SDL
// back end stays silent while the game window lacks it.
void SndSdl_SetPaused(int gameWindowFocused);

// What the wave capture of demo playback reads of the mixer: the painted
// frame counter (stereo frames mixed so far) and the paint buffer, whose
// first entries hold the frames of the last mixing slice, scaled by 256.
struct soundPaintPair_t {
    int32_t left, right;
};
int S_PaintedFrameCount();
const soundPaintPair_t *S_PaintBuffer();
// Frames the paint buffer holds.
int S_PaintBufferFrames();
