// zaln_xdrive: drives a program's window on an X display the way a person
// would, for end-to-end tests under Xvfb: finds a window by its title, types
// into it and clicks it through the X server's XTEST extension (so the
// program receives ordinary key, text and mouse events), and takes
// screenshots as PNG files. It also reads back pixels of the PNG files it
// wrote, so that a shell test can check what a screenshot shows.
//
//   zaln_xdrive wait TITLE SECONDS          wait until the window is viewable
//   zaln_xdrive type TITLE TEXT             focus the window and type TEXT
//   zaln_xdrive key TITLE KEYSYM            press and release one key (Return, Tab, ...)
//   zaln_xdrive keytime TITLE KEYSYM        as key, and print when the key went
//                                           down (microseconds of the wall clock,
//                                           as bash's EPOCHREALTIME without the point)
//   zaln_xdrive click TITLE X Y             left click at window coordinates
//   zaln_xdrive focus TITLE                 give the window the pointer and the keyboard
//   zaln_xdrive keydown TITLE KEYSYM        press one key and keep it down
//   zaln_xdrive keyup TITLE KEYSYM          release a key
//   zaln_xdrive move TITLE DX DY            move the pointer by (DX, DY)
//   zaln_xdrive button TITLE N down|up      press or release pointer button N
//   zaln_xdrive shot TITLE FILE.png         screenshot of the window
//   zaln_xdrive close TITLE                 ask the window to close, as a
//                                           window manager's close button does
//   zaln_xdrive clip TITLE                  print the text on the clipboard (the
//                                           CLIPBOARD selection, as UTF-8)
//   zaln_xdrive pngpixel FILE.png X Y       print "R G B" of one pixel
//   zaln_xdrive pngcount FILE.png X0 Y0 X1 Y1 LUMA
//                                           print how many pixels of the
//                                           rectangle are at least that bright
//
// libXtst is opened at run time: only its shared library is needed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/png_writer.h"

namespace {

typedef int (*fakeKeyFn_t)(Display *, unsigned int, int, unsigned long);
typedef int (*fakeButtonFn_t)(Display *, unsigned int, int, unsigned long);
typedef int (*fakeMotionFn_t)(Display *, int, int, int, unsigned long);
typedef int (*fakeRelativeMotionFn_t)(Display *, int, int, unsigned long);

fakeKeyFn_t fakeKey;
fakeButtonFn_t fakeButton;
fakeMotionFn_t fakeMotion;
fakeRelativeMotionFn_t fakeRelativeMotion;

int IgnoreXError(Display *, XErrorEvent *) { return 0; }

int Fail(const char *why) {
    std::fprintf(stderr, "zaln_xdrive: %s\n", why);
    return 1;
}

bool LoadXTest() {
    void *lib = dlopen("libXtst.so.6", RTLD_NOW);
    if (!lib) return false;
    fakeKey = reinterpret_cast<fakeKeyFn_t>(dlsym(lib, "XTestFakeKeyEvent"));
    fakeButton = reinterpret_cast<fakeButtonFn_t>(dlsym(lib, "XTestFakeButtonEvent"));
    fakeMotion = reinterpret_cast<fakeMotionFn_t>(dlsym(lib, "XTestFakeMotionEvent"));
    fakeRelativeMotion = reinterpret_cast<fakeRelativeMotionFn_t>(dlsym(lib, "XTestFakeRelativeMotionEvent"));
    return fakeKey && fakeButton && fakeMotion && fakeRelativeMotion;
}

Window FindWindow(Display *dpy, Window top, const char *title) {
    char *name = nullptr;
    if (XFetchName(dpy, top, &name) && name) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match) {
            XWindowAttributes attrs;
            if (XGetWindowAttributes(dpy, top, &attrs) && attrs.map_state == IsViewable) return top;
        }
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, top, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; i++) found = FindWindow(dpy, children[i], title);
    if (children) XFree(children);
    return found;
}

Window WaitWindow(Display *dpy, const char *title, double seconds) {
    for (double waited = 0; waited <= seconds; waited += 0.05) {
        Window w = FindWindow(dpy, DefaultRootWindow(dpy), title);
        if (w) return w;
        usleep(50000);
    }
    return 0;
}

// Moves the pointer into the window and gives it the keyboard focus (there
// is no window manager on a bare X server to do either).
void Focus(Display *dpy, Window w) {
    XRaiseWindow(dpy, w);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    fakeMotion(dpy, -1, x + 270, y + 200, 0);
    XSync(dpy, False);
    usleep(100000);
}

// Microseconds of the wall clock.
long long WallMicroseconds() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec;
}

// When the key of the last PressKeysym went down (its press reached the X
// server).
long long lastKeyDown;

void PressKeysym(Display *dpy, KeySym sym) {
    KeyCode code = XKeysymToKeycode(dpy, sym);
    if (!code) return;
    int perCode = 0;
    KeySym *syms = XGetKeyboardMapping(dpy, code, 1, &perCode);
    const bool shifted = syms && perCode > 1 && syms[0] != sym && syms[1] == sym;
    if (syms) XFree(syms);
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    if (shifted) fakeKey(dpy, shift, True, 0);
    fakeKey(dpy, code, True, 0);
    // Held for a while, as a finger does: a program that samples key state
    // once a frame must see the key down.
    XSync(dpy, False);
    lastKeyDown = WallMicroseconds();
    usleep(40000);
    fakeKey(dpy, code, False, 0);
    if (shifted) fakeKey(dpy, shift, False, 0);
    XSync(dpy, False);
    usleep(20000);
}

int Screenshot(Display *dpy, Window w, const char *path) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs)) return Fail("no window attributes");
    XImage *image = XGetImage(dpy, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image) return Fail("XGetImage failed");
    auto channelOf = [](unsigned long pixel, unsigned long mask) -> uint8_t {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) shift++;
        unsigned long v = (pixel & mask) >> shift, max = mask >> shift;
        return static_cast<uint8_t>(v * 255 / max);
    };
    std::vector<uint8_t> rgb(static_cast<size_t>(attrs.width) * attrs.height * 3);
    for (int y = 0; y < attrs.height; y++) {
        for (int x = 0; x < attrs.width; x++) {
            unsigned long p = XGetPixel(image, x, y);
            uint8_t *out = &rgb[(static_cast<size_t>(y) * attrs.width + x) * 3];
            out[0] = channelOf(p, image->red_mask);
            out[1] = channelOf(p, image->green_mask);
            out[2] = channelOf(p, image->blue_mask);
        }
    }
    XDestroyImage(image);
    if (!zaln::tools::PNG_Write(path, attrs.width, attrs.height, 3, rgb.data())) return Fail("cannot write PNG");
    return 0;
}

}  // namespace

// The CLIPBOARD selection's text, asked of its owner as UTF-8; false when
// there is none or the owner does not answer within five seconds.
bool ClipboardText(Display *dpy, std::string *text) {
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom target = XInternAtom(dpy, "ZALN_XDRIVE_CLIP", False);
    const Window me = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(dpy, clipboard, utf8, target, me, CurrentTime);
    XFlush(dpy);
    bool answered = false, ok = false;
    for (int waited = 0; waited < 5000 && !answered; waited += 10) {
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type != SelectionNotify || event.xselection.requestor != me) continue;
            answered = true;
            if (event.xselection.property == None) break;
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(dpy, me, target, 0, 1L << 24, True, AnyPropertyType, &type, &format, &count,
                                   &after, &data) == Success &&
                data && format == 8) {
                text->assign(reinterpret_cast<const char *>(data), count);
                ok = true;
            }
            if (data) XFree(data);
        }
        if (!answered) usleep(10000);
    }
    XDestroyWindow(dpy, me);
    return ok;
}

int main(int argc, char **argv) {
    if (argc < 3)
        return Fail("usage: wait|type|key|keytime|click|focus|keydown|keyup|move|button|shot|close|clip|pngpixel|pngcount ...");
    const std::string command = argv[1];

    if (command == "pngpixel" || command == "pngcount") {
        int width = 0, height = 0, channels = 0;
        std::vector<uint8_t> pixels;
        if (!zaln::tools::PNG_Read(argv[2], &width, &height, &channels, &pixels)) return Fail("cannot read PNG");
        auto at = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; };
        if (command == "pngpixel" && argc == 5) {
            const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
            if (x < 0 || y < 0 || x >= width || y >= height) return Fail("pixel outside the image");
            std::printf("%d %d %d\n", at(x, y)[0], at(x, y)[1], at(x, y)[2]);
            return 0;
        }
        if (command == "pngcount" && argc == 8) {
            const int x0 = std::atoi(argv[3]), y0 = std::atoi(argv[4]);
            const int x1 = std::min(std::atoi(argv[5]), width), y1 = std::min(std::atoi(argv[6]), height);
            const int luma = std::atoi(argv[7]);
            int count = 0;
            for (int y = std::max(0, y0); y < y1; y++)
                for (int x = std::max(0, x0); x < x1; x++) {
                    const uint8_t *p = at(x, y);
                    if ((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000 >= luma) count++;
                }
            std::printf("%d\n", count);
            return 0;
        }
        return Fail("bad arguments");
    }

    Display *dpy = XOpenDisplay(nullptr);
    // Windows of other programs come and go while the tree is walked: a
    // request on one that has just gone fails (and the walk goes on) instead
    // of ending this program through Xlib's default handler.
    XSetErrorHandler(IgnoreXError);
    if (!dpy) return Fail("cannot open the display");
    if (!LoadXTest()) {
        XCloseDisplay(dpy);
        return Fail("libXtst.so.6 not available");
    }
    const char *title = argv[2];
    const double waitSeconds = command == "wait" && argc > 3 ? std::atof(argv[3]) : 5.0;
    Window w = WaitWindow(dpy, title, waitSeconds);
    if (!w) {
        XCloseDisplay(dpy);
        return Fail("window not found");
    }

    int rc = 0;
    if (command == "wait") {
        std::printf("0x%lx\n", w);
    } else if (command == "type" && argc == 4) {
        Focus(dpy, w);
        for (const char *p = argv[3]; *p; p++) {
            const unsigned char c = static_cast<unsigned char>(*p);
            // Printable Latin-1 characters have keysyms equal to their codes.
            PressKeysym(dpy, c == ' ' ? XK_space : static_cast<KeySym>(c));
        }
    } else if ((command == "key" || command == "keytime") && argc == 4) {
        Focus(dpy, w);
        KeySym sym = XStringToKeysym(argv[3]);
        if (sym == NoSymbol) {
            rc = Fail("unknown keysym");
        } else {
            PressKeysym(dpy, sym);
            if (command == "keytime") std::printf("%lld\n", lastKeyDown);
        }
    } else if (command == "click" && argc == 5) {
        Focus(dpy, w);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), std::atoi(argv[3]), std::atoi(argv[4]), &x, &y, &child);
        fakeMotion(dpy, -1, x, y, 0);
        XSync(dpy, False);
        usleep(50000);
        fakeButton(dpy, 1, True, 0);
        XSync(dpy, False);
        usleep(50000);
        fakeButton(dpy, 1, False, 0);
        XSync(dpy, False);
    } else if ((command == "keydown" || command == "keyup") && argc == 4) {
        // No focusing here: moving the pointer would itself be input.
        const KeySym sym = XStringToKeysym(argv[3]);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
        if (!code) rc = Fail("unknown keysym");
        else fakeKey(dpy, code, command == "keydown", 0);
    } else if (command == "move" && argc == 5) {
        fakeRelativeMotion(dpy, std::atoi(argv[3]), std::atoi(argv[4]), 0);
    } else if (command == "button" && argc == 5) {
        const std::string state = argv[4];
        if (state != "down" && state != "up") rc = Fail("button state is down or up");
        else fakeButton(dpy, static_cast<unsigned>(std::atoi(argv[3])), state == "down", 0);
    } else if (command == "focus" && argc == 3) {
        Focus(dpy, w);
    } else if (command == "clip" && argc == 3) {
        std::string text;
        if (ClipboardText(dpy, &text)) std::fwrite(text.data(), 1, text.size(), stdout);
        else rc = Fail("no text on the clipboard");
    } else if (command == "shot" && argc == 4) {
        rc = Screenshot(dpy, w, argv[3]);
    } else if (command == "close" && argc == 3) {
        // The client message of the window-manager protocol that a close
        // button sends to a window that takes part in it.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        if (!XSendEvent(dpy, w, False, NoEventMask, &event)) rc = Fail("XSendEvent failed");
    } else {
        rc = Fail("bad arguments");
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return rc;
}
