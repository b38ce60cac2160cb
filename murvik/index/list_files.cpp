// One directory level of the map: the files directly in it with their descriptors and
// each subdirectory with its recursive file count; the raw files of the tree when the
// map indexed nothing.
#include <algorithm>
#include <map>

#include "core/paths.h"
#include "core/text.h"
#include "murvik/index/source_caches.h"
#include "murvik/index/sources.h"
#include "murvik/index/tables.h"
#include "strelka2/driver/walk.h"

namespace murvik {

SourceCaches& CodeIndex::source_caches() const {
  // Readers may arrive here together under the shared stamp lock; call_once makes them all share
  // one set of caches.
  std::call_once(source_caches_once_, [this] { source_caches_ = std::make_shared<SourceCaches>(); });
  return *source_caches_;
}

Value all_repo_files(const CodeIndex& ix) {
  SourceCaches& caches = ix.source_caches();
  // Held through the whole walk, so a second caller waits and then gets the finished list instead
  // of walking the tree again.
  std::lock_guard hold(caches.lock);
  // None means not walked yet. An empty list counts as a result, so a tree without files, or an
  // index without a root, is not tried again.
  if (!caches.all_files.is_none()) return caches.all_files;
  Value out = Value::new_list();
  if (ix.source_root) {
    const std::string& root = *ix.source_root;
    try {
      strelka2::FileWalk walk(root, std::nullopt);
      while (std::optional<std::string> path = walk.next()) {
        std::optional<std::string> rel = core::paths::relative_to(*path, root);
        if (rel) out.as_list().push_back(Value(std::move(*rel)));
      }
    } catch (const std::exception&) {
      // A failing walk ends here; what it found so far is the list.
    }
  }
  caches.all_files = out;
  return out;
}

Value list_files(const CodeIndex& ix, std::string_view path) {
  // Outer slashes go and backslashes turn into slashes, so "/src/core/" and "src\core" both become
  // "src/core". An empty prefix stands for the root.
  std::string prefix =
      core::text::replace(core::text::strip(core::text::strip(path), "/"), "\\", "/");
  const bool raw_mode = ix.files_meta.as_list().empty();
  // The value is kept in a local because entries refers to the list inside it throughout the loop.
  Value raw = raw_mode ? all_repo_files(ix) : Value();
  const core::List& entries = raw_mode ? raw.as_list() : ix.files_meta.as_list();

  std::map<std::string, int64_t> subdirs;  // ordered by code point, as the listing is
  Value files = Value::new_list();
  size_t here = 0;
  std::string entry_path;
  for (const Value& entry : entries) {
    const Value& p = raw_mode ? entry : tables::require(entry, "path");
    entry_path = core::text::replace(tables::text(p, "path"), "\\", "/");
    std::string_view rest = entry_path;
    if (!prefix.empty()) {
      // For prefix "src", "src/a.cpp" passes, while "srcs/a.cpp" fails on the character after the
      // prefix. The size test comes first so that this character exists.
      if (rest.size() <= prefix.size() || !rest.starts_with(prefix) || rest[prefix.size()] != '/')
        continue;
      rest.remove_prefix(prefix.size() + 1);
    }
    // Without a further slash the entry lies directly in this directory. Otherwise only its first
    // part counts: "core/x/y.cpp" adds one to "core", however deep it lies.
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      // The counter runs on past the cap, since the total and the truncation test below need the
      // full number. Raw paths are wrapped so that rows have a "path" key in both modes.
      if (here++ < LIST_FILES_MAX)
        files.as_list().push_back(raw_mode ? Value::new_dict({{"path", entry}}) : entry);
    } else {
      ++subdirs[std::string(rest.substr(0, slash))];
    }
  }

  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  d.set("dir", Value(prefix.empty() ? std::string(".") : prefix));
  Value dirs = Value::new_list();
  for (const auto& [name, count] : subdirs)
    dirs.as_list().push_back(Value::new_dict({{"name", Value(name)}, {"files", Value(count)}}));
  d.set("subdirs", dirs);
  d.set("files", files);
  if (raw_mode) {
    d.set("unindexed_repo", Value("no code the map understands -- these are raw files. "
                                  "read_source(<path>) reads any of them; grep searches them."));
  }
  // Exactly LIST_FILES_MAX files are all shown, so only a larger count is reported as truncated.
  if (here > LIST_FILES_MAX) {
    d.set("files_truncated", Value(true));
    d.set("files_here_total", Value(static_cast<int64_t>(here)));
    d.set("note", Value(std::to_string(here) + " files directly in this dir; showing " +
                        std::to_string(LIST_FILES_MAX) + ". (Unusual -- most trees nest deeper.)"));
  } else if (here == 0 && subdirs.empty()) {
    d.set("note", Value("nothing under \"" + prefix + "\" -- check the path (root is \"\")."));
  }
  return out;
}

}  // namespace murvik
