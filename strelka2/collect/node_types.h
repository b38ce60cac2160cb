#pragma once
// Node-type tests by symbol id. Each set is built once per grammar from type names, so a
// walk tests a node with one bit lookup instead of comparing type strings. A set covers
// every symbol that carries one of its names (named or anonymous, aliases included),
// which is exactly what comparing the type string would match.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/syntax.h"
#include "grammars/registry.h"

namespace strelka2 {

class SymbolSet {
 public:
  SymbolSet() = default;

  // Every symbol of `grammar` whose type name satisfies pred(std::string_view).
  template <class Pred>
  static SymbolSet where(const TSLanguage* grammar, Pred&& pred);
  // Every symbol whose type name is one of `names` (any iterable of string-likes).
  template <class Names>
  static SymbolSet of(const TSLanguage* grammar, const Names& names);
  static SymbolSet of(const TSLanguage* grammar, std::initializer_list<std::string_view> names) {
    return of<std::initializer_list<std::string_view>>(grammar, names);
  }
  static SymbolSet one(const TSLanguage* grammar, std::string_view name) {
    return of(grammar, {name});
  }

  bool has(TSSymbol s) const { return s < bits_.size() && bits_[s]; }
  bool has(const core::Node& n) const { return has(n.symbol()); }
  bool empty() const { return count_ == 0; }

 private:
  std::vector<uint8_t> bits_;  // bytes: a test is one load
  size_t count_ = 0;
};

// A value per symbol, `fallback` for the symbols without an entry.
template <class T>
class SymbolMap {
 public:
  SymbolMap() = default;
  SymbolMap(const TSLanguage* grammar, T fallback)
      : values_(grammar ? ts_language_symbol_count(grammar) : 0, fallback), fallback_(fallback) {}
  // Gives every symbol named `name` the value v.
  void set(const TSLanguage* grammar, std::string_view name, T v);
  const T& get(TSSymbol s) const { return s < values_.size() ? values_[s] : fallback_; }
  const T& get(const core::Node& n) const { return get(n.symbol()); }

 private:
  std::vector<T> values_;
  T fallback_{};
};

// The grammar's id of a field name, 0 when the grammar has no such field.
TSFieldId field_id(const TSLanguage* grammar, std::string_view name);

// The child in a field by its id: an empty node for id 0 (a field the grammar lacks).
inline core::Node field_child(const core::Node& n, TSFieldId id) {
  if (id == 0 || !n) return core::Node();
  return n.child_by_field_id(id);
}

// The analysed languages, in the language table's order.
inline constexpr std::array<std::string_view, 11> ANALYSED_LANGUAGES = {
    "python", "javascript", "typescript", "tsx", "go", "rust",
    "java", "c", "cpp", "ruby", "csharp"};

// The vocabulary V (constructed as V(language, grammar), with a `grammar` member) of one
// language: built once per process against that language's own grammar; a tree of any
// other grammar gets one built into `scratch` for the one call.
template <class V>
const V& vocabulary(std::string_view language, const TSLanguage* grammar,
                    std::unique_ptr<V>& scratch);
// The same, for a collector that takes no language: the language whose grammar built
// the tree, or no language ("") for a grammar outside the analysed ones.
template <class V>
const V& vocabulary_of_grammar(const TSLanguage* grammar, std::unique_ptr<V>& scratch);

// ---- inline definitions ----

namespace detail {
template <class V>
const std::array<std::unique_ptr<const V>, ANALYSED_LANGUAGES.size()>& vocabularies() {
  static const auto cache = [] {
    std::array<std::unique_ptr<const V>, ANALYSED_LANGUAGES.size()> c;
    for (size_t i = 0; i < c.size(); ++i)
      c[i] = std::make_unique<const V>(ANALYSED_LANGUAGES[i],
                                       grammars::grammar(ANALYSED_LANGUAGES[i]));
    return c;
  }();
  return cache;
}
}  // namespace detail

template <class V>
const V& vocabulary(std::string_view language, const TSLanguage* grammar,
                    std::unique_ptr<V>& scratch) {
  const auto& cache = detail::vocabularies<V>();
  for (size_t i = 0; i < cache.size(); ++i)
    if (ANALYSED_LANGUAGES[i] == language && cache[i]->grammar == grammar) return *cache[i];
  scratch = std::make_unique<V>(language, grammar);
  return *scratch;
}

template <class V>
const V& vocabulary_of_grammar(const TSLanguage* grammar, std::unique_ptr<V>& scratch) {
  const auto& cache = detail::vocabularies<V>();
  for (size_t i = 0; i < cache.size(); ++i)
    if (cache[i]->grammar == grammar) return *cache[i];
  scratch = std::make_unique<V>(std::string_view(), grammar);
  return *scratch;
}

template <class Pred>
SymbolSet SymbolSet::where(const TSLanguage* grammar, Pred&& pred) {
  SymbolSet s;
  if (!grammar) return s;
  uint32_t n = ts_language_symbol_count(grammar);
  s.bits_.assign(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const char* name = ts_language_symbol_name(grammar, static_cast<TSSymbol>(i));
    if (name && pred(std::string_view(name))) {
      s.bits_[i] = 1;
      ++s.count_;
    }
  }
  return s;
}

template <class Names>
SymbolSet SymbolSet::of(const TSLanguage* grammar, const Names& names) {
  return where(grammar, [&](std::string_view type) {
    for (const auto& name : names)
      if (std::string_view(name) == type) return true;
    return false;
  });
}

template <class T>
void SymbolMap<T>::set(const TSLanguage* grammar, std::string_view name, T v) {
  if (!grammar) return;
  for (uint32_t i = 0; i < values_.size(); ++i) {
    const char* sym = ts_language_symbol_name(grammar, static_cast<TSSymbol>(i));
    if (sym && name == sym) values_[i] = v;
  }
}

}  // namespace strelka2
