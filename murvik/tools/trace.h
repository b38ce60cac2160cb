#pragma once
// The tool trace: with TOLVAR_TOOL_TRACE naming a file (read at every call), one JSON line
// per tool call is appended to it: {ts, model, sid, tool, args, ok}, args being the
// normalised input with a text `content` shortened to "<N chars>". The trace never fails a
// call: a file that cannot be written, or an input that is not a map, gives no line.
#include <optional>
#include <string>
#include <string_view>

#include "murvik/tools/host.h"

namespace murvik::tools {

inline constexpr std::string_view TRACE_ENV = "TOLVAR_TOOL_TRACE";

void trace_tool(std::string_view name, const Value& tool_input, const ToolResult& result,
                ToolSession* session);

// The line trace_tool writes at time `ts` (without its line feed); nullopt for an input
// that is not a map.
std::optional<std::string> trace_line(double ts, std::string_view name, const Value& tool_input,
                                      const ToolResult& result, ToolSession* session);

}  // namespace murvik::tools
