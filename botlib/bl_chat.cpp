// Bot chat: chat states with a name, a gender and a pending message; chat
// files of lines grouped by type, cached by file and chat name; initial
// chats built from a line not used lately with the caller's variables put
// in, and sent as "say" or "say_team" for the bot. The library holds no
// match templates, synonyms, random strings or replies, and no console
// messages are ever queued, so those services give their empty answers.
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "botlib/bl_aas_local.h"
#include "botlib/bl_ai_local.h"

namespace {

// Gives each bot a chat state, reached by handle, that points at a parsed chat file and holds one
// pending message. The expected order is to allocate a state, load a chat into it, build a message
// with Export_BotChatInitial, and then send it or take it, either of which empties the message.
// Parsing turns script components into flat text with escaped references, and ConstructChat
// resolves those when a line is chosen. Parsed files in chatCache are shared between states,
// including the times that hold back lines used lately, so one bot's choice affects the others.
inline constexpr int MAX_MESSAGE_SIZE = 150;  // 149 characters and the terminator
inline constexpr int MAX_CHATVARIABLES = 8;
inline constexpr int MAX_CHATTYPE_NAME = 32;
inline constexpr int MAX_CHAT_CACHE = 64;
// Counted in the units of AAS_WorldTime, to which it is added.
inline constexpr float CHAT_REUSE_TIME = 20;
// Stands at both ends of a reference inside a stored line: escape, "v", number, escape for a
// variable, and the same with "r" and a name for a random string.
inline constexpr char ESCAPE_CHAR = 0x01;

// The time is the earliest world time at which the line counts as unused again. The text belongs
// to the line and is freed with it.
struct botChatLine_t {
    char *text;
    float time;
    botChatLine_t *next;
};

// Lines and types are singly linked and built by adding at the head. The line count must be kept
// in step with the list, as it is what Export_BotChatInitialCount reports.
struct botChatType_t {
    char name[MAX_CHATTYPE_NAME];
    int numlines;
    botChatLine_t *firstline;
    botChatType_t *next;
};

struct botChatFile_t {
    botChatType_t *types;
    // Set while the cache holds it: shared by the states that loaded it.
    int cached;
};

// File name and chat name together are the key. An entry in use owns its chat, and stays in use
// until shutdown.
struct botChatCacheEntry_t {
    botChatFile_t *chat;
    int inuse;
    char filename[MAX_SCRIPT_PATH];
    char chatname[MAX_SCRIPT_PATH];
};

// An empty chatmessage means nothing is pending. The chat is owned by the state only if its cached
// flag is clear.
struct botChatState_t {
    int gender;
    char name[32];
    char chatmessage[MAX_MESSAGE_SIZE];
    int handle;  // the last console message handle given out
    int numconsolemessages;
    botChatFile_t *chat;
};

// Index 0 stays empty, because 0 is what a failed allocation returns.
botChatState_t *chatStates[kBotLibMaxHandles + 1];
botChatCacheEntry_t chatCache[MAX_CHAT_CACHE];

bool LibVarSet(const char *name) { return LibVar_ReadValue(name) != 0; }

// The exports that take a handle go through here. Null comes back after the error has been
// printed, so callers just leave.
botChatState_t *State(int handle) {
    if (handle <= 0 || handle > kBotLibMaxHandles) {
        blImport.Print(BPT_FATAL, "chat state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!chatStates[handle]) {
        blImport.Print(BPT_FATAL, "invalid chat state %d\n", handle);
        return nullptr;
    }
    return chatStates[handle];
}

// Each next pointer is read before its node is freed. This ignores the cached flag, so a chat that
// states may still share must go through DropChatFile instead.
void FreeChatFile(botChatFile_t *chat) {
    if (!chat) return;
    for (botChatType_t *t = chat->types; t;) {
        for (botChatLine_t *l = t->firstline; l;) {
            botChatLine_t *next = l->next;
            BotMem_Free(l->text);
            BotMem_Free(l);
            l = next;
        }
        botChatType_t *next = t->next;
        BotMem_Free(t);
        t = next;
    }
    BotMem_Free(chat);
}

// A chat the cache does not hold belongs to its state alone.
void DropChatFile(botChatFile_t *chat) {
    if (chat && !chat->cached) FreeChatFile(chat);
}

// Appends text to a line under construction; false when the line would
// pass 149 characters.
bool Append(char *line, int *length, const char *text) {
    const int n = static_cast<int>(std::strlen(text));
    // Checked before anything is written, so a refused append leaves the line as it was. A length
    // of 149 passes and fills the buffer exactly with its terminator.
    if (*length + n > MAX_MESSAGE_SIZE - 1) return false;
    std::memcpy(line + *length, text, static_cast<size_t>(n) + 1);
    *length += n;
    return true;
}

// One line of a type: components separated by "," and ended by ";".
// Returns the stored line, or null after an error.
char *ParseMessage(pcSource_t *source) {
    // Builds the line in a local buffer, so the error exits have nothing to free. The script text
    // "hi ", 0, "!"; is stored as "hi ", an escaped v0 and "!".
    char line[MAX_MESSAGE_SIZE] = {};
    int length = 0;
    scriptToken_t token;
    for (;;) {
        if (!PC_NeedToken(source, &token)) return nullptr;
        if (token.type == TOKEN_STRING) {
            Script_StripQuotes(token.string);
            if (!Append(line, &length, token.string)) {
                PC_ReportError(source, "chat message too long");
                return nullptr;
            }
        } else if (token.type == TOKEN_NUMBER && (token.subtype & NUMBER_INTEGER)) {
            char escape[32];
            Com_sprintf(escape, sizeof(escape), "%cv%u%c", ESCAPE_CHAR, token.intvalue, ESCAPE_CHAR);
            // A reference may start no later than offset 143, even if its bytes would still fit:
            // v0 takes 4 bytes, yet it is refused at offset 144. Append still checks the real
            // length, as longer numbers need more.
            if (length > MAX_MESSAGE_SIZE - 7 || !Append(line, &length, escape)) {
                PC_ReportError(source, "chat message too long");
                return nullptr;
            }
        } else if (token.type == TOKEN_NAME) {
            // The four extra bytes are for the two escapes, the "r" and the terminator.
            char escape[MAX_TOKEN + 4];
            Com_sprintf(escape, sizeof(escape), "%cr%s%c", ESCAPE_CHAR, token.string, ESCAPE_CHAR);
            if (length > MAX_MESSAGE_SIZE - 7 || !Append(line, &length, escape)) {
                PC_ReportError(source, "chat message too long");
                return nullptr;
            }
        } else {
            PC_ReportError(source, "unknown message component %s", token.string);
            return nullptr;
        }
        // A separator must follow each component. A comma right before the ";" is an error, since
        // the ";" is then read as a component.
        if (!PC_NeedToken(source, &token)) return nullptr;
        if (!std::strcmp(token.string, ";")) break;
        if (std::strcmp(token.string, ",")) {
            PC_ReportError(source, "expected , or ; found %s", token.string);
            return nullptr;
        }
    }
    return BotAI_CopyString(line);
}

// The types of one chat block, read into the chat.
bool ReadChatBlock(pcSource_t *source, botChatFile_t *chat) {
    // A failure leaves the types and lines read so far linked in the chat; ReadChatFile then frees
    // them all together.
    scriptToken_t token;
    for (;;) {
        if (!PC_NeedToken(source, &token)) return false;
        if (!std::strcmp(token.string, "}")) return true;
        if (std::strcmp(token.string, "type")) {
            PC_ReportError(source, "expected type found %s", token.string);
            return false;
        }
        if (!PC_NeedTokenType(source, TOKEN_STRING, 0, &token)) return false;
        Script_StripQuotes(token.string);
        if (!PC_NeedString(source, "{")) return false;
        botChatType_t *type = static_cast<botChatType_t *>(BotMem_Cleared(sizeof(botChatType_t)));
        // The token still holds the type name here, because the check for "{" does not write to
        // it. A name too long for the field is cut.
        Ko_strncpyz(type->name, token.string, sizeof(type->name));
        // Linked in before its lines are read, so that an error among them still leaves the type
        // reachable for freeing. Adding at the head also means that of two types with one name the
        // later is found first.
        type->next = chat->types;
        chat->types = type;
        for (;;) {
            if (!PC_NeedToken(source, &token)) return false;
            if (!std::strcmp(token.string, "}")) break;
            // The token was read only to look for "}". ParseMessage reads the first component
            // itself, so it has to be put back.
            PC_UnreadToken(source, &token);
            char *text = ParseMessage(source);
            if (!text) return false;
            botChatLine_t *line = static_cast<botChatLine_t *>(BotMem_Cleared(sizeof(botChatLine_t)));
            line->text = text;
            // Lies before any world time from 0 up, so a newly read line is available at once.
            line->time = -40;
            line->next = type->firstline;
            type->firstline = line;
            type->numlines++;
        }
    }
}

// Only reports and changes nothing. Variable references are passed over, and every "r" reference
// counts as missing.
void CheckIntegrity(const botChatFile_t *chat) {
    // Each missing random string is logged once per check.
    std::set<std::string> logged;
    for (const botChatType_t *t = chat->types; t; t = t->next) {
        for (const botChatLine_t *l = t->firstline; l; l = l->next) {
            for (const char *p = l->text; *p; p++) {
                if (*p != ESCAPE_CHAR) continue;
                p++;
                if (*p != 'v' && *p != 'r') {
                    blImport.Print(BPT_FATAL, "BotCheckChatMessageIntegrety: message \"%s\" invalid escape char\n",
                                   l->text);
                    // The loop's own step would move past the terminator if the text ends here, so
                    // the walk has to stop first.
                    if (!*p) break;
                    continue;
                }
                const char kind = *p;
                const char *start = ++p;
                while (*p && *p != ESCAPE_CHAR) p++;
                if (kind == 'r') {
                    const std::string name(start, static_cast<size_t>(p - start));
                    // The insert reports true only for a name not seen before, which is what
                    // limits the log to one line per name.
                    if (logged.insert(name).second) {
                        BotLog_Printf("%s = {\"%s\"} //MISSING RANDOM\r\n", name.c_str(), name.c_str());
                    }
                }
                if (!*p) break;
            }
        }
    }
}

// Reads the whole file, so several blocks with the wanted name are merged into one chat. An error
// anywhere on the way throws the entire chat away, even if the wanted block was read without
// trouble.
botChatFile_t *ReadChatFile(const char *fileName, const char *chatName) {
    pcSource_t *source = PC_OpenSourceFile(fileName);
    if (!source) {
        blImport.Print(BPT_ERROR, "counldn't load %s\n", fileName);
        return nullptr;
    }
    botChatFile_t *chat = static_cast<botChatFile_t *>(BotMem_Cleared(sizeof(botChatFile_t)));
    bool found = false, ok = true;
    scriptToken_t token;
    while (ok && PC_ReadExpandedToken(source, &token)) {
        if (std::strcmp(token.string, "chat")) {
            PC_ReportError(source, "unknown definition %s", token.string);
            ok = false;
            break;
        }
        if (!PC_NeedTokenType(source, TOKEN_STRING, 0, &token) || !PC_NeedString(source, "{")) {
            ok = false;
            break;
        }
        Script_StripQuotes(token.string);
        // The name is compared without regard to case here but exactly in the cache, so two
        // spellings of one chat take two cache entries.
        if (Ko_strcmpnocase(token.string, chatName)) {
            ok = BotAI_SkipBraces(source);
            continue;
        }
        found = true;
        ok = ReadChatBlock(source, chat);
    }
    PC_SourceRelease(source);
    // Said only when the file was read without an error, as the reader has already reported its
    // own.
    if (ok && !found) blImport.Print(BPT_ERROR, "couldn't find chat %s in %s\n", chatName, fileName);
    if (!ok || !found) {
        FreeChatFile(chat);
        return nullptr;
    }
    blImport.Print(BPT_MESSAGE, "loaded %s from %s\n", chatName, fileName);
    if (LibVarSet("bot_developer")) CheckIntegrity(chat);
    return chat;
}

// Borrows the caller's string for the length of one build. Null text stands for a variable that
// was not given.
struct chatVariable_t {
    const char *text;
    int length;
};

// Reads the number of a variable reference, stopping at its closing byte.
// Digits past what fits saturate, so a huge number stays out of range.
unsigned ReadVariableNumber(const char **p) {
    // Bytes other than digits are skipped. The sum is 64 bits wide and stops growing once it
    // reaches the 32-bit maximum, so it cannot wrap round to a small, valid index.
    unsigned long long n = 0;
    while (**p && **p != ESCAPE_CHAR) {
        if (**p >= '0' && **p <= '9' && n < 0xffffffffull) n = n * 10 + static_cast<unsigned>(**p - '0');
        (*p)++;
    }
    return n > 0xffffffffull ? 0xffffffffu : static_cast<unsigned>(n);
}

// Builds a line into out with the variables put in; an error stops with
// what was built so far.
void ConstructChat(char *out, const char *line, const chatVariable_t *variables) {
    // The output must have room for 150 bytes and is kept terminated after every step, because the
    // error messages print it. With "Bob" as variable 0, "hi ", v0, "!" grows from length 3 to 6
    // to 7 and gives "hi Bob!".
    int length = 0;
    out[0] = 0;
    for (const char *p = line; *p; p++) {
        if (*p == ESCAPE_CHAR) {
            const char kind = p[1];
            if (kind == 'v') {
                // Steps over the escape and the "v" to the first digit. The reader then leaves the
                // pointer on the closing escape or on the terminator.
                p += 2;
                const unsigned n = ReadVariableNumber(&p);
                if (n >= MAX_CHATVARIABLES) {
                    blImport.Print(BPT_ERROR, "BotConstructChat: message %s variable %u out of range\n", out, n);
                    return;
                }
                const chatVariable_t &v = variables[n];
                // A variable that was not given adds nothing, and the text around it is joined up.
                if (v.text) {
                    if (length + v.length > MAX_MESSAGE_SIZE - 1) {
                        blImport.Print(BPT_ERROR, "BotConstructChat: message %s too long\n", out);
                        return;
                    }
                    std::memcpy(out + length, v.text, static_cast<size_t>(v.length));
                    length += v.length;
                    out[length] = 0;
                }
                // At the closing escape the loop's step moves on to the next character. At the
                // terminator that step would leave the string, so the build ends here.
                if (!*p) return;
                continue;
            }
            if (kind == 'r') {
                const char *start = p + 2;
                const char *end = start;
                while (*end && *end != ESCAPE_CHAR) end++;
                char name[MAX_MESSAGE_SIZE];
                // The name is cut to 149 characters for the message only. The build then stops,
                // keeping the text before the reference.
                const int n = static_cast<int>(end - start) < MAX_MESSAGE_SIZE - 1 ? static_cast<int>(end - start)
                                                                                   : MAX_MESSAGE_SIZE - 1;
                std::memcpy(name, start, static_cast<size_t>(n));
                name[n] = 0;
                blImport.Print(BPT_ERROR, "BotConstructChat: unknown random string %s\n", name);
                return;
            }
            blImport.Print(BPT_FATAL, "BotConstructChat: message \"%s\" invalid escape char\n", out);
            // The byte after the escape is taken as it stands.
            p++;
            if (!*p) return;
        }
        if (length >= MAX_MESSAGE_SIZE - 1) {
            blImport.Print(BPT_ERROR, "BotConstructChat: message \"%s\" too long\n", out);
            return;
        }
        out[length++] = *p;
        out[length] = 0;
    }
}

void DropTildes(char *text) {
    for (char *p = text; *p; p++) {
        // The ranges overlap, which memcpy does not allow. The extra byte moves the terminator
        // along.
        if (*p == '~') std::memmove(p, p + 1, std::strlen(p + 1) + 1);
        // When the last character was the tilde, the pointer is now on the terminator and must not
        // be stepped past it.
        if (!*p) break;
    }
}

// A state without a loaded chat passes null here and gets the same answer as for an unknown type.
// Case does not matter.
const botChatType_t *FindType(const botChatFile_t *chat, const char *type) {
    if (!chat || !type) return nullptr;
    for (const botChatType_t *t = chat->types; t; t = t->next) {
        if (!Ko_strcmpnocase(t->name, type)) return t;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Export slots.

int Export_BotChatStateAlloc() {
    // Hands out the lowest free handle, or 0 when all are taken. Zeroed memory gives the new state
    // no chat, no name, gender 0 and an empty message.
    for (int h = 1; h <= kBotLibMaxHandles; h++) {
        if (!chatStates[h]) {
            chatStates[h] = static_cast<botChatState_t *>(BotMem_Cleared(sizeof(botChatState_t)));
            return h;
        }
    }
    return 0;
}

// A cached chat outlives the state; a private one is freed with it.
void Export_BotChatStateFree(int handle) {
    botChatState_t *cs = State(handle);
    if (!cs) return;
    DropChatFile(cs->chat);
    BotMem_Free(cs);
    chatStates[handle] = nullptr;
}

void Export_BotConsoleMessageQueue(int handle, int, const char *) {
    if (!State(handle)) return;
    blImport.Print(BPT_ERROR, "empty console message heap\n");
}

// The state is looked up just for the error on a bad handle.
void Export_BotConsoleMessageRemove(int handle, int) { State(handle); }

int Export_BotConsoleMessageNext(int handle, botConsoleMessage_t *) {
    State(handle);
    return 0;
}

int Export_BotConsoleMessageCount(int handle) {
    State(handle);
    return 0;
}

// Picks a line at random among those not used lately and builds it into the pending message,
// replacing what was there. A type that is unknown or has no lines leaves the old message in
// place.
void Export_BotChatInitial(int handle, const char *type, int, const char *var0, const char *var1,
                           const char *var2, const char *var3, const char *var4, const char *var5,
                           const char *var6, const char *var7) {
    botChatState_t *cs = State(handle);
    if (!cs) return;
    const botChatType_t *t = FindType(cs->chat, type);
    if (!t || !t->firstline) return;
    const float now = AAS_WorldTime();
    int fresh = 0;
    // The first pass counts the fresh lines and the second walks to the one drawn. With 3 fresh
    // lines and a draw of 0.5, pick is 1 and the second fresh line is taken.
    for (const botChatLine_t *l = t->firstline; l; l = l->next) {
        if (l->time <= now) fresh++;
    }
    botChatLine_t *chosen = nullptr;
    if (fresh > 0) {
        // A draw of exactly 1 would name the line past the last.
        int pick = static_cast<int>(BotLib_Random() * static_cast<float>(fresh));
        if (pick >= fresh) pick = fresh - 1;
        for (botChatLine_t *l = t->firstline; l; l = l->next) {
            // Must be the same test as in the count, or the walk could end without a line and the
            // time would be set through null.
            if (l->time > now) continue;
            if (pick-- == 0) {
                chosen = l;
                break;
            }
        }
        // A line used at time 100 is fresh again from 120 on.
        chosen->time = now + CHAT_REUSE_TIME;
    } else {
        // With no fresh line, the one due back soonest is used, which is the one used longest ago.
        // Its time is left as it is.
        chosen = t->firstline;
        for (botChatLine_t *l = t->firstline; l; l = l->next) {
            if (l->time < chosen->time) chosen = l;
        }
    }
    const char *given[MAX_CHATVARIABLES] = {var0, var1, var2, var3, var4, var5, var6, var7};
    chatVariable_t variables[MAX_CHATVARIABLES] = {};
    for (int i = 0; i < MAX_CHATVARIABLES; i++) {
        if (given[i]) variables[i] = {given[i], static_cast<int>(std::strlen(given[i]))};
    }
    ConstructChat(cs->chatmessage, chosen->text, variables);
}

// Counts all lines of the type, including those still held back from reuse.
int Export_BotChatInitialCount(int handle, const char *type) {
    botChatState_t *cs = State(handle);
    if (!cs) return 0;
    const botChatType_t *t = FindType(cs->chat, type);
    if (!t) return 0;
    if (LibVarSet("bot_testichat")) {
        blImport.Print(BPT_MESSAGE, "%s has %d chat lines\n", type, t->numlines);
        blImport.Print(BPT_MESSAGE, "-------------------\n");
    }
    return t->numlines;
}

int Export_BotChatReply(int handle, const char *, int, int, const char *, const char *, const char *,
                        const char *, const char *, const char *, const char *, const char *) {
    State(handle);
    return 0;
}

// Tildes are still counted here, as they are dropped only on sending or taking, so the text that
// goes out can be shorter.
int Export_BotChatMessageLength(int handle) {
    const botChatState_t *cs = State(handle);
    return cs ? static_cast<int>(std::strlen(cs->chatmessage)) : 0;
}

// An empty message sends nothing. As the message is cleared at the end, a second call does nothing
// until a new one is built.
void Export_BotChatSend(int handle, int client, int sendto) {
    botChatState_t *cs = State(handle);
    if (!cs || !cs->chatmessage[0]) return;
    DropTildes(cs->chatmessage);
    // In this mode the text is printed instead of spoken. Otherwise only a sendto of 1 goes to the
    // team, and any other value is said to all.
    if (LibVarSet("bot_testichat")) blImport.Print(BPT_MESSAGE, "%s\n", cs->chatmessage);
    else if (sendto == 1) BotAct_SayTeam(client, cs->chatmessage);
    else BotAct_Say(client, cs->chatmessage);
    cs->chatmessage[0] = 0;
}

// Unlike sending, this also acts on an empty message and gives the caller an empty string. The
// pending text is cleared even if the buffer was too small for all of it.
void Export_BotChatTakeMessage(int handle, char *buffer, int size) {
    botChatState_t *cs = State(handle);
    if (!cs || !buffer || size < 1) return;
    DropTildes(cs->chatmessage);
    Ko_strncpyz(buffer, cs->chatmessage, size);
    cs->chatmessage[0] = 0;
}

// Returns the offset of the first match, or -1 for no match or a null argument. Empty text gives
// -1, because the loop never runs.
int Export_BotStringFind(const char *text, const char *part, int caseSensitive) {
    if (!text || !part) return -1;
    const size_t n = std::strlen(part);
    for (int i = 0; text[i]; i++) {
        const int same = caseSensitive ? Ko_strncmpcase(text + i, part, static_cast<int>(n))
                                       : Ko_strncmpnocase(text + i, part, static_cast<int>(n));
        if (!same) return i;
    }
    return -1;
}

int Export_BotMatchFind(const char *text, botMatch_t *match, int) {
    if (!text || !match) return 0;
    // The result is 0 either way, but the match still receives the text without its trailing
    // newlines: "hello" with two newlines becomes "hello". Its string must hold 150 bytes.
    Ko_strncpyz(match->string, text, MAX_MESSAGE_SIZE);
    size_t n = std::strlen(match->string);
    while (n > 0 && match->string[n - 1] == '\n') match->string[--n] = 0;
    return 0;
}

void Export_BotMatchVariable(botMatch_t *match, int variable, char *buffer, int size) {
    if (!buffer || size < 1) return;
    // Emptied before the checks, so every later exit leaves a terminated string.
    buffer[0] = 0;
    if (variable < 0 || variable >= MAX_CHATVARIABLES) {
        blImport.Print(BPT_FATAL, "BotMatchVariable: variable out of range\n");
        return;
    }
    if (!match || !match->variables[variable].ptr) return;
    int n = match->variables[variable].length;
    // The length is brought into 0 to size - 1, leaving room for the terminator: a length of 10
    // and a size of 8 copy 7 characters.
    if (n < 0) n = 0;
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, match->variables[variable].ptr, static_cast<size_t>(n));
    buffer[n] = 0;
}

// The search would also match a zero byte, since strchr counts the terminator; the caller's loop
// ends before passing one. The unsigned type matters because isalnum is undefined for negative
// values other than EOF.
bool Kept(unsigned char c) { return std::isalnum(c) || std::strchr("'()+,-:=?[]_", c); }

// Works in place and turns each run of dropped characters into one space, with none at the ends: "
// hi!!  there " becomes "hi there".
void Export_BotStringCollapseSpaces(char *text) {
    if (!text) return;
    char *out = text;
    bool gap = false;
    for (const char *p = text; *p; p++) {
        if (!Kept(static_cast<unsigned char>(*p))) {
            gap = true;
            continue;
        }
        // A gap means at least one character was dropped, so the write position is behind the read
        // position and the added space overwrites nothing unread.
        if (gap && out != text) *out++ = ' ';
        gap = false;
        *out++ = *p;
    }
    *out = 0;
}

void Export_BotSynonymsReplace(char *, int) {}

// Bad arguments leave the current chat alone. Past that point it is dropped first, so a load that
// fails leaves the state with no chat.
int Export_BotChatFileLoad(int handle, const char *fileName, const char *chatName) {
    botChatState_t *cs = State(handle);
    if (!cs) return BLR_CANNOT_LOAD_ICHAT;
    if (!fileName || !chatName) return BLR_CANNOT_LOAD_ICHAT;
    DropChatFile(cs->chat);
    cs->chat = nullptr;
    const bool reload = LibVarSet("bot_reloadcharacters");
    int freeEntry = -1;
    // While reloading, the cache is neither searched nor filled, and the chat belongs to this
    // state alone.
    if (!reload) {
        for (int i = 0; i < MAX_CHAT_CACHE; i++) {
            botChatCacheEntry_t &e = chatCache[i];
            if (!e.inuse) {
                // Only the first empty entry is remembered. The search goes on, as a match may
                // still follow.
                if (freeEntry < 0) freeEntry = i;
            } else if (!std::strcmp(e.filename, fileName) && !std::strcmp(e.chatname, chatName)) {
                cs->chat = e.chat;
                return BLR_OK;
            }
        }
        // Refused before the file is read, since there would be no entry to own the result.
        if (freeEntry < 0) {
            blImport.Print(BPT_FATAL, "ichatdata table full; couldn't load chat %s from %s\n", chatName, fileName);
            return BLR_CANNOT_LOAD_ICHAT;
        }
    }
    botChatFile_t *chat = ReadChatFile(fileName, chatName);
    if (!chat) {
        blImport.Print(BPT_FATAL, "couldn't load chat %s from %s\n", chatName, fileName);
        return BLR_CANNOT_LOAD_ICHAT;
    }
    cs->chat = chat;
    if (!reload) {
        botChatCacheEntry_t &e = chatCache[freeEntry];
        // From here the cache owns the chat. Without the flag, the first state to drop it would
        // free it under the others.
        chat->cached = 1;
        e.chat = chat;
        e.inuse = 1;
        Ko_strncpyz(e.filename, fileName, sizeof(e.filename));
        Ko_strncpyz(e.chatname, chatName, sizeof(e.chatname));
    }
    return BLR_OK;
}

void Export_BotChatGenderSet(int handle, int gender) {
    botChatState_t *cs = State(handle);
    // Values other than 1 and 2 are stored as 0.
    if (cs) cs->gender = gender == 1 || gender == 2 ? gender : 0;
}

void Export_BotChatNameSet(int handle, const char *name) {
    botChatState_t *cs = State(handle);
    if (!cs) return;
    std::memset(cs->name, 0, sizeof(cs->name));
    // A null name leaves the field cleared.
    if (name) Ko_strncpyz(cs->name, name, sizeof(cs->name));
}

}  // namespace

// States go before the cache, because DropChatFile reads the flag inside each chat and a cached
// chat must still exist at that moment.
void BotChatShutdown() {
    for (int h = 1; h <= kBotLibMaxHandles; h++) {
        if (!chatStates[h]) continue;
        DropChatFile(chatStates[h]->chat);
        BotMem_Free(chatStates[h]);
        chatStates[h] = nullptr;
    }
    for (botChatCacheEntry_t &e : chatCache) {
        if (e.inuse) FreeChatFile(e.chat);
        // Resetting the entry leaves no pointer to the freed chat, and a later load finds the
        // table empty.
        e = botChatCacheEntry_t{};
    }
}

void BotChat_FillExports(botLibExports_t *e) {
    e->BotChatStateAlloc = Export_BotChatStateAlloc;
    e->BotChatStateFree = Export_BotChatStateFree;
    e->BotConsoleMessageQueue = Export_BotConsoleMessageQueue;
    e->BotConsoleMessageRemove = Export_BotConsoleMessageRemove;
    e->BotConsoleMessageNext = Export_BotConsoleMessageNext;
    e->BotConsoleMessageCount = Export_BotConsoleMessageCount;
    e->BotChatInitial = Export_BotChatInitial;
    e->BotChatInitialCount = Export_BotChatInitialCount;
    e->BotChatReply = Export_BotChatReply;
    e->BotChatMessageLength = Export_BotChatMessageLength;
    e->BotChatSend = Export_BotChatSend;
    e->BotChatTakeMessage = Export_BotChatTakeMessage;
    e->BotStringFind = Export_BotStringFind;
    e->BotMatchFind = Export_BotMatchFind;
    e->BotMatchVariable = Export_BotMatchVariable;
    e->BotStringCollapseSpaces = Export_BotStringCollapseSpaces;
    e->BotSynonymsReplace = Export_BotSynonymsReplace;
    e->BotChatFileLoad = Export_BotChatFileLoad;
    e->BotChatGenderSet = Export_BotChatGenderSet;
    e->BotChatNameSet = Export_BotChatNameSet;
}
