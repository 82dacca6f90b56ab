// Skins: files that map a model's surface names to shaders and carry the
// names of a player's model parts and its scale, which the client game
// asks for. The table lives on the engine hunk for one registration cycle.
#include "renderer/tr_local.h"

#include <cstdio>
#include <cstring>

namespace {

// Size of the shared token buffer, terminator included, so a token holds at most 1023 characters.
constexpr int SKIN_TOKEN_SIZE = 1024;

// The index into this table is the handle given to callers. Slots below numSkins are filled, and
// slot 0 holds the default skin, so a returned 0 means both "failed" and "use the default".
skinRecord_t *skins[MAX_SKINS];
int numSkins;
// Each call of R_ParseCommaToken overwrites this buffer, so a caller must copy a token before it
// asks for the next one.
char commaToken[SKIN_TOKEN_SIZE];

template <class T>
T *HunkNew() {
    return static_cast<T *>(ri.hunkAlloc(static_cast<int>(sizeof(T)), 1));
}

// The lower-casing loop relies on the terminator left by the bounded copy. Only ASCII letters
// change.
void LowerCopy(char *destination, const char *source, int size) {
    Ko_strncpyz(destination, source, size);
    for (char *c = destination; *c; c++) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    }
}

bool EndsWith(const char *text, const char *suffix) {
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && !std::strcmp(text + n - m, suffix);
}

// A skin named for the lower and upper parts of a player stays valid
// without surfaces: its model parts are what callers ask it for.
bool IsPartSkin(const char *name) { return std::strstr(name, "loper") && std::strstr(name, "upper"); }

// A skin that fails this test keeps its slot, so registering the same name again gives 0 without
// reading the file a second time.
int HandleIfUsable(int handle) {
    const skinRecord_t *skin = skins[handle];
    return skin->numSurfaces > 0 || IsPartSkin(skin->name) ? handle : 0;
}

// Reads pairs of a name and a value from zero-terminated text. The name decides what the pair is,
// by substring and in the order tested below; a name that matches none of them is a surface. An
// empty token ends the whole parse, not just its line.
void ParseSkinText(skinRecord_t *skin, const char *text) {
    const char *cursor = text;
    for (;;) {
        const char *token = R_ParseCommaToken(&cursor);
        if (!token[0]) break;
        char first[MAX_QPATH];
        LowerCopy(first, token, sizeof(first));
        // The parser stops in front of a comma. If it stayed there, the next call would return an
        // empty token in place of the value.
        if (*cursor == ',') cursor++;
        // No value is read for a tag. With the comma skipped, the next token is the name on the
        // following line; text after a tag's comma would be taken for a name.
        if (std::strstr(first, "tag_")) continue;
        if (std::strstr(first, "md3_")) {
            // The key as written, not lower-cased.
            char key[MAX_QPATH];
            // Must come before the next parse, which reuses the buffer that token points into.
            Ko_strncpyz(key, token, sizeof(key));
            const char *model = R_ParseCommaToken(&cursor);
            // Checked only after the value has been read, so that a dropped part still leaves the
            // cursor at the next pair.
            if (skin->numModelParts >= MAX_SKIN_PARTS) continue;
            skinModelPart_t *part = HunkNew<skinModelPart_t>();
            Ko_strncpyz(part->key, key, sizeof(part->key));
            Ko_strncpyz(part->model, model, sizeof(part->model));
            skin->modelParts[skin->numModelParts++] = part;
            continue;
        }
        if (std::strstr(first, "playerscale")) {
            char value[MAX_QPATH];
            Ko_strncpyz(value, R_ParseCommaToken(&cursor), sizeof(value));
            // One number scales all three axes; text that is no number gives 0.
            const float scale = static_cast<float>(std::atof(value));
            skin->playerScale[0] = skin->playerScale[1] = skin->playerScale[2] = scale;
            continue;
        }
        char shaderName[MAX_QPATH];
        Ko_strncpyz(shaderName, R_ParseCommaToken(&cursor), sizeof(shaderName));
        if (skin->numSurfaces >= MAX_SKIN_SURFACES) continue;
        skinSurfaceEntry_t *entry = HunkNew<skinSurfaceEntry_t>();
        // The stored name is the lower-cased one, and R_SkinSurfaceShader compares exactly, so it
        // has to be asked with lower-case surface names.
        Ko_strncpyz(entry->name, first, sizeof(entry->name));
        entry->shader = R_FindModelShader(shaderName);
        skin->surfaces[skin->numSurfaces++] = entry;
    }
}

}  // namespace

// Returns the next token in the shared buffer and moves the caller's cursor just past it, leaving
// a following comma unread. The result is never null: it is empty for null input, at the end of
// the text and for an overlong token.
const char *R_ParseCommaToken(const char **text) {
    commaToken[0] = '\0';
    if (!text || !*text) return commaToken;
    const char *p = *text;
    // Blanks and comments may follow each other in any order, so skipping restarts after each
    // comment until something else is found.
    for (;;) {
        while (*p && static_cast<unsigned char>(*p) < '!') p++;
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n') p++;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) p++;
            // An unclosed comment runs to the end of the text; stepping two further would pass the
            // terminator.
            if (*p) p += 2;
            continue;
        }
        break;
    }
    if (!*p) {
        *text = p;
        return commaToken;
    }
    int length = 0;
    bool tooLong = false;
    // Characters that don't fit are still consumed, so the cursor ends up behind the whole token.
    auto append = [&](char c) {
        if (length < SKIN_TOKEN_SIZE - 1) commaToken[length++] = c;
        else tooLong = true;
    };
    // Inside quotes, blanks and commas belong to the token. There is no escape for a quote.
    if (*p == '"') {
        p++;
        while (*p && *p != '"') append(*p++);
        if (*p == '"') p++;
    } else {
        while (*p && static_cast<unsigned char>(*p) > ' ' && *p != ',') append(*p++);
    }
    // An overlong token becomes empty instead of being cut, since a cut name could match something
    // else.
    commaToken[tooLong ? 0 : length] = '\0';
    *text = p;
    return commaToken;
}

// Has to run before any lookup, because R_SkinForHandle falls back to slot 0. Setting the count to
// 1 forgets all earlier skins.
void R_CreateDefaultSkin() {
    numSkins = 1;
    skinRecord_t *skin = HunkNew<skinRecord_t>();
    Ko_strncpyz(skin->name, "<default skin>", sizeof(skin->name));
    skinSurfaceEntry_t *entry = HunkNew<skinSurfaceEntry_t>();
    entry->shader = tr.defaultShader;
    skin->surfaces[0] = entry;
    skin->numSurfaces = 1;
    skins[0] = skin;
}

skinRecord_t *R_SkinForHandle(int handle) {
    if (handle < 1 || handle >= numSkins) return skins[0];
    return skins[handle];
}

int R_SkinCount() { return numSkins; }

int RE_RegisterSkin(const char *name) {
    if (!name || !name[0]) {
        ri.printMessage(PRINT_ALL, "Empty name passed to RE_RegisterSkin\n");
        return 0;
    }
    // A longer name would be cut when stored, and the search below could then never find it again.
    if (std::strlen(name) >= static_cast<size_t>(MAX_QPATH)) {
        ri.printMessage(PRINT_ALL, "Skin name exceeds MAX_QPATH\n");
        return 0;
    }
    // Starts at 1, so the default skin can't be had by its name.
    for (int handle = 1; handle < numSkins; handle++) {
        if (!Ko_strcmpnocase(skins[handle]->name, name)) return HandleIfUsable(handle);
    }
    if (numSkins == MAX_SKINS) {
        ri.printMessage(PRINT_WARNING, "WARNING: RE_RegisterSkin( '%s' ) MAX_SKINS hit\n", name);
        return 0;
    }
    R_FlushCommands();

    // Any other name is taken as a shader, wrapped in a skin with a single surface. The test is
    // case-sensitive, unlike the search above.
    if (!EndsWith(name, ".skin")) {
        skinRecord_t *skin = HunkNew<skinRecord_t>();
        Ko_strncpyz(skin->name, name, sizeof(skin->name));
        skinSurfaceEntry_t *entry = HunkNew<skinSurfaceEntry_t>();
        entry->shader = R_FindModelShader(name);
        skin->surfaces[0] = entry;
        skin->numSurfaces = 1;
        skins[numSkins] = skin;
        return numSkins++;
    }

    void *text = nullptr;
    ri.fileRead(name, &text);
    // An unreadable file takes no slot, so a later call tries to read it again.
    if (!text) return 0;
    skinRecord_t *skin = HunkNew<skinRecord_t>();
    Ko_strncpyz(skin->name, name, sizeof(skin->name));
    const int handle = numSkins++;
    // The slot must be filled before HandleIfUsable looks the skin up by its handle.
    skins[handle] = skin;
    ParseSkinText(skin, static_cast<const char *>(text));
    ri.fileFree(text);
    return HandleIfUsable(handle);
}

// The buffer must hold MAX_QPATH bytes and is written only when the result is 1. A bad handle
// queries the default skin. A scale of 1.1 is answered as "1.10 1.10 1.10".
int RE_QuerySkinModel(int handle, const char *key, char *buffer64) {
    const skinRecord_t *skin = R_SkinForHandle(handle);
    if (!Ko_strcmpnocase(key, "playerscale")) {
        std::snprintf(buffer64, MAX_QPATH, "%.2f %.2f %.2f", skin->playerScale[0], skin->playerScale[1],
                      skin->playerScale[2]);
        return 1;
    }
    for (int i = 0; i < skin->numModelParts; i++) {
        if (!Ko_strcmpnocase(skin->modelParts[i]->key, key)) {
            Ko_strncpyz(buffer64, skin->modelParts[i]->model, MAX_QPATH);
            return 1;
        }
    }
    return 0;
}

shaderRecord_t *R_SkinSurfaceShader(const skinRecord_t *skin, const char *surfaceName, int renderFlags, bool warn) {
    shaderRecord_t *shader = tr.defaultShader;
    bool found = false;
    // The single-player program draws blinking eyelids as surfaces of their
    // own and never looks for "_b" skin surfaces.
    if (!zaln::kIsSinglePlayer && (renderFlags & RENDERFLAG_WRAP_FRAMES)) {
        // Two extra bytes make room for the suffix: "head" is first looked up as "head_b", then as
        // "head".
        char alternate[MAX_QPATH + 2];
        std::snprintf(alternate, sizeof(alternate), "%s_b", surfaceName);
        for (int i = 0; i < skin->numSurfaces; i++) {
            if (!std::strcmp(skin->surfaces[i]->name, alternate)) {
                shader = skin->surfaces[i]->shader;
                found = true;
                break;
            }
        }
    }
    // A matching alternate ends the search even if its shader is the default one.
    if (!found) {
        for (int i = 0; i < skin->numSurfaces; i++) {
            if (!std::strcmp(skin->surfaces[i]->name, surfaceName)) {
                shader = skin->surfaces[i]->shader;
                break;
            }
        }
    }
    if (warn) {
        // The first message covers a surface without an entry, the second an entry whose shader
        // exists only as a default.
        if (shader == tr.defaultShader) {
            ri.printMessage(PRINT_DEVELOPER, "WARNING: no shader for surface %s in skin %s\n", surfaceName,
                            skin->name);
        } else if (R_ShaderIsDefault(shader)) {
            ri.printMessage(PRINT_DEVELOPER, "WARNING: shader %s in skin %s not found\n", shader->name, skin->name);
        }
    }
    return shader;
}

int RE_ModelSurfaceShader(int, int) {
    // Only a world's inline brush models have surfaces of their own, and no
    // world is loaded yet: every model answers "none".
    return 0;
}

void R_ListSkins_f() {
    ri.printMessage(PRINT_ALL, "------------------\n");
    for (int i = 0; i < numSkins; i++) {
        const skinRecord_t *skin = skins[i];
        ri.printMessage(PRINT_ALL, "%3i:%s\n", i, skin->name);
        for (int j = 0; j < skin->numSurfaces; j++) {
            ri.printMessage(PRINT_ALL, "       %s = %s\n", skin->surfaces[j]->name, skin->surfaces[j]->shader->name);
        }
    }
    ri.printMessage(PRINT_ALL, "------------------\n");
}
