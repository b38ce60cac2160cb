/*
 * Carries out block edits, new files and deletions under a project root. Each operation refuses a
 * path with a NUL, then one outside the root, before anything is changed. A block edit reads the
 * file, turns its line ends into LF, lets place_block compute the new text in memory, writes that
 * and runs the syntax check last. If the check throws, the edit or the new file is taken back
 * before the exception goes on. Deletion has one more gate, protected_target, and runs no syntax
 * check.
 */
#include "editor/blocks.h"

#include "core/fs.h"
#include "core/paths.h"
#include "core/text.h"
#include "editor/errors.h"
#include "editor/file_text.h"
#include "editor/parse_check.h"
#include "editor/target.h"

namespace editor {

namespace {

using core::Value;

Value error(std::string message) { return Value::new_dict({{"error", Value(std::move(message))}}); }

Value escapes_root() { return error("path escapes the project root"); }

// A NUL would cut the path at the system call, so the file touched would not be the one
// the root test approved.
std::optional<Value> nul_in(const std::string& root, const std::string& abs_path) {
  if (!core::fs::holds_nul(root) && !core::fs::holds_nul(abs_path)) return std::nullopt;
  return error(core::fs::nul_refusal("the path " + core::text::repr(abs_path)) +
               " -- name a real file");
}

// The LFs before an offset are the lines completed there, so the offset's own line number is this
// count plus 1.
size_t count_lf(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Drops one LF at most; a CR or an LF further in stays.
std::string without_lf(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return std::string(line);
}

// Compares whole components in lower case, so `.GIT/config` matches and `.github` does not. A path
// outside the root is no match, and `hit` is set only when the answer is true.
bool names_state_dir(const std::string& resolved_root, const std::string& path, std::string* hit) {
  std::optional<std::string> rel = core::paths::relative_to(path, resolved_root);
  if (!rel) return false;
  for (const std::string& part : core::paths::parts(*rel)) {
    const std::string lowered = core::fs::lower_name(part);
    if (lowered == ".git" || lowered == ".tolvar") {
      *hit = part;
      return true;
    }
  }
  return false;
}

// What a deletion must never take: the root itself, and the version-control and editor
// state directories with everything in them. Tested on the path with every link resolved
// and on the path whose last component is left as it is (a link there is what a
// deletion removes).
std::optional<std::string> protected_target(const std::string& root, const std::string& abs_path) {
  const std::string r = core::fs::resolve_path(root);
  const std::string full = core::fs::resolve_path(abs_path);
  const std::string lexical = core::fs::abspath(abs_path);
  // Both forms are needed: `full` catches a link whose target is a state directory, `last` catches
  // an entry named `.git` that is a link to somewhere else.
  const std::string last = core::paths::posix_join(
      core::fs::resolve_path(core::paths::parent(lexical)), core::paths::name(lexical));
  // A link that points at the root passes this test, because deleting it removes the link and not
  // the project.
  if (full == r && !core::fs::is_symlink(abs_path))
    return abs_path +
           " is the project root itself -- delete the files or directories inside it instead";
  std::string hit;
  if (names_state_dir(r, full, &hit) || names_state_dir(r, last, &hit))
    return abs_path + " is or lies inside " + hit +
           ", which holds version-control or editor state -- it is never deleted";
  return std::nullopt;
}

}  // namespace

std::optional<BlockMode> block_mode(std::string_view mode) {
  if (mode == "replace") return BlockMode::replace;
  if (mode == "insert_before") return BlockMode::insert_before;
  if (mode == "insert_after") return BlockMode::insert_after;
  return std::nullopt;
}

// Works in two steps: an anchor is first turned into line numbers, then lines are cut and joined
// by number alone. An anchor may match in the middle of a line, but the edit still takes whole
// lines. Empty content in replace mode simply removes the addressed lines.
std::variant<std::string, PlacedBlock> place_block(std::string_view text,
                                                   std::optional<int64_t> start_line,
                                                   std::optional<int64_t> end_line,
                                                   std::string_view content, BlockMode mode,
                                                   std::optional<std::string_view> anchor) {
  const bool replace = mode == BlockMode::replace, before = mode == BlockMode::insert_before;
  // An empty anchor counts as none, so the line numbers given by the caller then apply.
  if (anchor && !anchor->empty()) {
    const size_t count = core::text::count(text, *anchor);
    if (count == 0)
      return std::string(
          "anchor not found in the file's current text -- re-read the region (it may have "
          "changed) or address by line number");
    if (count > 1)
      return "anchor occurs " + std::to_string(count) +
             " times -- include more surrounding text so it matches exactly once";
    const size_t at = text.find(*anchor);
    const int64_t first = 1 + static_cast<int64_t>(count_lf(text.substr(0, at)));
    // An LF that ends the anchor closes its last line and does not open another. In "a\nb\nc\n"
    // the anchor "b\n" starts at offset 2 with one LF before it, so first is 2 and last is 2 + 1 -
    // 1 = 2.
    const int64_t last =
        first + static_cast<int64_t>(count_lf(*anchor)) - (anchor->back() == '\n' ? 1 : 0);
    if (replace) {
      start_line = first;
      end_line = last;
    } else {
      // Inserting after an anchor of several lines goes below its last line, inserting before it
      // goes above its first.
      start_line = before ? first : last;
    }
  }
  if (!start_line) return std::string("give either start_line or anchor");

  std::vector<std::string_view> lines = split_lines(text);
  const int64_t n = static_cast<int64_t>(lines.size());
  const int64_t start = *start_line;
  if (start < 1 || start > n + (before ? 1 : 0))
    return "start_line " + std::to_string(start) + " is out of range (file has " +
           std::to_string(n) + " lines)";
  // Without an end line a replacement covers the start line alone; the insert modes ignore the end
  // line.
  const int64_t end = end_line ? *end_line : start;
  if (replace && (end < start || end > n))
    return "end_line " + std::to_string(end) + " is out of range (start " + std::to_string(start) +
           ", file has " + std::to_string(n) + " lines)";

  std::vector<std::string_view> block = split_lines(content);
  std::string last_block_line;
  // A block without a final LF would run into the line that follows it. The completed copy lives
  // in last_block_line, which must outlive `block` because that holds only views.
  if (!block.empty() && block.back().back() != '\n') {
    last_block_line = std::string(block.back()) + "\n";
    block.back() = last_block_line;
  }

  // [0, cut) stay before the block, [resume, n) after it.
  const size_t cut = static_cast<size_t>(replace || before ? start - 1 : start);
  const size_t resume = static_cast<size_t>(replace ? end : cut);
  PlacedBlock out;
  out.at = start;
  for (size_t i = cut; i < resume; ++i) out.replaced.push_back(without_lf(lines[i]));
  out.text.reserve(text.size() + content.size() + 1);
  for (size_t i = 0; i < cut; ++i) out.text.append(lines[i]);
  // When the block lands behind a last line that has no LF, that line is closed first, or the
  // block's first line would be glued to it.
  if (cut == lines.size() && cut > 0 && lines.back().back() != '\n') out.text += '\n';
  for (std::string_view l : block) out.text.append(l);
  for (size_t i = resume; i < lines.size(); ++i) out.text.append(lines[i]);
  return out;
}

// The anchor is matched against text with LF line ends, so it must use LF even when the file has
// CR LF. The whole file is written back from that text, which changes the line ends of untouched
// lines too.
Value apply_block(const Host& host, const std::string& root, const std::string& abs_path,
                  std::optional<int64_t> start_line, std::optional<int64_t> end_line,
                  const std::string& content, const std::string& mode,
                  const std::optional<std::string>& anchor) {
  if (std::optional<Value> refusal = nul_in(root, abs_path)) return *refusal;
  if (!within_root(root, abs_path)) return escapes_root();
  if (!exists(abs_path)) return error(abs_path + " does not exist (create_file makes new files)");
  std::optional<BlockMode> how = block_mode(mode);
  if (!how) return error("unknown mode '" + mode + "' (replace | insert_before | insert_after)");
  // The original bytes are kept beside the normalized text, so that an undo restores the file's
  // own line ends.
  const std::string bytes = read_utf8_bytes_below(root, abs_path);
  const std::string text = core::text::universal_newlines(bytes);
  std::variant<std::string, PlacedBlock> placed =
      place_block(text, start_line, end_line, content, *how,
                  anchor ? std::optional<std::string_view>(*anchor) : std::nullopt);
  if (std::string* refusal = std::get_if<std::string>(&placed)) return error(std::move(*refusal));
  PlacedBlock& edit = std::get<PlacedBlock>(placed);
  write_text_below(root, abs_path, edit.text);
  Value replaced = Value::new_list();
  for (std::string& line : edit.replaced) replaced.as_list().emplace_back(std::move(line));
  std::optional<std::string> syntax;
  try {
    syntax = syntax_check(host, abs_path, text);
  } catch (...) {
    // The caller records no snapshot for a call that raised, so the write must not stay.
    try {
      // A failure to restore is swallowed here so that the rethrow below still passes on the
      // exception of the syntax check.
      write_text_below(root, abs_path, bytes);
    } catch (const std::exception&) {
    }
    throw;
  }
  return Value::new_dict({{"replaced", replaced},
                          {"at", Value(edit.at)},
                          {"syntax", syntax ? Value(*syntax) : Value()}});
}

// Refuses a path that already exists, so existing content is changed only through apply_block.
Value create_file(const Host& host, const std::string& root, const std::string& abs_path,
                  const std::string& content) {
  if (std::optional<Value> refusal = nul_in(root, abs_path)) return *refusal;
  if (!within_root(root, abs_path)) return escapes_root();
  if (exists(abs_path)) return error(abs_path + " already exists -- use edit_lines to change it");
  // Checked before anything is made, so an unwritable text leaves no empty file behind.
  if (!core::text::is_valid_utf8(content)) throw EncodeError(content);
  // A dangling link is written through, to the target the root test approved; the file
  // and any missing directories are made from the root's descriptor, no link followed.
  const std::string place = core::fs::resolve_path(abs_path);
  if (int err = core::fs::create_file_below(root, place, content, true)) throw OsError(err, abs_path);
  std::optional<std::string> syntax;
  try {
    // A new file has no earlier text, hence the empty optional where apply_block passes the old
    // one.
    syntax = syntax_check(host, abs_path, std::nullopt);
  } catch (...) {
    core::fs::remove_file_below(root, place);  // as above: no snapshot, so no new file either
    throw;
  }
  return Value::new_dict(
      {{"created", Value(abs_path)}, {"syntax", syntax ? Value(*syntax) : Value()}});
}

// The order matters: the protected test must come before any removal, and the kind decides between
// removing a tree and a single entry. Failed removals are returned as `error` maps with the
// reason, not thrown.
Value delete_file(const std::string& root, const std::string& abs_path) {
  if (std::optional<Value> refusal = nul_in(root, abs_path)) return *refusal;
  if (!within_root(root, abs_path)) return escapes_root();
  if (std::optional<std::string> refusal = protected_target(root, abs_path)) return error(*refusal);
  const core::fs::PathKind kind = core::fs::path_kind(abs_path);
  if (kind == core::fs::PathKind::missing) return error(abs_path + " does not exist");
  // The entry itself (a link goes, not its target), reached from the root without
  // following a link swapped in since the checks above.
  const std::string place = last_component_place(abs_path);
  if (kind == core::fs::PathKind::directory) {
    if (std::optional<std::string> failure = core::fs::remove_tree_below(root, place))
      return error("could not delete " + abs_path + ": " + *failure);
    return Value::new_dict({{"deleted", Value(abs_path)}, {"was", Value("directory")}});
  }
  if (int err = core::fs::remove_file_below(root, place))
    return error("could not delete " + abs_path + ": " + core::fs::os_error_text(err, abs_path));
  return Value::new_dict({{"deleted", Value(abs_path)}, {"was", Value("file")}});
}

}  // namespace editor
