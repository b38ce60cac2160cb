#pragma once
// Import resolution: every import record of every per-file record gains `resolved` (the
// sorted, distinct paths of the analysed files the statement names) and `local_intent`
// (whether its own syntax can only mean something inside the project). Relative forms are
// joined to the importing file's directory; bare names match a file stem only when exactly
// one analysed file has it.
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/value.h"
#include "strelka2/resolve/ordered_map.h"

namespace strelka2 {

// Extensions tried, in this order, after the bare path of a relative import.
inline constexpr std::array<std::string_view, 15> IMPORT_EXT_CANDIDATES = {
    ".py", ".js", ".jsx", ".mjs", ".ts", ".tsx", ".go", ".java",
    ".cs", ".c",  ".h",   ".cpp", ".cc", ".hpp", ".rb"};
// A Rust use declaration of the crate's own modules (matched at the statement's start).
inline constexpr std::string_view RUST_LOCAL_USE_PATTERN =
    R"(\s*(?:pub(?:\([^)]*\))?\s+)?use\s+(?:crate|self|super)\b)";

// The three path maps of one record set, plus the index of file names that the C and
// C++ include fallback looks a header up in. Lists keep the order of the records.
class ImportPathMaps {
 public:
  ImportPathMaps() = default;
  ImportPathMaps(ImportPathMaps&&) noexcept = default;
  ImportPathMaps& operator=(ImportPathMaps&&) noexcept = default;
  ImportPathMaps(const ImportPathMaps&) = delete;
  ImportPathMaps& operator=(const ImportPathMaps&) = delete;

  // Adds one analysed path to all three maps.
  void add_path(std::string_view path);
  // For maps given as they are (a host's own by_path, by_stem and by_dir): each entry is
  // taken verbatim, so the maps need not agree with each other.
  void add_to_by_path(std::string_view path);
  void add_to_by_stem(std::string_view stem, std::string_view path);
  void add_to_by_dir(std::string_view dir, std::string_view path);

  bool has_path(std::string_view path) const { return by_path_.find(path) != by_path_.end(); }
  const std::vector<std::string>* stem_paths(std::string_view stem) const {
    return by_stem_.find(stem);
  }
  const std::vector<std::string>* dir_paths(std::string_view dir) const {
    return by_dir_.find(dir);
  }
  // The one path of `by_path` whose last segment is `name`; nullptr for none or several.
  const std::string* unique_by_file_name(std::string_view name) const;
  // The `__init__.py` paths of `by_path` whose directory is named `package`, in the order
  // they were added; nullptr for none.
  const std::vector<const std::string*>* package_inits(std::string_view package) const;

  const OrderedMap<std::string, std::vector<std::string>>& by_stem() const { return by_stem_; }
  const OrderedMap<std::string, std::vector<std::string>>& by_dir() const { return by_dir_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  struct FileName {
    size_t count = 0;
    const std::string* path = nullptr;
  };
  // Set nodes never move, so the file-name index points into them.
  std::unordered_set<std::string, Hash, std::equal_to<>> by_path_;
  OrderedMap<std::string, std::vector<std::string>> by_stem_, by_dir_;
  std::unordered_map<std::string_view, FileName> by_file_name_;
  std::unordered_map<std::string_view, std::vector<const std::string*>> package_inits_;
};

// The file stem as by_stem keys it: the name after the last "/" without its last
// extension; leading dots never start an extension.
std::string_view import_stem(std::string_view path);
// The directory as by_dir keys it: everything before the last "/", "" at the root.
std::string_view import_dir(std::string_view path);

// by_path, by_stem and by_dir over the records' `path`, in record order.
ImportPathMaps build_import_path_maps(const core::List& results);

// Builds the maps once and resolves every record against them, in place.
void resolve_imports(const core::List& results);
// Overwrites `resolved` and `local_intent` on every import record of `r`.
void resolve_imports_one(const core::Value& r, const ImportPathMaps& maps);

}  // namespace strelka2
