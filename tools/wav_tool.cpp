// Writes WAV files:
//   zaln_wav sample <game folder>      the sample game's sounds below the folder
//   zaln_wav tone <path> <rate> <channels> <frames> <amplitude> <hz> [<right hz>]
//                                      a 16-bit sine (stereo: its own frequency a side)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/wav_writer.h"

using namespace zaln::tools;

// Returns 0 on success, 1 when a file can't be written and 2 for bad arguments. A failed write
// ends the sample run at once, and the files written before it stay.
int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "sample") == 0) {
        for (const SampleSound &sound : SampleSounds_Build()) {
            std::filesystem::path path = std::filesystem::path(argv[2]) / sound.path;
            std::error_code error;
            // The error code keeps this call from throwing; a folder that couldn't be made shows
            // up as a failed write just below.
            std::filesystem::create_directories(path.parent_path(), error);
            if (!WAV_WriteFile(path.string(), sound.file)) {
                std::fprintf(stderr, "%s: could not write %s\n", argv[0], path.string().c_str());
                return 1;
            }
        }
        return 0;
    }
    if ((argc == 8 || argc == 9) && std::strcmp(argv[1], "tone") == 0) {
        const int rate = std::atoi(argv[3]), channels = std::atoi(argv[4]), frames = std::atoi(argv[5]);
        const double amplitude = std::atof(argv[6]), hz = std::atof(argv[7]);
        const double rightHz = argc == 9 ? std::atof(argv[8]) : hz;
        // Text that isn't a number reads as 0, so it is refused as a rate but passes as a frame
        // count and gives an empty data chunk. The rate is a divisor in SampleSounds_Tone and the
        // frame count sizes its buffer, so neither may get there out of range.
        if (rate <= 0 || (channels != 1 && channels != 2) || frames < 0) {
            std::fprintf(stderr, "%s: bad tone\n", argv[0]);
            return 2;
        }
        if (!WAV_WriteFile(argv[2], WAV_Pcm16File(rate, channels, SampleSounds_Tone(rate, hz, frames, amplitude, channels, rightHz)))) {
            std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[2]);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: %s sample <game folder> | tone <path> <rate> <channels> <frames> <amplitude> <hz> [<right hz>]\n",
                 argv[0]);
    return 2;
}
