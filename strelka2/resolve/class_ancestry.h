#pragma once
// Class ancestry: declared base names become class ids on evidence (a class of that name
// in the same file, the file's own named-import binding, a class unique in the codebase,
// then one hop through a module-level alias), the declarations of one logical type (a
// Ruby class reopened in several files, a Rust impl written away from its type) are linked
// to each other, and a member is looked up along a class and its ancestors.
//
// The pieces are shared by the batch pass and the incremental update: the per-file raw
// inputs, the resolver built once over its tables, and the merge that always runs over
// every class.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/value.h"
#include "strelka2/resolve/name_bindings.h"
#include "strelka2/resolve/ordered_map.h"
#include "strelka2/resolve/reexports.h"
#include "strelka2/resolve/symbol_indexes.h"

namespace strelka2 {

struct RawExtends {
  std::string file_path;
  std::vector<std::string> names;  // declared base texts, in declaration order
};
using RawExtendsMap = OrderedMap<std::string, RawExtends>;  // class id -> its raw bases
using ModuleDefs = OrderedMap<std::string, core::Value>;    // path -> its "<module>" defs
using ClassBases = OrderedMap<std::string, std::vector<std::string>>;
using LinkSet = OrderedSet<StrPair>;  // (class id, partner) in the order they were linked

// Adds one record's class ids (every non-callable item at any depth, in walk order) to
// `class_ids` and its declared bases to `raw`.
void collect_raw_extends(const core::Value& f, IdSet& class_ids, RawExtendsMap& raw);

// The base-name text reduced to the bare name looked up: cut before the first "<", "[" or
// "(", trimmed, then after the last "." and after the last "::".
std::string_view bare_base_name(std::string_view text);

// `resolve_base`, closing over its tables (which must outlive it).
class AncestryResolver {
 public:
  // `module_aliases` and `reexports`, when given, settle a dotted base (`unittest.TestCase`)
  // through the module the declaring file imported.
  AncestryResolver(const IdsByName& top_level_classes, const NameBindings& name_bindings,
                   const ModuleDefs& module_defs, const ModuleAliases* module_aliases = nullptr,
                   const Reexports* reexports = nullptr)
      : classes_(top_level_classes),
        bindings_(name_bindings),
        defs_(module_defs),
        aliases_(module_aliases),
        reexports_(reexports) {}

  // The class id that base text `name` of a class declared in `file_path` names, or empty.
  // `self_id`, the declaring class's own id when known, is never the answer, so that
  // `class Foo(Foo)` over an imported Foo finds the import and no class is its own base.
  // The result points into the class table.
  std::string_view resolve_base(std::string_view name, std::string_view file_path,
                                std::string_view self_id = {}) const;

 private:
  std::string_view class_named(std::string_view simple, std::string_view file_path,
                               std::string_view self_id) const;
  std::string_view alias_base(std::string_view simple, std::string_view file_path,
                              std::string_view self_id) const;
  std::string_view class_in_file(std::string_view file, std::string_view name,
                                 std::string_view self_id) const;
  std::string_view imported_class(const BoundName& from, std::string_view self_id) const;
  std::string_view module_base(std::string_view name, std::string_view file_path,
                               std::string_view self_id) const;

  const IdsByName& classes_;
  const NameBindings& bindings_;
  const ModuleDefs& defs_;
  const ModuleAliases* aliases_;
  const Reexports* reexports_;
};

inline AncestryResolver make_ancestry_resolver(const IdsByName& top_level_classes,
                                               const NameBindings& name_bindings,
                                               const ModuleDefs& module_defs) {
  return AncestryResolver(top_level_classes, name_bindings, module_defs);
}

// Each record's `path` -> its `_scope_defs` entry under "<module>" (an empty map when
// either is missing), shared with the record.
ModuleDefs collect_module_defs(const core::List& results);

// Appends the link partners to `class_bases` after the declared bases and returns the
// links it appended. Ruby groups follow the order of `class_ids` (the walk order of the
// records when it was filled by collect_raw_extends); running it again appends nothing.
LinkSet merge_ancestry_links(const core::List& results, const IdSet& class_ids,
                             ClassBases& class_bases, const IdsByName& top_level_classes);

struct ClassAncestry {
  IdSet class_ids;
  ClassBases class_bases;
  LinkSet merged_links;
};

ClassAncestry build_class_ancestry(const core::List& results, const IdsByName& top_level_classes,
                                   const NameBindings& name_bindings);

// Views of the classes one lookup has visited (into the caller's id and `class_bases`).
using SeenClasses = std::unordered_set<std::string_view>;

// The id of the member `method` found first on the class or along its ancestry (the class
// itself, then each base's whole chain, left to right), or empty. Every class visited is
// added to `seen`, and a class already in it is not searched again.
std::string_view resolve_on_class_chain(std::string_view cls_id, std::string_view method,
                                        const ClassBases& class_bases, const MemberTable& members,
                                        SeenClasses& seen);
std::string_view resolve_on_class_chain(std::string_view cls_id, std::string_view method,
                                        const ClassBases& class_bases, const MemberTable& members);

}  // namespace strelka2
