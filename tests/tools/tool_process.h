// Runs the capture tool as a child process, without a shell, and collects its
// exit status and what it printed.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;           // exit status, or -1 when the child did not exit normally
    int signal = 0;            // the signal that ended the child, or 0
    bool timedOut = false;     // killed at the deadline
    std::string setupFailure;  // why the child could not be set up as asked, or ""
    std::string out;
    std::string err;
    std::vector<std::string> tmpfsEntries;  // with ChildSetup::tmpfsAt: what the tmpfs held at the end, sorted
    long peakKilobytes = 0;                 // runToolWith: the child's peak resident memory (without a tmpfs)
};

// Runs `tool` with `arguments` (argv[1] on) and waits for it (killed after
// ten minutes, against a hang).
ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments);

// How the child of runToolWith is set up before the tool starts.
struct ChildSetup {
    std::string tmpfsAt;  // mount a tmpfs here, in a mount namespace of the child's own
    std::string tmpfsSize = "64k";
    std::string fillFile;   // then fill the file system with this file until it is full
    std::string outPath;    // standard output into this file, not read back ("": a file of `scratch`)
    std::string tmpdir;     // TMPDIR for the tool, when not ""
    int outFd = -1;         // or onto this descriptor, not read back
    bool closeOut = false;  // or closed
    int errFd = -1;         // standard error onto this descriptor, not read back
    bool closeErr = false;  // or closed
    bool closeIn = false;   // standard input closed
    bool ignoreSigpipe = false;
    long long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes, -1 for none
    long long addressSpaceLimit = -1;  // RLIMIT_AS in bytes, -1 for none
    long long stackLimit = -1;         // RLIMIT_STACK in bytes, -1 as the test's own
    long long processLimit = -1;       // RLIMIT_NPROC, -1 as the test's own (root is not held to it)
    std::string bindOver;              // bind-mount this file over itself, in a mount namespace of the child's own
    int userId = -1;                   // run as this user and group (from root), -1 as the test's own
    int deadlineSeconds = 300;         // killed after this long, against hangs
};

// Runs `tool` as runTool does, in a child set up as `setup` asks (forked, for
// the mount namespace and limits), its standard output and error into files
// of `scratch`. When the setup fails (no permission to mount, say),
// `setupFailure` says why and the tool never ran.
ToolRun runToolWith(const std::string& tool, const std::vector<std::string>& arguments, const std::string& scratch,
                    const ChildSetup& setup);
