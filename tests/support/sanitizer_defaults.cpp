// The sanitizers' own settings for every executable of a sanitized build
// (programs, tools, tests and benchmarks), compiled in rather than passed
// through the environment: a program a test runs as another user, or from a
// folder that user cannot read, gets them all the same, and so does a test
// binary that runs the platform in its own process.

// The runtimes look these up by name; they are not this project's calls.
extern "C" {

// libdbus (the session's screensaver inhibit) is never shut down, so its own
// buffers outlive the process; nor is fontconfig, whose configuration the
// window's title bar on Wayland (libdecor's cairo plugin, through pango)
// loads once for the process; and libdecor 0.1.1 keeps the server-side
// decoration it asks for where the compositor offers them (sway, kwin) past
// the frame's end. Their leaks are their own.
const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libdecor-0.so\n";
}

// The table of suppressions used would otherwise end the stderr of every
// program that met one, which the tests compare word for word.
const char* __lsan_default_options() { return "print_suppressions=0"; }

// libdbus takes a connection's locks in one order while it opens the session
// bus and in the other while it closes it, on one thread. Xlib, in the call
// that finds its connection lost, runs the exit handler (the program's,
// which returns) and then releases the display's lock that its own handling
// of the loss released already.
const char* __tsan_default_suppressions() { return "deadlock:libdbus-1.so\nmutex:libX11.so\n"; }
}
