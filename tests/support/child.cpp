// Child processes of the tests.
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>

extern char** environ;

namespace support {

std::string describe(const Ending& ending) {
    if (ending.exited)
        return "exited with status " + std::to_string(ending.status);
    std::string text = "killed by signal " + std::to_string(ending.signal) + " (" + strsignal(ending.signal) + ")";
    if (ending.coreDumped)
        text += ", core dumped";
    return text;
}

void PrintTo(const Ending& ending, std::ostream* out) { *out << describe(ending); }

std::string describeState(Child& child) {
    std::string text = child.running() ? "still running" : describe(*child.ending());
    const std::string errors = child.stderrText();
    if (!errors.empty())
        text += "; its stderr:\n" + errors;
    return text;
}

EnvChanges cleanEnvironment() {
    EnvChanges env = {{"DISPLAY", std::nullopt},
                      {"WAYLAND_DISPLAY", std::nullopt},
                      {"WAYLAND_SOCKET", std::nullopt},
                      {"XDG_RUNTIME_DIR", std::nullopt},
                      {"SDL_VIDEODRIVER", std::nullopt},
                      {"SDL_VIDEO_DRIVER", std::nullopt},
                      {"XSCREENSAVER_WINDOW", std::nullopt}};
    return env;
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

std::optional<std::string> Child::readLine(Clock::duration timeout) {
    std::optional<std::string> line;
    pollUntil(
        [&] {
            // Whether it had ended is asked before its output is read, so that
            // a line written just before the end is still found.
            const bool ended = !running();
            const std::string out = stdoutText();
            const std::string::size_type newline = out.find('\n', linesRead_);
            if (newline != std::string::npos) {
                line = out.substr(linesRead_, newline - linesRead_);
                linesRead_ = newline + 1;
                return true;
            }
            return ended;
        },
        timeout);
    return line;
}

std::vector<std::string> underLimits(const ResourceLimits& limits, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"prlimit"};
    if (limits.addressSpaceKb)
        command.push_back("--as=" + std::to_string(*limits.addressSpaceKb * 1024));
    if (limits.openFiles)
        command.push_back("--nofile=" + std::to_string(*limits.openFiles));
    if (limits.stackKb)
        command.push_back("--stack=" + std::to_string(*limits.stackKb * 1024));
    command.push_back("--");
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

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

}  // namespace support
