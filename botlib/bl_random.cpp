// The library's random draws, from the engine's own generator.
#include "botlib/bl_local.h"

namespace {
int botRandomSeed = 0x2f6b1d35;
int (*botRandomSource)() = nullptr;
}  // namespace

float BotLib_Random() {
    // The mask keeps value within 0 to 32767, so both 0.0 and 1.0 can come out.
    const int value = botRandomSource ? botRandomSource() & 0x7fff
                                      : static_cast<int>(Math_RandomFromSeed(&botRandomSeed) * 32768.0f) & 0x7fff;
    return static_cast<float>(value) / 32767.0f;
}

// Spans -1.0 to 1.0.
float BotLib_CRandom() { return 2.0f * (BotLib_Random() - 0.5f); }

// A null source brings back the seeded generator.
void BotLib_SetRandomSource(int (*source)()) { botRandomSource = source; }
