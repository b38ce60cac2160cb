#pragma once
// A class-like declaration's base list as the source writes it: what it extends,
// implements, embeds or mixes in, read through the language table's base registry.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"

namespace strelka2 {

std::optional<std::vector<std::string>> extract_bases(const core::Node& node);
// The types a Go struct or interface embeds, package qualifiers removed.
std::vector<std::string> _go_embedded_bases(const core::Node& body_owner);
// The parts of `text` between commas outside <>, () and [], each stripped, empty ones out.
std::vector<std::string> _split_top_level_commas(std::string_view text);

}  // namespace strelka2
