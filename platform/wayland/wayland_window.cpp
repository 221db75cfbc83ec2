// The window on a Wayland compositor: the connection and its globals, the
// toplevel through libdecor (which draws the title bar, or asks the
// compositor to where it offers that), the picture in shared-memory buffers
// at the scale of the outputs the window is on, the keyboard through
// libxkbcommon, the double-click for full screen, and the idle inhibitor.
// Everything here runs on the display thread.
#include "wayland_window.h"

#include "display_core.h"
#include "frame_pace.h"
#include "picture_scale.h"
#include "scarce_resources.h"
#include "screen_saver_rule.h"
#include "session_screen_saver.h"
#include "xkb_keys.h"

#include "fractional-scale-v1-client-protocol.h"
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <libdecor.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace wayland {

namespace {

// The address space the window's set-up takes beyond what the process holds
// (libdecor's plugin with cairo, pango and fontconfig, their caches and
// threads, the keymap, the first buffers), with room to spare: those
// libraries crash, or GLib aborts, where a mapping fails while they start.
constexpr std::size_t windowSetUpBytes = std::size_t{96} << 20;

// The least limit of address space (ulimit -v) under which a program with
// its window on Wayland starts, measured (a window opened from some 205 MB
// on), with room to spare. Under a lower limit the room above can still be
// had at the check while the process holds less than it later does (GLib's
// and the C library's per-thread reservations fail and fall back), and the
// decorations' libraries then crash.
constexpr rlim_t leastAddressSpaceLimit = rlim_t{224} << 20;

// Two presses of the first button this close in time (ms) and place
// (surface units) are a double-click.
constexpr std::uint32_t doubleClickMs = 500;
constexpr double doubleClickRadius = 32;

// A shared-memory buffer of the window's pixels, 0x00RRGGBB as the pages.
struct Buffer {
    wl_buffer* buffer = nullptr;
    PackedColor* pixels = nullptr;
    std::size_t bytes = 0;
    int width = 0;
    int height = 0;
    bool busy = false;                 // the compositor holds it: not to be drawn into until released
    bool retired = false;              // of a size no longer wanted: destroyed once released
    bool blank = true;                 // holds nothing yet: cleared and drawn whole at its next use
    bool rowStale[screenHeight] = {};  // picture rows it shows older than the staged ones
};

constexpr int bufferCount = 3;

struct Output {
    wl_output* output = nullptr;
    std::uint32_t name = 0;
    int scale = 1;
    int pendingScale = 1;
};

// Everything the window keeps; touched by the display thread alone.
struct Window {
    std::string displayName;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalManager = nullptr;
    zwp_idle_inhibit_manager_v1* inhibitManager = nullptr;
    std::vector<Output*> outputs;

    display::WindowKeyboard keys;
    // Modifiers that came before any keymap (a virtual keyboard may send
    // them first): applied once it comes.
    bool modifiersWaiting = false;
    std::uint32_t modifiers[4] = {};  // depressed, latched, locked, group

    wl_surface* surface = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    libdecor* decor = nullptr;
    libdecor_frame* frame = nullptr;
    std::string failure;        // what libdecor reported while the window was made
    std::string bufferFailure;  // why the last buffer could not be made, or ""
    bool presented = false;     // a picture was given to the compositor
    bool limitsLifted = false;  // the fixed size is lifted for full screen

    bool configured = false;
    bool fullScreen = false;
    int logicalWidth = screenWidth;  // the surface's size in the compositor's units
    int logicalHeight = screenHeight;
    std::vector<wl_output*> entered;  // the outputs the surface is on
    int outputScale = 1;              // the largest scale among them
    int fractional120 = 0;            // the compositor's preferred scale in 120ths, 0 where it sends none

    Buffer buffers[bufferCount];
    std::vector<PackedColor> staged;  // the visible page as last taken
    bool copyAll = true;
    display::Placement placement;
    int appliedScale = 1;  // the buffer scale last committed
    int viewportWidth = 0;
    int viewportHeight = 0;
    wl_callback* frameDone = nullptr;  // the compositor has not yet asked for the next picture
    bool owed = false;                 // a refresh came while it had not: the picture goes when it asks

    zwp_idle_inhibitor_v1* inhibitor = nullptr;
    bool sessionHold = false;  // the session's screensaver service holds off for the window
    std::string title;

    wl_surface* pointerOn = nullptr;
    double pointerX = 0;
    double pointerY = 0;
    int clicks = 0;
    std::uint32_t lastPressMs = 0;
    double lastPressX = 0;
    double lastPressY = 0;
};

Window& window() {
    static Window* const theWindow = new Window();
    return *theWindow;
}

template <typename Proxy>
void destroyWith(Proxy*& proxy, void (*destroy)(Proxy*)) {
    if (proxy != nullptr) {
        destroy(proxy);
        proxy = nullptr;
    }
}

// --- The screensaver -------------------------------------------------------

// Holds the compositor's idle behaviour (screen blanking, locking) off while
// the policy says so: through the idle inhibitor where the compositor offers
// one, else through the desktop session's screensaver service (GNOME's
// mutter offers no inhibitor).
void followScreenSaverPolicy(Window& w, bool fullScreen) {
    const bool holdOff = display::holdScreenSaverOff(fullScreen);
    if (w.inhibitManager == nullptr) {
        if (holdOff != w.sessionHold) {
            display::inhibitScreenSaver(holdOff, w.title);
            w.sessionHold = holdOff;
        }
    } else if (holdOff && w.inhibitor == nullptr) {
        w.inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(w.inhibitManager, w.surface);
    } else if (!holdOff) {
        destroyWith(w.inhibitor, zwp_idle_inhibitor_v1_destroy);
    }
}

// --- Buffers ---------------------------------------------------------------

void onBufferReleased(void* data, wl_buffer* /*buffer*/);
const wl_buffer_listener bufferListener = {onBufferReleased};

void freeBuffer(Buffer& b) {
    destroyWith(b.buffer, wl_buffer_destroy);
    if (b.pixels != nullptr) {
        munmap(b.pixels, b.bytes);
    }
    b = Buffer{};
}

void onBufferReleased(void* data, wl_buffer* /*buffer*/) {
    auto* const b = static_cast<Buffer*>(data);
    b->busy = false;
    if (b->retired) {
        freeBuffer(*b);
    }
}

// Makes `b` a buffer of width x height pixels; "" or the cause of the
// failure, with `b` left empty.
std::string makeBuffer(Window& w, Buffer& b, int width, int height) {
    const std::size_t stride = static_cast<std::size_t>(width) * sizeof(PackedColor);
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    const int fd = memfd_create("fountain-picture", MFD_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        const std::string exhausted = display::exhaustedResource();
        return "cannot make the window's picture: " + (exhausted.empty() ? std::strerror(error) : exhausted);
    }
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        const int error = errno;
        close(fd);
        return error == EFBIG ? "cannot make the window's picture: the limit of file sizes (ulimit -f) is too small"
                              : std::string("cannot make the window's picture: ") + std::strerror(error);
    }
    void* const pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return "not enough memory for the window's picture";
    }
    wl_shm_pool* const pool = wl_shm_create_pool(w.shm, fd, static_cast<std::int32_t>(bytes));
    b.buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    b.pixels = static_cast<PackedColor*>(pixels);
    b.bytes = bytes;
    b.width = width;
    b.height = height;
    b.blank = true;
    wl_buffer_add_listener(b.buffer, &bufferListener, &b);
    return std::string();
}

// The window's size in buffer pixels, and the scale the surface states for
// them (1 where a viewport maps them).
void targetSize(const Window& w, int& width, int& height, int& scale) {
    if (w.fractional120 > 0 && w.viewport != nullptr) {
        width = static_cast<int>(std::lround(w.logicalWidth * w.fractional120 / 120.0));
        height = static_cast<int>(std::lround(w.logicalHeight * w.fractional120 / 120.0));
        scale = 1;
        return;
    }
    width = w.logicalWidth * w.outputScale;
    height = w.logicalHeight * w.outputScale;
    scale = w.outputScale;
}

// A buffer of the window's present size that the compositor does not hold,
// made where none is; null when every one is held or none can be made.
Buffer* freeBufferOfSize(Window& w, int width, int height) {
    Buffer* empty = nullptr;
    for (Buffer& b : w.buffers) {
        if (b.buffer != nullptr && (b.width != width || b.height != height)) {
            if (b.busy) {
                b.retired = true;
            } else {
                freeBuffer(b);
            }
        }
        if (b.buffer != nullptr && !b.busy && !b.retired) {
            return &b;
        }
        if (b.buffer == nullptr && empty == nullptr) {
            empty = &b;
        }
    }
    if (empty == nullptr) {
        return nullptr;
    }
    w.bufferFailure = makeBuffer(w, *empty, width, height);
    return w.bufferFailure.empty() ? empty : nullptr;
}

// --- The picture -----------------------------------------------------------

void onFrameDone(void* data, wl_callback* callback, std::uint32_t /*time*/);
const wl_callback_listener frameListener = {onFrameDone};

void present(Window& w, bool always);

void onFrameDone(void* data, wl_callback* callback, std::uint32_t /*time*/) {
    auto* const w = static_cast<Window*>(data);
    wl_callback_destroy(callback);
    w->frameDone = nullptr;
    // The refresh's clock and the compositor's drift against each other; a
    // refresh that had to wait goes now, not a tick later.
    if (w->owed) {
        w->owed = false;
        present(*w, false);
    }
}

void stageRow(void* context, int row, const PackedColor* pixels) {
    auto* const w = static_cast<Window*>(context);
    std::memcpy(w->staged.data() + static_cast<std::ptrdiff_t>(row) * screenWidth, pixels,
                screenWidth * sizeof(PackedColor));
    for (Buffer& b : w->buffers) {
        b.rowStale[row] = true;
    }
}

// Draws what the buffer shows older than the staged page, and gives it to
// the compositor. `always`: also when nothing changed (a configure waits
// for the surface's next commit).
void present(Window& w, bool always) {
    int width = 0;
    int height = 0;
    int scale = 1;
    targetSize(w, width, height, scale);
    Buffer* const b = freeBufferOfSize(w, width, height);
    if (b == nullptr) {
        return;
    }
    if (w.placement.targetWidth != width || w.placement.targetHeight != height) {
        // Full screen keeps the picture sharp at a whole scale, centred;
        // the window, whose pixels may be a fractional multiple of the
        // picture's, is filled.
        w.placement = w.fullScreen || width % screenWidth == 0 ? display::wholeScalePlacement(width, height)
                                                               : display::fillingPlacement(width, height);
        for (Buffer& each : w.buffers) {
            each.blank = true;
        }
    }
    if (b->blank) {
        std::memset(b->pixels, 0, b->bytes);
        std::fill(std::begin(b->rowStale), std::end(b->rowStale), true);
    }
    int bandTop = height;
    int bandEnd = 0;
    for (int row = 0; row < screenHeight; ++row) {
        if (b->rowStale[row]) {
            display::drawRow(w.placement, row, w.staged.data() + static_cast<std::ptrdiff_t>(row) * screenWidth,
                             b->pixels, static_cast<std::size_t>(width));
            bandTop = std::min(bandTop, display::targetRowOf(w.placement, row));
            bandEnd = std::max(bandEnd, display::targetRowEndOf(w.placement, row));
            b->rowStale[row] = false;
        }
    }
    if (b->blank) {
        bandTop = 0;
        bandEnd = height;
        b->blank = false;
    }
    if (bandEnd <= bandTop && !always) {
        return;
    }
    wl_surface_attach(w.surface, b->buffer, 0, 0);
    if (bandEnd > bandTop) {
        wl_surface_damage_buffer(w.surface, 0, bandTop, width, bandEnd - bandTop);
    }
    if (w.viewport != nullptr && w.fractional120 > 0) {
        if (w.viewportWidth != w.logicalWidth || w.viewportHeight != w.logicalHeight) {
            wp_viewport_set_destination(w.viewport, w.logicalWidth, w.logicalHeight);
            w.viewportWidth = w.logicalWidth;
            w.viewportHeight = w.logicalHeight;
        }
    } else if (scale != w.appliedScale) {
        wl_surface_set_buffer_scale(w.surface, scale);
        w.appliedScale = scale;
    }
    destroyWith(w.frameDone, wl_callback_destroy);
    w.frameDone = wl_surface_frame(w.surface);
    wl_callback_add_listener(w.frameDone, &frameListener, &w);
    wl_surface_commit(w.surface);
    b->busy = true;
    w.presented = true;
}

void refreshWindow() {
    Window& w = window();
    if (!display::takeChangedRows(w.copyAll, stageRow, &w)) {
        return;
    }
    w.copyAll = false;
    // Until the compositor has shown the last picture (and it shows none of
    // a window it hides), the rows wait in the staged page.
    if (w.configured && w.frameDone == nullptr) {
        present(w, false);
    } else {
        w.owed = w.configured;
    }
}

// The scale of the outputs the surface is on changed, or the surface moved.
void followOutputScale(Window& w) {
    int scale = 0;
    for (const Output* output : w.outputs) {
        const bool on = std::find(w.entered.begin(), w.entered.end(), output->output) != w.entered.end();
        // Before the surface is on any output, the largest of them all: the
        // first picture is then sharp on a single dense output.
        if (on || w.entered.empty()) {
            scale = std::max(scale, output->scale);
        }
    }
    scale = std::max(scale, 1);
    if (scale != w.outputScale) {
        w.outputScale = scale;
        if (w.configured) {
            present(w, true);
        }
    }
}

// --- The toplevel ----------------------------------------------------------

// The window's fixed size, as its least and largest: lifted for full
// screen, which a compositor would otherwise keep to the largest.
void fixSize(Window& w, bool fixed) {
    const int width = fixed ? screenWidth : 0;
    const int height = fixed ? screenHeight : 0;
    libdecor_frame_set_min_content_size(w.frame, width, height);
    libdecor_frame_set_max_content_size(w.frame, width, height);
    w.limitsLifted = !fixed;
}

void setFullScreen(Window& w, bool on) {
    if (on) {
        // Held off before the picture covers the screen, so that it never
        // shows there with the screensaver still due.
        followScreenSaverPolicy(w, true);
        // The limits are the surface's state: lifted with a commit before
        // the request, which a compositor answers within the limits it has.
        fixSize(w, false);
        libdecor_state* const now = libdecor_state_new(w.logicalWidth, w.logicalHeight);
        libdecor_frame_commit(w.frame, now, nullptr);
        libdecor_state_free(now);
        wl_surface_commit(w.surface);
        libdecor_frame_set_fullscreen(w.frame, nullptr);
    } else {
        libdecor_frame_unset_fullscreen(w.frame);
    }
}

void onConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
    auto* const w = static_cast<Window*>(data);
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    const bool fullScreen = libdecor_configuration_get_window_state(configuration, &state) &&
        (state & LIBDECOR_WINDOW_STATE_FULLSCREEN) != 0;
    int width = 0;
    int height = 0;
    // The window keeps its fixed size in every state but full screen, where
    // it takes the size the compositor gives it.
    if (!fullScreen || !libdecor_configuration_get_content_size(configuration, frame, &width, &height) || width <= 0 ||
        height <= 0) {
        width = screenWidth;
        height = screenHeight;
    }
    // Back from full screen (asked for here, or by the compositor), the
    // size is fixed again; and a compositor that makes the window full
    // screen on its own gets it at the size it gives.
    if (fullScreen != w->limitsLifted) {
        fixSize(*w, !fullScreen);
    }
    libdecor_state* const next = libdecor_state_new(width, height);
    libdecor_frame_commit(frame, next, configuration);
    libdecor_state_free(next);
    w->logicalWidth = width;
    w->logicalHeight = height;
    if (fullScreen != w->fullScreen) {
        w->placement = display::Placement{};
    }
    w->fullScreen = fullScreen;
    followScreenSaverPolicy(*w, fullScreen);
    w->configured = true;
    // The compositor applies the configuration with the surface's next
    // commit, which brings a picture of the new size.
    present(*w, true);
}

void onClose(libdecor_frame* /*frame*/, void* /*data*/) { display::deliverKey(closeRequestKey); }

void onCommit(libdecor_frame* /*frame*/, void* data) { wl_surface_commit(static_cast<Window*>(data)->surface); }

void onDismissPopup(libdecor_frame* /*frame*/, const char* /*seat*/, void* /*data*/) {}

// Filled in by name: the rest is libdecor's reserved room.
libdecor_frame_interface makeFrameInterface() {
    libdecor_frame_interface callbacks{};
    callbacks.configure = onConfigure;
    callbacks.close = onClose;
    callbacks.commit = onCommit;
    callbacks.dismiss_popup = onDismissPopup;
    return callbacks;
}

libdecor_frame_interface frameInterface = makeFrameInterface();

void onDecorError(libdecor* /*context*/, libdecor_error error, const char* message) {
    Window& w = window();
    if (w.failure.empty()) {
        w.failure = error == LIBDECOR_ERROR_COMPOSITOR_INCOMPATIBLE
            ? "the Wayland display \"" + w.displayName + "\" offers no desktop windows (xdg-shell)"
            : std::string("the window's frame failed: ") + (message != nullptr ? message : "unknown error");
    }
    if (w.configured) {
        display::loseWindow();
    }
}

libdecor_interface makeDecorInterface() {
    libdecor_interface callbacks{};
    callbacks.error = onDecorError;
    return callbacks;
}

libdecor_interface decorInterface = makeDecorInterface();

// --- The keyboard ----------------------------------------------------------

void onKeymap(void* data, wl_keyboard* /*keyboard*/, std::uint32_t format, int fd, std::uint32_t size) {
    auto* const w = static_cast<Window*>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* const text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    xkb_keymap* const keymap = xkb_keymap_new_from_buffer(w->keys.context, static_cast<const char*>(text),
                                                          strnlen(static_cast<const char*>(text), size),
                                                          XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    xkb_state* const state = keymap != nullptr ? xkb_state_new(keymap) : nullptr;
    if (!display::takeKeymap(w->keys, keymap, state)) {
        return;  // the keys of a keymap that cannot be read type nothing
    }
    if (w->modifiersWaiting) {
        xkb_state_update_mask(state, w->modifiers[0], w->modifiers[1], w->modifiers[2], 0, 0, w->modifiers[3]);
    }
}

// Keys held when the window gets the keyboard were pressed elsewhere.
void onKeyboardEnter(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/, wl_surface* /*surface*/,
                     wl_array* /*keys*/) {}

void onKeyboardLeave(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/, wl_surface* /*surface*/) {}

void onKey(void* data, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/, std::uint32_t /*time*/, std::uint32_t key,
           std::uint32_t pressed) {
    auto* const w = static_cast<Window*>(data);
    // The compositor sends presses and releases only; repeats would be the
    // client's own to make, and none are made.
    if (pressed != WL_KEYBOARD_KEY_STATE_PRESSED || w->keys.state == nullptr) {
        return;
    }
    // XKB numbers the keys from 8, evdev from 0.
    const std::string text = display::pendingKeyOf(w->keys.state, key + 8);
    if (!text.empty()) {
        display::deliverKey(text);
    }
}

void onModifiers(void* data, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/, std::uint32_t depressed,
                 std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    auto* const w = static_cast<Window*>(data);
    w->modifiers[0] = depressed;
    w->modifiers[1] = latched;
    w->modifiers[2] = locked;
    w->modifiers[3] = group;
    w->modifiersWaiting = w->keys.state == nullptr;
    if (w->keys.state != nullptr) {
        xkb_state_update_mask(w->keys.state, depressed, latched, locked, 0, 0, group);
    }
}

void onRepeatInfo(void* /*data*/, wl_keyboard* /*keyboard*/, std::int32_t /*rate*/, std::int32_t /*delay*/) {}

const wl_keyboard_listener keyboardListener = {onKeymap, onKeyboardEnter, onKeyboardLeave,
                                               onKey,    onModifiers,     onRepeatInfo};

// --- The pointer -----------------------------------------------------------

void onPointerEnter(void* data, wl_pointer* /*pointer*/, std::uint32_t /*serial*/, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) {
    auto* const w = static_cast<Window*>(data);
    w->pointerOn = surface;
    w->pointerX = wl_fixed_to_double(x);
    w->pointerY = wl_fixed_to_double(y);
}

void onPointerLeave(void* data, wl_pointer* /*pointer*/, std::uint32_t /*serial*/, wl_surface* /*surface*/) {
    static_cast<Window*>(data)->pointerOn = nullptr;
}

void onPointerMotion(void* data, wl_pointer* /*pointer*/, std::uint32_t /*time*/, wl_fixed_t x, wl_fixed_t y) {
    auto* const w = static_cast<Window*>(data);
    w->pointerX = wl_fixed_to_double(x);
    w->pointerY = wl_fixed_to_double(y);
}

// The second press of a double-click of the first button in the picture
// switches between the window and full screen; a third press is not a
// second double-click. Presses on the title bar are libdecor's.
void onPointerButton(void* data, wl_pointer* /*pointer*/, std::uint32_t /*serial*/, std::uint32_t time,
                     std::uint32_t button, std::uint32_t state) {
    auto* const w = static_cast<Window*>(data);
    if (state != WL_POINTER_BUTTON_STATE_PRESSED || w->pointerOn != w->surface) {
        return;
    }
    if (button != BTN_LEFT) {
        w->clicks = 0;
        return;
    }
    const bool near = std::hypot(w->pointerX - w->lastPressX, w->pointerY - w->lastPressY) <= doubleClickRadius;
    w->clicks = w->clicks > 0 && time - w->lastPressMs <= doubleClickMs && near ? w->clicks + 1 : 1;
    w->lastPressMs = time;
    w->lastPressX = w->pointerX;
    w->lastPressY = w->pointerY;
    if (w->clicks == 2) {
        setFullScreen(*w, !w->fullScreen);
    }
}

void onPointerAxis(void* /*data*/, wl_pointer* /*pointer*/, std::uint32_t /*time*/, std::uint32_t /*axis*/,
                   wl_fixed_t /*value*/) {}
void onPointerFrame(void* /*data*/, wl_pointer* /*pointer*/) {}
void onPointerAxisSource(void* /*data*/, wl_pointer* /*pointer*/, std::uint32_t /*source*/) {}
void onPointerAxisStop(void* /*data*/, wl_pointer* /*pointer*/, std::uint32_t /*time*/, std::uint32_t /*axis*/) {}
void onPointerAxisDiscrete(void* /*data*/, wl_pointer* /*pointer*/, std::uint32_t /*axis*/, std::int32_t /*discrete*/) {
}
void onPointerAxisValue120(void* /*data*/, wl_pointer* /*pointer*/, std::uint32_t /*axis*/, std::int32_t /*value*/) {}

const wl_pointer_listener pointerListener = {
    onPointerEnter, onPointerLeave,      onPointerMotion,   onPointerButton,       onPointerAxis,
    onPointerFrame, onPointerAxisSource, onPointerAxisStop, onPointerAxisDiscrete, onPointerAxisValue120};

// --- The seat, the outputs, the surface ---------------------------------------

void onSeatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto* const w = static_cast<Window*>(data);
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (keyboard && w->keyboard == nullptr) {
        w->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(w->keyboard, &keyboardListener, w);
    } else if (!keyboard && w->keyboard != nullptr) {
        destroyWith(w->keyboard, wl_keyboard_destroy);
    }
    if (pointer && w->pointer == nullptr) {
        w->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(w->pointer, &pointerListener, w);
    } else if (!pointer && w->pointer != nullptr) {
        destroyWith(w->pointer, wl_pointer_destroy);
        w->pointerOn = nullptr;
    }
}

void onSeatName(void* /*data*/, wl_seat* /*seat*/, const char* /*name*/) {}

const wl_seat_listener seatListener = {onSeatCapabilities, onSeatName};

void onOutputGeometry(void* /*data*/, wl_output* /*output*/, std::int32_t /*x*/, std::int32_t /*y*/,
                      std::int32_t /*width*/, std::int32_t /*height*/, std::int32_t /*subpixel*/, const char* /*make*/,
                      const char* /*model*/, std::int32_t /*transform*/) {}
void onOutputMode(void* /*data*/, wl_output* /*output*/, std::uint32_t /*flags*/, std::int32_t /*width*/,
                  std::int32_t /*height*/, std::int32_t /*refresh*/) {}

// A change of the output's scale while the window is on it: a compositor
// need not send the surface a leave and an enter for it.
void onOutputDone(void* data, wl_output* /*output*/) {
    auto* const output = static_cast<Output*>(data);
    output->scale = std::max(1, output->pendingScale);
    followOutputScale(window());
}

void onOutputScale(void* data, wl_output* /*output*/, std::int32_t factor) {
    static_cast<Output*>(data)->pendingScale = factor;
}

void onOutputName(void* /*data*/, wl_output* /*output*/, const char* /*name*/) {}
void onOutputDescription(void* /*data*/, wl_output* /*output*/, const char* /*description*/) {}

const wl_output_listener outputListener = {onOutputGeometry, onOutputMode, onOutputDone,
                                           onOutputScale,    onOutputName, onOutputDescription};

void onSurfaceEnter(void* data, wl_surface* /*surface*/, wl_output* output) {
    auto* const w = static_cast<Window*>(data);
    if (std::find(w->entered.begin(), w->entered.end(), output) == w->entered.end()) {
        w->entered.push_back(output);
    }
    followOutputScale(*w);
}

void onSurfaceLeave(void* data, wl_surface* /*surface*/, wl_output* output) {
    auto* const w = static_cast<Window*>(data);
    w->entered.erase(std::remove(w->entered.begin(), w->entered.end(), output), w->entered.end());
    followOutputScale(*w);
}

const wl_surface_listener surfaceListener = {onSurfaceEnter, onSurfaceLeave};

void onPreferredScale(void* data, wp_fractional_scale_v1* /*fractional*/, std::uint32_t scale) {
    auto* const w = static_cast<Window*>(data);
    if (static_cast<int>(scale) != w->fractional120) {
        w->fractional120 = static_cast<int>(scale);
        if (w->configured) {
            present(*w, true);
        }
    }
}

const wp_fractional_scale_v1_listener fractionalListener = {onPreferredScale};

template <typename Proxy>
Proxy* bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t offered,
            std::uint32_t wanted) {
    return static_cast<Proxy*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* const w = static_cast<Window*>(data);
    const auto is = [interface](const wl_interface& known) { return std::strcmp(interface, known.name) == 0; };
    if (is(wl_compositor_interface) && w->compositor == nullptr && version >= 4) {
        w->compositor = bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4);
    } else if (is(wl_shm_interface) && w->shm == nullptr) {
        w->shm = bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
    } else if (is(wl_seat_interface) && w->seat == nullptr) {
        w->seat = bind<wl_seat>(registry, name, wl_seat_interface, version, 5);
        wl_seat_add_listener(w->seat, &seatListener, w);
    } else if (is(wl_output_interface) && version >= 2) {
        auto* const output = new Output();
        output->name = name;
        output->output = bind<wl_output>(registry, name, wl_output_interface, version, 2);
        wl_output_add_listener(output->output, &outputListener, output);
        w->outputs.push_back(output);
    } else if (is(wp_viewporter_interface) && w->viewporter == nullptr) {
        w->viewporter = bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1);
    } else if (is(wp_fractional_scale_manager_v1_interface) && w->fractionalManager == nullptr) {
        w->fractionalManager =
            bind<wp_fractional_scale_manager_v1>(registry, name, wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (is(zwp_idle_inhibit_manager_v1_interface) && w->inhibitManager == nullptr) {
        w->inhibitManager =
            bind<zwp_idle_inhibit_manager_v1>(registry, name, zwp_idle_inhibit_manager_v1_interface, version, 1);
    }
}

void onGlobalGone(void* data, wl_registry* /*registry*/, std::uint32_t name) {
    auto* const w = static_cast<Window*>(data);
    for (auto at = w->outputs.begin(); at != w->outputs.end(); ++at) {
        if ((*at)->name == name) {
            wl_output* const gone = (*at)->output;
            w->entered.erase(std::remove(w->entered.begin(), w->entered.end(), gone), w->entered.end());
            wl_output_destroy(gone);
            delete *at;
            w->outputs.erase(at);
            followOutputScale(*w);
            return;
        }
    }
}

const wl_registry_listener registryListener = {onGlobal, onGlobalGone};

// --- The window's life -----------------------------------------------------

void closeWindow() {
    Window& w = window();
    destroyWith(w.inhibitor, zwp_idle_inhibitor_v1_destroy);
    if (w.sessionHold) {
        display::closeSessionBus();
        w.sessionHold = false;
    }
    destroyWith(w.frameDone, wl_callback_destroy);
    if (w.frame != nullptr) {
        libdecor_frame_unref(w.frame);
        w.frame = nullptr;
    }
    for (Buffer& b : w.buffers) {
        freeBuffer(b);
    }
    destroyWith(w.fractional, wp_fractional_scale_v1_destroy);
    destroyWith(w.viewport, wp_viewport_destroy);
    destroyWith(w.surface, wl_surface_destroy);
    if (w.decor != nullptr) {
        libdecor_unref(w.decor);
        w.decor = nullptr;
    }
    destroyWith(w.keyboard, wl_keyboard_destroy);
    destroyWith(w.pointer, wl_pointer_destroy);
    destroyWith(w.seat, wl_seat_destroy);
    for (Output* output : w.outputs) {
        wl_output_destroy(output->output);
        delete output;
    }
    w.outputs.clear();
    w.entered.clear();
    destroyWith(w.inhibitManager, zwp_idle_inhibit_manager_v1_destroy);
    destroyWith(w.fractionalManager, wp_fractional_scale_manager_v1_destroy);
    destroyWith(w.viewporter, wp_viewporter_destroy);
    destroyWith(w.shm, wl_shm_destroy);
    destroyWith(w.compositor, wl_compositor_destroy);
    destroyWith(w.registry, wl_registry_destroy);
    display::releaseKeyboard(w.keys);
    if (w.display != nullptr) {
        wl_display_disconnect(w.display);
        w.display = nullptr;
    }
}

// Reads and handles what the compositor sent within `ms` milliseconds; false
// once the connection has failed.
bool dispatchFor(Window& w, int ms) {
    wl_display* const d = w.display;
    while (wl_display_prepare_read(d) != 0) {
        if (wl_display_dispatch_pending(d) < 0) {
            return false;
        }
    }
    if (wl_display_flush(d) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(d);
        return false;
    }
    pollfd wait = {wl_display_get_fd(d), POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&wait, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0) {
        if (wl_display_read_events(d) < 0) {
            return false;
        }
    } else {
        wl_display_cancel_read(d);
    }
    return wl_display_dispatch_pending(d) >= 0;
}

void waitForWindowEvents(int ms) {
    Window& w = window();
    if (display::windowLost()) {
        // Nothing more comes from a connection that failed; the program
        // ends on the close request that reported it.
        pollfd none = {-1, 0, 0};
        poll(&none, 1, ms);
        return;
    }
    if (!dispatchFor(w, ms)) {
        display::loseWindow();
    }
}

// The error that failed the connection, just after a call failed.
int connectionError(const Window& w) {
    const int error = wl_display_get_error(w.display);
    return error != 0 ? error : errno != 0 ? errno : EPIPE;
}

// Why the connection failed, in words, just after a call failed.
std::string connectionFailure(const Window& w) {
    return "the connection to the Wayland display \"" + w.displayName +
        "\" failed: " + std::strerror(connectionError(w));
}

// Opens what openWindow promises on the connection in `w`; "" or the cause.
std::string makeWindow(Window& w, const std::string& title, Outcome& outcome) {
    w.registry = wl_display_get_registry(w.display);
    wl_registry_add_listener(w.registry, &registryListener, &w);
    // The globals, then what the seat and the outputs say of themselves.
    if (wl_display_roundtrip(w.display) < 0 || wl_display_roundtrip(w.display) < 0) {
        return connectionFailure(w);
    }
    if (w.seat == nullptr) {
        outcome = Outcome::unavailable;
        return "the Wayland display \"" + w.displayName + "\" has no keyboard or pointer (no input seat)";
    }
    if (w.compositor == nullptr || w.shm == nullptr) {
        return "the Wayland display \"" + w.displayName + "\" offers no surfaces in shared memory";
    }
    rlimit addressSpace{};
    if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY &&
        addressSpace.rlim_cur < leastAddressSpaceLimit) {
        return "not enough memory: a program with its window on Wayland takes some " +
            std::to_string(leastAddressSpaceLimit >> 20) +
            " MB of address space, more than the process's limit (ulimit -v) allows";
    }
    if (!display::memoryLeft(windowSetUpBytes)) {
        return "not enough memory";
    }
    w.keys.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    w.staged.assign(static_cast<std::size_t>(display::pixelsPerPage), 0);
    w.surface = wl_compositor_create_surface(w.compositor);
    wl_surface_add_listener(w.surface, &surfaceListener, &w);
    if (w.fractionalManager != nullptr && w.viewporter != nullptr) {
        w.viewport = wp_viewporter_get_viewport(w.viewporter, w.surface);
        w.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(w.fractionalManager, w.surface);
        wp_fractional_scale_v1_add_listener(w.fractional, &fractionalListener, &w);
    }
    followOutputScale(w);
    w.decor = libdecor_new(w.display, &decorInterface);
    if (w.keys.context == nullptr || w.decor == nullptr) {
        return "not enough memory";
    }
    w.frame = libdecor_decorate(w.decor, w.surface, &frameInterface, &w);
    if (w.frame == nullptr) {
        return w.failure.empty() ? "the window's frame could not be made" : w.failure;
    }
    w.title = title;
    libdecor_frame_set_app_id(w.frame, title.c_str());
    libdecor_frame_set_title(w.frame, title.c_str());
    // The fixed size goes by the limits alone: without the resize
    // capability libdecor would pin them to the present size, also for full
    // screen.
    fixSize(w, true);
    followScreenSaverPolicy(w, false);
    libdecor_frame_map(w.frame);
    // The first configure brings the first picture (black until the program
    // draws), which shows the window.
    while (!w.configured && w.failure.empty()) {
        errno = 0;
        if (wl_display_dispatch(w.display) < 0) {
            // The compositor went away once it had the window: that ends
            // the program as the window's close does, not as a failure.
            const int error = connectionError(w);
            if (error == EPIPE || error == ECONNRESET) {
                display::loseWindow();
                return std::string();
            }
            return connectionFailure(w);
        }
    }
    if (!w.failure.empty()) {
        return w.failure;
    }
    if (!w.presented && !display::windowLost()) {
        return w.bufferFailure.empty() ? "the window's picture could not be shown" : w.bufferFailure;
    }
    errno = 0;
    if ((wl_display_flush(w.display) < 0 && errno != EAGAIN) || wl_display_get_error(w.display) != 0) {
        const int error = connectionError(w);
        if (error == EPIPE || error == ECONNRESET) {
            display::loseWindow();
            return std::string();
        }
        return connectionFailure(w);
    }
    return std::string();
}

}  // namespace

const display::Backend backend = {refreshWindow, waitForWindowEvents, closeWindow};

WindowOpening openWindow(const std::string& title, const std::string& displayName) {
    Window& w = window();
    w.displayName = displayName;
    w.display = wl_display_connect(nullptr);
    if (w.display == nullptr) {
        return {Outcome::unavailable, std::string()};
    }
    Outcome outcome = Outcome::failed;
    std::string cause;
    try {
        cause = makeWindow(w, title, outcome);
    } catch (const std::bad_alloc&) {
        cause = "not enough memory";
    }
    if (!cause.empty()) {
        closeWindow();
        return {outcome, cause};
    }
    return {Outcome::open, std::string()};
}

}  // namespace wayland
