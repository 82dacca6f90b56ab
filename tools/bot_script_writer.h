// Bot script files as text: characters (skill blocks of numbered
// characteristics), chat files (chats of typed lines), fuzzy weight files
// and the header of names they include. The sample game's bot scripts are
// written from here, and tests build variants of them (a block left out,
// an index out of range, a line at the length limit).
#pragma once

#include <string>
#include <vector>

namespace zaln::tools {

// One characteristic: its index and its value as it appears in the file
// (a number such as 0.5 or 3, or a quoted string).
struct BotCharacteristic {
    std::string index;  // usually a number; a name of the header works too
    std::string value;
};

struct BotSkillBlock {
    std::string skill;
    std::vector<BotCharacteristic> values;
};

struct BotCharacterFile {
    std::vector<std::string> includes;
    std::vector<BotSkillBlock> blocks;
};

// One chat line: its components as written, joined by ", " (a quoted text,
// a variable number or a random-string name).
struct BotChatType {
    std::string name;
    std::vector<std::vector<std::string>> lines;
};

struct BotChat {
    std::string name;
    std::vector<BotChatType> types;
};

struct BotChatFile {
    std::vector<std::string> includes;
    std::vector<BotChat> chats;
};

std::string BotScript_Character(const BotCharacterFile &file);
std::string BotScript_Chat(const BotChatFile &file);
// A quoted text component of exactly n characters (without the quotes).
std::string BotScript_Text(const std::string &text);
std::string BotScript_TextOfLength(int n);

// The sample game's scripts.
BotCharacterFile BotScript_DefaultCharacter();  // "bots/default_c.c": skills 1-5
BotCharacterFile BotScript_SampleCharacter();   // "bots/sample_c.c": skills 1 and 4
BotChatFile BotScript_SampleChat();             // "bots/sample_t.c": chat "sample"
std::string BotScript_NamesHeader();            // "bots/names.h"
std::string BotScript_SampleItemWeights();      // "bots/sample_i.c"
std::string BotScript_SampleWeaponWeights();    // "bots/sample_w.c"

// Characteristics of the sample scripts by number (the header names them).
enum botSampleCharacteristic_t {
    BOTCHAR_NAME = 0,
    BOTCHAR_GENDER = 1,
    BOTCHAR_ATTACK_SKILL = 2,
    BOTCHAR_AIM_ACCURACY = 3,
    BOTCHAR_REACTION_TIME = 4,
    BOTCHAR_CHAT_FILE = 5,
    BOTCHAR_CHAT_NAME = 6,
    BOTCHAR_WEAPON_WEIGHTS = 7,
    BOTCHAR_ITEM_WEIGHTS = 8,
    BOTCHAR_AGGRESSION = 9,
};

// Writes every sample script below folder ("<folder>/bots/...").
bool BotScript_WriteSample(const std::string &folder);

}  // namespace zaln::tools
