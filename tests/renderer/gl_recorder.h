// The GL call recorder of the renderer tests: glad's entry points are loaded
// from recording stubs instead of a driver, so the renderer runs without a
// context and a test reads back every GL call it made. The recorder answers
// the queries the renderer makes (strings, limits, errors, texture names,
// the proxy-texture probe, pixel reads) from values the test sets.
//
// InstallFakeWindow puts a fake video driver under the window layer as
// well: display modes, window creation, gamma ramps, swap intervals and the
// GL context are answered from FakeWindowOptions and logged as calls too
// ("SDL_CreateWindow", "SDL_GL_SwapWindow", ...), so that the whole renderer
// starts and draws frames context-free, including branches that no virtual
// X server reaches.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zaln::test {

// One argument as recorded: integers, enumerants and pointers as i, floating
// point values as f.
struct GLArg {
    bool isFloat;
    int64_t i;
    double f;
};

struct GLCall {
    std::string name;
    std::vector<GLArg> args;
    int64_t I(size_t n) const { return n < args.size() ? args[n].i : 0; }
    double F(size_t n) const { return n < args.size() ? args[n].f : 0.0; }
};

struct GLRecorderState {
    std::vector<GLCall> calls;
    // False: calls are answered but not kept (benchmarks).
    bool keepCalls = true;
    std::string vendor = "zaln recorder";
    std::string renderer = "recorded GL";
    std::string version = "2.1 recorder";
    std::string extensions;
    int maxTextureSize = 2048;
    // The proxy-texture probe accepts sizes up to this (0: none).
    int proxyAcceptsUpTo = 2048;
    int maxTextureUnits = 2;
    float maxAnisotropy = 16.0f;
    // Errors glGetError hands out, oldest first; then GL_NO_ERROR.
    std::deque<unsigned int> pendingErrors;
    // When set, glGetError asks it once the pending errors are gone.
    std::function<unsigned int()> errorSource;
    // The value glReadPixels writes into every byte it fills.
    uint8_t readPixelsValue = 1;
    // Called by glFinish (a test may let the fake clock run there).
    std::function<void()> onFinish;
    // Pack alignment as glPixelStorei last set it.
    int packAlignment = 4;
    unsigned int nextTexture = 1;
    // Whether shaders compile and programs link (GLSL path tests).
    bool glslBuilds = false;
    unsigned int nextObject = 1;
    // Names of the GL objects made and not yet deleted, by kind: "texture",
    // "buffer", "shader", "program", "list".
    std::map<std::string, std::set<unsigned int>> liveNames;
};

// The recorder's state; Reset puts it back to the defaults above.
GLRecorderState &Recorder();
void ResetRecorder();
// The calls of that name, in order.
std::vector<GLCall> CallsNamed(const std::string &name);
int CountCalls(const std::string &name);
// How many objects of that kind are alive (made and not deleted).
int LiveNames(const std::string &kind);
// Index of the first call of that name at or after from, or -1.
int FindCall(const std::string &name, size_t from = 0);
// The recording stub of a GL entry point, null for an unknown name.
void *Recorder_GetProcAddress(const char *name);

struct FakeWindowOptions {
    int desktopWidth = 1280, desktopHeight = 1024, refreshRate = 60;
    bool libraryFails = false;
    bool displayModeFails = false;
    bool windowFails = false;
    bool contextFails = false;
    bool gammaReadable = true;
    bool gammaSetFails = false;
    // The context the window gets: double-buffered as asked, or not, on
    // the X visual given.
    bool doubleBuffered = true;
    unsigned long visual = 0x21;
    // Which swap intervals the fake driver takes.
    std::set<int> swapIntervals = {0, 1};
    // Entry points the fake driver does not have.
    std::set<std::string> missingEntryPoints;
};

struct FakeWindowState {
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    uint32_t flags = 0;
    int windowsCreated = 0, windowsDestroyed = 0, swaps = 0;
    int swapInterval = 0;
    std::vector<uint16_t> gammaRamps[3];
};

// Replaces the window layer's SDL calls with the fake driver (and resets
// the recorder); RestoreSdl puts SDL's own back.
void InstallFakeWindow(const FakeWindowOptions &options = {});
FakeWindowState &FakeWindow();
FakeWindowOptions &FakeOptions();
void RestoreSdl();

}  // namespace zaln::test
