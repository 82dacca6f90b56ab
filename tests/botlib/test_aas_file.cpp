// The area-awareness file: round trip through the writer and the library,
// lump order, header scrambling, checksums and every refused file.
#include <climits>
#include <functional>

#include "tests/botlib/aas_fixture.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;

using AasFile = AasTest;

// Built anew on each call, so a test can damage its copy without touching another's.
tools::aasWorldLumps_t SampleWorld() { return tools::SampleMap_DescribeAreas().Build(); }

TEST_F(AasFile, WriterAndLibraryAgreeByteForByte) {
    const tools::aasWorldLumps_t world = SampleWorld();
    const std::string bytes = Bytes(world);
    aasHeader_t plain{};
    // A copy of the header as stored: ident and version can be read at once, but the checksum
    // needs the scrambling undone first.
    std::memcpy(&plain, bytes.data(), sizeof(plain));
    EXPECT_EQ(plain.ident, AAS_IDENT);
    EXPECT_EQ(plain.version, AAS_VERSION);
    EXPECT_NE(plain.bspchecksum, kTestChecksum);  // stored scrambled
    // The same call scrambles and unscrambles, so applying it twice gives the stored bytes back.
    AAS_ScrambleHeader(reinterpret_cast<unsigned char *>(&plain));
    EXPECT_EQ(plain.bspchecksum, kTestChecksum);
    // Ident, version and checksum take 12 bytes and the 14 lump entries 8 each, so the first lump
    // follows the header directly at 12 + 112 = 124.
    EXPECT_EQ(plain.lumps[AASLUMP_BBOXES].fileofs, 124);

    imports.files["maps/w.aas"] = bytes;
    ASSERT_EQ(AAS_ReadWorldFile("maps/w.aas"), BLR_OK);
    EXPECT_EQ(imports.TakePrinted(), "trying to load maps/w.aas\n");
    EXPECT_TRUE(AAS_IsLoaded());
    EXPECT_EQ(aasWorld->count[AASLUMP_AREAS], static_cast<int>(world.areas.size()));
    EXPECT_EQ(aasWorld->count[AASLUMP_NODES], static_cast<int>(world.nodes.size()));
    EXPECT_EQ(0, std::memcmp(aasWorld->lump[AASLUMP_FACES], world.faces.data(), world.faces.size() * sizeof(aasFace_t)));

    // The library writes the world it holds in memory, and the result must equal the test writer's
    // bytes, so layout, lump order and scrambling all have to agree.
    ASSERT_EQ(AAS_SaveWorldFile("maps/again.aas"), 1);
    EXPECT_EQ(imports.files["maps/again.aas"], bytes);
    EXPECT_EQ(imports.filesOpen(), 0);
}

TEST_F(AasFile, LumpsOutOfOrderReadWithAWarningEach) {
    const tools::aasWorldLumps_t world = SampleWorld();
    const std::string bytes = Bytes(world);
    aasHeader_t header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    AAS_ScrambleHeader(reinterpret_cast<unsigned char *>(&header));
    // The lumps laid out last to first.
    std::string out(sizeof(header), '\0');
    // header keeps the old offsets, which the loop still reads from, while moved collects the new
    // ones.
    aasHeader_t moved = header;
    int nonEmpty = 0;
    for (int i = AAS_NUMLUMPS - 1; i >= 0; i--) {
        // The offset is taken before the lump is appended, so it is the place where the lump will
        // start. Empty lumps get one too but are not counted.
        moved.lumps[i].fileofs = static_cast<int32_t>(out.size());
        out += bytes.substr(static_cast<size_t>(header.lumps[i].fileofs), static_cast<size_t>(header.lumps[i].filelen));
        if (header.lumps[i].filelen) nonEmpty++;
    }
    // The reader expects a scrambled header, so it is scrambled again before it replaces the zero
    // bytes reserved at the front.
    AAS_ScrambleHeader(reinterpret_cast<unsigned char *>(&moved));
    std::memcpy(&out[0], &moved, sizeof(moved));
    imports.files["maps/w.aas"] = out;
    ASSERT_EQ(AAS_ReadWorldFile("maps/w.aas"), BLR_OK);
    // Read in lump order, each stored lump lies before the one read last;
    // the empty portal index needs no seek.
    std::string expected;
    // Lump 0 now lies at the end of the file, so even the first read does not follow the header.
    // That makes one warning for each non-empty lump, not one fewer.
    for (int i = 0; i < nonEmpty; i++) expected += "AAS file not sequentially read\n";
    EXPECT_EQ(imports.Printed(BPT_WARNING), expected);
    EXPECT_EQ(0, std::memcmp(aasWorld->lump[AASLUMP_AREAS], world.areas.data(), world.areas.size() * sizeof(aasArea_t)));
}

TEST_F(AasFile, RefusedFilesAndTheirCodes) {
    const std::string good = Bytes(SampleWorld());
    // Returns a damaged copy and leaves good as it was. With scrambled set, change sees plain
    // values and the header is scrambled again afterwards; ident and version are stored plain, so
    // their cases pass false.
    auto withHeader = [&](const std::function<void(aasHeader_t &)> &change, bool scrambled) {
        std::string b = good;
        aasHeader_t h;
        std::memcpy(&h, b.data(), sizeof(h));
        if (scrambled) AAS_ScrambleHeader(reinterpret_cast<unsigned char *>(&h));
        change(h);
        if (scrambled) AAS_ScrambleHeader(reinterpret_cast<unsigned char *>(&h));
        std::memcpy(&b[0], &h, sizeof(h));
        return b;
    };
    // Each row damages one thing. The cluster lump, number 13, is stored last, so both 16 extra
    // bytes of length and a file cut by 10 bytes push it past the end. A file too short for its
    // header counts as no AAS file, while a wrong checksum shares its code with a wrong version
    // and differs only in the message.
    const struct {
        const char *what;
        std::string bytes;
        int code;
        const char *message;
    } cases[] = {
        {"ident", withHeader([](aasHeader_t &h) { h.ident = 0x12345678; }, false), BLR_NOT_AAS_FILE,
         "maps/w.aas is not an AAS file\n"},
        {"version", withHeader([](aasHeader_t &h) { h.version = 5; }, false), BLR_WRONG_AAS_VERSION,
         "aas file maps/w.aas is version 5, not 8\n"},
        {"checksum", Bytes(SampleWorld(), 99), BLR_WRONG_AAS_VERSION, "aas file maps/w.aas is out of date\n"},
        {"short header", good.substr(0, 100), BLR_NOT_AAS_FILE, "maps/w.aas is not an AAS file\n"},
        {"lump past the end", withHeader([](aasHeader_t &h) { h.lumps[AASLUMP_CLUSTERS].filelen += 16; }, true),
         BLR_CANNOT_READ_LUMP, "aas lump 13 of maps/w.aas lies outside the file\n"},
        {"negative offset", withHeader([](aasHeader_t &h) { h.lumps[AASLUMP_AREAS].fileofs = -48; }, true),
         BLR_CANNOT_READ_LUMP, "aas lump 7 of maps/w.aas lies outside the file\n"},
        {"negative length", withHeader([](aasHeader_t &h) { h.lumps[AASLUMP_EDGES].filelen = -8; }, true),
         BLR_CANNOT_READ_LUMP, "aas lump 3 of maps/w.aas lies outside the file\n"},
        {"truncated", good.substr(0, good.size() - 10), BLR_CANNOT_READ_LUMP,
         "aas lump 13 of maps/w.aas lies outside the file\n"},
    };
    for (const auto &c : cases) {
        imports.files["maps/w.aas"] = c.bytes;
        EXPECT_EQ(AAS_ReadWorldFile("maps/w.aas"), c.code) << c.what;
        EXPECT_EQ(imports.Printed(BPT_FATAL), c.message) << c.what;
        // A refused file must leave no world loaded, and its handle must be closed on every one of
        // these error paths.
        EXPECT_FALSE(AAS_IsLoaded()) << c.what;
        EXPECT_EQ(imports.filesOpen(), 0) << c.what;
        imports.prints.clear();
    }
    EXPECT_EQ(AAS_ReadWorldFile("maps/none.aas"), BLR_CANNOT_OPEN_AAS);
    EXPECT_EQ(imports.Printed(BPT_FATAL), "can't open maps/none.aas\n");

    // With the checksum variable unset, the file must carry 0.
    LibVar_Assign("sv_mapChecksum", "");
    // The variable is now empty, so a file written with checksum 0 is the one that matches.
    imports.files["maps/w.aas"] = Bytes(SampleWorld(), 0);
    EXPECT_EQ(AAS_ReadWorldFile("maps/w.aas"), BLR_OK);
}

TEST_F(AasFile, IndexesAndTheNodeTreeAreCheckedOnce) {
    // An index equal to a lump's size is the first one past its end. INT32_MIN has no positive
    // counterpart in 32 bits, so negating it would overflow, and a count of 1 << 30 times 4 bytes
    // would wrap to 0 in 32 bits. The node cases keep their indexes in range but break the tree: a
    // cycle would keep a descent from ending, and a shared child is reached twice.
    const struct {
        const char *what;
        std::function<void(tools::aasWorldLumps_t &)> change;
    } cases[] = {
        {"edge vertex", [](tools::aasWorldLumps_t &w) { w.edges[3].v[1] = static_cast<int32_t>(w.vertexes.size()); }},
        {"edge index", [](tools::aasWorldLumps_t &w) { w.edgeIndex[5] = INT32_MIN; }},
        {"face plane", [](tools::aasWorldLumps_t &w) { w.faces[2].planenum = static_cast<int32_t>(w.planes.size()); }},
        {"face edges", [](tools::aasWorldLumps_t &w) { w.faces[2].firstedge = static_cast<int32_t>(w.edgeIndex.size()) - 2; }},
        {"face area", [](tools::aasWorldLumps_t &w) { w.faces[1].backarea = static_cast<int32_t>(w.areas.size()); }},
        {"face index", [](tools::aasWorldLumps_t &w) { w.faceIndex[0] = -static_cast<int32_t>(w.faces.size()); }},
        {"area faces", [](tools::aasWorldLumps_t &w) { w.areas[1].numfaces = 1 << 30; }},
        {"settings", [](tools::aasWorldLumps_t &w) { w.settings.pop_back(); }},
        {"reachabilities", [](tools::aasWorldLumps_t &w) { w.settings[1].numreachableareas = 1 << 30; }},
        {"cluster", [](tools::aasWorldLumps_t &w) { w.settings[1].cluster = 7; }},
        {"node child", [](tools::aasWorldLumps_t &w) { w.nodes[1].children[0] = static_cast<int32_t>(w.nodes.size()); }},
        {"node area", [](tools::aasWorldLumps_t &w) { w.nodes[1].children[1] = INT32_MIN; }},
        {"node cycle", [](tools::aasWorldLumps_t &w) { w.nodes[2].children[0] = 1; }},
        {"shared node", [](tools::aasWorldLumps_t &w) { w.nodes[1].children[1] = w.nodes[1].children[0]; }},
        {"odd plane", [](tools::aasWorldLumps_t &w) { w.planes.pop_back(); }},
    };
    for (const auto &c : cases) {
        // A fresh world for each row, so the only damage in the file is that row's own.
        tools::aasWorldLumps_t world = SampleWorld();
        c.change(world);
        imports.files["maps/w.aas"] = Bytes(world);
        EXPECT_EQ(AAS_ReadWorldFile("maps/w.aas"), BLR_CANNOT_READ_LUMP) << c.what;
        // Every row gives the same code and message, so c.what is what tells a failing row apart.
        EXPECT_EQ(imports.Printed(BPT_FATAL), "aas file maps/w.aas holds invalid data\n") << c.what;
        EXPECT_FALSE(AAS_IsLoaded()) << c.what;
        imports.prints.clear();
    }
}

// What an optimiser leaves of a world without ladder faces: no vertexes,
// the dummy edge {0, 0}, the dummy face and areas without faces.
tools::aasWorldLumps_t StrippedWorld() {
    // Planes, nodes, area bounds and settings stay as the sample has them; only the geometry lumps
    // and the references into them change.
    tools::aasWorldLumps_t w = SampleWorld();
    w.vertexes.clear();
    w.edges.assign(1, aasEdge_t{});
    w.edgeIndex.clear();
    w.faces.assign(1, aasFace_t{});
    w.faceIndex.clear();
    // The face index is empty now, so a range left in an area would point past its end and the
    // file would be refused.
    for (aasArea_t &a : w.areas) a.numfaces = a.firstface = 0;
    return w;
}

TEST_F(AasFile, AWorldWithoutVertexesKeepsOnlyTheDummyEdge) {
    imports.files["maps/w.aas"] = Bytes(StrippedWorld());
    ASSERT_EQ(AAS_ReadWorldFile("maps/w.aas"), BLR_OK);
    EXPECT_EQ(aasWorld->count[AASLUMP_VERTEXES], 0);
    EXPECT_EQ(aasWorld->count[AASLUMP_EDGES], 1);
    // Finding the area of a point must still work here, although no area has faces left.
    const float inside[3] = {64, 64, 32};
    EXPECT_NE(AAS_PointAreaNum(inside), 0);

    // The dummy edge names no vertex, so no face may use it; nor may another
    // edge go without vertexes.
    const struct {
        const char *what;
        std::function<void(tools::aasWorldLumps_t &)> change;
    } refused[] = {
        {"face on the dummy edge",
         [](tools::aasWorldLumps_t &w) {
             // The index entry, plane 0 and front area 1 all exist, so the edge without vertexes
             // is the only thing wrong with this face.
             w.edgeIndex.assign(1, 0);
             aasFace_t f{};
             f.planenum = 0, f.numedges = 1, f.firstedge = 0, f.frontarea = 1;
             w.faces.push_back(f);
         }},
        {"second edge", [](tools::aasWorldLumps_t &w) { w.edges.push_back(aasEdge_t{}); }},
        {"dummy edge not zero", [](tools::aasWorldLumps_t &w) { w.edges[0].v[1] = 1; }},
    };
    for (const auto &c : refused) {
        tools::aasWorldLumps_t world = StrippedWorld();
        c.change(world);
        imports.files["maps/w.aas"] = Bytes(world);
        EXPECT_EQ(AAS_ReadWorldFile("maps/w.aas"), BLR_CANNOT_READ_LUMP) << c.what;
        // The stripped world loaded above is still in place on the first pass, so this also shows
        // that a refused file does not leave the earlier world loaded.
        EXPECT_FALSE(AAS_IsLoaded()) << c.what;
    }
}

TEST_F(AasFile, PartialRecordsAndEmptyLumps) {
    // Two boxes with no reachability between them, which leaves the reachability lump empty for
    // the last checks.
    tools::AasBuilder plain;
    plain.AddBox(Box(0, 0, 0, 128, 128, 64));
    plain.AddBox(Box(128, 0, 0, 256, 128, 64));
    tools::aasWorldLumps_t world = plain.Build();
    std::string bytes = Bytes(world);
    // Three bytes of portal index are less than one record: none is read.
    aasHeader_t h;
    std::memcpy(&h, bytes.data(), sizeof(h));
    AAS_ScrambleHeader(reinterpret_cast<unsigned char *>(&h));
    EXPECT_EQ(h.lumps[AASLUMP_PORTALINDEX].filelen, 0);
    h.lumps[AASLUMP_PORTALINDEX].filelen = 3;
    // Pointing into the cluster lump keeps the three bytes inside the file, so the bounds check
    // passes and the count is what gets tested: 3 / 4 gives 0 records.
    h.lumps[AASLUMP_PORTALINDEX].fileofs = h.lumps[AASLUMP_CLUSTERS].fileofs;
    AAS_ScrambleHeader(reinterpret_cast<unsigned char *>(&h));
    std::memcpy(&bytes[0], &h, sizeof(h));
    imports.files["maps/w.aas"] = bytes;
    ASSERT_EQ(AAS_ReadWorldFile("maps/w.aas"), BLR_OK);
    EXPECT_EQ(aasWorld->count[AASLUMP_PORTALINDEX], 0);
    EXPECT_EQ(aasWorld->count[AASLUMP_REACHABILITY], 0);
    // An empty lump has no memory at all, so code must go by the count before it uses the pointer.
    EXPECT_EQ(aasWorld->lump[AASLUMP_REACHABILITY], nullptr);
}

TEST_F(AasFile, AShortWriteIsAFailure) {
    imports.files["maps/w.aas"] = Bytes(SampleWorld());
    ASSERT_EQ(AAS_ReadWorldFile("maps/w.aas"), BLR_OK);
    // Set only after the world is read, since saving needs a loaded world. The failed save must
    // still close its file.
    imports.shortWrites = true;
    EXPECT_EQ(AAS_SaveWorldFile("maps/out.aas"), 0);
    EXPECT_EQ(imports.filesOpen(), 0);
}

}  // namespace
}  // namespace zaln::test
