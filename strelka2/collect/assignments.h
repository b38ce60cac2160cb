#pragma once
// Assignment and declaration statements with the names they bind and the fields of the
// current instance they write.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"
#include "core/value.h"
#include "strelka2/collect/flow.h"

namespace strelka2 {

struct Bind {
  std::string name;
  std::string rhs;
  std::string_view kind;  // a static text: a _RHS_KIND value, "expr", "unknown" or "call"
  bool aug = false;       // `aug`, only ever written when true
};

struct StatementRecord : FlowEntry {
  std::vector<Bind> binds;
  std::optional<Bind> field;
};

std::vector<StatementRecord> find_assignments(const core::Node& root, std::string_view language);

// {name, rhs, kind, aug?}
core::Value to_value(const Bind& b);
// {start_byte, line, text, binds, field?}
core::Value to_value(const StatementRecord& r);

}  // namespace strelka2
