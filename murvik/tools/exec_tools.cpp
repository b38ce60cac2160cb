/*
 * Runs commands and traced Python programs for the session and turns their outcomes into tool
 * results. A call enters through the name dispatch at the end, passes the permission checks of its
 * branch, runs in a shell or in the outside tracer, and comes back as a map. Expected refusals are
 * returned as maps with an "error" key, while failures of the host are thrown. Two paths change
 * shared state: a successful command that alters the tree replaces the session's index, and
 * execute_from stamps observed calls onto the current one.
 */
#include "murvik/tools/exec_tools.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "core/fs.h"
#include "core/text.h"
#include "murvik/tools/execution_facts.h"
#include "murvik/tools/local_shell.h"
#include "murvik/tools/recorded_values.h"
#include "murvik/tools/reindex.h"
#include "murvik/tools/restricted_shell.h"
#include "murvik/tools/traced_runs.h"

namespace murvik::tools {

namespace {

Value refusal(std::string_view text) { return Value::new_dict({{"error", Value(text)}}); }

constexpr std::string_view NO_SHELL = "command execution isn't enabled in this session";
constexpr std::string_view NO_EXECUTION = "execution isn't enabled in this session";

// The session's exec_config; None without a session.
Value exec_config(const ToolContext& ctx) {
  return ctx.session ? ctx.session->exec_config() : Value();
}

// exec_config["root"] as the host reads it (KeyError when absent).
Value exec_root(Value& config) { return ToolInput(config).at("root"); }

// After a command that changed the tree: the session gets an index of the new tree and
// the turn a committed write. A failed re-analysis sets nothing.
void reanalyse_after_command(const ToolContext& ctx, std::string_view root) {
  // The flag is set second, so a re-index that throws leaves the turn unmarked. The session is not
  // checked for null here because both shell branches that lead to this point need one.
  quietly([&] {
    reindex_after_write(ctx, need_index(ctx, "source_root"), root);
    ctx.session->set_turn_committed_write(true);
  });
}

// An exec_config takes precedence over the on-the-fly shell, so a session with both gets the local
// shell and its default time-out of 120, not the restricted one with 30. Either branch fills root
// and result, and the steps after them are shared.
Value shell(const ToolContext& ctx, ToolInput& in) {
  ToolSession* s = ctx.session;
  std::string root;
  Value result;
  if (Value config = exec_config(ctx); config.truthy()) {
    root = text_form(exec_root(config));
    const std::string& command = text_arg(in.at("command"), "command");
    result = run_command(root, command, in.get("timeout", Value(120)));
  } else if (s && s->on_fly_shell()) {
    const CodeIndex& ix = need_index(ctx, "source_root");
    if (!ix.source_root) return refusal(NO_SHELL);
    root = *ix.source_root;
    const std::string& command = text_arg(in.at("command"), "command");
    result = run_restricted_shell(root, command, in.get("timeout", Value(30)));
  } else {
    return refusal(NO_SHELL);
  }
  // Both branches have already passed the argument through text_arg, so it is read directly as
  // text here.
  const std::string& command = in.at("command").as_str();
  quietly([&] {
    if (std::optional<std::string> bubble = shell_bubble(command, result))
      s->record_narration(*bubble);
  });
  // A missing or non-integer exit code counts as no success. A command that exits with 1 therefore
  // keeps the present index, whatever its text looks like.
  const Value* code = result.get("exit_code");
  if (code && code->is_int() && code->as_int() == 0 && command_mutates_tree(command))
    reanalyse_after_command(ctx, root);
  return result;
}

// A tracer's answer as a native map to read.
Value native_form(const ToolResult& answer) {
  // Native answers pass straight through. A host object is converted as a whole or rejected with a
  // TypeError, so later code never reads a partly converted map.
  if (!answer.host) return answer.value;
  std::optional<Value> v = answer.host->json_form();
  if (!v) throw HostError("TypeError", "the tracer's answer holds a value without a JSON form");
  return *v;
}

// A stamp_observed hook replaces the built-in way entirely. Without it the index is changed in
// place, which is why the const view is cast away and the lock is taken exclusively: readers
// sharing that lock must not see a half-applied stamp.
void stamp(const ToolContext& ctx, const Value& merged) {
  if (ctx.stamp_observed) return ctx.stamp_observed(merged);
  CodeIndex& ix = const_cast<CodeIndex&>(need_index(ctx, "apply_observed"));
  std::unique_lock lock(ix.stamp_lock());
  ix.apply_observed(merged);
}

// Traces an entry file of the project and feeds what was observed back into the index and the
// turn, unlike execute_generated_testcase, which only reports.
Value execute_from(const ToolContext& ctx, ToolInput& in) {
  if (!exec_config(ctx).truthy()) return refusal(NO_EXECUTION);
  const CodeIndex& ix = need_index(ctx, "source_root");
  if (!ix.source_root) return refusal("no project root available to run in");
  const std::string root = *ix.source_root;
  Value target = execute_from_target(root, in.get("path", Value()));
  // A string is the entry to run. Anything else is already the answer for the caller and is
  // returned as it stands.
  if (!target.is_str()) return target;
  OutsideModules::TracedRun traced = ctx.outside->execute_and_observe(ix, target.as_str(), root, 120);
  if (!traced.result) return refusal(traced.runtime_error);
  const Value run = native_form(*traced.result);
  // An answer without "merged" throws here, before the turn's runtime is replaced.
  stamp(ctx, required_field(run, "merged"));
  // The session gets the tracer's original answer and not the native form, because it keeps the
  // very list objects found in it.
  if (ctx.session) ctx.session->set_turn_runtime(*traced.result);
  return execute_from_receipt(run, ctx.outside->execution_ir_name());
}

// The repro file lives for the one call, whatever ends it.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) core::fs::remove_file(path);
  }
};

Value execute_generated_testcase(const ToolContext& ctx, ToolInput& in) {
  Value config = exec_config(ctx);
  if (!config.truthy()) return refusal(NO_EXECUTION);
  Value code = in.get("code", Value(""));
  if (!code.is_str() || core::text::strip(code.as_str()).empty())
    return refusal("pass `code`: a short, self-contained Python repro to run.");
  Value root = exec_root(config);
  // Declared before the file exists, so every later return or throw removes whatever was made. An
  // empty path means there is nothing to remove.
  TempFile repro;
  int err = 0;
  std::optional<std::string> made = core::fs::make_temp_file("_repro.py", &err);
  if (!made)
    throw HostError(core::fs::os_error_type(err),
                    core::fs::os_error_text(err, core::fs::temp_directory()));
  // The path is stored before the write, so a failed write also cleans up the file.
  repro.path = *made;
  if (int werr = core::fs::write_file_atomic(repro.path, code.as_str()))
    throw HostError(core::fs::os_error_type(werr), core::fs::os_error_text(werr, repro.path));
  OutsideModules::TracedRun traced =
      ctx.outside->run_entry_traced(repro.path, root, in.get("timeout", Value(60)));
  if (!traced.result) return refusal("couldn't run it: " + traced.runtime_error);
  const CodeIndex& ix = need_index(ctx, "enriched");
  // The map holds many symbols per file: each file is normalised by the tracer once.
  std::unordered_map<std::string, std::string> normalised;
  auto norm_path = [&](const std::string& p) -> std::string {
    // try_emplace reports whether the path is new, and only then is the tracer asked: 500 symbols
    // spread over 3 files cost 3 calls.
    auto [at, fresh] = normalised.try_emplace(p);
    if (fresh) at->second = ctx.outside->tracer_norm_path(p);
    return at->second;
  };
  return repro_report(native_form(*traced.result), ix.enriched, norm_path);
}

Value check_last_execution(const ToolContext& ctx, ToolInput& in) {
  const CodeIndex& ix = need_index(ctx, "source_root");
  std::optional<Value> recorded;
  // A missing root and an empty one are treated like a root without a recording, and all three end
  // in the same refusal.
  if (ix.source_root && !ix.source_root->empty())
    recorded = ctx.outside->load_execution_ir(*ix.source_root);
  if (!recorded)
    return refusal(
        "no recorded execution yet -- run a .py file to record one (click its run button on "
        "the graph, or call execute_from)");
  return execution_facts(*recorded, in.get("about", Value()));
}

}  // namespace

std::optional<ToolResult> run_exec_tool(const ToolContext& ctx, std::string_view name,
                                        ToolInput& in) {
  if (name == "shell") return ToolResult(shell(ctx, in));
  if (name == "execute_from") return ToolResult(execute_from(ctx, in));
  if (name == "execute_generated_testcase") return ToolResult(execute_generated_testcase(ctx, in));
  if (name == "check_last_execution") return ToolResult(check_last_execution(ctx, in));
  return std::nullopt;
}

}  // namespace murvik::tools
