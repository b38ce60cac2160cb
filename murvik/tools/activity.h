#pragma once
// Activity events: each labelled tool call becomes {seq, label, kind, targets[, path,
// line]} on the session's live_activity (its last 12 kept). The label is for display, node
// ids in it turned into breadcrumbs; targets are resolved from the raw arguments.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "murvik/tools/dispatch.h"

namespace murvik::tools {

inline constexpr size_t ACTIVITY_MAX = 12;
inline constexpr size_t TARGETS_PER_VALUE = 5;
inline constexpr size_t SHELL_LABEL_CHARS = 70;

// The 33 tools with a label, in table order.
const std::vector<std::string_view>& activity_label_tools();
// The argument keys whose values become targets, per read tool.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& activity_read_tools();
inline constexpr std::string_view ACTIVITY_EDIT_TOOLS[] = {"edit_lines", "create_file"};

// The label of `name` for `tool_input`; nullopt for a tool without one.
std::optional<std::string> activity_label(std::string_view name, const Value& tool_input);
// The event without `seq`; None for a tool without a label.
Value activity_event(const CodeIndex* index, std::string_view name, const Value& tool_input);
// Up to 5 ids per value, in order, each once.
Value resolve_targets(const CodeIndex* index, const core::List& values);
std::string readable_id(const Value& v);
std::string activity_query_text(const Value& query);

void record_activity(ToolSession* session, const CodeIndex* index, std::string_view name,
                     const Value& tool_input);

}  // namespace murvik::tools
