// zaln_frame2d: the 2D test frame of the renderer's pixel tests, and the
// image it must give computed from its rectangles alone (no GL):
//
//   zaln_frame2d args               the zaln_rview arguments that draw it,
//                                   one a line
//   zaln_frame2d expect FILE.png [glsl]
//                                   the computed 640 x 480 image (glsl: as the
//                                   GLSL path draws the raw picture, without
//                                   the fixed-function path's half-texel inset)
//
// The frame: the r_clear colour, a red picture, a rotated green square, a
// blue-to-yellow gradient, a 256 x 128 raw picture drawn at its own size
// over a white picture queued before it, and a black picture after it.
// Everything is opaque, so each item replaces what it covers. Pixels are
// sampled at their centres; the raw picture is filtered bilinearly between
// texel centres with its half-texel inset, as GL filters it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/png_writer.h"
#include "tools/raw_pattern.h"

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;

enum itemKind_t { COLOUR, PIC, ROTPIC, GRADPIC, RAW };

struct item_t {
    itemKind_t kind;
    float x, y, w, h;
    float values[4];  // colour, the gradient's bottom colour, or the angle
    int cols, rows;
};

const item_t items[] = {
    {COLOUR, 0, 0, 0, 0, {1, 1, 1, 1}, 0, 0},
    {PIC, 30, 210, 60, 60, {}, 0, 0},
    {COLOUR, 0, 0, 0, 0, {1, 0, 0, 1}, 0, 0},
    {PIC, 40, 40, 160, 100, {}, 0, 0},
    {COLOUR, 0, 0, 0, 0, {0, 1, 0, 1}, 0, 0},
    {ROTPIC, 260, 40, 100, 100, {0.0625f}, 0, 0},
    {COLOUR, 0, 0, 0, 0, {0, 0, 1, 1}, 0, 0},
    {GRADPIC, 420, 40, 180, 120, {1, 1, 0, 1}, 0, 0},
    {RAW, 40, 220, 256, 128, {}, 256, 128},
    {COLOUR, 0, 0, 0, 0, {0, 0, 0, 1}, 0, 0},
    {PIC, 280, 330, 40, 40, {}, 0, 0},
};

std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
    return text;
}

void PrintArguments() {
    // Plain bilinear filtering: the default anisotropy (the driver's largest)
    // samples magnified textures otherwise on some drivers.
    std::printf("+set\nr_fullscreen\n0\n+set\nr_mode\n3\n+set\nr_clear\n1\n+set\nr_textureAnisotropy\n1\n");
    for (const item_t &item : items) {
        const std::string rect = Number(item.x) + "\n" + Number(item.y) + "\n" + Number(item.w) + "\n" + Number(item.h);
        switch (item.kind) {
        case COLOUR:
            std::printf("+rv_color\n%s\n%s\n%s\n%s\n", Number(item.values[0]).c_str(), Number(item.values[1]).c_str(),
                        Number(item.values[2]).c_str(), Number(item.values[3]).c_str());
            break;
        case PIC: std::printf("+rv_pic\n%s\n", rect.c_str()); break;
        case ROTPIC: std::printf("+rv_rotpic\n%s\n%s\n", rect.c_str(), Number(item.values[0]).c_str()); break;
        case GRADPIC:
            std::printf("+rv_gradpic\n%s\n%s\n%s\n%s\n%s\n", rect.c_str(), Number(item.values[0]).c_str(),
                        Number(item.values[1]).c_str(), Number(item.values[2]).c_str(),
                        Number(item.values[3]).c_str());
            break;
        case RAW: std::printf("+rv_raw\n%s\n%d\n%d\n", rect.c_str(), item.cols, item.rows); break;
        }
    }
}

// The renderer turns colours into bytes by truncation.
uint8_t Byte(float v) { return static_cast<uint8_t>(v * 255); }

struct image_t {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(WIDTH * HEIGHT * 3);
    void Put(int x, int y, const float colour[3]) {
        uint8_t *p = &rgb[(static_cast<size_t>(y) * WIDTH + x) * 3];
        for (int c = 0; c < 3; c++) p[c] = static_cast<uint8_t>(std::lround(colour[c]));
    }
};

// Whether the point is inside the convex quad (corners in order).
bool InsideQuad(const double corners[4][2], double px, double py) {
    int sign = 0;
    for (int k = 0; k < 4; k++) {
        const double *a = corners[k], *b = corners[(k + 1) % 4];
        const double cross = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s == 0) continue;
        if (sign == 0) sign = s;
        else if (s != sign) return false;
    }
    return true;
}

// The raw texel (clamped to the edges), as a float colour.
void Texel(const item_t &item, int u, int v, float out[3]) {
    u = u < 0 ? 0 : u >= item.cols ? item.cols - 1 : u;
    v = v < 0 ? 0 : v >= item.rows ? item.rows - 1 : v;
    const uint8_t *c = zaln::tools::RawPatternColour(item.cols, item.rows, u, v);
    for (int i = 0; i < 3; i++) out[i] = c[i];
}

bool glslPath;

void SampleRaw(const item_t &item, double px, double py, float out[3]) {
    const double inset = glslPath ? 0.0 : 0.5;
    const double s0 = inset / item.cols, s1 = (item.cols - inset) / item.cols;
    const double t0 = inset / item.rows, t1 = (item.rows - inset) / item.rows;
    const double s = s0 + (px - item.x) / item.w * (s1 - s0);
    const double t = t0 + (py - item.y) / item.h * (t1 - t0);
    const double u = s * item.cols - 0.5, v = t * item.rows - 0.5;
    const int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
    const double fu = u - u0, fv = v - v0;
    float c00[3], c10[3], c01[3], c11[3];
    Texel(item, u0, v0, c00);
    Texel(item, u0 + 1, v0, c10);
    Texel(item, u0, v0 + 1, c01);
    Texel(item, u0 + 1, v0 + 1, c11);
    for (int i = 0; i < 3; i++) {
        const double top = c00[i] * (1 - fu) + c10[i] * fu;
        const double bottom = c01[i] * (1 - fu) + c11[i] * fu;
        out[i] = static_cast<float>(top * (1 - fv) + bottom * fv);
    }
}

image_t Expected() {
    image_t image;
    const float clear[3] = {255, 0, 127.5f};
    for (int y = 0; y < HEIGHT; y++) {
        for (int x = 0; x < WIDTH; x++) image.Put(x, y, clear);
    }
    float colour[3] = {255, 255, 255};
    for (const item_t &item : items) {
        if (item.kind == COLOUR) {
            for (int c = 0; c < 3; c++) colour[c] = Byte(item.values[c]);
            continue;
        }
        double corners[4][2] = {{item.x, item.y},
                                {item.x + item.w, item.y},
                                {item.x + item.w, item.y + item.h},
                                {item.x, item.y + item.h}};
        if (item.kind == ROTPIC) {
            const double cx = item.x + item.w / 2, cy = item.y + item.h / 2;
            const double radius = std::sqrt(item.w * item.w / 4.0 + item.h * item.h / 4.0);
            for (int k = 0; k < 4; k++) {
                const double a = item.values[0] * 2 * M_PI + k * M_PI / 2;
                corners[k][0] = cx + std::cos(a) * radius;
                corners[k][1] = cy + std::sin(a) * radius;
            }
        }
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                const double px = x + 0.5, py = y + 0.5;
                if (!InsideQuad(corners, px, py)) continue;
                float pixel[3];
                if (item.kind == RAW) {
                    SampleRaw(item, px, py, pixel);
                } else if (item.kind == GRADPIC) {
                    const double t = (py - item.y) / item.h;
                    for (int c = 0; c < 3; c++)
                        pixel[c] = static_cast<float>(colour[c] * (1 - t) + Byte(item.values[c]) * t);
                } else {
                    std::memcpy(pixel, colour, sizeof(pixel));
                }
                image.Put(x, y, pixel);
            }
        }
    }
    return image;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && !std::strcmp(argv[1], "args")) {
        PrintArguments();
        return 0;
    }
    if ((argc == 3 || argc == 4) && !std::strcmp(argv[1], "expect")) {
        glslPath = argc == 4 && !std::strcmp(argv[3], "glsl");
        const image_t image = Expected();
        return zaln::tools::PNG_Write(argv[2], WIDTH, HEIGHT, 3, image.rgb.data()) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: zaln_frame2d args | expect FILE.png [glsl]\n");
    return 2;
}
