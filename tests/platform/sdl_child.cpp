// Child processes and a private X server for the SDL platform's tests.
#include "sdl_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace sdltest {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

int waitFor(pid_t pid, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

std::string besideThisTest(const std::string& file) {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        throw std::runtime_error("cannot read /proc/self/exe");
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    return path.substr(0, path.find_last_of('/') + 1) + file;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& set,
             const std::vector<std::string>& unset) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool keep = true;
        for (const std::string& u : unset) {
            keep = keep && u != name;
        }
        for (const std::string& s : set) {
            keep = keep && s.substr(0, s.find('=')) != name;
        }
        if (keep) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<std::string> args = argv;

    char errorTemplate[] = "/tmp/sdl_child_stderr_XXXXXX";
    const int errorFd = mkstemp(errorTemplate);
    int pipeFds[2];
    if (errorFd < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make the child's pipes");
    }
    errorPath_ = errorTemplate;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    const int failed =
        posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, pointers(args).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    close(errorFd);
    out_ = pipeFds[0];
    if (failed != 0) {
        pid_ = -1;
        ended_ = true;
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(failed));
    }
}

Child::~Child() {
    if (!ended_) {
        waitFor(pid_, milliseconds(0));
    }
    if (out_ >= 0) {
        close(out_);
    }
    if (!errorPath_.empty()) {
        unlink(errorPath_.c_str());
    }
}

std::optional<std::string> Child::readLine(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::string::size_type newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        pollfd p = {out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) {
            if (left <= 0) {
                return std::nullopt;
            }
            continue;
        }
        char buffer[512];
        const ssize_t got = read(out_, buffer, sizeof buffer);
        if (got <= 0) {
            return std::nullopt;  // its end; a last line without newline is not a line
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

int Child::wait(milliseconds timeout) {
    if (ended_) {
        return -1;
    }
    ended_ = true;
    return waitFor(pid_, timeout);
}

std::string Child::errorText() const {
    std::ifstream in(errorPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

XServer::XServer() {
    if (!onPath("Xvfb")) {
        return;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    // Xvfb picks a free display number itself and writes it on fd 3 once it
    // accepts connections.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    const int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, pointers(args).data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (failed != 0) {
        pid_ = -1;
        close(pipeFds[0]);
        return;
    }
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        pollfd p = {pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(pipeFds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(pipeFds[0]);
    if (!number.empty()) {
        display_ = ":" + number;
    }
}

XServer::~XServer() { kill(); }

void XServer::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitFor(pid_, milliseconds(5000));  // killed outright if it lingers
        pid_ = -1;
    }
}

}  // namespace sdltest
