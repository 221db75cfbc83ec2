// The capture tool as a child process of the tool tests.
#include "tool_process.h"

#include "child.h"

ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    support::Child child(tool, argv, {});
    const std::optional<support::Ending> ending = child.waitFor(std::chrono::minutes(10));
    child.stop();
    ToolRun run;
    run.status = ending && ending->exited ? ending->status : -1;
    run.out = child.stdoutText();
    run.err = child.stderrText();
    return run;
}
