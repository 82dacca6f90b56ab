// Image benchmarks on the GL call recorder (calls answered, not kept): the
// renderer's own work of a 512 x 512 upload with mipmaps (the recorder
// takes the pixels without copying them, so no GL call stands as its
// reference), decoding a run-length TGA against a memcpy of its pixels, and
// the renderer's JPEG reader against libjpeg-turbo used directly.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/bench/bench_renderer_start.h"
#include "tests/renderer/gl_recorder.h"
#include "tests/shim/shim.h"
#include "tools/image_writers.h"

namespace {

// Setup starts the renderer and stores one generated picture as a TGA and a JPEG file, which the
// decoding benchmarks then ask for by name. Each benchmark calls Setup first, so they can run
// alone or in any order. All of them report their rate in bytes of 4-byte pixels, 1,048,576 a
// pass, including the libjpeg one that produces 3-byte pixels, so the rates can be compared
// directly.
constexpr int kSide = 512;

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4);
    for (int y = 0; y < kSide; y++) {
        for (int x = 0; x < kSide; x++) {
            uint8_t *p = &rgba[(static_cast<size_t>(y) * kSide + x) * 4];
            // Runs of 16 equal pixels, so a run-length file is realistic.
            p[0] = static_cast<uint8_t>(x / 16 * 8);
            // Green and blue change with the row as well; the casts keep the low 8 bits, so row
            // 300 gets green 44.
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>((x / 16 + y) * 3);
            p[3] = 255;
        }
    }
    return rgba;
}

void Setup() {
    static bool done;
    // The library may call a benchmark function several times while it settles the iteration
    // count, so the start and the file writes are held to the first call.
    if (done) return;
    done = true;
    zaln::test::StartBenchRenderer("benchimages");
    const std::vector<uint8_t> picture = Picture();
    const std::vector<uint8_t> tga = zaln::tools::TGA_Encode(kSide, kSide, picture.data(), {10, 32, 0});
    ri.fileWrite("bench/rle.tga", tga.data(), static_cast<int>(tga.size()));
    const std::vector<uint8_t> jpeg = zaln::tools::JPEG_Encode(kSide, kSide, picture.data(), 90);
    ri.fileWrite("bench/photo.jpg", jpeg.data(), static_cast<int>(jpeg.size()));
    zaln::test::TakeOutput();
}

void BM_UploadImage512WithMipmaps(benchmark::State &state) {
    Setup();
    const std::vector<uint8_t> picture = Picture();
    int format = 0, width = 0, height = 0;
    for (auto _ : state) {
        R_UploadImage(picture.data(), kSide, kSide, true, true, false, false, &format, &width, &height);
        benchmark::DoNotOptimize(format);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(picture.size()));
}
BENCHMARK(BM_UploadImage512WithMipmaps)->Unit(benchmark::kMicrosecond);

void BM_DecodeRunLengthTga512(benchmark::State &state) {
    Setup();
    for (auto _ : state) {
        int width = 0, height = 0;
        // Only a name is passed, so whatever the loader does to get the file's bytes is timed too,
        // unlike in the JPEG benchmarks, which fetch them before the loop.
        benchmark::DoNotOptimize(R_LoadImageByExtension("bench/rle.tga", &width, &height));
    }
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 4);
}
BENCHMARK(BM_DecodeRunLengthTga512)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheDecodedPixels(benchmark::State &state) {
    Setup();
    const std::vector<uint8_t> picture = Picture();
    std::vector<uint8_t> out(picture.size());
    for (auto _ : state) {
        std::memcpy(out.data(), picture.data(), picture.size());
        // Makes the compiler treat the copied bytes as used, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(picture.size()));
}
BENCHMARK(BM_MemcpyOfTheDecodedPixels)->Unit(benchmark::kMicrosecond);

void BM_JpegReader512(benchmark::State &state) {
    Setup();
    void *file = nullptr;
    const int length = ri.fileRead("bench/photo.jpg", &file);
    std::vector<byte> rgba(static_cast<size_t>(kSide) * kSide * 4);
    for (auto _ : state) {
        int width = 0, height = 0;
        // open has to precede decode, which is given only the output buffer and relies on the
        // source that open set on the shared instance.
        JpegReader::Instance().open(static_cast<const byte *>(file), length, &width, &height);
        JpegReader::Instance().decode(rgba.data());
        benchmark::ClobberMemory();
    }
    // Freed only after the loop, because each pass opens the same bytes again.
    ri.fileFree(file);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rgba.size()));
}
BENCHMARK(BM_JpegReader512)->Unit(benchmark::kMicrosecond);

void BM_LibjpegDirect512(benchmark::State &state) {
    Setup();
    void *file = nullptr;
    const int length = ri.fileRead("bench/photo.jpg", &file);
    // Holds one row of 3-byte pixels, 1,536 bytes; each scanline overwrites the one before, so
    // this reference never builds a whole picture.
    std::vector<byte> rgb(static_cast<size_t>(kSide) * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        // The error handler has to be in place before jpeg_create_decompress, which already
        // reports its failures through it.
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, static_cast<const unsigned char *>(file), static_cast<unsigned long>(length));
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        JSAMPROW row = rgb.data();
        while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, &row, 1);
        // Allowed only once all rows have been read, which the loop above ensures; finishing
        // earlier is an error in libjpeg.
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::ClobberMemory();
    }
    ri.fileFree(file);
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 4);
}
BENCHMARK(BM_LibjpegDirect512)->Unit(benchmark::kMicrosecond);

}  // namespace
