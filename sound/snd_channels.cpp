// One-shot channels: the free list, the queue of start requests, the choice
// of a channel (cutting, restarting in place, stealing), placing channels on
// the time line and retiring them, the listener and entity positions, the
// stereo volume law, and halt, mute and flush.
#include <cmath>

#include "client/client.h"
#include "platform/platform.h"
#include "sound/snd_local.h"

mixChannel_t snd_channels[SND_MAX_CHANNELS];
vec3_t snd_entityOrigins[SND_MAX_ENTITIES];
int snd_listenerEntity;
vec3_t snd_listenerOrigin;
vec3_t snd_listenerAxis[3];

namespace {

mixChannel_t *freeHead, *freeTail;
soundStartRequest_t startRequests[SND_MAX_START_REQUESTS];
int startRequestCount;

void FreeChannel(mixChannel_t *ch) {
    ch->sound = nullptr;
    ch->link = nullptr;
    // An empty list gets the channel as its head, so no freed channel is
    // ever lost behind a tail that is in use.
    if (freeHead)
        freeTail->link = ch;
    else
        freeHead = ch;
    freeTail = ch;
}

mixChannel_t *TakeFreeChannel() {
    mixChannel_t *ch = freeHead;
    if (!ch) return nullptr;
    // The single-player program never takes the last free channel: with
    // one left a new sound takes over a playing one.
    if (zaln::kIsSinglePlayer && !ch->link) return nullptr;
    freeHead = ch->link;
    if (!freeHead) freeTail = nullptr;
    ch->link = nullptr;
    return ch;
}

bool ConnectionAllowsStarts() {
    const int state = CL_ConnectionState();
    return state == CONN_ACTIVE || state == CONN_DISCONNECTED;
}

// A volume from the law, kept inside 0..master whatever the floats hold.
int ScaledVolume(float scale, float distance, int master) {
    float v = scale * (1.0f - distance) * static_cast<float>(master);
    if (!(v > 0.0f)) return 0;
    if (v > static_cast<float>(master)) return master;
    return static_cast<int>(v);
}

void Queue(const vec3_t origin, int entity, int entityChannel, int handle, int flags) {
    if (!ConnectionAllowsStarts()) return;
    if constexpr (zaln::kIsSinglePlayer) {
        // Sounds start at once; the default sound only on entity channel 2.
        if (handle == 0 && entityChannel != 2) return;
        S_StartSound(origin, entity, entityChannel, handle, flags);
        return;
    }
    if (startRequestCount >= SND_MAX_START_REQUESTS) return;
    soundStartRequest_t &request = startRequests[startRequestCount++];
    if (origin) {
        Vec3_Copy(origin, request.origin);
        request.hasOrigin = 1;
    } else {
        Vec3_Clear(request.origin);
        request.hasOrigin = 0;
    }
    request.entity = entity;
    request.entityChannel = entityChannel;
    request.handle = handle;
    request.flags = flags;
    if (handle >= 0 && handle < snd_sfxCount && !snd_sfx[handle].loadTried) S_EnsureLoaded(&snd_sfx[handle]);
}

// Both stealing passes: a channel of the same entity playing the same sound
// is taken at once; otherwise the oldest channel taken before `oldest` that
// is neither the listener's nor on entity channel 7 (of the same entity in
// the first pass, of any entity in the second).
mixChannel_t *StealChannel(int entity, const sfx_t *sfx, int oldest) {
    // The single-player program steals while its last free channel waits
    // on the free list: only channels that play are taken over.
    mixChannel_t *candidate = nullptr;
    for (mixChannel_t &ch : snd_channels) {
        if (zaln::kIsSinglePlayer && !ch.sound) continue;
        if (ch.entity == entity && ch.sound == sfx) return &ch;
        if (ch.entity != snd_listenerEntity && ch.entity == entity && ch.takenMs < oldest && ch.entityChannel != 7) {
            candidate = &ch;
            oldest = ch.takenMs;
        }
    }
    if (candidate) return candidate;
    for (mixChannel_t &ch : snd_channels) {
        if (zaln::kIsSinglePlayer && !ch.sound) continue;
        if (ch.entity != snd_listenerEntity && ch.takenMs < oldest && ch.entityChannel != 7) {
            candidate = &ch;
            oldest = ch.takenMs;
        }
    }
    return candidate;
}

}  // namespace

void S_InitChannelFreeList() {
    std::memset(snd_channels, 0, sizeof(snd_channels));
    for (int i = SND_MAX_CHANNELS - 1; i > 0; i--) snd_channels[i].link = &snd_channels[i - 1];
    freeHead = &snd_channels[SND_MAX_CHANNELS - 1];
    freeTail = &snd_channels[0];
    Com_PrintDevMessage("Channel memory manager started\n");
}

void S_QueueStartSound(const vec3_t origin, int entityNum, int channel, int sfx) {
    S_QueueStartSoundFlags(origin, entityNum, channel, sfx, 0);
}

void S_QueueStartSoundFlags(const vec3_t origin, int entityNum, int channel, int sfx, int flags) {
    if (!snd_started || snd_muted) return;
    Queue(origin, entityNum, channel, sfx, flags);
}

void S_StartLocalSound(int sfx, int channel) {
    if (!snd_started || snd_muted) return;
    if (sfx < 0 || sfx >= snd_sfxCount) {
        Com_PrintDevMessage("^3S_StartLocalSound: handle %i out of range\n", sfx);
        return;
    }
    Queue(nullptr, snd_listenerEntity, channel, sfx, 0);
}

void S_ForgetStartRequests() { startRequestCount = 0; }

void S_RunStartRequests() {
    // The queue is emptied first: a request that raises an error must not
    // be met again in the next frame.
    soundStartRequest_t requests[SND_MAX_START_REQUESTS];
    const int count = startRequestCount;
    std::memcpy(requests, startRequests, sizeof(requests[0]) * static_cast<size_t>(count));
    startRequestCount = 0;
    for (int i = 0; i < count; i++) {
        const soundStartRequest_t &r = requests[i];
        S_StartSound(r.hasOrigin ? r.origin : nullptr, r.entity, r.entityChannel, r.handle, r.flags);
    }
}

void S_StartSound(const vec3_t origin, int entity, int entityChannel, int handle, int flags) {
    if (!snd_started || snd_muted) return;
    if (!origin && (entity < 0 || entity >= SND_MAX_ENTITIES))
        Com_RaiseError(ERRLVL_DROP, "S_StartSound: bad entitynum %i", entity);
    if (handle < 0 || handle >= snd_sfxCount) {
        Com_PrintDevMessage("^3S_StartSound: handle %i out of range\n", handle);
        return;
    }
    sfx_t *sfx = &snd_sfx[handle];
    if (s_show->integer == 1) Com_PrintMessage("%i : %s\n", snd_paintedTime, sfx->name);

    const int now = Sys_Milliseconds();
    sfx->lastUseMs = now;
    if (entity >= 0 && entityChannel != 0) S_CloseTrackOf(entity, entityChannel);

    for (mixChannel_t &ch : snd_channels) {
        if (!ch.sound || ch.entity != entity || ch.entityChannel != entityChannel) continue;
        // A client entity of the single-player program holds one sound on
        // each entity channel but 0 and 2.
        const bool oneSoundPerChannel =
            zaln::kIsSinglePlayer && entity < 128 && entityChannel != 0 && entityChannel != 2;
        const bool cut = (flags & SSF_CUT_ALL) ||
                         (!(ch.startFlags & SSF_NEVER_CUT) &&
                          (oneSoundPerChannel || (ch.startFlags & SSF_YIELD_ANY) ||
                           ((flags & SSF_CUT_MARKED) && (ch.startFlags & SSF_YIELD_ON_REQUEST))));
        if (cut) FreeChannel(&ch);
    }

    mixChannel_t *ch = nullptr;
    for (mixChannel_t &c : snd_channels) {
        if (c.sound == sfx && c.entity == entity && c.entityChannel == entityChannel &&
            !(c.startFlags & SSF_NEVER_CUT) && (!zaln::kIsSinglePlayer || entityChannel != 0)) {
            ch = &c;
            break;
        }
    }
    if (!ch) {
        ch = TakeFreeChannel();
        if (ch) ch->takenMs = now;
    }
    if (!ch) {
        ch = StealChannel(entity, sfx, sfx->lastUseMs);
        // Every busy channel is the listener's, on entity channel 7 or newer
        // than this sound: the start is dropped.
        if (!ch) return;
        ch->takenMs = sfx->lastUseMs;
    }

    if (origin) {
        Vec3_Copy(origin, ch->position);
        ch->positionFixed = 1;
    } else {
        ch->positionFixed = 0;
    }
    ch->startFlags = flags;
    ch->entity = entity;
    ch->entityChannel = entityChannel;
    ch->sound = sfx;
    ch->volumeMaster = 127;
    S_ComputeStereoVolumes(origin ? ch->position : snd_entityOrigins[entity], 127, &ch->volumeLeft,
                           &ch->volumeRight, SND_DEFAULT_RANGE);
    ch->firstSampleTime = SND_NOT_PLACED;
}

void S_RetireFinishedChannels() {
    for (mixChannel_t &ch : snd_channels) {
        if (!ch.sound) continue;
        if (ch.firstSampleTime == SND_NOT_PLACED)
            ch.firstSampleTime = snd_paintedTime;
        else if (static_cast<int64_t>(ch.firstSampleTime) + ch.sound->sampleCount <= snd_paintedTime)
            FreeChannel(&ch);
    }
}

void S_SetListener(int entityNum, const vec3_t origin, const vec3_t axis[3], int flag) {
    (void)flag;
    if (!snd_started || snd_muted) return;
    snd_listenerEntity = entityNum;
    Vec3_Copy(origin, snd_listenerOrigin);
    for (int i = 0; i < 3; i++) Vec3_Copy(axis[i], snd_listenerAxis[i]);
}

void S_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    if (entityNum < 0 || entityNum >= SND_MAX_ENTITIES)
        Com_RaiseError(ERRLVL_DROP, "S_UpdateEntityPosition: bad entitynum %i", entityNum);
    Vec3_Copy(origin, snd_entityOrigins[entityNum]);
}

void S_ComputeStereoVolumes(const vec3_t origin, int master, int *left, int *right, float range) {
    if (!(range > 0.0f)) range = SND_DEFAULT_RANGE;
    vec3_t v;
    Vec3_Subtract(origin, snd_listenerOrigin, v);
    float d = Vec3_Length(v);
    if (d > 0.0f) Vec3_Scale(v, 1.0f / d, v);
    d -= 0.064f * range;
    if (!(d > 0.0f)) d = 0.0f;
    if (d != 0.0f) d /= range;
    const float s = Vec3_Dot(v, snd_listenerAxis[1]);
    float leftScale = (1.0f + s) * 0.5f, rightScale = (1.0f - s) * 0.5f;
    if (leftScale < 0.0f) leftScale = 0.0f;
    if (rightScale < 0.0f) rightScale = 0.0f;
    *left = ScaledVolume(leftScale, d, master);
    *right = ScaledVolume(rightScale, d, master);
}

void S_RespatializeChannels() {
    for (mixChannel_t &ch : snd_channels) {
        if (!ch.sound) continue;
        if (ch.entity == snd_listenerEntity) {
            ch.volumeLeft = ch.volumeRight = ch.volumeMaster;
            continue;
        }
        const float *origin = ch.positionFixed ? ch.position
                              : (ch.entity >= 0 && ch.entity < SND_MAX_ENTITIES) ? snd_entityOrigins[ch.entity]
                                                                                 : ch.position;
        S_ComputeStereoVolumes(origin, ch.volumeMaster, &ch.volumeLeft, &ch.volumeRight, SND_DEFAULT_RANGE);
    }
}

// ---------------------------------------------------------------------------
// Halt, flush and mute.

namespace {
void RequestClear() {
    if (!snd_frameRan) return;
    snd_frameRan = 0;
    snd_clearPending = 1;
    if (snd_muted) return;
    S_FrameUpdate();
}
}  // namespace

void S_StopAllChannels() {
    for (mixChannel_t &ch : snd_channels)
        if (ch.sound) FreeChannel(&ch);
}

void S_HaltAllSounds() {
    if constexpr (zaln::kIsSinglePlayer) {
        S_HaltStreamsAndClear();
        return;
    }
    if (!snd_started) return;
    for (streamTrack_t &track : snd_tracks) track.closeRequested = 1;
    RequestClear();
}

void S_FlushDeviceBuffer() {
    if (!snd_started) return;
    RequestClear();
}

void S_MuteAndStop() {
    S_HaltAllSounds();
    snd_muted = 1;
}
