// The expectations every end-to-end suite shares: a program's messages
// beyond a protocol log, its end with status 0, and its refusal to open a
// window, each written once.
#pragma once

#include "child.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// What a program said on stderr beyond the protocol log WAYLAND_DEBUG adds
// (whose lines begin with "[").
std::string messagesOf(const std::string& stderrText);

// Expects `program` to end within `timeout` by exit() with status 0 after
// `after` happened; `state` describes the program for a failure.
void expectEndsWithStatusZero(support::Child& program, std::chrono::milliseconds timeout, const std::string& after,
                              const std::function<std::string()>& state);

// Runs `command` (the program, or what starts it: prlimit, a shell) in
// `env`, where no window can be had: expects it to end within `timeout`
// with status 1 and to have said, in one line naming the program `name`,
// that it cannot open a window for `cause`.
void expectRefusal(const std::vector<std::string>& command, const support::EnvChanges& env, const std::string& name,
                   const std::string& cause, std::chrono::milliseconds timeout);

}  // namespace e2e
