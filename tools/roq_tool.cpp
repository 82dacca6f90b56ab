// Writes RoQ films for the sound tests and the build's sample game:
//   zaln_roq tone <path> <seconds> <amplitude> <left hz> <right hz>
//       a grey 16 x 16 film at 30 frames a second whose sound is a stereo
//       sine, one sound chunk of 735 frames (1/30 s at 22050 Hz) per frame
//   zaln_roq film <path> <seconds>
//       a 64 x 64 film at 30 frames a second: a brick-red picture with a
//       white bar that walks down it, and a 440 Hz stereo tone
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/roq_writer.h"
#include "tools/wav_writer.h"

using namespace zaln::tools;

namespace {

// One picture per 735 sound frames (1/30 s at 22050 Hz); picture(i) draws
// frame i.
template <typename Draw>
void AddFrames(std::vector<RoqPicture> &pictures, std::vector<RoqSound> &sounds, const std::vector<int16_t> &tone,
               int frames, Draw picture) {
    for (int start = 0; start < frames; start += 735) {
        const int end = start + 735 < frames ? start + 735 : frames;
        pictures.push_back(picture(static_cast<int>(pictures.size())));
        sounds.push_back({2, std::vector<int16_t>(tone.begin() + 2 * start, tone.begin() + 2 * end)});
    }
}

}  // namespace

int main(int argc, char **argv) {
    const bool tone = argc == 7 && std::strcmp(argv[1], "tone") == 0;
    const bool film = argc == 4 && std::strcmp(argv[1], "film") == 0;
    if (!tone && !film) {
        std::fprintf(stderr, "usage: %s tone <path> <seconds> <amplitude> <left hz> <right hz>\n"
                             "       %s film <path> <seconds>\n", argv[0], argv[0]);
        return 2;
    }
    const int frames = static_cast<int>(std::atof(argv[3]) * 22050);
    std::vector<RoqPicture> pictures;
    std::vector<RoqSound> sounds;
    if (tone) {
        const std::vector<int16_t> sine =
            SampleSounds_Tone(22050, std::atof(argv[5]), frames, std::atof(argv[4]), 2, std::atof(argv[6]));
        AddFrames(pictures, sounds, sine, frames, [](int) {
            RoqPicture picture;
            picture.width = picture.height = 16;
            picture.rgba.assign(16 * 16 * 4, 128);
            return picture;
        });
    } else {
        const std::vector<int16_t> sine = SampleSounds_Tone(22050, 440.0, frames, 8000.0, 2, 440.0);
        AddFrames(pictures, sounds, sine, frames, [](int index) {
            RoqPicture picture;
            picture.width = picture.height = 64;
            picture.rgba.resize(64 * 64 * 4);
            const int bar = (index * 2) % 64;
            for (int y = 0; y < 64; y++) {
                for (int x = 0; x < 64; x++) {
                    uint8_t *p = &picture.rgba[(y * 64 + x) * 4];
                    const bool white = y >= bar && y < bar + 4;
                    p[0] = white ? 255 : 176;
                    p[1] = white ? 255 : 48;
                    p[2] = white ? 255 : 32;
                    p[3] = 255;
                }
            }
            return picture;
        });
    }
    if (!RoQ_WriteFile(argv[2], RoQ_EncodeFilm(pictures, sounds).bytes)) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
