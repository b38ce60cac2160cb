#pragma once
// Innermost-enclosing lookups over the flat view of a finished declaration tree, and the
// receiver scopes of Go methods.
#include <cstdint>
#include <vector>

#include "core/value.h"
#include "strelka2/structure/item.h"

namespace strelka2 {

// Answers, for a byte offset, the item of least span (the earliest in the flat view
// among equals) whose span holds it (start <= offset < end): among callables, among
// containers, and among all items. Built once per flat view; each lookup is a binary
// search over the span boundaries instead of a scan of every item.
class ScopeIndex {
 public:
  explicit ScopeIndex(const ItemList& flat);

  const Item* enclosing_function(uint32_t offset) const { return find(offset, 0); }
  const Item* enclosing_type(uint32_t offset) const { return find(offset, 1); }
  const Item* enclosing_scope(uint32_t offset) const { return find(offset, 2); }

 private:
  const Item* find(uint32_t offset, int which) const;
  const ItemList& flat_;
  std::vector<uint32_t> bounds_;  // segment starts, ascending
  std::vector<int32_t> answers_;  // 3 per segment: flat index or -1
};

// method qualified_name -> (receiver variable, owner qualified_name), as a dict of tuples.
core::Value _collect_recv_scopes(const ItemList& tree);

}  // namespace strelka2
