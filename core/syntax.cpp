/*
 * Parses source text with tree-sitter and answers questions about the resulting nodes. Tree::parse
 * keeps the source, runs the parser under an optional ParseBudget and can then list the nodes in a
 * pre-order table. Node methods read that table when the node has a place in it, and otherwise ask
 * the runtime and pass its answer through Tree::node_of to find its index. Name lookups go through
 * tables shared by the trees of one grammar. Allocator hooks keep a per-thread byte count, which
 * the budget checks together with the thread's CPU clock while the parse runs.
 */
#include "core/syntax.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "grammars/registry.h"

namespace core {

// The runtime's own name lookups scan every name of the grammar on each call.
struct detail::NameTables {
  // The keys are views of the names held by the grammar itself, so these tables own no text and
  // need the TSLanguage to stay alive.
  std::unordered_map<std::string_view, TSFieldId> fields;
  std::unordered_map<std::string_view, TSSymbol> named;
  std::unordered_map<std::string_view, TSSymbol> anonymous;
};

namespace {

using detail::NameTables;

NameTables build_tables(const TSLanguage* lang) {
  NameTables t;
  uint32_t nf = ts_language_field_count(lang);
  // Field ids start at 1, which leaves 0 free to mean "no such field" in field_id and
  // child_by_field.
  for (TSFieldId id = 1; id <= nf; ++id) {
    const char* n = ts_language_field_name_for_id(lang, id);
    if (n) t.fields.emplace(n, id);
  }
  uint32_t ns = ts_language_symbol_count(lang);
  for (uint32_t s = 0; s < ns; ++s) {
    auto sym = static_cast<TSSymbol>(s);
    TSSymbolType kind = ts_language_symbol_type(lang, sym);
    if (kind == TSSymbolTypeAuxiliary) continue;
    const char* n = ts_language_symbol_name(lang, sym);
    if (!n) continue;
    auto& table = (kind == TSSymbolTypeAnonymous) ? t.anonymous : t.named;
    if (table.count(n)) continue;
    // The first symbol of a name wins, mapped to its public symbol, as the runtime does.
    table.emplace(n, ts_language_symbol_for_name(lang, n, static_cast<uint32_t>(strlen(n)),
                                                 kind != TSSymbolTypeAnonymous));
  }
  return t;
}

constexpr const char* kGrammarNames[] = {"python", "javascript", "typescript", "tsx", "go",
                                         "rust",   "java",       "c",          "cpp", "ruby",
                                         "csharp", "css",        "html"};
constexpr size_t kGrammarCount = sizeof(kGrammarNames) / sizeof(kGrammarNames[0]);

// Each grammar's tables are built on its first lookup, once, and only read afterwards.
const NameTables* tables_for(const TSLanguage* lang) {
  struct Slot {
    std::once_flag once;
    NameTables tables;
  };
  // A once_flag can be neither copied nor moved, so the slots sit in a fixed array, one for each
  // name in kGrammarNames.
  static Slot slots[kGrammarCount];
  for (size_t i = 0; i < kGrammarCount; ++i) {
    if (grammars::grammar(kGrammarNames[i]) != lang) continue;
    std::call_once(slots[i].once, [&] { slots[i].tables = build_tables(lang); });
    return &slots[i].tables;
  }
  // A language outside the list gets no tables; field_id and symbol_for then ask the runtime
  // directly.
  return nullptr;
}

}  // namespace

// ---- Node ----

std::string_view Node::type() const {
  if (!*this) return {};
  const char* t = ts_node_type(node_);
  return t ? std::string_view(t) : std::string_view();
}

std::string_view Node::bytes() const {
  if (!*this) return {};
  std::string_view src = tree_->source();
  uint32_t s = start_byte(), e = end_byte();
  // Offsets are fitted to the source before the cut: with 10 bytes of source, a node at 8 to 12
  // gives the last 2 bytes, and one that starts at 11 gives an empty view.
  if (s > src.size()) return {};
  if (e > src.size()) e = static_cast<uint32_t>(src.size());
  if (e < s) return {};
  return src.substr(s, e - s);
}

std::string Node::text() const { return text::decode_replace(bytes()); }

// Each question about a runtime node of an indexed tree is asked of its table entry.

Node Tree::node_of(TSNode n) const {
  if (ts_node_is_null(n)) return {};
  // A node that the table does not list gets kNoIndex here.
  return Node(n, this, index_of(n));
}

Node Node::parent() const {
  if (!*this) return {};
  // The question is handed on only when placed() gives a node with another index; with the same
  // index the work goes on below.
  if (Node p = placed(); p.index_ != index_) return p.parent();
  if (indexed() && !entry().empty()) {
    uint32_t p = entry().parent;
    return p == detail::kNoIndex ? Node() : tree_->node_at(p);
  }
  return tree_->node_of(ts_node_parent(node_));
}

Node Node::child(uint32_t i) const {
  if (!*this) return {};
  if (Node p = placed(); p.index_ != index_) return p.child(i);
  if (indexed()) {
    const detail::NodeEntry& e = entry();
    // The first child follows its parent directly, and each later one begins where the previous
    // child's subtree ends. If node 0 ends at 4 and node 1 at 3, the children of node 0 are 1 and
    // 3, so child(1) passes over 1 and returns node 3.
    for (uint32_t c = index_ + 1; c < e.end; c = tree_->entry(c).end)
      if (i-- == 0) return tree_->node_at(c);
    return {};
  }
  return Node(ts_node_child(node_, i), tree_);
}

Node Node::named_child(uint32_t i) const {
  if (!*this) return {};
  if (Node p = placed(); p.index_ != index_) return p.named_child(i);
  if (indexed()) {
    const detail::NodeEntry& e = entry();
    // The test for a named entry comes first, so `i` counts down on named children only and
    // anonymous ones use up no position.
    for (uint32_t c = index_ + 1; c < e.end; c = tree_->entry(c).end)
      if (tree_->entry(c).named() && i-- == 0) return tree_->node_at(c);
    return {};
  }
  return Node(ts_node_named_child(node_, i), tree_);
}

Node Node::child_by_field(std::string_view field) const {
  if (!*this) return {};
  TSFieldId id = tree_->field_id(field);
  if (id == 0) return {};
  return child_by_field_id(id);
}

Node Node::child_by_field_id(TSFieldId id) const {
  if (!*this || id == 0) return {};
  TSNode found = ts_node_child_by_field_id(node_, id);
  if (ts_node_is_null(found)) return {};
  if (!indexed()) return tree_->node_of(found);
  // The answer is one of the node's own children.
  const detail::NodeEntry& e = entry();
  // Comparing ids among the direct children avoids the search through the whole table that node_of
  // makes; that search remains as the fallback if no id fits.
  for (uint32_t c = index_ + 1; c < e.end; c = tree_->entry(c).end)
    if (tree_->entry(c).id == found.id) return tree_->node_at(c);
  return tree_->node_of(found);
}

std::string_view Node::field_name_for_child(uint32_t i) const {
  if (!*this) return {};
  const char* n = ts_node_field_name_for_child(node_, i);
  return n ? std::string_view(n) : std::string_view();
}

// Siblings from the table. The runtime finds siblings by byte offsets, which sets
// zero-width nodes apart, so around one of those its own answer is taken.
Node Node::next_sibling() const {
  if (!*this) return {};
  if (Node p = placed(); p.index_ != index_) return p.next_sibling();
  if (indexed() && !entry().empty()) {
    const detail::NodeEntry& e = entry();
    // The end of a subtree is also the index of the next sibling, unless the parent's subtree ends
    // there too. Under a parent that ends at 4, a child that ends at 3 is followed by node 3,
    // while a child that ends at 4 is the last.
    if (e.parent == detail::kNoIndex || e.end >= tree_->entry(e.parent).end) return {};
    if (!tree_->entry(e.end).empty()) return tree_->node_at(e.end);
  }
  return tree_->node_of(ts_node_next_sibling(node_));
}

Node Node::prev_sibling() const {
  if (!*this) return {};
  if (Node p = placed(); p.index_ != index_) return p.prev_sibling();
  if (indexed() && !entry().empty()) {
    uint32_t p = entry().prev;
    if (p == detail::kNoIndex) return {};
    if (!tree_->entry(p).empty()) return tree_->node_at(p);
  }
  return tree_->node_of(ts_node_prev_sibling(node_));
}

// The runtime looks for a named sibling inside anonymous ones too, so an anonymous
// sibling with children also sends the question back to it.
Node Node::next_named_sibling() const {
  if (!*this) return {};
  if (Node p = placed(); p.index_ != index_) return p.next_named_sibling();
  if (indexed() && !entry().empty()) {
    const detail::NodeEntry& e = entry();
    if (e.parent == detail::kNoIndex) return {};
    const uint32_t last = tree_->entry(e.parent).end;
    for (uint32_t s = e.end;; s = tree_->entry(s).end) {
      if (s >= last) return {};
      const detail::NodeEntry& se = tree_->entry(s);
      // An end of s + 1 marks a leaf. An anonymous leaf, such as a comma, is neither a reason to
      // stop nor an answer, so the loop steps past it.
      if (se.empty() || (!se.named() && se.end != s + 1)) break;
      if (se.named()) return tree_->node_at(s);
    }
  }
  return tree_->node_of(ts_node_next_named_sibling(node_));
}

Node Node::prev_named_sibling() const {
  if (!*this) return {};
  if (Node p = placed(); p.index_ != index_) return p.prev_named_sibling();
  if (indexed() && !entry().empty()) {
    // This follows the `prev` links, which stay within one parent, so kNoIndex means that the
    // first child has been passed.
    for (uint32_t s = entry().prev;; s = tree_->entry(s).prev) {
      if (s == detail::kNoIndex) return {};
      const detail::NodeEntry& se = tree_->entry(s);
      if (se.empty() || (!se.named() && se.end != s + 1)) break;
      if (se.named()) return tree_->node_at(s);
    }
  }
  return tree_->node_of(ts_node_prev_named_sibling(node_));
}

Node Node::descendant_for_byte_range(uint32_t start, uint32_t end) const {
  if (!*this) return {};
  return tree_->node_of(ts_node_descendant_for_byte_range(node_, start, end));
}

Node Node::named_descendant_for_byte_range(uint32_t start, uint32_t end) const {
  if (!*this) return {};
  return tree_->node_of(ts_node_named_descendant_for_byte_range(node_, start, end));
}

// ---- Tree ----

namespace {

// CPU time of the calling thread, not wall time: waiting costs nothing. A deadline taken from it
// has meaning only on the thread that computed it.
int64_t thread_cpu_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Hands the parser everything from `byte` to the end in one piece, without a copy. A length of
// zero tells it that the input is over.
const char* read_whole(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
  const std::string& s = *static_cast<const std::string*>(payload);
  if (byte >= s.size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<uint32_t>(s.size() - byte);
  return s.data() + byte;
}

// Called by the runtime as the parse proceeds; true makes it give up, and the parse then returns
// no tree.
bool stop_when_used_up(TSParseState* state) {
  return static_cast<ParseBudget*>(state->payload)->used_up();
}

// The runtime cannot fail an allocation (it aborts, taking the host with it), so what it
// holds is counted, per thread, and a budget stops a parse that grows past its bound long
// before the system refuses memory.
thread_local int64_t runtime_bytes = 0;

[[noreturn]] void runtime_out_of_memory(size_t size) {
  std::fprintf(stderr, "tree-sitter failed to allocate %zu bytes\n", size);
  std::abort();
}

void* counted(void* p, size_t size) {
  if (!p && size > 0) runtime_out_of_memory(size);
  // The usable size is counted rather than the requested one, because the same figure can be read
  // again when the block is freed. If a request for 20 bytes yields 24 usable ones, 24 are added
  // now and 24 taken off later.
  if (p) runtime_bytes += static_cast<int64_t>(::malloc_usable_size(p));
  return p;
}

void* counted_malloc(size_t size) { return counted(std::malloc(size), size); }
void* counted_calloc(size_t count, size_t size) {
  return counted(std::calloc(count, size), count * size);
}
void* counted_realloc(void* old, size_t size) {
  // The old size has to be read first, as `old` may no longer be valid after realloc. Only the
  // difference between the two sizes goes into the count.
  const size_t before = old ? ::malloc_usable_size(old) : 0;
  void* p = std::realloc(old, size);
  if (!p && size > 0) runtime_out_of_memory(size);
  runtime_bytes += static_cast<int64_t>(p ? ::malloc_usable_size(p) : 0) -
                   static_cast<int64_t>(before);
  return p;
}
void counted_free(void* p) {
  if (!p) return;
  // The freeing thread's count is the one lowered, so it can fall below zero on a thread that
  // frees blocks allocated by another; hence the signed type.
  runtime_bytes -= static_cast<int64_t>(::malloc_usable_size(p));
  std::free(p);
}

// Installed before the first parse: every block the runtime frees was then counted in.
void count_runtime_memory() {
  static std::once_flag once;
  std::call_once(once, [] {
    ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free);
  });
}

int64_t deadline_after(double s) {
  // Written as a negation so that NaN also means no deadline. Just under the limit, s * 1e9 is
  // about 1e18 nanoseconds, which still fits an int64_t; 0.5 seconds becomes 500000000.
  if (!(s < 1e9)) return INT64_MAX;  // an infinite (or absurd) allowance: no deadline
  return thread_cpu_ns() + static_cast<int64_t>(s * 1e9);
}

}  // namespace

int64_t runtime_bytes_held() { return runtime_bytes; }

// The clock starts when the budget is made, not when a parse begins, so parses that share one
// budget share its time. The byte count at this moment is the base from which growth is measured.
ParseBudget::ParseBudget(double s, size_t max)
    : seconds(s), deadline_ns(deadline_after(s)), max_bytes(max), bytes_at_start(runtime_bytes) {
  count_runtime_memory();
}

bool ParseBudget::used_up() {
  if (exhausted) return true;
  // A max_bytes of 0 sets no memory bound. With 1000 bytes held at the start and a bound of 500, a
  // count of 1500 still passes and 1501 ends the parse. over_memory lets the caller tell this end
  // from a passed deadline.
  if (max_bytes && runtime_bytes - bytes_at_start > static_cast<int64_t>(max_bytes)) {
    over_memory = true;
    exhausted = true;
  } else if (thread_cpu_ns() > deadline_ns) {
    exhausted = true;
  }
  return exhausted;
}

// Returns null for an unknown language, a source too long for 32-bit offsets, a grammar the parser
// refuses, or a parse stopped by its budget. A syntax error alone is no failure: tree-sitter still
// builds a tree, with error nodes in it.
std::unique_ptr<Tree> Tree::parse(std::string_view language, std::string source, bool index_nodes,
                                  ParseBudget* budget) {
  const TSLanguage* lang = grammars::grammar(language);
  if (!lang || source.size() > UINT32_MAX) return nullptr;
  count_runtime_memory();
  TSParser* parser = ts_parser_new();
  if (!parser) return nullptr;
  std::unique_ptr<Tree> t(new Tree());
  // The text moves into the Tree before parsing, so the parser reads the very bytes that
  // Node::bytes later cuts from.
  t->source_ = std::move(source);
  t->language_name_ = std::string(language);
  t->language_ = lang;
  t->names_ = tables_for(lang);
  if (ts_parser_set_language(parser, lang)) {
    if (budget) {
      TSInput input{&t->source_, read_whole, TSInputEncodingUTF8, nullptr};
      t->tree_ = ts_parser_parse_with_options(parser, nullptr, input,
                                              TSParseOptions{budget, stop_when_used_up});
    } else {
      t->tree_ = ts_parser_parse_string(parser, nullptr, t->source_.data(),
                                        static_cast<uint32_t>(t->source_.size()));
    }
  }
  ts_parser_delete(parser);
  if (!t->tree_) return nullptr;
  if (index_nodes) t->index_nodes();
  return t;
}

// One cursor walk lists every visible node with its parent, previous sibling and extent.
void Tree::index_nodes() {
  using detail::kNoIndex;
  TSTreeCursor c = ts_tree_cursor_new(ts_tree_root_node(tree_));
  std::vector<uint32_t> open;      // the ancestors of the current node
  std::vector<uint32_t> last_kid;  // per open ancestor: its child listed last
  // The runtime knows the count: the table never grows while the tree is alive.
  const uint32_t count = ts_node_descendant_count(ts_tree_root_node(tree_));
  if (count >= kNoIndex - 1) {  // no index past what the entries can address
    ts_tree_cursor_delete(&c);
    return;
  }
  nodes_.reserve(count);
  for (;;) {
    // The depth shares the 16 bits of `bits` with the flags. A tree nested too deeply for that
    // drops its whole table, and its nodes are then looked up through the runtime.
    if (open.size() > detail::NodeEntry::kMaxDepth) {
      nodes_.clear();
      nodes_.shrink_to_fit();
      break;
    }
    TSNode n = ts_tree_cursor_current_node(&c);
    auto i = static_cast<uint32_t>(nodes_.size());
    detail::NodeEntry e;
    e.id = n.id;
    // context[0] is the node's start byte, the key that index_of searches by.
    for (int k = 0; k < 4; ++k) e.context[k] = n.context[k];
    e.end = 0;
    e.parent = open.empty() ? kNoIndex : open.back();
    // last_kid still names the child listed before this one, or kNoIndex for a first child; it is
    // moved on to this node only after the entry is stored.
    e.prev = open.empty() ? kNoIndex : last_kid.back();
    e.symbol = ts_node_symbol(n);
    e.bits = static_cast<uint16_t>(open.size());
    if (ts_node_is_named(n)) e.bits |= detail::NodeEntry::kNamed;
    if (ts_node_end_byte(n) == n.context[0]) e.bits |= detail::NodeEntry::kEmpty;
    nodes_.push_back(e);
    if (!open.empty()) last_kid.back() = i;
    if (ts_tree_cursor_goto_first_child(&c)) {
      open.push_back(i);
      last_kid.push_back(kNoIndex);
      continue;
    }
    nodes_[i].end = i + 1;
    bool done = false;
    for (;;) {
      // The root is recognised before the cursor is asked for a sibling, so the walk ends there; a
      // root without children leaves a table of one entry.
      if (open.empty()) {
        done = true;
        break;
      }
      if (ts_tree_cursor_goto_next_sibling(&c)) break;
      ts_tree_cursor_goto_parent(&c);
      // On the way up, every node listed since this ancestor lies beneath it, so the table's size
      // is its end. For a root with children A and B, where A holds one leaf, the order is root 0,
      // A 1, leaf 2, B 3, and the ends are 4, 3, 3 and 4.
      nodes_[open.back()].end = static_cast<uint32_t>(nodes_.size());
      open.pop_back();
      last_kid.pop_back();
    }
    if (done) break;
  }
  ts_tree_cursor_delete(&c);
}

// Pre-order lists nodes by start byte, so a binary search finds the run of nodes that
// start where n does.
uint32_t Tree::index_of(TSNode n) const {
  // Nodes of another tree are turned away, since their offsets could match entries here by chance.
  if (nodes_.empty() || n.tree != tree_ || ts_node_is_null(n)) return detail::kNoIndex;
  uint32_t start = n.context[0];
  auto it =
      std::lower_bound(nodes_.begin(), nodes_.end(), start,
                       [](const detail::NodeEntry& e, uint32_t v) { return e.context[0] < v; });
  // A parent and its first child often start at the same byte: in "x = 1" the root, the statement
  // and the name x all start at 0. The id picks the right one from that run.
  for (; it != nodes_.end() && it->context[0] == start; ++it)
    if (it->id == n.id) return static_cast<uint32_t>(it - nodes_.begin());
  return detail::kNoIndex;
}

// Frees the runtime's tree. Nodes hold a plain pointer to this object, so none may be used after
// it is gone.
Tree::~Tree() {
  if (tree_) ts_tree_delete(tree_);
}

Node Tree::root() const {
  if (!tree_) return {};
  // The walk lists the root first, so its index is 0.
  if (!nodes_.empty()) return node_at(0);
  return Node(ts_tree_root_node(tree_), this);
}

TSFieldId Tree::field_id(std::string_view field) const {
  if (!language_ || field.empty()) return 0;
  if (const NameTables* t = names_) {
    auto it = t->fields.find(field);
    return it == t->fields.end() ? 0 : it->second;
  }
  return ts_language_field_id_for_name(language_, field.data(),
                                       static_cast<uint32_t>(field.size()));
}

TSSymbol Tree::symbol_for(std::string_view type, bool named) const {
  if (!language_ || type.empty()) return 0;
  // The runtime's built-in error symbol has the highest TSSymbol value and lies outside the range
  // that build_tables goes through, so it is answered here.
  if (named && type == "ERROR") return static_cast<TSSymbol>(-1);
  if (const NameTables* t = names_) {
    const auto& table = named ? t->named : t->anonymous;
    auto it = table.find(type);
    return it == table.end() ? 0 : it->second;
  }
  // A string_view need not end in a null byte, so the runtime is given a copy that does.
  std::string z(type);
  return ts_language_symbol_for_name(language_, z.c_str(), static_cast<uint32_t>(z.size()),
                                     named);
}

}  // namespace core
