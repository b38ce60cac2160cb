#pragma once
// A thin layer over tree-sitter: a parsed tree that owns its source bytes, nodes as
// small values, and an iterative depth-first walk.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

namespace core {

class Tree;
namespace detail {
struct NameTables;  // a grammar's field and type names, looked up without scanning
}

// A tree deeper than a walk allows: the caller turns it into one file's error.
class DepthError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Node {
 public:
  Node() : node_{}, tree_(nullptr) {}
  Node(TSNode n, const Tree* t) : node_(n), tree_(t) {}

  explicit operator bool() const { return tree_ != nullptr && !ts_node_is_null(node_); }
  bool operator==(const Node& o) const { return ts_node_eq(node_, o.node_); }  // identity
  bool operator!=(const Node& o) const { return !(*this == o); }

  TSNode raw() const { return node_; }
  const Tree* tree() const { return tree_; }

  std::string_view type() const;  // named or anonymous node type ("(" for punctuation)
  // On an empty Node these give 0 / false (the runtime itself would read through null).
  TSSymbol symbol() const { return null() ? 0 : ts_node_symbol(node_); }
  bool is_named() const { return !null() && ts_node_is_named(node_); }
  bool is_missing() const { return !null() && ts_node_is_missing(node_); }
  bool is_error() const { return !null() && ts_node_is_error(node_); }
  bool has_error() const { return !null() && ts_node_has_error(node_); }

  uint32_t start_byte() const { return ts_node_start_byte(node_); }
  uint32_t end_byte() const { return ts_node_end_byte(node_); }
  TSPoint start_point() const { return ts_node_start_point(node_); }
  TSPoint end_point() const { return ts_node_end_point(node_); }
  uint32_t line() const { return start_point().row + 1; }      // 1-based
  uint32_t end_line() const { return end_point().row + 1; }    // 1-based

  std::string_view bytes() const;  // the raw source bytes of the node
  std::string text() const;        // decoded as UTF-8 with replacement characters

  Node parent() const;
  uint32_t child_count() const { return null() ? 0 : ts_node_child_count(node_); }
  uint32_t named_child_count() const { return null() ? 0 : ts_node_named_child_count(node_); }
  Node child(uint32_t i) const;
  Node named_child(uint32_t i) const;
  // The first child of that field, or an empty Node.
  Node child_by_field(std::string_view field) const;
  Node child_by_field_id(TSFieldId id) const;
  // The field name under which child i stands in this node, or "".
  std::string_view field_name_for_child(uint32_t i) const;
  Node next_sibling() const;
  Node prev_sibling() const;
  Node next_named_sibling() const;
  Node prev_named_sibling() const;
  Node descendant_for_byte_range(uint32_t start, uint32_t end) const;
  Node named_descendant_for_byte_range(uint32_t start, uint32_t end) const;

  // Calls f(child) for each child (or named child) in order, without allocating.
  template <class F>
  void for_each_child(F&& f) const;
  template <class F>
  void for_each_named_child(F&& f) const;

 private:
  bool null() const { return ts_node_is_null(node_); }
  TSNode node_;
  const Tree* tree_;
};

class Tree {
 public:
  // Parses `source` (bytes, kept by the tree) with the grammar of that name; a null
  // tree when the language is unknown or the parser gives up.
  static std::unique_ptr<Tree> parse(std::string_view language, std::string source);
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  Node root() const;
  std::string_view source() const { return source_; }
  const TSLanguage* language() const { return language_; }
  std::string_view language_name() const { return language_name_; }
  TSFieldId field_id(std::string_view field) const;   // 0 when the grammar has none
  TSSymbol symbol_for(std::string_view type, bool named) const;  // 0 when none

 private:
  Tree() = default;
  std::string source_;
  std::string language_name_;
  const TSLanguage* language_ = nullptr;
  const detail::NameTables* names_ = nullptr;
  TSTree* tree_ = nullptr;
};

// Walks `root` depth first, a node before its children, children in order.
// visit(node, depth) returns true to descend into the node's children. Iterative (a
// tree cursor); throws DepthError when a node lies deeper than max_depth.
constexpr size_t kMaxWalkDepth = 10000;
template <class F>
void walk(const Node& root, F&& visit, size_t max_depth = kMaxWalkDepth);

// ---- inline definitions ----

template <class F>
void Node::for_each_child(F&& f) const {
  uint32_t n = child_count();
  if (n == 0) return;
  TSTreeCursor c = ts_tree_cursor_new(node_);
  if (ts_tree_cursor_goto_first_child(&c)) {
    do {
      f(Node(ts_tree_cursor_current_node(&c), tree_));
    } while (ts_tree_cursor_goto_next_sibling(&c));
  }
  ts_tree_cursor_delete(&c);
}

template <class F>
void Node::for_each_named_child(F&& f) const {
  for_each_child([&](const Node& ch) {
    if (ch.is_named()) f(ch);
  });
}

template <class F>
void walk(const Node& root, F&& visit, size_t max_depth) {
  if (!root) return;
  TSTreeCursor c = ts_tree_cursor_new(root.raw());
  const Tree* t = root.tree();
  size_t depth = 0;
  struct CursorGuard {
    TSTreeCursor* c;
    ~CursorGuard() { ts_tree_cursor_delete(c); }
  } guard{&c};
  for (;;) {
    Node n(ts_tree_cursor_current_node(&c), t);
    if (depth > max_depth) throw DepthError("syntax tree too deep");
    bool descend = visit(n, depth);
    if (descend && ts_tree_cursor_goto_first_child(&c)) {
      ++depth;
      continue;
    }
    for (;;) {
      if (depth == 0) return;
      if (ts_tree_cursor_goto_next_sibling(&c)) break;
      ts_tree_cursor_goto_parent(&c);
      --depth;
    }
  }
}

}  // namespace core
