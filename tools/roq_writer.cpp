// RoQ films from code. The encoder keeps its own model of the decoder's two
// frame buffers, so that it can skip quads that already hold the right
// pixels, copy them from the previous frame by motion, and report exactly
// which pictures the decoder will show.
#include "tools/roq_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

namespace zaln::tools {

namespace {

// Encodes pictures and sounds into the bytes of a RoQ film and records what a decoder would show
// and play. RoQ_EncodeFilm makes up to three chunks a frame: sound, a codebook of cells and
// blocks, and the coded picture. FrameEncoder picks a code for each quad by comparing the wanted
// pixels with a model of the decoder's two buffers, which swap roles every frame. That model must
// be updated after each frame exactly as a decoder would, since later frames skip and copy from
// it.
void PutU16(std::vector<uint8_t> &out, int value) {
    // Low byte first, with bits above the 16th dropped: 22050 (0x5622) goes out as 0x22, 0x56.
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The two must be different vectors: inserting a vector's own range into itself is undefined.
void Append(std::vector<uint8_t> &out, const std::vector<uint8_t> &more) {
    out.insert(out.end(), more.begin(), more.end());
}

// The luma runs top left, top right, bottom left, bottom right. The array is both a map key and,
// byte for byte, the cell's form in the codebook chunk.
typedef std::array<uint8_t, 6> yuvCell_t;  // four luma values, u, v

// Rounds before clamping, so 255.6 becomes 256 and then 255 instead of wrapping to 0.
uint8_t ClampByte(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// Inverse of the decoder's colour conversion, close enough for test films.
yuvCell_t CellFromPixels(const uint8_t *pixels[4]) {
    yuvCell_t cell{};
    double u = 0, v = 0;
    for (int k = 0; k < 4; k++) {
        const double r = pixels[k][0], g = pixels[k][1], b = pixels[k][2];
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        cell[k] = ClampByte(y);
        // The divisors are the decoder's factors for a doubled chroma value with 6 fraction bits:
        // 2 * 57.204 / 64 is about 1.7876, and 2 * 45.364 / 64 about 1.4177. 127.5 is where its 2
        // * u - 255 is zero, so a grey pixel adds no colour. The four pixels share the average.
        u += (b - y) / 1.7876 + 127.5;
        v += (r - y) / 1.4177 + 127.5;
    }
    cell[4] = ClampByte(u / 4);
    cell[5] = ClampByte(v / 4);
    return cell;
}

// Squared difference over all six values; at most 6 * 255 * 255 = 390150, so an int holds it.
int CellDistance(const yuvCell_t &a, const yuvCell_t &b) {
    int d = 0;
    for (int k = 0; k < 6; k++) d += (a[k] - b[k]) * (a[k] - b[k]);
    return d;
}

// At most 256 cells for the picture's cells: all of them when they are few,
// else a few rounds of k-means over the distinct ones weighted by use.
std::vector<yuvCell_t> BuildCellBook(const std::map<yuvCell_t, int> &uses) {
    std::vector<yuvCell_t> distinct;
    for (const auto &entry : uses) distinct.push_back(entry.first);
    if (distinct.size() <= 256) return distinct;
    std::vector<yuvCell_t> centres;
    // The map hands out its keys in sorted order, so these starts are spread evenly through the
    // range of cells. With 1000 distinct cells, centre 1 starts at index 3 and centre 255 at 996.
    for (int i = 0; i < 256; i++) centres.push_back(distinct[distinct.size() * i / 256]);
    for (int round = 0; round < 4; round++) {
        // Slots 0 to 5 sum the cell values weighted by use, slot 6 sums the weights.
        std::vector<std::array<long long, 7>> sums(256, std::array<long long, 7>{});
        for (const auto &[cell, count] : uses) {
            int best = 0;
            for (int c = 1; c < 256; c++) {
                if (CellDistance(cell, centres[c]) < CellDistance(cell, centres[best])) best = c;
            }
            for (int k = 0; k < 6; k++) sums[best][k] += static_cast<long long>(cell[k]) * count;
            sums[best][6] += count;
        }
        for (int c = 0; c < 256; c++) {
            // A centre that attracted no cell stays where it was; dividing by its zero weight
            // would be undefined.
            if (!sums[c][6]) continue;
            for (int k = 0; k < 6; k++) centres[c][k] = static_cast<uint8_t>(sums[c][k] / sums[c][6]);
        }
    }
    return centres;
}

// The book must not be empty, as entry 0 is the starting guess. On a tie the lower index wins.
int NearestCell(const std::vector<yuvCell_t> &book, const yuvCell_t &cell) {
    int best = 0;
    for (int c = 1; c < static_cast<int>(book.size()); c++) {
        if (CellDistance(cell, book[c]) < CellDistance(cell, book[best])) best = c;
    }
    return best;
}

// The decoder's frame block for one picture size: buffer A, then B.
struct frameModel_t {
    // frameSize is the bytes of one buffer, so A starts at 0 and B at frameSize. Positions in the
    // model are byte offsets into block.
    int width, height, bytesPerRow, frameSize;
    std::vector<uint8_t> block;

    bool SameBlock(int a, int b, int size) const {
        for (int row = 0; row < size; row++) {
            if (std::memcmp(&block[a + row * bytesPerRow], &block[b + row * bytesPerRow], size * 4)) return false;
        }
        return true;
    }
};

// Chooses the codes for one frame. It keeps references to the model, the target, the options and
// the books, so these must outlive it and stay unchanged while quads are coded. It reads the old
// model and writes to a separate one. Every code it emits reproduces the target pixels exactly,
// which is why EncodeQuad can simply copy the target into the new model.
class FrameEncoder {
public:
    FrameEncoder(const frameModel_t &model, const std::vector<uint8_t> &target, int frameIndex,
                 const RoqFilmOptions &options, const std::vector<std::array<uint8_t, 4>> &blockBook,
                 const std::vector<int> &cellAt)
        : m_(model), target_(target), options_(options), blocks_(blockBook), cellAt_(cellAt) {
        // Even frames are drawn into A and copy by motion from B, odd frames the other way round.
        decoding_ = (frameIndex & 1) ? m_.frameSize : 0;
        other_ = (frameIndex & 1) ? 0 : m_.frameSize;
        // The distance from a place in the drawn buffer to the same place in the other one.
        const int base = (frameIndex & 1) ? -m_.frameSize : m_.frameSize;
        int pixelStep = 4, rowStep = m_.bytesPerRow;
        if (m_.width == 4 * m_.height) {
            pixelStep *= 2;
            rowStep *= 2;
        }
        for (int i = 0; i < 16; i++) {
            for (int j = 0; j < 16; j++) {
                // The high four bits of the index move along x, the low four along y. With both
                // means 0, index 136 (i = 8, j = 8) is no movement, and index 152 (i = 9) reads
                // one pixel further left. The means shift the whole window of 16 x 16 offsets.
                motion_[16 * i + j] = base - (options.meanX - 8 + i) * pixelStep - (options.meanY - 8 + j) * rowStep;
            }
        }
        // Turns the book round, so that four cell indexes find their block number.
        for (size_t b = 0; b < blocks_.size(); b++) blockIndex_[blocks_[b]] = static_cast<int>(b);
    }

    // Codes the 8 x 8 quad at (x, y) and writes its pixels into the model.
    int EncodeQuad(int x, int y, RoqCodeStream &stream, frameModel_t &out) {
        const int at = decoding_ + y * m_.bytesPerRow + x * 4;
        // Nothing is committed for a skipped quad, because the output model began as a copy of
        // this one and already holds the pixels.
        if (TargetEquals(at, x, y, 8)) {
            stream.Code(0);
            return 0;
        }
        const int index = options_.motion ? MotionMatch(at, x, y, 8) : -1;
        if (index >= 0) {
            stream.Code(1).Byte(index);
        } else {
            // The quad is split into four 4 x 4 parts: top left, top right, bottom left, bottom
            // right. An 8 x 8 quad is never coded from the block book, so code 2 occurs only
            // inside EncodeSmall and is not in the returned counts.
            stream.Code(3);
            for (int k = 0; k < 4; k++) EncodeSmall(x + (k & 1) * 4, y + (k >> 1) * 4, stream);
        }
        Commit(out, at, x, y, 8);
        return index >= 0 ? 1 : 3;
    }

private:
    // The target row of the quad at (x, y) as RGBA.
    const uint8_t *TargetAt(int x, int y) const { return &target_[(y * m_.width + x) * 4]; }

    bool TargetEquals(int at, int x, int y, int size) const {
        for (int row = 0; row < size; row++) {
            if (std::memcmp(&m_.block[at + row * m_.bytesPerRow], TargetAt(x, y + row), size * 4)) return false;
        }
        return true;
    }

    int MotionMatch(int at, int x, int y, int size) const {
        for (int index = 0; index < 256; index++) {
            const int source = at + motion_[index];
            // Keeps the whole source block inside the other buffer; without this the comparison
            // could read outside block or match pixels of the buffer being drawn.
            if (source < other_ || source + (size - 1) * m_.bytesPerRow + size * 4 > other_ + m_.frameSize) continue;
            if (TargetEquals(source, x, y, size)) return index;
        }
        return -1;
    }

    // Tries the cheapest code first: nothing, one motion byte, one block number, then four cell
    // numbers. It leaves the model alone, since EncodeQuad commits the full 8 x 8 area afterwards.
    void EncodeSmall(int x, int y, RoqCodeStream &stream) {
        const int at = decoding_ + y * m_.bytesPerRow + x * 4;
        if (TargetEquals(at, x, y, 4)) {
            stream.Code(0);
            return;
        }
        const int index = options_.motion ? MotionMatch(at, x, y, 4) : -1;
        if (index >= 0) {
            stream.Code(1).Byte(index);
            return;
        }
        const int cellsPerRow = m_.width / 2;
        // The book has at most 256 cells, so an index fits a byte. In a picture 16 wide, the part
        // at (4, 8) takes cells 34, 35, 42 and 43.
        const std::array<uint8_t, 4> cells = {
            static_cast<uint8_t>(cellAt_[(y / 2) * cellsPerRow + x / 2]),
            static_cast<uint8_t>(cellAt_[(y / 2) * cellsPerRow + x / 2 + 1]),
            static_cast<uint8_t>(cellAt_[(y / 2 + 1) * cellsPerRow + x / 2]),
            static_cast<uint8_t>(cellAt_[(y / 2 + 1) * cellsPerRow + x / 2 + 1])};
        const auto found = blockIndex_.find(cells);
        if (found != blockIndex_.end()) {
            stream.Code(2).Byte(found->second);
            return;
        }
        stream.Code(3);
        for (uint8_t c : cells) stream.Byte(c);
    }

    void Commit(frameModel_t &out, int at, int x, int y, int size) const {
        for (int row = 0; row < size; row++) std::memcpy(&out.block[at + row * m_.bytesPerRow], TargetAt(x, y + row), size * 4);
    }

    const frameModel_t &m_;
    const std::vector<uint8_t> &target_;
    const RoqFilmOptions &options_;
    const std::vector<std::array<uint8_t, 4>> &blocks_;
    const std::vector<int> &cellAt_;
    std::map<std::array<uint8_t, 4>, int> blockIndex_;
    int motion_[256];
    int decoding_ = 0, other_ = 0;
};

}  // namespace

// A chunk is an 8-byte header (id, size, argument) and the payload, which alone is counted in the
// size. Only three size bytes are filled, so a payload must stay below 16777216 bytes. A size of
// 1000 is written E8 03 00 00.
std::vector<uint8_t> RoQ_Chunk(int id, int argument, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> out;
    PutU16(out, id);
    const size_t size = payload.size();
    out.push_back(static_cast<uint8_t>(size & 0xFF));
    out.push_back(static_cast<uint8_t>((size >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>((size >> 16) & 0xFF));
    out.push_back(0);
    PutU16(out, argument);
    Append(out, payload);
    return out;
}

std::vector<uint8_t> RoQ_FileHeader(int frameRate) {
    std::vector<uint8_t> out;
    PutU16(out, ROQ_ID_SIGNATURE);
    // Where a chunk has its size the signature has four FF bytes, and the frame rate takes the
    // place of the argument.
    for (int i = 0; i < 4; i++) out.push_back(0xFF);
    PutU16(out, frameRate);
    return out;
}

std::vector<uint8_t> RoQ_InfoPayload(int width, int height) {
    std::vector<uint8_t> out;
    PutU16(out, width);
    PutU16(out, height);
    PutU16(out, 8);
    PutU16(out, 4);
    return out;
}

std::array<uint8_t, 4> RoQ_YuvToRgb(int y, int u, int v) {
    const float tu = static_cast<float>(2 * u - 255), tv = static_cast<float>(2 * v - 255);
    // Works with 6 fraction bits; y >> 2 repeats the top bits below, so 255 gives 16383 and shifts
    // back to 255. The 32 in the chroma terms is one half for rounding, and green has it only once
    // because its two terms are added. The values (128, 128, 128) come out as 129, 128, 129.
    const int luma = (y << 6) | (y >> 2);
    const int ub = static_cast<int>(tu * 57.204f + 32.0f), ug = static_cast<int>(-(tu * 11.51248f));
    const int vr = static_cast<int>(tv * 45.364f + 32.0f), vg = static_cast<int>(32.0f - tv * 23.35248f);
    const auto channel = [](int value) { return static_cast<uint8_t>(std::clamp(value >> 6, 0, 255)); };
    return {channel(luma + vr), channel(luma + ug + vg), channel(luma + ub), 255};
}

// Codes up to 127 step up by their square, the rest step down: 3 is +9 and 131 is -9. Both 0 and
// 128 mean no change.
int RoQ_SoundStep(int code) { return code < 128 ? code * code : -((code - 128) * (code - 128)); }

RoqCodeStream &RoqCodeStream::Code(int code) {
    // Eight 2-bit codes share a 16-bit word, whose place is reserved when its first code arrives.
    // Argument bytes then land behind the word while later codes still fill it. The place is kept
    // as an index because bytes_ may move as it grows.
    if (codesLeft_ == 0) {
        wordAt_ = bytes_.size();
        bytes_.push_back(0);
        bytes_.push_back(0);
        codesLeft_ = 8;
    }
    codesLeft_--;
    // The first code takes the top bits: 3 and then 1 give 0xD000, stored as 00 D0. Codes not used
    // in the last word stay 0.
    const int word = bytes_[wordAt_] | (bytes_[wordAt_ + 1] << 8) | ((code & 3) << (2 * codesLeft_));
    bytes_[wordAt_] = static_cast<uint8_t>(word & 0xFF);
    bytes_[wordAt_ + 1] = static_cast<uint8_t>(word >> 8);
    return *this;
}

// Call it right after the Code() it belongs to, so the argument falls behind the word holding that
// code.
RoqCodeStream &RoqCodeStream::Byte(int value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
}

RoqSoundChunk RoQ_EncodeSound(const RoqSound &sound) {
    RoqSoundChunk chunk;
    const int channels = sound.channels;
    // No channels means no frames and no division by zero. The count must not exceed 2, the size
    // of predictor.
    const size_t frames = channels ? sound.samples.size() / channels : 0;
    int predictor[2];
    if (channels == 2) {
        chunk.id = ROQ_ID_SOUND_STEREO;
        // Stereo has room for just the high byte of each starting value: a first sample of 1000
        // (0x03E8) starts the predictor at 768, and code 15 brings it to 993. Mono stores all 16
        // bits and starts exactly.
        const int left = frames ? static_cast<uint16_t>(sound.samples[0]) >> 8 : 0;
        const int right = frames ? static_cast<uint16_t>(sound.samples[1]) >> 8 : 0;
        chunk.argument = (left << 8) | right;
        predictor[0] = static_cast<int16_t>(chunk.argument & 0xFF00);
        predictor[1] = static_cast<int16_t>((chunk.argument << 8) & 0xFFFF);
    } else {
        chunk.id = ROQ_ID_SOUND_MONO;
        chunk.argument = frames ? static_cast<uint16_t>(sound.samples[0]) : 0;
        predictor[0] = predictor[1] = static_cast<int16_t>(chunk.argument);
    }
    for (size_t f = 0; f < frames; f++) {
        for (int c = 0; c < channels; c++) {
            const int want = sound.samples[f * channels + c];
            int best = 0, bestError = 1 << 30;
            for (int code = 0; code < 256; code++) {
                const int next = predictor[c] + RoQ_SoundStep(code);
                // Steps that leave the 16-bit range are passed over. Code 0 always stays in range,
                // so a code is always found.
                if (next < -32768 || next > 32767) continue;
                if (std::abs(next - want) < bestError) {
                    bestError = std::abs(next - want);
                    best = code;
                }
            }
            // Follows the decoded value and not the wanted sample, so the next step corrects this
            // one's error instead of adding to it.
            predictor[c] += RoQ_SoundStep(best);
            chunk.payload.push_back(static_cast<uint8_t>(best));
        }
        // The decoded sound is always left and right pairs; mono is doubled.
        chunk.decoded.push_back(static_cast<int16_t>(predictor[0]));
        chunk.decoded.push_back(static_cast<int16_t>(channels == 2 ? predictor[1] : predictor[0]));
    }
    return chunk;
}

RoqFilm RoQ_EncodeFilm(const std::vector<RoqPicture> &pictures, const std::vector<RoqSound> &sounds,
                       const RoqFilmOptions &options) {
    RoqFilm film;
    if (pictures.empty()) return film;
    // The first picture sets the size for the whole film, so the others must match it.
    const int width = pictures[0].width, height = pictures[0].height;
    film.bytes = RoQ_FileHeader(options.frameRate);
    Append(film.bytes, RoQ_Chunk(ROQ_ID_INFO, 0, RoQ_InfoPayload(width, height)));

    frameModel_t model{width, height, width * 4, width * height * 4, {}};
    // Both buffers start as zeros, alpha included. Shown pixels have alpha 255, so no quad of the
    // first frame can be skipped or copied, and it is coded in full.
    model.block.assign(static_cast<size_t>(2) * model.frameSize, 0);
    const int cellsPerRow = width / 2, cellRows = height / 2;

    for (size_t f = 0; f < pictures.size(); f++) {
        const RoqPicture &picture = pictures[f];
        std::vector<std::vector<uint8_t>> chunks;
        if (f < sounds.size() && sounds[f].channels) {
            const RoqSoundChunk sound = RoQ_EncodeSound(sounds[f]);
            chunks.push_back(RoQ_Chunk(sound.id, sound.argument, sound.payload));
            film.audio.push_back(sound.decoded);
        } else {
            // An empty entry keeps film.audio in step with the pictures when a frame has no sound.
            film.audio.emplace_back();
        }

        // Cells of the picture and their book.
        std::vector<yuvCell_t> cells(static_cast<size_t>(cellsPerRow) * cellRows);
        std::map<yuvCell_t, int> uses;
        for (int cy = 0; cy < cellRows; cy++) {
            for (int cx = 0; cx < cellsPerRow; cx++) {
                const uint8_t *p[4];
                for (int k = 0; k < 4; k++) {
                    p[k] = &picture.rgba[((cy * 2 + (k >> 1)) * width + cx * 2 + (k & 1)) * 4];
                }
                cells[cy * cellsPerRow + cx] = CellFromPixels(p);
                uses[cells[cy * cellsPerRow + cx]]++;
            }
        }
        const std::vector<yuvCell_t> book = BuildCellBook(uses);
        std::vector<int> cellAt(cells.size());
        std::map<yuvCell_t, int> bookIndex;
        // k-means may leave equal centres; emplace keeps the first, so a cell maps to the lowest
        // index.
        for (size_t c = 0; c < book.size(); c++) bookIndex.emplace(book[c], static_cast<int>(c));
        for (size_t c = 0; c < cells.size(); c++) {
            const auto found = bookIndex.find(cells[c]);
            cellAt[c] = found != bookIndex.end() ? found->second : NearestCell(book, cells[c]);
        }
        // 4 x 4 blocks used more than once go into the block book.
        std::map<std::array<uint8_t, 4>, int> blockUses;
        for (int by = 0; by + 1 < cellRows; by += 2) {
            for (int bx = 0; bx + 1 < cellsPerRow; bx += 2) {
                blockUses[{static_cast<uint8_t>(cellAt[by * cellsPerRow + bx]),
                           static_cast<uint8_t>(cellAt[by * cellsPerRow + bx + 1]),
                           static_cast<uint8_t>(cellAt[(by + 1) * cellsPerRow + bx]),
                           static_cast<uint8_t>(cellAt[(by + 1) * cellsPerRow + bx + 1])}]++;
            }
        }
        std::vector<std::pair<int, std::array<uint8_t, 4>>> ranked;
        for (const auto &[block, count] : blockUses) {
            // A block used n times costs 4 + n bytes through the book and 4 * n without it: 5
            // against 4 for one use, 6 against 8 for two. The negative count makes the ascending
            // sort put the most used first.
            if (count > 1) ranked.push_back({-count, block});
        }
        std::sort(ranked.begin(), ranked.end());
        const int cellCount = static_cast<int>(book.size());
        // 256 cells with no block cannot be said: the argument 0 means 256 and 256.
        const size_t blockLimit = cellCount == 256 ? 256 : 255;
        std::vector<std::array<uint8_t, 4>> blocks;
        for (size_t i = 0; i < ranked.size() && i < blockLimit; i++) blocks.push_back(ranked[i].second);
        if (cellCount == 256 && blocks.empty()) blocks.push_back({0, 0, 0, 0});
        const int blockCount = static_cast<int>(blocks.size());
        // The high byte is the number of cells, with 256 written as 0, and the low byte the number
        // of blocks. 200 cells and 40 blocks give 0xC828. With fewer than 256 cells, 256 blocks
        // would spill into the high byte and read as 201 cells and none, hence the limit of 255.
        const int argument = (cellCount == 256 && blockCount == 256) ? 0 : ((cellCount & 0xFF) << 8) | blockCount;
        std::vector<uint8_t> codebook;
        for (const yuvCell_t &cell : book) codebook.insert(codebook.end(), cell.begin(), cell.end());
        for (const auto &block : blocks) codebook.insert(codebook.end(), block.begin(), block.end());
        chunks.push_back(RoQ_Chunk(ROQ_ID_CODEBOOK, argument, codebook));

        // The picture as the codec shows it: every cell through the decoder's
        // colour conversion.
        std::vector<uint8_t> shown(picture.rgba);
        for (int cy = 0; cy < cellRows; cy++) {
            for (int cx = 0; cx < cellsPerRow; cx++) {
                const yuvCell_t &cell = book[cellAt[cy * cellsPerRow + cx]];
                for (int k = 0; k < 4; k++) {
                    const auto rgb = RoQ_YuvToRgb(cell[k], cell[4], cell[5]);
                    std::memcpy(&shown[((cy * 2 + (k >> 1)) * width + cx * 2 + (k & 1)) * 4], rgb.data(), 4);
                }
            }
        }

        RoqCodeStream stream;
        // Quads are written to a copy, so each is compared with the buffers as the frame found
        // them. The copy replaces the model once the encoder is done.
        frameModel_t next = model;
        FrameEncoder encoder(model, shown, static_cast<int>(f), options, blocks, cellAt);
        std::array<int, 4> codes{};
        for (int y = 0; y < height; y += 16) {
            for (int x = 0; x < width; x += 16) {
                for (int q = 0; q < 4; q++) {
                    const int qx = x + (q & 1) * 8, qy = y + (q >> 1) * 8;
                    // Quads that reach past the picture are not coded: at height 24, the 16 x 16
                    // square at y = 16 gives only its upper two.
                    if (qx + 8 > width || qy + 8 > height) continue;
                    codes[encoder.EncodeQuad(qx, qy, stream, next)]++;
                }
            }
        }
        // The same means the motion table was built from, as signed bytes: -3 and 2 give 0xFD02.
        const int meanArgument = ((options.meanX & 0xFF) << 8) | (options.meanY & 0xFF);
        chunks.push_back(RoQ_Chunk(ROQ_ID_VQ, meanArgument, stream.Bytes()));
        model = std::move(next);
        const int decoding = (f & 1) ? model.frameSize : 0;
        RoqPicture decoded{width, height,
                           std::vector<uint8_t>(model.block.begin() + decoding,
                                                model.block.begin() + decoding + model.frameSize)};
        // Frame 1 is drawn into B, which is still zeros, so it gets a copy of the first picture to
        // skip against. From frame 2 on, a skipped quad shows the pixels of two frames earlier.
        if (f == 0) std::copy(model.block.begin(), model.block.begin() + model.frameSize, model.block.begin() + model.frameSize);
        film.decoded.push_back(std::move(decoded));
        film.quadCodes.push_back(codes);

        if (options.packets) {
            std::vector<uint8_t> inner;
            for (const auto &chunk : chunks) Append(inner, chunk);
            // The packet's argument is the number of chunks inside: 3 with sound, 2 without.
            Append(film.bytes, RoQ_Chunk(ROQ_ID_PACKET, static_cast<int>(chunks.size()), inner));
        } else {
            for (const auto &chunk : chunks) Append(film.bytes, chunk);
        }
    }
    return film;
}

// A path that can't be opened leaves the stream failed, so the write does nothing and the result
// is false.
bool RoQ_WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace zaln::tools
