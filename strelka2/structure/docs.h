#pragma once
// Docstrings (a Python string statement, or the comment block directly above a
// definition or opening a file), cut to their first paragraph, and the decorators,
// attributes and annotations written on a definition.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"
#include "strelka2/structure/node_index.h"

namespace strelka2 {

std::optional<std::string> _clean_doc_text(std::string_view raw);
std::optional<std::string> _leading_string(const core::Node& container);
std::optional<std::string> extract_doc(const core::Node& node, std::string_view language,
                                       NodeIndex& index);
std::optional<std::string> extract_module_doc(const core::Node& root, std::string_view language);
std::optional<std::vector<std::string>> extract_decorators(const core::Node& node,
                                                           NodeIndex& index);

}  // namespace strelka2
