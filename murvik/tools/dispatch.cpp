/*
 * Carries one tool call from the model's input map to a result and folds ordinary failures into an
 * error map. run_index_tool normalises the integers, calls dispatch_tool and then runs the
 * follow-up steps on the same input map. dispatch_tool refuses texts holding a NUL, then asks the
 * tool families in turn: one that returns nullopt passes the call on, and when none takes it the
 * unknown-tool text is the answer.
 */
#include "murvik/tools/dispatch.h"

#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "core/fs.h"
#include "core/text.h"

#include "core/difflib.h"
#include "murvik/reanalysis/host_error.h"
#include "murvik/tools/activity.h"
#include "murvik/tools/catalogue.h"
#include "murvik/tools/edit_tools.h"
#include "murvik/tools/exec_tools.h"
#include "murvik/tools/progress.h"
#include "murvik/tools/query_tools.h"
#include "murvik/tools/session_tools.h"
#include "murvik/tools/source_tools.h"
#include "murvik/tools/tool_input.h"
#include "murvik/tools/trace.h"

namespace murvik::tools {

namespace {

Value refusal(std::string_view text) { return Value::new_dict({{"error", Value(text)}}); }

// Whether a text anywhere in `v` holds a NUL (containers met twice are looked at once).
bool holds_nul_text(const Value& v) {
  // An explicit stack instead of recursion, so deeply nested input does not use up the call stack.
  // The pointers stay good because `v` is not changed during the walk.
  std::vector<const Value*> stack{&v};
  std::unordered_set<const void*> seen;
  while (!stack.empty()) {
    const Value* cur = stack.back();
    stack.pop_back();
    if (cur->is_str()) {
      if (core::fs::holds_nul(cur->as_str())) return true;
      continue;
    }
    if (!cur->is_dict() && !cur->is_sequence()) continue;
    // Without the identity check a container that holds itself would keep the loop running
    // forever.
    if (!seen.insert(cur->identity()).second) continue;
    if (cur->is_dict()) {
      for (const auto& [key, item] : cur->as_dict()) {
        if (core::fs::holds_nul(key)) return true;
        stack.push_back(&item);
      }
    } else {
      for (const Value& item : cur->as_list()) stack.push_back(&item);
    }
  }
  return false;
}

// Every tool argument is model text, and any text may end up as a path, a program
// argument or a name: one with a NUL is refused before any branch sees it.
std::optional<Value> nul_refusal_of(const Value& tool_input) {
  std::string where;
  if (tool_input.is_dict()) {
    // The first offending argument is the one named. Its own NUL is written as a backslash and a
    // zero so that the error text holds none; the search text needs the explicit length 1, as a
    // bare literal would end at the NUL.
    for (const auto& [key, item] : tool_input.as_dict())
      if (core::fs::holds_nul(key) || holds_nul_text(item)) {
        where = "argument `" + core::text::replace(key, std::string_view("\0", 1), "\\0") + "`";
        break;
      }
  } else if (holds_nul_text(tool_input)) {
    where = "the tool input";
  }
  if (where.empty()) return std::nullopt;
  return refusal(core::fs::nul_refusal(where) +
                 " -- a path, a command or a name cannot hold one; send the text without it");
}

}  // namespace

std::string error_text(std::exception_ptr e) {
  try {
    // Rethrowing lets the catch clauses sort the failure by type: an out_of_range with the text
    // `stoll` becomes "OverflowError: stoll".
    std::rethrow_exception(e);
  } catch (const HostError& x) {
    return x.type() + ": " + x.what();
  } catch (const std::out_of_range& x) {
    return std::string("OverflowError: ") + x.what();
  } catch (...) {
    HostErrorText t = describe_error(std::current_exception());
    return t.type + ": " + t.message;
  }
}

const CodeIndex& need_index(const ToolContext& ctx, std::string_view attribute) {
  if (!ctx.index)
    throw HostError("AttributeError", "'" + ctx.index_type + "' object has no attribute '" +
                                          std::string(attribute) + "'");
  return *ctx.index;
}

void normalise_int_args(Value& tool_input) {
  ToolInput in(tool_input);
  for (std::string_view key : INT_ARG_KEYS) {
    if (!in.contains(key)) continue;
    const Value& v = in.at(key);
    // None stays None, and a value as_int cannot read stays as sent, for the branch to judge.
    if (v.is_none()) continue;
    std::optional<int64_t> n = as_int(v);
    if (n) tool_input.as_dict().set(key, Value(*n));
  }
}

Value unknown_tool(std::string_view name) {
  const std::vector<std::string>& names = hint_candidates();
  std::vector<std::string_view> views(names.begin(), names.end());
  std::vector<std::string> match = core::difflib::get_close_matches(name, views, 1, 0.6);
  std::string hint = match.empty() ? "" : " -- did you mean " + match.front() + "?";
  return refusal("unknown tool " + std::string(name) + hint);
}

ToolResult dispatch_tool(const ToolContext& ctx, std::string_view name, Value& tool_input) {
  if (std::optional<Value> refused = nul_refusal_of(tool_input)) return *refused;
  ToolInput in(tool_input);
  std::string_view branch = name;
  // An alias changes `branch` alone; the unknown-tool text and the trace keep the name the model
  // sent.
  if (name == "list_codeindex_unlisted") branch = "list_unresolved_calls";
  if (name == "external_calls") branch = "list_external_calls";
  if (std::optional<ToolResult> r = run_query_tool(ctx, branch, in)) return *r;
  if (std::optional<ToolResult> r = run_source_tool(ctx, branch, in)) return *r;
  if (std::optional<ToolResult> r = run_session_tool(ctx, branch, in)) return *r;
  if (std::optional<ToolResult> r = run_exec_tool(ctx, branch, in)) return *r;
  if (std::optional<ToolResult> r = run_edit_tool(ctx, branch, in)) return *r;
  return unknown_tool(name);
}

ToolResult run_index_tool(const ToolContext& ctx, std::string_view name, Value& tool_input,
                          std::string_view input_error) {
  ToolResult result;
  try {
    normalise_int_args(tool_input);
    // Thrown inside the try, so it gets the same form and suffix as a failed branch.
    if (!input_error.empty()) throw HostError("TypeError", std::string(input_error));
    result = dispatch_tool(ctx, name, tool_input);
  } catch (const HostInterrupt&) {
    throw;
  } catch (...) {
    result = refusal(error_text(std::current_exception()) + std::string(CRASH_SUFFIX));
  }
  // One quietly per step, so a failing trace does not keep the activity or the progress from being
  // noted.
  quietly([&] { trace_tool(name, tool_input, result, ctx.session); });
  quietly([&] { record_activity(ctx.session, ctx.index, name, tool_input); });
  quietly([&] { note_progress(ctx.session, tool_input); });
  return result;
}

}  // namespace murvik::tools
