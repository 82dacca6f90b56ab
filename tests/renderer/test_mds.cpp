// Skeletal models on the GL call recorder, with files from the project's
// MDS writer: registration and its fall-back, the checks that refuse a
// damaged file, bone evaluation with the torso blend (plain and
// interpolated) and the torso turn, the bone cache, tags through the bone
// chain, the level of detail and the collapse map, and r_bonesDebug.
#include <cmath>
#include <string>
#include <vector>

#include "renderer/tr_local.h"
#include "tests/renderer/gl_recorder.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/mds_writer.h"
#include "tools/model_writer.h"

namespace zaln::test {
namespace {

using tools::MdsModel;

// Each test writes its model through the renderer's own file import and then registers it by name,
// so the whole load path runs. The static helpers build the inputs and read the loaded result
// back.
class MdsTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        StartQuiet();
    }
    // Puts back the variables that tests here change, while the renderer of this test is still up,
    // so that the next test doesn't start with a debug view or a detail bias.
    void TearDown() override {
        Set("r_bonesDebug", "0");
        Set("r_lodbias", "0");
        RendererTest::TearDown();
    }
    static void Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        ri.fileWrite(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    }
    static int Register(const std::string &name, const MdsModel &model) {
        Write(name, tools::MDS_Encode(model));
        return clRendererExports.RegisterModel(name.c_str());
    }
    // Reads the loaded model through its record, so the handle must come from a registration that
    // succeeded as a skeletal model.
    static const mdsFileHeader_t *Header(int handle) {
        return static_cast<const mdsFileHeader_t *>(R_ModelForHandle(handle)->mdsData);
    }
    // ofsSurfaces counts bytes from the start of the header, hence the cast to bytes before the
    // addition. The model needs at least one surface; those from Weights have none until a test
    // adds one.
    static const mdsSurfaceHeader_t *FirstSurface(const mdsFileHeader_t *h) {
        return reinterpret_cast<const mdsSurfaceHeader_t *>(reinterpret_cast<const byte *>(h) + h->ofsSurfaces);
    }
    // Value initialisation leaves every frame number, lerp, flag and the origin at zero. The two
    // axes can't stay zero, since a zero matrix would flatten the model, so both become identity,
    // which for the torso means no turn.
    static renderEntity_t Entity(int handle) {
        renderEntity_t e{};
        e.reType = REFTYPE_MODEL;
        e.modelHandle = handle;
        Axis_SetIdentity(e.axis);
        Axis_SetIdentity(e.torsoAxis);
        return e;
    }
    // Bones without parents, one per torso weight, each with the given
    // frame and torso yaws in frames 0 and 1.
    static MdsModel Weights(const std::vector<float> &weights, float frameYaw, float torsoYaw) {
        MdsModel m;
        m.name = "weights";
        // The parent of -1 makes every bone a root, so a bone's result depends on its own weight
        // and angles and not on a chain.
        for (size_t i = 0; i < weights.size(); i++) m.bones.push_back({"b" + std::to_string(i), -1, weights[i], 0, 0});
        // The first pass makes frame 0 and the second frame 1. A test picks the legs' angles with
        // frame and the torso's with torsoFrame.
        for (float yaw : {frameYaw, torsoYaw}) {
            tools::MdsFrame frame;
            frame.bounds = {-1, -1, -1, 1, 1, 1, 0, 0, 0, 2};
            for (size_t i = 0; i < weights.size(); i++) frame.bones.push_back({{0, yaw, 0}, {0, 0}});
            m.frames.push_back(frame);
        }
        return m;
    }
    // The yaw of a bone's forward axis, in degrees.
    static float Yaw(const boneTransform_t &bone) {
        // atan2 answers within -180..180, so a bone turned half round may read as either end.
        // Callers that expect 180 must allow for both.
        return static_cast<float>(std::atan2(bone.axis[0][1], bone.axis[0][0]) * 180 / M_PI);
    }
};

TEST_F(MdsTest, TheSampleSkeletonRegistersAndAMissingFileFallsBack) {
    for (const tools::SampleFile &file : tools::SampleModels_Build()) Write(file.path, file.bytes);
    const int handle = clRendererExports.RegisterModel("models/sample/skeleton.mds");
    ASSERT_GT(handle, 0);
    const modelRecord_t *model = R_ModelForHandle(handle);
    EXPECT_EQ(model->kind, MODEL_MDS);
    // Encoding the same skeleton again gives the length that the record must hold.
    EXPECT_EQ(model->dataSize, static_cast<int>(tools::MDS_Encode(tools::SampleModels_Skeleton()).size()));
    // Its shader was found by name; bounds of skeletal models are zero.
    EXPECT_NE(FirstSurface(Header(handle))->shaderIndex, 0);
    vec3_t mins, maxs;
    clRendererExports.GetModelBounds(handle, mins, maxs);
    EXPECT_EQ(mins[2], 0);
    EXPECT_EQ(maxs[2], 0);
    // A skeletal name without its file is looked for as the vertex forms.
    Write("models/fallback.md3", tools::MD3_Encode(tools::SampleModels_Box()));
    // Only the .md3 was written under this base name, so a handle above 0 can come only from the
    // fall-back, and the record's kind confirms it.
    const int fallback = clRendererExports.RegisterModel("models/fallback.mds");
    ASSERT_GT(fallback, 0);
    EXPECT_EQ(R_ModelForHandle(fallback)->kind, MODEL_MD3);
}

// Every case overwrites a single 32-bit field of a file that is otherwise good, at an offset taken
// from the writer's layout, so the refusal can be put down to that one field.
TEST_F(MdsTest, DamagedFilesFailTheRegistrationNamingTheFile) {
    tools::MdsLayout layout;
    const MdsModel sample = tools::SampleModels_Skeleton();
    const std::vector<uint8_t> good = tools::MDS_Encode(sample, &layout);
    const int surface = layout.surfaces[0];
    // The weights of a vertex follow its fixed record directly, and a weight begins with its bone
    // index, so this is the offset of the first vertex's first bone index.
    const int firstWeight = layout.vertices[0] + static_cast<int>(sizeof(mdsVertexRecord_t));
    const int bone1 = layout.bones + static_cast<int>(sizeof(mdsBoneInfo_t));
    // Points into the good file's bytes, which stay unchanged because the cases patch copies. Its
    // offsets count from the start of the surface, so the cases add them to the surface's own
    // offset.
    const auto *header = reinterpret_cast<const mdsSurfaceHeader_t *>(good.data() + surface);
    struct Case {
        const char *what;
        int offset;
        int32_t value;
    };
    auto at = [surface](size_t field) { return surface + static_cast<int>(field); };
    // The skeleton has bones 0 to 2, so 3 is the first index outside it. Collapse entry 5 lies 4 x
    // 5 bytes into its map; set to 5 it would map the vertex to itself, where an entry has to lead
    // to a lower vertex. A first bone reference of 2 names the head before the bones it hangs
    // from.
    const Case cases[] = {
        {"total size past the file", offsetof(mdsFileHeader_t, ofsEnd), static_cast<int32_t>(good.size()) + 4},
        {"129 bones", offsetof(mdsFileHeader_t, numBones), 129},
        {"frames past the end", offsetof(mdsFileHeader_t, numFrames), 1000},
        {"torso parent outside", offsetof(mdsFileHeader_t, torsoParent), 3},
        {"a bone its own parent", bone1 + static_cast<int>(offsetof(mdsBoneInfo_t, parent)), 1},
        {"a tag on bone 3", layout.tags + static_cast<int>(offsetof(mdsTagRecord_t, boneIndex)), 3},
        {"more surfaces than the file", offsetof(mdsFileHeader_t, numSurfaces), 2},
        {"a surface of kind 6", at(offsetof(mdsSurfaceHeader_t, ident)), 6},
        {"a surface not leading back", at(offsetof(mdsSurfaceHeader_t, ofsHeader)), 0},
        {"a surface that does not advance", at(offsetof(mdsSurfaceHeader_t, ofsEnd)), 0},
        {"vertices past the end", at(offsetof(mdsSurfaceHeader_t, numVerts)), 1000},
        {"a weight on bone 3", firstWeight, 3},
        {"a weight count past the end", layout.vertices[0] + static_cast<int>(offsetof(mdsVertexRecord_t, numWeights)),
         1 << 20},
        {"a collapse entry at its own vertex", surface + header->ofsCollapseMap + 4 * 5, 5},
        {"a bone reference before its parent", surface + header->ofsBoneReferences, 2},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps the damage from adding up.
        std::vector<uint8_t> file = good;
        tools::PatchInt32(file, c.offset, c.value);
        const std::string name = "models/bad" + std::to_string(n++) + ".mds";
        Write(name, file);
        // Drops what was printed so far, so that the warning found below belongs to this
        // registration.
        TakeOutput();
        EXPECT_EQ(clRendererExports.RegisterModel(name.c_str()), 0);
        const std::string output = TakeOutput();
        // The comparison stops at the bracket, so it proves that the named file was refused but
        // not which check refused it.
        EXPECT_NE(output.find("WARNING: R_LoadMDS: " + name + " is damaged ("), std::string::npos) << output;
    }
    std::vector<uint8_t> file = good;
    // The name stands first in the bone's record. MAX_QPATH letters fill its field and leave no
    // room for the terminating zero.
    tools::PatchBytes(file, layout.bones, std::string(MAX_QPATH, 'x'));
    Write("models/unterminated.mds", file);
    EXPECT_EQ(clRendererExports.RegisterModel("models/unterminated.mds"), 0);
    EXPECT_NE(TakeOutput().find("(unterminated bone name)"), std::string::npos);

    // Starts again from the good file; otherwise the unterminated name would still be in it.
    file = good;
    tools::PatchInt32(file, offsetof(mdsFileHeader_t, version), 3);
    Write("models/old.mds", file);
    EXPECT_EQ(clRendererExports.RegisterModel("models/old.mds"), 0);
    EXPECT_NE(TakeOutput().find("R_LoadMDS: models/old.mds has wrong version (3 should be 4)"), std::string::npos);
    MdsModel empty = sample;
    empty.frames.clear();
    EXPECT_EQ(Register("models/empty.mds", empty), 0);
    EXPECT_NE(TakeOutput().find("R_LoadMDS: models/empty.mds has no frames"), std::string::npos);
}

// Too large a surface is an error that drops, unlike a damaged file, whose registration returns 0
// with a warning.
TEST_F(MdsTest, SurfacesLoadUpToWhatOneBatchHolds) {
    auto fan = [](int vertexes, int triangles) {
        MdsModel m = Weights({0}, 0, 0);
        tools::MdsSurface s;
        s.name = "fan";
        s.boneReferences = {0};
        for (int i = 0; i < vertexes; i++) {
            tools::MdsVertex v;
            v.weights.push_back({0, 1, {static_cast<float>(i), 0, 0}});
            s.vertices.push_back(v);
            // Each vertex falls onto the one before it and vertex 0 onto itself, which keeps the
            // map valid at any vertex count.
            s.collapseMap.push_back(i ? i - 1 : 0);
        }
        // The same triangle is repeated because only the count matters here.
        for (int i = 0; i < triangles; i++) s.triangles.push_back({0, 1, 2});
        m.surfaces.push_back(s);
        return m;
    };
    // Both counts sit exactly at their limits, so one file proves that 999 vertexes and 1999
    // triangles still load.
    EXPECT_GT(Register("models/most.mds", fan(999, 1999)), 0);
    // Written without Register, because the registration has to run inside ExpectDrop for its
    // error to be caught. The other count is kept small so that only one limit is passed.
    Write("models/verts.mds", tools::MDS_Encode(fan(1000, 10)));
    EXPECT_EQ(ExpectDrop([] { clRendererExports.RegisterModel("models/verts.mds"); }),
              "R_LoadMDS: models/verts.mds has more than 999 verts on a surface (1000)");
    Write("models/tris.mds", tools::MDS_Encode(fan(10, 2000)));
    EXPECT_EQ(ExpectDrop([] { clRendererExports.RegisterModel("models/tris.mds"); }),
              "R_LoadMDS: models/tris.mds has more than 1999 triangles on a surface (2000)");
}

TEST_F(MdsTest, TorsoWeightsBlendTheTorsoAnglesTheShortWayRound) {
    struct Case {
        float weight, frameYaw, torsoYaw, expected;
    };
    // The last two cases cross the half turn. From 170 to -170 the short way is +20, and half of
    // it gives 180; from -170 to 170 it is -20, and a quarter of it gives -175. A plain blend of
    // the numbers would give 0 and -85.
    const Case cases[] = {
        {0, 10, 50, 10}, {0.5f, 10, 50, 30}, {1, 10, 50, 50}, {0.5f, 170, -170, 180}, {0.25f, -170, 170, -175},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        const int handle = Register("models/w" + std::to_string(n++) + ".mds", Weights({c.weight}, c.frameYaw, c.torsoYaw));
        ASSERT_GT(handle, 0);
        renderEntity_t e = Entity(handle);
        // Each pair holds equal frames, so nothing is interpolated and only the torso blend acts.
        e.frame = e.oldFrame = 0;
        e.torsoFrame = e.oldTorsoFrame = 1;
        const int32_t list[] = {0};
        const boneTransform_t *bones = R_EvaluateBoneList(Header(handle), &e, list, 1);
        float yaw = Yaw(bones[0]);
        // Rounding may put the half turn at -180, which is the same direction.
        if (c.expected == 180 && yaw < 0) yaw += 360;
        EXPECT_NEAR(yaw, c.expected, 0.02);
    }
}

TEST_F(MdsTest, InterpolationLerpsBothPairsAndEqualFramesStayPlain) {
    const int handle = Register("models/lerp.mds", Weights({0, 0.5f}, 0, 80));
    renderEntity_t e = Entity(handle);
    const int32_t list[] = {0, 1};
    // Halfway from frame 1 (yaw 80) back to frame 0 (yaw 0), the torso
    // pair held at frame 0.
    e.frame = 1;
    e.oldFrame = 0;
    e.backLerp = 0.5f;
    const boneTransform_t *bones = R_EvaluateBoneList(Header(handle), &e, list, 2);
    EXPECT_NEAR(Yaw(bones[0]), 40, 0.02);
    // Weight 0.5 towards the torso's 0: 40 + 0.5 x (0 - 40).
    EXPECT_NEAR(Yaw(bones[1]), 20, 0.02);
    // Equal frames ignore the lerp fields.
    e.oldFrame = 1;
    // backLerp is still 0.5 from above, so both pairs now carry a lerp that would show if it were
    // used. With both pairs on frame 1, the torso blend mixes 80 with 80 and leaves it.
    e.torsoBackLerp = 0.9f;
    e.torsoFrame = e.oldTorsoFrame = 1;
    bones = R_EvaluateBoneList(Header(handle), &e, list, 2);
    EXPECT_NEAR(Yaw(bones[0]), 80, 0.02);
    EXPECT_NEAR(Yaw(bones[1]), 80, 0.02);
}

TEST_F(MdsTest, TheTorsoAxisTurnsWeightedBonesAboutTheTorsoParent) {
    const int handle = Register("models/skeleton.mds", tools::SampleModels_Skeleton());
    renderEntity_t e = Entity(handle);
    const vec3_t turn = {0, 45, 0};
    Angles_BuildAxis(turn, e.torsoAxis);
    const int32_t all[] = {0, 1, 2};
    const boneTransform_t *bones = R_EvaluateBoneList(Header(handle), &e, all, 3);
    // The legs stay; the head (weight 1) turns fully about the spine, which
    // (weight 0.5) stays where it is, its own axes turned by the blend.
    EXPECT_NEAR(Yaw(bones[0]), 0, 0.02);
    EXPECT_NEAR(bones[1].translation[2], 32, 1e-3);
    EXPECT_NEAR(bones[2].translation[2], 52, 1e-3);
    EXPECT_NEAR(bones[2].translation[0], 0, 1e-3);
    // The size of the turn is checked without its sign.
    EXPECT_NEAR(std::fabs(Yaw(bones[2])), 45, 0.02);
    const float spineYaw = std::fabs(Yaw(bones[1]));
    // Half of 45 is 22.5. The wide band asks only for a partial turn, clearly apart from the legs'
    // 0 and the head's 45.
    EXPECT_GT(spineYaw, 10);
    EXPECT_LT(spineYaw, 35);

    // The same record again is served from the cache: equal bones.
    boneTransform_t head = bones[2];
    bones = R_EvaluateBoneList(Header(handle), &e, all, 3);
    EXPECT_EQ(std::memcmp(&head, &bones[2], sizeof(head)), 0);
    // Tags evaluate the head's chain; a missing one answers -1 and zeros.
    orientationRecord_t tag{};
    EXPECT_EQ(clRendererExports.InterpolateTag(&tag, &e, "tag_head", 0), 0);
    EXPECT_NEAR(tag.origin[2], 52, 1e-3);
    // The cosine of 45 degrees is the square root of 0.5, so the tag has taken on the head's full
    // turn.
    EXPECT_NEAR(std::fabs(tag.axis[0][0]), std::sqrt(0.5), 1e-3);
    // The record still holds the head's values from the call before, so the zeros below show that
    // it was cleared.
    EXPECT_EQ(clRendererExports.InterpolateTag(&tag, &e, "tag_none", 0), -1);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) EXPECT_EQ(tag.axis[r][c], 0);
        EXPECT_EQ(tag.origin[r], 0);
    }
    EXPECT_EQ(clRendererExports.InterpolateTag(&tag, &e, "tag_head", 2), -1);
    // A frame beyond the model reads frame 0, not past the records.
    e.frame = 40;
    e.torsoFrame = -3;
    EXPECT_EQ(clRendererExports.InterpolateTag(&tag, &e, "tag_head", 0), 0);
}

// The back end as one view from the origin along +x would have it, with a
// projection of 90 degrees (projected radius = radius / distance).
class MdsTessTest : public MdsTest {
protected:
    void SetUp() override {
        MdsTest::SetUp();
        Axis_SetIdentity(backEnd.viewOrientation.axis);
        Vec3_Clear(backEnd.viewOrientation.origin);
        // The matrix is in OpenGL's column order. m[11] = -1 makes clip w the negated eye z, so
        // the divide is by distance, and the ones at m[0] and m[5] are the cotangent of half the
        // 90 degrees.
        float *m = backEndView.view.projection;
        for (int i = 0; i < 16; i++) m[i] = 0;
        m[0] = m[5] = 1;
        m[10] = m[14] = -1;
        m[11] = -1;
    }
    // Vertexes and indexes one surface puts into an empty batch.
    std::pair<int, int> Tessellate(const renderEntity_t &e) {
        // Kept in a member because backEnd.currentEntity holds its address after this function
        // returns.
        entity.e = e;
        backEnd.currentEntity = &entity;
        RB_StartSurface(tr.defaultShader, 0);
        RB_TessellateMDS(const_cast<mdsSurfaceHeader_t *>(FirstSurface(Header(e.modelHandle))));
        const std::pair<int, int> counts{tess.numVertexes, tess.numIndexes};
        // Empties the batch for the next call by its counters alone. The indexes stay in
        // tess.indexes, where the collapse test reads them afterwards.
        tess.numIndexes = tess.numVertexes = 0;
        return counts;
    }
    trRefEntity_t entity{};
};

TEST_F(MdsTessTest, DetailFallsWithDistanceToTheMinimumAndBehindTheViewerIsFull) {
    const int handle = Register("models/skeleton.mds", tools::SampleModels_Skeleton());
    renderEntity_t e = Entity(handle);
    const int all = 72, minimum = 24;
    // One above the full count, so the first distance in front of the viewer passes whatever
    // detail it gets.
    int previous = all + 1;
    for (float distance : {-500.0f, 100.0f, 400.0f, 800.0f, 1600.0f, 50000.0f}) {
        SCOPED_TRACE(distance);
        Vec3_Set(e.origin, distance, 0, 0);
        const int verts = Tessellate(e).first;
        if (distance < 0) {
            EXPECT_EQ(verts, all);  // behind the viewer
            // Leaves previous alone, so the full count behind the viewer takes no part in the
            // falling order.
            continue;
        }
        EXPECT_LE(verts, previous);
        EXPECT_GE(verts, minimum);
        previous = verts;
    }
    EXPECT_EQ(previous, minimum);
    Vec3_Set(e.origin, 100, 0, 0);
    EXPECT_EQ(Tessellate(e).first, all);
    Vec3_Set(e.origin, 400, 0, 0);
    EXPECT_EQ(Tessellate(e).first, all / 2);  // 5 x 40 / 400
    // Half detail, and low detail whose floor is 35% of the vertexes even
    // with the bias at its worst.
    e.entityFlags = 0x08;
    // A quarter of 72 is 18, below the model's minimum, so 24 is expected.
    EXPECT_EQ(Tessellate(e).first, all / 4 < minimum ? minimum : all / 4);
    e.entityFlags = 0x20;
    Set("r_lodbias", "4");
    // 72 x 0.35 is 25.2, cut to 25. That is one above the model's own minimum of 24, so the two
    // floors can be told apart.
    EXPECT_EQ(Tessellate(e).first, static_cast<int>(all * 0.35f));
}

// Lowering the surface's minimum one vertex at a time shows which triangles survive and in what
// order their indexes are written.
TEST_F(MdsTessTest, TheCollapseMapDropsTrianglesWhoseCornersMeet) {
    // A strip of four vertexes: 3 falls onto 2, 2 onto 1.
    MdsModel m = Weights({0}, 0, 0);
    tools::MdsSurface s;
    s.name = "strip";
    s.boneReferences = {0};
    for (int i = 0; i < 4; i++) {
        tools::MdsVertex v;
        v.weights.push_back({0, 1, {0, static_cast<float>(i % 2), static_cast<float>(i / 2)}});
        s.vertices.push_back(v);
    }
    s.collapseMap = {0, 0, 1, 2};
    s.triangles = {{0, 1, 2}, {1, 3, 2}};
    struct Case {
        int minimum;
        int verts;
        std::vector<int> indexes;
    };
    // With 3 vertexes, corner 3 becomes 2 and the second triangle turns into 1 2 2, which is
    // dropped. With 2, corner 2 becomes 1 as well, the first triangle turns into 0 1 1, and
    // nothing is left to draw.
    const Case cases[] = {{4, 4, {0, 1, 2, 1, 3, 2}}, {3, 3, {0, 1, 2}}, {2, 2, {}}};
    Set("r_lodbias", "100");  // nothing but the minimum
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minimum);
        s.minLod = c.minimum;
        m.surfaces = {s};
        const int handle = Register("models/strip" + std::to_string(n++) + ".mds", m);
        renderEntity_t e = Entity(handle);
        Vec3_Set(e.origin, 100, 0, 0);
        const auto [verts, indexes] = Tessellate(e);
        EXPECT_EQ(verts, c.verts);
        ASSERT_EQ(indexes, static_cast<int>(c.indexes.size()));
        for (int i = 0; i < indexes; i++) EXPECT_EQ(tess.indexes[i], c.indexes[static_cast<size_t>(i)]);
    }
}

TEST_F(MdsTest, BonesDebugDrawsAxesAndTrianglesAndPrintsDetail) {
    const int handle = Register("models/skeleton.mds", tools::SampleModels_Skeleton());
    auto draw = [&](const char *debug) {
        Set("r_bonesDebug", debug);
        renderEntity_t e = Entity(handle);
        Vec3_Set(e.origin, 100, 0, -30);
        clRendererExports.AddRefEntityToScene(&e);
        sceneDef_t scene = NoWorldScene();
        // Cleared just before the frame is rendered, together with the printed output, so the
        // counts and text read after draw belong to its frame alone.
        Recorder().calls.clear();
        TakeOutput();
        clRendererExports.RenderScene(&scene);
        clRendererExports.FinishFrame(nullptr, nullptr);
    };
    draw("0");
    const int plain = CountCalls("glDrawElements") + CountCalls("glBegin");
    EXPECT_EQ(CountCalls("glLineWidth"), 0);
    draw("1");
    // Three bones of three axes each, and two grey links of width 2.
    int widthTwo = 0;
    // Only the links are counted by their width; the bone axes may set other widths.
    for (const GLCall &call : CallsNamed("glLineWidth")) widthTwo += call.F(0) == 2;
    EXPECT_EQ(widthTwo, 2);
    // Three bones and two links make at least five separate line batches.
    EXPECT_GE(CountCalls("glBegin"), 5);
    draw("3");
    const std::string output = TakeOutput();
    EXPECT_NE(output.find("Lod 1.00  verts   72/  72  tris   36/  36  (100.00%)"), std::string::npos) << output;
    // The surface itself is not drawn from 2 up.
    EXPECT_LT(CountCalls("glDrawElements"), plain > 0 ? plain : 1);
}

}  // namespace
}  // namespace zaln::test
