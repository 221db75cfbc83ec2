// What the bigger picture costs, on a real X display ($DISPLAY;
// bench/fullscreen.sh starts an Xvfb at 3840x2160 for it): the paged fountain
// (rule A) on the real platform,
//       four times 4 s in the window and 4 s full screen, switched by
//       double-clicks at the screen's centre through XTEST; for each phase
//       the program's frame times and the display thread's refreshes per
//       second, counted as the X server records the program's shared-memory
//       picture requests (one per refresh that changed something)
#include "paged.h"
#include "platform.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/extensions/shmproto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Phase {
    const char* name;
    std::vector<double> frameMs;
    std::string window;
    int refreshes = 0;
    double seconds = 0;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values) {
        sum += v;
    }
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

void doubleClickAtCentre(Display* x) {
    const int screen = DefaultScreen(x);
    XTestFakeMotionEvent(x, screen, DisplayWidth(x, screen) / 2, DisplayHeight(x, screen) / 2, CurrentTime);
    for (int click = 0; click < 2; ++click) {
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, 50);
    }
    XFlush(x);
}

// The size of the first viewable top-level window, as "WxH".
std::string windowSize(Display* x) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::string size = "none";
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
        for (unsigned k = 0; k < count; ++k) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(x, children[k], &attributes) != 0 && attributes.map_state == IsViewable) {
                size = std::to_string(attributes.width) + "x" + std::to_string(attributes.height);
                break;
            }
        }
        XFree(children);
    }
    return size;
}

// Counts the shared-memory picture requests of every other client of the
// server (the program's display thread is the only one here) as they happen.
class PutImageCounter {
public:
    PutImageCounter() : control_(XOpenDisplay(nullptr)), data_(XOpenDisplay(nullptr)) {
        int shm = 0, event = 0, error = 0, major = 0, minor = 0;
        if (control_ == nullptr || data_ == nullptr || !XRecordQueryVersion(control_, &major, &minor) ||
            !XQueryExtension(control_, "MIT-SHM", &shm, &event, &error)) {
            return;
        }
        XRecordRange* range = XRecordAllocRange();
        range->ext_requests.ext_major = {static_cast<unsigned char>(shm), static_cast<unsigned char>(shm)};
        range->ext_requests.ext_minor = {X_ShmPutImage, X_ShmPutImage};
        XRecordClientSpec clients = XRecordAllClients;
        context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(control_, False);
        if (context_ != 0 && XRecordEnableContextAsync(data_, context_, onRecorded, reinterpret_cast<XPointer>(this))) {
            working_ = true;
        }
    }
    ~PutImageCounter() {
        if (context_ != 0) {
            XRecordDisableContext(control_, context_);
            XRecordFreeContext(control_, context_);
        }
        if (data_ != nullptr) {
            XCloseDisplay(data_);
        }
        if (control_ != nullptr) {
            XCloseDisplay(control_);
        }
    }
    bool working() const { return working_; }
    // Takes what the server recorded since the last call; the count so far.
    long count() {
        if (working_) {
            XRecordProcessReplies(data_);
        }
        return count_;
    }

private:
    static void onRecorded(XPointer self, XRecordInterceptData* data) {
        if (data->category == XRecordFromClient) {
            ++reinterpret_cast<PutImageCounter*>(self)->count_;
        }
        XRecordFreeData(data);
    }
    Display* control_;
    Display* data_;
    XRecordContext context_ = 0;
    bool working_ = false;
    long count_ = 0;
};

int frames() {
    Display* const x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        std::fprintf(stderr, "fullscreen_bench: cannot connect to the X display\n");
        return 1;
    }
    PutImageCounter puts;
    if (!puts.working()) {
        std::fprintf(stderr, "fullscreen_bench: the X server records no requests (RECORD, MIT-SHM)\n");
    }
    startFountain();
    // Alternating phases, so that a load elsewhere on the machine falls on
    // both states alike.
    std::vector<Phase> phases;
    for (int k = 0; k < 8; ++k) {
        phases.push_back(Phase{k % 2 == 0 ? "window" : "full screen", {}, "", 0, 0});
    }
    // The first second of each phase is left out: start-up, and the switch.
    const auto settle = std::chrono::seconds(1);
    const auto length = std::chrono::seconds(4);
    for (std::size_t k = 0; k < phases.size(); ++k) {
        if (k > 0) {
            doubleClickAtCentre(x);
        }
        Phase& phase = phases[k];
        const auto start = Clock::now();
        const auto measured = start + settle;
        long putsBefore = -1;
        while (Clock::now() < start + length) {
            if (!pollKey().empty()) {
                endProgram(0);
            }
            const auto frameStart = Clock::now();
            runFrame(moveParticles);
            const auto frameEnd = Clock::now();
            if (frameStart >= measured) {
                phase.frameMs.push_back(std::chrono::duration<double, std::milli>(frameEnd - frameStart).count());
                if (putsBefore < 0) {
                    putsBefore = puts.count();
                }
            }
            if (phase.frameMs.size() % 64 == 0) {
                puts.count();  // keeps the recording's replies from piling up
            }
        }
        phase.seconds = std::chrono::duration<double>(Clock::now() - measured).count();
        phase.refreshes = static_cast<int>(puts.count() - std::max(putsBefore, 0L));
        phase.window = windowSize(x);
    }
    std::printf("%-13s %10s %8s %10s %10s %10s %12s\n", "phase", "window", "frames", "mean ms", "median ms", "p99 ms",
                "refreshes/s");
    std::vector<double> window;
    std::vector<double> full;
    for (const Phase& phase : phases) {
        std::printf("%-13s %10s %8zu %10.3f %10.3f %10.3f %12.1f\n", phase.name, phase.window.c_str(),
                    phase.frameMs.size(), mean(phase.frameMs), percentile(phase.frameMs, 0.5),
                    percentile(phase.frameMs, 0.99), phase.refreshes / phase.seconds);
        std::vector<double>& all = std::strcmp(phase.name, "window") == 0 ? window : full;
        all.insert(all.end(), phase.frameMs.begin(), phase.frameMs.end());
    }
    std::printf("all phases: window median %.3f ms (mean %.3f), full screen median %.3f ms (mean %.3f)\n",
                percentile(window, 0.5), mean(window), percentile(full, 0.5), mean(full));
    std::fflush(stdout);
    XCloseDisplay(x);
    endProgram(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "frames") {
        return frames();
    }
    std::fprintf(stderr, "usage: fullscreen_bench frames\n");
    return 2;
}
