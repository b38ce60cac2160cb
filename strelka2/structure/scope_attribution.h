#pragma once
// The collectors' records of one file filed under the scopes of its tagged declaration
// tree: calls and mentions under their enclosing callable, assignments and control-flow
// lines under their innermost item, field writes under the owning container; CSS
// embedded in Python strings becomes rule items and assignments.
#include <string_view>

#include "core/value.h"
#include "strelka2/structure/syntax_context.h"

namespace strelka2 {

struct ScopeRecords {
  core::Value calls;       // list of call maps
  core::Value mentions;    // list of mentions
  core::Value scope_defs;  // scope key -> bound name -> list of assignments
  core::Value scope_flow;  // scope key -> list of flow lines, sorted and capped
};

// `text` is the decoded source. CSS rule items are appended to `tree`.
ScopeRecords attribute_scopes(FileSyntax& syntax, std::string_view text, ItemList& tree);

// Indentation (leading whitespace characters) of each line, lines numbered from 1 as
// the parser numbers rows: split at line feeds, a CR before the LF not counted.
std::vector<uint32_t> line_indents(std::string_view text);

}  // namespace strelka2
