// Overrides along the class hierarchy, and what the proven callers of a base method may
// reach through them: dispatch callers, dispatch hubs and candidate edges.
#include <algorithm>
#include <array>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "core/workers.h"
#include "murvik/index/code_index.h"
#include "murvik/index/tables.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;
using tables::holds;
using tables::list_at;
using tables::require;

namespace {

// Functions with these labels never enter a class's method table, so a subclass constructor is not
// recorded as an override of its base's constructor.
constexpr std::array<std::string_view, 5> kCtorLabels = {"__init__", "__new__", "constructor",
                                                         "new", "initialize"};

bool is_ctor_label(std::string_view label) {
  return std::find(kCtorLabels.begin(), kCtorLabels.end(), label) != kCtorLabels.end();
}

// Method tables are keyed by text, so a label that is not a string is rendered first. Base and
// descendant labels go through the same rendering, which is what lets them match.
std::string label_key(const Value& label) {
  return label.is_str() ? label.as_str() : selvane::value_text(label);
}

// Label -> method id of one class; a later overload replaces the id in the first place.
using Methods = OrderedMap<std::string, Value>;

}  // namespace

// Needs subclasses_of, children_of, callers_of and edge_sites to be filled beforehand. The four
// tables above the walk start empty on each call, while dispatch_hubs and the candidate tables are
// only added to.
void CodeIndex::derive_dispatch() {
  overridden_by = Value::new_dict();
  dispatch_bases_of = Value::new_dict();
  dispatch_callers_of = Value::new_dict();
  dispatch_callees_of = Value::new_dict();

  // The methods of every class the walk can reach, then each base class's walk over its
  // descendants, on the workers; the overrides are then filled in base-class order, so the
  // tables are those of one pass. A class whose methods cannot be read fails the walk that
  // reaches it, as it would fail in one pass.
  const core::Dict& subclasses = subclasses_of.as_dict();
  // Keys and list entries are views into subclasses_of, which must not change while this function
  // runs. The number given to a class is also its slot in memo.
  std::unordered_map<std::string_view, uint32_t> class_at;
  std::vector<std::string_view> classes;
  auto note_class = [&](std::string_view id) {
    if (class_at.try_emplace(id, static_cast<uint32_t>(classes.size())).second)
      classes.push_back(id);
  };
  // Subclasses are noted as well as bases, so every class a walk can reach has a number and the
  // unchecked find in methods_of always succeeds.
  for (const auto& [cls, subs] : subclasses) {
    note_class(cls);
    for (const Value& s : subs.as_list()) note_class(s.as_str());
  }
  struct ClassMethods {
    Methods methods;
    std::exception_ptr failure;
  };
  // Sized once before the workers start: each task writes only its own slot, so no lock is needed,
  // and references into it stay valid for the walks.
  std::vector<ClassMethods> memo(classes.size());
  const size_t workers = classes.size() >= 256 ? core::worker_count_or_one() : 1;
  core::parallel_for(
      classes.size(), workers,
      [&](size_t i) {
        try {
          const std::string_view cls = classes[i];
          Methods& methods = memo[i].methods;
          const Value* cls_node = node(cls);
          const Value* cls_label = cls_node ? get(*cls_node, "label") : nullptr;
          for (const Value& child : list_under(children_of, cls)) {
            const Value& meta = *node(child.as_str());
            const Value* category = get(meta, "UI_category");
            if (!category || !category->is_str() || category->as_str() != "function") continue;
            const Value& label = require(meta, "label");
            if (label.is_str() && is_ctor_label(label.as_str())) continue;
            // A function labelled like its own class is a constructor in languages that name them
            // so; for a class Foo, a child Foo is skipped just as __init__ is.
            if (cls_node && cls_label && *cls_label == label) continue;
            methods.set(label_key(label), child);
          }
        } catch (...) {
          // Kept with the class rather than let out of the worker, because a class that no walk
          // asks for must not fail the whole derivation. methods_of throws it again for the walk
          // that needs it.
          memo[i].failure = std::current_exception();
        }
      },
      64);
  auto methods_of = [&](std::string_view cls) -> const Methods& {
    const ClassMethods& m = memo[class_at.find(cls)->second];
    if (m.failure) std::rethrow_exception(m.failure);
    return m.methods;
  };

  std::vector<std::pair<const std::string*, const Value*>> bases;
  bases.reserve(subclasses.size());
  for (const auto& [cls, subs] : subclasses) bases.emplace_back(&cls, &subs);
  // Per base class: (base method, override) in walk order.
  std::vector<std::vector<std::pair<const Value*, const Value*>>> found(bases.size());
  core::parallel_for(
      bases.size(), workers,
      [&](size_t i) {
        const Methods& base = methods_of(*bases[i].first);
        // With no methods to override there is nothing to find, so the descendants are not visited
        // and their failures are not raised here.
        if (base.empty()) return;
        // Starting with the base itself keeps a cycle in the hierarchy from leading the walk back
        // to it. The same set makes a class inherited along two paths count once.
        std::unordered_set<std::string_view> seen{*bases[i].first};
        std::vector<const Value*> stack;
        for (const Value& s : bases[i].second->as_list()) stack.push_back(&s);
        // Depth first, with the last listed subclass taken first: for subclasses B, C the walk
        // visits C and its descendants before B. This order becomes the order of the override
        // lists.
        while (!stack.empty()) {
          const std::string& desc = stack.back()->as_str();
          stack.pop_back();
          if (!seen.insert(desc).second) continue;
          for (const Value& s : list_under(subclasses_of, desc)) stack.push_back(&s);
          for (const auto& [label, mid] : methods_of(desc)) {
            const Value* bm = base.find(label);
            // The same id can sit under both classes; a method is not its own override.
            if (!bm || bm->as_str() == mid.as_str()) continue;
            found[i].emplace_back(bm, &mid);
          }
        }
      },
      16);
  // Done on one thread because one method may be overridden by, or override, several others. If A,
  // B and C form a chain and each defines f, A::f gets B::f and C::f as overrides, B::f gets C::f,
  // and C::f ends with both A::f and B::f as its bases.
  for (const auto& pairs : found) {
    for (const auto& [bm, mid] : pairs) {
      list_at(overridden_by, bm->as_str()).push_back(*mid);
      list_at(dispatch_bases_of, mid->as_str()).push_back(*bm);
    }
  }

  auto group_of = [&](const Value& id) -> const Value* {
    const Value* meta = node(id.as_str());
    return meta ? get(*meta, "group") : nullptr;
  };

  for (const auto& [bm, overrides_v] : overridden_by.as_dict()) {
    const core::List& callers = list_under(callers_of, bm);
    if (callers.empty()) continue;
    const core::List& overrides = overrides_v.as_list();
    // Either count above the limit makes the method a hub, which gets no dispatch callers or
    // candidate edges; a count equal to the limit is still expanded. This bounds the
    // caller-by-override pairs made below.
    if (callers.size() > DISPATCH_HUB_MAX || overrides.size() > DISPATCH_HUB_MAX) {
      dispatch_hubs.add(bm);
      continue;
    }
    std::vector<Value> owners;
    for (const Value& o : overrides) {
      if (const Value* meta = node(o.as_str())) owners.push_back(require(*meta, "group"));
    }
    // True when the caller's group equals that of any override, not just the one being handled.
    // Such callers are left out of both the dispatch callers and the candidate edges; a caller
    // without a node or group is not owned.
    auto owned = [&](const Value& caller) {
      const Value* g = group_of(caller);
      if (!g) return false;
      for (const Value& owner : owners)
        if (owner == *g) return true;
      return false;
    };
    Value base_label{""};
    if (const Value* meta = node(bm)) {
      if (const Value* label = get(*meta, "label")) base_label = *label;
    }

    for (const Value& o : overrides) {
      const core::List& own = list_under(callers_of, o.as_str());
      std::vector<const Value*> added;
      for (const Value& c : callers) {
        // Skips callers already proven for this override and the override calling its base method
        // itself, so dispatch_callers_of adds only what callers_of does not say.
        if (holds(own, c.as_str()) || c.as_str() == o.as_str() || owned(c)) continue;
        added.push_back(&c);
      }
      if (added.empty()) continue;
      core::List& reach = list_at(dispatch_callers_of, o.as_str());
      // An override with two base methods comes through here twice, and a caller of both must be
      // listed once.
      for (const Value* c : added)
        if (!holds(reach, c->as_str())) reach.push_back(*c);
      for (const Value* c : added) {
        core::List& callees = list_at(dispatch_callees_of, c->as_str());
        if (!holds(callees, o.as_str())) callees.push_back(o);
      }
    }

    // Unlike the loop above, this one keeps overrides the caller is already proven to call; only
    // the caller itself is dropped from its candidates.
    for (const Value& c : callers) {
      if (owned(c)) continue;
      std::vector<Value> candidates;
      for (const Value& o : overrides)
        if (o.as_str() != c.as_str()) candidates.push_back(o);
      if (candidates.empty()) continue;
      // Sorting by id makes the candidate list independent of the walk order.
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const Value& a, const Value& b) { return a.as_str() < b.as_str(); });
      const Value* sites = edge_sites.find(StrPairView{c.as_str(), bm});
      Value edge = Value::new_dict({{"caller", c},
                                    {"callee_name", base_label},
                                    {"candidates", Value::new_list(std::move(candidates))},
                                    {"sites", sites ? *sites : Value::new_list()}});
      candidate_edges.as_list().push_back(edge);
      list_at(candidates_by_caller, c.as_str()).push_back(edge);
      // The candidates were moved into the edge, so they are read back from there.
      for (const Value& id : edge.as_dict().find("candidates")->as_list())
        list_at(candidate_callers_of, id.as_str()).push_back(c);
    }
  }
}

}  // namespace murvik
