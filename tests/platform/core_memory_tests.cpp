// The in-memory platform's own controls: scripted clock and keys, the
// observers of what a window would show, the end of a run and reset.
#include "core_fixture.h"

#include <utility>
#include <vector>

namespace {

using CoreMemoryPlatform = FreshPlatform;

TEST_F(CoreMemoryPlatform, PollObserverSeesThePollIndexAndTheWorkPage) {
    std::vector<std::pair<long long, const PackedColor*>> seen;
    memory::setPollObserver([&](long long index, const PackedColor* work) { seen.emplace_back(index, work); });
    pollKey();
    openScreen(640, 480, 32, 2, 0, 0);
    pollKey();
    setPages(1, 0);
    pollKey();
    const std::vector<std::pair<long long, const PackedColor*>> expected = {
        {0, nullptr}, {1, memory::page(0)}, {2, memory::page(1)}};
    EXPECT_EQ(seen, expected);
}

TEST_F(CoreMemoryPlatform, AKeyQueuedByThePollObserverIsReturnedByThatPoll) {
    memory::setPollObserver([](long long index, const PackedColor*) {
        if (index == 2) {
            memory::queueKey("q");
        }
    });
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(pollKey(), "q");
    EXPECT_EQ(pollKey(), "");
}

TEST_F(CoreMemoryPlatform, PagesObserverSeesTheVisiblePageAfterEachSetPages) {
    openScreen(640, 480, 32, 2, 0, 0);
    std::vector<const PackedColor*> seen;
    std::vector<PackedColor> firstPixel;
    memory::setPagesObserver([&](const PackedColor* visible) {
        seen.push_back(visible);
        firstPixel.push_back(visible[0]);
    });
    setPages(1, 0);
    plotPixel(nullptr, 0.0f, 0.0f, 0x00112233u, 4);
    setPages(0, 1);
    setPages(5, 5);  // ignored: page 1 stays on show
    EXPECT_EQ(seen, (std::vector<const PackedColor*>{memory::page(0), memory::page(1), memory::page(1)}));
    EXPECT_EQ(firstPixel, (std::vector<PackedColor>{0u, 0x00112233u, 0x00112233u}));
}

// The refresh stand-in copies the page on show, not the work page, and
// nothing while no screen is open.
TEST_F(CoreMemoryPlatform, CopyVisiblePageCopiesThePageOnShow) {
    std::vector<PackedColor> window(screenWidth * screenHeight, 7u);
    EXPECT_FALSE(memory::copyVisiblePage(window.data()));
    EXPECT_EQ(window[0], 7u);
    openScreen(640, 480, 32, 2, 0, 0);
    setPages(1, 0);
    plotPixel(nullptr, 3.0f, 2.0f, 0x00ABCDEFu, 4);
    EXPECT_TRUE(memory::copyVisiblePage(window.data()));
    EXPECT_TRUE(litPixelIndices(window.data()).empty()) << "the work page is not on show";
    setPages(0, 1);
    EXPECT_TRUE(memory::copyVisiblePage(window.data()));
    EXPECT_EQ(litPixelIndices(window.data()), std::vector<int>{2 * screenWidth + 3});
    EXPECT_EQ(window[2 * screenWidth + 3], 0x00ABCDEFu);
    EXPECT_TRUE(memory::lockIsFree());
}

TEST_F(CoreMemoryPlatform, EndProgramThrowsTheStatusAndClosesTheScreen) {
    for (const int status : {0, 1, 42}) {
        SCOPED_TRACE(status);
        openScreen(640, 480, 32, 2, 0, 0);
        try {
            endProgram(status);
            ADD_FAILURE() << "endProgram returned";
        } catch (const memory::ProgramEnded& ended) {
            EXPECT_EQ(ended.status, status);
        }
        EXPECT_EQ(memory::page(0), nullptr);
        EXPECT_EQ(memory::pageCount(), 0);
        EXPECT_EQ(screenPixels(), nullptr);
    }
}

TEST_F(CoreMemoryPlatform, ClockAndOpenArgumentsAreScripted) {
    EXPECT_EQ(secondsNow(), 0.0);
    double now = 65536.25;
    memory::setClock([&] { return now; });
    EXPECT_EQ(secondsNow(), 65536.25);
    now = 70000.5;
    EXPECT_EQ(secondsNow(), 70000.5);

    EXPECT_EQ(memory::openCount(), 0);
    openScreen(640, 480, 32, 0, 0, 0);
    EXPECT_EQ(memory::openCount(), 1);
    EXPECT_EQ(memory::lastOpen(), (memory::OpenCall{640, 480, 32, 0, 0, 0}));
}

TEST_F(CoreMemoryPlatform, ResetRestoresAFreshProcess) {
    int observed = 0;
    memory::setClock([] { return 5.0; });
    memory::setPollObserver([&](long long, const PackedColor*) { ++observed; });
    memory::setPagesObserver([&](const PackedColor*) { ++observed; });
    openScreen(640, 480, 32, 2, 0, 0);
    setPages(1, 1);
    plotPixel(nullptr, 3.0f, 3.0f, 1u, 4);
    memory::queueKey("a");
    pollKey();
    memory::queueKey("b");
    randomUnit();
    randomUnit();
    lockScreen();
    ASSERT_EQ(observed, 2);

    memory::reset();
    EXPECT_FALSE(memory::programHoldsLock());
    EXPECT_TRUE(memory::lockIsFree());
    EXPECT_EQ(memory::page(0), nullptr);
    EXPECT_EQ(memory::pageCount(), 0);
    EXPECT_EQ(memory::workPage(), 0);
    EXPECT_EQ(memory::visiblePage(), 0);
    EXPECT_TRUE(markedRows().empty());
    EXPECT_FALSE(memory::wholePageMarked());
    EXPECT_EQ(memory::openCount(), 0);
    EXPECT_EQ(secondsNow(), 0.0);
    EXPECT_EQ(randomUnit() * 32768.0, 41.0);
    setPages(0, 0);
    EXPECT_EQ(observed, 2);  // both observers gone

    long long firstIndex = -1;
    memory::setPollObserver([&](long long index, const PackedColor*) { firstIndex = index; });
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(firstIndex, 0);  // poll count restarted

    openScreen(640, 480, 32, 2, 0, 0);
    EXPECT_TRUE(litPixelIndices(memory::page(0)).empty());
    EXPECT_TRUE(litPixelIndices(memory::page(1)).empty());
}

}  // namespace
