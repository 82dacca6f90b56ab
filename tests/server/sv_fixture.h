// Shared set-up of the server's tests: a base folder holding the sample map
// and a server game.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/shim/shim.h"

namespace svtest {

// Starts the core with its own base folder and puts the build's sample map
// and the given server game library (the build's sample game by default)
// into its main folder, under the name the loader searches for. Returns the
// base folder.
inline std::filesystem::path StartWithSampleMap(const char *folder, const std::string &arguments,
                                                std::filesystem::path game = {}) {
    namespace fs = std::filesystem;
    fs::path base = zaln::test::StartCoreInFolder(folder, arguments);
    if (game.empty()) game = fs::path(ZALN_BINARY_DIR) / "main" / Sys_GetDllName("mogame");
    fs::create_directories(base / "main/maps");
    fs::copy_file(fs::path(ZALN_BINARY_DIR) / "main/maps/sample.bsp", base / "main/maps/sample.bsp",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(game, base / "main" / Sys_GetDllName("mogame"), fs::copy_options::overwrite_existing);
    return base;
}

// The address 127.0.0.1 with a port given in host order.
inline netAddress_t LocalAddress(int port) {
    netAddress_t a{};
    a.type = ADDR_IP;
    a.ip[0] = 127;
    a.ip[3] = 1;
    a.port = static_cast<uint16_t>(((port >> 8) & 0xFF) | ((port & 0xFF) << 8));
    return a;
}

// A sequenced packet to the server: its sequence, the qport and a few
// zero words of payload.
inline void SendSequenced(const netAddress_t &from, int sequence, int qport) {
    static byte buffer[64];
    msg_t msg;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    MSG_PutLong(&msg, sequence);
    MSG_PutShort(&msg, qport);
    for (int i = 0; i < 4; i++) MSG_PutLong(&msg, 0);
    SV_PacketEvent(&from, &msg);
}

// Sends a connectionless text to the server from the loopback address.
inline void AskFromLoopback(const std::string &text) {
    static byte buffer[NET_PACKET_BUFFER];
    msg_t msg;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    MSG_PutLong(&msg, -1);
    MSG_PutBytes(&msg, text.c_str(), static_cast<int>(text.size()));
    netAddress_t from{};
    from.type = ADDR_LOOPBACK;
    SV_PacketEvent(&from, &msg);
}

// Every datagram the server sent to the loopback client, as text after
// the four 0xFF bytes.
inline std::vector<std::string> LoopbackReplies() {
    std::vector<std::string> texts;
    static byte buffer[NET_PACKET_BUFFER];
    msg_t msg;
    netAddress_t from;
    for (;;) {
        MSG_SetupRaw(&msg, buffer, sizeof(buffer));
        if (!NET_TakeLoopbackPacket(NETSIDE_CLIENT, &from, &msg)) break;
        if (msg.length >= 4) texts.emplace_back(reinterpret_cast<const char *>(buffer) + 4, msg.length - 4);
    }
    return texts;
}

// The message of the drop error of a system call handed straight to the
// game dispatcher (an error must not unwind through the module's frames
// while the error handler releases it), "" when there is none; an error of
// another level is reported as such.
inline std::string DispatchDropError(std::vector<vmWord_t> words) {
    words.resize(VM_SYSCALL_WORDS);
    std::string message;
    try {
        SV_GameSyscallDispatch(words.data());
    } catch (const zaln::EngineError &e) {
        Com_ClearErrorState();
        message = e.level() == ERRLVL_DROP ? e.what() : "not a drop error: " + std::string(e.what());
    }
    return message;
}

}  // namespace svtest
