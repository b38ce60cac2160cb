#pragma once
// The source, file, search and markup tools: read_source (which also counts the lines it
// handed over on the session), skim_source, list_files, the three reports, tolvar_grep
// and the markup queries, each one CodeIndex query with the model's arguments.
#include <optional>
#include <string_view>

#include "murvik/tools/dispatch.h"
#include "murvik/tools/tool_input.h"

namespace murvik::tools {

// nullopt when `name` is none of these tools.
std::optional<ToolResult> run_source_tool(const ToolContext& ctx, std::string_view name,
                                          const ToolInput& in);

}  // namespace murvik::tools
