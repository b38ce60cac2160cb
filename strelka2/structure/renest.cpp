/*
 * Files top-level items under the smallest item that contains them. Containers answers which items
 * enclose a span, using a sorted array with a segment tree over the end bytes, while Renest picks
 * the owner and keeps a parent map in step with each move. The top-level list itself is edited
 * after the last move, because tie-breaking relies on the original top-level positions.
 */
#include "strelka2/structure/renest.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace strelka2 {

namespace {

uint32_t span(const Item* it) { return it->end_byte - it->start_byte; }

// All items by start byte, with the greatest end byte of every range kept in a segment
// tree, so that the items containing a span are found without testing every item.
class Containers {
 public:
  explicit Containers(const ItemList& all) : by_start_(all) {
    std::stable_sort(by_start_.begin(), by_start_.end(),
                     [](const Item* a, const Item* b) { return a->start_byte < b->start_byte; });
    // The leaves begin at index size_, a power of two, and node i has children 2i and 2i + 1. Five
    // items give size_ 8, leaves 8 to 12 in use and 13 to 15 left at 0.
    size_ = 1;
    while (size_ < by_start_.size()) size_ *= 2;
    max_end_.assign(2 * size_, 0);
    for (size_t i = 0; i < by_start_.size(); ++i) max_end_[size_ + i] = by_start_[i]->end_byte;
    for (size_t i = size_; i-- > 1;) max_end_[i] = std::max(max_end_[2 * i], max_end_[2 * i + 1]);
  }

  // Every item other than x with start <= x.start and x.end <= end, spans not equal.
  void containing(const Item* x, std::vector<Item*>& out) const {
    out.clear();
    // Counts the items that start at or before x: for starts 0, 5, 5, 9 and x at 5 the limit is 3.
    auto limit = static_cast<size_t>(
        std::upper_bound(by_start_.begin(), by_start_.end(), x->start_byte,
                         [](uint32_t v, const Item* it) { return v < it->start_byte; }) -
        by_start_.begin());
    if (limit == 0) return;
    struct Range {
      size_t node, lo, hi;  // node covers [lo, hi)
    };
    std::vector<Range> stack{{1, 0, size_}};
    while (!stack.empty()) {
      Range r = stack.back();
      stack.pop_back();
      // Drops a range that starts past the limit or in which no item ends late enough. The first
      // test also keeps unused leaves from being read as items, since the limit is at most the
      // item count.
      if (r.lo >= limit || max_end_[r.node] < x->end_byte) continue;
      if (r.hi - r.lo == 1) {
        Item* y = by_start_[r.lo];
        if (y != x && !(y->start_byte == x->start_byte && y->end_byte == x->end_byte))
          out.push_back(y);
        continue;
      }
      size_t mid = (r.lo + r.hi) / 2;
      // The right half is pushed first, so the left one is popped first and results come out in
      // start order.
      stack.push_back({2 * r.node + 1, mid, r.hi});
      stack.push_back({2 * r.node, r.lo, mid});
    }
  }

 private:
  std::vector<Item*> by_start_;
  size_t size_ = 1;
  std::vector<uint32_t> max_end_;
};

class Renest {
 public:
  explicit Renest(ItemList& tree) : tree_(tree) {
    for (size_t i = 0; i < tree.size(); ++i) top_pos_[tree[i]] = i;
    all_ = flatten_for_call_attribution(tree);
    for (Item* it : all_)
      for (Item* c : it->children) parent_[c] = it;
  }

  void run() {
    // Built once before the moves, which relies on byte spans staying fixed while items change
    // parents.
    Containers containers(all_);
    ItemList snapshot = tree_;
    std::stable_sort(snapshot.begin(), snapshot.end(),
                     [](const Item* a, const Item* b) { return span(a) < span(b); });
    std::unordered_set<const Item*> moved;
    std::vector<Item*> candidates;
    for (Item* x : snapshot) {
      containers.containing(x, candidates);
      // An item nested below x can have a wider span than x. Taking it as owner would make x its
      // own ancestor and the parent walks endless.
      std::erase_if(candidates, [&](const Item* y) { return in_subtree(y, x); });
      if (candidates.empty()) continue;
      Item* owner = candidates.front();
      for (Item* y : candidates) {
        // The smallest container wins; between equal spans the one earlier in the current
        // pre-order does.
        if (span(y) < span(owner) || (span(y) == span(owner) && preorder_less(y, owner))) owner = y;
      }
      moved.insert(x);
      owner->children.push_back(x);
      // Must be updated together with the children list, because in_subtree and path read the tree
      // as it stands after earlier moves.
      parent_[x] = owner;
      requalify(x, owner->qualified_name);
    }
    std::erase_if(tree_, [&](const Item* it) { return moved.count(it) > 0; });
    for (Item* it : flatten_for_call_attribution(tree_))
      std::stable_sort(it->children.begin(), it->children.end(),
                       [](const Item* a, const Item* b) { return a->start_byte < b->start_byte; });
  }

 private:
  Item* parent_of(const Item* it) const {
    auto p = parent_.find(it);
    return p == parent_.end() ? nullptr : p->second;
  }

  bool in_subtree(const Item* y, const Item* root) const {
    for (const Item* a = y; a; a = parent_of(a))
      if (a == root) return true;
    return false;
  }

  // The item's position in the current tree: its top-level ancestor's place in the
  // top-level list, then the index at each level down.
  std::vector<size_t> path(const Item* it) const {
    std::vector<size_t> p;
    const Item* cur = it;
    // Climbs to the top level, noting the index at each step, so the steps come out innermost
    // first and are reversed below.
    for (const Item* up = parent_of(cur); up; cur = up, up = parent_of(cur)) {
      auto pos = std::find(up->children.begin(), up->children.end(), cur);
      p.push_back(static_cast<size_t>(pos - up->children.begin()));
    }
    // Top-level items that were moved have a parent by now, so cur is one still standing at the
    // top.
    p.push_back(top_pos_.at(cur));
    std::reverse(p.begin(), p.end());
    return p;
  }

  // Comparing paths element by element gives pre-order, as a prefix sorts first: {0} before {0, 2}
  // before {1}.
  bool preorder_less(const Item* a, const Item* b) const { return path(a) < path(b); }

  ItemList& tree_;
  ItemList all_;
  std::unordered_map<const Item*, Item*> parent_;
  std::unordered_map<const Item*, size_t> top_pos_;
};

}  // namespace

void _renest_contained_items(ItemList& tree) {
  if (tree.empty()) return;
  Renest(tree).run();
}

}  // namespace strelka2
