// The picture made smaller for a small window: the divisor each size gets,
// and the brightest pixel of each square, in its own colour, where the
// picture's edge cuts the squares too.
#include "picture_shrink.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PictureShrink, DivisorIsTheSmallestAtWhichThePictureFits) {
    struct Case {
        int width, height, divisor;
    };
    const Case cases[] = {
        {640, 480, 1},   {2000, 1500, 1}, {639, 480, 2},  {640, 479, 2},  {320, 240, 2}, {319, 240, 3},
        {214, 160, 3},   {213, 160, 4},   {200, 150, 4},  {160, 120, 4},  {159, 400, 5}, {2000, 100, 5},
        {1, 1, 640},     {1, 480, 640},   {640, 1, 480},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(x11::shrinkDivisorFor(c.width, c.height), c.divisor) << c.width << "x" << c.height;
        const int d = x11::shrinkDivisorFor(c.width, c.height);
        EXPECT_LE(x11::shrunkWidth(d), c.width);
        EXPECT_LE(x11::shrunkHeight(d), c.height);
    }
    EXPECT_EQ(x11::shrunkWidth(3), 214);  // the last square two columns wide
    EXPECT_EQ(x11::shrunkHeight(3), 160);
}

class Shrink : public testing::Test {
protected:
    std::vector<PackedColor> page = std::vector<PackedColor>(screenWidth * screenHeight, 0);
    void set(int u, int v, PackedColor c) { page[static_cast<size_t>(v) * screenWidth + u] = c; }
    std::vector<PackedColor> row(int divisor, int r) {
        std::vector<PackedColor> out(static_cast<size_t>(x11::shrunkWidth(divisor)), 0xDEADBEEF);
        x11::shrinkRow(page.data(), divisor, r, out.data());
        return out;
    }
};

TEST_F(Shrink, KeepsASingleLitPixelInItsOwnColour) {
    set(5, 6, 0x00102030);  // square (1, 1) at divisor 4
    const std::vector<PackedColor> r1 = row(4, 1);
    EXPECT_EQ(r1[1], 0x00102030u);
    EXPECT_EQ(r1[0], 0u);
    EXPECT_EQ(r1[2], 0u);
    for (const PackedColor c : row(4, 0)) {
        EXPECT_EQ(c, 0u);
    }
}

TEST_F(Shrink, TakesTheBrightestByTheSumOfItsChannelsAndTheFirstOfEquals) {
    // Brighter in sum though not in every channel.
    set(0, 0, 0x00FF0000);
    set(1, 0, 0x00606060);
    EXPECT_EQ(row(2, 0)[0], 0x00606060u);
    // Equals: the first row by row wins.
    set(2, 1, 0x00000300);
    set(3, 0, 0x00030000);
    EXPECT_EQ(row(2, 0)[1], 0x00030000u);
}

TEST_F(Shrink, SquaresCutByThePicturesEdgeSeeOnlyThePicture) {
    // At divisor 3, 640 = 3 * 213 + 1: the last square of a row is column
    // 639 alone, and the last row of squares is rows 477 to 479.
    set(639, 479, 0x00ABCDEF);
    set(638, 479, 0x00FFFFFF);
    EXPECT_EQ(x11::shrunkWidth(3), 214);
    const std::vector<PackedColor> last = row(3, 159);
    EXPECT_EQ(last[213], 0x00ABCDEFu);
    EXPECT_EQ(last[212], 0x00FFFFFFu);
    // Nothing beyond the row's pixels is written.
    std::vector<PackedColor> out(215, 0xDEADBEEF);
    x11::shrinkRow(page.data(), 3, 159, out.data());
    EXPECT_EQ(out[214], 0xDEADBEEFu);
}

}  // namespace
