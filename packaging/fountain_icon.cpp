// fountain-icon: makes a program's square icon from its picture at build time.
//   fountain-icon PICTURE.png SIZE ICON.png
// Takes the central square of the picture (its full height for a landscape
// picture) and scales it down to SIZE x SIZE by area averaging in linear
// light, so that single lit pixels on black fade in proportion instead of
// vanishing or turning to noise. Writes an 8-bit RGB PNG.
//   fountain-icon --window-icon ICON.png SOURCE.cpp
// Writes the C++ source of the window icon a program carries (the X11
// platform's programWindowIcon, window_icon.h): ICON.png's pixels as opaque
// 0xAARRGGBB words, so the program shows its icon without reading a file.
#include <png.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One source cell's share of one output cell, along one axis.
struct Share {
    int source;
    double weight;
};

// For each of `outputs` cells over `inputs` source cells, the source cells it
// covers and the fraction of it each covers; the fractions add up to 1.
std::vector<std::vector<Share>> areaShares(int inputs, int outputs) {
    std::vector<std::vector<Share>> shares(outputs);
    const double ratio = static_cast<double>(inputs) / outputs;
    for (int o = 0; o < outputs; ++o) {
        const double begin = o * ratio;
        const double end = (o + 1) * ratio;
        for (int i = static_cast<int>(std::floor(begin)); i < inputs && i < end; ++i) {
            const double overlap = std::fmin(end, i + 1.0) - std::fmax(begin, static_cast<double>(i));
            if (overlap > 0) {
                shares[o].push_back({i, overlap / ratio});
            }
        }
    }
    return shares;
}

double toLinear(png_byte value) {
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

png_byte toSrgb(double linear) {
    const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<png_byte>(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0));
}

int fail(const std::string& cause) {
    std::fprintf(stderr, "fountain-icon: %s\n", cause.c_str());
    return 1;
}

// Reads a PNG as 8-bit RGB; returns "" or the cause of the failure.
std::string readRgb(const char* path, png_image& picture, std::vector<png_byte>& pixels) {
    picture = png_image{};
    picture.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&picture, path)) {
        return std::string("cannot read ") + path + ": " + picture.message;
    }
    picture.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(picture));
    if (!png_image_finish_read(&picture, nullptr, pixels.data(), 0, nullptr)) {
        return std::string("cannot read ") + path + ": " + picture.message;
    }
    return "";
}

int writeWindowIcon(const char* iconPath, const char* sourcePath) {
    png_image icon{};
    std::vector<png_byte> pixels;
    const std::string failure = readRgb(iconPath, icon, pixels);
    if (!failure.empty()) {
        return fail(failure);
    }
    std::FILE* out = std::fopen(sourcePath, "w");
    if (out == nullptr) {
        return fail(std::string("cannot write ") + sourcePath + ": " + std::strerror(errno));
    }
    std::fprintf(out,
                 "// The window's icon, made at build time by fountain-icon from %s.\n"
                 "#include \"window_icon.h\"\n\n"
                 "namespace x11 {\n\nnamespace {\n\nconst std::uint32_t pixels[] = {",
                 iconPath);
    const std::size_t count = static_cast<std::size_t>(icon.width) * icon.height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t argb = 0xFF000000u | static_cast<std::uint32_t>(pixels[i * 3]) << 16 |
                                   static_cast<std::uint32_t>(pixels[i * 3 + 1]) << 8 | pixels[i * 3 + 2];
        std::fprintf(out, "%s0x%08" PRIX32 ",", i % 8 == 0 ? "\n    " : " ", argb);
    }
    std::fprintf(out,
                 "\n};\n\n}  // namespace\n\n"
                 "const WindowIcon programWindowIcon{%u, %u, pixels};\n\n}  // namespace x11\n",
                 icon.width, icon.height);
    const bool written = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written) {
        return fail(std::string("cannot write ") + sourcePath + ": " + std::strerror(errno));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--window-icon") {
        return writeWindowIcon(argv[2], argv[3]);
    }
    if (argc != 4) {
        return fail("usage: fountain-icon PICTURE.png SIZE ICON.png, or fountain-icon --window-icon ICON.png SOURCE.cpp");
    }
    char* end = nullptr;
    errno = 0;
    const long size = std::strtol(argv[2], &end, 10);
    if (errno != 0 || end == argv[2] || *end != '\0' || size < 1 || size > 4096) {
        return fail(std::string("size must be a whole number from 1 to 4096, not '") + argv[2] + "'");
    }

    png_image picture{};
    std::vector<png_byte> pixels;
    const std::string failure = readRgb(argv[1], picture, pixels);
    if (!failure.empty()) {
        return fail(failure);
    }

    const int width = static_cast<int>(picture.width);
    const int height = static_cast<int>(picture.height);
    const int side = width < height ? width : height;
    if (size > side) {
        return fail("the picture is smaller than the icon");
    }
    const int left = (width - side) / 2;
    const int top = (height - side) / 2;
    const int out = static_cast<int>(size);
    const std::vector<std::vector<Share>> shares = areaShares(side, out);

    // Rows first: each source row of the square to `out` columns.
    std::vector<double> rows(static_cast<std::size_t>(side) * out * 3, 0.0);
    for (int y = 0; y < side; ++y) {
        const png_byte* source = &pixels[(static_cast<std::size_t>(top + y) * width + left) * 3];
        for (int x = 0; x < out; ++x) {
            for (const Share& share : shares[x]) {
                for (int c = 0; c < 3; ++c) {
                    rows[(static_cast<std::size_t>(y) * out + x) * 3 + c] +=
                        share.weight * toLinear(source[share.source * 3 + c]);
                }
            }
        }
    }
    std::vector<png_byte> icon(static_cast<std::size_t>(out) * out * 3);
    for (int y = 0; y < out; ++y) {
        for (int x = 0; x < out; ++x) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (const Share& share : shares[y]) {
                    sum += share.weight * rows[(static_cast<std::size_t>(share.source) * out + x) * 3 + c];
                }
                icon[(static_cast<std::size_t>(y) * out + x) * 3 + c] = toSrgb(sum);
            }
        }
    }

    png_image written{};
    written.version = PNG_IMAGE_VERSION;
    written.width = static_cast<png_uint_32>(out);
    written.height = static_cast<png_uint_32>(out);
    written.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&written, argv[3], 0, icon.data(), 0, nullptr)) {
        return fail(std::string("cannot write ") + argv[3] + ": " + written.message);
    }
    return 0;
}
