// The display servers the end-to-end tests run the programs on, each in a
// runtime folder of its own: weston nested in a private Xvfb (its X11
// backend, the pixman renderer; its picture read back from its window there)
// or headless (no input seat), sway and cage on wlroots' headless backend
// (which refuse to run as root: a root test runs them and the programs as
// the unprivileged user nobody), mutter headless and kwin_wayland on its
// virtual backend, each of these two in a D-Bus session of its own. One
// harness for them all: how each starts, the environment of its clients, its
// tools, and its end.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "e2e_programs.h"
#include "scratch_folder.h"
#include "x_display.h"

namespace e2e {

using namespace std::chrono_literals;

inline constexpr auto compositorStartTimeout = 30s;  // the compositor's socket, on a loaded machine

// The size of a compositor's one output, in pixels, and its scale.
struct OutputSize {
    int width = 1280;
    int height = 800;
    int scale = 1;
};

// The user that sway and cage run as when the tests run as root.
inline constexpr uid_t unprivilegedId = 65534;

// `argv` run as the unprivileged user when this process is root, as is.
inline std::vector<std::string> unprivileged(std::vector<std::string> argv) {
    if (geteuid() != 0)
        return argv;
    const std::string id = std::to_string(unprivilegedId);
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    return argv;
}

// The first entry of `folder` whose name starts with `prefix` and that is a
// socket, or "".
inline std::string socketIn(const support::ScratchFolder& folder, const std::string& prefix) {
    for (const std::string& name : folder.entries())
        if (name.compare(0, prefix.size(), prefix) == 0 && support::isSocket(folder.path() + "/" + name))
            return name;
    return std::string();
}

enum class Kind { weston, westonHeadless, sway, cage, mutter, kwin };

inline const char* nameOf(Kind kind) {
    switch (kind) {
    case Kind::weston:
        return "weston";
    case Kind::westonHeadless:
        return "weston (headless)";
    case Kind::sway:
        return "sway";
    case Kind::cage:
        return "cage";
    case Kind::mutter:
        return "mutter";
    case Kind::kwin:
        return "kwin";
    }
    return "?";
}

// The socket name that mutter and kwin are told to take.
inline constexpr const char* desktopSocket = "fountain-e2e";

// The commands that start a compositor of `kind` headless with one 1280x800
// output: sway and cage on wlroots' headless backend (software rendering,
// no input devices), sway configured by `config`; mutter and kwin_wayland
// (in a D-Bus session of their own, configured by `config`, whose address
// goes to `busFile`) on their virtual monitors, kwin from `kwinCopy`.
inline std::vector<std::string> commandOf(Kind kind, const OutputSize& output, const std::string& config,
                                          const std::string& busFile, const std::string& kwinCopy) {
    const std::string size = std::to_string(output.width) + "x" + std::to_string(output.height);
    const std::string keepBus = "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0\" && exec \"$@\"";
    const auto inSession = [&](std::vector<std::string> command) {
        std::vector<std::string> line = {
            "dbus-run-session", "--config-file=" + config, "--", "sh", "-c", keepBus, busFile};
        line.insert(line.end(), command.begin(), command.end());
        return line;
    };
    switch (kind) {
    case Kind::weston:
        return {"weston",
                "--socket=" + std::string(desktopSocket),
                "--idle-time=0",
                "--backend=x11-backend.so",
                "--use-pixman",
                "--width=" + std::to_string(output.width),
                "--height=" + std::to_string(output.height),
                "--scale=" + std::to_string(output.scale)};
    case Kind::westonHeadless:
        return {"weston", "--socket=" + std::string(desktopSocket), "--idle-time=0", "--backend=headless-backend.so"};
    case Kind::sway:
        return {"sway", "--config", config};
    case Kind::cage:
        // cage shows one application and ends with it: one that only waits
        // keeps it up for the programs under test.
        return {"cage", "--", "sleep", "600"};
    case Kind::mutter:
        return inSession({"mutter", "--wayland", "--headless", "--no-x11", "--virtual-monitor", size,
                          std::string("--wayland-display=") + desktopSocket});
    case Kind::kwin:
        return inSession({kwinCopy, "--virtual", "--width", std::to_string(output.width), "--height",
                          std::to_string(output.height), "--socket", desktopSocket, "--no-lockscreen"});
    }
    return {};
}

// One compositor in a runtime folder of its own.
class Compositor {
public:
    explicit Compositor(Kind kind, OutputSize output = {}) : kind_(kind) {
        using namespace support;
        chmod(runtime_.path().c_str(), 0700);
        const bool wlroots = kind == Kind::sway || kind == Kind::cage;
        const bool inSession = kind == Kind::mutter || kind == Kind::kwin;  // with a D-Bus session of its own
        if (runsUnprivileged() && chown(runtime_.path().c_str(), unprivilegedId, unprivilegedId) != 0)
            throw std::runtime_error("cannot hand the runtime folder to the unprivileged user");
        EnvChanges env = cleanEnvironment();
        env["XDG_RUNTIME_DIR"] = runtime_.path();
        env["HOME"] = runtime_.path();
        env["WLR_BACKENDS"] = "headless";
        env["WLR_LIBINPUT_NO_DEVICES"] = "1";
        env["WLR_RENDERER"] = "pixman";
        env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
        busFile_ = runtime_.path() + "/bus";
        // Copies of programs (kwin, and the clients of the unprivileged user).
        if (mkdir((runtime_.path() + "/bin").c_str(), 0755) != 0)
            throw std::runtime_error("cannot make the runtime folder's bin");
        // kwin_wayland carries a file capability (CAP_SYS_RESOURCE), which a
        // sandbox without it may refuse to start; a copy runs without. Its
        // Qt platform is its own only under its own name.
        const std::string kwinCopy = runtime_.path() + "/bin/kwin_wayland";
        if (kind == Kind::kwin && !copyProgram(kwinPath(), kwinCopy))
            throw std::runtime_error("cannot copy " + kwinPath());
        // sway's own configuration, or that of the D-Bus session of mutter
        // and kwin: a bus in the runtime folder that starts no service on
        // demand, so that no desktop service the machine has (a document
        // portal that mounts a file system in the runtime folder, a settings
        // daemon) outlives the session.
        const std::string config = runtime_.path() + "/config";
        FILE* file = std::fopen(config.c_str(), "w");
        if (file == nullptr)
            throw std::runtime_error("cannot write the compositor's configuration");
        if (kind == Kind::sway)
            std::fprintf(file, "xwayland disable\noutput HEADLESS-1 resolution %dx%d\n", output.width, output.height);
        else
            std::fprintf(file,
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <type>session</type>\n"
                         "  <listen>unix:dir=%s</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n",
                         runtime_.path().c_str());
        if (std::fclose(file) != 0 || chmod(config.c_str(), 0644) != 0)
            throw std::runtime_error("cannot write the compositor's configuration");
        // Weston's X11 backend shows its output in a window of a private
        // Xvfb, whose picture the tests read.
        if (kind == Kind::weston) {
            server_.emplace(support::XScreen{std::max(1280, output.width), std::max(1024, output.height), 24});
            env["DISPLAY"] = server_->name();
        }
        std::vector<std::string> args = commandOf(kind, output, config, busFile_, kwinCopy);
        args = asClient(args);
        compositor_.emplace(args[0], args, env);
        const bool up = pollUntil(
            [&] {
                socket_ = socketIn(runtime_, wlroots ? "wayland-" : desktopSocket);
                if (kind == Kind::sway)
                    ipc_ = socketIn(runtime_, "sway-ipc.");
                if (inSession)
                    bus_ = firstLineOf(busFile_);
                const bool ready =
                    !socket_.empty() && (kind != Kind::sway || !ipc_.empty()) && (!inSession || !bus_.empty());
                return ready || !compositor_->running();
            },
            compositorStartTimeout);
        if (!up || socket_.empty())
            throw std::runtime_error(std::string(nameOf(kind)) + " did not come up: " + describeState(*compositor_));
        if (server_) {
            xClient_.emplace(server_->name());
            output_ = xClient_->waitForWindow(compositorStartTimeout);
            if (output_ == 0)
                throw std::runtime_error("weston showed no window on the X server");
            // The pointer at the output's top left corner: weston draws its
            // cursor over its panel, never over a window.
            xClient_->warpPointer(output_, 1, 1);
        }
    }

    ~Compositor() { kill(); }

    // The environment of a client of this compositor.
    support::EnvChanges clientEnvironment() const {
        support::EnvChanges env = support::cleanEnvironment();
        env["XDG_RUNTIME_DIR"] = runtime_.path();
        env["WAYLAND_DISPLAY"] = socket_;
        if (!ipc_.empty())
            env["SWAYSOCK"] = runtime_.path() + "/" + ipc_;
        env["DBUS_SESSION_BUS_ADDRESS"] = bus_.empty() ? std::optional<std::string>() : bus_;
#ifdef E2E_SANITIZED
        // The leaks of libdecor and fontconfig are suppressed by the
        // libraries' names (sanitizer_defaults.cpp), which only a full
        // unwinding finds through libwayland-client, built without frame
        // pointers. The title bar's cairo, pango, fontconfig and glib, and
        // libwayland-client, which locks across its callbacks, are not
        // instrumented: ThreadSanitizer watches the programs' own code.
        env["ASAN_OPTIONS"] = "fast_unwind_on_malloc=0";
        env["TSAN_OPTIONS"] = E2E_WAYLAND_TSAN_OPTIONS;
#endif
        return env;
    }

    // Runs a tool of this compositor (swaymsg, grim, wtype) to its end;
    // returns its standard output, or nullopt when it failed.
    std::optional<std::string> run(const std::vector<std::string>& args) const {
        support::Child tool(args[0], args, clientEnvironment());
        const auto ending = tool.waitFor(10s);
        if (!ending || *ending != support::exitedWith(0))
            return std::nullopt;
        return tool.stdoutText();
    }

    // Kills the compositor and whatever it started, as a crash would.
    void kill() {
        if (compositor_ && compositor_->running())
            ::kill(-compositor_->pid(), SIGKILL);
        compositor_.reset();
    }

    Kind kind() const { return kind_; }

    // Weston's X server's client, and weston's window there, where the
    // output shows (Kind::weston only).
    support::XClient& xClient() { return *xClient_; }
    Window output() const { return output_; }
    const std::string& runtime() const { return runtime_.path(); }

    // Whether this compositor and its clients run as the unprivileged user
    // (sway and cage refuse root).
    bool runsUnprivileged() const { return (kind_ == Kind::sway || kind_ == Kind::cage) && geteuid() == 0; }

    // `argv` run as this compositor's own user.
    std::vector<std::string> asClient(std::vector<std::string> argv) const {
        return runsUnprivileged() ? unprivileged(std::move(argv)) : argv;
    }

    // The program at `path` as this compositor's own user can run it: sway
    // and cage run as the unprivileged user when the tests run as root, and
    // the build may sit in a folder only root can enter (root's home is), so
    // they get a copy in the runtime folder.
    std::string clientProgram(const std::string& path) const {
        if (!runsUnprivileged())
            return path;
        const std::string copy = runtime_.path() + "/bin/" + path.substr(path.rfind('/') + 1);
        if (access(copy.c_str(), X_OK) != 0 && !support::copyProgram(path, copy))
            throw std::runtime_error("cannot copy " + path + " for the unprivileged user");
        return copy;
    }

    // Where Debian installs kwin_wayland.
    static std::string kwinPath() { return "/usr/bin/kwin_wayland"; }

private:
    static std::string firstLineOf(const std::string& path) {
        std::string line;
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            char buffer[4096];
            if (std::fgets(buffer, sizeof buffer, file) != nullptr)
                line = buffer;
            std::fclose(file);
        }
        return line.empty() || line.back() != '\n' ? std::string() : line.substr(0, line.size() - 1);
    }

    Kind kind_;
    support::ScratchFolder runtime_;
    std::optional<support::XServer> server_;   // weston's X server, for Kind::weston
    std::optional<support::XClient> xClient_;  // a client of it
    Window output_ = 0;                        // weston's window there
    std::optional<support::Child> compositor_;
    std::string socket_;
    std::string ipc_;
    std::string busFile_;
    std::string bus_;
};

// How a case on a compositor of `kind` is named.
inline VariantText textOf(Kind kind) {
    switch (kind) {
    case Kind::weston:
        return {" on weston", "_Weston"};
    case Kind::westonHeadless:
        return {" on weston headless", "_WestonHeadless"};
    case Kind::sway:
        return {" on sway", "_Sway"};
    case Kind::cage:
        return {" on cage", "_Cage"};
    case Kind::mutter:
        return {" on mutter", "_Mutter"};
    case Kind::kwin:
        return {" on kwin", "_KWin"};
    }
    return {"", ""};
}

}  // namespace e2e
