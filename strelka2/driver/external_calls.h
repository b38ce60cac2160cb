#pragma once
// The external-calls table: per scope, one entry per distinct callee text of the calls
// that did not become call edges, either plainly external or "unresolved" with the reason
// it stayed so. Consumes each record's `calls`, which the call-edge pass has marked.
#include <cstddef>
#include <string_view>

#include "core/value.h"

namespace strelka2 {

inline constexpr size_t CALLS_MAX_PER_SCOPE = 40;
// The identifier tokens of import texts and of the coupling meta.
inline constexpr std::string_view IDENT_TOKEN_RE_PATTERN = "[A-Za-z_][A-Za-z0-9_]*";

// Calls `each` with every match of IDENT_TOKEN_RE_PATTERN in `text`, left to right.
template <class F>
void for_each_ident_token(std::string_view text, F&& each) {
  auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto part = [&](char c) { return start(c) || (c >= '0' && c <= '9'); };
  size_t i = 0;
  while (i < text.size()) {
    if (!start(text[i])) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && part(text[j])) ++j;
    each(text.substr(i, j - i));
    i = j;
  }
}

struct ExternalCalls {
  core::Value table;   // scope id -> entries
  core::Value second;  // always an empty map
};

// Records are independent: the table of a list is the union of each record's own.
ExternalCalls build_external_calls(const core::List& results);

}  // namespace strelka2
