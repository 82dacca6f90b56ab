// The OpenGL window layer: the one game window and its GL context, the GL
// configuration record, the extension report, the buffer swap and the
// hardware gamma ramps. Every SDL call goes through glwSdl.
#include "renderer/glw_local.h"
#include "renderer/tr_local.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

// Opens one window with a GL context, records what the driver offers and presents finished frames.
// GLWin_Init runs in a fixed order: GL library, desktop size, attributes, hidden window, context,
// entry points, glConfig and glFeatures, extension checks, and last the window is shown. The
// handles live in glw, and GLWin_EndFrame and GLWin_SetGammaRamps do nothing while it holds no
// window. A failed step goes through GLWin_Fail, which relies on GLWin_Shutdown coping with a
// half-filled glw. What the extension checks store in glFeatures later decides how GLWin_EndFrame
// sets the swap interval.
cvarEntry_t *r_allowSoftwareGL, *r_maskMinidriver, *r_lastValidRenderer, *vid_xpos, *vid_ypos;

// The row index is the mode number that R_GetModeInfo looks up, so rows must keep their order.
// Mode -1 never reaches the table.
const videoMode_t r_videoModes[NUM_VIDEO_MODES] = {
    {"Mode  0: 320x240", 320, 240, 1.0f},     {"Mode  1: 400x300", 400, 300, 1.0f},
    {"Mode  2: 512x384", 512, 384, 1.0f},     {"Mode  3: 640x480", 640, 480, 1.0f},
    {"Mode  4: 800x600", 800, 600, 1.0f},     {"Mode  5: 960x720", 960, 720, 1.0f},
    {"Mode  6: 1024x768", 1024, 768, 1.0f},   {"Mode  7: 1152x864", 1152, 864, 1.0f},
    {"Mode  8: 1280x1024", 1280, 1024, 1.0f}, {"Mode  9: 1600x1200", 1600, 1200, 1.0f},
    {"Mode 10: 2048x1536", 2048, 1536, 1.0f}, {"Mode 11: 856x480 (wide)", 856, 480, 1.0f},
};

namespace {

int SdlLoadLibrary() {
    // SDL counts each start of a subsystem, so video that is already up is left alone instead of
    // gaining another count at every restart.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
    // A null path makes SDL choose the platform's default GL library. SDL counts these loads too,
    // so each success needs one SDL_GL_UnloadLibrary.
    return SDL_GL_LoadLibrary(nullptr);
}

// SDL's video stays up once started: the console window shares it, and a
// video restart would otherwise reload the display libraries each time.
void SdlUnloadLibrary() { SDL_GL_UnloadLibrary(); }

// The visual of an X window, read through the X library SDL's X11 driver
// has loaded (the engine does not link it): 0 under any other driver.
unsigned long SdlWindowVisual(SDL_Window *window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the struct the caller was built with, so it
    // must be filled in before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    // RTLD_NOLOAD yields a handle only if the library is already in the process, and it still adds
    // a reference, which the dlclose below gives back without unloading SDL's copy.
    void *x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return 0;
    using getAttributesFn = Status (*)(Display *, Window, XWindowAttributes *);
    using visualIdFn = VisualID (*)(Visual *);
    auto getAttributes = reinterpret_cast<getAttributesFn>(dlsym(x11, "XGetWindowAttributes"));
    auto visualId = reinterpret_cast<visualIdFn>(dlsym(x11, "XVisualIDFromVisual"));
    unsigned long id = 0;
    XWindowAttributes attributes;
    // The order of the tests matters: both symbols must be found before the call, and attributes
    // is uninitialised until XGetWindowAttributes returns non-zero.
    if (getAttributes && visualId && getAttributes(info.info.x11.display, info.info.x11.window, &attributes) &&
        attributes.visual)
        id = visualId(attributes.visual);
    dlclose(x11);
    return id;
#else
    (void)window;
    return 0;
#endif
}

// All zero means nothing is open. GLWin_Init fills the fields as each step succeeds, and
// GLWin_Shutdown returns the whole struct to zero.
struct glwState_t {
    SDL_Window *window;
    SDL_GLContext context;
    uint32_t windowId;
    bool libraryLoaded;
    // The context got the double buffer it asked for; without one every
    // frame is drawn into the front buffer and flushed at its end.
    bool doubleBuffered;
};
glwState_t glw;

// What the program has already said once (a window on a visual without a
// double buffer, the driver's refusal of gamma ramps): a map load opens
// the window again or sets the ramps again, and the same words each time
// would bury the rest of the log. Kept across windows, for the program's
// whole run.
struct glwReported_t {
    // Kept apart from the visual because 0 is a real answer there (unknown): without the flag, a
    // first report for visual 0 would look like a repeat.
    bool singleBuffer;
    unsigned long singleBufferVisual;
    // The text of the last refusal printed; a refusal with a different text is printed again.
    std::string gammaError;
};
glwReported_t reported;

// The context lacks the double buffer it asked for: said once for each
// visual the window gets.
void ReportSingleBuffer() {
    const unsigned long visual = glwSdl.GetWindowVisual(glw.window);
    if (reported.singleBuffer && reported.singleBufferVisual == visual) return;
    reported.singleBuffer = true;
    reported.singleBufferVisual = visual;
    const char *name = visual ? va("visual 0x%lx", visual) : "visual unknown";
    ri.printMessage(PRINT_WARNING,
                    "WARNING: the OpenGL window got no double buffer (%s): frames are drawn to the front buffer "
                    "and flushed at their end\n",
                    name);
}

// Zero is the "not available" state the extension checks start from: they mostly write a field
// only when they find something. It also clears deviceSupportsGamma, which stops
// GLWin_SetGammaRamps.
void ClearGLInformation() {
    std::memset(&glConfig, 0, sizeof(glConfig));
    std::memset(&glFeatures, 0, sizeof(glFeatures));
    glPath = GLPATH_NONE;
}

// Takes down what a failed start-up had opened, then ends the program.
[[noreturn]] void GLWin_Fail(const char *message) {
    // Callers format the SDL error into the message before this runs, so the SDL calls made during
    // the shutdown cannot replace the text being reported.
    GLWin_Shutdown();
    R_Error(ERRLVL_FATAL, "%s", message);
}

// The colour applies to the mark alone, since ^7 follows it: a found extension gives "  [^2+^7]
// GL_ARB_multitexture".
void ReportExtension(const char *colour, const char *mark, const char *name) {
    if (!name || !*name) return;
    ri.printMessage(PRINT_ALL, "  [%s%s%s] %s\n", colour, mark, "^7", name);
}

void ReportExtensionMissing(const char *name) { ReportExtension("^1", "-", name); }

// An extension switched on or off by its setting: found and enabled, present
// but ignored, or missing. Returns whether it is in use.
bool CheckExtension(const char *name, const cvarEntry_t *setting) {
    // Absence is tested before the setting, so an extension that is both missing and switched off
    // is reported as missing.
    if (!GLWin_HasExtension(name)) {
        ReportExtensionMissing(name);
        return false;
    }
    // A null setting means there is no switch, and presence alone decides, as for
    // GL_ARB_framebuffer_object.
    if (setting && setting->integer == 0) {
        GLWin_ReportExtensionIgnored(name);
        return false;
    }
    GLWin_ReportExtensionFound(name);
    return true;
}

// The table is in order of preference and the first name the driver has settles the matter. A
// driver with both the ARB and the EXT name gets kind 3, and the EXT row is never looked at.
void CheckTextureCompression() {
    struct {
        const char *name;
        int kind;
    } const kinds[] = {
        {"GL_ARB_texture_compression", 3},
        {"GL_EXT_texture_compression_s3tc", 2},
        {"GL_S3_s3tc", 1},
    };
    for (const auto &kind : kinds) {
        if (!GLWin_HasExtension(kind.name)) continue;
        if (r_ext_compressed_textures->integer == 0) {
            GLWin_ReportExtensionIgnored(kind.name);
        } else {
            GLWin_ReportExtensionFound(kind.name);
            glConfig.textureCompression = kind.kind;
        }
        // Leaves after the first match even when it was ignored, because the one setting covers
        // the whole table. textureCompression then stays 0 from ClearGLInformation.
        return;
    }
    ReportExtensionMissing("any supported texture compression");
}

// Finds out what works by trying it: SDL returns 0 for an interval it accepted, and -1 asks for a
// swap that may tear when late. Needs the context to be current.
void CheckSwapControl() {
    // Read before the probes, since each accepted one changes the interval; it is put back after
    // them.
    const int current = glwSdl.GetSwapInterval();
    glFeatures.tearControl = glwSdl.SetSwapInterval(-1) == 0;
    const bool off = glwSdl.SetSwapInterval(0) == 0;
    const bool on = glwSdl.SetSwapInterval(1) == 0;
    glFeatures.swapControl = off && on;
    glwSdl.SetSwapInterval(current);
    if (glFeatures.swapControl) GLWin_ReportExtensionFound("XXX_EXT_swap_control");
    else ReportExtensionMissing("XXX_EXT_swap_control");
    if (glFeatures.tearControl) GLWin_ReportExtensionFound("XXX_EXT_swap_control_tear");
    else ReportExtensionMissing("XXX_EXT_swap_control_tear");
    // Raises the setting's flag so that the next GLWin_EndFrame applies the user's interval in
    // place of the one just restored.
    if (glFeatures.swapControl || glFeatures.tearControl) r_swapInterval->modified = 1;
}

void CheckMultitexture() {
    if (!CheckExtension("GL_ARB_multitexture", r_ext_multitexture)) return;
    // Starts at 0 so that a query that writes nothing ends in the "less than 2" branch below.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    glConfig.maxActiveTextures = units;
    // Drivers older than OpenGL 1.3 have the unit selection under its
    // extension names only.
    if (!glad_glActiveTexture) glad_glActiveTexture = glad_glActiveTextureARB;
    if (!glad_glClientActiveTexture) glad_glClientActiveTexture = glad_glClientActiveTextureARB;
    // The unit count stays in glConfig even on this path; glFeatures.multitexture is what says
    // whether multitexturing may be used.
    if (units < 2 || !glActiveTexture || !glClientActiveTexture) {
        ReportExtensionMissing("GL_ARB_multitexture/units less than 2");
        return;
    }
    glFeatures.multitexture = 1;
}

// Every GL 2.0 entry point the GLSL path calls.
bool GlslEntryPointsLoaded() {
    // Extension names do not prove these pointers exist: GL_ARB_shader_objects defines its
    // functions with an ARB suffix, while these are the GL 2.0 names. One null entry rules out the
    // whole GLSL path.
    const void *const entries[] = {
        reinterpret_cast<void *>(glCreateShader),      reinterpret_cast<void *>(glShaderSource),
        reinterpret_cast<void *>(glCompileShader),     reinterpret_cast<void *>(glGetShaderiv),
        reinterpret_cast<void *>(glGetShaderInfoLog),  reinterpret_cast<void *>(glDeleteShader),
        reinterpret_cast<void *>(glCreateProgram),     reinterpret_cast<void *>(glAttachShader),
        reinterpret_cast<void *>(glLinkProgram),       reinterpret_cast<void *>(glGetProgramiv),
        reinterpret_cast<void *>(glGetProgramInfoLog), reinterpret_cast<void *>(glDeleteProgram),
        reinterpret_cast<void *>(glUseProgram),        reinterpret_cast<void *>(glGetUniformLocation),
        reinterpret_cast<void *>(glUniform1i),         reinterpret_cast<void *>(glUniform1f),
        reinterpret_cast<void *>(glUniform4fv),        reinterpret_cast<void *>(glUniformMatrix4fv),
        reinterpret_cast<void *>(glBindAttribLocation), reinterpret_cast<void *>(glGetAttribLocation),
        reinterpret_cast<void *>(glEnableVertexAttribArray),
        reinterpret_cast<void *>(glDisableVertexAttribArray),
        reinterpret_cast<void *>(glVertexAttribPointer), reinterpret_cast<void *>(glGenBuffers),
        reinterpret_cast<void *>(glBindBuffer),        reinterpret_cast<void *>(glBufferData),
        reinterpret_cast<void *>(glBufferSubData),     reinterpret_cast<void *>(glDeleteBuffers),
    };
    for (const void *entry : entries) {
        if (!entry) return false;
    }
    return true;
}

// Prints what the context got; returns whether it is double-buffered.
bool PrintContextAttributes() {
    // The row with a null format is the double buffer: it is printed as a word instead of a number
    // and also gives the return value.
    struct {
        const char *format;
        SDL_GLattr attribute;
    } const sizes[] = {
        {"  GL red size: %d\n", SDL_GL_RED_SIZE},     {"  GL green size: %d\n", SDL_GL_GREEN_SIZE},
        {"  GL blue size: %d\n", SDL_GL_BLUE_SIZE},   {"  GL alpha size: %d\n", SDL_GL_ALPHA_SIZE},
        {nullptr, SDL_GL_DOUBLEBUFFER},               {"  GL depth size: %d\n", SDL_GL_DEPTH_SIZE},
        {"  GL stencil size: %d\n", SDL_GL_STENCIL_SIZE},
    };
    bool doubleBuffered = false;
    for (const auto &size : sizes) {
        // Reset for each row, so a query that fails prints 0, and for the double buffer counts as
        // not having one.
        int value = 0;
        glwSdl.GetAttribute(size.attribute, &value);
        if (size.format) {
            ri.printMessage(PRINT_ALL, size.format, value);
        } else {
            ri.printMessage(PRINT_ALL, "  GL double buffering: %s\n", value ? "enabled" : "disabled");
            doubleBuffered = value != 0;
        }
    }
    int stereo = 0;
    glwSdl.GetAttribute(SDL_GL_STEREO, &stereo);
    ri.printMessage(PRINT_ALL, "  GL stereo mode: %s\n", stereo ? "enabled" : "disabled");
    return doubleBuffered;
}

// The end of a frame on the screen: a swap, or on a window without a back
// buffer a flush, which is what puts the front buffer's frame on the screen
// there and keeps the driver from queueing frame after frame.
void PresentFrame() {
    if (glw.doubleBuffered) glwSdl.SwapWindow(glw.window);
    else glFlush();
}

void CopyGLString(char *destination, int size, GLenum name) {
    // glGetString returns null on an error, which is stored as an empty string.
    const GLubyte *text = glGetString(name);
    Ko_strncpyz(destination, text ? reinterpret_cast<const char *>(text) : "", size);
}

// A window position from its setting: 0..size-1, where 0 means centred.
int WindowPosition(const cvarEntry_t *setting, int desktopSize) {
    // On a desktop 1920 wide, 2500 becomes 1919 and -5 becomes 0, which then means centred. The
    // smallest position that can be asked for is therefore 1.
    int position = setting->integer;
    if (position > desktopSize - 1) position = desktopSize - 1;
    if (position < 0) position = 0;
    return position == 0 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : position;
}

}  // namespace

glwSdlCalls_t GLWin_SdlCalls() {
    // Not initialised as a whole, so a member added to glwSdlCalls_t must be assigned here too, or
    // it holds an indeterminate pointer.
    glwSdlCalls_t calls;
    calls.LoadLibrary = SdlLoadLibrary;
    calls.UnloadLibrary = SdlUnloadLibrary;
    calls.GetCurrentDisplayMode = SDL_GetCurrentDisplayMode;
    calls.SetAttribute = SDL_GL_SetAttribute;
    calls.GetAttribute = SDL_GL_GetAttribute;
    calls.CreateWindow = SDL_CreateWindow;
    calls.DestroyWindow = SDL_DestroyWindow;
    calls.ShowWindow = SDL_ShowWindow;
    calls.GetWindowID = SDL_GetWindowID;
    calls.GetWindowGammaRamp = SDL_GetWindowGammaRamp;
    calls.SetWindowGammaRamp = SDL_SetWindowGammaRamp;
    calls.CreateContext = SDL_GL_CreateContext;
    calls.DeleteContext = SDL_GL_DeleteContext;
    calls.MakeCurrent = SDL_GL_MakeCurrent;
    calls.SetSwapInterval = SDL_GL_SetSwapInterval;
    calls.GetSwapInterval = SDL_GL_GetSwapInterval;
    calls.SwapWindow = SDL_GL_SwapWindow;
    calls.GetWindowVisual = SdlWindowVisual;
    calls.GetProcAddress = SDL_GL_GetProcAddress;
    calls.GetError = SDL_GetError;
    return calls;
}

// Filled by a function call during static initialisation. An initialiser in another source file
// may run earlier and still find null pointers here, so the table should not be used before main.
glwSdlCalls_t glwSdl = GLWin_SdlCalls();

// On an unknown mode it returns false and leaves the outputs untouched. Mode 8 gives 1280 / (1024
// * 1.0) = 1.25 as the aspect.
bool R_GetModeInfo(int *width, int *height, float *aspect, int mode) {
    if (mode == -1) {
        *width = r_customwidth->integer;
        *height = r_customheight->integer;
        *aspect = r_customaspect->value;
        return true;
    }
    if (mode < 0 || mode >= NUM_VIDEO_MODES) return false;
    const videoMode_t &row = r_videoModes[mode];
    *width = row.width;
    *height = row.height;
    *aspect = static_cast<float>(row.width) / (static_cast<float>(row.height) * row.pixelAspect);
    return true;
}

bool GLWin_HasExtension(const char *name) {
    // glGetString is itself a loaded pointer, null until gladLoadGL has run. The driver's own
    // string is searched, because the copy in glConfig has a fixed size that a long list may
    // exceed.
    const GLubyte *all = glGetString ? glGetString(GL_EXTENSIONS) : nullptr;
    if (!all || !name || !*name) return false;
    const char *text = reinterpret_cast<const char *>(all);
    const size_t length = std::strlen(name);
    // Matches whole words only, since one name can begin another. Looking for GL_EXT_texture in
    // "GL_EXT_texture3D GL_EXT_texture", the first hit is followed by '3' and refused; the search
    // resumes one character on and accepts the second.
    for (const char *at = std::strstr(text, name); at; at = std::strstr(at + 1, name)) {
        // The start of the text is tested first, so at[-1] is never read in front of the string.
        const bool startsWord = at == text || at[-1] == ' ';
        const bool endsWord = at[length] == '\0' || at[length] == ' ';
        if (startsWord && endsWord) return true;
    }
    return false;
}

void GLWin_ReportExtensionFound(const char *name) { ReportExtension("^2", "+", name); }
void GLWin_ReportExtensionIgnored(const char *name) { ReportExtension("^3", "*", name); }

// The r_ settings it reads, such as r_mode and r_fullscreen, must be registered beforehand. It
// overwrites the handles in glw without releasing them, so a second start needs GLWin_Shutdown in
// between.
void GLWin_Init() {
    ri.printMessage(PRINT_ALL, "Initializing OpenGL subsystem\n");
    r_allowSoftwareGL = ri.cvarRegister("r_allowSoftwareGL", "0", 0);
    r_maskMinidriver = ri.cvarRegister("r_maskMinidriver", "0", 0);
    r_lastValidRenderer = ri.cvarRegister("r_lastValidRenderer", "(uninitialized)", CVF_SAVED);

    if (glwSdl.LoadLibrary() != 0)
        GLWin_Fail(va("Failed to load OpenGL library: %s\n", glwSdl.GetError()));
    // Set only after success, so that GLWin_Fail above does not unload a library that was never
    // loaded.
    glw.libraryLoaded = true;

    SDL_DisplayMode desktop{};
    if (glwSdl.GetCurrentDisplayMode(0, &desktop) != 0) GLWin_Fail("Failed to get a current dispay mode.\n");

    ri.printMessage(PRINT_ALL, "  setting mode: %d\n", r_mode->integer);
    int width = 0, height = 0;
    float aspect = 1.0f;
    if (!R_GetModeInfo(&width, &height, &aspect, r_mode->integer))
        GLWin_Fail(va("Invalid mode: %d.\n", r_mode->integer));

    // These must come before the window is created, because SDL picks the window's pixel format
    // from them. They are requests: PrintContextAttributes reads back what was granted.
    glwSdl.SetAttribute(SDL_GL_RED_SIZE, 8);
    glwSdl.SetAttribute(SDL_GL_GREEN_SIZE, 8);
    glwSdl.SetAttribute(SDL_GL_BLUE_SIZE, 8);
    glwSdl.SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    glwSdl.SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    glwSdl.SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    glwSdl.SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    glwSdl.SetAttribute(SDL_GL_STEREO, r_stereo->integer ? 1 : 0);

    int x, y;
    // Hidden at first, so no window appears while the context and the extensions are still being
    // set up.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (r_fullscreen->integer) {
        // Full screen takes the desktop's size and leaves the display mode unchanged. The size
        // from r_mode is dropped, yet r_mode must still have passed the check above.
        width = desktop.w;
        height = desktop.h;
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        x = y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
    } else {
        // Registered only for a windowed start, so both pointers can still be null after a
        // full-screen one.
        vid_xpos = ri.cvarRegister("vid_xpos", "0", 0);
        vid_ypos = ri.cvarRegister("vid_ypos", "0", 0);
        x = WindowPosition(vid_xpos, desktop.w);
        y = WindowPosition(vid_ypos, desktop.h);
    }

    const char *title = zaln::kIsSinglePlayer ? "Grallow (single-player)" : "Grallow (multi-player)";
    glw.window = glwSdl.CreateWindow(title, x, y, width, height, flags);
    if (!glw.window) GLWin_Fail(va("Failed to create SDL window (%s).\n", glwSdl.GetError()));

    // Whether the device takes gamma ramps; the record is filled below.
    Uint16 ramps[3][256];
    // Only the success of the read counts; the ramps are discarded. The answer waits in a local
    // because ClearGLInformation wipes glConfig further down.
    const bool gammaReadable = glwSdl.GetWindowGammaRamp(glw.window, ramps[0], ramps[1], ramps[2]) == 0;

    // SDL also makes the new context current, which gladLoadGL and every GL call after it depend
    // on.
    glw.context = glwSdl.CreateContext(glw.window);
    if (!glw.context) GLWin_Fail("Failed to create an OpenGL context.\n");
    if (!gladLoadGL(reinterpret_cast<GLADloadfunc>(glwSdl.GetProcAddress))) GLWin_Fail("Failed to initialize GLAD\n");

    glw.doubleBuffered = PrintContextAttributes();
    if (!glw.doubleBuffered) ReportSingleBuffer();

    // Must come before the fields below are filled and before GLWin_InitExtensions, or values from
    // an earlier window would survive.
    ClearGLInformation();
    CopyGLString(glConfig.rendererString, sizeof(glConfig.rendererString), GL_RENDERER);
    CopyGLString(glConfig.vendorString, sizeof(glConfig.vendorString), GL_VENDOR);
    CopyGLString(glConfig.versionString, sizeof(glConfig.versionString), GL_VERSION);
    CopyGLString(glConfig.extensionsString, sizeof(glConfig.extensionsString), GL_EXTENSIONS);
    // These three repeat the sizes requested above (32 is four channels of 8 bits), not the ones
    // read back from the context.
    glConfig.colorBits = 32;
    glConfig.depthBits = 24;
    glConfig.stencilBits = 8;
    glConfig.deviceSupportsGamma = gammaReadable ? 1 : 0;
    glConfig.vidWidth = width;
    glConfig.vidHeight = height;
    // Computed from the final size, not from the mode's aspect: mode 6 is 4:3, but full screen on
    // a 1920x1080 desktop gives 1.78.
    glConfig.windowAspect = static_cast<float>(width) / static_cast<float>(height);
    glConfig.displayFrequency = desktop.refresh_rate;
    glConfig.isFullscreen = r_fullscreen->integer != 0;
    glConfig.stereoEnabled = r_stereo->integer != 0;

    GLWin_InitExtensions();

    ri.cvarSetValue("r_highQualityVideo", "1");
    ri.cvarSetValue("r_lastValidRenderer", glConfig.rendererString);
    // Shown before the first present, so that the cleared black frame replaces whatever the new
    // buffers hold.
    glwSdl.ShowWindow(glw.window);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    PresentFrame();
    glw.windowId = glwSdl.GetWindowID(glw.window);
}

// Needs a current context and freshly cleared records. With r_allowExtensions at 0 it returns
// early and every feature stays zero, so GLWin_EndFrame then leaves the swap interval alone.
void GLWin_InitExtensions() {
    if (r_allowExtensions->integer == 0) {
        ri.printMessage(PRINT_ALL, "^3Ignoring OpenGL extensions\n");
        return;
    }
    ri.printMessage(PRINT_ALL, "Initializing OpenGL extensions\n");
    ri.printMessage(PRINT_ALL, "(Legend: [+] found; [-] not found; [*] ignored)\n");

    CheckTextureCompression();
    glConfig.textureEnvAddAvailable = CheckExtension("GL_EXT_texture_env_add", r_ext_texture_env_add);
    CheckSwapControl();
    CheckMultitexture();
    // The name alone is not enough: the lock and unlock functions must have been loaded as well.
    // CheckExtension comes first so that its report line is printed either way.
    glFeatures.compiledVertexArray =
        CheckExtension("GL_EXT_compiled_vertex_array", r_ext_compiled_vertex_array) && glLockArraysEXT &&
        glUnlockArraysEXT;
    glConfig.NVFogAvailable = CheckExtension("GL_NV_fog_distance", r_ext_NV_fog_dist);
    // Turns the setting off together with the feature, so the two agree whether the extension is
    // missing or ignored.
    if (!glConfig.NVFogAvailable) ri.cvarSetValue("r_ext_NV_fog_dist", "0");
    glConfig.anisotropicAvailable =
        CheckExtension("GL_EXT_texture_filter_anisotropic", r_ext_texture_filter_anisotropic);
    glFeatures.framebufferObject = glFeatures.framebufferKeepsSize =
        CheckExtension("GL_ARB_framebuffer_object", nullptr);
    glFeatures.baseVertex = CheckExtension("GL_ARB_draw_elements_base_vertex", nullptr);

    // Asks for the names directly, not through CheckExtension, so nothing is printed and
    // r_ext_multitexture at 0 does not rule out GLSL.
    glFeatures.glslCapable = GLWin_HasExtension("GL_ARB_multitexture") &&
                             GLWin_HasExtension("GL_ARB_shader_objects") &&
                             GLWin_HasExtension("GL_ARB_vertex_buffer_object") &&
                             GLWin_HasExtension("GL_ARB_vertex_program") &&
                             GLWin_HasExtension("GL_ARB_vertex_shader") && GlslEntryPointsLoaded();
}

void GLWin_EndFrame() {
    if (!glw.window) return;
    if (r_swapInterval->modified) {
        // Cleared even when there is no swap control, so a change is handled once and not on every
        // frame.
        r_swapInterval->modified = 0;
        if (glFeatures.swapControl) {
            int interval;
            // Brings any value down to -1, 0 or 1: 2 becomes 1, and -1 stays -1 with tear control
            // but becomes 1 without it.
            if (r_swapInterval->integer < 0) interval = glFeatures.tearControl ? -1 : 1;
            else interval = r_swapInterval->integer ? 1 : 0;
            glwSdl.SetSwapInterval(interval);
        }
    }
    // When drawing goes to the front buffer the frame is already visible, and a swap would bring
    // up a back buffer that did not receive it.
    if (Ko_strcmpnocase(r_drawBuffer->string, "GL_FRONT") != 0) PresentFrame();
}

// False as well before GLWin_Init and after GLWin_Shutdown, since glw is zero then.
bool GLWin_HasBackBuffer() { return glw.doubleBuffered; }

void GLWin_SetGammaRamps(const byte red[256], const byte green[256], const byte blue[256]) {
    // The device flag comes from the probe in GLWin_Init and is cleared on shutdown, so calls made
    // outside a window's life return here.
    if (!glConfig.deviceSupportsGamma || r_ignorehwgamma->integer || !glw.window) return;
    Uint16 ramps[3][256];
    const byte *tables[3] = {red, green, blue};
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < 256; i++) {
            // 257 spreads a byte over the full 16 bits: 0 stays 0, 128 becomes 32896 and 255
            // becomes 65535. The test below compares with the entry before it after that one was
            // raised, so the ramp is a running maximum: bytes 10, 8, 9, 12 give 2570, 2570, 2570,
            // 3084.
            ramps[c][i] = static_cast<Uint16>(tables[c][i] * 257);
            // Drivers refuse ramps that fall.
            if (i > 0 && ramps[c][i] < ramps[c][i - 1]) ramps[c][i] = ramps[c][i - 1];
        }
    }
    if (glwSdl.SetWindowGammaRamp(glw.window, ramps[0], ramps[1], ramps[2]) == 0) return;
    // Each map load sets the ramps again, and a driver that refused them
    // refuses them each time for the same reason: said once.
    const char *error = glwSdl.GetError();
    if (reported.gammaError == error) return;
    // Stored as a std::string copy, because SDL may overwrite its error buffer on a later call.
    reported.gammaError = error;
    ri.printMessage(PRINT_ALL, "^3SDL gamma: %s\n", error);
}

// Releases in reverse order of creation and tests each handle, so it works after a partial start
// and may be called twice. The reported record is deliberately left alone.
void GLWin_Shutdown() {
    if (glw.context) {
        // Detaches the context before it is deleted, while the window it belongs to still exists.
        glwSdl.MakeCurrent(glw.window, nullptr);
        glwSdl.DeleteContext(glw.context);
    }
    if (glw.window) glwSdl.DestroyWindow(glw.window);
    // Saved because the next line wipes glw. The library goes last, since the context and the
    // window depend on it.
    const bool loaded = glw.libraryLoaded;
    glw = glwState_t{};
    ClearGLInformation();
    if (loaded) glwSdl.UnloadLibrary();
}

// Always answers false and leaves the window as it is, whatever the argument.
bool GLWin_SetFullscreenInPlace(bool) { return false; }

// Null while no window is open. The window stays owned by this layer, and the pointer is dead once
// GLWin_Shutdown has run.
SDL_Window *GLWin_GetWindow() { return glw.window; }
// 0 until the end of GLWin_Init, where the id is the last thing stored.
uint32_t GLWin_GetWindowID() { return glw.windowId; }
