// The RoQ decoder: colour conversion, codebooks, quad lists, whole films
// from the writer (pictures, motion, kept quads, packets, sound), and the
// files that must not take it outside its buffers.
#include "tests/client/cin_fixture.h"

namespace {

using namespace zaln::test;
using zaln::tools::RoQ_Chunk;
using zaln::tools::RoQ_EncodeFilm;
using zaln::tools::RoQ_EncodeSound;
using zaln::tools::RoQ_FileHeader;
using zaln::tools::RoQ_InfoPayload;
using zaln::tools::RoqCodeStream;
using zaln::tools::RoqFilmOptions;

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> Header() { return RoQ_FileHeader(30); }
std::vector<uint8_t> Info(int w, int h) { return RoQ_Chunk(ROQCHUNK_INFO, 0, RoQ_InfoPayload(w, h)); }

// A codebook of one flat cell per luma value in cells (u = v = 128).
std::vector<uint8_t> FlatCodebook(std::initializer_list<int> lumas) {
    std::vector<uint8_t> payload;
    for (int y : lumas) {
        for (int k = 0; k < 4; k++) payload.push_back(static_cast<uint8_t>(y));
        payload.push_back(128);
        payload.push_back(128);
    }
    return RoQ_Chunk(ROQCHUNK_CODEBOOK, static_cast<int>(lumas.size()) << 8, payload);
}

// A frame's code stream: every 8 x 8 quad split, each 4 x 4 quad drawn from
// four copies of one cell.
std::vector<uint8_t> FillFrame(int quads, int cell) {
    RoqCodeStream stream;
    for (int q = 0; q < quads; q++) {
        stream.Code(3);
        for (int k = 0; k < 4; k++) stream.Code(3).Byte(cell).Byte(cell).Byte(cell).Byte(cell);
    }
    return stream.Bytes();
}

using RoqTest = CinematicTest;

TEST_F(RoqTest, ColourConversionMatchesTheCodecsTable) {
    CIN_InitColorTables();
    struct {
        int y, u, v;
        byte r, g, b;
    } cases[] = {{128, 128, 128, 129, 128, 129}, {255, 128, 128, 255, 255, 255}, {0, 128, 128, 1, 0, 1}};
    for (const auto &c : cases) {
        byte out[4];
        CIN_YuvToRgb(c.y, c.u, c.v, out);
        EXPECT_EQ(out[0], c.r) << c.y << " " << c.u << " " << c.v;
        EXPECT_EQ(out[1], c.g) << c.y << " " << c.u << " " << c.v;
        EXPECT_EQ(out[2], c.b) << c.y << " " << c.u << " " << c.v;
        EXPECT_EQ(out[3], 255);
    }
    // The writer predicts the decoder's pictures with its own conversion.
    for (int y = 0; y < 256; y += 5) {
        for (int u = 0; u < 256; u += 17) {
            for (int v = 0; v < 256; v += 13) {
                byte out[4];
                CIN_YuvToRgb(y, u, v, out);
                const auto expected = zaln::tools::RoQ_YuvToRgb(y, u, v);
                ASSERT_EQ(0, std::memcmp(out, expected.data(), 4)) << y << " " << u << " " << v;
            }
        }
    }
}

TEST_F(RoqTest, CodebookArgumentGivesCellAndBlockCounts) {
    CIN_InitColorTables();
    // Decoded cells and blocks have an opaque alpha; the rest keeps 0xAB.
    const std::vector<uint8_t> payload(256 * 6 + 256 * 4, 0);
    struct {
        int argument, cells, blocks;
    } cases[] = {{0x0100, 1, 0}, {0x0000, 256, 256}, {0x0305, 3, 5}, {0x0007, 256, 7}};
    for (const auto &c : cases) {
        std::memset(cinDecoder.cells, 0xAB, sizeof cinDecoder.cells);
        std::memset(cinDecoder.blocks4, 0xAB, sizeof cinDecoder.blocks4);
        CIN_DecodeCodebook(payload.data(), c.argument);
        int cells = 0, blocks = 0;
        while (cells < 256 && cinDecoder.cells[cells][3] == 255) cells++;
        while (blocks < 256 && cinDecoder.blocks4[blocks][3] == 255) blocks++;
        EXPECT_EQ(cells, c.cells) << std::hex << c.argument;
        EXPECT_EQ(blocks, c.blocks) << std::hex << c.argument;
    }
}

TEST_F(RoqTest, CodebookBlocksAreBuiltFromTheirFourCells) {
    CIN_InitColorTables();
    // Cells 0-3 with distinct lumas in each pixel; block 0 = cells 3, 2, 1, 0.
    std::vector<uint8_t> payload;
    for (int c = 0; c < 4; c++) {
        for (int k = 0; k < 4; k++) payload.push_back(static_cast<uint8_t>(c * 60 + k * 10));
        payload.insert(payload.end(), {128, 128});
    }
    payload.insert(payload.end(), {3, 2, 1, 0});
    CIN_DecodeCodebook(payload.data(), 0x0401);
    const auto luma = [](const byte *pixel) { return pixel[1]; };  // green follows luma at u = v = 128
    // Row 0 of the 4 x 4 block: cell 3's top pair, then cell 2's; row 3: cell 1's then cell 0's bottom pair.
    EXPECT_EQ(luma(&cinDecoder.blocks4[0][0]), luma(&cinDecoder.cells[3][0]));
    EXPECT_EQ(luma(&cinDecoder.blocks4[0][2 * 4]), luma(&cinDecoder.cells[2][0]));
    EXPECT_EQ(luma(&cinDecoder.blocks4[0][(3 * 4 + 0) * 4]), luma(&cinDecoder.cells[1][3 * 4 - 4]));
    EXPECT_EQ(luma(&cinDecoder.blocks4[0][(3 * 4 + 3) * 4]), luma(&cinDecoder.cells[0][3 * 4]));
    // The 8 x 8 block doubles every pixel both ways.
    for (int row = 0; row < 8; row++) {
        for (int col = 0; col < 8; col++) {
            ASSERT_EQ(0, std::memcmp(&cinDecoder.blocks8[0][(row * 8 + col) * 4],
                                     &cinDecoder.blocks4[0][((row / 2) * 4 + col / 2) * 4], 4));
        }
    }
}

TEST_F(RoqTest, QuadListHoldsOnlyQuadsWhollyInsideThePicture) {
    WriteGameFile("video/q.roq", Concat({Header(), Info(40, 24)}));
    const int h = Start("q.roq");
    ASSERT_GE(h, 0);
    // Macroblocks at x 0, 16, 32 and y 0, 16: 4 + 4 + 2 + 2 + 2 + 1 quads of 8.
    ASSERT_EQ(cinDecoder.quadCount, 15 * 5);
    const int row = 40 * 4;
    const std::vector<int> first = {0, 0, 16, 4 * row, 4 * row + 16, 32, 32, 48, 4 * row + 32, 4 * row + 48};
    EXPECT_EQ(std::vector<int>(cinDecoder.quads, cinDecoder.quads + 10), first);
    // Last: the quad at (32, 16), followed by its fourth 4 x 4 quad.
    EXPECT_EQ(cinDecoder.quads[14 * 5], 16 * row + 32 * 4);
    EXPECT_EQ(cinDecoder.quads[14 * 5 + 4], 20 * row + 36 * 4);
    for (int i = 0; i < cinDecoder.quadCount; i++) {
        const int x = cinDecoder.quads[i] % row / 4, y = cinDecoder.quads[i] / row;
        EXPECT_LE(x + 4, 40);
        EXPECT_LE(y + 4, 24);
    }
}

// A generated film, played frame by frame: every frame is the picture the
// writer predicts (byte for byte) and close to the picture it encoded, and
// the sound reaches the sound system sample for sample.
void PlayWholeFilm(bool packets) {
    const int width = 64, height = 48, frames = 6;
    std::vector<RoqPicture> pictures;
    std::vector<RoqSound> sounds;
    for (int f = 0; f < frames; f++) {
        pictures.push_back(PanningPicture(width, height, f));
        sounds.push_back(Tone(f % 2 ? 1 : 2, 735, f));
    }
    RoqFilmOptions options;
    options.packets = packets;
    const RoqFilm film = RoQ_EncodeFilm(pictures, sounds, options);
    // Every kind of quad coding is exercised by the film.
    int kept = 0, moved = 0, split = 0;
    for (const auto &codes : film.quadCodes) {
        kept += codes[0];
        moved += codes[1];
        split += codes[3];
    }
    ASSERT_GT(kept, 0);
    ASSERT_GT(moved, 0);
    ASSERT_GT(split, 0);

    CinematicTest::WriteGameFile("video/whole.roq", film.bytes);
    const int h = CinematicTest::Start("whole.roq");
    ASSERT_GE(h, 0);
    EXPECT_EQ(cinHandles[h].width, width);
    EXPECT_EQ(cinHandles[h].height, height);
    std::vector<int16_t> expectedAudio;
    for (int f = 0; f < frames; f++) {
        const int status = CinematicTest::AdvanceTo(h, f + 1);
        ASSERT_NE(cinHandles[h].frame, nullptr) << "frame " << f;
        EXPECT_EQ(cinHandles[h].frameCount, f + 1);
        ASSERT_EQ(CinematicTest::Shown(h), film.decoded[f].rgba) << "frame " << f;
        // Within the codec's loss of the picture that was encoded (the
        // listed quads: here the whole picture).
        long long error = 0;
        int worst = 0;
        for (size_t i = 0; i < film.decoded[f].rgba.size(); i++) {
            const int d = std::abs(film.decoded[f].rgba[i] - pictures[f].rgba[i]);
            error += d;
            worst = std::max(worst, d);
        }
        EXPECT_LT(static_cast<double>(error) / film.decoded[f].rgba.size(), 8.0) << "frame " << f;
        EXPECT_LT(worst, 60) << "frame " << f;
        expectedAudio.insert(expectedAudio.end(), film.audio[f].begin(), film.audio[f].end());
        EXPECT_EQ(samplesHeard, expectedAudio) << "frame " << f;
        // The last chunk of the file is decoded and ends the film.
        EXPECT_EQ(status, f + 1 < frames ? CIN_STATUS_PLAYING : CIN_STATUS_IDLE) << "frame " << f;
    }
    for (const rawSamplesCall_t &call : sampleCalls) {
        EXPECT_EQ(call.rate, 22050);
        EXPECT_EQ(call.width, 2);
        EXPECT_EQ(call.channels, 2);
        EXPECT_EQ(call.stream, 0);
        EXPECT_EQ(call.left, 1.0f);
        EXPECT_EQ(call.right, 1.0f);
    }
    EXPECT_EQ(cinHandles[h].fileName[0], '\0') << "a finished film frees its handle";
    EXPECT_EQ(OpenFileHandles(), 0);
}

TEST_F(RoqTest, GeneratedFilmDecodesToItsPicturesAndSound) { PlayWholeFilm(false); }

TEST_F(RoqTest, PacketsRunTheChunksTheyHoldFromOneRead) { PlayWholeFilm(true); }

TEST_F(RoqTest, FrameOfKeptQuadsLeavesTheBufferAndCountsAFrame) {
    CIN_InitColorTables();
    RoqCodeStream keep;
    for (int q = 0; q < 4; q++) keep.Code(0);
    WriteGameFile("video/keep.roq", Concat({Header(), Info(16, 16), FlatCodebook({200}),
                                            RoQ_Chunk(ROQCHUNK_VQ, 0, FillFrame(4, 0)),
                                            RoQ_Chunk(ROQCHUNK_VQ, 0, keep.Bytes()),
                                            RoQ_Chunk(ROQCHUNK_VQ, 0, keep.Bytes())}));
    const int h = Start("keep.roq", CIN_HOLD);
    AdvanceTo(h, 1);
    const std::vector<uint8_t> first = Shown(h);
    EXPECT_EQ(first[1], 200);
    AdvanceTo(h, 3);
    EXPECT_EQ(cinHandles[h].frameCount, 3);
    EXPECT_EQ(Shown(h), first) << "buffer A after the third frame still holds the first";
}

// A motion copy whose source lies outside the other frame buffer leaves its
// block as it is; one inside copies.
TEST_F(RoqTest, MotionCopiesFromOutsideTheOtherBufferKeepTheBlock) {
    CIN_InitColorTables();
    // Frame 0 fills buffer A (copied to B) with luma 200. Frame 1 decodes
    // into B reading A: motion byte 0xFF (7 pixels and 7 rows back, less one
    // frame) for B's top-left quad would read before A; quad 1 gets block 0
    // (luma 50).
    RoqCodeStream frame1;
    frame1.Code(1).Byte(0xFF);
    frame1.Code(3).Code(2).Byte(0).Code(2).Byte(0).Code(2).Byte(0).Code(2).Byte(0);
    frame1.Code(0).Code(0);
    // Frame 2 decodes into A reading B: quad 0 takes B's dark quad 1 (byte
    // 0x08: 8 pixels to the right), quad 1 by 0xFF would read A itself.
    RoqCodeStream frame2;
    frame2.Code(1).Byte(0x08).Code(1).Byte(0xFF).Code(0).Code(0);
    std::vector<uint8_t> book = {200, 200, 200, 200, 128, 128, 50, 50, 50, 50, 128, 128, 1, 1, 1, 1};
    WriteGameFile("video/motion.roq",
                  Concat({Header(), Info(16, 16), RoQ_Chunk(ROQCHUNK_CODEBOOK, 0x0201, book),
                          RoQ_Chunk(ROQCHUNK_VQ, 0, FillFrame(4, 0)), RoQ_Chunk(ROQCHUNK_VQ, 0, frame1.Bytes()),
                          RoQ_Chunk(ROQCHUNK_VQ, 0, frame2.Bytes()), RoQ_Chunk(ROQCHUNK_IGNORED, 0, {})}));
    const int h = Start("motion.roq");
    const auto lumaAt = [](const std::vector<uint8_t> &frame, int x, int y) { return frame[(y * 16 + x) * 4 + 1]; };
    AdvanceTo(h, 2);
    const std::vector<uint8_t> b = Shown(h);
    EXPECT_EQ(lumaAt(b, 0, 0), 200) << "source before A: the block keeps what B held";
    EXPECT_EQ(lumaAt(b, 7, 7), 200);
    EXPECT_EQ(lumaAt(b, 8, 0), 50);
    AdvanceTo(h, 3);
    ASSERT_EQ(cinHandles[h].frameCount, 3);
    const std::vector<uint8_t> a = Shown(h);
    EXPECT_EQ(lumaAt(a, 0, 0), 50) << "source inside B: copied";
    EXPECT_EQ(lumaAt(a, 7, 7), 50);
    EXPECT_EQ(lumaAt(a, 8, 0), 200) << "source in A itself: kept";
    EXPECT_EQ(lumaAt(a, 15, 7), 200);
}

// The code stream ends where the payload ends: the quads after it keep what
// they hold, whatever bytes follow the payload in the file.
TEST_F(RoqTest, CodeStreamStopsAtTheEndOfItsPayload) {
    CIN_InitColorTables();
    // Quad 0 split into four cells of luma 50, then the payload ends in the
    // middle of quad 1's arguments; the next chunk's header follows.
    RoqCodeStream partial;
    partial.Code(3);
    for (int k = 0; k < 4; k++) partial.Code(3).Byte(1).Byte(1).Byte(1).Byte(1);
    partial.Code(3).Code(3).Byte(1).Byte(1);
    std::vector<uint8_t> book = {200, 200, 200, 200, 128, 128, 50, 50, 50, 50, 128, 128};
    WriteGameFile("video/short.roq",
                  Concat({Header(), Info(16, 16), RoQ_Chunk(ROQCHUNK_CODEBOOK, 0x0200, book),
                          RoQ_Chunk(ROQCHUNK_VQ, 0, FillFrame(4, 0)), RoQ_Chunk(ROQCHUNK_VQ, 0, partial.Bytes()),
                          RoQ_Chunk(ROQCHUNK_IGNORED, 0, std::vector<uint8_t>(64, 1))}));
    const int h = Start("short.roq");
    AdvanceTo(h, 2);
    ASSERT_EQ(cinHandles[h].frameCount, 2);
    const std::vector<uint8_t> b = Shown(h);
    const auto lumaAt = [&](int x, int y) { return b[(y * 16 + x) * 4 + 1]; };
    EXPECT_EQ(lumaAt(0, 0), 50);
    EXPECT_EQ(lumaAt(7, 7), 50);
    EXPECT_EQ(lumaAt(8, 0), 200) << "quad 1 ran out of payload";
    EXPECT_EQ(lumaAt(0, 8), 200);
    EXPECT_EQ(lumaAt(15, 15), 200);
}

TEST_F(RoqTest, SoundChunksGiveFramesAndLargeOnesArriveInPieces) {
    CIN_InitColorTables();
    // 4 stereo bytes are 2 frames, 4 mono bytes 4 frames.
    roqAudioState_t state;
    int16_t out[8];
    const byte four[4] = {3, 130, 1, 255};
    CIN_StartAudio(&state, ROQCHUNK_SOUND_STEREO, 0x1234);
    EXPECT_EQ(state.left, 0x1200);
    EXPECT_EQ(state.right, 0x3400);
    EXPECT_EQ(CIN_DecodeAudio(&state, ROQCHUNK_SOUND_STEREO, four, 4, out), 2);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{0x1200 + 9, 0x3400 - 4, 0x1200 + 10, 0x3400 - 4 - 127 * 127}));
    CIN_StartAudio(&state, ROQCHUNK_SOUND_MONO, 0xFFFF);
    EXPECT_EQ(CIN_DecodeAudio(&state, ROQCHUNK_SOUND_MONO, four, 4, out), 4);
    EXPECT_EQ(std::vector<int16_t>(out, out + 8), (std::vector<int16_t>{8, 8, 4, 4, 5, 5, 5 - 127 * 127, 5 - 127 * 127}));

    // One mono chunk of 65536 bytes is 65536 frames: more than the decode
    // buffer holds at once.
    RoqSound big{1, {}};
    for (int i = 0; i < 65536; i++) big.samples.push_back(static_cast<int16_t>(20000 * std::sin(i * 0.01)));
    const auto chunk = RoQ_EncodeSound(big);
    ASSERT_EQ(chunk.payload.size(), 65536u);
    WriteGameFile("video/loud.roq",
                  Concat({Header(), Info(16, 16), RoQ_Chunk(chunk.id, chunk.argument, chunk.payload),
                          RoQ_Chunk(ROQCHUNK_IGNORED, 0, {})}));
    const int h = Start("loud.roq");
    AdvanceTo(h, 1);
    ASSERT_GT(sampleCalls.size(), 1u);
    int frames = 0;
    for (const auto &call : sampleCalls) {
        EXPECT_LE(call.frames * call.channels, ROQ_AUDIO_VALUES);
        frames += call.frames;
    }
    EXPECT_EQ(frames, 65536);
    EXPECT_EQ(samplesHeard, chunk.decoded);

    // A silent handle hands nothing on.
    sampleCalls.clear();
    const int quiet = Start("loud.roq", CIN_SILENT);
    AdvanceTo(quiet, 1);
    EXPECT_TRUE(sampleCalls.empty());
}

// Files that end a film: each leaves the handle ended (and finished) without
// reading outside the decoder's buffers.
TEST_F(RoqTest, BrokenChunksEndTheFilm) {
    std::vector<uint8_t> oversized = RoQ_Chunk(ROQCHUNK_IGNORED, 0, {});
    oversized[2] = 0x01;
    oversized[4] = 0x01;  // 65537 bytes
    std::vector<uint8_t> packet = RoQ_Chunk(ROQCHUNK_PACKET, 3, RoQ_Chunk(ROQCHUNK_IGNORED, 0, std::vector<uint8_t>(4)));
    struct {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *message;
    } cases[] = {
        {"too wide", Concat({Header(), Info(513, 16), FlatCodebook({9})}), "larger than 512 by 512"},
        {"too high", Concat({Header(), Info(16, 1024), FlatCodebook({9})}), "larger than 512 by 512"},
        {"size above 65536", Concat({Header(), Info(16, 16), oversized, FlatCodebook({9})}), "roq_size>65536"},
        {"signature as chunk", Concat({Header(), Info(16, 16), RoQ_Chunk(ROQ_SIGNATURE, 0, {}), FlatCodebook({9})}),
         "roq_size>65536"},
        {"first chunk too large", Concat({Header(), oversized, FlatCodebook({9})}), "roq_size>65536"},
        {"unknown chunk", Concat({Header(), Info(16, 16), RoQ_Chunk(0x4242, 0, {1, 2}), FlatCodebook({9})}), ""},
        {"packet claims more chunks than it holds",
         Concat({Header(), Info(16, 16), packet, RoQ_Chunk(ROQCHUNK_IGNORED, 0, std::vector<uint8_t>(40))}),
         "roq_size>65536"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteGameFile("video/broken.roq", c.bytes);
        TakeOutput();
        const int h = Start("broken.roq");
        ASSERT_GE(h, 0);
        int status = CIN_STATUS_PLAYING;
        for (int n = 1; n < 10 && status == CIN_STATUS_PLAYING; n++) status = AdvanceTo(h, n);
        EXPECT_EQ(status, CIN_STATUS_IDLE) << "ended and finished";
        EXPECT_EQ(cinHandles[h].fileName[0], '\0');
        EXPECT_NE(TakeOutput().find(c.message), std::string::npos);
        EXPECT_EQ(OpenFileHandles(), 0);
    }
    // The largest picture the buffers hold plays.
    RoqCodeStream blocks;
    for (int q = 0; q < 64 * 64; q++) blocks.Code(2).Byte(0);
    WriteGameFile("video/big.roq",
                  Concat({Header(), Info(512, 512), RoQ_Chunk(ROQCHUNK_CODEBOOK, 0x0101, {9, 9, 9, 9, 128, 128, 0, 0, 0, 0}),
                          RoQ_Chunk(ROQCHUNK_VQ, 0, blocks.Bytes()), RoQ_Chunk(ROQCHUNK_IGNORED, 0, {})}));
    const int h = Start("big.roq");
    EXPECT_EQ(AdvanceTo(h, 1), CIN_STATUS_PLAYING);
    ASSERT_NE(cinHandles[h].frame, nullptr);
    byte dark[4];
    CIN_YuvToRgb(9, 128, 128, dark);
    EXPECT_EQ(0, std::memcmp(cinHandles[h].frame + (512 * 512 - 1) * 4, dark, 4));
}

}  // namespace
