/*
 * Keeps its own stack of lists with the next position in each, so deeply nested items cost heap
 * and not call depth.
 */
#include "strelka2/structure/innermost.h"

#include <utility>
#include <vector>

namespace strelka2 {

Item* innermost_container(const ItemList& tree, const core::Node& n) {
  uint32_t s = n.start_byte(), e = n.end_byte();
  Item* result = nullptr;
  std::vector<std::pair<const ItemList*, size_t>> stack{{&tree, 0}};
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    Item* it = (*list)[next++];
    if (it->has_bytes() && it->start_byte <= s && e <= it->end_byte) {
      result = it;
      // May reallocate the stack and leave list and next dangling, so next was advanced first.
      if (!it->children.empty()) stack.emplace_back(&it->children, 0);
    }
  }
  return result;
}

}  // namespace strelka2
