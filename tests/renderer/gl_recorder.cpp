/*
 * Stands in for OpenGL and for the SDL window calls, so that renderer code can run without a
 * driver and a test can check what it asked for. The handwritten GL stubs log their name and
 * arguments through Record, then answer from settings held in the same shared state.
 * InstallFakeWindow comes first: it clears that state and points glwSdl at the fakes, whose
 * GetProcAddress hands out the stubs. The test then reads the log, the live object names and the
 * window state, and RestoreSdl ends the run. The state is global and unlocked, so use it from one
 * thread at a time.
 */
#include "tests/renderer/gl_recorder.h"

#include <cstring>
#include <map>

#include "renderer/glw_local.h"
#include "tests/renderer/gl_recorder_local.h"

namespace zaln::test {
namespace {

GLRecorderState state;
FakeWindowOptions windowOptions;
FakeWindowState windowState;
// Only the addresses of these two are used, as non-null window and context handles. Each window
// created gets the same handle, and nothing may be read through it as a real SDL object.
int windowToken, contextToken;

using glrec::Arg;
using glrec::Record;

// The entry points that answer queries.
const GLubyte *GLAD_API_PTR rec_glGetString(GLenum name) {
    Record("glGetString", {Arg(name)});
    const std::string *text = nullptr;
    switch (name) {
    case GL_VENDOR: text = &state.vendor; break;
    case GL_RENDERER: text = &state.renderer; break;
    case GL_VERSION: text = &state.version; break;
    case GL_EXTENSIONS: text = &state.extensions; break;
    // An unknown name is still logged above, but gets null, which is also how GL answers a bad
    // enum.
    default: return nullptr;
    }
    // The pointer leads into the string held in state, so it holds only until that string is
    // changed or the recorder is reset.
    return reinterpret_cast<const GLubyte *>(text->c_str());
}

void GLAD_API_PTR rec_glGetIntegerv(GLenum name, GLint *value) {
    Record("glGetIntegerv", {Arg(name), Arg(value)});
    // The limits are read at the time of the query, so a test can change them between two calls.
    // Other names read as 0.
    if (name == GL_MAX_TEXTURE_SIZE) *value = state.maxTextureSize;
    else if (name == GL_MAX_TEXTURE_UNITS_ARB) *value = state.maxTextureUnits;
    else *value = 0;
}

void GLAD_API_PTR rec_glGetFloatv(GLenum name, GLfloat *value) {
    Record("glGetFloatv", {Arg(name), Arg(value)});
    *value = name == GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT ? state.maxAnisotropy : 0.0f;
}

GLenum GLAD_API_PTR rec_glGetError() {
    Record("glGetError", {});
    // Queued errors go first, one a call and oldest first; only an empty queue falls through to
    // errorSource. With two errors queued and no source, the third call gives GL_NO_ERROR, which
    // ends a loop that drains errors. A source that keeps returning errors would keep such a loop
    // running.
    if (state.pendingErrors.empty()) return state.errorSource ? state.errorSource() : GL_NO_ERROR;
    const GLenum error = state.pendingErrors.front();
    state.pendingErrors.pop_front();
    return error;
}

// Object names: made by the Gen and Create calls, given back by the Delete
// calls (name 0 and names never made are ignored, as a driver does).
void MakeNames(const char *kind, GLsizei count, GLuint *names, unsigned int &next) {
    // The counter is passed by reference and only goes up, so a deleted name is not handed out
    // again before a reset. Textures count on nextTexture, while lists, shaders, programs and
    // buffers share nextObject and so never have a number in common. A count of 0 or less makes
    // nothing.
    for (GLsizei i = 0; i < count; i++) {
        names[i] = next++;
        state.liveNames[kind].insert(names[i]);
    }
}
void DeleteNames(const char *kind, GLsizei count, const GLuint *names) {
    for (GLsizei i = 0; i < count; i++) state.liveNames[kind].erase(names[i]);
}

void GLAD_API_PTR rec_glGenTextures(GLsizei count, GLuint *names) {
    Record("glGenTextures", {Arg(count), Arg(names)});
    MakeNames("texture", count, names, state.nextTexture);
}

void GLAD_API_PTR rec_glDeleteTextures(GLsizei count, const GLuint *names) {
    Record("glDeleteTextures", {Arg(count), Arg(names)});
    DeleteNames("texture", count, names);
}

// Display lists: a range of count names from the first returned.
GLuint GLAD_API_PTR rec_glGenLists(GLsizei count) {
    Record("glGenLists", {Arg(count)});
    // The first name is saved before the loop moves the counter. With nextObject at 5 and a count
    // of 3, the lists are 5, 6 and 7, the result is 5 and the next object gets 8.
    const GLuint first = state.nextObject;
    for (GLsizei i = 0; i < count; i++) state.liveNames["list"].insert(state.nextObject++);
    // 0 is GL's answer for no lists made, and an empty request must not return a name that a later
    // call will own.
    return count > 0 ? first : 0;
}

void GLAD_API_PTR rec_glDeleteLists(GLuint first, GLsizei count) {
    Record("glDeleteLists", {Arg(first), Arg(count)});
    // Names are erased one by one, so a part of a generated range can be deleted and the rest
    // stays live.
    for (GLsizei i = 0; i < count; i++) state.liveNames["list"].erase(first + static_cast<GLuint>(i));
}

// The proxy target remembers the last size asked for.
int proxyWidth;
void GLAD_API_PTR rec_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                   GLint border, GLenum format, GLenum type, const void *pixels) {
    Record("glTexImage2D", {Arg(target), Arg(level), Arg(internalFormat), Arg(width), Arg(height), Arg(border),
                            Arg(format), Arg(type), Arg(pixels)});
    // GL reports a refused proxy texture as width 0. With a limit of 1024, a width of 1024 is
    // remembered as it is and 2048 becomes 0. Only the width is compared, and uploads to other
    // targets leave the answer alone.
    if (target == GL_PROXY_TEXTURE_2D) proxyWidth = width <= state.proxyAcceptsUpTo ? width : 0;
}

// Answers from the last proxy upload, so that upload has to come before the query. proxyWidth is
// not part of state, and ResetRecorder leaves it as it was.
void GLAD_API_PTR rec_glGetTexLevelParameteriv(GLenum target, GLint level, GLenum name, GLint *value) {
    Record("glGetTexLevelParameteriv", {Arg(target), Arg(level), Arg(name), Arg(value)});
    *value = target == GL_PROXY_TEXTURE_2D && name == GL_TEXTURE_WIDTH ? proxyWidth : 0;
}

void GLAD_API_PTR rec_glPixelStorei(GLenum name, GLint value) {
    Record("glPixelStorei", {Arg(name), Arg(value)});
    // Kept because rec_glReadPixels lays out its rows by it; other parameters are only logged. It
    // is used there as a divisor, so it must not be 0.
    if (name == GL_PACK_ALIGNMENT) state.packAlignment = value;
}

// Writes what a driver writes: rows padded to the pack alignment.
void GLAD_API_PTR rec_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                   void *pixels) {
    Record("glReadPixels", {Arg(x), Arg(y), Arg(width), Arg(height), Arg(format), Arg(type), Arg(pixels)});
    // Formats other than RGBA and RGB count as one byte a pixel. The type is not looked at:
    // components are taken to be bytes.
    int bytesPerPixel = format == GL_RGBA ? 4 : format == GL_RGB ? 3 : 1;
    const int row = width * bytesPerPixel;
    // Rounds the row up to a multiple of the alignment. 5 RGB pixels make a row of 15 bytes, and
    // with alignment 4 the stride is (15 + 3) / 4 * 4 = 16.
    const int stride = (row + state.packAlignment - 1) / state.packAlignment * state.packAlignment;
    auto *out = static_cast<uint8_t *>(pixels);
    for (int r = 0; r < height; r++) {
        // The last row ends at its last pixel, padded rows before it.
        const int bytes = r == height - 1 ? row : stride;
        // For two such rows this writes 16 + 15 = 31 bytes, so a buffer without padding after its
        // last row is not overrun. The padding of earlier rows is overwritten too, which shows up
        // a caller that forgets to allow for it.
        std::memset(out + static_cast<size_t>(r) * stride, state.readPixelsValue, static_cast<size_t>(bytes));
    }
}

GLuint GLAD_API_PTR rec_glCreateShader(GLenum type) {
    Record("glCreateShader", {Arg(type)});
    state.liveNames["shader"].insert(state.nextObject);
    return state.nextObject++;
}

void GLAD_API_PTR rec_glDeleteShader(GLuint shader) {
    Record("glDeleteShader", {Arg(shader)});
    DeleteNames("shader", 1, &shader);
}

GLuint GLAD_API_PTR rec_glCreateProgram() {
    Record("glCreateProgram", {});
    state.liveNames["program"].insert(state.nextObject);
    return state.nextObject++;
}

void GLAD_API_PTR rec_glDeleteProgram(GLuint program) {
    Record("glDeleteProgram", {Arg(program)});
    DeleteNames("program", 1, &program);
}

// Compile and link results as the test wants them; no logs.
void GLAD_API_PTR rec_glGetShaderiv(GLuint shader, GLenum name, GLint *value) {
    // The one flag glslBuilds answers for compiling and linking alike, and is read at the query.
    // To let shaders compile but the link fail, a test has to change it between the two queries.
    Record("glGetShaderiv", {Arg(shader), Arg(name), Arg(value)});
    *value = name == GL_COMPILE_STATUS ? (state.glslBuilds ? 1 : 0) : 0;
}

void GLAD_API_PTR rec_glGetProgramiv(GLuint program, GLenum name, GLint *value) {
    Record("glGetProgramiv", {Arg(program), Arg(name), Arg(value)});
    *value = name == GL_LINK_STATUS ? (state.glslBuilds ? 1 : 0) : 0;
}

// Every name has a location: its position in a growing list.
std::vector<std::string> locationNames;
// Uniforms and attributes share the list and the program plays no part, so a name has the same
// location everywhere: the first name asked for gets 0, the next new one 1, and a repeat gets its
// old number. The result is never -1. ResetRecorder does not empty the list, so the numbers depend
// on earlier lookups.
GLint LocationOf(const GLchar *name) {
    for (size_t i = 0; i < locationNames.size(); i++) {
        if (locationNames[i] == name) return static_cast<GLint>(i);
    }
    locationNames.emplace_back(name);
    return static_cast<GLint>(locationNames.size() - 1);
}

GLint GLAD_API_PTR rec_glGetUniformLocation(GLuint program, const GLchar *name) {
    Record("glGetUniformLocation", {Arg(program), Arg(name)});
    return LocationOf(name);
}

GLint GLAD_API_PTR rec_glGetAttribLocation(GLuint program, const GLchar *name) {
    Record("glGetAttribLocation", {Arg(program), Arg(name)});
    return LocationOf(name);
}

void GLAD_API_PTR rec_glGenBuffers(GLsizei count, GLuint *names) {
    Record("glGenBuffers", {Arg(count), Arg(names)});
    MakeNames("buffer", count, names, state.nextObject);
}

void GLAD_API_PTR rec_glDeleteBuffers(GLsizei count, const GLuint *names) {
    Record("glDeleteBuffers", {Arg(count), Arg(names)});
    DeleteNames("buffer", count, names);
}

void GLAD_API_PTR rec_glFinish() {
    Record("glFinish", {});
    // Runs after the call is logged, so a callback that looks at the recorded calls already finds
    // this glFinish among them.
    if (state.onFinish) state.onFinish();
}

// The pointer loses its signature here, so whoever fetches it must cast it back to the exact GL
// function type before calling.
struct HandwrittenStub {
    const char *name;
    void *function;
};
// A handwritten stub takes effect only through its entry here. Without one, a lookup finds the
// generated stub of that name, or null if there is none.
const HandwrittenStub handwritten[] = {
    {"glGetString", reinterpret_cast<void *>(rec_glGetString)},
    {"glGetIntegerv", reinterpret_cast<void *>(rec_glGetIntegerv)},
    {"glGetFloatv", reinterpret_cast<void *>(rec_glGetFloatv)},
    {"glGetError", reinterpret_cast<void *>(rec_glGetError)},
    {"glGenTextures", reinterpret_cast<void *>(rec_glGenTextures)},
    {"glTexImage2D", reinterpret_cast<void *>(rec_glTexImage2D)},
    {"glGetTexLevelParameteriv", reinterpret_cast<void *>(rec_glGetTexLevelParameteriv)},
    {"glPixelStorei", reinterpret_cast<void *>(rec_glPixelStorei)},
    {"glReadPixels", reinterpret_cast<void *>(rec_glReadPixels)},
    {"glFinish", reinterpret_cast<void *>(rec_glFinish)},
    {"glCreateShader", reinterpret_cast<void *>(rec_glCreateShader)},
    {"glCreateProgram", reinterpret_cast<void *>(rec_glCreateProgram)},
    {"glGetShaderiv", reinterpret_cast<void *>(rec_glGetShaderiv)},
    {"glGetProgramiv", reinterpret_cast<void *>(rec_glGetProgramiv)},
    {"glGetUniformLocation", reinterpret_cast<void *>(rec_glGetUniformLocation)},
    {"glGetAttribLocation", reinterpret_cast<void *>(rec_glGetAttribLocation)},
    {"glGenBuffers", reinterpret_cast<void *>(rec_glGenBuffers)},
    {"glDeleteTextures", reinterpret_cast<void *>(rec_glDeleteTextures)},
    {"glGenLists", reinterpret_cast<void *>(rec_glGenLists)},
    {"glDeleteLists", reinterpret_cast<void *>(rec_glDeleteLists)},
    {"glDeleteShader", reinterpret_cast<void *>(rec_glDeleteShader)},
    {"glDeleteProgram", reinterpret_cast<void *>(rec_glDeleteProgram)},
    {"glDeleteBuffers", reinterpret_cast<void *>(rec_glDeleteBuffers)},
};

const std::map<std::string, void *> &StubTable() {
    // Built once, at the first lookup, and kept, so a name gives the same pointer for the whole
    // run, across resets as well.
    static const std::map<std::string, void *> table = [] {
        std::map<std::string, void *> t;
        for (int i = 0; i < glrec::generatedStubCount; i++)
            t[glrec::generatedStubs[i].name] = glrec::generatedStubs[i].function;
        // Has to come after the generated stubs: assigning by name replaces an entry of the same
        // name, so the version that answers queries wins.
        for (const HandwrittenStub &stub : handwritten) t[stub.name] = stub.function;
        return t;
    }();
    return table;
}

// The fake video driver.
void Log(const char *name, std::initializer_list<GLArg> args = {}) { Record(name, args); }

// Like the other fakes that can fail, this one logs the call first and reads its option when
// called, so failed attempts show in the log too.
int FakeLoadLibrary() {
    Log("SDL_GL_LoadLibrary");
    return windowOptions.libraryFails ? -1 : 0;
}
void FakeUnloadLibrary() { Log("SDL_GL_UnloadLibrary"); }
// The display index is ignored, so all displays report the same desktop mode. On failure the mode
// is left untouched.
int FakeGetCurrentDisplayMode(int, SDL_DisplayMode *mode) {
    if (windowOptions.displayModeFails) return -1;
    mode->w = windowOptions.desktopWidth;
    mode->h = windowOptions.desktopHeight;
    mode->refresh_rate = windowOptions.refreshRate;
    return 0;
}
// Requests are logged but not stored. FakeGetAttribute answers with its own numbers whatever was
// asked for here.
int FakeSetAttribute(SDL_GLattr attribute, int value) {
    Log("SDL_GL_SetAttribute", {Arg(static_cast<int>(attribute)), Arg(value)});
    return 0;
}
int FakeGetAttribute(SDL_GLattr attribute, int *value) {
    switch (attribute) {
    case SDL_GL_DEPTH_SIZE: *value = 24; break;
    case SDL_GL_STENCIL_SIZE: *value = 8; break;
    case SDL_GL_DOUBLEBUFFER: *value = windowOptions.doubleBuffered ? 1 : 0; break;
    case SDL_GL_STEREO: *value = 0; break;
    // Serves the colour channel sizes, and any other attribute not named above.
    default: *value = 8; break;
    }
    return 0;
}
SDL_Window *FakeCreateWindow(const char *title, int x, int y, int w, int h, Uint32 flags) {
    Log("SDL_CreateWindow", {Arg(x), Arg(y), Arg(w), Arg(h), Arg(flags)});
    // Returns before windowState is touched, so a failed attempt is logged but not counted and the
    // details of an earlier window stay.
    if (windowOptions.windowFails) return nullptr;
    windowState.title = title;
    windowState.x = x;
    windowState.y = y;
    windowState.width = w;
    windowState.height = h;
    windowState.flags = flags;
    windowState.windowsCreated++;
    return reinterpret_cast<SDL_Window *>(&windowToken);
}
void FakeDestroyWindow(SDL_Window *) {
    Log("SDL_DestroyWindow");
    // Counts calls, whether or not a window exists; a test can compare it with windowsCreated to
    // see that each window was given back.
    windowState.windowsDestroyed++;
}
void FakeShowWindow(SDL_Window *) { Log("SDL_ShowWindow"); }
Uint32 FakeGetWindowID(SDL_Window *) { return 42; }
// Reports success or failure only. The three arrays are not written, so the caller keeps what it
// had in them.
int FakeGetGammaRamp(SDL_Window *, Uint16 *, Uint16 *, Uint16 *) { return windowOptions.gammaReadable ? 0 : -1; }
int FakeSetGammaRamp(SDL_Window *, const Uint16 *red, const Uint16 *green, const Uint16 *blue) {
    Log("SDL_SetWindowGammaRamp");
    const Uint16 *ramps[3] = {red, green, blue};
    // Copies the 256 entries SDL uses for each channel, so none of the three pointers may be null.
    // The ramps are stored before the result is chosen, and so are kept even when the call reports
    // failure.
    for (int c = 0; c < 3; c++) windowState.gammaRamps[c].assign(ramps[c], ramps[c] + 256);
    return windowOptions.gammaSetFails ? -1 : 0;
}
SDL_GLContext FakeCreateContext(SDL_Window *) {
    Log("SDL_GL_CreateContext");
    return windowOptions.contextFails ? nullptr : &contextToken;
}
void FakeDeleteContext(SDL_GLContext) { Log("SDL_GL_DeleteContext"); }
int FakeMakeCurrent(SDL_Window *, SDL_GLContext) { return 0; }
int FakeSetSwapInterval(int interval) {
    Log("SDL_GL_SetSwapInterval", {Arg(interval)});
    // Only the intervals listed in the options are accepted. If they are 0 and 1, asking for -1
    // (adaptive sync) fails and FakeGetSwapInterval goes on giving the last accepted value.
    if (!windowOptions.swapIntervals.count(interval)) return -1;
    windowState.swapInterval = interval;
    return 0;
}
int FakeGetSwapInterval() { return windowState.swapInterval; }
void FakeSwapWindow(SDL_Window *) {
    Log("SDL_GL_SwapWindow");
    windowState.swaps++;
}
unsigned long FakeGetWindowVisual(SDL_Window *) { return windowOptions.visual; }
void *FakeGetProcAddress(const char *name) {
    // Hides an entry point from the code under test, as a driver without it would. The check is
    // made at lookup, so pointers fetched earlier go on working.
    if (windowOptions.missingEntryPoints.count(name)) return nullptr;
    return Recorder_GetProcAddress(name);
}
const char *FakeGetError() { return "fake driver error"; }

}  // namespace

namespace glrec {
void Record(const char *name, std::initializer_list<GLArg> args) {
    // With keepCalls off only the log stops growing; the stubs still answer and track their names.
    if (state.keepCalls) state.calls.push_back({name, args});
}
}  // namespace glrec

GLRecorderState &Recorder() { return state; }
// Drops settings, callbacks and live names along with the calls, so set up the recorder after
// this. The object is assigned in place, and references from Recorder() stay valid.
void ResetRecorder() { state = GLRecorderState{}; }

// Returns copies in call order, which outlive a later reset.
std::vector<GLCall> CallsNamed(const std::string &name) {
    std::vector<GLCall> found;
    for (const GLCall &call : state.calls) {
        if (call.name == name) found.push_back(call);
    }
    return found;
}

int CountCalls(const std::string &name) { return static_cast<int>(CallsNamed(name).size()); }

// Uses find rather than the index operator, so asking does not add an entry. A kind that was never
// used, or is misspelt, gives 0, just like one whose names were all deleted.
int LiveNames(const std::string &kind) {
    const auto found = state.liveNames.find(kind);
    return found == state.liveNames.end() ? 0 : static_cast<int>(found->second.size());
}

// The search includes from itself, so pass the last result plus one to find the next call. Check
// for -1 first: adding one to it gives 0 and starts again at the beginning.
int FindCall(const std::string &name, size_t from) {
    for (size_t i = from; i < state.calls.size(); i++) {
        if (state.calls[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// Looks only at the stub table and takes no notice of missingEntryPoints, which FakeGetProcAddress
// applies.
void *Recorder_GetProcAddress(const char *name) {
    const auto &table = StubTable();
    const auto found = table.find(name);
    return found == table.end() ? nullptr : found->second;
}

void InstallFakeWindow(const FakeWindowOptions &options) {
    // Clears the recorder as well, so settings made through Recorder() before this call are lost;
    // make them afterwards.
    ResetRecorder();
    windowOptions = options;
    windowState = FakeWindowState{};
    glwSdl.LoadLibrary = FakeLoadLibrary;
    glwSdl.UnloadLibrary = FakeUnloadLibrary;
    glwSdl.GetCurrentDisplayMode = FakeGetCurrentDisplayMode;
    glwSdl.SetAttribute = FakeSetAttribute;
    glwSdl.GetAttribute = FakeGetAttribute;
    glwSdl.CreateWindow = FakeCreateWindow;
    glwSdl.DestroyWindow = FakeDestroyWindow;
    glwSdl.ShowWindow = FakeShowWindow;
    glwSdl.GetWindowID = FakeGetWindowID;
    glwSdl.GetWindowGammaRamp = FakeGetGammaRamp;
    glwSdl.SetWindowGammaRamp = FakeSetGammaRamp;
    glwSdl.CreateContext = FakeCreateContext;
    glwSdl.DeleteContext = FakeDeleteContext;
    glwSdl.MakeCurrent = FakeMakeCurrent;
    glwSdl.SetSwapInterval = FakeSetSwapInterval;
    glwSdl.GetSwapInterval = FakeGetSwapInterval;
    glwSdl.SwapWindow = FakeSwapWindow;
    glwSdl.GetWindowVisual = FakeGetWindowVisual;
    glwSdl.GetProcAddress = FakeGetProcAddress;
    glwSdl.GetError = FakeGetError;
}

FakeWindowState &FakeWindow() { return windowState; }
// The live options, not a copy: a test can switch a failure on or off between two calls of the
// code it runs.
FakeWindowOptions &FakeOptions() { return windowOptions; }
// Puts back the SDL table only. The recorded calls and the window state stay readable until the
// next reset or install.
void RestoreSdl() { glwSdl = GLWin_SdlCalls(); }

}  // namespace zaln::test
