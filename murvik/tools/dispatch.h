#pragma once
// run_index_tool: the one entry through which a tool call of the model runs.
//
// In order: the integer arguments the model may have sent as texts are normalised in the
// caller's own input map; the call is dispatched by name to its branch; any ordinary
// failure becomes {"error": "<Type>: <message> -- the tool call failed; check the input
// shape and retry"}; then the call is traced, recorded as activity and read for progress,
// whatever its result. An interrupt of the host (HostInterrupt) passes through untraced.
//
// The dispatcher runs any tool it knows, offered or not; capability checks decide.
// Branches work on the index they are given and never on the session's.
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "murvik/index/code_index.h"
#include "murvik/tools/host.h"

namespace murvik::tools {

// What one call runs against.
struct ToolContext {
  const CodeIndex* index = nullptr;  // nullptr: the caller passed no CodeIndex
  std::string index_type = "NoneType";  // the host type of what was passed instead
  ToolSession* session = nullptr;     // nullptr: no session
  OutsideModules* outside = nullptr;  // always set
  const WriteHost* write = nullptr;   // nullptr: no editor hooks (the ledger cannot write)
  // Stamps an observed run on `index` and on what the host holds of it; unset: the
  // native index alone.
  std::function<void(const Value& merged)> stamp_observed;
};

inline constexpr std::string_view CRASH_SUFFIX =
    " -- the tool call failed; check the input shape and retry";

// Runs a step that must never fail a call: a failure there is dropped, an interrupt is not.
template <class F>
void quietly(F f) {
  try {
    f();
  } catch (const HostInterrupt&) {
    throw;
  } catch (...) {
  }
}

// Never throws for an ordinary failure; `tool_input` is normalised in place.
// `input_error`, when not empty, fails the call as a TypeError with that text after the
// normalisation (the caller's input held a value without a JSON form).
ToolResult run_index_tool(const ToolContext& ctx, std::string_view name, Value& tool_input,
                          std::string_view input_error = {});

// The dispatch alone: throws HostError (and the index's own errors) for a failed call.
ToolResult dispatch_tool(const ToolContext& ctx, std::string_view name, Value& tool_input);

// "<Type>: <message>" of a failure as the host names it.
std::string error_text(std::exception_ptr e);

// The integer argument keys, in the order they are normalised.
inline constexpr std::string_view INT_ARG_KEYS[] = {"start_line", "end_line", "steps", "index",
                                                    "offset"};
void normalise_int_args(Value& tool_input);

// "unknown tool <name>[ -- did you mean <match>?]"
Value unknown_tool(std::string_view name);

// The index a branch needs, or the host's AttributeError for what was passed instead.
const CodeIndex& need_index(const ToolContext& ctx, std::string_view attribute);

// Runs `f` on the branch's index under its shared stamp lock (never around a host call).
template <class F>
Value on_index(const ToolContext& ctx, std::string_view method, F f) {
  const CodeIndex& ix = need_index(ctx, method);
  std::shared_lock lock(ix.stamp_lock());
  return f(ix);
}

inline std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

}  // namespace murvik::tools
