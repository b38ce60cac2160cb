#pragma once
// Every write the editor makes stays under the project root. `within_root` is the test each
// writing operation applies first; `resolve_target` turns a loosely written file name (a
// root-relative path, a basename, a trailing part, backslashes, another letter case, an
// absolute path) into one absolute path under the root.
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace editor {

// True when `path`, made absolute and with every link resolved, is the root (resolved the
// same way) or lies below it. A relative path counts from the current directory.
bool within_root(std::string_view root, std::string_view path);

// The absolute target (a text), or a map with `error` (and `candidates` when the name
// matches several known files). Matching ignores letter case and the separator style; a
// hit must cover whole trailing components; an exact match has no precedence. Never
// opens or creates the target.
core::Value resolve_target(std::string_view root, std::string_view path_str,
                           const std::vector<std::string>& known_paths);

}  // namespace editor
