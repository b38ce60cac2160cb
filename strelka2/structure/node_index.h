#pragma once
// Parent, previous-sibling and byte-range lookups over one file's syntax tree, with the
// runtime's own results. The runtime answers each of these by scanning a parent's
// children from the first one, which costs the square of a level's size when every
// declaration of a large file asks; here each level's children are read once and then
// searched by byte offset.
#include <tree_sitter/api.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/syntax.h"

namespace strelka2 {

class NodeIndex {
 public:
  explicit NodeIndex(const core::Node& root);
  ~NodeIndex();
  NodeIndex(const NodeIndex&) = delete;
  NodeIndex& operator=(const NodeIndex&) = delete;

  const core::Node& root() const { return root_; }
  // As Node::parent, Node::prev_named_sibling and Node::descendant_for_byte_range.
  core::Node parent(const core::Node& n);
  core::Node prev_named_sibling(const core::Node& n);
  core::Node descendant_for_byte_range(uint32_t start, uint32_t end);

  // A node's place among its parent's children (anonymous ones included), for callers
  // that step through siblings: the list stays valid as long as the index.
  struct Place {
    core::Node parent;
    const std::vector<TSNode>* siblings = nullptr;
    uint32_t index = 0;
    core::Node sibling(uint32_t i) const { return parent.tree()->node_of((*siblings)[i]); }
  };
  // False for the root and for a node of another tree.
  bool place(const core::Node& n, Place& out);

 private:
  const std::vector<TSNode>& children_of(TSNode n);
  bool find_among(TSNode parent, const core::Node& n, Place& out);

  core::Node root_;
  TSTreeCursor cursor_;
  std::unordered_map<const void*, std::vector<TSNode>> children_;
  std::vector<TSNode> search_;  // scratch of place
  TSNode hint_{};               // the parent found last: neighbours are asked in a row
};

}  // namespace strelka2
