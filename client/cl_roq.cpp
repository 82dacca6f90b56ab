// The RoQ decoder: reads a handle's stream chunk by chunk, decodes the
// vector-quantised video into two alternating RGBA frame buffers and the
// DPCM audio into 16-bit samples for the sound system.
//
// A file is outside input: every chunk is checked against the buffer it was
// read into, motion copies must come from inside the other frame buffer, the
// code stream of a frame never reads past its payload, and pictures larger
// than the frame buffers end the film.
#include <algorithm>

#include "client/cl_cin_local.h"
#include "sound/sound.h"

cinDecoder_t cinDecoder;
cinColorTables_t cinColors;
int cinMaxTextureSize = 0;
cinRawSamples_t cinRawSamples = S_RawSamples;

namespace {

inline int ReadU16(const byte *p) { return p[0] | (p[1] << 8); }

cinHandle_t &Current() { return cinHandles[cinCurrentHandle]; }

// Takes a chunk header into the handle.
void ParseChunkHeader(cinHandle_t &h, const byte *header) {
    h.chunkId = ReadU16(header);
    h.chunkSize = header[2] | (header[3] << 8) | (header[4] << 16);
    h.chunkArgument = ReadU16(header + 6);
    h.argumentHigh = static_cast<int8_t>(header[7]);
    h.argumentLow = static_cast<int8_t>(header[6]);
}

void EndOfStream(cinHandle_t &h) {
    if (h.holdAtEnd) {
        h.status = CIN_STATUS_IDLE;
    } else if (h.looping) {
        CIN_Rewind();
    } else {
        h.status = CIN_STATUS_ENDED;
    }
}

void BadChunkHeader(cinHandle_t &h) {
    Com_PrintDevMessage("roq_size>65536||roq_id==0x1084\n");
    h.status = CIN_STATUS_ENDED;
    if (h.looping) CIN_Rewind();
}

// The first info chunk: the picture size, the frame buffers' layout and
// the quad lists for that size.
void ExecuteInfo(cinHandle_t &h, const byte *payload) {
    if (h.frameCount == -1) {
        const int width = ReadU16(payload), height = ReadU16(payload + 2);
        if (width > ROQ_MAX_SIDE || height > ROQ_MAX_SIDE) {
            Com_PrintDevMessage("RoQ picture of %i by %i is larger than %i by %i\n", width, height, ROQ_MAX_SIDE,
                                ROQ_MAX_SIDE);
            h.status = CIN_STATUS_ENDED;
            return;
        }
        h.width = width;
        h.height = height;
        h.bytesPerRow = width * 4;
        h.frameSize = h.bytesPerRow * height;
        h.motionBase[0] = h.frameSize;
        h.motionBase[1] = -h.frameSize;
        h.drawWidth = width;
        h.drawHeight = height;
        if (cinMaxTextureSize > 0 && cinMaxTextureSize <= 256) {
            h.drawWidth = std::min(h.drawWidth, 256);
            h.drawHeight = std::min(h.drawHeight, 256);
        }
        if (cinDecoder.quadWidth != width || cinDecoder.quadHeight != height) {
            cinDecoder.quadCount = 0;
            for (int y = 0; y < height; y += 16) {
                for (int x = 0; x < width; x += 16) {
                    CIN_SubdivideQuad(x, y, 8, 0, 0);
                    CIN_SubdivideQuad(x + 8, y, 8, 0, 0);
                    CIN_SubdivideQuad(x, y + 8, 8, 0, 0);
                    CIN_SubdivideQuad(x + 8, y + 8, 8, 0, 0);
                }
            }
            cinDecoder.quadWidth = width;
            cinDecoder.quadHeight = height;
        }
        h.startTime = h.lastTime = CIN_Clock();
    }
    if (h.frameCount != 1) h.frameCount = 0;
}

void ExecuteVideo(cinHandle_t &h, const byte *payload) {
    const int odd = h.frameCount & 1;
    byte *buffer = cinDecoder.frames + (odd ? h.frameSize : 0);
    CIN_BuildMotionOffsets(h.argumentHigh, h.argumentLow);
    CIN_BlitVqBlocks(buffer, payload, h.chunkSize);
    h.frame = buffer;
    if (h.frameCount == 0) std::memcpy(cinDecoder.frames + h.frameSize, cinDecoder.frames, h.frameSize);
    h.frameCount++;
    h.dirty = 1;
}

// Audio goes to the sound system in pieces that fit the decode buffer: a
// mono payload may hold up to 65536 frames.
void ExecuteSound(const cinHandle_t &h, const byte *payload) {
    static int16_t samples[ROQ_AUDIO_VALUES];
    const int bytesPerFrame = h.chunkId == ROQCHUNK_SOUND_STEREO ? 2 : 1;
    const int pieceBytes = ROQ_AUDIO_VALUES / 2 * bytesPerFrame;
    roqAudioState_t state;
    CIN_StartAudio(&state, h.chunkId, h.chunkArgument);
    const int usable = h.chunkSize - h.chunkSize % bytesPerFrame;
    for (int at = 0; at < usable; at += pieceBytes) {
        const int frames = CIN_DecodeAudio(&state, h.chunkId, payload + at, std::min(pieceBytes, usable - at), samples);
        cinRawSamples(frames, ROQ_AUDIO_RATE, 2, 2, reinterpret_cast<const byte *>(samples), 1.0f, 1.0f, 0);
    }
}

void ExecuteChunk(cinHandle_t &h, const byte *payload) {
    switch (h.chunkId) {
    case ROQCHUNK_INFO: ExecuteInfo(h, payload); break;
    case ROQCHUNK_CODEBOOK: CIN_DecodeCodebook(payload, h.chunkArgument); break;
    case ROQCHUNK_VQ: ExecuteVideo(h, payload); break;
    case ROQCHUNK_IGNORED: break;
    case ROQCHUNK_EMPTY: h.chunkSize = 0; break;
    case ROQCHUNK_SOUND_MONO:
    case ROQCHUNK_SOUND_STEREO:
        if constexpr (zaln::kIsSinglePlayer) {
            // Stereo sound ahead of the film's first picture starts the
            // film's sound stream at the sound time, so picture and sound
            // begin together.
            if (h.chunkId == ROQCHUNK_SOUND_STEREO && h.frameCount == -1) {
                S_FrameUpdate();
                Com_PrintDevMessage("S_Update: Setting rawend to %i\n", S_SoundTime());
                S_RestartRawStreamAtSoundTime(0);
            }
        }
        if (!h.silent) {
            ExecuteSound(h, payload);
            h.soundStarted = 1;
            // The single-player program mixes the film's new sound at once:
            // it then starts at the first frame the mixer may still change,
            // with the picture decoded beside it, rather than wherever the
            // next frame's mix begins.
            if constexpr (zaln::kIsSinglePlayer) S_FrameUpdate();
        }
        break;
    case ROQCHUNK_PACKET:
        h.packetCount = h.chunkArgument;
        h.chunkSize = 0;
        break;
    default: h.status = CIN_STATUS_ENDED; break;
    }
}

// Copies a size x size block inside the frame block, row by row.
void CopyBlock(byte *destination, const byte *source, int size, int bytesPerRow) {
    for (int row = 0; row < size; row++) {
        std::memcpy(destination + row * bytesPerRow, source + row * bytesPerRow, size * 4);
    }
}

// Reader of a frame's code stream: 2-bit codes from 16-bit words, most
// significant pair first, and argument bytes in between. Reads past the
// payload fail.
struct codeStream_t {
    const byte *data;
    int size, at;
    unsigned word;
    int codesLeft;

    bool Code(int *code) {
        if (codesLeft == 0) {
            if (at + 2 > size) return false;
            word = static_cast<unsigned>(ReadU16(data + at));
            at += 2;
            codesLeft = 8;
        }
        codesLeft--;
        *code = (word >> (2 * codesLeft)) & 3;
        return true;
    }
    bool Byte(int *value) {
        if (at >= size) return false;
        *value = data[at++];
        return true;
    }
};

}  // namespace

void CIN_ClearDecoder() {
    std::memset(&cinDecoder, 0, sizeof cinDecoder);
    cinDecoder.owner = -1;
}

void CIN_InitColorTables() {
    for (int i = 0; i < 256; i++) {
        const float t = static_cast<float>(2 * i - 255);
        cinColors.yy[i] = (i << 6) | (i >> 2);
        cinColors.ub[i] = static_cast<int>(t * 57.204f + 32.0f);
        cinColors.ug[i] = static_cast<int>(-(t * 11.51248f));
        cinColors.vr[i] = static_cast<int>(t * 45.364f + 32.0f);
        cinColors.vg[i] = static_cast<int>(32.0f - t * 23.35248f);
        cinColors.step[i] = static_cast<int16_t>(i < 128 ? i * i : -((i - 128) * (i - 128)));
    }
}

void CIN_YuvToRgb(int y, int u, int v, byte out[4]) {
    const int luma = cinColors.yy[y];
    const auto clamp = [](int value) { return static_cast<byte>(std::clamp(value >> 6, 0, 255)); };
    out[0] = clamp(luma + cinColors.vr[v]);
    out[1] = clamp(luma + cinColors.ug[u] + cinColors.vg[v]);
    out[2] = clamp(luma + cinColors.ub[u]);
    out[3] = 255;
}

void CIN_InitFromHeader(const byte header[16]) {
    cinHandle_t &h = Current();
    h.startTime = h.lastTime = CIN_Clock();
    h.headerFrameRate = ReadU16(header + 6);
    if (h.headerFrameRate == 0) h.headerFrameRate = 30;
    h.frameCount = -1;
    h.packetCount = 0;
    ParseChunkHeader(h, header + ROQ_FILE_HEADER);
    // Just past the first chunk's payload: the end of what the next read
    // takes from the file, less the header that follows it.
    h.bytesPlayed = ROQ_FILE_HEADER + ROQ_CHUNK_HEADER + h.chunkSize;
}

void CIN_ReadChunk() {
    cinHandle_t &h = Current();
    if (h.chunkSize > ROQ_MAX_PAYLOAD || h.chunkId == ROQ_SIGNATURE) {
        BadChunkHeader(h);  // the first header, taken from the file header
        return;
    }
    // The chunk about to be read lies partly past the end of the file.
    if (h.bytesPlayed > h.fileSize) {
        EndOfStream(h);
        return;
    }
    // A short read at the end of the file leaves older bytes behind; the
    // header parsed from them is checked like any other.
    const int filled = h.chunkSize + ROQ_CHUNK_HEADER;
    FS_Read(cinDecoder.chunk, filled, h.file);
    int payload = 0;
    for (;;) {
        ExecuteChunk(h, cinDecoder.chunk + payload);
        // The last chunk of the file has run, unless a packet's chunks are
        // still waiting in the buffer.
        if (h.bytesPlayed >= h.fileSize && (h.packetCount == 0 || h.status == CIN_STATUS_ENDED)) {
            EndOfStream(h);
            return;
        }
        const int header = payload + h.chunkSize;
        if (header + ROQ_CHUNK_HEADER > filled) {
            BadChunkHeader(h);
            return;
        }
        ParseChunkHeader(h, cinDecoder.chunk + header);
        if (h.chunkSize > ROQ_MAX_PAYLOAD || h.chunkId == ROQ_SIGNATURE) {
            BadChunkHeader(h);
            return;
        }
        if (h.packetCount != 0 && h.status != CIN_STATUS_ENDED) {
            // A chunk of the packet: its payload must lie in what was read.
            if (header + ROQ_CHUNK_HEADER + h.chunkSize > filled) {
                BadChunkHeader(h);
                return;
            }
            h.packetCount--;
            payload = header + ROQ_CHUNK_HEADER;
            continue;
        }
        h.bytesPlayed += h.chunkSize + ROQ_CHUNK_HEADER;
        return;
    }
}

void CIN_Rewind() {
    cinHandle_t &h = Current();
    if (h.file) FS_CloseHandle(h.file);
    h.file = 0;
    byte header[16];
    const int length = h.fileName[0] ? FS_FOpenFileRead(h.fileName, &h.file, 1) : -1;
    if (length < 16 || FS_Read(header, 16, h.file) != 16) {
        // The file went away or shrank under a looping film.
        if (h.file) FS_CloseHandle(h.file);
        h.file = 0;
        h.status = CIN_STATUS_ENDED;
        return;
    }
    h.fileSize = length;
    CIN_InitFromHeader(header);
    h.status = CIN_STATUS_LOOPED;
}

void CIN_DecodeCodebook(const byte *payload, int argument) {
    int cells = 256, blocks = 256;
    if (argument != 0) {
        cells = (argument >> 8) & 0xFF;
        if (cells == 0) cells = 256;
        blocks = argument & 0xFF;
    }
    for (int c = 0; c < cells; c++, payload += 6) {
        for (int k = 0; k < 4; k++) CIN_YuvToRgb(payload[k], payload[4], payload[5], &cinDecoder.cells[c][k * 4]);
    }
    for (int b = 0; b < blocks; b++, payload += 4) {
        byte *block = cinDecoder.blocks4[b];
        for (int quarter = 0; quarter < 4; quarter++) {
            const byte *cell = cinDecoder.cells[payload[quarter]];
            const int x = (quarter & 1) * 2, y = (quarter >> 1) * 2;
            for (int row = 0; row < 2; row++) std::memcpy(block + ((y + row) * 4 + x) * 4, cell + row * 8, 8);
        }
        byte *doubled = cinDecoder.blocks8[b];
        for (int row = 0; row < 8; row++) {
            for (int col = 0; col < 8; col++) {
                std::memcpy(doubled + (row * 8 + col) * 4, block + ((row / 2) * 4 + col / 2) * 4, 4);
            }
        }
    }
}

void CIN_BuildMotionOffsets(int meanX, int meanY) {
    const cinHandle_t &h = Current();
    const int base = h.motionBase[h.frameCount & 1];
    int pixelStep = 4, rowStep = h.bytesPerRow;
    if (h.width == 4 * h.height) {
        pixelStep *= 2;
        rowStep *= 2;
    }
    for (int i = 0; i < 16; i++) {
        for (int j = 0; j < 16; j++) {
            cinDecoder.motion[16 * i + j] = base - (meanX - 8 + i) * pixelStep - (meanY - 8 + j) * rowStep;
        }
    }
}

void CIN_SubdivideQuad(int x, int y, int size, int xOffset, int yOffset) {
    const cinHandle_t &h = Current();
    if (x < 0 || y < 0 || x + size > h.width || y + size > h.height || size > 8) return;
    if (cinDecoder.quadCount >= ROQ_QUAD_LIST) return;
    cinDecoder.quads[cinDecoder.quadCount++] = (y + yOffset) * h.bytesPerRow + (x + xOffset) * 4;
    if (size == 8) {
        CIN_SubdivideQuad(x, y, 4, xOffset, yOffset);
        CIN_SubdivideQuad(x + 4, y, 4, xOffset, yOffset);
        CIN_SubdivideQuad(x, y + 4, 4, xOffset, yOffset);
        CIN_SubdivideQuad(x + 4, y + 4, 4, xOffset, yOffset);
    }
}

void CIN_BlitVqBlocks(byte *buffer, const byte *payload, int size) {
    const cinHandle_t &h = Current();
    const int bytesPerRow = h.bytesPerRow;
    // The other buffer is the only place motion copies may read from;
    // offsets are from the start of the frame block.
    const int decoding = static_cast<int>(buffer - cinDecoder.frames);
    const int otherStart = decoding == 0 ? h.frameSize : 0;
    const int otherEnd = otherStart + h.frameSize;
    const auto motionCopy = [&](int destination, int index, int blockSize) {
        const int source = destination + cinDecoder.motion[index];
        if (source < otherStart || source + (blockSize - 1) * bytesPerRow + blockSize * 4 > otherEnd) return;
        CopyBlock(cinDecoder.frames + destination, cinDecoder.frames + source, blockSize, bytesPerRow);
    };
    const auto drawBlock = [&](byte *destination, const byte *block, int blockSize) {
        for (int row = 0; row < blockSize; row++) {
            std::memcpy(destination + row * bytesPerRow, block + row * blockSize * 4, blockSize * 4);
        }
    };

    codeStream_t stream{payload, size, 0, 0, 0};
    int code, value;
    for (int q = 0; q + 4 < cinDecoder.quadCount; q += 5) {
        const int quadAt = decoding + cinDecoder.quads[q];
        byte *quad = cinDecoder.frames + quadAt;
        if (!stream.Code(&code)) return;
        switch (code) {
        case 0: break;
        case 1:
            if (!stream.Byte(&value)) return;
            motionCopy(quadAt, value, 8);
            break;
        case 2:
            if (!stream.Byte(&value)) return;
            drawBlock(quad, cinDecoder.blocks8[value], 8);
            break;
        case 3:
            for (int k = 1; k <= 4; k++) {
                const int smallAt = decoding + cinDecoder.quads[q + k];
                byte *small = cinDecoder.frames + smallAt;
                if (!stream.Code(&code)) return;
                if (code == 0) continue;
                if (code == 1 || code == 2) {
                    if (!stream.Byte(&value)) return;
                    if (code == 1) {
                        motionCopy(smallAt, value, 4);
                    } else {
                        drawBlock(small, cinDecoder.blocks4[value], 4);
                    }
                    continue;
                }
                int cells[4];
                for (int &cell : cells) {
                    if (!stream.Byte(&cell)) return;
                }
                for (int quarter = 0; quarter < 4; quarter++) {
                    drawBlock(small + (quarter >> 1) * 2 * bytesPerRow + (quarter & 1) * 8,
                              cinDecoder.cells[cells[quarter]], 2);
                }
            }
            break;
        }
    }
}

void CIN_StartAudio(roqAudioState_t *state, int chunkId, int argument) {
    if (chunkId == ROQCHUNK_SOUND_STEREO) {
        state->left = static_cast<int16_t>(argument & 0xFF00);
        state->right = static_cast<int16_t>((argument << 8) & 0xFFFF);
    } else {
        state->left = state->right = static_cast<int16_t>(argument);
    }
}

int CIN_DecodeAudio(roqAudioState_t *state, int chunkId, const byte *payload, int bytes, int16_t *out) {
    if (chunkId == ROQCHUNK_SOUND_STEREO) {
        const int frames = bytes / 2;
        for (int f = 0; f < frames; f++) {
            state->left = static_cast<int16_t>(state->left + cinColors.step[payload[2 * f]]);
            state->right = static_cast<int16_t>(state->right + cinColors.step[payload[2 * f + 1]]);
            out[2 * f] = static_cast<int16_t>(state->left);
            out[2 * f + 1] = static_cast<int16_t>(state->right);
        }
        return frames;
    }
    for (int f = 0; f < bytes; f++) {
        state->left = static_cast<int16_t>(state->left + cinColors.step[payload[f]]);
        out[2 * f] = out[2 * f + 1] = static_cast<int16_t>(state->left);
    }
    return bytes;
}
