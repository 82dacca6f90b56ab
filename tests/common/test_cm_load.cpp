// Map loading: the sample map, checksums, versions, malformed lumps, the
// range checks on every index and count, clip handles and the box model.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/common/cm_fixture.h"
#include "tools/sample_map_writer.h"

using namespace cmtest;

namespace {

// Feeds the map loader worlds built in memory, sound ones and ones with a single fault, and checks
// what it accepts, how it refuses and what state remains. Most tests take TestWorld, change one
// table or count, and pass the result to LoadError, which gives an empty string when the load went
// through. The CM_ queries that follow answer from the map loaded last, so each load replaces what
// earlier queries saw. A refused load leaves no models behind, which is why tests query only after
// a load that succeeded, or to prove that emptiness.
class CmLoad : public CmTest {};

// A file that cannot be opened gives an empty vector and no error, so the caller has to check for
// that.
std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST_F(CmLoad, SampleMapFileIsTheWritersOutputAndLoadsWithItsChecksum) {
    // The build wrote the sample map with the same writer.
    std::vector<uint8_t> onDisk = ReadFileBytes(std::string(ZALN_BINARY_DIR) + "/main/maps/sample.bsp");
    std::vector<uint8_t> built = zaln::tools::BSP_Write(zaln::tools::SampleMap_Build());
    // Stops here when the file could not be read, instead of reporting a confusing byte mismatch.
    ASSERT_FALSE(onDisk.empty());
    EXPECT_EQ(onDisk, built);

    int checksum = 0;
    CM_LoadMapFromBuffer("maps/sample.bsp", built.data(), static_cast<int>(built.size()), 0, &checksum);
    // The checksum covers the whole file image, header included, so any changed byte in the file
    // should show in it.
    EXPECT_EQ(checksum, Com_MD4Digest32(built.data(), static_cast<int>(built.size())));
    EXPECT_EQ(CM_InlineModelCount(), 5);
    EXPECT_EQ(CM_AreaCount(), 4);
    EXPECT_EQ(CM_ClusterCount(), 4);
    EXPECT_NE(std::string(CM_MapEntityText()).find("\"classname\" \"func_door\""), std::string::npos);
    EXPECT_NE(std::string(CM_MapEntityText()).find("\"model\" \"*3\""), std::string::npos);
}

// As map compilers write them, the first leaf and one per inline model (the
// last ones) are named by no node: the map loads, and no look-up through the
// tree ever finds them.
TEST_F(CmLoad, LeavesNoNodeNamesLoadAndAreNeverReached) {
    const bspLumps_t lumps = zaln::tools::SampleMap_Build();
    // One flag per leaf, set when some node has that leaf as a child.
    std::vector<int> named(lumps.leafs.size(), 0);
    // A negative child names a leaf as -1 - child: -1 is leaf 0 and -5 is leaf 4. Zero and above
    // are node numbers.
    for (const mapNode_t &node : lumps.nodes)
        for (int child : node.children)
            if (child < 0) named[static_cast<size_t>(-1 - child)] = 1;
    // Checks the sample map itself: if nodes named these two leaves, the rest of the test would
    // prove nothing.
    ASSERT_EQ(named.front(), 0);
    ASSERT_EQ(named.back(), 0);
    ASSERT_EQ(LoadError(lumps), "");
    const int last = static_cast<int>(lumps.leafs.size()) - 1;
    // -1 means the leaf belongs to no cluster.
    EXPECT_EQ(CM_LeafCluster(0), -1);
    EXPECT_EQ(CM_LeafCluster(last), -1);
    vec3_t mins, maxs;
    // Model 0 is the world, so its extents make a box that reaches through the whole tree.
    CM_ModelExtents(CM_InlineModel(0), mins, maxs);
    int leafs[4096], lastLeaf = 0;
    const int count = CM_LeafsInBox(mins, maxs, leafs, 4096, &lastLeaf);
    ASSERT_GT(count, 0);
    // A count below the array's size shows that the list was not cut off, so an unnamed leaf could
    // not have been dropped for lack of room.
    ASSERT_LT(count, 4096);
    for (int i = 0; i < count; i++) EXPECT_TRUE(named[static_cast<size_t>(leafs[i])]) << leafs[i];
}

TEST_F(CmLoad, HeaderLayoutIsByteExact) {
    bspLumps_t lumps = TestWorld().Build();
    std::vector<uint8_t> bytes = Bytes(lumps);
    mapHeader_t header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    EXPECT_EQ(header.version, 47);
    EXPECT_EQ(std::memcmp(header.ident, "ZBSP", 4), 0);
    // Lumps follow the header in order, 4-byte aligned, without gaps beyond padding.
    int32_t at = static_cast<int32_t>(sizeof(mapHeader_t));
    for (int i = 0; i < MAP_LUMP_COUNT; i++) {
        EXPECT_EQ(header.lumps[i].fileOffset, at) << "lump " << i;
        // Rounds the end of the lump up to a multiple of four: offset 100 and length 5 give 108,
        // where the next lump must start.
        at = (header.lumps[i].fileOffset + header.lumps[i].fileLength + 3) & ~3;
    }
    // After the last lump this is the padded end, so the file too must end on a multiple of four
    // with nothing behind it.
    EXPECT_EQ(static_cast<size_t>(at), bytes.size());
    // A plane takes 16 bytes on disk: three floats of normal and one of distance.
    EXPECT_EQ(header.lumps[MAPLUMP_PLANES].fileLength, static_cast<int>(lumps.planes.size() * 16));
    EXPECT_EQ(header.lumps[MAPLUMP_ENTITIES].fileLength, static_cast<int>(lumps.entities.size() + 1));
    // Plane 0 as the writer placed it.
    mapPlane_t p0;
    std::memcpy(&p0, bytes.data() + header.lumps[MAPLUMP_PLANES].fileOffset, sizeof(p0));
    EXPECT_EQ(p0.normal[0], lumps.planes[0].normal[0]);
    EXPECT_EQ(p0.dist, lumps.planes[0].dist);
}

TEST_F(CmLoad, WrongVersionNamesTheFileAndBothNumbers) {
    bspLumps_t lumps = TestWorld().Build();
    lumps.version = 46;
    EXPECT_EQ(LoadError(lumps), "CM_LoadMap: maps/test.bsp has wrong version number (46 should be 47)");
    // Any identification is accepted.
    lumps = TestWorld().Build();
    std::memcpy(lumps.ident, "XXXX", 4);
    EXPECT_EQ(LoadError(lumps), "");
}

// An empty name and a null one give the same message; a proper name without a file fails later,
// with a message that names the file.
TEST_F(CmLoad, NamesAndMissingFiles) {
    int checksum;
    EXPECT_EQ(DropMessage([&] { CM_LoadMap("", 0, &checksum); }), "CM_LoadMap: NULL name");
    EXPECT_EQ(DropMessage([&] { CM_LoadMap(nullptr, 0, &checksum); }), "CM_LoadMap: NULL name");
    EXPECT_EQ(DropMessage([&] { CM_LoadMap("maps/no_such_map.bsp", 0, &checksum); }),
              "Couldn't load maps/no_such_map.bsp");
}

TEST_F(CmLoad, ClientLoadOfTheServersMapReusesItAndOtherNamesReload) {
    // The third argument tells a server load, 0, from a client load, 1.
    int serverChecksum = Load(TestWorld().Build(), "maps/a.bsp", 0);
    int checksum = 0;
    // Not read again: the filesystem has no such file, yet this succeeds.
    CM_LoadMap("maps/a.bsp", 1, &checksum);
    EXPECT_EQ(checksum, serverChecksum);
    EXPECT_EQ(CM_InlineModelCount(), 2);

    // A client load of another map reads it and keeps no name, so a second
    // client load of it reads it again.
    BspBuilder other = TestWorld();
    // The extra model changes the file's bytes, and with them the checksum compared below.
    other.AddModel();
    int c2 = Load(other.Build(), "maps/b.bsp", 1);
    EXPECT_NE(c2, serverChecksum);
    // The map came from a buffer and exists in no folder, so this error proves that the loader
    // went to the filesystem instead of reusing the loaded map.
    EXPECT_EQ(DropMessage([&] { CM_LoadMap("maps/b.bsp", 1, &checksum); }), "Couldn't load maps/b.bsp");
}

// Lumps of a size that is not a whole number of records.
TEST_F(CmLoad, FunnyLumpSizes) {
    struct {
        int lump;
        // Has to be no whole number of records. Leaf brush entries are four bytes each, so that
        // lump gets 2, while 4 is enough to spoil the larger records.
        int extra;
        const char *message;
    } cases[] = {
        {MAPLUMP_SHADERS, 1, "CMod_LoadShaders: funny lump size"},
        {MAPLUMP_PLANES, 1, "MOD_LoadBmodel: funny lump size"},
        {MAPLUMP_LEAFS, 4, "MOD_LoadBmodel: funny lump size"},
        {MAPLUMP_NODES, 4, "MOD_LoadBmodel: funny lump size"},
        {MAPLUMP_BRUSHES, 4, "MOD_LoadBmodel: funny lump size"},
        {MAPLUMP_BRUSHSIDES, 4, "MOD_LoadBmodel: funny lump size"},
        {MAPLUMP_LEAFBRUSHES, 2, "MOD_LoadBmodel: funny lump size"},
        {MAPLUMP_MODELS, 4, "CMod_LoadSubmodels: funny lump size"},
        {MAPLUMP_SURFACES, 4, "MOD_LoadBmodel: funny lump size"},
        {MAPLUMP_DRAWVERTS, 4, "MOD_LoadBmodel: funny lump size"},
    };
    for (const auto &c : cases) {
        bspLumps_t lumps = TestWorld().Build();
        // The map is written out once just to get the lump's real bytes, which are then lengthened
        // with zeros and put back.
        std::vector<uint8_t> bytes = Bytes(lumps);
        mapHeader_t header;
        std::memcpy(&header, bytes.data(), sizeof(header));
        const mapLump_t &l = header.lumps[c.lump];
        std::vector<uint8_t> raw(bytes.begin() + l.fileOffset, bytes.begin() + l.fileOffset + l.fileLength);
        raw.resize(raw.size() + c.extra, 0);
        // A raw lump replaces the table the builder holds, so the header gets the odd length while
        // the other lumps stay as they were.
        lumps.rawLumps[c.lump] = raw;
        EXPECT_EQ(LoadError(lumps), c.message) << "lump " << c.lump;
    }
}

// A length of zero is a whole number of records, so these lumps pass the size check and reach a
// message of their own.
TEST_F(CmLoad, EmptyTablesThatAMapNeeds) {
    struct {
        int lump;
        const char *message;
    } cases[] = {
        {MAPLUMP_SHADERS, "Map with no shaders"},
        {MAPLUMP_LEAFS, "Map with no leafs"},
        {MAPLUMP_PLANES, "Map with no planes"},
        {MAPLUMP_MODELS, "Map with no models"},
        {MAPLUMP_NODES, "Map has no nodes"},
    };
    for (const auto &c : cases) {
        bspLumps_t lumps = TestWorld().Build();
        lumps.rawLumps[c.lump] = std::vector<uint8_t>();
        EXPECT_EQ(LoadError(lumps), c.message);
    }
}

TEST_F(CmLoad, TruncatedFilesAndLumpsOutsideTheFile) {
    std::vector<uint8_t> bytes = Bytes(TestWorld().Build());
    // The length is passed apart from the data, so a file can be declared shorter than its bytes
    // without changing its header.
    auto loadBytes = [](const std::vector<uint8_t> &data, int length) {
        int checksum;
        return DropMessage([&] { CM_LoadMapFromBuffer("maps/t.bsp", data.data(), length, 0, &checksum); });
    };
    const int size = static_cast<int>(bytes.size());
    EXPECT_EQ(loadBytes(bytes, 100), "CM_LoadMap: maps/t.bsp is too short for a map header");
    // The last four bytes belong to the end of the last lump or its padding, so the header now
    // promises more than the file has. Only the refusal is checked, not its wording.
    EXPECT_NE(loadBytes(bytes, size - 4), "");
    // A lump whose offset points before the file or whose length runs past its end.
    for (int32_t bad : {-4, 0x7ffffff0}) {
        // Byte 8 of the file is the first lump's offset and byte 12 its length, with eight bytes
        // per lump. For lump 3 that makes bytes 32 and 36. The large value also overflows a 32-bit
        // sum of offset and length once the other is 16 or more.
        for (int field : {8, 12}) {
            std::vector<uint8_t> copy = bytes;
            std::memcpy(copy.data() + field + MAPLUMP_NODES * 8, &bad, 4);
            EXPECT_EQ(loadBytes(copy, size), "CM_LoadMap: maps/t.bsp has lump 3 outside the file");
        }
    }
    // After a refused load the model is empty: traces return untouched.
    EXPECT_EQ(CM_InlineModelCount(), 0);
    // A fraction of 1 means the move ran its full way, as nothing is left to hit.
    traceResult_t tr = Trace({-64, 32, 32}, {32, 32, 32});
    EXPECT_EQ(tr.fraction, 1.0f);
}

// Every index and count that the file supplies is checked before use.
TEST_F(CmLoad, OutOfRangeIndexesAreRefused) {
    using mutate_t = void (*)(bspLumps_t &);
    struct {
        const char *what;
        // The lambdas capture nothing, so they convert to plain function pointers. Each gets a
        // freshly built world and must spoil it by itself.
        mutate_t mutate;
    } cases[] = {
        {"node plane", [](bspLumps_t &l) { l.nodes[0].planeNum = static_cast<int>(l.planes.size()); }},
        {"negative node plane", [](bspLumps_t &l) { l.nodes[0].planeNum = -1; }},
        {"node child past the nodes", [](bspLumps_t &l) { l.nodes[0].children[0] = static_cast<int>(l.nodes.size()); }},
        {"node child past the leafs", [](bspLumps_t &l) { l.nodes[0].children[1] = -1 - static_cast<int>(l.leafs.size()); }},
        {"node child loops to the root", [](bspLumps_t &l) { l.nodes.back().children[0] = 0; }},
        {"node child shared", [](bspLumps_t &l) {
             for (size_t i = 1; i < l.nodes.size(); i++) {
                 // Looks for a node whose first child is another inner node: negative children are
                 // leaves, and 0 would be the root.
                 if (l.nodes[i].children[0] > 0) {
                     // The root now points at that child as well, which gives it two parents. Each
                     // index is in range, so a range check alone would miss this.
                     l.nodes[0].children[0] = l.nodes[i].children[0];
                     return;
                 }
             }
             l.nodes[0].planeNum = -1;  // (no such node: fail anyway)
         }},
        {"side plane", [](bspLumps_t &l) { l.brushSides[3].planeNum = 100000; }},
        {"side shader", [](bspLumps_t &l) { l.brushSides[3].shaderNum = 99; }},
        {"brush shader", [](bspLumps_t &l) { l.brushes[1].shaderNum = -1; }},
        {"brush sides past the table", [](bspLumps_t &l) { l.brushes.back().numSides += 1; }},
        {"brush first side negative", [](bspLumps_t &l) { l.brushes[0].firstSide = -1; }},
        {"brush side count negative", [](bspLumps_t &l) { l.brushes[0].numSides = -6; }},
        {"brush run wrapping", [](bspLumps_t &l) { l.brushes[0].firstSide = 0x7fffffff, l.brushes[0].numSides = 2; }},
        {"leaf brush entry", [](bspLumps_t &l) { l.leafBrushes[0] = static_cast<int>(l.brushes.size()); }},
        {"leaf brush run", [](bspLumps_t &l) { l.leafs[0].numLeafBrushes = static_cast<int>(l.leafBrushes.size()) + 1; }},
        {"leaf surface run", [](bspLumps_t &l) { l.leafs[0].firstLeafSurface = -3; }},
        {"leaf surface entry", [](bspLumps_t &l) { l.leafSurfaces.push_back(5); l.leafs[0].numLeafSurfaces = 0; }},
        {"model brush run", [](bspLumps_t &l) { l.models[1].numBrushes = static_cast<int>(l.brushes.size()); }},
        {"model surface run", [](bspLumps_t &l) { l.models[1].numSurfaces = 1; }},
        {"leaf cluster below -1", [](bspLumps_t &l) { l.leafs[0].cluster = -2; }},
        {"leaf cluster beyond the leafs", [](bspLumps_t &l) { l.leafs[0].cluster = 0x7fffffff; }},
        {"leaf area below -1", [](bspLumps_t &l) { l.leafs[0].area = -5; }},
    };
    for (const auto &c : cases) {
        bspLumps_t lumps = TestWorld().Build();
        c.mutate(lumps);
        // Several checks may catch the same fault, so the test asks for some error and not for a
        // certain text.
        EXPECT_NE(LoadError(lumps), "") << c.what;
    }
}

TEST_F(CmLoad, AreaAndVisibilityLimits) {
    // 256 areas fill the 32-byte snapshot mask; 257 do not fit.
    bspLumps_t lumps = TestWorld().Build();
    // The area count is the highest area number plus one, so 255 gives 256 areas and 256 gives
    // 257.
    lumps.leafs[0].area = 255;
    EXPECT_EQ(LoadError(lumps), "");
    EXPECT_EQ(CM_AreaCount(), 256);
    lumps.leafs[0].area = 256;
    EXPECT_EQ(LoadError(lumps), "CMod_LoadLeafs: too many areas (257 > 256)");

    // Visibility rows: a cluster beyond the rows, rows longer than the lump,
    // rows too short to hold a bit per cluster.
    BspBuilder b = TestWorld();
    b.SetVisibility(2, {{0, 1}, {1}});
    // Shows that the unchanged map loads, so each refusal below comes from the one change made to
    // a new build.
    EXPECT_EQ(LoadError(b.Build()), "");
    lumps = b.Build();
    // The rows cover clusters 0 and 1, so 2 is the first number without a row.
    lumps.leafs[0].cluster = 2;
    EXPECT_NE(LoadError(lumps), "");
    lumps = b.Build();
    lumps.numClusters = 3;
    EXPECT_NE(LoadError(lumps), "");
    lumps = b.Build();
    lumps.clusterBytes = 2;
    EXPECT_NE(LoadError(lumps), "");
    lumps = b.Build();
    // Nine clusters need nine bits, but a row of one byte holds eight. Nine bytes of rows keep the
    // lump's length right, so the row width is the only fault.
    lumps.numClusters = 9, lumps.clusterBytes = 1, lumps.visRows.assign(9, 0xff);
    EXPECT_NE(LoadError(lumps), "");
    lumps = b.Build();
    lumps.numClusters = -1;
    EXPECT_NE(LoadError(lumps), "");
    lumps = b.Build();
    // Three bytes cannot hold even one 32-bit count, so reading the counts before checking the
    // length would run past the lump.
    lumps.rawLumps[MAPLUMP_VISIBILITY] = std::vector<uint8_t>{1, 0, 0};
    EXPECT_NE(LoadError(lumps), "");
}

TEST_F(CmLoad, InlineModelCountLeavesTheTemporaryHandlesFree) {
    BspBuilder b = TestWorld();
    // AddModel returns the new model's index and does its work in the condition, so the body is
    // empty. The loop ends when index 509 has been added.
    while (CM_MAX_INLINE_MODELS > 0 && b.AddModel() < CM_MAX_INLINE_MODELS - 1) {
    }
    // 510 models: handles 0 .. 509; 510 and 511 are still the capsule and box.
    Load(b.Build());
    EXPECT_EQ(CM_InlineModelCount(), 510);
    vec3_t mins = {-3, -3, -3}, maxs = {3, 3, 3}, m1, m2;
    EXPECT_EQ(CM_MakeBoxModel(mins, maxs, 0), BOX_CLIP_HANDLE);
    CM_ModelExtents(BOX_CLIP_HANDLE, m1, m2);
    // The box reports exactly the bounds it was given, unlike inline models, whose bounds are
    // widened by a unit. The capsule handle below answers with the same box.
    EXPECT_EQ(m2[0], 3.0f);
    CM_ModelExtents(CAPSULE_CLIP_HANDLE, m1, m2);
    EXPECT_EQ(m1[2], -3.0f);
    EXPECT_EQ(CM_InlineModel(509), 509);

    // This is model number 511, whose handle would be 510 and collide with a temporary one.
    b.AddModel();
    EXPECT_EQ(LoadError(b.Build()), "MAX_SUBMODELS exceeded");
    // Two more make 513, so the limit is also tested past the end of the handle range.
    for (int i = 0; i < 2; i++) b.AddModel();
    EXPECT_EQ(LoadError(b.Build()), "MAX_SUBMODELS exceeded");
}

TEST_F(CmLoad, ClipHandleMessages) {
    BspBuilder b = TestWorld();
    while (b.AddModel() < 19) {
    }
    Load(b.Build());
    ASSERT_EQ(CM_InlineModelCount(), 20);
    struct {
        // The three values cover a handle past the whole range, one between the 20 loaded models
        // and 512, and a negative one. The middle case has its own message, which gives both
        // bounds.
        int handle;
        const char *message;
    } cases[] = {
        {600, "CM_ClipHandleToModel: bad handle 600"},
        {300, "CM_ClipHandleToModel: bad handle 20 < 300 < 512"},
        {-1, "CM_ClipHandleToModel: bad handle -1"},
    };
    vec3_t mins, maxs;
    for (const auto &c : cases) {
        EXPECT_EQ(DropMessage([&] { CM_ModelExtents(c.handle, mins, maxs); }), c.message);
    }
    EXPECT_EQ(DropMessage([&] { CM_InlineModel(20); }), "CM_InlineModel: bad number");
    EXPECT_EQ(DropMessage([&] { CM_InlineModel(-1); }), "CM_InlineModel: bad number");
    // Model bounds are widened by one unit.
    CM_ModelExtents(1, mins, maxs);
    // The stored bound is -16, and one unit of widening makes it -17.
    EXPECT_EQ(mins[0], -17.0f);
    EXPECT_EQ(maxs[2], 17.0f);
}

TEST_F(CmLoad, BrushBoundsComeOnlyFromTheBrushsOwnSides) {
    // A brush of fewer than six sides gets bounds that nothing touches: a
    // position test inside its one plane finds nothing, and reading its
    // bounds never reaches the next brush's sides.
    bspLumps_t lumps = TestWorld().Build();
    // Brush 0 keeps only its +z side (z <= 64): a half-space.
    lumps.brushes[0].firstSide += 5;
    // Together with the line above, this narrows the run to the sixth side of brush 0; whatever
    // follows in the table belongs to another brush.
    lumps.brushes[0].numSides = 1;
    ASSERT_EQ(LoadError(lumps), "");
    // Start and end are the same, which makes this a position test. The point at z 32 is behind
    // the plane at 64, so checking the plane alone would report solid.
    traceResult_t tr = Trace({32, 32, 32}, {32, 32, 32}, 4);
    EXPECT_EQ(tr.startSolid, 0);
    EXPECT_EQ(tr.allSolid, 0);
}

TEST_F(CmLoad, MapWithoutVisibilitySeesEverything) {
    Load(TestWorld().Build());
    EXPECT_EQ(CM_ClusterCount(), 2);
    // 32 bytes hold 256 bits, far more than two clusters need, so take the row size from this call
    // and do not work it out from the cluster count.
    EXPECT_EQ(CM_ClusterRowBytes(), 32);
    const byte *row = CM_ClusterVisibility(1);
    // Asserted because the loop below reads through the pointer.
    ASSERT_NE(row, nullptr);
    for (int i = 0; i < CM_ClusterRowBytes(); i++) EXPECT_EQ(row[i], 0xff);
}

TEST_F(CmLoad, ForgetMapEmptiesTheModel) {
    // A map is loaded first, so that the empty answers below are the work of CM_ForgetMap and not
    // the state at start-up.
    Load(TestWorld().Build());
    CM_ForgetMap();
    EXPECT_EQ(CM_InlineModelCount(), 0);
    // The text becomes an empty string and not a null pointer, so callers can still read it.
    EXPECT_STREQ(CM_MapEntityText(), "");
    vec3_t p = {32, 32, 32};
    EXPECT_EQ(CM_ContentsAtPoint(p, 0), 0);
    EXPECT_EQ(CM_LeafAtPoint(p), 0);
    // With no map the row is null, whereas a loaded map without visibility data gives a row of set
    // bits. Callers must allow for both.
    EXPECT_EQ(CM_ClusterVisibility(0), nullptr);
    // The temporary box can still be built.
    vec3_t mins = {-1, -1, -1}, maxs = {1, 1, 1};
    EXPECT_EQ(CM_MakeBoxModel(mins, maxs, 0), BOX_CLIP_HANDLE);
    // The path runs along y 32 and z 32, well clear of a box that ends at 1, so the full fraction
    // is a true miss.
    traceResult_t tr = Trace({-64, 32, 32}, {32, 32, 32}, 0, CONTENTS_SOLID, BOX_CLIP_HANDLE);
    EXPECT_EQ(tr.fraction, 1.0f);
}

}  // namespace
