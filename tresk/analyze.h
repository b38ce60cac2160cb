#pragma once
// One file's web IR, and the web anchor artifact of a project.
#include <string>
#include <string_view>

#include "core/value.h"
#include "tresk/scan_budget.h"

namespace tresk {

inline constexpr std::string_view SCHEMA = "tresk/1";

// Why a file read from disk was left out rather than scanned: a line longer than
// core::text::DATA_BLOB_LINE (generated or minified text, as the map has it), or a scan
// that ran past the file's budget (time, memory or records: tresk/scan_budget.h).
inline constexpr std::string_view LEFT_OUT_DATA_BLOB = "data_blob";
inline constexpr std::string_view LEFT_OUT_PARSE_BUDGET = "parse_budget";

// The processor time the parses of one file may take together: ample for any file that
// parses in linear time, and a bound on the grammars' worst cases (the markup grammar's
// scanner is quadratic in the depth of unclosed tags).
double parse_budget_seconds(size_t text_bytes);

// The web IR {path, source, elements, rules, js_refs} of one file, or no value when it
// holds no web content or `budget` ran out (which the budget tells). `path` gives the
// suffix that routes the file and is stored as is.
core::Value analyze_file(std::string_view path, std::string source_text,
                         ScanBudget* budget = nullptr);

// The budget of one file of that size: parse_budget_seconds, core::parse_memory_bound (at
// most SCAN_PARSE_MEMORY_MAX) and FILE_RECORDS_MAX.
ScanBudget file_budget(size_t text_bytes);

// A file read from disk: its web IR, or no value with the reason it was left out (empty
// when it simply holds no web content).
struct FileOutcome {
  core::Value ir;
  std::string_view left_out;
};
FileOutcome analyze_read_file(std::string_view path, const std::string& text);

// The artifact {schema, root, files, anchors} for a `files` map: runs the cascade over
// it (adding `effective` to its elements) and builds the anchors. Files left out, as
// rows {path, reason}, follow under `unindexed` when there are any.
core::Value make_artifact(std::string_view root, const core::Value& files,
                          const core::Value& unindexed = core::Value());

// A row of `unindexed`.
core::Value left_out_row(std::string_view path, std::string_view reason);

// Walks `root` and analyses every candidate file.
core::Value analyze_directory(std::string_view root);

}  // namespace tresk
