#pragma once
// What both shells share: reading a time-out the host's int() way, running a child with
// its output capped, and turning the run into the shell result map
// ({exit_code, stdout, stderr} | {timed_out, timeout_s, note} | {error}).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace murvik::tools {

// Bytes kept of each of the child's streams; past it the rest is read and dropped.
inline constexpr size_t SHELL_OUTPUT_CAP_BYTES = 1 << 20;

// int(value) clamped to lo..hi, `fallback` when the value has no integer reading.
int64_t shell_timeout(const core::Value& value, int64_t fallback, int64_t lo, int64_t hi);

struct ShellRun {
  std::vector<std::string> argv;
  std::string cwd;
  std::vector<std::string> env;  // the child's whole environment
  int64_t timeout_s = 0;
  std::string timeout_note;  // the text after "killed after <t>s"
  bool end_descendants = false;  // core::process's reaper: also what left the child's group
};

// Why a command line cannot be handed to a program at all: it holds a NUL (an argument
// would be cut there, so the program would get another command than the one checked) or
// a lone surrogate (no bytes to give it). No value for a plain text.
std::optional<std::string> unrunnable_command(std::string_view command);

// Runs the child and builds the shell result.
core::Value run_shell_child(const ShellRun& run);

}  // namespace murvik::tools
