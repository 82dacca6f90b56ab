// Writes RoQ films for the sound tests:
//   zaln_roq tone <path> <seconds> <amplitude> <left hz> <right hz>
//       a grey 16 x 16 film at 30 frames a second whose sound is a stereo
//       sine, one sound chunk of 735 frames (1/30 s at 22050 Hz) per frame
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/roq_writer.h"
#include "tools/wav_writer.h"

using namespace zaln::tools;

int main(int argc, char **argv) {
    if (argc != 7 || std::strcmp(argv[1], "tone") != 0) {
        std::fprintf(stderr, "usage: %s tone <path> <seconds> <amplitude> <left hz> <right hz>\n", argv[0]);
        return 2;
    }
    const int frames = static_cast<int>(std::atof(argv[3]) * 22050);
    const std::vector<int16_t> tone =
        SampleSounds_Tone(22050, std::atof(argv[5]), frames, std::atof(argv[4]), 2, std::atof(argv[6]));
    RoqPicture picture;
    picture.width = picture.height = 16;
    picture.rgba.assign(16 * 16 * 4, 128);
    std::vector<RoqPicture> pictures;
    std::vector<RoqSound> sounds;
    for (int start = 0; start < frames; start += 735) {
        const int end = start + 735 < frames ? start + 735 : frames;
        pictures.push_back(picture);
        sounds.push_back({2, std::vector<int16_t>(tone.begin() + 2 * start, tone.begin() + 2 * end)});
    }
    if (!RoQ_WriteFile(argv[2], RoQ_EncodeFilm(pictures, sounds).bytes)) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
