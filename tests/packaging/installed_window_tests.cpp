// The installed programs as a desktop's menu starts them: the build is
// installed into a scratch prefix, and the program named by each desktop
// entry's Exec line is run from there in a private Xvfb, where it must show
// its fountain in a 640x480 window and end on a key press with status 0.
// GoogleTest before Xlib, whose macro None would break its headers.
#include <gtest/gtest.h>

#include "child.h"
#include "scratch_folder.h"
#include "x_display.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <fstream>
#include <string>

using namespace support;

namespace {

// The value of `key` in the [Desktop Entry] group of the file at `path`;
// empty when there is none.
std::string desktopValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "";
}

class InstallWindow : public testing::TestWithParam<const char*> {};

TEST_P(InstallWindow, TheProgramOfTheDesktopEntryShowsItsWindowAndEndsOnAKey) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    const std::string program = GetParam();
    ScratchFolder folder;
    const std::string prefix = folder.path() + "/prefix";
    Child install("cmake", {"cmake", "--install", FOUNTAIN_BUILD_DIR, "--prefix", prefix}, {});
    const auto installed = install.waitFor(120s);
    ASSERT_TRUE(installed && *installed == exitedWith(0)) << install.stdoutText() << install.stderrText();

    const std::string entry = prefix + "/share/applications/" + program + ".desktop";
    const std::string command = desktopValue(entry, "Exec");
    ASSERT_EQ(command, program) << entry;
    const std::string path = prefix + "/bin/" + command;
    ASSERT_EQ(access(path.c_str(), X_OK), 0) << path << " is not installed";

    XServer server;
    XClient client(server.name());
    ASSERT_TRUE(client.hasXTest()) << "the X server offers no XTEST keyboard";
    EnvChanges env = cleanEnvironment();
    env["DISPLAY"] = server.name();
    Child run(path, {command}, env);

    const Window window = client.waitForWindow(20s);
    ASSERT_NE(window, 0u) << "no window within 20 s; " << run.stderrText();
    const WindowFacts facts = client.facts(window);
    EXPECT_EQ(facts.wmName, program);
    EXPECT_EQ(facts.width, 640);
    EXPECT_EQ(facts.height, 480);
    int lit = 0;
    pollUntil(
        [&] {
            if (auto picture = client.picture(window)) {
                lit = picture->litCount();
            }
            return lit >= 1000;
        },
        20s);
    EXPECT_GE(lit, 1000) << "the window shows no fountain";

    client.focus(window);
    client.typeChord({XK_space});
    const auto ending = run.waitFor(20s);
    ASSERT_TRUE(ending.has_value()) << "still running 20 s after a key press";
    EXPECT_EQ(*ending, exitedWith(0)) << run.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Installed, InstallWindow, testing::Values("fountain_a", "fountain_plot"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
