// Fuzzy weights: named trees of switches over inventory values, read from
// weight files, cached by file name, evaluated exactly or with random picks
// inside balance ranges, evolved and interbred for the game's tuning.
#include <cstring>

#include "botlib/bl_ai_local.h"

namespace {

// The cache owns the configurations in it and hands the same pointer to each caller asking for
// that name. A null slot is free.
weightConfig_t *weightFileList[MAX_WEIGHT_FILES];

bool Reloading() { return LibVar_ReadValue("bot_reloadcharacters") != 0; }

// Frees a whole chain: it loops over the siblings and recurses only into children, so the stack
// depth follows the nesting and not the number of cases.
void FreeSeparators(fuzzySeparator_t *fs) {
    while (fs) {
        fuzzySeparator_t *next = fs->next;
        FreeSeparators(fs->child);
        BotMem_Free(fs);
        fs = next;
    }
}

// The zeroed block matters: child and next start null and the weight at 0, which the parser and
// FreeSeparators rely on.
fuzzySeparator_t *NewSeparator() {
    return static_cast<fuzzySeparator_t *>(BotMem_Cleared(sizeof(fuzzySeparator_t)));
}

// A number, with a leading "-" read as zero.
bool ReadNumber(pcSource_t *source, float *value) {
    scriptToken_t token;
    if (!PC_NeedToken(source, &token)) return false;
    if (!std::strcmp(token.string, "-")) {
        PC_ReportWarning(source, "negative value set to zero");
        // The number after the minus must still be there and is consumed, so "-5" yields 0 and
        // parsing goes on behind it.
        if (!PC_NeedTokenType(source, TOKEN_NUMBER, 0, &token)) return false;
        *value = 0;
        return true;
    }
    if (token.type != TOKEN_NUMBER) {
        PC_ReportError(source, "invalid return value %s", token.string);
        return false;
    }
    *value = static_cast<float>(token.floatvalue);
    return true;
}

// "balance ( w , min , max ) ;" or "number ;".
bool ReadValue(pcSource_t *source, fuzzySeparator_t *fs) {
    if (PC_TryToken(source, "balance")) {
        fs->kind = WEIGHT_BALANCE;
        if (!PC_NeedString(source, "(")) return false;
        if (!ReadNumber(source, &fs->weight)) return false;
        if (!PC_NeedString(source, ",")) return false;
        if (!ReadNumber(source, &fs->minimum)) return false;
        if (!PC_NeedString(source, ",")) return false;
        if (!ReadNumber(source, &fs->maximum)) return false;
        if (!PC_NeedString(source, ")")) return false;
    } else {
        if (!ReadNumber(source, &fs->weight)) return false;
        // A plain number gets a range of zero width, so Draw returns exactly that number for it.
        fs->minimum = fs->weight;
        fs->maximum = fs->weight;
    }
    return PC_NeedString(source, ";");
}

// Declared ahead because ReadCaseContent and ReadSwitch call each other for nested switches.
fuzzySeparator_t *ReadSwitch(pcSource_t *source, int depth);

// The content of a case: "return" a value or "switch" a nested switch,
// optionally inside braces.
bool ReadCaseContent(pcSource_t *source, fuzzySeparator_t *fs, int depth) {
    const bool braced = PC_TryToken(source, "{");
    scriptToken_t token;
    if (!PC_NeedToken(source, &token)) return false;
    if (!std::strcmp(token.string, "return")) {
        if (!ReadValue(source, fs)) return false;
    } else if (!std::strcmp(token.string, "switch")) {
        fs->child = ReadSwitch(source, depth + 1);
        // Nothing is freed here: fs already hangs in the caller's chain, and the caller's failure
        // path releases it.
        if (!fs->child) return false;
    } else {
        PC_ReportError(source, "invalid name %s", token.string);
        return false;
    }
    return !braced || PC_NeedString(source, "}");
}

// Parses one switch into a chain of separators in file order, all testing the same inventory
// index. Returns null on failure, with everything built so far freed.
fuzzySeparator_t *ReadSwitch(pcSource_t *source, int depth) {
    // Bounds the recursion, so a deeply nested file gives an error instead of exhausting the
    // stack.
    if (depth > MAX_WEIGHT_NESTING) {
        PC_ReportError(source, "switches nested deeper than %d", MAX_WEIGHT_NESTING);
        return nullptr;
    }
    scriptToken_t token;
    if (!PC_NeedString(source, "(")) return nullptr;
    if (!PC_NeedTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) return nullptr;
    // The index is not range-checked here; the evaluators test it against MAX_INVENTORY before
    // each lookup.
    const int index = static_cast<int>(token.intvalue);
    if (!PC_NeedString(source, ")")) return nullptr;
    if (!PC_NeedString(source, "{")) return nullptr;

    fuzzySeparator_t *first = nullptr, *last = nullptr;
    bool hasDefault = false;
    auto fail = [&]() -> fuzzySeparator_t * {
        FreeSeparators(first);
        return nullptr;
    };
    for (;;) {
        if (!PC_NeedToken(source, &token)) return fail();
        if (!std::strcmp(token.string, "}")) break;
        int value;
        if (!std::strcmp(token.string, "case")) {
            if (!PC_NeedTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) return fail();
            value = static_cast<int>(token.intvalue);
        } else if (!std::strcmp(token.string, "default")) {
            if (hasDefault) {
                PC_ReportError(source, "switch already has a default");
                return fail();
            }
            hasDefault = true;
            value = WEIGHT_DEFAULT_VALUE;
        } else {
            PC_ReportError(source, "invalid name %s", token.string);
            return fail();
        }
        fuzzySeparator_t *fs = NewSeparator();
        fs->index = index;
        fs->value = value;
        // Linked before its content is parsed, so that fail() also frees this entry and any child
        // it has gained.
        if (last) last->next = fs; else first = fs;
        last = fs;
        if (!PC_NeedString(source, ":")) return fail();
        if (!ReadCaseContent(source, fs, depth)) return fail();
    }
    // A switch without a default gets one with weight 0 from the cleared block. So even an empty
    // switch yields a chain of one entry, and null can only mean failure.
    if (!hasDefault) {
        PC_ReportWarning(source, "switch without default");
        fuzzySeparator_t *fs = NewSeparator();
        fs->index = index;
        fs->value = WEIGHT_DEFAULT_VALUE;
        if (last) last->next = fs; else first = fs;
    }
    return first;
}

// One weight's body after its name: "switch" or "return", maybe braced.
fuzzySeparator_t *ReadWeightBody(pcSource_t *source) {
    const bool braced = PC_TryToken(source, "{");
    scriptToken_t token;
    if (!PC_NeedToken(source, &token)) return nullptr;
    fuzzySeparator_t *first = nullptr;
    if (!std::strcmp(token.string, "switch")) {
        first = ReadSwitch(source, 1);
    } else if (!std::strcmp(token.string, "return")) {
        // A bare return becomes a chain of one entry on index 0. Whatever inventory[0] holds,
        // EvaluateR ends at this entry's weight, so the evaluators need no special case.
        first = NewSeparator();
        first->index = 0;
        first->value = WEIGHT_DEFAULT_VALUE;
        if (!ReadValue(source, first)) {
            FreeSeparators(first);
            return nullptr;
        }
    } else {
        PC_ReportError(source, "invalid name %s", token.string);
        return nullptr;
    }
    // A null first has already failed and been reported, so the closing brace is only demanded
    // after a good body.
    if (first && braced && !PC_NeedString(source, "}")) {
        FreeSeparators(first);
        return nullptr;
    }
    return first;
}

// Takes the first entry whose value is above the inventory count, so a case is an exclusive upper
// bound and not an exact match. With "case 1", "case 5" and a default, a count of 0 picks the
// first, 1 to 4 the second, and 5 goes on to the default. Cases must therefore stand in ascending
// order in the file.
float EvaluateR(const int *inventory, const fuzzySeparator_t *fs) {
    for (;;) {
        // The index comes straight from the weight file, so an impossible one yields 0 instead of
        // a read outside the inventory.
        if (fs->index < 0 || fs->index >= MAX_INVENTORY) return 0;
        const int have = inventory[fs->index];
        if (have < fs->value) return fs->child ? EvaluateR(inventory, fs->child) : fs->weight;
        const fuzzySeparator_t *next = fs->next;
        // A count that reaches even the last entry's value still gets that entry's weight.
        if (!next) return fs->weight;
        if (have < next->value) return next->child ? EvaluateR(inventory, next->child) : next->weight;
        fs = next;
    }
}

// Maps the random value linearly onto the range: with 10 to 20, a random 0.25 gives 12.5.
float Draw(const fuzzySeparator_t *fs) { return fs->minimum + BotLib_Random() * (fs->maximum - fs->minimum); }

// Walks the chain by the same thresholds as EvaluateR, but a leaf of this chain picked by its
// threshold yields a Draw from its range.
float EvaluateRandomR(const int *inventory, const fuzzySeparator_t *fs) {
    for (;;) {
        if (fs->index < 0 || fs->index >= MAX_INVENTORY) return 0;
        const int have = inventory[fs->index];
        if (have < fs->value) return fs->child ? EvaluateRandomR(inventory, fs->child) : Draw(fs);
        const fuzzySeparator_t *next = fs->next;
        if (!next) return fs->weight;
        if (have < next->value) return next->child ? EvaluateR(inventory, next->child) : Draw(next);
        fs = next;
    }
}

// Mutates the balance leaves in place; plain returns keep their weight, and an entry with a child
// only passes the call down.
void EvolveR(fuzzySeparator_t *fs) {
    for (; fs; fs = fs->next) {
        if (fs->child) {
            EvolveR(fs->child);
        } else if (fs->kind == WEIGHT_BALANCE) {
            const float e = (fs->maximum - fs->minimum) * BotLib_CRandom();
            // The full step is taken only when the random value is below 0.01; otherwise half of
            // it. For a range of 10 to 20 and a BotLib_CRandom value of 0.5, e is 5 and the weight
            // usually moves by 2.5.
            if (BotLib_Random() < 0.01f) fs->weight += e; else fs->weight += e / 2;
            // The range is stretched to take in the moved weight instead of clamping it, so
            // repeated evolution can widen a range.
            if (fs->weight < fs->minimum) fs->minimum = fs->weight;
            else if (fs->weight > fs->maximum) fs->maximum = fs->weight;
        }
    }
}

// Walks three trees in step, with the shape of a deciding the path, and writes the mean of a and b
// into the balance leaves of c. Plain returns in c stay as they are. On a mismatch it stops with
// false, and leaves already written keep their new weights.
bool InterbreedR(const fuzzySeparator_t *a, const fuzzySeparator_t *b, fuzzySeparator_t *c) {
    for (;;) {
        if (a->child) {
            if (!b->child || !c->child) {
                blImport.Print(BPT_ERROR, "cannot interbreed weight configs, unequal child\n");
                return false;
            }
            if (!InterbreedR(a->child, b->child, c->child)) return false;
        } else if (a->kind == WEIGHT_BALANCE) {
            if (b->kind != WEIGHT_BALANCE || c->kind != WEIGHT_BALANCE) {
                blImport.Print(BPT_ERROR, "cannot interbreed weight configs, unequal balance\n");
                return false;
            }
            c->weight = (a->weight + b->weight) / 2;
            // c keeps its own range and only widens it: parents of 4 and 10 give 7, so a range of
            // 0 to 5 becomes 0 to 7.
            if (c->weight > c->maximum) c->maximum = c->weight;
            if (c->weight < c->minimum) c->minimum = c->weight;
        }
        // The end of a's chain ends the walk; further entries in b or c are not looked at.
        if (!a->next) return true;
        if (!b->next || !c->next) {
            blImport.Print(BPT_ERROR, "cannot interbreed weight configs, unequal next\n");
            return false;
        }
        a = a->next;
        b = b->next;
        c = c->next;
    }
}

}  // namespace

// Frees the configuration whatever its cached flag says, so it suits only the cache itself and
// unfinished loads. Other holders go through BotWeightConfigDrop.
void BotWeightConfigRelease(weightConfig_t *config) {
    if (!config) return;
    for (int i = 0; i < config->numweights; i++) {
        FreeSeparators(config->weights[i].first);
        BotMem_Free(config->weights[i].name);
    }
    BotMem_Free(config);
}

// Returns the shared cached configuration for a known name, or parses the file. With
// bot_reloadcharacters set the cache is neither searched nor filled, and each call returns a
// private copy that the caller must drop.
weightConfig_t *BotWeightConfigRead(const char *fileName) {
    // Read once, so the search and the store below agree; freeSlot is only valid when the search
    // ran.
    const bool reload = Reloading();
    int freeSlot = -1;
    if (!reload) {
        for (int i = 0; i < MAX_WEIGHT_FILES; i++) {
            weightConfig_t *c = weightFileList[i];
            if (!c) {
                if (freeSlot < 0) freeSlot = i;
            } else if (!std::strcmp(c->filename, fileName)) {
                return c;
            }
        }
        // Refuses before parsing, as a configuration that fits no slot would have no owner.
        if (freeSlot < 0) {
            blImport.Print(BPT_ERROR, "weightFileList was full trying to load %s\n", fileName);
            return nullptr;
        }
    }
    pcSource_t *source = PC_OpenSourceFile(fileName);
    if (!source) {
        blImport.Print(BPT_ERROR, "counldn't load %s\n", fileName);
        return nullptr;
    }
    // Starting from zero gives no weights and a clear cached flag, so fail() can release it at any
    // point.
    weightConfig_t *config = static_cast<weightConfig_t *>(BotMem_Cleared(sizeof(weightConfig_t)));
    Ko_strncpyz(config->filename, fileName, sizeof(config->filename));
    auto fail = [&]() -> weightConfig_t * {
        PC_SourceRelease(source);
        BotWeightConfigRelease(config);
        return nullptr;
    };
    scriptToken_t token;
    while (PC_ReadExpandedToken(source, &token)) {
        if (std::strcmp(token.string, "weight")) {
            PC_ReportError(source, "invalid name %s", token.string);
            return fail();
        }
        // The surplus is not an error: reading stops and the weights so far are kept.
        if (config->numweights >= MAX_WEIGHTS) {
            PC_ReportWarning(source, "too many fuzzy weights");
            break;
        }
        if (!PC_NeedTokenType(source, TOKEN_STRING, 0, &token)) return fail();
        Script_StripQuotes(token.string);
        // The body is read with its own token variables, so token still holds the weight's name
        // afterwards.
        fuzzySeparator_t *first = ReadWeightBody(source);
        if (!first) return fail();
        // The count goes up only once the body has parsed, so a release after a failure never
        // meets a half-filled entry.
        weight_t &w = config->weights[config->numweights++];
        // The name needs its own copy, because the next loop pass overwrites token.
        w.name = BotAI_CopyString(token.string);
        w.first = first;
    }
    PC_SourceRelease(source);
    blImport.Print(BPT_MESSAGE, "loaded %s\n", fileName);
    if (!reload) {
        config->cached = 1;
        weightFileList[freeSlot] = config;
    }
    return config;
}

// The result can go straight into the evaluators, which answer the -1 for an unknown name with 0.
int BotWeightLookup(const weightConfig_t *config, const char *name) {
    if (!config || !name) return -1;
    for (int i = 0; i < config->numweights; i++) {
        if (!std::strcmp(config->weights[i].name, name)) return i;
    }
    return -1;
}

float BotWeightEvaluate(const int *inventory, const weightConfig_t *config, int index) {
    if (!config || index < 0 || index >= config->numweights) return 0;
    return EvaluateR(inventory, config->weights[index].first);
}

float BotWeightEvaluateRandom(const int *inventory, const weightConfig_t *config, int index) {
    if (!config || index < 0 || index >= config->numweights) return 0;
    return EvaluateRandomR(inventory, config->weights[index].first);
}

// Changes the configuration itself, so if it is cached, every holder of the pointer sees the new
// weights.
void BotWeightConfigEvolve(weightConfig_t *config) {
    if (!config) return;
    for (int i = 0; i < config->numweights; i++) EvolveR(config->weights[i].first);
}

// Pairs the weights by position and not by name, so all three configurations should come from
// files with the same layout.
void BotWeightConfigsInterbreed(weightConfig_t *first, weightConfig_t *second, weightConfig_t *child) {
    if (!first || !second || !child) return;
    if (first->numweights != second->numweights || first->numweights != child->numweights) {
        blImport.Print(BPT_ERROR, "cannot interbreed weight configs, unequal numweights\n");
        return;
    }
    for (int i = 0; i < first->numweights; i++) {
        // The result is ignored on purpose of the loop: a mismatch in one weight does not keep the
        // others from being mixed.
        InterbreedR(first->weights[i].first, second->weights[i].first, child->weights[i].first);
    }
}

void BotWeightConfigDrop(weightConfig_t *config) {
    // A configuration the cache holds is shared; only a private one goes.
    if (config && !config->cached) BotWeightConfigRelease(config);
}

// Frees cached configurations even if a state still points at them, so the states must have
// dropped theirs first. Nulling the slots through the reference lets a later read start with an
// empty cache.
void BotWeightsShutdown() {
    for (weightConfig_t *&c : weightFileList) {
        BotWeightConfigRelease(c);
        c = nullptr;
    }
}
