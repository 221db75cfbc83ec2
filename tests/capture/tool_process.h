// Runs the capture tool as a child process, without a shell, and collects its
// exit status and what it printed.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Runs `tool` with `arguments` (argv[1] on) and waits for it (killed after
// ten minutes, against a hang).
ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments);
