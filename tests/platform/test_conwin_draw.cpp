// The console window's software drawing back end, fed with hand-built GUI
// draw lists whose pixels are known.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <vector>

#include "platform/conwin_local.h"

namespace {

constexpr int W = 61;  // odd, so rows are not a power of two wide
constexpr int H = 40;

// Opaque colours in the GUI's byte order (R in bits 0-7).
constexpr ImU32 Gui(unsigned r, unsigned g, unsigned b, unsigned a = 255) { return r | g << 8 | b << 16 | a << 24; }
// The same colour in the pixel buffer's layout (R in bits 16-23).
constexpr uint32_t Px(unsigned r, unsigned g, unsigned b, unsigned a = 255) { return b | g << 8 | r << 16 | a << 24; }
uint32_t Rgb(uint32_t p) { return p & 0xffffffu; }

class DrawBackEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A real SDL window and software renderer, without a display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(SDL_CreateWindowAndRenderer(W, H, SDL_WINDOW_HIDDEN, &window, &renderer), 0) << SDL_GetError();
        context = ImGui::CreateContext();
        ASSERT_TRUE(DImGuiSdl_Init(window)) << DImGuiSdl_ErrorText();
    }
    static void TearDownTestSuite() {
        DImGuiSdl_Shutdown();
        ImGui::DestroyContext(context);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void SetUp() override {
        list = std::make_unique<ImDrawList>(nullptr);
        // A 4 × 2 texture: (0,0) opaque white, (1,0) white at half alpha,
        // (2,0) transparent, (3,0) opaque green; row 1 opaque grey.
        texels = {0xffffffffu, 0x80ffffffu, 0x00ffffffu, 0xff00ff00u,
                  0xff808080u, 0xff808080u, 0xff808080u, 0xff808080u};
        texture = DImGuiSdl_CreateFontSurface(4, 2, texels.data());
        ASSERT_NE(texture, nullptr);
    }
    void TearDown() override { SDL_FreeSurface(texture); }

    // Starts a command drawing with the given texture over the whole buffer.
    void Command(SDL_Surface *tex, ImVec4 clip = ImVec4(0, 0, W, H)) {
        ImDrawCmd cmd;
        cmd.ClipRect = clip;
        cmd.TextureId = tex;
        list->CmdBuffer.push_back(cmd);
    }
    int Vertex(float x, float y, ImU32 col, float u = 0.125f, float v = 0.25f) {
        ImDrawVert vert;
        vert.pos = ImVec2(x, y);
        vert.uv = ImVec2(u, v);  // by default the centre of texel (0,0): untextured
        vert.col = col;
        list->VtxBuffer.push_back(vert);
        return list->VtxBuffer.Size - 1;
    }
    void Indices(std::initializer_list<int> idx) {
        for (int i : idx) list->IdxBuffer.push_back(static_cast<ImDrawIdx>(i));
        list->CmdBuffer.back().ElemCount += static_cast<unsigned>(idx.size());
    }
    // The GUI's quad pattern: a, b, c, a, c, d (corners clockwise from top left).
    void Quad(float x0, float y0, float x1, float y1, ImU32 ca, ImU32 cb, ImU32 cc, ImU32 cd) {
        int a = Vertex(x0, y0, ca), b = Vertex(x1, y0, cb), c = Vertex(x1, y1, cc), d = Vertex(x0, y1, cd);
        Indices({a, b, c, a, c, d});
    }
    void Quad(float x0, float y0, float x1, float y1, ImU32 col) { Quad(x0, y0, x1, y1, col, col, col, col); }

    void Render() {
        ImDrawList *lists[] = {list.get()};
        ImDrawData data;
        data.Valid = true;
        data.CmdListsCount = 1;
        data.CmdLists = lists;
        DImGuiSdl_RenderDrawData(&data);
    }
    uint32_t At(int x, int y) {
        int w, h;
        const uint32_t *p = DImGuiSdl_PixelBuffer(&w, &h);
        return p[y * w + x];
    }
    int CountNonZero() {
        int w, h, n = 0;
        const uint32_t *p = DImGuiSdl_PixelBuffer(&w, &h);
        for (int i = 0; i < w * h; i++) n += p[i] != 0;
        return n;
    }

    static SDL_Window *window;
    static SDL_Renderer *renderer;
    static ImGuiContext *context;
    std::unique_ptr<ImDrawList> list;
    std::vector<uint32_t> texels;
    SDL_Surface *texture = nullptr;
};
SDL_Window *DrawBackEnd::window;
SDL_Renderer *DrawBackEnd::renderer;
ImGuiContext *DrawBackEnd::context;

TEST_F(DrawBackEnd, EmptyFrameIsBlackAndPresents) {
    Command(texture);
    Quad(0, 0, W, H, Gui(255, 255, 255));
    Render();
    ASSERT_GT(CountNonZero(), 0);
    ImDrawData empty;
    DImGuiSdl_RenderDrawData(&empty);
    EXPECT_EQ(CountNonZero(), 0);
    DImGuiSdl_Present();
    std::vector<uint32_t> shown(W * H, 0xdeadbeef);
    ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shown.data(), W * 4), 0);
    for (uint32_t p : shown) ASSERT_EQ(Rgb(p), 0u);
}

TEST_F(DrawBackEnd, SolidQuadFillsHalfOpenPixelRange) {
    Command(texture);
    Quad(10, 10, 20, 15, Gui(10, 200, 30));
    Render();
    EXPECT_EQ(At(10, 10), Px(10, 200, 30));
    EXPECT_EQ(At(19, 14), Px(10, 200, 30));
    EXPECT_EQ(At(9, 12), 0u);
    EXPECT_EQ(At(20, 12), 0u);
    EXPECT_EQ(At(15, 9), 0u);
    EXPECT_EQ(At(15, 15), 0u);
    EXPECT_EQ(CountNonZero(), 10 * 5);
}

TEST_F(DrawBackEnd, ClippedAwayQuadConsumesItsSixIndices) {
    // The quad lies left of the clip rectangle; the triangle after it in the
    // same command must still be drawn from its own indices.
    Command(texture, ImVec4(30, 0, W, H));
    Quad(0, 0, 10, 10, Gui(255, 0, 0));
    int a = Vertex(30, 0, Gui(0, 255, 0)), b = Vertex(50, 0, Gui(0, 255, 0)), c = Vertex(30, 20, Gui(0, 255, 0));
    Indices({a, b, c});
    Render();
    EXPECT_EQ(At(5, 5), 0u);
    EXPECT_EQ(Rgb(At(32, 2)), Rgb(Px(0, 255, 0)));
    EXPECT_EQ(At(45, 15), 0u);  // outside the triangle
}

TEST_F(DrawBackEnd, ClipRectangleLimitsFill) {
    Command(texture, ImVec4(12, 11, 18, 13));
    Quad(10, 10, 20, 15, Gui(255, 255, 255));
    Render();
    EXPECT_EQ(CountNonZero(), 6 * 2);
    EXPECT_NE(At(12, 11), 0u);
    EXPECT_NE(At(17, 12), 0u);
    EXPECT_EQ(At(18, 12), 0u);
    EXPECT_EQ(At(12, 13), 0u);
}

TEST_F(DrawBackEnd, FillBlendsEachChannelWithItsOwn) {
    Command(texture);
    Quad(0, 0, 4, 4, Gui(0, 0, 255));
    Quad(0, 0, 2, 2, Gui(255, 0, 0, 128));
    Render();
    EXPECT_EQ(Rgb(At(1, 1)), Rgb(Px(128, 0, 127)));
    EXPECT_EQ(Rgb(At(3, 3)), Rgb(Px(0, 0, 255)));
}

TEST_F(DrawBackEnd, FourColourQuadIsDrawnAsTwoShadedTriangles) {
    Command(texture);
    Quad(0, 0, 40, 40, Gui(255, 0, 0), Gui(0, 255, 0), Gui(0, 0, 255), Gui(255, 255, 255));
    Render();
    // Near each corner the colour is (almost) that corner's.
    auto near = [](uint32_t p, unsigned r, unsigned g, unsigned b) {
        auto close = [](unsigned a, unsigned e) { return a + 16 >= e && a <= e + 16; };
        return close(p >> 16 & 255, r) && close(p >> 8 & 255, g) && close(p & 255, b);
    };
    EXPECT_TRUE(near(At(0, 0), 255, 0, 0)) << std::hex << At(0, 0);
    EXPECT_TRUE(near(At(39, 0), 0, 255, 0)) << std::hex << At(39, 0);
    EXPECT_TRUE(near(At(39, 39), 0, 0, 255)) << std::hex << At(39, 39);
    EXPECT_TRUE(near(At(0, 39), 255, 255, 255)) << std::hex << At(0, 39);
    // Between the top corners red and green mix about evenly.
    EXPECT_TRUE(near(At(20, 0), 128, 128, 0)) << std::hex << At(20, 0);
    EXPECT_EQ(CountNonZero(), 40 * 40);
}

TEST_F(DrawBackEnd, DegenerateTriangleDrawsNothing) {
    Command(texture);
    int a = Vertex(0, 0, Gui(255, 255, 255)), b = Vertex(10, 10, Gui(255, 255, 255)), c = Vertex(20, 20, Gui(255, 255, 255));
    Indices({a, b, c});
    Render();
    EXPECT_EQ(CountNonZero(), 0);
}

TEST_F(DrawBackEnd, SharedEdgePixelsArePaintedOnce) {
    // Two triangles of the same winding share the diagonal of a square; a
    // half-transparent colour shows a pixel painted twice.
    const ImU32 col = Gui(200, 100, 50, 128);
    Command(nullptr);
    int a = Vertex(0, 0, col), b = Vertex(8, 0, col), c = Vertex(8, 8, col);
    Indices({a, b, c});
    Command(nullptr);
    int d = Vertex(0, 0, col), e = Vertex(8, 8, col), f = Vertex(0, 8, col);
    Indices({d, e, f});
    Render();
    const uint32_t once = At(5, 1);
    ASSERT_NE(once, 0u);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(Rgb(At(x, y)), Rgb(once)) << x << "," << y;
    EXPECT_EQ(At(8, 4), 0u);
    EXPECT_EQ(At(4, 8), 0u);
}

TEST_F(DrawBackEnd, GlyphTexelsTakeOrMixTheVertexColour) {
    Command(texture);
    Quad(0, 0, 16, 16, Gui(0, 0, 255));  // untextured background
    // Four glyph quads, each sampling one texel of row 0.
    const ImU32 col = Gui(255, 0, 0, 255);
    for (int t = 0; t < 4; t++) {
        const float u = (t + 0.5f) / 4.0f;
        const float x = static_cast<float>(t * 4);
        int a = Vertex(x, 0, col, u, 0.1f), b = Vertex(x + 4, 0, col, u, 0.1f);
        int c = Vertex(x + 4, 4, col, u, 0.1f), d = Vertex(x, 4, col, u, 0.1f);
        Indices({a, b, c, a, c, d});
    }
    Render();
    EXPECT_EQ(At(1, 1), Px(255, 0, 0));                    // opaque white: the colour as it is
    EXPECT_EQ(Rgb(At(5, 1)), Rgb(Px(128, 0, 127)));        // half alpha: mixed with the blue below
    EXPECT_EQ(At(9, 1), Px(0, 0, 255));                    // transparent: left alone
    EXPECT_EQ(Rgb(At(13, 1)), 0u);                         // opaque green texel × red colour = black
}

TEST_F(DrawBackEnd, TexturedQuadOfFiveDifferentTexelsUsesNearestSampling) {
    // A quad spanning texels 0..3 of row 0 horizontally, stretched over 16 pixels.
    Command(texture);
    Quad(0, 0, 16, 16, Gui(0, 0, 255));
    const ImU32 col = Gui(255, 255, 0);
    int a = Vertex(0, 20, col, 0.0f, 0.0f), b = Vertex(16, 20, col, 1.0f, 0.0f);
    int c = Vertex(16, 24, col, 1.0f, 0.0f), d = Vertex(0, 24, col, 0.0f, 0.0f);
    Indices({a, b, c, a, c, d});
    Render();
    // Column 0's centre samples texel 0 (opaque white), the last column texel 3.
    EXPECT_EQ(At(0, 21), Px(255, 255, 0));
    EXPECT_EQ(Rgb(At(15, 21)), Rgb(Px(0, 255, 0)));  // yellow × green
}

TEST_F(DrawBackEnd, PresentShowsTheBufferUndistorted) {
    Command(texture);
    Quad(3, 5, 7, 9, Gui(255, 0, 0));
    Quad(50, 30, 61, 40, Gui(0, 255, 0));
    Render();
    DImGuiSdl_Present();
    std::vector<uint32_t> shown(W * H);
    ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shown.data(), W * 4), 0);
    int w, h;
    const uint32_t *buffer = DImGuiSdl_PixelBuffer(&w, &h);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    for (int i = 0; i < W * H; i++) ASSERT_EQ(Rgb(shown[i]), Rgb(buffer[i])) << "pixel " << i % W << "," << i / W;
}

TEST_F(DrawBackEnd, HugeCoordinatesStillCoverTheBuffer) {
    // Far-away vertices are pulled in before the fixed-point edge tests; the
    // triangle still contains the whole buffer.
    Command(nullptr);
    int a = Vertex(-1e30f, -1e30f, Gui(255, 0, 0)), b = Vertex(1e30f, 0, Gui(255, 0, 0));
    int c = Vertex(0, 1e30f, Gui(255, 0, 0));
    Indices({a, b, c});
    Render();
    EXPECT_EQ(CountNonZero(), W * H);
}

TEST_F(DrawBackEnd, NanVerticesAndBadIndicesDrawNothing) {
    Command(nullptr);
    int n = Vertex(NAN, 3, Gui(1, 2, 3)), m = Vertex(5, NAN, Gui(1, 2, 3)), k = Vertex(9, 9, Gui(1, 2, 3));
    Indices({n, m, k, k, 60000, 60001});
    Render();
    EXPECT_EQ(CountNonZero(), 0);
}

}  // namespace
