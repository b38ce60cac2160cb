#pragma once
// The syntax nodes the tree passes start from, gathered by one walk of the file instead
// of one walk per pass. Each list is in the walk's order (pre-order, children in order,
// anonymous nodes included), which is the order each pass would meet them in.
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax.h"

namespace strelka2 {

// A function expression with its nearest ancestors (an empty node past the root).
struct FunctionExpressionNode {
  core::Node node;
  std::array<core::Node, 5> ancestors;
};

struct PassNodes {
  // Candidate type definitions with their parents (synthesized types).
  std::vector<std::pair<core::Node, core::Node>> type_definitions;
  std::vector<FunctionExpressionNode> function_expressions;
  std::vector<core::Node> constructors;
  std::vector<core::Node> receiver_methods;
  std::vector<core::Node> trait_signatures;  // Rust function_signature_item
  std::vector<core::Node> accessor_calls;    // Ruby calls of attr_accessor and kin
};

// Throws core::DepthError past core::kMaxWalkDepth.
PassNodes collect_pass_nodes(const core::Node& root, std::string_view language);

}  // namespace strelka2
