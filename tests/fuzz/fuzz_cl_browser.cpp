// The server browser's inputs from outside: "servercache.dat" as found on
// disk, and the replies "infoResponse", "statusResponse" and
// "getserversResponse" from anyone, with a ping and a status query waiting
// for the sender. The first byte chooses the input; the rest is its bytes.
// After each input the lists' counts must lie within their lists and every
// text of a record must be terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "client/cl_local.h"
#include "client/cl_modules_local.h"
#include "tests/shim/shim.h"

namespace {

std::filesystem::path homeFolder;

void CheckList(const serverBrowserEntry_t *list, int size, int count) {
    if (count < -1 || count > size) std::abort();
    for (int i = 0; i < size; i++) {
        const serverBrowserEntry_t &s = list[i];
        if (!memchr(s.hostName, 0, sizeof(s.hostName)) || !memchr(s.mapName, 0, sizeof(s.mapName)) ||
            !memchr(s.game, 0, sizeof(s.game)) || !memchr(s.gameName, 0, sizeof(s.gameName)))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    homeFolder = zaln::test::PrivateFolder() / "fuzzbrowser";
    std::filesystem::create_directories(homeFolder);
    const std::string args = " +set net_noudp 1 +set fs_homepath " + homeFolder.string();
    zaln::test::StartCoreInFolder("fuzzbrowserbase", args.c_str());
    zaln::test::RunFrames(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    zaln::test::AdvanceTime(1000);
    const uint8_t choice = data[0];
    data++;
    size--;
    if ((choice & 3) == 0) {
        std::ofstream(homeFolder / "servercache.dat", std::ios::binary)
            .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
        CL_LoadServerCache();
    } else {
        static const char *const kWords[] = {"infoResponse\n", "statusResponse\n", "getserversResponse"};
        // Where replies may go: a ping and a status query of the sender,
        // and the list a master's reply fills.
        Cmd_ExecuteLine("ping 127.0.0.1:27960");
        Cmd_ExecuteLine("serverstatus 127.0.0.1:27960");
        Cmd_ExecuteLine((choice & 4) ? "localservers" : ((choice & 8) ? "globalservers 1 60" : "globalservers 0 60"));
        std::vector<byte> packet(4, 0xff);
        const char *word = kWords[(choice & 3) - 1];
        packet.insert(packet.end(), word, word + std::strlen(word));
        packet.insert(packet.end(), data, data + size);
        packet.resize(std::min<size_t>(packet.size(), NET_PACKET_BUFFER));
        msg_t msg;
        MSG_Setup(&msg, packet.data(), static_cast<int>(packet.size()));
        msg.length = static_cast<int>(packet.size());
        netAddress_t from{};
        NET_ParseAddress("127.0.0.1:27960", &from);
        try {
            CL_HandleOobPacket(&from, &msg);
        } catch (const zaln::EngineError &) {
            Com_ClearErrorState();
        }
    }
    zaln::test::TakeOutput();
    CheckList(clBrowser.global, BROWSER_GLOBAL_SERVERS, clBrowser.globalCount);
    CheckList(clBrowser.secondary, BROWSER_LIST_SERVERS, clBrowser.secondaryCount);
    CheckList(clBrowser.favorites, BROWSER_LIST_SERVERS, clBrowser.favoriteCount);
    CheckList(clBrowser.local, BROWSER_LIST_SERVERS, clBrowser.localCount);
    return 0;
}
