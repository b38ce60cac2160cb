/*
 * Works out from one file's record which names the file and its scopes bind themselves. file_names
 * walks the imports once and sorts what they bind into outside modules, pinned project files and
 * wildcard targets; builtin and could_be then answer from that result. scope_parameters and
 * file_scopes gather pointers into the record, which binds_name searches, so the record has to
 * outlive them unchanged.
 */
#include "strelka2/resolve/scope_names.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "strelka2/resolve/import_targets.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

// The "::" check keeps a path from matching a longer one it begins: "a/b.ts" holds "a/b.ts::f" but
// not "a/b.tsx::f".
bool in_file(std::string_view id, std::string_view path) {
  return id.size() >= path.size() + 2 && id.compare(0, path.size(), path) == 0 &&
         id.compare(path.size(), 2, "::") == 0;
}

bool any_in(const IdList* ids, const std::vector<std::string>& paths) {
  if (!ids) return false;
  for (const std::string& id : *ids)
    for (const std::string& p : paths)
      if (in_file(id, p)) return true;
  return false;
}

// An npm package specifier ("@scope/name/...", "name/...", "node:name"): the package's
// unscoped name, or nullopt for a text no package is named by (a path alias such as "@/x"
// or "~/x").
std::optional<std::string_view> npm_package(std::string_view spec) {
  // A Node.js built-in yields an empty name rather than nullopt, so the import still counts as
  // outside while could_be rejects every file for it.
  if (spec.starts_with("node:")) return std::string_view();
  auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  };
  auto segment = [&](std::string_view s) -> std::optional<std::string_view> {
    std::string_view head = s.substr(0, s.find('/'));
    if (head.empty() || head.front() == '.' || head.front() == '_') return std::nullopt;
    for (char c : head)
      if (!name_char(c)) return std::nullopt;
    return head;
  };
  if (spec.starts_with("@")) {
    size_t slash = spec.find('/');
    // Both halves must be valid: "@scope/name/x" gives "name", while "@/x" has an empty scope and
    // gives nullopt.
    if (slash == std::string_view::npos || !segment(spec.substr(1, slash - 1))) return std::nullopt;
    return segment(spec.substr(slash + 1));
  }
  return segment(spec);
}

}  // namespace

bool OutsideSource::could_be(std::string_view id) const {
  std::string_view path = id.substr(0, id.find("::"));
  std::vector<std::string_view> segs;
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    segs.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!python) {
    if (module.empty()) return false;
    // The last segment is the file name and is left out, so "vendor/lodash/map.js" matches
    // "lodash" through its directory.
    for (size_t i = 0; i + 1 < segs.size(); ++i)
      if (segs[i] == module) return true;
    return false;
  }
  std::string_view& last = segs.back();
  if (last.ends_with(".py")) last.remove_suffix(3);
  // A package's __init__ file stands for its directory. `last` refers to the removed element after
  // this and must not be used below.
  if (last == "__init__") segs.pop_back();
  std::vector<std::string_view> want;
  for (size_t start = 0;;) {
    size_t dot = module.find('.', start);
    want.push_back(std::string_view(module).substr(
        start, dot == std::string::npos ? std::string_view::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Looks for the module's parts as a consecutive run: "requests.adapters" is found in
  // "vendor/requests/adapters.py" at i = 1. Adding on the left avoids unsigned wrap-around when
  // the module has more parts than the path.
  for (size_t i = 0; i + want.size() <= segs.size(); ++i)
    if (std::equal(want.begin(), want.end(), segs.begin() + static_cast<ptrdiff_t>(i))) return true;
  return false;
}

bool FileNames::builtin(std::string_view name, const IdList* fns, const IdList* classes) const {
  if (!builtins || !builtins->contains(name) || imported.contains(name)) return false;
  return !any_in(fns, star_paths) && !any_in(classes, star_paths);
}

FileNames file_names(const core::Value& record) {
  FileNames out;
  const std::string* language = optional_str(record, "language");
  const std::string_view lang = language ? std::string_view(*language) : std::string_view();
  out.builtins = languages::BUILTIN_NAMES.find(lang);
  const bool python = lang == "python";

  const ImportBindingsParser parser = import_bindings_parser(lang);
  for (const core::Value& item : list_or_empty(record, "imports")) {
    const core::Value& imp = dict_entry(item, "imports");
    const core::List& resolved = list_or_empty(imp, "resolved");
    // Wildcard targets are recorded before the parser check, so a language without an import
    // parser keeps them too.
    if (!resolved.empty() && truthy_key(imp, "is_wildcard"))
      for (const core::Value& p : resolved) out.star_paths.push_back(str_entry(p, "resolved"));
    if (!parser) continue;
    const std::string& source = required_str(imp, "source");
    std::optional<OutsideSource> outside;
    // Only the first parsed target names the outside module. It is copied into a std::string
    // because npm_package returns a view into `targets`, which ends with this block.
    if (resolved.empty() && !truthy_key(imp, "local_intent")) {
      std::vector<std::string> targets = parse_import_targets(source, lang);
      if (!targets.empty()) {
        if (python)
          outside = OutsideSource{targets.front(), true};
        else if (std::optional<std::string_view> pkg = npm_package(targets.front()))
          outside = OutsideSource{std::string(*pkg), false};
      }
    }
    auto bind = [&](std::string_view name) {
      if (name.empty()) return;
      out.imported.add(name);
      if (outside) out.outside_imports.set(name, *outside);
    };
    ImportBinding b = parser(source);
    if (b.alias) bind(*b.alias);
    for (const BoundPair& p : b.names) bind(p.first);
    // With two or more resolved files no single one can be named, so neither alias nor names are
    // pinned, though they stay in `imported`.
    if (resolved.size() == 1 && b.alias && !b.alias->empty())
      out.module_aliases.set(*b.alias, str_entry(resolved[0], "resolved"));
    if (resolved.size() == 1)
      for (const BoundPair& p : b.names) {
        if (p.first.empty()) continue;
        const std::string& target = str_entry(resolved[0], "resolved");
        // Two imports binding the name to different files prove neither.
        if (const BoundName* seen = out.project_bindings.find(p.first); seen && seen->path != target)
          out.colliding_bindings.add(p.first);
        out.project_bindings.set(p.first, BoundName{target, p.second});
      }
  }
  return out;
}

// Walks nested items with an explicit stack. An item without a parameter list or qualified name is
// not recorded, but its children are still visited.
ScopeParameters scope_parameters(const core::Value& record) {
  ScopeParameters out;
  std::vector<const core::List*> stack{&list_or_empty(record, "structure")};
  while (!stack.empty()) {
    const core::List* items = stack.back();
    stack.pop_back();
    for (const core::Value& item : *items) {
      if (!item.is_dict()) continue;
      const core::Value* params = item.get("parameters");
      const core::Value* qualified = item.get("qualified_name");
      if (params && params->is_sequence() && qualified && qualified->is_str())
        out.set(qualified->as_str(), &params->as_list());
      const core::Value* children = item.get("children");
      if (children && children->is_sequence()) stack.push_back(&children->as_list());
    }
  }
  return out;
}

bool binds_as_data(const core::Dict* scope_defs, std::string_view name) {
  const core::Value* entries = scope_defs ? scope_defs->find(name) : nullptr;
  if (!entries || !entries->is_sequence()) return false;
  for (const core::Value& e : entries->as_list()) {
    const core::Value* rhs = e.is_dict() ? e.get("rhs") : nullptr;
    // An entry without a string rhs becomes empty text, which is no require call and so counts as
    // data.
    std::string_view text = rhs && rhs->is_str() ? std::string_view(rhs->as_str()) : "";
    // For blank text find_first_not_of gives npos; min clamps it to the length, since removing
    // more than that is undefined.
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    if (!text.starts_with("require")) return true;
    text.remove_prefix(7);
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    // The parenthesis tells the call from longer names: "require ('x')" is passed over, while
    // "requireAuth()" leaves "Auth()" and binds data.
    if (!text.starts_with("(")) return true;
  }
  return false;
}

// One hit among assignments, parameters and other targets is enough; a missing table or scope
// entry just moves on to the next source.
bool FileScopes::binds_name(std::string_view scope_key, std::string_view name) const {
  if (defs)
    if (const core::Value* own = defs->find(scope_key); own && own->is_dict())
      if (binds_as_data(&own->as_dict(), name)) return true;
  if (params)
    if (const core::List* const* own = params->find(scope_key); own && names_parameter(*own, name))
      return true;
  if (binds)
    if (const core::Value* own = binds->find(scope_key); own && own->is_sequence())
      for (const core::Value& n : own->as_list())
        if (n.is_str() && n.as_str() == name) return true;
  return false;
}

// Has to run before scope_tables_for_file, which takes `_scope_defs` and `_scope_binds` out of the
// record. The result keeps the address of `params`, which must outlive it.
FileScopes file_scopes(const core::Value& record, const ScopeParameters& params) {
  FileScopes out;
  out.params = &params;
  const core::Value* defs = record.get("_scope_defs");
  if (defs && defs->is_dict()) out.defs = &defs->as_dict();
  const core::Value* binds = record.get("_scope_binds");
  if (binds && binds->is_dict()) out.binds = &binds->as_dict();
  return out;
}

bool names_parameter(const core::List* params, std::string_view name) {
  if (!params) return false;
  for (const core::Value& p : *params)
    if (p.is_str() && p.as_str() == name) return true;
  return false;
}

}  // namespace strelka2
