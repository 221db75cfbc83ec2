// The picture's placement on targets of every size and the drawing of its
// rows there, which every display backend shares.
#include "picture_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The target column that column x of a target shows of the picture, by the
// placement's column ends; -1 outside the picture.
int pictureColumnOf(const display::Placement& p, int x) {
    int start = p.left;
    for (int column = 0; column < screenWidth; ++column) {
        const int end = p.left + p.columnEnd[column];
        if (x >= start && x < end) {
            return column;
        }
        start = end;
    }
    return -1;
}

TEST(PictureScale, WholeScaleIsTheLargestThatFitsCentred) {
    struct Case {
        int width, height, scale, left, top;
    };
    for (const Case& c : {Case{640, 480, 1, 0, 0}, Case{1280, 960, 2, 0, 0}, Case{1300, 1000, 2, 10, 20},
                          Case{3840, 2160, 4, 640, 120}, Case{1000, 600, 1, 180, 60}, Case{600, 400, 1, -20, -40}}) {
        const display::Placement p = display::wholeScalePlacement(c.width, c.height);
        EXPECT_EQ(p.columnEnd[0], c.scale) << c.width << "x" << c.height;
        EXPECT_EQ(p.columnEnd[screenWidth - 1], screenWidth * c.scale);
        EXPECT_EQ(p.rowEnd[screenHeight - 1], screenHeight * c.scale);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, c.top);
    }
}

TEST(PictureScale, FillingBlocksAreTheTwoWholeSizesAroundTheShare) {
    for (const auto& [width, height] : {std::pair{960, 720}, std::pair{800, 600}, std::pair{1600, 1200}}) {
        const display::Placement p = display::fillingPlacement(width, height);
        EXPECT_EQ(p.left, 0);
        EXPECT_EQ(p.top, 0);
        EXPECT_EQ(p.columnEnd[screenWidth - 1], width);
        EXPECT_EQ(p.rowEnd[screenHeight - 1], height);
        const int low = width / screenWidth;
        for (int column = 0; column < screenWidth; ++column) {
            const int block = p.columnEnd[column] - (column == 0 ? 0 : p.columnEnd[column - 1]);
            EXPECT_TRUE(block == low || block == low + 1) << width << ": column " << column << " is " << block;
        }
    }
}

// Each row drawn shows every picture pixel as its block, exactly, and leaves
// the target beyond the picture (and beyond the row's blocks) as it was.
TEST(PictureScale, RowsLandAsBlocksAndNothingElseChanges) {
    constexpr PackedColor untouched = 0xDEADBEu;
    std::vector<PackedColor> picture(static_cast<std::size_t>(screenWidth) * screenHeight);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<PackedColor>((i * 2654435761u) & 0xFFFFFFu);
    }
    for (const bool filling : {false, true}) {
        for (const auto& [width, height] : {std::pair{640, 480}, std::pair{960, 720}, std::pair{1300, 1000},
                                            std::pair{1920, 1500}, std::pair{600, 400}}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (filling ? " filled" : ""));
            const display::Placement p =
                filling ? display::fillingPlacement(width, height) : display::wholeScalePlacement(width, height);
            std::vector<PackedColor> target(static_cast<std::size_t>(width) * height, untouched);
            for (const int row : {0, 1, 239, 479}) {
                display::drawRow(p, row, picture.data() + row * screenWidth, target.data(),
                                 static_cast<std::size_t>(width));
            }
            for (int y = 0; y < height; ++y) {
                int row = -1;
                for (const int drawn : {0, 1, 239, 479}) {
                    if (y >= display::targetRowOf(p, drawn) && y < display::targetRowEndOf(p, drawn)) {
                        row = drawn;
                    }
                }
                for (int x = 0; x < width; ++x) {
                    const int column = pictureColumnOf(p, x);
                    const PackedColor expected =
                        row >= 0 && column >= 0 ? picture[row * screenWidth + column] : untouched;
                    ASSERT_EQ(target[static_cast<std::size_t>(y) * width + x], expected) << "at " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
