/*
 * Turns the class ancestry into a flat list of subclass and base rows, after building the symbol
 * and name tables that the ancestry needs.
 */
#include "strelka2/resolve/inheritance.h"

#include "strelka2/resolve/name_bindings.h"
#include "strelka2/resolve/symbol_indexes.h"

namespace strelka2 {

core::Value inheritance_rows(const ClassBases& class_bases, const LinkSet& merged_links) {
  core::List rows;
  for (const auto& e : class_bases)
    for (const std::string& base : e.value) {
      // The exact ordered pair is tested, so a link from a to b does not hide a base from b to a.
      // Repeated bases give repeated rows.
      if (merged_links.contains(StrPairView{e.key, base})) continue;
      rows.push_back(
          core::Value::new_dict({{"subclass", core::Value(e.key)}, {"base", core::Value(base)}}));
    }
  return core::Value::new_list(std::move(rows));
}

core::Value build_inheritance_edges(const core::List& results) {
  const IdsByName top_level_classes = std::move(build_symbol_indexes(results).top_level_classes);
  const NameBindings bindings = build_name_bindings(results);
  const ClassAncestry ancestry = build_class_ancestry(results, top_level_classes, bindings);
  return inheritance_rows(ancestry.class_bases, ancestry.merged_links);
}

}  // namespace strelka2
