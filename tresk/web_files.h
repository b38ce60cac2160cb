#pragma once
// The files of a project that the web anchor index reads, and how it reads them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tresk {

// Whether a file name's suffix (lower-cased) routes it to the walk: a web suffix or ".py".
bool is_candidate_name(std::string_view name);

// The candidate files below `root` (a host text), as host-text paths relative to it with
// "/" separators, sorted by path components (of the names' bytes). Hidden names are included; links to directories are not entered;
// directories named in the skip set are not entered; a link to a file counts as that
// file only when its target lies inside the root; what cannot be listed or examined is
// left out.
std::vector<std::string> candidate_files(const std::string& root);

// `rel` below `root` as a path to open.
std::string join_root(const std::string& root, std::string_view rel);

// A regular file (`path` a host text) read whole as text: UTF-8 with replacement
// characters, CR LF and lone CR turned into LF. nullopt when it cannot be read or is not
// a regular file, described in `error` as the host would ("[Errno 2] No such file or
// directory: 'x'").
std::optional<std::string> read_text(const std::string& path, std::string* error = nullptr);

}  // namespace tresk
