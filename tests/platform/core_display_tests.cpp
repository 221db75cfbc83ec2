// The pages of the shared display core through the in-memory platform: their
// layout, page choice, clearing, row marks and the plotPixel effect.
#include "core_fixture.h"

#include <cmath>
#include <limits>

namespace {

using CoreDisplay = FreshPlatform;

TEST_F(CoreDisplay, OpenedPagesAreBlackRowsBackToBackWithPageZeroWorkAndVisible) {
    struct Case {
        int requested;
        int expected;
    };
    for (const Case c : {Case{-3, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}}) {
        SCOPED_TRACE(c.requested);
        memory::reset();
        EXPECT_EQ(screenPixels(), nullptr);
        EXPECT_EQ(openScreen(640, 480, 32, c.requested, 0, 0), 0);
        ASSERT_EQ(memory::pageCount(), c.expected);
        EXPECT_EQ(memory::workPage(), 0);
        EXPECT_EQ(memory::visiblePage(), 0);
        EXPECT_EQ(screenPixels(), memory::page(0));
        EXPECT_EQ(memory::page(c.expected), nullptr);
        for (int p = 0; p < c.expected; ++p) {
            ASSERT_NE(memory::page(p), nullptr);
            EXPECT_TRUE(litPixelIndices(memory::page(p)).empty());
        }
    }
    EXPECT_NE(memory::page(0), memory::page(1));

    // Pixel (u, v) is word 640 v + u; the last pixel of a row touches the
    // first of the next.
    plotPixel(nullptr, 639.0f, 3.0f, 0x00ABCDEFu, 4);
    plotPixel(nullptr, 0.0f, 4.0f, 0x00123456u, 4);
    plotPixel(nullptr, 639.0f, 479.0f, 0x00FFFFFFu, 4);
    const PackedColor* base = memory::page(0);
    EXPECT_EQ(base[640 * 3 + 639], 0x00ABCDEFu);
    EXPECT_EQ(base[640 * 4], 0x00123456u);
    EXPECT_EQ(base[640 * 480 - 1], 0x00FFFFFFu);
    EXPECT_EQ(litPixelIndices(base).size(), 3u);
}

TEST_F(CoreDisplay, OpeningAgainGivesFreshBlackPages) {
    openScreen(640, 480, 32, 2, 0, 0);
    setPages(1, 0);
    clearScreen();
    plotPixel(nullptr, 5.0f, 5.0f, 7u, 4);
    openScreen(640, 480, 32, 1, 0, 0);
    EXPECT_EQ(memory::pageCount(), 1);
    EXPECT_EQ(memory::workPage(), 0);
    EXPECT_EQ(memory::visiblePage(), 0);
    EXPECT_TRUE(litPixelIndices(memory::page(0)).empty());
    EXPECT_EQ(memory::page(1), nullptr);
}

TEST_F(CoreDisplay, SetPagesChoosesWorkAndVisiblePageAndIgnoresInvalidIndices) {
    openScreen(640, 480, 32, 2, 0, 0);
    memory::takeRowMarks();

    setPages(1, 0);  // the visible page stays: no mark
    EXPECT_EQ(memory::workPage(), 1);
    EXPECT_EQ(memory::visiblePage(), 0);
    EXPECT_FALSE(memory::wholePageMarked());
    EXPECT_EQ(screenPixels(), memory::page(1));

    setPages(0, 1);  // a new visible page reaches the window whole
    EXPECT_EQ(memory::workPage(), 0);
    EXPECT_EQ(memory::visiblePage(), 1);
    EXPECT_TRUE(memory::wholePageMarked());
    EXPECT_EQ(screenPixels(), memory::page(0));

    struct Case {
        int work, visible;
    };
    for (const Case c : {Case{-1, 0}, Case{2, 0}, Case{0, -1}, Case{0, 2}, Case{-1, -1}, Case{1, 7}}) {
        SCOPED_TRACE(testing::Message() << c.work << ", " << c.visible);
        memory::takeRowMarks();
        setPages(c.work, c.visible);
        EXPECT_EQ(memory::workPage(), 0);
        EXPECT_EQ(memory::visiblePage(), 1);
        EXPECT_FALSE(memory::wholePageMarked());
    }

    // One page: page 1 does not exist.
    memory::reset();
    openScreen(640, 480, 32, 0, 0, 0);
    setPages(0, 1);
    setPages(1, 0);
    EXPECT_EQ(memory::workPage(), 0);
    EXPECT_EQ(memory::visiblePage(), 0);

    // Before any screen is open nothing changes.
    memory::reset();
    setPages(1, 1);
    EXPECT_EQ(memory::workPage(), 0);
    EXPECT_EQ(memory::visiblePage(), 0);
}

TEST_F(CoreDisplay, ClearScreenClearsOnlyTheWorkPage) {
    openScreen(640, 480, 32, 2, 0, 0);
    for (int p = 0; p < 2; ++p) {
        setPages(p, 0);
        plotPixel(nullptr, 10.0f, 20.0f, 0x00FF0000u, 4);
        plotPixel(nullptr, 639.0f, 479.0f, 0x0000FF00u, 4);
    }
    setPages(1, 0);
    memory::takeRowMarks();
    clearScreen();
    EXPECT_TRUE(litPixelIndices(memory::page(1)).empty());
    EXPECT_EQ(litPixelIndices(memory::page(0)).size(), 2u);
    EXPECT_FALSE(memory::wholePageMarked());  // nothing visible changed

    setPages(0, 0);
    memory::takeRowMarks();
    clearScreen();
    EXPECT_TRUE(litPixelIndices(memory::page(0)).empty());
    EXPECT_TRUE(memory::wholePageMarked());  // the window must lose the old picture
}

// Where a plotted coordinate lands; `clipped` means nothing is drawn.
struct PlotCase {
    float x, y;
    int column, row;
    bool clipped;
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
// The largest float below one half: in single precision v + 0.5 rounds up to
// 1, but the exact sum truncates to 0.
const float justBelowHalf = std::nextafter(0.5f, 0.0f);

const PlotCase plotCases[] = {
    {2.5f, 7.0f, 3, 7, false},          {0.0f, 0.0f, 0, 0, false},       {-0.0f, -0.0f, 0, 0, false},
    {-0.4f, 1.0f, 0, 1, false},         {1.0f, -0.4f, 1, 0, false},      {justBelowHalf, -justBelowHalf, 0, 0, false},
    {1.5f, 2.49f, 2, 2, false},         {639.4f, 12.0f, 639, 12, false}, {12.0f, 479.4f, 12, 479, false},
    {-0.5f, 1.0f, 0, 0, true},          {1.0f, -0.5f, 0, 0, true},       {-1.0f, 1.0f, 0, 0, true},
    {639.5f, 12.0f, 0, 0, true},        {639.6f, 12.0f, 0, 0, true},     {12.0f, 479.5f, 0, 0, true},
    {nan, 12.0f, 0, 0, true},           {12.0f, nan, 0, 0, true},        {1e10f, 12.0f, 0, 0, true},
    {-1e10f, 12.0f, 0, 0, true},        {12.0f, 3e38f, 0, 0, true},      {12.0f, -3e38f, 0, 0, true},
    {4294967296.0f, 12.0f, 0, 0, true}, {inf, 12.0f, 0, 0, true},        {12.0f, -inf, 0, 0, true},
};

TEST_F(CoreDisplay, PlotPixelRoundsHalfAwayFromZeroAndClipsToTheScreen) {
    for (const PlotCase& c : plotCases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << ", y " << c.y);
        memory::reset();
        openScreen(640, 480, 32, 0, 0, 0);
        memory::takeRowMarks();
        plotPixel(nullptr, c.x, c.y, 0x00C0FFEEu, 4);
        const std::vector<int> lit = litPixelIndices(memory::page(0));
        if (c.clipped) {
            EXPECT_TRUE(lit.empty());
            EXPECT_TRUE(markedRows().empty());
        } else {
            EXPECT_EQ(lit, std::vector<int>{640 * c.row + c.column});
            EXPECT_EQ(memory::page(0)[640 * c.row + c.column], 0x00C0FFEEu);
            EXPECT_EQ(markedRows(), std::vector<int>{c.row});
        }
        EXPECT_FALSE(memory::wholePageMarked());
    }
}

TEST_F(CoreDisplay, PlotPixelMarksOnlyTheRowsItWritesOnTheVisiblePage) {
    openScreen(640, 480, 32, 2, 0, 0);
    memory::takeRowMarks();
    plotPixel(nullptr, 1.0f, 3.0f, 1u, 4);
    plotPixel(nullptr, 2.0f, 3.0f, 2u, 4);
    plotPixel(nullptr, 1.0f, 470.0f, 3u, 4);
    EXPECT_EQ(markedRows(), (std::vector<int>{3, 470}));
    EXPECT_FALSE(memory::wholePageMarked());

    // Writing the work page while page 0 is on show marks nothing.
    setPages(1, 0);
    memory::takeRowMarks();
    plotPixel(nullptr, 4.0f, 9.0f, 4u, 4);
    EXPECT_EQ(memory::page(1)[640 * 9 + 4], 4u);
    EXPECT_EQ(memory::page(0)[640 * 9 + 4], 0u);
    EXPECT_TRUE(markedRows().empty());

    // An explicit target is written instead of the work page, and marked
    // when it is the visible page.
    PackedColor* visible = const_cast<PackedColor*>(memory::page(0));
    plotPixel(visible, 5.0f, 11.0f, 5u, 4);
    EXPECT_EQ(memory::page(0)[640 * 11 + 5], 5u);
    EXPECT_EQ(memory::page(1)[640 * 11 + 5], 0u);
    EXPECT_EQ(markedRows(), std::vector<int>{11});
}

TEST_F(CoreDisplay, PlotPixelWithoutAScreenDoesNothing) {
    plotPixel(nullptr, 1.0f, 1.0f, 1u, 4);
    EXPECT_TRUE(markedRows().empty());
    EXPECT_EQ(memory::page(0), nullptr);
    EXPECT_TRUE(memory::lockIsFree());
}

}  // namespace
