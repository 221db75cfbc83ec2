// Output files: where a name leads, the temporary beside a regular file, and
// the signal handler that removes a temporary when a signal ends the process.
//
// The temporary and the final name are reached through a descriptor of their
// folder, so that a long path or a folder renamed meanwhile cannot separate
// them, and the handler can remove the temporary with one unlinkat.
#include "output_file.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace capture {

namespace {

// A regular file takes large writes; a pipe or terminal gets smaller ones, so
// that its reader sees output soon and a reader that has gone shows soon.
constexpr std::size_t fileBufferSize = std::size_t{1} << 16;
constexpr std::size_t streamBufferSize = std::size_t{1} << 12;

std::size_t bufferSizeFor(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? fileBufferSize : streamBufferSize;
}
constexpr int longestLinkChain = 40;  // as the kernel allows

// ---- Temporaries known to the signal handler -------------------------------

constexpr int handledSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGXCPU,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGABRT};

struct TemporarySlot {
    volatile sig_atomic_t used;
    int folder;
    char name[NAME_MAX + 1];
};

TemporarySlot temporarySlots[4];
bool handlersInstalled = false;

// Removes every registered temporary and lets the signal end the process: the
// handler was installed over the default action with SA_RESETHAND, so the
// signal raised again here is delivered with that action once it returns.
extern "C" void removeTemporariesAndEnd(int number) {
    for (TemporarySlot& slot : temporarySlots) {
        if (slot.used) {
            unlinkat(slot.folder, slot.name, 0);
        }
    }
    raise(number);
}

sigset_t handledSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : handledSignals) {
        sigaddset(&set, number);
    }
    return set;
}

// Holds the handled signals back for its lifetime, so that a temporary never
// exists unregistered, nor is registered after it was renamed.
class SignalsHeld {
public:
    SignalsHeld() {
        const sigset_t set = handledSet();
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// Installs the handler for every handled signal whose action is the default
// one; an ignored signal or someone else's handler stays as it is.
void installHandlers() {
    if (handlersInstalled) {
        return;
    }
    handlersInstalled = true;
    for (int number : handledSignals) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndEnd;
        action.sa_mask = handledSet();
        action.sa_flags = SA_RESETHAND;
        sigaction(number, &action, nullptr);
    }
}

// Call with the signals held. Returns the slot, or -1 when all are taken.
int registerTemporary(int folder, const std::string& name) {
    installHandlers();
    if (name.size() > NAME_MAX) {
        return -1;
    }
    for (int i = 0; i < static_cast<int>(std::size(temporarySlots)); ++i) {
        TemporarySlot& slot = temporarySlots[i];
        if (!slot.used) {
            slot.folder = folder;
            std::memcpy(slot.name, name.c_str(), name.size() + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            slot.used = 1;
            return i;
        }
    }
    return -1;
}

// Call with the signals held.
void releaseTemporary(int slot) {
    if (slot >= 0) {
        temporarySlots[slot].used = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
}

// ---- Where a name leads -----------------------------------------------------

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string describePath(const std::string& shown, const char* what, int error) {
    std::string text = "cannot write " + shown;
    if (what != nullptr) {
        text += std::string(": ") + what;
    }
    if (error != 0) {
        text += std::string(": ") + std::strerror(error);
    }
    return text;
}

enum class Route { standardOutput, inPlace, temporary };

struct Destination {
    Route route = Route::temporary;
    std::string folder;  // temporary: the final name's folder and the name in it
    std::string name;
    mode_t mode = 0;  // temporary: the mode the file gets
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Follows symbolic links from `path` to a name that is not one: an existing
// file or a new name. Returns 0 or the errno of the failure.
int followLinks(const std::string& path, std::string& final) {
    final = path;
    for (int hop = 0;; ++hop) {
        struct stat status {};
        if (lstat(final.c_str(), &status) != 0) {
            return errno == ENOENT ? 0 : errno;
        }
        if (!S_ISLNK(status.st_mode)) {
            return 0;
        }
        if (hop == longestLinkChain) {
            return ELOOP;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(final.c_str(), target, sizeof target);
        if (length < 0) {
            return errno;
        }
        if (length == static_cast<ssize_t>(sizeof target)) {
            return ENAMETOOLONG;
        }
        const std::string link(target, static_cast<std::size_t>(length));
        final = link[0] == '/' ? link : folderOf(final) + "/" + link;
    }
}

// The cause when `folder` is this process's folder of its open descriptors
// (/proc/self/fd, where /dev/stdout and /dev/fd lead) and `name` a number in
// it that is no open descriptor; else "".
std::string closedDescriptor(const std::string& folder, const std::string& name) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) {
        return "";
    }
    char own[PATH_MAX];
    char here[PATH_MAX];
    if (realpath("/proc/self/fd", own) == nullptr || realpath(folder.c_str(), here) == nullptr ||
        std::strcmp(own, here) != 0) {
        return "";
    }
    const int fd = std::stoi(name);
    return fd == STDIN_FILENO  ? "standard input is closed"
        : fd == STDOUT_FILENO  ? "standard output is closed"
        : fd == STDERR_FILENO  ? "standard error is closed"
                               : "file descriptor " + name + " is not open";
}

// Whether this process may act as any file's owner (CAP_FOWNER).
bool actsAsAnyOwner() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return geteuid() == 0;
    }
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// Whether the existing `file` in `folder` may be renamed over: in a folder
// with the sticky bit (as /tmp) only by the file's owner, the folder's, or a
// process that acts as any owner, however writable the file.
bool mayReplace(const struct stat& file, const std::string& folder) {
    struct stat place {};
    if (stat(folder.c_str(), &place) != 0 || (place.st_mode & S_ISVTX) == 0) {
        return true;
    }
    const uid_t self = geteuid();
    return file.st_uid == self || place.st_uid == self || actsAsAnyOwner();
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Where `path` leads; "" or the cause.
std::string resolve(const std::string& path, Destination& destination) {
    if (path == "-") {
        destination.route = Route::standardOutput;
        return "";
    }
    if (path.empty() || path.back() == '/') {
        return describePath(path, "not a file name", 0);
    }
    struct stat status {};
    const bool exists = stat(path.c_str(), &status) == 0;
    if (exists) {
        if (S_ISDIR(status.st_mode)) {
            return describePath(path, "it is a folder", 0);
        }
        struct stat output {};
        if (fstat(STDOUT_FILENO, &output) == 0 && sameFile(status, output)) {
            destination.route = Route::standardOutput;
            return "";
        }
        if (!S_ISREG(status.st_mode)) {
            destination.route = Route::inPlace;
            return "";
        }
        destination.mode = status.st_mode & 0777;
    } else if (errno == ENOENT) {
        destination.mode = newFileMode();
    } else {
        return describePath(path, nullptr, errno);
    }
    std::string final;
    const int error = followLinks(path, final);
    if (error != 0) {
        return describePath(path, nullptr, error);
    }
    destination.route = Route::temporary;
    destination.folder = folderOf(final);
    destination.name = baseOf(final);
    if (destination.name.empty()) {
        return describePath(path, "not a file name", 0);
    }
    const std::string closed = closedDescriptor(destination.folder, destination.name);
    if (!closed.empty()) {
        return describePath(path, closed.c_str(), 0);
    }
    if (exists && !mayReplace(status, destination.folder)) {
        return describePath(path,
                            "another user's file in a folder with the sticky bit, which only its owner may replace", 0);
    }
    return "";
}

// ---- The temporary ------------------------------------------------------------

// ".NAME.XXXXXX", with NAME shortened where needed so that the temporary is
// no longer than the final name allows: at most `limit` bytes, or as long as
// the final name when that is longer still. Never cut inside a UTF-8
// character.
std::string temporaryName(const std::string& name, std::size_t limit) {
    constexpr std::size_t extra = 8;  // the two dots and six random characters
    std::size_t keep = name.size();
    if (keep + extra > limit) {
        keep = name.size() > extra ? std::max(name.size(), limit) - extra : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0u) == 0x80u) {
            --keep;
        }
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        static unsigned counter = 0;
        const unsigned mixed =
            static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr)) ^ (++counter * 40503u);
        for (std::size_t i = 0; i < sizeof random; ++i) {
            random[i] = static_cast<unsigned char>(mixed >> (4 * i));
        }
    }
    std::string result;
    result.reserve(keep + extra);
    result.push_back('.');
    result.append(name, 0, keep);
    result.push_back('.');
    for (unsigned char r : random) {
        result += letters[r % (sizeof letters - 1)];
    }
    return result;
}

// Makes a new temporary for `name` in `folder`, registered with the handler.
// Returns the descriptor, or -1 with errno set.
int createTemporary(int folder, const std::string& name, mode_t mode, std::string& temporary, int& slot) {
    const long limit = fpathconf(folder, _PC_NAME_MAX);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(name, limit > 0 && limit < NAME_MAX ? static_cast<std::size_t>(limit) : NAME_MAX);
        int fd = -1;
        {
            SignalsHeld held;
            fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                slot = registerTemporary(folder, temporary);
            }
        }
        if (fd >= 0) {
            fchmod(fd, mode);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

void removeTemporary(int folder, const std::string& temporary, int& slot) {
    SignalsHeld held;
    unlinkat(folder, temporary.c_str(), 0);
    releaseTemporary(slot);
    slot = -1;
}

bool writeAll(int fd, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        if (written == 0) {
            error = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::string checkOutput(const std::string& path, bool* toStandardOutput) {
    OutputFile trial;
    const std::string problem = trial.start(path, OutputFile::Use::trial);
    if (toStandardOutput != nullptr) {
        *toStandardOutput = trial.toStandardOutput_;
    }
    return problem;
}

bool sameDestination(const std::string& a, const std::string& b) {
    Destination first;
    Destination second;
    if (!resolve(a, first).empty() || !resolve(b, second).empty() || first.route != second.route) {
        return false;
    }
    struct stat one {};
    struct stat other {};
    switch (first.route) {
    case Route::standardOutput:
        return true;
    case Route::inPlace:
        return stat(a.c_str(), &one) == 0 && stat(b.c_str(), &other) == 0 && sameFile(one, other);
    case Route::temporary:
        break;
    }
    return first.name == second.name && stat(first.folder.c_str(), &one) == 0 &&
        stat(second.folder.c_str(), &other) == 0 && sameFile(one, other);
}

OutputFile::~OutputFile() { abandon(); }

std::string OutputFile::open(const std::string& path, Access access) {
    return start(path, access == Access::patchable ? Use::patchable : Use::sequential);
}

// One walk from the name to its file for every use: a trial (checkOutput)
// does each check that opening does and keeps nothing; a patchable output
// that cannot seek gets its spool, and its destination is reached again, by
// the same walk, when finish() copies the spool there.
std::string OutputFile::start(const std::string& path, Use use) {
    abandon();
    toStandardOutput_ = false;
    Destination destination;
    const std::string problem = resolve(path, destination);
    if (!problem.empty()) {
        return problem;
    }
    writeError_ = 0;
    buffer_.clear();
    path_ = path;
    shownName_ = path;
    switch (destination.route) {
    case Route::standardOutput:
        toStandardOutput_ = true;
        shownName_ = "standard output";
        if (fcntl(STDOUT_FILENO, F_GETFL) < 0) {
            return describe(nullptr, errno);
        }
        if (use != Use::sequential) {
            return use == Use::trial ? "" : startSpool();
        }
        fd_ = STDOUT_FILENO;
        kind_ = Kind::standardOutput;
        bufferSize_ = bufferSizeFor(fd_);
        return "";
    case Route::inPlace:
        if (use != Use::sequential) {
            if (access(path.c_str(), W_OK) != 0) {
                return describe(nullptr, errno);
            }
            return use == Use::trial ? "" : startSpool();
        }
        do {
            fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) {
            return describe(nullptr, errno);
        }
        kind_ = Kind::inPlace;
        bufferSize_ = bufferSizeFor(fd_);
        return "";
    case Route::temporary:
        break;
    }
    folder_ = ::open(destination.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        return describe("cannot create a file in its folder", errno);
    }
    fd_ = createTemporary(folder_, destination.name, destination.mode, temporaryName_, slot_);
    if (fd_ < 0) {
        const int error = errno;
        temporaryName_.clear();  // not ours: it may name someone else's file
        close(folder_);
        folder_ = -1;
        return describe("cannot create a file in its folder", error);
    }
    if (use == Use::trial) {
        abandon();
        return "";
    }
    finalName_ = destination.name;
    kind_ = Kind::temporary;
    bufferSize_ = fileBufferSize;
    return "";
}

// The spool is made nameless (O_TMPFILE), or named for no longer than it
// takes to remove the name, with the handled signals held meanwhile: no end
// of the process can leave it behind.
std::string OutputFile::startSpool() {
    const char* folder = std::getenv("TMPDIR");
    spoolFolder_ = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    fd_ = ::open(spoolFolder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    int error = errno;
    if (fd_ < 0) {
        std::string name = spoolFolder_ + "/.fountain-capture.XXXXXX";
        SignalsHeld held;
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        error = errno;
        if (fd_ >= 0) {
            unlink(name.c_str());
        }
    }
    if (fd_ < 0) {
        return describe(("cannot make its temporary copy in " + spoolFolder_).c_str(), error);
    }
    kind_ = Kind::spooled;
    bufferSize_ = fileBufferSize;
    return "";
}

bool OutputFile::flushBuffer() {
    if (writeError_ != 0) {
        return false;
    }
    const bool written = writeAll(fd_, buffer_.data(), buffer_.size(), writeError_);
    buffer_.clear();
    return written;
}

bool OutputFile::write(const void* data, std::size_t size) {
    if (kind_ == Kind::closed || completed_ || writeError_ != 0) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    if (buffer_.size() + size > bufferSize_ && !flushBuffer()) {
        return false;
    }
    if (size >= bufferSize_) {
        return writeAll(fd_, bytes, size, writeError_);
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
}

bool OutputFile::patch(unsigned long long offset, const void* data, std::size_t size) {
    if ((kind_ != Kind::temporary && kind_ != Kind::spooled) || completed_) {
        if (writeError_ == 0) {
            writeError_ = ESPIPE;
        }
        return false;
    }
    if (!flushBuffer()) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            writeError_ = written < 0 ? errno : EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<unsigned long long>(written);
    }
    return true;
}

std::string OutputFile::failure() const {
    if (writeError_ == 0) {
        return "";
    }
    return kind_ == Kind::spooled ? describe(("its temporary copy in " + spoolFolder_).c_str(), writeError_)
                                  : describe(nullptr, writeError_);
}

// The spool, read from its start, goes to its destination as an output of
// its own, which finds the destination anew: a file replaced meanwhile is
// written by the rules for what is there now.
std::string OutputFile::copySpool() {
    OutputFile target;
    const std::string unusable = target.open(path_);
    if (!unusable.empty()) {
        return unusable;
    }
    std::vector<char> chunk(fileBufferSize);
    for (off_t offset = 0;;) {
        const ssize_t got = pread(fd_, chunk.data(), chunk.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return describe(("cannot read back its temporary copy in " + spoolFolder_).c_str(), errno);
        }
        if (got == 0 || !target.write(chunk.data(), static_cast<std::size_t>(got))) {
            break;
        }
        offset += got;
    }
    return target.finish();
}

std::string OutputFile::finish() {
    const std::string failure = complete();
    return failure.empty() ? deliver() : failure;
}

std::string OutputFile::complete() {
    if (kind_ == Kind::closed) {
        return describe("it is not open", 0);
    }
    if (completed_) {
        return "";
    }
    std::string failure;
    if (!flushBuffer()) {
        failure = this->failure();
    }
    if (kind_ == Kind::temporary || kind_ == Kind::inPlace) {
        // The data reaches the disk before the name does, so that a crash
        // leaves the old file or the new one, never an empty one.
        if (kind_ == Kind::temporary && fsync(fd_) != 0 && errno != EINVAL && failure.empty()) {
            failure = describe(nullptr, errno);
        }
        if (close(fd_) != 0 && failure.empty()) {
            failure = describe(nullptr, errno);
        }
        fd_ = -1;
    }
    if (!failure.empty()) {
        abandon();
        return failure;
    }
    completed_ = true;
    return "";
}

std::string OutputFile::deliver() {
    if (!completed_) {
        const std::string failure = complete();
        if (!failure.empty()) {
            return failure;
        }
    }
    std::string failure;
    if (kind_ == Kind::spooled) {
        failure = copySpool();
    } else if (kind_ == Kind::temporary) {
        SignalsHeld held;
        if (renameat(folder_, temporaryName_.c_str(), folder_, finalName_.c_str()) == 0) {
            releaseTemporary(slot_);
            slot_ = -1;
            temporaryName_.clear();
        } else {
            failure = describe("cannot rename into place", errno);
        }
    }
    abandon();
    return failure;
}

std::string finishTogether(const std::vector<OutputFile*>& outputs) {
    std::string failure;
    for (OutputFile* out : outputs) {
        failure = out->complete();
        if (!failure.empty()) {
            break;
        }
    }
    std::vector<OutputFile*> order;
    for (OutputFile* out : outputs) {
        if (out->kind_ == OutputFile::Kind::spooled) {
            order.push_back(out);
        }
    }
    for (OutputFile* out : outputs) {
        if (out->kind_ != OutputFile::Kind::spooled) {
            order.push_back(out);
        }
    }
    for (OutputFile* out : order) {
        if (failure.empty()) {
            failure = out->deliver();
        }
    }
    for (OutputFile* out : outputs) {
        out->abandon();
    }
    return failure;
}

void OutputFile::abandon() {
    if (fd_ >= 0 && kind_ != Kind::standardOutput) {
        close(fd_);
    }
    fd_ = -1;
    if (!temporaryName_.empty()) {
        removeTemporary(folder_, temporaryName_, slot_);
        temporaryName_.clear();
    }
    if (folder_ >= 0) {
        close(folder_);
        folder_ = -1;
    }
    buffer_.clear();
    kind_ = Kind::closed;
    completed_ = false;
}

std::string OutputFile::describe(const char* what, int error) const { return describePath(shownName_, what, error); }

}  // namespace capture
