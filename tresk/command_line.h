#pragma once
// The command line: a file or directory in, the web anchor artifact written as JSON.
#include <string>
#include <vector>

namespace tresk {

// Runs the command line on `args` (without the program name) and returns its exit
// status; what it prints goes to `out` and `err`. `prog` names the program in usage
// messages.
int run_command_line(const std::vector<std::string>& args, const std::string& prog,
                     std::string& out, std::string& err);

}  // namespace tresk
