// The capture tool as a child process of the tool tests: spawned plainly, or
// forked and set up first (a tmpfs of its own, limits, signal dispositions).
#include "tool_process.h"

#include "child.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    support::Child child(tool, argv, {});
    const std::optional<support::Ending> ending = child.waitFor(std::chrono::minutes(10));
    child.stop();
    ToolRun run;
    run.status = ending && ending->exited ? ending->status : -1;
    run.signal = ending && !ending->exited ? ending->signal : 0;
    run.timedOut = !ending;
    run.out = child.stdoutText();
    run.err = child.stderrText();
    return run;
}

namespace {

std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> sortedEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// In the child: reports a failed setup step through `report` and ends.
[[noreturn]] void failSetup(int report, const char* step) {
    const int error = errno;
    const std::string text = std::string(step) + ": " + std::strerror(error);
    [[maybe_unused]] const ssize_t ignored = write(report, text.data(), text.size());
    _exit(127);
}

// In the child: everything runToolWith asks for, then the tool.
[[noreturn]] void startChild(const std::string& tool, char* const* argv, const std::string& outPath,
                             const std::string& errPath, const std::string& entriesPath, const ChildSetup& setup,
                             int report) {
    if (!setup.tmpfsAt.empty()) {
        if (unshare(CLONE_NEWNS) != 0) {
            failSetup(report, "cannot make a mount namespace");
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failSetup(report, "cannot make the mounts private");
        }
        const std::string options = "size=" + setup.tmpfsSize;
        if (mount("tmpfs", setup.tmpfsAt.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            failSetup(report, "cannot mount a tmpfs");
        }
        if (!setup.fillFile.empty()) {
            const int fill = open(setup.fillFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fill < 0) {
                failSetup(report, "cannot create the filling");
            }
            static char block[4096];
            while (write(fill, block, sizeof block) > 0) {
            }
            while (write(fill, block, 1) > 0) {
            }
            close(fill);
        }
        // The tmpfs lives as long as this process: it runs the tool as its
        // own child, then leaves the list of what is in the tmpfs for the
        // test to see, and ends as the tool ended.
        const pid_t tool_ = fork();
        if (tool_ < 0) {
            failSetup(report, "cannot start the tool");
        }
        if (tool_ > 0) {
            close(report);
            int waitStatus = 0;
            while (waitpid(tool_, &waitStatus, 0) < 0 && errno == EINTR) {
            }
            std::ofstream listing(entriesPath);
            for (const std::string& name : sortedEntries(setup.tmpfsAt)) {
                listing << name << '\n';
            }
            listing.close();
            if (WIFSIGNALED(waitStatus)) {
                signal(WTERMSIG(waitStatus), SIG_DFL);
                const rlimit noCore{0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
                raise(WTERMSIG(waitStatus));
            }
            _exit(WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 126);
        }
    }
    if (!setup.bindOver.empty()) {
        // A mount point: renaming over it fails (EBUSY), and it takes no link.
        if (unshare(CLONE_NEWNS) != 0) {
            failSetup(report, "cannot make a mount namespace");
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failSetup(report, "cannot make the mounts private");
        }
        if (mount(setup.bindOver.c_str(), setup.bindOver.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            failSetup(report, "cannot bind-mount the file");
        }
    }
    int out = setup.outFd;
    if (out < 0) {
        out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) {
            failSetup(report, "cannot open the standard output file");
        }
    }
    const int err =
        setup.errFd >= 0 ? setup.errFd : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
        failSetup(report, "cannot redirect the output");
    }
    if (setup.closeOut) {
        close(STDOUT_FILENO);
    }
    if (setup.closeIn) {
        close(STDIN_FILENO);
    }
    if (setup.closeErr) {
        close(STDERR_FILENO);
    }
    if (setup.stackLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(setup.stackLimit), static_cast<rlim_t>(setup.stackLimit)};
        if (setrlimit(RLIMIT_STACK, &limit) != 0) {
            failSetup(report, "cannot limit the stack");
        }
    }
    if (setup.processLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(setup.processLimit), static_cast<rlim_t>(setup.processLimit)};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) {
            failSetup(report, "cannot limit the processes");
        }
    }
    if (setup.fileSizeLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            failSetup(report, "cannot limit the file size");
        }
    }
    if (setup.addressSpaceLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(setup.addressSpaceLimit), static_cast<rlim_t>(setup.addressSpaceLimit)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            failSetup(report, "cannot limit the address space");
        }
    }
    if (setup.userId >= 0) {
        const auto id = static_cast<uid_t>(setup.userId);
        if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0) {
            failSetup(report, "cannot become another user");
        }
    }
    signal(SIGPIPE, setup.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    if (!setup.tmpdir.empty() && setenv("TMPDIR", setup.tmpdir.c_str(), 1) != 0) {
        failSetup(report, "cannot set TMPDIR");
    }

    execv(tool.c_str(), argv);
    failSetup(report, "cannot start the tool");
}

}  // namespace

ToolRun runToolWith(const std::string& tool, const std::vector<std::string>& arguments, const std::string& scratch,
                    const ChildSetup& setup) {
    const std::string outPath = setup.outPath.empty() ? scratch + "/stdout" : setup.outPath;
    const std::string errPath = scratch + "/stderr";
    const std::string entriesPath = scratch + "/tmpfs-entries";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot start " + tool);
    }
    if (child == 0) {
        close(report[0]);
        startChild(tool, argv.data(), outPath, errPath, entriesPath, setup, report[1]);
    }
    close(report[1]);

    ToolRun run;
    int waitStatus = 0;
    struct rusage usage {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(setup.deadlineSeconds);
    for (;;) {
        const pid_t done = wait4(child, &waitStatus, WNOHANG, &usage);
        if (done == child) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            throw std::runtime_error("lost the child " + tool);
        }
        if (!run.timedOut && std::chrono::steady_clock::now() > deadline) {
            run.timedOut = true;
            kill(child, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char text[512];
    const ssize_t length = read(report[0], text, sizeof text);
    close(report[0]);
    if (length > 0) {
        run.setupFailure.assign(text, static_cast<std::size_t>(length));
        return run;
    }
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    run.signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
    run.peakKilobytes = usage.ru_maxrss;
    if (setup.outFd < 0 && setup.outPath.empty()) {
        run.out = slurp(outPath);
        unlink(outPath.c_str());
    }
    if (setup.errFd < 0) {
        run.err = slurp(errPath);
    }
    unlink(errPath.c_str());
    if (!setup.tmpfsAt.empty()) {
        std::istringstream names(slurp(entriesPath));
        for (std::string name; std::getline(names, name);) {
            run.tmpfsEntries.push_back(name);
        }
        unlink(entriesPath.c_str());
    }
    return run;
}
