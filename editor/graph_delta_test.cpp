// The graph delta against a plain set-by-set model of it, over seeded random pairs of maps
// shaped as a write leaves them: most rows, symbols and scopes shared with the map before
// (the same objects), some rebuilt equal, some changed; with repeated pairs, malformed
// rows, non-text values and constant keys that two scopes give.
#include "editor/graph_delta.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/text.h"

using core::Value;

namespace {

// ---- the model ------------------------------------------------------------------------

Value sorted_capped(std::vector<std::string> items, int64_t cap, bool sort = true) {
  if (sort) std::sort(items.begin(), items.end());
  Value out = Value::new_list();
  // Compares as signed numbers, so a cap of zero or below gives an empty list, and the key that
  // holds it is still set.
  for (size_t i = 0; i < items.size() && static_cast<int64_t>(i) < cap; ++i)
    out.as_list().emplace_back(items[i]);
  return out;
}

// A set folds the many rows of one pair into one entry and keeps the pairs in order of their full
// (caller, callee) ids, which is the order edges are reported in.
std::set<std::pair<std::string, std::string>> model_pairs(const Value& m) {
  std::set<std::pair<std::string, std::string>> out;
  const Value* edges = m.get("edges");
  if (!edges || !edges->is_sequence()) return out;
  for (const Value& e : edges->as_list()) {
    // A row may be a plain string, so it is tested for being a dict before its fields are read; a
    // row whose callee is a number drops out below.
    const Value* a = e.is_dict() ? e.get("caller") : nullptr;
    const Value* b = e.is_dict() ? e.get("callee") : nullptr;
    if (a && b && a->is_str() && b->is_str()) out.emplace(a->as_str(), b->as_str());
  }
  return out;
}

std::set<std::string> model_ids(const Value& m) {
  std::set<std::string> out;
  const Value* s = m.get("symbols");
  if (s && s->is_dict())
    for (const auto& item : s->as_dict()) out.insert(item.first);
  return out;
}

// Assigning by key lets a later scope overwrite an earlier one. Name `b::X` in `a.py::<module>`
// and name `X` in `a.py::b::<module>` both give `a.py::b::X`, and the one that stands later in
// `defs` wins.
std::map<std::string, std::string> model_consts(const Value& m) {
  std::map<std::string, std::string> out;
  const Value* defs = m.get("defs");
  if (!defs || !defs->is_dict()) return out;
  for (const auto& [scope, names] : defs->as_dict()) {
    std::string base;
    // This test comes first, so `s.css::css::.x::<module>` loses its 10-character ending and gives
    // the same base as the plain scope `s.css::css::.x`.
    if (core::text::endswith(scope, "::<module>"))
      base = scope.substr(0, scope.size() - 10);
    else if (scope.find("::css::") != std::string::npos)
      base = scope;
    else
      continue;
    if (!names.is_dict()) continue;
    for (const auto& [name, list] : names.as_dict()) {
      // An empty list gives no key at all, and leaves alone a value that an earlier scope gave the
      // same key.
      if (!list.is_sequence() || list.as_list().empty()) continue;
      const Value& last = list.as_list().back();
      const Value* rhs = last.is_dict() ? last.get("rhs") : nullptr;
      // A missing or None rhs still makes a constant, with empty text, so it differs from a name
      // that is absent. Strings are taken as they are, other values as JSON: the number 2 becomes
      // `2`.
      out[base + "::" + name] = !rhs || rhs->is_none() ? ""
                                : rhs->is_str()        ? rhs->as_str()
                                                       : core::json_dumps(*rhs);
    }
  }
  return out;
}

// Sets its keys in the same order as static_diff, because the test compares the two results as
// dumped text.
Value model_diff(const Value& before, const Value& after, int64_t cap) {
  Value out = Value::new_dict();
  auto pb = model_pairs(before), pa = model_pairs(after);
  std::vector<std::string> gained, lost;
  for (const auto& p : pa)
    if (!pb.contains(p))
      gained.push_back(editor::short_id(p.first) + " -> " + editor::short_id(p.second));
  for (const auto& p : pb)
    if (!pa.contains(p))
      lost.push_back(editor::short_id(p.first) + " -> " + editor::short_id(p.second));
  // Edges stay in full-id order, which can differ from the order of the shown texts: `x\c.py::f`
  // comes after `s.css::f`, though its short form `c.py::f` would sort before it. With a small
  // cap, sorting here would change the order of the cut list.
  if (!gained.empty()) out.as_dict().set("edges_added", sorted_capped(gained, cap, false));
  if (!lost.empty()) out.as_dict().set("edges_removed", sorted_capped(lost, cap, false));

  auto ib = model_ids(before), ia = model_ids(after);
  // Both vectors are reused for each table; sorted_capped took copies, so clearing them leaves the
  // stored lists intact.
  gained.clear();
  lost.clear();
  // Membership is decided on full ids; they are shortened only for display and then sorted again
  // by the short text.
  for (const auto& id : ia)
    if (!ib.contains(id)) gained.push_back(editor::short_id(id));
  for (const auto& id : ib)
    if (!ia.contains(id)) lost.push_back(editor::short_id(id));
  if (!gained.empty()) out.as_dict().set("symbols_added", sorted_capped(gained, cap));
  if (!lost.empty()) out.as_dict().set("symbols_removed", sorted_capped(lost, cap));

  auto cb = model_consts(before), ca = model_consts(after);
  std::vector<std::string> changed;
  gained.clear();
  lost.clear();
  for (const auto& [k, v] : cb) {
    auto it = ca.find(k);
    if (it == ca.end())
      lost.push_back(editor::short_id(k));
    else if (it->second != v)
      changed.push_back(editor::short_id(k) + ": " + core::text::repr(v) + " -> " +
                        core::text::repr(it->second));
  }
  for (const auto& [k, _] : ca)
    if (!cb.contains(k)) gained.push_back(editor::short_id(k));
  if (!changed.empty()) out.as_dict().set("values_changed", sorted_capped(changed, cap));
  if (!gained.empty()) out.as_dict().set("constants_added", sorted_capped(gained, cap));
  if (!lost.empty()) out.as_dict().set("constants_removed", sorted_capped(lost, cap));
  // Looks at the keys, not at the lists: with a cap of 0 a difference leaves an empty list under
  // its key, and no note is set.
  if (out.as_dict().empty())
    out.as_dict().set("note", Value("no structural change (edit was within existing bodies)"));
  return out;
}

// ---- random maps ----------------------------------------------------------------------

struct Gen {
  // All choices are drawn from this one generator, so adding, removing or reordering a draw
  // changes every map that a given seed makes.
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}
  // Gives 0 to n - 1. `n` must be at least 1, since 0 would wrap around to the largest size_t.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }

  // Only 36 ids exist, so a map often draws the same one twice. The file parts hold slashes, a
  // backslash and an inner `::` to exercise short_id.
  std::string id() {
    static const char* files[] = {"a.py", "d/b.py", "x\\c.py", "e/f.rb", "a::b.py", "s.css"};
    static const char* names[] = {"f", "g", "C.m", "<module>", "h#1", "k::j"};
    return std::string(files[below(6)]) + "::" + names[below(6)];
  }
  // A few rows have a numeric callee or are not dicts at all; both sides of the comparison must
  // skip these.
  Value row() {
    if (chance(4)) return Value::new_dict({{"caller", Value(id())}, {"callee", Value(7)}});
    if (chance(3)) return Value("not a row");
    return Value::new_dict({{"caller", Value(id())}, {"callee", Value(id())}, {"sites", Value(1)}});
  }
  // The pool is small on purpose of comparison: two draws often give equal text from different
  // objects, which must not count as a change.
  Value rhs() {
    switch (below(6)) {
      case 0:
        return Value::new_dict();  // no rhs at all
      case 1:
        return Value::new_dict({{"rhs", Value(static_cast<int64_t>(below(3)))}});
      default:
        return Value::new_dict({{"rhs", Value(std::string(1, static_cast<char>('p' + below(4))))}});
    }
  }
  // Up to three names with zero to two assignments each, so empty lists occur. Names holding `::`
  // give keys that can be split into base and name in more than one place.
  Value names() {
    if (chance(5)) return Value("not names");
    static const char* keys[] = {"X", "Y", "b::X", "css::q::Z", "W"};
    Value d = Value::new_dict();
    for (size_t n = below(4); n > 0; --n) {
      Value list = Value::new_list();
      for (size_t k = below(3); k > 0; --k) list.as_list().push_back(rhs());
      d.as_dict().set(keys[below(5)], list);
    }
    return d;
  }
  // Some scopes can give the same key, such as `s.css::css::.x` with and without the module
  // ending, which drives static_diff into comparing all constants. `a.py::f#0` gives no constants.
  std::string scope() {
    static const char* scopes[] = {"a.py::<module>",
                                   "a.py::b::<module>",
                                   "a.py::f#0",
                                   "s.css::css::.x",
                                   "s.css::css::.x::<module>",
                                   "t.py::<module>",
                                   "s.css::css::q::<module>",
                                   "s.css::css::.y"};
    return scopes[below(8)];
  }

  Value map() {
    Value edges = Value::new_list();
    for (size_t n = below(40); n > 0; --n) edges.as_list().push_back(row());
    Value symbols = Value::new_dict();
    for (size_t n = below(30); n > 0; --n) symbols.as_dict().set(id(), Value::new_dict());
    Value defs = Value::new_dict();
    for (size_t n = below(8); n > 0; --n) defs.as_dict().set(scope(), names());
    return Value::new_dict({{"edges", edges}, {"symbols", symbols}, {"defs", defs}});
  }

  // A copy sharing most of `m`'s objects, with a few items rebuilt equal, replaced,
  // inserted or dropped, as a write leaves the map.
  Value edit(const Value& m) {
    core::List edges;
    for (const Value& r : m.get("edges")->as_list()) {
      if (chance(8)) continue;
      if (chance(8)) edges.push_back(row());
      // A deep copy is equal but another object, so the row has to be recognised by its pair and
      // not by identity.
      edges.push_back(chance(10) ? r.deep_copy() : r);
    }
    // Repeating a row adds a call site, not an edge. If nothing else changed, the repeat alone is
    // the differing run while its first row lies in the common head, so static_diff must look
    // there before calling it added.
    if (chance(30)) edges.push_back(edges.empty() ? row() : edges[below(edges.size())]);
    Value symbols = Value::new_dict();
    for (const auto& [k, v] : m.get("symbols")->as_dict()) {
      if (chance(6)) continue;
      // The drawn id may be one that `m` already holds; it then counts as neither gained nor lost,
      // though its place in the table may differ.
      if (chance(6)) symbols.as_dict().set(id(), Value::new_dict());
      symbols.as_dict().set(k, v);
    }
    Value defs = Value::new_dict();
    for (const auto& [k, v] : m.get("defs")->as_dict()) {
      if (chance(10)) continue;
      if (chance(10)) defs.as_dict().set(scope(), names());
      // The second chance is drawn only if the first fails, so about 15% of the kept scopes are
      // rebuilt equal, 8.5% get new names and the rest share the object.
      defs.as_dict().set(k, chance(15) ? v.deep_copy() : chance(10) ? names() : v);
    }
    return Value::new_dict(
        {{"edges", Value::new_list(std::move(edges))}, {"symbols", symbols}, {"defs", defs}});
  }
};

TEST(StaticDiff, AgreesWithTheSetModelOnRandomWrites) {
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    Gen g(seed);
    const Value before = g.map();
    // One seed in ten or so keeps the very same map, which must yield the note alone.
    const Value after = g.chance(10) ? before : g.edit(before);
    // Caps of 0 to 3 test the cutting; 1000 is more than these maps can fill, so there the whole
    // lists are compared.
    const int64_t cap = g.chance(20) ? static_cast<int64_t>(g.below(4)) : 1000;
    // The swapped direction turns gains into losses, so each pair of maps tests both sides of
    // every table.
    for (bool flip : {false, true}) {
      const Value& b = flip ? after : before;
      const Value& a = flip ? before : after;
      ASSERT_EQ(core::json_dumps(editor::static_diff(b, a, cap)),
                core::json_dumps(model_diff(b, a, cap)))
          << "seed " << seed << (flip ? " flipped" : "");
    }
  }
}

TEST(StaticDiff, MissingOrMalformedTablesCountAsEmpty) {
  const Value full = Gen(7).map();
  for (const Value& other :
       {Value::new_dict(), Value("x"),
        Value::new_dict(
            {{"edges", Value(1)}, {"symbols", Value::new_list()}, {"defs", Value("d")}})}) {
    // The model gets an empty dict in place of `other`, as it reads its argument without checking
    // that it is a dict. Leaving the cap out also tests the default.
    EXPECT_EQ(core::json_dumps(editor::static_diff(full, other)),
              core::json_dumps(model_diff(full, Value::new_dict(), editor::STATIC_DIFF_CAP)));
    EXPECT_EQ(core::json_dumps(editor::static_diff(other, full)),
              core::json_dumps(model_diff(Value::new_dict(), full, editor::STATIC_DIFF_CAP)));
  }
}

}  // namespace
