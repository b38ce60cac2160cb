#include "editor/semantic_check.h"

#include <unordered_map>

#include "core/fs.h"
#include "core/text.h"
#include "editor/compiler_check.h"
#include "editor/errors.h"
#include "editor/file_text.h"
#include "editor/parse_check.h"

namespace editor {

namespace {

// Puts the file's own bytes back when the baseline run is over, however it ends. Should
// the atomic replacement fail, a plain rewrite is tried; `failed` then tells the caller.
// Below a root the bytes go back from the root's descriptor, following no link, and only
// the atomic replacement is tried: a plain rewrite by path could follow a link swapped in
// during the run.
class RestoreGuard {
 public:
  RestoreGuard(const std::optional<std::string>& root, std::string path, std::string bytes)
      : root_(root), path_(std::move(path)), bytes_(std::move(bytes)) {}
  ~RestoreGuard() { restore(); }
  void disarm() { done_ = true; }
  // 0, or the errno of the failed write.
  int restore() {
    if (done_) return err_;
    done_ = true;
    if (root_) return err_ = core::fs::write_file_below(*root_, path_, bytes_);
    if ((err_ = core::fs::write_file_atomic(path_, bytes_)) == 0) return 0;
    core::fs::OutputFile out;
    int rc = out.open(path_);
    if (rc == 0) rc = out.write(bytes_);
    if (int c = out.close(); rc == 0) rc = c;
    if (rc == 0) err_ = 0;
    return err_;
  }

 private:
  std::optional<std::string> root_;
  std::string path_, bytes_;
  bool done_ = false;
  int err_ = 0;
};

// Where the acts of a check below `root` take place: the file's path with its links
// resolved once, so each read and write reaches that one file from the root's descriptor
// and a link swapped in on the way since is refused. No value outside the root.
std::optional<std::string> place_below_root(const std::string& root, const std::string& abs_path) {
  if (core::fs::holds_nul(root) || core::fs::holds_nul(abs_path)) return std::nullopt;
  std::string place = core::fs::resolve_path(abs_path);
  if (!core::fs::is_within(place, core::fs::resolve_path(root))) return std::nullopt;
  return place;
}

std::string error_string(const std::string& label, const Diagnostic& d) {
  return label + " error: " + d.first + " (line " + std::to_string(d.second) + ")";
}

}  // namespace

bool is_pyflakes_error_type(std::string_view kind) {
  for (std::string_view t : PYFLAKES_ERROR_TYPES)
    if (t == kind) return true;
  return false;
}

std::optional<Diagnostics> pyflakes_errors(const Host& host, const std::string& abs_path) {
  if (!host.pyflakes_check) return std::nullopt;
  std::optional<std::string> text = read_text_or_none(abs_path);
  if (!text) return std::nullopt;
  return host.pyflakes_check(*text, abs_path);
}

std::optional<Checker> semantic_errfn(const Host& host, const std::string& abs_path,
                                      std::string_view lang) {
  if (const CompilerRow* row = compiler_row(lang)) {
    std::optional<std::string> exe = find_exe(row->exe);
    if (!exe) return std::nullopt;
    std::optional<BuildContext> ctx = row->context(abs_path);
    if (!ctx) return std::nullopt;
    return Checker{std::string(row->label), [exe = *exe, row, ctx = *ctx](const std::string& path) {
                     return compile_errors(exe, row->language, *row, path, ctx);
                   }};
  }
  if (lang == "python")
    return Checker{"python",
                   [&host](const std::string& path) { return pyflakes_errors(host, path); }};
  return std::nullopt;
}

std::optional<std::string> semantic_delta_check(const Host& host, const std::string& abs_path,
                                                std::string_view lang,
                                                const std::optional<std::string>& before_text,
                                                const std::optional<std::string>& root) {
  // Below a root the file is read first, so a file that is a link out of the root (or
  // lies outside it) is never handed to a checker, whose messages reach the model.
  std::string place = abs_path;
  std::optional<std::string> current;
  if (root) {
    std::optional<std::string> at = place_below_root(*root, abs_path);
    if (!at) return std::nullopt;
    place = std::move(*at);
    current = core::fs::read_file_below(*root, place, nullptr);
    if (!current || !core::text::is_valid_utf8(*current)) return std::nullopt;
  }
  std::optional<Checker> checker = semantic_errfn(host, abs_path, lang);
  if (!checker) return std::nullopt;
  std::optional<Diagnostics> after = checker->errors(abs_path);
  if (!after || after->empty()) return std::nullopt;

  Diagnostics before;
  if (before_text) {
    if (!current) {
      try {
        current = read_utf8_bytes(abs_path);
      } catch (const std::runtime_error&) {
        return std::nullopt;
      }
    }
    std::optional<Diagnostics> baseline;
    {
      RestoreGuard guard(root, place, std::move(*current));
      try {
        if (!root) {
          write_text(abs_path, *before_text);
        } else if (!core::text::is_valid_utf8(*before_text)) {
          throw EncodeError(*before_text);
        } else if (int err = core::fs::write_file_below(*root, place, *before_text)) {
          guard.disarm();  // the replacement failed whole: the file is as it was
          throw OsError(err, abs_path);
        }
        baseline = checker->errors(abs_path);
      } catch (const std::exception&) {
        baseline.reset();
      }
      if (int err = guard.restore())
        return "the file could not be given its text back after the baseline check (" +
               core::fs::os_error_text(err, abs_path) +
               ") -- it holds its text from the start of the turn; re-apply the turn's edits";
    }
    if (!baseline) return std::nullopt;
    before = std::move(*baseline);
  }

  std::unordered_map<std::string, long> allowed;
  for (const Diagnostic& d : before) ++allowed[d.first];
  std::unordered_map<std::string, long> seen;
  for (const Diagnostic& d : *after)
    if (++seen[d.first] > allowed[d.first]) return error_string(checker->label, d);
  return std::nullopt;
}

std::vector<std::string> commit_time_check(const Host& host, const Touched& touched,
                                           const std::optional<std::string>& root) {
  std::vector<std::string> lines;
  for (const auto& [path, first_touch] : touched) {
    try {
      if (!exists(path)) continue;
      std::optional<std::string_view> lang = native_language(suffix_lower(path));
      if (!lang) continue;
      std::optional<std::string> err = semantic_delta_check(host, path, *lang, first_touch, root);
      if (err && !err->empty()) lines.push_back(display_name(path) + ": " + *err);
    } catch (const std::exception&) {
      // A file whose check cannot be evaluated contributes nothing.
    }
  }
  return lines;
}

}  // namespace editor
