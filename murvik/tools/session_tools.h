#pragma once
// The tools that act on the conversation rather than ask the index: the page selection,
// the plan, a message shown mid-turn, the escalation, the reference texts and the
// memory notes. Without a session the first three compute their answer and change
// nothing.
#include <optional>
#include <string_view>

#include "murvik/tools/dispatch.h"
#include "murvik/tools/tool_input.h"

namespace murvik::tools {

inline constexpr size_t SELECTION_MAX = 30;
inline constexpr size_t PLAN_MAX = 40;

struct ReferenceTopic {
  std::string_view name, text;
};
// artifact, uids, languages, markup, in this order.
extern const ReferenceTopic REFERENCE_TOPICS[4];

// nullopt when `name` is none of these tools.
std::optional<ToolResult> run_session_tool(const ToolContext& ctx, std::string_view name,
                                           const ToolInput& in);

}  // namespace murvik::tools
