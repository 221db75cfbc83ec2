// PNG output through libpng, whose bytes go to an output file. A failed
// write stops the encoder at once; the output file keeps its cause.
#include "png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace capture {

namespace {

struct Encoding {
    OutputFile* out;
    bool writeFailed = false;
    char message[200] = "";  // libpng's own complaint
};

void onPngError(png_structp png, png_const_charp message) {
    auto* encoding = static_cast<Encoding*>(png_get_error_ptr(png));
    std::snprintf(encoding->message, sizeof encoding->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void onPngWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* encoding = static_cast<Encoding*>(png_get_io_ptr(png));
    if (!encoding->out->write(data, size)) {
        encoding->writeFailed = true;
        png_error(png, "write failed");
    }
}

void onPngFlush(png_structp) {}

// Encodes the page into the encoding's output; false when libpng gave up
// (the cause in the encoding).
bool encode(Encoding& encoding, const PackedColor* page) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoding, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(encoding.message, sizeof encoding.message, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(encoding.message, sizeof encoding.message, "libpng could not start");
        return false;
    }
    // Everything setjmp may return to is set up before it, so no local
    // changes between the setjmp and a longjmp.
    std::vector<png_byte> row(static_cast<std::size_t>(screenWidth) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &encoding, onPngWrite, onPngFlush);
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
    return true;
}

}  // namespace

std::string encodePng(OutputFile& out, const PackedColor* page) {
    Encoding encoding{&out};
    if (encode(encoding, page)) {
        return "";
    }
    // A failed write is the output file's to name.
    const std::string failure =
        encoding.writeFailed ? out.failure() : "cannot write " + out.name() + ": libpng: " + encoding.message;
    out.abandon();
    return failure;
}

std::string writePng(OutputFile& out, const PackedColor* page) {
    const std::string failure = encodePng(out, page);
    return failure.empty() ? out.finish() : failure;
}

std::string writePng(const std::string& path, const PackedColor* page) {
    OutputFile out;
    const std::string problem = out.open(path);
    return problem.empty() ? writePng(out, page) : problem;
}

}  // namespace capture
