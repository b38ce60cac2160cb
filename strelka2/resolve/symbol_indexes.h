#pragma once
// The codebase-wide symbol tables, built from every record's structure tree once all
// records exist: which symbol contains which, the callables and the classes an
// unqualified name may match, each container's callables by name, and the functions with
// file-local linkage. A symbol id is the record's `path`, "::", then the item's tagged
// qualified name; a file's module node is its path followed by "::<module>".
#include <optional>
#include <string>

#include "core/value.h"
#include "strelka2/resolve/ordered_map.h"

namespace strelka2 {

// symbol id -> the id of its direct container; no value for a module node
using NodeParents = OrderedMap<std::string, std::optional<std::string>>;
// (container id, bare name) -> the callable's id
using MemberTable = OrderedMap<StrPair, std::string>;

struct SymbolIndexes {
  NodeParents nodes;
  IdsByName top_level_by_name;  // top-level callables by bare name
  MemberTable members;          // members_by_parent_and_name
  IdsByName top_level_classes;  // top_level_classes_by_name: top-level non-callables
  IdSet static_ids;             // functions with file-local linkage
};

// Writes one record's contribution into the tables given, adding to what they hold.
void index_file_symbols(const core::Value& f, NodeParents& nodes, IdsByName& top_level_by_name,
                        MemberTable& members_by_parent_and_name,
                        IdsByName& top_level_classes_by_name, IdSet& static_ids);
inline void index_file_symbols(const core::Value& f, SymbolIndexes& t) {
  index_file_symbols(f, t.nodes, t.top_level_by_name, t.members, t.top_level_classes, t.static_ids);
}

// Fresh tables over every record, with C++ out-of-line members already associated.
SymbolIndexes build_symbol_indexes(const core::List& results);

}  // namespace strelka2
