// zaln_camtool: plays a camera file through the camera-path library on the
// engine core and prints the view at a series of times.
//
//   zaln_camtool [-v] [-s STARTS] FILE [START STEP END]
//
// FILE is looked up in the search path, as the client game names it
// (main/ below the working directory unless "+set fs_basepath" follows).
// The path starts at time 0 and is stepped every 10 ms, as a client's
// frames step it; each time from START to END (inclusive, every STEP ms)
// prints "TIME: eye X Y Z yaw YAW pitch PITCH fov FOV", and the first step
// at which the path is over prints "TIME: end" and ends the run. Without
// the three times it prints every 10 ms from 0 until the path ends (at most
// ten minutes of path time). The fades that the path's events run are printed
// as "TIME: fade ..." lines. With -v the camera's velocity entries after
// the start are listed first ("velocity START DURATION SPEED"). With -s the
// path is started that many times at time 0 (1 without it), as a client
// game that starts a camera again would. The single-player build
// (zaln_camtool_sp) starts the path as that program's client game does. A
// script error in the file is printed and the exit status is 1; a missing
// file gives 1 too.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cameras/cam_local.h"
#include "common/common.h"
#include "platform/platform.h"

namespace {

int nowMs;

int Usage() {
    std::fprintf(stderr, "usage: zaln_camtool [-v] [-s STARTS] FILE [START STEP END] [+set NAME VALUE ...]\n");
    return 2;
}

void Fade_f() { std::printf("%d: fade %s\n", nowMs, Cmd_JoinedArgs()); }

int Run(const char *file, bool verbose, int starts, bool ranged, int start, int step, int end) {
    if (!Cam_LoadPath(0, file)) {
        std::printf("no camera file %s\n", file);
        return 1;
    }
    for (int n = 0; n < starts; n++) {
        if constexpr (zaln::kIsSinglePlayer) CL_StartCameraSlot(0, 0);
        else Cam_StartPath(0, 0);
    }
    if (verbose) {
        const ornCameraPath *path = Cam_PathOfSlot(0);
        for (const cameraVelocity_t &v : path->camera->velocities)
            std::printf("velocity %d %d %f\n", v.start, v.duration, static_cast<double>(v.speed));
    }
    // The path is stepped every 10 ms from its start, as a client's frames
    // would step it (a position covers the distance of the speed it finds
    // over the whole interval since its last view), and viewed at each time
    // asked for besides.
    constexpr int64_t kLongestRun = 600000;
    const int64_t last = ranged ? end : kLongestRun;
    int64_t nextPrint = ranged ? start : 0;
    for (int64_t tick = 0, t = 0; t <= last;) {
        t = std::min(tick, nextPrint);
        if (t > last) break;
        nowMs = static_cast<int>(t);
        float origin[3] = {0, 0, 0}, angles[3] = {0, 0, 0}, fov = 0;
        const int running = Cam_GetPathView(0, nowMs, origin, angles, &fov);
        const bool printed = t == nextPrint;
        if (!running) {
            std::printf("%d: end\n", nowMs);
            return 0;
        }
        if (printed) {
            std::printf("%d: eye %.3f %.3f %.3f yaw %.3f pitch %.3f fov %.3f\n", nowMs, static_cast<double>(origin[0]),
                        static_cast<double>(origin[1]), static_cast<double>(origin[2]),
                        static_cast<double>(angles[1]), static_cast<double>(angles[0]), static_cast<double>(fov));
            nextPrint += step;
        }
        if (t == tick) tick += 10;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    bool verbose = false;
    int starts = 1;
    std::string file;
    int times[3] = {0, 10, 0};
    int numTimes = 0;
    static std::string commandLine = "+set dedicated 1 +set net_noudp 1";
    int i = 1;
    for (; i < argc && argv[i][0] != '+'; i++) {
        if (!std::strcmp(argv[i], "-v")) verbose = true;
        else if (!std::strcmp(argv[i], "-s") && i + 1 < argc && file.empty()) starts = std::atoi(argv[++i]);
        else if (file.empty()) file = argv[i];
        else if (numTimes < 3) times[numTimes++] = std::atoi(argv[i]);
        else return Usage();
    }
    for (; i < argc; i++) commandLine += std::string(" ") + argv[i];
    if (file.empty() || starts < 1 || (numTimes != 0 && numTimes != 3) || (numTimes == 3 && times[1] <= 0))
        return Usage();

    if (SDL_Init(0) != 0) return 1;
    Sys_Milliseconds();
    Com_Startup(commandLine.data());
    Cbuf_RunPending();
    Cmd_AddCommand("fade", Fade_f);
    std::fflush(stdout);

    int status;
    try {
        status = Run(file.c_str(), verbose, starts, numTimes == 3, times[0], times[1], times[2]);
    } catch (const zaln::EngineError &error) {
        Com_RecoverFromError(error);
        std::printf("%s\n", error.what());
        status = 1;
    }
    std::fflush(stdout);
    std::_Exit(status);
}
