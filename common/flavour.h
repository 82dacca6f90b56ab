// The program flavour (multiplayer, single-player, dedicated server) and the
// limits that differ between them. The flavour is fixed at compile time by
// ZALN_FLAVOUR_SP or ZALN_FLAVOUR_DED; the multiplayer build defines neither.
#pragma once

namespace zaln {

enum class Flavour { Multiplayer, SinglePlayer, Dedicated };

#if defined(ZALN_FLAVOUR_SP)
inline constexpr Flavour kFlavour = Flavour::SinglePlayer;
#elif defined(ZALN_FLAVOUR_DED)
inline constexpr Flavour kFlavour = Flavour::Dedicated;
#else
inline constexpr Flavour kFlavour = Flavour::Multiplayer;
#endif

struct FlavourLimits {
    const char *versionString;     // the engine's version text
    const char *archivedConfig;    // the configuration file written back
    const char *hunkMegsDefault;   // default of com_hunkMegs
    int hunkMegsMinimum;           // smallest hunk of a program that is not a dedicated server
    const char *dedicatedDefault;  // default of dedicated
    const char *moduleInfix;       // between module name and processor word
    int hitchWarningMs;            // dedicated frames longer than this warn
    bool hitchWarningCapped;       // no warning for frames of 500000 ms and more
    bool hasTaggedMainZone;        // zone memory; without it, zone blocks come from the heap
    bool maxfpsLatched;            // com_maxfps changes only at the next start
};

inline constexpr FlavourLimits kFlavourLimits[] = {
    // Multiplayer
    {"ZALN-MP 0.99b (1.41b)", "kestconfig_mp.cfg", "56", 42, "0", "_mp_", 500, true, true, true},
    // Single-player
    {"ZALN-SP 0.99b (1.41)", "kestconfig.cfg", "72", 54, "0", "", 500, false, false, false},
    // Dedicated
    {"ZALN-MP 0.99b (1.41b)", "kestconfig_mp.cfg", "56", 42, "2", "_mp_", 500, true, true, true},
};

inline constexpr const FlavourLimits &kLimits = kFlavourLimits[static_cast<int>(kFlavour)];

inline constexpr bool kIsSinglePlayer = kFlavour == Flavour::SinglePlayer;
inline constexpr bool kIsDedicated = kFlavour == Flavour::Dedicated;

// Handles the bot library hands out per kind of AI state (characters, chat,
// goal, movement and weapon states, weight configurations): 1 to this count.
inline constexpr int kBotLibMaxHandles = kIsSinglePlayer ? 128 : 64;

}  // namespace zaln
