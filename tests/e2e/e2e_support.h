// Pieces the end-to-end suite drives the fountain programs with: child
// processes with deadlines, a private Xvfb server per case, and an Xlib
// client that finds the program's window, reads its properties and picture,
// types on the real keyboard (XTEST) and asks the window to close.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls `done` every few milliseconds until it holds or `timeout` has passed;
// returns whether it held.
template <typename Predicate>
bool pollUntil(Predicate done, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        struct timespec pause {
            0, 5'000'000
        };
        nanosleep(&pause, nullptr);
    }
}

// How a child ended, from its wait status.
struct Ending {
    bool exited = false;  // ended through exit(); otherwise by a signal
    int status = -1;      // exit status when `exited`
    int signal = 0;       // the signal that ended it otherwise
    bool coreDumped = false;
};

// The ending in words, such as "exited with status 0", for failure messages.
std::string describe(const Ending& ending);

// Environment changes for a child: a name mapped to a value sets it, to
// nullopt removes it; every other variable of this process passes unchanged.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A child process started with posix_spawn, its stdout and stderr kept in
// memory files. The destructor kills and reaps a child still running, so no
// case leaves a process behind.
class Child {
public:
    // Starts `path` (searched on PATH when it has no slash) with argv `args`;
    // `passAsFd3`, when given, becomes the child's descriptor 3.
    Child(const std::string& path, const std::vector<std::string>& args, const EnvChanges& env, int passAsFd3 = -1);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // True while the child has not ended (reaps it when it has).
    bool running();
    // Waits up to `timeout` for the end; nullopt when it is still running.
    std::optional<Ending> waitFor(Clock::duration timeout);
    // The ending once reaped.
    const std::optional<Ending>& ending() const { return ending_; }
    void signal(int sig);
    // Kills and reaps the child if it still runs.
    void stop();
    std::string stdoutText() const;
    std::string stderrText() const;

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::optional<Ending> ending_;
};

// True when `name` is an executable file on PATH.
bool onPath(const std::string& name);

// A private Xvfb server, 1280x1024 at depth 24, no TCP, no cursor, on a
// display number it picks itself.
class XServer {
public:
    XServer();  // throws std::runtime_error when the server does not come up
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const { return name_; }  // ":N"
    // Kills the server outright, as a crash would, and cleans up after it.
    void kill();

private:
    std::optional<Child> server_;
    int number_ = -1;
    std::string name_;
};

// A 640x480 picture as 32-bit words exactly as the server holds them.
struct Picture {
    std::vector<std::uint32_t> pixels;
    int litCount() const;  // pixels whose colour is not black
    int differingCount(const Picture& other) const;
};

// The properties of a top-level window that a user meets.
struct WindowFacts {
    std::string wmName;     // WM_NAME
    std::string netWmName;  // _NET_WM_NAME (UTF-8)
    int x = 0, y = 0;       // drawable area's origin on the screen
    int width = 0, height = 0;
    bool hasMinSize = false, hasMaxSize = false;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    bool offersDelete = false;  // WM_DELETE_WINDOW among WM_PROTOCOLS
};

// One Xlib connection to a server; Xlib errors are counted instead of ending
// this process.
class XClient {
public:
    explicit XClient(const std::string& display);  // throws when it cannot connect
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    int screenWidth() const;
    int screenHeight() const;
    bool hasXTest() const;
    // Mapped children of the root window.
    std::vector<Window> viewableTopLevels();
    // Waits up to `timeout` for a viewable top-level window; 0 when none came.
    Window waitForWindow(Clock::duration timeout);
    WindowFacts facts(Window window);
    // Reads the 640x480 drawable area; nullopt if the window is gone.
    std::optional<Picture> picture(Window window);

    // Gives `window` the keyboard focus, as clicking into it would.
    void focus(Window window);
    // Presses the keys in order and releases them in reverse, through the
    // server's real keyboard: lock keys toggle the server's lock state.
    void typeChord(const std::vector<KeySym>& keys);
    // Sends the window manager's close request (WM_DELETE_WINDOW).
    void requestClose(Window window);
    // Destroys the window from outside, as a killing tool does.
    void destroy(Window window);
    // Closes the connection (before the server is killed).
    void close();

private:
    Display* display_ = nullptr;
};

}  // namespace e2e
