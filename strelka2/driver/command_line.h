#pragma once
// The map compiler's command line: parse the arguments, refuse a missing target, build
// the artifact and write it as JSON to a file or to standard output.
#include <string>
#include <string_view>
#include <vector>

namespace strelka2 {

// The module's documentation text, which is also the help's description.
extern const std::string_view MAP_COMPILER_DOC;

// Runs the command line on `args` (without the program name) and returns the exit status:
// 0, 1 for a missing target or a failed run, 2 for a malformed command line (and 0 after
// the help). What it prints is appended to `out` and `err`; the JSON text, when it goes to
// standard output, is appended to `out` without a copy. `ended`, when given, is set when
// the program ends here rather than returning normally (after the help, a usage error, a
// missing target or a failure), as the host ends it with SystemExit.
int run_command_line(const std::vector<std::string>& args, const std::string& prog,
                     std::string& out, std::string& err, bool* ended = nullptr);

}  // namespace strelka2
