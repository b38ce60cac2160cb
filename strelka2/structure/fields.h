#pragma once
// The data members of a class-like declaration, one line of declaration text each.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"

namespace strelka2 {

// `language` is accepted as every caller passes it; the rules do not depend on it.
std::optional<std::vector<std::string>> extract_fields(const core::Node& node,
                                                       std::string_view language);
std::string _field_text(const core::Node& n);

}  // namespace strelka2
