#pragma once
// The collectors' records of one file filed under the scopes of its tagged declaration
// tree: calls and mentions under their enclosing callable, assignments and control-flow
// lines under their innermost item, field writes under the owning container; CSS
// embedded in Python strings becomes rule items and assignments.
#include <string_view>
#include <vector>

#include "core/value.h"
#include "strelka2/collect/assignments.h"
#include "strelka2/collect/bound_targets.h"
#include "strelka2/collect/calls.h"
#include "strelka2/collect/css_in_strings.h"
#include "strelka2/collect/flow.h"
#include "strelka2/collect/mentions_generic.h"
#include "strelka2/structure/syntax_context.h"

namespace strelka2 {

// What the collectors find in a file's parse. Held apart from the records built from it,
// so that the parse can be freed first: a large generated file's tree and node table are
// most of its memory.
struct ScopeFindings {
  std::vector<CallRecord> calls;
  std::vector<Mention> mentions;
  std::vector<StatementRecord> statements;
  std::vector<FlowEntry> flow;
  std::vector<CssBlock> css;  // Python only
  std::vector<BoundTarget> targets;  // Python only
};

// `text` is the decoded source.
ScopeFindings find_scope_records(const core::Node& root, std::string_view language,
                                 std::string_view text);

struct ScopeRecords {
  core::Value calls;       // list of call maps
  core::Value mentions;    // list of mentions
  core::Value scope_defs;  // scope key -> bound name -> list of assignments
  core::Value scope_flow;  // scope key -> list of flow lines, sorted and capped
  core::Value scope_binds;  // caller key -> the distinct names its targets bind; none if none
};

// Reads the items and the findings, never the parse. CSS rule items are made in `pool`
// and appended to `tree`.
ScopeRecords attribute_scopes(ScopeFindings findings, std::string_view language,
                              std::string_view text, ItemList& tree, ItemPool& pool);

// Indentation (leading whitespace characters) of each line, lines numbered from 1 as
// the parser numbers rows: split at line feeds, a CR before the LF not counted.
std::vector<uint32_t> line_indents(std::string_view text);

}  // namespace strelka2
