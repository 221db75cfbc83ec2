// A private X server (Xvfb) for one test, and an Xlib client that finds a
// program's window, reads its properties and picture, types on the server's
// real keyboard and clicks its pointer (XTEST), sets the desktop's X
// resources and asks the window to close.
#pragma once

#include "child.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

// The one screen of a private X server.
struct XScreen {
    int width = 1280;
    int height = 1024;
    int depth = 24;  // Xvfb takes 8, 15, 16, 24 and 30
    bool sharedMemory = true;  // offers MIT-SHM, as a local server does
    bool render = true;        // offers RENDER, as every server of today does
};

// Starts the X server of command line `args` (the program first) in `server`
// with `env`, on a display number it picks itself, and waits until it
// accepts connections; returns that number. Throws std::runtime_error when
// the server does not come up.
int startXServer(std::optional<Child>& server, std::vector<std::string> args, const EnvChanges& env);

// A private Xvfb server with one screen (or several), no TCP, no cursor, on a
// display number it picks itself; killed and cleaned up with the object.
class XServer {
public:
    // Throws std::runtime_error when the server does not come up.
    explicit XServer(const XScreen& screen = {});
    // Screens 0, 1, ... in order (":N.1" names the second).
    explicit XServer(const std::vector<XScreen>& screens);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const { return name_; }  // ":N"
    const XScreen& screen() const { return screen_; }
    // Kills the server outright, as a crash would, and cleans up after it.
    void kill();
    // Sends the server a signal: SIGSTOP freezes it, SIGCONT wakes it again.
    void signal(int sig) { server_->signal(sig); }

private:
    XScreen screen_;
    std::optional<Child> server_;
    int number_ = -1;
    std::string name_;
};

// A private X server whose screen RANDR resizes as a user's settings would
// (Xvfb's cannot change its size): Xephyr, in a window of a private Xvfb of
// its own. Its sizes are those of its RANDR list (1600x1200, 1400x1050,
// 1280x1024, 1024x768, 800x600, ...).
class ResizableXServer {
public:
    // Throws std::runtime_error when a server does not come up.
    explicit ResizableXServer(const XScreen& screen);
    ~ResizableXServer();
    ResizableXServer(const ResizableXServer&) = delete;
    ResizableXServer& operator=(const ResizableXServer&) = delete;

    const std::string& name() const { return name_; }  // ":N"
    // Sets the screen's size through RANDR (xrandr -s); whether that worked.
    bool resize(int width, int height);

private:
    XServer host_;
    std::optional<Child> server_;
    int number_ = -1;
    std::string name_;
};

// A picture (640x480 unless pictureOf read another size), each pixel exactly
// as the server holds it: a 32-bit word where it holds them so (at depth 24,
// 0x00RRGGBB; at depth 30, ten bits a channel), otherwise (depth 16, 15, 8)
// the pixel's value; and where the window's visual puts each channel.
struct Picture {
    std::vector<std::uint32_t> pixels;  // row by row
    int width = 640;                    // pixels in a row
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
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

// One picture of a window's _NET_WM_ICON: width x height 0xAARRGGBB words,
// row by row.
struct IconPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// The server's screen saver (MIT-SCREEN-SAVER) as a client sees it.
struct ScreenSaverState {
    bool active = false;         // the saver is on (the screen saved)
    unsigned long idleMs = 0;    // since the last input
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
    int screenDepth() const;
    bool hasXTest() const;
    // Whether the server offers the extension of that name ("RENDER").
    bool hasExtension(const std::string& name) const;
    // Mapped children of the root window.
    std::vector<Window> viewableTopLevels();
    // Waits up to `timeout` for a viewable top-level window; 0 when none came.
    Window waitForWindow(Clock::duration timeout);
    WindowFacts facts(Window window);
    // Reads the 640x480 drawable area; nullopt if the window is gone.
    std::optional<Picture> picture(Window window);
    // Reads the width x height area at the drawable's origin, as picture does.
    std::optional<Picture> pictureOf(Window window, int width, int height);
    // The window among `topLevel` and its descendants that a program made
    // (the one with a WM_NAME): `topLevel` itself without a window manager,
    // the child of its frame with one; 0 when there is none.
    Window clientWindow(Window topLevel);
    // Makes and maps a 1x1 child of the root at (0, 0) that a window
    // manager takes in as a program's window.
    Window makeManagedWindow();
    // The child of the root that holds `window`: the frame of a window
    // manager that has taken it in, else the window itself; 0 when it is
    // gone.
    Window topLevelOf(Window window);
    // Whether the window (a frame, say) still exists.
    bool exists(Window window);
    // Whether the root window has the property `name` with a value, as a
    // running window manager sets _NET_SUPPORTING_WM_CHECK.
    bool rootHasProperty(const std::string& name);
    // The pictures of the window's _NET_WM_ICON, in its order; none when it
    // has none (or a malformed one).
    std::vector<IconPicture> icons(Window window);
    // Sets the server's screen saver to start after `seconds` without input
    // (XSetScreenSaver) and counts from now, as input would.
    void setScreenSaverTimeout(int seconds);
    // The screen saver's state now (XScreenSaverQueryInfo); throws when the
    // server has no MIT-SCREEN-SAVER extension.
    ScreenSaverState screenSaver();
    // Sets the root window's RESOURCE_MANAGER property, the desktop's X
    // resources that programs read when they connect (as xrdb does).
    void setResources(const std::string& resources);

    // Gives `window` the keyboard focus, as clicking into it would.
    void focus(Window window);
    // Presses the keys in order and releases them in reverse, through the
    // server's real keyboard: lock keys toggle the server's lock state.
    void typeChord(const std::vector<KeySym>& keys);
    // The key that types `keysym` (throws when none does).
    KeyCode keyCode(KeySym keysym);
    // Presses (down) and releases keys of the server's real keyboard in this
    // order, all in one go.
    void sendKeys(const std::vector<std::pair<KeyCode, bool>>& strokes);
    // Takes the keyboard for this connection, as a window manager does for a
    // hot key, and gives it back: the focused window meanwhile loses the
    // keyboard for the grab (FocusOut, NotifyGrab) and gets it back at the
    // ungrab (FocusIn, NotifyUngrab). Whether the grab was had.
    bool grabKeyboard();
    void ungrabKeyboard();
    // Makes `key` type `keysym` and no longer stand for a modifier, as a
    // user's xmodmap does while programs run.
    void remapKey(KeyCode key, KeySym keysym);
    // Moves the pointer to (x, y) in `window`, as a warp does.
    void warpPointer(Window window, int x, int y);
    // Moves the server's real pointer to (x, y) on the screen and clicks the
    // left button `clicks` times in quick succession.
    void clickAt(int x, int y, int clicks);
    // Sends the window manager's close request (WM_DELETE_WINDOW).
    void requestClose(Window window);
    // The root window's size as the server has it now (after a RANDR change
    // too, unlike screenWidth and screenHeight).
    std::pair<int, int> rootSize();
    // Destroys the window from outside.
    void destroy(Window window);
    // Has the server close the connection of the window's owner, as xkill
    // does.
    void killClient(Window window);
    // Closes the connection (before the server is killed).
    void close();

    // Windows of the test's own, as a screensaver daemon makes them for a
    // program to draw into.
    Window rootWindow();
    // Makes and maps a width x height child of the root at (0, 0), its
    // background the pixel value `background` (white by default: a margin
    // left undrawn shows); no window manager sees it (override-redirect).
    Window makeWindow(int width, int height, std::optional<unsigned long> background = std::nullopt);
    // The same as a mapped child of `parent` at (0, 0), as a dialog holds
    // its preview pane.
    Window makeChildWindow(Window parent, int width, int height);
    // The same in the screen's true-colour visual of depth 32, whose pixels
    // hold an alpha channel beside the colours (the visual a compositing
    // desktop gives translucent windows), transparent to begin with; 0 when
    // the screen has no such visual.
    Window makeAlphaWindow(int width, int height);
    // Changes the window's size.
    void resize(Window window, int width, int height);
    // Maps or unmaps the window, as its owner does to show or hide it.
    void setMapped(Window window, bool mapped);
    // Has the server blank the screen for its own screen saver now, or
    // lights it again, as xset s activate and xset s reset do.
    void forceScreenSaver(bool active);
    // The window's attributes and properties as this connection and every
    // other client see them, as text (for comparison before and after).
    std::string attributesText(Window window);
    // The events that all clients together select on the window.
    long allEventMasks(Window window);
    // Whether this connection can grab the keyboard and the pointer (no
    // other client holds them); releases them again at once.
    bool canGrabKeyboardAndPointer();

private:
    Display* display_ = nullptr;
};

}  // namespace support
