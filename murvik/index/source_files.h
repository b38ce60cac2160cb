#pragma once
// How the file queries reach a project's files: confined to the resolved root, read as
// text the way the map read them.
#include <optional>
#include <string>
#include <string_view>

namespace murvik {

// A project root for confinement tests: `root` as given (joined onto as pathlib does) and
// its fully resolved form, made once.
class RootGuard {
 public:
  explicit RootGuard(std::string_view root);
  const std::string& root() const { return root_; }
  // root / rel: the path to open.
  std::string join(std::string_view rel) const;
  // True when `path` (as join gives it), every link followed and ".." folded, lies inside
  // the resolved root.
  bool contains(std::string_view path) const;
  // read_decoded of `path` with its links resolved, from the resolved root's descriptor
  // and following no link, so a link swapped in after `contains` is refused, not read.
  std::optional<std::string> read_decoded(std::string_view path, int* err) const;

 private:
  std::string root_, resolved_;
};

// The file's bytes decoded as UTF-8 with replacement characters; nothing else changed.
// nullopt with the errno (or core::fs::NOT_REGULAR_FILE) in `err`.
std::optional<std::string> read_decoded(std::string_view path, int* err);

}  // namespace murvik
