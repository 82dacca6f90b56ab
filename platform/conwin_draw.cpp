// The console window's drawing back end: Dear ImGui over a plain SDL window,
// rasterised by the processor.
//
// The GUI's output is almost entirely axis-aligned rectangles (backgrounds,
// frames, buttons, glyph quads), so those are recognised and drawn with plain
// rectangle loops; anything else goes through a fixed-point triangle
// rasteriser with barycentric interpolation. The finished buffer is copied
// into a streaming texture, which covers the whole renderer output.
#include "platform/conwin_local.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <bitset>
#include <cstring>
#include <string>
#include <vector>

namespace {

// State shared by the functions below. The window and renderer are borrowed from the caller, while
// the texture belongs to this object and is destroyed in DImGuiSdl_Shutdown. The texture, width,
// height and pixels are set together and cleared together, so the drawing loops can take width ×
// height as the size of pixels.
struct dimguiSdl_t {
    std::string errorText;        // why the last DImGuiSdl_Init failed
    std::string clipboardText;    // the copy handed to the GUI
    SDL_Window *window = nullptr;
    Uint32 windowId = 0;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;  // streaming, ARGB8888
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;    // width × height, row after row
    // Set by SDL's quit event or by the window's close event; stays set until
    // DImGuiSdl_ClearQuitRequest.
    bool quitRequested = false;
    // Written from window events and compared by ConWin_FollowState with its own state, so a
    // change made by the user reaches the console code without a callback.
    int windowState = DIMGUI_STATE_UNKNOWN;
    unsigned pressedButtons = 0;     // DIMGUI_BUTTON_* since the last frame
    // Keys as the events left them, and keys pressed since the last frame:
    // the GUI reads key states once a frame, so a tap that went down and up
    // between two frames (a slow frame, a quick typist) must still be seen
    // down for one frame.
    std::bitset<512> heldKeys;
    std::bitset<512> pressedKeys;
};

// The one back-end object; it lives for the whole run.
dimguiSdl_t dimgui;

// Coordinates beyond this many pixels from the origin are pulled in before
// the fixed-point edge tests, so that their products fit in 64 bits. Nothing
// the GUI draws comes near it.
constexpr float DIMGUI_COORD_LIMIT = 1048576.0f;

// Float to int truncating toward zero, safe for NaN and huge values (which
// would be undefined behaviour in a plain cast).
int TruncToInt(float f) {
    // NaN is the one value that differs from itself.
    if (!(f == f)) return 0;
    // The largest float below 2^31 is 2^31 - 128 = 2147483520; a comparison with INT_MAX would
    // round it up to 2^31 and let an unrepresentable value through to the cast.
    if (f >= 2147483520.0f) return 2147483520;
    if (f <= -2147483520.0f) return -2147483520;
    return static_cast<int>(f);
}

// Infinities come back as the limit and NaN as 0, so the result can always be scaled to fixed
// point.
float ClampCoord(float f) {
    if (!(f == f)) return 0.0f;
    return std::clamp(f, -DIMGUI_COORD_LIMIT, DIMGUI_COORD_LIMIT);
}

// GUI colours hold R in bits 0-7 and B in 16-23; the buffer the other way round.
inline uint32_t SwapRedBlue(uint32_t c) {
    // Green and alpha stay where they are. Opaque red in the GUI's layout, 0xff0000ff, becomes
    // 0xffff0000. The swap is its own inverse.
    return (c & 0xff00ff00u) | ((c & 0xffu) << 16) | ((c >> 16) & 0xffu);
}

// In the ARGB layout shift 0 is blue, 8 green, 16 red and 24 alpha.
inline uint32_t ChannelOf(uint32_t argb, int shift) { return (argb >> shift) & 0xffu; }

// Integer source-over blend of an ARGB colour with alpha a onto dst.
inline uint32_t BlendInteger(uint32_t src, uint32_t a, uint32_t dst) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = ChannelOf(src, shift), d = ChannelOf(dst, shift);
        // The division truncates, but the ends are exact: a = 0 gives back d and a = 255 gives s.
        // With a = 128, s = 255 and d = 0 the result is 128.
        out |= ((a * s + (255 - a) * d) / 255) << shift;
    }
    // The alpha byte never reaches the screen; keep it as coverage.
    uint32_t da = dst >> 24;
    // Coverage builds up over layers: 128 drawn on 0 gives 128, and 128 drawn on that gives (128 *
    // 255 + 127 * 128) / 255 = 191.
    out |= ((a * 255 + (255 - a) * da) / 255) << 24;
    return out;
}

// A borrowed look at a surface's pixels, four bytes each. The defaults describe a 1 × 1 texture
// without pixels, so code dividing by the width or height needs no special case.
struct textureView_t {
    const uint8_t *pixels = nullptr;
    int width = 1;
    int height = 1;
    int pitch = 4;
};

textureView_t ViewOf(ImTextureID id) {
    textureView_t view;
    // The GUI's texture id is the SDL_Surface pointer that ConWin_CreateFontTexture stored with
    // SetTexID. A null or empty surface leaves the default view, which samples as white.
    auto *surface = static_cast<SDL_Surface *>(id);
    if (surface && surface->pixels && surface->w > 0 && surface->h > 0) {
        view.pixels = static_cast<const uint8_t *>(surface->pixels);
        view.width = surface->w;
        view.height = surface->h;
        view.pitch = surface->pitch;
    }
    return view;
}

// Nearest texel, returned in the buffer's ARGB layout.
uint32_t SampleTexture(const textureView_t &tex, float u, float v) {
    // Opaque white leaves the vertex colour as it is, so a command without a texture still draws.
    if (!tex.pixels) return 0xffffffffu;
    // The centre of the first texel maps to column 0: with a width of 512, u = 0.5 / 512 gives 511
    // * u + 0.5 = 0.999, truncated to 0. The clamp keeps coordinates outside 0..1 on the border
    // texels and so keeps the read inside the surface.
    int col = std::clamp(TruncToInt((tex.width - 1) * u + 0.5f), 0, tex.width - 1);
    int row = std::clamp(TruncToInt((tex.height - 1) * v + 0.5f), 0, tex.height - 1);
    uint32_t texel;
    // Rows are found through the pitch, which may exceed width * 4, and memcpy reads the word
    // without any demand on its alignment.
    std::memcpy(&texel, tex.pixels + static_cast<size_t>(row) * tex.pitch + static_cast<size_t>(col) * 4, 4);
    return SwapRedBlue(texel);
}

// Pixel ranges of a primitive: from the truncated start (never below 0) while
// below the truncated end + 1 (never beyond the buffer).
void PixelRange(float clipStart, float clipEnd, float lo, float hi, int limit, int *first, int *end) {
    *first = std::max(0, TruncToInt(std::max(clipStart, lo)));
    *end = std::min(limit, TruncToInt(std::min(clipEnd - 0.5f, hi) + 1.0f));
}

// Truncation rounds negative values toward zero, so -1.7 gives -1. That does no harm here:
// FillRect raises starts to 0, and an end at or below 0 leaves its loop empty.
int RoundHalfUp(float t) { return TruncToInt(t + 0.5f); }

// Blends one colour over a rectangle whose right and bottom ends are exclusive: x0 = 5 and x1 =
// 535 paint columns 5 to 534. RasterCommand has already applied the clip rectangle; only the
// buffer's bounds are enforced here.
void FillRect(float x0, float y0, float x1, float y1, uint32_t guiColour) {
    int cx0 = std::max(0, RoundHalfUp(x0)), cx1 = std::min(dimgui.width, RoundHalfUp(x1));
    int cy0 = std::max(0, RoundHalfUp(y0)), cy1 = std::min(dimgui.height, RoundHalfUp(y1));
    uint32_t src = SwapRedBlue(guiColour);
    uint32_t alpha = src >> 24;
    for (int y = cy0; y < cy1; y++) {
        uint32_t *row = dimgui.pixels.data() + static_cast<size_t>(y) * dimgui.width;
        // Remembers the last blend, since neighbouring pixels often hold the same value. The pair
        // must match from the start: a first pixel of 0 skips the blend below and takes lastOut as
        // it stands.
        uint32_t lastDst = 0, lastOut = BlendInteger(src, alpha, 0);
        for (int x = cx0; x < cx1; x++) {
            if (row[x] != lastDst) {
                lastDst = row[x];
                lastOut = BlendInteger(src, alpha, lastDst);
            }
            row[x] = lastOut;
        }
    }
}

// A textured, single-colour, axis-aligned rectangle from a (top left) to c
// (bottom right): backgrounds drawn through the atlas's white texel and glyphs.
void BlitRect(const textureView_t &tex, const ImVec4 &clip, const ImDrawVert &a, const ImDrawVert &c) {
    int x0, x1, y0, y1;
    // The clip's right and bottom edges are exclusive: clip.z = 535 gives 534.5 + 1 = 535.5,
    // truncated to an end of 535, so column 534 is the last that can be painted.
    PixelRange(clip.x, clip.z, a.pos.x, c.pos.x, dimgui.width, &x0, &x1);
    PixelRange(clip.y, clip.w, a.pos.y, c.pos.y, dimgui.height, &y0, &y1);
    if (x0 >= x1 || y0 >= y1) return;
    // Texture step for one pixel. A rectangle without width would divide by zero; its step is 0
    // and it samples the left edge's u.
    const float du = c.pos.x != a.pos.x ? (c.uv.x - a.uv.x) / (c.pos.x - a.pos.x) : 0.0f;
    const float dv = c.pos.y != a.pos.y ? (c.uv.y - a.uv.y) / (c.pos.y - a.pos.y) : 0.0f;
    // The caller has checked that the four corners share one colour, so a's stands for them.
    const uint32_t colour = SwapRedBlue(a.col);
    const uint32_t ca = colour >> 24;
    for (int y = y0; y < y1; y++) {
        // The half samples at the pixel's centre instead of its corner.
        const float v = a.uv.y + (y + 0.5f - a.pos.y) * dv;
        uint32_t *row = dimgui.pixels.data() + static_cast<size_t>(y) * dimgui.width;
        for (int x = x0; x < x1; x++) {
            const float u = a.uv.x + (x + 0.5f - a.pos.x) * du;
            const uint32_t texel = SampleTexture(tex, u, v);
            const uint32_t ta = texel >> 24;
            // Empty parts of a glyph's box leave the background untouched.
            if (ta == 0) continue;
            if (texel == 0xffffffffu) {
                row[x] = colour;
                continue;
            }
            // The vertex alpha scales the texel's: 255 with a texel alpha of 128 gives 128. The
            // texel's colour likewise tints the vertex colour below before the blend.
            const uint32_t o = ca * ta / 255;
            const uint32_t dst = row[x];
            uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t s = ChannelOf(colour, shift) * ChannelOf(texel, shift) / 255;
                out |= ((o * s + (255 - o) * ChannelOf(dst, shift)) / 255) << shift;
            }
            out |= ((o * 255 + (255 - o) * (dst >> 24)) / 255) << 24;
            row[x] = out;
        }
    }
}

// Whether an edge from start to end owns the pixel centres lying exactly on
// it. Of two triangles of the same winding that share an edge, exactly one
// owns it, so such a pixel is painted once.
bool EdgeIncludes(const ImVec2 &start, const ImVec2 &end) {
    // With y growing downward, an edge is owned when it runs down, or is level and runs left.
    // Neighbours of the same winding walk their shared edge in opposite directions, which flips
    // both signs, so the test holds for one of them alone.
    float dy = end.y - start.y;
    return dy > 0 || (dy == 0 && end.x - start.x < 0);
}

// Walks the part of the triangle's bounding box that lies inside the clip and the buffer. Integer
// edge tests at the pixel centre decide which pixels are painted; floating-point weights only mix
// colours and texture coordinates, so their rounding cannot open gaps between triangles. A null
// tex means vertex colours alone.
void RasterTriangle(const textureView_t *tex, const ImVec4 &clip, const ImDrawVert &v0, const ImDrawVert &v1,
                    const ImDrawVert &v2) {
    // A vertex without a position (NaN) gives no triangle.
    for (const ImDrawVert *v : {&v0, &v1, &v2})
        if (!(v->pos.x == v->pos.x) || !(v->pos.y == v->pos.y)) return;
    // The limit is 2^20, so fixed-point positions stay within 2^28, their differences within 2^29
    // and the products in the edge tests within 2^58, well inside int64_t.
    const ImVec2 p0(ClampCoord(v0.pos.x), ClampCoord(v0.pos.y));
    const ImVec2 p1(ClampCoord(v1.pos.x), ClampCoord(v1.pos.y));
    const ImVec2 p2(ClampCoord(v2.pos.x), ClampCoord(v2.pos.y));
    const float area = (p2.y - p0.y) * (p1.x - p0.x) - (p1.y - p0.y) * (p2.x - p0.x);
    // A triangle with no area covers nothing, and 1 / area below would divide by zero.
    if (area == 0 || !(area == area)) return;
    // Multiplying the edge values by this sign makes inside positive for both windings.
    const int64_t s = area > 0 ? 1 : -1;

    int x0, x1, y0, y1;
    PixelRange(clip.x, clip.z, std::min({p0.x, p1.x, p2.x}), std::max({p0.x, p1.x, p2.x}), dimgui.width, &x0, &x1);
    PixelRange(clip.y, clip.w, std::min({p0.y, p1.y, p2.y}), std::max({p0.y, p1.y, p2.y}), dimgui.height, &y0, &y1);
    if (x0 >= x1 || y0 >= y1) return;

    // Positions in 1/256 pixel: 10.5 becomes 2688. floor rounds the same way on both sides of
    // zero, where a cast would shift negative positions toward it.
    const int64_t X0 = static_cast<int64_t>(std::floor(256.0f * p0.x)), Y0 = static_cast<int64_t>(std::floor(256.0f * p0.y));
    const int64_t X1 = static_cast<int64_t>(std::floor(256.0f * p1.x)), Y1 = static_cast<int64_t>(std::floor(256.0f * p1.y));
    const int64_t X2 = static_cast<int64_t>(std::floor(256.0f * p2.x)), Y2 = static_cast<int64_t>(std::floor(256.0f * p2.y));
    const bool inc12 = EdgeIncludes(p1, p2), inc20 = EdgeIncludes(p2, p0), inc01 = EdgeIncludes(p0, p1);

    // Barycentric weights at a pixel's top-left corner and their steps.
    const float invArea = 1.0f / area;
    // The edge function of a and b divided by the whole area: 0 on that edge and 1 at the opposite
    // vertex. Hence w0 is built from p1 and p2.
    auto weightAt = [&](const ImVec2 &a, const ImVec2 &b, float x, float y) {
        return ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) * invArea;
    };
    // The weight is linear in x and y, so one column to the right adds -(b.y - a.y) / area and one
    // row down adds (b.x - a.x) / area; the loops need only additions.
    const float w0dx = -(p2.y - p1.y) * invArea, w0dy = (p2.x - p1.x) * invArea;
    const float w1dx = -(p0.y - p2.y) * invArea, w1dy = (p0.x - p2.x) * invArea;
    const float w2dx = -(p1.y - p0.y) * invArea, w2dy = (p1.x - p0.x) * invArea;
    float w0Row = weightAt(p1, p2, static_cast<float>(x0), static_cast<float>(y0));
    float w1Row = weightAt(p2, p0, static_cast<float>(x0), static_cast<float>(y0));
    float w2Row = weightAt(p0, p1, static_cast<float>(x0), static_cast<float>(y0));

    const uint32_t c0 = SwapRedBlue(v0.col), c1 = SwapRedBlue(v1.col), c2 = SwapRedBlue(v2.col);
    const bool sameColour = c0 == c1 && c1 == c2;
    // One colour and no texture need no weights, so these triangles use the same integer blend as
    // FillRect and match its colours.
    const bool integerPath = sameColour && !tex;
    const uint32_t alpha0 = c0 >> 24;
    auto channel = [](uint32_t c, int shift) { return ChannelOf(c, shift) / 255.0f; };

    for (int y = y0; y < y1; y++, w0Row += w0dy, w1Row += w1dy, w2Row += w2dy) {
        // The pixel centre in 1/256 units: row 10 gives 2688, which is 10.5.
        const int64_t py = 256 * static_cast<int64_t>(y) + 128;
        uint32_t *row = dimgui.pixels.data() + static_cast<size_t>(y) * dimgui.width;
        uint32_t lastDst = 0, lastOut = BlendInteger(c0, alpha0, 0);
        float w0 = w0Row, w1 = w1Row, w2 = w2Row;
        bool hadInside = false;
        // The weights advance in the loop header, so they stay in step with x when a pixel outside
        // the triangle is skipped with continue.
        for (int x = x0; x < x1; x++, w0 += w0dx, w1 += w1dx, w2 += w2dx) {
            const int64_t px = 256 * static_cast<int64_t>(x) + 128;
            const int64_t e12 = s * ((X2 - X1) * (py - Y1) - (Y2 - Y1) * (px - X1));
            const int64_t e20 = s * ((X0 - X2) * (py - Y2) - (Y0 - Y2) * (px - X2));
            const int64_t e01 = s * ((X1 - X0) * (py - Y0) - (Y1 - Y0) * (px - X0));
            const bool inside = (e12 > 0 || (e12 == 0 && inc12)) && (e20 > 0 || (e20 == 0 && inc20)) &&
                                (e01 > 0 || (e01 == 0 && inc01));
            if (!inside) {
                // A triangle is convex, so its pixels in a row form a single run; once the run has
                // ended, the rest of the row can be skipped.
                if (hadInside) break;
                continue;
            }
            hadInside = true;
            if (integerPath) {
                if (row[x] != lastDst) {
                    lastDst = row[x];
                    lastOut = BlendInteger(c0, alpha0, lastDst);
                }
                row[x] = lastOut;
                continue;
            }
            float rgba[4];
            // Red, green, blue, then alpha: index 3 must stay alpha, because the blend loop below
            // stops before it.
            const int shifts[4] = {16, 8, 0, 24};
            for (int k = 0; k < 4; k++) {
                rgba[k] = sameColour ? channel(c0, shifts[k])
                                     : w0 * channel(c0, shifts[k]) + w1 * channel(c1, shifts[k]) +
                                           w2 * channel(c2, shifts[k]);
            }
            if (tex) {
                const float u = w0 * v0.uv.x + w1 * v1.uv.x + w2 * v2.uv.x;
                const float v = w0 * v0.uv.y + w1 * v1.uv.y + w2 * v2.uv.y;
                // Here the texture serves as a coverage mask: its alpha scales the pixel's, while
                // its colour is ignored, unlike in BlitRect.
                rgba[3] *= (SampleTexture(*tex, u, v) >> 24) / 255.0f;
            }
            const float a = rgba[3];
            // Written as a negation so that a NaN alpha is dropped as well.
            if (!(a > 0)) continue;
            const uint32_t dst = row[x];
            uint32_t out = 0;
            for (int k = 0; k < 3; k++) {
                // The weights are taken at the pixel's corner but the inside test at its centre,
                // so at an edge a mixed channel can fall a little outside 0..1.
                const float src = std::clamp(rgba[k], 0.0f, 1.0f);
                // The added 0.5 rounds to nearest: white at a = 0.5 over black gives 127.5 + 0.5 =
                // 128.
                const float value = a >= 1 ? src * 255.0f + 0.5f
                                           : (ChannelOf(dst, shifts[k]) / 255.0f * (1 - a) + src * a) * 255.0f + 0.5f;
                out |= static_cast<uint32_t>(std::clamp(TruncToInt(value), 0, 255)) << shifts[k];
            }
            const uint32_t outAlpha = a >= 1 ? 255u : static_cast<uint32_t>(std::clamp(TruncToInt(a * 255.0f + 0.5f), 0, 255));
            // This path keeps the larger of the old and new alpha: 128 drawn over 200 leaves 200.
            row[x] = out | (std::max(outAlpha, dst >> 24) << 24);
        }
    }
}

// The comparison is exact on purpose: a vertex at the white point needs no texture lookup, and one
// that misses it by a rounding error is simply drawn as textured.
bool IsUntextured(const ImDrawVert &v, const ImVec2 &white) { return v.uv.x == white.x && v.uv.y == white.y; }

// Draws one command's triangles in order. Six indices that form a rectangle go to BlitRect or
// FillRect; otherwise one triangle goes to RasterTriangle. firstIndex must lie below the index
// buffer's size, which DImGuiSdl_RenderDrawData checks, or the unsigned subtraction for count
// would wrap.
void RasterCommand(const ImDrawList &list, const ImDrawCmd &cmd, unsigned firstIndex) {
    const textureView_t tex = ViewOf(cmd.TextureId);
    // The centre of the texture's top left texel, the point untextured vertices are expected to
    // carry.
    const ImVec2 white(0.5f / tex.width, 0.5f / tex.height);
    const ImVec4 &clip = cmd.ClipRect;
    const ImDrawIdx *idx = list.IdxBuffer.Data + firstIndex;
    const unsigned vertexCount = static_cast<unsigned>(list.VtxBuffer.Size);
    const unsigned count = std::min<unsigned>(cmd.ElemCount, static_cast<unsigned>(list.IdxBuffer.Size) - firstIndex);
    const ImDrawVert *vtx = list.VtxBuffer.Data;
    auto vertex = [&](unsigned i) -> const ImDrawVert * {
        // An index beyond the vertex buffer yields null, and the loop then skips that triangle
        // instead of reading past the end.
        unsigned n = idx[i] + cmd.VtxOffset;
        return n < vertexCount ? &vtx[n] : nullptr;
    };

    unsigned i = 0;
    // One or two indices left at the end make no triangle and are ignored.
    while (i + 3 <= count) {
        const ImDrawVert *a = vertex(i), *b = vertex(i + 1), *c = vertex(i + 2);
        if (!a || !b || !c) {
            i += 3;
            continue;
        }
        const bool textured = !IsUntextured(*a, white) || !IsUntextured(*b, white) || !IsUntextured(*c, white);
        if (i + 6 <= count) {
            const ImDrawVert *six[6] = {a, b, c, vertex(i + 3), vertex(i + 4), vertex(i + 5)};
            const bool allValid = six[3] && six[4] && six[5];
            const ImDrawVert *d = six[5];
            // Matches a quad indexed 0, 1, 2, 0, 2, 3 with corners top left, top right, bottom
            // right and bottom left. Positions and texture coordinates must both line up with the
            // axes, because BlitRect works from a and c alone.
            if (allValid && idx[i + 3] == idx[i] && idx[i + 4] == idx[i + 2] && a->pos.x == d->pos.x &&
                b->pos.x == c->pos.x && a->pos.y == b->pos.y && c->pos.y == d->pos.y && a->uv.x == d->uv.x &&
                b->uv.x == c->uv.x && a->uv.y == b->uv.y && c->uv.y == d->uv.y && a->col == b->col &&
                b->col == c->col && c->col == d->col && textured) {
                BlitRect(tex, clip, *a, *c);
                i += 6;
                continue;
            }
            // The second shape is looser: six vertices that each sit on a corner of the first
            // triangle's box, in whatever index order.
            if (allValid) {
                const float left = std::min({a->pos.x, b->pos.x, c->pos.x});
                const float right = std::max({a->pos.x, b->pos.x, c->pos.x});
                const float top = std::min({a->pos.y, b->pos.y, c->pos.y});
                const float bottom = std::max({a->pos.y, b->pos.y, c->pos.y});
                bool onBox = true, sameColour = true, untextured = true;
                for (const ImDrawVert *v : six) {
                    onBox = onBox && (v->pos.x == left || v->pos.x == right) && (v->pos.y == top || v->pos.y == bottom);
                    sameColour = sameColour && v->col == a->col;
                    untextured = untextured && IsUntextured(*v, white);
                }
                if (onBox) {
                    const float x0 = std::max(left, clip.x), y0 = std::max(top, clip.y);
                    // The half makes the clip's far edge exclusive after FillRect's rounding:
                    // clip.z = 535 gives 534.5, which rounds to an end of 535 and leaves column
                    // 534 as the last.
                    const float x1 = std::min(clip.z - 0.5f, right), y1 = std::min(clip.w - 0.5f, bottom);
                    // Nothing of the box is left inside the clip, so both triangles are dropped,
                    // whatever their colours or texture.
                    if (x0 > x1 || y0 > y1) {
                        i += 6;
                        continue;
                    }
                    if (sameColour && untextured) {
                        FillRect(x0, y0, x1, y1, a->col);
                        i += 6;
                        continue;
                    }
                }
            }
        }
        RasterTriangle(textured ? &tex : nullptr, clip, *a, *b, *c);
        // Only one triangle is consumed, so the next round tests its successor together with the
        // one after that.
        i += 3;
    }
}

// The order decides when several flags are set: a window flagged both shown and minimised counts
// as shown.
int StateFromFlags(Uint32 flags) {
    if (flags & (SDL_WINDOW_SHOWN | SDL_WINDOW_MAXIMIZED)) return DIMGUI_STATE_SHOWN;
    if (flags & SDL_WINDOW_HIDDEN) return DIMGUI_STATE_HIDDEN;
    if (flags & SDL_WINDOW_MINIMIZED) return DIMGUI_STATE_MINIMISED;
    return DIMGUI_STATE_UNKNOWN;
}

}  // namespace

// Needs a current GUI context and a window that already has a renderer. A previous setup is
// released first. The buffer and texture take the renderer's output size at this moment and keep
// it until the next call.
bool DImGuiSdl_Init(SDL_Window *window) {
    dimgui.errorText.clear();
    DImGuiSdl_Shutdown();
    auto fail = [](const char *why) {
        // The reason survives the cleanup because DImGuiSdl_Shutdown leaves errorText alone.
        dimgui.errorText = why;
        DImGuiSdl_Shutdown();
        return false;
    };
    if (!ImGui::GetCurrentContext()) return fail("No Dear ImGui context.");
    if (!window) return fail("No SDL window.");
    SDL_Renderer *renderer = SDL_GetRenderer(window);
    if (!renderer) return fail("No SDL renderer.");
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0 || width <= 0 || height <= 0)
        return fail("Failed to get SDL renderer's output size.");
    SDL_Texture *texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture) return fail("Failed to create SDL texture for framebuffer.");
    // Stored only after the last step that can fail, so a failed call leaves no half-filled back
    // end.
    dimgui.window = window;
    dimgui.renderer = renderer;
    dimgui.texture = texture;
    dimgui.width = width;
    dimgui.height = height;
    dimgui.pixels.assign(static_cast<size_t>(width) * height, 0);

    ImGuiIO &io = ImGui::GetIO();
    // The GUI's keys in SDL scan codes; the keypad's Enter stays unmapped.
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;

    dimgui.clipboardText.clear();
    io.GetClipboardTextFn = DImGuiSdl_GetClipboard;
    io.SetClipboardTextFn = DImGuiSdl_SetClipboard;
    // Comes back as the userData argument of DImGuiSdl_GetClipboard.
    io.ClipboardUserData = &dimgui;

    dimgui.windowId = SDL_GetWindowID(window);
    // Later window events only update this value, so it needs a true starting point;
    // ConWin_FollowState would act on a wrong one as if the user had changed the window.
    dimgui.windowState = StateFromFlags(SDL_GetWindowFlags(window));
    return true;
}

// May be called repeatedly or before any setup. ConWin_Close calls it ahead of
// SDL_DestroyRenderer, which matters because destroying a renderer also frees its textures and
// would leave this pointer dangling. The quit request and window state are kept.
void DImGuiSdl_Shutdown() {
    dimgui.window = nullptr;
    dimgui.windowId = 0;
    dimgui.renderer = nullptr;
    if (dimgui.texture) SDL_DestroyTexture(dimgui.texture);
    dimgui.texture = nullptr;
    dimgui.width = 0;
    dimgui.height = 0;
    dimgui.pixels.clear();
    dimgui.pixels.shrink_to_fit();
    dimgui.pressedButtons = 0;
    dimgui.heldKeys.reset();
    dimgui.pressedKeys.reset();
}

// Only records what happened: keys and buttons take effect in DImGuiSdl_NewFrame, window states
// and close requests when the console code asks for them. The quit event is noted even without a
// GUI context.
void DImGuiSdl_HandleEvent(const SDL_Event &event) {
    if (event.type == SDL_QUIT) {
        dimgui.quitRequested = true;
        return;
    }
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO &io = ImGui::GetIO();
    switch (event.type) {
    case SDL_WINDOWEVENT:
        // Id 0 means no window, both in an event and here after a shutdown; without the second
        // test the two would match.
        if (event.window.windowID != dimgui.windowId || dimgui.windowId == 0) return;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: dimgui.windowState = DIMGUI_STATE_SHOWN; break;
        case SDL_WINDOWEVENT_HIDDEN: dimgui.windowState = DIMGUI_STATE_HIDDEN; break;
        case SDL_WINDOWEVENT_MINIMIZED: dimgui.windowState = DIMGUI_STATE_MINIMISED; break;
        // Only a request: the window stays up until ConWin_Frame sees it and hides the window.
        case SDL_WINDOWEVENT_CLOSE: dimgui.quitRequested = true; break;
        default: break;
        }
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (event.key.windowID != dimgui.windowId || dimgui.windowId == 0) return;
        const int scancode = event.key.keysym.scancode;
        static_assert(IM_ARRAYSIZE(io.KeysDown) <= 512);
        // A scan code outside the GUI's array is dropped, but the modifiers below are still
        // updated from its event.
        if (scancode >= 0 && scancode < IM_ARRAYSIZE(io.KeysDown)) {
            const bool down = event.type == SDL_KEYDOWN;
            dimgui.heldKeys.set(static_cast<size_t>(scancode), down);
            if (down) dimgui.pressedKeys.set(static_cast<size_t>(scancode));
        }
        const Uint16 mod = event.key.keysym.mod;
        io.KeyShift = (mod & KMOD_SHIFT) != 0;
        io.KeyCtrl = (mod & KMOD_CTRL) != 0;
        io.KeyAlt = (mod & KMOD_ALT) != 0;
        io.KeySuper = (mod & KMOD_GUI) != 0;
        return;
    }
    case SDL_TEXTINPUT:
        if (event.text.windowID != dimgui.windowId || dimgui.windowId == 0) return;
        // Characters travel apart from the key states, so keyboard layout and composed input are
        // already resolved by SDL.
        io.AddInputCharactersUTF8(event.text.text);
        return;
    case SDL_MOUSEMOTION:
        if (event.motion.windowID != dimgui.windowId || dimgui.windowId == 0) return;
        io.MousePos = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        return;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.windowID != dimgui.windowId || dimgui.windowId == 0) return;
        // Only the press is recorded. The release comes from SDL_GetMouseState in
        // DImGuiSdl_NewFrame, so a click that began and ended between two frames is still seen
        // down for one.
        if (event.button.button == SDL_BUTTON_LEFT) dimgui.pressedButtons |= DIMGUI_BUTTON_LEFT;
        if (event.button.button == SDL_BUTTON_RIGHT) dimgui.pressedButtons |= DIMGUI_BUTTON_RIGHT;
        if (event.button.button == SDL_BUTTON_MIDDLE) dimgui.pressedButtons |= DIMGUI_BUTTON_MIDDLE;
        return;
    case SDL_MOUSEWHEEL:
        if (event.wheel.windowID != dimgui.windowId || dimgui.windowId == 0) return;
        // An event counts as one notch whatever its size; several events before a frame add up.
        if (event.wheel.y > 0) io.MouseWheel += 1;
        if (event.wheel.y < 0) io.MouseWheel -= 1;
        if (event.wheel.x > 0) io.MouseWheelH += 1;
        if (event.wheel.x < 0) io.MouseWheelH -= 1;
        return;
    default: return;
    }
}

// Hands the gathered input to the GUI and starts its frame. A button or key is down if it is held
// now or was pressed since the last frame. ImGui::NewFrame must come last, as it reads these
// fields.
void DImGuiSdl_NewFrame() {
    ImGuiIO &io = ImGui::GetIO();
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    io.MouseDown[0] = (dimgui.pressedButtons & DIMGUI_BUTTON_LEFT) || (buttons & SDL_BUTTON(SDL_BUTTON_LEFT));
    io.MouseDown[1] = (dimgui.pressedButtons & DIMGUI_BUTTON_RIGHT) || (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT));
    io.MouseDown[2] = (dimgui.pressedButtons & DIMGUI_BUTTON_MIDDLE) || (buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE));
    // Cleared once handed over, so the next frame sees the button released unless it is still
    // held.
    dimgui.pressedButtons = 0;
    for (int key = 0; key < IM_ARRAYSIZE(io.KeysDown); key++) {
        const size_t bit = static_cast<size_t>(key);
        io.KeysDown[key] = dimgui.heldKeys.test(bit) || dimgui.pressedKeys.test(bit);
    }
    dimgui.pressedKeys.reset();
    ImGui::NewFrame();
}

void DImGuiSdl_RenderDrawData(const ImDrawData *drawData) {
    // Clearing comes before the checks, so missing draw data gives an empty picture and not the
    // previous frame.
    std::fill(dimgui.pixels.begin(), dimgui.pixels.end(), 0u);
    if (!drawData || dimgui.pixels.empty()) return;
    for (int n = 0; n < drawData->CmdListsCount; n++) {
        const ImDrawList *list = drawData->CmdLists[n];
        if (!list) continue;
        // Start of the current command's indices, kept as a running sum: commands of 6 and 12
        // indices put the third at 18.
        unsigned indexPos = 0;
        for (const ImDrawCmd &cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                // The reset marker asks a GPU back end to restore its state;
                // a software back end keeps none.
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
            } else if (indexPos < static_cast<unsigned>(list->IdxBuffer.Size)) {
                RasterCommand(*list, cmd, indexPos);
            }
            // Added for skipped commands and callbacks too, or the commands after them would read
            // the wrong indices.
            indexPos += cmd.ElemCount;
        }
    }
}

// Shows the finished buffer. If the texture cannot be locked, the copy is skipped and the texture
// is presented as it is.
void DImGuiSdl_Present() {
    if (!dimgui.texture || !dimgui.renderer) return;
    void *target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(dimgui.texture, nullptr, &target, &pitch) == 0) {
        const size_t rowBytes = static_cast<size_t>(dimgui.width) * 4;
        for (int y = 0; y < dimgui.height; y++) {
            // Copied row by row because the locked texture's pitch may be larger than a row of the
            // buffer, which is 2160 bytes at a width of 540.
            std::memcpy(static_cast<uint8_t *>(target) + static_cast<size_t>(y) * pitch,
                        dimgui.pixels.data() + static_cast<size_t>(y) * dimgui.width, rowBytes);
        }
        SDL_UnlockTexture(dimgui.texture);
    }
    SDL_RenderCopy(dimgui.renderer, dimgui.texture, nullptr, nullptr);
    SDL_RenderPresent(dimgui.renderer);
}

int DImGuiSdl_WindowState() { return dimgui.windowState; }
bool DImGuiSdl_QuitRequested() { return dimgui.quitRequested; }
void DImGuiSdl_ClearQuitRequest() { dimgui.quitRequested = false; }
// Points into errorText, so it holds only until the next DImGuiSdl_Init.
const char *DImGuiSdl_ErrorText() { return dimgui.errorText.c_str(); }

// Both pointers must be valid. The buffer stays owned by the back end, and the pointer is good
// until the next DImGuiSdl_Init or DImGuiSdl_Shutdown; null means there is no buffer.
const uint32_t *DImGuiSdl_PixelBuffer(int *width, int *height) {
    *width = dimgui.width;
    *height = dimgui.height;
    return dimgui.pixels.empty() ? nullptr : dimgui.pixels.data();
}

SDL_Surface *DImGuiSdl_CreateFontSurface(int width, int height, void *pixels) {
    if (width <= 0 || height <= 0 || !pixels) return nullptr;
    // SDL does not copy the pixels, so they must outlive any use of the surface, and freeing the
    // surface does not free them. The colour masks play no part in drawing: SampleTexture reads
    // the raw bytes and swaps red and blue itself.
    return SDL_CreateRGBSurfaceFrom(pixels, width, height, 32, width * 4, 0x00ff0000u, 0x0000ff00u, 0x000000ffu,
                                    0xff000000u);
}

// The returned text stays valid until the next call, since it is kept in clipboardText while SDL's
// own copy is freed at once. When SDL returns no text, the result is an empty string.
const char *DImGuiSdl_GetClipboard(void *userData) {
    auto *self = static_cast<dimguiSdl_t *>(userData);
    if (!self) self = &dimgui;
    self->clipboardText.clear();
    if (char *text = SDL_GetClipboardText()) {
        self->clipboardText = text;
        SDL_free(text);
    }
    return self->clipboardText.c_str();
}

// A null text empties the clipboard. The user data is not needed, as nothing is stored on this
// side.
void DImGuiSdl_SetClipboard(void *, const char *text) { SDL_SetClipboardText(text ? text : ""); }
