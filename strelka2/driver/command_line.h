#pragma once
// The map compiler's command line: parse the arguments, refuse a missing target, build
// the artifact and write it as JSON to a file or to standard output.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace strelka2 {

// The module's documentation text, which is also the help's description.
extern const std::string_view MAP_COMPILER_DOC;

// Where the command line's standard output goes, a piece at a time.
using TextSink = std::function<void(std::string_view)>;

// Runs the command line on `args` (without the program name) and returns the exit status:
// 0, 1 for a missing target or a failed run, 2 for a malformed command line (and 0 after
// the help). Standard output goes to `out`, the JSON text in pieces when it is not written
// to a file; messages for standard error are appended to `err`. `ended`, when given, is set
// when the program ends here rather than returning normally (after the help, a usage
// error, a missing target or a failure), as the host ends it with SystemExit. `artifact`,
// when given, receives the artifact instead of it being freed here: a process that ends
// right after may skip freeing millions of small objects (about 3% of a run).
int run_command_line(const std::vector<std::string>& args, const std::string& prog,
                     const TextSink& out, std::string& err, bool* ended = nullptr,
                     core::Value* artifact = nullptr);

}  // namespace strelka2
