// Output files named on the capture tool's command line. A regular file (or a
// new name) is written to a temporary beside it and renamed into place, so it
// appears complete or not at all; a symbolic link is followed and its target
// replaced, the link staying a link; an existing file that is not a regular
// one (a device, a FIFO, a terminal) is opened and written in place, never
// replaced; "-" is standard output. Every failure names its cause.
//
// An output opened for patching (its first bytes rewritten at the end) that
// is standard output or a file written in place, which may well not seek (a
// pipe, a FIFO, a device), is spooled: written to an anonymous temporary in
// TMPDIR (or /tmp), which nothing can leave behind, and copied to its
// destination by finish(), by the rules above.
//
// While a temporary exists, a handler of every signal whose default action
// ends the process (SIGKILL aside: SIGINT, SIGTERM, SIGHUP, SIGPIPE, the
// faults such as SIGSEGV and SIGBUS, SIGIO, SIGPWR, the real-time signals and
// the rest) removes it and then lets the signal end the process as it would
// have. Signals found ignored, or with a handler of someone else's, are left
// so. Nothing can remove it after SIGKILL, or a crash that overflows the
// stack.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace capture {

// Checks before a run that `path` can be written: "-" with standard output
// open, an existing non-folder file that is writable, or a name whose folder
// takes a new file and lets the file be replaced (another user's, in a folder
// with the sticky bit, is not). Blocks on nothing and leaves nothing behind.
// Returns "cannot write PATH: <cause>", or "" when it can be written. When given,
// `toStandardOutput` says whether `path` writes to standard output: "-", or a
// name of the very file (pipe, terminal, regular file) it is open on.
std::string checkOutput(const std::string& path, bool* toStandardOutput = nullptr);

// Whether `a` and `b` lead to the same file, however each is spelled (links
// followed, "./" and the like); false where either cannot be written.
bool sameDestination(const std::string& a, const std::string& b);

// One output being written. Not copyable; the destructor abandons an
// unfinished output.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // How an output is written: in order only, or with patch() as well.
    enum class Access { sequential, patchable };

    // Opens `path` for writing (a FIFO's open waits for its reader; a spooled
    // output's destination is opened by finish()). Returns "" or
    // "cannot write PATH: <cause>"; on failure nothing is left.
    std::string open(const std::string& path, Access access = Access::sequential);

    // Appends `size` bytes. Returns false from the first failed write on;
    // the cause is kept for finish().
    bool write(const void* data, std::size_t size);

    // Rewrites `size` bytes at `offset`, all of them written before (a
    // patchable output only). Returns false as write() does.
    bool patch(unsigned long long offset, const void* data, std::size_t size);

    // "cannot write PATH: <cause>" of the first failed write, or "".
    std::string failure() const;

    // Whether the bytes go to standard output (directly or spooled).
    bool toStandardOutput() const { return toStandardOutput_; }

    // Writes out what is buffered and ends the output: a temporary is synced,
    // closed and renamed over the final name. Returns "" or
    // "cannot write PATH: <cause>" of the first failure; on failure a
    // temporary is removed. The same as complete() then deliver().
    std::string finish();

    // Does all of finish() that leaves the destination as it was: writes out
    // what is buffered, and syncs and closes a temporary. Returns "" or the
    // cause, as finish(), the output abandoned on failure. Writes and
    // patches end here.
    std::string complete();

    // After complete(): makes the output what its destination holds (a
    // temporary renamed over the final name, a spool copied there). Returns
    // "" or the cause, as finish().
    std::string deliver();

    // Ends the output unfinished: a temporary is removed, and what was
    // written in place stays as written.
    void abandon();

    // The name failures are reported under: the path as given, or
    // "standard output".
    const std::string& name() const { return shownName_; }

private:
    friend std::string finishTogether(const std::vector<OutputFile*>& outputs);
    // Renames the completed temporaries `outputs` into place, all or none.
    // Returns "" or the first failure.
    static std::string renameTogether(const std::vector<OutputFile*>& outputs);
    enum class Kind { closed, standardOutput, inPlace, temporary, spooled };
    enum class Use { trial, sequential, patchable };

    friend std::string checkOutput(const std::string& path, bool* toStandardOutput);
    std::string start(const std::string& path, Use use);
    std::string startSpool();
    bool flushBuffer();
    std::string copySpool();
    std::string describe(const char* what, int error) const;

    Kind kind_ = Kind::closed;
    bool toStandardOutput_ = false;
    std::string shownName_;    // the path as given, or "standard output"
    std::string path_;         // as given (spooled only: its destination)
    std::string spoolFolder_;  // where the spool lies, for failures (spooled only)
    int fd_ = -1;
    int folder_ = -1;        // the final name's folder (temporary only)
    std::string finalName_;  // in folder_ (temporary only)
    std::string temporaryName_;
    int slot_ = -1;  // its entry in the signal handler's list
    std::vector<char> buffer_;
    std::size_t bufferSize_ = 0;  // written out when it would grow past this
    int writeError_ = 0;          // errno of the first failed write
    bool completed_ = false;      // complete() succeeded: only deliver() or abandon() follow
};

// Finishes `outputs` (open, none of them the same) so that a failure leaves
// each destination as it was where it can: every one is completed first, and
// only when all are are they delivered, those that are copied (spools, which
// may still fail) before those renamed into place, which are renamed all or
// none: a rename that fails puts back the older files of those renamed
// before it. Returns "" or the first failure, every output not yet delivered
// then abandoned.
std::string finishTogether(const std::vector<OutputFile*>& outputs);

}  // namespace capture
