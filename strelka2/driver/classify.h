#pragma once
// The one per-file predicate every walk goes through: is a file indexed and, when not,
// why. One file's failure is isolated here, so a malformed file never ends a run.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace strelka2 {

inline constexpr size_t OTHER_FILES_MAX = 300;
// Characters of a "parse_error" detail ("<Type>: <message>") that are kept.
inline constexpr size_t PARSE_ERROR_DETAIL_MAX = 160;

inline constexpr std::string_view STATUS_OK = "ok";
inline constexpr std::string_view STATUS_NO_GRAMMAR = "no_grammar";
inline constexpr std::string_view STATUS_DATA_BLOB = "data_blob";
inline constexpr std::string_view STATUS_PARSE_ERROR = "parse_error";

struct Classification {
  std::string_view status;  // one of the STATUS_ texts
  core::Value payload;      // "ok": the per-file record; "parse_error": the detail; else None
};

// "no_grammar" without reading the file when its suffix has no language; "parse_error"
// with the failure's type name, ": " and message cut to 160 characters when reading or
// analysing it fails; "data_blob" when the analysis declines it; else "ok" and the
// record, whose `path` is relative to `base`.
Classification classify_and_analyze(std::string_view path, std::string_view base);

// "<Type>: <message>" cut to PARSE_ERROR_DETAIL_MAX characters.
std::string parse_error_detail(std::string_view type, std::string_view message);

// The distinct names in ascending code-point order; past OTHER_FILES_MAX, the first 300
// and one marker "... (+N more)".
std::vector<std::string> other_files_list(std::vector<std::string> names);

}  // namespace strelka2
