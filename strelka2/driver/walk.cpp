/*
 * Walks a target with an explicit stack of directories instead of recursion, listing one directory
 * each time the pending files run out. list_directory and kind_of turn raw directory entries into
 * typed ones, and FileWalk::State filters them by lower-cased name into files to hand out and
 * directories to visit. find_skipped_dirs runs its own loop over the same helpers, but records the
 * directories whose names match. Names are held as host text and turned back into OS bytes to open
 * a directory.
 */
#include "strelka2/driver/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/paths.h"
#include "languages/tables.h"
#include "strelka2/driver/file_system.h"
#include "strelka2/driver/ignore.h"

namespace strelka2 {

namespace {

// Links stay apart from plain entries because a linked file needs a containment check, while a
// linked directory is not entered but can still be reported.
enum class EntryKind { file, link_file, dir, link_dir, other };

struct Entry {
  std::string name;  // host text
  EntryKind kind;
};

// Relies on d_type where the file system fills it in, so plain files and directories cost no stat
// call. The name is looked up relative to dir_fd and must be the raw bytes from the listing.
EntryKind kind_of(int dir_fd, const char* name, unsigned char d_type) {
  struct stat st;
  bool link = d_type == DT_LNK;
  if (d_type == DT_UNKNOWN) {
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::other;
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    if (S_ISDIR(st.st_mode)) return EntryKind::dir;
    // With DT_UNKNOWN neither d_type test below can match, so a link found here goes on to the
    // stat that follows it.
    link = S_ISLNK(st.st_mode);
  }
  if (d_type == DT_REG) return EntryKind::file;
  if (d_type == DT_DIR) return EntryKind::dir;
  if (!link) return EntryKind::other;
  if (::fstatat(dir_fd, name, &st, 0) != 0) return EntryKind::other;  // dangling
  if (S_ISREG(st.st_mode)) return EntryKind::link_file;
  if (S_ISDIR(st.st_mode)) return EntryKind::link_dir;
  return EntryKind::other;
}

// The entries of one directory in listing order; false when it cannot be listed.
bool list_directory(const std::string& dir, std::vector<Entry>& out) {
  // Callers reuse one vector for many directories; clearing it before opendir leaves it empty on
  // failure too.
  out.clear();
  DIR* d = ::opendir(os_bytes(dir).c_str());
  if (!d) return false;
  const int fd = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    // Drops "." and "..", which would lead the walk back into itself or above the target; names
    // such as ".git" or "..." pass.
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    out.push_back({host_text_of_os_bytes(n), kind_of(fd, n, e->d_type)});
  }
  ::closedir(d);
  return true;
}

std::unordered_set<std::string> lowered(const std::vector<std::string>& names) {
  std::unordered_set<std::string> out;
  for (const std::string& n : names) out.insert(lower_name(n));
  return out;
}

}  // namespace

std::unordered_set<std::string> effective_skip_names(std::string_view target,
                                                     const SkipDirs& skip_dirs) {
  std::unordered_set<std::string> skip;
  if (skip_dirs) {
    skip = lowered(*skip_dirs);
  } else {
    for (std::string_view n : languages::DEFAULT_SKIP_DIRS) skip.insert(lower_name(n));
  }
  // Ignore names are added in both cases, so a caller's own set does not switch them off.
  for (const std::string& n : load_ignore(target)) skip.insert(lower_name(n));
  return skip;
}

// The position of a walk: files from next_file on are pending, and dirs is a stack whose last
// element is listed next.
struct FileWalk::State {
  std::string target;
  SkipDirs skip_dirs;
  bool started = false;
  bool single_file = false;
  std::unordered_set<std::string> skip;
  std::string real_root;
  std::vector<std::string> dirs;   // still to list; the next one last
  std::vector<std::string> files;  // of the directory listed last
  size_t next_file = 0;
  std::vector<Entry> entries;

  void start() {
    started = true;
    // A missing target is not a file either, so it goes on as a directory whose listing fails, and
    // the walk ends empty.
    if (path_kind(target) == PathKind::file) {
      single_file = true;
      files.push_back(target);
      return;
    }
    skip = effective_skip_names(target, skip_dirs);
    real_root = resolve_path(target);
    dirs.push_back(target);
  }

  bool skipped(const std::string& name) const { return skip.count(lower_name(name)) != 0; }

  // Lists the next directory: its files become pending, its subdirectories go on the
  // stack so they are walked in listing order, each before the next one's siblings.
  void list_next_dir() {
    std::string dir = std::move(dirs.back());
    dirs.pop_back();
    files.clear();
    next_file = 0;
    if (!list_directory(dir, entries)) return;
    // Entries below this index belong to directories met earlier and must keep their order.
    const size_t first_subdir = dirs.size();
    for (Entry& e : entries) {
      switch (e.kind) {
        case EntryKind::file:
          if (!skipped(e.name)) files.push_back(core::paths::join(dir, e.name));
          break;
        case EntryKind::link_file:
          if (!skipped(e.name)) {
            std::string p = core::paths::join(dir, e.name);
            // Both sides are resolved, so a target that is itself reached through a link still
            // contains its own files.
            if (is_within(resolve_path(p), real_root)) files.push_back(std::move(p));
          }
          break;
        case EntryKind::dir:
          if (!skipped(e.name)) dirs.push_back(core::paths::join(dir, e.name));
          break;
        default:
          break;  // links to directories are not entered
      }
    }
    // Subdirectories pushed as a, b, c become c, b, a, so taking from the back visits a first.
    std::reverse(dirs.begin() + static_cast<std::ptrdiff_t>(first_subdir), dirs.end());
  }
};

FileWalk::FileWalk(std::string target, SkipDirs skip_dirs) : s_(std::make_unique<State>()) {
  s_->target = core::paths::normalize(target);
  s_->skip_dirs = std::move(skip_dirs);
}
FileWalk::~FileWalk() = default;
// A moved-from walk has no State left, so next() must not be called on it.
FileWalk::FileWalk(FileWalk&&) noexcept = default;
FileWalk& FileWalk::operator=(FileWalk&&) noexcept = default;

std::optional<std::string> FileWalk::next() {
  State& s = *s_;
  if (!s.started) s.start();
  for (;;) {
    // The path is moved out of its slot, which is sound because next_file only grows until the
    // next listing replaces the vector.
    if (s.next_file < s.files.size()) return std::move(s.files[s.next_file++]);
    if (s.single_file || s.dirs.empty()) return std::nullopt;
    s.list_next_dir();
  }
}

std::vector<std::string> iter_files(std::string_view target, const SkipDirs& skip_dirs) {
  FileWalk walk{std::string(target), skip_dirs};
  std::vector<std::string> out;
  while (std::optional<std::string> p = walk.next()) out.push_back(std::move(*p));
  return out;
}

std::vector<std::string> find_skipped_dirs(std::string_view target_in,
                                           const std::vector<std::string>& skip) {
  const std::string target = core::paths::normalize(target_in);
  std::unordered_set<std::string> names = lowered(skip);
  for (const std::string& n : load_ignore(target)) names.insert(lower_name(n));

  std::vector<std::string> found;
  std::vector<std::string> dirs{target};
  std::vector<Entry> entries;
  while (!dirs.empty() && found.size() < SKIPPED_DIRS_MAX) {
    std::string dir = std::move(dirs.back());
    dirs.pop_back();
    if (!list_directory(dir, entries)) continue;
    const size_t first_subdir = dirs.size();
    for (Entry& e : entries) {
      if (e.kind != EntryKind::dir && e.kind != EntryKind::link_dir) continue;
      std::string p = core::paths::join(dir, e.name);
      // A match is recorded and not pushed, so nothing beneath it is reported. Linked directories
      // can match here as well, but are not pushed otherwise.
      if (names.count(lower_name(e.name))) {
        std::optional<std::string> rel = core::paths::relative_to(p, target);
        found.push_back(rel ? std::move(*rel) : e.name);
        // Leaves only the inner loop; the outer condition then ends the search.
        if (found.size() == SKIPPED_DIRS_MAX) break;
      } else if (e.kind == EntryKind::dir) {
        dirs.push_back(std::move(p));
      }
    }
    std::reverse(dirs.begin() + static_cast<std::ptrdiff_t>(first_subdir), dirs.end());
  }
  // Sorting comes after the cut-off, so which directories make the list depends on listing order
  // when there are more than the limit.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace strelka2
