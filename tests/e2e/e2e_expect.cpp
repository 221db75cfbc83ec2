// The expectations every end-to-end suite shares.
#include "e2e_expect.h"

#include <gtest/gtest.h>

#include <sstream>

namespace e2e {

std::string messagesOf(const std::string& stderrText) {
    std::istringstream in(stderrText);
    std::string line, text;
    while (std::getline(in, line))
        if (line.empty() || line[0] != '[')
            text += line + "\n";
    return text;
}

void expectEndsWithStatusZero(support::Child& program, std::chrono::milliseconds timeout, const std::string& after,
                              const std::function<std::string()>& state) {
    const auto ending = program.waitFor(timeout);
    ASSERT_TRUE(ending.has_value()) << "still running " << timeout.count() << " ms after " << after << "; " << state();
    EXPECT_EQ(*ending, support::exitedWith(0)) << "after " << after << "; " << state();
}

void expectRefusal(const std::vector<std::string>& command, const support::EnvChanges& env, const std::string& name,
                   const std::string& cause, std::chrono::milliseconds timeout) {
    support::Child child(command[0], command, env);
    const auto ending = child.waitFor(timeout);
    ASSERT_TRUE(ending.has_value()) << "still running; it should have said: " << cause;
    EXPECT_EQ(*ending, support::exitedWith(1)) << "with " << cause << "; " << support::describeState(child);
    EXPECT_EQ(messagesOf(child.stderrText()), name + ": cannot open a window: " + cause + "\n");
}

}  // namespace e2e
