/*
 * Walks a syntax tree once and sorts the nodes that later passes start from into separate lists. A
 * per-language vocabulary turns node type names into a bit mask per grammar symbol, so testing a
 * node is one array read. The same visit step serves two walks that differ in how they find
 * ancestors: through the parent links of an indexed tree, or through a chain kept while walking a
 * plain one.
 */
#include "strelka2/structure/pass_nodes.h"

#include <memory>
#include <vector>

#include "languages/tables.h"
#include "strelka2/collect/node_types.h"
#include "strelka2/constants.h"

namespace strelka2 {

namespace {

// Each kind has its own bit, so one symbol can carry several kinds and its node then lands in
// several lists.
enum PassBit : uint8_t {
  kType = 1,
  kFunctionExpression = 2,
  kConstructor = 4,
  kReceiverMethod = 8,
  kTraitSignature = 16,
  kRubyCall = 32,
};

// Built from the language tables for one grammar. A language missing from a table adds no bits for
// that kind, and a null grammar leaves the mask empty.
struct PassVocabulary {
  PassVocabulary(std::string_view language, const TSLanguage* g) : grammar(g) {
    uint32_t count = g ? ts_language_symbol_count(g) : 0;
    bits.assign(count, 0);
    // Every symbol of the name, named or anonymous: a type test compares names only.
    auto add = [&](std::string_view type, uint8_t bit) {
      // The scan does not stop at the first match, because several symbols of a grammar can share
      // one name.
      for (uint32_t s = 0; s < count; ++s) {
        const char* name = ts_language_symbol_name(g, static_cast<TSSymbol>(s));
        if (name && type == name) bits[s] |= bit;
      }
    };
    if (const auto* m = languages::SYNTH_TYPE_NODES.find(language))
      for (const auto& e : *m) add(e.key, kType);
    if (language == "go") {
      add("type_spec", kType);
      add("type_alias", kType);
    }
    if (const auto* m = languages::MACRO_NODES.find(language))
      for (const auto& e : *m) add(e.key, kType);
    if (const auto* t = languages::TYPE_ALIAS_NODES.find(language)) add(*t, kType);
    if (const auto* t = languages::RECORD_TYPE_NODES.find(language)) add(*t, kType);
    if (const auto* s = languages::SYNTH_FN_NODES.find(language))
      for (std::string_view t : *s) add(t, kFunctionExpression);
    if (const auto* t = languages::SYNTH_CTOR_NODES.find(language)) add(*t, kConstructor);
    if (const auto* r = languages::RECEIVER_METHOD_NODES.find(language))
      add(r->method_type, kReceiverMethod);
    if (language == "rust") add("function_signature_item", kTraitSignature);
    if (language == "ruby") add("call", kRubyCall);
    f_method = field_id(g, "method");
  }
  const TSLanguage* grammar;
  std::vector<uint8_t> bits;  // by symbol
  // Symbols past the table give 0; tree-sitter's error symbol is the largest symbol value and is
  // caught here.
  uint8_t get(TSSymbol s) const { return s < bits.size() ? bits[s] : 0; }
  uint8_t get(const core::Node& n) const { return get(n.symbol()); }
  TSFieldId f_method = 0;
};

}  // namespace

PassNodes collect_pass_nodes(const core::Node& root, std::string_view language) {
  PassNodes out;
  if (!root) return out;
  // Stays alive to the end of the function, since v is a reference that may point into it.
  std::unique_ptr<PassVocabulary> scratch;
  const PassVocabulary& v = vocabulary<PassVocabulary>(language, root.tree()->language(), scratch);
  // ancestor(k) is the node k levels up (k from 1 to depth).
  auto visit = [&](const core::Node& n, uint8_t b, size_t depth, const auto& ancestor) {
    // The walk's root has depth 0 and gets an empty parent, even if the tree continues above it.
    core::Node parent = depth ? ancestor(1) : core::Node();
    if (b & kType) out.type_definitions.emplace_back(n, parent);
    if (b & kFunctionExpression) {
      FunctionExpressionNode f{n, {}};
      // At depth 2 slots 0 and 1 are filled and the other three stay empty.
      for (size_t i = 0; i < f.ancestors.size() && i < depth; ++i) f.ancestors[i] = ancestor(i + 1);
      out.function_expressions.push_back(f);
    }
    if (b & kConstructor) out.constructors.push_back(n);
    if (b & kReceiverMethod) out.receiver_methods.push_back(n);
    if (b & kTraitSignature) out.trait_signatures.push_back(n);
    if (b & kRubyCall) {
      core::Node method = field_child(n, v.f_method);
      // The ruby bit marks every call, so the method name decides here which ones are accessors.
      if (method && ruby_accessor(method.bytes())) out.accessor_calls.push_back(n);
    }
  };

  // An indexed tree lists each node's parent; otherwise the walk keeps the chain of
  // ancestors, chain[d] the one at depth d.
  const core::Tree* t = root.tree();
  if (root.index() != core::detail::kNoIndex) {
    auto wanted = [&](TSSymbol s) { return v.get(s) != 0; };
    core::walk_where(root, wanted, [&](const core::Node& n, size_t depth) {
      visit(n, v.get(n), depth, [&](size_t k) {
        // Follows k parent links up from n; k is at most depth, so the climb ends at the walk's
        // root at the latest.
        uint32_t i = n.index();
        while (k-- > 0) i = t->entry(i).parent;
        return t->node_at(i);
      });
    });
    return out;
  }
  std::vector<core::Node> chain;
  chain.reserve(64);
  core::walk(root, [&](const core::Node& n, size_t depth) {
    // Cuts off the finished branch: after a node at depth 3 the chain has four entries, and a next
    // node at depth 1 keeps just the root.
    chain.resize(depth);
    // With depth 3 the chain holds three nodes, so k = 1 reads chain[2], the parent, and k = 3
    // reads chain[0], the root.
    if (uint8_t b = v.get(n)) visit(n, b, depth, [&](size_t k) { return chain[chain.size() - k]; });
    // Pushed after the visit, otherwise ancestor(1) would be n itself.
    chain.push_back(n);
    return true;
  });
  return out;
}

}  // namespace strelka2
