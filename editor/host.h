#pragma once
// What the editor needs of the host interpreter and of the outside `memory` module. The
// module file fills it from the host (editor/host_py.h); a native caller may fill it
// otherwise. Each hook takes whatever lock its host needs itself, so the editor may call
// it from work done with the interpreter lock released. A hook that is not set turns its
// check off (no value), except `ensure_tolvar_dir`, without which the ledger cannot write.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace editor {

// (message, 1-based line), in the checker's order.
using Diagnostic = std::pair<std::string, long>;
using Diagnostics = std::vector<Diagnostic>;

struct Host {
  // The host's compile(text, path, "exec"): no value when it compiles, else
  // "SyntaxError: {msg} (line {lineno})" for the whole syntax-error family. Any other
  // failure of the compiler throws.
  std::function<std::optional<std::string>(const std::string& text, const std::string& path)>
      compile_python;
  // memory.ensure_tolvar_dir(root) as a path text; throws when the directory cannot be made.
  std::function<std::string(const std::string& root)> ensure_tolvar_dir;
  // The Python analyzer over `text` (the file at `path`): the findings of the counted
  // kinds, or no value when the analyzer is missing or raised.
  std::function<std::optional<Diagnostics>(const std::string& text, const std::string& path)>
      pyflakes_check;
};

}  // namespace editor
