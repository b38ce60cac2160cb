#include "strelka2/structure/node_index.h"

#include <algorithm>

namespace strelka2 {

NodeIndex::NodeIndex(const core::Node& root) : root_(root) {
  cursor_ = ts_tree_cursor_new(root.raw());
}

NodeIndex::~NodeIndex() { ts_tree_cursor_delete(&cursor_); }

const std::vector<TSNode>& NodeIndex::children_of(TSNode n) {
  auto [it, fresh] = children_.try_emplace(n.id);
  if (!fresh) return it->second;
  const core::Tree* tree = root_.tree();
  if (uint32_t i = tree->index_of(n); i != core::detail::kNoIndex) {
    std::vector<TSNode>& kids = it->second;
    tree->node_at(i).for_each_child([&](const core::Node& c) { kids.push_back(c.raw()); });
  } else {
    ts_tree_cursor_reset(&cursor_, n);
    if (ts_tree_cursor_goto_first_child(&cursor_)) {
      do {
        it->second.push_back(ts_tree_cursor_current_node(&cursor_));
      } while (ts_tree_cursor_goto_next_sibling(&cursor_));
    }
  }
  return it->second;
}

// Whether n is a child of `parent`, by a binary search of its children's end bytes.
bool NodeIndex::find_among(TSNode parent, const core::Node& n, Place& out) {
  const std::vector<TSNode>& kids = children_of(parent);
  TSNode target = n.raw();
  uint32_t s = ts_node_start_byte(target), e = ts_node_end_byte(target);
  // Siblings never overlap, so their end bytes are in order.
  auto it = std::lower_bound(kids.begin(), kids.end(), e,
                             [](const TSNode& k, uint32_t v) { return ts_node_end_byte(k) < v; });
  for (; it != kids.end() && ts_node_start_byte(*it) <= s; ++it) {
    if (it->id == target.id) {
      out = Place{n.tree()->node_of(parent), &kids, static_cast<uint32_t>(it - kids.begin())};
      return true;
    }
  }
  return false;
}

// Descends from the root, at each level only into the children whose span holds n's
// span (several only where empty nodes touch it).
bool NodeIndex::place(const core::Node& n, Place& out) {
  TSNode target = n.raw();
  if (!root_ || !n || n.tree() != root_.tree() || target.id == root_.raw().id) return false;
  if (hint_.id && find_among(hint_, n, out)) return true;
  // An indexed tree knows the parent: the search below finds the one node that lists n
  // among its children.
  const core::Tree* tree = root_.tree();
  uint32_t at = n.index() != core::detail::kNoIndex ? n.index() : tree->index_of(target);
  if (at != core::detail::kNoIndex) {
    uint32_t p = tree->entry(at).parent;
    if (p != core::detail::kNoIndex && find_among(tree->node_at(p).raw(), n, out)) {
      hint_ = out.parent.raw();
      return true;
    }
  }
  uint32_t s = ts_node_start_byte(target), e = ts_node_end_byte(target);
  search_.clear();
  search_.push_back(root_.raw());
  while (!search_.empty()) {
    TSNode cur = search_.back();
    search_.pop_back();
    if (find_among(cur, n, out)) {
      hint_ = cur;
      return true;
    }
    const std::vector<TSNode>& kids = children_of(cur);
    auto first = std::lower_bound(kids.begin(), kids.end(), e, [](const TSNode& k, uint32_t v) {
      return ts_node_end_byte(k) < v;
    });
    size_t pushed_from = search_.size();
    for (auto it = first; it != kids.end() && ts_node_start_byte(*it) <= s; ++it)
      if (ts_node_child_count(*it) > 0) search_.push_back(*it);
    // Visit candidates in order: the stack pops the last pushed first.
    std::reverse(search_.begin() + static_cast<std::ptrdiff_t>(pushed_from), search_.end());
  }
  return false;
}

core::Node NodeIndex::parent(const core::Node& n) {
  Place p;
  if (!place(n, p)) return core::Node();
  return p.parent;
}

core::Node NodeIndex::prev_named_sibling(const core::Node& n) {
  Place p;
  if (!place(n, p)) return core::Node();
  for (uint32_t i = p.index; i-- > 0;)
    if (ts_node_is_named((*p.siblings)[i])) return p.sibling(i);
  return core::Node();
}

// The runtime's rule: descend into the first child that reaches the range's end, passes
// its start (or, when empty, touches it) and does not begin after it; the answer is the
// last named or anonymous node reached.
core::Node NodeIndex::descendant_for_byte_range(uint32_t start, uint32_t end) {
  if (!root_) return core::Node();
  TSNode node = root_.raw();
  for (;;) {
    const std::vector<TSNode>& kids = children_of(node);
    auto it = std::lower_bound(kids.begin(), kids.end(), end,
                               [](const TSNode& k, uint32_t v) { return ts_node_end_byte(k) < v; });
    bool descended = false;
    for (; it != kids.end(); ++it) {
      uint32_t ks = ts_node_start_byte(*it), ke = ts_node_end_byte(*it);
      bool empty = ks == ke;
      if (empty ? ke < start : ke <= start) continue;
      if (start < ks) break;
      node = *it;
      descended = true;
      break;
    }
    if (!descended) return root_.tree()->node_of(node);
  }
}

}  // namespace strelka2
