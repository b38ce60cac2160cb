#pragma once
// The end-of-turn semantic delta check. For each file the turn edited it runs the file's
// static checker (a compiler, or the Python analyzer) over the final text and, when that
// shows errors, over the text at first touch, and reports the first error the turn added:
// errors cancel against the baseline one for one by their exact message, wherever they
// stand. The baseline run borrows the file on disk; the file's bytes as they were are
// written back whatever happens. Given the project root, every read and write of the file
// acts below it without following a link (core::fs, "Below a root"): a file outside the
// root, or reached through a link out of it, is not checked, and a link swapped in during
// the run is refused, never written through. Nothing here raises.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/host.h"

namespace editor {

// The analyzer's message kinds that count as errors; every other finding is ignored.
inline constexpr std::array<std::string_view, 11> PYFLAKES_ERROR_TYPES = {
    "IfTuple",
    "UndefinedExport",
    "ForwardAnnotationSyntaxError",
    "ContinueOutsideLoop",
    "YieldOutsideFunction",
    "DuplicateArgument",
    "UndefinedName",
    "BreakOutsideLoop",
    "ReturnOutsideFunction",
    "TwoStarredExpressions",
    "UndefinedLocal"};
bool is_pyflakes_error_type(std::string_view kind);

// The analyzer over the file: no value when it cannot run or the file cannot be read.
std::optional<Diagnostics> pyflakes_errors(const Host& host, const std::string& abs_path);

using ErrorFn = std::function<std::optional<Diagnostics>(const std::string& path)>;
struct Checker {
  std::string label;  // "c++", "c", "java" or "python"
  ErrorFn errors;
};

// The file's checker, its compiler and build context fixed from the file as it is now;
// no value when the language has none here.
std::optional<Checker> semantic_errfn(const Host& host, const std::string& abs_path,
                                      std::string_view lang);

// "{label} error: {message} (line {N})" for the first error the edit introduced, or no
// value. `before_text` no value: a file the turn created, checked against no errors.
std::optional<std::string> semantic_delta_check(
    const Host& host, const std::string& abs_path, std::string_view lang,
    const std::optional<std::string>& before_text,
    const std::optional<std::string>& root = std::nullopt);

// One line "{name}: {error}" per touched file whose final text has an error that its
// text at first touch did not have, in the order of `touched` (path, text at first touch).
using Touched = std::vector<std::pair<std::string, std::optional<std::string>>>;
std::vector<std::string> commit_time_check(const Host& host, const Touched& touched,
                                           const std::optional<std::string>& root = std::nullopt);

}  // namespace editor
