// Class hierarchy: direct bases, the whole base chain nearest first, and the direct
// subclasses with the methods each overrides from the hierarchy above.
#include <algorithm>
#include <deque>
#include <set>
#include <unordered_set>

#include "murvik/index/queries.h"
#include "murvik/index/tables.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;

namespace {

// Adds the labels of the class's children whose category is "function" to the set. The set is
// never cleared here, so get_hierarchy can pile up the methods of several classes in one set, and
// equal names count once.
void add_method_names(const CodeIndex& ix, std::string_view class_id, std::set<std::string>& out) {
  for (const Value& child : CodeIndex::list_under(ix.children_of, class_id)) {
    const Value* meta = ix.node(child.as_str());
    if (!meta) continue;
    const Value* category = get(*meta, "UI_category");
    if (!category || !category->is_str() || category->as_str() != "function") continue;
    const Value* label = get(*meta, "label");
    out.insert(label ? selvane::value_text(*label) : "None");
  }
}

}  // namespace

std::vector<std::string> method_names(const CodeIndex& ix, std::string_view class_id) {
  std::set<std::string> names;
  add_method_names(ix, class_id, names);
  return {names.begin(), names.end()};
}

Value get_hierarchy(const CodeIndex& ix, std::string_view name_or_id) {
  Target target = resolve_target(ix, name_or_id);
  // Without a resolved target there is no id to walk from, so the resolver's own answer goes back
  // unchanged.
  if (!target.resolved()) return target.answer;
  const std::string& id = target.id();

  Value bases = Value::new_list();
  for (const Value& b : CodeIndex::list_under(ix.bases_of, id))
    if (ix.node(b.as_str())) bases.as_list().push_back(ix.brief(b.as_str()));

  Value ancestry = Value::new_list();
  std::set<std::string> inherited;
  // The set starts with the class's own methods, so a subclass that redefines one first declared
  // here is reported too.
  add_method_names(ix, id, inherited);
  // Seeding the walk with the class itself keeps a cycle of bases from listing it as its own
  // ancestor.
  std::unordered_set<std::string_view> seen{id};
  std::deque<std::string_view> queue;
  for (const Value& b : CodeIndex::list_under(ix.bases_of, id)) queue.push_back(b.as_str());
  // First in, first out gives nearest first. For D(B, C) with B(A) and C(A), the queue yields B,
  // C, A, A; the second A is dropped, so ancestry is B, C, A.
  while (!queue.empty()) {
    std::string_view next = queue.front();
    queue.pop_front();
    if (!seen.insert(next).second) continue;
    if (ix.node(next)) {
      ancestry.as_list().push_back(ix.brief(next));
      add_method_names(ix, next, inherited);
    }
    // Bases are followed even when this one has no node, so an indexed ancestor behind an
    // unindexed class is still reached.
    for (const Value& b : CodeIndex::list_under(ix.bases_of, next)) queue.push_back(b.as_str());
  }

  Value subclasses = Value::new_list();
  for (const Value& s : CodeIndex::list_under(ix.subclasses_of, id)) {
    const std::string& sub = s.as_str();
    if (!ix.node(sub)) continue;
    Value row = ix.brief(sub);
    std::set<std::string> own;
    add_method_names(ix, sub, own);
    Value overrides = Value::new_list();
    for (const std::string& m : own)
      if (inherited.count(m)) overrides.as_list().push_back(Value(m));
    if (!overrides.as_list().empty()) row.as_dict().set("overrides", overrides);
    // Only one level of subclasses is listed; this flag tells the reader that a deeper one exists.
    if (!CodeIndex::list_under(ix.subclasses_of, sub).empty())
      row.as_dict().set("has_subclasses", Value(true));
    subclasses.as_list().push_back(std::move(row));
  }

  // Both lists hold only classes with a node, so a class whose bases are all unindexed also counts
  // as alone.
  bool alone = bases.as_list().empty() && subclasses.as_list().empty();
  Value out = Value::new_dict({{"target", target.brief},
                               {"bases", bases},
                               {"ancestry", ancestry},
                               {"subclasses", subclasses}});
  if (alone)
    out.as_dict().set("note", Value("no resolved in-repo inheritance -- no base or subclass here "
                                    "(or not a class; check get_definition)"));
  return out;
}

}  // namespace murvik
