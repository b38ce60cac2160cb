#pragma once
// The edits the model made, as one unified diff: each touched file's text at first touch
// against its text on disk now, files in the order of their full paths, "a/<name>" and
// "b/<name>" labels, three lines of context. Needs no version control and never shows a
// change the model did not make.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace editor {

// `touched`: (absolute path, text at first touch or no value for a created file). A file
// that cannot be read counts as empty; one that is not UTF-8 throws DecodeError.
std::string session_diff(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& touched);

}  // namespace editor
