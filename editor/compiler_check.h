#pragma once
// The compiler check: an outside compiler (C++, C, Java) over one project file without
// generating code, its error lines read as (message, line) pairs. It fails safe: what
// cannot be evaluated (no compiler, no build context, a failed start, the time-out, an
// exit without a recognisable error line) is no value, never an exception. Compilers run
// as child processes without a shell (core/process.h); Java writes its classes into a
// temporary directory outside the project, removed on every way out.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "editor/host.h"

namespace editor {

// (arguments between the fixed flags and the file, working directory = repository root)
struct BuildContext {
  std::vector<std::string> args;
  std::string cwd;
};

using ContextFn = std::optional<BuildContext> (*)(const std::string& abs_path);

struct CompilerRow {
  std::string_view language;
  std::span<const std::string_view> exe;  // tried in order
  std::optional<std::string_view> std_flag;
  const core::Regex& (*diag)();
  ContextFn context;
  std::string_view label;
};

inline constexpr double COMPILE_TIMEOUT_SECONDS = 60;
inline constexpr size_t REPO_ROOT_MAX_DIRS = 50;
inline constexpr std::array<std::string_view, 6> CPP_SRC_EXT = {".c",  ".cxx", ".c++",
                                                                ".cc", ".cpp", ".cp"};
inline constexpr std::string_view GCC_DIAG_PATTERN =
    R"(:(?P<line>\d+):\d+:\s*(?:fatal\s+)?error:\s*(?P<msg>.+))";
inline constexpr std::string_view JAVAC_DIAG_PATTERN = R"(:(?P<line>\d+):\s*error:\s*(?P<msg>.+))";
inline constexpr std::string_view PKG_RE_PATTERN = R"(^\s*package\s+([\w.]+)\s*;)";  // MULTILINE

const core::Regex& gcc_diag();
const core::Regex& javac_diag();
const core::Regex& pkg_re();

// The rows "cpp", "c", "java", in this order; and the row of one language (nullptr: none).
std::span<const CompilerRow> compiler_langs();
const CompilerRow* compiler_row(std::string_view language);

// The first name found on the search path, as a full path.
std::optional<std::string> find_exe(std::span<const std::string_view> names);
// The nearest directory at or above `start` (its directory, for a file) that holds a
// ".git" entry, at most 50 directories up; else that start directory.
std::string repo_root(const std::string& start);
// Include roots for a C or C++ translation unit (no value for a header or another suffix).
std::optional<BuildContext> cpp_context(const std::string& abs_path);
// Source path (from the package declaration) and class path for a Java file.
std::optional<BuildContext> java_context(const std::string& abs_path);
// One syntax-only compile with a row's language-standard flag and error pattern: the
// errors in output order, an empty list when clean, or no value when the run cannot be
// evaluated. The command's shape follows `lang` (Java's or the C compilers').
std::optional<Diagnostics> compile_errors(const std::string& exe, std::string_view lang,
                                          std::optional<std::string_view> std_flag,
                                          const core::Regex& diag, const std::string& abs_path,
                                          const BuildContext& ctx);
inline std::optional<Diagnostics> compile_errors(const std::string& exe, std::string_view lang,
                                                 const CompilerRow& row,
                                                 const std::string& abs_path,
                                                 const BuildContext& ctx) {
  return compile_errors(exe, lang, row.std_flag, row.diag(), abs_path, ctx);
}

}  // namespace editor
