// Stands in for the sound system until it is built: the sound system never
// starts, so every service finds it stopped and does nothing, and no sound
// file is ever found.
#include "sound/sound.h"

void S_InitSoundSystem() {}
void S_ShutdownSoundSystem() {}
void S_ResetSfxTable() {}
void S_HaltAllSounds() {}
void S_FlushDeviceBuffer() {}
void S_MuteAndStop() {}
void S_FrameUpdate() {}
void S_QueueStartSound(const vec3_t, int, int, int) {}
void S_QueueStartSoundFlags(const vec3_t, int, int, int, int) {}
void S_StartLocalSound(int, int) {}
void S_ClearLoopRequests() {}
void S_AddLoopingSound(int, const vec3_t, const vec3_t, int, int, int) {}
void S_UpdateEntityPosition(int, const vec3_t) {}
void S_SetListener(int, const vec3_t, const vec3_t[3], int) {}
int S_RegisterSfx(const char *, int) { return 0; }
void S_StartBackgroundTrack(const char *, const char *) {}
void S_StartStreamingSound(const char *, const char *, int, int, int) {}
void S_StopMusicTrack() {}
void S_RawSamples(int, int, int, int, const byte *, float, float, int) {}
void SndSdl_SetPaused(int) {}
