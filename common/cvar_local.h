// Console variables: what only the core's own files (and their tests) use.
#pragma once

#include "common/cvar.h"

// Formats the archived-configuration line of one saved cvar into line (size
// bytes): "seta <name> \"<value>\"\n" with the pending latched value when one
// exists. The value is written so that the command buffer and the tokenizer
// read it back as exactly one token, and the line always ends with its
// closing quote and newline. Returns the length, or 0 when the cvar cannot be
// written (a name that no command line can spell, or one too long to fit).
int Cvar_FormatSavedLine(const cvarEntry_t *cvar, char *line, int size);
