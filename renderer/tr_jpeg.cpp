// The renderer's JPEG decoder and encoder, thin wrappers over libjpeg-turbo
// working from and into memory. libjpeg reports a failure by calling its
// error exit, which must not return: it jumps back to the wrapper's own
// setjmp, so no exception ever crosses libjpeg's C frames and no C++ object
// lives between the setjmp and the libjpeg calls it guards.
#include "renderer/tr_local.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Turns JPEG bytes into RGBA rows and bottom-up RGBA frames into JPEG bytes. JpegReader works in
// two steps: open reads the header and keeps a pointer to the caller's data, and decode later runs
// the whole decompression from that pointer, so the data must stay alive in between. Jpeg_Compress
// checks its arguments and passes on to EncodeAll. Both directions share the static blocks, so two
// runs must not overlap. In jpegError_t the manager has to stay the first member, because
// JpegErrorExit casts a pointer to it back to the whole struct.
struct jpegError_t {
    jpeg_error_mgr manager;
    jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
    auto *error = reinterpret_cast<jpegError_t *>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->escape, 1);
}

// Drops warnings and trace messages, so damage that libjpeg can work around does not fail the
// decode or show up in the message.
void JpegQuiet(j_common_ptr, int) {}

void InstallErrors(jpeg_common_struct *info, jpegError_t *error) {
    // Fills in the whole manager with defaults, so the two overrides have to come after it.
    info->err = jpeg_std_error(&error->manager);
    error->manager.error_exit = JpegErrorExit;
    error->manager.emit_message = JpegQuiet;
    error->message[0] = '\0';
}

// What a libjpeg run allocates, in static storage: after the error exit's
// longjmp only memory, not registers, is sure to hold the values.
struct jpegBlocks_t {
    JSAMPROW row;
    unsigned char *out;
    unsigned long outSize;
};
jpegBlocks_t blocks;

// Can be called again at any point between runs: freeing null does nothing, and the reset leaves
// no stale pointers behind.
void FreeBlocks() {
    std::free(blocks.row);
    std::free(blocks.out);
    blocks = jpegBlocks_t{};
}

// Decodes the whole image; false with the message on a libjpeg failure.
bool DecodeAll(const byte *data, int size, bool headerOnly, int *width, int *height, int *components, byte *rgba,
               char *message) {
    jpeg_decompress_struct info;
    jpegError_t error;
    // Zeroed so that the destroy call in the error branch finds no memory manager to release if
    // creation itself fails.
    std::memset(&info, 0, sizeof(info));
    InstallErrors(reinterpret_cast<jpeg_common_struct *>(&info), &error);
    FreeBlocks();
    if (setjmp(error.escape)) {
        std::strcpy(message, error.message);
        jpeg_destroy_decompress(&info);
        FreeBlocks();
        return false;
    }
    jpeg_create_decompress(&info);
    // libjpeg reads straight from this memory without copying it, so it must last until the
    // destroy call.
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    *width = static_cast<int>(info.image_width);
    *height = static_cast<int>(info.image_height);
    *components = info.num_components;
    if (!headerOnly && info.num_components == 3) {
        // Colour images decode straight into the RGBA rows: libjpeg-turbo
        // writes the alpha bytes (255) itself.
        info.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&info);
        const size_t pitch = static_cast<size_t>(info.output_width) * 4;
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = rgba + static_cast<size_t>(info.output_scanline) * pitch;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    } else if (!headerOnly) {
        jpeg_start_decompress(&info);
        const int columns = static_cast<int>(info.output_width);
        // Kept in blocks rather than just a local, so that the error branch can free it after a
        // jump.
        blocks.row = static_cast<JSAMPROW>(std::malloc(static_cast<size_t>(columns) * info.output_components));
        JSAMPROW row = blocks.row;
        while (info.output_scanline < info.output_height) {
            // Taken before the read, which advances output_scanline.
            const int y = static_cast<int>(info.output_scanline);
            jpeg_read_scanlines(&info, &row, 1);
            byte *out = rgba + static_cast<size_t>(y) * columns * 4;
            for (int x = 0; x < columns; x++, out += 4) {
                if (info.output_components == 1) {
                    // A grey sample of 90 becomes 90, 90, 90 with alpha 255.
                    out[0] = out[1] = out[2] = row[x];
                } else {
                    out[0] = row[x * 3];
                    out[1] = row[x * 3 + 1];
                    out[2] = row[x * 3 + 2];
                }
                out[3] = 255;
            }
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    FreeBlocks();
    return true;
}

bool EncodeAll(int quality, const byte *rgba, int width, int height, byte *destination, int capacity, int *written,
               char *message) {
    jpeg_compress_struct info;
    jpegError_t error;
    std::memset(&info, 0, sizeof(info));
    InstallErrors(reinterpret_cast<jpeg_common_struct *>(&info), &error);
    FreeBlocks();
    if (setjmp(error.escape)) {
        std::strcpy(message, error.message);
        jpeg_destroy_compress(&info);
        FreeBlocks();
        return false;
    }
    jpeg_create_compress(&info);
    // With out null and outSize 0, libjpeg allocates the buffer and enlarges it as needed. Both
    // fields are final once jpeg_finish_compress has run.
    jpeg_mem_dest(&info, &blocks.out, &blocks.outSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space set first, and resets quality and sampling factors, so those are set
    // after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // 2x2 chroma subsampling, one pass.
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;
    info.comp_info[1].h_samp_factor = info.comp_info[1].v_samp_factor = 1;
    info.comp_info[2].h_samp_factor = info.comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    blocks.row = static_cast<JSAMPROW>(std::malloc(static_cast<size_t>(width) * 3));
    JSAMPROW row = blocks.row;
    // The source is a bottom-up frame: its last row is the picture's first.
    while (info.next_scanline < info.image_height) {
        // For a frame 10 wide and 4 high, scanline 0 reads source row 3 at byte 120, and scanline
        // 3 reads row 0.
        const byte *in = rgba + static_cast<size_t>(height - 1 - static_cast<int>(info.next_scanline)) * width * 4;
        for (int x = 0; x < width; x++) {
            row[x * 3] = in[x * 4];
            row[x * 3 + 1] = in[x * 4 + 1];
            row[x * 3 + 2] = in[x * 4 + 2];
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Compared before the copy, so an image that is too large leaves the destination untouched.
    const bool fits = blocks.outSize <= static_cast<unsigned long>(capacity);
    if (fits) {
        std::memcpy(destination, blocks.out, blocks.outSize);
        *written = static_cast<int>(blocks.outSize);
    } else {
        std::strcpy(message, "Failed to finish a pass.");
    }
    FreeBlocks();
    return fits;
}

}  // namespace

JpegReader &JpegReader::Instance() {
    static JpegReader reader;
    return reader;
}

// Clears the error text too, which is why the failure branches in open set error_ after calling
// it.
void JpegReader::Reset() {
    width_ = height_ = 0;
    grey_ = false;
    data_ = nullptr;
    size_ = 0;
    error_.clear();
}

// On failure the caller's width and height are not written, and the reader is left empty, so a
// following decode is refused.
bool JpegReader::open(const byte *data, int size, int *width, int *height) {
    Reset();
    if (!data) {
        error_ = "Null source data.";
        return false;
    }
    if (size < 1) {
        error_ = "Zero or negative source size.";
        return false;
    }
    int components = 0;
    char message[JMSG_LENGTH_MAX];
    if (!DecodeAll(data, size, true, &width_, &height_, &components, nullptr, message)) {
        Reset();
        error_ = "Failed to open an image.";
        return false;
    }
    if (components != 1 && components != 3) {
        Reset();
        error_ = "Unsupported color space.";
        return false;
    }
    grey_ = components == 1;
    data_ = data;
    size_ = size;
    if (width) *width = width_;
    if (height) *height = height_;
    return true;
}

// The target must hold width * height * 4 bytes, by the size open reported. A failure partway can
// leave earlier rows already written.
bool JpegReader::decode(byte *rgba) {
    if (!rgba) {
        error_ = "Null target buffer.";
        return false;
    }
    if (!data_) {
        error_ = "Decoder not initialized.";
        return false;
    }
    int width = 0, height = 0, components = 0;
    char message[JMSG_LENGTH_MAX];
    if (!DecodeAll(data_, size_, false, &width, &height, &components, rgba, message)) {
        error_ = "Failed to decode a scanline.";
        return false;
    }
    return true;
}

int Jpeg_CompressBound(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // Every sample of 16 x 16 blocks, with room for the headers: an image
    // of noise at quality 100 stays inside it.
    const int64_t w = (static_cast<int64_t>(width) + 15) / 16 * 16, h = (static_cast<int64_t>(height) + 15) / 16 * 16;
    // For 17 x 5 the sides round up to 32 and 16, giving 32 * 16 * 3 + 2048 = 3584.
    const int64_t bound = w * h * 3 + 2048;
    return bound > 0x7fffffff ? 0x7fffffff : static_cast<int>(bound);
}

bool Jpeg_Compress(std::string *error, int quality, const byte *rgba, int width, int height, byte *destination,
                   int *written) {
    *written = 0;
    if (quality < 1 || quality > 100) return *error = "Quality value out of range.", false;
    if (!rgba) return *error = "Null source data.", false;
    if (width < 0) return *error = "Negative width.", false;
    if (height < 0) return *error = "Negative height.", false;
    if (!destination) return *error = "Null destination data.", false;
    // An empty image succeeds with 0 bytes written, but the pointer checks above still apply to
    // it.
    if (width == 0 || height == 0) return true;
    char message[JMSG_LENGTH_MAX];
    // The capacity is worked out here, not passed in, so the caller must have sized the
    // destination with Jpeg_CompressBound for the same width and height.
    if (!EncodeAll(quality, rgba, width, height, destination, Jpeg_CompressBound(width, height), written, message)) {
        *error = message;
        return false;
    }
    return true;
}
