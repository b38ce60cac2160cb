#pragma once
// Name mentions of one file: Python by its own scoping rules (global and nonlocal,
// assignment expressions, comprehension variables, as-pattern targets), every other
// language through its mention row.
#include <string_view>
#include <vector>

#include "core/syntax.h"
#include "strelka2/collect/mentions_generic.h"

namespace strelka2 {

std::vector<Mention> find_mentions(const core::Node& root, std::string_view language);

// The names one Python scope binds (a function definition, or the module's root node).
NameSet _bound_names_of_function(const core::Node& fn_node);

}  // namespace strelka2
