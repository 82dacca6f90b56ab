// Image files and the image manager on the GL call recorder: each loader
// against files the project's own writers make, the loaders' refusals,
// upload sizes and formats, the name hash, gamma and intensity, the image
// cache, the scratch buffers, imagelist, screenshots and the JPEG wrappers.
#include <string>
#include <vector>

#include "tests/renderer/renderer_fixture.h"
#include "tools/image_writers.h"
#include "tools/sample_textures.h"

namespace zaln::test {
namespace {

using zaln::tools::BMP_Encode;
using zaln::tools::JPEG_Encode;
using zaln::tools::PCX_Encode;
using zaln::tools::TGA_Encode;
using zaln::tools::TgaOptions;

// A picture of distinct pixels with runs along its rows (so that run-length
// packets cross row ends) and alpha below 255 in one corner.
std::vector<uint8_t> Picture(int width, int height, bool alpha = true) {
    // The cast makes the whole size product a size_t product. The result is tightly packed RGBA,
    // top row first, with no row padding.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint8_t *p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            // At width 8, columns 0 to 3 hold 200 and columns 4 to 7 hold 64, 80, 96 and 112. In
            // wider pictures the cast wraps: x = 150 of 300 gives 2400, stored as 96.
            p[0] = static_cast<uint8_t>(x < width / 2 ? 200 : x * 16);
            p[1] = static_cast<uint8_t>(y * 32);
            p[2] = static_cast<uint8_t>((x + y) & 1 ? 255 : 40);
            // A single pixel of alpha 100 is enough to tell a loader that keeps alpha from one
            // that fills in 255. Passing alpha = false makes the picture fully opaque.
            p[3] = static_cast<uint8_t>(alpha && x == 0 && y == 0 ? 100 : 255);
        }
    }
    return rgba;
}

// The image of a shader's first stage.
const textureImage_t *ShaderImage(int handle) { return R_GetShaderByHandle(handle)->stages[0]->textures[0].images[0]; }

// Files go in through ri.fileWrite and come back through R_LoadImageByExtension, so a test written
// on this fixture exercises the file services and the choice of loader as well as the decoding
// itself.
class ImageTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        StartQuiet();
    }

    static void Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        ri.fileWrite(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    }

    // Loads the file; its pixels, or empty.
    static std::vector<uint8_t> Load(const std::string &name, int *width = nullptr, int *height = nullptr) {
        // The sizes start at zero so that a load which returns null hands defined values to the
        // caller.
        int w = 0, h = 0;
        const byte *pixels = R_LoadImageByExtension(name.c_str(), &w, &h);
        if (width) *width = w;
        if (height) *height = h;
        if (!pixels) return {};
        // The pixels are copied out, so a test can compare them after loading other images.
        // Reading w * h * 4 bytes relies on the loaders returning four bytes per pixel whatever
        // the depth of the file.
        return std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(w) * h * 4);
    }

    // Builds the expected pixels for formats that store no alpha, where the loader has to supply
    // 255. The argument is taken by value, so the caller's picture stays unchanged.
    static std::vector<uint8_t> Opaque(std::vector<uint8_t> rgba) {
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        return rgba;
    }
};

TEST_F(ImageTest, EachLoaderGivesThePixelsItsWriterStored) {
    const int w = 8, h = 4;
    const std::vector<uint8_t> picture = Picture(w, h);
    // A BMP stored top row first (negative height) is still read bottom row
    // first: its picture comes out upside down.
    std::vector<uint8_t> flipped(picture.size());
    // Row y takes row h - 1 - y, so with h = 4 row 0 receives row 3 and row 1 receives row 2.
    for (int y = 0; y < h; y++)
        std::memcpy(&flipped[static_cast<size_t>(y) * w * 4], &picture[static_cast<size_t>(h - 1 - y) * w * 4], w * 4);
    // In the TGA cases the first option is the image type, 2 for plain and 10 for run-length data,
    // and the second is the bits per pixel. The 24-bit files lose alpha and so expect Opaque().
    // The upper-case extension in one name checks that the loader is chosen without regard to
    // case.
    struct {
        const char *name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> expected;
    } const cases[] = {
        {"img/t32.tga", TGA_Encode(w, h, picture.data(), {2, 32, 3}), picture},
        {"img/t24.tga", TGA_Encode(w, h, picture.data(), {2, 24, 0}), Opaque(picture)},
        {"img/rle32.tga", TGA_Encode(w, h, picture.data(), {10, 32, 0}), picture},
        {"img/rle24.TGA", TGA_Encode(w, h, picture.data(), {10, 24, 0}), Opaque(picture)},
        {"img/b32.bmp", BMP_Encode(w, h, picture.data(), 32), picture},
        {"img/b24.bmp", BMP_Encode(w, h, picture.data(), 24), Opaque(picture)},
        {"img/b24top.bmp", BMP_Encode(w, h, picture.data(), 24, true), Opaque(flipped)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, c.file);
        int width = 0, height = 0;
        // Comparing whole vectors checks size, row order, channel order and alpha in one step.
        EXPECT_EQ(Load(c.name, &width, &height), c.expected);
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
    }
}

TEST_F(ImageTest, GreyPalettedAndSixteenBitFiles) {
    const int w = 8, h = 2;
    std::vector<uint8_t> grey(w * h * 4);
    // The largest value is 15 * 10 = 150, so no grey level wraps in its byte.
    for (int i = 0; i < w * h; i++) grey[i * 4] = grey[i * 4 + 1] = grey[i * 4 + 2] = static_cast<uint8_t>(i * 10), grey[i * 4 + 3] = 255;
    Write("img/grey.tga", TGA_Encode(w, h, grey.data(), {3, 8, 0}));
    EXPECT_EQ(Load("img/grey.tga"), grey);

    // 16 bits keep the top five bits of each channel.
    std::vector<uint8_t> coarse = Opaque(Picture(w, h));
    // Masking the expected pixels first lets the comparison be exact. Here it changes only blue
    // 255, which becomes 248; 200, 40 and the multiples of 16 already have their low three bits
    // clear. Alpha is left out because it must stay 255.
    for (size_t i = 0; i < coarse.size(); i++) {
        if (i % 4 != 3) coarse[i] &= 0xf8;
    }
    Write("img/b16.bmp", BMP_Encode(w, h, coarse.data(), 16));
    EXPECT_EQ(Load("img/b16.bmp"), coarse);
    // Sixteen pixels hold at most sixteen colours, so an 8-bit palette can represent them all and
    // the result has to match exactly.
    Write("img/b8.bmp", BMP_Encode(w, h, coarse.data(), 8));
    EXPECT_EQ(Load("img/b8.bmp"), coarse);

    std::vector<uint8_t> indexes(w * h), palette(768);
    // Red repeats the index and blue is its complement, so the loaded colours tell which palette
    // entry was used for a pixel.
    for (int i = 0; i < 256; i++) palette[i * 3] = static_cast<uint8_t>(i), palette[i * 3 + 1] = 7, palette[i * 3 + 2] = static_cast<uint8_t>(255 - i);
    // A run that would reach past the row's end, and index values needing an escape.
    for (int i = 0; i < w * h; i++) indexes[i] = static_cast<uint8_t>(i < 11 ? 0xC5 : i);
    // With rows of 8, the value 0xC5 fills all of row 0 and the first three pixels of row 1. Its
    // top two bits are set, which PCX reserves for run counts, so it can't be stored as a plain
    // byte.
    Write("img/p.pcx", PCX_Encode(w, h, indexes.data(), palette.data()));
    const auto pcx = Load("img/p.pcx");
    ASSERT_EQ(pcx.size(), static_cast<size_t>(w * h * 4));
    for (int i = 0; i < w * h; i++) {
        EXPECT_EQ(pcx[i * 4], indexes[i]);
        EXPECT_EQ(pcx[i * 4 + 2], 255 - indexes[i]);
        EXPECT_EQ(pcx[i * 4 + 3], 255);
    }
}

TEST_F(ImageTest, JpegsDecodeAndAMissingTgaFallsBackToOne) {
    const int w = 16, h = 16;
    std::vector<uint8_t> flat(w * h * 4);
    for (int i = 0; i < w * h; i++) flat[i * 4] = 200, flat[i * 4 + 1] = 100, flat[i * 4 + 2] = 50, flat[i * 4 + 3] = 255;
    Write("img/only.jpg", JPEG_Encode(w, h, flat.data(), 95));
    // Only img/only.jpg exists, so pixels can come back only if the loader tries the JPEG name
    // after the TGA name fails.
    const auto loaded = Load("img/only.tga");
    ASSERT_EQ(loaded.size(), flat.size());
    // JPEG is lossy even on a flat picture, hence the tolerance instead of equality.
    for (size_t i = 0; i < flat.size(); i++) EXPECT_NEAR(loaded[i], flat[i], 3) << i;
    Write("img/grey.jpg", JPEG_Encode(w, h, flat.data(), 95, 1));
    const auto grey = Load("img/grey.jpg");
    ASSERT_EQ(grey.size(), flat.size());
    // The one-component file carries the red channel: a weighted luminance of 200, 100, 50 would
    // be about 124, not 200. The loader then has to spread that one value over all three colours
    // and set alpha to 255.
    EXPECT_NEAR(grey[0], 200, 3);
    EXPECT_EQ(grey[1], grey[0]);
    EXPECT_EQ(grey[3], 255);

    // None of these files was written. The names include one without an extension and one of only
    // four characters, which a loader comparing the last characters must handle. The result is no
    // pixels, not a drop.
    for (const char *name : {"img/none.png", "img/abc", "a.tg", "img/missing.tga", "img/missing.bmp"})
        EXPECT_TRUE(Load(name).empty()) << name;
}

// Starts from files that are valid and damages one property per case, so that the message
// identifies the check that fired. The loaders leave through a drop here, not through a null
// result.
TEST_F(ImageTest, MalformedFilesAreRefused) {
    const int w = 4, h = 4;
    const std::vector<uint8_t> picture = Picture(w, h);
    // A 24-bit row of 4 pixels takes 12 bytes and needs no padding, so the file is 54 header bytes
    // + 48 = 102 bytes, the size quoted in the header size message.
    std::vector<uint8_t> bmp = BMP_Encode(w, h, picture.data(), 24);
    // The bytes are taken by value, so a case patches its own copy. The values overwrite
    // consecutive positions from `at`, and header fields are little-endian: {1, 0x20, 0, 0} at the
    // BMP width is 0x2001 = 8193.
    auto with = [](std::vector<uint8_t> bytes, size_t at, std::initializer_list<uint8_t> values) {
        for (uint8_t v : values) bytes[at++] = v;
        return bytes;
    };
    std::vector<uint8_t> tga = TGA_Encode(w, h, picture.data(), {2, 24, 0});
    std::vector<uint8_t> rle = TGA_Encode(w, h, picture.data(), {10, 24, 0});
    // Two runs of 10 pixels for 16: the second crosses the top row's end.
    std::vector<uint8_t> rleExtra(rle.begin(), rle.begin() + 18);
    // A packet byte of 0x89 is the run flag 0x80 plus 9, meaning 10 repeats of the three colour
    // bytes that follow. After the first run 6 of the 16 pixels remain, so the second asks for 4
    // too many. The first 18 bytes kept above are the TGA header.
    for (uint8_t b : {0x89, 1, 2, 3, 0x89, 4, 5, 6}) rleExtra.push_back(b);
    // The temporary vector lives until the end of the full expression, so its data() pointer stays
    // valid for the whole call.
    std::vector<uint8_t> jpeg = JPEG_Encode(16, 16, std::vector<uint8_t>(16 * 16 * 4, 90).data(), 90);
    // Four components give a complete, well-formed JPEG, so the refusal comes from its colour
    // space and not from damaged data.
    std::vector<uint8_t> cmyk = JPEG_Encode(16, 16, std::vector<uint8_t>(16 * 16 * 4, 90).data(), 90, 4);
    // The BMP cases patch the signature at 0, file size at 2, width at 18, height at 22, depth at
    // 28 and compression at 30. A height of 64 asks for 64 * 12 = 768 pixel bytes where 48 exist.
    // The TGA cases patch the colormap type at 1, image type at 2, width at 12 and depth at 16.
    struct {
        const char *name;
        std::vector<uint8_t> file;
        const char *message;
    } const cases[] = {
        {"bad/a.bmp", with(bmp, 0, {'X'}), "LoadBMP: only Windows-style BMP files supported (bad/a.bmp)\n"},
        {"bad/b.bmp", with(bmp, 2, {1, 0, 0, 0}), "LoadBMP: header size does not match file size (1 vs. 102) (bad/b.bmp)\n"},
        {"bad/c.bmp", with(bmp, 30, {1}), "LoadBMP: only uncompressed BMP files supported (bad/c.bmp)\n"},
        {"bad/d.bmp", with(bmp, 28, {4}), "LoadBMP: monochrome and 4-bit BMP files not supported (bad/d.bmp)\n"},
        {"bad/e.bmp", with(bmp, 28, {12}), "LoadBMP: illegal pixel_size '12' in file 'bad/e.bmp'\n"},
        {"bad/f.bmp", with(bmp, 18, {0, 0, 0, 0}), "LoadBMP: bad image size 0 x 4 (bad/f.bmp)\n"},
        {"bad/g.bmp", with(bmp, 18, {1, 0x20, 0, 0}), "LoadBMP: bad image size 8193 x 4 (bad/g.bmp)\n"},
        {"bad/h.bmp", with(bmp, 22, {64, 0, 0, 0}), "LoadBMP: file is too short (bad/h.bmp)\n"},
        {"bad/a.tga", with(tga, 2, {1}), "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n"},
        {"bad/b.tga", with(tga, 1, {1}), "LoadTGA: colormaps not supported\n"},
        {"bad/c.tga", with(tga, 16, {16}), "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n"},
        {"bad/d.tga", with(tga, 16, {8}), "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n"},
        {"bad/e.tga", with(tga, 12, {0, 0}), "LoadTGA: bad image size 0 x 4 (bad/e.tga)\n"},
        {"bad/f.tga", std::vector<uint8_t>(tga.begin(), tga.end() - 1), "LoadTGA: file is too short (bad/f.tga)\n"},
        {"bad/g.tga", std::vector<uint8_t>(tga.begin(), tga.begin() + 10), "LoadTGA: file is too short (bad/g.tga)\n"},
        {"bad/h.tga", rleExtra, "LoadTGA: run-length packet past the top row (bad/h.tga)\n"},
        {"bad/i.tga", std::vector<uint8_t>(rle.begin(), rle.end() - 2), "LoadTGA: file is too short (bad/i.tga)\n"},
        {"bad/a.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 100), "JPEG: Failed to open an image. (bad/a.jpg)\n"},
        {"bad/b.jpg", std::vector<uint8_t>{0xff, 0xd8, 0x00}, "JPEG: Failed to open an image. (bad/b.jpg)\n"},
        {"bad/c.jpg", cmyk, "JPEG: Unsupported color space. (bad/c.jpg)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, c.file);
        // Load runs inside ExpectDrop because the refusal leaves it before it can return. The full
        // text is compared, so the file name and numbers in the message are checked too.
        EXPECT_EQ(ExpectDrop([&] { Load(c.name); }), c.message);
    }
}

TEST_F(ImageTest, BadPcxFilesAreReportedAndGiveNoImage) {
    std::vector<uint8_t> indexes(1024 * 2, 3), palette(768, 9);
    // 1024 is the widest row accepted here, and the same file patched to 1025 is refused, which
    // pins the limit from both sides.
    std::vector<uint8_t> big = PCX_Encode(1024, 2, indexes.data(), palette.data());
    Write("pcx/big.pcx", big);
    int width = 0;
    EXPECT_FALSE(Load("pcx/big.pcx", &width).empty());
    EXPECT_EQ(width, 1024);
    std::vector<uint8_t> wide = big;
    // Bytes 8 and 9 hold xmax, low byte first: 0 and 4 make 1024. The width is xmax - xmin + 1 =
    // 1025, which is why the message shows 1025 x 2 beside the raw 1024 x 1.
    wide[8] = 0;
    wide[9] = 4;  // xmax 1024
    Write("pcx/wide.pcx", wide);
    // Discards what earlier steps printed, so that the line found below can only come from this
    // load.
    TakeOutput();
    EXPECT_TRUE(Load("pcx/wide.pcx").empty());
    EXPECT_TRUE(HasLine(TakeOutput(), "Bad pcx file pcx/wide.pcx (1025 x 2) (1024 x 1)"));
    // Run-length data that ends before the rows do.
    std::vector<uint8_t> cut(big.begin(), big.begin() + 130);
    // The 130 bytes kept are the 128-byte header and two data bytes, which describe at most 63
    // pixels of the 2048. The palette goes back on the end because a PCX reader looks for it in
    // the last 768 bytes.
    cut.insert(cut.end(), palette.begin(), palette.end());
    Write("pcx/cut.pcx", cut);
    Set("developer", "1");
    EXPECT_TRUE(Load("pcx/cut.pcx").empty());
    Set("developer", "0");
    EXPECT_NE(TakeOutput().find("PCX file pcx/cut.pcx was malformed"), std::string::npos);
}

TEST_F(ImageTest, UploadSizesFollowRoundingPicmipAndTheKeepSizeFlag) {
    const std::vector<uint8_t> picture = Picture(300, 200);
    // For a 300 x 200 source, rounding down gives 256 x 128 and rounding up 512 x 256. A picmip of
    // 1 then halves 256 x 128 to 128 x 64, unless allowPicmip is 0. The keep-size flag preserves
    // 300 x 200 only when allowPicmip is 0 as well.
    struct {
        int roundDown, picmip, keepSize, allowPicmip;
        int width, height;
    } const cases[] = {
        {1, 0, 0, 1, 256, 128}, {0, 0, 0, 1, 512, 256}, {1, 0, 1, 0, 300, 200},
        {1, 0, 1, 1, 256, 128}, {1, 1, 0, 1, 128, 64},  {1, 1, 0, 0, 256, 128},
    };
    // The loop variable must stay a reference: `&c - cases` yields the case's index only while c
    // is an element of the array. The index gives every image its own name and labels the
    // failures.
    for (const auto &c : cases) {
        Set("r_roundImagesDown", c.roundDown ? "1" : "0");
        Set("r_picmip", std::to_string(c.picmip).c_str());
        glFeatures.framebufferKeepsSize = c.keepSize;
        textureImage_t *image = R_CreateImage(("sizes/" + std::to_string(&c - cases)).c_str(), picture.data(), 300, 200, 0,
                                              c.allowPicmip, GL_REPEAT);
        EXPECT_EQ(image->uploadWidth, c.width) << (&c - cases);
        EXPECT_EQ(image->uploadHeight, c.height) << (&c - cases);
        // width keeps the source size whatever is uploaded; only uploadWidth and uploadHeight
        // follow the scaling.
        EXPECT_EQ(image->width, 300);
    }
    // The settings and glFeatures outlive the loop, so they go back to the values of the first
    // case.
    Set("r_roundImagesDown", "1");
    Set("r_picmip", "0");
    glFeatures.framebufferKeepsSize = 0;
}

TEST_F(ImageTest, AResampledImageUploadsTheResampledPixels) {
    const std::vector<uint8_t> picture = Picture(300, 200);
    // Empties the recorder so that the upload found below belongs to this image alone.
    Recorder().calls.clear();
    R_CreateImage("resampled", picture.data(), 300, 200, 0, 1, GL_REPEAT);
    const auto uploads = CallsNamed("glTexImage2D");
    ASSERT_EQ(uploads.size(), 1u);
    // The recorder keeps the GL argument order: index 3 of glTexImage2D is the width and index 8
    // the pixel pointer.
    EXPECT_EQ(uploads[0].I(3), 256);
    // A pointer different from the source shows that a scaled buffer was uploaded. Uploading the
    // source under the smaller size would pass the width check but give a skewed picture.
    EXPECT_NE(uploads[0].I(8), reinterpret_cast<intptr_t>(picture.data()));
    // A native-size image without mipmaps goes up as it is.
    const std::vector<uint8_t> native = Picture(64, 32);
    Recorder().calls.clear();
    // Both 64 and 32 are powers of two and mipmap is 0, so nothing has to be scaled and the
    // caller's own pointer reaches GL.
    R_CreateImage("native", native.data(), 64, 32, 0, 0, GL_REPEAT);
    EXPECT_EQ(CallsNamed("glTexImage2D").at(0).I(8), reinterpret_cast<intptr_t>(native.data()));
}

TEST_F(ImageTest, FormatFollowsAlpha) {
    std::vector<uint8_t> picture = Picture(16, 16, false);
    EXPECT_EQ(R_CreateImage("opaque", picture.data(), 16, 16, 1, 0, GL_REPEAT)->internalFormat, GL_RGB);
    // One pixel just below 255 must switch the format, so the scan can neither stop early nor
    // allow a tolerance.
    picture[7 * 4 + 3] = 254;
    EXPECT_EQ(R_CreateImage("translucent", picture.data(), 16, 16, 1, 0, GL_REPEAT)->internalFormat, GL_RGBA);
    Set("r_texturebits", "16");
    EXPECT_EQ(R_CreateImage("rgba4", picture.data(), 16, 16, 1, 0, GL_REPEAT)->internalFormat, GL_RGBA4);
    Set("r_texturebits", "0");
    // Compression is turned on only after r_texturebits is back at 0, so that one setting at a
    // time decides the format.
    glConfig.textureCompression = 3;
    EXPECT_EQ(R_CreateImage("compressed", picture.data(), 16, 16, 1, 0, GL_REPEAT)->internalFormat,
              GL_COMPRESSED_RGBA_ARB);
    // With compression still on, a name under skies/ keeps plain GL_RGBA, so the image name takes
    // part in the choice of format.
    EXPECT_EQ(R_CreateImage("skies/x", picture.data(), 16, 16, 1, 0, GL_REPEAT)->internalFormat, GL_RGBA);
    glConfig.textureCompression = 0;
}

TEST_F(ImageTest, NameHashFoldsCaseAndStaysInTheTable) {
    // The two names differ in case and in the extension, and neither may affect the bucket.
    EXPECT_EQ(R_ImageNameHash("Textures/Wall.tga"), R_ImageNameHash("textures/wall"));
    EXPECT_EQ(R_ImageNameHash("a\\b"), R_ImageNameHash("a/b"));
    // These bytes are negative where char is signed. A hash that added them unconverted could
    // produce an index below zero and reach outside the 4096 buckets.
    const char high[] = {'\xe9', '\xff', '\x80', 0};
    const int bucket = R_ImageNameHash(high);
    EXPECT_GE(bucket, 0);
    EXPECT_LT(bucket, 4096);
    const std::vector<uint8_t> picture = Picture(8, 8);
    textureImage_t *first = R_CreateImage("Textures/Wall.tga", picture.data(), 8, 8, 0, 0, GL_REPEAT);
    // The file has to exist before the lookup. Both names share a bucket, but the images are told
    // apart by exact case, so the lower-case name misses the first image and is loaded from disk.
    Write("textures/wall.tga", TGA_Encode(8, 8, picture.data()));
    textureImage_t *second = R_FindImageFile("textures/wall.tga", 0, 0, GL_REPEAT);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(R_FindImageFile("Textures/Wall.tga", 0, 0, GL_REPEAT), first);
    R_CreateImage(high, picture.data(), 8, 8, 0, 0, GL_REPEAT);
    // No file of this name was written, so the image can be found only through the table, in the
    // bucket its high bytes hash to.
    EXPECT_NE(R_FindImageFile(high, 0, 0, GL_REPEAT), nullptr);
}

TEST_F(ImageTest, ReuseWithOtherParametersWarns) {
    Set("developer", "1");
    const std::vector<uint8_t> picture = Picture(8, 8);
    R_CreateImage("reuse", picture.data(), 8, 8, 0, 0, GL_REPEAT);
    TakeOutput();
    // Differs from the creating call in mipmap, allowPicmip and wrap mode, so a single lookup has
    // to give all three warnings. No file is needed because the name is already in the table.
    R_FindImageFile("reuse", 1, 1, GL_CLAMP);
    const std::string out = TakeOutput();
    EXPECT_NE(out.find("WARNING: reused image reuse with mixed mipmap parm"), std::string::npos);
    EXPECT_NE(out.find("WARNING: reused image reuse with mixed allowPicmip parm"), std::string::npos);
    EXPECT_TRUE(HasLine(out, "WARNING: reused image reuse with mixed glWrapClampMode parm"));
    // *white is handed out with the same differing parameters but without a warning, as the empty
    // output below confirms.
    EXPECT_EQ(R_FindImageFile("*white", 1, 1, GL_CLAMP), tr.whiteImage);
    EXPECT_EQ(TakeOutput(), "");
    Set("developer", "0");
}

TEST_F(ImageTest, GammaAndIntensityAreHeldInTheirRanges) {
    // The out-of-range values are written back to the settings as well: 5 becomes "3.0", 0.1
    // becomes "0.5" and an intensity of 0.5 becomes "1".
    Set("r_gamma", "5");
    Set("r_intensity", "0.5");
    R_BuildGammaTables();
    EXPECT_STREQ(Cvar_StringOf("r_gamma"), "3.0");
    EXPECT_STREQ(Cvar_StringOf("r_intensity"), "1");
    Set("r_gamma", "0.1");
    R_BuildGammaTables();
    EXPECT_STREQ(Cvar_StringOf("r_gamma"), "0.5");
    // 1.3 lies inside the range. The tables are built again because changing the setting alone
    // would leave those made for 0.5.
    Set("r_gamma", "1.3");
    R_BuildGammaTables();
}

TEST_F(ImageTest, TheImageTableHoldsTwoThousandFortyEightImages) {
    const std::vector<uint8_t> picture = Picture(1, 1);
    // Starts from the images the renderer made itself and fills the rest. The loop ends only
    // because a successful R_CreateImage raises tr.numImages, which also keeps the names distinct.
    while (tr.numImages < MAX_DRAWIMAGES)
        R_CreateImage(("many/" + std::to_string(tr.numImages)).c_str(), picture.data(), 1, 1, 0, 0, GL_REPEAT);
    EXPECT_EQ(ExpectDrop([&] { R_CreateImage("one/more", picture.data(), 1, 1, 0, 0, GL_REPEAT); }),
              "R_CreateImage: MAX_DRAWIMAGES hit\n");
    // The table is still full, yet the message is about the length, so the name is checked before
    // the free slot.
    EXPECT_EQ(ExpectDrop([&] { R_CreateImage(std::string(64, 'n').c_str(), picture.data(), 1, 1, 0, 0, GL_REPEAT); }),
              "R_CreateImage: \"" + std::string(64, 'n') + "\" is too long\n");
}

TEST_F(ImageTest, ReleasedScratchBuffersAreAllocatedAnew) {
    // The order of sizes matters: 2 MiB first, then 1 MiB after the release. If the old capacity
    // were still recorded, the smaller request would seem to fit and the freed pointer would be
    // returned.
    byte *first = R_GetImageScratch(2 << 20, 0);
    std::memset(first, 1, 2 << 20);
    R_FreeImageScratch();
    byte *second = R_GetImageScratch(1 << 20, 0);
    std::memset(second, 2, 1 << 20);  // would write freed memory if the capacity stayed
    // A request that fits in the current buffer returns that buffer again, so an earlier holder's
    // contents are shared with the next user.
    EXPECT_EQ(R_GetImageScratch(100, 0), second);
}

TEST_F(ImageTest, ImagesGoToTheCacheAcrossAShutdownThatKeepsTheWindow) {
    const std::vector<uint8_t> picture = Picture(8, 8);
    Write("cache/kept.tga", TGA_Encode(8, 8, picture.data()));
    textureImage_t *kept = R_FindImageFile("cache/kept.tga", 1, 1, GL_REPEAT);
    ASSERT_NE(kept, nullptr);
    // The GL name is copied out now, so that the comparison after the shutdown doesn't have to
    // read through `kept`.
    const GLuint texture = kept->textureObject;
    // An argument of 0 keeps the window, and with it the GL textures, so loaded images can move to
    // the cache instead of being deleted.
    clRendererExports.Shutdown(0);
    EXPECT_GT(R_CachedImageCount(), 0);
    Recorder().calls.clear();
    clRendererExports.StartRegistration(&config);
    // The spelling differs in case from the first load, so the cache matches names without regard
    // to case. Getting the same GL texture name back shows that the image was reused, not uploaded
    // again.
    textureImage_t *again = R_FindImageFile("Cache/Kept.tga", 1, 1, GL_REPEAT);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->textureObject, texture);
    // The next shutdown purges what the new cycle did not take back.
    clRendererExports.Shutdown(1);
    EXPECT_EQ(R_CachedImageCount(), 0);
}

TEST_F(ImageTest, ImagelistShowsEveryImage) {
    // *default stands at index 0 and *white at index 1, so these lines also pin the order in which
    // the two are created.
    const std::string out = Execute("imagelist");
    EXPECT_NE(out.find("\n      -w-- -h-- -mm- -TMU- -if-- wrap --name-------\n"), std::string::npos);
    EXPECT_TRUE(HasLine(out, "   1:    8    8  no    0   RGB  rept  *white"));
    EXPECT_TRUE(HasLine(out, "   0:   16   16  yes   0   RGBA rept  *default"));
    EXPECT_TRUE(HasLine(out, " " + std::to_string(tr.numImages) + " total images"));
}

TEST_F(ImageTest, TheSampleMapsTexturesLoadByTheirShaderNames) {
    const auto textures = zaln::tools::SampleTextures_Build();
    EXPECT_EQ(textures.size(), 9u);
    for (const auto &texture : textures) Write(texture.path, texture.file);
    for (const auto &texture : textures) {
        // Cutting four characters removes a dot and a three-letter extension, which leaves the
        // name a shader would use.
        const std::string name = texture.path.substr(0, texture.path.size() - 4);
        SCOPED_TRACE(name);
        const textureImage_t *image = ShaderImage(clRendererExports.LoadShader(name.c_str()));
        // JPEG textures are found through the TGA name.
        EXPECT_EQ(std::string(image->name), name + ".tga");
        EXPECT_EQ(image->width, texture.width);
        EXPECT_EQ(image->height, texture.height);
    }
    // The loop above compares the size of the source file; this one pins the width that goes to GL
    // after scaling.
    EXPECT_EQ(ShaderImage(clRendererExports.LoadShader("textures/sample/ice"))->uploadWidth, 256);
}

TEST_F(ImageTest, ScreenshotsAreNumberedNamedOrSilent) {
    // The recorder hands this value back as the pixels read, so the first byte after the TGA
    // header has to be 7.
    Recorder().readPixelsValue = 7;
    // Numbers 0 and 1 are taken, so the command must look for existing files and settle on 2.
    Write("screenshots/shot0000.tga", {1});
    Write("screenshots/shot0001.tga", {1});
    EXPECT_TRUE(HasLine(Execute("screenshot"), "Wrote screenshots/shot0002.tga"));
    void *file = nullptr;
    const int length = ri.fileRead("screenshots/shot0002.tga", &file);
    // The header takes 18 bytes and the 24-bit pixels 640 * 480 * 3 = 921600, so the file is
    // 921618 bytes long.
    ASSERT_EQ(length, 18 + 640 * 480 * 3);
    const byte *bytes = static_cast<const byte *>(file);
    EXPECT_EQ(bytes[2], 2);
    // Sizes are stored low byte first: 640 is 128 and 2, and 128 | 2 << 8 gives 640 because the
    // shift binds tighter than the or.
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 640);
    EXPECT_EQ(bytes[14] | bytes[15] << 8, 480);
    EXPECT_EQ(bytes[16], 24);
    EXPECT_EQ(bytes[18], 7);
    ri.fileFree(file);
    // Silent suppresses the message but still writes a file and uses up number 3.
    EXPECT_EQ(Execute("screenshot silent"), "");
    EXPECT_GT(ri.fileRead("screenshots/shot0003.tga", nullptr), 0);
    EXPECT_TRUE(HasLine(Execute("screenshot foo"), "Wrote screenshots/foo.tga"));
    // Two arguments don't form a name, so the command falls back to numbering and takes the next
    // free number, 4.
    EXPECT_TRUE(HasLine(Execute("screenshot foo bar"), "Wrote screenshots/shot0004.tga"));
    // A name whose file name does not fit is refused, not cut to a file
    // without its extension: 47 characters fit "screenshots/%s.tga" in 63.
    const std::string fits(47, 'f'), tooLong(48, 'f');
    // "screenshots/" takes 12 characters and ".tga" 4, so 47 more make exactly 63 and a 48th would
    // make 64.
    EXPECT_TRUE(HasLine(Execute("screenshot " + fits), "Wrote screenshots/" + fits + ".tga"));
    EXPECT_TRUE(HasLine(Execute("screenshot " + tooLong),
                        "The name " + tooLong + " is too long: its file name would be longer than 63 characters"));
    EXPECT_LT(ri.fileRead(("screenshots/" + tooLong.substr(0, 47)).c_str(), nullptr), 0);
    EXPECT_TRUE(HasLine(Execute("screenshot levelshot"), "levelshot: no world map is loaded"));
    // The readback uses single-byte rows.
    EXPECT_EQ(Recorder().packAlignment, 4);
    bool aligned = false;
    // The pack alignment has to be 1 at some point, because the default of 4 pads rows: a
    // 641-pixel row is 1923 bytes but would be read back as 1924.
    for (const GLCall &call : CallsNamed("glPixelStorei")) aligned = aligned || (call.I(0) == GL_PACK_ALIGNMENT && call.I(1) == 1);
    EXPECT_TRUE(aligned);
}

TEST_F(ImageTest, JpegScreenshotsDecode) {
    Recorder().readPixelsValue = 128;
    // The number is 0 because JPEG and TGA screenshots are counted by their own file names.
    EXPECT_TRUE(HasLine(Execute("screenshotJPEG"), "Wrote screenshots/shot0000.jpg"));
    void *file = nullptr;
    const int length = ri.fileRead("screenshots/shot0000.jpg", &file);
    ASSERT_GT(length, 0);
    int width = 0, height = 0;
    // open has to come first: it reports the size that the buffer for decode is made from. The
    // reader is one shared instance, so it holds the open image between the two calls.
    ASSERT_TRUE(JpegReader::Instance().open(static_cast<const byte *>(file), length, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    std::vector<byte> rgba(640 * 480 * 4);
    ASSERT_TRUE(JpegReader::Instance().decode(rgba.data()));
    EXPECT_NEAR(rgba[0], 128, 2);
    // The compressed data is released only after decode, which may still read from it.
    ri.fileFree(file);
}

TEST_F(ImageTest, JpegWrappers) {
    EXPECT_EQ(Jpeg_CompressBound(0, 480), 0);
    // Both sides are rounded up to a multiple of 16, so 10 x 10 counts as 16 x 16 and gives 768 +
    // 2048 = 2816 bytes. An empty picture needs no room at all.
    EXPECT_EQ(Jpeg_CompressBound(10, 10), 16 * 16 * 3 + 2048);
    const byte red[4] = {255, 0, 0, 255};
    std::vector<byte> out(static_cast<size_t>(Jpeg_CompressBound(1, 1)));
    std::string error;
    int written = 0;
    ASSERT_TRUE(Jpeg_Compress(&error, 95, red, 1, 1, out.data(), &written));
    EXPECT_GT(written, 0);
    EXPECT_LE(written, 2048);
    int width = 0, height = 0;
    ASSERT_TRUE(JpegReader::Instance().open(out.data(), written, &width, &height));
    byte back[4];
    ASSERT_TRUE(JpegReader::Instance().decode(back));
    // Red comes back as about 254 because the conversion to luminance and chroma and back rounds
    // its values.
    EXPECT_NEAR(back[0], 254, 3);
    EXPECT_NEAR(back[1], 0, 3);

    // A row breaks one argument and keeps the others valid, so the message must name that
    // argument. Quality 0 and 101 lie just outside the range of 1 to 100.
    struct {
        int quality;
        const byte *source;
        int width, height;
        byte *destination;
        const char *message;
    } const cases[] = {
        {0, red, 1, 1, out.data(), "Quality value out of range."},
        {101, red, 1, 1, out.data(), "Quality value out of range."},
        {90, nullptr, 1, 1, out.data(), "Null source data."},
        {90, red, -1, 1, out.data(), "Negative width."},
        {90, red, 1, -1, out.data(), "Negative height."},
        {90, red, 1, 1, nullptr, "Null destination data."},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(Jpeg_Compress(&error, c.quality, c.source, c.width, c.height, c.destination, &written));
        EXPECT_EQ(error, c.message);
    }
    // A zero width is not an error, unlike a negative one: the call succeeds and reports 0 bytes
    // written.
    EXPECT_TRUE(Jpeg_Compress(&error, 90, red, 0, 5, out.data(), &written));
    EXPECT_EQ(written, 0);

    EXPECT_FALSE(JpegReader::Instance().open(nullptr, 5, &width, &height));
    EXPECT_EQ(JpegReader::Instance().error(), "Null source data.");
    EXPECT_FALSE(JpegReader::Instance().open(out.data(), 0, &width, &height));
    EXPECT_EQ(JpegReader::Instance().error(), "Zero or negative source size.");
    // After a failed open nothing is left to decode, not even the image opened successfully
    // earlier in this test.
    EXPECT_FALSE(JpegReader::Instance().decode(back));
    EXPECT_EQ(JpegReader::Instance().error(), "Decoder not initialized.");
}

TEST_F(ImageTest, CropImagesWorksOnNarrowImages) {
    // At 4 pixels the first image is narrower than the 8 x 8 asked for, while the second is
    // larger, so both directions are covered.
    std::vector<uint8_t> narrow = Picture(4, 4, false);
    Write("sprites/a.tga", TGA_Encode(4, 4, narrow.data()));
    std::vector<uint8_t> mid = Picture(20, 20, false);
    Write("sprites/b.tga", TGA_Encode(20, 20, mid.data()));
    const std::string out = Execute("cropimages sprites .tga 8 8 1");
    EXPECT_TRUE(HasLine(out, "2 files found, beginning processing.."));
    EXPECT_NE(out.find("...cropping 'sprites/a.tga'.. done."), std::string::npos);
    int width = 0;
    EXPECT_FALSE(Load("sprites/spr000.tga", &width).empty());
    // The 4-pixel image still gives an output of the requested width. Results are numbered from
    // spr000 in the source directory.
    EXPECT_EQ(width, 8);
    EXPECT_FALSE(Load("sprites/spr001.tga").empty());
    // Too few arguments print the usage example. The next line leaves out only the last argument
    // and is accepted, so that one is optional.
    EXPECT_TRUE(HasLine(Execute("cropimages sprites"), "eg: 'cropimages sprites/fire1 .tga 64 64 0'"));
    EXPECT_TRUE(HasLine(Execute("cropimages nothing .tga 8 8"), "no '.tga' files in directory 'nothing'"));
}

}  // namespace
}  // namespace zaln::test
