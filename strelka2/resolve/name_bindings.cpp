/*
 * Builds per-file tables from import records that resolution has already filled in. The alias,
 * name and collision tables share one path: pick the language's parser, skip imports not pinned to
 * a single file, parse the statement and let a callback file its bindings. The include graph needs
 * just the pinned paths, so it walks the records itself. Files that contribute nothing get no
 * entry.
 */
#include "strelka2/resolve/name_bindings.h"

#include "strelka2/resolve/import_targets.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

// The one path a pinned import record names, or nullptr.
const std::string* pinned_path(const core::Value& imp) {
  // An import without `resolved` reads as an empty list here, so it counts as unpinned, just like
  // one with two candidates.
  const core::List& resolved = list_or_empty(imp, "resolved");
  if (resolved.size() != 1) return nullptr;
  // The pointer refers to text inside the record, so it must not outlive `results`.
  return &str_entry(resolved.front(), "resolved");
}

// One table entry per record whose language has a bindings parser and whose pinned
// imports bind something; `fill` files one statement's binding result.
template <class Table, class File, class Fill>
Table build(const core::List& results, Fill fill) {
  Table out;
  for (const core::Value& r : results) {
    ImportBindingsParser parser = import_bindings_parser(required_str(r, "language"));
    if (!parser) continue;
    File file;
    for (const core::Value& v : list_or_empty(r, "imports")) {
      const core::Value& imp = dict_entry(v, "imports");
      const std::string* target = pinned_path(imp);
      if (!target) continue;
      fill(file, parser(required_str(imp, "source")), *target);
    }
    if (!file.empty()) out.set(required_str(r, "path"), std::move(file));
  }
  return out;
}

}  // namespace

// When two imports bind the same alias, the later target replaces the earlier one but keeps its
// place in the order.
ModuleAliases build_module_aliases(const core::List& results) {
  return build<ModuleAliases, OrderedMap<std::string, std::string>>(
      results, [](auto& file, const ImportBinding& b, const std::string& target) {
        if (b.alias && !b.alias->empty()) file.set(*b.alias, target);
      });
}

// Targets follow include order and are not deduplicated: two includes pinned to one file list it
// twice.
IncludeGraph build_include_graph(const core::List& results) {
  IncludeGraph out;
  for (const core::Value& r : results) {
    const std::string* language = optional_str(r, "language");
    if (!language || (*language != "c" && *language != "cpp")) continue;
    std::vector<std::string> targets;
    for (const core::Value& v : list_or_empty(r, "imports"))
      if (const std::string* target = pinned_path(dict_entry(v, "imports")))
        targets.push_back(*target);
    if (!targets.empty()) out.set(required_str(r, "path"), std::move(targets));
  }
  return out;
}

// Works in two passes: collect the distinct target files of every local name, then keep the names
// that have at least two.
BindingCollisions build_binding_collisions(const core::List& results) {
  using File = OrderedMap<std::string, std::vector<BoundName>>;
  BindingCollisions all = build<BindingCollisions, File>(
      results, [](File& file, const ImportBinding& b, const std::string& target) {
        auto add = [&](std::string_view local, std::string_view name) {
          if (local.empty()) return;
          std::vector<BoundName>& targets = file[local];
          // Targets are told apart by path alone. Binding `x` to `a` and later to `b` of the same
          // file keeps the first entry and is no collision.
          for (const BoundName& seen : targets)
            if (seen.path == target) return;
          targets.push_back(BoundName{target, std::string(name)});
        };
        if (b.alias) add(*b.alias, {});
        for (const BoundPair& p : b.names) add(p.first, p.second);
      });
  BindingCollisions out;
  // If `C` comes from `one.py` and then `two.py`, its list has two entries and is kept; a name
  // with one entry is dropped, and so is a file left with no names.
  for (auto& file : all) {
    File kept;
    for (auto& e : file.value)
      if (e.value.size() >= 2) kept.set(e.key, std::move(e.value));
    if (!kept.empty()) out.set(file.key, std::move(kept));
  }
  return out;
}

NameBindings build_name_bindings(const core::List& results) {
  return build<NameBindings, OrderedMap<std::string, BoundName>>(
      results, [](auto& file, const ImportBinding& b, const std::string& target) {
        for (const BoundPair& p : b.names) file.set(p.first, BoundName{target, p.second});
      });
}

}  // namespace strelka2
