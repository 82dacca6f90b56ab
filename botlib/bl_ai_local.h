// What the bot AI files share: fuzzy weight configurations, characters,
// chat, goals and weapons, and their places in the library's lifecycle.
#pragma once

#include "botlib/bl_local.h"
#include "common/flavour.h"

// Handles of each kind of AI state run from 1 to this.
inline constexpr int kBotLibMaxHandles = zaln::kBotLibMaxHandles;

// ---------------------------------------------------------------------------
// Fuzzy weights.

inline constexpr int MAX_WEIGHTS = 128;
inline constexpr int MAX_WEIGHT_FILES = 128;
inline constexpr int WEIGHT_DEFAULT_VALUE = 999999;
inline constexpr int WEIGHT_BALANCE = 1;
// Nested switches deeper than this are refused: reading and evaluating
// recurse once per level.
inline constexpr int MAX_WEIGHT_NESTING = 64;

struct fuzzySeparator_t {
    int index;
    int value;
    int kind;
    float weight;
    float minimum;
    float maximum;
    fuzzySeparator_t *child;
    fuzzySeparator_t *next;
};

struct weight_t {
    char *name;
    fuzzySeparator_t *first;
};

struct weightConfig_t {
    int numweights;
    weight_t weights[MAX_WEIGHTS];
    char filename[MAX_SCRIPT_PATH];
    // Set while the configuration sits in the cache: the cache owns it and
    // a drop leaves it alone, whatever the reload setting is now.
    int cached;
};

// Entries of a bot's inventory as the goal and weapon choices receive it
// from the game; a switch on any other number weighs 0.
inline constexpr int MAX_INVENTORY = 256;

weightConfig_t *BotWeightConfigRead(const char *fileName);
int BotWeightLookup(const weightConfig_t *config, const char *name);
float BotWeightEvaluate(const int *inventory, const weightConfig_t *config, int index);
float BotWeightEvaluateRandom(const int *inventory, const weightConfig_t *config, int index);
void BotWeightConfigEvolve(weightConfig_t *config);
void BotWeightConfigsInterbreed(weightConfig_t *first, weightConfig_t *second, weightConfig_t *child);
void BotWeightConfigDrop(weightConfig_t *config);
void BotWeightConfigRelease(weightConfig_t *config);
void BotWeightsShutdown();

// ---------------------------------------------------------------------------
// Script helpers of the readers.

// A copy of the text in library memory.
char *BotAI_CopyString(const char *text);
// Reads past the end of a block whose "{" was just read; false when the
// text ends first.
bool BotAI_SkipBraces(pcSource_t *source);

// ---------------------------------------------------------------------------
// Lifecycle of the families.

void BotCharacterShutdown();
void BotChatShutdown();
void BotGoalShutdown();
void BotWeaponShutdown();
void BotLevelItemsInit();
void BotAI_FillExports(botLibExports_t *exports);

// What the AI families call of the movement and the elementary actions.
void BotMoveStatesShutdown();
void BotMarkMoverModels();
int BotMoveAreaUnder(const float *origin, int ent);
void BotAct_Say(int client, const char *text);
void BotAct_SayTeam(int client, const char *text);
