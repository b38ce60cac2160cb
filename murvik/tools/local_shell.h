#pragma once
// The exec session's shell: the model's command line on the user's own machine, through
// a POSIX shell when one is on the search path. It refuses nothing; the child reads
// /dev/null, runs in its own process group (ended as a group on a time-out) and does not
// inherit the host's credentials (HIDDEN_ENV_KEYS).
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace murvik::tools {

inline constexpr std::string_view HIDDEN_ENV_KEYS[] = {
    "ANTHROPIC_API_KEY", "NONANTHROPIC_API_KEY", "TOLVAR_TOKEN", "TOLVAR_CACHE_KEY"};

// The command-word pattern (case-insensitive), the file-redirection pattern and the
// destructive-command pattern (case-insensitive), in the host's regular-expression dialect.
inline constexpr std::string_view TREE_MUTATING_PATTERN =
    R"((?:^|[|&;]|\bsudo\b|\bxargs\b)\s*(rm|rmdir|unlink|del|erase|mv|move|cp|copy|mkdir|md|touch|git\s+(?:rm|mv|checkout|switch|reset|restore|apply|clean|revert|stash))\b)";
inline constexpr std::string_view REDIRECTION_PATTERN = R"((?<![0-9&])>>?\s*[^&|\s])";
inline constexpr std::string_view DESTRUCTIVE_PATTERN =
    R"(\brm\s+-[a-z]*[rf]|\bgit\s+push\b[^\n]*(?:--force|-f\b)|\bmkfs\b|\bdd\b[^\n]*\bof=|>\s*/dev/(?:sd|nvme|disk)|\b(?:shutdown|reboot|halt)\b|\b(?:curl|wget)\b[^\n]*\|\s*(?:sudo\s+)?(?:sh|bash|zsh)\b|:\s*\(\s*\)\s*\{)";

// bash, else sh, from the search path; no value when neither is there.
std::optional<std::string> pick_posix_shell();
// Picked once, at the first call, for the life of the process.
const std::optional<std::string>& posix_shell();

// The shell result; `timeout` is read with int(), 1..900 s, 120 when unreadable.
core::Value run_command(std::string_view root, std::string_view command,
                        const core::Value& timeout);

// Whether a command line looks like it added, removed or moved files (errs toward yes).
bool command_mutates_tree(std::string_view command);
// The destructive part of a command line, for a host that asks before running one.
std::optional<std::string> looks_destructive(std::string_view command);

// The console bubble text for a shell result, or no value when none is posted
// (refusals, parse errors and start failures).
std::optional<std::string> shell_bubble(std::string_view command, const core::Value& result);

}  // namespace murvik::tools
