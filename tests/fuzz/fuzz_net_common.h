// Shared start-up of the message and net-channel fuzz targets.
#pragma once

#include <filesystem>
#include <fstream>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "tests/shim/shim.h"

namespace zaln::fuzz {

// The core needs a base folder with a default.cfg of its own.
inline void StartNetFuzzCore(const char *name) {
    static std::string commandLine;
    const std::filesystem::path base = zaln::test::PrivateFolder() / (std::string("fuzznetcore_") + name);
    std::filesystem::create_directories(base / "main");
    std::ofstream(base / "main/default.cfg") << "// start-up\n";
    commandLine = "+set dedicated 1 +set com_hunkMegs 2 +set fs_basepath " + base.string();
    zaln::test::StartCore(commandLine.c_str());
}

// Drop errors are correct refusals; runs of them must not turn fatal, so
// each input starts well after the previous one's errors.
inline void NextInput() {
    zaln::test::AdvanceTime(1000);
    zaln::test::TakeOutput();
}

// Splits a fuzz input into datagrams: each is a byte choosing the sender,
// a length byte (0xFF: two more length bytes, up to 1500) and the bytes,
// cut short at the input's end. deliver(choice, msg) gets each in a
// message over a buffer of the size received datagrams have.
template <typename Deliver>
void ForEachDatagram(const uint8_t *data, size_t size, Deliver deliver) {
    static std::vector<byte> buffer(NET_PACKET_BUFFER);
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t choice = data[at];
        size_t length = data[at + 1];
        at += 2;
        if (length == 0xFF && at + 2 <= size) {
            length = size_t(data[at] | (data[at + 1] << 8)) % 1500;
            at += 2;
        }
        if (length > size - at) length = size - at;
        msg_t msg;
        MSG_Setup(&msg, buffer.data(), static_cast<int>(buffer.size()));
        std::memcpy(buffer.data(), data + at, length);
        msg.length = static_cast<int>(length);
        at += length;
        deliver(choice, &msg);
    }
}

}  // namespace zaln::fuzz
