/*
 * Turns pixel rows into a PNG file in memory or on disk, and reads such files back. Encoding puts
 * a zero filter byte before each row, compresses all rows as one zlib stream and wraps the result
 * in checksummed chunks. Reading walks the chunks, joins the image data, inflates it and strips
 * the filter bytes again. Both directions rely on the same layout of one filter byte plus width
 * times channels bytes per row, so a change to one needs the same change in the other.
 */
#include "tools/png_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace zaln::tools {
namespace {

// PNG stores its integers high byte first, unlike the zip records: a width of 258 becomes 00 00 01
// 02.
void PutBigEndian32(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The length field counts the data alone, so an empty IEND chunk declares 0 yet takes 12 bytes
// with its length, type and CRC.
void PutChunk(std::vector<uint8_t> &out, const char type[4], const std::vector<uint8_t> &data) {
    PutBigEndian32(out, static_cast<uint32_t>(data.size()));
    // Kept as an index because the inserts below may reallocate the vector and would invalidate a
    // pointer.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the chunk type and its data.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
    PutBigEndian32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> PNG_Encode(int width, int height, int channels, const uint8_t *pixels) {
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) || !pixels) return {};
    // A 2 x 2 RGB image has rows of 6 bytes, so raw grows to (6 + 1) * 2 = 14. The cast makes the
    // multiplication run in size_t.
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * height);
    for (int y = 0; y < height; y++) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), pixels + y * rowBytes, pixels + (y + 1) * rowBytes);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    // packedSize goes in as the buffer's capacity and comes back as the length used, to which
    // packed is then cut.
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
    packed.resize(packedSize);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    PutBigEndian32(header, static_cast<uint32_t>(width));
    PutBigEndian32(header, static_cast<uint32_t>(height));
    header.push_back(8);                           // bits per channel
    header.push_back(channels == 4 ? 6 : 2);       // colour type: RGBA or RGB
    header.push_back(0);                           // deflate
    header.push_back(0);                           // adaptive filtering
    header.push_back(0);                           // no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

bool PNG_Write(const std::string &path, int width, int height, int channels, const uint8_t *pixels) {
    // Encoding before opening means that bad arguments neither create the file nor empty an
    // existing one.
    const std::vector<uint8_t> png = PNG_Encode(width, height, channels, pixels);
    if (png.empty()) return false;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

// The outputs are filled along the way, so they count only when the result is true; a failure can
// leave some of them set.
bool PNG_Read(const std::string &path, int *width, int *height, int *channels, std::vector<uint8_t> *pixels) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> file;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at]) << 24 | static_cast<uint32_t>(file[at + 1]) << 16 |
               static_cast<uint32_t>(file[at + 2]) << 8 | file[at + 3];
    };
    if (file.size() < 8 || std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    std::vector<uint8_t> packed;
    // 12 bytes is the smallest chunk, so the length and type can be read without passing the end
    // of the file.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t len = be32(at);
        // Rejects a chunk whose declared length runs past the file, before its data is touched.
        if (at + 12 + len > file.size()) return false;
        const char *type = reinterpret_cast<const char *>(&file[at + 4]);
        // Within the chunk, data starts at 8: width at 8, height at 12, bit depth at 16, colour
        // type at 17.
        if (!std::strncmp(type, "IHDR", 4) && len >= 13) {
            *width = static_cast<int>(be32(at + 8));
            *height = static_cast<int>(be32(at + 12));
            *channels = file[at + 17] == 6 ? 4 : 3;
        } else if (!std::strncmp(type, "IDAT", 4)) {
            // Image data may be split over several chunks that form one zlib stream, so it is
            // joined before inflating.
            packed.insert(packed.end(), file.begin() + at + 8, file.begin() + at + 8 + len);
        }
        at += 12 + len;
    }
    // Checked before the buffer is sized from these values; the limit holds it to about 1 GiB with
    // four channels.
    if (*width <= 0 || *height <= 0 || *width > 16384 || *height > 16384) return false;
    const size_t rowBytes = static_cast<size_t>(*width) * *channels;
    std::vector<uint8_t> raw((rowBytes + 1) * *height);
    uLongf rawSize = raw.size();
    // The stream must inflate to exactly the size the header implies; a shorter or longer one is
    // refused.
    if (uncompress(raw.data(), &rawSize, packed.data(), packed.size()) != Z_OK || rawSize != raw.size()) return false;
    pixels->clear();
    for (int y = 0; y < *height; y++) {
        // Rows with another filter would need undoing from their neighbours, so they are refused.
        if (raw[y * (rowBytes + 1)] != 0) return false;
        pixels->insert(pixels->end(), raw.begin() + y * (rowBytes + 1) + 1, raw.begin() + (y + 1) * (rowBytes + 1));
    }
    return true;
}

}  // namespace zaln::tools
