#pragma once
// The dotted names under which Python imports the tree's own .py files. A file has up to
// two: its name through its chain of packages (directories holding __init__.py) up to the
// first directory that is none, which is where a source root such as src/ or lib/ sits,
// and its name from the tree's root, for a namespace package at the top. A package's
// __init__.py carries the package's name. Names whose segments are no identifiers, and an
// __init__.py at the root itself, name nothing.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/value.h"

namespace strelka2 {

class PythonModules {
 public:
  // `paths`: every analysed file path, root-relative with "/" separators; the texts must
  // outlive the object.
  explicit PythonModules(const std::vector<std::string_view>& paths);

  // The (one or two) distinct names of `path`, the package-chain name first; empty for a
  // path that is no .py file.
  std::vector<std::string> names_of(std::string_view path) const;
  // Whether some file's name begins with the segment `root`: a module or package that
  // Python finds on the tree's own paths.
  bool has_root(std::string_view root) const;
  const std::vector<std::string_view>& paths() const { return py_paths_; }

 private:
  bool is_package(std::string_view dir) const;

  std::vector<std::string_view> py_paths_;
  std::unordered_set<std::string> package_dirs_;  // "" for the root
  std::unordered_set<std::string> roots_;
};

// The paths of every record of `results` (records without a text `path` are skipped).
std::vector<std::string_view> record_paths(const core::List& results);

}  // namespace strelka2
