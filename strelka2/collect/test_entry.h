#pragma once
// An internal entry for tests and tools: every collector's records for one source text.
#include <string>
#include <string_view>

#include "core/value.h"

namespace strelka2 {

// Parses `source` as `language` and returns {"calls", "mentions", "assignments", "flow",
// "css" (Python only: [{"block": (text, base_line), "rules": [...]}]), "imports"
// ({"require", "statement", "call_based", "reexport"})}, each in the collectors' own
// record form; {"error": ...} when the language has no grammar.
core::Value _collector_records(std::string source, std::string_view language);

}  // namespace strelka2
