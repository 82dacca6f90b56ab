// The bot library's script lexer over arbitrary bytes, under every set of
// script flags (the first byte). No read may run past the text, loop
// without end or produce a token that does not fit its record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "botlib/bl_local.h"
#include "tests/botlib/fake_imports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    zaln::test::FakeBotImports imports;
    BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
    const int flags = data[0] & 31;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const int length = static_cast<int>(size - 1);

    scriptText_t *script = Script_LoadMemory(text, length, "fuzz");
    Script_SetFlags(script, flags);
    scriptToken_t token;
    size_t reads = 0;
    while (Script_ReadToken(script, &token)) {
        if (std::strlen(token.string) >= static_cast<size_t>(MAX_TOKEN)) __builtin_trap();
        if (script->position < script->text || script->position > script->end) __builtin_trap();
        // Every token consumes at least one character.
        if (++reads > size) __builtin_trap();
    }
    // The same text as a file: comments stripped before reading.
    imports.files["fuzz.txt"] = std::string(text, static_cast<size_t>(length));
    Script_Free(script);
    script = Script_LoadFile("fuzz.txt");
    if (!script) __builtin_trap();
    Script_SetFlags(script, flags);
    reads = 0;
    while (Script_ReadToken(script, &token)) {
        if (++reads > size) __builtin_trap();
    }
    // A reader that expects a kind of token only reads and reports.
    Script_NeedTokenType(script, TOKEN_NUMBER, NUMBER_HEX | NUMBER_LONG, &token);
    Script_NeedTokenType(script, TOKEN_PUNCTUATION, P_SEMICOLON, &token);
    Script_Free(script);
    if (imports.ZoneBlocks() != 0 || imports.badFrees != 0) __builtin_trap();
    return 0;
}
