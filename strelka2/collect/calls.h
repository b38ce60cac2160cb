#pragma once
// Call sites of one file: every call and constructor-call node of the grammar, a bare
// Ruby super, and the two C++ declarations that construct a user type without a call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"
#include "core/value.h"
#include "strelka2/collect/node_types.h"

namespace strelka2 {

struct CallRecord {
  std::string callee_path;
  uint32_t start_byte = 0;
  uint32_t line = 0;
  bool recv_dropped = false;        // `_recv_dropped`, only ever written when true
  std::optional<std::string> args;  // present only when not empty
  int32_t argc = -1;                // the argument count where overloads_by_arity; else -1
};

std::vector<CallRecord> find_calls(const core::Node& root, std::string_view language);

// A declaration of a user type and a bare name: `Widget w;`, a by-value parameter.
bool _cpp_default_ctor(const core::Node& n);

// The same test with the grammar's symbols and fields looked up once.
struct CppDefaultCtorShape {
  explicit CppDefaultCtorShape(const TSLanguage* grammar);
  bool operator()(const core::Node& n) const {
    if (n.child_count() < 2) return false;
    core::Node type = field_child(n, f_type);
    if (!type || !type_identifier.has(type)) return false;
    core::Node decl = field_child(n, f_declarator);
    return decl && identifier.has(decl);
  }
  SymbolSet type_identifier, identifier;
  TSFieldId f_type, f_declarator;
};

// {callee_path, start_byte, line, _recv_dropped?, args?}
core::Value to_value(const CallRecord& r);

}  // namespace strelka2
