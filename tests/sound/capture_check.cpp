// Checks a capture of SDL's disk audio driver (16-bit little-endian stereo,
// one frame per device frame from the device's opening) against what the
// mixer must have played. The capture does not start with the program's
// time line: SDL opens a device paused, and its audio thread plays whole
// buffers of its own silence (256 frames each at 22050 Hz) until the
// program starts the device, without calling the program: on an idle
// machine none, on a crowded core one or more. The program's frame t is
// the capture's frame t + that pre-roll, which no one can see in the
// capture (the program's first frames are silent too); an exact check
// takes the first pre-roll, from none up to its leading silence, under
// which every frame is right, and says which it took.
//   capture_check onset CAPTURE WAV MIXVOL EARLY LATE
//       the mono 16-bit WAV's samples, found at their onset (the first
//       non-silent frame), sample by sample on both sides: first at channel
//       volume EARLY (the frames that only the mix that started the sound
//       painted: as many as the device played before the next mix, which
//       may be none), then at LATE (every later mix), then silence;
//   capture_check sine CAPTURE SECONDS
//       the test tone, exactly, at every frame from the first painted one
//       for SECONDS (the program quits some time later, while the device
//       still plays what is left in its ring);
//       (the exact checks leave out the frames named in CAPTURE.late, if
//       there is one: lines "FROM TO" of the frames the program reported as
//       not mixed in time, on its own time line, which the device played as
//       they were in its ring; when those are half the frames checked or
//       more, the result is 3, "starved": the run tells nothing, and may be
//       made again);
//   capture_check tone CAPTURE RATE SIDE HZ FROM TO MIN MAX
//       the amplitude of HZ on SIDE (L or R) between FROM and TO seconds
//       after the first non-silent frame (the program's start-up takes its
//       own time), by a Goertzel filter, lies between MIN and MAX;
//   capture_check over CAPTURE MUSIC STREAM VOLUME
//       a stream over music, exactly: the stereo 16-bit WAV MUSIC at the
//       device's rate from its first frame on, pass after pass, at volume
//       1.0, and from where the capture first departs from it the mono
//       16-bit WAV STREAM added at the ring volume VOLUME (volume x 256),
//       every frame of it from its first one that is heard, then the music
//       alone again (frames that replay the ring's last pass, as the pieces
//       below find them, are late too: after a load longer than the ring
//       the program's time line is some rings off the capture's);
//   capture_check pieces CAPTURE RATE MIN HZ...
//       prints the pieces of music the left side plays, in order: in
//       windows of 0.1 s each is the one of the pitches HZ that the Goertzel
//       filter finds strongest, or silence (0) when none reaches MIN; the
//       runs of windows from the first that is not silent, one number each
//       ("440 660 440 0"). A window that holds frames the program did not
//       mix in time tells nothing and is left out: the device played there
//       what its ring held a pass before, so such frames are the capture's
//       frames one ring earlier, sound for sound (the music's windows are
//       never that, their pitches do not fit a ring a whole number of
//       times). When those windows are half of those from the first heard
//       one or more, the result is 3, "starved";
//   capture_check lead CAPTURE RATE MIN HZ...
//       prints how many of those windows come before the first heard one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadAll(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What SDL's audio thread plays at a time: 256 frames for the 22050 Hz
// device that the exact checks' captures come from. Its silence before the
// program starts the device is a whole number of these.
constexpr size_t kDeviceCallFrames = 256;

struct Capture {
    std::vector<int> left, right;
    // The frames the program reported as not mixed in time, on its own
    // time line, and how many frames of SDL's silence come before it.
    std::vector<bool> late;
    size_t preroll = 0;
    size_t lateChecked = 0;  // how many late frames an exact check met
    // The program's frame that capture frame `frame` holds (negative for SDL's
    // silence before the program's first frame).
    long long ProgramFrame(size_t frame) const {
        return static_cast<long long>(frame) - static_cast<long long>(preroll);
    }
    // For the checks that take them, the capture's frames that replay the
    // ring's last pass (ReplayedFrames), late whatever the program said.
    std::vector<bool> replayed;
    bool IsLate(size_t frame) const {
        if (frame < replayed.size() && replayed[frame]) return true;
        const long long t = ProgramFrame(frame);
        return t >= 0 && t < static_cast<long long>(late.size()) && late[static_cast<size_t>(t)];
    }
    bool Late(size_t frame) {
        if (!IsLate(frame)) return false;
        lateChecked++;
        return true;
    }
};

// The program's device ring at every rate the tests use: 64 KB of 16-bit
// stereo.
constexpr size_t kRingFrames = 16384;
// A run of frames shorter than this that equals the frames a ring earlier
// is a tone's coincidence, not a replay: a late mix leaves whole stretches
// of the ring as they were.
constexpr size_t kShortestReplay = 64;

// The frames that replay, sound for sound, what the device played one ring
// earlier (silence never counts: it is what a silent mix paints too).
std::vector<bool> ReplayedFrames(const Capture &c) {
    std::vector<bool> replayed(c.left.size(), false);
    size_t run = 0;
    for (size_t t = 0; t <= c.left.size(); t++) {
        bool same = false;
        if (t < c.left.size() && (c.left[t] || c.right[t])) {
            const int left = t >= kRingFrames ? c.left[t - kRingFrames] : 0;
            const int right = t >= kRingFrames ? c.right[t - kRingFrames] : 0;
            same = c.left[t] == left && c.right[t] == right;
        }
        if (same) {
            run++;
            continue;
        }
        if (run >= kShortestReplay)
            for (size_t f = t - run; f < t; f++) replayed[f] = true;
        run = 0;
    }
    return replayed;
}

Capture ReadCapture(const char *path) {
    std::vector<uint8_t> bytes = ReadAll(path);
    Capture c;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        c.left.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
        c.right.push_back(static_cast<int16_t>(bytes[i + 2] | (bytes[i + 3] << 8)));
    }
    c.late.assign(c.left.size(), false);
    std::ifstream lateList(std::string(path) + ".late");
    long long from, to;
    while (lateList >> from >> to)
        for (long long f = from < 0 ? 0 : from; f < to && f < static_cast<long long>(c.late.size()); f++)
            c.late[static_cast<size_t>(f)] = true;
    return c;
}

// What one exact check under one pre-roll found: its status (0 right, 1
// wrong, 3 starved), what it prints, and how far it got before a wrong
// frame.
struct Result {
    int status = 1;
    std::string message;
    size_t reached = 0;
};

template <typename... Args>
Result Say(int status, size_t reached, const char *format, Args... args) {
    char text[512];
    std::snprintf(text, sizeof(text), format, args...);
    return Result{status, text, reached};
}

// The result of an exact check that found every frame right but those not
// mixed in time: a run where those were most of the `checked` frames says
// nothing either way.
Result Verdict(const Capture &c, size_t checked, std::string message) {
    if (c.lateChecked * 2 >= checked)
        return Say(3, checked, "starved: %zu of %zu frames were not mixed in time", c.lateChecked, checked);
    if (c.lateChecked) message += " (" + std::to_string(c.lateChecked) + " frames not mixed in time left out)";
    return Result{0, message, checked};
}

int Little(const uint8_t *p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | p[i];
    return static_cast<int>(v);
}

// The frames of a plain 16-bit PCM file, left and right (a mono file's one
// channel on both sides).
void ReadWavFrames(const char *path, std::vector<int> *left, std::vector<int> *right) {
    std::vector<uint8_t> b = ReadAll(path);
    int channels = 1;
    for (size_t pos = 12; pos + 8 <= b.size();) {
        const int length = Little(&b[pos + 4], 4);
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && pos + 12 <= b.size()) channels = Little(&b[pos + 10], 2);
        if (std::memcmp(&b[pos], "data", 4) == 0) {
            const size_t end = std::min(b.size(), pos + 8 + static_cast<size_t>(length));
            for (size_t i = pos + 8; i + 2 * channels <= end; i += 2 * channels) {
                left->push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
                right->push_back(channels == 2 ? static_cast<int16_t>(b[i + 2] | (b[i + 3] << 8)) : left->back());
            }
            return;
        }
        pos += 8 + static_cast<size_t>(length) + (length & 1);
    }
}

// The samples of a plain mono 16-bit PCM file.
std::vector<int> ReadWavSamples(const char *path) {
    std::vector<int> left, right;
    ReadWavFrames(path, &left, &right);
    return left;
}

int Expected(int sample, int volume, int mixVolume) {
    int64_t v = ((static_cast<int64_t>(sample) * volume * mixVolume) >> 8) >> 8;
    return v > 32767 ? 32767 : (v < -32768 ? -32768 : static_cast<int>(v));
}


Result Onset(Capture &c, const std::vector<int> &s, int mixVolume, int early, int late) {
    size_t onset = 0;
    while (onset < c.left.size() && c.left[onset] == 0 && c.right[onset] == 0) onset++;
    if (s.empty() || onset + s.size() + 100 > c.left.size())
        return Say(1, 0, "no onset: %zu frames captured, onset %zu, %zu samples", c.left.size(), onset, s.size());
    // The leading run painted by the starting mix, then the rest.
    auto is = [&](size_t i, int volume) {
        return c.left[onset + i] == Expected(s[i], volume, mixVolume) &&
               c.right[onset + i] == Expected(s[i], volume, mixVolume);
    };
    size_t split = 0;
    while (split < s.size() && (c.IsLate(onset + split) || is(split, early))) split++;
    for (size_t i = 0; i < split; i++) c.Late(onset + i);
    for (size_t i = split; i < s.size(); i++) {
        if (c.Late(onset + i) || is(i, late)) continue;
        return Say(1, i, "frame %zu of the sound (capture frame %zu): %d %d, expected %d (split at %zu)", i, onset + i,
                   c.left[onset + i], c.right[onset + i], Expected(s[i], late, mixVolume), split);
    }
    for (size_t i = s.size(); i < s.size() + 100; i++) {
        if (c.Late(onset + i) || (c.left[onset + i] == 0 && c.right[onset + i] == 0)) continue;
        return Say(1, i, "not silent after the sound at capture frame %zu", onset + i);
    }
    return Verdict(c, s.size() + 100,
                   Say(0, 0, "onset at frame %zu; %zu frames at %d, %zu at %d", onset, split, early, s.size() - split,
                       late)
                       .message);
}

// The test tone at the program's frame t.
int ToneAt(long long t) { return static_cast<int>(std::sin(static_cast<double>(t) * 0.1) * 20000 * 256) >> 8; }

Result Sine(Capture &c, double seconds) {
    size_t first = 0;
    while (first < c.left.size() && c.left[first] == 0) first++;
    const size_t limit = first + static_cast<size_t>(seconds * 22050);
    if (limit > c.left.size()) return Say(1, 0, "too short: %zu frames, first painted %zu", c.left.size(), first);
    int peak = 0;
    for (size_t i = first; i < limit; i++) {
        if (c.Late(i)) continue;
        const int want = ToneAt(c.ProgramFrame(i));
        if (c.left[i] != want || c.right[i] != want)
            return Say(1, i - first, "frame %zu: %d %d, expected %d", i, c.left[i], c.right[i], want);
        peak = std::max(peak, std::abs(want));
    }
    return Verdict(c, limit - first, Say(0, 0, "test tone exact from frame %zu to %zu, peak %d", first, limit, peak).message);
}

int Clamp16(int64_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : static_cast<int>(v)); }

Result Over(Capture &c, const std::vector<int> &ml, const std::vector<int> &mr, const std::vector<int> &sl, int volume) {
    size_t musicFirst = 0, streamFirst = 0;
    while (musicFirst < ml.size() && ml[musicFirst] == 0 && mr[musicFirst] == 0) musicFirst++;
    // A raw frame of the stream is its sample x 256; the mixer adds it x
    // volume >> 8 to the music's, and the transfer shifts 8 bits away.
    auto streamOut = [&](size_t i) { return (static_cast<int64_t>(sl[i]) * volume) >> 8; };
    while (streamFirst < sl.size() && streamOut(streamFirst) == 0) streamFirst++;
    size_t onset = 0;
    while (onset < c.left.size() && c.left[onset] == 0 && c.right[onset] == 0) onset++;
    if (musicFirst == ml.size() || streamFirst == sl.size() || onset < musicFirst)
        return Say(1, 0, "nothing to compare: music from %zu, stream from %zu, capture from %zu", musicFirst,
                   streamFirst, onset);
    const size_t musicStart = onset - musicFirst;
    auto music = [&](size_t frame, bool left) {
        const size_t i = (frame - musicStart) % ml.size();
        return left ? ml[i] : mr[i];
    };
    auto musicAlone = [&](size_t frame) {
        return c.left[frame] == music(frame, true) && c.right[frame] == music(frame, false);
    };
    // The music alone up to the first frame that holds more.
    size_t heard = onset;
    while (heard < c.left.size() && (c.IsLate(heard) || musicAlone(heard))) heard++;
    const size_t streamStart = heard - std::min(heard, streamFirst);
    if (heard == c.left.size() || streamStart + sl.size() + 100 > c.left.size())
        return Say(1, 0, "no stream over the music: music from frame %zu, capture of %zu frames", musicStart,
                   c.left.size());
    for (size_t i = 0; i < sl.size(); i++) {
        const size_t f = streamStart + i;
        if (f < heard || c.Late(f)) continue;
        const int64_t s = streamOut(i);
        const int wantLeft = Clamp16(music(f, true) + s), wantRight = Clamp16(music(f, false) + s);
        if (c.left[f] == wantLeft && c.right[f] == wantRight) continue;
        // Where the stream's first frames were lost, a later one is heard
        // in their place.
        size_t match = sl.size();
        for (size_t j = 0; j < sl.size() && match == sl.size(); j++)
            if (c.left[heard] == Clamp16(music(heard, true) + streamOut(j))) match = j;
        return Say(1, i,
                   "stream frame %zu (capture frame %zu): %d %d, expected %d %d; the stream's first heard frame %zu "
                   "reads as its frame %zu",
                   i, f, c.left[f], c.right[f], wantLeft, wantRight, heard, match);
    }
    for (size_t f = streamStart + sl.size(); f < streamStart + sl.size() + 100; f++) {
        if (c.Late(f) || musicAlone(f)) continue;
        return Say(1, sl.size(), "not the music alone after the stream, at capture frame %zu", f);
    }
    return Verdict(c, sl.size() + 100,
                   Say(0, 0, "music from frame %zu; the stream's %zu frames from frame %zu over it", musicStart,
                       sl.size(), streamStart)
                       .message);
}

// Runs an exact check under each pre-roll the capture can hold (none, one
// device call of SDL's silence, two, ... up to the capture's leading
// silence) and prints the result of the first under which it is right; when
// none is, the wrong frame that the longest right run led to.
template <typename Check>
int AcrossPrerolls(const char *capturePath, Check check, bool withReplays = false) {
    Capture c = ReadCapture(capturePath);
    if (withReplays) c.replayed = ReplayedFrames(c);
    size_t leading = 0;
    while (leading < c.left.size() && c.left[leading] == 0 && c.right[leading] == 0) leading++;
    Result best;
    for (size_t preroll = 0; preroll <= leading; preroll += kDeviceCallFrames) {
        c.preroll = preroll;
        c.lateChecked = 0;
        Result r = check(c);
        if (r.status != 1) {
            if (preroll) r.message += "; after " + std::to_string(preroll) + " frames of the device's own silence";
            std::printf("%s\n", r.message.c_str());
            return r.status;
        }
        if (preroll == 0 || r.reached > best.reached) {
            best = r;
            if (preroll) best.message += " (after " + std::to_string(preroll) + " frames of the device's own silence)";
        }
    }
    std::printf("%s\n", best.message.c_str());
    return 1;
}

// The amplitude of HZ in x[a..b), by a Goertzel filter.
double Amplitude(const std::vector<int> &x, size_t a, size_t b, int rate, double hz) {
    const double w = 2 * 3.14159265358979323846 * hz / rate;
    double s1 = 0, s2 = 0;
    for (size_t i = a; i < b; i++) {
        const double s0 = x[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(b - a);
}

int Tone(const char *capturePath, int rate, char side, double hz, double from, double to, double low, double high) {
    const Capture c = ReadCapture(capturePath);
    const std::vector<int> &x = side == 'L' ? c.left : c.right;
    size_t first = 0;
    while (first < x.size() && c.left[first] == 0 && c.right[first] == 0) first++;
    const size_t a = first + static_cast<size_t>(from * rate), b = first + static_cast<size_t>(to * rate);
    if (b > x.size() || a >= b) {
        std::printf("window %zu..%zu outside %zu frames\n", a, b, x.size());
        return 1;
    }
    const double amplitude = Amplitude(x, a, b, rate, hz);
    std::printf("%c %.1f Hz: amplitude %.1f\n", side, hz, amplitude);
    return amplitude >= low && amplitude <= high ? 0 : 1;
}

// The windows of 0.1 s: the pitch of each (0 for silence), or -1 for one
// that holds replayed frames.
std::vector<double> Windows(const Capture &c, int rate, double low, const std::vector<double> &pitches) {
    const size_t window = static_cast<size_t>(rate / 10);
    const std::vector<bool> replayed = ReplayedFrames(c);
    std::vector<double> windows;
    for (size_t a = 0; a + window <= c.left.size(); a += window) {
        if (std::find(replayed.begin() + static_cast<long>(a), replayed.begin() + static_cast<long>(a + window),
                      true) != replayed.begin() + static_cast<long>(a + window)) {
            windows.push_back(-1);
            continue;
        }
        double piece = 0, strongest = low;
        for (double hz : pitches) {
            const double amplitude = Amplitude(c.left, a, a + window, rate, hz);
            if (amplitude >= strongest) {
                strongest = amplitude;
                piece = hz;
            }
        }
        windows.push_back(piece);
    }
    return windows;
}

size_t FirstHeard(const std::vector<double> &windows) {
    size_t first = 0;
    while (first < windows.size() && windows[first] <= 0) first++;
    return first;
}

int Pieces(const char *capturePath, int rate, double low, const std::vector<double> &pitches) {
    const std::vector<double> windows = Windows(ReadCapture(capturePath), rate, low, pitches);
    std::string runs;
    double last = -1;
    size_t left = 0, after = 0;
    for (size_t i = FirstHeard(windows); i < windows.size(); i++) {
        after++;
        if (windows[i] < 0) {
            left++;
            continue;
        }
        if (windows[i] != last) runs += (runs.empty() ? "" : " ") + std::to_string(static_cast<int>(windows[i]));
        last = windows[i];
    }
    std::printf("%s\n", runs.c_str());
    if (left) std::fprintf(stderr, "%zu of %zu windows not mixed in time left out\n", left, after);
    if (left && left * 2 >= after) {
        std::fprintf(stderr, "starved: %zu of %zu windows were not mixed in time\n", left, after);
        return 3;
    }
    return 0;
}

int Lead(const char *capturePath, int rate, double low, const std::vector<double> &pitches) {
    std::printf("%zu\n", FirstHeard(Windows(ReadCapture(capturePath), rate, low, pitches)));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "onset" && argc == 7) {
        const std::vector<int> s = ReadWavSamples(argv[3]);
        const int mixVolume = std::atoi(argv[4]), early = std::atoi(argv[5]), late = std::atoi(argv[6]);
        return AcrossPrerolls(argv[2], [&](Capture &c) { return Onset(c, s, mixVolume, early, late); });
    }
    if (mode == "sine" && argc == 4) {
        const double seconds = std::atof(argv[3]);
        return AcrossPrerolls(argv[2], [&](Capture &c) { return Sine(c, seconds); });
    }
    if (mode == "over" && argc == 6) {
        std::vector<int> ml, mr, sl, sr;
        ReadWavFrames(argv[3], &ml, &mr);
        ReadWavFrames(argv[4], &sl, &sr);
        const int volume = std::atoi(argv[5]);
        return AcrossPrerolls(argv[2], [&](Capture &c) { return Over(c, ml, mr, sl, volume); }, true);
    }
    if (mode == "tone" && argc == 10)
        return Tone(argv[2], std::atoi(argv[3]), argv[4][0], std::atof(argv[5]), std::atof(argv[6]), std::atof(argv[7]),
                    std::atof(argv[8]), std::atof(argv[9]));
    if ((mode == "pieces" || mode == "lead") && argc >= 6) {
        std::vector<double> pitches;
        for (int i = 5; i < argc; i++) pitches.push_back(std::atof(argv[i]));
        return (mode == "pieces" ? Pieces : Lead)(argv[2], std::atoi(argv[3]), std::atof(argv[4]), pitches);
    }
    std::fprintf(stderr, "usage: see the head of capture_check.cpp\n");
    return 2;
}
