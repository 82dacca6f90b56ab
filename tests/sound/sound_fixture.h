// The sound system on a fake audio device: its ring and read position are
// the test's, and the clock is the shim's. The connection state the sound
// system reads is the client's own, which the tests set.
#pragma once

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
inline std::filesystem::path StartSound(const char *folder, const std::string &extra = "", int speed = 22050) {
    fake.speed = speed;
    // Files of an earlier run of the same case must not be found.
    for (const char *dir : {"sound", "music"}) std::filesystem::remove_all(std::filesystem::absolute(folder) / "main" / dir);
    std::filesystem::path base = StartCoreInFolder(folder, extra);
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
