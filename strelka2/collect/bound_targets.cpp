/*
 * Finds the names a Python tree binds through loops, comprehension clauses, `with` and `except`,
 * giving each as text plus start byte. One walk over the tree picks the binding nodes by symbol;
 * the visitor locates the target under each, and `names_in` breaks that target down into
 * identifiers appended to `out`. The lambdas share the work vectors `stack` and `kids`, so a call
 * of `names_in` overwrites whatever the visitor left in `kids`.
 */
#include "strelka2/collect/bound_targets.h"

#include <memory>

#include "strelka2/collect/node_types.h"
#include "strelka2/collect/tree_walk.h"

namespace strelka2 {
namespace {

struct TargetVocabulary {
  TargetVocabulary(std::string_view, const TSLanguage* g)
      : grammar(g),
        loops(SymbolSet::of(g, {"for_statement", "for_in_clause"})),
        aliased(SymbolSet::of(g, {"with_item", "except_clause"})),
        as_target(SymbolSet::one(g, "as_pattern_target")),
        identifier(SymbolSet::one(g, "identifier")),
        // An attribute or an item written to binds no name of the scope.
        not_names(SymbolSet::of(g, {"attribute", "subscript"})),
        f_left(field_id(g, "left")),
        f_alias(field_id(g, "alias")) {}
  const TSLanguage* grammar;
  SymbolSet loops, aliased, as_target, identifier, not_names;
  TSFieldId f_left, f_alias;
};

}  // namespace

std::vector<BoundTarget> find_bound_targets(const core::Node& root, std::string_view language) {
  std::vector<BoundTarget> out;
  if (!root || language != "python") return out;
  std::unique_ptr<TargetVocabulary> scratch;
  const TargetVocabulary& v =
      vocabulary<TargetVocabulary>(language, root.tree()->language(), scratch);

  std::vector<core::Node> stack, kids;
  // Children are pushed last to first, so names come out in source order: `for a, (b, c) in xs`
  // gives a, b, c. An attribute or subscript is dropped whole, so `for obj.x, i in xs` gives i
  // alone.
  auto names_in = [&](const core::Node& target) {
    stack.assign(1, target);
    while (!stack.empty()) {
      core::Node n = stack.back();
      stack.pop_back();
      if (v.not_names.has(n)) continue;
      if (v.identifier.has(n)) {
        out.push_back(BoundTarget{n.text(), n.start_byte()});
        continue;
      }
      kids.clear();
      append_named_children(n, kids);
      for (size_t i = kids.size(); i-- > 0;) stack.push_back(kids[i]);
    }
  };
  walk_where_with_parent(
      root, [&](TSSymbol s) { return v.loops.has(s) || v.aliased.has(s); },
      [&](const core::Node& n, const core::Node&) {
        if (v.loops.has(n)) {
          if (core::Node left = field_child(n, v.f_left)) names_in(left);
          return;
        }
        // `with a as b` and `except E as e`: the target of each `as` directly inside.
        kids.clear();
        append_named_children(n, kids);
        // A copy, because `names_in` clears and refills `kids` while this loop is still running.
        std::vector<core::Node> patterns(kids);
        for (const core::Node& p : patterns) {
          core::Node alias = field_child(p, v.f_alias);
          if (alias && v.as_target.has(alias)) names_in(alias);
        }
      });
  return out;
}

}  // namespace strelka2
