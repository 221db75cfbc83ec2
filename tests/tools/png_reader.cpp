// PNG reading through libpng's whole-image interface.
#include "png_reader.h"

#include <png.h>

#include <cstring>

ReadPicture readPng(const std::string& path) {
    ReadPicture picture;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb8 = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return picture;
    }
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = (PackedColor{bytes[3 * i]} << 16) | (PackedColor{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
    }
    picture.ok = true;
    return picture;
}
