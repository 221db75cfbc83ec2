// The private Xvfb server and the Xlib client of the tests.
#include "x_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace support {

namespace {

std::runtime_error systemError(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

}  // namespace

namespace {

std::string geometryOf(const XScreen& screen) {
    return std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x" + std::to_string(screen.depth);
}

}  // namespace

int startXServer(std::optional<Child>& server, std::vector<std::string> args, const EnvChanges& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw systemError("pipe", errno);
    const std::string program = args.front();
    args.insert(args.begin() + 1, {"-displayfd", "3"});
    try {
        server.emplace(program, args, env, fds[1]);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);

    // The server writes its display number once it accepts connections.
    std::string announced;
    const auto deadline = Clock::now() + 20s;
    while (announced.find('\n') == std::string::npos && Clock::now() < deadline) {
        struct pollfd waiting {
            fds[0], POLLIN, 0
        };
        if (poll(&waiting, 1, 100) <= 0)
            continue;
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        announced.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    if (announced.find('\n') == std::string::npos) {
        const std::string log = server->stderrText();
        server->stop();
        throw std::runtime_error(program + " did not come up: " + log);
    }
    return std::stoi(announced);
}

XServer::XServer(const XScreen& screen) : XServer(std::vector<XScreen>{screen}) {}

XServer::XServer(const std::vector<XScreen>& screens) : screen_(screens.at(0)) {
    std::vector<std::string> args = {"Xvfb"};
    for (size_t i = 0; i < screens.size(); ++i)
        args.insert(args.end(), {"-screen", std::to_string(i), geometryOf(screens[i])});
    args.insert(args.end(), {"-nolisten", "tcp", "-nocursor"});
    if (!screen_.sharedMemory)
        args.insert(args.end(), {"-extension", "MIT-SHM"});
    if (!screen_.render)
        args.insert(args.end(), {"-extension", "RENDER"});
    number_ = startXServer(server_, args, EnvChanges{});
    name_ = ':' + std::to_string(number_);
}

ResizableXServer::ResizableXServer(const XScreen& screen) : host_(XScreen{4096, 4096, screen.depth}) {
    EnvChanges env;
    env["DISPLAY"] = host_.name();
    const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    number_ = startXServer(server_,
                           {"Xephyr", "-screen", size, "-resizeable", "-nolisten", "tcp", "-nocursor"}, env);
    name_ = ':' + std::to_string(number_);
}

ResizableXServer::~ResizableXServer() {
    if (server_ && server_->running()) {
        server_->signal(SIGTERM);
        if (!server_->waitFor(5s))
            server_->stop();
    }
}

bool ResizableXServer::resize(int width, int height) {
    EnvChanges env;
    env["DISPLAY"] = name_;
    Child xrandr("xrandr", {"xrandr", "-s", std::to_string(width) + "x" + std::to_string(height)}, env);
    return xrandr.waitFor(20s) == Ending{true, 0, 0, false};
}

XServer::~XServer() {
    if (server_ && server_->running()) {
        server_->signal(SIGTERM);
        if (!server_->waitFor(5s))
            server_->stop();
    }
}

void XServer::kill() {
    server_->stop();
    // A killed server leaves its lock file and socket behind.
    unlink(("/tmp/.X" + std::to_string(number_) + "-lock").c_str());
    unlink(("/tmp/.X11-unix/X" + std::to_string(number_)).c_str());
}

int Picture::litCount() const {
    return static_cast<int>(
        std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFFu) != 0; }));
}

int Picture::differingCount(const Picture& other) const {
    int count = 0;
    for (size_t i = 0; i < pixels.size() && i < other.pixels.size(); ++i) {
        if (pixels[i] != other.pixels[i])
            ++count;
    }
    return count;
}

namespace {

// A window that vanishes between two requests is expected in these cases;
// Xlib's default handler would end the test process instead.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

XClient::XClient(const std::string& display) {
    XSetErrorHandler(ignoreXError);
    pollUntil([&] { return (display_ = XOpenDisplay(display.c_str())) != nullptr; }, 10s);
    if (display_ == nullptr)
        throw std::runtime_error("cannot connect to X display " + display);
}

XClient::~XClient() { close(); }

void XClient::close() {
    if (display_ != nullptr)
        XCloseDisplay(display_);
    display_ = nullptr;
}

int XClient::screenWidth() const { return DisplayWidth(display_, DefaultScreen(display_)); }
int XClient::screenHeight() const { return DisplayHeight(display_, DefaultScreen(display_)); }
int XClient::screenDepth() const { return DefaultDepth(display_, DefaultScreen(display_)); }

bool XClient::hasXTest() const {
    int event, error, major, minor;
    return XTestQueryExtension(display_, &event, &error, &major, &minor) != 0;
}

bool XClient::hasExtension(const std::string& name) const {
    int opcode, event, error;
    return XQueryExtension(display_, name.c_str(), &opcode, &event, &error) != 0;
}

std::vector<Window> XClient::viewableTopLevels() {
    std::vector<Window> result;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
        return result;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            attributes.c_class == InputOutput)
            result.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return result;
}

Window XClient::waitForWindow(Clock::duration timeout) {
    Window found = 0;
    pollUntil(
        [&] {
            const auto windows = viewableTopLevels();
            if (!windows.empty())
                found = windows.front();
            return found != 0;
        },
        timeout);
    return found;
}

WindowFacts XClient::facts(Window window) {
    WindowFacts facts;
    char* name = nullptr;
    if (XFetchName(display_, window, &name) != 0 && name != nullptr) {
        facts.wmName = name;
        XFree(name);
    }

    const Atom netWmName = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long items, remaining;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, netWmName, 0, 1024, False, utf8, &type, &format, &items, &remaining,
                           &data) == Success &&
        data != nullptr) {
        if (type == utf8 && format == 8)
            facts.netWmName.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }

    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) != 0) {
        facts.width = attributes.width;
        facts.height = attributes.height;
        Window child;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &facts.x, &facts.y, &child);
    }

    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display_, window, &hints, &supplied) != 0) {
        facts.hasMinSize = (hints.flags & PMinSize) != 0;
        facts.hasMaxSize = (hints.flags & PMaxSize) != 0;
        facts.minWidth = hints.min_width;
        facts.minHeight = hints.min_height;
        facts.maxWidth = hints.max_width;
        facts.maxHeight = hints.max_height;
    }

    Atom* protocols = nullptr;
    int protocolCount = 0;
    const Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    if (XGetWMProtocols(display_, window, &protocols, &protocolCount) != 0) {
        facts.offersDelete = std::find(protocols, protocols + protocolCount, deleteWindow) != protocols + protocolCount;
        XFree(protocols);
    }
    return facts;
}

std::optional<Picture> XClient::picture(Window window) { return pictureOf(window, 640, 480); }

std::optional<Picture> XClient::pictureOf(Window window, int width, int height) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0)
        return std::nullopt;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    Picture picture;
    picture.width = width;
    picture.redMask = static_cast<std::uint32_t>(attributes.visual->red_mask);
    picture.greenMask = static_cast<std::uint32_t>(attributes.visual->green_mask);
    picture.blueMask = static_cast<std::uint32_t>(attributes.visual->blue_mask);
    picture.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (image->bits_per_pixel == 32) {
        // The whole word, bits beyond the depth included.
        for (int row = 0; row < height; ++row) {
            const auto* line =
                reinterpret_cast<const unsigned char*>(image->data) + static_cast<size_t>(row) * image->bytes_per_line;
            for (int column = 0; column < width; ++column) {
                const unsigned char* b = line + 4 * column;
                picture.pixels.push_back(image->byte_order == LSBFirst
                                             ? std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                                 std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24
                                             : std::uint32_t(b[3]) | std::uint32_t(b[2]) << 8 |
                                                 std::uint32_t(b[1]) << 16 | std::uint32_t(b[0]) << 24);
            }
        }
    } else {
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                picture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row)));
    }
    XDestroyImage(image);
    return picture;
}

Window XClient::clientWindow(Window topLevel) {
    char* name = nullptr;
    if (XFetchName(display_, topLevel, &name) != 0 && name != nullptr) {
        XFree(name);
        return topLevel;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, topLevel, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; ++i)
            found = clientWindow(children[i]);
        if (children != nullptr)
            XFree(children);
    }
    return found;
}

bool XClient::rootHasProperty(const std::string& name) {
    const Atom property = XInternAtom(display_, name.c_str(), True);
    if (property == 0)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool set = false;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), property, 0, 1, False, AnyPropertyType, &type,
                           &format, &items, &remaining, &data) == Success)
        set = items > 0;
    if (data != nullptr)
        XFree(data);
    return set;
}

std::vector<IconPicture> XClient::icons(Window window) {
    std::vector<IconPicture> pictures;
    const Atom netWmIcon = XInternAtom(display_, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Up to 4 MB of words, more than any icon.
    if (XGetWindowProperty(display_, window, netWmIcon, 0, 1L << 20, False, XA_CARDINAL, &type, &format, &items,
                           &remaining, &data) != Success) {
        return pictures;
    }
    if (data != nullptr && type == XA_CARDINAL && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const unsigned long* words = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long at = 0; at + 2 <= items;) {
            IconPicture picture;
            picture.width = static_cast<int>(words[at]);
            picture.height = static_cast<int>(words[at + 1]);
            const unsigned long count = static_cast<unsigned long>(picture.width) * picture.height;
            if (picture.width <= 0 || picture.height <= 0 || at + 2 + count > items) {
                pictures.clear();  // malformed
                break;
            }
            for (unsigned long i = 0; i < count; ++i) {
                picture.pixels.push_back(static_cast<std::uint32_t>(words[at + 2 + i]));
            }
            pictures.push_back(std::move(picture));
            at += 2 + count;
        }
    }
    if (data != nullptr)
        XFree(data);
    return pictures;
}

void XClient::setScreenSaverTimeout(int seconds) {
    XSetScreenSaver(display_, seconds, 0, DefaultBlanking, DefaultExposures);
    XResetScreenSaver(display_);
    XSync(display_, False);
}

ScreenSaverState XClient::screenSaver() {
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(display_, &event, &error))
        throw std::runtime_error("the X server has no MIT-SCREEN-SAVER extension");
    XScreenSaverInfo* const info = XScreenSaverAllocInfo();
    if (info == nullptr)
        throw std::runtime_error("no memory for XScreenSaverInfo");
    XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info);
    const ScreenSaverState state{info->state == ScreenSaverOn, info->idle};
    XFree(info);
    return state;
}

void XClient::setResources(const std::string& resources) {
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(display_, False);
}

void XClient::warpPointer(Window window, int x, int y) {
    XWarpPointer(display_, 0, window, 0, 0, 0, 0, x, y);
    XSync(display_, False);
}

void XClient::clickAt(int x, int y, int clicks) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    for (int click = 0; click < clicks; ++click) {
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    }
    XSync(display_, False);
}

void XClient::focus(Window window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

void XClient::typeChord(const std::vector<KeySym>& keys) {
    std::vector<KeyCode> codes;
    for (KeySym key : keys)
        codes.push_back(keyCode(key));
    for (KeyCode code : codes)
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display_, *code, False, CurrentTime);
    XSync(display_, False);
}

KeyCode XClient::keyCode(KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0)
        throw std::runtime_error(std::string("no key for keysym ") + XKeysymToString(keysym));
    return code;
}

void XClient::sendKeys(const std::vector<std::pair<KeyCode, bool>>& strokes) {
    for (const auto& [key, down] : strokes)
        XTestFakeKeyEvent(display_, key, down ? True : False, CurrentTime);
    XSync(display_, False);
}

bool XClient::grabKeyboard() {
    const bool grabbed = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync,
                                       CurrentTime) == GrabSuccess;
    XSync(display_, False);
    return grabbed;
}

void XClient::ungrabKeyboard() {
    XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
}

void XClient::remapKey(KeyCode key, KeySym keysym) {
    XModifierKeymap* const map = XGetModifierMapping(display_);
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        if (map->modifiermap[i] == key)
            map->modifiermap[i] = 0;
    }
    // The server refuses a change of the modifiers while a key of theirs is down.
    while (XSetModifierMapping(display_, map) == MappingBusy)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XFreeModifiermap(map);
    KeySym symbols[] = {keysym};
    XChangeKeyboardMapping(display_, key, 1, symbols, 1);
    XSync(display_, False);
}

Window XClient::makeManagedWindow() {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

Window XClient::topLevelOf(Window window) {
    const Window rootWindow = DefaultRootWindow(display_);
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree(children);
        if (parent == rootWindow)
            return window;
        window = parent;
    }
}

bool XClient::exists(Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) != 0;
}

std::pair<int, int> XClient::rootSize() {
    Window root;
    int x, y;
    unsigned width = 0, height = 0, border, depth;
    XGetGeometry(display_, DefaultRootWindow(display_), &root, &x, &y, &width, &height, &border, &depth);
    return {static_cast<int>(width), static_cast<int>(height)};
}

void XClient::requestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

void XClient::destroy(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

void XClient::killClient(Window window) {
    XKillClient(display_, window);
    XSync(display_, False);
}

Window XClient::rootWindow() { return DefaultRootWindow(display_); }

Window XClient::makeWindow(int width, int height, std::optional<unsigned long> background) {
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = background.value_or(WhitePixel(display_, screen));
    const Window window = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

Window XClient::makeChildWindow(Window parent, int width, int height) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
    const Window window =
        XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

Window XClient::makeAlphaWindow(int width, int height) {
    XVisualInfo visual{};
    if (XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &visual) == 0)
        return 0;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;  // the parent's would not match the depth
    attributes.colormap = XCreateColormap(display_, DefaultRootWindow(display_), visual.visual, AllocNone);
    const Window window = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, 32, InputOutput, visual.visual,
                                        CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap, &attributes);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

void XClient::setMapped(Window window, bool mapped) {
    if (mapped)
        XMapWindow(display_, window);
    else
        XUnmapWindow(display_, window);
    XSync(display_, False);
}

void XClient::forceScreenSaver(bool active) {
    XForceScreenSaver(display_, active ? ScreenSaverActive : ScreenSaverReset);
    XSync(display_, False);
}

void XClient::resize(Window window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

std::string XClient::attributesText(Window window) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_, window, &a) == 0)
        return "no window";
    std::string text = "geometry " + std::to_string(a.width) + "x" + std::to_string(a.height) + "+" +
        std::to_string(a.x) + "+" + std::to_string(a.y) + " border " + std::to_string(a.border_width) + " depth " +
        std::to_string(a.depth) + " visual " + std::to_string(XVisualIDFromVisual(a.visual)) + " class " +
        std::to_string(a.c_class) + " bit gravity " + std::to_string(a.bit_gravity) + " window gravity " +
        std::to_string(a.win_gravity) + " backing store " + std::to_string(a.backing_store) + " save under " +
        std::to_string(a.save_under) + " colormap " + std::to_string(a.colormap) + " map state " +
        std::to_string(a.map_state) + " override redirect " + std::to_string(a.override_redirect) +
        " this client's events " + std::to_string(a.your_event_mask) + " not propagated " +
        std::to_string(a.do_not_propagate_mask) + "; properties:";
    int count = 0;
    Atom* const properties = XListProperties(display_, window, &count);
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) {
        char* const name = XGetAtomName(display_, properties[k]);
        names.emplace_back(name != nullptr ? name : "?");
        if (name != nullptr)
            XFree(name);
    }
    if (properties != nullptr)
        XFree(properties);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        text += " " + name;
    return text;
}

long XClient::allEventMasks(Window window) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_, window, &a) == 0)
        return 0;
    return a.all_event_masks;
}

bool XClient::canGrabKeyboardAndPointer() {
    const Window root = DefaultRootWindow(display_);
    const bool keyboard = XGrabKeyboard(display_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    const bool pointer = XGrabPointer(display_, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0,
                                      CurrentTime) == GrabSuccess;
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
    XSync(display_, False);
    return keyboard && pointer;
}

}  // namespace support
