// fountain-capture's output as a user meets it: every kind of destination for
// the PNG, the animation into a pipe or a FIFO, a full file system, a run
// ended by a signal while the PNG is written, and hashes into a pipe nobody
// reads.
#include "png_reader.h"
#include "scratch_folder.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string tool = CAPTURE_TOOL;

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether `bytes` are a 640x480 PNG.
bool isPicture(const std::string& bytes, const std::string& scratch) {
    const std::string path = scratch + "/check.png";
    std::ofstream(path, std::ios::binary) << bytes;
    const ReadPicture picture = readPng(path);
    unlink(path.c_str());
    return picture.ok && picture.width == 640 && picture.height == 480;
}

char kindOf(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return '-';
    }
    return S_ISLNK(status.st_mode) ? 'l'
        : S_ISREG(status.st_mode)  ? 'f'
        : S_ISFIFO(status.st_mode) ? 'p'
        : S_ISCHR(status.st_mode)  ? 'c'
        : S_ISDIR(status.st_mode)  ? 'd'
                                   : '?';
}

std::string linkTarget(const std::string& path) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length < 0 ? "" : std::string(target, static_cast<std::size_t>(length));
}

// A character device node made in the test's own folder; "" or why not.
std::string makeDevice(const std::string& path, unsigned major, unsigned minor) {
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) {
        return std::string("cannot make a device node (needs root): ") + std::strerror(errno);
    }
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        return std::string("cannot open a device node here (a nodev mount?): ") + std::strerror(errno);
    }
    close(fd);
    return "";
}

// A copy of the tool and of fountain_a's driver in `folder`, laid out as in
// the build, for another user to run: the build may sit in a folder that
// user cannot enter. Returns the tool's path, or "" when it cannot be made.
std::string copyForAnotherUser(const std::string& folder) {
    const std::filesystem::path toolCopy = std::filesystem::path(folder) / "bin" / "fountain-capture";
    const std::filesystem::path driverCopy =
        (toolCopy.parent_path() /
         std::filesystem::relative(CAPTURE_DRIVER_A, std::filesystem::path(tool).parent_path()))
            .lexically_normal();
    std::error_code failed;
    std::filesystem::create_directories(toolCopy.parent_path(), failed);
    std::filesystem::create_directories(driverCopy.parent_path(), failed);
    if (!support::copyProgram(tool, toolCopy) || !support::copyProgram(CAPTURE_DRIVER_A, driverCopy)) {
        return "";
    }
    return toolCopy;
}

// A standard error of the tool's read through a pipe as it writes: a file
// would be held to the limits the tool runs under (ulimit -f) as well.
class ErrorPipe {
public:
    ErrorPipe() {
        if (pipe2(ends_, O_CLOEXEC) != 0) {
            ends_[0] = ends_[1] = -1;
            return;
        }
        reader_ = std::thread([this] {
            char buffer[4096];
            for (ssize_t got; (got = read(ends_[0], buffer, sizeof buffer)) != 0;) {
                if (got < 0 && errno != EINTR) {
                    break;
                }
                text_.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            }
        });
    }
    ~ErrorPipe() { text(); }
    ErrorPipe(const ErrorPipe&) = delete;
    ErrorPipe& operator=(const ErrorPipe&) = delete;

    // The descriptor the tool writes to.
    int writeEnd() const { return ends_[1]; }
    // Everything written, once the tool has ended.
    const std::string& text() {
        if (ends_[1] >= 0) {
            close(ends_[1]);
            ends_[1] = -1;
        }
        if (reader_.joinable()) {
            reader_.join();
            close(ends_[0]);
        }
        return text_;
    }

private:
    int ends_[2];
    std::thread reader_;
    std::string text_;
};

// One kind of destination: what is there before the run, what --png names,
// and what must hold after it.
struct Destination {
    const char* name;
    std::function<std::string(const std::string& folder)> prepare;  // returns "" or why the case cannot run
    std::string png;                                                // "@" stands for the folder
    int status;
    std::function<void(const std::string& folder, const ToolRun& run, const std::string& fifoData)> check;
};

void PrintTo(const Destination& d, std::ostream* out) { *out << d.name; }

const std::vector<Destination> destinations = {
    {"RegularFile",
     [](const std::string& f) {
         std::ofstream(f + "/old.png") << "older picture";
         chmod((f + "/old.png").c_str(), 0604);
         return std::string();
     },
     "@/old.png", 0,
     [](const std::string& f, const ToolRun&, const std::string&) {
         EXPECT_EQ(kindOf(f + "/old.png"), 'f');
         EXPECT_TRUE(isPicture(fileText(f + "/old.png"), f));
         struct stat status {};
         stat((f + "/old.png").c_str(), &status);
         EXPECT_EQ(status.st_mode & 0777, 0604u) << "a replaced file keeps its permissions";
     }},
    {"LinkToAFile",
     [](const std::string& f) {
         std::ofstream(f + "/real.png") << "older picture";
         if (symlink("real.png", (f + "/link.png").c_str()) != 0) {
             ADD_FAILURE() << "cannot make the link: " << std::strerror(errno);
         }
         return std::string();
     },
     "@/link.png", 0,
     [](const std::string& f, const ToolRun&, const std::string&) {
         EXPECT_EQ(kindOf(f + "/link.png"), 'l');
         EXPECT_EQ(linkTarget(f + "/link.png"), "real.png");
         EXPECT_EQ(kindOf(f + "/real.png"), 'f');
         EXPECT_TRUE(isPicture(fileText(f + "/real.png"), f));
     }},
    {"DanglingLink",
     [](const std::string& f) {
         mkdir((f + "/sub").c_str(), 0755);
         if (symlink("sub/new.png", (f + "/link.png").c_str()) != 0) {
             ADD_FAILURE() << "cannot make the link: " << std::strerror(errno);
         }
         return std::string();
     },
     "@/link.png", 0,
     [](const std::string& f, const ToolRun&, const std::string&) {
         EXPECT_EQ(kindOf(f + "/link.png"), 'l');
         EXPECT_EQ(linkTarget(f + "/link.png"), "sub/new.png");
         EXPECT_TRUE(isPicture(fileText(f + "/sub/new.png"), f));
     }},
    {"NewName255Bytes", [](const std::string&) { return std::string(); }, "@/" + std::string(255, 'n'), 0,
     [](const std::string& f, const ToolRun&, const std::string&) {
         EXPECT_TRUE(isPicture(fileText(f + "/" + std::string(255, 'n')), f));
     }},
    {"Fifo",
     [](const std::string& f) {
         mkfifo((f + "/pipe").c_str(), 0644);
         return std::string();
     },
     "@/pipe", 0,
     [](const std::string& f, const ToolRun&, const std::string& fifoData) {
         EXPECT_EQ(kindOf(f + "/pipe"), 'p');
         EXPECT_TRUE(isPicture(fifoData, f));
     }},
    {"CharacterDevice", [](const std::string& f) { return makeDevice(f + "/null", 1, 3); }, "@/null", 0,
     [](const std::string& f, const ToolRun&, const std::string&) {
         struct stat status {};
         ASSERT_EQ(lstat((f + "/null").c_str(), &status), 0);
         EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the node stays a device";
         EXPECT_EQ(status.st_rdev, makedev(1, 3));
     }},
    {"StandardOutput", [](const std::string&) { return std::string(); }, "-", 0,
     [](const std::string& f, const ToolRun& run, const std::string&) { EXPECT_TRUE(isPicture(run.out, f)); }},
    {"Folder",
     [](const std::string& f) {
         mkdir((f + "/sub").c_str(), 0755);
         return std::string();
     },
     "@/sub", 2,
     [](const std::string& f, const ToolRun& run, const std::string&) {
         EXPECT_NE(run.err.find("it is a folder"), std::string::npos) << run.err;
         EXPECT_EQ(kindOf(f + "/sub"), 'd');
         EXPECT_TRUE(std::filesystem::is_empty(f + "/sub"));
     }},
};

class PngDestination : public ::testing::TestWithParam<Destination> {};

// Whatever the destination, the folder holds afterwards what it held before
// (plus the picture where the link leads): no temporary, no replaced node.
TEST_P(PngDestination, IsWrittenAsPeopleExpect) {
    const Destination& d = GetParam();
    support::ScratchFolder folder;
    const std::string unable = d.prepare(folder.path());
    if (!unable.empty()) {
        GTEST_SKIP() << unable;
    }
    std::vector<std::string> before = folder.entries();
    std::string png = d.png;
    if (png.rfind('@', 0) == 0) {
        png = folder.path() + png.substr(1);
    }
    if (d.status == 0 && kindOf(png) == '-' && png != "-") {
        before.push_back(png.substr(png.rfind('/') + 1));  // a new file, alone
    }
    std::string fifoData;
    std::thread reader;
    int fifo = -1;  // the FIFO itself, whatever becomes of its name
    if (kindOf(png) == 'p') {
        fifo = open(png.c_str(), O_PATH | O_CLOEXEC);
        reader = std::thread([&] { fifoData = fileText(png); });
    }
    const ToolRun run = runTool(tool, {"fountain_a", "--frames", "2", "--png", png});
    if (reader.joinable()) {
        // A reader still waiting for a writer (the tool never opened the
        // FIFO) gets one that writes nothing.
        const int writer = open(("/proc/self/fd/" + std::to_string(fifo)).c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            close(writer);
        }
        reader.join();
        close(fifo);
    }
    EXPECT_EQ(run.status, d.status) << run.err;
    if (d.status == 0) {
        EXPECT_EQ(run.err, "");
    }
    d.check(folder.path(), run, fifoData);
    EXPECT_EQ(folder.entries(), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngDestination, ::testing::ValuesIn(destinations),
                         [](const ::testing::TestParamInfo<Destination>& info) { return info.param.name; });

// A write that fails names its cause and ends with status 1, leaving no
// temporary on the full file system.
TEST(CaptureOutput, FullFileSystemNamesTheCause) {
    struct Full {
        const char* what;
        bool onTmpfs;                   // else onto a full device node in the folder
        bool hashes;                    // the hashes into the full place, else the PNG
        std::vector<std::string> left;  // what the tmpfs holds afterwards
    };
    const std::vector<Full> cases = {
        {"PNG onto a full tmpfs", true, false, {"filling"}},
        {"hashes onto a full tmpfs", true, true, {"filling", "hashes"}},
        {"PNG onto a full device", false, false, {}},
        {"hashes onto a full device", false, true, {}},
    };
    for (const Full& c : cases) {
        SCOPED_TRACE(c.what);
        support::ScratchFolder io;
        support::ScratchFolder folder;
        ChildSetup setup;
        std::string place;
        if (c.onTmpfs) {
            setup.tmpfsAt = folder.path();
            setup.fillFile = folder.path() + "/filling";
            place = folder.path() + (c.hashes ? "/hashes" : "/picture.png");
        } else {
            const std::string unable = makeDevice(folder.path() + "/full", 1, 7);
            if (!unable.empty()) {
                GTEST_SKIP() << unable;
            }
            place = folder.path() + "/full";
        }
        // A picture of some 30 kB: libpng itself meets the full disk, not only the last flush.
        std::vector<std::string> arguments = {"fountain_plot", "--frames", "300", "--step", "0.01"};
        if (c.hashes) {
            arguments.push_back("--hash");
            setup.outPath = place;
        } else {
            arguments.insert(arguments.end(), {"--png", place});
        }
        const ToolRun run = runToolWith(tool, arguments, io.path(), setup);
        if (!run.setupFailure.empty()) {
            GTEST_SKIP() << "needs a tmpfs of its own (root): " << run.setupFailure;
        }
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string named =
            "cannot write " + (c.hashes ? std::string("standard output") : place) + ": No space left on device\n";
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        if (c.onTmpfs) {
            EXPECT_EQ(run.tmpfsEntries, c.left);
        } else {
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"full"});
        }
    }
}

// An animation onto a full file system stops the run at its first failed
// write (a run of a billion frames ends), names the cause with status 1 and
// leaves nothing behind: not its temporary beside the name on the full
// tmpfs, nor its spool when TMPDIR is the full tmpfs and standard output,
// which it goes to at the end, has room.
TEST(CaptureOutput, FullFileSystemStopsTheAnimationAtOnce) {
    for (const int workers : {1, 8})
    for (const bool spooled : {false, true}) {
        SCOPED_TRACE(std::string(spooled ? "spooled in a full TMPDIR" : "onto a full tmpfs") + ", " +
                     std::to_string(workers) + " workers");
        support::ScratchFolder io;
        support::ScratchFolder folder;
        ChildSetup setup;
        setup.tmpfsAt = folder.path();
        setup.fillFile = folder.path() + "/filling";
        setup.deadlineSeconds = 200;
        const std::string place = spooled ? "-" : folder.path() + "/run.webp";
        if (spooled) {
            setup.tmpdir = folder.path();
        }
        const ToolRun run =
            runToolWith(tool,
                        {"fountain_plot", "--frames", "1000000000", "--step", "0.001", "--animation", place,
                         "--workers", std::to_string(workers)},
                        io.path(), setup);
        if (!run.setupFailure.empty()) {
            GTEST_SKIP() << "needs a tmpfs of its own (root): " << run.setupFailure;
        }
        EXPECT_FALSE(run.timedOut) << "it ran on after the failed write";
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string named = spooled
            ? "cannot write standard output: its temporary copy in " + folder.path() + ": No space left on device\n"
            : "cannot write " + place + ": No space left on device\n";
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        EXPECT_EQ(run.tmpfsEntries, std::vector<std::string>{"filling"});
        EXPECT_EQ(run.out, "");
    }
}

// A run that fails leaves every output as it was: the animation's last
// bytes (a short run's, all still in its buffer) meet the full file system
// when it is completed, and the PNG, complete by then in its temporary, is
// not put in place either; nor is the animation when the PNG meets it.
TEST(CaptureOutput, AFailedRunChangesNoOutput) {
    for (const bool animationFails : {true, false}) {
        SCOPED_TRACE(animationFails ? "the animation onto a full tmpfs" : "the PNG onto a full tmpfs");
        support::ScratchFolder io;
        support::ScratchFolder full;
        support::ScratchFolder roomy;
        ChildSetup setup;
        setup.tmpfsAt = full.path();
        setup.fillFile = full.path() + "/filling";
        const std::string png = (animationFails ? roomy : full).path() + "/picture.png";
        const std::string animation = (animationFails ? full : roomy).path() + "/run.webp";
        const std::string kept = (animationFails ? png : animation);
        std::ofstream(kept) << "older output";
        const ToolRun run = runToolWith(
            tool, {"fountain_plot", "--frames", "3", "--step", "0.01", "--png", png, "--animation", animation},
            io.path(), setup);
        if (!run.setupFailure.empty()) {
            GTEST_SKIP() << "needs a tmpfs of its own (root): " << run.setupFailure;
        }
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string failed = animationFails ? animation : png;
        EXPECT_NE(run.err.find("cannot write " + failed + ": No space left on device\n"), std::string::npos)
            << run.err;
        EXPECT_TRUE(fileText(kept) == "older output") << kept << " was replaced";
        EXPECT_EQ(roomy.entries(), std::vector<std::string>{animationFails ? "picture.png" : "run.webp"});
        EXPECT_EQ(run.tmpfsEntries, std::vector<std::string>{"filling"});
    }
}

// A name that leads to standard output while it is closed says so, not that
// no file can be made in /proc/self/fd.
TEST(CaptureOutput, StandardOutputClosedIsNamed) {
    for (const char* path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        for (const char* option : {"--png", "--animation"}) {
            SCOPED_TRACE(std::string(option) + " " + path);
            support::ScratchFolder io;
            ChildSetup setup;
            setup.closeOut = true;
            const ToolRun run = runToolWith(tool, {"fountain_plot", "--frames", "2", option, path}, io.path(), setup);
            ASSERT_EQ(run.setupFailure, "");
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find(std::string("cannot write ") + path + ": standard output is closed\n"),
                      std::string::npos)
                << run.err;
        }
    }
}

// Where the animation cannot be patched at the end, a pipe on standard output
// or a FIFO, it is spooled in TMPDIR and copied there at the end: the very
// bytes the same run writes into a file, and nothing left in TMPDIR.
TEST(CaptureOutput, AnimationIntoAPipeOrAFifoIsTheFileItself) {
    support::ScratchFolder folder;
    support::ScratchFolder spool;
    const std::vector<std::string> run = {"fountain_plot", "--frames", "30", "--step", "0.05", "--animation"};
    auto with = [&](const std::string& place) {
        std::vector<std::string> arguments = run;
        arguments.push_back(place);
        return arguments;
    };
    const ToolRun toFile = runTool(tool, with(folder.path() + "/run.webp"));
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    const std::string file = fileText(folder.path() + "/run.webp");
    ASSERT_GT(file.size(), 1000u);

    // Standard output a pipe, read as the tool writes it.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::string piped;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno != EINTR) {
                break;
            }
            piped.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        }
    });
    ChildSetup setup;
    setup.outFd = ends[1];
    setup.tmpdir = spool.path();
    support::ScratchFolder io;
    const ToolRun toPipe = runToolWith(tool, with("-"), io.path(), setup);
    close(ends[1]);
    reader.join();
    close(ends[0]);
    ASSERT_EQ(toPipe.setupFailure, "");
    EXPECT_EQ(toPipe.status, 0) << toPipe.err;
    EXPECT_TRUE(piped == file) << piped.size() << " bytes through the pipe, " << file.size() << " into the file";

    // A FIFO, its reader waiting before the run.
    const std::string fifoPath = folder.path() + "/pipe";
    ASSERT_EQ(mkfifo(fifoPath.c_str(), 0644), 0);
    const int fifo = open(fifoPath.c_str(), O_PATH | O_CLOEXEC);
    std::string fromFifo;
    std::thread fifoReader([&] { fromFifo = fileText(fifoPath); });
    const ToolRun toFifo = runToolWith(tool, with(fifoPath), io.path(), setup);
    // A reader still waiting for a writer (the tool never opened the FIFO)
    // gets one that writes nothing.
    const int writer = open(("/proc/self/fd/" + std::to_string(fifo)).c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
        close(writer);
    }
    fifoReader.join();
    close(fifo);
    EXPECT_EQ(toFifo.status, 0) << toFifo.err;
    EXPECT_TRUE(fromFifo == file) << fromFifo.size() << " bytes through the FIFO, " << file.size() << " into the file";
    EXPECT_EQ(kindOf(fifoPath), 'p') << "the FIFO stays a FIFO";
    EXPECT_TRUE(spool.entries().empty()) << "nothing left in TMPDIR";
}

// Hashes into a pipe whose reader has gone: the run stops at the first failed
// write. With SIGPIPE ignored the cause is named and the status is 1; by
// default SIGPIPE ends the run. A run of a billion frames would take days,
// so ending at all shows that it stopped.
TEST(CaptureOutput, ClosedPipeStopsTheRun) {
    for (const bool ignoreSigpipe : {true, false}) {
        SCOPED_TRACE(ignoreSigpipe ? "SIGPIPE ignored" : "SIGPIPE by default");
        support::ScratchFolder io;
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        ChildSetup setup;
        setup.outFd = ends[1];
        setup.ignoreSigpipe = ignoreSigpipe;
        setup.deadlineSeconds = 200;
        const ToolRun run = runToolWith(tool, {"fountain_plot", "--frames", "1000000000", "--hash"}, io.path(), setup);
        close(ends[1]);
        ASSERT_EQ(run.setupFailure, "");
        EXPECT_FALSE(run.timedOut) << "it ran on after the failed write";
        if (ignoreSigpipe) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("cannot write standard output: Broken pipe\n"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.signal, SIGPIPE) << "status " << run.status << ": " << run.err;
        }
    }
}

// Too little memory, wherever it runs out (the program's pages, the
// encoder's pictures, a worker's encoding, a thread's stack), ends the run
// with the cause named and the status 1, never a crash, and leaves no
// temporary behind. Eight workers take far more than any of these limits.
TEST(CaptureOutput, TooLittleMemoryIsNamedNotACrash) {
#if CAPTURE_TOOL_SANITIZED
    GTEST_SKIP() << "a sanitized build reserves its shadow memory beyond any such limit";
#endif
    for (const long long megabytes : {20, 40, 60, 100}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB of address space");
        support::ScratchFolder io;
        support::ScratchFolder folder;
        ChildSetup setup;
        setup.addressSpaceLimit = megabytes << 20;
        const ToolRun run = runToolWith(tool,
                                        {"fountain_plot", "--frames", "5", "--step", "0.01", "--animation",
                                         folder.path() + "/run.webp", "--workers", "8"},
                                        io.path(), setup);
        ASSERT_EQ(run.setupFailure, "");
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.rfind("fountain-capture: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{});
    }
}

// Another user's file in a folder with the sticky bit (as /tmp) may be
// writable, but only its owner may replace it: the name is refused before
// the run, as one that cannot be written, rather than after the whole run.
TEST(CaptureOutput, AFileThatCannotBeReplacedIsRefusedBeforeTheRun) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to own the file while another user runs the tool";
    }
    for (const std::string option : {"--png", "--animation"}) {
        SCOPED_TRACE(option);
        support::ScratchFolder io;
        support::ScratchFolder folder;
        ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
        ASSERT_EQ(chmod(io.path().c_str(), 0777), 0);
        const std::string shared = folder.path() + "/shared";
        std::ofstream(shared) << "another user's";
        ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
        const std::string toolCopy = copyForAnotherUser(io.path());
        ASSERT_NE(toolCopy, "");
        ChildSetup setup;
        setup.userId = 65534;
        const ToolRun run =
            runToolWith(toolCopy, {"fountain_a", "--frames", "2", "--step", "0.01", option, shared}, io.path(), setup);
        ASSERT_EQ(run.setupFailure, "");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.rfind("fountain-capture: cannot write " + shared + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("sticky"), std::string::npos) << run.err;
        EXPECT_EQ(fileText(shared), "another user's");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"shared"});
    }
}

// A write that the file size limit (ulimit -f) refuses is a failed write
// like any other: status 1 with the cause, naming the limit, rather than
// the end by SIGXFSZ; the older file stays and nothing is left beside it.
// The limit is met at the first byte (0) or half-way (1000 bytes: the
// PNG of a fountain is some 30 kB).
TEST(CaptureOutput, FileSizeLimitIsNamed) {
#if CAPTURE_TOOL_SANITIZED_THREAD
    GTEST_SKIP() << "ThreadSanitizer's runtime writes a file of its own as the process starts, which the limit refuses";
#endif
    struct Limited {
        const char* what;
        long long limit;
        std::vector<std::string> options;  // "@" stands for the folder
        std::string shown;                 // the name in the message
        bool toStandardOutput = false;     // standard output a file of the folder, else /dev/null
    };
    const std::vector<Limited> cases = {
        {"the PNG at its first byte", 0, {"--png", "@/picture.png"}, "@/picture.png"},
        {"the PNG half-way", 1000, {"--png", "@/picture.png"}, "@/picture.png"},
        {"the animation half-way", 1000, {"--animation", "@/picture.png"}, "@/picture.png"},
        {"the hashes at their first byte", 0, {"--hash"}, "standard output", true},
        {"the animation's spool half-way", 1000, {"--animation", "-"}, "standard output: its temporary copy in @"},
    };
    for (const Limited& c : cases) {
        SCOPED_TRACE(c.what);
        support::ScratchFolder io;
        support::ScratchFolder folder;
        const auto at = [&](std::string text) {
            const std::size_t mark = text.find('@');
            return mark == std::string::npos ? text : text.replace(mark, 1, folder.path());
        };
        std::vector<std::string> arguments = {"fountain_plot", "--frames", "200", "--step", "0.01"};
        for (const std::string& option : c.options) {
            arguments.push_back(at(option));
        }
        const std::string older = folder.path() + "/picture.png";
        std::ofstream(older) << "older picture";
        ErrorPipe err;
        ChildSetup setup;
        setup.fileSizeLimit = c.limit;
        setup.errFd = err.writeEnd();
        setup.outPath = c.toStandardOutput ? folder.path() + "/hashes" : "/dev/null";
        setup.tmpdir = folder.path();
        const ToolRun run = runToolWith(tool, arguments, io.path(), setup);
        ASSERT_EQ(run.setupFailure, "");
        EXPECT_EQ(run.signal, 0) << strsignal(run.signal);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(err.text(),
                  "fountain-capture: cannot write " + at(c.shown) +
                      ": file too large (the process's file size limit, ulimit -f, is reached)\n");
        std::vector<std::string> left = {"picture.png"};
        if (c.toStandardOutput) {
            left.insert(left.begin(), "hashes");
        }
        EXPECT_EQ(folder.entries(), left);
        EXPECT_EQ(fileText(older), "older picture");
    }
}

// Outputs are put in place together: when the rename of one fails (its name
// is a mount point, which nothing can be renamed over), whichever of the two
// it is, the other keeps its older file, or is not made where it was new.
TEST(CaptureOutput, AFailedRenameChangesNoOutput) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to bind-mount a file in a mount namespace";
    }
    for (const bool pngFails : {false, true}) {
        for (const bool older : {true, false}) {
            SCOPED_TRACE(std::string(pngFails ? "the PNG's rename fails" : "the animation's rename fails") +
                         (older ? ", the other's older file there" : ", the other's name new"));
            support::ScratchFolder io;
            support::ScratchFolder folder;
            const std::string png = folder.path() + "/picture.png";
            const std::string animation = folder.path() + "/run.webp";
            const std::string failing = pngFails ? png : animation;
            const std::string other = pngFails ? animation : png;
            std::ofstream(failing) << "older, and a mount point";
            if (older) {
                std::ofstream(other) << "older output";
            }
            const std::vector<std::string> before = folder.entries();
            ChildSetup setup;
            setup.bindOver = failing;
            const ToolRun run = runToolWith(
                tool, {"fountain_plot", "--frames", "3", "--step", "0.01", "--png", png, "--animation", animation},
                io.path(), setup);
            if (!run.setupFailure.empty()) {
                GTEST_SKIP() << "cannot bind-mount here: " << run.setupFailure;
            }
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(
                run.err,
                "fountain-capture: cannot write " + failing + ": cannot rename into place: Device or resource busy\n");
            EXPECT_EQ(folder.entries(), before);
            EXPECT_EQ(fileText(failing), "older, and a mount point");
            if (older) {
                EXPECT_EQ(fileText(other), "older output");
            }
        }
    }
}

// A stack limit far below the usual (ulimit -s 24) is no crash: the tool
// keeps large buffers off the stack, and the run and its workers get stacks
// of their own size. (At 16 kB the dynamic loader itself now and then
// overflows it, before the tool's first instruction.)
TEST(CaptureOutput, SmallStackIsEnough) {
#if CAPTURE_TOOL_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime takes more stack than 24 kB";
#endif
    support::ScratchFolder io;
    support::ScratchFolder folder;
    ChildSetup setup;
    setup.stackLimit = 24 * 1024;
    const ToolRun run =
        runToolWith(tool,
                    {"fountain_a", "--frames", "50", "--step", "0.01", "--png", folder.path() + "/picture.png",
                     "--animation", folder.path() + "/run.webp", "--workers", "2"},
                    io.path(), setup);
    ASSERT_EQ(run.setupFailure, "");
    EXPECT_EQ(run.signal, 0) << strsignal(run.signal);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(isPicture(fileText(folder.path() + "/picture.png"), io.path()));
    EXPECT_EQ(fileText(folder.path() + "/run.webp").rfind("RIFF", 0), 0u);
}

// A user id that no process has: the limit of a user's processes counts all
// of that user's, so a test that sets it needs a user of its own.
int unusedUserId() {
    std::vector<bool> taken(1000);
    constexpr int first = 61000;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Uid:", 0) == 0) {
                std::istringstream ids(line.substr(4));
                for (int id = 0; ids >> id;) {
                    if (id >= first && id < first + 1000) {
                        taken[static_cast<std::size_t>(id - first)] = true;
                    }
                }
                break;
            }
        }
    }
    for (int i = 0; i < 1000; ++i) {
        if (!taken[static_cast<std::size_t>(i)]) {
            return first + i;
        }
    }
    return -1;
}

// With few processes left to the user (ulimit -u 4: the tool's main thread,
// the run's and two more, one of them for a sanitizer's runtime where there
// is one),
// the default workers are those that start, said nothing of; workers asked
// for by number that cannot all start end the run before it starts, naming
// the limit.
TEST(CaptureOutput, WorkersUnderTheProcessLimit) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the tool as a user of the test's own under a limit of processes";
    }
    struct Asked {
        const char* what;
        std::vector<std::string> workers;
        int status;
    };
    const std::vector<Asked> cases = {
        {"the default number", {}, 0},
        {"--workers 1", {"--workers", "1"}, 0},
        {"--workers 8", {"--workers", "8"}, 1},
    };
    const int user = unusedUserId();
    ASSERT_GE(user, 0);
    for (const Asked& c : cases) {
        SCOPED_TRACE(c.what);
        support::ScratchFolder io;
        support::ScratchFolder folder;
        ASSERT_EQ(chmod(io.path().c_str(), 0777), 0);
        ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
        const std::string toolCopy = copyForAnotherUser(io.path());
        ASSERT_NE(toolCopy, "");
        std::vector<std::string> arguments = {
            "fountain_a", "--frames", "20", "--step", "0.01", "--animation", folder.path() + "/run.webp"};
        arguments.insert(arguments.end(), c.workers.begin(), c.workers.end());
        ChildSetup setup;
        setup.userId = user;
        setup.processLimit = 4;
        const ToolRun run = runToolWith(toolCopy, arguments, io.path(), setup);
        ASSERT_EQ(run.setupFailure, "");
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(fileText(folder.path() + "/run.webp").rfind("RIFF", 0), 0u);
        } else {
            EXPECT_EQ(run.err.rfind("fountain-capture: cannot make the animation " + folder.path() +
                                        "/run.webp: cannot start worker thread ",
                                    0),
                      0u)
                << run.err;
            EXPECT_NE(run.err.find("ulimit -u"), std::string::npos) << run.err;
            EXPECT_EQ(folder.entries(), std::vector<std::string>{});
        }
    }
}

// A standard stream the tool was started without gets /dev/null, so that
// no file it opens takes its number; an output asked for on it is refused
// as on a closed stream, before the run (status 2), whatever else the
// command line asks for, and a run that needs none of them runs.
TEST(CaptureOutput, ClosedStandardStreamsAreRefusedWhateverElseIsAsked) {
    struct Closed {
        const char* what;
        int fd;
        std::vector<std::string> options;  // "@" stands for the folder
        int status;
        std::string said;  // a part of standard error (when it is open)
    };
    const std::vector<Closed> cases = {
        {"hashes", 1, {"--hash"}, 2, "cannot write standard output: Bad file descriptor\n"},
        {"hashes and an animation",
         1,
         {"--hash", "--animation", "@/run.webp"},
         2,
         "cannot write standard output: Bad file descriptor\n"},
        {"hashes, a PNG and an animation",
         1,
         {"--hash", "--png", "@/p.png", "--animation", "@/run.webp"},
         2,
         "cannot write standard output: Bad file descriptor\n"},
        {"the PNG to -",
         1,
         {"--animation", "@/run.webp", "--png", "-"},
         2,
         "cannot write standard output: Bad file descriptor\n"},
        {"the animation to /dev/stdout",
         1,
         {"--png", "@/p.png", "--animation", "/dev/stdout"},
         2,
         "cannot write /dev/stdout: standard output is closed\n"},
        {"the PNG to /dev/stdin",
         0,
         {"--animation", "@/run.webp", "--png", "/dev/stdin"},
         2,
         "cannot write /dev/stdin: standard input is closed\n"},
        {"the PNG to /dev/fd/2", 2, {"--animation", "@/run.webp", "--png", "/dev/fd/2"}, 2, ""},
        {"a bad option", 2, {"--animation", "@/run.webp", "--frames", "x"}, 2, ""},
        {"files only, standard output closed", 1, {"--png", "@/p.png", "--animation", "@/run.webp"}, 0, ""},
        {"files only, standard input closed", 0, {"--png", "@/p.png", "--animation", "@/run.webp"}, 0, ""},
        {"files only, standard error closed", 2, {"--png", "@/p.png", "--animation", "@/run.webp"}, 0, ""},
    };
    for (const Closed& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", descriptor " + std::to_string(c.fd) + " closed");
        support::ScratchFolder io;
        support::ScratchFolder folder;
        std::vector<std::string> arguments = {"fountain_plot", "--frames", "5", "--step", "0.01"};
        for (std::string option : c.options) {
            if (option[0] == '@') {
                option.replace(0, 1, folder.path());
            }
            arguments.push_back(option);
        }
        ChildSetup setup;
        setup.closeIn = c.fd == 0;
        setup.closeOut = c.fd == 1;
        setup.closeErr = c.fd == 2;
        const ToolRun run = runToolWith(tool, arguments, io.path(), setup);
        ASSERT_EQ(run.setupFailure, "");
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.said.empty()) {
            EXPECT_EQ(run.err, "") << (c.fd == 2 ? "written where standard error was, though it was closed" : "");
        } else {
            EXPECT_EQ(run.err.rfind("fountain-capture: " + c.said, 0), 0u) << run.err;
        }
        if (c.status == 0) {
            EXPECT_TRUE(isPicture(fileText(folder.path() + "/p.png"), io.path()));
            EXPECT_EQ(fileText(folder.path() + "/run.webp").rfind("RIFF", 0), 0u);
            EXPECT_EQ(folder.entries(), (std::vector<std::string>{"p.png", "run.webp"}));
        } else {
            EXPECT_EQ(folder.entries(), std::vector<std::string>{});
        }
    }
}

// A usage that cannot be written (a full device, a closed standard output)
// is a failed write: status 1 and the cause.
TEST(CaptureOutput, HelpThatCannotBeWrittenFails) {
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "standard output closed" : "standard output /dev/full");
        support::ScratchFolder io;
        ChildSetup setup;
        setup.outPath = "/dev/full";
        setup.closeOut = closed;
        const ToolRun run = runToolWith(tool, {"--help"}, io.path(), setup);
        ASSERT_EQ(run.setupFailure, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  std::string("fountain-capture: cannot write the usage to standard output: ") +
                      (closed ? "Bad file descriptor" : "No space left on device") + "\n");
    }
}

}  // namespace
