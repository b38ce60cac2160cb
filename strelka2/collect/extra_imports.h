#pragma once
// Import statements the grammar pack's extraction does not report: CommonJS requires,
// re-exports, imports made by an ordinary call, and statement forms of a few grammars.
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"
#include "core/value.h"

namespace strelka2 {

struct ImportRecord {
  std::string source;
  bool is_wildcard = false;
};

std::vector<ImportRecord> find_require_imports(const core::Node& root, std::string_view language);
std::vector<ImportRecord> find_reexport_imports(const core::Node& root, std::string_view language);
std::vector<ImportRecord> find_call_based_imports(const core::Node& root, std::string_view language);
std::vector<ImportRecord> find_statement_imports(const core::Node& root, std::string_view language);

// {source, is_wildcard}
core::Value to_value(const ImportRecord& r);

}  // namespace strelka2
