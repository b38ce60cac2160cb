#pragma once
// The codebase-wide name tables of an incremental step (symbol indexes, module aliases,
// name bindings, scope owners, module-level names), kept between steps as long as no
// file changed what they are built from. A body edit leaves every name, kind and import
// in place, so the tables of the last step are the ones a rebuild would give.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/value.h"
#include "strelka2/driver/coupling_meta.h"
#include "strelka2/resolve/ctor_locals.h"
#include "strelka2/resolve/name_bindings.h"
#include "strelka2/resolve/reexports.h"
#include "strelka2/resolve/references.h"
#include "strelka2/resolve/scope_tables.h"
#include "strelka2/resolve/symbol_indexes.h"

namespace strelka2 {

struct CodebaseTables {
  std::vector<std::string> order;  // the cache keys they were built over, in walk order
  SymbolIndexes symbols;
  ModuleAliases module_aliases;
  NameBindings name_bindings;
  ScopeOwnerTables owners;
  ModuleDefNames module_names;
  IncludeGraph includes;
  BindingCollisions collisions;
  Reexports reexports;
  IdSet ruby_paths;
};

// The builders run side by side on up to `workers` threads; `digests`, when given, gets
// each record's table_inputs_digest, in order, made on the same threads.
CodebaseTables build_codebase_tables(const core::List& records, std::vector<std::string> order,
                                     size_t workers = 1,
                                     std::vector<std::string>* digests = nullptr);

// Everything of a record that the tables read (path, language, the structure tree's names,
// kinds and nesting, file-local and impl markers, import texts, targets and wildcards,
// module-level names) as one text: records with equal texts contribute equally. Lines are left out.
std::string table_inputs_digest(const core::Value& record);

// The tables of the last step with each file's digest. A copy starts empty: the tables
// are only ever derived, and rebuilt when missing.
class TablesCache {
 public:
  TablesCache() = default;
  TablesCache(const TablesCache&) {}
  TablesCache& operator=(const TablesCache&) {
    tables.reset();
    digests.clear();
    return *this;
  }
  TablesCache(TablesCache&&) noexcept = default;
  TablesCache& operator=(TablesCache&&) noexcept = default;

  std::unique_ptr<CodebaseTables> tables;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> digests;
};

}  // namespace strelka2
