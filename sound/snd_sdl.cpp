// The SDL audio back end: a fixed 16-bit stereo device at the rate of
// s_khz, fed from a byte ring that the mixer paints on the main thread and
// the device's callback copies out on SDL's audio thread.
//
// The two threads share the ring, the read position and the pause flag. The
// position and the flag are atomics; the ring's bytes are painted only while
// the main thread holds SDL's lock of the device (between BeginPainting and
// Submit), which the callback also runs under.
#include <SDL.h>

#include <atomic>
#include <vector>

#include "sound/snd_local.h"

soundDevice_t snd_device;
const soundBackend_t snd_sdlBackend = {SndSdl_Open, SndSdl_Close, SndSdl_BeginPainting, SndSdl_Submit,
                                       SndSdl_ReadPosition};
const soundBackend_t *snd_backend = &snd_sdlBackend;

namespace {

inline constexpr int SND_MIN_RING_BYTES = 65536;

bool deviceOpen;
bool deviceLocked;
SDL_AudioDeviceID device;
std::vector<byte> ring;
int ringBytes;
std::atomic<int> readPosition;
std::atomic<bool> paused;

void QuitAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

}  // namespace

void S_SetBackend(const soundBackend_t *backend) { snd_backend = backend ? backend : &snd_sdlBackend; }

int SndSdl_Open() {
    if (deviceOpen) SndSdl_Close();

    Com_PrintMessage("Initialize audio\n");
    readPosition.store(0);
    Com_PrintMessage("...initialize SDL audio subsystem\n");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Com_PrintMessage("^1...failed\n");
        QuitAudio();
        return 0;
    }

    int rate;
    switch (s_khz->integer) {
    case 11: rate = 11025; break;
    case 22: rate = 22050; break;
    case 44: rate = 44100; break;
    case 48: rate = 48000; break;
    default:
        Com_PrintMessage("^3...unsupported value of sampling rate: s_khz = %d\n", s_khz->integer);
        Com_PrintMessage("^3...set default sampling rate to %d Hz\n", 22050);
        rate = 22050;
        break;
    }
    int period = 2;
    while (period < rate / 25) period <<= 1;

    SDL_AudioSpec desired = {};
    desired.freq = rate;
    desired.format = AUDIO_S16LSB;
    desired.channels = 2;
    desired.samples = static_cast<Uint16>(period / 4);
    desired.callback = SndSdl_AudioCallback;
    desired.userdata = nullptr;
    SDL_AudioSpec obtained = {};

    Com_PrintMessage("...open audio device\n");
    SDL_AudioDeviceID opened = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (opened == 0) {
        Com_PrintMessage("^1...failed\n");
        QuitAudio();
        return 0;
    }
    bool mismatch = false;
    if (obtained.freq != desired.freq) {
        Com_PrintMessage("^1...sampling rate mismatch: %d\n", obtained.freq);
        mismatch = true;
    }
    if (obtained.format != desired.format) {
        Com_PrintMessage("^1...format mismatch: %d\n", obtained.format);
        mismatch = true;
    }
    if (obtained.channels != desired.channels) {
        Com_PrintMessage("^1...channel count mismatch: %d\n", obtained.channels);
        mismatch = true;
    }
    if (obtained.samples != desired.samples) {
        Com_PrintMessage("^1...sample count mismatch: %d\n", obtained.samples);
        mismatch = true;
    }
    if (mismatch) {
        SDL_CloseAudioDevice(opened);
        QuitAudio();
        return 0;
    }

    ringBytes = 8 * period > SND_MIN_RING_BYTES ? 8 * period : SND_MIN_RING_BYTES;
    ring.assign(static_cast<size_t>(ringBytes), 0);
    snd_device.channels = 2;
    snd_device.sampleBits = 16;
    snd_device.samples = ringBytes / 2;
    snd_device.speed = rate;
    snd_device.submissionChunk = 1;
    snd_device.buffer = nullptr;
    device = opened;
    deviceOpen = true;
    deviceLocked = false;
    paused.store(false);
    SDL_PauseAudioDevice(device, 0);
    return 1;
}

void SndSdl_Close() {
    if (!deviceOpen) return;
    Com_PrintDevMessage("Shutting down SDL audio system\n");
    if (deviceLocked) SndSdl_Submit();
    deviceOpen = false;
    SDL_PauseAudioDevice(device, 1);
    SDL_CloseAudioDevice(device);
    QuitAudio();
    ring.clear();
    ring.shrink_to_fit();
    snd_device.buffer = nullptr;
}

void SndSdl_BeginPainting() {
    if (!deviceOpen || deviceLocked) return;
    SDL_LockAudioDevice(device);
    deviceLocked = true;
    snd_device.buffer = ring.data();
}

void SndSdl_Submit() {
    snd_device.buffer = nullptr;
    if (!deviceLocked) return;
    deviceLocked = false;
    SDL_UnlockAudioDevice(device);
}

int SndSdl_ReadPosition() {
    if (!deviceOpen) return 0;
    return readPosition.load() / snd_device.channels;
}

void SndSdl_SetPaused(int gameWindowFocused) { paused.store(gameWindowFocused == 0); }

void SndSdl_AudioCallback(void *userdata, unsigned char *stream, int length) {
    (void)userdata;
    int position = readPosition.load();
    if (paused.load()) {
        // Silence, with the position still moving, so the sound time keeps
        // in step with real time.
        std::memset(stream, 0, static_cast<size_t>(length));
        readPosition.store(static_cast<int>((static_cast<int64_t>(position) + length) % ringBytes));
        return;
    }
    while (length > 0) {
        const int n = ringBytes - position < length ? ringBytes - position : length;
        std::memcpy(stream, ring.data() + position, static_cast<size_t>(n));
        stream += n;
        length -= n;
        position = (position + n) % ringBytes;
    }
    readPosition.store(position);
}
