#pragma once
// The callee resolver: for one call site, the symbol of the analysed codebase that the
// call reaches, decided on evidence only (the caller's containers, its file's imports, a
// definition in its own file, a name defined once in the codebase, the class behind a
// receiver word or `super`, a constructor-typed local). Anything else stays unresolved,
// and so does a name that the caller binds itself, a built-in name and a name an outside
// import binds, whatever the project defines under that name elsewhere. Where several real
// targets compete, or the one target has file-local linkage elsewhere, the competing ids
// are reported as candidates.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "strelka2/resolve/class_ancestry.h"
#include "strelka2/resolve/ctor_locals.h"
#include "strelka2/resolve/name_bindings.h"
#include "strelka2/resolve/ordered_map.h"
#include "strelka2/resolve/reexports.h"
#include "strelka2/resolve/scope_names.h"
#include "strelka2/resolve/symbol_indexes.h"

namespace strelka2 {

// The tables one resolution reads. The first three are required; a null table is absent
// and its rungs do nothing. `module_aliases` and `name_bindings` are the caller file's
// own entries of the codebase-wide tables.
struct CalleeTables {
  const NodeParents& nodes;
  const IdsByName& top_level_by_name;
  const MemberTable& members;  // members_by_parent_and_name
  const OrderedMap<std::string, std::string>* module_aliases = nullptr;
  const IdsByName* top_level_classes = nullptr;
  const OrderedMap<std::string, BoundName>* name_bindings = nullptr;
  const IdSet* class_ids = nullptr;
  const ClassBases* class_bases = nullptr;
  const InstanceOf* instance_of = nullptr;
  const IdSet* static_ids = nullptr;
  const MemberOverloads* overloads = nullptr;
  const LocalClasses* local_classes = nullptr;
  const IncludeGraph* includes = nullptr;
  // The caller file's names bound by two of its imports to different targets.
  const OrderedMap<std::string, std::vector<BoundName>>* collisions = nullptr;
  // Every file's named-import bindings and re-exports, for an imported name that its
  // file passes on from another.
  const NameBindings* all_bindings = nullptr;
  const Reexports* reexports = nullptr;
};

struct CalleeQuery {
  std::string_view callee;
  std::string_view file_path;
  std::string_view caller_id;
  std::optional<int64_t> line;
  std::string_view language;
  // Candidates are appended here (unsorted, repeats kept); null turns reporting off. The
  // views point into the tables.
  std::vector<std::string_view>* ambiguous_out = nullptr;
  // The names the caller's own scope binds (its keys); null for none.
  const core::Dict* caller_locals = nullptr;
  // The caller's parameter names; null for none.
  const core::List* caller_params = nullptr;
  // What the caller's file puts in scope; null: no name is known to be built-in or outside.
  const FileNames* file_names = nullptr;
  // The call's argument count, where the language tells overloads apart by it.
  std::optional<int64_t> argc;
  // The whole file's scope tables, for the names an enclosing function binds; null for none.
  const FileScopes* scopes = nullptr;
};

// Holds the tables and reusable scratch space, so that resolving many calls allocates
// next to nothing. Results point into the tables, which must outlive the resolver.
class CalleeResolver {
 public:
  explicit CalleeResolver(const CalleeTables& tables) : t_(tables) {}

  // The target's symbol id, or empty when the call stays unresolved.
  std::string_view resolve(const CalleeQuery& q);

 private:
  std::string_view parent_of(std::string_view id) const;
  std::string_view enclosing_class(std::string_view parent_id) const;
  std::string_view chain(std::string_view cls_id, std::string_view method);
  std::string_view fit_overload(std::string_view hit, std::string_view name) const;
  bool includes_file(std::string_view path, std::string_view other);
  bool enclosing_binds(const CalleeQuery& q, std::string_view name) const;
  bool collision(const CalleeQuery& q, std::string_view name, std::string_view func);
  std::string_view defined_in(std::string_view file, std::string_view name, bool classes_too);
  std::string_view reexported(const BoundName& from, bool classes_too);
  std::string_view member(std::string_view container, std::string_view name) const;
  bool stripped_is(std::string_view id, std::string_view file, std::string_view name);
  void report(const CalleeQuery& q, std::string_view id) const;

  std::string_view base_call(const CalleeQuery& q, std::string_view parent_id);
  std::string_view bare_name(const CalleeQuery& q);
  template <class List>
  std::string_view unique_in_codebase(const CalleeQuery& q, const List* fns, const List* classes);
  static void keep_from(const IdList* ids, const OutsideSource& src,
                        std::vector<std::string_view>& out);
  std::string_view dotted(const CalleeQuery& q, std::string_view parent_id);

  const CalleeTables t_;
  SeenClasses seen_;
  std::string scratch_;
  std::vector<std::string_view> kept_fns_, kept_classes_;
  std::optional<int64_t> argc_;  // the current query's
  std::string closure_of_;       // the file whose include closure `closure_` holds
  IdSet closure_;
};

inline std::string_view resolve_callee(const CalleeQuery& q, const CalleeTables& tables) {
  CalleeResolver resolver(tables);
  return resolver.resolve(q);
}

}  // namespace strelka2
