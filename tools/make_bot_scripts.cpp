// Writes the sample game's bot scripts:
// zaln_make_bot_scripts <game folder>  (writes <game folder>/bots/...)
#include <cstdio>

#include "tools/bot_script_writer.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <game folder>\n", argv[0]);
        return 2;
    }
    if (!zaln::tools::BotScript_WriteSample(argv[1])) {
        std::fprintf(stderr, "%s: could not write the bot scripts below %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
