#pragma once
// Lookups the queries derive from the index's tables, made once on first use, so that no
// walk rescans the nodes or the external-call scopes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "murvik/index/code_index.h"

namespace murvik {

struct QueryTables {
  explicit QueryTables(const CodeIndex& ix);

  // The first node in `nodes` order whose id starts with path + "::" and whose tail,
  // without UID tags, is `name`.
  std::optional<std::string_view> top_symbol(const CodeIndex& ix, std::string_view path,
                                             std::string_view name) const;
  // The `external_calls` scopes of one file (the text before their first "::"), sorted.
  const std::vector<std::string_view>& file_scopes(std::string_view path) const;

 private:
  // file part + '\0' + tag-free tail -> first node position
  std::unordered_map<std::string, uint32_t> top_symbol_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> file_scopes_;
};

}  // namespace murvik
