/*
 * Builds the text of bot scripts (characters, chats, weights and the header of numbers they
 * include) and writes a small sample set to disk. Characters and chats start as plain structures,
 * which the sample functions fill and BotScript_Character and BotScript_Chat turn into text; the
 * header and the weights are fixed text. The pieces refer to one another by name: characters use
 * the header's defines and name the chat and weight files that BotScript_WriteSample creates, so a
 * renamed file or define must change in both places.
 */
#include "tools/bot_script_writer.h"

#include <filesystem>
#include <fstream>

namespace zaln::tools {

namespace {

// The blank line follows only when there is at least one include, so a script without any starts
// directly with its first block.
std::string Includes(const std::vector<std::string> &includes) {
    std::string out;
    for (const std::string &i : includes) out += "#include \"" + i + "\"\n";
    if (!includes.empty()) out += "\n";
    return out;
}

// Binary mode keeps the line ends as they are on every platform. If the file can't be opened the
// stream is already in a failed state, the write does nothing and the result is false.
bool WriteText(const std::filesystem::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

std::string BotScript_Character(const BotCharacterFile &file) {
    std::string out = Includes(file.includes);
    for (const BotSkillBlock &b : file.blocks) {
        out += "skill " + b.skill + "\n{\n";
        // Index and value go out as they stand, so a string value must already carry its quotes,
        // while a number or a define's name stays bare.
        for (const BotCharacteristic &c : b.values) out += "\t" + c.index + "\t" + c.value + "\n";
        out += "}\n\n";
    }
    return out;
}

// Chat and type names get their quotes here, but the pieces of a line must bring their own. The
// pieces "hello " in quotes, a bare 0 and "!" in quotes come out as "hello ", 0, "!"; on one line.
std::string BotScript_Chat(const BotChatFile &file) {
    std::string out = Includes(file.includes);
    for (const BotChat &chat : file.chats) {
        out += "chat \"" + chat.name + "\"\n{\n";
        for (const BotChatType &type : chat.types) {
            out += "\ttype \"" + type.name + "\"\n\t{\n";
            for (const std::vector<std::string> &line : type.lines) {
                out += "\t\t";
                // The comma goes before every piece but the first, so a line of one piece has none
                // and an empty line is just the semicolon.
                for (size_t i = 0; i < line.size(); i++) out += (i ? ", " : "") + line[i];
                out += ";\n";
            }
            out += "\t}\n";
        }
        out += "}\n\n";
    }
    return out;
}

// Nothing is escaped: a quote inside the text would end the script's string early.
std::string BotScript_Text(const std::string &text) { return "\"" + text + "\""; }

// The length counts the letters without the two quotes. The alphabet repeats, so 28 gives a to z
// and then ab; zero or less gives an empty quoted string.
std::string BotScript_TextOfLength(int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += static_cast<char>('a' + i % 26);
    return BotScript_Text(text);
}

BotCharacterFile BotScript_DefaultCharacter() {
    BotCharacterFile file;
    file.includes = {"bots/names.h"};
    for (int skill = 1; skill <= 5; skill++) {
        const std::string s = std::to_string(skill);
        BotSkillBlock b;
        b.skill = s;
        // Both skills rise with the level while the reaction time falls: level 1 gives 0.1 and
        // 0.9, level 5 gives 0.5 and 0.5. The digit arithmetic holds only for levels 1 to 9. The
        // std::string around "0." is needed because adding a char to a literal would move a
        // pointer instead of joining text.
        b.values = {
            {"CHARACTERISTIC_NAME", "\"default\""},
            {"CHARACTERISTIC_GENDER", "\"male\""},
            {"CHARACTERISTIC_ATTACK_SKILL", "0." + s},
            {"CHARACTERISTIC_AIM_ACCURACY", "0." + s},
            {"CHARACTERISTIC_REACTION_TIME", std::string("0.") + static_cast<char>('0' + 10 - skill)},
            {"CHARACTERISTIC_CHAT_FILE", "\"bots/sample_t.c\""},
            {"CHARACTERISTIC_CHAT_NAME", "\"sample\""},
            {"CHARACTERISTIC_WEAPON_WEIGHTS", "\"bots/sample_w.c\""},
            {"CHARACTERISTIC_ITEM_WEIGHTS", "\"bots/sample_i.c\""},
            {"CHARACTERISTIC_AGGRESSION", s},
        };
        file.blocks.push_back(b);
    }
    return file;
}

// Both blocks also leave out the weapon and item weight files, which only the default character
// names.
BotCharacterFile BotScript_SampleCharacter() {
    BotCharacterFile file;
    file.includes = {"bots/names.h"};
    // Skill 1 and skill 4 are given; 2 and 3 are blended between them, 5
    // comes from the default character. Aggression is left to the default.
    file.blocks = {
        {"1",
         {{"CHARACTERISTIC_NAME", "\"Sample\""},
          {"CHARACTERISTIC_GENDER", "\"female\""},
          {"CHARACTERISTIC_ATTACK_SKILL", "0.25"},
          {"CHARACTERISTIC_AIM_ACCURACY", "0.2"},
          {"CHARACTERISTIC_REACTION_TIME", "2.5"},
          {"CHARACTERISTIC_CHAT_FILE", "\"bots/sample_t.c\""},
          {"CHARACTERISTIC_CHAT_NAME", "\"sample\""}}},
        {"4",
         {{"CHARACTERISTIC_NAME", "\"Sample\""},
          {"CHARACTERISTIC_GENDER", "\"female\""},
          {"CHARACTERISTIC_ATTACK_SKILL", "0.75"},
          {"CHARACTERISTIC_AIM_ACCURACY", "0.8"},
          {"CHARACTERISTIC_REACTION_TIME", "1"},
          {"CHARACTERISTIC_CHAT_FILE", "\"bots/sample_t.c\""},
          {"CHARACTERISTIC_CHAT_NAME", "\"sample\""}}},
    };
    return file;
}

// The chat named sample is the one both characters ask for. The second chat has a game_enter type
// too, so a type's name alone doesn't tell which chat it belongs to.
BotChatFile BotScript_SampleChat() {
    BotChatFile file;
    file.chats = {
        {"sample",
         {{"game_enter", {{"\"hello \"", "0", "\"!\""}}},
          {"insult",
           {{"\"you are slow, \"", "0"}, {"0", "\" needs practice\""}, {"\"is that all, \"", "0", "\"?\""}}},
          {"game_exit", {{"\"bye~~ \"", "1"}}}}},
        {"other", {{"game_enter", {{"\"another chat\""}}}}},
    };
    return file;
}

// Characteristics and inventory are numbered separately, so the same number can occur in both
// groups.
std::string BotScript_NamesHeader() {
    return "// Numbers of the sample game's characteristics and inventory.\n"
           "#define CHARACTERISTIC_NAME 0\n"
           "#define CHARACTERISTIC_GENDER 1\n"
           "#define CHARACTERISTIC_ATTACK_SKILL 2\n"
           "#define CHARACTERISTIC_AIM_ACCURACY 3\n"
           "#define CHARACTERISTIC_REACTION_TIME 4\n"
           "#define CHARACTERISTIC_CHAT_FILE 5\n"
           "#define CHARACTERISTIC_CHAT_NAME 6\n"
           "#define CHARACTERISTIC_WEAPON_WEIGHTS 7\n"
           "#define CHARACTERISTIC_ITEM_WEIGHTS 8\n"
           "#define CHARACTERISTIC_AGGRESSION 9\n"
           "\n"
           "#define INVENTORY_HEALTH 1\n"
           "#define INVENTORY_ARMOR 2\n"
           "#define INVENTORY_GUN 3\n"
           "#define INVENTORY_AMMO 4\n";
}

std::string BotScript_SampleItemWeights() {
    return "#include \"bots/names.h\"\n"
           "\n"
           "weight \"item_health\"\n"
           "{\n"
           "\tswitch (INVENTORY_HEALTH)\n"
           "\t{\n"
           "\t\tcase 10: return balance(80, 60, 100);\n"
           "\t\tcase 50: return 40;\n"
           "\t\tdefault: return 5;\n"
           "\t}\n"
           "}\n"
           "\n"
           "weight \"item_armor\"\n"
           "{\n"
           "\treturn 20;\n"
           "}\n";
}

// The ammunition switch is nested in the default branch of the gun switch, so it is reached only
// when the gun's own case doesn't apply.
std::string BotScript_SampleWeaponWeights() {
    return "#include \"bots/names.h\"\n"
           "\n"
           "weight \"Gun\"\n"
           "{\n"
           "\tswitch (INVENTORY_GUN)\n"
           "\t{\n"
           "\t\tcase 1: return 0;\n"
           "\t\tdefault:\n"
           "\t\t{\n"
           "\t\t\tswitch (INVENTORY_AMMO)\n"
           "\t\t\t{\n"
           "\t\t\t\tcase 10: return 20;\n"
           "\t\t\t\tdefault: return balance(60, 40, 80);\n"
           "\t\t\t}\n"
           "\t\t}\n"
           "\t}\n"
           "}\n";
}

// Writes into a bots folder below the given one, matching the bots/ prefix in the scripts' own
// paths. Writing stops at the first file that fails, and those already written stay.
bool BotScript_WriteSample(const std::string &folder) {
    const std::filesystem::path bots = std::filesystem::path(folder) / "bots";
    std::error_code ec;
    // The error code form doesn't throw for a folder that can't be made, and the code itself isn't
    // read: without the folder the first file fails to open and the result is false.
    std::filesystem::create_directories(bots, ec);
    return WriteText(bots / "names.h", BotScript_NamesHeader()) &&
           WriteText(bots / "default_c.c", BotScript_Character(BotScript_DefaultCharacter())) &&
           WriteText(bots / "sample_c.c", BotScript_Character(BotScript_SampleCharacter())) &&
           WriteText(bots / "sample_t.c", BotScript_Chat(BotScript_SampleChat())) &&
           WriteText(bots / "sample_i.c", BotScript_SampleItemWeights()) &&
           WriteText(bots / "sample_w.c", BotScript_SampleWeaponWeights());
}

}  // namespace zaln::tools
