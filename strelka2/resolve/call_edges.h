#pragma once
// The call-edge pass: every call site the callee resolver settles becomes one site of the
// edge (caller id, callee id); every call record is marked with its outcome (`resolved`,
// or the sorted `ambiguous` candidates of a refusal) for the external-calls pass.
//
// The tables bundle holds every codebase-wide table that call and reference resolution
// read; a pass builds its own from the records as they stand, nothing is cached.
#include <array>
#include <string_view>

#include "core/value.h"
#include "strelka2/resolve/callees.h"
#include "strelka2/resolve/class_ancestry.h"
#include "strelka2/resolve/ctor_locals.h"
#include "strelka2/resolve/name_bindings.h"
#include "strelka2/resolve/ordered_map.h"
#include "strelka2/resolve/reexports.h"
#include "strelka2/resolve/symbol_indexes.h"

namespace strelka2 {

struct CallTables {
  NodeParents nodes;
  IdsByName top_level_by_name;
  MemberTable members;
  IdsByName top_level_classes;
  IdSet static_ids;
  ModuleAliases module_aliases;
  NameBindings name_bindings;
  IdSet class_ids;
  ClassBases class_bases;
  LinkSet merged_links;
  InstanceOf instance_of;
  MemberOverloads overloads;
  LocalClasses local_classes;
  IncludeGraph includes;
  BindingCollisions collisions;
  Reexports reexports;
};

// `workers`: threads for the builders that do not read each other's tables.
CallTables call_tables(const core::List& results, size_t workers = 1);

// The resolver's view of the bundle for calls made in the file `path`.
CalleeTables callee_tables(const CallTables& t, std::string_view path);

// (caller id, callee id) -> that pair's sites, a list of {line, indent[, args]} maps, in
// first-seen order.
using EdgeFragment = OrderedMap<StrPair, core::Value>;

// The record keys `resolve_calls_for_file` reads: a caller that hands it a light copy of a
// record copies these, so that it applies the same rules as on the whole record.
inline constexpr std::array<const char*, 7> CALLS_FOR_FILE_KEYS = {
    "path", "language", "imports", "structure", "calls", "_scope_defs", "_scope_binds"};

// One record's edges; marks its call records in place and changes nothing else.
// `share_lists`: calls with the same candidates get one `ambiguous` list, for callers whose
// marked records never reach a host (the lists are read, never changed).
EdgeFragment resolve_calls_for_file(const core::Value& f, const CallTables& t,
                                    bool share_lists = false);

// Adds a fragment pair by pair (a present pair takes the fragment's sites in its place).
void merge_edge_fragment(EdgeFragment& into, const EdgeFragment& fragment);

// The artifact rows {caller, callee, sites}, in the fragment's order.
core::Value edge_rows(const EdgeFragment& edges);

// The artifact's `edges`, marking the call records of every record.
core::Value resolve_call_edges(const core::List& results);

}  // namespace strelka2
