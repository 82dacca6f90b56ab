/*
 * Builds WAV files in memory, writes them to disk and synthesizes the sample game's sounds.
 * Samples become little-endian bytes, are wrapped in a format and a data chunk, and WAV_Encode
 * lays the chunks out behind the RIFF header. Lengths are worked out only there, so a caller can
 * alter a WavFile's chunks or declared lengths until then.
 */
#include "tools/wav_writer.h"

#include <cmath>
#include <cstdio>

namespace zaln::tools {

namespace {

void Put16(std::vector<uint8_t> &out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}
// Writes the low four bytes and drops the rest, so a declared length of -2 comes out as FE FF FF
// FF.
void Put32(std::vector<uint8_t> &out, int64_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}
// A tag takes exactly four bytes: shorter ones are padded with spaces, longer ones cut.
void PutTag(std::vector<uint8_t> &out, const std::string &tag) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(i < static_cast<int>(tag.size()) ? tag[i] : ' '));
}

const double kPi = 3.14159265358979323846;

}  // namespace

std::vector<uint8_t> WAV_FmtBody(int format, int channels, int rate, int bitsPerSample, int extraBytes) {
    std::vector<uint8_t> body;
    // Bytes per frame over all channels: 16-bit stereo gives 4, and at 22050 Hz that makes 88200
    // bytes per second.
    const int blockAlign = channels * bitsPerSample / 8;
    Put16(body, format);
    Put16(body, channels);
    Put32(body, rate);
    Put32(body, static_cast<int64_t>(rate) * blockAlign);
    Put16(body, blockAlign);
    Put16(body, bitsPerSample);
    for (int i = 0; i < extraBytes; i++) body.push_back(0);
    return body;
}

std::vector<uint8_t> WAV_Pcm16(const std::vector<int16_t> &samples) {
    std::vector<uint8_t> out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples) Put16(out, s);
    return out;
}

std::vector<uint8_t> WAV_Pcm8(const std::vector<uint8_t> &samples) { return samples; }

WavFile WAV_Pcm(int rate, int channels, int bitsPerSample, const std::vector<uint8_t> &data) {
    WavFile file;
    file.chunks.push_back({"fmt ", WAV_FmtBody(1, channels, rate, bitsPerSample), -1});
    file.chunks.push_back({"data", data, -1});
    return file;
}

WavFile WAV_Pcm16File(int rate, int channels, const std::vector<int16_t> &samples) {
    return WAV_Pcm(rate, channels, 16, WAV_Pcm16(samples));
}

std::vector<uint8_t> WAV_Encode(const WavFile &file) {
    std::vector<uint8_t> body;
    PutTag(body, file.waveTag);
    for (const WavChunk &chunk : file.chunks) {
        PutTag(body, chunk.tag);
        // Only -1 stands for the true length; other negative values are written as given. The
        // padding byte after an odd body isn't part of this length, but it does count in the RIFF
        // length.
        Put32(body, chunk.declaredLength >= 0 || chunk.declaredLength < -1 ? chunk.declaredLength
                                                                          : static_cast<int64_t>(chunk.body.size()));
        body.insert(body.end(), chunk.body.begin(), chunk.body.end());
        // Chunks start on even offsets.
        if (chunk.body.size() & 1) body.push_back(0);
    }
    std::vector<uint8_t> out;
    PutTag(out, file.riffTag);
    // Counts from the WAVE tag on, without the 8 bytes of RIFF tag and length: 36 plus the data
    // size for an ordinary PCM file with even data. Unlike in a chunk, any negative value here
    // means the true length.
    Put32(out, file.riffLength >= 0 ? file.riffLength : static_cast<int64_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool WAV_WriteFile(const std::string &path, const WavFile &file) {
    std::vector<uint8_t> bytes = WAV_Encode(file);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failure to flush at the close counts as a
    // failed write.
    return std::fclose(f) == 0 && ok;
}

std::vector<int16_t> SampleSounds_Tone(int rate, double hertz, int frames, double amplitude, int channels,
                                       double rightHertz) {
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; i++) {
        // The phase is worked out from the frame index, not summed up, so rounding errors don't
        // build up over a long tone.
        out.push_back(static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * hertz * i / rate))));
        if (channels == 2)
            out.push_back(static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * rightHertz * i / rate))));
    }
    return out;
}

std::vector<int16_t> SampleSounds_Click() {
    // Starts at full strength, so its first sample marks the onset.
    std::vector<int16_t> out;
    // The cosine begins at its peak, so the first sample is 24000; by the last, the decay of
    // exp(-5.5) leaves a strength of about 98.
    for (int i = 0; i < 441; i++)
        out.push_back(static_cast<int16_t>(std::lround(24000.0 * std::exp(-i / 80.0) * std::cos(2 * kPi * 2000.0 * i / 22050))));
    return out;
}

std::vector<SampleSound> SampleSounds_Build() {
    std::vector<SampleSound> sounds;
    sounds.push_back({"sound/sample/click.wav", WAV_Pcm16File(22050, 1, SampleSounds_Click())});

    std::vector<int16_t> door = SampleSounds_Tone(22050, 500.0, 11025, 16000.0, 1, 0.0);
    // The gain rises over 220 samples, about 10 ms, then follows a line that is at 0.98 there and
    // reaches 1/11025 on the last sample.
    for (size_t i = 0; i < door.size(); i++) {
        // A short attack and a linear fade keep the ends free of clicks.
        double envelope = i < 220 ? i / 220.0 : 1.0 - static_cast<double>(i) / door.size();
        door[i] = static_cast<int16_t>(std::lround(door[i] * envelope));
    }
    sounds.push_back({"sound/sample/door.wav", WAV_Pcm16File(22050, 1, door)});
    sounds.push_back({"sound/sample/hum.wav", WAV_Pcm16File(22050, 1, SampleSounds_Tone(22050, 200.0, 11025, 12000.0, 1, 0.0))});
    // Two seconds hold 880 whole periods on the left and 1320 on the right, so the track can
    // repeat without a jump.
    sounds.push_back({"music/sample.wav", WAV_Pcm16File(22050, 2, SampleSounds_Tone(22050, 440.0, 44100, 10000.0, 2, 660.0))});
    return sounds;
}

}  // namespace zaln::tools
