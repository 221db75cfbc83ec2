// PNG output through libpng. The file is written beside its final name and
// renamed into place, so a reader never sees half a picture and a failure
// leaves nothing behind.
#include "png_file.h"

#include <png.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace capture {

namespace {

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

// A new, empty file beside `path`, open for writing; its name in `name`.
int makeTemporary(const std::string& path, std::string& name) {
    std::string pattern = folderOf(path) + "/." + baseOf(path) + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    name = buffer.data();
    return fd;
}

std::string describe(const std::string& path, const char* what, int error) {
    return "cannot write " + path + ": " + what + (error != 0 ? std::string(": ") + std::strerror(error) : "");
}

struct PngFailure {
    char message[200] = "";
};

void onPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Encodes the page into `file`; returns "" or libpng's complaint.
std::string encode(std::FILE* file, const PackedColor* page) {
    PngFailure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (png == nullptr) {
        return "libpng could not start";
    }
    png_infop info = png_create_info_struct(png);
    // Everything setjmp may return to is set up before it, so no local
    // changes between the setjmp and a longjmp.
    std::vector<png_byte> row(static_cast<std::size_t>(screenWidth) * 3);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return info == nullptr ? "libpng could not start" : failure.message;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, screenWidth, screenHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < screenHeight; ++y) {
        const PackedColor* pixels = page + static_cast<std::size_t>(y) * screenWidth;
        for (int x = 0; x < screenWidth; ++x) {
            row[3 * x + 0] = static_cast<png_byte>((pixels[x] >> 16) & 0xFFu);
            row[3 * x + 1] = static_cast<png_byte>((pixels[x] >> 8) & 0xFFu);
            row[3 * x + 2] = static_cast<png_byte>(pixels[x] & 0xFFu);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return "";
}

// The cause when `path` cannot name a picture file at all, or "". Whether its
// folder takes a file shows only when the temporary file is made there.
std::string nameProblem(const std::string& path) {
    if (path.empty() || path.back() == '/') {
        return describe(path, "not a file name", 0);
    }
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return describe(path, "it is a folder", 0);
    }
    return "";
}

// Checks the name and makes the temporary file beside it, open as fd; "" or
// what is wrong with the path.
std::string openTemporary(const std::string& path, std::string& temporary, int& fd) {
    const std::string problem = nameProblem(path);
    if (!problem.empty()) {
        return problem;
    }
    fd = makeTemporary(path, temporary);
    if (fd < 0) {
        return describe(path, "cannot create a file in its folder", errno);
    }
    return "";
}

}  // namespace

std::string checkWritable(const std::string& path) {
    std::string temporary;
    int fd = -1;
    const std::string problem = openTemporary(path, temporary, fd);
    if (!problem.empty()) {
        return problem;
    }
    close(fd);
    unlink(temporary.c_str());
    return "";
}

std::string writePng(const std::string& path, const PackedColor* page) {
    std::string temporary;
    int fd = -1;
    const std::string problem = openTemporary(path, temporary, fd);
    if (!problem.empty()) {
        return problem;
    }
    // mkstemp makes the file private; a picture is as readable as any new file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return describe(path, "cannot open", error);
    }
    std::string failure = encode(file, page);
    if (!failure.empty()) {
        failure = describe(path, ("libpng: " + failure).c_str(), 0);
    }
    errno = 0;
    if (std::fflush(file) != 0 && failure.empty()) {
        failure = describe(path, "cannot write", errno);
    }
    if (std::fclose(file) != 0 && failure.empty()) {
        failure = describe(path, "cannot close", errno);
    }
    if (failure.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = describe(path, "cannot rename into place", errno);
    }
    if (!failure.empty()) {
        unlink(temporary.c_str());
    }
    return failure;
}

}  // namespace capture
