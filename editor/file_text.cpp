/*
 * Reads and writes project files as UTF-8 text, and holds the small path and line helpers used
 * around that. Reads check the encoding before they return anything, and writes check it before
 * they touch the disk. The variants confined to a root first pass through place_below, which
 * resolves links and rejects a place outside the root, and then go on with the resolved path.
 */
#include "editor/file_text.h"

#include <cerrno>

#include "core/fs.h"
#include "core/paths.h"
#include "core/text.h"
#include "editor/errors.h"

namespace editor {

std::string read_utf8_bytes(const std::string& path) {
  int err = 0;
  std::optional<std::string> bytes = core::fs::read_file_bytes(path, &err);
  if (!bytes) throw OsError(err, path);
  if (!core::text::is_valid_utf8(*bytes)) throw DecodeError(std::move(*bytes));
  return std::move(*bytes);
}

std::string read_text(const std::string& path) {
  return core::text::universal_newlines(read_utf8_bytes(path));
}

// Both kinds of failure become the same empty result, so a caller cannot tell an unreadable file
// from a wrongly encoded one.
std::optional<std::string> read_text_or_none(const std::string& path) {
  int err = 0;
  std::optional<std::string> bytes = core::fs::read_file_bytes(path, &err);
  if (!bytes || !core::text::is_valid_utf8(*bytes)) return std::nullopt;
  return core::text::universal_newlines(*bytes);
}

void write_text(const std::string& path, std::string_view text) {
  if (!core::text::is_valid_utf8(text)) throw EncodeError(std::string(text));
  if (int err = core::fs::write_file_atomic(path, text)) throw OsError(err, path);
}

namespace {

// `path` with its links resolved, when that lies within `root`.
std::string place_below(const std::string& root, const std::string& path) {
  if (core::fs::holds_nul(path) || core::fs::holds_nul(root))
    throw OsError(core::fs::HOLDS_NUL, path);
  // The root is resolved as well, since a root reached through a link would otherwise not match
  // the resolved path.
  const std::string place = core::fs::resolve_path(path);
  if (!core::fs::is_within(place, core::fs::resolve_path(root)))
    throw OsError(core::fs::NOT_BELOW_ROOT, path);
  return place;
}

}  // namespace

std::string read_utf8_bytes_below(const std::string& root, const std::string& path) {
  int err = 0;
  std::optional<std::string> bytes = core::fs::read_file_below(root, place_below(root, path), &err);
  // Errors name the path as the caller gave it, not the resolved place.
  if (!bytes) throw OsError(err, path);
  if (!core::text::is_valid_utf8(*bytes)) throw DecodeError(std::move(*bytes));
  return std::move(*bytes);
}

void write_text_below(const std::string& root, const std::string& path, std::string_view text) {
  if (!core::text::is_valid_utf8(text)) throw EncodeError(std::string(text));
  if (int err = core::fs::write_file_below(root, place_below(root, path), text))
    throw OsError(err, path);
}

// Only the parent is resolved: with /p/l linked to /p/d, the path /p/l/f becomes /p/d/f, even when
// f is itself a link.
std::string last_component_place(const std::string& path) {
  const std::string lexical = core::fs::abspath(path);
  return core::paths::posix_join(core::fs::resolve_path(core::paths::parent(lexical)),
                                 core::paths::name(lexical));
}

bool exists(std::string_view path) {
  return core::fs::path_kind(path) != core::fs::PathKind::missing;
}

// The pieces are views into `text`, which must outlive them. None is empty, so callers may use
// back() on each: "a\nb" gives "a\n" and "b", and "a\n" gives one line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string suffix_lower(std::string_view path) {
  std::string_view name =
      path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  size_t first = name.find_first_not_of('.');
  size_t dot = name.rfind('.');
  // A dot before the first other character starts no suffix: ".bashrc" gives "", "b.TAR.GZ" gives
  // ".gz".
  if (first == std::string_view::npos || dot == std::string_view::npos || dot < first) return "";
  return core::text::lower(name.substr(dot));
}

// A path that ends in a separator gives an empty name.
std::string display_name(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace editor
