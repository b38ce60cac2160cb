/*
 * Decides which analysed files an import statement points at, working on path strings alone. The
 * maps are filled first from the `path` of each record; then a StatementResolver per record reads
 * them. A statement is cut into targets by parse_import_targets, each target goes to the rule for
 * the file's language, and the rules append paths the maps know. resolve_imports_one then sorts,
 * dedupes and stores them. The maps must be complete before the first statement is resolved,
 * because several rules accept a name only when a single file has it.
 */
#include "strelka2/resolve/import_resolution.h"

#include <algorithm>

#include "core/paths.h"
#include "core/regex.h"
#include "core/text.h"
#include "strelka2/resolve/import_targets.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

namespace text = core::text;

constexpr std::string_view PACKAGE_INIT = "__init__.py";

// ---- POSIX path arithmetic, as the host's posixpath does it ----------------------------

// posixpath.dirname, with "" read as ".".
std::string posix_dir(std::string_view path) {
  // The head keeps its slash at first, so a file directly under "/" can be told from a bare name:
  // "a/b.py" gives "a", "/b.py" gives "/" and "b.py" gives ".".
  size_t cut = path.rfind('/');
  std::string_view head =
      cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
  if (!head.empty() && head.find_first_not_of('/') != std::string_view::npos) {
    while (!head.empty() && head.back() == '/') head.remove_suffix(1);
  }
  return head.empty() ? "." : std::string(head);
}

std::string_view last_segment(std::string_view s) {
  size_t cut = s.rfind('/');
  return cut == std::string_view::npos ? s : s.substr(cut + 1);
}

bool is_js_family(std::string_view language) {
  return language == "javascript" || language == "typescript" || language == "tsx";
}

struct Patterns {
  core::Regex rust_local_use{RUST_LOCAL_USE_PATTERN};
  core::Regex rust_mod_decl{R"(\s*(?:pub(?:\([^)]*\))?\s+)?mod\s)"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// One import statement of one file: the rungs of every target add to `hits`.
class StatementResolver {
 public:
  // Stores references and views, so the maps, the record's strings and `dir` must outlive the
  // resolver.
  StatementResolver(const ImportPathMaps& maps, std::string_view path, std::string_view language,
                    const std::string& dir)
      : maps_(maps), path_(path), language_(language), dir_(dir) {}

  // Appends to `hits` without clearing it and never resets `local_intent`, so one local target
  // among several is enough. The caller starts both afresh for each statement.
  void resolve(std::string_view source, std::vector<std::string>& hits, bool& local_intent) {
    hits_ = &hits;
    for (const std::string& target : parse_import_targets(source, language_)) {
      if (resolve_target(source, target)) local_intent = true;
    }
  }

 private:
  // Handles one target by the first rung that fits; true when the rung sets local intent.
  bool resolve_target(std::string_view source, std::string_view target) {
    const bool dotted_rel = !target.empty() && target.front() == '.';
    if (language_ == "go") {
      go_dirs(target);
      return false;
    }
    if (language_ == "rust") return rust(source, target);
    if (language_ == "ruby") {
      // A plain `require` stops here, so `require 'json'` gives no hit even beside an analysed
      // json.rb.
      if (!text::startswith(text::lstrip(source), "require_relative")) return false;
      std::string rel = dotted_rel ? std::string(target) : "./" + std::string(target);
      first_with_ext(core::paths::normpath(core::paths::posix_join(dir_, rel)), false);
      return true;
    }
    // Has to come before the general relative rule below, because leading dots count package
    // levels here: `..top` means top one level up, not a path called "..top".
    if (language_ == "python" && dotted_rel) {
      python_relative(target);
      return true;
    }
    if (language_ == "c" || language_ == "cpp") {
      std::string rel = core::paths::normpath(core::paths::posix_join(dir_, target));
      // The including file's directory comes first. From c/a.c, "sub/y.h" is tried as c/sub/y.h;
      // when that is absent, the name y.h alone is accepted if one analysed file bears it.
      if (maps_.has_path(rel)) {
        hits_->push_back(std::move(rel));
      } else if (const std::string* p = maps_.unique_by_file_name(last_segment(target))) {
        hits_->push_back(*p);
      }
      return source.find('"') != std::string_view::npos;
    }
    if (dotted_rel) {
      first_with_ext(core::paths::normpath(core::paths::posix_join(dir_, target)), is_js_family(language_));
      return true;
    }
    if (language_ == "python" && target.find('.') != std::string_view::npos) {
      python_dotted(target);
      return false;
    }
    // A bare specifier such as 'react' ends here; the stem lookup below could otherwise tie it to
    // an unrelated file of that name.
    if (is_js_family(language_)) return false;
    if (language_ == "python") {
      python_top_level(target);
      return false;
    }
    // The remaining languages go by the last segment: com.acme.model.Widget looks up the stem
    // Widget. Two files with that stem give no hit.
    size_t cut = target.find_last_of("./");
    std::string_view stem = cut == std::string_view::npos ? target : target.substr(cut + 1);
    const std::vector<std::string>* paths = maps_.stem_paths(stem);
    if (paths && paths->size() == 1) hits_->push_back(paths->front());
    return false;
  }

  // The longest trailing run of the import path that is an analysed directory.
  void go_dirs(std::string_view target) {
    std::vector<std::string_view> segs;
    for (std::string_view s : text::split(target, "/"))
      if (!s.empty()) segs.push_back(s);
    std::string run;
    // Each round drops one more leading segment, so longer runs come first:
    // example.com/m/internal/util, m/internal/util, internal/util. A run has to equal a whole
    // root-relative directory.
    for (size_t i = 0; i < segs.size(); ++i) {
      run.clear();
      for (size_t j = i; j < segs.size(); ++j) {
        if (j > i) run += '/';
        run.append(segs[j]);
      }
      const std::vector<std::string>* paths = maps_.dir_paths(run);
      if (paths && !paths->empty()) {
        hits_->insert(hits_->end(), paths->begin(), paths->end());
        return;
      }
    }
  }

  // Returns the local intent. A `use` of crate, self or super sets it without looking for a file,
  // a `mod` declaration sets it whether or not its file is found, and other statements leave it
  // false.
  bool rust(std::string_view source, std::string_view target) {
    const Patterns& pat = patterns();
    if (pat.rust_local_use.match(source)) return true;
    if (!pat.rust_mod_decl.match(source)) return false;
    std::string_view stem = import_stem(path_);
    std::string nested = core::paths::posix_join(dir_, stem);
    // Child modules of main.rs, lib.rs and mod.rs live beside them, while those of src/foo.rs live
    // in src/foo. The usual place is searched first and the other serves as fallback.
    const bool entry = stem == "main" || stem == "lib" || stem == "mod";
    const std::string* dirs[2] = {entry ? &dir_ : &nested, entry ? &nested : &dir_};
    for (const std::string* d : dirs) {
      std::string file = core::paths::normpath(core::paths::posix_join(*d, std::string(target) + ".rs"));
      if (maps_.has_path(file)) {
        hits_->push_back(std::move(file));
        return true;
      }
      std::string mod = core::paths::normpath(core::paths::posix_join(core::paths::posix_join(*d, target), "mod.rs"));
      if (maps_.has_path(mod)) {
        hits_->push_back(std::move(mod));
        return true;
      }
    }
    return true;
  }

  void python_relative(std::string_view target) {
    size_t dots = target.find_first_not_of('.');
    if (dots == std::string_view::npos) dots = target.size();
    std::string d = dir_;
    // The first dot is the file's own directory, so n dots climb n - 1 levels. posix_dir(".") is
    // "." again, which keeps surplus dots at the root of a relative path.
    for (size_t i = 1; i < dots; ++i) d = posix_dir(d);
    std::string rel(target.substr(dots));
    std::replace(rel.begin(), rel.end(), '.', '/');
    std::string base = rel.empty() ? core::paths::normpath(d) : core::paths::normpath(core::paths::posix_join(d, rel));
    std::string init = core::paths::posix_join(base, "__init__.py");
    // Does not end the search: with app/pkg/__init__.py and app/pkg.py both present, `.pkg` from
    // app/main.py yields the two of them.
    if (maps_.has_path(init)) hits_->push_back(std::move(init));
    first_with_ext(std::move(base), false);
  }

  // A dot-free absolute import names a module Python finds on its path: X.py outside any
  // package, or the package X/__init__.py whose parent is no package. Only one such file
  // settles it; a same-stem file inside some package is another module altogether.
  void python_top_level(std::string_view name) {
    const std::string* only = nullptr;
    size_t n = 0;
    auto consider = [&](const std::string& p, std::string_view dir) {
      if (outside_package(dir) && n++ == 0) only = &p;
    };
    if (const std::vector<std::string>* paths = maps_.stem_paths(name)) {
      for (const std::string& p : *paths) {
        std::string_view file = last_segment(p);
        // The stem list mixes extensions, so tools.rb is filtered out here. Comparing sizes first
        // also keeps substr within range.
        if (file.size() == name.size() + 3 && file.substr(name.size()) == ".py")
          consider(p, import_dir(p));
      }
    }
    if (const std::vector<const std::string*>* inits = maps_.package_inits(name))
      for (const std::string* p : *inits) consider(*p, import_dir(import_dir(*p)));
    // A root-level tools.py next to tools/__init__.py makes n 2, so neither is chosen.
    if (n == 1) hits_->push_back(*only);
  }

  // A dotted absolute import (`a.b.c`) names the module of the package that its first
  // segment names as a dot-free import would (a/__init__.py whose parent is no package,
  // only one such), then the path below it: a/b/c.py, else the package a/b/c/__init__.py.
  void python_dotted(std::string_view target) {
    const size_t dot = target.find('.');
    const std::string_view head = target.substr(0, dot);
    const std::string* package = nullptr;
    size_t n = 0;
    if (const std::vector<const std::string*>* inits = maps_.package_inits(head))
      for (const std::string* p : *inits)
        if (outside_package(import_dir(import_dir(*p))) && n++ == 0) package = p;
    if (n != 1) return;
    // With src/a/__init__.py as the one package, `a.b.c` builds src/a/b/c. Directories in between
    // are not checked for an __init__.py of their own.
    std::string base(import_dir(*package));
    for (std::string_view seg : text::split(target.substr(dot + 1), ".")) {
      if (seg.empty()) return;
      base.push_back('/');
      base.append(seg);
    }
    std::string file = base + ".py";
    if (maps_.has_path(file)) {
      hits_->push_back(std::move(file));
      return;
    }
    std::string init = base + "/" + std::string(PACKAGE_INIT);
    if (maps_.has_path(init)) hits_->push_back(std::move(init));
  }

  // Whether the directory (root-relative, "" for the root) holds no __init__.py.
  bool outside_package(std::string_view dir) const {
    scratch_.assign(dir);
    if (!scratch_.empty()) scratch_ += '/';
    scratch_.append(PACKAGE_INIT);
    return !maps_.has_path(scratch_);
  }

  // The first of base + each extension (the bare path first) that is an analysed file;
  // the JavaScript family goes on to index files and to a .ts/.tsx twin of a .js path.
  void first_with_ext(std::string base, bool js) {
    std::string cand;
    // Captures `base` by reference; the .ts/.tsx step at the end relies on this after shortening
    // it.
    auto hit = [&](std::string_view tail) {
      cand.assign(base);
      cand.append(tail);
      if (!maps_.has_path(cand)) return false;
      hits_->push_back(cand);
      return true;
    };
    if (hit("")) return;
    for (std::string_view ext : IMPORT_EXT_CANDIDATES)
      if (hit(ext)) return;
    if (!js) return;
    std::string index;
    for (std::string_view ext : IMPORT_EXT_CANDIDATES) {
      index.assign("/index");
      index.append(ext);
      if (hit(index)) return;
    }
    // TypeScript code may import mod.ts as ./mod.js, so the extension is swapped once the literal
    // path, the extensions and the index files have failed.
    if (text::endswith(base, ".js")) {
      base.resize(base.size() - 3);
      if (hit(".ts")) return;
      hit(".tsx");
    }
  }

  const ImportPathMaps& maps_;
  std::string_view path_, language_;
  const std::string& dir_;
  std::vector<std::string>* hits_ = nullptr;
  // Buffer reused by outside_package. A const method writes it, so one resolver must not be shared
  // between threads.
  mutable std::string scratch_;
};

}  // namespace

std::string_view import_stem(std::string_view path) {
  std::string_view name = last_segment(path);
  size_t dot = name.rfind('.');
  size_t first = name.find_first_not_of('.');
  // The last dot splits the name unless it belongs to the leading run: in ".a.b" it is at 2, past
  // the first other character at 1, giving ".a".
  if (dot == std::string_view::npos || first == std::string_view::npos || dot < first) return name;
  return name.substr(0, dot);
}

std::string_view import_dir(std::string_view path) {
  size_t cut = path.rfind('/');
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

void ImportPathMaps::add_to_by_path(std::string_view path) {
  auto [it, inserted] = by_path_.emplace(path);
  // A repeated path must not raise the file-name count, or its name would stop being unique.
  if (!inserted) return;
  // Keys are views into the stored string, not into the argument, which may not outlive the call.
  FileName& f = by_file_name_[last_segment(*it)];
  if (f.count++ == 0) f.path = &*it;
  std::string_view p = *it;
  // The size test leaves out a root-level __init__.py, which has no directory name. For
  // app/pkg/__init__.py, 19 - 11 - 1 = 7 characters leave app/pkg, filed under pkg.
  if (last_segment(p) == PACKAGE_INIT && p.size() > PACKAGE_INIT.size())
    package_inits_[last_segment(p.substr(0, p.size() - PACKAGE_INIT.size() - 1))].push_back(&*it);
}

void ImportPathMaps::add_to_by_stem(std::string_view stem, std::string_view path) {
  by_stem_[stem].emplace_back(path);
}

void ImportPathMaps::add_to_by_dir(std::string_view dir, std::string_view path) {
  by_dir_[dir].emplace_back(path);
}

void ImportPathMaps::add_path(std::string_view path) {
  add_to_by_path(path);
  add_to_by_stem(import_stem(path), path);
  add_to_by_dir(import_dir(path), path);
}

const std::string* ImportPathMaps::unique_by_file_name(std::string_view name) const {
  auto it = by_file_name_.find(name);
  return it != by_file_name_.end() && it->second.count == 1 ? it->second.path : nullptr;
}

const std::vector<const std::string*>* ImportPathMaps::package_inits(
    std::string_view package) const {
  auto it = package_inits_.find(package);
  return it != package_inits_.end() ? &it->second : nullptr;
}

ImportPathMaps build_import_path_maps(const core::List& results) {
  ImportPathMaps maps;
  for (const core::Value& r : results) maps.add_path(required_str(r, "path"));
  // Moving the set keeps its nodes in place, so the pointers and views held by the two indexes
  // stay valid.
  return maps;
}

void resolve_imports_one(const core::Value& r, const ImportPathMaps& maps) {
  const std::string& path = required_str(r, "path");
  const std::string& language = required_str(r, "language");
  const core::List& imports = required_list(r, "imports");
  // Gives "." for a file at the root, so joins yield "./x", which normpath reduces to the stored
  // form "x".
  const std::string dir = posix_dir(path);
  StatementResolver resolver(maps, path, language, dir);
  std::vector<std::string> hits;
  for (const core::Value& imp : imports) {
    const std::string& source = required_str(dict_entry(imp, "imports"), "source");
    hits.clear();
    bool local_intent = false;
    resolver.resolve(source, hits, local_intent);
    // std::unique drops equal neighbours alone, so sorting has to come first.
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    core::List resolved;
    resolved.reserve(hits.size());
    for (std::string& h : hits) resolved.emplace_back(std::move(h));
    // Though `imp` is const, as_dict hands out a mutable dictionary, so the results land in the
    // caller's records.
    core::Dict& d = imp.as_dict();
    d.set("resolved", core::Value::new_list(std::move(resolved)));
    d.set("local_intent", core::Value(local_intent));
  }
}

void resolve_imports(const core::List& results) {
  const ImportPathMaps maps = build_import_path_maps(results);
  for (const core::Value& r : results) resolve_imports_one(r, maps);
}

}  // namespace strelka2
