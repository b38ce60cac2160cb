#pragma once
// The enriched map: the artifact's tables passed through, a flat symbol table of node
// metadata, and an empty speculative tier; and the call counts of the proven edges.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/value.h"

namespace selvane {

inline constexpr std::array<std::string_view, 8> ENRICHMENT_FIELDS = {
    "parameters", "param_defaults", "signature", "returns",
    "decorators", "extends",        "fields",    "docstring"};

// All of these throw KeyError for a missing required key and TypeError for a value of
// the wrong shape; nothing is returned then. The artifact is never modified, and the
// passed-through values are shared with it, not copied.
core::Value build_nodes(const core::Value& data);
core::Value build_candidate_edges(const core::Value& data);  // a new empty list
core::Value parse(const core::Value& data);

// (caller id, callee id) -> number of call sites, in the order of the `edges` rows.
class CallCounts {
 public:
  using Key = std::pair<std::string, std::string>;

  // A later row for a pair replaces the count and keeps the first row's place.
  void set(std::string caller, std::string callee, int64_t count);
  // -1 when the pair has no row.
  int64_t get(const std::string& caller, const std::string& callee) const;
  size_t size() const noexcept { return order_.size(); }

  // Visits (caller, callee, count) in order.
  template <class F>
  void for_each(F&& f) const {
    for (const auto* item : order_) f(item->first.first, item->first.second, item->second);
  }

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept;
  };
  std::unordered_map<Key, int64_t, KeyHash> counts_;
  std::vector<const std::pair<const Key, int64_t>*> order_;  // node pointers are stable
};

// Throws KeyError("edges") when the artifact has no `edges`.
CallCounts load_call_edges(const core::Value& data);

}  // namespace selvane
