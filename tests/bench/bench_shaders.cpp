// Shader benchmarks on the GL call recorder (calls answered, not kept):
// parsing 2,000 shader bodies against reading the same text's tokens with
// the tokenizer alone, and the generic stage iterator on a batch of 999
// vertexes against a memcpy of the batch's vertexes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/tr_local.h"
#include "tests/bench/bench_reference.h"
#include "tests/bench/bench_renderer_start.h"

namespace {

// The parsing pair walks one cached text, and for each body resets the global shader and stage
// records before the parser fills them. The drawing pair loads the same batch into tess on both
// sides, then either ends the surface or copies its positions. Its shader exists only after the
// script is written and the renderer restarted, which happens once.
constexpr int kShaders = 2000;

// 2,000 bodies of one to three stages with the common keywords.
const std::string &Script() {
    // Built on the first call and unchanged afterwards, so cursors into its characters stay valid.
    static std::string text;
    if (!text.empty()) return text;
    // Every body gets the first stage. Multiples of 3 add a deform and odd numbers a second stage:
    // body 3 has both, body 4 neither.
    for (int i = 0; i < kShaders; i++) {
        text += "bench/s" + std::to_string(i) + "\n{\n\tqer_editorimage x.tga\n\tsurfaceparm nomarks\n";
        if (i % 3 == 0) text += "\tdeformVertexes wave 64 sin 0 2 0 0.5\n";
        text += "\t{\n\t\tmap $whiteimage\n\t\trgbGen wave sin 0.5 0.5 0 1\n\t\ttcMod scroll 0.1 0.2\n\t}\n";
        if (i % 2) text += "\t{\n\t\tmap *white\n\t\tblendFunc GL_DST_COLOR GL_ZERO\n\t\talphaFunc GE128\n\t}\n";
        text += "}\n";
    }
    return text;
}

void Setup() {
    static bool done;
    if (done) return;
    done = true;
    zaln::test::StartBenchRenderer("benchshaders");
    zaln::test::TakeOutput();
}

tcModRecord_t tcMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];

void ParseAll() {
    const char *cursor = Script().c_str();
    for (;;) {
        // Each turn starts at a shader's name, because the parser has moved the cursor past the
        // previous body. An empty token means the text has ended.
        const char *name = Com_ReadToken(&cursor, 1);
        if (!name[0]) break;
        // Clears what the previous body left, so a one-stage shader does not inherit a second
        // stage.
        std::memset(&shaderUnderConstruction, 0, sizeof(shaderUnderConstruction));
        std::memset(stagesUnderConstruction, 0, sizeof(stagesUnderConstruction));
        Ko_strncpyz(shaderUnderConstruction.name, name, sizeof(shaderUnderConstruction.name));
        // The memset has just zeroed these pointers, so every stage is given its own row of tcMods
        // again. The rows themselves are not cleared.
        for (int i = 0; i < MAX_SHADER_STAGES; i++) stagesUnderConstruction[i].textures[0].tcMods = tcMods[i];
        benchmark::DoNotOptimize(R_ParseShaderBody(&cursor));
    }
}

// Reads names, braces and keywords alike over the whole text, which is the reading the parser
// cannot avoid.
void TokeniseAll() {
    const char *cursor = Script().c_str();
    int tokens = 0;
    while (Com_ReadToken(&cursor, 1)[0]) tokens++;
    benchmark::DoNotOptimize(tokens);
}

void BM_ParseTwoThousandShaders(benchmark::State &state) {
    Setup();
    zaln::bench::RunAgainstReference(state, "vs_tokenising", ParseAll, TokeniseAll);
}
BENCHMARK(BM_ParseTwoThousandShaders)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GenericIteratorOn999Vertexes(benchmark::State &state) {
    Setup();
    static const std::string script =
        "bench/draw\n{\n\tdeformVertexes wave 64 sin 0 2 0 0.5\n\t{\n\t\tmap *white\n\t\trgbGen wave sin 0.5 0.5 0 1\n"
        "\t\ttcMod scroll 0.1 0.2\n\t}\n\t{\n\t\tmap *white\n\t\tblendFunc add\n\t\ttcMod rotate 30\n\t}\n}\n";
    ri.fileWrite("scripts/bench.shader", script.data(), static_cast<int>(script.size()));
    // Static so that the restart below happens once, however often the library enters this
    // function.
    static shaderRecord_t *shader;
    if (!shader) {
        // The script is read at a start.
        clRendererExports.Shutdown(0);
        glConfigRecord_t config;
        clRendererExports.StartRegistration(&config);
        shader = R_LookupShader("bench/draw", LIGHTMAP_2D, 1);
    }
    static float copy[SHADER_MAX_VERTEXES][4];
    // Both callbacks run this, so its cost is in both times. Counts are assigned and not added to,
    // so a batch the reference never draws does not pile up.
    const auto fill = [] {
        RB_StartSurface(shader, 0);
        for (int v = 0; v < 999; v++) {
            // A grid 33 wide: vertex 40 is at (7, 1). Dividing by 32 brings the texture
            // coordinates into 0 to 1.
            tess.xyz[v][0] = static_cast<float>(v % 33);
            tess.xyz[v][1] = static_cast<float>(v / 33);
            tess.normal[v][2] = 1;
            tess.texCoords0[v][0] = tess.xyz[v][0] / 32;
            tess.texCoords0[v][1] = tess.xyz[v][1] / 32;
        }
        // 996 * 6 / 4 is 1494 indexes, or 498 triangles. The remainder keeps each index below 999:
        // index 1000 refers to vertex 1.
        for (int i = 0; i < 996 * 6 / 4; i++) tess.indexes[i] = i % 999;
        tess.numVertexes = 999;
        tess.numIndexes = 996 * 6 / 4;
    };
    zaln::bench::RunAgainstReference(
        state, "vs_memcpy",
        [&] {
            fill();
            RB_EndSurface();
        },
        [&] {
            fill();
            // Four floats for each of 999 vertexes, 15,984 bytes.
            std::memcpy(copy, tess.xyz, sizeof(float) * 4 * 999);
            benchmark::DoNotOptimize(copy);
        });
}
BENCHMARK(BM_GenericIteratorOn999Vertexes)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
