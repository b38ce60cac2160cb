#pragma once
// The names a file and its scopes put in place for their own calls, read from the file's
// record alone once its imports are resolved: what its import statements bind (and which
// of those imports stayed outside the project), the files its resolved wildcard imports
// reach, and each callable's parameters. Call resolution reads them so that a name the
// caller binds itself, a built-in name and a name an outside import binds never land on a
// same-named definition elsewhere in the project.
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "languages/tables.h"
#include "strelka2/resolve/name_bindings.h"
#include "strelka2/resolve/ordered_map.h"

namespace strelka2 {

// The outside module an import bound a name from.
struct OutsideSource {
  std::string module;  // Python: the dotted module path; JavaScript: the package's unscoped
                       // name, empty for a Node.js built-in module
  bool python = false;
  // Whether the file of the symbol `id` could be that module or part of it (a copy of the
  // package kept in the tree): for Python, its dotted path holds the module's path; for
  // JavaScript, one of its directories bears the package's name.
  bool could_be(std::string_view id) const;
};

struct FileNames {
  const languages::NameSet* builtins = nullptr;  // the language's global names, if any
  IdSet imported;                                // every name an import statement of the file binds
  // The names bound by an import that reached no analysed file and has no local intent,
  // when its text names an outside module (a package name, not a path alias).
  OrderedMap<std::string, OutsideSource> outside_imports;
  std::vector<std::string> star_paths;  // files that resolved wildcard imports reach
  // The names bound by a named import pinned to one analysed file.
  OrderedMap<std::string, BoundName> project_bindings;
  IdSet colliding_bindings;  // of those, the names two imports bind to different files
  // The whole-module aliases pinned to one analysed file: alias -> its path.
  OrderedMap<std::string, std::string> module_aliases;

  // Whether a call of `name` reaches the language's own global of that name: the file does
  // not import the name (by name, or through a wildcard import of a file that defines it).
  // A definition of the name in the file itself is the caller's to look for first. `fns`
  // and `classes` are the project's top-level callables and classes of the name.
  bool builtin(std::string_view name, const IdList* fns, const IdList* classes) const;
  // The outside module that bound `name`, or nullptr.
  const OutsideSource* outside_source(std::string_view name) const {
    return outside_imports.find(name);
  }
};

// Reads `language` and `imports` (with `resolved`, `local_intent`, `is_wildcard`).
FileNames file_names(const core::Value& record);

// scope key (a callable's tagged qualified name) -> its parameter names, for every item of
// the record's structure that has a parameter list. Views into the record.
using ScopeParameters = OrderedMap<std::string, const core::List*>;
ScopeParameters scope_parameters(const core::Value& record);

// A file's per-scope names, keyed by scope key: assignments (`_scope_defs`), parameters,
// and the other names a scope binds (`_scope_binds`: loop, `with`, `except` and
// comprehension targets). Views into the record.
struct FileScopes {
  const core::Dict* defs = nullptr;
  const ScopeParameters* params = nullptr;
  const core::Dict* binds = nullptr;
  // Whether the scope binds `name` as data: by an assignment, a parameter or a target.
  bool binds_name(std::string_view scope_key, std::string_view name) const;
};
FileScopes file_scopes(const core::Value& record, const ScopeParameters& params);

// Whether a scope's assignments (its `_scope_defs` entry, or null) bind `name` as data: by
// at least one assignment that is not a CommonJS `require(...)`, which is an import.
bool binds_as_data(const core::Dict* scope_defs, std::string_view name);

// Whether `params` (a parameter list, or null) names `name`.
bool names_parameter(const core::List* params, std::string_view name);

}  // namespace strelka2
