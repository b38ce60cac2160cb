#pragma once
// The query and listing tools: one CodeIndex query each, the model's arguments passed
// through with fixed defaults, the answer returned as it is, except that read_source
// counts the lines it handed over on the session and backflow gains the argument values
// the last traced run observed (real_values, at most 5 distinct per parameter).
#include <optional>
#include <string_view>

#include "murvik/tools/dispatch.h"
#include "murvik/tools/tool_input.h"

namespace murvik::tools {

inline constexpr size_t REAL_VALUES_MAX = 5;

// nullopt when `name` is no query tool.
std::optional<ToolResult> run_query_tool(const ToolContext& ctx, std::string_view name,
                                         const ToolInput& in);

// Adds real_values to a backflow result from a recorded execution (tracer's record).
void add_real_values(Value& result, const Value& recorded);

}  // namespace murvik::tools
