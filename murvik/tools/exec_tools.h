#pragma once
// The tools that run something: `shell` (the local shell in an exec session, the
// restricted shell in a hosted one, then the console bubble and, after a command that
// changed the tree and exited 0, the re-analysis), and the traced runs `execute_from`,
// `execute_generated_testcase` (both only with local execution enabled) and
// `check_last_execution`.
//
// The children and the tracer run without the interpreter lock held by these branches;
// the session and the outside modules take it themselves.
#include <optional>
#include <string_view>

#include "murvik/tools/dispatch.h"
#include "murvik/tools/tool_input.h"

namespace murvik::tools {

// nullopt when `name` is none of these tools.
std::optional<ToolResult> run_exec_tool(const ToolContext& ctx, std::string_view name,
                                        ToolInput& in);

}  // namespace murvik::tools
