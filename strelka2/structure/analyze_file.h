#pragma once
// One source file to its per-file record: language, line count, imports, the
// kind-tagged declaration tree and the scope-keyed scaffolding the resolution passes
// consume.
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace strelka2 {

// A failure of one file's analysis, named as the host names its exceptions
// ("FileNotFoundError", "ValueError", "RecursionError", ...), with the host's message.
struct FileError {
  std::string type;
  std::string message;
  int os_errno = 0;  // for the OSError family: errno and the file's name
  std::string filename;
};

struct FileAnalysis {
  core::Value record;              // None: the file is not analysed (no language, long line)
  std::optional<FileError> error;  // set instead of a record when the analysis failed
};

// Reads `path` (the platform's form of the caller's path). With a base directory the
// recorded path is `path` relative to it with "/" separators; without one it is `path`
// as given.
FileAnalysis analyze_file(std::string_view path,
                          std::optional<std::string_view> base = std::nullopt);

// The same over bytes already read: `path` decides the language, `recorded_path` is
// written into the record as it is.
FileAnalysis analyze_source(std::string_view path, std::string bytes, std::string recorded_path);

}  // namespace strelka2
