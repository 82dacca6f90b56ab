// The image manager: creation and upload of textures (power-of-two rounding,
// picmip, size limits, resampling, light scaling, mipmaps, formats), lookup
// by name through a hash, the built-in images, the gamma and intensity
// tables, texture filters and anisotropy, the image cache kept across a
// restart that keeps the window, and the imagelist and cropimages commands.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstdlib>
#include <vector>
#include <cstring>

namespace {

// Turns blocks of pixels into GL textures and finds them again by name. A lookup hashes the name,
// walks the live table, then the table of images kept from before, and reads a file when both
// fail. Loaded pixels pass through creation, which makes and binds the record, to the upload,
// which resizes, lightens and sends them. Creating or restoring an image enters it in both the
// live table and the list in tr, and saving hands whole chains to the cached table. The gamma and
// intensity tables must be built before the first upload, which reads them.
constexpr int IMAGE_HASH_SIZE = 4096;
// The smallest block a scratch buffer gets, in bytes: room for 512 x 512 RGBA pixels (512 * 512 *
// 4 = 1048576).
constexpr int SCRATCH_MINIMUM = 1048576;

// Each bucket is a chain through hashNext. An image has a single such link, so it can be in the
// live table or in the cached one, but not in both.
textureImage_t *imageHash[IMAGE_HASH_SIZE];
textureImage_t *cachedImages[IMAGE_HASH_SIZE];
// The number of live images at the moment of saving. Restoring or purging single images does not
// lower it; it drops to 0 once a purge has emptied the table. Treat it as a sign that a cache
// exists, not as an exact count.
int numCachedImages;
// The bucket at which the next purge call goes on, so that the work can be spread over several
// calls.
int purgeCursor;

// A block kept between requests and replaced by a bigger one when a request does not fit.
struct scratchBuffer_t {
    byte *data;
    int capacity;
};
// Buffer 0 holds the pixels of the file loaders, 1 the working copy that the upload shrinks and
// lightens, 2 the resampled image. One upload can use all three at once, so the roles must stay on
// different indexes.
scratchBuffer_t scratch[3];

// Both tables are indexed by a colour byte. gammaTable already contains the overbright shift;
// intensityTable holds the r_intensity factor alone.
byte gammaTable[256];
byte intensityTable[256];
float fogTable[256];

// Maximize is plain nearest or linear, because a magnified texture is sampled from its base level
// and mipmap filters are not valid there.
struct textureFilter_t {
    const char *name;
    int minimize, maximize;
};
const textureFilter_t textureFilters[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};
// The filters given to mipmapped images at upload. GL_TextureMode changes them and then revisits
// the images that already exist.
int filterMinimize = GL_LINEAR_MIPMAP_NEAREST, filterMaximize = GL_LINEAR;
float currentAnisotropy = 1.0f;

// For each mip level a tint in the first three numbers and its weight, out of 255, in the fourth.
// The level is masked with 15 when it is used as an index, so it stays inside the 16 rows.
const byte colourMipLevels[16][4] = {
    {0, 0, 0, 0},       {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128}, {255, 0, 0, 128}, {0, 255, 0, 128},
    {0, 0, 255, 128},   {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128}, {255, 0, 0, 128}, {0, 255, 0, 128},
    {0, 0, 255, 128},   {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128},
};

bool HasHardwareGamma() { return glConfig.deviceSupportsGamma != 0; }

// Unbinds both units in GL and in the shadow copy together, so the two agree. Counting down leaves
// unit 0 selected at the end, and unit 1 is skipped where there is no multitexture.
void ClearUnitBindings() {
    for (int unit = 1; unit >= 0; unit--) {
        if (unit == 1 && !glFeatures.multitexture) continue;
        GL_SelectTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glState.currentTextures[unit] = 0;
    }
}

// Puts the image at the head of its chain, so of several images with one name the latest is found
// first. hashBucket must be set before the call.
void LinkImage(textureImage_t **buckets, textureImage_t *image) {
    image->hashNext = buckets[image->hashBucket];
    buckets[image->hashBucket] = image;
}

// Walks the links themselves rather than the images, so the head of a chain needs no special case.
// An image that is not in the bucket leaves the chain unchanged.
void UnlinkImage(textureImage_t **buckets, textureImage_t *image) {
    for (textureImage_t **at = &buckets[image->hashBucket]; *at; at = &(*at)->hashNext) {
        if (*at == image) {
            *at = image->hashNext;
            image->hashNext = nullptr;
            return;
        }
    }
}

// Gives the smallest power of two that is not below n: 300 becomes 512, 256 stays 256, and 0 or
// less gives 1. n must not exceed 2^30, or the shift overflows.
int RoundUpToPowerOfTwo(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Chooses the format from the pixels: one alpha byte other than 255 is enough to ask for a format
// with alpha. Lightmaps return before the scan, whatever their alpha holds.
int InternalFormat(const byte *pixels, int count, bool isLightmap, bool noCompress) {
    if (isLightmap) return GL_RGB;
    bool alpha = false;
    for (int i = 0; i < count && !alpha; i++) alpha = pixels[i * 4 + 3] != 255;
    const int bits = r_texturebits->integer;
    // Without compression the kind is 0, which falls to the default cases, where r_texturebits
    // decides between 16 bit, 32 bit and the driver's choice.
    const int kind = noCompress ? 0 : glConfig.textureCompression;
    if (!alpha) {
        switch (kind) {
        case 3: return GL_COMPRESSED_RGB_ARB;
        case 2: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        case 1: return GL_RGB4_S3TC;
        default: return bits == 16 ? GL_RGB5 : bits == 32 ? GL_RGB8 : GL_RGB;
        }
    }
    switch (kind) {
    case 3: return GL_COMPRESSED_RGBA_ARB;
    case 2: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    case 1: return GL_RGBA_DXT5_S3TC;
    default: return bits == 16 ? GL_RGBA4 : bits == 32 ? GL_RGBA8 : GL_RGBA;
    }
}

// Halves the image in place by averaging 2 x 2 blocks. The output position never passes the input
// still to be read, so no copy is needed. With an odd side the last column or row is dropped.
void DownsampleBox(byte *pixels, int width, int height) {
    if (width == 1 && height == 1) return;
    byte *out = pixels;
    if (width == 1 || height == 1) {
        // For a strip one of the halves is 0, since 1 / 2 is 0: a strip of 1 x 8 gives 0 + 4
        // pixels. Each output averages two neighbours along the strip.
        const int outputs = width / 2 + height / 2;
        for (int i = 0; i < outputs; i++, out += 4) {
            const byte *in = pixels + i * 8;
            for (int c = 0; c < 4; c++) out[c] = static_cast<byte>((in[c] + in[4 + c]) >> 1);
        }
        return;
    }
    const int rowBytes = width * 4;
    for (int y = 0; y < height / 2; y++) {
        const byte *in = pixels + static_cast<size_t>(y) * 2 * rowBytes;
        for (int x = 0; x < width / 2; x++, in += 8, out += 4) {
            for (int c = 0; c < 4; c++)
                out[c] = static_cast<byte>((in[c] + in[4 + c] + in[rowBytes + c] + in[rowBytes + 4 + c]) >> 2);
        }
    }
}

// Halves the image with a 4 x 4 filter around each 2 x 2 block, weighted 1 2 2 1 both ways. Both
// sides must be powers of two, because the wrapping at the edges is done with a mask.
void DownsampleFiltered(byte *pixels, int width, int height) {
    if (width == 1 || height == 1) {
        DownsampleBox(pixels, width, height);
        return;
    }
    // The filter reads one row and one column before the current block, which the output may
    // already have overwritten, so it reads from a copy.
    std::vector<byte> copy(pixels, pixels + static_cast<size_t>(width) * height * 4);
    const int weights[4] = {1, 2, 2, 1};
    byte *out = pixels;
    for (int i = 0; i < height / 2; i++) {
        for (int j = 0; j < width / 2; j++, out += 4) {
            for (int c = 0; c < 4; c++) {
                int sum = 0;
                for (int dy = 0; dy < 4; dy++) {
                    // Wraps round to the opposite edge, as a repeating texture does. For i = 0 and
                    // a height of 8 the rows are -1, 0, 1, 2, and -1 & 7 is 7.
                    const int row = (2 * i - 1 + dy) & (height - 1);
                    for (int dx = 0; dx < 4; dx++) {
                        const int column = (2 * j - 1 + dx) & (width - 1);
                        sum += copy[(static_cast<size_t>(row) * width + column) * 4 + c] * weights[dy] * weights[dx];
                    }
                }
                // The weights add up to 6 in each direction, so 6 * 6 = 36 brings the sum back
                // into a byte.
                out[c] = static_cast<byte>(sum / 36);
            }
        }
    }
}

// Sides that are not powers of two go to the box filter, because the masks of the other one would
// pick wrong rows and columns for them.
void Downsample(byte *pixels, int width, int height) {
    if (!r_simpleMipMaps->integer && (width & (width - 1)) == 0 && (height & (height - 1)) == 0)
        DownsampleFiltered(pixels, width, height);
    else
        DownsampleBox(pixels, width, height);
}

void ReportUpload(int, int, int) {}

}  // namespace

// Hashes the name up to its first dot, without regard to case or the kind of slash, so "a.tga" and
// "A.jpg" share a bucket. For "a" the sum is 97 * 119 = 11543, and 11543 & 4095 is 3351. The mask
// works because the table size is a power of two.
int R_ImageNameHash(const char *name) {
    int hash = 0;
    for (int i = 0; name[i] && name[i] != '.'; i++) {
        char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        if (letter == '\\') letter = '/';
        hash += static_cast<signed char>(letter) * (119 + i);
    }
    // Bytes of 0x80 and above count as negative: the mask keeps the bucket
    // inside the table.
    return hash & (IMAGE_HASH_SIZE - 1);
}

// The scratch buffers come from the C heap: an image of 8192 x 8192 needs
// 256 MB, which no zone holds.
byte *R_GetImageScratch(int size, int index) {
    // The index must be 0 to 2. The block belongs to this module: callers must not free it, and a
    // later, larger request for the same index invalidates the pointer.
    scratchBuffer_t &buffer = scratch[index];
    if (size <= buffer.capacity && buffer.capacity >= SCRATCH_MINIMUM) return buffer.data;
    const int wanted = size > SCRATCH_MINIMUM ? size : SCRATCH_MINIMUM;
    // The old block goes before the new one is requested, so the two never take up memory
    // together. Its contents are not carried over.
    std::free(buffer.data);
    buffer.data = static_cast<byte *>(std::malloc(static_cast<size_t>(wanted)));
    if (!buffer.data) R_Error(ERRLVL_DROP, "R_GetImageScratch: out of memory for %i bytes", wanted);
    buffer.capacity = wanted;
    return buffer.data;
}

void R_FreeImageScratch() {
    // Every buffer goes, and with it its capacity, so that the next request
    // allocates anew.
    for (scratchBuffer_t &buffer : scratch) {
        std::free(buffer.data);
        buffer = scratchBuffer_t{};
    }
}

// Resizes by averaging four source pixels for each target pixel, taken at a quarter and three
// quarters of the target pixel's width and height. Source and target must be separate blocks.
void ResampleTexture(const byte *source, int sourceWidth, int sourceHeight, byte *target, int targetWidth,
                     int targetHeight) {
    // The two column tables below have 2048 entries each. The height needs no such limit, as rows
    // are worked out one at a time.
    if (targetWidth > 2048) R_Error(ERRLVL_DROP, "ResampleTexture: max width");
    // The source step per target pixel in 16.16 fixed point. From 3 columns to 4 it is 49152, so
    // target pixel 1 reads columns (12288 + 49152) >> 16 = 0 and (36864 + 49152) >> 16 = 1.
    const unsigned step = static_cast<unsigned>(sourceWidth) * 65536u / static_cast<unsigned>(targetWidth);
    int column1[2048], column2[2048];
    for (int j = 0; j < targetWidth; j++) {
        column1[j] = static_cast<int>((step / 4 + static_cast<unsigned>(j) * step) >> 16);
        column2[j] = static_cast<int>((3 * step / 4 + static_cast<unsigned>(j) * step) >> 16);
    }
    byte *out = target;
    for (int i = 0; i < targetHeight; i++) {
        const int row1 = static_cast<int>(std::floor((i + 0.25) * sourceHeight / targetHeight));
        const int row2 = static_cast<int>(std::floor((i + 0.75) * sourceHeight / targetHeight));
        const byte *in1 = source + static_cast<size_t>(row1) * sourceWidth * 4;
        const byte *in2 = source + static_cast<size_t>(row2) * sourceWidth * 4;
        for (int j = 0; j < targetWidth; j++, out += 4) {
            const byte *p1 = in1 + column1[j] * 4, *p2 = in1 + column2[j] * 4;
            const byte *p3 = in2 + column1[j] * 4, *p4 = in2 + column2[j] * 4;
            for (int c = 0; c < 4; c++) out[c] = static_cast<byte>((p1[c] + p2[c] + p3[c] + p4[c]) >> 2);
        }
    }
}

// Sends the pixels to the texture that is bound now, so the caller binds first. width and height
// follow the pixels at hand, while scaledWidth and scaledHeight are the size to reach; the steps
// below close the gap between the two.
void R_UploadImage(const byte *data, int width, int height, bool mipmap, bool allowPicmip, bool isLightmap,
                   bool noCompress, int *format, int *uploadWidth, int *uploadHeight, bool characterMip) {
    const byte *current = data;
    int scaledWidth = width, scaledHeight = height;
    // Sizes are left as they are only if the device accepts them and the image may not be
    // picmipped; otherwise both sides become powers of two.
    if (!(glFeatures.framebufferKeepsSize && !allowPicmip)) {
        scaledWidth = RoundUpToPowerOfTwo(width);
        scaledHeight = RoundUpToPowerOfTwo(height);
        // Rounding down takes one step back from the rounded-up size: 300 x 200 becomes 512 x 256
        // and then 256 x 128. A side that was a power of two already is not touched.
        if (r_roundImagesDown->integer && scaledWidth > width) scaledWidth >>= 1;
        if (r_roundImagesDown->integer && scaledHeight > height) scaledHeight >>= 1;
        if (scaledWidth != width || scaledHeight != height) {
            byte *resampled = R_GetImageScratch(scaledWidth * scaledHeight * 4, 2);
            ResampleTexture(data, width, height, resampled, scaledWidth, scaledHeight);
            current = resampled;
            width = scaledWidth;
            height = scaledHeight;
        }
        if (allowPicmip) {
            // The mask keeps the shift count within 0 to 31, the range a 32-bit shift allows. A
            // shift can bring a side to 0 (16 >> 5), which the checks below lift to 1.
            const int picmip = (characterMip ? r_picmip2 : r_picmip)->integer & 31;
            scaledWidth >>= picmip;
            scaledHeight >>= picmip;
        }
        if (scaledWidth < 1) scaledWidth = 1;
        if (scaledHeight < 1) scaledHeight = 1;
    }
    // Both sides are halved together to keep the proportions. A limit of 0 or less is skipped,
    // because sides that stop at 1 would still exceed it and the loop would not end.
    while (glConfig.maxTextureSize > 0 && (scaledWidth > glConfig.maxTextureSize || scaledHeight > glConfig.maxTextureSize)) {
        scaledWidth = scaledWidth > 1 ? scaledWidth >> 1 : 1;
        scaledHeight = scaledHeight > 1 ? scaledHeight >> 1 : 1;
    }
    // The working copy must hold the image before it is shrunk, so the larger of the two sizes
    // counts.
    byte *work = R_GetImageScratch(scaledWidth * scaledHeight * 4 > width * height * 4 ? scaledWidth * scaledHeight * 4
                                                                                       : width * height * 4,
                                   1);
    *format = InternalFormat(current, width * height, isLightmap, noCompress);
    *uploadWidth = scaledWidth;
    *uploadHeight = scaledHeight;

    if (scaledWidth == width && scaledHeight == height && !mipmap) {
        // The pixels as they are now, resampled or not: the caller's own
        // only when no resampling took place.
        glTexImage2D(GL_TEXTURE_2D, 0, *format, scaledWidth, scaledHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, current);
        ReportUpload(*format, scaledWidth, scaledHeight);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
        // The shrinking and lightening below write in place. They work on the copy so that the
        // caller's pixels stay as they were.
        std::memcpy(work, current, static_cast<size_t>(width) * height * 4);
        // The target was reached by shifting too, so repeated halving meets it exactly: 16 x 4
        // with a picmip of 3 goes through 8 x 2 and 4 x 1 to 2 x 1.
        while (width > scaledWidth || height > scaledHeight) {
            Downsample(work, width, height);
            width = width > 1 ? width >> 1 : 1;
            height = height > 1 ? height >> 1 : 1;
        }
        const int count = scaledWidth * scaledHeight;
        for (int i = 0; i < count; i++) {
            byte *p = work + i * 4;
            for (int c = 0; c < 3; c++) {
                // Intensity applies to mipmapped images alone. Gamma is baked into the pixels when
                // the device has no gamma ramp of its own; doing it in both places would brighten
                // twice. Alpha is left out by the loop's limit of 3.
                if (mipmap) p[c] = HasHardwareGamma() ? intensityTable[p[c]] : gammaTable[intensityTable[p[c]]];
                else if (!HasHardwareGamma()) p[c] = gammaTable[p[c]];
            }
        }
        glTexImage2D(GL_TEXTURE_2D, 0, *format, scaledWidth, scaledHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, work);
        ReportUpload(*format, scaledWidth, scaledHeight);
        if (mipmap) {
            // The driver builds the levels from the base just sent. The tinting of
            // r_colorMipLevels takes place in the other branch only.
            if (glFeatures.framebufferObject && glGenerateMipmap) {
                glGenerateMipmap(GL_TEXTURE_2D);
            } else {
                int level = 0;
                while (scaledWidth > 1 || scaledHeight > 1) {
                    // Each level is made from the one before it in the same buffer, so the
                    // lightening done once on the base carries down and must not be repeated.
                    Downsample(work, scaledWidth, scaledHeight);
                    scaledWidth = scaledWidth > 1 ? scaledWidth >> 1 : 1;
                    scaledHeight = scaledHeight > 1 ? scaledHeight >> 1 : 1;
                    level++;
                    if (r_colorMipLevels->integer) {
                        // The tint is mixed into the buffer that the next level is made from, so
                        // it builds up from level to level. The shift by 9 also halves the result:
                        // 200 with a tint of 255 gives (200 * 127 + 255 * 128) >> 9 = 113.
                        const byte *blend = colourMipLevels[level & 15];
                        for (int i = 0; i < scaledWidth * scaledHeight; i++) {
                            byte *p = work + i * 4;
                            for (int c = 0; c < 3; c++)
                                p[c] = static_cast<byte>((p[c] * (255 - blend[3]) + blend[c] * blend[3]) >> 9);
                        }
                    }
                    glTexImage2D(GL_TEXTURE_2D, level, *format, scaledWidth, scaledHeight, 0, GL_RGBA,
                                 GL_UNSIGNED_BYTE, work);
                }
            }
            // A mipmap filter needs the complete chain of levels, so it is set for mipmapped
            // images alone; the others get plain linear filtering.
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(filterMinimize));
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(filterMaximize));
        } else {
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
    }
    if (glConfig.anisotropicAvailable) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, currentAnisotropy);
    GL_CheckErrors();
}

textureImage_t *R_CreateImage(const char *name, const byte *pixels, int width, int height, int mipmap, int allowPicmip,
                              int wrap, int characterMip) {
    if (std::strlen(name) >= static_cast<size_t>(MAX_QPATH))
        R_Error(ERRLVL_DROP, "R_CreateImage: \"%s\" is too long\n", name);
    if (tr.numImages == MAX_DRAWIMAGES) R_Error(ERRLVL_DROP, "R_CreateImage: MAX_DRAWIMAGES hit\n");
    // The name decides: lightmaps go to the second texture unit, where there is one, and are
    // stored as plain RGB.
    const bool isLightmap = !std::strncmp(name, "*lightmap", 9);
    bool noCompress = isLightmap || std::strstr(name, "skies") || std::strstr(name, "weapons");
    // The shader being parsed may ask for or against compression.
    const int preference = shaderGlobals.imageCompressionPreference;
    // At 2 compression happens only when the shader asks for it with a preference of 1; at 1 it
    // happens unless the shader refuses with a negative preference.
    if (r_ext_compressed_textures->integer == 2 && preference != 1) noCompress = true;
    if (r_ext_compressed_textures->integer == 1 && preference < 0) noCompress = true;

    // These are the same two settings that R_SaveImagesForCache asks for. Records from the zone
    // can be freed one by one by the purge, and fromHeap remembers which ones those are.
    const bool fromHeap = r_cache->integer && r_cacheShaders->integer;
    auto *image = static_cast<textureImage_t *>(fromHeap ? R_ZoneAlloc(static_cast<int>(sizeof(textureImage_t)))
                                                         : ri.hunkAlloc(static_cast<int>(sizeof(textureImage_t)), 1));
    std::memset(image, 0, sizeof(*image));
    tr.images[tr.numImages++] = image;
    glGenTextures(1, &image->textureObject);
    Ko_strncpyz(image->name, name, sizeof(image->name));
    image->width = width;
    image->height = height;
    image->mipmap = mipmap;
    image->allowPicmip = allowPicmip;
    image->characterMip = characterMip;
    image->wrapClampMode = wrap;
    image->fromHeap = fromHeap;

    const bool twoUnits = glFeatures.multitexture && glConfig.maxActiveTextures >= 2;
    image->textureUnit = isLightmap && twoUnits ? 1 : 0;
    // A bind acts on the selected unit, so the unit has to be chosen before GL_Bind.
    if (twoUnits) GL_SelectTexture(image->textureUnit);
    GL_Bind(image);
    R_UploadImage(pixels, width, height, mipmap != 0, allowPicmip != 0, isLightmap, noCompress, &image->internalFormat,
                  &image->uploadWidth, &image->uploadHeight, characterMip != 0);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(wrap));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(wrap));
    glBindTexture(GL_TEXTURE_2D, 0);
    // The line above unbinds behind GL_Bind's back, so the shadow entry has to be cleared with it.
    glState.currentTextures[glState.currentTmu] = 0;
    if (image->textureUnit == 1) GL_SelectTexture(0);

    image->hashBucket = R_ImageNameHash(name);
    LinkImage(imageHash, image);
    return image;
}

namespace {

// Moves an image from the cached table to the live one, with its texture still in GL. Names that
// start with '*' are refused, because the built-in images are created anew at each start.
bool RestoreCached(textureImage_t *image) {
    if (image == tr.defaultImage || image == tr.whiteImage || image == tr.dlightImage || image->name[0] == '*')
        return false;
    if (tr.numImages == MAX_DRAWIMAGES) R_Error(ERRLVL_DROP, "R_CreateImage: MAX_DRAWIMAGES hit\n");
    // Unlinking has to come before linking, since both use the same hashNext field.
    UnlinkImage(cachedImages, image);
    tr.images[tr.numImages++] = image;
    LinkImage(imageHash, image);
    return true;
}

}  // namespace

// Looks among the live images, then in the cache, then on disk. A null name or a file that cannot
// be found gives null, and no image is created for it.
textureImage_t *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int wrap, int characterMip) {
    if (!name) return nullptr;
    const int bucket = R_ImageNameHash(name);
    // Reports the request before the lookup, so images that are already loaded are reported too.
    // The values stand in the order in which R_PrecacheImages reads them back.
    if (r_cacheGathering->integer) {
        if constexpr (zaln::kIsSinglePlayer)
            ri.commandBufferExec(EXEC_WHEN_NOW, va("cache_usedfile image %s %i %i %i %i\n", name, mipmap, allowPicmip,
                                                   characterMip, wrap));
        else
            ri.commandBufferExec(EXEC_WHEN_NOW, va("cache_usedfile image %s %i %i %i\n", name, mipmap, allowPicmip, wrap));
    }
    for (textureImage_t *image = imageHash[bucket]; image; image = image->hashNext) {
        if (std::strcmp(name, image->name)) continue;
        // A reused image keeps the settings it was created with; the caller's differing ones bring
        // a warning and nothing more. "*white" is exempt from the warnings.
        if (std::strcmp(name, "*white")) {
            if (image->mipmap != mipmap)
                ri.printMessage(PRINT_DEVELOPER, "WARNING: reused image %s with mixed mipmap parm\n", name);
            if (image->allowPicmip != allowPicmip)
                ri.printMessage(PRINT_DEVELOPER, "WARNING: reused image %s with mixed allowPicmip parm\n", name);
            if (image->characterMip != characterMip)
                ri.printMessage(PRINT_DEVELOPER, "WARNING: reused image %s with mixed characterMIP parm\n", name);
            if (image->wrapClampMode != wrap)
                ri.printMessage(PRINT_ALL, "WARNING: reused image %s with mixed glWrapClampMode parm\n", name);
        }
        return image;
    }
    if (r_cacheShaders->integer && numCachedImages) {
        for (textureImage_t *image = cachedImages[bucket]; image; image = image->hashNext) {
            // Case is ignored here, unlike in the live lookup above; the hash ignores it as well,
            // so the bucket is right. After a successful restore the walk must stop, because
            // hashNext then leads into the live chain.
            if (!Ko_strcmpnocase(name, image->name) && RestoreCached(image)) return image;
        }
    }
    int width = 0, height = 0;
    // The pixels lie in scratch buffer 0, which the upload does not use, so they can be handed on
    // without a copy.
    const byte *pixels = R_LoadImageByExtension(name, &width, &height);
    if (!pixels) return nullptr;
    return R_CreateImage(name, pixels, width, height, mipmap, allowPicmip, wrap, characterMip);
}

// Returns 1 when the image is live again. It returns 0 when it is not in the cache or is one that
// RestoreCached refuses.
int R_RestoreCachedImage(textureImage_t *image) {
    // An image the purge has deleted is in no bucket any more, and its
    // record may be freed: it is looked for by address, never read.
    for (textureImage_t *bucket : cachedImages) {
        for (textureImage_t *at = bucket; at; at = at->hashNext) {
            if (at == image) return RestoreCached(image) ? 1 : 0;
        }
    }
    return 0;
}

// Hands all live images to the cache without touching their textures. False means that nothing was
// moved. An earlier cache must be purged completely first, because its chains are overwritten
// here.
bool R_SaveImagesForCache() {
    if (!r_cache->integer || !r_cacheShaders->integer) return false;
    // Copying the bucket heads moves whole chains: the links are in the images, and an image's
    // bucket number is the same in both tables.
    std::memcpy(cachedImages, imageHash, sizeof(imageHash));
    std::memset(imageHash, 0, sizeof(imageHash));
    numCachedImages = tr.numImages;
    tr.numImages = 0;
    ClearUnitBindings();
    return true;
}

// Deletes up to count cached images and remembers where it stopped. Images restored in the
// meantime have left the table and are not affected.
void R_PurgeCachedImages(int count) {
    if (!numCachedImages) return;
    R_FlushCommands();
    int purged = 0;
    for (; purgeCursor < IMAGE_HASH_SIZE; purgeCursor++) {
        while (cachedImages[purgeCursor]) {
            if (purged == count) return;
            textureImage_t *image = cachedImages[purgeCursor];
            // The head moves on before the record is freed, as the next link is read from that
            // record.
            cachedImages[purgeCursor] = image->hashNext;
            glDeleteTextures(1, &image->textureObject);
            if (image->fromHeap) R_ZoneFree(image);
            // GL may hand out a deleted texture name again. A shadow entry that still held it
            // would pass for a valid binding of the new texture.
            ClearUnitBindings();
            purged++;
        }
    }
    // Reached only when the last bucket is empty, so a later save starts with a fresh count and
    // cursor.
    numCachedImages = 0;
    purgeCursor = 0;
}

int R_CachedImageCount() { return numCachedImages; }

void R_DeleteAllImages() {
    for (int i = 0; i < tr.numImages; i++) glDeleteTextures(1, &tr.images[i]->textureObject);
    tr.numImages = 0;
    std::memset(imageHash, 0, sizeof(imageHash));
    ClearUnitBindings();
}

// Brings the settings into range, derives the overbright values in tr, and fills both tables.
// Textures uploaded earlier keep the values that were baked into them.
void R_BuildGammaTables() {
    int shift = r_overBrightBits->integer;
    // Overbright needs a display that can be brightened by its gamma ramp. Without one, or in a
    // window, the shift is 0 and identityLight is 1.
    if (!HasHardwareGamma() || !glConfig.isFullscreen) shift = 0;
    const int most = glConfig.colorBits > 16 ? 2 : 1;
    shift = shift < 0 ? 0 : shift > most ? most : shift;
    tr.overbrightBits = shift;
    // Light is stored darker by the amount that the ramp later brightens it: a shift of 1 gives
    // 0.5 and the byte 127.
    tr.identityLight = 1.0f / static_cast<float>(1 << shift);
    tr.identityLightByte = static_cast<int>(255 * tr.identityLight);

    if (r_intensity->value <= 1) ri.cvarSetValue("r_intensity", "1");
    if (r_gamma->value < 0.5f) ri.cvarSetValue("r_gamma", "0.5");
    else if (r_gamma->value > 3.0f) ri.cvarSetValue("r_gamma", "3.0");
    const float gamma = r_gamma->value;
    for (int i = 0; i < 256; i++) {
        int v = i;
        // With a gamma of 2, the value 64 becomes 255 * sqrt(64 / 255) + 0.5, cut to 128. A shift
        // of 1 would then double it to 256, which the clamp below limits to 255.
        if (gamma != 1.0f) v = static_cast<int>(255 * std::pow(i / 255.0, 1.0 / gamma) + 0.5);
        v <<= shift;
        gammaTable[i] = static_cast<byte>(v < 0 ? 0 : v > 255 ? 255 : v);
        const int intensity = static_cast<int>(i * r_intensity->value);
        intensityTable[i] = static_cast<byte>(intensity > 255 ? 255 : intensity);
    }
    if (HasHardwareGamma()) GLWin_SetGammaRamps(gammaTable, gammaTable, gammaTable);
}

// Changes count bytes in place, not pixels: in RGBA data the alpha bytes would be changed as well.
void R_ApplyGammaTable(byte *bytes, int count) {
    for (int i = 0; i < count; i++) bytes[i] = gammaTable[bytes[i]];
}

// A square root curve, which rises fast at the start: entry 64 is already about 0.5.
void R_BuildFogTable() {
    for (int i = 0; i < 256; i++) fogTable[i] = static_cast<float>(std::pow(i / 255.0, 0.5));
}

// Gives the fog density for a point of the fog image: s is the distance into the fog, t the
// position across its edge. Both the first half texel in s and the lowest 1/32 in t are free of
// fog.
float R_FogDensityAt(float s, float t) {
    s -= 1.0f / 512;
    if (s < 0) return 0;
    if (t < 1.0f / 32) return 0;
    // Between the two edges the distance is scaled by t. With s = 0.0625 after the offset and t =
    // 0.5 this gives 0.03125, times 8 is 0.25, so entry 63 is read, about 0.497.
    if (t < 31.0f / 32) s *= (t - 1.0f / 32) / (30.0f / 32);
    s *= 8;
    if (s > 1) s = 1;
    return fogTable[static_cast<int>(s * 255)];
}

// Must run before other images are requested, because it empties the live table. The gamma tables
// come first, since the uploads and identityLightByte depend on them; the precache comes last.
void R_MakeBuiltinImages() {
    std::memset(imageHash, 0, sizeof(imageHash));
    R_BuildGammaTables();

    byte pixels[16][16][4];
    std::memset(pixels, 32, sizeof(pixels));
    // A black opaque frame around the dark fill makes the edges of each repeat visible wherever
    // this image is shown.
    for (int i = 0; i < 16; i++) {
        const byte black[4] = {0, 0, 0, 255};
        std::memcpy(pixels[0][i], black, 4);
        std::memcpy(pixels[15][i], black, 4);
        std::memcpy(pixels[i][0], black, 4);
        std::memcpy(pixels[i][15], black, 4);
    }
    tr.defaultImage = R_CreateImage("*default", &pixels[0][0][0], 16, 16, 1, 0, GL_REPEAT);

    std::memset(pixels, 255, sizeof(pixels));
    tr.whiteImage = R_CreateImage("*white", &pixels[0][0][0], 8, 8, 0, 0, GL_REPEAT);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            pixels[y][x][0] = pixels[y][x][1] = pixels[y][x][2] = static_cast<byte>(tr.identityLightByte);
            pixels[y][x][3] = 255;
        }
    }
    tr.identityLightImage = R_CreateImage("*identityLight", &pixels[0][0][0], 8, 8, 0, 0, GL_REPEAT);

    // These images share one name, so a lookup by name would find the last one; they are reached
    // through tr.scratchImage instead.
    for (textureImage_t *&image : tr.scratchImage)
        image = R_CreateImage("*scratch", &pixels[0][0][0], 16, 16, 0, 1, R_ClampWrapMode());

    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            // The centre lies between the texels, so d is at least 0.5 and the division is valid.
            // Close to it the value is cut to 255; at d = 42.5 it is 94; at d = 56.5 it would be
            // 70, which counts as 0, so the light ends before the edge.
            const float d = (7.5f - x) * (7.5f - x) + (7.5f - y) * (7.5f - y);
            int b = static_cast<int>(4000 / d);
            b = b > 255 ? 255 : b < 75 ? 0 : b;
            pixels[y][x][0] = pixels[y][x][1] = pixels[y][x][2] = static_cast<byte>(b);
            pixels[y][x][3] = 255;
        }
    }
    tr.dlightImage = R_CreateImage("*dlight", &pixels[0][0][0], 16, 16, 0, 0, R_ClampWrapMode());

    byte *fog = static_cast<byte *>(ri.hunkAllocTemp(256 * 32 * 4));
    for (int x = 0; x < 256; x++) {
        for (int y = 0; y < 32; y++) {
            byte *p = fog + (y * 256 + x) * 4;
            p[0] = p[1] = p[2] = 255;
            // Samples at texel centres. The first column gives s = 1/512, which the offset in
            // R_FogDensityAt turns into 0, so it is fully transparent.
            p[3] = static_cast<byte>(255 * R_FogDensityAt((x + 0.5f) / 256, (y + 0.5f) / 32));
        }
    }
    tr.fogImage = R_CreateImage("*fog", fog, 256, 32, 0, 0, R_ClampWrapMode());
    ri.hunkFreeTemp(fog);
    if (!glFeatures.framebufferObject) {
        const float border[4] = {1, 1, 1, 1};
        // R_CreateImage leaves nothing bound, so the image must be bound again before its border
        // colour can be set.
        GL_Bind(tr.fogImage);
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    }
    R_PrecacheImages();
}

// Loads the images listed in image.cache ahead of their use. With a cache in memory it does
// nothing, and a missing or empty list is not an error.
void R_PrecacheImages() {
    if (numCachedImages) return;
    void *buffer = nullptr;
    if (ri.fileRead("image.cache", &buffer) <= 0 || !buffer) {
        if (buffer) ri.fileFree(buffer);
        return;
    }
    const char *cursor = static_cast<const char *>(buffer);
    for (;;) {
        char name[MAX_QPATH];
        Ko_strncpyz(name, Com_ReadToken(&cursor, 1), sizeof(name));
        if (!name[0]) break;
        // Records: name, mipmap, picmip allowed, (single-player program:
        // characterMip,) wrap mode.
        constexpr int fields = zaln::kIsSinglePlayer ? 4 : 3;
        int values[fields];
        for (int &value : values) value = std::atoi(Com_ReadToken(&cursor, 0));
        const int characterMip = zaln::kIsSinglePlayer ? values[2] : 0;
        // The wrap mode is the last field in both layouts, hence the index fields - 1. The
        // returned image is not needed here: the lookup has already entered it in the tables.
        R_FindImageFile(name, values[0], values[1], values[fields - 1], characterMip);
    }
    ri.fileFree(buffer);
}

// Counts texels, not bytes, of the images whose frameUsed is the frame before the current one.
// Mipmaps are not included.
int R_FrameImageBytes() {
    int texels = 0;
    for (int i = 0; i < tr.numImages; i++) {
        if (tr.images[i]->frameUsed + 1 == tr.frameCount) texels += tr.images[i]->uploadWidth * tr.images[i]->uploadHeight;
    }
    return texels;
}

// Sets the filters for later uploads and for the images already loaded. An unknown name leaves
// everything unchanged.
void GL_TextureMode(const char *mode) {
    const textureFilter_t *found = nullptr;
    for (const textureFilter_t &filter : textureFilters) {
        if (!Ko_strcmpnocase(filter.name, mode)) found = &filter;
    }
    if (!found) {
        ri.printMessage(PRINT_ALL, "bad filter name\n");
        return;
    }
    filterMinimize = found->minimize;
    filterMaximize = found->maximize;
    for (int i = 0; i < tr.numImages; i++) {
        // Images without mipmaps keep their linear filter, since a mipmap filter would leave them
        // incomplete for GL.
        if (!tr.images[i]->mipmap) continue;
        GL_Bind(tr.images[i]);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(filterMinimize));
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(filterMaximize));
    }
}

// Clamps the request to the range from 1 to the device's maximum and applies it to the loaded
// images; later uploads read the stored value. If the device has the feature but the setting is
// off, the images are put back to 1.
void GL_TextureAnisotropy(float anisotropy) {
    if (r_ext_texture_filter_anisotropic->integer == 1 && glConfig.anisotropicAvailable) {
        const float most = glConfig.maxAnisotropy;
        // A request below 1 (the default 0) is no anisotropy: at the
        // device's maximum every minified texel costs many, which software
        // GL cannot afford on a large view.
        currentAnisotropy = anisotropy < 1 ? 1.0f : anisotropy > most ? most : anisotropy;
    } else {
        currentAnisotropy = 1.0f;
    }
    if (!glConfig.anisotropicAvailable) return;
    for (int i = 0; i < tr.numImages; i++) {
        GL_Bind(tr.images[i]);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, currentAnisotropy);
    }
}

// GL_CLAMP_TO_EDGE came with GL 1.2 and before that through extensions. The older GL_CLAMP can
// blend the border colour into the edge texels under linear filtering.
int R_ClampWrapMode() {
    const bool edgeClamp = GLAD_GL_VERSION_1_2 || GLWin_HasExtension("GL_EXT_texture_edge_clamp") ||
                           GLWin_HasExtension("GL_SGIS_texture_edge_clamp");
    return edgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
}

// Prints one line per live image with its size after upload, which can be smaller than the size of
// the file, and then the totals.
void R_ListImages_f() {
    ri.printMessage(PRINT_ALL, "\n      -w-- -h-- -mm- -TMU- -if-- wrap --name-------\n");
    int texels = 0;
    for (int i = 0; i < tr.numImages; i++) {
        const textureImage_t *image = tr.images[i];
        texels += image->uploadWidth * image->uploadHeight;
        ri.printMessage(PRINT_ALL, "%4i: %4i %4i  %s   %d   ", i, image->uploadWidth, image->uploadHeight,
                        image->mipmap ? "yes" : "no ", image->textureUnit);
        const char *format;
        switch (image->internalFormat) {
        // The numbers 1 to 4 are GL's old way of giving a format as a count of components.
        case 1: format = "I    "; break;
        case 2: format = "IA   "; break;
        case 3: case GL_RGB: format = "RGB  "; break;
        case 4: case GL_RGBA: format = "RGBA "; break;
        case GL_RGB5: format = "RGB5 "; break;
        case GL_RGB8: format = "RGB8"; break;
        case GL_RGBA4: format = "RGBA4"; break;
        case GL_RGBA8: format = "RGBA8"; break;
        case GL_RGB4_S3TC: format = "S3TC4"; break;
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: format = "DXT5 "; break;
        default: format = "???? "; break;
        }
        ri.printMessage(PRINT_ALL, "%s", format);
        switch (image->wrapClampMode) {
        case GL_CLAMP: ri.printMessage(PRINT_ALL, "clmp "); break;
        case GL_REPEAT: ri.printMessage(PRINT_ALL, "rept "); break;
        case GL_CLAMP_TO_EDGE: ri.printMessage(PRINT_ALL, "clmpe"); break;
        default: ri.printMessage(PRINT_ALL, "%4i ", image->wrapClampMode); break;
        }
        ri.printMessage(PRINT_ALL, " %s\n", image->name);
    }
    ri.printMessage(PRINT_ALL, " ---------\n");
    ri.printMessage(PRINT_ALL, " %i total texels (not including mipmaps)\n", texels);
    ri.printMessage(PRINT_ALL, " %i total images\n\n", tr.numImages);
}
