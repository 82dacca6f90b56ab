// Streams from arbitrary files: opening a music track and a positional
// stream and pumping them frame after frame must never read out of range,
// divide by zero or loop for ever.
#include <cstdint>
#include <string>

#include "tests/sound/sound_fixture.h"

using namespace zaln::test::sound;

namespace {
std::filesystem::path base;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    base = StartSound("zaln-fuzz-wav-stream");
    connectionState = CONN_ACTIVE;
    Cvar_Set2("s_musicvolume", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    WriteGameFile(base, "music/fuzz.wav", std::vector<uint8_t>(data, data + size));
    static int readFrame;
    try {
        S_StartBackgroundTrack("music/fuzz", "music/fuzz");
        S_StartStreamingSound("music/fuzz.wav", nullptr, 7, 1, 1);
        for (int i = 0; i < 4; i++) {
            readFrame = (readFrame + 5000) % RingFrames();   // a long run stays in range
            Frame(readFrame, 30);
        }
        S_HaltAllSounds();
        Frame(readFrame, 1);
    } catch (const zaln::EngineError &) {
    }
    zaln::test::TakeOutput();
    return 0;
}
