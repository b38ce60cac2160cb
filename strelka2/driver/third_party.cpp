/*
 * Sorts the import statements of all records into outside ones and unresolved in-repo ones, then
 * counts external calls whose root is a token of some outside statement. The constructor does the
 * import side completely, because add_calls filters by the tokens it collects; table() then sorts,
 * caps and emits. Sources, paths and roots are held as views into the records and call entries, so
 * both must stay alive and unchanged until the table is built.
 */
#include "strelka2/driver/third_party.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "strelka2/driver/external_calls.h"
#include "strelka2/resolve/import_targets.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

// A text `language` decides alone, even against the extension; the .py ending counts only when
// there is none.
bool python_record(const core::Value& r) {
  const core::Value* language = r.get("language");
  if (language && language->is_str()) return language->as_str() == "python";
  const core::Value* path = r.get("path");
  return path && path->is_str() && path->as_str().ends_with(".py");
}

// A Python statement every target of which is a module of the tree (`import os.path`,
// `from email.utils import x` where the tree holds os.py and email/).
bool imports_own_modules(std::string_view source, const PythonModules& modules) {
  std::vector<std::string> targets = parse_import_targets(source, "python");
  // Without this check a statement that yields no targets would pass the loop below and count as
  // the tree's own.
  if (targets.empty()) return false;
  // Only the first segment is looked up, os for os.path. One foreign target is enough to keep the
  // statement outside, as in `import numpy, os.path`.
  for (const std::string& t : targets)
    if (!modules.has_root(std::string_view(t).substr(0, t.find('.')))) return false;
  return true;
}

}  // namespace

// The temporary PythonModules lives until the full expression ends, which covers the tally that
// refers to it.
core::Value build_third_party(const core::List& results, const core::Value& external_calls) {
  return build_third_party(results, external_calls, PythonModules(record_paths(results)));
}

ThirdPartyTally::ThirdPartyTally(const core::List& results, const PythonModules& modules)
    : modules_(modules) {
  for (const core::Value& r : results) {
    const bool python = python_record(r);
    if (python)
      if (const core::Value* p = r.get("path"); p && p->is_str()) python_paths_.insert(p->as_str());
    for (const core::Value& item : list_or_empty(r, "imports")) {
      const core::Value& imp = dict_entry(item, "imports");
      const std::string& source = required_str(imp, "source");
      // Resolved imports end here, before the local intent is looked at, so they add neither a row
      // nor a token.
      if (truthy_key(imp, "resolved")) continue;
      // Unresolved statements keep record order and their repeats, up to the cap. The path is read
      // past the cap too, so a record is held to the same demand wherever it falls.
      if (truthy_key(imp, "local_intent")) {
        if (unresolved_.size() < UNRESOLVED_IMPORTS_MAX)
          unresolved_.push_back(
              core::Value::new_dict({{"source", core::Value(source)},
                                     {"file", core::Value(required_str(r, "path"))},
                                     {"reason", core::Value("in_repo_target_not_found")}}));
        else
          required_str(r, "path");
      } else if (!python || !imports_own_modules(source, modules)) {
        outside_.insert(source);
      }
    }
  }
  // Tokens come from every outside statement, including those that table() later cuts from
  // `imports`, so their libraries are still counted.
  for (std::string_view source : outside_)
    for_each_ident_token(source, [&](std::string_view t) { tokens_.insert(t); });
}

// Gives "np" for np.mean, but nothing for a bare np, which has no dot, nor for an entry marked
// unknown or unresolved.
std::string_view ThirdPartyTally::call_root(const core::Value& entry) {
  if (!entry.is_dict()) return {};
  if (const core::Value* kind = entry.get("kind");
      kind && kind->is_str() && (kind->as_str() == "unknown" || kind->as_str() == "unresolved"))
    return {};
  const core::Value* name = entry.get("name");
  if (!name || !name->is_str()) return {};
  std::string_view text = name->as_str();
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {};
  return text.substr(0, dot);
}

void ThirdPartyTally::add_calls(std::string_view root, std::string_view path, int64_t calls) {
  if (!tokens_.count(root)) return;
  // In Python code a root that names one of the tree's modules is no library's, even when
  // some outside import also holds it as a token.
  if (modules_.has_root(root) && python_paths_.count(path)) return;
  counts_[root] += calls;
}

core::Value ThirdPartyTally::table() const {
  std::vector<std::pair<std::string_view, int64_t>> libs(counts_.begin(), counts_.end());
  // Most calls first, then by name; the tie rule makes the order independent of the hash map's,
  // and so also which rows survive the cap.
  std::sort(libs.begin(), libs.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });

  core::Value table = core::Value::new_dict();
  core::Dict& t = table.as_dict();
  if (!outside_.empty()) {
    core::List imports;
    for (std::string_view source : outside_) {
      if (imports.size() >= THIRD_PARTY_IMPORTS_MAX) break;
      imports.emplace_back(source);
    }
    t.set("imports", core::Value::new_list(std::move(imports)));
  }
  if (!libs.empty()) {
    core::List rows;
    for (const auto& [root, calls] : libs) {
      if (rows.size() >= THIRD_PARTY_LIBS_MAX) break;
      rows.push_back(
          core::Value::new_dict({{"root", core::Value(root)}, {"calls", core::Value(calls)}}));
    }
    t.set("libraries", core::Value::new_list(std::move(rows)));
  }
  if (!unresolved_.empty()) t.set("unresolved_imports", core::Value::new_list(unresolved_));
  return table;
}

core::Value build_third_party(const core::List& results, const core::Value& external_calls,
                              const PythonModules& modules) {
  ThirdPartyTally tally(results, modules);
  if (external_calls.is_dict())
    for (const auto& [scope, entries] : external_calls.as_dict()) {
      if (!entries.is_sequence()) continue;
      // The file is what precedes "::", a.py for a.py::f; a scope without "::" is taken whole, as
      // find then returns npos.
      const std::string_view path = std::string_view(scope).substr(0, scope.find("::"));
      // Each entry adds one, whatever else it holds.
      for (const core::Value& e : entries.as_list())
        if (std::string_view root = ThirdPartyTally::call_root(e); !root.empty())
          tally.add_calls(root, path, 1);
    }
  return tally.table();
}

}  // namespace strelka2
