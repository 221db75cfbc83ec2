// The pending-key queue of the shared display core: order, bound, the empty
// answer and the cut of overlong key texts.
#include "core_fixture.h"

#include <string>
#include <string_view>

namespace {

using CoreKeys = FreshPlatform;

TEST_F(CoreKeys, PollKeyReturnsKeysOldestFirstThenEmpty) {
    EXPECT_EQ(pollKey(), "");
    memory::queueKey("a");
    memory::queueKey("Left");
    memory::queueKey(closeRequestKey);
    memory::queueKey("");  // types nothing: not a key
    memory::queueKey(std::string_view("\0", 1));  // Ctrl+Space: a key whose text is one zero byte
    EXPECT_EQ(pollKey(), "a");
    EXPECT_EQ(pollKey(), "Left");
    EXPECT_EQ(pollKey(), closeRequestKey);
    EXPECT_EQ(pollKey(), std::string("\0", 1));
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(pollKey(), "");
}

TEST_F(CoreKeys, TheQueueHoldsThirtyTwoKeysAndDropsFurtherOnes) {
    // Three rounds, so that the queue also wraps around its storage.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 40; ++i) {
            memory::queueKey(std::to_string(round * 100 + i).c_str());
        }
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(pollKey(), std::to_string(round * 100 + i));
        }
        EXPECT_EQ(pollKey(), "");
        memory::queueKey("x");  // room again after the queue drained
        memory::queueKey("y");
        EXPECT_EQ(pollKey(), "x");
        EXPECT_EQ(pollKey(), "y");
    }
}

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

TEST_F(CoreKeys, LongTextIsCutToThirtyOneBytesAtACharacterBoundary) {
    struct Case {
        std::string text, kept;
    };
    const Case cases[] = {
        {repeat("a", 31), repeat("a", 31)},
        {repeat("a", 32), repeat("a", 31)},
        {repeat("a", 200), repeat("a", 31)},
        {repeat("a", 29) + "\xC3\xA9", repeat("a", 29) + "\xC3\xA9"},    // é ends at byte 31
        {repeat("a", 30) + "\xC3\xA9", repeat("a", 30)},                 // é would straddle the cut
        {repeat("\xE2\x82\xAC", 11), repeat("\xE2\x82\xAC", 10)},        // € x 11: 33 bytes
        {repeat("\xF0\x9F\x98\x80", 8), repeat("\xF0\x9F\x98\x80", 7)},  // 4-byte characters
        {repeat("a", 28) + "\xF0\x9F\x98\x80", repeat("a", 28)},
        {repeat("a", 27) + "\xF0\x9F\x98\x80" + "b", repeat("a", 27) + "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        memory::queueKey(c.text.c_str());
        EXPECT_EQ(pollKey(), c.kept);
        EXPECT_EQ(pollKey(), "");
    }
}

TEST_F(CoreKeys, TextThatCannotBeCutAtABoundaryIsNoKey) {
    // Continuation bytes only: no character boundary to cut at. The entry
    // must not come back as the empty answer that means "no key".
    memory::queueKey(repeat("\x80", 40).c_str());
    memory::queueKey("z");
    EXPECT_EQ(pollKey(), "z");
    EXPECT_EQ(pollKey(), "");
}

}  // namespace
