// WAV files of any shape, byte for byte: format, rate, width, channels, the
// order and length of the chunks, and lengths that lie about what follows.
// The sample game's sounds and the sound tests' fixtures are written here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zaln::tools {

// One RIFF sub-chunk. A declared length of -1 writes the body's true length;
// any other value is written as it is (a lying length), the body unchanged.
struct WavChunk {
    std::string tag;  // four characters
    std::vector<uint8_t> body;
    int64_t declaredLength = -1;
};

struct WavFile {
    std::vector<WavChunk> chunks;  // in file order
    int64_t riffLength = -1;       // -1: the true length
    std::string riffTag = "RIFF";
    std::string waveTag = "WAVE";
};

// The 16 bytes of a "fmt " body, followed by extra bytes (an 18-byte fmt has
// two); bytes per second and block alignment follow from the others.
std::vector<uint8_t> WAV_FmtBody(int format, int channels, int rate, int bitsPerSample, int extraBytes = 0);
// Interleaved samples as little-endian 16-bit data, or as 8-bit data
// (already unsigned, 0..255).
std::vector<uint8_t> WAV_Pcm16(const std::vector<int16_t> &samples);
std::vector<uint8_t> WAV_Pcm8(const std::vector<uint8_t> &samples);

// An ordinary PCM file: "fmt " then "data".
WavFile WAV_Pcm(int rate, int channels, int bitsPerSample, const std::vector<uint8_t> &data);
WavFile WAV_Pcm16File(int rate, int channels, const std::vector<int16_t> &samples);

std::vector<uint8_t> WAV_Encode(const WavFile &file);
bool WAV_WriteFile(const std::string &path, const WavFile &file);

// The sample game's sounds.
struct SampleSound {
    const char *path;  // game-relative
    WavFile file;
};
// click (a 2 kHz burst of 20 ms), door (500 Hz, 0.5 s), hum (a loop of
// exactly 100 periods of 200 Hz) and the music (22050 Hz stereo, 440 Hz on
// the left and 660 Hz on the right).
std::vector<SampleSound> SampleSounds_Build();
std::vector<int16_t> SampleSounds_Click();
std::vector<int16_t> SampleSounds_Tone(int rate, double hertz, int frames, double amplitude, int channels,
                                       double rightHertz);

}  // namespace zaln::tools
