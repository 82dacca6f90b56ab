// Shader scripts and the shader registry on the GL call recorder: stage
// lines to state bits and generators, which bodies are accepted, deform and
// tcMod limits, lookup rules by lightmap kind and script order, implicit
// shaders, the sorted table, remapping, the two-unit collapse, the
// "shaderlist" report and the cache across a restart.
#include <cstring>
#include <string>
#include <vector>

#include "tests/renderer/renderer_fixture.h"
#include "tools/image_writers.h"
#include "tools/shader_script.h"

namespace zaln::test {
namespace {

// Fixture for the script and registry tests. A test writes its scripts first, starts the renderer
// through StartWith or StartShaders, and then registers shaders by looking them up; the parsed
// record and the console output of that lookup are what it checks. Settings that a test changes
// between start and lookup therefore still affect how the shader is built.
class ShaderTest : public RendererTest {
protected:
    // Restores the settings here and not at the end of the tests, because a failed ASSERT leaves a
    // test body early while googletest still runs TearDown. The lightmap count belongs to this
    // too: one test raises it to 2 halfway through. The base class comes last, so the values are
    // back before it ends the renderer.
    void TearDown() override {
        Set("r_cacheShaders", "1");
        Set("r_cache", "1");
        Set("r_detailtextures", "1");
        Set("r_ignoreFastPath", "1");
        tr.numLightmaps = 0;
        RendererTest::TearDown();
    }

    // The fast paths have to be allowed, since several tests compare stageIterator with
    // RB_IterateVertexLit or RB_IterateLightmappedMultitexture. The base SetUp runs first and the
    // setting is changed on top of it.
    void SetUp() override {
        RendererTest::SetUp();
        Set("r_ignoreFastPath", "0");
    }

    // Starts with two texture units and the add environment, so that
    // stages collapse.
    void StartShaders() {
        InstallFakeWindow(options);
        // The extensions have to be in the recorder before StartRegistration. Without them the
        // tests that expect two stages merged into one, with GL_MODULATE or GL_ADD between the
        // units, would have nothing to merge into.
        Recorder().extensions = "GL_ARB_multitexture GL_ARB_texture_env_add";
        clRendererExports.StartRegistration(&config);
        // Drops the GL calls and messages of the start itself, so that a test sees only what its
        // own lookups cause. The keyword test depends on this, because it compares the whole
        // output and not a part of it.
        Recorder().calls.clear();
        TakeOutput();
    }

    // Writes a script and starts the renderer, which reads it.
    void StartWith(const std::string &script, const char *file = "scripts/test.shader") {
        ri.fileWrite(file, script.data(), static_cast<int>(script.size()));
        StartShaders();
    }

    // Writes a TGA of a single opaque white pixel. The tests tell images apart by name, so the
    // content does not matter. The name given here carries the extension, while shaders are looked
    // up without it.
    static void WriteImage(const char *name) {
        const byte pixel[4] = {255, 255, 255, 255};
        const std::vector<uint8_t> tga = tools::TGA_Encode(1, 1, pixel);
        ri.fileWrite(name, tga.data(), static_cast<int>(tga.size()));
    }

    // The first lookup of a name parses its script body, so warnings appear here and not at the
    // start. Tests that check a message empty the output just before this call and take it just
    // after. The default kind is the 2D one; tests of collapsing or of lit surfaces pass another,
    // as the kind is part of a shader's identity.
    static shaderRecord_t *Lookup(const char *name, int lightmapIndex = LIGHTMAP_2D) {
        return R_LookupShader(name, lightmapIndex, 1);
    }

    // Output left from earlier calls is thrown away first, so the returned text is that of the
    // command alone.
    static std::string Run(const char *command) {
        TakeOutput();
        Cmd_ExecuteLine(command);
        return TakeOutput();
    }
};

// Each row becomes a shader of its own, named by its index and holding a single stage, so that row
// i is checked against "stage/i" and no row can influence another.
TEST_F(ShaderTest, StageLinesGiveStateBitsAndGenerators) {
    struct Case {
        const char *lines;
        uint32_t stateBits;
        int rgbGen, alphaGen;
    };
    // The bits can be read from the rows. The lowest hex digit follows the source factor and the
    // next one the destination: GL_DST_COLOR gives 3 in both 0x13 and 0x83. Blending removes 0x100
    // and depthwrite brings it back in either order, 0x22 becoming 0x122. The accepted alpha
    // functions differ in the top digit. An unknown source factor counts as GL_ONE. A GL_DST_COLOR
    // source also changes the default colour generator to identity, and rgbGen vertex brings the
    // vertex alpha along unless an alphaGen line, before or after it, names another.
    const Case cases[] = {
        {"", 0x100, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"blendfunc add", 0x22, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"blendfunc filter", 0x13, RGBGEN_IDENTITY, ALPHAGEN_IDENTITY},
        {"blendfunc blend", 0x65, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"blendFunc GL_ONE GL_ZERO", 0x100, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"blendfunc GL_DST_COLOR GL_ONE_MINUS_DST_ALPHA", 0x83, RGBGEN_IDENTITY, ALPHAGEN_IDENTITY},
        {"blendfunc add\ndepthwrite", 0x122, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"depthwrite\nblendfunc add", 0x122, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"blendfunc GL_BOGUS GL_ONE", 0x22, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        // A source alone is no blending the state cache could draw: none.
        {"blendfunc GL_ONE", 0x100, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"blendfunc GL_DST_COLOR", 0x100, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"alphaFunc GE128\ndepthFunc equal", 0x40020100, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"alphaFunc LT128", 0x20000100, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"alphafunc gt0", 0x10000100, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"alphaFunc GT1", 0x100, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
        {"rgbGen vertex", 0x100, RGBGEN_VERTEX, ALPHAGEN_VERTEX},
        {"alphaGen const 0.5\nrgbGen vertex", 0x100, RGBGEN_VERTEX, ALPHAGEN_CONST},
        {"rgbGen vertex\nalphaGen lightingSpecular", 0x100, RGBGEN_VERTEX, ALPHAGEN_LIGHTING_SPECULAR},
        {"rgbGen identity\nalphaGen entity", 0x100, RGBGEN_IDENTITY, ALPHAGEN_SKIP},
        {"rgbGen lightingDiffuse\nalphaGen entity", 0x100, RGBGEN_LIGHTING_DIFFUSE, ALPHAGEN_SKIP},
        {"rgbGen exactVertex\nalphaGen oneMinusVertex", 0x100, RGBGEN_EXACT_VERTEX, ALPHAGEN_ONE_MINUS_VERTEX},
        {"rgbGen wave sin 0 1 0 1\nalphaGen wave square 0 1 0 1", 0x100, RGBGEN_WAVEFORM, ALPHAGEN_WAVEFORM},
        {"rgbGen oneMinusEntity\nalphaGen portal 512", 0x100, RGBGEN_ONE_MINUS_ENTITY, ALPHAGEN_PORTAL},
        {"rgbGen bogus", 0x100, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY},
    };
    std::string script;
    for (size_t i = 0; i < std::size(cases); i++)
        script += "stage/" + std::to_string(i) + "\n{\n\t{\n\t\tmap $whiteimage\n\t\t" + cases[i].lines + "\n\t}\n}\n";
    StartWith(script);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].lines);
        const shaderRecord_t *sh = Lookup(("stage/" + std::to_string(i)).c_str());
        // Rows with unknown names are held to this as well: a bogus factor, alpha function or
        // generator falls back to a default and does not refuse the shader. The two assertions
        // also guard the reads of stages[0] below.
        ASSERT_EQ(sh->defaulted, 0);
        ASSERT_NE(sh->stages[0], nullptr);
        EXPECT_EQ(sh->stages[0]->stateBits, cases[i].stateBits);
        EXPECT_EQ(sh->stages[0]->rgbGen, cases[i].rgbGen);
        EXPECT_EQ(sh->stages[0]->alphaGen, cases[i].alphaGen);
    }
}

// Covers the arguments behind the generator names: where each number is stored, what replaces a
// missing one, and the warnings for a bad function name and for a missing portal range.
TEST_F(ShaderTest, GeneratorArgumentsAndTheirWarnings) {
    StartWith(
        "gen/const\n{\n{\nmap *white\nrgbGen const ( 1 0.5 0 )\nalphaGen const 0.25\n}\n}\n"
        "gen/wave\n{\n{\nmap *white\nrgbGen wave triangle 0.5 0.25 0.1 2\n}\n}\n"
        "gen/badfunc\n{\n{\nmap *white\nrgbGen wave wobble 0 1 0 1\n}\n}\n"
        "gen/fade\n{\n{\nmap *white\nalphaGen normalzfade 0.5 -0.2 0.7\n}\n}\n"
        "gen/fade2\n{\n{\nmap *white\nalphaGen normalzfade\n}\n}\n"
        "gen/portal\n{\n{\nmap *white\nalphaGen portal\n}\n}\n"
        "gen/vector\n{\n{\nmap *white\ntcGen vector ( 1 0 0 ) ( 0 0.5 0 )\n}\n}\n");
    // Colour and alpha constants share one array of four bytes, with alpha last. The conversion
    // cuts the fraction off: 0.5 * 255 = 127.5 is stored as 127 and 0.25 * 255 = 63.75 as 63.
    const shaderStage_t *constant = Lookup("gen/const")->stages[0];
    EXPECT_EQ(constant->constantColour[0], 255);
    EXPECT_EQ(constant->constantColour[1], 127);
    EXPECT_EQ(constant->constantColour[2], 0);
    EXPECT_EQ(constant->constantColour[3], 63);

    // The numbers after the function name are base, amplitude, phase and frequency, in that order.
    // Four different values are used so that a swapped pair would show.
    const waveform_t &wave = Lookup("gen/wave")->stages[0]->rgbWave;
    EXPECT_EQ(wave.func, GENFUNC_TRIANGLE);
    EXPECT_FLOAT_EQ(wave.base, 0.5f);
    EXPECT_FLOAT_EQ(wave.amplitude, 0.25f);
    EXPECT_FLOAT_EQ(wave.phase, 0.1f);
    EXPECT_FLOAT_EQ(wave.frequency, 2);

    TakeOutput();
    // An unknown function name is replaced by the sine and the shader stays usable; the warning
    // names both the word and the shader.
    EXPECT_EQ(Lookup("gen/badfunc")->stages[0]->rgbWave.func, GENFUNC_SIN);
    EXPECT_NE(TakeOutput().find("WARNING: invalid genfunc name 'wobble' in shader 'gen/badfunc'\n"), std::string::npos);

    // The first argument is the alpha, 0.5 stored as 127, and the next two are the bounds. With no
    // arguments at all the stage gets full alpha and bounds of -1 and 1, which the second shader
    // shows.
    const shaderStage_t *fade = Lookup("gen/fade")->stages[0];
    EXPECT_EQ(fade->alphaGen, ALPHAGEN_NORMALZFADE);
    EXPECT_EQ(fade->constantColour[3], 127);
    EXPECT_FLOAT_EQ(fade->zFadeBounds[0], -0.2f);
    EXPECT_FLOAT_EQ(fade->zFadeBounds[1], 0.7f);
    const shaderStage_t *fade2 = Lookup("gen/fade2")->stages[0];
    EXPECT_EQ(fade2->constantColour[3], 255);
    EXPECT_FLOAT_EQ(fade2->zFadeBounds[0], -1);
    EXPECT_FLOAT_EQ(fade2->zFadeBounds[1], 1);

    TakeOutput();
    // The range is kept on the shader and not on the stage that names it. A missing one becomes
    // 256 with a warning.
    EXPECT_FLOAT_EQ(Lookup("gen/portal")->portalRange, 256);
    EXPECT_NE(TakeOutput().find("WARNING: missing range parameter for alphaGen portal in shader 'gen/portal', "
                                "defaulting to 256\n"),
              std::string::npos);

    const stageTexture_t &unit = Lookup("gen/vector")->stages[0]->textures[0];
    EXPECT_EQ(unit.tcGen, TCGEN_VECTOR);
    EXPECT_FLOAT_EQ(unit.tcGenVectors[0][0], 1);
    EXPECT_FLOAT_EQ(unit.tcGenVectors[1][1], 0.5f);
}

// Puts accepted bodies next to refused ones that differ little, to pin down which property
// decides. A refused body still yields a record, with defaulted set, and often with the stages
// parsed before the failure.
TEST_F(ShaderTest, BodiesThatAreAcceptedOrRefused) {
    // Builds one block more than the eight stage slots. In the script below, body/open has to stay
    // the last entry: its closing brace is missing, so a definition placed after it would be read
    // as part of its body.
    std::string nine = "body/nine\n{\n";
    for (int i = 0; i < 9; i++) nine += "{\nmap *white\n}\n";
    nine += "}\n";
    StartWith(
        "body/fog\n{\nsurfaceParm fog\n}\n"
        "body/nostage\n{\ncull none\n}\n"
        "body/sky\n{\nskyparms - 0 -\n}\n"
        "body/twoword\n{\nskyparms - 512\n}\n"
        "body/unknown\n{\nbogus 1\n{\nmap *white\n}\n}\n"
        "body/sort\n{\nsort 12.5\nSURFACEPARM NODRAW\nsurfaceparm water\n{\nmap *white\n}\n}\n"
        "body/opaquefog\n{\nsurfaceparm fog\n{\nmap *white\n}\n}\n"
        "body/hugefog\n{\nfogvars ( 0.5 0.5 0.5 ) 1e30\nwaterfogvars ( 0 0 1 ) nan\n{\nmap *white\n"
        "rgbGen const ( 1e30 -1e30 nan )\n}\n}\n"
        "body/missingmap\n{\n{\nmap\n}\n}\n"
        "body/noimage\n{\n{\nmap textures/none\n}\n}\n" +
        nine + "body/open\n{\n{\nmap *white\n}\n");

    // A body without stages is accepted when it is a fog or a sky; body/nostage, which is neither,
    // is refused below. With no stage the fog gets the LEQUAL pass and the fog sort, while
    // body/opaquefog, which has an ordinary stage, gets the EQUAL pass.
    const shaderRecord_t *fog = Lookup("body/fog");
    EXPECT_EQ(fog->defaulted, 0);
    EXPECT_EQ(fog->fromScript, 1);
    EXPECT_EQ(fog->sort, SS_FOG);
    EXPECT_EQ(fog->fogPass, FOGPASS_LEQUAL);
    EXPECT_EQ(fog->contents, 0x40);
    EXPECT_EQ(Lookup("body/opaquefog")->fogPass, FOGPASS_EQUAL);

    EXPECT_EQ(Lookup("body/nostage")->defaulted, 1);

    // The sky line holds three words, where "-" means no box image and leaves innerBox null. A
    // cloud height of 0 is replaced by 512.
    const shaderRecord_t *sky = Lookup("body/sky");
    EXPECT_EQ(sky->defaulted, 0);
    EXPECT_EQ(sky->isSky, 1);
    EXPECT_FLOAT_EQ(sky->cloudHeight, 512);
    EXPECT_EQ(sky->sort, SS_SKY);
    EXPECT_EQ(sky->innerBox[0], nullptr);
    EXPECT_EQ(sky->stageIterator, RB_IterateSkyStage);
    // With only two of the three words the line has no effect, so the shader is no sky. As it has
    // no stage either, the whole body is refused.
    const shaderRecord_t *twoWords = Lookup("body/twoword");
    EXPECT_EQ(twoWords->isSky, 0);
    EXPECT_EQ(twoWords->defaulted, 1);

    TakeOutput();
    // An unknown word at body level refuses the shader although a valid stage follows it. This is
    // stricter than an unknown value inside a stage, which falls back to a default.
    EXPECT_EQ(Lookup("body/unknown")->defaulted, 1);
    EXPECT_NE(TakeOutput().find("WARNING: unknown general shader parameter 'bogus' in 'body/unknown'\n"),
              std::string::npos);

    // Keywords and surface parameters are matched without regard to case. An explicit sort is kept
    // as the fraction 12.5. The two surfaceparm lines land in different fields, nodraw in
    // surfaceFlags and water in contents.
    const shaderRecord_t *sorted = Lookup("body/sort");
    EXPECT_FLOAT_EQ(sorted->sort, 12.5f);
    EXPECT_EQ(sorted->surfaceFlags, 0x80);
    EXPECT_EQ(sorted->contents, 0x20);

    // Numbers beyond any range are held inside it (the sanitizers see a
    // conversion that is not).
    EXPECT_EQ(Lookup("body/hugefog")->defaulted, 0);

    TakeOutput();
    EXPECT_EQ(Lookup("body/missingmap")->defaulted, 1);
    EXPECT_NE(TakeOutput().find("WARNING: missing parameter for 'map' keyword in shader 'body/missingmap'\n"),
              std::string::npos);
    // The output was emptied by the check above, so the warning found below comes from this
    // lookup.
    const shaderRecord_t *noImage = Lookup("body/noimage");
    EXPECT_EQ(noImage->defaulted, 1);
    EXPECT_NE(TakeOutput().find("WARNING: R_FindImageFile could not find 'textures/none' in shader 'body/noimage'\n"),
              std::string::npos);

    // Eight stage slots: the ninth block fails the body, which keeps the
    // eight parsed before it.
    const shaderRecord_t *nineStages = Lookup("body/nine");
    EXPECT_EQ(nineStages->defaulted, 1);
    EXPECT_EQ(nineStages->numStages, 8);
    for (int i = 0; i < MAX_SHADER_STAGES; i++) EXPECT_NE(nineStages->stages[i], nullptr) << i;

    // The text ends inside the body. The stage that was complete by then is kept and counted, but
    // the shader is defaulted.
    const shaderRecord_t *open = Lookup("body/open");
    EXPECT_EQ(open->defaulted, 1);
    EXPECT_EQ(open->numStages, 1);
    EXPECT_NE(TakeOutput().find("WARNING: no concluding '}' in shader body/open\n"), std::string::npos);
}

// A keyword whose line ends before its parameters warns with its own text
// and reads nothing of the next line; some fail the whole body.
TEST_F(ShaderTest, KeywordsWithoutTheirParametersWarnAndKeepTheNextLine) {
    // kept means that the shader is usable and the line after the short one was read normally.
    // refused means that the body is defaulted. nextLineSkipped means that the shader is usable
    // but the following line was lost.
    enum Outcome { kept, refused, nextLineSkipped };
    struct Case {
        bool inStage;  // else a body line
        const char *line;
        const char *warning;  // "%s" stands for the shader's name
        Outcome outcome;
    };
    // The messages are compared in full, so a change of wording in the renderer has to be made
    // here as well. Some rows have no %s because their message does not name the shader.
    const Case cases[] = {
        {true, "blendFunc", "WARNING: missing parm for blendFunc in shader '%s'\n", kept},
        {true, "blendFunc GL_ONE", "WARNING: missing parm for blendFunc in shader '%s'\n", kept},
        {true, "rgbGen", "WARNING: missing parameters for rgbGen in shader '%s'\n", kept},
        {true, "rgbGen wave", "WARNING: missing waveform parm in shader '%s'\n", kept},
        {true, "rgbGen wave sin 0 1", "WARNING: missing waveform parm in shader '%s'\n", kept},
        {true, "rgbGen const ( 1 0", "WARNING: missing vector element in shader '%s'\n", kept},
        {true, "alphaGen", "WARNING: missing parameters for alphaGen in shader '%s'\n", kept},
        {true, "tcGen", "WARNING: missing texgen parm in shader '%s'\n", kept},
        {true, "tcMod turb", "WARNING: missing tcMod turb parms in shader '%s'\n", kept},
        {true, "tcMod turb 0 1", "WARNING: missing tcMod turb in shader '%s'\n", kept},
        {true, "tcMod scale 1", "WARNING: missing scale parms in shader '%s'\n", kept},
        {true, "tcMod scroll 1", "WARNING: missing scale scroll parms in shader '%s'\n", kept},
        {true, "tcMod stretch", "WARNING: missing stretch parms in shader '%s'\n", kept},
        {true, "tcMod stretch sin 1", "WARNING: missing stretch parms in shader '%s'\n", kept},
        {true, "tcMod transform 1 2 3", "WARNING: missing transform parms in shader '%s'\n", kept},
        {true, "tcMod rotate", "WARNING: missing tcMod rotate parms in shader '%s'\n", kept},
        {true, "fog", "WARNING: missing parm for fog in shader '%s'\n", kept},
        {true, "clampmap", "WARNING: missing parameter for 'clampmap' keyword in shader '%s'\n", refused},
        {true, "animMap", "WARNING: missing parameter for 'animMmap' keyword in shader '%s'\n", refused},
        {true, "videoMap", "WARNING: missing parameter for 'videoMmap' keyword in shader '%s'\n", refused},
        {true, "alphaFunc", "WARNING: missing parameter for 'alphaFunc' keyword in shader '%s'\n", refused},
        {true, "depthfunc", "WARNING: missing parameter for 'depthfunc' keyword in shader '%s'\n", refused},
        {false, "deformVertexes", "WARNING: missing deform parm in shader '%s'\n", kept},
        {false, "deformVertexes wave", "WARNING: missing deformVertexes parm in shader '%s'\n", kept},
        {false, "deformVertexes bulge 1", "WARNING: missing deformVertexes bulge parm in shader '%s'\n", kept},
        {false, "deformVertexes normal 1", "WARNING: missing deformVertexes parm in shader '%s'\n", kept},
        {false, "sort", "WARNING: missing sort parameter in shader '%s'\n", kept},
        {false, "skyParms", "WARNING: 'skyParms' missing parameter in shader '%s'\n", kept},
        {false, "skyParms - 512", "WARNING: 'skyParms' missing parameter in shader '%s'\n", kept},
        // fogParms skips the rest of its line, which after a missing depth is the next one.
        {false, "fogParms ( 1 1 1 )", "WARNING: missing parm for 'fogParms' keyword in shader '%s'\n",
         nextLineSkipped},
        {false, "skyfogvars ( 1 1 1 )", "WARNING: missing density value for sky fog\n", kept},
        {false, "waterfogvars ( 0 0 1 )", "WARNING: missing density/distance value for water fog\n", kept},
        {false, "fogvars ( 1 1 1 )", "WARNING: missing density value for the fog\n", kept},
        {false, "sunshader", "WARNING: missing shader name for 'sunshader'\n", kept},
        {false, "lightgridmulamb", "WARNING: missing value for 'lightgrid ambient multiplier'\n", kept},
        {false, "lightgridmuldir", "WARNING: missing value for 'lightgrid directional multiplier'\n", kept},
        {false, "cull", "WARNING: missing cull parms in shader '%s'\n", kept},
    };
    // The line after a kept one shows whether it was read as a keyword: the
    // stage's image, or the body's surface flag. A refused stage has its
    // image first, so that the warning is the only one.
    std::string script;
    // The short line is always followed by one that has a visible effect. A stage row gets "map
    // *white" after it and a body row gets "surfaceparm nodraw", so a parser that ran over the
    // line end would swallow that word and the effect would be missing.
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string line = cases[i].line;
        std::string body;
        if (!cases[i].inStage) body = line + "\nsurfaceparm nodraw\n{\nmap *white\n}\n";
        else if (cases[i].outcome == refused) body = "{\nmap *white\n" + line + "\n}\n";
        else body = "{\n" + line + "\nmap *white\n}\n";
        script += "short/" + std::to_string(i) + "\n{\n" + body + "}\n";
    }
    StartWith(script);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].line);
        const std::string name = "short/" + std::to_string(i);
        std::string warning = cases[i].warning;
        // The name is put in only where the text has a place for it; find gives npos for the other
        // rows, and replacing there would throw. For row 0 the text ends in "shader 'short/0'".
        if (const size_t at = warning.find("%s"); at != std::string::npos) warning.replace(at, 2, name);
        TakeOutput();
        const shaderRecord_t *sh = Lookup(name.c_str());
        // Equality, not a search: it shows that the short line gave this one message and that
        // nothing else in the body gave a second.
        EXPECT_EQ(TakeOutput(), "^3" + warning);  // warnings print in yellow
        EXPECT_EQ(sh->defaulted, cases[i].outcome == refused ? 1 : 0);
        // A refused body has no following line to judge, so the checks below are left to the
        // accepted ones.
        if (cases[i].outcome == refused) continue;
        if (cases[i].inStage) {
            ASSERT_NE(sh->stages[0], nullptr);
            EXPECT_EQ(sh->stages[0]->textures[0].images[0], tr.whiteImage);
        } else {
            // 0x80 is the flag that "surfaceparm nodraw" sets. It is missing only for the fogParms
            // row, whose next line is consumed.
            EXPECT_EQ(sh->surfaceFlags & 0x80, cases[i].outcome == kept ? 0x80 : 0);
        }
    }
}

// Checks fixed limits: three deforms, four tcMods, sixteen animation images and the length of a
// joined line. They are not treated alike: extra deforms warn, a fifth tcMod drops with an error,
// and surplus images and text are cut off.
TEST_F(ShaderTest, DeformsAndTcModsKeepTheirLimits) {
    // The start has 16 characters and each round adds 10, so the loop ends at 3006. The two scroll
    // speeds stand at the front, where the cut cannot reach them.
    std::string longLine = "tcMod scroll 1 2";
    while (longLine.size() < 3000) longLine += " 123456789";
    StartWith(
        "deform/text\n{\ndeformVertexes text3\ndeformVertexes text9\ndeformVertexes text\n"
        "deformVertexes autosprite2\n{\nmap *white\n}\n}\n"
        "deform/wave\n{\ndeformVertexes wave 0 sin 1 2 0.5 3\ndeformVertexes move 1 2\n"
        "deformVertexes bulge 1 2 3\n{\nmap *white\n}\n}\n"
        "deform/fourth\n{\ndeformVertexes wave 100 sin 0 1 0 1\ndeformVertexes normal 0.5 2\n"
        "deformVertexes autosprite\ndeformVertexes move 0 0 1 sin 0 4 0 0.5\n"
        "deformVertexes bulge 3 4 5\n{\nmap *white\n}\n}\n"
        "tcmod/five\n{\n{\nmap *white\ntcMod scroll 1 0\ntcMod scale 2 2\ntcMod rotate 90\ntcMod swap\n"
        "tcMod turb 0 1\n}\n}\n"
        "tcmod/kinds\n{\n{\nmap *white\ntcMod transform 1 2 3 4 5 6\ntcMod stretch sin 1 0.5 0 1\n"
        "tcMod turb 0 0.25 0 2\ntcMod entityTranslate\n}\n}\n"
        "tcmod/long\n{\n{\nmap *white\n" +
        longLine + "\n}\n}\n" +
        "anim/17\n{\n{\nanimMap 2 *white *white *white *white *white *white *white *white *white *white *white "
        "*white *white *white *white *white *white\n}\n}\n");
    TakeOutput();
    const shaderRecord_t *text = Lookup("deform/text");
    // text3 is the fourth text slot. text9 is out of range and text has no digit, and both fall
    // back to slot 0. The autosprite2 line is the fourth deform and is only warned about.
    EXPECT_EQ(text->numDeforms, 3);
    EXPECT_EQ(text->deforms[0].kind, DEFORMV_TEXT0 + 3);
    EXPECT_EQ(text->deforms[1].kind, DEFORMV_TEXT0);
    EXPECT_EQ(text->deforms[2].kind, DEFORMV_TEXT0);
    EXPECT_EQ(text->defaulted, 0);
    EXPECT_NE(TakeOutput().find("WARNING: MAX_SHADER_DEFORMS in 'deform/text'\n"), std::string::npos);

    // Deforms past the third are ignored whole, arguments and all: the shader
    // keeps its three and its stage.
    const shaderRecord_t *fourth = Lookup("deform/fourth");
    // Taken before the checks, as the exact text matters: two deforms come after the third, so the
    // warning appears exactly twice.
    const std::string fourthOutput = TakeOutput();
    EXPECT_EQ(fourth->defaulted, 0);
    EXPECT_EQ(fourth->numDeforms, 3);
    EXPECT_EQ(fourth->deforms[0].kind, DEFORMV_WAVE);
    EXPECT_EQ(fourth->deforms[1].kind, DEFORMV_NORMALS);
    EXPECT_EQ(fourth->deforms[2].kind, DEFORMV_AUTOSPRITE);
    ASSERT_NE(fourth->stages[0], nullptr);
    EXPECT_EQ(fourth->stages[0]->textures[0].images[0], tr.whiteImage);
    EXPECT_EQ(fourthOutput,
              "^3WARNING: MAX_SHADER_DEFORMS in 'deform/fourth'\n^3WARNING: MAX_SHADER_DEFORMS in 'deform/fourth'\n");

    // A divisor of 0 is replaced by 100 with a warning, and the rest of the line is still read:
    // the last number, 3, arrives as the frequency.
    const shaderRecord_t *wave = Lookup("deform/wave");
    EXPECT_EQ(wave->deforms[0].kind, DEFORMV_WAVE);
    EXPECT_FLOAT_EQ(wave->deforms[0].spread, 100);
    EXPECT_FLOAT_EQ(wave->deforms[0].wave.frequency, 3);
    // An incomplete line keeps its slot, without a kind.
    EXPECT_EQ(wave->deforms[1].kind, DEFORMV_NONE);
    EXPECT_EQ(wave->deforms[2].kind, DEFORMV_BULGE);
    EXPECT_FLOAT_EQ(wave->deforms[2].bulgeSpeed, 3);
    const std::string out = TakeOutput();
    EXPECT_NE(out.find("WARNING: illegal div value of 0 in deformVertexes command for shader 'deform/wave'\n"),
              std::string::npos);
    EXPECT_NE(out.find("WARNING: missing deformVertexes parm in shader 'deform/wave'\n"), std::string::npos);

    // Unlike the other limits this one ends the lookup with a drop. ExpectDrop catches it and
    // returns the message; the lookups after it show that the registry goes on working.
    EXPECT_EQ(ExpectDrop([] { Lookup("tcmod/five"); }), "ERROR: too many tcMod stages in shader 'tcmod/five'\n");

    // Four tcMods fit exactly. The six transform numbers fill the matrix row by row and then the
    // translation, so 1 2 / 3 4 / 5 6 puts 3 at [1][0] and 6 at translate[1]. The turb line has no
    // function name, so its fourth number is already the frequency.
    const stageTexture_t &kinds = Lookup("tcmod/kinds")->stages[0]->textures[0];
    ASSERT_EQ(kinds.numTcMods, 4);
    EXPECT_EQ(kinds.tcMods[0].kind, TCMOD_TRANSFORM);
    EXPECT_FLOAT_EQ(kinds.tcMods[0].matrix[1][0], 3);
    EXPECT_FLOAT_EQ(kinds.tcMods[0].translate[1], 6);
    EXPECT_EQ(kinds.tcMods[1].kind, TCMOD_STRETCH);
    EXPECT_FLOAT_EQ(kinds.tcMods[1].wave.amplitude, 0.5f);
    EXPECT_EQ(kinds.tcMods[2].kind, TCMOD_TURB);
    EXPECT_FLOAT_EQ(kinds.tcMods[2].wave.frequency, 2);
    EXPECT_EQ(kinds.tcMods[3].kind, TCMOD_ENTITY_TRANSLATE);

    // A joined line longer than its buffer is cut inside it.
    const stageTexture_t &cut = Lookup("tcmod/long")->stages[0]->textures[0];
    ASSERT_EQ(cut.numTcMods, 1);
    EXPECT_EQ(cut.tcMods[0].kind, TCMOD_SCROLL);
    EXPECT_FLOAT_EQ(cut.tcMods[0].scroll[1], 2);

    // The line names 17 images. The first 16 are kept and the number in front of them is the
    // speed.
    const stageTexture_t &anim = Lookup("anim/17")->stages[0]->textures[0];
    EXPECT_EQ(anim.numImageAnimations, 16);
    EXPECT_FLOAT_EQ(anim.imageAnimationSpeed, 2);
}

// The limit counts the terminating zero: 63 characters and the zero make 64. LoadShader gives 0
// both for a name that is too long and for a defaulted shader, so only the message tells the two
// cases apart.
TEST_F(ShaderTest, NamesOfSixtyFourCharactersAreRefused) {
    StartShaders();
    // The image can be written after the start, because image files are looked for when a shader
    // first needs them. Scripts are different and have to exist before the start.
    WriteImage("gfx/n.tga");
    EXPECT_NE(clRendererExports.LoadShader("gfx/n"), 0);
    const std::string long64(64, 'a');
    TakeOutput();
    EXPECT_EQ(clRendererExports.LoadShader(long64.c_str()), 0);
    EXPECT_EQ(TakeOutput(), "Shader name exceeds MAX_QPATH\n");
    // 63 characters are a name (here without an image: defaulted, handle 0,
    // but no message about its length).
    const std::string long63(63, 'a');
    EXPECT_EQ(clRendererExports.LoadShader(long63.c_str()), 0);
    EXPECT_EQ(TakeOutput().find("exceeds MAX_QPATH"), std::string::npos);
    // The handle of 0 does not mean that there is no record: the defaulted shader is registered
    // under its full name.
    EXPECT_STREQ(R_LookupShaderByName(long63.c_str())->name, long63.c_str());
}

// With no script for a name, the shader is made from the image file of that name, and the lightmap
// kind decides its stages. The same image is asked for under several kinds.
TEST_F(ShaderTest, ImplicitShadersByLightmapKind) {
    StartShaders();
    WriteImage("textures/implicit/a.tga");
    struct Case {
        int lightmapIndex;
        int stages;
        int rgbGen0, alphaGen0;
        uint32_t stateBits0;
    };
    // The 2D kind is blended: its low byte, 0x65, is that of "blendfunc blend", and the 0x100 that
    // depthwrite sets is absent. The other two are opaque and differ in where their colour comes
    // from.
    const Case cases[] = {
        {LIGHTMAP_NONE, 1, RGBGEN_LIGHTING_DIFFUSE, ALPHAGEN_IDENTITY, 0x100},
        {LIGHTMAP_BY_VERTEX, 1, RGBGEN_EXACT_VERTEX, ALPHAGEN_SKIP, 0x100},
        {LIGHTMAP_2D, 1, RGBGEN_VERTEX, ALPHAGEN_VERTEX, 0x10065},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lightmapIndex);
        const shaderRecord_t *sh = R_LookupShader("textures/implicit/a", c.lightmapIndex, 1);
        // Each kind is its own shader.
        EXPECT_EQ(sh->lightmapIndex, c.lightmapIndex);
        EXPECT_EQ(sh->numStages, c.stages);
        EXPECT_EQ(sh->stages[0]->rgbGen, c.rgbGen0);
        EXPECT_EQ(sh->stages[0]->alphaGen, c.alphaGen0);
        EXPECT_EQ(sh->stages[0]->stateBits, c.stateBits0);
        EXPECT_STREQ(sh->stages[0]->textures[0].images[0]->name, "textures/implicit/a.tga");
    }
    EXPECT_EQ(R_LookupShader("textures/implicit/a", LIGHTMAP_NONE, 1)->stageIterator, RB_IterateVertexLit);

    // The white light stage, and the image multiplied over it: their
    // colour generators differ, so they stay two stages.
    const shaderRecord_t *white = R_LookupShader("textures/implicit/a", LIGHTMAP_WHITE, 1);
    ASSERT_EQ(white->numStages, 2);
    EXPECT_EQ(white->multitextureEnv, 0);
    EXPECT_EQ(white->stages[0]->textures[0].images[0], tr.whiteImage);
    EXPECT_EQ(white->stages[0]->rgbGen, RGBGEN_IDENTITY_LIGHTING);
    EXPECT_EQ(white->stages[1]->stateBits, 0x13u);
    EXPECT_STREQ(white->stages[1]->textures[0].images[0]->name, "textures/implicit/a.tga");

    // A lightmap number past the world's lightmaps is vertex lit.
    tr.numLightmaps = 2;
    // Valid lightmap numbers are 0 and 1 here, so 3 is past the end. Comparing pointers works
    // because the vertex lit shader was registered in the loop above and the second lookup finds
    // that same record.
    EXPECT_EQ(R_LookupShader("textures/implicit/a", 3, 1), R_LookupShader("textures/implicit/a", LIGHTMAP_BY_VERTEX, 1));
    // A 2D shader already registered answers a lightmap request.
    WriteImage("textures/implicit/b.tga");
    // A fresh image is used, so that the 2D shader is the only kind registered under this name
    // when lightmap 0 is asked for. The order of these two lookups is the point of the check.
    const shaderRecord_t *pic = R_LookupShader("textures/implicit/b", LIGHTMAP_2D, 1);
    EXPECT_EQ(R_LookupShader("textures/implicit/b", 0, 1), pic);
    tr.numLightmaps = 0;

    TakeOutput();
    Set("developer", "1");
    // A missing image still gives a registered record, with no stages but with a sort. Callers of
    // LoadShader see it as handle 0.
    const shaderRecord_t *missing = R_LookupShader("textures/implicit/none", LIGHTMAP_NONE, 1);
    Set("developer", "0");
    EXPECT_EQ(missing->defaulted, 1);
    EXPECT_EQ(missing->numStages, 0);
    EXPECT_EQ(missing->sort, SS_FOG);
    EXPECT_NE(TakeOutput().find("Couldn't find image for shader textures/implicit/none\n"), std::string::npos);
    EXPECT_EQ(clRendererExports.LoadShader("textures/implicit/none"), 0);
}

TEST_F(ShaderTest, TheFileListedLastWinsWithOrWithoutTheTextIndex) {
    // The two definitions differ in their blending alone, add giving 0x22 and filter 0x13, so the
    // state bits tell which file was used.
    const std::string first = "twice/x\n{\n{\nmap *white\nblendfunc add\n}\n}\n";
    const std::string second = "twice/x\n{\n{\nmap *white\nblendfunc filter\n}\n}\n";
    ri.fileWrite("scripts/twice_a.shader", first.data(), static_cast<int>(first.size()));
    ri.fileWrite("scripts/twice_b.shader", second.data(), static_cast<int>(second.size()));
    // The two ways of finding a script body must agree. The setting changes before the start, and
    // each pass shuts the renderer down so that the next one reads the scripts afresh.
    for (const char *index : {"0", "1"}) {
        SCOPED_TRACE(index);
        Set("r_cacheShaders", index);
        StartShaders();
        EXPECT_EQ(Lookup("twice/x")->stages[0]->stateBits, 0x13u);
        // Lookups ignore case and the extension.
        EXPECT_EQ(Lookup("TWICE/X.tga"), Lookup("twice/x"));
        clRendererExports.Shutdown(1);
    }
}

TEST_F(ShaderTest, TheSortedTableKeepsRegistrationOrderWithinASort) {
    StartWith(
        "order/opaque1\n{\n{\nmap *white\n}\n}\n"
        "order/blend\n{\n{\nmap *white\nblendfunc blend\n}\n}\n"
        "order/opaque2\n{\n{\nmap *white\n}\n}\n"
        "order/portal\n{\nportal\n{\nmap *white\n}\n}\n");
    // The lookups define the registration order: opaque1, blend, opaque2. The second opaque shader
    // has to be inserted in front of the blended one and behind the first of its own sort.
    const shaderRecord_t *opaque1 = Lookup("order/opaque1");
    const shaderRecord_t *blend = Lookup("order/blend");
    const shaderRecord_t *opaque2 = Lookup("order/opaque2");
    EXPECT_EQ(blend->sort, SS_BLEND);
    EXPECT_LT(opaque1->sortedIndex, opaque2->sortedIndex);
    EXPECT_LT(opaque2->sortedIndex, blend->sortedIndex);
    // Saved before the portal is registered. The portal sorts ahead of the blended shader, so the
    // insertion moves blend up by exactly one, and the index stored in its record has to follow.
    const int blendBefore = blend->sortedIndex;
    const shaderRecord_t *portal = Lookup("order/portal");
    EXPECT_EQ(portal->sort, SS_PORTAL);
    EXPECT_EQ(blend->sortedIndex, blendBefore + 1);
    // Checks the whole table, built-in shaders included: each record knows its own position, and
    // the sort does not fall from one entry to the next.
    for (int i = 0; i < tr.numShaders; i++) {
        EXPECT_EQ(tr.sortedShaders[i]->sortedIndex, i);
        if (i) {
            EXPECT_LE(tr.sortedShaders[i - 1]->sort, tr.sortedShaders[i]->sort);
        }
    }
}

TEST_F(ShaderTest, RemappingDrawsAnotherShaderUntilRemappedToItself) {
    StartWith("remap/a\n{\n{\nmap *white\n}\n}\nremap/b\n{\n{\nmap *white\nblendfunc add\n}\n}\n");
    const int a = clRendererExports.LoadShader("remap/a");
    // The third argument is a time offset given as text. It is stored on the replacement and not
    // on the shader that is replaced.
    clRendererExports.RemapShader("remap/a", "remap/b", "1.5");
    shaderRecord_t *b = R_LookupShaderByName("remap/b");
    EXPECT_EQ(R_GetShaderByHandle(a)->remappedShader, b);
    // The world's kind of the same name is remapped too.
    EXPECT_EQ(R_LookupShaderByName("remap/a")->remappedShader, b);
    EXPECT_FLOAT_EQ(b->timeOffset, 1.5f);
    // Remapping to its own name clears the pointer instead of making the shader refer to itself,
    // which would be a loop for code that follows it.
    clRendererExports.RemapShader("remap/a", "remap/a", nullptr);
    EXPECT_EQ(R_GetShaderByHandle(a)->remappedShader, nullptr);

    TakeOutput();
    // Both names are checked, with different messages for the old and the new one. Neither missing
    // name has a script or an image.
    clRendererExports.RemapShader("remap/none", "remap/b", nullptr);
    EXPECT_NE(TakeOutput().find("WARNING: R_RemapShader: shader remap/none not found\n"), std::string::npos);
    clRendererExports.RemapShader("remap/a", "remap/none2", nullptr);
    EXPECT_NE(TakeOutput().find("WARNING: R_RemapShader: new shader remap/none2 not found\n"), std::string::npos);
}

// Two stages become one when their blending can be done by a texture environment in a single pass.
// The images have names of their own so that each check can tell which one ended in which unit.
TEST_F(ShaderTest, StagesCollapseIntoTwoUnitsByTheTable) {
    WriteImage("textures/c/base.tga");
    WriteImage("textures/c/glow.tga");
    StartWith(
        "collapse/modulate\n{\n{\nmap textures/c/base.tga\nrgbGen identity\n}\n{\nmap textures/c/glow.tga\nblendfunc filter\nrgbGen identity\n}\n}\n"
        "collapse/add\n{\n{\nmap textures/c/base.tga\nrgbGen identity\n}\n{\nmap textures/c/glow.tga\nblendfunc add\n"
        "rgbGen identity\n}\n}\n"
        "collapse/lightmapfirst\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap textures/c/base.tga\n"
        "blendfunc GL_DST_COLOR GL_ZERO\nrgbGen identity\n}\n}\n"
        "collapse/no\n{\n{\nmap textures/c/base.tga\n}\n{\nmap textures/c/glow.tga\nblendfunc blend\n}\n}\n"
        "collapse/alphatest\n{\n{\nmap textures/c/base.tga\nrgbGen identity\nalphaFunc GE128\n}\n{\nmap textures/c/glow.tga\n"
        "blendfunc filter\n}\n}\n"
        "collapse/detail\n{\n{\nmap textures/c/base.tga\n}\n{\nmap textures/c/glow.tga\nblendfunc filter\ndetail\n}\n"
        "{\nmap *white\nblendfunc add\n}\n}\n");
    const shaderRecord_t *modulate = Lookup("collapse/modulate", LIGHTMAP_NONE);
    EXPECT_EQ(modulate->numStages, 1);
    // A filter over an opaque stage is a multiplication, so it becomes GL_MODULATE. The merged
    // stage keeps the state bits of the first, 0x100, and the slot of the second is emptied.
    EXPECT_EQ(modulate->multitextureEnv, GL_MODULATE);
    EXPECT_STREQ(modulate->stages[0]->textures[1].images[0]->name, "textures/c/glow.tga");
    EXPECT_EQ(modulate->stages[0]->stateBits, 0x100u);
    EXPECT_EQ(modulate->stages[1], nullptr);

    const shaderRecord_t *add = Lookup("collapse/add", LIGHTMAP_NONE);
    // Adding depends on an extension, so the expectation follows what the renderer detected:
    // GL_ADD with it, no merge without it.
    EXPECT_EQ(add->multitextureEnv, glConfig.textureEnvAddAvailable ? GL_ADD : 0);

    // The lightmap ends in unit 1; with the texture in unit 0 the fast
    // iterator draws it.
    const shaderRecord_t *lightmapFirst = Lookup("collapse/lightmapfirst", LIGHTMAP_NONE);
    ASSERT_EQ(lightmapFirst->numStages, 1);
    EXPECT_STREQ(lightmapFirst->stages[0]->textures[0].images[0]->name, "textures/c/base.tga");
    EXPECT_EQ(lightmapFirst->stages[0]->textures[1].isLightmap, 1);
    EXPECT_EQ(lightmapFirst->stages[0]->textures[1].tcGen, TCGEN_LIGHTMAP);
    EXPECT_EQ(lightmapFirst->stageIterator, RB_IterateLightmappedMultitexture);

    // Two pairs that stay separate passes: a "blend" stage over an opaque one, and a filter over a
    // stage with an alpha test.
    EXPECT_EQ(Lookup("collapse/no", LIGHTMAP_NONE)->numStages, 2);
    EXPECT_EQ(Lookup("collapse/alphatest", LIGHTMAP_NONE)->numStages, 2);

    // Without detail textures the detail stage goes and the one after it
    // moves up.
    Set("r_detailtextures", "0");
    const shaderRecord_t *detail = Lookup("collapse/detail", LIGHTMAP_NONE);
    // Of three stages two remain. 0x22 belongs to the additive stage, which has moved from slot 2
    // to slot 1, and the slot it left is null.
    ASSERT_EQ(detail->numStages, 2);
    EXPECT_EQ(detail->stages[1]->stateBits, 0x22u);
    EXPECT_EQ(detail->stages[2], nullptr);
}

TEST_F(ShaderTest, ShaderlistMarksEachShader) {
    WriteImage("textures/l/base.tga");
    StartWith("list/script\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap textures/l/base.tga\n"
              "blendfunc filter\n}\n}\n"
              "list/broken\n{\n{\nmap *white\n}\nbogus\n}\n");
    // Restarts under the given setting and registers the same three shaders in the same order, so
    // that the two reports can be compared as whole texts.
    const auto list = [this](const char *cacheShaders) {
        Set("r_cacheShaders", cacheShaders);
        clRendererExports.Shutdown(1);
        StartShaders();
        R_LookupShader("list/script", LIGHTMAP_NONE, 1);
        R_LookupShader("list/broken", LIGHTMAP_2D, 1);
        R_LookupShader("textures/l/base", LIGHTMAP_NONE, 1);
        return Run("shaderlist");
    };
    const std::string out = list("1");
    // The script index changes nothing that is listed.
    EXPECT_EQ(list("0"), out);
    EXPECT_TRUE(HasLine(out, "-----------------------"));
    // Stages, lightmap, texture environment, script, iterator, name.
    const std::string none = std::string("  ") + "      " + "  ";
    // The lightmap stage and the filtered image were merged, hence one stage, a modulating
    // environment and the lightmapped iterator. The script mark E is blank for list/broken below,
    // although it too was written in a script, because that shader was defaulted.
    EXPECT_TRUE(HasLine(out, std::string("1 ") + "  " + "MT(m) " + "E " + "lmmt" + ": list/script"));
    EXPECT_TRUE(HasLine(out, "1 " + none + "gen : list/broken (DEFAULTED)"));
    EXPECT_TRUE(HasLine(out, "1 " + none + "vlt : textures/l/base"));
    EXPECT_TRUE(HasLine(out, "1 " + none + "gen : <default>"));
    EXPECT_TRUE(HasLine(out, std::to_string(tr.numShaders) + " total shaders"));
    EXPECT_TRUE(HasLine(out, "------------------"));
    // With an argument, in sort order: the stencil shadow comes last.
    const std::string sorted = Run("shaderlist sorted");
    EXPECT_LT(sorted.find(": list/script\n"), sorted.find(": <stencil shadow>\n"));
    EXPECT_GT(sorted.find(": <stencil shadow>\n"), sorted.find(": textures/l/base\n"));
}

TEST_F(ShaderTest, TheSampleScriptAndFontsLoadAsWritten) {
    WriteSampleShadersAndTextures();
    StartShaders();
    for (const auto &entry : tools::ShaderScript_Sample()) {
        SCOPED_TRACE(entry.name);
        // rfind with position 0 can match only at the start of the name, so this tests for the
        // prefix. World textures are registered as unlightmapped and the rest as 2D pictures.
        const bool map = entry.name.rfind("textures/", 0) == 0;
        const shaderRecord_t *sh = R_LookupShader(entry.name.c_str(), map ? LIGHTMAP_NONE : LIGHTMAP_2D, 1);
        EXPECT_EQ(sh->defaulted, 0);
        EXPECT_EQ(sh->fromScript, 1);
    }
    // Taken once after the loop, so it covers each sample shader. A warning from any of them fails
    // the test.
    EXPECT_EQ(TakeOutput().find("WARNING"), std::string::npos);

    // The lightmapped wall collapses into one stage of two units.
    const shaderRecord_t *wall = R_LookupShaderByName("textures/sample/wall");
    EXPECT_EQ(wall->numStages, 1);
    EXPECT_EQ(wall->multitextureEnv, GL_MODULATE);
    EXPECT_EQ(wall->stageIterator, RB_IterateLightmappedMultitexture);
    const shaderRecord_t *water = R_LookupShaderByName("textures/sample/water");
    EXPECT_EQ(water->deforms[0].kind, DEFORMV_WAVE);
    EXPECT_EQ(water->stages[0]->textures[0].tcMods[0].kind, TCMOD_SCROLL);
    EXPECT_EQ(water->sort, SS_BLEND);
    EXPECT_EQ(R_LookupShaderByName("textures/sample/lava")->stages[0]->rgbGen, RGBGEN_WAVEFORM);
    // The mask leaves the alpha test bits alone, so the check does not depend on the blending or
    // depth bits of the same stage.
    EXPECT_EQ(R_LookupShaderByName("textures/sample/grate")->stages[0]->stateBits & GLS_ATEST_BITS, GLS_ATEST_GE_80);
    EXPECT_EQ(R_LookupShaderByName("textures/sample/door")->stages[0]->textures[0].numImageAnimations, 2);
    EXPECT_EQ(R_LookupShaderByName("textures/sample/fog")->sort, SS_FOG);
    EXPECT_EQ(R_LookupShaderByName("gfx/2d/rotate")->stages[0]->textures[0].tcMods[0].kind, TCMOD_ROTATE);
    const shaderRecord_t *twoUnits = R_LookupShaderByName("gfx/2d/twounits");
    EXPECT_EQ(twoUnits->numStages, 1);
    EXPECT_EQ(twoUnits->multitextureEnv, GL_MODULATE);
    EXPECT_EQ(twoUnits->stages[0]->textures[1].tcMods[0].kind, TCMOD_SCALE);
    EXPECT_NE(clRendererExports.LoadShader("console-16bit"), 0);
    EXPECT_NE(clRendererExports.LoadShader("console2-16bit"), 0);

    // The fonts of 12 and 16 points, their glyphs on their pages.
    for (int size : {12, 16}) {
        SCOPED_TRACE(size);
        fontRecord_t font{};
        clRendererExports.RegisterFont("sample", size, &font);
        EXPECT_STREQ(font.name, ("fonts/fontImage_" + std::to_string(size) + ".dat").c_str());
        const fontGlyph_t &z = font.glyphs[static_cast<int>('z')];
        EXPECT_EQ(z.metrics[0], size);
        // Whole-number arithmetic: 12 * 6 / 8 = 9 and 16 * 6 / 8 = 12.
        EXPECT_EQ(z.metrics[4], size * 6 / 8);
        EXPECT_NE(z.shader, 0);
        // The glyph holds a shader handle, not an image. Following it shows that the page was
        // registered under the name for this size.
        const shaderRecord_t *page = R_GetShaderByHandle(z.shader);
        EXPECT_STREQ(page->name, ("fonts/fontImage_0_" + std::to_string(size)).c_str());
        EXPECT_EQ(page->stages[0]->textures[0].images[0]->uploadWidth, 256);
        // 'z' is in column 10, row 7 of the 16 x 16 cells.
        EXPECT_FLOAT_EQ(z.rectangle[0], 10.0f * size / 256);
        // The bottom edge of row 7 is the top of row 8, hence the 8. For 12 points the two values
        // are 120 / 256 = 0.46875 and 96 / 256 = 0.375; for 16 points they are 0.625 and 0.5.
        EXPECT_FLOAT_EQ(z.rectangle[3], 8.0f * size / 256);
    }
}

// Runs the same restart with and without the shader cache. Both must end with a usable shader
// whose image is loaded again; only the cached run has to return the very same record.
TEST_F(ShaderTest, ShadersComeBackFromTheCacheAfterARestart) {
    WriteImage("textures/k/a.tga");
    StartWith("cache/a\n{\n{\nmap textures/k/a.tga\n}\n}\n");
    for (const char *cacheShaders : {"1", "0"}) {
        SCOPED_TRACE(cacheShaders);
        Set("r_cacheShaders", cacheShaders);
        // The renderer is restarted after the setting changes, so that the shader looked up next
        // was registered under that setting.
        clRendererExports.Shutdown(0);
        StartShaders();
        const shaderRecord_t *before = Lookup("cache/a", LIGHTMAP_NONE);
        // Copied before the shutdown, since a cached record is reused and given a new index, and
        // without the cache the old record must not be read any more.
        const int handle = before->index;
        clRendererExports.Shutdown(0);
        // The shader was the last one registered, so its index plus one is the number of shaders,
        // and the cache holds that many. With the cache off it holds none.
        EXPECT_EQ(R_CachedShaderCount(), cacheShaders[0] == '1' ? handle + 1 : 0);
        StartShaders();
        const shaderRecord_t *after = Lookup("cache/a", LIGHTMAP_NONE);
        // The same record, with the next free handle and its image back.
        if (cacheShaders[0] == '1') {
            EXPECT_EQ(after, before);
        }
        // The new index comes from the live table, not from the old handle: the restored shader is
        // the latest entry, and the table must point back to it.
        EXPECT_EQ(after->index, tr.numShaders - 1);
        EXPECT_EQ(tr.shaders[after->index], after);
        EXPECT_STREQ(after->stages[0]->textures[0].images[0]->name, "textures/k/a.tga");
        // A texture object of 0 would mean that the record came back while its image was not
        // uploaded again.
        EXPECT_NE(after->stages[0]->textures[0].images[0]->textureObject, 0u);
    }
}

// Taking a shader out of the cache needs a free slot in the live table like any new registration.
// The lookup, shutdown and restart put limit/a into the cache while it is not yet in the live
// table.
TEST_F(ShaderTest, ACacheRestoreKeepsTheShaderLimit) {
    WriteImage("textures/k/b.tga");
    StartWith("limit/a\n{\n{\nmap textures/k/b.tga\n}\n}\n");
    Lookup("limit/a", LIGHTMAP_NONE);
    clRendererExports.Shutdown(0);
    StartShaders();
    // Fill the live table to its limit with plain names.
    for (int i = tr.numShaders; i < MAX_SHADERS; i++) tr.shaders[i] = tr.sortedShaders[i] = tr.defaultShader;
    const int full = tr.numShaders = MAX_SHADERS;
    TakeOutput();
    // With no slot left the lookup answers with the default shader, warns and leaves the count
    // alone. The cached record is not used up by the failed attempt.
    EXPECT_EQ(Lookup("limit/a", LIGHTMAP_NONE), tr.defaultShader);
    EXPECT_EQ(tr.numShaders, full);
    EXPECT_NE(TakeOutput().find("WARNING: GeneratePermanentShader - MAX_SHADERS hit\n"), std::string::npos);
    // The cache still holds it.
    EXPECT_GT(R_CachedShaderCount(), 0);
    // The filled slots repeat one record many times, so they are taken out of the count again
    // before TearDown shuts the renderer down.
    tr.numShaders = 2;
}

}  // namespace
}  // namespace zaln::test
