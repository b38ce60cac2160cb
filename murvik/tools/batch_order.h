#pragma once
// The order in which one response's tool calls run. Line-addressed edit_lines calls of
// one file run bottom-up (highest start line first), so each line number the model gave
// is still valid when its edit runs; a file whose line edits overlap gets none of them
// run, each with an error result. Every other call keeps its place.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/value.h"

namespace murvik::tools {

struct EditOrder {
  std::vector<size_t> exec_order;     // received indices in execution order
  std::map<size_t, core::Value> errors;  // received index -> error result
};

// `calls`: (tool name, arguments) in received order; `known_files`: the index's files,
// for the editor's target resolution; `root` no value outside editing sessions.
EditOrder bottom_up_edit_order(const std::optional<std::string>& root,
                               const std::vector<std::string>& known_files,
                               const std::vector<std::pair<std::string, core::Value>>& calls);

}  // namespace murvik::tools
