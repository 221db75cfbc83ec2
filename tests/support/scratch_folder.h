// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.
#pragma once

#include <string>
#include <vector>

namespace support {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    // The names of the entries in the folder, sorted (not "." or "..").
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

// Whether `path` names a socket (as a compositor's is once it listens).
bool isSocket(const std::string& path);

// Copies the file `from` to `to`, readable and executable by every user;
// false when it cannot. A test that runs a program of the build as another
// user runs such a copy: the build may sit in a folder that only its owner
// can enter, as root's home is.
bool copyProgram(const std::string& from, const std::string& to);

}  // namespace support
