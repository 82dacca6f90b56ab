// The SDL back end on SDL's dummy audio driver (set for this binary by its
// CTest entry): the device description, the callback's copy out of the
// ring across its end, silence while paused, and the closed state. The
// device's own thread is held off by the device lock, which the back end
// takes while the ring is exposed.
#include <gtest/gtest.h>

#include <SDL.h>

#include "tests/sound/sound_fixture.h"

using namespace zaln::test;

namespace {

void StartOnSdl() {
    StartCoreInFolder("snd_sdl_backend");
    RunFrames(1);
    S_SetBackend(nullptr);
    S_InitSoundSystem();
    S_ResetSfxTable();
}

// Calls the callback the way the device thread does, with the lock held.
std::vector<unsigned char> Pull(int bytes) {
    std::vector<unsigned char> out(static_cast<size_t>(bytes), 0xee);
    SndSdl_AudioCallback(nullptr, out.data(), bytes);
    return out;
}

}  // namespace

TEST(SoundSdlBackend, CallbackCopiesAcrossTheRingEndAndPausesInSilence) {
    StartOnSdl();
    ASSERT_EQ(snd_started, 1) << TakeOutput();
    EXPECT_EQ(snd_device.speed, 22050);
    EXPECT_EQ(snd_device.samples, 32768);
    EXPECT_EQ(snd_device.channels, 2);

    SndSdl_BeginPainting();
    ASSERT_NE(snd_device.buffer, nullptr);
    byte *ring = snd_device.buffer;
    for (int i = 0; i < 65536; i++) ring[i] = static_cast<byte>((i & 0xff) ^ (i >> 8));
    // The device thread moves in whole buffers of 1024 bytes; half-buffer
    // pulls reach 65024.
    while (SndSdl_ReadPosition() * 2 != 65024) Pull(512);
    const std::vector<unsigned char> out = Pull(1024);
    for (int i = 0; i < 512; i++) ASSERT_EQ(out[static_cast<size_t>(i)], ring[65024 + i]) << i;
    for (int i = 0; i < 512; i++) ASSERT_EQ(out[static_cast<size_t>(512 + i)], ring[i]) << i;
    EXPECT_EQ(SndSdl_ReadPosition(), 256);

    // Focus lost: silence, and the position still moves on.
    SndSdl_SetPaused(0);
    const std::vector<unsigned char> quiet = Pull(2048);
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(SndSdl_ReadPosition(), (512 + 2048) / 2);
    SndSdl_SetPaused(1);
    EXPECT_EQ(Pull(4)[0], ring[512 + 2048]);
    SndSdl_Submit();
    EXPECT_EQ(snd_device.buffer, nullptr);

    S_ShutdownSoundSystem();
    EXPECT_EQ(SndSdl_ReadPosition(), 0);
    SndSdl_BeginPainting();
    EXPECT_EQ(snd_device.buffer, nullptr);
}
