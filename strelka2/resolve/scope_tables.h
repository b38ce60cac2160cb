#pragma once
// The scope tables `defs` and `flow`: each record's `_scope_defs` and `_scope_flow`
// scaffolding lifted to codebase tables keyed by scope id (path, "::", scope key). A defs
// key that names no declared item of its own file (the bare class name under which an
// out-of-line C++ member's field writes were filed) is re-homed onto the one non-callable
// item of the codebase bearing that name.
#include <string>
#include <vector>

#include "core/value.h"
#include "strelka2/resolve/ordered_map.h"

namespace strelka2 {

struct ScopeOwnerTables {
  IdSet real_ids;                                                   // every item's id
  OrderedMap<std::string, std::vector<std::string>> owner_by_name;  // non-callables by name
};

// Over every record's structure tree; changes nothing.
ScopeOwnerTables scope_owner_tables(const core::List& results);

struct ScopeTables {
  core::Value defs;  // scope id -> name -> assignments
  core::Value flow;  // scope id -> flow lines
};

// One record's share of both tables. Removes `_scope_defs`, `_recv_scopes`, `_static_fns`,
// `_impl_types` and `_scope_flow` from the record.
ScopeTables scope_tables_for_file(const core::Value& r, const ScopeOwnerTables& owners);

// Adds one record's share: defs lists are extended per name (a re-homed key can target
// another file's item), flow lists replace any under the same key.
void merge_scope_tables(ScopeTables& into, const ScopeTables& fragment);

// The artifact's `defs` and `flow`; consumes the scaffolding of every record.
ScopeTables build_scope_tables(const core::List& results);

}  // namespace strelka2
