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
