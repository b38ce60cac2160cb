#pragma once
// The enriched map: the artifact's tables passed through, a flat symbol table of node
// metadata, and an empty speculative tier; and the call counts of the proven edges.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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
  // A later row for a pair replaces the count and keeps the first row's place.
  void set(std::string caller, std::string callee, int64_t count);
  // -1 when the pair has no row.
  int64_t get(const std::string& caller, const std::string& callee) const;
  size_t size() const noexcept { return entries_.size(); }

  // Visits (caller, callee, count) in order.
  template <class F>
  void for_each(F&& f) const {
    for (const Entry& e : entries_) f(e.caller, e.callee, e.count);
  }

 private:
  friend CallCounts load_call_edges(const core::Value& data);
  struct Entry {
    std::string caller, callee;
    int64_t count;
  };
  static uint64_t hash_of(std::string_view caller, std::string_view callee) noexcept;
  // The entry of the pair, or -1; `slot` receives its index slot or the free one to take.
  int64_t find(std::string_view caller, std::string_view callee, uint64_t hash, size_t& slot) const;
  // Room in the index for `n` entries at most half full.
  void reserve_index(size_t n);

  std::vector<Entry> entries_;
  std::vector<uint64_t> hashes_;  // entries_[i]'s pair hash
  std::vector<uint32_t> slots_;   // open addressing: entry index + 1, 0 when free
};

// Throws KeyError("edges") when the artifact has no `edges`.
CallCounts load_call_edges(const core::Value& data);

}  // namespace selvane
