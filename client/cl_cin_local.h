// RoQ cinematics inside the client: the handles of the player and the
// shared decoder that turns a handle's stream into RGBA frames and samples.
//
// Sixteen handles may be open at once, but there is only one decoder: it
// belongs to one handle's stream at a time, and a handle that finds another
// stream loaded starts its own again from the beginning. Main thread only.
#pragma once

#include "common/common.h"

// ---------------------------------------------------------------------------
// File format (little-endian throughout)

inline constexpr int ROQ_SIGNATURE = 0x1084;
inline constexpr int ROQ_FILE_HEADER = 8;
inline constexpr int ROQ_CHUNK_HEADER = 8;

inline constexpr int ROQCHUNK_INFO = 0x1001;
inline constexpr int ROQCHUNK_CODEBOOK = 0x1002;
inline constexpr int ROQCHUNK_VQ = 0x1011;
inline constexpr int ROQCHUNK_IGNORED = 0x1012;
inline constexpr int ROQCHUNK_EMPTY = 0x1013;
inline constexpr int ROQCHUNK_SOUND_MONO = 0x1020;
inline constexpr int ROQCHUNK_SOUND_STEREO = 0x1021;
inline constexpr int ROQCHUNK_PACKET = 0x1030;

// Decoder limits.
inline constexpr int ROQ_MAX_PAYLOAD = 65536;     // one chunk's payload
inline constexpr int ROQ_MAX_SIDE = 512;          // picture width and height
inline constexpr int ROQ_QUAD_LIST = 32768;       // entries of each quad list
inline constexpr int ROQ_AUDIO_VALUES = 32768;    // 16-bit values of one hand-over to the sound system
inline constexpr int ROQ_AUDIO_RATE = 22050;
inline constexpr int ROQ_CODEBOOK_SIZE = 256;     // cells and blocks of a codebook
// A codebook chunk may claim more cells and blocks than its payload holds;
// the chunk buffer is this much longer, zero-filled, so such a read stays
// inside it.
inline constexpr int ROQ_CHUNK_SLACK = ROQ_CODEBOOK_SIZE * 6 + ROQ_CODEBOOK_SIZE * 4;

// ---------------------------------------------------------------------------
// Handles

inline constexpr int CIN_MAX_HANDLES = 16;
inline constexpr int CIN_MAX_NAME = 256;
inline constexpr int CIN_FRAME_MS_DIVISOR = 100;   // target frame = ms * 3 / 100: 30 frames a second

enum cinStatus_t {
    CIN_STATUS_IDLE = 0,
    CIN_STATUS_PLAYING = 1,
    CIN_STATUS_ENDED = 2,
    CIN_STATUS_LOOPED = 5,
};

// Bits of the play flags that modules and the command pass.
inline constexpr int CIN_FULLSCREEN = 1;
inline constexpr int CIN_LOOP = 2;
inline constexpr int CIN_HOLD = 4;
inline constexpr int CIN_SILENT = 8;
inline constexpr int CIN_SHADER = 16;
// The single-player program's letterbox: a 640 x 270 picture between black
// bars.
inline constexpr int CIN_LETTERBOX = 0x20;

struct cinHandle_t {
    char fileName[CIN_MAX_NAME];  // empty: the handle is free
    int width, height;            // picture size
    int rectX, rectY, rectWidth, rectHeight;  // on the 640 x 480 virtual screen
    int looping, holdAtEnd, dirty, fullscreen, silent, shader;
    fsHandle_t file;
    cinStatus_t status;
    unsigned int startTime, lastTime;
    int targetFrame;

    // The stream's reading state.
    int bytesPlayed;    // file offset just past the payload of the chunk read next
    int fileSize;
    int chunkSize;
    int chunkId;
    int chunkArgument;
    int argumentHigh, argumentLow;  // the argument's two bytes as signed values
    int packetCount;                // chunks of the current packet still to run
    int frameCount;                 // -1 until the first info chunk
    int bytesPerRow;
    int frameSize;
    int motionBase[2];              // even frames read from B (+frame size), odd from A (-frame size)
    int headerFrameRate;
    // The single-player program's: black bars above and below the picture,
    // and whether sound of the film has gone to the sound system (whose
    // position then paces the film).
    int letterbox;
    int soundStarted;
    // Once the file is over, the cinematic clock's time until which the last
    // picture stays up while the film's sound still plays (0: not waiting).
    unsigned int soundTailUntil;

    int wallPlay;       // surface videos: see CIN_UploadFrame
    const byte *frame;  // the latest decoded frame, null until the first
    int drawWidth, drawHeight;
};

extern cinHandle_t cinHandles[CIN_MAX_HANDLES];
// The handle being worked on (-1 for none).
extern int cinCurrentHandle;

// ---------------------------------------------------------------------------
// The decoder

// The picture data of the one decoder.
struct cinDecoder_t {
    // Frame buffers A and B: B starts one frame size after A.
    byte frames[2 * ROQ_MAX_SIDE * ROQ_MAX_SIDE * 4];
    // One payload, the following chunk header, and the codebook slack.
    byte chunk[ROQ_MAX_PAYLOAD + ROQ_CHUNK_HEADER + ROQ_CHUNK_SLACK];
    byte cells[ROQ_CODEBOOK_SIZE][2 * 2 * 4];
    byte blocks4[ROQ_CODEBOOK_SIZE][4 * 4 * 4];
    byte blocks8[ROQ_CODEBOOK_SIZE][8 * 8 * 4];
    // Byte offsets of the quads from the start of the buffer being decoded
    // (the same for A and B), in decoding order: per 8 x 8 quad, the quad
    // followed by its four 4 x 4 quads.
    int quads[ROQ_QUAD_LIST];
    int quadCount;
    int motion[256];
    int quadWidth, quadHeight;  // the picture size the quad lists were built for
    int owner;                  // the handle whose stream this is, -1 for none
};

extern cinDecoder_t cinDecoder;

// Colour and audio tables, built by CIN_InitColorTables.
struct cinColorTables_t {
    int yy[256], ub[256], ug[256], vr[256], vg[256];
    int16_t step[256];
};
extern cinColorTables_t cinColors;

// The renderer's largest texture side, from its configuration record (0
// until a renderer reports one: no limit then). Videos drawn by a renderer
// whose limit is 256 or less are drawn at most 256 x 256.
extern int cinMaxTextureSize;

// Where decoded samples go: S_RawSamples unless a test records them.
typedef void (*cinRawSamples_t)(int frames, int rate, int width, int channels, const byte *data,
                                float leftVolume, float rightVolume, int stream);
extern cinRawSamples_t cinRawSamples;

// The cinematic clock: the client's time-scaled milliseconds scaled once
// more by timescale.
unsigned int CIN_Clock();

// Empties the decoder (at every start of a cinematic).
void CIN_ClearDecoder();
void CIN_InitColorTables();
// red, green, blue, 255
void CIN_YuvToRgb(int y, int u, int v, byte out[4]);
// Takes the 16 bytes just read (file header and first chunk header) into
// the current handle.
void CIN_InitFromHeader(const byte header[16]);
void CIN_ReadChunk();
void CIN_Rewind();
void CIN_DecodeCodebook(const byte *payload, int argument);
void CIN_BuildMotionOffsets(int meanX, int meanY);
// Decodes one frame's code stream into buffer (A or B) through the quad
// list; a code or argument that would lie past size leaves that quad and
// every later one as it is.
void CIN_BlitVqBlocks(byte *buffer, const byte *payload, int size);
void CIN_SubdivideQuad(int x, int y, int size, int xOffset, int yOffset);

// DPCM sound: the predictors of a chunk, set from its argument and carried
// from piece to piece of its payload.
struct roqAudioState_t {
    int left, right;
};
void CIN_StartAudio(roqAudioState_t *state, int chunkId, int argument);
// Decodes bytes of a mono (one byte a frame) or stereo (two) payload into
// 16-bit stereo frames; out holds two values a frame. Returns the frames.
int CIN_DecodeAudio(roqAudioState_t *state, int chunkId, const byte *payload, int bytes, int16_t *out);

// ---------------------------------------------------------------------------
// The player


namespace trFMV {
// Opens a film in the first free handle: the handle, or -1 when the file is
// missing, empty or no RoQ. Without CIN_FULLSCREEN, a film already open is
// answered with its handle.
int play(const char *name, int x, int y, int width, int height, int flags);
int stop(int handle);
}  // namespace trFMV

int CIN_AdvanceFrame(int handle);
void CIN_DrawFrame(int handle);
void CIN_SetRect(int handle, int x, int y, int width, int height);
// Hands the handle's frame to the renderer's texture for video surfaces.
void CIN_UploadFrame(int handle);
void CIN_Finish();
void CIN_UpdateFullscreen();
void CIN_DrawFullscreen();
void CIN_StopFullscreen();
// The full-screen handle, -1 for none.
int CIN_FullscreenHandle();
// "cinematic <name> [mode]"
void CL_PlayCinematic_f();

// What the player uses of the rest of the client beyond client/cl_local.h:
// setting the connection state, the virtual screen and the console. The
// client's connection, screen and console code provide them.
void CL_SetConnectionState(int state);
void SCR_Scale640x480(float *x, float *y, float *width, float *height);
void Con_CloseImmediately();
