/*
 * Turns pixel buffers into complete image files held in memory; each encoder returns the bytes and
 * leaves storing them to the caller. TGA, BMP and JPEG take four-byte RGBA pixels located through
 * Pixel, while PCX takes palette indexes. The TGA and PCX headers are zeroed blocks filled by
 * position, the BMP header is appended field by field with Put16 and Put32, and libjpeg produces
 * the whole JPEG stream. Sizes and pointers are not checked, so the buffers must cover width x
 * height.
 */
#include "tools/image_writers.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <map>

namespace zaln::tools {
namespace {

void Put16(std::vector<uint8_t> &out, int v) {
    out.push_back(static_cast<uint8_t>(v & 255));
    out.push_back(static_cast<uint8_t>((v >> 8) & 255));
}
// Low half first, and Put16 puts the low byte first, so 0x01020304 comes out as 04 03 02 01 on any
// host.
void Put32(std::vector<uint8_t> &out, uint32_t v) {
    Put16(out, static_cast<int>(v & 0xffff));
    Put16(out, static_cast<int>(v >> 16));
}

// The cast makes the whole offset a size_t calculation. With width 4, pixel (1, 2) starts at byte
// (2 * 4 + 1) * 4 = 36.
const uint8_t *Pixel(const uint8_t *rgba, int width, int x, int y) {
    return rgba + (static_cast<size_t>(y) * width + x) * 4;
}

// At 8 bits only the red channel is kept as the grey value; otherwise the order is blue, green,
// red, with alpha added at 32 bits only.
void PutTgaPixel(std::vector<uint8_t> &out, const uint8_t *p, int bits) {
    if (bits == 8) {
        out.push_back(p[0]);
        return;
    }
    out.push_back(p[2]);
    out.push_back(p[1]);
    out.push_back(p[0]);
    if (bits == 32) out.push_back(p[3]);
}

}  // namespace

std::vector<uint8_t> TGA_Encode(int width, int height, const uint8_t *rgba, const TgaOptions &options) {
    // Byte 17 stays 0, so its 0x20 bit is clear and a reader takes the bottom row as first, which
    // has to agree with the order built below.
    std::vector<uint8_t> out(18, 0);
    out[0] = static_cast<uint8_t>(options.idLength);
    out[2] = static_cast<uint8_t>(options.type);
    out[12] = static_cast<uint8_t>(width & 255);
    out[13] = static_cast<uint8_t>(width >> 8);
    out[14] = static_cast<uint8_t>(height & 255);
    out[15] = static_cast<uint8_t>(height >> 8);
    out[16] = static_cast<uint8_t>(options.bits);
    // The filler must be exactly as long as byte 0 says, because readers skip that many bytes
    // after the header to find the pixels.
    for (int i = 0; i < options.idLength; i++) out.push_back(static_cast<uint8_t>('i'));
    // All pixels in file order: the bottom row first.
    std::vector<const uint8_t *> order;
    for (int y = height - 1; y >= 0; y--) {
        for (int x = 0; x < width; x++) order.push_back(Pixel(rgba, width, x, y));
    }
    const int bytes = options.bits / 8;
    // Alpha is left out of the comparison at 24 bits because it is not stored there; pixels
    // differing only in alpha may then share a run.
    auto same = [&](const uint8_t *a, const uint8_t *b) { return std::memcmp(a, b, options.bits == 24 ? 3 : 4) == 0; };
    if (options.type != 10) {
        for (const uint8_t *p : order) PutTgaPixel(out, p, options.bits);
        return out;
    }
    (void)bytes;
    size_t i = 0;
    while (i < order.size()) {
        size_t run = 1;
        while (i + run < order.size() && run < 128 && same(order[i], order[i + run])) run++;
        if (run > 1) {
            // The top bit marks a run and the low seven bits hold its length less one: 5 equal
            // pixels give 0x84, and the limit of 128 gives 0xFF.
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            PutTgaPixel(out, order[i], options.bits);
            i += run;
            continue;
        }
        // The pixel at i is known to differ from its successor, so one literal is certain. The
        // packet grows until the next pixel begins an equal pair, which is left for a run: A B C C
        // gives a literal packet of 2 (0x01), then a run of 2 (0x81).
        size_t literal = 1;
        while (i + literal < order.size() && literal < 128 &&
               !(i + literal + 1 < order.size() && same(order[i + literal], order[i + literal + 1])))
            literal++;
        out.push_back(static_cast<uint8_t>(literal - 1));
        for (size_t k = 0; k < literal; k++) PutTgaPixel(out, order[i + k], options.bits);
        i += literal;
    }
    return out;
}

std::vector<uint8_t> BMP_Encode(int width, int height, const uint8_t *rgba, int bits, bool topDown) {
    std::map<uint32_t, int> palette;
    std::vector<uint32_t> colours;
    // Colours are numbered in order of first appearance, ignoring alpha. The table is then padded
    // with black to 256 entries, the size that dataStart counts on.
    if (bits == 8) {
        for (int i = 0; i < width * height; i++) {
            const uint8_t *p = rgba + i * 4;
            const uint32_t key = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
            if (!palette.count(key)) {
                palette[key] = static_cast<int>(colours.size());
                colours.push_back(key);
            }
        }
        colours.resize(256, 0);
    }
    // Rounds the row up to a multiple of 4: 3 pixels at 24 bits take 9 bytes and are stored as 12.
    const int rowBytes = (width * bits / 8 + 3) / 4 * 4;
    // 14 bytes of file header and 40 of info header make 54; the 256 palette entries of 4 bytes
    // bring it to 1078.
    const int dataStart = bits == 8 ? 1078 : 54;
    const uint32_t size = static_cast<uint32_t>(dataStart + rowBytes * height);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, size);
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(dataStart));
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(topDown ? -height : height));
    Put16(out, 1);
    Put16(out, bits);
    // Zeros for compression, image size, both resolutions and the two colour counts. No
    // compression means 5-5-5 pixels at 16 bits, and a zero colour count means the full 256
    // entries at 8 bits.
    for (int i = 0; i < 6; i++) Put32(out, 0);
    if (bits == 8) {
        for (uint32_t c : colours) {
            out.push_back(static_cast<uint8_t>(c & 255));
            out.push_back(static_cast<uint8_t>((c >> 8) & 255));
            out.push_back(static_cast<uint8_t>(c >> 16));
            out.push_back(0);
        }
    }
    for (int r = 0; r < height; r++) {
        const int y = topDown ? r : height - 1 - r;
        const size_t start = out.size();
        for (int x = 0; x < width; x++) {
            const uint8_t *p = Pixel(rgba, width, x, y);
            switch (bits) {
            // The key must be packed exactly as in the first pass; otherwise operator[] would
            // quietly add a new colour with index 0.
            case 8: out.push_back(static_cast<uint8_t>(palette[static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]])); break;
            // Keeps the top five bits of each channel, red highest: (255, 128, 0) becomes 31, 16,
            // 0, packed as 0x7E00.
            case 16: Put16(out, (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)); break;
            default:
                out.push_back(p[2]);
                out.push_back(p[1]);
                out.push_back(p[0]);
                if (bits == 32) out.push_back(p[3]);
                break;
            }
        }
        while (out.size() - start < static_cast<size_t>(rowBytes)) out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> PCX_Encode(int width, int height, const uint8_t *indexes, const uint8_t *palette) {
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    // The header stores the last column and row, not the size, hence the minus one.
    out[8] = static_cast<uint8_t>((width - 1) & 255);
    out[9] = static_cast<uint8_t>((width - 1) >> 8);
    out[10] = static_cast<uint8_t>((height - 1) & 255);
    out[11] = static_cast<uint8_t>((height - 1) >> 8);
    out[65] = 1;
    out[66] = static_cast<uint8_t>(width & 255);
    out[67] = static_cast<uint8_t>(width >> 8);
    for (int y = 0; y < height; y++) {
        const uint8_t *row = indexes + static_cast<size_t>(y) * width;
        for (int x = 0; x < width;) {
            int run = 1;
            while (x + run < width && run < 63 && row[x + run] == row[x]) run++;
            // A byte with both top bits set is read as a count, which leaves six bits for the
            // length, at most 63. A lone pixel of such a value therefore needs a count of 1 too:
            // C5 is written as C1 C5, while a lone 05 stays 05.
            if (run > 1 || (row[x] & 0xC0) == 0xC0) {
                out.push_back(static_cast<uint8_t>(0xC0 | run));
            }
            out.push_back(row[x]);
            x += run;
        }
    }
    // The marker 12 comes right before the palette, so readers find it 769 bytes from the end of
    // the file.
    out.push_back(12);
    out.insert(out.end(), palette, palette + 768);
    return out;
}

std::vector<uint8_t> JPEG_Encode(int width, int height, const uint8_t *rgba, int quality, int components) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager has to be set before the compressor is created. The standard one ends the
    // process on a fatal error, so no failure is returned to the caller.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    // Must be set before jpeg_set_defaults, which picks the file's colour space from it.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * components);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; x++) {
            const uint8_t *p = Pixel(rgba, width, x, y);
            for (int c = 0; c < components; c++) row[static_cast<size_t>(x) * components + c] = p[c < 4 ? c : 0];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer and size are final only after jpeg_finish_compress. The library allocated the
    // buffer with malloc and jpeg_destroy_compress does not release it, so it is copied and freed
    // here.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace zaln::tools
