// The script precompiler: reads a script as a C preprocessor would, with
// directives, conditional blocks, defines with parameters, stringizing and
// merging, string joining, global defines and the source handles through
// which game modules read scripts.
#include <cfloat>
#include <cstring>

#include "botlib/bl_local.h"

namespace {

// The mark put behind a define's expansion in the pending tokens: reading
// it ends that define's expansion. Never handed to a reader.
constexpr int TOKEN_EXPANSION_END = -1;

// Linked through next with the newest first. The list owns these defines; sources only get copies,
// so dropping the list leaves open sources intact.
pcDefine_t *globalDefines = nullptr;
// Slot 0 stays empty, because handle 0 is the answer for a failed open.
pcSource_t *sourceHandles[PC_MAX_SOURCE_HANDLES];

// The subtype is a punctuation number only for punctuation tokens; merged names and strings keep
// their length there, so the type has to be tested as well.
bool IsPunctuation(const scriptToken_t *t, int number) {
    return t->type == TOKEN_PUNCTUATION && t->subtype == number;
}

// Weights each character by its position, so "ab" (23303) and "ba" (23302) differ before folding.
// For "a" the sum is 97 * 119 = 11543, and 11543 ^ 11 ^ 0 gives 11548, which is then masked.
int NameHash(const char *name) {
    int hash = 0;
    for (int i = 0; name[i]; i++) hash += static_cast<unsigned char>(name[i]) * (119 + i);
    hash = hash ^ (hash >> 10) ^ (hash >> 20);
    // The mask yields a valid bucket only while PC_DEFINE_HASH_SIZE is a power of two.
    return hash & (PC_DEFINE_HASH_SIZE - 1);
}

// Shared end of PC_ReportError and PC_ReportWarning. The place named is the script on top of the
// stack, so a message raised inside an include points at the included file and its line. Text
// beyond 1023 characters is cut.
void Report(pcSource_t *source, int kind, const char *format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    const scriptText_t *top = source->scriptstack;
    blImport.Print(kind, "file %s, line %d: %s\n", top ? top->name : source->filename, top ? top->line : 0,
                   text);
}

// ---------------------------------------------------------------------------
// Defines.

pcDefine_t *NewDefine(const char *name) {
    const size_t length = std::strlen(name);
    // The name lives in the same block, right behind the struct, so a single free releases both.
    // Clearing the block gives a define with no parameters, an empty body and no links.
    pcDefine_t *d = static_cast<pcDefine_t *>(BotMem_Cleared(static_cast<int>(sizeof(pcDefine_t) + length + 1)));
    if (!d) Com_RaiseError(ERRLVL_FATAL, "out of token space\n");
    d->name = reinterpret_cast<char *>(d + 1);
    std::memcpy(d->name, name, length + 1);
    return d;
}

// The define must already be unlinked from its hash chain or global list, since nothing here
// repairs those links. The name goes with the struct's own block.
void FreeDefine(pcDefine_t *define) {
    PC_FreeTokenList(define->parms);
    PC_FreeTokenList(define->tokens);
    BotMem_Free(define);
}

scriptToken_t *CopyTokenList(const scriptToken_t *list) {
    // The tail points at the link to fill next, which spares a special case for the first token.
    // An empty list gives null.
    scriptToken_t *first = nullptr, **tail = &first;
    for (const scriptToken_t *t = list; t; t = t->next) {
        *tail = PC_CopyToken(t);
        tail = &(*tail)->next;
    }
    return first;
}

// A deep copy: a source can undefine or free its own define without touching the tokens of the
// global one. The link fields stay null from NewDefine.
pcDefine_t *CopyDefine(const pcDefine_t *define) {
    pcDefine_t *d = NewDefine(define->name);
    d->numparms = define->numparms;
    d->parms = CopyTokenList(define->parms);
    d->tokens = CopyTokenList(define->tokens);
    return d;
}

// Goes to the front of its chain. Duplicates are not looked for here; the callers first skip or
// remove a define of the same name.
void AddDefineToHash(pcSource_t *source, pcDefine_t *define) {
    const int hash = NameHash(define->name);
    define->hashnext = source->definehash[hash];
    source->definehash[hash] = define;
}

// Takes the define out of the table; an expansion still being read forgets
// it, so its address can be reused safely.
void RemoveDefine(pcSource_t *source, pcDefine_t *define) {
    pcDefine_t **link = &source->definehash[NameHash(define->name)];
    while (*link && *link != define) link = &(*link)->hashnext;
    // The link is either the bucket itself or the hashnext of the define before, so the first
    // entry needs no special case. If the define is not in the chain, nothing is unlinked.
    if (*link) *link = define->hashnext;
    for (int i = 0; i < source->numExpanding; i++) {
        // The entry is blanked rather than taken out, because each entry pairs with one end mark
        // among the pending tokens. Shrinking the list here would make the later marks end the
        // wrong expansions.
        if (source->expanding[i] == define) source->expanding[i] = nullptr;
    }
    FreeDefine(define);
}

// Every global define, the newest of each name, is copied into the source.
void InheritGlobalDefines(pcSource_t *source) {
    for (const pcDefine_t *d = globalDefines; d; d = d->next) {
        // The global list runs from newest to oldest, so a name already found in the source came
        // from a newer define and the older one is passed over.
        if (PC_FindDefine(source, d->name)) continue;
        AddDefineToHash(source, CopyDefine(d));
    }
}

// Gives the zero-based position of the parameter, which is also the index of its argument list
// during expansion, or -1 when the name is not a parameter.
int FindParm(const pcDefine_t *define, const char *name) {
    int i = 0;
    for (const scriptToken_t *p = define->parms; p; p = p->next, i++) {
        if (!std::strcmp(p->string, name)) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Conditions.

void RemoveConditionsOf(pcSource_t *source, const scriptText_t *script) {
    // The script must still be on top of the stack: PC_PopCondition refuses to pop a condition of
    // any other script, and this loop would then never end.
    while (source->conditions && source->conditions->script == script) {
        PC_ReportWarning(source, "missing #endif");
        int type, skip;
        PC_PopCondition(source, &type, &skip);
    }
}

// ---------------------------------------------------------------------------
// Directives.

int DirIfDef(pcSource_t *source, int type) {
    // Serves both #ifdef and #ifndef. The condition is pushed even inside a skipped block, so that
    // the matching #endif has something to pop.
    scriptToken_t token;
    const char *word = type == COND_IFDEF ? "#ifdef" : "#ifndef";
    if (!PC_ReadLineToken(source, &token)) {
        PC_ReportError(source, "%s without name", word);
        return 0;
    }
    if (token.type != TOKEN_NAME) {
        // Put back so that the token is still there for the next read; only the directive itself
        // has failed.
        PC_UnreadSourceToken(source, &token);
        PC_ReportError(source, "expected name after %s, found %s", word, token.string);
        return 0;
    }
    const bool defined = PC_FindDefine(source, token.string) != nullptr;
    // The last argument says whether to skip: #ifdef skips when the name is missing, #ifndef when
    // it exists.
    PC_PushCondition(source, type, type == COND_IFDEF ? !defined : defined);
    return 1;
}

int DirIfdef(pcSource_t *source) { return DirIfDef(source, COND_IFDEF); }
int DirIfndef(pcSource_t *source) { return DirIfDef(source, COND_IFNDEF); }

// Swaps the open condition for its opposite. Popping takes the old skip out of the source's count
// and pushing adds the new one, so an #else inside a skipped outer block stays skipped through the
// outer block's share of the count.
int DirElse(pcSource_t *source) {
    int type, skip;
    PC_PopCondition(source, &type, &skip);
    // Type 0 means that this file has no open condition; one opened by the including file does not
    // count.
    if (!type) {
        PC_ReportError(source, "misplaced #else");
        return 0;
    }
    // The type pushed below is COND_ELSE, which is how a second #else for the same block is
    // recognised.
    if (type == COND_ELSE) {
        PC_ReportError(source, "#else after #else");
        return 0;
    }
    PC_PushCondition(source, COND_ELSE, !skip);
    return 1;
}

int DirEndif(pcSource_t *source) {
    int type, skip;
    // The pop does the real work: it takes the block's skip off the source's count, so reading
    // resumes once no outer block is skipping.
    PC_PopCondition(source, &type, &skip);
    if (!type) {
        PC_ReportError(source, "misplaced #endif");
        return 0;
    }
    return 1;
}

// Every run of slashes or backslashes becomes one '/', the engine's
// separator.
void NormalisePath(char *path) {
    // Works in place, since the output never grows past the input: "a\\\\b//c" becomes "a/b/c".
    char *out = path;
    for (const char *in = path; *in;) {
        if (*in == '/' || *in == '\\') {
            *out++ = '/';
            while (*in == '/' || *in == '\\') in++;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

// Reads the next token of a directive from the directive's own file. A file
// that ends (or stops at a bad token) in the middle of the directive is
// dropped from the stack by the read; what follows belongs to the file that
// included it, so it is put back and the directive is cut short. Otherwise
// an include could be read again and again from a parent that has already
// passed it.
int ReadDirectiveToken(pcSource_t *source, const scriptText_t *owner, scriptToken_t *token) {
    // On a failed read the stack may have changed or not: the last script of a source is never
    // dropped. Callers that go on after a failure therefore compare the stack with the owner
    // themselves.
    if (!PC_ReadSourceToken(source, token)) return 0;
    if (source->scriptstack != owner) {
        PC_UnreadSourceToken(source, token);
        return 0;
    }
    return 1;
}

int DirInclude(pcSource_t *source) {
    // Answers success without reading the rest of the line; ReadUnjoined throws those tokens away
    // while the block is skipped.
    if (source->skip > 0) return 1;
    scriptToken_t token;
    char path[MAX_SCRIPT_NAME];
    // Taken before the first read, because a read can drop a finished file from the stack.
    const scriptText_t *owner = source->scriptstack;
    if (!ReadDirectiveToken(source, owner, &token)) {
        PC_ReportError(source, "#include without file name");
        return 0;
    }
    // The token belongs to a later line, so it is put back as ordinary text and not taken for a
    // file name.
    if (token.linescrossed > 0) {
        PC_UnreadSourceToken(source, &token);
        PC_ReportError(source, "#include without file name");
        return 0;
    }
    scriptText_t *script = nullptr;
    if (token.type == TOKEN_STRING) {
        Script_StripQuotes(token.string);
        NormalisePath(token.string);
        Ko_strncpyz(path, token.string, sizeof(path));
        // The copy above may have been cut, so the length of the full text is what decides; a cut
        // name could otherwise open a different file.
        if (std::strlen(token.string) >= sizeof(path)) {
            PC_ReportError(source, "#include path longer than %d characters", MAX_SCRIPT_NAME - 1);
            return 0;
        }
        // Each file being read is on this stack, so a match means the file would include itself,
        // directly or through others. Case is ignored in the comparison. The include is reported
        // and dropped, but reading goes on.
        for (const scriptText_t *s = source->scriptstack; s; s = s->next) {
            if (!Ko_strcmpnocase(s->name, path)) {
                PC_ReportError(source, "%s recursively included", path);
                return 1;
            }
        }
        script = Script_LoadFile(path);
        // A quoted name is tried as written first, and only then behind the include path.
        if (!script && source->includepath[0]) {
            char withPath[2 * MAX_SCRIPT_NAME];
            std::snprintf(withPath, sizeof(withPath), "%s%s", source->includepath, path);
            // The joined path is measured before loading. One that does not fit a script name is
            // treated as not found instead of being opened in a shortened form.
            if (std::strlen(withPath) < MAX_SCRIPT_NAME) script = Script_LoadFile(withPath);
        }
    } else if (IsPunctuation(&token, P_LOGIC_LESS)) {
        // The name between the angle brackets arrives as separate tokens and is glued together
        // without blanks: a, /, b, . and h add "a/b.h" to the include path. Unlike a quoted name,
        // it is not tried without that path.
        std::string joined = source->includepath;
        for (;;) {
            if (!ReadDirectiveToken(source, owner, &token)) {
                PC_ReportWarning(source, "#include missing trailing >");
                // If the file has been dropped from the stack, the directive is abandoned. If it
                // is the source's last file, the stack is unchanged and the name gathered so far
                // is still tried.
                if (source->scriptstack != owner) return 0;
                break;
            }
            if (token.linescrossed > 0) {
                // The line ended before the '>'. The token of the next line goes back, and the
                // name gathered so far is used after the warning.
                PC_UnreadSourceToken(source, &token);
                PC_ReportWarning(source, "#include missing trailing >");
                break;
            }
            if (IsPunctuation(&token, P_LOGIC_GREATER)) break;
            joined += token.string;
            // A path that no longer fits is an error, never a cut.
            if (joined.size() >= sizeof(path)) {
                PC_ReportError(source, "#include path longer than %d characters", MAX_SCRIPT_NAME - 1);
                return 0;
            }
        }
        // Nothing was added to the include path, so there is no file name to load.
        if (joined.size() == std::strlen(source->includepath)) {
            PC_ReportError(source, "#include without file name between < >");
            return 0;
        }
        Ko_strncpyz(path, joined.c_str(), sizeof(path));
        // Normalised before the comparison below, so that a different slash style does not hide a
        // recursive include.
        NormalisePath(path);
        for (const scriptText_t *s = source->scriptstack; s; s = s->next) {
            if (!Ko_strcmpnocase(s->name, path)) {
                PC_ReportError(source, "%s recursively included", path);
                return 1;
            }
        }
        script = Script_LoadFile(path);
    } else {
        PC_ReportError(source, "#include without file name");
        return 0;
    }
    if (!script) {
        PC_ReportError(source, "file %s not found", path);
        return 0;
    }
    // The new script goes on top and is read next. When it ends, PC_ReadSourceToken frees it and
    // the including file continues where it stopped.
    script->next = source->scriptstack;
    source->scriptstack = script;
    return 1;
}

// Reads the name, an optional parameter list and the body, all from one logical line through
// PC_ReadLineToken. Those reads are raw, so other defines named in the body are expanded only when
// this one is used. In a skipped block nothing is defined.
int DirDefine(pcSource_t *source) {
    if (source->skip > 0) return 1;
    scriptToken_t token;
    if (!PC_ReadLineToken(source, &token)) {
        PC_ReportError(source, "#define without name");
        return 0;
    }
    if (token.type != TOKEN_NAME) {
        PC_UnreadSourceToken(source, &token);
        PC_ReportError(source, "expected name after #define, found %s", token.string);
        return 0;
    }
    // The old define leaves the table first, so that a name is held only once.
    if (pcDefine_t *old = PC_FindDefine(source, token.string)) {
        PC_ReportWarning(source, "redefinition of %s", token.string);
        RemoveDefine(source, old);
    }
    pcDefine_t *define = NewDefine(token.string);
    // Entered before the parameters and body are read, so a define whose line turns out wrong
    // further on stays in the table with what was read up to there.
    AddDefineToHash(source, define);
    // A name alone on its line is a valid define with an empty body.
    if (!PC_ReadLineToken(source, &token)) return 1;

    // A '(' right after the name, with no blank between, opens the
    // parameter list; after a blank it begins the body.
    if (IsPunctuation(&token, P_PARENTHESESOPEN) && token.whitespaceStart == token.whitespaceEnd) {
        // Points at the link to fill next, which keeps the parameters in written order; FindParm's
        // positions depend on that order.
        scriptToken_t **lastParm = &define->parms;
        if (!PC_ReadLineToken(source, &token)) {
            PC_ReportError(source, "expected define parameter");
            return 0;
        }
        if (!IsPunctuation(&token, P_PARENTHESESCLOSE)) {
            // Not an empty list, so the token goes back and the loop can start each round by
            // reading a parameter.
            PC_UnreadSourceToken(source, &token);
            for (;;) {
                if (!PC_ReadLineToken(source, &token)) {
                    PC_ReportError(source, "expected define parameter");
                    return 0;
                }
                if (token.type != TOKEN_NAME) {
                    PC_ReportError(source, "invalid define parameter");
                    return 0;
                }
                // Two parameters of one name would leave the second unreachable, since FindParm
                // answers with the first match.
                if (FindParm(define, token.string) >= 0) {
                    PC_ReportError(source, "two the same define parameters");
                    return 0;
                }
                *lastParm = PC_CopyToken(&token);
                (*lastParm)->next = nullptr;
                lastParm = &(*lastParm)->next;
                define->numparms++;
                if (!PC_ReadLineToken(source, &token)) {
                    PC_ReportError(source, "define parameters not terminated");
                    return 0;
                }
                if (IsPunctuation(&token, P_PARENTHESESCLOSE)) break;
                if (!IsPunctuation(&token, P_COMMA)) {
                    PC_ReportError(source, "define not terminated");
                    return 0;
                }
            }
        }
        // Parameters but no body: each use expands to nothing.
        if (!PC_ReadLineToken(source, &token)) return 1;
    }

    // From here the token already holds the first one of the body, which is why the loop below
    // reads at its end.
    scriptToken_t **last = &define->tokens;
    do {
        // The define's own name is left out of its body. The continue jumps to the loop's
        // condition, which reads the next token, so the rest of the body is still kept.
        if (token.type == TOKEN_NAME && !std::strcmp(token.string, define->name)) {
            PC_ReportError(source, "recursive define (removed recursion)");
            continue;
        }
        *last = PC_CopyToken(&token);
        (*last)->next = nullptr;
        last = &(*last)->next;
    } while (PC_ReadLineToken(source, &token));

    if (define->tokens) {
        const scriptToken_t *lastToken = define->tokens;
        while (lastToken->next) lastToken = lastToken->next;
        // A '##' needs a token on both sides, so it may be neither first nor last in the body.
        if (IsPunctuation(define->tokens, P_PRECOMPMERGE) || IsPunctuation(lastToken, P_PRECOMPMERGE)) {
            PC_ReportError(source, "define with misplaced ##");
            return 0;
        }
    }
    return 1;
}

int DirUndef(pcSource_t *source) {
    if (source->skip > 0) return 1;
    scriptToken_t token;
    if (!PC_ReadLineToken(source, &token)) {
        PC_ReportError(source, "undef without name");
        return 0;
    }
    if (token.type != TOKEN_NAME) {
        PC_UnreadSourceToken(source, &token);
        PC_ReportError(source, "expected name, found %s", token.string);
        return 0;
    }
    // Undefining an unknown name is no error. RemoveDefine also handles a define whose expansion
    // is still being read.
    if (pcDefine_t *define = PC_FindDefine(source, token.string)) RemoveDefine(source, define);
    return 1;
}

// Inside a skipped block these two do nothing, as the other directives that
// act on the text do: a block that is not read raises no error.
int DirLine(pcSource_t *source) {
    if (source->skip > 0) return 1;
    PC_ReportError(source, "#line directive not supported");
    return 0;
}

int DirError(pcSource_t *source) {
    if (source->skip > 0) return 1;
    scriptToken_t token;
    // Emptied first because the read can fail at the end of the input, and the message would then
    // print an unset string.
    token.string[0] = '\0';
    PC_ReadSourceToken(source, &token);
    PC_ReportError(source, "#error directive: %s", token.string);
    // The failure travels up through ReadDirective and ReadUnjoined, so the read that met the
    // #error fails as well.
    return 0;
}

int DirPragma(pcSource_t *source) {
    PC_ReportWarning(source, "#pragma directive not supported");
    scriptToken_t token;
    while (PC_ReadLineToken(source, &token)) {
    }
    return 1;
}

// A handler returns 1 to let reading go on and 0 to make the read that met the directive fail.
struct directive_t {
    const char *name;
    int (*handler)(pcSource_t *source);
};

// Searched from top to bottom for an exact, case-sensitive match of the word behind '#'.
const directive_t hashDirectives[] = {
    {"if", PC_DirIf},         {"ifdef", DirIfdef},     {"ifndef", DirIfndef},  {"elif", PC_DirElif},
    {"else", DirElse},        {"endif", DirEndif},     {"include", DirInclude}, {"define", DirDefine},
    {"undef", DirUndef},      {"line", DirLine},       {"error", DirError},    {"pragma", DirPragma},
    {"eval", PC_DirEval},     {"evalfloat", PC_DirEvalFloat},
};

const directive_t dollarDirectives[] = {
    {"evalint", PC_DollarEvalInt},
    {"evalfloat", PC_DollarEvalFloat},
};

// Called once the mark itself has been read. The next token must be a name on the same line; it
// selects the handler, whose answer is passed on unchanged.
int ReadDirective(pcSource_t *source, char mark) {
    scriptToken_t token;
    if (!PC_ReadSourceToken(source, &token)) {
        PC_ReportError(source, "found %c without name", mark);
        return 0;
    }
    if (token.linescrossed > 0) {
        // The token starts a later line and is put back, so that only the lone mark is lost.
        PC_UnreadSourceToken(source, &token);
        PC_ReportError(source, "found %c at end of line", mark);
        return 0;
    }
    if (token.type == TOKEN_NAME) {
        if (mark == '#') {
            for (const directive_t &d : hashDirectives) {
                if (!std::strcmp(d.name, token.string)) return d.handler(source);
            }
        } else {
            for (const directive_t &d : dollarDirectives) {
                if (!std::strcmp(d.name, token.string)) return d.handler(source);
            }
        }
    }
    if (mark == '$') PC_UnreadSourceToken(source, &token);
    PC_ReportError(source, "unknown precompiler directive %s", token.string);
    return 0;
}

// ---------------------------------------------------------------------------
// Define expansion.

// Reads the arguments of a define with parameters: one raw token list per
// parameter. Returns 0 after an error or a warning that ends the expansion.
int CollectMacroArgs(pcSource_t *source, const pcDefine_t *define, scriptToken_t **args) {
    // The reads are raw: names inside the arguments are stored unexpanded, and are expanded only
    // when the finished expansion is read back. On failure the lists filled so far stay in args
    // for the caller to free.
    scriptToken_t token;
    if (!PC_ReadSourceToken(source, &token)) {
        PC_ReportError(source, "define %s missing parms", define->name);
        return 0;
    }
    if (!IsPunctuation(&token, P_PARENTHESESOPEN)) {
        PC_UnreadSourceToken(source, &token);
        PC_ReportError(source, "define %s missing parms", define->name);
        return 0;
    }
    // Both args and lasts have PC_MAX_DEFINE_PARMS entries, so this must be checked before they
    // are indexed by parameter.
    if (define->numparms > PC_MAX_DEFINE_PARMS) {
        PC_ReportError(source, "define with more than %d parameters", PC_MAX_DEFINE_PARMS);
        return 0;
    }
    scriptToken_t *lasts[PC_MAX_DEFINE_PARMS] = {};
    // Depth counts the parentheses opened inside the current argument. In F(a,(b,c)) the second
    // comma is met at depth 1 and is kept, giving the two arguments a and (b,c).
    int current = 0, depth = 0;
    bool argumentEmpty = true;
    for (;;) {
        if (!PC_ReadSourceToken(source, &token)) {
            PC_ReportError(source, "define %s incomplete", define->name);
            return 0;
        }
        if (IsPunctuation(&token, P_PARENTHESESCLOSE) && depth == 0) {
            // The index needs at least one parameter, which the caller checks. A missing last
            // argument brings only a warning, and that parameter then expands to nothing.
            if (!args[define->numparms - 1]) PC_ReportWarning(source, "too few define parms");
            return 1;
        }
        if (IsPunctuation(&token, P_COMMA) && depth == 0) {
            // Two commas in a row leave an empty argument. This is only a warning; the parameter
            // keeps its null list.
            if (argumentEmpty) PC_ReportWarning(source, "too many comma's");
            current++;
            if (current >= PC_MAX_DEFINE_PARMS) {
                PC_ReportError(source, "define %s with too many parms", define->name);
                return 0;
            }
            if (current >= define->numparms) {
                PC_ReportWarning(source, "define %s has too many parms", define->name);
                return 0;
            }
            argumentEmpty = true;
            continue;
        }
        if (IsPunctuation(&token, P_PARENTHESESOPEN)) depth++;
        // A closing parenthesis at depth 0 has already ended the loop above, so depth cannot fall
        // below zero.
        if (IsPunctuation(&token, P_PARENTHESESCLOSE)) depth--;
        scriptToken_t *t = PC_CopyToken(&token);
        t->next = nullptr;
        if (lasts[current]) {
            lasts[current]->next = t;
        } else {
            args[current] = t;
        }
        lasts[current] = t;
        argumentEmpty = false;
    }
}

// Joins two tokens around a '##'; 0 when they cannot be merged or the
// result would not fit a token.
int MergeTokens(pcSource_t *source, scriptToken_t *t1, const scriptToken_t *t2) {
    const size_t l1 = std::strlen(t1->string), l2 = std::strlen(t2->string);
    // A name can take a name or a number behind it, so x ## 1 becomes x1 and remains a name. A
    // number on the left is not accepted.
    if (t1->type == TOKEN_NAME && (t2->type == TOKEN_NAME || t2->type == TOKEN_NUMBER)) {
        if (l1 + l2 > MAX_TOKEN - 1) {
            PC_ReportError(source, "merged token longer than MAX_TOKEN = %d", MAX_TOKEN);
            return 0;
        }
        // One more byte than the length is copied, which brings the terminating zero along.
        std::memcpy(t1->string + l1, t2->string, l2 + 1);
        // For names and strings the subtype holds the text length and has to follow the merge.
        t1->subtype = static_cast<int>(l1 + l2);
        return 1;
    }
    if (t1->type == TOKEN_STRING && t2->type == TOKEN_STRING && l1 >= 1 && l2 >= 1) {
        if (l1 - 1 + l2 - 1 > MAX_TOKEN - 1) {
            PC_ReportError(source, "merged token longer than MAX_TOKEN = %d", MAX_TOKEN);
            return 0;
        }
        // Writes over the closing quote of the first and leaves out the opening quote of the
        // second: "ab" and "cd", four characters each with quotes, become "abcd" with 4 + 4 - 2 =
        // 6. The l2 bytes copied include the terminating zero.
        std::memcpy(t1->string + l1 - 1, t2->string + 1, l2);
        t1->subtype = static_cast<int>(l1 + l2 - 2);
        return 1;
    }
    PC_ReportError(source, "can't merge %s with %s", t1->string, t2->string);
    return 0;
}

// The expansion of a define as a new token list, or 0 on an error.
int ExpandDefine(pcSource_t *source, const scriptToken_t *nameToken, const pcDefine_t *define,
                 scriptToken_t **firstOut, scriptToken_t **lastOut) {
    // Null lists stand for empty arguments, and they let the cleanup run over the whole array
    // however far the collecting came.
    scriptToken_t *args[PC_MAX_DEFINE_PARMS] = {};
    if (define->numparms > 0 && !CollectMacroArgs(source, define, args)) {
        for (scriptToken_t *a : args) PC_FreeTokenList(a);
        return 0;
    }
    scriptToken_t *first = nullptr, *last = nullptr;
    // Takes ownership of the token and keeps both ends of the list, since the caller needs the
    // last token to hang the end mark on.
    auto append = [&](scriptToken_t *t) {
        t->next = nullptr;
        if (last) {
            last->next = t;
        } else {
            first = t;
        }
        last = t;
    };
    for (const scriptToken_t *dt = define->tokens; dt; dt = dt->next) {
        const int parm = dt->type == TOKEN_NAME ? FindParm(define, dt->string) : -1;
        if (parm >= 0) {
            // Copied for each use, because a parameter can occur several times in the body while
            // the argument lists are freed once below.
            for (const scriptToken_t *a = args[parm]; a; a = a->next) append(PC_CopyToken(a));
            continue;
        }
        if (IsPunctuation(dt, P_PRECOMP)) {
            // A '#' must be followed by the name of a parameter; otherwise it is dropped with a
            // warning and the next token is handled as usual.
            const int stringized = dt->next && dt->next->type == TOKEN_NAME ? FindParm(define, dt->next->string) : -1;
            if (stringized < 0) {
                PC_ReportWarning(source, "stringizing operator without define parameter");
                continue;
            }
            scriptToken_t t = *dt;
            std::string text = "\"";
            // The token texts are joined without blanks, so an argument written as a + b turns
            // into "a+b".
            for (const scriptToken_t *a = args[stringized]; a; a = a->next) text += a->string;
            text += "\"";
            Ko_strncpyz(t.string, text.c_str(), MAX_TOKEN);
            t.type = TOKEN_STRING;
            t.subtype = static_cast<int>(std::strlen(t.string));
            append(PC_CopyToken(&t));
            // Steps over the parameter name, which has been used up here and must not be expanded
            // a second time.
            dt = dt->next;
            continue;
        }
        append(PC_CopyToken(dt));
    }
    for (scriptToken_t *a : args) PC_FreeTokenList(a);

    // Merging around '##'; a merged token is tried again with what follows.
    for (scriptToken_t *t = first; t;) {
        // Runs after the arguments are in place, so a '##' joins the last token of the left
        // argument to the first of the right one. With a ## b ## c, t first becomes ab, stays
        // where it is, and then becomes abc.
        scriptToken_t *op = t->next;
        if (op && IsPunctuation(op, P_PRECOMPMERGE) && op->next) {
            scriptToken_t *right = op->next;
            if (!MergeTokens(source, t, right)) {
                PC_FreeTokenList(first);
                return 0;
            }
            t->next = right->next;
            // The right token is about to be freed, so the end of the list must move to the merged
            // one.
            if (last == right) last = t;
            PC_FreeToken(op);
            PC_FreeToken(right);
            continue;
        }
        t = t->next;
    }

    // The expansion stands where the name stood.
    for (scriptToken_t *t = first; t; t = t->next) {
        t->line = nameToken->line;
        // Only the first token carries the line breaks that stood before the name. The others
        // count none, so PC_ReadLineToken sees the whole expansion as part of one line.
        t->linescrossed = t == first ? nameToken->linescrossed : 0;
        // Equal pointers mean no blank before the token, as the test for a parameter list in
        // DirDefine reads them.
        t->whitespaceStart = t->whitespaceEnd = nullptr;
    }
    *firstOut = first;
    *lastOut = last;
    return 1;
}

// A raw read after directives, skipping and expansion, without joining.
int ReadUnjoined(pcSource_t *source, scriptToken_t *token) {
    for (;;) {
        if (!PC_ReadSourceToken(source, token)) return 0;
        if (token->type == TOKEN_PUNCTUATION && token->string[0] == '#') {
            // Handled before the skip test below, since a skipped block can end only if its #else
            // or #endif is still acted on.
            if (!ReadDirective(source, '#')) return 0;
            continue;
        }
        if (IsPunctuation(token, P_DOLLAR)) {
            if (!ReadDirective(source, '$')) return 0;
            continue;
        }
        if (source->skip > 0) continue;
        if (token->type == TOKEN_NAME) {
            // Null for a define that is already being expanded. Its name is then returned as a
            // plain token, which keeps defines that name each other from expanding without end.
            if (pcDefine_t *define = PC_ExpandableDefine(source, token->string)) {
                if (!PC_ExpandDefineIntoSource(source, token, define)) return 0;
                // The expansion now waits in front of the input, so the next round reads it and
                // expands any defines inside it.
                continue;
            }
        }
        return 1;
    }
}

// Takes over the script, which is released with the source. Cleared memory means no pending
// tokens, no conditions, no expansions and nothing skipped. Global defines are left to the caller,
// because PC_DefineGlobal needs a source without them.
pcSource_t *NewSource(scriptText_t *script, const char *name) {
    pcSource_t *source = static_cast<pcSource_t *>(BotMem_Cleared(sizeof(pcSource_t)));
    Ko_strncpyz(source->filename, name, sizeof(source->filename));
    source->scriptstack = script;
    source->definehash =
        static_cast<pcDefine_t **>(BotMem_Cleared(static_cast<int>(PC_DEFINE_HASH_SIZE * sizeof(pcDefine_t *))));
    return source;
}

// Valid handles run from 1 to PC_MAX_SOURCE_HANDLES - 1. An unused slot also gives null, so
// callers have a single test for a bad or closed handle.
pcSource_t *HandleSource(int handle) {
    if (handle < 1 || handle >= PC_MAX_SOURCE_HANDLES) return nullptr;
    return sourceHandles[handle];
}

}  // namespace

// ---------------------------------------------------------------------------
// Tokens.

scriptToken_t *PC_CopyToken(const scriptToken_t *token) {
    scriptToken_t *t = static_cast<scriptToken_t *>(BotMem_Alloc(sizeof(scriptToken_t)));
    if (!t) Com_RaiseError(ERRLVL_FATAL, "out of token space\n");
    Script_CopyToken(t, token);
    // The copy stands alone, never sharing the tail of the list the original came from.
    t->next = nullptr;
    return t;
}

void PC_FreeToken(scriptToken_t *token) { BotMem_Free(token); }

void PC_FreeTokenList(scriptToken_t *list) {
    while (list) {
        // Fetched before the free, as the link lies inside the block being released.
        scriptToken_t *next = list->next;
        PC_FreeToken(list);
        list = next;
    }
}

// Names are compared exactly, case included. The hash only narrows the search to one chain.
pcDefine_t *PC_FindDefine(pcSource_t *source, const char *name) {
    for (pcDefine_t *d = source->definehash[NameHash(name)]; d; d = d->hashnext) {
        if (!std::strcmp(d->name, name)) return d;
    }
    return nullptr;
}

pcDefine_t *PC_ExpandableDefine(pcSource_t *source, const char *name) {
    pcDefine_t *define = PC_FindDefine(source, name);
    if (!define) return nullptr;
    // This list holds the defines whose end mark has not been read yet. Entries blanked by
    // RemoveDefine match nothing, so a new define of the same name can be expanded.
    for (int i = 0; i < source->numExpanding; i++) {
        if (source->expanding[i] == define) return nullptr;
    }
    return define;
}

int PC_ExpandDefineIntoSource(pcSource_t *source, const scriptToken_t *nameToken, pcDefine_t *define) {
    scriptToken_t *first, *last;
    // Must come before the define is entered as expanding: collecting the arguments can read past
    // end marks and take older entries off the list, and this define's entry has to be the last
    // one when its own mark is queued.
    if (!ExpandDefine(source, nameToken, define, &first, &last)) return 0;
    // The end mark follows the expansion; until it is read the define is
    // not expanded again.
    scriptToken_t mark;
    Script_ClearToken(&mark);
    mark.type = TOKEN_EXPANSION_END;
    scriptToken_t *end = PC_CopyToken(&mark);
    end->next = source->tokens;
    if (last) {
        last->next = end;
        source->tokens = first;
    } else {
        // An empty expansion still queues its mark, so that the entry added below is taken off
        // again.
        source->tokens = end;
    }
    if (source->numExpanding == source->maxExpanding) {
        // The list starts at 16 entries and doubles when full: 16, 32, 64.
        const int grown = source->maxExpanding ? source->maxExpanding * 2 : 16;
        pcDefine_t **list = static_cast<pcDefine_t **>(BotMem_Alloc(static_cast<int>(grown * sizeof(pcDefine_t *))));
        if (!list) Com_RaiseError(ERRLVL_FATAL, "out of token space\n");
        if (source->numExpanding) {
            std::memcpy(list, source->expanding, static_cast<size_t>(source->numExpanding) * sizeof(pcDefine_t *));
        }
        // On the first growth there is no old list, and BotMem_Free accepts null.
        BotMem_Free(source->expanding);
        source->expanding = list;
        source->maxExpanding = grown;
    }
    source->expanding[source->numExpanding++] = define;
    return 1;
}

// The raw read beneath all the others: pending tokens first, then the script on top of the stack,
// then the scripts that included it. Directives and defines come through as plain tokens. Returns
// 0 only when the last script gives nothing more.
int PC_ReadSourceToken(pcSource_t *source, scriptToken_t *token) {
    for (;;) {
        while (!source->tokens) {
            if (Script_ReadToken(source->scriptstack, token)) return 1;
            scriptText_t *top = source->scriptstack;
            // A script that ends, or stops at an error, takes its open
            // blocks with it.
            RemoveConditionsOf(source, top);
            // The last script is kept, so a live source has a script on its stack and later
            // messages can still name a file and line.
            if (!top->next) return 0;
            source->scriptstack = top->next;
            Script_Free(top);
        }
        scriptToken_t *t = source->tokens;
        source->tokens = t->next;
        if (t->type == TOKEN_EXPANSION_END) {
            // Expansions are queued in front of the input, so the inner one's mark is met first,
            // and taking the last entry off the list ends the right define.
            if (source->numExpanding > 0) source->numExpanding--;
            PC_FreeToken(t);
            continue;
        }
        Script_CopyToken(token, t);
        token->next = nullptr;
        PC_FreeToken(t);
        return 1;
    }
}

// Keeps a copy in front of everything pending, so the caller's token may be a local. Tokens put
// back come out in reverse: after putting back b and then a, the next reads give a and b.
void PC_UnreadSourceToken(pcSource_t *source, const scriptToken_t *token) {
    scriptToken_t *t = PC_CopyToken(token);
    t->next = source->tokens;
    source->tokens = t;
}

void PC_UnreadToken(pcSource_t *source, const scriptToken_t *token) { PC_UnreadSourceToken(source, token); }

// Reads raw tokens up to the end of a directive's line. A token from a later line is put back with
// its line count intact, and the answer is 0.
int PC_ReadLineToken(pcSource_t *source, scriptToken_t *token) {
    int crossline = 0;
    do {
        if (!PC_ReadSourceToken(source, token)) return 0;
        if (token->linescrossed > crossline) {
            PC_UnreadSourceToken(source, token);
            return 0;
        }
        // The loop repeats only after a backslash, so exactly one line break is allowed behind it
        // and the backslash itself is not handed out. A blank line after the backslash counts as a
        // second break and ends the directive.
        crossline = 1;
    } while (IsPunctuation(token, P_BACKSLASH));
    return 1;
}

void PC_PushCondition(pcSource_t *source, int type, int skip) {
    pcCondition_t *c = static_cast<pcCondition_t *>(BotMem_Alloc(sizeof(pcCondition_t)));
    if (!c) Com_RaiseError(ERRLVL_FATAL, "out of token space\n");
    c->type = type;
    // Forced to 0 or 1 because it is added to a counter: two nested skipped blocks give 2, and
    // text is read again only at 0.
    c->skip = skip ? 1 : 0;
    // Ties the block to the file that opened it, so it can be closed neither by an included file
    // nor by the including one.
    c->script = source->scriptstack;
    c->next = source->conditions;
    source->conditions = c;
    source->skip += c->skip;
}

int PC_PopCondition(pcSource_t *source, int *type, int *skip) {
    *type = 0;
    *skip = 0;
    pcCondition_t *c = source->conditions;
    // The outputs are already 0 here, and DirElse and DirEndif take type 0 to mean that nothing
    // was open.
    if (!c || c->script != source->scriptstack) return 0;
    *type = c->type;
    *skip = c->skip;
    source->conditions = c->next;
    source->skip -= c->skip;
    BotMem_Free(c);
    return 1;
}

// The read that parsers use: directives obeyed, skipped text gone, defines expanded and
// neighbouring strings joined.
int PC_ReadExpandedToken(pcSource_t *source, scriptToken_t *token) {
    if (!ReadUnjoined(source, token)) return 0;
    // Adjacent strings, from the text or from defines, join into one.
    while (token->type == TOKEN_STRING) {
        scriptToken_t next;
        // If nothing follows, the string read so far is still a good answer.
        if (!ReadUnjoined(source, &next)) break;
        if (next.type != TOKEN_STRING) {
            // One token too many has to be read to know that the string has ended; it waits for
            // the next call.
            PC_UnreadSourceToken(source, &next);
            break;
        }
        const size_t l1 = std::strlen(token->string), l2 = std::strlen(next.string);
        // Both texts still hold their quotes; one without them (an empty
        // text) would put the join before the start of the token.
        if (l1 < 2 || l2 < 2 || l1 + l2 - 2 > MAX_TOKEN - 2) {
            PC_ReportError(source, "string longer than MAX_TOKEN %d\n", MAX_TOKEN);
            return 0;
        }
        // Drops the two quotes in the middle: "ab" followed by "cd" becomes "abcd". The loop then
        // tries the result with the next token, so any number of strings can be joined.
        std::memcpy(token->string + l1 - 1, next.string + 1, l2);
        token->subtype = static_cast<int>(l1 + l2 - 2);
    }
    Script_CopyToken(&source->token, token);
    return 1;
}

int PC_NeedToken(pcSource_t *source, scriptToken_t *token) {
    if (!PC_ReadExpandedToken(source, token)) {
        PC_ReportError(source, "couldn't read expected token");
        return 0;
    }
    return 1;
}

// Compares the token's raw text, so a quoted string matches only if the text includes the quotes.
// The token is used up even when it does not match.
int PC_NeedString(pcSource_t *source, const char *text) {
    scriptToken_t token;
    if (!PC_ReadExpandedToken(source, &token)) {
        PC_ReportError(source, "couldn't find expected %s", text);
        return 0;
    }
    if (std::strcmp(token.string, text)) {
        PC_ReportError(source, "expected %s, found %s", text, token.string);
        return 0;
    }
    return 1;
}

int PC_NeedTokenType(pcSource_t *source, int type, int subtype, scriptToken_t *token) {
    if (!PC_ReadExpandedToken(source, token)) {
        PC_ReportError(source, "couldn't read expected token");
        return 0;
    }
    char message[2 * MAX_TOKEN + 64];
    if (Script_TokenTypeMismatch(token, type, subtype, 1, message, sizeof(message))) {
        // Passed as an argument and not as the format, because the message can hold script text
        // with a '%' in it.
        PC_ReportError(source, "%s", message);
        return 0;
    }
    return 1;
}

// Unlike PC_NeedString, a mismatch is no error and the token goes back, so a parser can test for
// one alternative after another.
int PC_TryToken(pcSource_t *source, const char *text) {
    scriptToken_t token;
    if (!PC_ReadExpandedToken(source, &token)) return 0;
    if (!std::strcmp(token.string, text)) return 1;
    PC_UnreadSourceToken(source, &token);
    return 0;
}

void PC_ReportError(pcSource_t *source, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Report(source, BPT_ERROR, format, args);
    va_end(args);
}

void PC_ReportWarning(pcSource_t *source, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Report(source, BPT_WARNING, format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// Sources.

pcSource_t *PC_OpenSourceFile(const char *fileName) {
    scriptText_t *script = Script_LoadFile(fileName);
    if (!script) return nullptr;
    pcSource_t *source = NewSource(script, fileName);
    InheritGlobalDefines(source);
    return source;
}

// The label stands in for a file name in messages and in the source's filename.
pcSource_t *PC_OpenSourceMemory(const char *data, int length, const char *label) {
    scriptText_t *script = Script_LoadMemory(data, length, label);
    if (!script) return nullptr;
    pcSource_t *source = NewSource(script, label);
    InheritGlobalDefines(source);
    return source;
}

// Frees all that the source owns: scripts, pending tokens, its own defines, conditions and tables.
// The struct goes last, since the rest is reached through it. Null is accepted.
void PC_SourceRelease(pcSource_t *source) {
    if (!source) return;
    while (source->scriptstack) {
        scriptText_t *next = source->scriptstack->next;
        Script_Free(source->scriptstack);
        source->scriptstack = next;
    }
    PC_FreeTokenList(source->tokens);
    for (int i = 0; i < PC_DEFINE_HASH_SIZE; i++) {
        while (pcDefine_t *d = source->definehash[i]) {
            source->definehash[i] = d->hashnext;
            FreeDefine(d);
        }
    }
    while (source->conditions) {
        pcCondition_t *next = source->conditions->next;
        BotMem_Free(source->conditions);
        source->conditions = next;
    }
    BotMem_Free(source->definehash);
    BotMem_Free(source->expanding);
    BotMem_Free(source);
}

// Takes the text as it would follow #define, so "SIZE 4" makes SIZE expand to 4. Sources already
// open do not see the new define, because globals are copied in when a source is opened.
int PC_DefineGlobal(const char *define) {
    if (!define) return 0;
    scriptText_t *script = Script_LoadMemory(define, static_cast<int>(std::strlen(define)), "*extern");
    if (!script) return 0;
    pcSource_t *source = NewSource(script, "*extern");
    int made = 0;
    if (DirDefine(source)) {
        // The one define the temporary source holds becomes global.
        for (int i = 0; i < PC_DEFINE_HASH_SIZE && !made; i++) {
            if (pcDefine_t *d = source->definehash[i]) {
                // Unhooked from the temporary source first, or the release below would free the
                // define that has just become global.
                source->definehash[i] = d->hashnext;
                d->hashnext = nullptr;
                // The global list uses next and the hash chains use hashnext. Adding at the front
                // makes the newest define of a name the one that is inherited.
                d->next = globalDefines;
                globalDefines = d;
                made = 1;
            }
        }
    }
    PC_SourceRelease(source);
    return made;
}

// Sources still open keep working, since they hold their own copies.
void PC_DropGlobalDefines() {
    while (globalDefines) {
        pcDefine_t *next = globalDefines->next;
        FreeDefine(globalDefines);
        globalDefines = next;
    }
}

int PC_OpenSourceHandle(const char *fileName) {
    int handle = 1;
    while (handle < PC_MAX_SOURCE_HANDLES && sourceHandles[handle]) handle++;
    // The free slot is found before the file is opened, so a full table loads nothing that would
    // have to be released.
    if (handle >= PC_MAX_SOURCE_HANDLES) return 0;
    Script_SetBaseFolder("");
    pcSource_t *source = PC_OpenSourceFile(fileName);
    if (!source) return 0;
    sourceHandles[handle] = source;
    return handle;
}

int PC_CloseSourceHandle(int handle) {
    pcSource_t *source = HandleSource(handle);
    if (!source) return 0;
    PC_SourceRelease(source);
    // Frees the slot: the number can be given out again by the next open, so a caller must not
    // keep using a closed handle.
    sourceHandles[handle] = nullptr;
    return 1;
}

int PC_HandleReadToken(int handle, pcHandleToken_t *out) {
    pcSource_t *source = HandleSource(handle);
    if (!source) return 0;
    scriptToken_t token;
    const int read = PC_ReadExpandedToken(source, &token);
    // Cleared after the read whatever its result, so at the end of the input the caller gets an
    // all-zero token. A bad handle returns earlier and leaves the output untouched.
    std::memset(out, 0, sizeof(*out));
    if (!read) return 0;
    // Game modules get the bare text; the type still tells them that it was a string.
    if (token.type == TOKEN_STRING) Script_StripQuotes(token.string);
    Ko_strncpyz(out->string, token.string, sizeof(out->string));
    out->type = token.type;
    out->subtype = token.subtype;
    out->intvalue = static_cast<int32_t>(token.intvalue);
    // Doubles beyond a float's range saturate rather than overflow.
    const double f = token.floatvalue;
    out->floatvalue = f > FLT_MAX ? FLT_MAX : f < -FLT_MAX ? -FLT_MAX : static_cast<float>(f);
    return 1;
}

int PC_HandleFileAndLine(int handle, char *fileName, int *line) {
    pcSource_t *source = HandleSource(handle);
    if (!source) return 0;
    // The caller's buffer size is not passed: write the name and its end
    // only, never a whole name buffer, so a short name fits a small buffer.
    const size_t length = strnlen(source->filename, MAX_SCRIPT_NAME - 1);
    std::memcpy(fileName, source->filename, length);
    fileName[length] = '\0';
    *line = source->scriptstack ? source->scriptstack->line : 0;
    return 1;
}

// Only reports; the sources stay open and their handles remain valid.
void PC_CheckOpenHandles() {
    for (int i = 1; i < PC_MAX_SOURCE_HANDLES; i++) {
        if (sourceHandles[i]) {
            // The name is that of the script being read, which is an included file if reading
            // stopped inside one.
            blImport.Print(BPT_ERROR, "file %s still open in precompiler\n", sourceHandles[i]->scriptstack->name);
        }
    }
}
