// Child processes, the private Xvfb server and the Xlib client of the
// end-to-end suite.
#include "e2e_support.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace e2e {

std::string describe(const Ending& ending) {
    if (ending.exited)
        return "exited with status " + std::to_string(ending.status);
    std::string text = "killed by signal " + std::to_string(ending.signal) + " (" + strsignal(ending.signal) + ")";
    if (ending.coreDumped)
        text += ", core dumped";
    return text;
}

namespace {

std::runtime_error systemError(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

std::string readAll(int fd) {
    std::string text;
    if (fd < 0)
        return text;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    return text;
}

Ending endingOf(int waitStatus) {
    Ending ending;
    if (WIFEXITED(waitStatus)) {
        ending.exited = true;
        ending.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        ending.signal = WTERMSIG(waitStatus);
        ending.coreDumped = WCOREDUMP(waitStatus);
    }
    return ending;
}

// The environment of this process with `changes` applied.
std::vector<std::string> environmentWith(const EnvChanges& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (changes.count(name) == 0)
            result.push_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            result.push_back(name + "=" + *value);
    }
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

Child::Child(const std::string& path, const std::vector<std::string>& args, const EnvChanges& env, int passAsFd3) {
    outFd_ = memfd_create("child-stdout", MFD_CLOEXEC);
    errFd_ = memfd_create("child-stderr", MFD_CLOEXEC);
    if (outFd_ < 0 || errFd_ < 0)
        throw systemError("memfd_create", errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd_, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd_, 2);
    if (passAsFd3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, passAsFd3, 3);

    // A child of its own process group, so that a terminal's Ctrl+C reaches
    // only this test and the signals the suite sends reach only the child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);

    std::vector<std::string> argTexts = args;
    std::vector<std::string> envTexts = environmentWith(env);
    auto argv = pointers(argTexts);
    auto envp = pointers(envTexts);
    const bool search = path.find('/') == std::string::npos;
    const int error = search ? posix_spawnp(&pid_, path.c_str(), &actions, &attributes, argv.data(), envp.data())
                             : posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        pid_ = -1;
        throw systemError("cannot start " + path, error);
    }
}

Child::~Child() {
    stop();
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

bool Child::running() {
    if (ending_ || pid_ < 0)
        return false;
    int waitStatus = 0;
    const pid_t got = waitpid(pid_, &waitStatus, WNOHANG);
    if (got == 0)
        return true;
    if (got == pid_)
        ending_ = endingOf(waitStatus);
    else
        ending_ = Ending{};  // lost: cannot happen for our own child
    return false;
}

std::optional<Ending> Child::waitFor(Clock::duration timeout) {
    pollUntil([&] { return !running(); }, timeout);
    return ending_;
}

void Child::signal(int sig) {
    if (running())
        ::kill(pid_, sig);
}

void Child::stop() {
    if (!running())
        return;
    ::kill(pid_, SIGKILL);
    int waitStatus = 0;
    while (waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    ending_ = endingOf(waitStatus);
}

std::string Child::stdoutText() const { return readAll(outFd_); }
std::string Child::stderrText() const { return readAll(errFd_); }

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string directories = path;
    size_t start = 0;
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        const std::string candidate = directories.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

XServer::XServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw systemError("pipe", errno);
    try {
        server_.emplace("Xvfb",
                        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                                                 "tcp", "-nocursor"},
                        EnvChanges{}, fds[1]);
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
        const std::string log = server_->stderrText();
        server_->stop();
        throw std::runtime_error("Xvfb did not come up: " + log);
    }
    number_ = std::stoi(announced);
    name_ = ':';
    name_ += std::to_string(number_);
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

bool XClient::hasXTest() const {
    int event, error, major, minor;
    return XTestQueryExtension(display_, &event, &error, &major, &minor) != 0;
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

std::optional<Picture> XClient::picture(Window window) {
    XImage* image = XGetImage(display_, window, 0, 0, 640, 480, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    Picture picture;
    if (image->bits_per_pixel == 32) {
        picture.pixels.reserve(640 * 480);
        for (int row = 0; row < 480; ++row) {
            const auto* line =
                reinterpret_cast<const unsigned char*>(image->data) + static_cast<size_t>(row) * image->bytes_per_line;
            for (int column = 0; column < 640; ++column) {
                const unsigned char* b = line + 4 * column;
                picture.pixels.push_back(image->byte_order == LSBFirst
                                             ? std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                                 std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24
                                             : std::uint32_t(b[3]) | std::uint32_t(b[2]) << 8 |
                                                 std::uint32_t(b[1]) << 16 | std::uint32_t(b[0]) << 24);
            }
        }
    }
    XDestroyImage(image);
    if (picture.pixels.empty())
        return std::nullopt;
    return picture;
}

void XClient::focus(Window window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

void XClient::typeChord(const std::vector<KeySym>& keys) {
    std::vector<KeyCode> codes;
    for (KeySym key : keys) {
        const KeyCode code = XKeysymToKeycode(display_, key);
        if (code == 0)
            throw std::runtime_error(std::string("no key for keysym ") + XKeysymToString(key));
        codes.push_back(code);
    }
    for (KeyCode code : codes)
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display_, *code, False, CurrentTime);
    XSync(display_, False);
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

}  // namespace e2e
