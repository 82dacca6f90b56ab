// The image file loaders: BMP, TGA (types 2, 3 and 10), PCX and JPEG into
// RGBA pixels in scratch buffer 0, rows top to bottom. Every size and offset
// read from a file is checked against the file before it is used, so a
// short or lying file is refused rather than read past.
#include "renderer/tr_local.h"

#include <cstring>

namespace {

// Sides above this are refused: no texture of the engine is larger, and
// the pixel count then fits an int with room to spare.
constexpr int MAX_IMAGE_SIDE = 8192;

// Holds a whole file for the length of a scope and gives it back at the end. After construction
// either data is set and length is above 0, or data is null and length is 0, so testing data is
// enough.
struct fileBuffer_t {
    byte *data = nullptr;
    int length = 0;
    fileBuffer_t(const char *name) {
        void *buffer = nullptr;
        length = ri.fileRead(name, &buffer);
        data = static_cast<byte *>(buffer);
        if (length <= 0 || !data) {
            // An empty file can still come with a buffer, which has to be returned here because
            // the destructor will see null.
            if (data) ri.fileFree(data);
            data = nullptr;
            length = 0;
        }
    }
    ~fileBuffer_t() {
        if (data) ri.fileFree(data);
    }
    // A copy would free the same buffer twice.
    fileBuffer_t(const fileBuffer_t &) = delete;
    fileBuffer_t &operator=(const fileBuffer_t &) = delete;
};

// Reads the low byte first, byte by byte, so neither the alignment of the data nor the byte order
// of the machine matters.
int Little16(const byte *p) { return p[0] | p[1] << 8; }
// Gives the unsigned value in 64 bits. Fields that are signed must be narrowed by the caller: four
// bytes of 255 give 4294967295, which becomes -1 as an int32_t.
int64_t Little32(const byte *p) {
    return static_cast<int64_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24);
}

// The pixel buffer for width x height, or a drop error for a size that no
// image may have.
byte *PixelsFor(const char *loader, const char *name, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        R_Error(ERRLVL_DROP, "%s: bad image size %lld x %lld (%s)\n", loader, static_cast<long long>(width),
                static_cast<long long>(height), name);
    // The largest size allowed, 8192 x 8192 x 4, is 268435456 bytes and fits an int.
    return R_GetImageScratch(static_cast<int>(width * height * 4), 0);
}

// Whether bytes from offset on are in the file.
void NeedBytes(const char *loader, const fileBuffer_t &file, int64_t offset, int64_t bytes, const char *name) {
    // Does not return an answer but ends the load with a drop error. The sum is formed in 64 bits,
    // so large values from a header cannot wrap round and pass.
    if (offset < 0 || bytes < 0 || offset + bytes > file.length)
        R_Error(ERRLVL_DROP, "%s: file is too short (%s)\n", loader, name);
}

// Returns null when the file is missing or empty, so the caller can go on without it; a file that
// is present but malformed is a drop error.
byte *LoadBMP(const char *name, int *width, int *height) {
    fileBuffer_t file(name);
    if (!file.data) return nullptr;
    // The header fields read below lie within the first 54 bytes, so this one check covers them.
    NeedBytes("LoadBMP", file, 0, 54, name);
    const byte *b = file.data;
    if (b[0] != 'B' || b[1] != 'M') R_Error(ERRLVL_DROP, "LoadBMP: only Windows-style BMP files supported (%s)\n", name);
    const int64_t fileSize = Little32(b + 2);
    if (fileSize != file.length)
        R_Error(ERRLVL_DROP, "LoadBMP: header size does not match file size (%d vs. %d) (%s)\n",
                static_cast<int>(fileSize), file.length, name);
    const int64_t columns = static_cast<int32_t>(Little32(b + 18));
    const int64_t rowsSigned = static_cast<int32_t>(Little32(b + 22));
    const int64_t rows = rowsSigned < 0 ? -rowsSigned : rowsSigned;
    const int bits = Little16(b + 28);
    if (Little32(b + 30) != 0) R_Error(ERRLVL_DROP, "LoadBMP: only uncompressed BMP files supported (%s)\n", name);
    if (bits < 8) R_Error(ERRLVL_DROP, "LoadBMP: monochrome and 4-bit BMP files not supported (%s)\n", name);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        R_Error(ERRLVL_DROP, "LoadBMP: illegal pixel_size '%d' in file '%s'\n", bits, name);
    byte *pixels = PixelsFor("LoadBMP", name, columns, rows);
    // An 8-bit file has a palette of 256 entries of 4 bytes after the header: 54 + 1024 = 1078.
    const int64_t dataStart = bits == 8 ? 1078 : 54;
    NeedBytes("LoadBMP", file, dataStart, columns * rows * (bits / 8), name);
    const byte *palette = b + 54;
    const byte *in = b + dataStart;
    // The first row in the file is written to the bottom row of the buffer, and the following rows
    // go upwards.
    for (int64_t row = rows - 1; row >= 0; row--) {
        byte *out = pixels + row * columns * 4;
        for (int64_t column = 0; column < columns; column++, out += 4) {
            switch (bits) {
            case 8: {
                // Palette entries are stored as blue, green, red and an unused byte, so the order
                // is turned round.
                const byte *entry = palette + *in++ * 4;
                out[0] = entry[2];
                out[1] = entry[1];
                out[2] = entry[0];
                out[3] = 255;
                break;
            }
            case 16: {
                const int p = Little16(in);
                in += 2;
                // Five bits for each colour, with red on top. The shift by 3 brings them to byte
                // range, so 31 becomes 248.
                out[0] = static_cast<byte>(((p >> 10) & 31) << 3);
                out[1] = static_cast<byte>(((p >> 5) & 31) << 3);
                out[2] = static_cast<byte>((p & 31) << 3);
                out[3] = 255;
                break;
            }
            default:
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = bits == 32 ? in[3] : 255;
                in += bits / 8;
                break;
            }
        }
    }
    *width = static_cast<int>(columns);
    *height = static_cast<int>(rows);
    return pixels;
}

// Turns one stored pixel into RGBA. Grey is spread over the three colours, and the others are
// stored blue first; alpha is 255 unless the pixel has 32 bits.
void TgaPixel(const byte *in, int bits, byte *out) {
    if (bits == 8) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = 255;
        return;
    }
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = bits == 32 ? in[3] : 255;
}

// Accepts plain colour, plain grey and run-length colour images. A missing file gives null, which
// R_LoadImageByExtension takes as the cue to try a JPEG.
byte *LoadTGA(const char *name, int *width, int *height) {
    fileBuffer_t file(name);
    if (!file.data) return nullptr;
    NeedBytes("LoadTGA", file, 0, 18, name);
    const byte *h = file.data;
    const int type = h[2];
    if (type != 2 && type != 3 && type != 10)
        R_Error(ERRLVL_DROP, "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n");
    if (h[1] != 0) R_Error(ERRLVL_DROP, "LoadTGA: colormaps not supported\n");
    const int bits = h[16];
    if (type != 3 && bits != 24 && bits != 32)
        R_Error(ERRLVL_DROP, "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n");
    if ((type == 3 && bits != 8 && bits != 24 && bits != 32))
        R_Error(ERRLVL_DROP, "LoadTGA: illegal pixel_size '%d' in file '%s'\n", bits, name);
    const int columns = Little16(h + 12), rows = Little16(h + 14);
    byte *pixels = PixelsFor("LoadTGA", name, columns, rows);
    const int bytesPerPixel = bits / 8;
    // The pixels start after the 18-byte header and an optional text block, whose length is in the
    // first byte.
    int64_t at = 18 + h[0];
    if (type != 10) {
        NeedBytes("LoadTGA", file, at, static_cast<int64_t>(columns) * rows * bytesPerPixel, name);
        for (int row = rows - 1; row >= 0; row--) {
            byte *out = pixels + static_cast<size_t>(row) * columns * 4;
            for (int column = 0; column < columns; column++, out += 4, at += bytesPerPixel)
                TgaPixel(file.data + at, bits, out);
        }
    } else {
        // Packets fill rows left to right from the bottom; they may cross a
        // row's end, never the top row's.
        int row = rows - 1, column = 0;
        while (row >= 0) {
            NeedBytes("LoadTGA", file, at, 1, name);
            const int header = file.data[at++];
            // The low seven bits hold the count less one, the top bit marks a run. A header of 131
            // means one pixel repeated 4 times, a header of 2 means 3 separate pixels.
            const int count = (header & 127) + 1;
            const bool run = header & 128;
            // A run stores a single pixel however long it is, so the bytes needed depend on the
            // kind of packet.
            NeedBytes("LoadTGA", file, at, static_cast<int64_t>(run ? 1 : count) * bytesPerPixel, name);
            for (int i = 0; i < count; i++) {
                // Tested for each pixel, because a packet may legally end at the last pixel but
                // must not write above the first row of the buffer.
                if (row < 0) R_Error(ERRLVL_DROP, "LoadTGA: run-length packet past the top row (%s)\n", name);
                TgaPixel(file.data + at, bits, pixels + (static_cast<size_t>(row) * columns + column) * 4);
                // Separate pixels move the read position each time; a run stays on its one pixel
                // and steps over it after the loop.
                if (!run) at += bytesPerPixel;
                if (++column == columns) {
                    column = 0;
                    row--;
                }
            }
            if (run) at += bytesPerPixel;
        }
    }
    *width = columns;
    *height = rows;
    return pixels;
}

// The 8-bit indexes and the palette of a PCX file, in blocks of their own.
bool LoadPCXImage(const char *name, byte **indexes, byte **palette, int *width, int *height) {
    // On success the caller owns both blocks and must return them with R_ZoneFree. On failure the
    // output parameters are untouched and nothing is left to free.
    fileBuffer_t file(name);
    if (!file.data) return false;
    const byte *h = file.data;
    // The size is read only if the header is complete, so that the message below can print it
    // without reading past a short file.
    const int xmax = file.length >= 128 ? Little16(h + 8) : 0, ymax = file.length >= 128 ? Little16(h + 10) : 0;
    if (file.length < 128 + 768 || h[0] != 10 || h[1] != 5 || h[2] != 1 || h[3] != 8 || xmax >= 1024 ||
        ymax >= 1024) {
        ri.printMessage(PRINT_ALL, "Bad pcx file %s (%i x %i) (%i x %i)\n", name, xmax + 1, ymax + 1, xmax, ymax);
        return false;
    }
    const int columns = xmax + 1, rows = ymax + 1;
    byte *out = static_cast<byte *>(R_ZoneAlloc(columns * rows));
    // The run-length data ends where the palette begins.
    const int dataEnd = file.length - 768;
    int at = 128;
    for (int row = 0; row < rows; row++) {
        byte *line = out + static_cast<size_t>(row) * columns;
        for (int column = 0; column < columns;) {
            if (at >= dataEnd) {
                ri.printMessage(PRINT_DEVELOPER, "PCX file %s was malformed", name);
                R_ZoneFree(out);
                return false;
            }
            int value = file.data[at++];
            int run = 1;
            // A byte with both top bits set is a run length in its low six bits, and the value
            // follows: 0xC5 0x20 gives five pixels of 32. Any other byte is one pixel itself.
            if ((value & 0xC0) == 0xC0) {
                run = value & 0x3F;
                if (at >= dataEnd) {
                    ri.printMessage(PRINT_DEVELOPER, "PCX file %s was malformed", name);
                    R_ZoneFree(out);
                    return false;
                }
                value = file.data[at++];
            }
            // A run is cut off at the end of its line, and the rest of it is not carried into the
            // next. A length of 0 uses up its two bytes and writes nothing.
            for (; run > 0 && column < columns; run--) line[column++] = static_cast<byte>(value);
        }
    }
    byte *colours = static_cast<byte *>(R_ZoneAlloc(768));
    std::memcpy(colours, file.data + dataEnd, 768);
    *indexes = out;
    *palette = colours;
    *width = columns;
    *height = rows;
    return true;
}

byte *LoadPCX32(const char *name, int *width, int *height) {
    byte *indexes = nullptr, *palette = nullptr;
    int columns = 0, rows = 0;
    if (!LoadPCXImage(name, &indexes, &palette, &columns, &rows)) return nullptr;
    // The loader above limits both sides to 1024, so the product fits an int without a further
    // check.
    byte *pixels = R_GetImageScratch(columns * rows * 4, 0);
    for (int i = 0; i < columns * rows; i++) {
        // Three bytes per colour: index 255 reads bytes 765 to 767, the last of the 768 in the
        // palette.
        const byte *colour = palette + indexes[i] * 3;
        pixels[i * 4 + 0] = colour[0];
        pixels[i * 4 + 1] = colour[1];
        pixels[i * 4 + 2] = colour[2];
        pixels[i * 4 + 3] = 255;
    }
    R_ZoneFree(indexes);
    R_ZoneFree(palette);
    *width = columns;
    *height = rows;
    return pixels;
}

// Works in two steps, because the size must be known and checked before there is a buffer to
// decode into. The file's bytes stay in memory until the function returns, past the decoding.
byte *LoadJPEGImage(const char *name, int *width, int *height) {
    fileBuffer_t file(name);
    if (!file.data) return nullptr;
    int columns = 0, rows = 0;
    JpegReader &reader = JpegReader::Instance();
    // A texture that does not decode ends the game like the other loaders'
    // bad files, not the program.
    if (!reader.open(file.data, file.length, &columns, &rows))
        R_Error(ERRLVL_DROP, "JPEG: %s (%s)\n", reader.error().c_str(), name);
    byte *pixels = PixelsFor("LoadJPEGImage", name, columns, rows);
    if (!reader.decode(pixels)) R_Error(ERRLVL_DROP, "JPEG: %s (%s)\n", reader.error().c_str(), name);
    *width = columns;
    *height = rows;
    return pixels;
}

}  // namespace

// Picks the loader by the last four characters of the name, ignoring case. The pixels lie in
// scratch buffer 0: they must not be freed, and the next load may overwrite them. On failure the
// result is null and both sizes are 0; either size pointer may be null.
byte *R_LoadImageByExtension(const char *name, int *width, int *height) {
    int w = 0, h = 0;
    if (width) *width = 0;
    if (height) *height = 0;
    const size_t length = name ? std::strlen(name) : 0;
    // Five characters are the least that leave a name in front of the extension. The upper limit
    // makes sure that the copy made for the JPEG name fits.
    if (length < 5 || length >= static_cast<size_t>(MAX_QPATH)) return nullptr;
    const char *extension = name + length - 4;
    byte *pixels = nullptr;
    if (!Ko_strcmpnocase(extension, ".tga")) {
        pixels = LoadTGA(name, &w, &h);
        if (!pixels) {
            char jpeg[MAX_QPATH];
            Ko_strncpyz(jpeg, name, sizeof(jpeg));
            // Replaces the three letters after the dot, so the length and the terminator stay as
            // they are. This is tried when the TGA is missing or empty; a damaged one has already
            // ended in an error.
            std::memcpy(jpeg + length - 3, "jpg", 3);
            pixels = LoadJPEGImage(jpeg, &w, &h);
        }
    } else if (!Ko_strcmpnocase(extension, ".pcx")) {
        pixels = LoadPCX32(name, &w, &h);
    } else if (!Ko_strcmpnocase(extension, ".bmp")) {
        pixels = LoadBMP(name, &w, &h);
    } else if (!Ko_strcmpnocase(extension, ".jpg")) {
        pixels = LoadJPEGImage(name, &w, &h);
    }
    if (pixels) {
        if (width) *width = w;
        if (height) *height = h;
    }
    return pixels;
}
