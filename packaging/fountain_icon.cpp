// fountain-icon: makes a program's square icon from its picture at build time.
//   fountain-icon PICTURE.png SIZE ICON.png
// Takes the central square of the picture (its full height for a landscape
// picture) and scales it down to SIZE x SIZE by area averaging in linear
// light, so that single lit pixels on black fade in proportion instead of
// vanishing or turning to noise. Writes an 8-bit RGB PNG.
#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return fail("usage: fountain-icon PICTURE.png SIZE ICON.png");
    }
    char* end = nullptr;
    errno = 0;
    const long size = std::strtol(argv[2], &end, 10);
    if (errno != 0 || end == argv[2] || *end != '\0' || size < 1 || size > 4096) {
        return fail(std::string("size must be a whole number from 1 to 4096, not '") + argv[2] + "'");
    }

    png_image picture{};
    picture.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&picture, argv[1])) {
        return fail(std::string("cannot read ") + argv[1] + ": " + picture.message);
    }
    picture.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(picture));
    if (!png_image_finish_read(&picture, nullptr, pixels.data(), 0, nullptr)) {
        return fail(std::string("cannot read ") + argv[1] + ": " + picture.message);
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
