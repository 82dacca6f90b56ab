// The sound system on a fake audio device: its ring and read position are
// the test's, and the clock is the shim's. The connection state the sound
// system reads is the client's own, which the tests set.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "client/client.h"
#include "sound/snd_local.h"
#include "tests/shim/shim.h"
#include "tools/wav_writer.h"

namespace zaln::test::sound {

// The client's connection state, disconnected until a test says otherwise.
inline int &connectionState = (cls.state = CONN_DISCONNECTED, cls.state);

struct FakeDevice {
    std::vector<byte> ring;
    int readFrame = 0;  // the frame the device plays, kept inside the ring
    int speed = 22050;
    int opens = 0, closes = 0;
    bool fails = false;
    int readFrameAfterMix = -1;  // where the device has got to when a mix ends, if set
};
inline FakeDevice fake;

inline int RingFrames() { return static_cast<int>(fake.ring.size() / 4); }

inline int FakeOpen() {
    fake.opens++;
    if (fake.fails) return 0;
    fake.ring.assign(65536, 0);
    snd_device.channels = 2;
    snd_device.samples = 32768;
    snd_device.submissionChunk = 1;
    snd_device.sampleBits = 16;
    snd_device.speed = fake.speed;
    snd_device.buffer = nullptr;
    return 1;
}
inline void FakeClose() { fake.closes++; }
inline void FakeBegin() { snd_device.buffer = fake.ring.data(); }
inline void FakeSubmit() {
    snd_device.buffer = nullptr;
    if (fake.readFrameAfterMix >= 0) fake.readFrame = fake.readFrameAfterMix;
    fake.readFrameAfterMix = -1;
}
inline int FakeReadPosition() { return fake.readFrame * 2; }
inline const soundBackend_t kFakeBackend = {FakeOpen, FakeClose, FakeBegin, FakeSubmit, FakeReadPosition};

// Starts the core in a folder of the test's own and the sound system on the
// fake device at the given rate, as the client does (start, then the first
// registration cycle). Returns the base folder.
// The sound system's settings (and developer, which tests raise for the
// warnings) back at their defaults, as an earlier test of the same binary
// may have changed them.
inline std::vector<std::string> soundSettings;
inline void ResetSoundSettings() {
    soundSettings.clear();
    Cvar_ForEachName([](const char *name) {
        const std::string setting = name;
        if (setting.rfind("s_", 0) == 0 || setting == "com_soundMegs" || setting == "developer") soundSettings.push_back(setting);
    });
    for (const std::string &name : soundSettings) Cvar_Set2(name.c_str(), nullptr, 1);
}

// The sound system's state as a fresh program holds it: no sounds in the
// table, no streams, rings, loops, entity positions or start requests, and
// no mix run yet (so the halt of the start asks for no clear, and the first
// mix paints).
inline void ForgetSoundState() {
    snd_sfxCount = 0;
    for (streamTrack_t &track : snd_tracks)
        if (track.file) S_CloseStreamFile(&track);
    std::memset(static_cast<void *>(snd_tracks), 0, sizeof(snd_tracks));
    std::memset(static_cast<void *>(snd_rawStreams), 0, sizeof(snd_rawStreams));
    snd_loopRequestCount = 0;
    snd_loopChannelCount = 0;
    std::memset(snd_entityOrigins, 0, sizeof(snd_entityOrigins));
    S_ForgetStartRequests();
    snd_frameRan = 0;
    snd_clearPending = 0;
    snd_soundTime = snd_paintedTime = snd_mixStartTime = 0;
}

// An earlier test of the same binary may have left the sound system
// running, with a table of its own sounds, mixes run, settings changed and
// the clock moved on: it is shut down, its table and mix state dropped, its
// settings reset and the clock set back to 0 (the mix paces itself by the time since its last
// mix), so every test starts as a fresh program does.
inline std::filesystem::path StartSound(const char *folder, const std::string &extra = "", int speed = 22050) {
    S_ShutdownSoundSystem();
    ForgetSoundState();
    ResetSoundSettings();
    SetTime(0);
    fake = FakeDevice{};
    fake.speed = speed;
    connectionState = CONN_DISCONNECTED;
    // Files of an earlier run of the same case must not be found.
    for (const char *dir : {"sound", "music"}) std::filesystem::remove_all(std::filesystem::absolute(folder) / "main" / dir);
    std::filesystem::path base = StartOrMoveCoreToFolder(folder, extra);
    RunFrames(1);
    S_SetBackend(&kFakeBackend);
    S_InitSoundSystem();
    S_ResetSfxTable();
    TakeOutput();
    return base;
}

// StartSound in game (connection active) with the listener, entity 0, at
// the origin facing +x.
inline std::filesystem::path StartInGame(const char *folder) {
    std::filesystem::path base = StartSound(folder);
    connectionState = CONN_ACTIVE;
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const vec3_t origin = {0, 0, 0};
    S_SetListener(0, origin, axis, 0);
    return base;
}

inline void WriteGameFile(const std::filesystem::path &base, const std::string &name, const std::vector<uint8_t> &bytes) {
    std::filesystem::path path = base / "main" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteWav(const std::filesystem::path &base, const std::string &name, const zaln::tools::WavFile &file) {
    WriteGameFile(base, name, zaln::tools::WAV_Encode(file));
}
inline void WriteMono16(const std::filesystem::path &base, const std::string &name, const std::vector<int16_t> &samples,
                        int rate = 22050) {
    WriteWav(base, name, zaln::tools::WAV_Pcm16File(rate, 1, samples));
}

// One client frame: the clock moves on by ms, the device has reached frame
// `readFrame` (inside the ring), and the sound system updates.
inline void Frame(int readFrame, int ms = 16) {
    AdvanceTime(ms);
    fake.readFrame = readFrame % RingFrames();
    S_FrameUpdate();
}

inline int RingLeft(int frame) {
    const byte *p = &fake.ring[static_cast<size_t>(frame % RingFrames()) * 4];
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
inline int RingRight(int frame) {
    const byte *p = &fake.ring[static_cast<size_t>(frame % RingFrames()) * 4 + 2];
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// What one sample of a channel writes to the ring: its paint value at
// channel volume v and mixing volume m, clamped and shifted as the transfer
// does.
inline int ExpectedOut(int sample, int volume, int mixVolume) {
    int64_t v = ((static_cast<int64_t>(sample) * volume * mixVolume) >> 8) >> 8;
    return v > 32767 ? 32767 : (v < -32768 ? -32768 : static_cast<int>(v));
}

}  // namespace zaln::test::sound
