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

}  // namespace support
