#pragma once
// A pre-order walk that hands each node its parent. tree-sitter finds a parent by
// searching down from the root, far too slow to ask for every node of a file, so the
// walk keeps the chain of ancestors itself.
#include <vector>

#include <tree_sitter/api.h>

#include "core/syntax.h"

namespace strelka2 {

// Visits every node under and including `root`, named and anonymous, a node before its
// children, children in order. visit(node, parent) returns true to descend; the parent
// of `root` is an empty node. Throws core::DepthError past core::kMaxWalkDepth, as
// core::walk does.
template <class F>
void walk_with_parent(const core::Node& root, F&& visit) {
  if (!root) return;
  const core::Tree* tree = root.tree();
  TSTreeCursor c = ts_tree_cursor_new(root.raw());
  struct CursorGuard {
    TSTreeCursor* c;
    ~CursorGuard() { ts_tree_cursor_delete(c); }
  } guard{&c};
  std::vector<core::Node> chain;  // chain[d] is the node at depth d
  chain.reserve(64);
  for (;;) {
    core::Node n(ts_tree_cursor_current_node(&c), tree);
    core::Node parent = chain.empty() ? core::Node() : chain.back();
    if (chain.size() > core::kMaxWalkDepth) throw core::DepthError("syntax tree too deep");
    if (visit(n, parent) && ts_tree_cursor_goto_first_child(&c)) {
      chain.push_back(n);
      continue;
    }
    for (;;) {
      if (chain.empty()) return;
      if (ts_tree_cursor_goto_next_sibling(&c)) break;
      ts_tree_cursor_goto_parent(&c);
      chain.pop_back();
    }
  }
}

// The first child (named or anonymous) for which pred(child) holds, or an empty node.
// Children are read with a cursor: indexing them one by one costs O(n) per child.
template <class P>
core::Node first_child_where(const core::Node& n, P&& pred) {
  core::Node found;
  if (!n || n.child_count() == 0) return found;
  TSTreeCursor c = ts_tree_cursor_new(n.raw());
  if (ts_tree_cursor_goto_first_child(&c)) {
    do {
      core::Node ch(ts_tree_cursor_current_node(&c), n.tree());
      if (pred(ch)) {
        found = ch;
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&c));
  }
  ts_tree_cursor_delete(&c);
  return found;
}

// Reads the children of one node after another through a single tree cursor: indexing
// children costs O(n) each, sibling steps search from the root, and a fresh cursor per
// node allocates.
class ChildReader {
 public:
  ChildReader() = default;
  ~ChildReader() {
    if (live_) ts_tree_cursor_delete(&c_);
  }
  ChildReader(const ChildReader&) = delete;
  ChildReader& operator=(const ChildReader&) = delete;

  // Appends the children of `n` (only the named ones when `named`), in order, to `out`.
  void append(const core::Node& n, std::vector<core::Node>& out, bool named = false) {
    if (!n || n.child_count() == 0) return;
    if (live_) {
      ts_tree_cursor_reset(&c_, n.raw());
    } else {
      c_ = ts_tree_cursor_new(n.raw());
      live_ = true;
    }
    if (!ts_tree_cursor_goto_first_child(&c_)) return;
    do {
      core::Node ch(ts_tree_cursor_current_node(&c_), n.tree());
      if (!named || ch.is_named()) out.push_back(ch);
    } while (ts_tree_cursor_goto_next_sibling(&c_));
  }

 private:
  TSTreeCursor c_{};
  bool live_ = false;
};

// Appends the children (or the named children) of `n`, in order, to `out`.
inline void append_children(const core::Node& n, std::vector<core::Node>& out) {
  n.for_each_child([&](const core::Node& ch) { out.push_back(ch); });
}
inline void append_named_children(const core::Node& n, std::vector<core::Node>& out) {
  n.for_each_named_child([&](const core::Node& ch) { out.push_back(ch); });
}

}  // namespace strelka2
