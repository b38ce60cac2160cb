#pragma once
// A pre-order walk that hands each node its parent (kept on the walk's own chain: the
// runtime finds a parent by searching down from the root), and child readers.
#include <type_traits>
#include <vector>

#include <tree_sitter/api.h>

#include "core/syntax.h"

namespace strelka2 {

// Visits every node under and including `root`, named and anonymous, a node before its
// children, children in order. visit(node, parent) or visit(node, parent, depth) returns
// true to descend; the parent of `root` is an empty node. Throws core::DepthError past
// max_depth, as core::walk does.
template <class F>
void walk_with_parent(const core::Node& root, F&& visit, size_t max_depth = core::kMaxWalkDepth) {
  auto call = [&](const core::Node& n, const core::Node& parent, size_t depth) {
    if constexpr (std::is_invocable_v<F&, const core::Node&, const core::Node&, size_t>)
      return visit(n, parent, depth);
    else
      return visit(n, parent);
  };
  // An indexed tree lists each node's parent; otherwise the walk keeps the chain.
  if (root && root.index() != core::detail::kNoIndex) {
    const core::Tree* t = root.tree();
    core::walk(
        root,
        [&](const core::Node& n, size_t depth) {
          return call(n, depth ? t->node_at(t->entry(n.index()).parent) : core::Node(), depth);
        },
        max_depth);
    return;
  }
  std::vector<core::Node> chain;  // chain[d] is the node at depth d
  chain.reserve(64);
  core::walk(
      root,
      [&](const core::Node& n, size_t depth) {
        chain.resize(depth);
        if (!call(n, depth ? chain.back() : core::Node(), depth)) return false;
        chain.push_back(n);
        return true;
      },
      max_depth);
}

// walk_with_parent over every node, visit(node, parent) called only for the nodes whose
// symbol satisfies matches(symbol) (core::walk_where on an indexed tree).
template <class M, class F>
void walk_where_with_parent(const core::Node& root, M&& matches, F&& visit,
                            size_t max_depth = core::kMaxWalkDepth) {
  if (root && root.index() != core::detail::kNoIndex) {
    const core::Tree* t = root.tree();
    core::walk_where(
        root, matches,
        [&](const core::Node& n, size_t depth) {
          visit(n, depth ? t->node_at(t->entry(n.index()).parent) : core::Node());
        },
        max_depth);
    return;
  }
  walk_with_parent(
      root,
      [&](const core::Node& n, const core::Node& parent) {
        if (matches(n.symbol())) visit(n, parent);
        return true;
      },
      max_depth);
}

// The first child (named or anonymous) for which pred(child) holds, or an empty node.
template <class P>
core::Node first_child_where(const core::Node& n, P&& pred) {
  core::Node found;
  n.for_each_child([&](const core::Node& ch) {
    if (!found && pred(ch)) found = ch;
  });
  return found;
}

// Reads the children of one node after another into one list.
class ChildReader {
 public:
  // Appends the children of `n` (only the named ones when `named`), in order, to `out`.
  void append(const core::Node& n, std::vector<core::Node>& out, bool named = false) {
    n.for_each_child([&](const core::Node& ch) {
      if (!named || ch.is_named()) out.push_back(ch);
    });
  }
};

// Appends the children (or the named children) of `n`, in order, to `out`.
inline void append_children(const core::Node& n, std::vector<core::Node>& out) {
  n.for_each_child([&](const core::Node& ch) { out.push_back(ch); });
}
inline void append_named_children(const core::Node& n, std::vector<core::Node>& out) {
  n.for_each_named_child([&](const core::Node& ch) { out.push_back(ch); });
}

}  // namespace strelka2
