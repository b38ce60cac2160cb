#pragma once
// The command line: a file or directory in, the web anchor artifact written as JSON.
#include <string>
#include <vector>

namespace tresk {

// Runs the command line on `args` (without the program name) and returns its exit
// status; what it prints goes to `out` and `err`. `prog` names the program in usage
// messages. `parser_exit` is set when the argument parser ended the run (help or a
// usage error), which a host reports as SystemExit even with status 0.
int run_command_line(const std::vector<std::string>& args, const std::string& prog,
                     std::string& out, std::string& err, bool* parser_exit = nullptr);

}  // namespace tresk
