// Vertex-animated models on the GL call recorder, with files written by the
// project's own model writer: registration and the order files are looked
// for, the checks that keep a damaged file from being read out of range,
// the surface limits, load-time renames and widened bounds, the conversion
// to the compressed form and its export, the model cache across a new
// registration, tags, and the listing commands.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "renderer/tr_local.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/model_writer.h"

namespace zaln::test {
namespace {

using tools::Md3Model;
using tools::ModelLayout;

// CountingRead fills this with the paths in the order they were asked for. Tests clear it just
// before the step they measure, so its size is the number of lookups made by that step.
std::vector<std::string> readNames;
// Holds the import that CountingRead stands in front of. It has to be saved before the hook is
// installed, because saving it afterwards would make CountingRead call itself without end.
int (*realFileRead)(const char *, void **);

// Model files read (images read for shaders are not counted).
int CountingRead(const char *path, void **buffer) {
    const std::string name = path;
    // The name is noted before the read is tried, so a lookup for a file that does not exist
    // counts too. The length check leaves out a path that is nothing but an extension.
    if (name.size() > 4 && (name.ends_with(".md3") || name.ends_with(".mdc"))) readNames.push_back(name);
    return realFileRead(path, buffer);
}

// Runs each test on a renderer started with no model files on disk and with its file reads
// recorded. SetUp swaps one renderer import and TearDown puts it back, so tests may call
// ri.fileRead or realFileRead depending on whether the read should be noted.
class ModelTest : public RendererTest {
protected:
    void SetUp() override {
        // Model files an earlier test wrote (or the renderer exported, a
        // compressed form that would be found first) are not this test's.
        std::filesystem::remove_all(PrivateFolder() / program_invocation_short_name / "main" / "models");
        RendererTest::SetUp();
        StartQuiet();
        realFileRead = ri.fileRead;
        // Installed after StartQuiet, so reads made while the renderer starts do not pass through
        // the hook.
        ri.fileRead = CountingRead;
        readNames.clear();
    }
    void TearDown() override {
        ri.fileRead = realFileRead;
        // Settings outlive a single test, so both are put back to off. Left on, they would turn a
        // later test's models into the compressed form and change the order in which files are
        // looked for.
        Set("r_compressModels", "0");
        Set("r_exportCompressedModels", "0");
        RendererTest::TearDown();
    }
    // Goes through the renderer's own file import, so the name given here is the same relative
    // path that RegisterModel is given later.
    static void Write(const char *name, const std::vector<uint8_t> &bytes) {
        ri.fileWrite(name, bytes.data(), static_cast<int>(bytes.size()));
    }
    // A one-frame model of one surface of n vertices (in a fan) and t
    // triangles.
    static Md3Model Fan(int vertexes, int triangles, const std::string &surfaceName = "fan") {
        // Vertexes lie on a circle of radius 10 in the z = 0 plane, 0.01 radians apart, with
        // normals straight up. At least three are needed, since the triangle loop takes a
        // remainder by vertexes - 2.
        Md3Model model;
        model.name = "fan";
        tools::Md3Surface s;
        s.name = surfaceName;
        s.shaders = {"models/fan.tga"};
        std::vector<tools::ModelVertex> frame;
        for (int i = 0; i < vertexes; i++) {
            const float a = static_cast<float>(i) * 0.01f;
            frame.push_back({{std::cos(a) * 10, std::sin(a) * 10, 0}, {0, 0, 1}});
            s.st.push_back({0, 0});
        }
        s.frames = {frame};
        // The remainder lets the triangle count exceed what the fan has room for while each index
        // stays in range. Fan(10, 2000) repeats 8 different triangles, and the highest vertex
        // named is 7 + 2 = 9, so only the triangle count can be at fault.
        for (int i = 0; i < triangles; i++) s.triangles.push_back({0, (i % (vertexes - 2)) + 1, (i % (vertexes - 2)) + 2});
        model.surfaces = {s};
        return model;
    }
};

TEST_F(ModelTest, TheBoxRegistersWithItsFramesAndListsItsSize) {
    const std::vector<uint8_t> box = tools::MD3_Encode(tools::SampleModels_Box());
    Write("models/box.md3", box);
    const int handle = clRendererExports.RegisterModel("models/box.md3");
    ASSERT_GT(handle, 0);
    // The compressed form is looked for first, then the file itself.
    ASSERT_EQ(readNames.size(), 2u);
    EXPECT_EQ(readNames[0], "models/box.mdc");
    EXPECT_EQ(readNames[1], "models/box.md3");
    // Names are matched without regard to case, so the second spelling gives the handle already
    // held and not a second copy of the model.
    EXPECT_EQ(clRendererExports.RegisterModel("MODELS/BOX.MD3"), handle);

    const modelRecord_t *model = R_ModelForHandle(handle);
    EXPECT_EQ(model->kind, MODEL_MD3);
    EXPECT_EQ(model->numLods, 1);
    EXPECT_EQ(model->dataSize, static_cast<int>(box.size()));
    vec3_t mins, maxs;
    clRendererExports.GetModelBounds(handle, mins, maxs);
    EXPECT_FLOAT_EQ(mins[0], -8);
    EXPECT_FLOAT_EQ(maxs[2], 8);

    // TakeOutput hands over the text gathered so far and empties it. Calling it here drops the
    // registration's messages, so what follows is the listing alone.
    TakeOutput();
    R_ListModels_f();
    const std::string listing = TakeOutput();
    // The size is right-aligned in eight columns, so a size of four digits gets four spaces in
    // front. The total line shows the same number because the box is the only model that adds to
    // it.
    EXPECT_TRUE(HasLine(listing, std::string(8 - std::to_string(box.size()).size(), ' ') + std::to_string(box.size()) +
                                     " : (1) models/box.md3"))
        << listing;
    EXPECT_TRUE(HasLine(listing, std::string(8 - std::to_string(box.size()).size(), ' ') + std::to_string(box.size()) +
                                     " : Total models"));
    R_ShowTagInfo_f();
    EXPECT_EQ(TakeOutput(), "command not functional\n");
}

TEST_F(ModelTest, CompressionLooksForTheUncompressedFormFirstAndMissingFilesFailOnce) {
    Set("r_compressModels", "1");
    EXPECT_EQ(clRendererExports.RegisterModel("models/none.md3"), 0);
    ASSERT_EQ(readNames.size(), 2u);
    EXPECT_EQ(readNames[0], "models/none.md3");
    EXPECT_EQ(readNames[1], "models/none.mdc");
    // The first attempt left the name marked as failed. With the list emptied, a second attempt
    // has to return 0 without asking for either form again.
    readNames.clear();
    EXPECT_EQ(clRendererExports.RegisterModel("models/none.md3"), 0);
    EXPECT_TRUE(readNames.empty());
    EXPECT_EQ(clRendererExports.RegisterModel(""), 0);
    EXPECT_EQ(TakeOutput(), "");
    // A name of 64 characters is already refused, with a message and not by cutting it short.
    EXPECT_EQ(clRendererExports.RegisterModel(std::string(64, 'm').c_str()), 0);
    EXPECT_EQ(TakeOutput(), "Model name exceeds MAX_QPATH\n");
}

TEST_F(ModelTest, DamagedFilesFailTheRegistrationNamingTheFile) {
    ModelLayout layout;
    const Md3Model model = tools::SampleModels_Box();
    // The encoder also reports where it placed the surfaces and tags, which lets the cases below
    // patch single fields by byte offset.
    const std::vector<uint8_t> good = tools::MD3_Encode(model, &layout);
    const int surface = layout.surfaces[0];
    struct Case {
        const char *what;
        int offset;
        int32_t value;
    };
    // Each case overwrites one 32-bit value in a valid file. Offsets stored in a surface count
    // from that surface, so -8 points eight bytes before it. The last two cases rely on the writer
    // putting the triangles straight after the surface header: the first index is at
    // sizeof(md3SurfaceHeader_t) and the second 4 bytes on. Vertex 24 is taken as the first number
    // past the box's own, which run from 0 to 23.
    const Case cases[] = {
        {"total size past the file", offsetof(md3FileHeader_t, ofsEnd), static_cast<int32_t>(good.size()) + 4},
        {"negative surface count", offsetof(md3FileHeader_t, numSurfaces), -1},
        {"more surfaces than the file holds", offsetof(md3FileHeader_t, numSurfaces), 2},
        {"frames past the end", offsetof(md3FileHeader_t, numFrames), 100000},
        {"frames at an odd offset", offsetof(md3FileHeader_t, ofsFrames), 109},
        {"tags past the end", offsetof(md3FileHeader_t, numTags), 1 << 20},
        {"a surface that does not advance", surface + static_cast<int>(offsetof(md3SurfaceHeader_t, ofsEnd)), 0},
        {"a surface frame count of its own", surface + static_cast<int>(offsetof(md3SurfaceHeader_t, numFrames)), 1},
        {"vertices past the end", surface + static_cast<int>(offsetof(md3SurfaceHeader_t, ofsXyzNormals)), 1 << 24},
        {"triangles before the surface", surface + static_cast<int>(offsetof(md3SurfaceHeader_t, ofsTriangles)),
         -8},
        {"a negative vertex count", surface + static_cast<int>(offsetof(md3SurfaceHeader_t, numVerts)), -3},
        {"a triangle naming vertex 24", surface + static_cast<int>(sizeof(md3SurfaceHeader_t)), 24},
        {"a triangle naming vertex -1", surface + static_cast<int>(sizeof(md3SurfaceHeader_t)) + 4, -1},
    };
    // Both loops count on with the same number so that each damaged file has a name of its own. A
    // name that failed once is not read again, so a reused name would return 0 without testing the
    // new damage.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from the good bytes each time keeps one case's damage out of the next.
        std::vector<uint8_t> file = good;
        tools::PatchInt32(file, c.offset, c.value);
        const std::string name = "models/bad" + std::to_string(n++) + ".md3";
        Write(name.c_str(), file);
        TakeOutput();
        EXPECT_EQ(clRendererExports.RegisterModel(name.c_str()), 0);
        const std::string output = TakeOutput();
        EXPECT_NE(output.find("R_LoadMD3: " + name), std::string::npos) << output;
    }
    // Names that fill their fields without a terminator.
    const int nameFields[] = {offsetof(md3FileHeader_t, name), layout.tags,
                              surface + static_cast<int>(offsetof(md3SurfaceHeader_t, name))};
    // The tag offset needs nothing added to it, because a tag begins with its name.
    for (int field : nameFields) {
        std::vector<uint8_t> file = good;
        // Exactly MAX_QPATH characters fill the field to its last byte and leave no room for the
        // ending zero.
        tools::PatchBytes(file, field, std::string(MAX_QPATH, 'x'));
        const std::string name = "models/bad" + std::to_string(n++) + ".md3";
        Write(name.c_str(), file);
        EXPECT_EQ(clRendererExports.RegisterModel(name.c_str()), 0) << field;
        EXPECT_NE(TakeOutput().find("unterminated"), std::string::npos);
    }
    std::vector<uint8_t> file = good;
    tools::PatchInt32(file, offsetof(md3FileHeader_t, version), 14);
    Write("models/old.md3", file);
    EXPECT_EQ(clRendererExports.RegisterModel("models/old.md3"), 0);
    EXPECT_NE(TakeOutput().find("R_LoadMD3: models/old.md3 has wrong version (14 should be 15)"), std::string::npos);
    // The buffer still carries version 14 from the step above. It must go back to 15, or the
    // version check would refuse the file before the frame count is looked at.
    tools::PatchInt32(file, offsetof(md3FileHeader_t, version), 15);
    tools::PatchInt32(file, offsetof(md3FileHeader_t, numFrames), 0);
    Write("models/empty.md3", file);
    EXPECT_EQ(clRendererExports.RegisterModel("models/empty.md3"), 0);
    EXPECT_NE(TakeOutput().find("R_LoadMD3: models/empty.md3 has no frames"), std::string::npos);
    // The first four bytes choose the loader. These match none, so the message comes from
    // RE_RegisterModel and not from R_LoadMD3.
    file = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
    Write("models/junk.md3", file);
    EXPECT_EQ(clRendererExports.RegisterModel("models/junk.md3"), 0);
    EXPECT_NE(TakeOutput().find("RE_RegisterModel: unknown fileid for models/junk.md3"), std::string::npos);
}

TEST_F(ModelTest, SurfacesLoadUpToWhatOneBatchHolds) {
    // Both limits are inclusive: 999 vertexes and 1999 triangles still load, and one more of
    // either is refused below.
    Write("models/most.md3", tools::MD3_Encode(Fan(999, 1999)));
    EXPECT_GT(clRendererExports.RegisterModel("models/most.md3"), 0);
    // A surface too large for a batch makes that model fail with a warning;
    // the registrations queued after it go on, as a game registers them.
    Write("models/verts.md3", tools::MD3_Encode(Fan(1000, 10)));
    // Each of the two oversized models breaks one limit only, so the warning shows which check
    // caught it.
    Write("models/tris.md3", tools::MD3_Encode(Fan(10, 2000)));
    Write("models/after.md3", tools::MD3_Encode(Fan(4, 2)));
    TakeOutput();
    EXPECT_EQ(clRendererExports.RegisterModel("models/verts.md3"), 0);
    EXPECT_EQ(TakeOutput(), "^3WARNING: R_LoadMD3: models/verts.md3 has more than 999 verts on a surface (1000)\n");
    EXPECT_EQ(clRendererExports.RegisterModel("models/tris.md3"), 0);
    EXPECT_EQ(TakeOutput(), "^3WARNING: R_LoadMD3: models/tris.md3 has more than 1999 triangles on a surface (2000)\n");
    const int after = clRendererExports.RegisterModel("models/after.md3");
    EXPECT_GT(after, 0);
    EXPECT_EQ(R_ModelForHandle(after)->kind, MODEL_MD3);
    // The failed name stays bad without reading its file again.
    EXPECT_EQ(clRendererExports.RegisterModel("models/verts.md3"), 0);
    EXPECT_EQ(TakeOutput(), "");
}

TEST_F(ModelTest, SurfaceNamesLoseCaseAndTheirLevelSuffix) {
    // Only an ending of an underscore and one more character is cut, and only once: l_hand_2 keeps
    // its first underscore. The name ab has no such ending and stays whole.
    const std::pair<const char *, const char *> names[] = {{"Torso_1", "torso"}, {"a_1", "a"}, {"ab", "ab"},
                                                           {"l_hand_2", "l_hand"}};
    int n = 0;
    for (const auto &[given, kept] : names) {
        const std::string file = "models/name" + std::to_string(n++) + ".md3";
        Write(file.c_str(), tools::MD3_Encode(Fan(4, 2, given)));
        const modelRecord_t *model = R_ModelForHandle(clRendererExports.RegisterModel(file.c_str()));
        ASSERT_EQ(model->kind, MODEL_MD3);
        // A loaded model keeps the layout of its file, so the first surface is found by adding
        // ofsSurfaces bytes to the start of the header.
        const auto *surface = reinterpret_cast<const md3SurfaceHeader_t *>(
            reinterpret_cast<const byte *>(model->md3[0]) + model->md3[0]->ofsSurfaces);
        EXPECT_STREQ(surface->name, kept);
        // In memory the ident field holds the renderer's surface type.
        EXPECT_EQ(surface->ident, ST_MD3);
    }
}

TEST_F(ModelTest, FramesOfRadiusOneAndNamedModelsGetAWideBox) {
    Md3Model model = Fan(4, 2);
    // The ten numbers are the box's lowest corner, its highest corner, an origin and the radius.
    // The radius of exactly 1 is what triggers the widening here.
    model.frameBounds = {{-1, -1, -1, 1, 1, 1, 0, 0, 0, 1.0f}};
    Write("models/unit.md3", tools::MD3_Encode(model));
    // A radius of 2 rules out the first reason for widening. The same bytes are then written under
    // two paths, so a difference between their boxes can come only from the name.
    model.frameBounds = {{-1, -1, -1, 1, 1, 1, 0, 0, 0, 2.0f}};
    Write("models/mapobjects/mg42/base.md3", tools::MD3_Encode(model));
    Write("models/plain.md3", tools::MD3_Encode(model));
    for (const char *name : {"models/unit.md3", "models/mapobjects/mg42/base.md3"}) {
        vec3_t mins, maxs;
        clRendererExports.GetModelBounds(clRendererExports.RegisterModel(name), mins, maxs);
        EXPECT_FLOAT_EQ(mins[1], -128) << name;
        EXPECT_FLOAT_EQ(maxs[2], 128) << name;
    }
    vec3_t mins, maxs;
    clRendererExports.GetModelBounds(clRendererExports.RegisterModel("models/plain.md3"), mins, maxs);
    EXPECT_FLOAT_EQ(maxs[2], 1);
    // Handle 0 is what a failed registration returns, and asking for its bounds gives zeros.
    clRendererExports.GetModelBounds(0, mins, maxs);
    EXPECT_FLOAT_EQ(maxs[0], 0);
}

TEST_F(ModelTest, TheNormalTableHasItsRings) {
    EXPECT_FLOAT_EQ(mdcNormalTable[0][0], 1);
    EXPECT_FLOAT_EQ(mdcNormalTable[0][2], 0);
    // These are the cosine and sine of 11.25 degrees, one sixteenth of a half turn. Entry 255 has
    // them the other way round, close to the z axis.
    EXPECT_FLOAT_EQ(mdcNormalTable[144][0], 0.980785f);
    EXPECT_FLOAT_EQ(mdcNormalTable[144][2], 0.195090f);
    EXPECT_FLOAT_EQ(mdcNormalTable[255][0], 0);
    EXPECT_FLOAT_EQ(mdcNormalTable[255][1], -0.195090f);
    EXPECT_FLOAT_EQ(mdcNormalTable[255][2], 0.980785f);
    // Every table normal finds itself.
    for (int i = 0; i < 256; i++) EXPECT_EQ(R_MDC_NormalIndex(mdcNormalTable[i]), i) << i;
}

TEST_F(ModelTest, OffsetsPackBelowTheirLimit) {
    const vec3_t up = {0, 0, 1};
    uint32_t packed = 0;
    // One step is 1/20 = 0.05 units. For x, (6.349 + 0.025) * 20 + 127 = 254.48, which is cut to
    // 254; for y the same sum gives 0.52, cut to 0. The added 0.025 is half a step, so cutting off
    // the fraction rounds to the nearest step.
    const vec3_t fits = {6.349f, -6.349f, 0};
    ASSERT_TRUE(R_MDC_PackVertex(fits, up, &packed));
    EXPECT_EQ(packed & 255, static_cast<uint32_t>((6.349f + 0.025f) * 20 + 127));
    // The third byte is z. An offset of 0 gives 127.5, cut to 127, so 127 stands for no movement.
    EXPECT_EQ((packed >> 16) & 255, 127u);
    // 127 steps of 0.05 make 6.35, and the limit itself is already refused.
    const vec3_t tooFar = {6.35f, 0, 0};
    EXPECT_FALSE(R_MDC_PackVertex(tooFar, up, &packed));
}

TEST_F(ModelTest, ACompressedBoxDecodesCloseToItsFramesAndIsExported) {
    Set("r_compressModels", "1");
    Set("r_exportCompressedModels", "1");
    Write("models/box.md3", tools::MD3_Encode(tools::SampleModels_Box()));
    TakeOutput();
    const int handle = clRendererExports.RegisterModel("models/box.md3");
    ASSERT_GT(handle, 0);
    EXPECT_NE(TakeOutput().find("Compressed models/box.md3. Old = "), std::string::npos);
    const modelRecord_t *model = R_ModelForHandle(handle);
    ASSERT_EQ(model->kind, MODEL_MDC);
    // The model is held in one form only: after the conversion the slot for the uncompressed one
    // is empty.
    EXPECT_EQ(model->md3[0], nullptr);

    // The written file is the compressed model, and loads as one.
    void *written = nullptr;
    const int length = realFileRead("models/box.mdc", &written);
    ASSERT_EQ(length, model->mdc[0]->ofsEnd);
    // The comparison covers each byte, so a change made to the model in memory after it was
    // exported, and not to the file, would fail here.
    EXPECT_EQ(std::memcmp(written, model->mdc[0], static_cast<size_t>(length)), 0);
    // The buffer from a file read belongs to the caller and goes back through the matching import.
    ri.fileFree(written);

    const Md3Model box = tools::SampleModels_Box();
    const auto *surface = reinterpret_cast<const mdcSurfaceHeader_t *>(
        reinterpret_cast<const byte *>(model->mdc[0]) + model->mdc[0]->ofsSurfaces);
    // The second frame moves each corner 8 units: too far for a packed
    // offset, so it is a base frame of its own.
    EXPECT_EQ(surface->numBaseFrames, 2);
    for (int frame = 0; frame < 2; frame++) {
        for (int v = 0; v < surface->numVerts; v++) {
            vec3_t xyz, normal;
            R_MDC_DecodeVertex(surface, frame, v, xyz, normal);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(xyz[k], box.surfaces[0].frames[static_cast<size_t>(frame)][static_cast<size_t>(v)].xyz[static_cast<size_t>(k)], 0.1);
        }
    }
}

TEST_F(ModelTest, SmallMovesBecomePackedFramesAndStillFrameOnlyOneBase) {
    Set("r_compressModels", "1");
    Md3Model model = Fan(6, 4);
    model.numFrames = 4;
    auto &frames = model.surfaces[0].frames;
    // All four frames start as copies of the first, so each loop below adds one kind of change: a
    // move along x, a move along z close to the limit, and a turned normal with no move.
    frames.resize(4, frames[0]);
    // 1.23 packs to (1.23 + 0.025) * 20 + 127 = 152.1, cut to 152. That is 25 steps or 1.25 units,
    // 0.02 off and well within the 0.1 allowed below.
    for (auto &v : frames[1]) v.xyz[0] += 1.23f;
    for (auto &v : frames[2]) v.xyz[2] -= 6.2f;
    for (auto &v : frames[3]) v.normal = {1, 0, 0};
    Write("models/moves.md3", tools::MD3_Encode(model));
    const modelRecord_t *m = R_ModelForHandle(clRendererExports.RegisterModel("models/moves.md3"));
    ASSERT_EQ(m->kind, MODEL_MDC);
    const auto *s = reinterpret_cast<const mdcSurfaceHeader_t *>(reinterpret_cast<const byte *>(m->mdc[0]) +
                                                                 m->mdc[0]->ofsSurfaces);
    EXPECT_EQ(s->numBaseFrames, 1);
    // Together with the one base frame this accounts for all four. Even the frame that only turns
    // its normals takes a packed frame.
    EXPECT_EQ(s->numCompFrames, 3);
    for (int frame = 0; frame < 4; frame++) {
        for (int v = 0; v < 6; v++) {
            vec3_t xyz, normal;
            R_MDC_DecodeVertex(s, frame, v, xyz, normal);
            const auto &want = frames[static_cast<size_t>(frame)][static_cast<size_t>(v)];
            for (int k = 0; k < 3; k++) EXPECT_NEAR(xyz[k], want.xyz[static_cast<size_t>(k)], 0.1) << frame;
            // Packed normals are picked from a table of 256 directions, so they come back only
            // roughly. A dot product of 0.95 allows about 18 degrees.
            EXPECT_GT(Vec3_Dot(normal, want.normal.data()), 0.95f) << frame;
        }
    }
}

TEST_F(ModelTest, ANewRegistrationTakesCachedModelsBackWithoutReadingFiles) {
    for (const tools::SampleFile &file : tools::SampleModels_Build()) {
        // The image behind the box's shader is needed because the shader's name is checked once
        // the model has come back from the cache.
        if (file.path == "models/sample/box.tga") Write(file.path.c_str(), file.bytes);
    }
    Write("models/box.md3", tools::MD3_Encode(tools::SampleModels_Box()));
    const int handle = clRendererExports.RegisterModel("models/box.md3");
    ASSERT_GT(handle, 0);
    // The argument 0 ends the registration but lets the model cache live on into the next one.
    clRendererExports.Shutdown(0);
    clRendererExports.StartRegistration(&config);
    readNames.clear();
    const int again = clRendererExports.RegisterModel("models/box.md3");
    ASSERT_GT(again, 0);
    EXPECT_TRUE(readNames.empty());
    const modelRecord_t *model = R_ModelForHandle(again);
    ASSERT_EQ(model->kind, MODEL_MD3);
    const auto *surface = reinterpret_cast<const md3SurfaceHeader_t *>(
        reinterpret_cast<const byte *>(model->md3[0]) + model->md3[0]->ofsSurfaces);
    // Shader references are found from the start of their surface, not from the start of the
    // model.
    const auto *ref = reinterpret_cast<const md3ShaderRef_t *>(reinterpret_cast<const byte *>(surface) +
                                                               surface->ofsShaders);
    // The model's bytes come from the earlier registration, but the shader index in them has to be
    // good in the new one.
    EXPECT_STREQ(R_GetShaderByHandle(ref->shaderIndex)->name, "models/sample/box");
    // Taken back once: a third cycle reads the file again.
    clRendererExports.Shutdown(0);
    // With the cache switched off before the next registration starts, the same call has to go
    // back to the file.
    Set("r_cacheModels", "0");
    clRendererExports.StartRegistration(&config);
    readNames.clear();
    EXPECT_GT(clRendererExports.RegisterModel("models/box.md3"), 0);
    EXPECT_FALSE(readNames.empty());
    // TearDown does not reset this setting, so the test does it itself.
    Set("r_cacheModels", "1");
}

TEST_F(ModelTest, TagsInterpolateBetweenFrames) {
    Write("models/box.md3", tools::MD3_Encode(tools::SampleModels_Box()));
    renderEntity_t entity{};
    entity.modelHandle = clRendererExports.RegisterModel("models/box.md3");
    entity.frame = 1;
    entity.oldFrame = 0;
    // A backLerp of 0.5 weighs frames 0 and 1 equally, so the height of 12 checked below is the
    // midpoint of the tag's heights in the two.
    entity.backLerp = 0.5f;
    orientationRecord_t tag{};
    EXPECT_EQ(clRendererExports.InterpolateTag(&tag, &entity, "tag_top", 0), 0);
    EXPECT_FLOAT_EQ(tag.origin[2], 12);
    EXPECT_FLOAT_EQ(tag.axis[2][2], 1);
    // A negative first index searches from the start; one past the tags
    // finds nothing; an unknown name neither.
    EXPECT_EQ(clRendererExports.InterpolateTag(&tag, &entity, "tag_top", -5), 0);
    EXPECT_EQ(clRendererExports.InterpolateTag(&tag, &entity, "tag_top", 2), -1);
    // A failed search still writes the result: origin at zero and unturned axes. The earlier
    // success had left 12 here, so the zero shows that the old values were overwritten.
    EXPECT_FLOAT_EQ(tag.origin[2], 0);
    EXPECT_FLOAT_EQ(tag.axis[0][0], 1);
    EXPECT_EQ(clRendererExports.InterpolateTag(&tag, &entity, "tag_none", 0), -1);
    entity.modelHandle = 0;
    EXPECT_EQ(clRendererExports.InterpolateTag(&tag, &entity, "tag_top", 0), -1);

    // The compressed form keeps the tag, within its coarser steps.
    Set("r_compressModels", "1");
    // A second name is needed because models/box.md3 is already registered uncompressed, and
    // asking for it again would return that handle whatever the setting says.
    Write("models/boxc.md3", tools::MD3_Encode(tools::SampleModels_Box()));
    entity.modelHandle = clRendererExports.RegisterModel("models/boxc.md3");
    ASSERT_EQ(R_ModelForHandle(entity.modelHandle)->kind, MODEL_MDC);
    EXPECT_EQ(clRendererExports.InterpolateTag(&tag, &entity, "tag_top", 0), 0);
    EXPECT_NEAR(tag.origin[2], 12, 0.02);
    EXPECT_NEAR(tag.axis[0][0], 1, 1e-4);
}

}  // namespace
}  // namespace zaln::test
