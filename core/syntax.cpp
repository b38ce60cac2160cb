#include "core/syntax.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "grammars/registry.h"

namespace core {

// The runtime's own name lookups scan every name of the grammar on each call.
struct detail::NameTables {
  std::unordered_map<std::string_view, TSFieldId> fields;
  std::unordered_map<std::string_view, TSSymbol> named;
  std::unordered_map<std::string_view, TSSymbol> anonymous;
};

namespace {

using detail::NameTables;

NameTables build_tables(const TSLanguage* lang) {
  NameTables t;
  uint32_t nf = ts_language_field_count(lang);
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
  static Slot slots[kGrammarCount];
  for (size_t i = 0; i < kGrammarCount; ++i) {
    if (grammars::grammar(kGrammarNames[i]) != lang) continue;
    std::call_once(slots[i].once, [&] { slots[i].tables = build_tables(lang); });
    return &slots[i].tables;
  }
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
  if (s > src.size()) return {};
  if (e > src.size()) e = static_cast<uint32_t>(src.size());
  if (e < s) return {};
  return src.substr(s, e - s);
}

std::string Node::text() const { return text::decode_replace(bytes()); }

Node Node::parent() const {
  if (!*this) return {};
  return Node(ts_node_parent(node_), tree_);
}

Node Node::child(uint32_t i) const {
  if (!*this) return {};
  return Node(ts_node_child(node_, i), tree_);
}

Node Node::named_child(uint32_t i) const {
  if (!*this) return {};
  return Node(ts_node_named_child(node_, i), tree_);
}

Node Node::child_by_field(std::string_view field) const {
  if (!*this) return {};
  TSFieldId id = tree_->field_id(field);
  if (id == 0) return {};
  return Node(ts_node_child_by_field_id(node_, id), tree_);
}

Node Node::child_by_field_id(TSFieldId id) const {
  if (!*this || id == 0) return {};
  return Node(ts_node_child_by_field_id(node_, id), tree_);
}

std::string_view Node::field_name_for_child(uint32_t i) const {
  if (!*this) return {};
  const char* n = ts_node_field_name_for_child(node_, i);
  return n ? std::string_view(n) : std::string_view();
}

Node Node::next_sibling() const {
  if (!*this) return {};
  return Node(ts_node_next_sibling(node_), tree_);
}

Node Node::prev_sibling() const {
  if (!*this) return {};
  return Node(ts_node_prev_sibling(node_), tree_);
}

Node Node::next_named_sibling() const {
  if (!*this) return {};
  return Node(ts_node_next_named_sibling(node_), tree_);
}

Node Node::prev_named_sibling() const {
  if (!*this) return {};
  return Node(ts_node_prev_named_sibling(node_), tree_);
}

Node Node::descendant_for_byte_range(uint32_t start, uint32_t end) const {
  if (!*this) return {};
  return Node(ts_node_descendant_for_byte_range(node_, start, end), tree_);
}

Node Node::named_descendant_for_byte_range(uint32_t start, uint32_t end) const {
  if (!*this) return {};
  return Node(ts_node_named_descendant_for_byte_range(node_, start, end), tree_);
}

// ---- Tree ----

std::unique_ptr<Tree> Tree::parse(std::string_view language, std::string source) {
  const TSLanguage* lang = grammars::grammar(language);
  if (!lang || source.size() > UINT32_MAX) return nullptr;
  TSParser* parser = ts_parser_new();
  if (!parser) return nullptr;
  std::unique_ptr<Tree> t(new Tree());
  t->source_ = std::move(source);
  t->language_name_ = std::string(language);
  t->language_ = lang;
  t->names_ = tables_for(lang);
  if (ts_parser_set_language(parser, lang)) {
    t->tree_ = ts_parser_parse_string(parser, nullptr, t->source_.data(),
                                      static_cast<uint32_t>(t->source_.size()));
  }
  ts_parser_delete(parser);
  if (!t->tree_) return nullptr;
  return t;
}

Tree::~Tree() {
  if (tree_) ts_tree_delete(tree_);
}

Node Tree::root() const {
  if (!tree_) return {};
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
  if (named && type == "ERROR") return static_cast<TSSymbol>(-1);
  if (const NameTables* t = names_) {
    const auto& table = named ? t->named : t->anonymous;
    auto it = table.find(type);
    return it == table.end() ? 0 : it->second;
  }
  std::string z(type);
  return ts_language_symbol_for_name(language_, z.c_str(), static_cast<uint32_t>(z.size()),
                                     named);
}

}  // namespace core
