#pragma once
// Python names bound without an assignment statement: the targets of `for` loops and
// comprehension clauses, of `with ... as` and of `except ... as`. Like an assignment's
// names, they are the scope's own data, so a call of such a name never reaches a
// same-named definition elsewhere.
#include <cstdint>
#include <string>
#include <vector>

#include "core/syntax.h"

namespace strelka2 {

struct BoundTarget {
  std::string name;
  uint32_t start_byte = 0;
};

// In tree order; nothing for another language.
std::vector<BoundTarget> find_bound_targets(const core::Node& root, std::string_view language);

}  // namespace strelka2
