#pragma once
// The declaration tree of a C++ file, read straight off the syntax tree: records with
// their members, free functions, out-of-line members under their written qualified
// names and type aliases; namespaces, templates, linkage blocks, preprocessor
// conditionals and error regions add no level.
#include <optional>
#include <string>
#include <string_view>

#include "strelka2/structure/syntax_context.h"

namespace strelka2 {

ItemList build_cpp_structure(FileSyntax& syntax);

// The declared name at the end of a definition's declarator chain (at most 16 steps).
std::optional<std::string> _cpp_def_name(const core::Node& node);

}  // namespace strelka2
