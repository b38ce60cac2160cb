/*
 * Runs a command line through a POSIX shell, judges command lines by pattern, and renders a shell
 * result as console text. run_command screens its input, fills a ShellRun and hands it to
 * run_shell_child; shell_bubble later reads a result dict by its keys. command_mutates_tree and
 * looks_destructive only match text: neither runs or blocks a command, and run_command consults
 * neither, so a host has to call them itself.
 */
#include "murvik/tools/local_shell.h"

#include "core/fs.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/text.h"
#include "murvik/tools/shell_run.h"

extern char** environ;

namespace murvik::tools {

using core::Value;

namespace {

// The key is the text before the first '=', compared whole and case-sensitively; an entry without
// '=' is its own key.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view key = entry.substr(0, entry.find('='));
    bool hidden = false;
    for (std::string_view h : HIDDEN_ENV_KEYS) hidden = hidden || key == h;
    if (!hidden) env.emplace_back(entry);
  }
  return env;
}

}  // namespace

std::optional<std::string> pick_posix_shell() {
  if (auto bash = core::process::which("bash")) return bash;
  return core::process::which("sh");
}

const std::optional<std::string>& posix_shell() {
  static const std::optional<std::string> shell = pick_posix_shell();
  return shell;
}

Value run_command(std::string_view root, std::string_view command, const Value& timeout) {
  if (std::optional<std::string> why = unrunnable_command(command))
    return Value::new_dict({{"error", Value(*why)}});
  if (core::fs::holds_nul(root))
    return Value::new_dict({{"error", Value(core::fs::nul_refusal("the project root"))}});
  ShellRun run;
  // The command stays one argument after -c, so quoting, pipes and expansion are the shell's work.
  // /bin/sh stands in when the search path has neither bash nor sh.
  run.argv = {posix_shell().value_or("/bin/sh"), "-c", std::string(command)};
  run.cwd = std::string(root);
  run.env = child_environment();
  run.timeout_s = shell_timeout(timeout, 120, 1, 900);
  run.timeout_note = " -- narrow the command or raise timeout";
  // A command line may start jobs that leave its group (setsid, set -m): on a time-out
  // they end with it.
  run.end_descendants = true;
  return run_shell_child(run);
}

bool command_mutates_tree(std::string_view command) {
  static const core::Regex mutating(TREE_MUTATING_PATTERN, core::re::IGNORECASE);
  static const core::Regex redirection(REDIRECTION_PATTERN);
  if (command.empty()) return false;
  if (!core::text::is_valid_utf8(command)) return true;  // no regex reads it; err toward re-analysis
  return mutating.contains(command) || redirection.contains(command);
}

std::optional<std::string> looks_destructive(std::string_view command) {
  static const core::Regex destructive(DESTRUCTIVE_PATTERN, core::re::IGNORECASE);
  if (!core::text::is_valid_utf8(command)) return std::string(command);  // ask about all of it
  // Only the first matched stretch is returned, not the whole command: "cd x && rm -rf y" gives
  // "rm -rf".
  core::Match m = destructive.search(command);
  if (!m) return std::nullopt;
  return std::string(core::text::strip(m.group()));
}

std::optional<std::string> shell_bubble(std::string_view command, const Value& result) {
  if (!result.is_dict()) return std::nullopt;
  auto field = [&](std::string_view key) -> const Value* { return result.get(key); };
  auto truthy = [&](std::string_view key) {
    const Value* v = field(key);
    return v && v->truthy();
  };
  if (truthy("refused") || truthy("error")) return std::nullopt;
  auto text_of = [&](std::string_view key) {
    const Value* v = field(key);
    return v && v->is_str() ? v->as_str() : std::string();
  };
  std::string out = text_of("stdout") + text_of("stderr");
  out = std::string(core::text::rstrip(out));
  if (truthy("timed_out")) {
    const Value* t = field("timeout_s");
    std::string secs = t && t->is_int() ? std::to_string(t->as_int()) : text_of("timeout_s");
    // The strip removes the leading newline when there was no output: an empty out with 120
    // becomes "[timed out after 120s]", so "(no output)" is not shown for a time-out.
    out = std::string(core::text::strip(out + "\n[timed out after " + secs + "s]"));
  }
  std::string block = "$ " + std::string(command) + (out.empty() ? "\n(no output)" : "\n" + out);
  // Counted in code points, so the cut cannot split a multi-byte character; the truncation note
  // comes on top of the 6000.
  if (core::text::cp_len(block) > 6000)
    block = std::string(core::text::cp_prefix(block, 6000)) + "\n...[output truncated]";
  return "```console\n" + block + "\n```";
}

}  // namespace murvik::tools
