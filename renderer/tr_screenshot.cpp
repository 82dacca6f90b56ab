// Screenshots (TGA and JPEG, numbered or named), level shots, the JPEG file
// writer, and the cropimages command that prepares sprite images.
#include "renderer/tr_local.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Reads the window back from OpenGL into TGA or JPEG files, and rewrites image files as cropped,
// resized TGA sprites. Both screenshot commands run Screenshot, which picks a name, reads the
// pixels, applies gamma and writes the result; with the argument levelshot it hands over to
// R_SaveLevelshot, which averages the window down to 128 by 128. TGA output gets its header from
// PutTgaHeader and stores blue first. The sprite command works on loaded images and does not read
// the window. The state kept between calls is nextShot, where the search for a free number
// resumes.
constexpr int TGA_HEADER = 18;

// Index 0 counts TGA shots and index 1 JPEG shots, so the two are numbered independently. Minus
// one means no search has been made yet.
int nextShot[2] = {-1, -1};

bool FileExists(const char *name) { return ri.fileRead(name, nullptr) > 0; }

void PutTgaHeader(byte *header, int width, int height, int bits) {
    // Clearing matters for the fields not set below: a zero descriptor byte puts the origin at the
    // lower left, so rows run bottom to top, and zero ID and colour map lengths let the pixels
    // follow the header directly.
    std::memset(header, 0, TGA_HEADER);
    header[2] = 2;
    // Sizes are 16 bits with the low byte first: a width of 1280 is stored as 0 and 5.
    header[12] = static_cast<byte>(width & 255);
    header[13] = static_cast<byte>(width >> 8);
    header[14] = static_cast<byte>(height & 255);
    header[15] = static_cast<byte>(height >> 8);
    header[16] = static_cast<byte>(bits);
}

// Reads the window; rows of single bytes so that any width fits the block.
void ReadWindow(byte *out, GLenum format) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, format, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// With device gamma the brightening happens on the way to the display, so pixels read back lack it
// and take it from the table instead.
void GammaCorrect(byte *bytes, int count) {
    if (tr.overbrightBits > 0 && glConfig.deviceSupportsGamma) R_ApplyGammaTable(bytes, count);
}

// The file name of a screenshot, or false when none can be made.
bool ShotName(int kind, const char *extension, char *name, int size) {
    const bool silent = !std::strcmp(ri.commandArg(1), "silent");
    // The count includes the command itself, so this is the case of a single word after it, which
    // is the file name unless it is silent.
    if (ri.commandArgCount() == 2 && !silent) {
        // Cut to fit, the name would lose its extension.
        return Com_BuildFileName(name, size, ri.commandArg(1), "screenshots/%s.%s", ri.commandArg(1), extension);
    }
    if (nextShot[kind] < 0) nextShot[kind] = 0;
    // Starting from the remembered number spares testing the earlier names again. Index 42 gives
    // shot0042; once 9999 has been handed out the loop does not run and the call fails.
    for (int index = nextShot[kind]; index <= 9999; index++) {
        Com_sprintf(name, size, "screenshots/shot%i%i%i%i.%s", index / 1000, index / 100 % 10, index / 10 % 10,
                    index % 10, extension);
        if (!FileExists(name)) {
            nextShot[kind] = index + 1;
            return true;
        }
    }
    ri.printMessage(PRINT_ALL, "ScreenShot: Couldn't create a file\n");
    return false;
}

void Screenshot(bool jpeg) {
    if (!tr.registered || glPath == GLPATH_NONE) return;
    // Tested before ShotName, which would take levelshot for a file name.
    if (!std::strcmp(ri.commandArg(1), "levelshot")) {
        R_SaveLevelshot();
        return;
    }
    const bool silent = !std::strcmp(ri.commandArg(1), "silent");
    char name[MAX_QPATH];
    if (!ShotName(jpeg ? 1 : 0, jpeg ? "jpg" : "tga", name, sizeof(name))) return;
    const int width = glConfig.vidWidth, height = glConfig.vidHeight;
    bool written;
    if (jpeg) {
        byte *rgba = static_cast<byte *>(ri.hunkAllocTemp(width * height * 4));
        ReadWindow(rgba, GL_RGBA);
        GammaCorrect(rgba, width * height * 4);
        written = R_WriteJPEG(name, 95, width, height, rgba);
        ri.hunkFreeTemp(rgba);
    } else {
        const int bytes = TGA_HEADER + width * height * 3;
        byte *file = static_cast<byte *>(ri.hunkAllocTemp(bytes));
        PutTgaHeader(file, width, height, 24);
        byte *pixels = file + TGA_HEADER;
        ReadWindow(pixels, GL_RGB);
        // TGA wants blue, green, red, so the first and third bytes trade places. The rows need no
        // flipping, because glReadPixels delivers the bottom one first, as the header declares.
        for (int i = 0; i < width * height; i++) std::swap(pixels[i * 3], pixels[i * 3 + 2]);
        GammaCorrect(pixels, width * height * 3);
        ri.fileWrite(name, file, bytes);
        ri.hunkFreeTemp(file);
        written = true;
    }
    if (written && !silent) ri.printMessage(PRINT_ALL, "Wrote %s\n", name);
}

}  // namespace

void R_SaveScreenshotTGA_f() { Screenshot(false); }
void R_SaveScreenshotJPEG_f() { Screenshot(true); }

void R_SaveLevelshot() {
    if (!tr.worldBaseName[0]) {
        ri.printMessage(PRINT_ALL, "levelshot: no world map is loaded\n");
        return;
    }
    char name[MAX_QPATH];
    Com_sprintf(name, sizeof(name), "levelshots/%s.tga", tr.worldBaseName);
    const int width = glConfig.vidWidth, height = glConfig.vidHeight;
    byte *screen = static_cast<byte *>(ri.hunkAllocTemp(width * height * 3));
    ReadWindow(screen, GL_RGB);
    const int bytes = TGA_HEADER + 128 * 128 * 3;
    byte *file = static_cast<byte *>(ri.hunkAllocTemp(bytes));
    PutTgaHeader(file, 128, 128, 24);
    byte *out = file + TGA_HEADER;
    // Twelve samples are averaged for an output pixel, four across and three down, on a grid of
    // 512 by 384 points laid over the window. At 1024 by 768, pixel r 0, c 1 takes rows 0, 2, 4
    // and columns 8, 10, 12, 14. The division rounds down, so the last grid point stays inside the
    // window.
    for (int r = 0; r < 128; r++) {
        for (int c = 0; c < 128; c++, out += 3) {
            int sum[3] = {0, 0, 0};
            for (int k = 0; k < 3; k++) {
                const int row = (3 * r + k) * height / 384;
                for (int j = 0; j < 4; j++) {
                    const byte *p = screen + (static_cast<size_t>(row) * width + (4 * c + j) * width / 512) * 3;
                    for (int ch = 0; ch < 3; ch++) sum[ch] += p[ch];
                }
            }
            // Twelve bytes sum to at most 3060, so the average fits a byte. Red and blue change
            // places here for the TGA order.
            out[0] = static_cast<byte>(sum[2] / 12);
            out[1] = static_cast<byte>(sum[1] / 12);
            out[2] = static_cast<byte>(sum[0] / 12);
        }
    }
    GammaCorrect(file + TGA_HEADER, 128 * 128 * 3);
    ri.fileWrite(name, file, bytes);
    ri.hunkFreeTemp(file);
    ri.hunkFreeTemp(screen);
    ri.printMessage(PRINT_ALL, "Wrote %s\n", name);
}

bool R_WriteJPEG(const char *name, int quality, int width, int height, const byte *rgba) {
    const int bound = Jpeg_CompressBound(width, height);
    if (bound <= 0) {
        ri.printMessage(PRINT_ALL, "^1JPEG: %s\n", "Nothing to write.");
        return false;
    }
    // Sized by the encoder's bound for these dimensions, and freed below whether or not the
    // encoding succeeds.
    byte *buffer = static_cast<byte *>(ri.hunkAllocTemp(bound));
    std::string error;
    int written = 0;
    const bool ok = Jpeg_Compress(&error, quality, rgba, width, height, buffer, &written);
    // Only a whole encoded picture is written.
    if (ok) ri.fileWrite(name, buffer, written);
    else ri.printMessage(PRINT_ALL, "^1JPEG: %s\n", error.c_str());
    ri.hunkFreeTemp(buffer);
    return ok;
}

namespace {

// Darkens the background to black, then fades the picture out towards its edges. The key is the
// brightest value up to 70, per channel, among the first eight pixels of the first row; brighter
// pixels there are taken as picture and ignored.
void CropImageBorder(byte *pixels, int width, int height, int *seed) {
    int key[3] = {0, 0, 0};
    const int scan = width < 8 ? width : 8;
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < scan; i++) {
            const int v = pixels[i * 4 + c];
            if (v <= 70 && v > key[c]) key[c] = v;
        }
    }
    const int count = width * height;
    for (int i = 0; i < count; i++) {
        for (int c = 0; c < 3; c++) {
            int v = pixels[i * 4 + c] - (key[c] + 4);
            // Stretches what is left back to the full range. With a key of 20 the cut is 24: 24
            // becomes 0, 100 becomes 83 and 255 stays 255. As the key is at most 70, the divisor
            // is at least 181.
            v = v <= 0 ? 0 : v * 255 / (255 - (key[c] + 4));
            pixels[i * 4 + c] = static_cast<byte>(v > 255 ? 255 : v);
        }
    }
    // Narrow images still get an edge of at least one pixel.
    const int unit = width / 40 > 0 ? width / 40 : 1;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            byte *p = pixels + (static_cast<size_t>(y) * width + x) * 4;
            // The distance to the nearest edge, in units of a fortieth of the width. At width 400
            // a unit is 10 pixels, so a pixel 5 from the nearest edge has 0.5 and keeps about half
            // its colour.
            float m = static_cast<float>(x) / unit;
            const float others[3] = {static_cast<float>(width - 1 - x) / unit, static_cast<float>(y) / unit,
                                     static_cast<float>(height - 1 - y) / unit};
            for (float o : others) m = o < m ? o : m;
            if (m >= 1) continue;
            // Noise roughens the fade so that it shows no straight lines. It can push a pixel to 1
            // or more, which leaves it unchanged, or to 0 or less, which clears it along with its
            // alpha.
            if (m > 0) m += (Math_RandomFromSeed(seed) * 2 - 1) * 0.2f;
            if (m > 0 && m < 1) {
                for (int c = 0; c < 3; c++) p[c] = static_cast<byte>(p[c] * m);
            } else if (m <= 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
            }
        }
    }
}

}  // namespace

void R_CropImageDir_f() {
    if (ri.commandArgCount() < 5) {
        ri.printMessage(PRINT_ALL, "syntax: cropimages <dir> <extension> <maxWidth> <maxHeight> <alpha 0/1>\n"
                                   "eg: 'cropimages sprites/fire1 .tga 64 64 0'\n");
        return;
    }
    char directory[MAX_QPATH], extension[16];
    Ko_strncpyz(directory, ri.commandArg(1), sizeof(directory));
    Ko_strncpyz(extension, ri.commandArg(2), sizeof(extension));
    const int maxWidth = std::atoi(ri.commandArg(3)), maxHeight = std::atoi(ri.commandArg(4));
    const bool alpha = std::atoi(ri.commandArg(5)) != 0;
    if (maxWidth <= 0 || maxHeight <= 0 || maxWidth > 2048 || maxHeight > 2048) {
        ri.printMessage(PRINT_ALL, "cropimages: sizes must be 1 to 2048\n");
        return;
    }
    int count = 0;
    char **names = ri.fileList(directory, extension, &count);
    if (!count) {
        ri.printMessage(PRINT_ALL, "no '%s' files in directory '%s'\n", extension, directory);
        if (names) ri.fileListFree(names);
        return;
    }
    ri.printMessage(PRINT_ALL, "%i files found, beginning processing..\n", count);
    // A fixed start makes the noise repeatable: the same files in the same order give the same
    // edges.
    int seed = 0x5eed;
    for (int n = 0; n < count; n++) {
        // Names starting with spr are the command's own output, so a second run does not crop its
        // results again.
        if (!std::strncmp(names[n], "spr", 3)) continue;
        char path[MAX_QPATH];
        Com_sprintf(path, sizeof(path), "%s/%s", directory, names[n]);
        ri.printMessage(PRINT_ALL, "...cropping '%s'.. ", path);
        int width = 0, height = 0;
        byte *pixels = R_LoadImageByExtension(path, &width, &height);
        if (!pixels) {
            ri.printMessage(PRINT_ALL, "error reading file, ignoring.\n");
            continue;
        }
        CropImageBorder(pixels, width, height, &seed);
        const int bits = alpha ? 32 : 24;
        const int bytesPerPixel = bits / 8;
        std::vector<byte> resampled(static_cast<size_t>(maxWidth) * maxHeight * 4);
        ResampleTexture(pixels, width, height, resampled.data(), maxWidth, maxHeight);
        std::vector<byte> file(TGA_HEADER + static_cast<size_t>(maxWidth) * maxHeight * bytesPerPixel);
        PutTgaHeader(file.data(), maxWidth, maxHeight, bits);
        byte *out = file.data() + TGA_HEADER;
        // The last row goes out first, to match the bottom-up order the header declares.
        for (int y = maxHeight - 1; y >= 0; y--) {
            for (int x = 0; x < maxWidth; x++, out += bytesPerPixel) {
                const byte *p = &resampled[(static_cast<size_t>(y) * maxWidth + x) * 4];
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                if (alpha) out[3] = p[3];
            }
        }
        char target[MAX_QPATH];
        // The number is the position in the file list, skipped names included: n of 7 gives
        // spr007.tga.
        Com_sprintf(target, sizeof(target), "%s/spr%i%i%i.tga", directory, n / 100 % 10, n / 10 % 10, n % 10);
        ri.fileWrite(target, file.data(), static_cast<int>(file.size()));
        ri.printMessage(PRINT_ALL, "done.\n");
    }
    ri.fileListFree(names);
}
