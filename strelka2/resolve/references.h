#pragma once
// The references pass: who holds a symbol without calling it. Each name mention of a
// record (its `mentions` scaffolding, consumed here) that resolves on evidence to a
// top-level function, class or module-level binding of the codebase becomes a line of
// the row (scope, symbol, kind); everything else is dropped.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/value.h"
#include "strelka2/resolve/call_edges.h"
#include "strelka2/resolve/ordered_map.h"

namespace strelka2 {

// The names each file binds at its top level (the keys of its "<module>" scope defs), over
// every file of the run, with the reverse index the unique rung needs. Built once, then
// read-only.
class ModuleDefNames {
 public:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  using NameSet = std::unordered_set<std::string, Hash, std::equal_to<>>;

  ModuleDefNames() = default;
  // path -> names, in run order.
  explicit ModuleDefNames(OrderedMap<std::string, NameSet> by_path);

  bool binds(std::string_view path, std::string_view name) const;
  // The files binding `name`, in run order; nullptr for none.
  const std::vector<std::string>* files_binding(std::string_view name) const;
  const OrderedMap<std::string, NameSet>& by_path() const { return by_path_; }

 private:
  OrderedMap<std::string, NameSet> by_path_;
  std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>> by_name_;
};

ModuleDefNames module_def_names(const core::List& results);

struct ReferenceKey {
  std::string scope, symbol, kind;
};
struct ReferenceEntry {
  ReferenceKey key;
  std::vector<int64_t> lines;  // mention order, repeats kept
};
// One record's references: entries in first-mention order.
using ReferenceFragment = std::vector<ReferenceEntry>;

// Reads the bundle's nodes, top_level_by_name, top_level_classes, module_aliases and
// name_bindings; removes `mentions` from `f`.
ReferenceFragment resolve_references_for_file(const core::Value& f, const CallTables& t,
                                              const ModuleDefNames& module_defs);

// The artifact rows {scope, symbol, kind, sites} of the fragments, sorted by key, each
// with its distinct lines ascending. A key given twice keeps its later entry.
core::Value reference_rows(const std::vector<const ReferenceFragment*>& fragments);

// The artifact's `references`; removes `mentions` from every record.
core::Value resolve_references(const core::List& results);

}  // namespace strelka2
