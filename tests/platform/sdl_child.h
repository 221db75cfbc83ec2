// Test support for the SDL platform's process-level tests: a child process
// with its stdout read line by line and its stderr kept, and a private X
// server (Xvfb) on a display number of its own choosing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sdltest {

using std::chrono::milliseconds;

// Where the test programs are: the directory of this test binary.
std::string besideThisTest(const std::string& file);

// Whether `program` is found on PATH.
bool onPath(const std::string& program);

class Child {
public:
    // Starts argv[0] (a path, or a name looked up on PATH) with this process's environment, less the
    // names in `unset`, plus the NAME=VALUE entries of `set`.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& set,
          const std::vector<std::string>& unset = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of its stdout without the newline; nothing at its end
    // or when no line comes within `timeout`.
    std::optional<std::string> readLine(milliseconds timeout);

    // Its exit status once it ends; 128 + the signal when a signal ended it;
    // -1 when it did not end within `timeout` (it is killed then).
    int wait(milliseconds timeout);

    // All it wrote on stderr so far.
    std::string errorText() const;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string errorPath_;
    std::string pending_;
    bool ended_ = false;
};

// An X server of its own for one test; ended with the object.
class XServer {
public:
    // Starts Xvfb with one 1280x1024 screen of depth 24; display() is empty
    // when it could not be started.
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    void kill();

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace sdltest
