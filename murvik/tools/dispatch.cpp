#include "murvik/tools/dispatch.h"

#include <stdexcept>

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

}  // namespace

std::string error_text(std::exception_ptr e) {
  try {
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
  ToolInput in(tool_input);
  std::string_view branch = name;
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
    if (!input_error.empty()) throw HostError("TypeError", std::string(input_error));
    result = dispatch_tool(ctx, name, tool_input);
  } catch (const HostInterrupt&) {
    throw;
  } catch (...) {
    result = refusal(error_text(std::current_exception()) + std::string(CRASH_SUFFIX));
  }
  quietly([&] { trace_tool(name, tool_input, result, ctx.session); });
  quietly([&] { record_activity(ctx.session, ctx.index, name, tool_input); });
  quietly([&] { note_progress(ctx.session, tool_input); });
  return result;
}

}  // namespace murvik::tools
