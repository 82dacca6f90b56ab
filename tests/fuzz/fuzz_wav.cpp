// The WAV loader on arbitrary files: the header reader, the resampler, the
// pool and both storage kinds must never read out of range, leak or hang,
// and whatever loads must play through the mixer.
#include <cstdint>
#include <string>

#include "tests/sound/sound_fixture.h"

using namespace zaln::test::sound;

namespace {
std::filesystem::path base;
sfx_t *entry;
int handle;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    base = StartSound("zaln-fuzz-wav", " +set com_soundMegs 4");
    WriteGameFile(base, "sound/fuzz.wav", {});
    entry = S_FindName("sound/fuzz.wav");
    handle = static_cast<int>(entry - snd_sfx);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The last byte, when there is one, picks the storage kind.
    WriteGameFile(base, "sound/fuzz.wav", std::vector<uint8_t>(data, data + size));
    entry->compressWish = size > 0 && (data[size - 1] & 1);
    try {
        entry->loadTried = 0;
        const int ok = S_LoadSoundFile(entry);
        entry->loadFailed = !ok;
        entry->loadTried = 1;
        if (ok) {
            S_StartLocalSound(handle, 6);
            static int readFrame;
            readFrame = (readFrame + 3000) % RingFrames();   // a long run stays in range
            Frame(readFrame, 20);
        }
    } catch (const zaln::EngineError &) {
    }
    zaln::test::TakeOutput();
    return 0;
}
