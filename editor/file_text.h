#pragma once
// Project files as the editor reads and writes them: strict UTF-8, CR LF and lone CR read
// as LF, each LF written as LF, every rewrite atomic. Lines are cut at LF only, the way the
// map numbers them, so a line number the model read is the line the editor addresses.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor {

// The file's text. Throws OsError (cannot be read) or DecodeError (not UTF-8).
std::string read_text(const std::string& path);
// The same, or no value when the file cannot be read or is not UTF-8.
std::optional<std::string> read_text_or_none(const std::string& path);
// The file's bytes when they are valid UTF-8. Throws as read_text.
std::string read_utf8_bytes(const std::string& path);
// Replaces the whole file with `text` (a temporary beside it, renamed over it; links are
// written through; the mode is kept). Throws EncodeError before touching anything when
// the text holds a lone surrogate, OsError when the write fails.
void write_text(const std::string& path, std::string_view text);

// The same acts confined to `root`: `path` is taken with every link resolved (a link
// inside the root reaches its target), must then lie below the root, and is read or
// written from the root's descriptor without following any link (core::fs, "Below a
// root"), so a link swapped in since the path was checked is refused, never followed.
// OsError as above, or with the refusal's code (NOT_BELOW_ROOT, LINK_ON_THE_WAY).
std::string read_utf8_bytes_below(const std::string& root, const std::string& path);
void write_text_below(const std::string& root, const std::string& path, std::string_view text);
// The file (or link) itself at `path`, its directory resolved: what a deletion removes.
std::string last_component_place(const std::string& path);

// os.path.exists: something is there, a link counting by its target.
bool exists(std::string_view path);
// The lines of a text, each keeping its LF; the last one may have none; "" has none.
std::vector<std::string_view> split_lines(std::string_view text);
// os.path.splitext's suffix of the last component, lower-cased ("" when none; leading
// dots are no suffix).
std::string suffix_lower(std::string_view path);
// The last component of a path once backslashes are read as slashes.
std::string display_name(std::string_view path);

}  // namespace editor
