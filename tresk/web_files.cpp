/*
 * Walks a tree with an explicit stack of directories instead of recursion, and loads single files
 * as normalized text. candidate_files picks names by suffix, admits a linked file only after
 * resolving it against the root, then converts the byte paths to host texts and sorts them, so the
 * result does not depend on directory order. A failure during the walk drops that entry, while
 * read_text returns nullopt and can pass back a message.
 */
#include "tresk/web_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/fs.h"
#include "core/paths.h"
#include "core/text.h"

namespace tresk {

namespace {

// Compared exactly, case included, at every depth below the root; the root's own name is not
// tested.
constexpr std::string_view kSkipDirs[] = {".git",        ".venv",   "node_modules",
                                          "__pycache__", "backups", "ui_backups"};
// Entries must be lower case with the dot, since the suffix is lowered before the comparison.
constexpr std::string_view kCandidateSuffixes[] = {".html", ".htm", ".css", ".js", ".mjs", ".py"};

bool is_skip_dir(std::string_view name) {
  return std::find(std::begin(kSkipDirs), std::end(kSkipDirs), name) != std::end(kSkipDirs);
}

// Component-wise order of relative paths: with "/" ranked below every other byte, a plain
// byte comparison compares component by component ("a/z.html" before "a.html").
bool parts_less(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    // "." sorts just below "/" in ASCII, so without this rule "a.html" would come before
    // "a/z.html".
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    // Plain char may be signed, which would put bytes from 0x80 up ahead of ASCII.
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

std::optional<std::string> real_path(const std::string& p) {
  // Given a null buffer, realpath allocates the result, which is freed here once copied.
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out(r);
  std::free(r);
  return out;
}

bool inside(const std::string& real_root, const std::string& real_file) {
  // This root already ends in the separator that the general test expects after it.
  if (real_root == "/") return real_file.size() > 1 && real_file[0] == '/';
  // The separator test keeps siblings out: for root "/srv/app", the file "/srv/app2/x.js" has "2"
  // at index 8 and is rejected.
  return real_file.size() > real_root.size() + 1 &&
         real_file.compare(0, real_root.size(), real_root) == 0 &&
         real_file[real_root.size()] == '/';
}

}  // namespace

bool is_candidate_name(std::string_view name) {
  std::string suffix = core::text::lower(core::paths::suffix(name));
  return std::find(std::begin(kCandidateSuffixes), std::end(kCandidateSuffixes), suffix) !=
         std::end(kCandidateSuffixes);
}

std::string join_root(const std::string& root, std::string_view rel) {
  std::string out = root;
  if (!out.empty() && out.back() != '/') out += '/';
  out += rel;
  return out;
}

std::vector<std::string> candidate_files(const std::string& root_in) {
  // The walk works on the bytes the disk holds; names go out as host texts.
  const std::string root = core::fs::os_bytes(core::paths::normalize(root_in));
  std::vector<std::string> files;
  std::optional<std::string> real_root;  // resolved on the first file link
  // The empty string stands for the root itself; other entries are paths relative to it.
  std::vector<std::string> pending{std::string()};
  while (!pending.empty()) {
    std::string rel = std::move(pending.back());
    pending.pop_back();
    const std::string dir_path = rel.empty() ? root : join_root(root, rel);
    DIR* dir = ::opendir(dir_path.c_str());
    if (!dir) continue;
    while (dirent* ent = ::readdir(dir)) {
      std::string_view name = ent->d_name;
      if (name == "." || name == "..") continue;
      std::string child = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
      unsigned char type = ent->d_type;
      // Some file systems do not report a type. lstat keeps a link recognisable as a link, so it
      // still goes through the containment check.
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::lstat(join_root(root, child).c_str(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISLNK(st.st_mode) ? DT_LNK
               : S_ISREG(st.st_mode) ? DT_REG
                                     : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        if (!is_skip_dir(name)) pending.push_back(std::move(child));
        continue;
      }
      // Tested after the directory branch, because directories need no suffix, and before the link
      // branch, so other links cost no lookups.
      if (!is_candidate_name(name)) continue;
      if (type == DT_REG) {
        files.push_back(std::move(child));
      } else if (type == DT_LNK) {
        const std::string full = join_root(root, child);
        struct stat st;
        // stat follows the link, so dangling links and links to directories end here.
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!real_root) real_root = real_path(root);
        std::optional<std::string> target = real_path(full);
        // If either path cannot be resolved, the link is left out.
        if (real_root && target && inside(*real_root, *target)) files.push_back(std::move(child));
      }
    }
    ::closedir(dir);
  }
  // Sorted as host texts, so escaped bytes take their code points' place.
  for (std::string& f : files) f = core::fs::host_text_of_os_bytes(f);
  std::sort(files.begin(), files.end(), parts_less);
  return files;
}

std::optional<std::string> read_text(const std::string& path, std::string* error) {
  int err = 0;
  std::optional<std::string> read = core::fs::read_file_bytes(path, &err);
  if (!read) {
    if (error) *error = core::fs::os_error_text(err, path);
    return std::nullopt;
  }
  std::string bytes = std::move(*read);
  std::string text =
      core::text::is_valid_utf8(bytes) ? std::move(bytes) : core::text::decode_replace(bytes);
  // The search spares text without carriage returns another pass.
  if (text.find('\r') != std::string::npos) text = core::text::universal_newlines(text);
  return text;
}

}  // namespace tresk
