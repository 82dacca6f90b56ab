// Loading the build's sample map through the filesystem, as the server and
// the client game do.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/cm_fixture.h"

namespace {

TEST(CmFile, SampleMapLoadsThroughTheFilesystem) {
    // A game folder of its own: the start-up script and the build's sample map.
    namespace fs = std::filesystem;
    fs::path base = fs::current_path() / "cm_file_base";
    fs::remove_all(base);
    fs::create_directories(base / "main" / "maps");
    std::ofstream(base / "main" / "default.cfg") << "\n";
    fs::copy_file(fs::path(ZALN_BINARY_DIR) / "main" / "maps" / "sample.bsp", base / "main" / "maps" / "sample.bsp");
    zaln::test::StartCore(("+set dedicated 1 +set fs_basepath " + base.string() + " +set fs_homepath " + base.string()).c_str());

    std::ifstream f(base / "main" / "maps" / "sample.bsp", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    ASSERT_FALSE(bytes.empty());

    int checksum = 0;
    CM_LoadMap("maps/sample.bsp", 0, &checksum);
    EXPECT_EQ(checksum, Com_MD4Digest32(bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_EQ(CM_InlineModelCount(), 5);
    // The client's load of the same map reuses the server's.
    int clientChecksum = 0;
    CM_LoadMap("maps/sample.bsp", 1, &clientChecksum);
    EXPECT_EQ(clientChecksum, checksum);
    CM_ForgetMap();

    // A refused file: the drop error unwinds through the loader, which
    // releases the file it read, and the engine goes on.
    bytes[4] = 46;
    std::ofstream(base / "main" / "maps" / "old.bsp", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    try {
        CM_LoadMap("maps/old.bsp", 0, &checksum);
        ADD_FAILURE();
    } catch (const zaln::EngineError &e) {
        Com_ClearErrorState();
        EXPECT_STREQ(e.what(), "CM_LoadMap: maps/old.bsp has wrong version number (46 should be 47)");
    }
    EXPECT_EQ(CM_InlineModelCount(), 0);
    CM_LoadMap("maps/sample.bsp", 0, &checksum);
    EXPECT_EQ(CM_InlineModelCount(), 5);
    CM_ForgetMap();
}

}  // namespace
