// The one way the real platform ends the process: every refusal, the end of
// the program, and an end that must not wait for a display thread left in
// a dead connection. Internal to platform/.
#pragma once

namespace display {

// Whether the process's exit handlers run at the end.
enum class ExitHandlers {
    run,   // the ordinary end: static destructors and atexit handlers
    skip,  // a display thread may be inside a connection that no handler may reach into or wait for
};

// Ends the process with `status`, its output flushed either way.
[[noreturn]] void endProcess(int status, ExitHandlers handlers = ExitHandlers::run);

}  // namespace display
