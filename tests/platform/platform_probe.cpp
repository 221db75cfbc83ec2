// A tiny program on the real platform for the tests that need a process of
// their own: it opens the screen and reports on stdout, one line each, that
// the window is open and every key it polls, and acts on a few keys.
//   platform_probe keys EXITKEY  poll until EXITKEY; "p" shows a picture on page 1,
//                            "d" plots a white pixel at (10, 20) into the
//                            visible page, "g" shows the grid page of
//                            tests/support/pages.h on page 1
//   platform_probe locked-end     end the program while holding the display lock
//   platform_probe no-screen      end with status 5 without opening the screen
//   platform_probe early-interrupt EXITKEY  take SIGINT before the screen opens,
//                            then poll as "keys" does
//   platform_probe grid [OPTION...]  the programs' command line after the mode
//                            (where to draw); shows the grid page and polls
//                            until the close request
#include "command_line.h"
#include "pages.h"
#include "platform.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Row v of the picture: a colour that differs from row to row and column band.
PackedColor pictureColor(int u, int v) { return static_cast<PackedColor>((v << 8) | (u < 320 ? 0xFF0000 : 0x0000FF)); }

void showPicture(PackedColor (*color)(int u, int v)) {
    setPages(1, 0);
    lockScreen();
    PackedColor* const base = screenPixels();
    for (int v = 0; v < screenHeight; ++v) {
        for (int u = 0; u < screenWidth; ++u) {
            base[v * screenWidth + u] = color(u, v);
        }
    }
    unlockScreen(-1, -1);
    setPages(0, 1);
}

int pollUntil(const std::string& exitKey) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string key = pollKey();
        if (key.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Whole: a key's text may hold a zero byte (Ctrl+Space).
        std::fwrite(key.data(), 1, key.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        if (key == exitKey) {
            return 0;
        }
        if (key == "p") {
            showPicture(pictureColor);
        } else if (key == "g") {
            showPicture(support::gridColor);
        } else if (key == "d") {
            setPages(1, 1);
            plotPixel(nullptr, 10.0f, 20.0f, 0x00FFFFFF, 4);
        }
    }
    return 3;  // nobody ended it
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "no-screen") {
        endProgram(5);
    }
    if (mode == "early-interrupt") {
        raise(SIGINT);
    }
    if (mode == "grid") {
        std::vector<char*> line{argv[0]};
        line.insert(line.end(), argv + 2, argv + argc);
        display::takeCommandLine(static_cast<int>(line.size()), line.data());
    }
    setNumericMode();
    openScreen(640, 480, 32, 2, 0, 0);
    std::printf("open\n");
    std::fflush(stdout);
    if ((mode == "keys" || mode == "early-interrupt") && argc > 2) {
        endProgram(pollUntil(argv[2]));
    }
    if (mode == "grid") {
        showPicture(support::gridColor);
        endProgram(pollUntil(closeRequestKey));
    }
    if (mode == "locked-end") {
        lockScreen();
        // Long enough for the display thread to be waiting for the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        endProgram(0);
    }
    endProgram(2);
}
