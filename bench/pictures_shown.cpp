// Counts the pictures an X window is shown, for bench/screensaver_cost.sh:
// a damage object on the window (the root window, a window by id, or the
// window whose _NET_WM_PID names a process) that reports when its region
// goes from empty to not empty, and is emptied again at each report. One
// report is one burst of drawing that reached the window before the empty
// region came back: a program that puts each picture in one request is
// counted once a picture; one that draws a picture in many requests may be
// counted more than once for it.
//   pictures_shown root|ID|pid=PID SECONDS
// prints "N pictures in S s = R per second" on standard output.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int onXError(Display* display, XErrorEvent* error) {
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "pictures_shown: X error: %s (request %d)\n", text, error->request_code);
    std::exit(1);
}

// The process id in `window`'s _NET_WM_PID, 0 when it has none.
unsigned long pidOf(Display* display, ::Window window, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) ==
            Success &&
        type == XA_CARDINAL && format == 32 && count == 1) {
        pid = *reinterpret_cast<unsigned long*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

// The top-level window of process `pid` (a child of the root window, as
// there is no window manager to reparent it), waiting up to 10 s for it to
// be mapped; 0 when there is none by then.
::Window windowOfPid(Display* display, unsigned long pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    do {
        ::Window rootReturn = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        ::Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count) != 0) {
            for (unsigned int k = 0; k < count && found == 0; ++k) {
                XWindowAttributes attributes{};
                if (pidOf(display, children[k], pidAtom) == pid &&
                    XGetWindowAttributes(display, children[k], &attributes) != 0 &&
                    attributes.map_state == IsViewable) {
                    found = children[k];
                }
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        if (found != 0) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: pictures_shown root|ID|pid=PID SECONDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return usage();
    }
    const std::string target = argv[1];
    char* end = nullptr;
    const double seconds = std::strtod(argv[2], &end);
    if (*end != '\0' || !(seconds > 0)) {
        return usage();
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "pictures_shown: cannot open the display \"%s\"\n", XDisplayName(nullptr));
        return 1;
    }
    XSetErrorHandler(onXError);
    int eventBase = 0;
    int errorBase = 0;
    if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
        std::fprintf(stderr, "pictures_shown: the X server has no DAMAGE extension\n");
        return 1;
    }
    int major = 1;
    int minor = 1;
    XDamageQueryVersion(display, &major, &minor);

    ::Window window = 0;
    if (target == "root") {
        window = DefaultRootWindow(display);
    } else if (target.rfind("pid=", 0) == 0) {
        window = windowOfPid(display, std::strtoul(target.c_str() + 4, nullptr, 10));
        if (window == 0) {
            std::fprintf(stderr, "pictures_shown: no mapped window of process %s\n", target.c_str() + 4);
            return 1;
        }
    } else {
        window = std::strtoul(target.c_str(), &end, 0);
        if (*end != '\0' || window == 0) {
            return usage();
        }
    }

    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    XSync(display, False);
    const Clock::time_point start = Clock::now();
    const Clock::time_point stop =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    long pictures = 0;
    for (Clock::time_point now = start; now < stop; now = Clock::now()) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == eventBase + XDamageNotify) {
                ++pictures;
                // Emptied at once, so that the next drawing reports again.
                XDamageSubtract(display, damage, None, None);
            }
        }
        XFlush(display);
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stop - now).count();
        poll(&connection, 1, static_cast<int>(left) + 1);
    }
    const double span = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%ld pictures in %.2f s = %.1f per second\n", pictures, span, static_cast<double>(pictures) / span);
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return 0;
}
