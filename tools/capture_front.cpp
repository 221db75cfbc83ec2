// fountain-capture: checks the program's name and hands the whole command
// line to that program's capture executable, which lies in a fixed folder
// beside this one. The four programs cannot share one executable, as each
// defines the same main procedure and particle store.
#include "capture_options.h"
#include "standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The driver finds the streams as they were given and takes them itself.
    capture::takeStandardStreams(true);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        const std::string usage = capture::usageText();
        // A closed standard output takes no usage, whatever stands in for it.
        const bool closed = capture::standardStreamWasClosed(STDOUT_FILENO);
        if (closed || std::fputs(usage.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "fountain-capture: cannot write the usage to standard output: %s\n",
                         std::strerror(closed ? EBADF : errno));
            return 1;
        }
        return 0;
    }
    if (argc < 2 || !capture::isProgramName(argv[1])) {
        // The parser words the cause; the rest of the line is the driver's to judge.
        capture::reportUsageError(capture::parseArguments(argc, argv).error);
        return 2;
    }
    const std::string program = argv[1];

    // On the heap: the stack may be small (ulimit -s).
    std::vector<char> self(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) {
        std::fprintf(stderr, "fountain-capture: cannot find its own executable: %s\n", std::strerror(errno));
        return 1;
    }
    std::string folder(self.data(), static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    const std::string driver = folder + FOUNTAIN_CAPTURE_DRIVER_FOLDER + "/" + program;

    std::vector<char*> arguments(argv, argv + argc);
    arguments[0] = const_cast<char*>(driver.c_str());
    arguments.push_back(nullptr);
    execv(driver.c_str(), arguments.data());
    std::fprintf(stderr, "fountain-capture: cannot run %s: %s\n", driver.c_str(), std::strerror(errno));
    return 1;
}
