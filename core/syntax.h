#pragma once
// A thin layer over tree-sitter: a parsed tree that owns its source bytes (and, when
// asked, a pre-order table of its nodes), nodes as small values, and an iterative
// depth-first walk.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

namespace core {

class Tree;
namespace detail {
struct NameTables;  // a grammar's field and type names, looked up without scanning

// One visible node of an indexed tree. The table lists a tree's visible nodes in
// pre-order, so a subtree is the run [its index, end). 40 bytes: a large generated file
// has tens of millions of nodes.
struct NodeEntry {
  const void* id;
  uint32_t context[4];  // the runtime's node context: start byte, start point, alias
  uint32_t end;         // index past the node's last descendant
  uint32_t parent;      // kNoIndex at the root
  uint32_t prev;        // the previous sibling, kNoIndex for a first child
  TSSymbol symbol;      // as ts_node_symbol
  uint16_t bits;        // depth below the root, then the named and zero-width flags

  static constexpr uint16_t kNamed = 1u << 15, kEmpty = 1u << 14;
  static constexpr uint32_t kMaxDepth = kEmpty - 1;  // deeper trees get no table

  uint32_t depth() const { return bits & kMaxDepth; }
  bool named() const { return bits & kNamed; }
  // Zero bytes wide: the runtime's own sibling and parent rules apply.
  bool empty() const { return bits & kEmpty; }
};
static_assert(sizeof(NodeEntry) == 40);
constexpr uint32_t kNoIndex = UINT32_MAX;
}  // namespace detail

// A tree deeper than a walk allows: the caller turns it into one file's error.
class DepthError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A node of an indexed tree (see Tree::parse) knows its place in the tree's table, so
// parents, siblings, children and walks are read from the table instead of searched.
// Every answer is the runtime's own either way.
class Node {
 public:
  Node() : node_{}, tree_(nullptr) {}
  Node(TSNode n, const Tree* t) : node_(n), tree_(t) {}

  explicit operator bool() const { return tree_ != nullptr && !ts_node_is_null(node_); }
  bool operator==(const Node& o) const { return ts_node_eq(node_, o.node_); }  // identity
  bool operator!=(const Node& o) const { return !(*this == o); }

  TSNode raw() const { return node_; }
  const Tree* tree() const { return tree_; }
  // The node's entry in its tree's table; kNoIndex for a node made from a runtime node.
  uint32_t index() const { return index_; }

  std::string_view type() const;  // named or anonymous node type ("(" for punctuation)
  // On an empty Node these give 0 / false (the runtime itself would read through null).
  TSSymbol symbol() const;
  bool is_named() const;
  bool is_missing() const { return !null() && ts_node_is_missing(node_); }
  bool is_error() const { return !null() && ts_node_is_error(node_); }
  bool has_error() const { return !null() && ts_node_has_error(node_); }

  uint32_t start_byte() const { return ts_node_start_byte(node_); }
  uint32_t end_byte() const;
  TSPoint start_point() const { return ts_node_start_point(node_); }
  TSPoint end_point() const { return ts_node_end_point(node_); }
  uint32_t line() const { return start_point().row + 1; }      // 1-based
  uint32_t end_line() const { return end_point().row + 1; }    // 1-based

  std::string_view bytes() const;  // the raw source bytes of the node
  std::string text() const;        // decoded as UTF-8 with replacement characters

  Node parent() const;
  uint32_t child_count() const;
  uint32_t named_child_count() const;
  bool has_children() const;  // child_count() > 0, without counting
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
  friend class Tree;
  Node(TSNode n, const Tree* t, uint32_t index) : node_(n), tree_(t), index_(index) {}
  bool null() const { return ts_node_is_null(node_); }
  bool indexed() const { return index_ != detail::kNoIndex; }
  // This node as its tree's table has it, when the tree has one and the node came from
  // the runtime; the node itself otherwise.
  Node placed() const;
  const detail::NodeEntry& entry() const;
  TSNode node_;
  const Tree* tree_;
  uint32_t index_ = detail::kNoIndex;  // the node's place in its tree's table
};

// An allowance of processor time (of the calling thread) for parses, and optionally of
// memory: a parse still running when either is used up is stopped by the runtime's
// progress callback and gives no tree, with `exhausted` set (and `over_memory` when it was
// the memory). The memory is what the runtime holds on this thread beyond what it held
// when the budget was made, so the trees of earlier parses under the same budget count.
// One budget may serve several parses (the regions of one file), which then draw on one
// allowance. An infinite `seconds` bounds memory alone.
struct ParseBudget {
  explicit ParseBudget(double seconds, size_t max_bytes = 0);
  bool used_up();  // sets `exhausted` once the allowance is gone
  double seconds;
  int64_t deadline_ns;
  size_t max_bytes;  // 0: no bound
  int64_t bytes_at_start;
  bool exhausted = false;
  bool over_memory = false;
};

// Bytes the tree-sitter runtime holds that this thread allocated (less what it freed).
int64_t runtime_bytes_held();

// The runtime memory one file's parses may take: ample for source text (real code stays
// under 40 bytes of syntax tree per source byte, dense style sheets near 50), and a bound
// on input that only looks like code, such as random bytes, whose error recovery grows
// without measure.
inline constexpr size_t PARSE_MEMORY_BASE = size_t{32} << 20;
inline constexpr size_t PARSE_MEMORY_PER_SOURCE_BYTE = 64;
inline constexpr size_t PARSE_MEMORY_MAX = size_t{1} << 30;
inline constexpr size_t parse_memory_bound(size_t source_bytes) {
  return source_bytes >= (PARSE_MEMORY_MAX - PARSE_MEMORY_BASE) / PARSE_MEMORY_PER_SOURCE_BYTE
             ? PARSE_MEMORY_MAX
             : PARSE_MEMORY_BASE + PARSE_MEMORY_PER_SOURCE_BYTE * source_bytes;
}

class Tree {
 public:
  // Parses `source` (bytes, kept by the tree) with the grammar of that name; a null
  // tree when the language is unknown, the parser gives up or `budget` runs out. With
  // `index_nodes` the tree also lists its nodes once (one walk), which pays off for
  // callers that walk the tree more than once or ask for parents and siblings.
  static std::unique_ptr<Tree> parse(std::string_view language, std::string source,
                                     bool index_nodes = false, ParseBudget* budget = nullptr);
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  Node root() const;
  std::string_view source() const { return source_; }
  const TSLanguage* language() const { return language_; }
  std::string_view language_name() const { return language_name_; }
  TSFieldId field_id(std::string_view field) const;   // 0 when the grammar has none
  TSSymbol symbol_for(std::string_view type, bool named) const;  // 0 when none

  bool indexed() const { return !nodes_.empty(); }
  // The node of table entry i; and the entry of a node of this tree (kNoIndex when the
  // tree has no table).
  Node node_at(uint32_t i) const {
    const detail::NodeEntry& e = nodes_[i];
    return Node(TSNode{{e.context[0], e.context[1], e.context[2], e.context[3]}, e.id, tree_}, this,
                i);
  }
  const detail::NodeEntry& entry(uint32_t i) const { return nodes_[i]; }
  const detail::NodeEntry* entries() const { return nodes_.data(); }
  uint32_t index_of(TSNode n) const;
  // A runtime node of this tree as a Node, placed in the table when there is one.
  Node node_of(TSNode n) const;

 private:
  Tree() = default;
  void index_nodes();
  std::string source_;
  std::string language_name_;
  const TSLanguage* language_ = nullptr;
  const detail::NameTables* names_ = nullptr;
  TSTree* tree_ = nullptr;
  std::vector<detail::NodeEntry> nodes_;
};

// Walks `root` depth first, a node before its children, children in order.
// visit(node, depth) returns true to descend into the node's children. Iterative (a
// tree cursor); throws DepthError when a node lies deeper than max_depth.
constexpr size_t kMaxWalkDepth = 10000;
template <class F>
void walk(const Node& root, F&& visit, size_t max_depth = kMaxWalkDepth);

// The same walk over every node, calling visit(node, depth) only for the nodes whose
// symbol satisfies matches(symbol): on an indexed tree a pass over the table that builds
// no other node. Throws DepthError as walk does.
template <class M, class F>
void walk_where(const Node& root, M&& matches, F&& visit, size_t max_depth = kMaxWalkDepth);

// ---- inline definitions ----

inline const detail::NodeEntry& Node::entry() const { return tree_->entry(index_); }

inline TSSymbol Node::symbol() const {
  if (indexed()) return entry().symbol;
  return null() ? 0 : ts_node_symbol(node_);
}

inline bool Node::is_named() const {
  if (indexed()) return entry().named();
  return !null() && ts_node_is_named(node_);
}

inline uint32_t Node::end_byte() const { return ts_node_end_byte(node_); }

inline bool Node::has_children() const {
  if (indexed()) return entry().end != index_ + 1;
  return child_count() > 0;
}

// A leaf is known from the table; counting children there would cost a step each.
inline uint32_t Node::child_count() const {
  if (indexed() && entry().end == index_ + 1) return 0;
  return null() ? 0 : ts_node_child_count(node_);
}

inline uint32_t Node::named_child_count() const {
  if (indexed() && entry().end == index_ + 1) return 0;
  return null() ? 0 : ts_node_named_child_count(node_);
}

inline Node Node::placed() const {
  if (indexed() || !tree_ || !tree_->indexed()) return *this;
  return tree_->node_of(node_);
}

template <class F>
void Node::for_each_child(F&& f) const {
  if (Node p = placed(); p.index_ != index_) return p.for_each_child(std::forward<F>(f));
  if (indexed()) {
    const detail::NodeEntry& e = entry();
    for (uint32_t i = index_ + 1; i < e.end; i = tree_->entry(i).end) f(tree_->node_at(i));
    return;
  }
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
  if (const Tree* t = root.tree(); t->indexed()) {
    uint32_t i = root.index() != detail::kNoIndex ? root.index() : t->index_of(root.raw());
    if (i != detail::kNoIndex) {
      const uint32_t end = t->entry(i).end, base = t->entry(i).depth();
      while (i < end) {
        const detail::NodeEntry& e = t->entry(i);
        size_t depth = e.depth() - base;
        if (depth > max_depth) throw DepthError("syntax tree too deep");
        i = visit(t->node_at(i), depth) ? i + 1 : e.end;
      }
      return;
    }
  }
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

template <class M, class F>
void walk_where(const Node& root, M&& matches, F&& visit, size_t max_depth) {
  if (!root) return;
  const Tree* t = root.tree();
  uint32_t i = t->indexed() ? (root.index() != detail::kNoIndex ? root.index() : t->index_of(root.raw()))
                            : detail::kNoIndex;
  if (i == detail::kNoIndex) {
    walk(
        root,
        [&](const Node& n, size_t depth) {
          if (matches(n.symbol())) visit(n, depth);
          return true;
        },
        max_depth);
    return;
  }
  const detail::NodeEntry* e = t->entries();
  const uint32_t end = e[i].end, base = e[i].depth();
  for (; i < end; ++i) {
    size_t depth = e[i].depth() - base;
    if (depth > max_depth) throw DepthError("syntax tree too deep");
    if (matches(e[i].symbol)) visit(t->node_at(i), depth);
  }
}

}  // namespace core
