// Output files: where a name leads, the temporary beside a regular file, and
// the signal handler that removes a temporary when a signal ends the process.
//
// The temporary and the final name are reached through a descriptor of their
// folder, so that a long path or a folder renamed meanwhile cannot separate
// them, and the handler can remove the temporary with one unlinkat.
#include "output_file.h"

#include "standard_streams.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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

// The signals whose default action ends the process, with a core or without,
// but for SIGKILL, which no handler sees: the standard ones, then every
// real-time one (their range is the C library's to say).
constexpr int standardEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                         SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                         SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

template <typename Visit>
void forEachHandledSignal(Visit visit) {
    for (int number : standardEndingSignals) {
        visit(number);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        visit(number);
    }
}

// Temporaries and, while outputs are put in place together, the older files'
// backups (see finishTogether).
struct TemporarySlot {
    volatile sig_atomic_t used;
    int folder;
    char name[NAME_MAX + 1];
};

TemporarySlot temporarySlots[8];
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
    forEachHandledSignal([&](int number) { sigaddset(&set, number); });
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
    const sigset_t all = handledSet();
    forEachHandledSignal([&](int number) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndEnd;
        action.sa_mask = all;
        action.sa_flags = SA_RESETHAND;
        sigaction(number, &action, nullptr);
    });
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

// Whether this process's file size limit (ulimit -f) is finite, so that a
// write it refuses (EFBIG, SIGXFSZ being ignored) is the limit's doing rather
// than the file system's.
bool fileSizeLimited() {
    struct rlimit limit {};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

std::string describePath(const std::string& shown, const char* what, int error) {
    std::string text = "cannot write " + shown;
    if (what != nullptr) {
        text += std::string(": ") + what;
    }
    if (error == EFBIG && fileSizeLimited()) {
        text += ": file too large (the process's file size limit, ulimit -f, is reached)";
    } else if (error != 0) {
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

// Reads the symbolic link `name` into `target`. Returns 0 or the errno of
// the failure. The buffer is on the heap: the stack may be small (ulimit -s).
int readLink(const std::string& name, std::string& target) {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = readlink(name.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
        return errno;
    }
    if (length == static_cast<ssize_t>(buffer.size())) {
        return ENAMETOOLONG;
    }
    target.assign(buffer.data(), static_cast<std::size_t>(length));
    return 0;
}

// Where the symbolic link `name` leads, its target relative to its folder.
std::string linkDestination(const std::string& name, const std::string& target) {
    return target[0] == '/' ? target : folderOf(name) + "/" + target;
}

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
        std::string target;
        const int error = readLink(final, target);
        if (error != 0) {
            return error;
        }
        final = linkDestination(final, target);
    }
}

// The number `name` stands for when `folder` is this process's folder of its
// open descriptors (/proc/self/fd, where /dev/stdout and /dev/fd lead), else -1.
int ownDescriptorNumber(const std::string& folder, const std::string& name) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) {
        return -1;
    }
    char* own = realpath("/proc/self/fd", nullptr);
    char* here = realpath(folder.c_str(), nullptr);
    const bool same = own != nullptr && here != nullptr && std::strcmp(own, here) == 0;
    std::free(own);
    std::free(here);
    return same ? std::stoi(name) : -1;
}

const char* closedStreamCause(int fd) {
    return fd == STDIN_FILENO ? "standard input is closed"
        : fd == STDOUT_FILENO ? "standard output is closed"
                              : "standard error is closed";
}

// The cause when `folder` is this process's folder of its open descriptors
// and `name` a number in it that is no open descriptor; else "".
std::string closedDescriptor(const std::string& folder, const std::string& name) {
    const int fd = ownDescriptorNumber(folder, name);
    if (fd < 0) {
        return "";
    }
    return fd <= STDERR_FILENO ? closedStreamCause(fd) : "file descriptor " + name + " is not open";
}

// The cause when `path`, or a link on the way from it, names a standard
// stream that was closed when the tool started: /dev/null stands in its
// place, which is no output anyone asked for. Else "".
std::string closedStreamOnTheWay(const std::string& path) {
    std::string name = path;
    for (int hop = 0; hop <= longestLinkChain; ++hop) {
        const int fd = ownDescriptorNumber(folderOf(name), baseOf(name));
        if (fd >= 0 && standardStreamWasClosed(fd)) {
            return closedStreamCause(fd);
        }
        struct stat status {};
        std::string target;
        if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) || readLink(name, target) != 0) {
            return "";
        }
        name = linkDestination(name, target);
    }
    return "";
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
    const std::string closedStream = closedStreamOnTheWay(path);
    if (!closedStream.empty()) {
        return describePath(path, closedStream.c_str(), 0);
    }
    struct stat status {};
    const bool exists = stat(path.c_str(), &status) == 0;
    if (exists) {
        if (S_ISDIR(status.st_mode)) {
            return describePath(path, "it is a folder", 0);
        }
        struct stat output {};
        if (!standardStreamWasClosed(STDOUT_FILENO) && fstat(STDOUT_FILENO, &output) == 0 && sameFile(status, output)) {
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

// The longest name `folder` takes, at most NAME_MAX.
std::size_t longestName(int folder) {
    const long limit = fpathconf(folder, _PC_NAME_MAX);
    return limit > 0 && limit < NAME_MAX ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// Makes a new temporary for `name` in `folder`, registered with the handler.
// Returns the descriptor, or -1 with errno set.
int createTemporary(int folder, const std::string& name, mode_t mode, std::string& temporary, int& slot) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(name, longestName(folder));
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
        if (standardStreamWasClosed(STDOUT_FILENO)) {
            return describe(nullptr, EBADF);  // as the write itself would fail
        }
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

// The temporaries are renamed into place as one step: a failure leaves every
// final name as it was. Before any rename, each final name's older file gets
// a second name, a hidden backup beside it (a hard link, so that the final
// name never stands empty); when a rename fails, every output renamed before
// it is put back: its backup renamed over the final name, or the final name
// removed where it was new. A rename that fails changes nothing, so the
// output renamed last needs no backup: an older file that cannot be linked
// (a mount point, a folder standing at the name, a file system without hard
// links) goes last. Should two lack a link, those not last have their older
// file renamed to the backup name instead, the final name empty for that
// moment. The handled signals are held throughout, so that none ends the
// process with some outputs renamed and others not; the backups are
// registered as temporaries all the same, against a crash.
std::string OutputFile::renameTogether(const std::vector<OutputFile*>& outputs) {
    struct Step {
        OutputFile* out = nullptr;
        bool newName = false;  // nothing at the final name before
        bool folder = false;   // a folder stands at the final name: its rename fails
        bool linked = false;   // the older file has a backup from the start
        bool moved = false;    // the older file was renamed to the backup
        bool renamed = false;  // the output is in place
        std::string backup;
        int slot = -1;
    };
    SignalsHeld held;
    std::vector<Step> steps;
    for (OutputFile* out : outputs) {
        Step step;
        step.out = out;
        struct stat status {};
        if (fstatat(out->folder_, out->finalName_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            step.newName = true;
        } else if (S_ISDIR(status.st_mode)) {
            step.folder = true;
        } else {
            for (int attempt = 0; attempt < 100 && !step.linked; ++attempt) {
                step.backup = temporaryName(out->finalName_, longestName(out->folder_));
                if (linkat(out->folder_, out->finalName_.c_str(), out->folder_, step.backup.c_str(), 0) == 0) {
                    step.linked = true;
                    step.slot = registerTemporary(out->folder_, step.backup);
                } else if (errno != EEXIST) {
                    break;
                }
            }
        }
        steps.push_back(step);
    }
    std::stable_partition(steps.begin(), steps.end(), [](const Step& step) { return step.newName || step.linked; });

    std::string failure;
    for (std::size_t i = 0; i < steps.size() && failure.empty(); ++i) {
        Step& step = steps[i];
        OutputFile& out = *step.out;
        if (!step.newName && !step.linked && !step.folder && i + 1 < steps.size()) {
            step.backup = temporaryName(out.finalName_, longestName(out.folder_));
            step.moved =
                renameat2(out.folder_, out.finalName_.c_str(), out.folder_, step.backup.c_str(), RENAME_NOREPLACE) == 0;
            if (step.moved) {
                step.slot = registerTemporary(out.folder_, step.backup);
            }
        }
        if (renameat(out.folder_, out.temporaryName_.c_str(), out.folder_, out.finalName_.c_str()) != 0) {
            failure = out.describe("cannot rename into place", errno);
            if (step.moved) {
                renameat(out.folder_, step.backup.c_str(), out.folder_, out.finalName_.c_str());
                step.moved = false;
                releaseTemporary(step.slot);
            }
            break;
        }
        step.renamed = true;
        releaseTemporary(out.slot_);
        out.slot_ = -1;
        out.temporaryName_.clear();
    }
    for (Step& step : steps) {
        OutputFile& out = *step.out;
        if (!failure.empty() && step.renamed) {
            if (step.linked || step.moved) {
                renameat(out.folder_, step.backup.c_str(), out.folder_, out.finalName_.c_str());
            } else {
                unlinkat(out.folder_, out.finalName_.c_str(), 0);
            }
        } else if (step.linked || step.moved) {
            unlinkat(out.folder_, step.backup.c_str(), 0);
        }
        releaseTemporary(step.slot);
    }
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
    // Spools first: a copy may still fail, and a stream written cannot be
    // taken back, while a rename can.
    std::vector<OutputFile*> renamed;
    for (OutputFile* out : outputs) {
        if (!failure.empty()) {
            break;
        }
        if (out->kind_ == OutputFile::Kind::spooled) {
            failure = out->deliver();
        } else if (out->kind_ == OutputFile::Kind::temporary) {
            renamed.push_back(out);
        }
    }
    if (failure.empty()) {
        failure = OutputFile::renameTogether(renamed);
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
