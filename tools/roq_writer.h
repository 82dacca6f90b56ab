// A RoQ cinematic writer for test films: chunk by chunk, byte for byte as
// the engine's decoder reads them, and an encoder that turns RGBA pictures
// and 16-bit samples into codebooks, VQ frames with motion blocks and DPCM
// sound chunks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zaln::tools {

inline constexpr int ROQ_ID_SIGNATURE = 0x1084;
inline constexpr int ROQ_ID_INFO = 0x1001;
inline constexpr int ROQ_ID_CODEBOOK = 0x1002;
inline constexpr int ROQ_ID_VQ = 0x1011;
inline constexpr int ROQ_ID_IGNORED = 0x1012;
inline constexpr int ROQ_ID_EMPTY = 0x1013;
inline constexpr int ROQ_ID_SOUND_MONO = 0x1020;
inline constexpr int ROQ_ID_SOUND_STEREO = 0x1021;
inline constexpr int ROQ_ID_PACKET = 0x1030;

// One chunk: header (identifier, 24-bit size, argument) and payload.
std::vector<uint8_t> RoQ_Chunk(int id, int argument, const std::vector<uint8_t> &payload);
// The 8-byte file header.
std::vector<uint8_t> RoQ_FileHeader(int frameRate);
// An info chunk's payload: width, height and two unused words.
std::vector<uint8_t> RoQ_InfoPayload(int width, int height);

// The colour a cell's luma y takes with chroma u, v in the decoder: red,
// green, blue, 255.
std::array<uint8_t, 4> RoQ_YuvToRgb(int y, int u, int v);
// The DPCM step of a sound byte.
int RoQ_SoundStep(int code);

// The 2-bit code stream of one frame: codes packed into 16-bit words, most
// significant pair first, each word placed where the decoder takes it (when
// it needs a code and the last word is used up), argument bytes between.
class RoqCodeStream {
public:
    RoqCodeStream &Code(int code);
    RoqCodeStream &Byte(int value);
    const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t wordAt_ = 0;
    int codesLeft_ = 0;
};

// A picture: width x height RGBA pixels, rows top to bottom.
struct RoqPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Sound of one frame: interleaved left/right for stereo.
struct RoqSound {
    int channels = 0;  // 0: no sound chunk, 1 mono, 2 stereo
    std::vector<int16_t> samples;
};

struct RoqFilmOptions {
    int frameRate = 30;
    int meanX = 0, meanY = 0;  // mean motion of every VQ chunk
    bool packets = false;      // wrap each frame's chunks in a packet chunk
    bool motion = true;        // look for motion copies from the previous frame
};

// A film and what the decoder must make of it.
struct RoqFilm {
    std::vector<uint8_t> bytes;
    // The frame buffer the decoder shows after each frame: the picture as
    // the codec can show it (quantised, partial quads at the edges kept).
    std::vector<RoqPicture> decoded;
    // Per frame, the 16-bit stereo samples the decoder hands on (left,
    // right, ...).
    std::vector<std::vector<int16_t>> audio;
    // How each frame was coded: 8 x 8 quads per code 0 (kept), 1 (motion),
    // 2 (block) and 3 (split).
    std::vector<std::array<int, 4>> quadCodes;
};

// Encodes pictures (all of one size) with optional sound per frame.
RoqFilm RoQ_EncodeFilm(const std::vector<RoqPicture> &pictures, const std::vector<RoqSound> &sounds,
                       const RoqFilmOptions &options = {});

// DPCM-codes one sound chunk: the argument, the payload and the samples the
// decoder will produce (stereo frames).
struct RoqSoundChunk {
    int id = 0, argument = 0;
    std::vector<uint8_t> payload;
    std::vector<int16_t> decoded;
};
RoqSoundChunk RoQ_EncodeSound(const RoqSound &sound);

bool RoQ_WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace zaln::tools
