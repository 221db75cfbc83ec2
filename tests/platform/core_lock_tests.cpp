// The display lock, in both its forms (biased towards the program's thread,
// and the ticket lock where the system has no membarrier):
// lockScreen/unlockScreen on the program's thread, the steps that take it
// themselves, the row marks of an unlock, another thread (standing in for
// the display thread) waiting for it and served, and a refresh running
// nearly flat out against plotPixel and locked passes, which must never
// meet a write under way.
#include "core_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A deadlock must fail the test, not hang the suite: the watchdog ends the
// process when a test runs past its deadline. The parameter says whether the
// lock is in its biased form.
class CoreLockTest : public FreshPlatform, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        if (memory::useBiasedLock(GetParam()) != GetParam()) {
            GTEST_SKIP() << "this system offers no membarrier (private expedited): only the ticket lock is in use";
        }
        watchdog = std::thread([this] {
            std::unique_lock<std::mutex> hold(mutex);
            if (!finished.wait_for(hold, 60s, [this] { return done; })) {
                std::fprintf(stderr, "platform_core_tests: deadlock, test still running after 60 s\n");
                std::_Exit(1);
            }
        });
    }
    void TearDown() override {
        if (!watchdog.joinable()) {
            return;
        }
        {
            std::lock_guard<std::mutex> hold(mutex);
            done = true;
        }
        finished.notify_one();
        watchdog.join();
        FreshPlatform::TearDown();
    }

private:
    std::thread watchdog;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

// Waits until `condition` holds, for at most ten seconds; returns whether it
// came true.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST_P(CoreLockTest, NestedLockScreenIsReleasedByOneUnlock) {
    openScreen(640, 480, 32, 2, 0, 0);
    lockScreen();
    lockScreen();
    EXPECT_TRUE(memory::programHoldsLock());
    EXPECT_EQ(memory::lockTicketsOut(), 1u);
    unlockScreen(-1, -1);
    EXPECT_FALSE(memory::programHoldsLock());
    EXPECT_TRUE(memory::lockIsFree());

    // An unlock without a lock changes nothing.
    unlockScreen(-1, -1);
    EXPECT_TRUE(memory::lockIsFree());
    lockScreen();
    EXPECT_FALSE(memory::lockIsFree());
    unlockScreen(-1, -1);
    EXPECT_TRUE(memory::lockIsFree());
}

TEST_P(CoreLockTest, StepsInsideALockedPassUseTheProgramsLock) {
    openScreen(640, 480, 32, 2, 0, 0);
    memory::queueKey("k");
    lockScreen();
    setPages(1, 0);
    clearScreen();
    plotPixel(nullptr, 3.0f, 4.0f, 9u, 4);
    screenPixels()[640 * 5 + 6] = 8u;
    memory::queueKey("j");
    EXPECT_EQ(pollKey(), "k");
    EXPECT_EQ(pollKey(), "j");
    EXPECT_EQ(pollKey(), "");
    // Still held, and held once.
    EXPECT_TRUE(memory::programHoldsLock());
    EXPECT_EQ(memory::lockTicketsOut(), 1u);
    unlockScreen(-1, -1);
    EXPECT_TRUE(memory::lockIsFree());
    EXPECT_EQ(memory::page(1)[640 * 4 + 3], 9u);
    EXPECT_EQ(memory::page(1)[640 * 5 + 6], 8u);
}

TEST_P(CoreLockTest, UnlockMarksRowsOnlyWhenTheWorkPageIsVisible) {
    struct Case {
        int pages, work, visible, firstRow, lastRow;
        int firstMarked, lastMarked;  // -1, -1: none
    };
    const Case cases[] = {
        {2, 1, 0, -1, -1, -1, -1},    {2, 0, 1, 10, 20, -1, -1},     {2, 1, 1, -1, -1, 0, 479},
        {1, 0, 0, -1, -1, 0, 479},    {1, 0, 0, 10, 20, 10, 20},     {1, 0, 0, -1, 5, 0, 5},
        {1, 0, 0, 400, -1, 400, 479}, {1, 0, 0, 479, 479, 479, 479}, {1, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages, work " << c.work << ", visible " << c.visible
                                        << ", rows " << c.firstRow << ".." << c.lastRow);
        memory::reset();
        openScreen(640, 480, 32, c.pages, 0, 0);
        setPages(c.work, c.visible);
        memory::takeRowMarks();
        lockScreen();
        unlockScreen(c.firstRow, c.lastRow);
        std::vector<int> expected;
        for (int row = c.firstMarked; c.firstMarked >= 0 && row <= c.lastMarked; ++row) {
            expected.push_back(row);
        }
        EXPECT_EQ(markedRows(), expected);
    }
}

TEST_P(CoreLockTest, AnotherThreadWaitsWhileTheProgramHoldsTheLock) {
    openScreen(640, 480, 32, 1, 0, 0);
    lockScreen();
    screenPixels()[0] = 0x00FF00FFu;
    std::atomic<bool> entered{false};
    PackedColor seen = 0;
    std::thread display([&] {
        memory::takeDisplayLock();
        entered = true;
        seen = memory::page(0)[0];
        memory::releaseDisplayLock();
    });
    // The other thread has drawn its ticket and is waiting behind ours.
    ASSERT_TRUE(eventually([] { return memory::lockTicketsOut() == 2; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(entered);
    unlockScreen(-1, -1);
    EXPECT_TRUE(eventually([&] { return entered.load(); }));
    display.join();
    EXPECT_EQ(seen, 0x00FF00FFu);
    EXPECT_TRUE(memory::lockIsFree());
}

TEST_P(CoreLockTest, EndProgramInsideALockedPassReleasesTheLock) {
    openScreen(640, 480, 32, 2, 0, 0);
    lockScreen();
    try {
        endProgram(3);
        ADD_FAILURE() << "endProgram returned";
    } catch (const memory::ProgramEnded& ended) {
        EXPECT_EQ(ended.status, 3);
    }
    EXPECT_FALSE(memory::programHoldsLock());
    EXPECT_TRUE(memory::lockIsFree());
    EXPECT_EQ(memory::page(0), nullptr);
    EXPECT_EQ(screenPixels(), nullptr);
    std::thread display([] {
        memory::takeDisplayLock();
        memory::releaseDisplayLock();
    });
    display.join();
    EXPECT_TRUE(memory::lockIsFree());
}

TEST_P(CoreLockTest, AWaitingThreadIsServedBeforeTheHolderTakesTheLockAgain) {
    openScreen(640, 480, 32, 1, 0, 0);
    std::atomic<bool> entered{false};
    lockScreen();
    std::thread display([&] {
        memory::takeDisplayLock();
        entered = true;
        memory::releaseDisplayLock();
    });
    ASSERT_TRUE(eventually([] { return memory::lockTicketsOut() == 2; }));
    // The program now releases and retakes the lock as fast as it can; the
    // first retake must come after the waiting thread's turn.
    unlockScreen(-1, -1);
    lockScreen();
    EXPECT_TRUE(entered);
    unlockScreen(-1, -1);
    display.join();

    // And a thread that arrives during such a loop gets in too.
    entered = false;
    std::thread late([&] {
        memory::takeDisplayLock();
        entered = true;
        memory::releaseDisplayLock();
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!entered && std::chrono::steady_clock::now() < deadline) {
        lockScreen();
        unlockScreen(-1, -1);
    }
    late.join();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(memory::lockIsFree());
}

// The display thread's refresh, nearly flat out, against a program that
// plots single pixels into rows 1 to 479 of a one-page screen and fills row
// 0 whole in locked passes. Under the lock the refresh copies the marked
// rows and checks the others against its copy (a pixel written and its row
// not yet marked is a write under way), and it checks row 0 first and last:
// one colour both times, the same colour. A lock that lets both sides in
// lets them in just as the refresh enters, which is when it looks at row 0.
// With no write under way at any refresh, a last refresh leaves the copy
// equal to the page.
TEST_P(CoreLockTest, TheRefreshNeverMeetsAWriteUnderWay) {
    openScreen(640, 480, 32, 1, 0, 0);
    std::vector<PackedColor> window(screenWidth * screenHeight);
    std::atomic<bool> stop{false};
    std::atomic<long long> refreshes{0};
    long long writesMet = 0;
    const auto refresh = [&] {
        memory::takeDisplayLock();
        const PackedColor* page = memory::page(0);
        const auto rowZeroWhole = [&] { return std::count(page, page + screenWidth, page[0]) == screenWidth; };
        const PackedColor rowZeroFirst = page[0];
        writesMet += rowZeroWhole() ? 0 : 1;
        for (int row = 0; row < screenHeight; ++row) {
            const PackedColor* from = page + row * screenWidth;
            PackedColor* to = window.data() + row * screenWidth;
            if (memory::wholePageMarked() || memory::rowMarked(row)) {
                std::memcpy(to, from, screenWidth * sizeof(PackedColor));
            } else if (std::memcmp(to, from, screenWidth * sizeof(PackedColor)) != 0) {
                ++writesMet;
            }
        }
        memory::takeRowMarks();
        writesMet += rowZeroWhole() && page[0] == rowZeroFirst ? 0 : 1;
        memory::releaseDisplayLock();
        ++refreshes;
    };
    // A short rest between refreshes leaves the program room: a display
    // taking the lock again at once could hold it nearly all the time.
    std::thread display([&] {
        while (!stop) {
            refresh();
            std::this_thread::sleep_for(20us);
        }
    });
    // Enough refreshes to meet the program entering the lock thousands of
    // times; a sanitizer's build may reach fewer by the deadline.
    constexpr long long wantedRefreshes = 10000;
    constexpr long long fewestRefreshes = 1000;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    long long k = 0;
    while ((refreshes < wantedRefreshes || k < 2000000) && std::chrono::steady_clock::now() < deadline) {
        for (int n = 0; n < 100; ++n, ++k) {
            plotPixel(nullptr, static_cast<float>(k * 7919 % screenWidth),
                      static_cast<float>(1 + k * 104729 % (screenHeight - 1)), static_cast<PackedColor>(k + 1), 4);
        }
        lockScreen();
        std::fill(screenPixels(), screenPixels() + screenWidth, static_cast<PackedColor>(k));
        unlockScreen(0, 0);
    }
    stop = true;
    display.join();
    EXPECT_GE(refreshes, fewestRefreshes) << "too few refreshes to have met the program inside the lock";
    EXPECT_EQ(writesMet, 0) << "the refresh ran while the program was writing, in " << refreshes << " refreshes and "
                            << k << " plots";
    refresh();
    EXPECT_TRUE(std::equal(window.begin(), window.end(), memory::page(0))) << "a change never reached the copy";
}

INSTANTIATE_TEST_SUITE_P(BothForms, CoreLockTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Biased" : "Ticket"; });

}  // namespace
