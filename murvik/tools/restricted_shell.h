#pragma once
// The hosted session's shell: one read-only program of a fixed list, started without a
// shell, with an environment of PATH alone. A command line is checked in layers, each of
// which must hold on its own: no shell metacharacters anywhere, a program from the list,
// no option of it that writes, runs a program, reads names from a file or reads through
// links out of the root (in every form the program accepts: alone, glued, bundled,
// abbreviated), and every path argument resolved and inside the root. The first failing
// check is the result and nothing has run by then.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace murvik::tools {

// Any character that chains, pipes, redirects or substitutes, anywhere in a command line.
inline constexpr std::string_view SHELL_METACHAR_PATTERN = R"([;&|`<>\n\r]|\$\()";

struct DeniedGetopt {
  std::set<std::string, std::less<>> short_letters;  // single option letters
  std::set<std::string, std::less<>> long_names;     // without the leading dashes
};

// The 13 program names, sorted.
const std::vector<std::string>& restricted_shell_allowed_bins();
// Exact argument words refused per program, before and after `--`.
const std::vector<std::pair<std::string, std::set<std::string, std::less<>>>>&
restricted_shell_denied_tokens();
// Per program (the three grep programs share one entry).
const DeniedGetopt* restricted_shell_denied_getopt(std::string_view program);
const std::vector<std::string>& restricted_shell_getopt_programs();

// True when `tok` is, glues, bundles or abbreviates a denied option; errs toward true.
bool flag_matches_denied_getopt(std::string_view tok, const DeniedGetopt& denied);

// The shell result for `command` run in `root`; `timeout` is read with int(), 1..30 s.
core::Value run_restricted_shell(std::string_view root, std::string_view command,
                                 const core::Value& timeout);

}  // namespace murvik::tools
