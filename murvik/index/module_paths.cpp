// The last rung of name resolution: json.dumps, shutil.copyfile and
// textwrap.TextWrapper.wrap, written as Python code names them, through the tree's
// module files and their re-exports (`from .x import name`, `from .x import *`,
// `import x as name`).
#include "murvik/index/module_paths.h"

#include <algorithm>

#include "core/text.h"
#include "murvik/index/tables.h"
#include "strelka2/driver/python_modules.h"
#include "strelka2/resolve/import_targets.h"

namespace murvik {

using tables::get;

namespace {

// Re-exports are followed this many files deep.
constexpr int kReexportHops = 4;
// A longer dotted text names no module path (and is not split further).
constexpr size_t kMaxSegments = 64;

std::string joined(const std::vector<std::string>& segs, size_t from) {
  std::string out;
  for (size_t i = from; i < segs.size(); ++i) {
    if (i > from) out += '.';
    out += segs[i];
  }
  return out;
}

// The last segment of the module a file is: its stem, or its package's name.
std::string_view module_stem(std::string_view path) {
  std::string_view p = path;
  if (p.ends_with("/__init__.py")) p.remove_suffix(std::string_view("/__init__.py").size());
  else if (p.ends_with(".py")) p.remove_suffix(3);
  return p.substr(p.rfind('/') + 1);
}

// What one import statement of a file hands on, read from its text.
struct Reexport {
  bool star = false;
  bool of_package = false;                 // `from . import sub`: each name is a submodule
  std::vector<strelka2::BoundPair> names;  // (local, orig); a whole-module alias as (alias, "")
  std::string module;                      // the absolute module it reads from, else ""
};

Reexport read_import(std::string_view source) {
  Reexport r;
  if (source.starts_with("from ")) {
    core::text::Parts3 parts = core::text::partition(source.substr(5), " import ");
    std::string_view module = core::text::strip(parts.head);
    if (!module.empty() && module.find_first_not_of('.') == std::string_view::npos)
      r.of_package = true;
    else if (!module.empty() && module[0] != '.')
      r.module = core::text::lower(module);
    r.star = parts.tail.find('*') != std::string_view::npos;
    if (!r.star) r.names = strelka2::parse_python_import(source).names;
  } else if (source.starts_with("import ") && source.find(" as ") != std::string_view::npos) {
    strelka2::ImportBinding b = strelka2::parse_python_import(source);
    if (b.alias) {
      r.names.emplace_back(*b.alias, "");
      r.module = core::text::lower(
          core::text::strip(core::text::partition(source.substr(7), " as ").head));
    }
  }
  return r;
}

}  // namespace

ModulePaths::ModulePaths(const CodeIndex& ix) {
  std::vector<std::string_view> paths;
  paths.reserve(ix.imports_by_file.as_dict().size());
  for (const auto& [path, imports] : ix.imports_by_file.as_dict()) paths.push_back(path);
  strelka2::PythonModules modules(paths);
  for (std::string_view path : modules.paths())
    for (const std::string& name : modules.names_of(path)) {
      std::vector<std::string_view>& files = by_name[core::text::lower(name)];
      if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
    }
}

const std::vector<std::string_view>* ModulePaths::files(std::string_view dotted) const {
  auto it = by_name.find(std::string(dotted));
  return it == by_name.end() ? nullptr : &it->second;
}

std::vector<uint32_t> CodeIndex::module_path_hits(std::string_view text) const {
  std::vector<uint32_t> hits;
  if (text.find('.') == std::string_view::npos) return hits;
  const std::string lowered = core::text::lower(text);
  std::vector<std::string> segs;
  for (std::string_view s : core::text::split(lowered, ".")) {
    if (s.empty() || segs.size() == kMaxSegments) return hits;
    segs.emplace_back(s);
  }
  std::call_once(module_paths_once_,
                 [this] { module_paths_ = std::make_shared<const ModulePaths>(*this); });
  const ModulePaths& modules = *module_paths_;

  // file + '\0' + rest -> the fewest hops it was reached in: a cycle ends, and a file
  // first reached near the hop limit is searched again when reached sooner.
  std::unordered_map<std::string, int> seen;
  // The nodes of `path` whose qualified part is `rest` (the module itself when it is
  // empty); when there are none, the same search in the files that the path's imports
  // hand the name on from.
  auto within = [&](auto& self, std::string_view path, std::vector<std::string> rest,
                    int hops) -> void {
    std::string key(path);
    key += '\0';
    key += joined(rest, 0);
    auto [at, fresh] = seen.try_emplace(key, hops);
    if (!fresh && at->second <= hops) return;
    at->second = hops;
    if (rest.empty()) {
      const Value* module = get(module_id_by_path, path);
      if (module && module->is_str())
        if (const uint32_t* at = node_pos_.find(module->as_str())) hits.push_back(*at);
      return;
    }
    std::string_view needle = std::string_view(key).substr(path.size() + 1);
    bool found = false;
    if (const std::vector<uint32_t>* members = nodes_by_path_.find(path))
      for (uint32_t i : *members)
        if (bare_quals_.at(i) == needle || quals_.at(i) == needle) {
          hits.push_back(i);
          found = true;
        }
    if (found || hops == kReexportHops) return;
    for (const Value& record : list_under(imports_by_file, path)) {
      const Value* source = get(record, "source");
      if (!source || !source->is_str()) continue;
      Reexport r = read_import(source->as_str());
      if (!r.star && r.names.empty()) continue;
      std::vector<std::string_view> targets;
      if (const Value* resolved = get(record, "resolved"); resolved && resolved->is_sequence())
        for (const Value& t : resolved->as_list())
          if (t.is_str() && t.as_str().ends_with(".py")) targets.push_back(t.as_str());
      if (targets.empty() && !r.module.empty())
        if (const std::vector<std::string_view>* files = modules.files(r.module)) targets = *files;
      if (r.star) {
        for (std::string_view t : targets) self(self, t, rest, hops + 1);
        continue;
      }
      for (const auto& [local, orig] : r.names) {
        if (core::text::lower(local) != rest[0]) continue;
        std::vector<std::string> inner(rest.begin() + 1, rest.end());
        std::string name = core::text::lower(orig);
        if (orig.empty()) {  // `import x as name`: the rest lies inside x
          for (std::string_view t : targets) self(self, t, inner, hops + 1);
          continue;
        }
        if (r.of_package) {
          for (std::string_view t : targets)
            if (core::text::lower(module_stem(t)) == name) self(self, t, inner, hops + 1);
          continue;
        }
        std::vector<std::string> named = inner;
        named.insert(named.begin(), name);
        for (std::string_view t : targets) self(self, t, named, hops + 1);
        // `from pkg import sub` of a submodule
        if (r.module.empty()) continue;
        if (const std::vector<std::string_view>* files = modules.files(r.module + "." + name))
          for (std::string_view t : *files) self(self, t, inner, hops + 1);
      }
    }
  };

  for (size_t k = segs.size(); k >= 1 && hits.empty(); --k) {
    const std::vector<std::string_view>* files = modules.files(joined({segs.begin(), segs.begin() + k}, 0));
    if (!files) continue;
    std::vector<std::string> rest(segs.begin() + static_cast<ptrdiff_t>(k), segs.end());
    for (std::string_view f : *files) within(within, f, rest, 0);
  }
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return hits;
}

}  // namespace murvik
