#pragma once
// Declaration names read off the syntax tree: the definition inside a Python decorator
// wrapper, a definition's declared name, the binding an anonymous function value is
// assigned to, and the first identifier-like leaf under a node.
#include <optional>
#include <span>
#include <string>

#include "core/syntax.h"
#include "strelka2/structure/node_index.h"

namespace strelka2 {

// The "definition" child of a Python decorated definition; any other node unchanged.
core::Node unwrap_definition(const core::Node& node);

// The text of the "name" field, else the end of the "declarator" chain when that is an
// identifier or field identifier.
std::optional<std::string> recover_name(const core::Node& node);

// The variable, target, key, field, default export or callee that a function value is
// bound to. `ancestors` may hold the node's ancestors, nearest first (a walk has them at
// hand; an empty node past the root); `index` answers for the ones beyond. Five are all
// the rule ever climbs.
std::optional<std::string> infer_binding_name(const core::Node& node, NodeIndex& index,
                                              std::span<const core::Node> ancestors = {});

// The text of the first identifier-like leaf in source order (the node itself included),
// a C-family parameter read through its declarator; no value when none has text.
std::optional<std::string> first_identifier_in(const core::Node& node);

}  // namespace strelka2
