#pragma once
// Source discovery: the walk of a map run and the report of the directories it skipped.
// A walk leaves out every file with a path component below the target (its own name
// included) whose lower-cased form is a skip name; the skip names are the caller's set,
// or DEFAULT_SKIP_DIRS, plus the target's .tolvarignore. Listing order is the file
// system's; directories that cannot be listed are passed over.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace strelka2 {

inline constexpr size_t SKIPPED_DIRS_MAX = 50;

// A caller's skip set: no value stands for DEFAULT_SKIP_DIRS; a given set, even an empty
// one, replaces the defaults.
using SkipDirs = std::optional<std::vector<std::string>>;

// The lower-cased skip names united with the lower-cased names of load_ignore(target).
std::unordered_set<std::string> effective_skip_names(std::string_view target,
                                                     const SkipDirs& skip_dirs);

// iter_files: the files of `target` one at a time. The skip set and the ignore file are
// read when the first path is asked for, and directories are listed as the caller
// consumes. A regular-file target (a link to one counts) yields itself alone, with no
// skip rule applied. Each path is `target` joined with the file's path below it. A link
// to a file is yielded only when its resolved target lies inside the resolved `target`:
// a repository must not pull files from elsewhere on the machine into its map.
class FileWalk {
 public:
  FileWalk(std::string target, SkipDirs skip_dirs);
  ~FileWalk();
  FileWalk(FileWalk&&) noexcept;
  FileWalk& operator=(FileWalk&&) noexcept;

  std::optional<std::string> next();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Every path the walk yields, in walk order.
std::vector<std::string> iter_files(std::string_view target, const SkipDirs& skip_dirs = {});

// The root-relative paths (forward slashes) of the directories the walk of `target` leaves
// out for their name, found top-down without entering them; the first SKIPPED_DIRS_MAX
// met, sorted by code point. `skip` is the set the walk was given (the defaults spelled
// out when the walk had none).
std::vector<std::string> find_skipped_dirs(std::string_view target,
                                           const std::vector<std::string>& skip);

}  // namespace strelka2
