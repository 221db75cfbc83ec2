// Child processes for the tests that run a program of their own: started
// without a shell in an environment of the test's choosing, their output kept
// in memory, watched with deadlines and never left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace support {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls `done` every few milliseconds until it holds or `timeout` has passed;
// returns whether it held. `done` is tried at least once.
template <typename Predicate>
bool pollUntil(Predicate done, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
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
    bool operator==(const Ending&) const = default;
};

// The ending of a child that exited with `status`.
inline Ending exitedWith(int status) { return Ending{true, status, 0, false}; }

// The ending in words, such as "exited with status 0", for failure messages.
std::string describe(const Ending& ending);
// The same, for a test's failure messages.
void PrintTo(const Ending& ending, std::ostream* out);

// Environment changes for a child: a name mapped to a value sets it, to
// nullopt removes it; every other variable of this process passes unchanged.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// The environment for a fountain program (or a program on the same platform)
// under test: none of the variables that could send its window elsewhere
// (another X display, a Wayland compositor, a video driver chosen by the
// developer's shell, a screensaver daemon's window).
EnvChanges cleanEnvironment();

// A child process started with posix_spawn in a process group of its own,
// stdin from /dev/null, its stdout and stderr kept in memory files (so that a
// long output never blocks it). The destructor kills and reaps a child still
// running, so no test leaves a process behind.
class Child {
public:
    // Starts `path` (searched on PATH when it has no slash) with argv `args`;
    // `passAsFd3`, when given, becomes the child's descriptor 3. Throws
    // std::runtime_error when it cannot be started.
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
    // The next line of its stdout not read yet, without the newline; nullopt
    // when none comes within `timeout` or the child ended without one.
    std::optional<std::string> readLine(Clock::duration timeout);

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string::size_type linesRead_ = 0;  // bytes of stdout handed out by readLine
    std::optional<Ending> ending_;
};

// How the child stands and what it said on stderr ("still running" or its
// ending, then its stderr if any), for failure messages.
std::string describeState(Child& child);

// Limits of a child's resources, as ulimit sets them in a shell: each given
// one, soft and hard alike.
struct ResourceLimits {
    std::optional<long> addressSpaceKb;  // ulimit -v
    std::optional<int> openFiles;        // ulimit -n
    std::optional<long> stackKb = std::nullopt;  // ulimit -s
};

// The command line that runs `args` under `limits`, through util-linux's
// prlimit, which sets them and then runs the command in its place: the limits
// hold from the command's first instruction, and it is the child that ends.
std::vector<std::string> underLimits(const ResourceLimits& limits, const std::vector<std::string>& args);

// True when `name` is an executable file on PATH.
bool onPath(const std::string& name);

}  // namespace support
